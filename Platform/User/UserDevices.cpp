// Drives and device events over libudev: the optical-drive table with its
// letters, drive handles, handle notifications and the block monitor whose
// reports become WM_DEVICECHANGE broadcasts.
#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <cstddef>
#include <cstring>
#include <set>

#include "Base/Utf8.h"
#include "Devices.h"
#include "Shell/MountTable.h"
#include "UserBackend.h"
#include "UserInternal.h"

namespace {

// Sent to the monitor window when the udev socket has something to read.
constexpr UINT kMonitorReady = WM_USER + 1;

// The address of this object is the HANDLE that CreateFileW returns. It counts as open as long as
// it is in DeviceState::handles.
struct DriveHandle {
    int fd = -1;
    char letter = 0;
};

// The address of this object is the HDEVNOTIFY. A null drive marks a registration by class, the
// kind BroadcastDeviceInterface looks for.
struct Notification {
    HWND recipient = nullptr;
    HANDLE drive = nullptr; // null for a notification by interface class
    BYTE classGuid[16] = {};
};

// The lock guards the node lists, the testing and started flags and the two sets. The monitor
// fields are written by the one StartDeviceEvents call that sets started, after it has let go of
// the lock.
struct DeviceState {
    std::mutex lock;
    bool testing = false;
    std::vector<std::string> testNodes;
    std::vector<std::string> nodes; // letter order
    // False makes the next Nodes call rebuild the list; whatever changes the set of drives clears
    // it.
    bool nodesRead = false;
    std::set<DriveHandle*> handles;
    std::set<Notification*> notifications;
    // The monitor.
    bool started = false;
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    HWND window = nullptr;
};

DeviceState& State()
{
    static DeviceState* state = new DeviceState; // outlives windows at exit
    return *state;
}

// Natural order of nodes: /dev/sr2 before /dev/sr10.
bool NodeBefore(const std::string& a, const std::string& b)
{
    // Splits a name into its stem and trailing number, so that numbers compare by value: /dev/sr10
    // becomes ("/dev/sr", 10) and sorts after ("/dev/sr", 2). A name without digits gets -1 and
    // comes before the numbered names with the same stem.
    auto split = [](const std::string& s) {
        std::size_t digits = s.size();
        while (digits > 0 && s[digits - 1] >= '0' && s[digits - 1] <= '9') --digits;
        return std::make_pair(s.substr(0, digits), digits < s.size() ? std::stol(s.substr(digits)) : -1L);
    };
    return split(a) < split(b);
}

// Asks udev for block devices marked ID_CDROM and returns their nodes in letter order. If udev
// gives no context or enumerator, the result is empty, the same as for a machine without drives.
std::vector<std::string> EnumerateOpticalDrives()
{
    std::vector<std::string> nodes;
    udev* context = udev_new();
    if (!context) return nodes;
    if (udev_enumerate* e = udev_enumerate_new(context)) {
        udev_enumerate_add_match_subsystem(e, "block");
        udev_enumerate_add_match_property(e, "ID_CDROM", "1");
        udev_enumerate_scan_devices(e);
        for (udev_list_entry* entry = udev_enumerate_get_list_entry(e); entry;
             entry = udev_list_entry_get_next(entry)) {
            udev_device* device = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
            if (!device) continue;
            const char* type = udev_device_get_devtype(device);
            const char* node = udev_device_get_devnode(device);
            // The strings belong to the device, so the node is copied before the unref below. The
            // type test keeps partitions of a disc from taking letters of their own.
            if (type && std::string(type) == "disk" && node) nodes.emplace_back(node);
            udev_device_unref(device);
        }
        udev_enumerate_unref(e);
    }
    udev_unref(context);
    // Sorting comes before the cut, so the drives that lose out beyond 23 are the last in natural
    // order, whatever order udev listed them in.
    std::sort(nodes.begin(), nodes.end(), NodeBefore);
    // Letters run from 'Z' down to 'D'.
    if (nodes.size() > 23) nodes.resize(23);
    return nodes;
}

// Under the state's lock.
const std::vector<std::string>& Nodes(DeviceState& s)
{
    // The list is built on first need and then kept, so letters stay put until nodesRead is
    // cleared. The reference returned is good only while the caller holds the lock.
    if (!s.nodesRead) {
        s.nodes = s.testing ? s.testNodes : EnumerateOpticalDrives();
        // A list set by a test has not passed through the enumeration's limit, so it is cut here
        // too; index 22 is 'D', the last letter given out.
        if (s.nodes.size() > 23) s.nodes.resize(23);
        s.nodesRead = true;
    }
    return s.nodes;
}

// The letter is a distance from 'Z': 'Z' is index 0 and 'X' index 2. A letter with no drive gives
// an empty string. The result is a copy, so it stays valid once the lock is gone.
std::string NodeOfLetter(char letter)
{
    DeviceState& s = State();
    std::lock_guard held(s.lock);
    const auto& nodes = Nodes(s);
    const int index = 'Z' - letter;
    return index >= 0 && index < static_cast<int>(nodes.size()) ? nodes[static_cast<std::size_t>(index)]
                                                                : std::string();
}

// Returns 0 for anything but an ASCII letter, which callers take as no drive.
char UpperLetter(char16_t c)
{
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return c >= u'A' && c <= u'Z' ? static_cast<char>(c) : 0;
}

// Looks the handle up by address without reading through it, so a handle of another kind just gets
// FALSE. Erasing it under the lock means that of two threads closing the same handle, one reaches
// close and delete and the other gets FALSE.
BOOL CloseDriveHandle(HANDLE handle)
{
    DeviceState& s = State();
    DriveHandle* drive = nullptr;
    {
        std::lock_guard held(s.lock);
        auto it = s.handles.find(static_cast<DriveHandle*>(handle));
        if (it == s.handles.end()) return FALSE;
        drive = *it;
        s.handles.erase(it);
    }
    close(drive->fd);
    delete drive;
    return TRUE;
}

// The constant exists for its initialiser, which registers the closer during static
// initialisation; the comma expression makes the value true.
const bool kCloserAdded = (AddHandleCloser(&CloseDriveHandle), true);

std::string Property(const Discaro::User::UdevEvent& event, const char* name)
{
    auto it = event.properties.find(name);
    return it == event.properties.end() ? std::string() : it->second;
}

// An event of 0 means there is nothing to tell. SendMessageW returns after the window has handled
// the message, so the structure can live on the stack. Each window is checked just before its
// turn, since an earlier recipient may have destroyed it.
void Broadcast(const Discaro::User::DeviceBroadcast& b)
{
    if (b.event == 0) return;
    DEV_BROADCAST_VOLUME volume{};
    volume.dbcv_size = sizeof volume;
    volume.dbcv_devicetype = b.deviceType;
    volume.dbcv_unitmask = b.unitMask;
    volume.dbcv_flags = b.flags;
    for (HWND top : user::TopLevels())
        if (IsWindow(top)) SendMessageW(top, WM_DEVICECHANGE, b.event, reinterpret_cast<LPARAM>(&volume));
}

// Both the monitor window and InjectUdevEvent end up here, so injected events take the same path
// as real ones.
void Handle(const Discaro::User::UdevEvent& event)
{
    // A drive that came or went changes the letters before anyone hears of it.
    if ((event.action == "add" || event.action == "remove") && Property(event, "ID_CDROM") == "1") {
        DeviceState& s = State();
        // Held for this block alone: TranslateUdevEvent below takes the same lock through
        // DriveLetterOf, and a std::mutex must not be locked twice by one thread.
        std::lock_guard held(s.lock);
        if (s.testing) {
            const std::string node = Property(event, "DEVNAME");
            auto& t = s.testNodes;
            if (event.action == "remove")
                t.erase(std::remove(t.begin(), t.end(), node), t.end());
            else if (std::find(t.begin(), t.end(), node) == t.end()) {
                // A node already in the list is not added again, as a second entry would take a
                // second letter and shift the drives after it.
                t.push_back(node);
                std::sort(t.begin(), t.end(), NodeBefore);
            }
        }
        // With real drives this is the whole update: the next lookup enumerates again.
        s.nodesRead = false;
    }
    Broadcast(Discaro::User::TranslateUdevEvent(event));
}

// Drains the monitor on each kMonitorReady, copying every event out of udev before handling it,
// until no device is left to receive.
LRESULT MonitorWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != kMonitorReady) return DefWindowProcW(window, message, wParam, lParam);
    DeviceState& s = State();
    while (udev_device* device = udev_monitor_receive_device(s.monitor)) {
        Discaro::User::UdevEvent event;
        if (const char* action = udev_device_get_action(device)) event.action = action;
        for (udev_list_entry* p = udev_device_get_properties_list_entry(device); p; p = udev_list_entry_get_next(p))
            event.properties[udev_list_entry_get_name(p)] = udev_list_entry_get_value(p) ? udev_list_entry_get_value(p) : "";
        // The action and properties have been copied into strings by now, so the device can go
        // before Handle sends messages to other windows.
        udev_device_unref(device);
        Handle(event);
    }
    // The watch is requested again only after the queue has been emptied, so events already read
    // do not raise another message.
    WatchDescriptor(udev_monitor_get_fd(s.monitor), POLLIN, window, kMonitorReady);
    return 0;
}

} // namespace

namespace Discaro::User {

// Called at the head of each entry point that deals with drives or notifications, and does its
// work once. started is set before any check that can fail, so a failed start is not tried again
// and its message is printed once.
void StartDeviceEvents()
{
    DeviceState& s = State();
    {
        std::lock_guard held(s.lock);
        // In testing mode started stays false, so a call after testing ends can still start the
        // monitor.
        if (s.started || s.testing) return;
        s.started = true;
    }
    // Headless runs are tests: the machine's own drives must not reach them
    // (their events come through InjectUdevEvent), nor may a watched
    // descriptor keep their loops from going idle.
    if (Discaro::User::CurrentBackend() == Discaro::User::BackendKind::Headless) return;
    // Without the daemon no event would ever come: say so once, watch nothing.
    if (access("/run/udev/control", F_OK) != 0) {
        std::fprintf(stderr, "device events: no udev daemon, drive and disc changes are not reported\n");
        return;
    }
    s.context = udev_new();
    // The "udev" source delivers events after the daemon has run its rules, which is what puts
    // properties such as ID_CDROM on them.
    s.monitor = s.context ? udev_monitor_new_from_netlink(s.context, "udev") : nullptr;
    // The null device type lets both disks and partitions through. The filter is set before
    // receiving is enabled, so no other subsystem's events are queued.
    if (!s.monitor || udev_monitor_filter_add_match_subsystem_devtype(s.monitor, "block", nullptr) < 0 ||
        udev_monitor_enable_receiving(s.monitor) < 0) {
        std::fprintf(stderr, "device events: the udev monitor cannot start, drive and disc changes are not reported\n");
        return;
    }
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &MonitorWindowProc;
    wc.lpszClassName = u"DiscaroDeviceMonitor";
    RegisterClassExW(&wc);
    // A message-only window: it has no place on the screen and serves as the address for
    // kMonitorReady.
    s.window = CreateWindowExW(0, u"DiscaroDeviceMonitor", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (s.window) WatchDescriptor(udev_monitor_get_fd(s.monitor), POLLIN, s.window, kMonitorReady);
}

// Returns a copy, since the cached list may be rebuilt as soon as the lock is released.
std::vector<std::string> OpticalDriveNodes()
{
    DeviceState& s = State();
    std::lock_guard held(s.lock);
    return Nodes(s);
}

// The inverse of NodeOfLetter: the third node, index 2, gets 'X'. A node that is not a listed
// optical drive gives 0. Takes the lock, so it must not be called with it held.
char DriveLetterOf(const std::string& node)
{
    DeviceState& s = State();
    std::lock_guard held(s.lock);
    const auto& nodes = Nodes(s);
    auto it = std::find(nodes.begin(), nodes.end(), node);
    return it == nodes.end() ? 0 : static_cast<char>('Z' - (it - nodes.begin()));
}

// Turns a disk or partition event into a volume broadcast; other device types and actions give a
// default DeviceBroadcast. A change of medium is tested first and carries DBTF_MEDIA, which sets
// it apart from a device that itself came or went.
DeviceBroadcast TranslateUdevEvent(const UdevEvent& event)
{
    DeviceBroadcast b;
    const std::string type = Property(event, "DEVTYPE");
    if (type != "disk" && type != "partition") return b;
    const char letter = DriveLetterOf(Property(event, "DEVNAME"));
    b.deviceType = DBT_DEVTYP_VOLUME;
    // Bit 0 stands for 'A', so 'Z' sets bit 25 (0x02000000) and 'D' bit 3. A device without a
    // letter leaves the mask 0 and is still reported.
    b.unitMask = letter ? 1u << (letter - 'A') : 0;
    if (event.action == "change" && Property(event, "DISK_MEDIA_CHANGE") == "1") {
        // Optical drives say directly whether a disc is in. For other media, a known file system
        // or partition table counts as presence.
        const bool present = Property(event, "ID_CDROM_MEDIA") == "1" || !Property(event, "ID_FS_TYPE").empty() ||
                             !Property(event, "ID_PART_TABLE_TYPE").empty();
        b.event = present ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
        b.flags = DBTF_MEDIA;
    } else if (event.action == "add") {
        b.event = DBT_DEVICEARRIVAL;
    } else if (event.action == "remove") {
        b.event = DBT_DEVICEREMOVECOMPLETE;
    } else {
        // Clears the type and mask filled in above, so an event that is not reported leaves
        // nothing half set.
        b = DeviceBroadcast{};
    }
    return b;
}

// Switches between the given nodes and the machine's drives. Clearing nodesRead matters in both
// directions, or the next lookup would still see the previous list.
void SetOpticalDrivesForTesting(bool use, const std::vector<std::string>& nodes)
{
    DeviceState& s = State();
    std::lock_guard held(s.lock);
    s.testing = use;
    s.testNodes = nodes;
    s.nodesRead = false;
}

void InjectUdevEvent(const UdevEvent& event)
{
    Handle(event);
}

void SetMountTableForTesting(const std::string& mountInfo, const std::string& sysfsRoot)
{
    Discaro::Shell::SetMountInfoText(mountInfo);
    Discaro::Shell::SetSysfsRoot(sysfsRoot);
}

// Recipients are gathered under the lock and messaged after it is released, because a window may
// register or unregister a notification while handling the message, and that takes the same lock.
void BroadcastDeviceInterface(const BYTE (&classGuid)[16], WPARAM event, std::u16string_view path)
{
    std::vector<HWND> recipients;
    {
        DeviceState& s = State();
        std::lock_guard held(s.lock);
        for (const Notification* n : s.notifications)
            if (!n->drive && std::memcmp(n->classGuid, classGuid, sizeof n->classGuid) == 0)
                recipients.push_back(n->recipient);
    }
    if (recipients.empty()) return;
    const std::size_t head = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    // Built from 64-bit words to align the structure, with the byte count rounded up. With a head
    // of 28 bytes and a path of 3 units, 28 + 8 = 36 bytes take 5 words.
    std::vector<std::uint64_t> storage((head + (path.size() + 1) * sizeof(char16_t) + 7) / 8);
    auto* b = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(storage.data());
    // The exact length including the terminator, not the rounded storage.
    b->dbcc_size = static_cast<DWORD>(head + (path.size() + 1) * sizeof(char16_t));
    b->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    std::memcpy(b->dbcc_classguid, classGuid, sizeof b->dbcc_classguid);
    char16_t* name = b->dbcc_name;
    std::memcpy(name, path.data(), path.size() * sizeof(char16_t));
    // path is a view and need not end in a null, so the terminator is written here.
    name[path.size()] = u'\0';
    for (HWND window : recipients)
        if (IsWindow(window)) SendMessageW(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(b));
}

int DeviceNotificationCount()
{
    DeviceState& s = State();
    std::lock_guard held(s.lock);
    return static_cast<int>(s.notifications.size());
}

} // namespace Discaro::User

// Takes two kinds of filter: a device interface class, or a drive handle from CreateFileW.
// Anything else, or a recipient that is not a window, gives null. The result belongs to the set
// until UnregisterDeviceNotification deletes it.
HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, void* filter, DWORD flags)
{
    Discaro::User::StartDeviceEvents();
    const auto* header = static_cast<const DEV_BROADCAST_HDR*>(filter);
    if (!header || flags != DEVICE_NOTIFY_WINDOW_HANDLE || !IsWindow(static_cast<HWND>(recipient))) return nullptr;
    if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
        // The size has to cover just the fields before the name, as the class GUID is all that is
        // read.
        if (header->dbch_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)) return nullptr;
        const auto* byClass = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(filter);
        auto* n = new Notification{static_cast<HWND>(recipient), nullptr, {}};
        std::memcpy(n->classGuid, byClass->dbcc_classguid, sizeof n->classGuid);
        DeviceState& s = State();
        std::lock_guard held(s.lock);
        s.notifications.insert(n);
        return n;
    }
    if (header->dbch_devicetype != DBT_DEVTYP_HANDLE || header->dbch_size < sizeof(DEV_BROADCAST_HANDLE))
        return nullptr;
    const auto* byHandle = static_cast<const DEV_BROADCAST_HANDLE*>(filter);
    DeviceState& s = State();
    // Held from the handle check to the insertion, so CloseDriveHandle cannot remove the drive in
    // between.
    std::lock_guard held(s.lock);
    if (!s.handles.count(static_cast<DriveHandle*>(byHandle->dbch_handle))) return nullptr;
    auto* n = new Notification{static_cast<HWND>(recipient), byHandle->dbch_handle};
    s.notifications.insert(n);
    return n;
}

// Searches by address, so null or a notification already removed gives FALSE without being read.
BOOL UnregisterDeviceNotification(HDEVNOTIFY notification)
{
    DeviceState& s = State();
    std::lock_guard held(s.lock);
    auto it = s.notifications.find(static_cast<Notification*>(notification));
    if (it == s.notifications.end()) return FALSE;
    delete *it;
    s.notifications.erase(it);
    return TRUE;
}

// Opens an optical drive by letter. Every failure, from a malformed name to a failed open, gives
// INVALID_HANDLE_VALUE rather than null. The access, sharing and creation arguments are ignored:
// the drive is opened for reading.
HANDLE CreateFileW(LPCWSTR name, DWORD, DWORD, void*, DWORD, DWORD, HANDLE)
{
    Discaro::User::StartDeviceEvents();
    // Only "\\.\X:" names a device here.
    if (!name) return INVALID_HANDLE_VALUE;
    const std::u16string path(name);
    // Exactly six units: four of prefix, the letter at index 4 and the colon at index 5. A
    // trailing backslash makes seven and is refused.
    if (path.size() != 6 || path.compare(0, 4, u"\\\\.\\") != 0 || path[5] != u':') return INVALID_HANDLE_VALUE;
    const char letter = UpperLetter(path[4]);
    const std::string node = letter ? NodeOfLetter(letter) : std::string();
    if (node.empty()) return INVALID_HANDLE_VALUE;
    // O_NONBLOCK lets the open succeed on a drive with no disc in it, and O_CLOEXEC keeps the
    // descriptor out of programs this process starts.
    const int fd = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    auto* drive = new DriveHandle{fd, letter};
    DeviceState& s = State();
    // Taken after the open, so a slow drive does not hold up other users of the state.
    std::lock_guard held(s.lock);
    s.handles.insert(drive);
    return drive;
}

// Answers for two kinds of root: a path starting with '/' is classified by the mount it lies on,
// and a drive letter by the optical-drive table.
UINT GetDriveTypeW(LPCWSTR root)
{
    Discaro::User::StartDeviceEvents();
    if (!root || !root[0]) return DRIVE_NO_ROOT_DIR;
    const std::u16string text(root);
    if (text[0] == u'/') {
        const std::string path = Discaro::Text::Utf16ToUtf8(text, 0xFFFD);
        switch (Discaro::Shell::KindOfDrive(Discaro::Shell::MountPointOf(path))) {
        case Discaro::Shell::DriveKind::Fixed: return DRIVE_FIXED;
        case Discaro::Shell::DriveKind::Removable: return DRIVE_REMOVABLE;
        case Discaro::Shell::DriveKind::CdRom: return DRIVE_CDROM;
        case Discaro::Shell::DriveKind::Remote: return DRIVE_REMOTE;
        case Discaro::Shell::DriveKind::RamDisk: return DRIVE_RAMDISK;
        case Discaro::Shell::DriveKind::NoRootDirectory: return DRIVE_NO_ROOT_DIR;
        default: return DRIVE_UNKNOWN;
        }
    }
    // Accepts "Z:", "Z:\" and "Z:/"; a longer path such as "Z:\dir" is not a root.
    const bool rootForm = text.size() >= 2 && text[1] == u':' &&
                          (text.size() == 2 || (text.size() == 3 && (text[2] == u'\\' || text[2] == u'/')));
    const char letter = rootForm ? UpperLetter(text[0]) : 0;
    // Only optical drives have letters here, so a letter is either a CD-ROM or nothing.
    return letter && !NodeOfLetter(letter).empty() ? DRIVE_CDROM : DRIVE_NO_ROOT_DIR;
}
