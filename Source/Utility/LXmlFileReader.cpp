#include "LXmlFileReader.h"

#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Base/UniqueFd.h"
#include "Exceptions.h"
#include "Xml/XmlSupport.h"

namespace Varnis {

namespace Xml = Discaro::Xml;

// The document and the cursor behind an LXmlFileReader.
class MsXmlFileReader {
public:
    LString path;

    void open(const LString& file);
    void close() { m_document.reset(); }
    bool readStartElement(const LString& name);
    bool readEndElement();
    bool readAttributeString(const LString& name, LString& value);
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

    static void checkReadable(const std::string& file);
    void loadXml(const std::string& file);
    void popCurrentNode();

    std::shared_ptr<xmlDoc> m_document;
    std::vector<ElementCursor> m_saved;
    ElementCursor m_cursor;
};

void MsXmlFileReader::checkReadable(const std::string& file)
{
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) throw FileOpenErrorException("MsXmlFileReader::checkReadable");
    // Only a regular file is a document: a folder opens on Linux but is no
    // byte stream, and reading a pipe or a device would wait for a writer
    // that may never come.
    const Discaro::UniqueFd fd(S_ISREG(st.st_mode) ? ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1);
    if (!fd) throw FileErrorException("MsXmlFileReader::checkReadable");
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
    checkReadable(bytes);
    loadXml(bytes);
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
    list->items = Xml::ElementsByTagName(m_cursor.node, tag);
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

bool MsXmlFileReader::readAttributeString(const LString& name, LString& value)
{
    if (!m_document || !m_cursor.node) throw IllegalStateException("MsXmlFileReader::ReadAttributeString");
    if (m_cursor.node->type != XML_ELEMENT_NODE) return false;
    std::string attribute;
    std::string text;
    if (!Xml::EncodeText(name.str(), attribute) || !Xml::GetAttribute(m_cursor.node, attribute, text)) {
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
    return m_reader->readAttributeString(name, value);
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
