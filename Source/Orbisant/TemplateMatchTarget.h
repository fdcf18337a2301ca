#pragma once
// The field calls the IFOML method table (TemplateMatchMethodTable.h) makes,
// answered by the multiplexer wrapper (PreviewImageMuxer.h) that runs the
// table over its document; the table reaches the wrapper only through them.
#include "Base/WinTypes.h"
#include "Com/Bstr.h"
#include "Orbisant/cdvdbaseclasses.h"
#include "Xml/XmlNode.h"

class TemplateMatchTarget {
public:
    virtual HRESULT SetHex(BSTR hex) = 0;
    virtual HRESULT SetUnresolvedHex(BSTR hex) = 0;
    virtual HRESULT SetText(BSTR text) = 0;
    virtual HRESULT SetArraySize(Orbisant::DVDFieldId id, int length) = 0;
    virtual HRESULT SetHint(int hint) = 0;
    virtual HRESULT SetCmd(Discaro::Xml::Node* command) = 0;

protected:
    virtual ~TemplateMatchTarget() = default;
};
