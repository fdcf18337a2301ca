/*
 * Runs descendant searches and attribute reads over XML parsed with libxml2. The public selectors
 * build or pass on a path text. Search splits it into steps, collects the elements that carry the
 * last step's name and keeps those whose ancestors and attribute fit. Nodes are bare pointers into
 * the document a DomDocumentHandle owns, so they die when that handle loads again or is destroyed.
 */
#include "DomDocument.h"

#include <string>

#include "Xml/XmlSupport.h"

namespace Varnis {

namespace {

struct SearchPath {
    std::vector<std::string> steps; // element names, outermost first
    std::string attribute; // empty: no attribute test
    std::string value;
};

// Reads ".//A//B" and ".//A[@k=\"v\"]" (single quotes too). Anything else is
// refused rather than guessed at.
bool ParseSearchPath(const std::string& text, SearchPath& path)
{
    // The leading "." is optional. For ".//A//B" the scan starts at 1, takes "A" from 3 up to the
    // slash at 4, then takes "B" from 6 to the end and returns true from inside the loop. A single
    // "/" between names fails the "//" test.
    std::string::size_type at = 0;
    if (text.compare(0, 1, ".") == 0) at = 1;
    while (at < text.size()) {
        if (text.compare(at, 2, "//") != 0) return false;
        at += 2;
        const std::string::size_type end = text.find_first_of("/[", at);
        std::string name = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (name.empty() || !Discaro::Xml::IsName(name)) return false;
        path.steps.push_back(name);
        if (end == std::string::npos) return true;
        at = end;
        if (text[at] == '[') {
            // ["@" name "=" quoted "]" at the very end
            if (text.compare(at, 2, "[@") != 0) return false;
            const std::string::size_type eq = text.find('=', at);
            if (eq == std::string::npos) return false;
            path.attribute = text.substr(at + 2, eq - at - 2);
            if (path.attribute.empty() || !Discaro::Xml::IsName(path.attribute)) return false;
            if (eq + 1 >= text.size()) return false;
            const char quote = text[eq + 1];
            if (quote != '"' && quote != '\'') return false;
            const std::string::size_type close = text.find(quote, eq + 2);
            if (close == std::string::npos || text.compare(close, 2, std::string(1, quote) + "]") != 0) return false;
            path.value = text.substr(eq + 2, close - eq - 2);
            // The test must close the text: anything after the "]", such as a further step, makes
            // the whole path unsupported.
            return close + 2 == text.size();
        }
    }
    return !path.steps.empty();
}

// Whether the ancestors of element, up to scope (not included), hold the
// steps before the last one in order: nearest-first matching on one chain of
// ancestors finds a match whenever there is one.
bool HasAncestorChain(xmlNode* element, xmlNode* scope, const std::vector<std::string>& steps)
{
    // Needs at least one step, or the subtraction would wrap; ParseSearchPath returns true only
    // with one. For ".//A//B" wanted starts at 1 and the climb looks for "A"; for ".//A" it starts
    // at 0 and every candidate passes.
    std::size_t wanted = steps.size() - 1;
    for (xmlNode* up = element->parent; wanted > 0 && up && up != scope; up = up->parent) {
        if (up->type == XML_ELEMENT_NODE && Discaro::Xml::QualifiedName(up) == steps[wanted - 1]) --wanted;
    }
    return wanted == 0;
}

// True means the search could be run, even if nothing matched; false means no node, an empty text
// or a path the parser refuses. The result is cleared first, so a failed search leaves no old
// nodes behind.
bool Search(DomNode node, const LString& text, DomNodeList& result, bool firstOnly)
{
    result.clear();
    if (!node || text.IsEmpty()) return false;
    SearchPath path;
    if (!ParseSearchPath(text.GetMBCSString(), path)) return false;
    for (xmlNode* element : Discaro::Xml::ElementsByTagName(node, path.steps.back())) {
        if (!HasAncestorChain(element, node, path.steps)) continue;
        if (!path.attribute.empty()) {
            std::string value;
            // The value is compared as Discaro::Xml::GetAttribute delivers it, without the
            // DecodeText step that the public GetAttribute adds.
            if (!Discaro::Xml::GetAttribute(element, path.attribute, value) || value != path.value) continue;
        }
        result.push_back(element);
        if (firstOnly) break;
    }
    return true;
}

// Null covers both a refused path and a search without a match.
DomNode First(DomNode node, const LString& text)
{
    DomNodeList found;
    if (!Search(node, text, found, true) || found.empty()) return nullptr;
    return found.front();
}

} // namespace

DomDocumentHandle::DomDocumentHandle() : m_document(nullptr)
{
    Discaro::Xml::Initialize();
}

DomDocumentHandle::~DomDocumentHandle()
{
    if (m_document) xmlFreeDoc(m_document);
}

DomNode DomDocumentHandle::GetDocumentNode() const
{
    // libxml2's document starts with the fields of a node, and its search
    // functions take it as one.
    return reinterpret_cast<DomNode>(m_document);
}

HRESULT LoadDomDocument(DomDocumentHandle& handle, const LString& path)
{
    // The old document goes before the new file is tried, and the pointer is cleared so that an
    // early E_FAIL cannot lead the destructor to free it a second time.
    if (handle.m_document) xmlFreeDoc(handle.m_document);
    handle.m_document = nullptr;
    if (path.IsEmpty()) return E_FAIL;
    Discaro::Xml::DocumentPtr document;
    if (Discaro::Xml::ParseFile(path.GetMBCSString(), document) != Discaro::Xml::ParseResult::Ok) return E_FAIL;
    // Ownership moves from the smart pointer to the handle, whose destructor or next load frees
    // the document.
    handle.m_document = document.release();
    return S_OK;
}

// An empty name gives ".//", which the parser refuses, so the result is null.
DomNode SelectNode(DomNode node, const LString& name)
{
    LString path(u".//");
    path.Append(name);
    return First(node, path);
}

DomNode SelectNodeWithAttribute(DomNode node, const LString& element, const LString& attribute, const LString& value)
{
    // A value holding a double quote cannot be written into the test.
    if (value.str().find(u'"') != std::u16string::npos) return nullptr;
    LString path(u".//");
    path.Append(element);
    path.Append(u"[@");
    path.Append(attribute);
    path.Append(u"=\"");
    path.Append(value);
    path.Append(u"\"]");
    return First(node, path);
}

HRESULT SelectNodes(DomNode node, const LString& path, DomNodeList& list, long& length)
{
    length = 0;
    if (!Search(node, path, list, false)) return E_FAIL;
    length = long(list.size());
    return S_OK;
}

DomNode GetNodeAt(const DomNodeList& list, long index)
{
    if (index < 0 || std::size_t(index) >= list.size()) return nullptr;
    return list[std::size_t(index)];
}

DomNode SelectNodeAt(DomNode node, const LString& path, long index)
{
    DomNodeList list;
    long length = 0;
    // A negative index gets past this test and is turned into null by GetNodeAt.
    if (SelectNodes(node, path, list, length) != S_OK || length <= index) return nullptr;
    return GetNodeAt(list, index);
}

// On E_FAIL text keeps its old content. With S_OK an empty text can mean a missing attribute or an
// empty one; callers cannot tell which.
HRESULT GetAttribute(DomNode node, const LString& name, LString& text)
{
    if (!node || node->type != XML_ELEMENT_NODE) return E_FAIL;
    std::string value;
    if (!Discaro::Xml::GetAttribute(node, name.GetMBCSString(), value)) {
        text.Erase();
        return S_OK;
    }
    text = LString(Discaro::Xml::DecodeText(value.c_str()));
    return S_OK;
}

} // namespace Varnis
