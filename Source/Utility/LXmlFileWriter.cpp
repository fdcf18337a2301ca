#include "LXmlFileWriter.h"

#include <cerrno>
#include <exception>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Exceptions.h"
#include "FileInternal.h"
#include "FileLogHook.h"
#include "LFile.h"
#include "LTemporaryNameCreator.h"
#include "Xml/XmlSupport.h"

namespace Varnis {

namespace Xml = Discaro::Xml;

// The document under construction behind an LXmlFileWriter.
class MsXmlFileWriter {
public:
    LString path;

    void open(const LString& file);
    void close();
    void save();
    bool isOpen() const { return m_document != nullptr; }
    void writeStartElement(const LString& name);
    void writeEndElement() { popCurrentNode(); }
    void writeAttributeString(const LString& name, const LString& value);
    void writeString(const LString& text);

private:
    static void checkWritable(const LString& file);
    void appendElement(xmlNode* node);
    void popCurrentNode();

    Xml::DocumentPtr m_document;
    xmlNode* m_current = nullptr;
    // The nodes that were current before each element still open. Only
    // dereferenced while a document is open.
    std::vector<xmlNode*> m_open;
};

void MsXmlFileWriter::checkWritable(const LString& file)
{
    struct stat st;
    if (::stat(Utf16ToUtf8(file.str()).c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0) {
        throw FileErrorException("MsXmlFileWriter::checkWritable");
    }
    // A bare file name lies in the current folder, "/x.xml" in the root; the
    // empty path names no file (Open() before any Open(path)), so it has no
    // folder either, and a document opened on it could never be saved.
    const std::u16string& text = file.str();
    if (text.empty()) throw FileOpenErrorException("MsXmlFileWriter::checkWritable");
    const LString folder = FileInternal::FolderOf(file);
    if (::stat(Utf16ToUtf8(folder.str()).c_str(), &st) != 0) {
        throw FileOpenErrorException("MsXmlFileWriter::checkWritable");
    }
    // Whether a file can be made in the folder at all, found out before the
    // caller puts work into the document. The probe's name is hidden and no
    // document's, so that one left by a killed program never passes for a
    // project; the next save into the folder removes it.
    LString probeName;
    if (LTemporaryNameCreator::CreateTempFileName(folder, Xml::kProbePrefix, Xml::kProbeExtension, probeName)) {
        LFile probe(probeName);
        probe.SetFileRemovedAfterDestroy(true);
    }
}

void MsXmlFileWriter::open(const LString& file)
{
    checkWritable(file);
    // The declaration is not a node here: the serializer writes it.
    Xml::DocumentPtr document(xmlNewDoc(BAD_CAST "1.0"));
    if (!document) throw FileOpenErrorException("MsXmlFileWriter::createXmlDocument");
    m_document = std::move(document);
    m_current = reinterpret_cast<xmlNode*>(m_document.get());
    // Entries left by an earlier document point into freed memory.
    m_open.clear();
}

void MsXmlFileWriter::close()
{
    m_current = nullptr;
    m_document.reset();
}

void MsXmlFileWriter::appendElement(xmlNode* node)
{
    // A document holds one element and no text; libxml2 would take either.
    bool refused = m_current->type != XML_ELEMENT_NODE;
    if (refused && node->type == XML_ELEMENT_NODE) {
        refused = xmlDocGetRootElement(m_document.get()) != nullptr;
    }
    if (refused || !xmlAddChild(m_current, node)) {
        xmlFreeNode(node);
        throw FileWriteErrorException("MsXmlFileWriter::appendElement");
    }
}

void MsXmlFileWriter::writeStartElement(const LString& name)
{
    if (!m_document) throw IllegalStateException("MsXmlFileWriter::createElement");
    // An element that cannot be made is reported: skipping it silently would
    // put the caller's attributes and children on its parent.
    std::string tag;
    if (!Xml::EncodeText(name.str(), tag) || !Xml::IsName(tag)) {
        throw FileWriteErrorException("MsXmlFileWriter::createElement");
    }
    xmlNode* element = xmlNewDocNode(m_document.get(), nullptr, BAD_CAST tag.c_str(), nullptr);
    if (!element) throw FileWriteErrorException("MsXmlFileWriter::createElement");
    appendElement(element);
    m_open.push_back(m_current);
    m_current = element;
}

void MsXmlFileWriter::popCurrentNode()
{
    if (m_open.empty()) throw IllegalStateException("MsXmlFileWriter::popCurrentNode");
    m_current = m_open.back();
    m_open.pop_back();
}

void MsXmlFileWriter::writeAttributeString(const LString& name, const LString& value)
{
    if (!m_document || !m_current || m_current->type != XML_ELEMENT_NODE) {
        throw IllegalStateException("MsXmlFileWriter::WriteAttributeString");
    }
    std::string attribute;
    std::string text;
    if (!Xml::EncodeText(name.str(), attribute) || !Xml::IsName(attribute) || !Xml::EncodeText(value.str(), text) ||
        !xmlSetProp(m_current, BAD_CAST attribute.c_str(), BAD_CAST text.c_str())) {
        throw OutOfMemoryException("MsXmlFileWriter::WriteAttributeString");
    }
}

void MsXmlFileWriter::writeString(const LString& text)
{
    if (!m_document) throw IllegalStateException("MsXmlFileWriter::createText");
    // Text that no XML file can carry is reported rather than dropped.
    std::string content;
    if (!Xml::EncodeText(text.str(), content)) throw FileWriteErrorException("MsXmlFileWriter::createText");
    xmlNode* node = xmlNewDocText(m_document.get(), BAD_CAST content.c_str());
    if (!node) throw FileWriteErrorException("MsXmlFileWriter::createText");
    appendElement(node);
}

void MsXmlFileWriter::save()
{
    while (m_open.size() > 1) popCurrentNode();
    if (!m_document) throw IllegalStateException("MsXmlFileWriter::save");
    int error = 0;
    try {
        std::string bytes;
        if (!Xml::Serialize(m_document.get(), bytes)) throw OutOfMemoryException("LXmlFileWriter::save");
        error = Xml::ReplaceFile(Utf16ToUtf8(path.str()), bytes);
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    switch (error) {
    case 0: return;
    case ENOMEM: throw OutOfMemoryException("LXmlFileWriter::save");
    case ENOSPC:
    case EDQUOT:
    case EFBIG: throw DiskFullException("LXmlFileWriter::save");
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case EISDIR:
    case ELOOP:
    case EINVAL:
        // The path itself is unusable.
        throw FileWriteErrorException("LXmlFileWriter::save");
    default:
        // Access denied, I/O errors.
        throw FileErrorException("LXmlFileWriter::save");
    }
}

LXmlFileWriter::LXmlFileWriter() : m_writer(nullptr)
{
    try {
        m_writer = new MsXmlFileWriter();
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryException("LXmlFileWriter::LXmlFileWriter");
    }
}

// When Open throws, the destructor runs; it finds no document to save.
LXmlFileWriter::LXmlFileWriter(const LString& path) : LXmlFileWriter()
{
    Open(path);
}

namespace {

void LogSaveFailure(const LString& path, const char* cause) noexcept
{
    try {
        LString line;
        line.Format(u"Save to '%s' failed. cause : %hs", path.GetString(), cause);
        LogFileFailure(line);
    } catch (...) { }
}

} // namespace

LXmlFileWriter::~LXmlFileWriter()
{
    // Without a document the save could only fail for want of one: nothing
    // is lost then, so nothing is logged.
    if (m_writer->isOpen()) {
        try {
            m_writer->save();
        } catch (const std::exception& failure) {
            LogSaveFailure(m_writer->path, failure.what());
        } catch (...) {
            LogSaveFailure(m_writer->path, "unknown");
        }
    }
    m_writer->close();
    delete m_writer;
}

void LXmlFileWriter::Open(const LString& path)
{
    m_writer->open(path);
    m_writer->path = path;
}

void LXmlFileWriter::Open()
{
    const LString path = m_writer->path;
    m_writer->open(path);
}

void LXmlFileWriter::Close()
{
    m_writer->save();
    m_writer->close();
}

ILWriter& LXmlFileWriter::Write(const LString& text)
{
    WriteString(text);
    return *this;
}

ILWriter& LXmlFileWriter::Write(const char*, unsigned)
{
    return *this;
}

void LXmlFileWriter::Flush()
{
    m_writer->save();
}

void LXmlFileWriter::Discard()
{
    m_writer->close();
}

LXmlFileWriter* LXmlFileWriter::GetXmlFileWriter()
{
    return this;
}

LXmlFileWriter& LXmlFileWriter::WriteStartElement(const LString& name)
{
    m_writer->writeStartElement(name);
    return *this;
}

LXmlFileWriter& LXmlFileWriter::WriteEndElement()
{
    m_writer->writeEndElement();
    return *this;
}

LXmlFileWriter& LXmlFileWriter::WriteAttributeString(const LString& name, const LString& value)
{
    m_writer->writeAttributeString(name, value);
    return *this;
}

LXmlFileWriter& LXmlFileWriter::WriteString(const LString& text)
{
    m_writer->writeString(text);
    return *this;
}

} // namespace Varnis
