#include "XmlSupport.h"

#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Base/UniqueFd.h"
#include "Base/Utf8.h"

namespace Discaro::Xml {

void Initialize()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

namespace {

struct ContextDeleter {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};

// The suite's documents never declare entities, and a declared one can be
// referenced many times over (in an attribute, every read expands it again):
// a document that declares any entity, general or parameter, is refused at
// its first declaration instead of being expanded.
thread_local bool t_entityDeclared = false;

void RefuseEntity(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*)
{
    t_entityDeclared = true;
    xmlStopParser(static_cast<xmlParserCtxt*>(context));
}

void RefuseUnparsedEntity(void* context, const xmlChar*, const xmlChar*, const xmlChar*, const xmlChar*)
{
    t_entityDeclared = true;
    xmlStopParser(static_cast<xmlParserCtxt*>(context));
}

} // namespace

namespace {

// The handler of the parse running on this thread that makes no tree, and
// whether it failed (it ran out of memory: nothing else throws there); no
// exception crosses the parser.
thread_local ElementHandler* t_handler = nullptr;
thread_local bool t_handlerFailed = false;

void StartElementOfHandler(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar*,
                           int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaulted,
                           const xmlChar** attributes)
{
    auto* parser = static_cast<xmlParserCtxt*>(context);
    try {
        // The tree leaves out what the DTD's declarations add, unless told
        // to complete attributes (which the safe options never do).
        t_handler->StartElement(
            StartTag{parser, localName, prefix, namespaceCount, namespaces, attributeCount - defaulted, attributes});
    } catch (...) {
        t_handlerFailed = true;
        xmlStopParser(parser);
    }
}

void EndElementOfHandler(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
{
    try {
        t_handler->EndElement();
    } catch (...) {
        t_handlerFailed = true;
        xmlStopParser(static_cast<xmlParserCtxt*>(context));
    }
}

// Reads one document with the safe options; read is xmlCtxtReadFd or
// xmlCtxtReadMemory bound to its source. With a handler, the elements go to
// it and the tree holds none (nor any text, comment or instruction).
template <typename Read>
ParseResult ParseWith(DocumentPtr& document, Read read, ElementHandler* handler = nullptr)
{
    Initialize();
    document.reset();
    std::unique_ptr<xmlParserCtxt, ContextDeleter> context(xmlNewParserCtxt());
    if (!context) return ParseResult::NoMemory;
    context->sax->entityDecl = RefuseEntity;
    context->sax->unparsedEntityDecl = RefuseUnparsedEntity;
    if (handler) {
        context->sax->startElementNs = StartElementOfHandler;
        context->sax->endElementNs = EndElementOfHandler;
        context->sax->characters = nullptr;
        context->sax->ignorableWhitespace = nullptr;
        context->sax->cdataBlock = nullptr;
        context->sax->comment = nullptr;
        context->sax->processingInstruction = nullptr;
        context->sax->reference = nullptr;
    }
    t_handler = handler;
    t_handlerFailed = false;
    t_entityDeclared = false;
    DocumentPtr parsed(read(context.get()));
    t_handler = nullptr;
    if (t_handlerFailed) return ParseResult::NoMemory;
    if (t_entityDeclared) return ParseResult::NotWellFormed;
    if (parsed && context->wellFormed) {
        document = std::move(parsed);
        return ParseResult::Ok;
    }
    const xmlError* error = xmlCtxtGetLastError(context.get());
    if (error && error->code == XML_ERR_NO_MEMORY) return ParseResult::NoMemory;
    if (error && error->domain == XML_FROM_IO) return ParseResult::OpenFailed;
    return ParseResult::NotWellFormed;
}

} // namespace

ParseResult ParseFile(const std::string& path, DocumentPtr& document)
{
    document.reset();
    UniqueFd file;
    do {
        file.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    } while (!file && errno == EINTR);
    if (!file) return ParseResult::OpenFailed;
    // The file name only labels the document; with the safe options it is
    // never used to resolve anything.
    return ParseWith(document, [&](xmlParserCtxt* context) {
        return xmlCtxtReadFd(context, file.get(), path.c_str(), nullptr, kSafeParseOptions);
    });
}

namespace {

// Beyond this a document is read as it is parsed, not held whole first.
constexpr off_t kMostReadWhole = 64 << 20;

// The whole file from where it stands, however long it has become since
// it was looked at; false on a read error.
bool ReadWhole(int fd, std::size_t expected, std::string& bytes)
{
    bytes.resize(expected + 1);
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) bytes.resize(bytes.size() * 2);
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return true;
}

} // namespace

ParseResult ParseFileElements(const std::string& path, ElementHandler& handler)
{
    DocumentPtr document;
    UniqueFd file;
    do {
        file.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    } while (!file && errno == EINTR);
    if (!file) return ParseResult::OpenFailed;
    // A document held whole is parsed in one go, with its values taken
    // where they stand, instead of the parser's reads of a few kilobytes
    // and the moves of its buffer between them.
    struct stat info { };
    if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size < kMostReadWhole) {
        std::string bytes;
        if (!ReadWhole(file.get(), static_cast<std::size_t>(info.st_size), bytes)) return ParseResult::OpenFailed;
        // Grown past what the parser takes in one piece while it was read.
        if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return ParseResult::NotWellFormed;
        return ParseWith(
            document,
            [&](xmlParserCtxt* context) {
                return xmlCtxtReadMemory(context, bytes.data(), static_cast<int>(bytes.size()), path.c_str(), nullptr,
                                         kSafeParseOptions);
            },
            &handler);
    }
    return ParseWith(
        document,
        [&](xmlParserCtxt* context) {
            return xmlCtxtReadFd(context, file.get(), path.c_str(), nullptr, kSafeParseOptions);
        },
        &handler);
}

std::string AttributeValue(const StartTag& tag, int index)
{
    const xmlChar* value = tag.attributes[5 * index + 3];
    const xmlChar* end = tag.attributes[5 * index + 4];
    const auto length = static_cast<std::size_t>(end - value);
    // A value the parser could take as written is still in its input, ended
    // by the quote; one it had to work on ends with a NUL and may hold
    // references it left for the tree to resolve ("&#38;" for an ampersand),
    // which the tree's own functions resolve here as they would there.
    if (*end != 0 || !std::memchr(value, '&', length)) return std::string(reinterpret_cast<const char*>(value), length);
    xmlDoc* document = tag.context->myDoc;
    xmlNode* nodes = xmlStringLenGetNodeList(document, value, static_cast<int>(length));
    xmlChar* text = xmlNodeListGetString(document, nodes, 1);
    std::string resolved = text ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    xmlFreeNodeList(nodes);
    return resolved;
}

ParseResult ParseMemory(std::string_view bytes, DocumentPtr& document)
{
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        document.reset();
        return ParseResult::NotWellFormed;
    }
    return ParseWith(document, [&](xmlParserCtxt* context) {
        return xmlCtxtReadMemory(context, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                 kSafeParseOptions);
    });
}

namespace {

std::string Join(const xmlNs* ns, const xmlChar* name)
{
    std::string result;
    if (ns && ns->prefix) {
        result = reinterpret_cast<const char*>(ns->prefix);
        result += ':';
    }
    if (name) result += reinterpret_cast<const char*>(name);
    return result;
}

// Whether prefix:name (or name alone) is spelled wanted, without building
// the qualified name: the searches of a project's load ask this of every
// element and attribute they pass.
bool IsSpelled(const xmlNs* ns, const xmlChar* name, std::string_view wanted)
{
    if (ns && ns->prefix) {
        const std::string_view prefix(reinterpret_cast<const char*>(ns->prefix));
        if (wanted.size() <= prefix.size() || wanted.compare(0, prefix.size(), prefix) != 0 ||
            wanted[prefix.size()] != ':') {
            return false;
        }
        wanted.remove_prefix(prefix.size() + 1);
    }
    return (name ? std::string_view(reinterpret_cast<const char*>(name)) : std::string_view()) == wanted;
}

} // namespace

std::string QualifiedName(const xmlNode* node)
{
    return Join(node->ns, node->name);
}

std::string QualifiedName(const xmlAttr* attribute)
{
    return Join(attribute->ns, attribute->name);
}

std::vector<xmlNode*> ElementsByTagName(xmlNode* scope, const std::string& name)
{
    std::vector<xmlNode*> found;
    if (!scope) return found;
    // Pre-order walk that descends into elements only: an entity reference's
    // children are the entity's shared content, whose parent links lead
    // elsewhere (and walking them repeatedly would multiply the work).
    xmlNode* node = scope->children;
    while (node) {
        if (node->type == XML_ELEMENT_NODE) {
            if (IsSpelled(node->ns, node->name, name)) found.push_back(node);
            if (node->children) {
                node = node->children;
                continue;
            }
        }
        while (node != scope && !node->next) node = node->parent;
        if (node == scope) break;
        node = node->next;
    }
    return found;
}

bool GetAttribute(const xmlNode* element, const std::string& name, std::string& value)
{
    if (!element || element->type != XML_ELEMENT_NODE) return false;
    for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
        if (!IsSpelled(attribute->ns, attribute->name, name)) continue;
        // A value of one text node is that node's text, as the general
        // joining below would copy it.
        const xmlNode* only = attribute->children;
        if (only && !only->next && only->type == XML_TEXT_NODE) {
            value = only->content ? reinterpret_cast<const char*>(only->content) : "";
            return true;
        }
        xmlChar* text = xmlNodeListGetString(element->doc, attribute->children, 1);
        value = text ? reinterpret_cast<const char*>(text) : "";
        xmlFree(text);
        return true;
    }
    // libxml2 keeps namespace declarations apart from the attributes.
    const std::string xmlns = "xmlns";
    if (name.compare(0, xmlns.size(), xmlns) != 0) return false;
    for (const xmlNs* ns = element->nsDef; ns; ns = ns->next) {
        const std::string declared = ns->prefix ? xmlns + ":" + reinterpret_cast<const char*>(ns->prefix) : xmlns;
        if (declared == name) {
            value = ns->href ? reinterpret_cast<const char*>(ns->href) : "";
            return true;
        }
    }
    return false;
}

namespace {

bool IsXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
        (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

bool EncodeText(const std::u16string& text, std::string& utf8)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (!IsXmlChar(c)) return false; // lone surrogates fall out here too
        Text::AppendUtf8(out, c);
    }
    utf8 = std::move(out);
    return true;
}

std::u16string DecodeText(const char* utf8)
{
    // libxml2 hands out well-formed UTF-8 only.
    return utf8 ? Text::Utf8ToUtf16(utf8) : std::u16string();
}

bool IsName(const std::string& name)
{
    return !name.empty() && xmlValidateName(reinterpret_cast<const xmlChar*>(name.c_str()), 0) == 0;
}

bool Serialize(xmlDoc* document, std::string& bytes)
{
    Initialize();
    // libxml2 names the encoding in its own declaration whenever it is told
    // one, and without one it writes every non-ASCII character as a
    // reference. So it writes the tree in UTF-8 and the declaration is ours.
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer) return false;
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL);
    if (!save) {
        xmlBufferFree(buffer);
        return false;
    }
    const long written = xmlSaveDoc(save, document);
    const int closed = xmlSaveClose(save);
    const bool ok = written >= 0 && closed >= 0;
    if (ok) {
        bytes = "<?xml version=\"1.0\"?>\n";
        const xmlChar* content = xmlBufferContent(buffer);
        if (content) bytes.append(reinterpret_cast<const char*>(content), xmlBufferLength(buffer));
    }
    xmlBufferFree(buffer);
    return ok;
}

namespace {

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int WriteAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

bool IsHex(const std::string& text, std::size_t from, std::size_t count)
{
    if (from + count > text.size()) return false;
    for (std::size_t i = from; i < from + count; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// ".<name>.<6 hex>.tmp"
bool IsTemporaryName(const std::string& name)
{
    const std::size_t tail = 1 + 6 + 4; // ".hhhhhh.tmp"
    return name.size() > 1 + tail && name[0] == '.' && EndsWith(name, ".tmp") && name[name.size() - tail] == '.' &&
        IsHex(name, name.size() - tail + 1, 6);
}

bool IsProbeName(const std::string& name, const std::string& prefix, const std::string& extension)
{
    return name.size() == prefix.size() + 6 + 1 + extension.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        IsHex(name, prefix.size(), 6) && EndsWith(name, "." + extension);
}

constexpr time_t kStaleSeconds = 60;

} // namespace

void RemoveStaleFiles(const std::string& folder)
{
    const std::string probePrefix = Text::Utf16ToUtf8(kProbePrefix, u'?');
    const std::string probeExtension = Text::Utf16ToUtf8(kProbeExtension, u'?');
    UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory) return;
    DIR* listing = ::fdopendir(::fcntl(directory.get(), F_DUPFD_CLOEXEC, 0));
    if (!listing) return;
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (IsTemporaryName(name) || IsProbeName(name, probePrefix, probeExtension) ||
            IsProbeName(name, probePrefix.substr(1), "xml")) {
            candidates.push_back(name);
        }
    }
    ::closedir(listing);
    const time_t now = ::time(nullptr);
    for (const std::string& name : candidates) {
        UniqueFd file(::openat(directory.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st;
        if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
            now - st.st_mtime < kStaleSeconds) {
            continue;
        }
        // The old probes were .xml files: only an empty one is ours.
        if (EndsWith(name, ".xml") && st.st_size != 0) continue;
        // A writer still at work holds its temporary file locked.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
        struct stat named;
        if (::fstatat(directory.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev &&
            named.st_ino == st.st_ino) {
            ::unlinkat(directory.get(), name.c_str(), 0);
        }
    }
}

int ReplaceFile(const std::string& path, const std::string& bytes, Durability durability)
{
    if (path.empty()) return ENOENT;
    std::string target = path;
    struct stat link;
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved)) target = resolved;
    }
    struct stat existing;
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISREG(existing.st_mode) && (existing.st_mode & 0222) == 0) return EACCES;

    const std::string folder = FolderOf(target);
    RemoveStaleFiles(folder);
    std::random_device random;
    std::string temporary;
    UniqueFd fd;
    for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%06x.tmp", random() & 0xFFFFFFu);
        // Kept short enough that the suffix never makes the name too long.
        temporary = folder + "/." + BaseOf(target).substr(0, 200) + suffix;
        fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd && errno != EEXIST && errno != EINTR) return errno;
    }
    if (!fd) return EEXIST;
    // Held until the file is renamed or removed: a clean-up of another save
    // into this folder takes only temporary files that nobody holds.
    (void)::flock(fd.get(), LOCK_EX);

    int error = 0;
    if (exists && S_ISREG(existing.st_mode)) {
        // Not fatal: the content matters more than the mode bits.
        (void)::fchmod(fd.get(), existing.st_mode & 07777);
    }
    error = WriteAll(fd.get(), bytes);
    if (!error && durability == Durability::Synced && ::fsync(fd.get()) != 0) error = errno;
    if (!fd.close() && !error) error = errno;
    if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error) {
        ::unlink(temporary.c_str());
        return error;
    }
    // Makes the rename itself durable; the new file is in place either way.
    if (durability == Durability::Unsynced) return 0;
    const UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory) (void)::fsync(directory.get());
    return 0;
}

} // namespace Discaro::Xml
