#include "LXmlFileReader.h"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Base/UniqueFd.h"
#include "Base/Utf8.h"
#include "Exceptions.h"
#include "Xml/XmlSupport.h"

namespace Varnis {

namespace Xml = Discaro::Xml;

namespace {

constexpr std::uint32_t kDocumentLevel = UINT32_MAX;

// What a read keeps of a document: its elements in document order, each
// with its attributes' names and values as the tree would give them, and
// every element by its qualified name. Element text is not kept (nothing
// reads it). A project's load searches the whole document for each of its
// parts and reads thousands of attributes: a search below an element is
// then two binary searches over numbers, and the document lives in a few
// blocks rather than a node for every element, attribute and value (which
// took longer to make and to free than to parse, and fresh memory for each
// document opened beside the last).
class ElementRecord : public Xml::ElementHandler {
public:
    struct Element {
        std::uint32_t end = 0; // one past its last descendant
        std::uint32_t firstAttribute = 0;
        std::uint32_t attributes = 0; // the attributes proper
        std::uint32_t declarations = 0; // then its namespace declarations, as "xmlns" or "xmlns:prefix"
    };
    struct Attribute {
        std::uint32_t name; // offsets of NUL-ended texts in m_texts
        std::uint32_t value;
    };
    // The elements of one qualified name so far.
    struct Group {
        std::string name;
        std::vector<std::uint32_t> elements;
    };

    // Room for a document of so many bytes, as projects are written: its
    // lists then grow without being moved on the way.
    void Expect(std::uint64_t bytes);
    void StartElement(const Xml::StartTag& tag) override;
    void EndElement() override;
    // Once the parse has ended well.
    void Finish();

    // The elements named name below scope (not counted itself), in
    // document order: a stretch of the record's own list of the name.
    std::span<const std::uint32_t> Find(std::uint32_t scope, std::string_view name) const;
    std::uint32_t Count() const { return std::uint32_t(m_elements.size()); }
    // The attribute of element spelled name, its namespace declarations
    // counted when they are asked for; null when there is none.
    const char* Value(std::uint32_t element, std::string_view name) const;
    // The same for a plain ASCII name spelled in UTF-16, with no text made.
    const char* PlainValue(std::uint32_t element, std::u16string_view name) const;

private:
    using Spelling = std::pair<const xmlChar*, const xmlChar*>; // prefix, local name, as the parser holds them
    struct SpellingHash {
        std::size_t operator()(const Spelling& s) const
        {
            return std::hash<const void*>()(s.first) * 31 + std::hash<const void*>()(s.second);
        }
    };
    std::uint32_t keep(std::string_view text);
    std::uint32_t nameOf(const xmlChar* prefix, const xmlChar* local);
    Group& groupOf(const xmlChar* prefix, const xmlChar* local);
    static std::string qualified(const xmlChar* prefix, const xmlChar* local);
    static bool spells(const char* name, const xmlChar* prefix, const xmlChar* local);

    std::vector<Element> m_elements;
    std::vector<Attribute> m_attributes;
    std::string m_texts;
    std::vector<std::uint32_t> m_open;
    // While parsing: attribute names and elements found by the parser's
    // texts of their names (its dictionary spells a name with one text),
    // which last only as long as the parse, and checked against the name
    // kept (a text of a name not in the dictionary may come back with
    // another name); then by the name itself.
    std::unordered_map<Spelling, std::uint32_t, SpellingHash> m_names; // offset in m_texts
    std::unordered_map<std::string, std::uint32_t> m_namesByText;
    std::unordered_map<Spelling, std::size_t, SpellingHash> m_bySpelling; // index in m_groups
    std::unordered_map<std::string, std::size_t> m_groupsByName;
    std::vector<Group> m_groups;
    Spelling m_lastSpelling{nullptr, nullptr};
    std::size_t m_lastGroup = SIZE_MAX;
    // Once finished: the elements of each qualified name, in document order,
    // found by a name's text wherever it is.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_map<std::string, std::vector<std::uint32_t>, TextHash, std::equal_to<>> m_byName;
};

std::string ElementRecord::qualified(const xmlChar* prefix, const xmlChar* local)
{
    std::string name;
    if (prefix) {
        name = reinterpret_cast<const char*>(prefix);
        name += ':';
    }
    if (local) name += reinterpret_cast<const char*>(local);
    return name;
}

std::uint32_t ElementRecord::keep(std::string_view text)
{
    const auto at = std::uint32_t(m_texts.size());
    m_texts.append(text);
    m_texts.push_back('\0');
    return at;
}

bool ElementRecord::spells(const char* name, const xmlChar* prefix, const xmlChar* local)
{
    const auto* at = reinterpret_cast<const unsigned char*>(name);
    if (prefix) {
        for (; *prefix; ++prefix, ++at)
            if (*at != *prefix) return false;
        if (*at++ != ':') return false;
    }
    if (local)
        for (; *local; ++local, ++at)
            if (*at != *local) return false;
    return *at == 0;
}

std::uint32_t ElementRecord::nameOf(const xmlChar* prefix, const xmlChar* local)
{
    const auto found = m_names.find(Spelling{prefix, local});
    if (found != m_names.end() && spells(m_texts.c_str() + found->second, prefix, local)) return found->second;
    std::string name = qualified(prefix, local);
    auto [named, added] = m_namesByText.try_emplace(std::move(name), 0);
    if (added) named->second = keep(named->first);
    m_names[Spelling{prefix, local}] = named->second;
    return named->second;
}

ElementRecord::Group& ElementRecord::groupOf(const xmlChar* prefix, const xmlChar* local)
{
    const Spelling spelling{prefix, local};
    if (m_lastGroup != SIZE_MAX && spelling == m_lastSpelling &&
        spells(m_groups[m_lastGroup].name.c_str(), prefix, local))
        return m_groups[m_lastGroup];
    const auto found = m_bySpelling.find(spelling);
    if (found != m_bySpelling.end() && spells(m_groups[found->second].name.c_str(), prefix, local)) {
        m_lastGroup = found->second;
    } else {
        auto [named, added] = m_groupsByName.try_emplace(qualified(prefix, local), m_groups.size());
        if (added) m_groups.push_back(Group{named->first, {}});
        m_bySpelling[spelling] = named->second;
        m_lastGroup = named->second;
    }
    m_lastSpelling = spelling;
    return m_groups[m_lastGroup];
}

void ElementRecord::Expect(std::uint64_t bytes)
{
    // A project's element takes some hundred bytes, an attribute some
    // twenty-five; the texts kept are no longer than the file. The largest
    // project the model holds is a few hundred kilobytes: a larger file
    // reserves no more than that.
    constexpr std::uint64_t kMostReserved = 1u << 20;
    bytes = std::min(bytes, kMostReserved);
    m_elements.reserve(std::size_t(bytes / 96));
    m_attributes.reserve(std::size_t(bytes / 24));
    m_texts.reserve(std::size_t(bytes));
}

void ElementRecord::StartElement(const Xml::StartTag& tag)
{
    const auto index = std::uint32_t(m_elements.size());
    Element& element = m_elements.emplace_back();
    element.firstAttribute = std::uint32_t(m_attributes.size());
    element.attributes = std::uint32_t(tag.attributeCount);
    element.declarations = std::uint32_t(tag.namespaceCount);
    for (int i = 0; i < tag.attributeCount; ++i) {
        const xmlChar* const* attribute = tag.attributes + 5 * i;
        m_attributes.push_back(Attribute{nameOf(attribute[1], attribute[0]), keep(Xml::AttributeValue(tag, i))});
    }
    static const xmlChar kXmlns[] = "xmlns";
    for (int i = 0; i < tag.namespaceCount; ++i) {
        const xmlChar* prefix = tag.namespaces[2 * i];
        const xmlChar* uri = tag.namespaces[2 * i + 1];
        const std::uint32_t name = prefix ? nameOf(kXmlns, prefix) : keep("xmlns");
        m_attributes.push_back(Attribute{name, keep(uri ? reinterpret_cast<const char*>(uri) : "")});
    }
    groupOf(tag.prefix, tag.localName).elements.push_back(index);
    m_open.push_back(index);
}

void ElementRecord::EndElement()
{
    if (m_open.empty()) return;
    m_elements[m_open.back()].end = std::uint32_t(m_elements.size());
    m_open.pop_back();
}

void ElementRecord::Finish()
{
    // One group a name, its elements in document order.
    for (Group& group : m_groups) m_byName.emplace(std::move(group.name), std::move(group.elements));
    m_bySpelling.clear();
    m_groupsByName.clear();
    m_groups.clear();
    m_names.clear();
    m_namesByText.clear();
    m_lastGroup = SIZE_MAX;
    m_open.clear();
}

std::span<const std::uint32_t> ElementRecord::Find(std::uint32_t scope, std::string_view name) const
{
    const auto named = m_byName.find(name);
    if (named == m_byName.end()) return {};
    // Below an element: those numbered after it, up to its end.
    std::uint32_t first = 0;
    std::uint32_t end = Count();
    if (scope != kDocumentLevel) {
        if (scope >= Count()) return {};
        first = scope + 1;
        end = m_elements[scope].end;
    }
    const std::vector<std::uint32_t>& elements = named->second;
    const auto from = std::lower_bound(elements.begin(), elements.end(), first);
    const auto to = std::lower_bound(from, elements.end(), end);
    return {from, to};
}

const char* ElementRecord::Value(std::uint32_t element, std::string_view name) const
{
    if (element >= Count()) return nullptr;
    const Element& e = m_elements[element];
    const Attribute* attribute = m_attributes.data() + e.firstAttribute;
    for (std::uint32_t i = 0; i < e.attributes; ++i, ++attribute)
        if (name == m_texts.c_str() + attribute->name) return m_texts.c_str() + attribute->value;
    if (!name.starts_with("xmlns")) return nullptr;
    for (std::uint32_t i = 0; i < e.declarations; ++i, ++attribute)
        if (name == m_texts.c_str() + attribute->name) return m_texts.c_str() + attribute->value;
    return nullptr;
}

// An ASCII name without a prefix, spelled in UTF-16, against a name as the
// record holds it: no text is made for the comparison.
bool SameAsciiName(std::u16string_view wanted, const char* name)
{
    std::size_t i = 0;
    for (; i < wanted.size(); ++i)
        if (name[i] == 0 || char16_t(static_cast<unsigned char>(name[i])) != wanted[i]) return false;
    return name[i] == 0;
}

const char* ElementRecord::PlainValue(std::uint32_t element, std::u16string_view name) const
{
    if (element >= Count()) return nullptr;
    const Element& e = m_elements[element];
    const Attribute* attribute = m_attributes.data() + e.firstAttribute;
    for (std::uint32_t i = 0; i < e.attributes; ++i, ++attribute)
        if (SameAsciiName(name, m_texts.c_str() + attribute->name)) return m_texts.c_str() + attribute->value;
    return nullptr;
}

bool IsPlainAsciiName(std::u16string_view name)
{
    if (name.empty() || name.starts_with(u"xmlns")) return false;
    for (const char16_t c : name)
        if (c == 0 || c >= 0x80 || c == u':') return false;
    return true;
}

} // namespace

// The document and the cursor behind an LXmlFileReader.
class MsXmlFileReader {
public:
    LString path;

    void open(const LString& file);
    void close()
    {
        m_aside.reset();
        m_document.reset();
    }
    void setAside();
    bool readStartElement(const LString& name);
    bool readEndElement();
    bool readAttributeString(std::u16string_view name, LString& value);
    bool moveBy(int step);

private:
    // Where the reader stands: an element of a list found by name, which is
    // a stretch of the document's record. The cursor shares the document, so
    // that a position saved before Close still points at live elements.
    struct ElementCursor {
        std::uint32_t element = kDocumentLevel;
        std::shared_ptr<const ElementRecord> document; // null at the document level
        std::span<const std::uint32_t> list;
        std::int32_t index = 0;
    };

    // What a file was when it was read: the same file unchanged has all of
    // these the same.
    struct Stamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        bool operator==(const Stamp& other) const;
    };

    static Stamp stampOf(const struct stat& st);
    static Stamp checkReadable(const std::string& file);
    void loadXml(const std::string& file, off_t size);
    bool takeAside(const std::string& file);
    void popCurrentNode();

    std::shared_ptr<const ElementRecord> m_document;
    // The document set aside, with the file it was read from and how that
    // file was then; no stamp when the file changed while it was read.
    std::shared_ptr<const ElementRecord> m_aside;
    std::string m_file;
    std::optional<Stamp> m_stamp;
    std::vector<ElementCursor> m_saved;
    ElementCursor m_cursor;
};

bool MsXmlFileReader::Stamp::operator==(const Stamp& other) const
{
    return device == other.device && inode == other.inode && size == other.size &&
        modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
        changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

MsXmlFileReader::Stamp MsXmlFileReader::stampOf(const struct stat& st)
{
    return Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

MsXmlFileReader::Stamp MsXmlFileReader::checkReadable(const std::string& file)
{
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) throw FileOpenErrorException("MsXmlFileReader::checkReadable");
    // Only a regular file is a document: a folder opens on Linux but is no
    // byte stream, and reading a pipe or a device would wait for a writer
    // that may never come.
    const Discaro::UniqueFd fd(S_ISREG(st.st_mode) ? ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1);
    if (!fd) throw FileErrorException("MsXmlFileReader::checkReadable");
    return stampOf(st);
}

void MsXmlFileReader::setAside()
{
    m_aside = std::move(m_document);
    m_document.reset();
}

// The document set aside, when it was read from this file as the file
// still is.
bool MsXmlFileReader::takeAside(const std::string& file)
{
    std::shared_ptr<const ElementRecord> aside = std::move(m_aside);
    m_aside.reset();
    struct stat st;
    if (!aside || !m_stamp || file != m_file || ::stat(file.c_str(), &st) != 0 || !(stampOf(st) == *m_stamp))
        return false;
    m_document = std::move(aside);
    return true;
}

void MsXmlFileReader::loadXml(const std::string& file, off_t size)
{
    auto record = std::make_shared<ElementRecord>();
    if (size > 0) record->Expect(std::uint64_t(size));
    switch (Xml::ParseFileElements(file, *record)) {
    case Xml::ParseResult::Ok: break;
    case Xml::ParseResult::NotWellFormed: throw FileReadErrorException("MsXmlFileReader::loadXml");
    case Xml::ParseResult::OpenFailed:
    case Xml::ParseResult::NoMemory: throw FileOpenErrorException("MsXmlFileReader::loadXml");
    }
    record->Finish();
    m_document = std::move(record);
}

void MsXmlFileReader::open(const LString& file)
{
    m_document.reset();
    const std::string bytes = Utf16ToUtf8(file.str());
    if (!takeAside(bytes)) {
        m_stamp.reset();
        m_file = bytes;
        const Stamp before = checkReadable(bytes);
        loadXml(bytes, before.size);
        struct stat st;
        if (::stat(bytes.c_str(), &st) == 0 && stampOf(st) == before) m_stamp = before;
    }
    // Positions saved in an earlier document mean nothing in this one.
    m_saved.clear();
    m_cursor = ElementCursor{};
}

bool MsXmlFileReader::readStartElement(const LString& name)
{
    if (!m_document) throw IllegalStateException("MsXmlFileReader::ReadStartElement");
    // The load's searches name short ASCII names, spelled here without a
    // text made for them.
    const std::u16string& wide = name.str();
    char ascii[32];
    std::string tag;
    std::string_view spelled;
    if (wide.size() <= sizeof ascii &&
        std::all_of(wide.begin(), wide.end(), [](char16_t c) { return c > 0 && c < 0x80; })) {
        std::copy(wide.begin(), wide.end(), ascii);
        spelled = std::string_view(ascii, wide.size());
    } else {
        if (!Xml::EncodeText(wide, tag)) return false; // no document holds such a name
        spelled = tag;
    }
    const std::span<const std::uint32_t> list = m_document->Find(m_cursor.element, spelled);
    if (list.empty()) return false;
    m_saved.push_back(m_cursor);
    m_cursor = ElementCursor{list.front(), m_document, list, 0};
    return true;
}

void MsXmlFileReader::popCurrentNode()
{
    if (m_saved.empty()) throw IllegalStateException("MsXmlFileReader::popCurrentNode");
    m_cursor = std::move(m_saved.back());
    m_saved.pop_back();
}

bool MsXmlFileReader::readEndElement()
{
    try {
        popCurrentNode();
    } catch (const IllegalStateException&) {
        return false;
    }
    return true;
}

bool MsXmlFileReader::moveBy(int step)
{
    const std::int64_t index = std::int64_t(m_cursor.index) + step;
    const auto& items = m_cursor.list;
    if (index < 0 || index >= std::int64_t(items.size())) return false;
    m_cursor.element = items[std::size_t(index)];
    m_cursor.index = std::int32_t(index);
    return true;
}

bool MsXmlFileReader::readAttributeString(std::u16string_view name, LString& value)
{
    if (!m_document) throw IllegalStateException("MsXmlFileReader::ReadAttributeString");
    if (m_cursor.element == kDocumentLevel) return false;
    // A project's load reads thousands of attributes by plain names: those
    // are matched in place, without making the name's text first.
    const char* found = nullptr;
    if (IsPlainAsciiName(name)) {
        found = m_document->PlainValue(m_cursor.element, name);
    } else {
        std::string attribute;
        if (!Xml::EncodeText(std::u16string(name), attribute)) return false;
        found = m_document->Value(m_cursor.element, attribute);
    }
    if (!found) return false;
    std::u16string text;
    Discaro::Text::DecodeUtf8(found, text);
    value.SetString(std::move(text));
    return true;
}

LXmlFileReader::LXmlFileReader() : m_reader(nullptr)
{
    try {
        m_reader = new MsXmlFileReader();
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryException("LXmlFileReader::LXmlFileReader");
    }
}

// When Open throws, the destructor of the delegated-to constructor's object
// runs and closes what the failed open left.
LXmlFileReader::LXmlFileReader(const LString& path) : LXmlFileReader()
{
    Open(path);
}

LXmlFileReader::~LXmlFileReader()
{
    m_reader->close();
    delete m_reader;
}

void LXmlFileReader::Open(const LString& path)
{
    m_reader->open(path);
    m_reader->path = path;
}

void LXmlFileReader::Open()
{
    const LString path = m_reader->path;
    m_reader->open(path);
}

void LXmlFileReader::Close()
{
    m_reader->close();
}

void LXmlFileReader::SetAside()
{
    m_reader->setAside();
}

LXmlFileReader* LXmlFileReader::GetXmlFileReader()
{
    return this;
}

bool LXmlFileReader::ReadStartElement(const LString& name)
{
    return m_reader->readStartElement(name);
}

bool LXmlFileReader::ReadEndElement()
{
    return m_reader->readEndElement();
}

bool LXmlFileReader::ReadAttributeString(const LString& name, LString& value)
{
    return m_reader->readAttributeString(name.str(), value);
}

bool LXmlFileReader::ReadAttributeString(const char16_t* name, LString& value)
{
    return m_reader->readAttributeString(name ? std::u16string_view(name) : std::u16string_view(), value);
}

bool LXmlFileReader::MoveToNextElement()
{
    return m_reader->moveBy(1);
}

bool LXmlFileReader::MoveToPreviousElement()
{
    return m_reader->moveBy(-1);
}

bool LXmlFileReader::ReadString(LString&)
{
    return false;
}

bool LXmlFileReader::MoveToElementContains(const LString&, const LString&)
{
    return false;
}

} // namespace Varnis
