#pragma once
// The outside objects the build thread calls, as it sees them: the stream
// checker and the DVDML verifier (with the documents it hands out), and
// the DVD build server. Their servers declare the same slots.
#include "Com/Bstr.h"
#include "Com/Dispatch.h"
#include "Com/Guid.h"
#include "Com/Unknown.h"
#include "Com/Variant.h"
#include "MirelCall.h"

namespace Ovenry {

inline constexpr CLSID CLSID_EsChecker = Discaro::Com::MakeGuid("EA830B88-C7E2-4F04-A025-54E4B27617F2");
inline constexpr IID IID_IEsChecker = Discaro::Com::MakeGuid("0BBE4E6A-313E-4489-9E71-377E9375EC7C");
inline constexpr CLSID CLSID_DvdmlVerifier = Discaro::Com::MakeGuid("D151A437-86A8-43F1-8A9D-7D6E11536868");
inline constexpr IID IID_IDvdmlVerifier = Discaro::Com::MakeGuid("91A63394-61AA-47E1-8A10-1A396C153D28");
inline constexpr IID IID_IXMLDOMDocument = Discaro::Com::MakeGuid("2933BF81-7B36-11D2-B20E-00C04F983E60");
inline constexpr IID IID_IDVDBuild = Discaro::Com::MakeGuid("F3AC4B15-5802-48F5-AAFF-D0863C75C77C");
inline constexpr char16_t kDvdBuildProgId[] = u"Assemblo.DVDBuild.1";

// getDocument's indices: the report, the IFOML and the ROMML document.
inline constexpr int kReportDocument = 1;
inline constexpr int kIfomlDocument = 2;
inline constexpr int kRommlDocument = 7;

struct DISCARO_COM_INTERFACE IXMLDOMDocument : IUnknown {
    // destination: the path as VT_BSTR.
    virtual HRESULT save(VARIANT destination) = 0;
};

struct DISCARO_COM_INTERFACE IEsChecker : IUnknown {
    virtual HRESULT check(IUnknown* callback, LONG options, BSTR folder) = 0;
};

struct DISCARO_COM_INTERFACE IDvdmlVerifier : IUnknown {
    virtual HRESULT process(IXMLDOMDocument* document, VARIANT_BOOL* flag) = 0;
    virtual HRESULT getDocument(INT index, IXMLDOMDocument** document) = 0;
    virtual HRESULT hasErrors(IXMLDOMDocument* document, VARIANT_BOOL* flag) = 0;
    virtual HRESULT load(IXMLDOMDocument** document, BSTR path, VARIANT_BOOL* flag, VARIANT_BOOL option) = 0;
    virtual HRESULT merge(IXMLDOMDocument* target, IXMLDOMDocument* source) = 0;
};

struct DISCARO_COM_INTERFACE IDVDBuild : IDispatch {
    virtual HRESULT advice(IMirelCall* pCall, BSTR bzProjFolder, BSTR bzCaption) = 0;
    virtual HRESULT get_Force(LONG* pVal) = 0;
};

} // namespace Ovenry
