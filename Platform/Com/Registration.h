#pragma once
// Self-registration of in-process servers in the class table of the
// settings store (Software\Classes), in place of registry scripts, and the
// component-category query on that table.
//
// A class key Software\Classes\CLSID\{clsid} holds: the description (its
// default value), ProgID, VersionIndependentProgID, InprocServer32 (the
// module's absolute path, with ThreadingModel), Programmable, TypeLib and
// Implemented Categories\{catid}. Each ProgID key holds the description and
// CLSID; the version-independent one also CurVer. The CLSID root itself is
// never written or removed as a whole.
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "Com/ComExport.h"
#include "Com/Guid.h"
#include "Com/Object.h"

namespace Discaro::Com {

struct ClassInfo {
    CLSID clsid;
    const char16_t* description;
    const char16_t* progId; // null: none
    const char16_t* versionIndependentProgId; // null: none
    const char16_t* threadingModel; // "Apartment", "Both", "Free"; null: none
    bool programmable;
    const GUID* typeLib; // null: none
    const CATID* categories;
    std::size_t categoryCount;
};

enum class RegistrationTarget { User, Machine };

// Where the next registrations of this process go (the machine hive unless
// set); discaro-regsvr sets it from its command line.
COM_API void SetRegistrationTarget(RegistrationTarget target);
COM_API RegistrationTarget GetRegistrationTarget();

// The absolute path of the module that holds address (dladdr), empty when
// it cannot be told.
COM_API std::string ModulePath(const void* address);

// Writes the keys of every class, with the InprocServer32 path of the module
// holding addressInModule. On a failure halfway, what this call created is
// removed again and SELFREG_E_CLASS is returned.
COM_API HRESULT RegisterClasses(const void* addressInModule, const ClassInfo* classes, std::size_t count);
// The same for a local server: LocalServer32 = the program's absolute path
// (resolved), in place of InprocServer32.
COM_API HRESULT RegisterLocalServerClasses(const std::string& program, const ClassInfo* classes, std::size_t count);
// Removes each class key and those ProgID keys that name the class.
COM_API HRESULT UnregisterClasses(const ClassInfo* classes, std::size_t count);

// The registered classes (user hive and machine hive together, each once)
// that implement the category.
COM_API std::vector<CLSID> ClassesInCategory(REFCATID category);

namespace Testing {
// Makes the registry write after the next n ones fail (n < 0: none fails).
COM_API void FailRegistrationWriteAfter(int n);
} // namespace Testing

// One class an in-process server makes: its id and its creation function.
struct ServerClass {
    const CLSID* clsid;
    CreateFunction create;
};

// The class object of clsid among the server's classes, counted by the
// module's lock.
inline HRESULT ServerClassObject(const ServerClass* classes, std::size_t count, ModuleLock& lock, REFCLSID clsid,
                                 REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    for (std::size_t i = 0; i < count; ++i)
        if (clsid == *classes[i].clsid) return CreateClassFactory(classes[i].create, &lock, iid, out);
    return CLASS_E_CLASSNOTAVAILABLE;
}

} // namespace Discaro::Com

// The entry points an in-process server exports, by these names.
#define DISCARO_COM_ENTRY extern "C" __attribute__((visibility("default")))

// The four entry points of an in-process server: class objects of the
// ServerClass array `classes` under the ModuleLock `lock`; "can unload" while
// `idle` (an expression) holds; `registerServer` and `unregisterServer` are
// the expressions (of HRESULT) that write and remove the registration.
#define DISCARO_COM_SERVER_ENTRIES(classes, lock, idle, registerServer, unregisterServer)                              \
    DISCARO_COM_ENTRY HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)                                \
    {                                                                                                                  \
        return Discaro::Com::ServerClassObject(classes, std::size(classes), lock, clsid, iid, out);                    \
    }                                                                                                                  \
    DISCARO_COM_ENTRY HRESULT DllCanUnloadNow()                                                                        \
    {                                                                                                                  \
        return (idle) ? S_OK : S_FALSE;                                                                                \
    }                                                                                                                  \
    DISCARO_COM_ENTRY HRESULT DllRegisterServer()                                                                      \
    {                                                                                                                  \
        return registerServer;                                                                                         \
    }                                                                                                                  \
    DISCARO_COM_ENTRY HRESULT DllUnregisterServer()                                                                    \
    {                                                                                                                  \
        return unregisterServer;                                                                                       \
    }
