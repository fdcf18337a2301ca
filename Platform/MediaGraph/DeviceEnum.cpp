// The system device enumerator: capture devices by category, from the
// device sources that drivers register.
#include "ExtDevice.h"

#include <algorithm>
#include <mutex>

#include "Com/Com.h"

using Discaro::Com::Ptr;

namespace {

// Built on first use, so a source registering during static initialisation still finds a
// constructed mutex; the list below works the same way.
std::mutex& SourceMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<Discaro::MediaGraph::DeviceSource*>& Sources()
{
    static std::vector<Discaro::MediaGraph::DeviceSource*> sources;
    return sources;
}

// Returns a copy taken under the lock, so callers walk the sources with the mutex released. A
// source may therefore register or unregister from inside a callback without locking the
// non-recursive mutex twice. The pointers are borrowed; the list owns no source.
std::vector<Discaro::MediaGraph::DeviceSource*> SourcesNow()
{
    std::lock_guard hold(SourceMutex());
    return Sources();
}

class SystemDeviceEnum : public ICreateDevEnum, public Discaro::Com::ObjectRoot {
public:
    HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** out, DWORD) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        std::vector<Ptr<IMoniker>> monikers;
        for (auto* source : SourcesNow()) source->ListDevices(category, monikers);
        // An empty category leaves *out null yet passes SUCCEEDED, so a caller has to test for
        // S_OK or for the pointer.
        if (monikers.empty()) return S_FALSE;
        return Discaro::Com::CreateEnumMoniker(monikers, out);
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == IID_ICreateDevEnum ? static_cast<ICreateDevEnum*>(this) : nullptr;
    }
};

HRESULT CreateSystemDeviceEnum(IUnknown* outer, REFIID iid, void** out)
{
    return Discaro::Com::CreateObject<SystemDeviceEnum>(outer, iid, out);
}

const Discaro::Com::ProcessClass g_deviceEnumClass(CLSID_SystemDeviceEnum, &CreateSystemDeviceEnum);

// "@device:..." names are the sources' to parse.
const Discaro::Com::DisplayNameParserRegistration
    g_deviceNames(u"@device:", [](IBindCtx*, std::u16string_view name, IMoniker** out) -> HRESULT {
        // Sources are asked in order of registration, and the first that returns a moniker wins.
        for (auto* source : SourcesNow())
            if (Ptr<IMoniker> m = source->ParseDisplayName(name)) {
                *out = m.Detach();
                return S_OK;
            }
        return MK_E_SYNTAX;
    });

} // namespace

namespace Discaro::MediaGraph {

void RegisterDeviceSource(DeviceSource* source)
{
    if (!source) return;
    std::lock_guard hold(SourceMutex());
    Sources().push_back(source);
}

void UnregisterDeviceSource(DeviceSource* source)
{
    std::lock_guard hold(SourceMutex());
    auto& list = Sources();
    // Removes every entry equal to the pointer, so a source registered twice goes completely; an
    // unknown pointer changes nothing.
    list.erase(std::remove(list.begin(), list.end(), source), list.end());
}

} // namespace Discaro::MediaGraph
