#pragma once
// The node handed to components that read one element of a caller's
// document (navigation commands, build descriptions). Components written
// against the old selection language (XSL Patterns, brackets counting from
// 0, ancestor(A|B)) pass their queries unchanged; they are translated to
// XPath here and nowhere else. A Node does not own its document.
#include <libxml/tree.h>

#include <string>
#include <vector>

namespace Discaro::Xml {

class Node {
public:
    Node() = default;
    explicit Node(xmlNode* node) : m_node(node) { }
    // The document's root element, or a null node.
    static Node DocumentElement(xmlDoc* document);

    xmlNode* Get() const { return m_node; }
    explicit operator bool() const { return m_node != nullptr; }

    // Elements and attributes: the qualified name; text: "#text".
    std::string Name() const;
    // The parent node (an attribute's element); null at the top.
    Node Parent() const;
    // An attribute of this element, references resolved.
    bool Attribute(const std::string& name, std::string& value) const;
    // An attribute's value, an element's text content.
    std::string Text() const;

    // Every node the XSL Pattern selects with this node as context, in
    // document order (nearest first for an ancestor query). An expression
    // that does not translate or evaluate selects nothing.
    std::vector<Node> Select(const std::string& xslPattern) const;
    Node SelectSingle(const std::string& xslPattern) const;

private:
    xmlNode* m_node = nullptr;
};

// The XPath of an XSL Pattern: numeric predicates count from 1, and
// ancestor(A|B) becomes the nearest ancestor named A or B.
std::string XslPatternToXPath(const std::string& pattern);

} // namespace Discaro::Xml
