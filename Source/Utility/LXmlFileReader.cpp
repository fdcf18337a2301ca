#include "LXmlFileReader.h"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <memory>
#include <new>
#include <optional>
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

// The document and the cursor behind an LXmlFileReader.
class MsXmlFileReader {
public:
    LString path;

    void open(const LString& file);
    void close()
    {
        m_aside.reset();
        m_index.clear();
        m_document.reset();
    }
    void setAside();
    bool readStartElement(const LString& name);
    bool readEndElement();
    bool readAttributeString(std::u16string_view name, LString& value);
    bool moveBy(int step);

private:
    // A list found by name. It shares the document, so that a position saved
    // before Close still points at live nodes.
    struct NodeList {
        std::shared_ptr<xmlDoc> document;
        std::vector<xmlNode*> items;
    };
    struct ElementCursor {
        xmlNode* node = nullptr; // the document itself at the document level
        std::shared_ptr<const NodeList> list;
        std::int32_t index = 0;
    };

    // Every element of the document by its qualified name, in document
    // order, with where each one's descendants end: a search below any
    // element is then two binary searches instead of a walk of its subtree.
    // A project's load searches the whole document for each of its parts.
    // Each element keeps its number in its application pointer, which
    // nothing else of the suite's sets.
    class ElementIndex {
    public:
        void build(xmlDoc* document);
        void clear();
        std::vector<xmlNode*> find(const xmlNode* scope, const std::string& name) const;

    private:
        struct Entry {
            std::size_t order;
            xmlNode* node;
        };
        // Elements numbered from 1 in document order; an element's
        // descendants are those numbered after it up to its end, kept at
        // its number here.
        std::vector<std::size_t> m_ends;
        std::unordered_map<std::string, std::vector<Entry>> m_byName;
        std::size_t m_count = 0;
        xmlDoc* m_document = nullptr;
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
    void loadXml(const std::string& file);
    bool takeAside(const std::string& file);
    void popCurrentNode();

    ElementIndex m_index;
    std::shared_ptr<xmlDoc> m_document;
    // The document set aside, with the file it was read from and how that
    // file was then; no stamp when the file changed while it was read.
    std::shared_ptr<xmlDoc> m_aside;
    std::string m_file;
    std::optional<Stamp> m_stamp;
    std::vector<ElementCursor> m_saved;
    ElementCursor m_cursor;
};

void MsXmlFileReader::ElementIndex::clear()
{
    m_ends.clear();
    m_byName.clear();
    m_count = 0;
    m_document = nullptr;
}

void MsXmlFileReader::ElementIndex::build(xmlDoc* document)
{
    clear();
    m_document = document;
    m_ends.push_back(0); // no element is numbered 0
    // Elements are grouped by the spelling of their names as the parser
    // holds them (a few shared texts, with its dictionary), and the
    // groups by qualified name once all are numbered: no name is made for
    // each element.
    using Spelling = std::pair<const xmlChar*, const xmlChar*>; // prefix, local name
    std::map<Spelling, std::vector<Entry>> bySpelling;
    Spelling last{nullptr, nullptr};
    std::vector<Entry>* lastGroup = nullptr;
    xmlNode* scope = reinterpret_cast<xmlNode*>(document);
    // The walk of Xml::ElementsByTagName: elements only are entered, so an
    // entity reference's shared content is never reached.
    xmlNode* node = scope->children;
    while (node) {
        if (node->type == XML_ELEMENT_NODE) {
            const std::size_t order = ++m_count;
            m_ends.push_back(order);
            node->_private = reinterpret_cast<void*>(order);
            const Spelling spelling{node->ns ? node->ns->prefix : nullptr, node->name};
            if (!lastGroup || spelling != last) {
                last = spelling;
                lastGroup = &bySpelling[spelling];
            }
            lastGroup->push_back(Entry{order, node});
            if (node->children) {
                node = node->children;
                continue;
            }
        }
        while (node != scope && !node->next) {
            node = node->parent;
            if (node != scope) m_ends[reinterpret_cast<std::size_t>(node->_private)] = m_count;
        }
        if (node == scope) break;
        node = node->next;
    }
    for (auto& [spelling, entries] : bySpelling) {
        std::vector<Entry>& named = m_byName[Xml::QualifiedName(entries.front().node)];
        if (named.empty()) {
            named = std::move(entries);
            continue;
        }
        // The same name spelled by texts of its own (no dictionary).
        named.insert(named.end(), entries.begin(), entries.end());
        std::sort(named.begin(), named.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
    }
}

std::vector<xmlNode*> MsXmlFileReader::ElementIndex::find(const xmlNode* scope, const std::string& name) const
{
    std::vector<xmlNode*> found;
    const auto named = m_byName.find(name);
    if (named == m_byName.end()) return found;
    std::size_t first = 1;
    std::size_t last = m_count;
    if (scope->type != XML_DOCUMENT_NODE) {
        // Only elements of the indexed document are numbered.
        if (scope->type != XML_ELEMENT_NODE || scope->doc != m_document) return found;
        const auto order = reinterpret_cast<std::size_t>(scope->_private);
        if (order == 0 || order > m_count) return found;
        first = order + 1;
        last = m_ends[order];
    }
    const std::vector<Entry>& entries = named->second;
    auto from = std::lower_bound(entries.begin(), entries.end(), first,
                                 [](const Entry& entry, std::size_t order) { return entry.order < order; });
    for (; from != entries.end() && from->order <= last; ++from) found.push_back(from->node);
    return found;
}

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
    std::shared_ptr<xmlDoc> aside = std::move(m_aside);
    m_aside.reset();
    struct stat st;
    if (!aside || !m_stamp || file != m_file || ::stat(file.c_str(), &st) != 0 || !(stampOf(st) == *m_stamp))
        return false;
    m_document = std::move(aside);
    return true;
}

void MsXmlFileReader::loadXml(const std::string& file)
{
    Xml::DocumentPtr parsed;
    switch (Xml::ParseFile(file, parsed)) {
    case Xml::ParseResult::Ok: break;
    case Xml::ParseResult::NotWellFormed: throw FileReadErrorException("MsXmlFileReader::loadXml");
    case Xml::ParseResult::OpenFailed:
    case Xml::ParseResult::NoMemory: throw FileOpenErrorException("MsXmlFileReader::loadXml");
    }
    m_document.reset(parsed.release(), Xml::DocumentDeleter());
}

void MsXmlFileReader::open(const LString& file)
{
    m_document.reset();
    const std::string bytes = Utf16ToUtf8(file.str());
    if (!takeAside(bytes)) {
        m_index.clear();
        m_stamp.reset();
        m_file = bytes;
        const Stamp before = checkReadable(bytes);
        loadXml(bytes);
        m_index.build(m_document.get());
        struct stat st;
        if (::stat(bytes.c_str(), &st) == 0 && stampOf(st) == before) m_stamp = before;
    }
    // Positions saved in an earlier document mean nothing in this one.
    m_saved.clear();
    m_cursor = ElementCursor{reinterpret_cast<xmlNode*>(m_document.get()), nullptr, 0};
}

bool MsXmlFileReader::readStartElement(const LString& name)
{
    if (!m_document || !m_cursor.node) throw IllegalStateException("MsXmlFileReader::ReadStartElement");
    std::string tag;
    if (!Xml::EncodeText(name.str(), tag)) return false; // no document holds such a name
    auto list = std::make_shared<NodeList>();
    list->items = m_index.find(m_cursor.node, tag);
    if (list->items.empty()) return false;
    list->document = m_document;
    m_saved.push_back(m_cursor);
    m_cursor = ElementCursor{list->items.front(), std::move(list), 0};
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
    if (!m_cursor.list) return false;
    const std::int64_t index = std::int64_t(m_cursor.index) + step;
    const auto& items = m_cursor.list->items;
    if (index < 0 || index >= std::int64_t(items.size())) return false;
    xmlNode* node = items[std::size_t(index)];
    if (node->type != XML_ELEMENT_NODE) return false;
    m_cursor.node = node;
    m_cursor.index = std::int32_t(index);
    return true;
}

namespace {

// An ASCII name without a prefix, spelled in UTF-16, against a name as the
// document holds it: no text is made for the comparison.
bool SameAsciiName(std::u16string_view wanted, const xmlChar* name)
{
    std::size_t i = 0;
    for (; i < wanted.size(); ++i)
        if (name[i] == 0 || char16_t(name[i]) != wanted[i]) return false;
    return name[i] == 0;
}

bool IsPlainAsciiName(std::u16string_view name)
{
    if (name.empty() || name.starts_with(u"xmlns")) return false;
    for (const char16_t c : name)
        if (c == 0 || c >= 0x80 || c == u':') return false;
    return true;
}

} // namespace

bool MsXmlFileReader::readAttributeString(std::u16string_view name, LString& value)
{
    if (!m_document || !m_cursor.node) throw IllegalStateException("MsXmlFileReader::ReadAttributeString");
    if (m_cursor.node->type != XML_ELEMENT_NODE) return false;
    // A project's load reads thousands of attributes by plain names: those
    // are matched in place and a value of one text node decoded straight
    // from it; namespaced names and values of several nodes take the
    // general way below.
    if (IsPlainAsciiName(name)) {
        const xmlAttr* found = nullptr;
        for (const xmlAttr* attribute = m_cursor.node->properties; attribute; attribute = attribute->next) {
            if ((!attribute->ns || !attribute->ns->prefix) && SameAsciiName(name, attribute->name)) {
                found = attribute;
                break;
            }
        }
        if (!found) return false;
        const xmlNode* only = found->children;
        if (!only || (!only->next && only->type == XML_TEXT_NODE)) {
            std::u16string text;
            if (only && only->content) Discaro::Text::DecodeUtf8(reinterpret_cast<const char*>(only->content), text);
            value.SetString(std::move(text));
            return true;
        }
    }
    std::string attribute;
    std::string text;
    if (!Xml::EncodeText(std::u16string(name), attribute) || !Xml::GetAttribute(m_cursor.node, attribute, text)) {
        return false;
    }
    value = LString(Xml::DecodeText(text.c_str()));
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
