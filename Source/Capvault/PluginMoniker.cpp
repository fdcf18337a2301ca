// The device moniker both plug-ins hand out: its binding to the device
// object under the device's exclusive hold, its name, and its property bag
// in the settings store; and the recording-information object.
#include <cstdio>

#include "Base/Utf8.h"
#include "Capvault/CapvaultFramework.h"
#include "Capvault/PluginModule.h"
#include "Com/Com.h"
#include "MediaGraph/ExtDevice.h"
#include "PluginShared.h"
#include "Registry/Registry.h"

using Discaro::Com::Ptr;
using Discaro::Registry::Hive;
using Discaro::Registry::Store;

namespace Capvault {

namespace {

// Device properties are text in the system code page (UTF-8 here).
bool WriteText(const Store& store, const std::u16string& key, std::u16string_view name, std::u16string_view text)
{
    const std::string bytes = Discaro::Text::Utf16ToUtf8(text, U'\uFFFD');
    // The size counts the terminating zero, so "abc" is stored as 4 bytes.
    return store.SetValue(key, name, Discaro::Registry::REG_SZ, bytes.c_str(), bytes.size() + 1);
}

std::optional<std::u16string> ReadText(const Store& store, const std::u16string& key, std::u16string_view name)
{
    const auto value = store.GetValue(key, name);
    // A value of another type counts as missing, just like an absent one.
    if (!value || (value->type != Discaro::Registry::REG_SZ && value->type != Discaro::Registry::REG_EXPAND_SZ))
        return std::nullopt;
    // At most the first 1024 bytes are read, and the text ends at the first zero byte, which drops
    // the terminator WriteText stores.
    std::string text(value->data.begin(), value->data.begin() + std::min<std::size_t>(value->data.size(), 1024));
    const auto nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return Discaro::Text::Utf8ToUtf16(text);
}

// Holds one count in a shared object counter for as long as it lives. It cannot be copied, so each
// increment is matched by exactly one decrement; a null counter is allowed and counts nothing.
class Counting {
public:
    explicit Counting(std::atomic<long>* objects) : m_objects(objects)
    {
        if (m_objects) ++*m_objects;
    }
    ~Counting()
    {
        if (m_objects) --*m_objects;
    }
    Counting(const Counting&) = delete;
    Counting& operator=(const Counting&) = delete;

private:
    std::atomic<long>* m_objects;
};

// Stands for one device by its system moniker and system name. Binding makes the device object,
// while the property bag reads and writes texts under a key derived from the same name, so
// properties can be read without binding the moniker itself. The display name, a prefix of the
// kind plus the system name, is the identity used by IsEqual and GetComparisonData.
class DeviceMoniker : public IMoniker, public IROTData, public IDevicePropertyBag, public Discaro::Com::ObjectRoot {
public:
    DeviceMoniker(const DeviceMonikerKind& kind, IMoniker* system, std::u16string systemName)
        : m_counting(kind.objects), m_kind(kind), m_system(system, true), m_systemName(std::move(systemName))
    { }

    // IMoniker
    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!m_system || m_systemName.empty()) return E_FAIL;
        // The hold is taken before the device is made and then moved into createDevice, so this
        // moniker keeps no part of it. When Take yields nothing, the bind fails without touching
        // the device.
        auto mutex = DeviceMutex::Take(m_systemName);
        if (!mutex) return E_FAIL;
        return m_kind.createDevice(std::move(mutex), m_systemName, m_system.Get(), iid, out);
    }
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void** out) override
    {
        if (out) *out = nullptr;
        return MK_E_NOSTORAGE;
    }
    HRESULT IsEqual(IMoniker* other) override
    {
        if (!other) return E_INVALIDARG;
        Ptr<IBindCtx> context;
        LPOLESTR name = nullptr;
        if (FAILED(CreateBindCtx(0, context.Out())) || FAILED(other->GetDisplayName(context.Get(), nullptr, &name)) ||
            !name)
            return S_FALSE;
        // The name is copied so that the task memory can be freed here, ahead of the several
        // returns below.
        const std::u16string theirs(name);
        CoTaskMemFree(name);
        const std::u16string mine = DisplayName();
        if (theirs.size() != mine.size()) return S_FALSE;
        // Only A to Z are folded: 'A' (65) becomes 'a' (97), while accented letters must match
        // exactly.
        auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        for (std::size_t i = 0; i < mine.size(); ++i)
            if (fold(mine[i]) != fold(theirs[i])) return S_FALSE;
        return S_OK;
    }
    HRESULT IsRunning(IBindCtx* context, IMoniker*, IMoniker*) override
    {
        // The caller's bind context decides which running object table is asked; without one it is
        // the general table. The other two monikers play no part.
        Ptr<IRunningObjectTable> table;
        const HRESULT hr =
            context ? context->GetRunningObjectTable(table.Out()) : GetRunningObjectTable(0, table.Out());
        if (FAILED(hr) || !table) return FAILED(hr) ? hr : E_FAIL;
        return table->IsRunning(this);
    }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override
    {
        if (!name) return E_POINTER;
        *name = TaskCopy(DisplayName());
        return *name ? S_OK : E_OUTOFMEMORY;
    }

    // IROTData
    HRESULT GetComparisonData(BYTE* data, ULONG size, ULONG* used) override
    {
        const std::u16string name = DisplayName();
        // The terminating zero belongs to the data: a name of 10 characters needs 22 bytes. A
        // smaller buffer is refused before anything is written, and used is then left alone.
        const ULONG bytes = static_cast<ULONG>((name.size() + 1) * sizeof(char16_t));
        if (!data || size < bytes) return E_OUTOFMEMORY;
        std::copy_n(reinterpret_cast<const BYTE*>(name.c_str()), bytes, data);
        if (used) *used = bytes;
        return S_OK;
    }

    // IDevicePropertyBag
    HRESULT Read(LPWSTR name, LPWSTR* value) override
    {
        if (!value) return E_POINTER;
        *value = nullptr;
        if (!name) return E_INVALIDARG;
        if (m_systemName.empty()) return E_FAIL;
        const std::u16string key = DevicePropertyKeyOf(m_kind.keyWord, m_systemName);
        bool keyFound = false;
        // The user's hive comes first, so a value there hides the machine's. A user key that lacks
        // the value does not end the search; the machine hive is still asked.
        for (Hive hive : {Hive::CurrentUser, Hive::LocalMachine}) {
            const Store store(hive);
            if (!store.KeyExists(key)) continue;
            keyFound = true;
            if (auto text = ReadText(store, key, name)) {
                *value = TaskCopy(*text);
                return *value ? S_OK : E_OUTOFMEMORY;
            }
        }
        // Defaults are filled in only when neither hive has the key. A key that exists without
        // this value is a plain failure, so values missing from an existing key are not added
        // later.
        if (keyFound) return E_FAIL;
        const PropertyWriter put = [this](std::u16string_view n, std::u16string_view t) {
            // Write wants terminated, writable strings, which the views need not be, so both are
            // copied first.
            std::u16string nn(n), tt(t);
            return Write(nn.data(), tt.data());
        };
        // The defaults go through Write, which creates the key in the user's hive. Checking that
        // the key now exists keeps the repeated Read from coming back here: it finds the key and
        // ends with the value or E_FAIL.
        if (FAILED(m_kind.fillDefaults(m_system.Get(), put)) || !Store(Hive::CurrentUser).KeyExists(key)) return E_FAIL;
        return Read(name, value);
    }
    HRESULT Write(LPWSTR name, LPWSTR value) override
    {
        if (!name || !value) return E_INVALIDARG;
        if (m_systemName.empty()) return E_FAIL;
        const std::u16string key = DevicePropertyKeyOf(m_kind.keyWord, m_systemName);
        // Writes go to the user's hive alone, so a changed property hides the machine's value in
        // later reads and leaves it intact.
        const Store store(Hive::CurrentUser);
        if (!store.CreateKey(key)) return E_FAIL;
        GrantKeyAccess(key.c_str());
        return WriteText(store, key, name, value) ? S_OK : E_FAIL;
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        // Each interface base has its own address inside the object, so the cast must name the one
        // asked for before the pointer turns into void*.
        if (iid == IID_IMoniker) return static_cast<IMoniker*>(this);
        if (iid == IID_IROTData) return static_cast<IROTData*>(this);
        if (iid == IID_IDevicePropertyBag) return static_cast<IDevicePropertyBag*>(this);
        return nullptr;
    }

private:
    std::u16string DisplayName() const { return m_kind.displayPrefix + m_systemName; }

    // Declared first and so destroyed last among the members: the object count falls only after
    // the system moniker has been let go.
    Counting m_counting;
    // Kept by reference, so the kind must outlive every moniker made from it.
    const DeviceMonikerKind& m_kind;
    Ptr<IMoniker> m_system;
    std::u16string m_systemName;
};

// A read-only holder of one recording's data. The getters check all their pointers before writing,
// so a call that returns E_POINTER has stored nothing.
class RecInfo : public IMediaRecInfo, public Discaro::Com::ObjectRoot {
public:
    RecInfo(RecInfoFields fields, std::atomic<long>* objects) : m_counting(objects), m_fields(std::move(fields)) { }

    HRESULT GetRecID(DWORD* id) override
    {
        if (!id) return E_POINTER;
        *id = m_fields.id;
        return S_OK;
    }
    HRESULT GetRecPoint(DWORD* start, DWORD* end) override
    {
        if (!start || !end) return E_POINTER;
        *start = m_fields.start;
        *end = m_fields.end;
        return S_OK;
    }
    HRESULT GetRecTime(WORD* year, WORD* month, WORD* dayOfWeek, WORD* day, WORD* hour, WORD* minute,
                       WORD* second) override
    {
        // This order must match that of the time array: index 2 is the day of the week and index 3
        // the day of the month.
        WORD* fields[] = {year, month, dayOfWeek, day, hour, minute, second};
        for (WORD* f : fields)
            if (!f) return E_POINTER;
        for (int i = 0; i < 7; ++i) *fields[i] = m_fields.time[i];
        return S_OK;
    }
    HRESULT GetRecDuration(DWORD* duration) override
    {
        if (!duration) return E_POINTER;
        *duration = m_fields.duration;
        return S_OK;
    }
    HRESULT GetRecTitle(LPWSTR* title) override
    {
        if (!title) return E_POINTER;
        *title = nullptr;
        // A recording without a title is a success with a null pointer, which callers must tell
        // apart from the null that comes with E_OUTOFMEMORY.
        if (!m_fields.title) return S_OK;
        *title = TaskCopy(*m_fields.title);
        return *title ? S_OK : E_OUTOFMEMORY;
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == IID_IMediaRecInfo ? static_cast<IMediaRecInfo*>(this) : nullptr;
    }

private:
    Counting m_counting;
    RecInfoFields m_fields;
};

} // namespace

std::u16string PluginKeyOf(const char16_t* keyWord)
{
    return std::u16string(kPluginsKey) + u"\\" + keyWord;
}

// Read and Write of the moniker both build their key here, so a change to this path cuts devices
// off from the properties already stored.
std::u16string DevicePropertyKeyOf(const char16_t* keyWord, std::u16string_view systemName)
{
    return PluginKeyOf(keyWord) + u"\\Device Property\\" + RegistryName(systemName);
}

HRESULT CreateDeviceMoniker(const DeviceMonikerKind& kind, IMoniker* system, std::u16string systemName, REFIID iid,
                            void** out)
{
    return Discaro::Com::CreateObject<DeviceMoniker>(nullptr, iid, out, kind, system, std::move(systemName));
}

// Looks in the one hive named, without the fallback from user to machine that the moniker's Read
// has.
std::optional<std::u16string> RegistryText(bool machine, std::u16string_view key, std::u16string_view name)
{
    return ReadText(Store(machine ? Hive::LocalMachine : Hive::CurrentUser), std::u16string(key), name);
}

std::optional<std::u16string> AvcDeviceDescription(const BYTE (&eui)[8])
{
    // The key name has the bytes in reverse: an EUI of 01 02 03 04 05 06 07 08 is looked up as
    // 0807060504030201. These 16 digits and the terminator fit in the 24 characters.
    char reversed[24];
    std::snprintf(reversed, sizeof reversed, "%02x%02x%02x%02x%02x%02x%02x%02x", eui[7], eui[6], eui[5], eui[4], eui[3],
                  eui[2], eui[1], eui[0]);
    const Store machine(Hive::LocalMachine);
    const auto kinds = machine.SubKeys(u"Enum\\AVC");
    if (!kinds) return std::nullopt;
    for (const auto& kind : *kinds) {
        const std::u16string key = u"Enum\\AVC\\" + kind + u"\\" + Discaro::Text::Utf8ToUtf16(reversed);
        // The first kind with a key for this device settles the result, even if that key has no
        // description; later kinds are not tried.
        if (machine.KeyExists(key)) return ReadText(machine, key, u"DeviceDesc");
    }
    return std::nullopt;
}

// Binds the system moniker to its filter and reads the EUI from the filter's external device ID,
// which must be exactly 16 hex digits in either case. The moniker must not be null. A failing
// step's own result is returned, and a null ID or malformed text gives E_FAIL.
HRESULT FilterEui(IMoniker* system, BYTE (&eui)[8])
{
    Ptr<IBaseFilter> filter;
    HRESULT hr = system->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.OutVoid());
    if (FAILED(hr)) return hr;
    Ptr<IAMExtDevice> device;
    if (FAILED(hr = filter->QueryInterface(IID_IAMExtDevice, device.OutVoid()))) return hr;
    LPOLESTR id = nullptr;
    if (FAILED(hr = device->get_ExternalDeviceID(&id))) return hr;
    const std::u16string idText = id ? std::u16string(id) : std::u16string();
    // Freed before the text is checked, so the early returns below have nothing to release.
    CoTaskMemFree(id);
    if (idText.size() != 16) return E_FAIL;
    for (int i = 0; i < 8; ++i) {
        unsigned byte = 0;
        for (int k = 0; k < 2; ++k) {
            const char16_t c = idText[2 * i + k];
            const int digit = c >= u'0' && c <= u'9' ? c - u'0'
                : c >= u'a' && c <= u'f'             ? c - u'a' + 10
                : c >= u'A' && c <= u'F'             ? c - u'A' + 10
                                                     : -1;
            if (digit < 0) return E_FAIL;
            // Two digits make a byte, the high one first: "1B" gives 1, then 1 * 16 + 11 = 27. A
            // bad digit later in the text leaves the earlier bytes already written, so eui counts
            // only after S_OK.
            byte = byte * 16 + static_cast<unsigned>(digit);
        }
        eui[i] = static_cast<BYTE>(byte);
    }
    return S_OK;
}

// Writes the bytes in their given order, the reverse of the key name in AvcDeviceDescription. The
// digits are lower case, so an ID that FilterEui read in capitals does not come back letter for
// letter.
std::u16string EuiText(const BYTE (&eui)[8])
{
    char text[24];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x%02x%02x", eui[0], eui[1], eui[2], eui[3], eui[4], eui[5],
                  eui[6], eui[7]);
    return Discaro::Text::Utf8ToUtf16(text);
}

HRESULT CreateRecInfo(RecInfoFields fields, std::atomic<long>* objects, REFIID iid, void** out)
{
    return Discaro::Com::CreateObject<RecInfo>(nullptr, iid, out, std::move(fields), objects);
}

} // namespace Capvault
