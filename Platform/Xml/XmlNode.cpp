/*
 * Reads a libxml2 tree through Node, a thin wrapper around a node pointer, and runs XSL Pattern
 * queries on it. Select first has XslPatternToXPath rewrite the two constructs that differ,
 * ancestor(...) and indexes counted from 0, and then lets libxml2 evaluate the XPath from the
 * wrapped node. An empty Node stands for no result, and its methods accept it and answer with
 * empty values or false. A Node points into the tree, so it is usable only while the document
 * lives.
 */
#include "XmlNode.h"

#include <libxml/xpath.h>

#include <cctype>
#include <memory>

#include "XmlSupport.h"

namespace Discaro::Xml {

Node Node::DocumentElement(xmlDoc* document)
{
    return Node(document != nullptr ? xmlDocGetRootElement(document) : nullptr);
}

std::string Node::Name() const
{
    if (m_node == nullptr) return {};
    switch (m_node->type) {
    case XML_ELEMENT_NODE: return QualifiedName(m_node);
    // libxml2 gives xmlAttr and xmlNode the same leading fields, which is what makes reading type
    // through m_node and this cast work.
    case XML_ATTRIBUTE_NODE: return QualifiedName(reinterpret_cast<const xmlAttr*>(m_node));
    case XML_TEXT_NODE: return "#text";
    case XML_CDATA_SECTION_NODE: return "#cdata-section";
    case XML_COMMENT_NODE: return "#comment";
    case XML_DOCUMENT_NODE: return "#document";
    default: return m_node->name != nullptr ? reinterpret_cast<const char*>(m_node->name) : "";
    }
}

Node Node::Parent() const
{
    // The parent of the root element is the document node, so walking up ends with a Node named
    // #document before the empty one.
    if (m_node == nullptr || m_node->parent == nullptr) return {};
    return Node(m_node->parent);
}

bool Node::Attribute(const std::string& name, std::string& value) const
{
    // Only elements carry an attribute list; other node types have no such field to search.
    if (m_node == nullptr || m_node->type != XML_ELEMENT_NODE) return false;
    return GetAttribute(m_node, name, value);
}

std::string Node::Text() const
{
    if (m_node == nullptr) return {};
    // xmlNodeGetContent returns a new string that the caller must release with xmlFree, so the
    // pointer holds it until it is copied.
    std::unique_ptr<xmlChar, decltype(xmlFree)> text(xmlNodeGetContent(m_node), xmlFree);
    return text ? reinterpret_cast<const char*>(text.get()) : "";
}

namespace {
void IgnoreError(void*, xmlErrorPtr)
{ }
} // namespace

std::vector<Node> Node::Select(const std::string& xslPattern) const
{
    std::vector<Node> result;
    if (m_node == nullptr || m_node->doc == nullptr) return result;
    const std::string xpath = XslPatternToXPath(xslPattern);
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(xmlXPathNewContext(m_node->doc),
                                                                             xmlXPathFreeContext);
    if (!context) return result;
    // Makes relative paths start at this node instead of the document.
    context->node = m_node;
    // A query that does not evaluate selects nothing; libxml2 would print it.
    context->error = IgnoreError;
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> found(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context.get()), xmlXPathFreeObject);
    // An expression that yields a number, string or boolean, such as count(x), also selects
    // nothing.
    if (!found || found->type != XPATH_NODESET || found->nodesetval == nullptr) return result;
    const xmlNodeSet* set = found->nodesetval;
    result.reserve(static_cast<std::size_t>(set->nodeNr));
    // The pointers stay good after found is released, since freeing the set does not free the
    // tree's nodes.
    for (int i = 0; i < set->nodeNr; ++i) result.emplace_back(set->nodeTab[i]);
    return result;
}

Node Node::SelectSingle(const std::string& xslPattern) const
{
    std::vector<Node> all = Select(xslPattern);
    return all.empty() ? Node() : all.front();
}

namespace {

// Bytes from 0x80 up count as part of a name, so UTF-8 names stay whole. The cast matters because
// isalnum is undefined for negative values.
bool IsNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.' || c == ':' ||
        (static_cast<unsigned char>(c) & 0x80) != 0;
}

// At p: "ancestor(" not part of a longer name. Writes the XPath and moves p.
bool TranslateAncestor(const std::string& in, std::size_t& p, std::string& out)
{
    static const std::string kWord = "ancestor(";
    if (in.compare(p, kWord.size(), kWord) != 0) return false;
    // Keeps a name such as my-ancestor( from being taken for the keyword.
    if (p > 0 && IsNameChar(in[p - 1])) return false;
    std::size_t close = in.find(')', p);
    if (close == std::string::npos) return false;
    std::string inner = in.substr(p + kWord.size(), close - p - kWord.size());
    std::string condition;
    std::size_t start = 0;
    while (start <= inner.size()) {
        std::size_t bar = inner.find('|', start);
        std::string name = inner.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        while (!name.empty() && name.front() == ' ') name.erase(name.begin());
        while (!name.empty() && name.back() == ' ') name.pop_back();
        // Covers ancestor() and a stray bar as in a|, where start equals the size and the name is
        // empty. Like every false return it leaves out and p untouched, so the caller copies the
        // text as it stands.
        if (name.empty()) return false;
        if (!condition.empty()) condition += " or ";
        condition += name == "*" ? "true()" : "self::" + name;
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    // ancestor(a|b) becomes ancestor::*[self::a or self::b][1]. The axis counts outwards from the
    // node, so [1] is the nearest match.
    out += "ancestor::*[" + condition + "][1]";
    p = close + 1;
    return true;
}

} // namespace

std::string XslPatternToXPath(const std::string& pattern)
{
    std::string out;
    out.reserve(pattern.size() + 16);
    std::size_t p = 0;
    char quote = 0;
    while (p < pattern.size()) {
        const char c = pattern[p];
        // Text in quotes is copied unchanged, so a literal holding [0] or ancestor( is not
        // rewritten.
        if (quote != 0) {
            out += c;
            if (c == quote) quote = 0;
            ++p;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out += c;
            ++p;
            continue;
        }
        if (c == 'a' && TranslateAncestor(pattern, p, out)) continue;
        if (c == '[') {
            // A predicate that is a bare index: XSL Patterns count from 0.
            std::size_t q = p + 1;
            while (q < pattern.size() && pattern[q] == ' ') ++q;
            std::size_t digits = q;
            while (q < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[q])) != 0) ++q;
            std::size_t end = q;
            while (q < pattern.size() && pattern[q] == ' ') ++q;
            // Only digits with optional spaces up to the bracket count as an index: item[0]
            // becomes item[1] and [ 2 ] becomes [3], while [@n=1] is copied as it is. At most nine
            // digits are taken, so stoul and the added 1 cannot overflow.
            if (end > digits && end - digits < 10 && q < pattern.size() && pattern[q] == ']') {
                out += '[';
                out += std::to_string(std::stoul(pattern.substr(digits, end - digits)) + 1);
                out += ']';
                p = q + 1;
                continue;
            }
        }
        out += c;
        ++p;
    }
    return out;
}

} // namespace Discaro::Xml
