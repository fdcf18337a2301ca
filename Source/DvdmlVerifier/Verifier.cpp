/*
 * Runs DVDML and ROMML trees through validation and derivation, and holds the outcome for the
 * caller. load wraps a parsed file in an object that remembers its path, and process needs that
 * path to find the schema. Derivation starts only when validation found nothing, and both stages
 * report through the same list of findings. Each completed run replaces the held report and the
 * result slot for its kind of document. One object can therefore process a DVDML document and then
 * a ROMML one, after which getDocument hands out both results for merge.
 */
#include "Verifier.h"

#include <libxml/xmlschemas.h>

#include "Base/Utf8.h"
#include "VerifierDocument.h"

namespace DvdmlVerifier {

namespace {

std::string NameOf(const xmlNode* n)
{
    return n && n->name ? reinterpret_cast<const char*>(n->name) : "";
}

// The ID of the element or of its nearest ancestor that has one.
std::string NearestId(const xmlNode* node)
{
    // The climb ends at the document node, which is not an element. A starting node that is an
    // attribute or text also ends it at once and gives an empty ID.
    for (const xmlNode* n = node; n && n->type == XML_ELEMENT_NODE; n = n->parent) {
        std::string id;
        if (Discaro::Xml::GetAttribute(n, "ID", id)) return id;
    }
    return {};
}

struct Collector {
    std::vector<Finding> findings;
};

void OnSchemaError(void* user, xmlError* error)
{
    auto* c = static_cast<Collector*>(user);
    // libxml2 ends its messages with a newline, which the loop below strips so that it doesn't
    // reach the report.
    std::string text = error->message ? error->message : "schema error";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    const auto* node = static_cast<const xmlNode*>(error->node);
    std::string element = node ? NearestId(node) : std::string();
    // The element's own name goes in front because the ID may be empty or belong to an ancestor.
    if (node && node->type == XML_ELEMENT_NODE) text = NameOf(node) + ": " + text;
    c->findings.push_back(Finding{element, text});
}

// Errors of a failed derivation or check, as the report document.
Discaro::Xml::DocumentPtr MakeReport(const std::string& source, const std::vector<Finding>& findings)
{
    Discaro::Xml::DocumentPtr doc(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode* root = xmlNewNode(nullptr, BAD_CAST "Report");
    xmlDocSetRootElement(doc.get(), root);
    xmlNewProp(root, BAD_CAST "Document", BAD_CAST source.c_str());
    xmlNewProp(root, BAD_CAST "Errors", BAD_CAST std::to_string(findings.size()).c_str());
    for (const Finding& f : findings) {
        xmlNode* e = xmlNewChild(root, nullptr, BAD_CAST "Error", nullptr);
        if (!f.element.empty()) xmlNewProp(e, BAD_CAST "Element", BAD_CAST f.element.c_str());
        // xmlNodeAddContent takes raw text, so a message holding & or < needs no escaping here.
        xmlNodeAddContent(e, BAD_CAST f.text.c_str());
    }
    return doc;
}

std::string FolderOf(const std::string& path)
{
    // "/a/film.xml" gives "/a", "/film.xml" gives "/" and "film.xml" gives ".".
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// The ROM element of a ROMML document (its root, or the root's child).
xmlNode* RomOf(xmlDoc* doc)
{
    xmlNode* root = xmlDocGetRootElement(doc);
    if (root == nullptr) return nullptr;
    // A derived ROM document has ROM as its root, while a loaded template has it under ROMML. Both
    // forms work, so merge can take either.
    if (NameOf(root) == "ROM") return root;
    for (xmlNode* c = root->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && NameOf(c) == "ROM") return c;
    return nullptr;
}

// The ROMML elements go into IFOML without the template's default
// namespace: the build server selects "DVD/ROM/..." by plain names. The
// MirelObject attributes keep theirs.
void DropDefaultNamespace(xmlNode* node)
{
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        // Only the element's reference is cleared; the declaration in nsDef stays until
        // DropDefaultDeclarations removes it.
        if (n->ns && n->ns->prefix == nullptr) n->ns = nullptr;
        DropDefaultNamespace(n->children);
    }
}
// Must run after DropDefaultNamespace: it frees the xmlNs records, and an element still pointing
// at one would be left with a dangling ns.
void DropDefaultDeclarations(xmlNode* node)
{
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        // link points at the pointer that leads to the current declaration, so the first entry and
        // later ones are unlinked the same way. After a removal it stays put, because it already
        // leads to the next entry.
        for (xmlNs** link = &n->nsDef; *link;) {
            if ((*link)->prefix == nullptr) {
                xmlNs* gone = *link;
                *link = gone->next;
                gone->next = nullptr;
                xmlFreeNs(gone);
            } else {
                link = &(*link)->next;
            }
        }
        DropDefaultDeclarations(n->children);
    }
}

} // namespace

std::vector<Finding> ValidateAgainstSchema(xmlDoc* document, const std::string& schemaPath)
{
    // The schema is built from this tree without taking it over, so schemaDoc has to outlive the
    // schema freed below.
    Discaro::Xml::DocumentPtr schemaDoc;
    if (Discaro::Xml::ParseFile(schemaPath, schemaDoc) != Discaro::Xml::ParseResult::Ok)
        return {Finding{{}, "the schema cannot be read: " + schemaPath}};
    Collector collector;
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewDocParserCtxt(schemaDoc.get());
    xmlSchemaSetParserStructuredErrors(parser, &OnSchemaError, &collector);
    xmlSchemaPtr schema = parser ? xmlSchemaParse(parser) : nullptr;
    if (parser) xmlSchemaFreeParserCtxt(parser);
    if (schema == nullptr) {
        // The summary goes first, ahead of the parser's detailed errors already collected.
        collector.findings.insert(collector.findings.begin(), Finding{{}, "the schema is not a schema: " + schemaPath});
        return collector.findings;
    }
    xmlSchemaValidCtxtPtr valid = xmlSchemaNewValidCtxt(schema);
    xmlSchemaSetValidStructuredErrors(valid, &OnSchemaError, &collector);
    const int rc = xmlSchemaValidateDoc(valid, document);
    xmlSchemaFreeValidCtxt(valid);
    xmlSchemaFree(schema);
    // process takes an empty list to mean a valid document, so a failure that reported no message
    // must still leave a finding.
    if (rc != 0 && collector.findings.empty()) collector.findings.push_back(Finding{{}, "the document is not valid"});
    return collector.findings;
}

// For a document at /a/film.xml, the namespace "x-schema:S.xml" gives /a/S.xml.
// "x-schema:../S.xml" contains a slash and a bare "x-schema:" names nothing, so both use the
// fallback.
std::string SchemaPathOf(xmlDoc* document, const std::string& documentPath, const std::string& fallback)
{
    std::string name = fallback;
    xmlNode* root = xmlDocGetRootElement(document);
    if (root && root->ns && root->ns->href) {
        const std::string href = reinterpret_cast<const char*>(root->ns->href);
        const std::string prefix = "x-schema:";
        if (href.rfind(prefix, 0) == 0 && href.size() > prefix.size()) name = href.substr(prefix.size());
    }
    // Only a name beside the document: no folders, no way out of it.
    if (name.find('/') != std::string::npos || name == "." || name == "..") name = fallback;
    return FolderOf(documentPath) + "/" + name;
}

Verifier::Verifier()
{
    ObjectCreated();
}

Verifier::~Verifier()
{
    // The held documents are released before this object is counted out, so the module's live
    // count stays above zero meanwhile.
    Keep(m_report, nullptr);
    Keep(m_ifoml, nullptr);
    Keep(m_romml, nullptr);
    ObjectDestroyed();
}

void* Verifier::GetInterface(REFIID iid)
{
    return iid == IID_IDvdmlVerifier ? static_cast<IDvdmlVerifier*>(this) : nullptr;
}

// Takes over the caller's reference without adding one, which fits the single reference Create
// returns. A null document just empties the slot.
void Verifier::Keep(IXMLDOMDocument*& slot, IXMLDOMDocument* document)
{
    if (slot) slot->Release();
    slot = document;
}

// The last argument is ignored, and flag may be null. On success the caller owns the one reference
// in *document; on failure *document is null.
HRESULT Verifier::load(IXMLDOMDocument** document, BSTR path, VARIANT_BOOL* flag, VARIANT_BOOL)
{
    if (document == nullptr || path == nullptr) return E_POINTER;
    *document = nullptr;
    if (flag) *flag = VARIANT_FALSE;
    const std::string file = Discaro::Text::Utf16ToUtf8(Discaro::Com::BstrView(path), 0xFFFD);
    Discaro::Xml::DocumentPtr doc;
    if (Discaro::Xml::ParseFile(file, doc) != Discaro::Xml::ParseResult::Ok) return E_FAIL;
    *document = VerifierDocument::Create(std::move(doc), file, 0);
    if (*document == nullptr) return E_OUTOFMEMORY;
    if (flag) *flag = VARIANT_TRUE;
    return S_OK;
}

// S_OK means only that a report was made; whether the document passed is told by flag and the
// report. A document with findings still returns S_OK. Error codes are for foreign objects, other
// root elements and a report that can't be created.
HRESULT Verifier::process(IXMLDOMDocument* document, VARIANT_BOOL* flag)
{
    if (flag) *flag = VARIANT_FALSE;
    IVerifierDocumentAccess* access = AccessOf(document);
    if (access == nullptr) return E_INVALIDARG;
    xmlDoc* tree = access->Tree();
    const std::string root = NameOf(xmlDocGetRootElement(tree));
    const bool dvdml = root == "DVDVideo";
    if (!dvdml && root != "ROMML") return E_INVALIDARG;

    std::vector<Finding> findings = ValidateAgainstSchema(
        tree, SchemaPathOf(tree, access->SourcePath(), dvdml ? "DVDVideoSchema.xml" : "DVDROMSchema.xml"));
    Discaro::Xml::DocumentPtr derived;
    if (findings.empty() && dvdml) {
        // The still clips of cells without video go beside the document.
        std::string folder = access->SourcePath();
        folder = folder.find('/') == std::string::npos ? "." : folder.substr(0, folder.rfind('/'));
        Derivation d = DeriveIfoml(
            tree, nullptr, PrepackedGopStarts, [folder](unsigned word) { return PrepackerFillerClip(folder, word); },
            PrepackedAudioChannels);
        findings = std::move(d.errors);
        derived = std::move(d.ifoml);
    } else if (findings.empty()) {
        xmlNode* rom = RomOf(tree);
        if (rom == nullptr) {
            findings.push_back(Finding{{}, "the ROMML document has no ROM"});
        } else {
            derived.reset(xmlNewDoc(BAD_CAST "1.0"));
            xmlNode* copy = xmlDocCopyNode(rom, derived.get(), 1);
            xmlDocSetRootElement(derived.get(), copy);
            DropDefaultNamespace(copy);
            DropDefaultDeclarations(copy);
            // The copy may still use prefixed namespaces, and this makes sure each one is declared
            // within the new tree.
            xmlReconciliateNs(derived.get(), copy);
        }
    }
    const int errors = static_cast<int>(findings.size());
    IXMLDOMDocument* report = VerifierDocument::Create(MakeReport(access->SourcePath(), findings), {}, errors);
    if (report == nullptr) return E_OUTOFMEMORY;
    // The slots change only once the new report exists, so a failure above leaves the previous
    // results in place.
    Keep(m_report, report);
    IXMLDOMDocument* result = derived ? VerifierDocument::Create(std::move(derived), {}, 0) : nullptr;
    // With findings there is no derived document, so the slot is emptied and getDocument can't
    // return the result of an earlier run. The other kind's slot is untouched.
    Keep(dvdml ? m_ifoml : m_romml, result);
    if (flag) *flag = errors == 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT Verifier::getDocument(INT index, IXMLDOMDocument** document)
{
    if (document == nullptr) return E_POINTER;
    *document = nullptr;
    IXMLDOMDocument* held = nullptr;
    switch (index) {
    case kVerifierReportDocument: held = m_report; break;
    case kVerifierIfomlDocument: held = m_ifoml; break;
    case kVerifierRommlDocument: held = m_romml; break;
    default: return E_INVALIDARG;
    }
    // Nothing is held before the first process call, or after a run that failed for this kind.
    if (held == nullptr) return E_FAIL;
    // The slot keeps its own reference, so the caller's document survives a later process call.
    held->AddRef();
    *document = held;
    return S_OK;
}

HRESULT Verifier::hasErrors(IXMLDOMDocument* document, VARIANT_BOOL* flag)
{
    // The count was fixed when the object was created. Only reports carry one; loaded and derived
    // documents have 0, even if process found errors in them.
    if (flag == nullptr) return E_POINTER;
    IVerifierDocumentAccess* access = AccessOf(document);
    if (access == nullptr) {
        *flag = VARIANT_TRUE;
        return E_INVALIDARG;
    }
    *flag = access->ErrorCount() > 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Changes the target's tree in place and leaves no more than one ROM under DVD, however often it
// is called. It strips no namespaces itself; process has already done that for the ROM document it
// derives.
HRESULT Verifier::merge(IXMLDOMDocument* target, IXMLDOMDocument* source)
{
    IVerifierDocumentAccess* into = AccessOf(target);
    IVerifierDocumentAccess* from = AccessOf(source);
    if (into == nullptr || from == nullptr) return E_INVALIDARG;
    xmlNode* rom = RomOf(from->Tree());
    xmlNode* root = xmlDocGetRootElement(into->Tree());
    if (rom == nullptr || root == nullptr || NameOf(root) != "DVD") return E_FAIL;
    for (xmlNode* c = root->children; c;) {
        // Taken before c may be freed.
        xmlNode* next = c->next;
        if (c->type == XML_ELEMENT_NODE && NameOf(c) == "ROM") {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        }
        c = next;
    }
    xmlNode* copy = xmlDocCopyNode(rom, into->Tree(), 1);
    if (copy == nullptr) return E_OUTOFMEMORY;
    xmlAddChild(root, copy);
    xmlReconciliateNs(into->Tree(), copy);
    return S_OK;
}

} // namespace DvdmlVerifier
