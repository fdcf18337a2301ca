/*
 * Makes a COM object from a module file in the same folder as a module that is already loaded,
 * keeping the new module loaded for as long as the process may use the object.
 */
#include "PluginModule.h"

#include <dlfcn.h>

#include <string>

#include "Com/Com.h"
#include "Com/Object.h"

namespace Capvault {

HRESULT CreateFilterFromModule(const void* addressInModule, std::string_view fileName, REFCLSID clsid, REFIID iid,
                               void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    Dl_info info{};
    if (fileName.empty() || fileName.find('/') != std::string_view::npos ||
        dladdr(addressInModule, &info) == 0 || !info.dli_fname)
        return E_FAIL;
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    // With the known module at /opt/a/x.so and the file name y.so, this gives /opt/a/y.so.
    path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + std::string(fileName);

    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return E_FAIL;
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
    auto entry = reinterpret_cast<GetClassObject>(dlsym(module, "DllGetClassObject"));
    HRESULT hr = E_FAIL;
    if (entry) {
        // The factory lives only in this block, so it is released before dlclose below can unmap
        // the code its Release runs in.
        Discaro::Com::Ptr<IClassFactory> factory;
        hr = entry(clsid, IID_IClassFactory, factory.OutVoid());
        if (SUCCEEDED(hr) && !factory) hr = E_FAIL;
        if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, iid, out);
        if (SUCCEEDED(hr) && !*out) hr = E_FAIL;
    }
    if (FAILED(hr)) {
        *out = nullptr;
        dlclose(module);
    }
    return hr;
}

int GrantKeyAccess(const char16_t* subkeyPath)
{
    return subkeyPath ? 0 : -1;
}

} // namespace Capvault
