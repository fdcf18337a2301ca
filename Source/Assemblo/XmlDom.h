#pragma once
// The build server's view of an XML document: loaded safely, queried by
// XPath from the document node, edited in place and saved whole. Texts are
// UTF-8 as libxml2 holds them.
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <vector>

#include "Xml/XmlSupport.h"

namespace Assemblo {

class XmlDom {
public:
    // Null when the file cannot be read or is not well formed.
    static std::unique_ptr<XmlDom> Load(const std::string& path);
    explicit XmlDom(Discaro::Xml::DocumentPtr document) : m_doc(std::move(document)) { }

    xmlDoc* Document() const { return m_doc.get(); }

    // The nodes an XPath selects from context (the document node when null),
    // in document order; false when the expression fails to evaluate.
    bool Select(const std::string& xpath, std::vector<xmlNode*>& nodes, xmlNode* context = nullptr) const;
    // The first selected node, or null.
    xmlNode* SelectFirst(const std::string& xpath, xmlNode* context = nullptr) const;
    // Removes every selected node from the tree; false when the expression fails.
    bool RemoveAll(const std::string& xpath);

    // Replaces the file (a temporary beside it, then renamed); false on
    // failure. Not synced to the disk: the build saves only its own work
    // files, and waiting for the disk was a fixed part of every build.
    bool Save(const std::string& path) const;

private:
    Discaro::Xml::DocumentPtr m_doc;
};

// Attributes of an element; Get is false when it is absent.
bool GetAttr(const xmlNode* element, const char* name, std::string& value);
std::string AttrOr(const xmlNode* element, const char* name, const std::string& fallback = std::string());
bool SetAttr(xmlNode* element, const char* name, const std::string& value);
// The element's name as written.
std::string TagName(const xmlNode* element);
// A new element named name appended to parent; null on failure.
xmlNode* AppendElement(xmlNode* parent, const char* name);
// Element children of element, in order, optionally only those named name.
std::vector<xmlNode*> ChildElements(xmlNode* element, const char* name = nullptr);

} // namespace Assemblo
