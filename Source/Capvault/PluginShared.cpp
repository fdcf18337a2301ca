/*
 * Holds a device for one user at a time and lists the devices that belong to a plug-in.
 * DeviceMutex turns a device name into a lock file name and keeps a flock for as long as the
 * object lives. Category asks the device checker about each video input device while it is being
 * constructed, keeps the accepted system monikers, and wraps them in the plug-in's own monikers
 * only when Next hands them out. IsPluginDisplayName puts the same question to the checker for a
 * single display name.
 */
#include "PluginShared.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>

#include "Base/Utf8.h"
#include "Capvault/CapvaultCodes.h"
#include "Capvault/CapvaultFramework.h"
#include "Com/Com.h"
#include "Ipc/SingleInstance.h"
#include "MediaGraph/ExtDevice.h"

using Discaro::Com::Ptr;

namespace Capvault {

LPWSTR TaskCopy(std::u16string_view text)
{
    // The size is in bytes with room for the null: five characters take 12.
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
    if (!out) return nullptr;
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
    return out;
}

// A backslash separates keys in a registry path, so a name that kept its own would be split into
// nested keys.
std::u16string RegistryName(std::u16string_view systemName)
{
    std::u16string name(systemName);
    for (char16_t& c : name)
        if (c == u'\\') c = u'/';
    return name;
}

// ---------------------------------------------------------------- mutex

std::string DeviceMutex::FileName(std::u16string_view systemName)
{
    // "Global\" and the registry name, with '/', '\' and '%' (and anything
    // else a file name should not hold) spelled %XX.
    const std::string utf8 = Discaro::Text::Utf16ToUtf8(u"Global\\" + RegistryName(systemName), U'\uFFFD');
    std::string name;
    // Walks bytes, not characters, so a non-ASCII letter becomes several %XX groups. The prefix
    // comes out as Global%5C and a slash as %2F; escaping % itself keeps an escaped name from
    // matching one that held those characters literally.
    for (unsigned char c : utf8) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
            std::string_view("&#?{}.-_@:").find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            name += static_cast<char>(c);
        } else {
            // Three characters and the null; the unsigned byte never prints more than two digits.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            name += hex;
        }
    }
    // Past what a file name may hold: a hash of the whole in place of the tail.
    if (name.size() > 200) {
        // Hashes the whole escaped name, so long names that differ only past the cut still get
        // different files, barring a collision.
        std::uint64_t h = 1469598103934665603ull;
        for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
        char tail[20];
        std::snprintf(tail, sizeof tail, "%016llx", static_cast<unsigned long long>(h));
        // 180 + 1 + 16 makes 197 characters, 202 with the suffix, which stays under the usual
        // limit of 255 for a file name.
        name = name.substr(0, 180) + "~" + tail;
    }
    return name + ".lock";
}

std::unique_ptr<DeviceMutex> DeviceMutex::Take(std::u16string_view systemName)
{
    const std::string folder = Discaro::Ipc::RuntimeFolder();
    if (folder.empty()) return nullptr;
    const std::string path = folder + "/" + FileName(systemName);
    // O_CLOEXEC matters to the lock: a program started from here would otherwise inherit the
    // descriptor and keep the device held after this holder is gone. O_NOFOLLOW makes the open
    // fail on a symbolic link.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    // Each take opens the file anew, so a second holder in this process is
    // refused as one in another process is.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<DeviceMutex>(new DeviceMutex(fd));
}

// Closing the descriptor releases the lock. The file stays: were it unlinked, two holders could
// lock different files under one name.
DeviceMutex::~DeviceMutex()
{
    ::close(m_fd);
}

// ---------------------------------------------------------------- category

namespace {

// Lists the devices as they were at construction; Reset only rewinds the cursor and does not look
// for new ones.
class Category : public IEnumMoniker, public Discaro::Com::ObjectRoot {
public:
    Category(const char16_t* keyWord, DeviceAccept accept, DeviceMonikerMaker make, std::atomic<long>* objects)
        : m_keyWord(keyWord), m_accept(accept), m_make(make), m_objects(objects)
    {
        if (m_objects) ++*m_objects;
    }
    ~Category() override
    {
        if (m_objects) --*m_objects;
    }

    HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) override
    {
        if (fetched) *fetched = 0;
        if (m_devices.empty()) return E_FAIL;
        if (!monikers) return E_POINTER;
        ULONG made = 0;
        // The made index moves only when a moniker was made, so a device without a display name
        // leaves no gap in the caller's array.
        for (ULONG looked = 0; looked < count && m_cursor < m_devices.size(); ++looked) {
            IMoniker* system = m_devices[m_cursor++].Get();
            const std::u16string name = Discaro::Com::DisplayNameOf(system);
            if (name.empty()) continue;
            const HRESULT hr = m_make(system, name, IID_IMoniker, reinterpret_cast<void**>(&monikers[made]));
            if (FAILED(hr)) {
                // The monikers made before the failure stay with the caller, and fetched says how
                // many there are.
                if (fetched) *fetched = made;
                return E_OUTOFMEMORY;
            }
            ++made;
        }
        if (fetched) *fetched = made;
        return made == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        // With three devices and the cursor at 1, Skip(2) returns S_OK and Skip(3) returns
        // S_FALSE; both leave the cursor at 3.
        for (ULONG i = 0; i < count; ++i) {
            if (m_cursor >= m_devices.size()) return S_FALSE;
            ++m_cursor;
        }
        return S_OK;
    }
    HRESULT Reset() override
    {
        m_cursor = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumMoniker** out) override
    {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == IID_IEnumMoniker ? static_cast<IEnumMoniker*>(this) : nullptr;
    }
    HRESULT FinalConstruct() override
    {
        Ptr<IDeviceChecker> checker;
        if (FAILED(CoCreateInstance(CLSID_DeviceChecker, nullptr, CLSCTX_INPROC_SERVER, IID_IDeviceChecker,
                                    checker.OutVoid())))
            return E_FAIL;
        Ptr<ICreateDevEnum> devices;
        Ptr<IEnumMoniker> list;
        // Compared with S_OK because CreateClassEnumerator answers an empty category with S_FALSE,
        // a success code, and no enumerator.
        if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                    devices.OutVoid())) ||
            devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.Out(), 0) != S_OK || !list)
            return E_FAIL;
        Ptr<IMoniker> moniker;
        // The accept function is asked only about devices the checker has already given to this
        // key word.
        while (list->Next(1, moniker.Out(), nullptr) == S_OK && moniker)
            if (checker->IsPluginDevice(moniker.Get(), m_keyWord) == S_OK && (!m_accept || m_accept(moniker.Get())))
                m_devices.push_back(moniker);
        return m_devices.empty() ? E_FAIL : S_OK;
    }

private:
    const char16_t* m_keyWord;
    DeviceAccept m_accept;
    DeviceMonikerMaker m_make;
    std::atomic<long>* m_objects;
    std::vector<Ptr<IMoniker>> m_devices;
    // Index of the next device to look at; equal to the size of the list at the end.
    std::size_t m_cursor = 0;
};

} // namespace

HRESULT CreateDeviceCategory(const char16_t* keyWord, DeviceAccept accept, DeviceMonikerMaker make,
                             std::atomic<long>* objects, REFIID iid, void** out)
{
    return Discaro::Com::CreateObject<Category>(nullptr, iid, out, keyWord, accept, make, objects);
}

HRESULT IsPluginDisplayName(const char16_t* keyWord, LPWSTR name)
{
    if (!name) return E_INVALIDARG;
    Ptr<IDeviceChecker> checker;
    HRESULT hr =
        CoCreateInstance(CLSID_DeviceChecker, nullptr, CLSCTX_INPROC_SERVER, IID_IDeviceChecker, checker.OutVoid());
    if (FAILED(hr)) return hr;
    Ptr<IBindCtx> context;
    if (FAILED(hr = CreateBindCtx(0, context.Out()))) return hr;
    Ptr<IMoniker> moniker;
    ULONG eaten = 0;
    if (FAILED(hr = MkParseDisplayName(context.Get(), name, &eaten, moniker.Out()))) return hr;
    // S_FALSE is the checker's no, but would pass a SUCCEEDED test, so it is turned into a
    // failure.
    hr = checker->IsPluginDevice(moniker.Get(), keyWord);
    return hr == S_FALSE ? E_FAIL : hr;
}

} // namespace Capvault
