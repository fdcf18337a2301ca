#pragma once
// Document access for theme files and the theme list: a handle that owns one
// parsed document, descendant searches and attribute access. Searches are
// written as descendant paths, ".//A", ".//A//B" (every B below some A), with
// an optional attribute test on the last step, ".//A[@k=\"v\"]"; a search
// takes every match in document order, at any depth below its start node.
#include <vector>

#include "Base/WinTypes.h"
#include "StylesteadExport.h"
#include "Utility/LString.h"

struct _xmlNode;
struct _xmlDoc;

namespace Varnis {

using DomNode = _xmlNode*;
using DomNodeList = std::vector<DomNode>;

class STYLESTEAD_API DomDocumentHandle {
public:
    DomDocumentHandle();
    DomDocumentHandle(const DomDocumentHandle&) = delete;
    DomDocumentHandle& operator=(const DomDocumentHandle&) = delete;
    virtual ~DomDocumentHandle();

    // The start node of searches over the whole document; null before a
    // successful load.
    DomNode GetDocumentNode() const;

private:
    friend STYLESTEAD_API HRESULT LoadDomDocument(DomDocumentHandle& handle, const LString& path);
    _xmlDoc* m_document;
};

// Replaces what the handle held. E_FAIL for a file that is missing,
// unreadable or not well formed (the handle then holds nothing).
STYLESTEAD_API HRESULT LoadDomDocument(DomDocumentHandle& handle, const LString& path);

// First element named name below node; null when none or no node.
STYLESTEAD_API DomNode SelectNode(DomNode node, const LString& name);
// First element named element below node whose attribute equals value.
STYLESTEAD_API DomNode SelectNodeWithAttribute(DomNode node, const LString& element, const LString& attribute,
                                               const LString& value);
// E_FAIL for an empty or unsupported path or no node; the list is replaced.
STYLESTEAD_API HRESULT SelectNodes(DomNode node, const LString& path, DomNodeList& list, long& length);
STYLESTEAD_API DomNode GetNodeAt(const DomNodeList& list, long index);
STYLESTEAD_API DomNode SelectNodeAt(DomNode node, const LString& path, long index);
// E_FAIL when node is not an element. A missing attribute empties text and
// succeeds.
STYLESTEAD_API HRESULT GetAttribute(DomNode node, const LString& name, LString& text);

} // namespace Varnis
