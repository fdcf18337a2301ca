#pragma once
// Object creation and the class table, one per process.
//
// CoCreateInstance looks a class up in this order: classes registered by the
// process (CoRegisterClassObject: the platform's own classes, registered when
// their library loads); then, for in-process contexts, the InprocServer32
// value under Software\Classes\CLSID\{...} of the settings store (user hive,
// then machine hive), whose module is loaded once per path and kept loaded,
// and asked through its DllGetClassObject; then, for the local-server
// context, the local-server seam. Apartments are not modelled: initialising
// is counted per thread and changes nothing else.
#include <cstddef>

#include "Base/WinTypes.h"
#include "Com/Bstr.h"
#include "Com/ComExport.h"
#include "Com/Guid.h"
#include "Com/Unknown.h"

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define REGCLS_SINGLEUSE 0
#define REGCLS_MULTIPLEUSE 1
#define REGCLS_MULTI_SEPARATE 2
#define REGCLS_SUSPENDED 4

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4

extern "C" {
// S_OK for a thread's first initialisation, S_FALSE for the ones after it.
COM_API HRESULT CoInitialize(void* reserved);
COM_API HRESULT CoInitializeEx(void* reserved, DWORD mode);
COM_API void CoUninitialize();

COM_API void* CoTaskMemAlloc(std::size_t size);
COM_API void* CoTaskMemRealloc(void* block, std::size_t size);
COM_API void CoTaskMemFree(void* block);

COM_API HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, DWORD* cookie);
COM_API HRESULT CoRevokeClassObject(DWORD cookie);
COM_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID iid, void** out);
COM_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);

// Software\Classes\<ProgID>: a CurVer subkey names the current version's
// ProgID, whose CLSID subkey holds the class id. Unknown: CO_E_CLASSSTRING.
COM_API HRESULT CLSIDFromProgID(const OLECHAR* progId, CLSID* clsid);
// The class's ProgID (CoTaskMem text); REGDB_E_CLASSNOTREG without one.
COM_API HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);
}

// Puts an object into its running state. Every object of ours runs from its
// creation, so there is nothing to do beyond checking the pointer.
inline HRESULT OleRun(IUnknown* object)
{
    return object ? S_OK : E_INVALIDARG;
}

namespace Discaro::Com {

// Loads the module of the in-process server registered for clsid as making
// one of its objects would (the same checks, kept loaded), and asks it for
// nothing: S_OK when it is loaded or the class is one of the process's own,
// else why not. A failure is not kept: making an object meets it again.
COM_API HRESULT LoadClassModule(REFCLSID clsid);

// The local-server seam: asked for a class object when a request allows the
// local-server context and nothing in-process answered. Until a local-server
// transport is installed, such requests fail with REGDB_E_CLASSNOTREG.
using LocalServerActivator = HRESULT (*)(REFCLSID clsid, REFIID iid, void** out);
COM_API void SetLocalServerActivator(LocalServerActivator activator);

// Registers a creation function as a process class for the lifetime of a
// static object; platform libraries declare one per class:
//   static Discaro::Com::ProcessClass s_class(CLSID_Thing, &CreateObject<Thing>);
class COM_API ProcessClass {
public:
    using Create = HRESULT (*)(IUnknown* outer, REFIID iid, void** out);
    ProcessClass(REFCLSID clsid, Create create, DWORD context = CLSCTX_INPROC_SERVER);
    ~ProcessClass();
    ProcessClass(const ProcessClass&) = delete;
    ProcessClass& operator=(const ProcessClass&) = delete;
    bool Registered() const { return m_cookie != 0; }

private:
    DWORD m_cookie = 0;
};

namespace Testing {
// The next CoInitialize(Ex) on any thread fails with hr.
COM_API void FailNextCoInitialize(HRESULT hr);
// Number of modules the class table has loaded.
COM_API std::size_t LoadedModuleCount();
} // namespace Testing

} // namespace Discaro::Com
