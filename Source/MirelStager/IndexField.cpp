/*
 * Gives records their walk over child fields and the index header its length handling. A record
 * builds its child list on demand, then sizes, reads or writes the children in that order, calling
 * a hook around each one. IndexHeader uses those hooks to size a text before it is read and to
 * refresh lengths before they are written.
 */
#include "IndexField.h"

#include "IndexByteBuffer.h"

namespace MirelStager {

IndexField::~IndexField() = default;
std::vector<IndexField*>& IndexField::GetChildren()
{
    ThrowUndefined();
}
void IndexField::OnFieldRead(std::size_t)
{ }
void IndexField::OnFieldWrite(std::size_t)
{ }
void IndexField::BuildFieldList()
{ }

void IndexFlagsField::SetBit(std::int32_t bit, bool on)
{
    if (bit < 0 || bit > 15) ThrowUndefined();
    const auto mask = static_cast<std::uint16_t>(1u << bit);
    value = on ? static_cast<std::uint16_t>(value | mask) : static_cast<std::uint16_t>(value & ~mask);
}

bool IndexFlagsField::GetBit(std::int32_t bit) const
{
    if (bit < 0 || bit > 15) ThrowUndefined();
    return (value >> bit) & 1;
}

void IndexTextField::Read(IndexFile& file)
{
    IndexByteBuffer buffer;
    buffer.Allocate(static_cast<std::int32_t>(GetSize()), false);
    buffer.Read(file);
    const std::uint8_t* data = buffer.Data();
    std::u16string read;
    // Decoding stops at the first zero unit, so the text can end up shorter than its placeholder
    // although all the bytes were consumed.
    for (std::int32_t i = 0; i + 1 < buffer.GetSize(); i += 2) {
        const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0) break;
        read.push_back(unit);
    }
    text = std::move(read);
}

void IndexTextField::Write(IndexFile& file)
{
    IndexByteBuffer buffer;
    buffer.SetString(text);
    buffer.Write(file);
}

std::vector<IndexField*>& IndexRecord::GetChildren()
{
    if (changed_) {
        // Cleared before the build, so a MarkChanged call made during it still causes a rebuild at
        // the next use.
        changed_ = false;
        children_.clear();
        BuildFieldList();
    }
    return children_;
}

std::uint32_t IndexRecord::GetSize()
{
    std::uint32_t size = 0;
    for (IndexField* child : GetChildren()) size += child->GetSize();
    return size;
}

void IndexRecord::Read(IndexFile& file)
{
    // Restores the previous file on every way out, including an exception, so ReadingFile never
    // keeps a pointer to a file whose read is over.
    struct Scope {
        IndexFile*& slot;
        IndexFile* previous;
        ~Scope() { slot = previous; }
    } scope{reading_, reading_};
    reading_ = &file;
    // The list is fetched again at each step because a hook may have changed it. Children already
    // passed must keep their positions, or the index would skip or repeat a field.
    for (std::size_t i = 0; i < GetChildren().size(); ++i) {
        GetChildren()[i]->Read(file);
        OnFieldRead(i);
    }
}

void IndexRecord::Write(IndexFile& file)
{
    for (std::size_t i = 0; i < GetChildren().size(); ++i) {
        OnFieldWrite(i);
        GetChildren()[i]->Write(file);
    }
}

IndexHeader::IndexHeader(std::uint32_t magicValue, std::uint8_t versionValue)
    : magic(magicValue), version(versionValue), expectedMagic_(magicValue), expectedVersion_(versionValue)
{ }

void IndexHeader::AddCommonChildren()
{
    // The hooks find fields by position: 1 is headerSize, 4 and 9 are the two path lengths. Other
    // children therefore have to be added after these.
    children_.insert(children_.end(),
                     {&magic, &headerSize, &reserved, &version, &streamPathLength, &streamPath, &startOffset,
                      &reserved64, &totalRawSize, &pvfPathLength, &pvfPath});
}

void IndexHeader::OnFieldRead(std::size_t child)
{
    if (child != 4 && child != 9) return;
    const std::uint16_t length = child == 4 ? streamPathLength.value : pvfPathLength.value;
    // Lengths count bytes including the terminator. For 20 the text gets 20 / 2 - 1 = 9
    // placeholder units, whose GetSize is 20 again, so the next child reads exactly that many
    // bytes.
    if (length < 2 || length % 2 != 0) ThrowUndefined();
    (child == 4 ? streamPath : pvfPath).text.assign(length / 2 - 1, u'x');
}

void IndexHeader::OnFieldWrite(std::size_t child)
{
    if (child == 1) headerSize.value = GetSize();
    // The length before each text always matches it on file.
    if (child == 4) streamPathLength.value = static_cast<std::uint16_t>(streamPath.GetSize());
    if (child == 9) pvfPathLength.value = static_cast<std::uint16_t>(pvfPath.GetSize());
}

void IndexHeader::SetStreamPath(const std::u16string& path)
{
    // The length field has 16 bits.
    if (path.size() > 32766) ThrowUndefined();
    streamPath.text = path;
    streamPathLength.value = static_cast<std::uint16_t>(streamPath.GetSize());
}

void IndexHeader::SetPvfPath(const std::u16string& path)
{
    // 32766 units take 65534 bytes; one more would need 65536, which wraps to 0 in the length
    // field.
    if (path.size() > 32766) ThrowUndefined();
    pvfPath.text = path;
    pvfPathLength.value = static_cast<std::uint16_t>(pvfPath.GetSize());
}

bool IndexHeader::IsValid() const
{
    return magic.value == expectedMagic_ && reserved.value == 0 && version.value == expectedVersion_;
}

} // namespace MirelStager
