#pragma once
// The outside objects the build thread calls: the stream checker and the
// DVDML verifier (declared by their server), and the DVD build server as
// this package sees it (its server declares the same slots).
#include "Com/Bstr.h"
#include "Com/Dispatch.h"
#include "Com/Guid.h"
#include "Com/Unknown.h"
#include "Com/Variant.h"
#include "DvdmlVerifier/DvdmlVerifier.h"
#include "MirelStager/MirelCall.h"

namespace Ovenry {

// The checker's and the verifier's own declarations.
using ::CLSID_DvdmlVerifier;
using ::CLSID_EsChecker;
using ::IDvdmlVerifier;
using ::IEsChecker;
using ::IID_IDvdmlVerifier;
using ::IID_IEsChecker;
using ::IID_IXMLDOMDocument;
using ::IXMLDOMDocument;

inline constexpr IID IID_IDVDBuild = Discaro::Com::MakeGuid("F3AC4B15-5802-48F5-AAFF-D0863C75C77C");
inline constexpr char16_t kDvdBuildProgId[] = u"Assemblo.DVDBuild.1";

// getDocument's indices: the report, the IFOML and the ROMML document.
inline constexpr int kReportDocument = kVerifierReportDocument;
inline constexpr int kIfomlDocument = kVerifierIfomlDocument;
inline constexpr int kRommlDocument = kVerifierRommlDocument;

struct DISCARO_COM_INTERFACE IDVDBuild : IDispatch {
    virtual HRESULT advice(IMirelCall* pCall, BSTR bzProjFolder, BSTR bzCaption) = 0;
    virtual HRESULT get_Force(LONG* pVal) = 0;
};

} // namespace Ovenry
