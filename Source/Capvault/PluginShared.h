#pragma once
// What both camcorder plug-ins build the same way: task-memory texts, the
// device registry name and exclusive hold, sending device events to the
// registered windows, and the category object that enumerates the devices
// the device checker gives a plug-in.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Base/WinTypes.h"
#include "Capvault/CapvaultCodes.h"
#include "Capvault/CapvaultInterfaces.h"

namespace Capvault {

// A copy in task memory with its null (null when memory is short).
LPWSTR TaskCopy(std::u16string_view text);

// The system display name with every backslash made a slash.
std::u16string RegistryName(std::u16string_view systemName);

// A camcorder's exclusive hold, one per device across processes: a flock on
// a file in the runtime folder whose name encodes "Global\" and the registry
// name. Gone with its holder, also when the holder dies.
class DeviceMutex {
public:
    // Null when another holder (thread or process) has the device.
    static std::unique_ptr<DeviceMutex> Take(std::u16string_view systemName);
    ~DeviceMutex();
    DeviceMutex(const DeviceMutex&) = delete;
    DeviceMutex& operator=(const DeviceMutex&) = delete;
    // The file that stands for the mutex (tests look at its name).
    static std::string FileName(std::u16string_view systemName);

private:
    explicit DeviceMutex(int fd) : m_fd(fd) { }
    int m_fd;
};

// SendMessageTimeout's flags: wait on a window however long it hangs
// (within the time-out), or give up on one that hangs.
inline constexpr UINT kSendNormal = 0x0000;
inline constexpr UINT kSendAbortIfHung = 0x0002;

// Sends a device event to the windows in order, each with its cookie
// (SendMessageTimeout with `flags`, 10 s a window).
void SendDeviceEvent(const std::vector<std::pair<HWND, DWORD>>& windows, DWORD event, LPARAM parameter, UINT flags);

// What event 4 carries before it is copied for the windows.
struct FileRecord {
    std::u16string path;
    DWORD value = 0;
    bool hasDate = false;
    RecordingDate36 date{};
};
// Event 4 with task-memory copies of the record (freed after the sends),
// and events 6 and 33 with a task-memory copy of the counts (null data:
// zero counts; event 4 is not sent without a record).
void SendFileCompleted(const std::vector<std::pair<HWND, DWORD>>& windows, DWORD event, const FileRecord* given,
                       UINT flags);
void SendFrameCounts(const std::vector<std::pair<HWND, DWORD>>& windows, DWORD event, const FrameCountEvent* given,
                     UINT flags);

// Makes a plug-in's device moniker over a system moniker.
using DeviceMonikerMaker = HRESULT (*)(IMoniker* system, std::u16string systemName, REFIID iid, void** out);
// Whether a device the checker gave the plug-in is offered (null: all).
using DeviceAccept = bool (*)(IMoniker* system);

// A category object over the video input devices that the device checker
// gives to `keyWord` and that `accept` keeps, with its cursor at the first;
// E_FAIL when there is none. `objects` counts the plug-in's live objects.
HRESULT CreateDeviceCategory(const char16_t* keyWord, DeviceAccept accept, DeviceMonikerMaker make,
                             std::atomic<long>* objects, REFIID iid, void** out);

// IBasicPlugin::IsYourDisplayName: the device checker's word on the
// display name for `keyWord` (E_FAIL for no).
HRESULT IsPluginDisplayName(const char16_t* keyWord, LPWSTR name);

} // namespace Capvault

namespace Capvault {

// ---------------------------------------------------------------- monikers

// Writes one device property (the default filler's pen).
using PropertyWriter = std::function<HRESULT(std::u16string_view name, std::u16string_view text)>;

// What makes one plug-in's device monikers its own.
struct DeviceMonikerKind {
    const char16_t* displayPrefix; // before the system display name
    const char16_t* keyWord; // the settings key under kPluginsKey
    // The first properties of a device never seen before.
    HRESULT (*fillDefaults)(IMoniker* system, const PropertyWriter& put);
    // The device object, opened on the system moniker, holding the mutex.
    HRESULT(*createDevice)
    (std::unique_ptr<DeviceMutex> mutex, std::u16string systemName, IMoniker* system, REFIID iid, void** out);
    std::atomic<long>* objects; // the plug-in's live objects
};

// Software\Tervane\Capvault\<key word>, and its device's property key.
std::u16string PluginKeyOf(const char16_t* keyWord);
std::u16string DevicePropertyKeyOf(const char16_t* keyWord, std::u16string_view systemName);

// A device moniker over a system moniker (IMoniker, IROTData and
// IDevicePropertyBag); without one (class creation) it names no device.
HRESULT CreateDeviceMoniker(const DeviceMonikerKind& kind, IMoniker* system, std::u16string systemName, REFIID iid,
                            void** out);

// A text value (REG_SZ or REG_EXPAND_SZ, UTF-8, at most 1024 bytes) of the
// settings store.
std::optional<std::u16string> RegistryText(bool machine, std::u16string_view key, std::u16string_view name);

// The description that the system's device registry gives a device of this
// identifier (HKLM Enum\AVC\<kind>\<bytes 7 down to 0>\DeviceDesc).
std::optional<std::u16string> AvcDeviceDescription(const BYTE (&eui)[8]);
// The device identifier that the system moniker's capture filter gives
// (IAMExtDevice::get_ExternalDeviceID, sixteen hexadecimal digits); the
// failing step's result, E_FAIL for a text of another form.
HRESULT FilterEui(IMoniker* system, BYTE (&eui)[8]);
// The identifier as sixteen lower-case hexadecimal digits, byte 0 first.
std::u16string EuiText(const BYTE (&eui)[8]);

// ---------------------------------------------------------------- recordings

// What one recording-information object answers; 0xFFFF (0xFFFFFFFF) marks
// the unknown.
struct RecInfoFields {
    DWORD id = 0xFFFFFFFFu, start = 0xFFFFFFFFu, end = 0xFFFFFFFFu, duration = 0xFFFFFFFFu;
    WORD time[7] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}; // as GetRecTime orders them
    std::optional<std::u16string> title;
};
HRESULT CreateRecInfo(RecInfoFields fields, std::atomic<long>* objects, REFIID iid, void** out);

} // namespace Capvault
