#pragma once
// The one place where the suite sets up libxml2. Every XML document the
// programs read comes from outside (project files, themes, downloaded
// descriptions), so parsing never touches the network, never loads a DTD or
// an external entity, and refuses documents that declare entities at all.
// Documents are written as UTF-8 under a declaration that carries the version
// only, without indentation, and replace their file only once they are
// complete on disk.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Discaro::Xml {

// Never add XML_PARSE_NOENT, XML_PARSE_DTDLOAD, XML_PARSE_DTDATTR or
// XML_PARSE_DTDVALID: each of them makes libxml2 fetch external entities.
inline constexpr int kSafeParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Safe to call from any thread, any number of times.
void Initialize();

struct DocumentDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocumentPtr = std::unique_ptr<xmlDoc, DocumentDeleter>;

enum class ParseResult {
    Ok,
    OpenFailed, // the file could not be opened or read
    NotWellFormed, // the bytes are not a well-formed document
    NoMemory,
};

// Parses the file at path (file-system bytes) with kSafeParseOptions. A
// document that declares an entity is not well formed here.
ParseResult ParseFile(const std::string& path, DocumentPtr& document);
// The same for a document held in memory (an answer from the network).
ParseResult ParseMemory(std::string_view bytes, DocumentPtr& document);

// An element's start as the parser meets it, for a reader that keeps a
// record of its own instead of the tree: its names are the parser's and
// live as long as the parse, its attributes are those the tree would hold
// (a DTD's defaults left out), and the parser's context resolves what
// AttributeValue needs.
struct StartTag {
    xmlParserCtxt* context;
    const xmlChar* localName;
    const xmlChar* prefix; // null without one
    int namespaceCount;
    const xmlChar** namespaces; // prefix (null for the default) and URI of each declaration
    int attributeCount;
    const xmlChar** attributes; // local name, prefix, URI, value, value's end of each
};

class ElementHandler {
public:
    virtual ~ElementHandler() = default;
    virtual void StartElement(const StartTag& tag) = 0;
    virtual void EndElement() = 0;
};

// Parses the file as ParseFile does, with the same outcome, but hands each
// element's start and end to handler instead of making a tree; what it
// handed over means nothing unless the outcome is Ok.
ParseResult ParseFileElements(const std::string& path, ElementHandler& handler);
// The value of the tag's attribute at index (below attributeCount) as the
// tree gives it: GetAttribute's text.
std::string AttributeValue(const StartTag& tag, int index);

// "prefix:local" or "local", as the element or attribute is spelled.
std::string QualifiedName(const xmlNode* node);
std::string QualifiedName(const xmlAttr* attribute);

// Every element below scope (a document or an element, not counted itself)
// whose qualified name is name, at any depth, in document order.
std::vector<xmlNode*> ElementsByTagName(xmlNode* scope, const std::string& name);

// The value of the attribute spelled name (namespace declarations included),
// with character and entity references resolved; false when there is none.
bool GetAttribute(const xmlNode* element, const std::string& name, std::string& value);

// UTF-16 to UTF-8 for a document; false when the text holds a unit that no
// XML 1.0 document can carry (control characters, unpaired surrogates,
// U+FFFE, U+FFFF).
bool EncodeText(const std::u16string& text, std::string& utf8);
std::u16string DecodeText(const char* utf8);
// Whether name may name an element or attribute.
bool IsName(const std::string& name);

// The document as the suite stores it: <?xml version="1.0"?>, then the tree
// in UTF-8 with nothing added between nodes. False when libxml2 fails.
bool Serialize(xmlDoc* document, std::string& bytes);

// Replaces the file at path with bytes: written to a new file in the same
// folder (".<name>.<6 hex digits>.tmp", locked while it is written), synced,
// then renamed over path, so that the previous content stays whole until the
// new one is. A symbolic link is followed, and the file's permission bits are
// kept. A read-only target is refused with EACCES. Returns 0 or the errno of
// the first failure; on failure nothing is left behind and the previous file
// is untouched. Leftovers of saves that were killed are removed first (see
// RemoveStaleFiles). Unsynced leaves out the syncs: the new content is still
// whole for every reader, but a crash of the machine may lose it, which costs
// nothing for a work file that the next run writes again and spares a wait
// for the disk (tens to hundreds of milliseconds on a busy one).
enum class Durability { Synced, Unsynced };
int ReplaceFile(const std::string& path, const std::string& bytes, Durability durability = Durability::Synced);

// The writers' probe of whether a folder takes new files: a hidden name that
// no listing of documents takes for one, "<prefix><6 hex digits>.<extension>".
inline constexpr char16_t kProbePrefix[] = u".LXmlFileWriter";
inline constexpr char16_t kProbeExtension[] = u"probe";

// Removes from folder what killed saves left behind: temporary files of
// ReplaceFile's naming that no live writer holds, and probes (and the empty
// "LXmlFileWriter<6 hex digits>.xml" probes of earlier versions), once they
// are older than a minute and only when they belong to this user.
void RemoveStaleFiles(const std::string& folder);

} // namespace Discaro::Xml
