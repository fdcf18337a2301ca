#pragma once
// The one door into the multiplexer: the class DVDMuxer and its interface.
// A client selects a compile target (highlights, the whole DVD, one
// sub-picture unit), feeds it one field per call in file order, then asks
// for the preview DVD or the encoded bytes. Every method returns S_OK or
// E_FAIL and reports the reason to the outside error-report object.
#include "Com/Bstr.h"
#include "Com/Dispatch.h"
#include "Com/ObjectSafety.h"
#include "CommandCompiler.h"
#include "cdvdbaseclasses.h"

namespace Orbisant {

inline constexpr CLSID CLSID_DVDMuxer = Discaro::Com::MakeGuid("4D5C3739-74C7-41FA-A176-2D76ED84D894");
inline constexpr GUID LIBID_ORBISANTLib = Discaro::Com::MakeGuid("CED33088-1E45-4E30-94AB-D38BFE5F3E3B");

enum CompileMode : std::int32_t { COMPILE_HLI = 0, COMPILE_DVD = 1, COMPILE_SPU = 2 };

struct DISCARO_COM_INTERFACE IDVDMuxer : IDispatch {
    virtual HRESULT SetHex(BSTR Hex) = 0;
    virtual HRESULT SetUnresolvedHex(BSTR Hex) = 0;
    virtual HRESULT SetText(BSTR Text) = 0;
    virtual HRESULT SetArraySize(DVDFieldId FieldId, int iLength) = 0;
    virtual HRESULT SetExists(DVDFieldId FieldId) = 0;
    virtual HRESULT SetHint(int iHint) = 0;
    virtual HRESULT MuxDVD(BSTR RootDir) = 0;
    virtual HRESULT SetCmd(IXMLDOMNode* Command) = 0;
    virtual HRESULT InitialiseCompileSPU() = 0;
    virtual HRESULT InitialiseCompileHLI() = 0;
    virtual HRESULT InitialiseCompileDVD() = 0;
    virtual HRESULT EncodeSPU(unsigned char* pucBuffer, int iSizeOfBuffer, int* piSizeOfSpu) = 0;
    virtual HRESULT EncodeHLI(int iTimeOffset, unsigned char* pucBuffer, int iSizeOfBuffer, int* piSizeOfHli) = 0;
    virtual HRESULT GetSpuEndTime(int* piEndTime) = 0;
    virtual HRESULT CompileCommand(IXMLDOMNode* Command, unsigned char* pucBuffer, int iSizeOfBuffer,
                                   int* piSizeOfCommand) = 0;
};

// The DVD tree an object was fed, for a caller in the same process that
// lays the VOB sets out itself (the final image's composing step) instead
// of having the preview multiplex them. Answered by QueryInterface.
inline constexpr IID IID_IDVDMuxerTree = Discaro::Com::MakeGuid("2989B0B0-DE20-489E-8052-B5405C4730F7");
struct DISCARO_COM_INTERFACE IDVDMuxerTree : IUnknown {
    virtual class CDVD* Tree() = 0;
};

// The module's count of live objects and server locks.
ORBISANT_API long ModuleLockCount();

} // namespace Orbisant

// The in-process server entry points.
extern "C" {
ORBISANT_API HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out);
ORBISANT_API HRESULT DllCanUnloadNow();
ORBISANT_API HRESULT DllRegisterServer();
ORBISANT_API HRESULT DllUnregisterServer();
}
