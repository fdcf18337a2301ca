#pragma once
// The DVDML check and IFOML derivation objects that the disc-image build
// creates by class id: the elementary-stream checker (`check`) and the DVDML
// verifier (`load`, `process`, `getDocument`, `hasErrors`, `merge`), and the
// XML document objects the verifier hands out, which the caller saves.
//
// Documents handed out by getDocument: 1 the report of the last process,
// 2 the IFOML document derived from a DVDML document, 7 the ROMML document
// derived from a ROMML template. The verifier's interface lists only the
// methods the build calls, in the order of their slots.
#include "Com/Bstr.h"
#include "Com/ComExport.h"
#include "Com/Guid.h"
#include "Com/Unknown.h"
#include "Com/Variant.h"

inline constexpr CLSID CLSID_EsChecker = Discaro::Com::MakeGuid("EA830B88-C7E2-4F04-A025-54E4B27617F2");
inline constexpr IID IID_IEsChecker = Discaro::Com::MakeGuid("0BBE4E6A-313E-4489-9E71-377E9375EC7C");
inline constexpr CLSID CLSID_DvdmlVerifier = Discaro::Com::MakeGuid("D151A437-86A8-43F1-8A9D-7D6E11536868");
inline constexpr IID IID_IDvdmlVerifier = Discaro::Com::MakeGuid("91A63394-61AA-47E1-8A10-1A396C153D28");
inline constexpr IID IID_IXMLDOMDocument = Discaro::Com::MakeGuid("2933BF81-7B36-11D2-B20E-00C04F983E60");

// Document indices of getDocument.
inline constexpr int kVerifierReportDocument = 1;
inline constexpr int kVerifierIfomlDocument = 2;
inline constexpr int kVerifierRommlDocument = 7;

// An XML document held by the verifier. save takes a VARIANT holding the
// destination path as BSTR; the file is replaced whole.
struct DISCARO_COM_INTERFACE IXMLDOMDocument : IUnknown {
    virtual HRESULT save(VARIANT destination) = 0;
};

// check(callback, options, folder): callback is the build's IMirelCall (its
// IUnknown), options 0, folder the output folder without trailing separator,
// which holds "DVDML.xml" and "DVDVideoSchema.xml". Writes "#EsChecker.XML"
// there; S_OK when every stream passed, E_FAIL on any refusal.
struct DISCARO_COM_INTERFACE IEsChecker : IUnknown {
    virtual HRESULT check(IUnknown* callback, LONG options, BSTR folder) = 0;
};

struct DISCARO_COM_INTERFACE IDvdmlVerifier : IUnknown {
    // Validates a loaded DVDML or ROMML document against its schema (beside
    // the document's file) and derives the IFOML or the ROMML document.
    // flag: VARIANT_TRUE when the document passed.
    virtual HRESULT process(IXMLDOMDocument* document, VARIANT_BOOL* flag) = 0;
    virtual HRESULT getDocument(INT index, IXMLDOMDocument** document) = 0;
    virtual HRESULT hasErrors(IXMLDOMDocument* document, VARIANT_BOOL* flag) = 0;
    // Loads the XML file at path into a new document; flag VARIANT_TRUE when
    // it parsed. option is not used.
    virtual HRESULT load(IXMLDOMDocument** document, BSTR path, VARIANT_BOOL* flag, VARIANT_BOOL option) = 0;
    // The source's ROM element replaces the target's ROM under its root.
    virtual HRESULT merge(IXMLDOMDocument* target, IXMLDOMDocument* source) = 0;
};
