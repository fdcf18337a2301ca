/*
 * Turns palette bitmaps into DVD sub-picture units and cuts each unit into packs. CSPU::BuildFiles
 * drives the path: every picture is loaded as one index per pixel and run-length coded field by
 * field, then the unit is laid out, written to a file, and read back to be split into packs, with
 * a small index file last. Coding has to come before layout, because addresses follow from coded
 * sizes, and layout before writing, because the display commands carry those addresses. Errors
 * leave as CMuxerException or CSpuFailure.
 */
#include "MuxSpu.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "Base/DvdNumbers.h"
#include "Base/Utf8.h"

#include "ImageToolkit/TBmpDecode.h"
#include "Base/NewFile.h"
#include "PackAssembly.h"

namespace Orbisant {

CSpuFailure::~CSpuFailure() = default;
const char* CSpuFailure::what() const noexcept
{
    return "sub-picture unit failure";
}

namespace {

std::string FileName(const std::u16string& path)
{
    return Discaro::Text::Utf16ToUtf8(path, 0xFFFD);
}

// A file that opens and begins with "BM" in its first 14 bytes.
bool LooksLikeBmp(const std::string& path, bool& opened)
{
    // Lets the caller tell a file that cannot be opened from one that opens but is no bitmap. A
    // file shorter than 14 bytes counts as no bitmap.
    opened = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    opened = true;
    std::uint8_t head[14];
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    return n == static_cast<ssize_t>(sizeof head) && head[0] == 'B' && head[1] == 'M';
}

// The bytes of a file up to its end or a failed read (a folder has none);
// false when it cannot be opened.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::uint8_t chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A read broken off by a signal is tried again; any other error ends the loop, and what
        // was read so far is kept.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return true;
}

// The depths a DIB can have.
bool DibDepth(int bits)
{
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    // write may take fewer bytes than asked, so the loop goes on with the remainder until all is
    // out or a call makes no progress.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Owns one descriptor and closes it on scope exit, so the throws in the functions below leak
// nothing. A negative value means that nothing is open.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) { }
    ~Fd()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    int Get() const { return m_fd; }
    bool Close()
    {
        const int r = ::close(m_fd);
        // Cleared whatever close returned, so that the destructor does not close the same number
        // again, which could by then belong to another file.
        m_fd = -1;
        return r == 0;
    }

private:
    int m_fd;
};

} // namespace

// Gives back the picture top line first with one byte per pixel, whatever the stored depth, so
// that the coder need not know about strides or packed pixels.
SpuPicture LoadSpuBitmap(const std::u16string& path)
{
    const std::string file = FileName(path);
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(file, bytes))
        throw CMuxerException::WithText(LoadModuleString(163).value_or(u"%s").c_str(), path.c_str());
    std::size_t remaining = 0;
    const BYTE* header = TBmp::AfterFileHeader(bytes.data(), bytes.size(), false, remaining);
    if (!header) throw CMuxerException::WithText(LoadModuleString(161).value_or(u"%s").c_str(), path.c_str());
    std::vector<BYTE> rows;
    BITMAPINFOHEADER stored{};
    int stride = 0;
    const HRESULT decoded = TBmp::Decode(header, remaining, [&](const BITMAPINFO& info, int& rowBytes) -> BYTE* {
        const BITMAPINFOHEADER& h = info.bmiHeader;
        if (!DibDepth(h.biBitCount)) return nullptr;
        stored = h;
        // Rows are rounded up to whole 32-bit words: 5 pixels at 4 bits are 20 bits, (20 + 31) /
        // 32 * 4 = 4 bytes. The product is formed in long long so that a large width does not
        // overflow.
        stride = rowBytes = static_cast<int>((static_cast<long long>(h.biWidth) * h.biBitCount + 31) / 32 * 4);
        rows.assign(GetBitmapSize(h), 0);
        return rows.data();
    });
    if (FAILED(decoded)) throw CMuxerException(Err::Undefined);
    const int depth = stored.biBitCount;
    // DibDepth lets more depths through than can be coded: 1 and 2 bits are refused here as well
    // as 16 and above.
    if (depth != 4 && depth != 8)
        throw CMuxerException::WithText(
            u"Unsuported error - Not allow to encode a bitmap with a color depth greater than 8bpp into SPU:%s",
            path.c_str());
    SpuPicture picture;
    picture.width = stored.biWidth;
    picture.height = stored.biHeight < 0 ? -stored.biHeight : stored.biHeight;
    const BYTE* bits = rows.data();
    picture.indices.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
    // The picture's pixels are stored bottom-up: the last stored row is the top line.
    for (int y = 0; y < picture.height; ++y) {
        const BYTE* row = bits + static_cast<std::size_t>(picture.height - 1 - y) * static_cast<std::size_t>(stride);
        std::uint8_t* out = picture.indices.data() + static_cast<std::size_t>(y) * picture.width;
        // At 4 bits a byte holds two pixels with the left one in the high half: 0x3A gives 3, then
        // 10.
        for (int x = 0; x < picture.width; ++x)
            out[x] =
                depth == 8 ? row[x] : static_cast<std::uint8_t>((x & 1) == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F);
    }
    return picture;
}

// ---------------------------------------------------------------------------
// Run-length coding

CRunLengthCoder::CRunLengthCoder() : m_data(static_cast<std::size_t>(kSpuMaximum))
{ }

void CRunLengthCoder::Reset()
{
    // The zeroing is needed: PutBits only ever sets bits, so ones left from an earlier picture
    // would show through.
    std::fill(m_data.begin(), m_data.end(), 0);
    m_used = 0;
    m_bit = 0;
    m_lineBits = 0;
    m_runColour = -1;
    m_runLength = 0;
    m_bottom = 0;
}

// Appends the low bits of value, highest first. m_used counts full bytes only, so a byte in
// progress is not yet included; the limit is tested before each bit, and a picture that is too
// large ends in CSpuFailure.
void CRunLengthCoder::PutBits(std::uint32_t value, int bits)
{
    for (int i = bits - 1; i >= 0; --i) {
        if (m_used >= kSpuMaximum) throw CSpuFailure();
        if (((value >> i) & 1) != 0)
            m_data[static_cast<std::size_t>(m_used)] |= static_cast<std::uint8_t>(0x80 >> m_bit);
        if (++m_bit == 8) {
            m_bit = 0;
            ++m_used;
        }
    }
    m_lineBits += bits;
}

// A code is the run length followed by two colour bits, in 4, 8, 12 or 16 bits; the leading zeros
// tell a decoder which. A run of 3 in colour 2 is 0xE, 10 in colour 1 is 0x29, 16 in colour 1 is
// 0x041. Longer runs are split at 255: 300 becomes 255 and 45.
void CRunLengthCoder::Flush()
{
    int n = m_runLength;
    const std::uint32_t c = static_cast<std::uint32_t>(m_runColour);
    while (n != 0) {
        const int run = n > 255 ? 255 : n;
        if (run <= 3)
            PutBits(static_cast<std::uint32_t>(run) << 2 | c, 4);
        else if (run <= 15)
            PutBits(static_cast<std::uint32_t>(run) << 2 | c, 8);
        else if (run <= 63)
            PutBits(static_cast<std::uint32_t>(run) << 2 | c, 12);
        else
            PutBits(static_cast<std::uint32_t>(run) << 2 | c, 16);
        n -= run;
    }
    m_runLength = 0;
    m_runColour = -1;
}

// A run is written only when the colour changes. The last run of a line is left pending on
// purpose, since EndLine has a special code for it.
void CRunLengthCoder::PutPixel(int code)
{
    if (m_runLength > 0 && code == m_runColour) {
        ++m_runLength;
        return;
    }
    if (m_runLength > 0) Flush();
    m_runColour = code;
    m_runLength = 1;
}

void CRunLengthCoder::EndLine()
{
    // The rest of the line is one run: the end-of-line code, whatever its length.
    if (m_runLength > 0) PutBits(static_cast<std::uint32_t>(m_runColour), 16);
    // Codes are multiples of 4 bits, so a line is either on a byte boundary or half a byte past
    // it. Padding the half byte, 20 bits to 24 for instance, lets the next line and the second
    // field start on a whole byte.
    if (m_lineBits % 8 == 4) PutBits(0, 4);
    if (m_lineBits > kSpuLineBits) throw CMuxerException(Err::Undefined);
    m_lineBits = 0;
    m_runLength = 0;
    m_runColour = -1;
}

void CRunLengthCoder::Encode(const SpuPicture& picture)
{
    Reset();
    for (int field = 0; field < 2; ++field) {
        if (field == 1) m_bottom = Size();
        for (int y = field; y < picture.height; y += 2) {
            const std::uint8_t* row = picture.indices.data() + static_cast<std::size_t>(y) * picture.width;
            for (int x = 0; x < picture.width; ++x) PutPixel(row[x] & 3);
            EndLine();
        }
    }
}

// ---------------------------------------------------------------------------
// Pixel data and display commands

void CPxdField::SetHex(std::u16string_view hex)
{
    // The hex digits spell a UTF-8 file path, not pixel data: "2F61" means "/a". The path ends at
    // the first zero byte. It is stored only if the file opens and starts like a bitmap; the
    // picture itself is loaded later by EncodeBitmap.
    if (hex.size() % 2 != 0) throw CMuxerException(Err::HexOdd);
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const std::uint8_t hi = HexDigitValue(hex[i]);
        const std::uint8_t lo = HexDigitValue(hex[i + 1]);
        if (hi > 15 || lo > 15) throw CMuxerException(Err::NotHex);
        bytes += static_cast<char>(hi * 16 + lo);
    }
    const std::size_t end = bytes.find('\0');
    if (end != std::string::npos) bytes.resize(end);
    const std::u16string text(hex);
    Trace(u"Set Hex %s  To DVD Field %s : %s", text.c_str(), GetName(), GetInterpretation().c_str());
    bool opened = false;
    if (!LooksLikeBmp(bytes, opened)) throw CSpuFailure();
    m_path = Discaro::Text::Utf8ToUtf16(bytes);
}

void CPxdField::EncodeBitmap()
{
    Encode(LoadSpuBitmap(m_path));
}

void CPxdField::Encode(const SpuPicture& picture)
{
    m_coder.Encode(picture);
    // Offsets start out relative to this picture's own data; Layout moves them to their place in
    // the unit.
    m_top = 0;
    m_bottomAt = m_coder.BottomOffset();
    m_state.MarkGiven();
}

// Adds to the current offsets, so it may be called only once after each Encode; a second call
// would shift the picture twice.
void CPxdField::Offset(std::int32_t position)
{
    m_top += position;
    m_bottomAt += position;
}

std::uint32_t CPxdField::GetSize()
{
    return static_cast<std::uint32_t>(m_coder.Size());
}

void CPxdField::Write(std::uint8_t*& cursor)
{
    std::memcpy(cursor, m_coder.Data(), static_cast<std::size_t>(m_coder.Size()));
    cursor += m_coder.Size();
}

void CDcCommandField::SetHex(std::u16string_view hex)
{
    if (hex.size() % 2 != 0) throw CMuxerException(Err::HexOdd);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const std::uint8_t hi = HexDigitValue(hex[i]);
        const std::uint8_t lo = HexDigitValue(hex[i + 1]);
        if (hi > 15 || lo > 15) throw CMuxerException(Err::NotHex);
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    // Assigned only after every digit has passed, so a bad string leaves the old command in place.
    m_bytes = std::move(bytes);
    // Only a field that consists of the single byte 02, the stop display command, is marked as a
    // stop.
    m_stop = hex == u"02";
    m_pixelAddress = false;
    m_state.MarkGiven();
    const std::u16string text(hex);
    Trace(u"Set Hex %s  To DVD Field %s : %s", text.c_str(), GetName(), GetInterpretation().c_str());
}

// Makes a set pixel address command (06) for picture n, counted from 1. The four address bytes are
// zero for now and the state is reset; SetPixelAddresses marks the field as given once Layout
// knows the addresses.
void CDcCommandField::SetHint(std::int32_t n)
{
    m_bytes = {0x06, 0x00, 0x00, 0x00, 0x00};
    m_pixelAddress = true;
    m_stop = false;
    m_pxd = n;
    m_state.Reset();
}

void CDcCommandField::Write(std::uint8_t*& cursor)
{
    if (!m_bytes.empty()) std::memcpy(cursor, m_bytes.data(), m_bytes.size());
    cursor += m_bytes.size();
}

void CDcCommandField::SetPixelAddresses(std::int32_t top, std::int32_t bottom)
{
    if (!m_pixelAddress) throw CMuxerException(132);
    // Both addresses go out as 16 bits, high byte first: top 4 and bottom 0x0123 give 06 00 04 01
    // 23. The length stays at five bytes, so filling them in moves nothing in the layout.
    m_bytes = {0x06, static_cast<std::uint8_t>(top >> 8), static_cast<std::uint8_t>(top),
               static_cast<std::uint8_t>(bottom >> 8), static_cast<std::uint8_t>(bottom)};
    m_state.MarkGiven();
}

CDcsqElement::CDcsqElement() : CDvdCollection(u"DS_DCSQ")
{
    Add(SP_DCSQ_STM);
    Add(SP_NXT_DCSQ_SA);
    Add(commands);
}

bool CDcsqElement::HoldsStop()
{
    for (int i = 0; i < commands.GetCount(); ++i)
        if (commands.GetAt(i).IsStopDisplay()) return true;
    return false;
}

// ---------------------------------------------------------------------------
// The unit

CSPU::CSPU() : CDvdCollection(u"SPU")
{
    // This is the order of the parts in the unit, and Layout computes its addresses on that
    // footing: two header fields, the pictures, then the control sequences.
    Add(SPU_SZ);
    Add(SP_DCSQT_SA);
    Add(pxd);
    Add(dcsq);
}

std::uint32_t CSPU::GetPadding(std::uint32_t contentSize)
{
    // One byte for an odd size, none for an even one. Layout rounds SPU_SZ up by the same rule,
    // and the two must agree.
    return contentSize & 1;
}

void CSPU::Prepare()
{
    if (pxd.GetCount() < 1) throw CMuxerException(Err::IndexOutOfRange);
    m_baseName = FileStemOf(pxd.GetAt(0).GetPath());
    // A sequence above zero is appended to the stem and then counted up, so 7 gives "_7" and
    // leaves 8; zero keeps the plain stem.
    if (sequence > 0) {
        m_baseName += u'_';
        const std::string number = std::to_string(sequence++);
        m_baseName.append(number.begin(), number.end());
    }
    for (int i = 0; i < pxd.GetCount(); ++i) pxd.GetAt(i).EncodeBitmap();
    Layout();
}

// Needs freshly encoded pictures, as it adds to their offsets. Example: one picture of 1000 bytes
// with its second field at 500 gets addresses 4 and 504, and SP_DCSQT_SA is 1004. With control
// sequences of 24 and 6 bytes, the first points on to 1028 and SPU_SZ is 1034.
void CSPU::Layout()
{
    std::int32_t position = 4;
    for (int i = 0; i < pxd.GetCount(); ++i) {
        CPxdField& p = pxd.GetAt(i);
        p.Offset(position);
        position += static_cast<std::int32_t>(p.GetSize());
    }
    SP_DCSQT_SA.SetValue(position);
    const int count = dcsq.GetCount();
    for (int i = 0; i < count; ++i) {
        CDcsqElement& s = dcsq.GetAt(i);
        const bool last = i == count - 1;
        // The last control sequence points to its own start, which marks the end of the chain.
        if (last) s.SP_NXT_DCSQ_SA.SetValue(position);
        for (int k = 0; k < s.commands.GetCount(); ++k) {
            CDcCommandField& c = s.commands.GetAt(k);
            if (!c.IsPixelAddress()) continue;
            CPxdField& target = pxd.GetAt(c.GetPxdNumber() - 1);
            c.SetPixelAddresses(target.Top(), target.Bottom());
        }
        position += static_cast<std::int32_t>(s.GetSize());
        if (position > kSpuMaximum) throw CMuxerException(148);
        if (!last) s.SP_NXT_DCSQ_SA.SetValue(position);
    }
    position += position & 1;
    SPU_SZ.SetValue(position);
}

void CSPU::GetStopTime(int* time)
{
    *time = -1;
    // The search runs to the end, so the last sequence with a stop command decides; -1 means that
    // there is none. SetStopTime, by contrast, changes every such sequence.
    for (int i = 0; i < dcsq.GetCount(); ++i)
        if (dcsq.GetAt(i).HoldsStop()) *time = static_cast<int>(dcsq.GetAt(i).SP_DCSQ_STM.GetValue());
}

void CSPU::SetStopTime(int time)
{
    for (int i = 0; i < dcsq.GetCount(); ++i)
        if (dcsq.GetAt(i).HoldsStop()) dcsq.GetAt(i).SP_DCSQ_STM.SetValue(time);
}

void CSPU::WriteUnitFile(const std::string& path)
{
    m_image.assign(static_cast<std::size_t>(kSpuMaximum), 0xFF);
    const std::uint32_t size = GetSize();
    // Tested before Write, which moves a bare cursor through the fixed buffer and has no limit of
    // its own.
    if (size > static_cast<std::uint32_t>(kSpuMaximum)) throw CSpuFailure();
    std::uint8_t* cursor = m_image.data();
    Write(cursor);
    // The fields must have written exactly as many bytes as they reported; otherwise the addresses
    // computed from those sizes would not fit the data.
    if (cursor != m_image.data() + size) throw CSpuFailure();
    m_size = static_cast<std::int32_t>(size);
    Fd fd(Discaro::OpenNewFile(path));
    if (fd.Get() < 0) throw CMuxerException(Err::CreateFile);
    if (!WriteAll(fd.Get(), m_image.data(), size) || !fd.Close()) throw CMuxerException(Err::WriteFile);
}

void CSPU::BuildFiles()
{
    Prepare();
    // Can be asked only after Prepare, since the pixel data, their addresses and the sizes are
    // first filled in there.
    if (!IsComplete()) throw CMuxerException(144);
    const std::string base = FileName(m_baseName);
    WriteUnitFile(base + ".spu");
    const int packs = WriteSpuPackFile(base + ".spu", base + ".pvf");
    WriteSpuIndexFile(base + ".ipf", packs);
}

int WriteSpuPackFile(const std::string& unitPath, const std::string& packPath)
{
    // The extra byte exposes a file that is too long: reading it takes size past kSpuMaximum and
    // throws. It also keeps the room passed to read above zero, where a result of 0 would look
    // like the end of the file.
    std::vector<std::uint8_t> unit(static_cast<std::size_t>(kSpuMaximum) + 1);
    std::size_t size = 0;
    {
        Fd in(::open(unitPath.c_str(), O_RDONLY | O_CLOEXEC));
        if (in.Get() < 0) throw CMuxerException(Err::CreateFile);
        for (;;) {
            const ssize_t n = ::read(in.Get(), unit.data() + size, unit.size() - size);
            if (n < 0) throw CMuxerException(112);
            if (n == 0) break;
            size += static_cast<std::size_t>(n);
            if (size > static_cast<std::size_t>(kSpuMaximum)) throw CMuxerException(151);
        }
    }
    Fd out(Discaro::OpenNewFile(packPath));
    if (out.Get() < 0) throw CMuxerException(Err::CreateFile);
    std::size_t placed = 0;
    int packs = 0;
    while (placed < size) {
        const bool first = packs == 0;
        // What remains of a 2048-byte pack after 14 bytes of pack header, 6 of packet header, 3 of
        // flags and length and 1 of sub-stream number is 2024; the first pack gives up 8 more for
        // its header extension. A unit of 5000 bytes takes 2016 + 2024 + 960, so three packs.
        const std::size_t room = first ? 2016 : 2024;
        const std::size_t payload = std::min(room, size - placed);
        const std::size_t spare = room - payload;
        // A gap of 1 to 7 bytes is filled with stuffing inside the packet header; from 8 bytes up
        // a padding packet follows the data instead. After this, rest below is either 0 or at
        // least 8.
        const std::size_t stuffing = spare > 0 && spare < 8 ? spare : 0;
        std::uint8_t pack[kPackSize];
        std::memset(pack, 0xFF, sizeof pack);
        std::size_t at = Packs::WritePackHeader(pack, 0, 0);
        // The packet length counts what follows the length field: 3 bytes of flags and header
        // length, the 8-byte extension in the first pack, and the sub-stream number, hence 12 or
        // 4.
        const std::size_t length = payload + stuffing + (first ? 12 : 4);
        at += Packs::WriteShortPesHeader(pack + at, Discaro::Dvd::PRIVATE_STREAM_1, length);
        pack[at++] = 0x81;
        pack[at++] = first ? 0x81 : 0x00;
        pack[at++] = static_cast<std::uint8_t>((first ? 8 : 0) + stuffing);
        if (first) {
            // Placeholders: the stream pack writer sets the time stamp.
            static constexpr std::uint8_t kExtension[8] = {0x21, 0x00, 0x01, 0x8C, 0xA1, 0x1E, 0x60, 0x3A};
            std::memcpy(pack + at, kExtension, sizeof kExtension);
            at += sizeof kExtension;
        }
        at += stuffing; // already 0xFF
        pack[at++] = 0x20;
        std::memcpy(pack + at, unit.data() + placed, payload);
        at += payload;
        placed += payload;
        const std::size_t rest = kPackSize - at;
        if (rest >= 8) {
            // The 6 header bytes are not part of the packet's length: a gap of 1064 bytes gets a
            // length of 1058. Its body is the 0xFF already in the buffer.
            const std::size_t padding = rest - 6;
            Packs::WriteShortPesHeader(pack + at, Discaro::Dvd::PADDING_STREAM, padding);
        }
        if (!WriteAll(out.Get(), pack, sizeof pack)) throw CMuxerException(Err::WriteFile);
        ++packs;
    }
    // An error may surface only at close, so its result is tested before the pack count is handed
    // back.
    if (!out.Close()) throw CMuxerException(Err::WriteFile);
    return packs;
}

void WriteSpuIndexFile(const std::string& path, int packs)
{
    std::uint8_t bytes[16] = {};
    const std::uint32_t values[4] = {1, 0, static_cast<std::uint32_t>(packs), 0};
    // Four 32-bit words, low byte first whatever the host's byte order; three packs put 03 00 00
    // 00 at offset 8.
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<std::uint8_t>(values[i] >> (8 * b));
    Fd fd(Discaro::OpenNewFile(path));
    if (fd.Get() < 0 || !WriteAll(fd.Get(), bytes, sizeof bytes) || !fd.Close()) throw CMuxerException(Err::CreateFile);
}

CSpuTarget::CSpuTarget() : CFieldCursor(u"SPU")
{
    Add(spu);
}

} // namespace Orbisant
