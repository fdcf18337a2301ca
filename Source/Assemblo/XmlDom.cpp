/*
 * Wraps a libxml2 document for loading, XPath queries, edits and saving. Queries and the helper
 * functions pass around bare node pointers that the document owns, so these last only as long as
 * the document and the node itself; callers must not free them. Failures come back as null, false
 * or an empty value.
 */
#include "XmlDom.h"

#include <libxml/xpath.h>

#include <cstring>

namespace Assemblo {

namespace {

struct ContextDeleter {
    void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
};
struct ObjectDeleter {
    void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};

// Only reinterprets the pointer for libxml2's unsigned characters; nothing is copied, so the text
// must outlive the call that uses it.
const xmlChar* X(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

} // namespace

std::unique_ptr<XmlDom> XmlDom::Load(const std::string& path)
{
    Discaro::Xml::DocumentPtr document;
    if (Discaro::Xml::ParseFile(path, document) != Discaro::Xml::ParseResult::Ok || !document) return nullptr;
    // A document without a root element is refused, so a loaded one starts out with a root.
    if (!xmlDocGetRootElement(document.get())) return nullptr;
    return std::make_unique<XmlDom>(std::move(document));
}

// Without a context, relative paths start at the document node, above the root, so they begin with
// the root's name. An expression such as count(//a) gives a number instead of nodes and returns
// false; a query that matches nothing returns true with an empty list.
bool XmlDom::Select(const std::string& xpath, std::vector<xmlNode*>& nodes, xmlNode* context) const
{
    nodes.clear();
    std::unique_ptr<xmlXPathContext, ContextDeleter> ctx(xmlXPathNewContext(m_doc.get()));
    if (!ctx) return false;
    ctx->node = context ? context : reinterpret_cast<xmlNode*>(m_doc.get());
    std::unique_ptr<xmlXPathObject, ObjectDeleter> result(xmlXPathEvalExpression(X(xpath.c_str()), ctx.get()));
    if (!result || result->type != XPATH_NODESET) return false;
    if (result->nodesetval)
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) nodes.push_back(result->nodesetval->nodeTab[i]);
    return true;
}

xmlNode* XmlDom::SelectFirst(const std::string& xpath, xmlNode* context) const
{
    std::vector<xmlNode*> nodes;
    return Select(xpath, nodes, context) && !nodes.empty() ? nodes.front() : nullptr;
}

bool XmlDom::RemoveAll(const std::string& xpath)
{
    std::vector<xmlNode*> nodes;
    if (!Select(xpath, nodes)) return false;
    // A node below another selected one goes with its ancestor.
    for (xmlNode* node : nodes) {
        bool inside = false;
        for (xmlNode* other : nodes)
            for (xmlNode* up = node->parent; up && !inside; up = up->parent) inside = up == other;
        if (inside) continue;
        // An attribute is a different structure from a node; xmlRemoveProp both unlinks and frees
        // it.
        if (node->type == XML_ATTRIBUTE_NODE) {
            xmlRemoveProp(reinterpret_cast<xmlAttr*>(node));
            continue;
        }
        xmlUnlinkNode(node);
        xmlFreeNode(node);
    }
    return true;
}

// The whole text is built in memory first, so a failed serialization leaves the file at path
// untouched.
bool XmlDom::Save(const std::string& path) const
{
    std::string bytes;
    if (!Discaro::Xml::Serialize(m_doc.get(), bytes)) return false;
    return Discaro::Xml::ReplaceFile(path, bytes, Discaro::Xml::Durability::Unsynced) == 0;
}

bool GetAttr(const xmlNode* element, const char* name, std::string& value)
{
    if (!element || element->type != XML_ELEMENT_NODE) return false;
    return Discaro::Xml::GetAttribute(element, name, value);
}

std::string AttrOr(const xmlNode* element, const char* name, const std::string& fallback)
{
    std::string value;
    return GetAttr(element, name, value) ? value : fallback;
}

// Adds the attribute or replaces its value. Null stands for failure, including a null element.
bool SetAttr(xmlNode* element, const char* name, const std::string& value)
{
    return element && xmlSetProp(element, X(name), X(value.c_str())) != nullptr;
}

std::string TagName(const xmlNode* element)
{
    return element ? Discaro::Xml::QualifiedName(element) : std::string();
}

// The parent must not be null, as its document is read at once. Once added, the element belongs to
// the tree; until then it must be freed here.
xmlNode* AppendElement(xmlNode* parent, const char* name)
{
    xmlNode* node = xmlNewDocNode(parent->doc, nullptr, X(name), nullptr);
    if (!node) return nullptr;
    if (!xmlAddChild(parent, node)) {
        xmlFreeNode(node);
        return nullptr;
    }
    return node;
}

// Looks at direct children only and skips text and comments. A null name takes every child
// element, a null element gives an empty list.
std::vector<xmlNode*> ChildElements(xmlNode* element, const char* name)
{
    std::vector<xmlNode*> out;
    for (xmlNode* c = element ? element->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && (!name || TagName(c) == name)) out.push_back(c);
    return out;
}

} // namespace Assemblo
