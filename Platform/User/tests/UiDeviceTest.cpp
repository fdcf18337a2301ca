// Drives and device events: udev events as broadcasts, drive letters from
// 'Z' down, drive handles and their notifications, drive types of lettered
// roots and of paths by their mounts.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "Base/testing/TempDir.h"
#include "UiTestSupport.h"
#include "User/Devices.h"
#include "User/Monitors.h"

using namespace uitest;
using namespace Discaro::User;

namespace {

// Checks how udev events and drive nodes turn into Windows device messages, drive letters, handles
// and drive types. SetUp puts files in a temporary directory and names them as the optical drives,
// so letters don't depend on the machine. Events are either translated alone by TranslateUdevEvent
// or injected, which also updates the drive list and sends messages to windows. Further tests read
// drive types from a given mount table, query the monitor, and register windows for notices about
// a handle or an interface class.
class UiDevice : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        for (const char* name : {"sr0", "sr1", "sr10", "sr2"}) {
            const std::string node = dir.path() + "/" + name;
            // Empty regular files are enough: a drive handle needs a path it can open, and the
            // letters come from the list below.
            close(open(node.c_str(), O_CREAT | O_WRONLY, 0600));
        }
        // In device order sr0, sr1, sr2, sr10: letters Z, Y, X, W.
        SetOpticalDrivesForTesting(true, {Node("sr0"), Node("sr1"), Node("sr2"), Node("sr10")});
    }
    // The drive list and mount table are set through free functions and would outlast the fixture,
    // so they are put back here. The files themselves go later, when dir is destroyed with the
    // fixture.
    void TearDown() override
    {
        SetOpticalDrivesForTesting(false, {});
        SetMountTableForTesting("", "");
        UiTest::TearDown();
    }
    std::string Node(const char* name) { return dir.path() + "/" + name; }
    TestSupport::TempDir dir;
};

// Translation alone, with no window involved. A medium's arrival or removal carries DBTF_MEDIA,
// while a drive or partition coming or going has flags 0.
TEST_F(UiDevice, UdevEventsBecomeVolumeBroadcasts)
{
    struct Case {
        const char* what;
        UdevEvent event;
        // 0 means the event leads to no broadcast; the remaining fields are then not compared.
        WPARAM wParam;
        WORD flags;
        // Bit 0 stands for A, so sr0 at Z is bit 25, sr1 at Y bit 24 and sr10 at W bit 22. A disk
        // without a letter, such as /dev/sdb, gives an empty mask but is still announced.
        DWORD unitMask;
    } cases[] = {
        {"disc in", {"change", {{"DEVTYPE", "disk"}, {"DEVNAME", Node("sr0")}, {"ID_CDROM", "1"}, {"DISK_MEDIA_CHANGE", "1"}, {"ID_CDROM_MEDIA", "1"}}},
         DBT_DEVICEARRIVAL, DBTF_MEDIA, 1u << 25},
        {"disc out", {"change", {{"DEVTYPE", "disk"}, {"DEVNAME", Node("sr1")}, {"ID_CDROM", "1"}, {"DISK_MEDIA_CHANGE", "1"}}},
         DBT_DEVICEREMOVECOMPLETE, DBTF_MEDIA, 1u << 24},
        {"card in", {"change", {{"DEVTYPE", "disk"}, {"DEVNAME", "/dev/sdb"}, {"DISK_MEDIA_CHANGE", "1"}, {"ID_PART_TABLE_TYPE", "dos"}}},
         DBT_DEVICEARRIVAL, DBTF_MEDIA, 0},
        {"partition added", {"add", {{"DEVTYPE", "partition"}, {"DEVNAME", "/dev/sdb1"}}}, DBT_DEVICEARRIVAL, 0, 0},
        {"drive removed", {"remove", {{"DEVTYPE", "disk"}, {"DEVNAME", Node("sr10")}, {"ID_CDROM", "1"}}},
         DBT_DEVICEREMOVECOMPLETE, 0, 1u << 22},
        {"change without media", {"change", {{"DEVTYPE", "disk"}, {"DEVNAME", Node("sr0")}}}, 0, 0, 0},
        {"not a disk", {"add", {{"DEVTYPE", "usb_device"}}}, 0, 0, 0},
        {"bound", {"bind", {{"DEVTYPE", "disk"}}}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DeviceBroadcast b = TranslateUdevEvent(c.event);
        EXPECT_EQ(b.event, c.wParam);
        if (c.wParam) {
            EXPECT_EQ(b.deviceType, static_cast<DWORD>(DBT_DEVTYP_VOLUME));
            EXPECT_EQ(b.flags, c.flags);
            EXPECT_EQ(b.unitMask, c.unitMask);
        }
    }
}

// The hidden window is a popup without WS_VISIBLE, and it must hear the broadcast as the shown one
// does. The child must not.
TEST_F(UiDevice, EveryTopLevelWindowHearsItHiddenOnesToo)
{
    HWND shown = MakeTop(0, 0, 50, 50);
    HWND hidden = MakeTop(0, 0, 50, 50, WS_POPUP);
    HWND child = MakeChild(shown, 5, 0, 0, 10, 10);
    std::vector<std::pair<HWND, DEV_BROADCAST_VOLUME>> heard;
    SetHandler([&](HWND w, UINT m, WPARAM wp, LPARAM lp, LRESULT& r) {
        if (m != WM_DEVICECHANGE) return false;
        EXPECT_EQ(wp, static_cast<WPARAM>(DBT_DEVICEARRIVAL));
        // Copied, not kept as a pointer, since the structure behind lParam need not outlive the
        // message.
        heard.emplace_back(w, *reinterpret_cast<const DEV_BROADCAST_VOLUME*>(lp));
        r = TRUE;
        return true;
    });
    // The results are checked with no Pump after this call, so the broadcast has to reach the
    // windows before it returns.
    InjectUdevEvent({"change", {{"DEVTYPE", "disk"}, {"DEVNAME", Node("sr2")}, {"DISK_MEDIA_CHANGE", "1"}, {"ID_CDROM_MEDIA", "1"}}});
    ASSERT_EQ(heard.size(), 2u);
    for (const auto& [window, volume] : heard) {
        EXPECT_TRUE(window == shown || window == hidden);
        EXPECT_NE(window, child);
        EXPECT_EQ(volume.dbcv_devicetype, static_cast<DWORD>(DBT_DEVTYP_VOLUME));
        EXPECT_EQ(volume.dbcv_flags, DBTF_MEDIA);
        EXPECT_EQ(volume.dbcv_unitmask, 1u << ('X' - 'A'));
    }
}

// A letter belongs to a place in the sorted drive list, not to a drive: when one goes, those after
// it move up.
TEST_F(UiDevice, LettersRunFromZDownAndFollowDrivesComingAndGoing)
{
    EXPECT_EQ(DriveLetterOf(Node("sr0")), 'Z');
    EXPECT_EQ(DriveLetterOf(Node("sr10")), 'W');
    EXPECT_EQ(DriveLetterOf("/dev/sda"), 0);
    // Lower case and a missing backslash are accepted. A letter without a drive, a folder below
    // the root and an empty string are not roots.
    struct Root {
        const char16_t* root;
        UINT type;
    } roots[] = {{u"Z:\\", DRIVE_CDROM}, {u"w:\\", DRIVE_CDROM}, {u"Y:", DRIVE_CDROM},
                 {u"V:\\", DRIVE_NO_ROOT_DIR}, {u"Z:\\VIDEO_TS", DRIVE_NO_ROOT_DIR}, {u"", DRIVE_NO_ROOT_DIR}};
    for (const Root& r : roots) EXPECT_EQ(GetDriveTypeW(r.root), r.type);
    InjectUdevEvent({"remove", {{"DEVTYPE", "disk"}, {"DEVNAME", Node("sr0")}, {"ID_CDROM", "1"}}});
    // Without sr0 the list is sr1, sr2, sr10 at Z, Y, X, so W no longer names a drive.
    EXPECT_EQ(DriveLetterOf(Node("sr1")), 'Z');
    EXPECT_EQ(GetDriveTypeW(u"W:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
    InjectUdevEvent({"add", {{"DEVTYPE", "disk"}, {"DEVNAME", Node("sr0")}, {"ID_CDROM", "1"}}});
    // The returning drive is sorted in, not appended; at the end of the list it would have got W.
    EXPECT_EQ(DriveLetterOf(Node("sr0")), 'Z');
}

TEST_F(UiDevice, DriveHandlesOpenRegisterAndClose)
{
    HWND recipient = MakeTop(0, 0, 10, 10, WS_POPUP);
    // Y is sr1, one of the files made in SetUp. The device form of the name is required, as the
    // refusals below show.
    HANDLE drive = CreateFileW(u"\\\\.\\Y:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(drive, INVALID_HANDLE_VALUE);
    // In turn: a letter with no drive, a root without the device prefix, a trailing backslash, and
    // a node's own path.
    for (const char16_t* refused : {u"\\\\.\\V:", u"Y:\\", u"\\\\.\\Y:\\", u"/dev/sr0"})
        EXPECT_EQ(CreateFileW(refused, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);

    DEV_BROADCAST_HANDLE filter{};
    filter.dbch_size = sizeof filter;
    filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
    filter.dbch_handle = drive;
    HDEVNOTIFY n = RegisterDeviceNotificationW(recipient, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    ASSERT_NE(n, nullptr);
    // An exact count, so it relies on no other registration being open in the process at this
    // point.
    EXPECT_EQ(DeviceNotificationCount(), 1);
    // A short filter, another device type, a stranger handle: refused.
    DEV_BROADCAST_HANDLE bad = filter;
    bad.dbch_size = 44;
    EXPECT_EQ(RegisterDeviceNotificationW(recipient, &bad, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
    // Each bad filter is a new copy of the good one with one field spoiled, so a refusal can be
    // put down to that field.
    bad = filter;
    bad.dbch_devicetype = DBT_DEVTYP_VOLUME;
    EXPECT_EQ(RegisterDeviceNotificationW(recipient, &bad, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
    bad = filter;
    // An address that is not null but never came from CreateFileW.
    bad.dbch_handle = &bad;
    EXPECT_EQ(RegisterDeviceNotificationW(recipient, &bad, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);

    // Unregistered while the drive is still open. The second try fails, and the count of 0 shows
    // that the refused filters left nothing registered.
    EXPECT_TRUE(UnregisterDeviceNotification(n));
    EXPECT_FALSE(UnregisterDeviceNotification(n));
    EXPECT_EQ(DeviceNotificationCount(), 0);
    // Handles are addresses: a second close would read freed memory, so
    // none is made.
    EXPECT_TRUE(CloseHandle(drive));
}

TEST_F(UiDevice, PathsAnswerByTheirMounts)
{
    // Lines in the format of Linux mountinfo: the mount point is the fifth field, and the file
    // system type follows the dash.
    SetMountTableForTesting("27 1 253:0 / / rw - ext4 /dev/mapper/root rw\n"
                                     "32 27 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
                                     "33 27 0:50 / /mnt/share rw - nfs4 server:/export rw\n",
                            dir.path());
    // The deepest mount holding the path decides. This one is under / alone, an ext4 disk; the
    // next two also match / but answer by their own iso9660 and nfs4 mounts.
    EXPECT_EQ(GetDriveTypeW(u"/home/user/Videos"), static_cast<UINT>(DRIVE_FIXED));
    EXPECT_EQ(GetDriveTypeW(u"/media/cdrom/DCIM"), static_cast<UINT>(DRIVE_CDROM));
    EXPECT_EQ(GetDriveTypeW(u"/mnt/share/films"), static_cast<UINT>(DRIVE_REMOTE));
    // Begins with the text /mnt/share but is not inside it. Matching must stop at a path
    // separator, so this falls back to the root disk.
    EXPECT_EQ(GetDriveTypeW(u"/mnt/sharepoint"), static_cast<UINT>(DRIVE_FIXED));
}

TEST_F(UiDevice, TheOneMonitorsWorkAreaIsTheScreen)
{
    // Far beyond the screen, so the two flags must differ: one gives no monitor, the other the
    // nearest.
    RECT off{5000, 5000, 5100, 5100};
    EXPECT_EQ(MonitorFromRect(&off, MONITOR_DEFAULTTONULL), nullptr);
    HMONITOR m = MonitorFromRect(&off, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(m, &info));
    // A work area as large as the screen means no strip is set aside for a task bar.
    EXPECT_EQ(info.rcWork.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(info.rcWork.bottom, GetSystemMetrics(SM_CYSCREEN));
    // Callers state the structure's size first; one too small for MONITORINFO is refused.
    info.cbSize = 12;
    EXPECT_FALSE(GetMonitorInfoW(m, &info));
}

} // namespace

namespace {

// What one window was told. The path is an owned string, so it can be read after the message is
// over.
struct InterfaceNotice {
    HWND window;
    WPARAM event;
    std::u16string path;
};
// Shared by all windows of the listener class, because a plain window procedure has no fixture to
// write to. Clear it before each check.
std::vector<InterfaceNotice> g_interfaceNotices;

// Records interface notices alone. The null and type checks come before the name is read, since
// WM_DEVICECHANGE may come with no data or with another structure, such as a volume's.
LRESULT InterfaceListener(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DEVICECHANGE) {
        const auto* b = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
        if (b && b->dbcc_devicetype == DBT_DEVTYP_DEVICEINTERFACE)
            g_interfaceNotices.push_back({window, wParam, b->dbcc_name});
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

// Three top-level windows: one registered for the class that is announced, one for another class,
// and one whose sole registration is refused. The first alone may be told.
TEST_F(UiDevice, InterfaceClassNoticesReachOnlyTheWindowsRegisteredForTheClass)
{
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = InterfaceListener;
    c.lpszClassName = u"InterfaceListener";
    RegisterClassExW(&c);
    auto make = [] {
        return CreateWindowExW(0, u"InterfaceListener", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    };
    HWND capture = make(), other = make(), none = make();
    const BYTE captureClass[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const BYTE otherClass[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    // The parameter is a reference to an array, so sizeof guid is the full 16 bytes; a plain
    // pointer would copy just its own size.
    auto registerFor = [](HWND window, const BYTE(&guid)[16]) {
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        std::memcpy(filter.dbcc_classguid, guid, sizeof guid);
        return RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    };
    HDEVNOTIFY a = registerFor(capture, captureClass), b = registerFor(other, otherClass);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    DEV_BROADCAST_DEVICEINTERFACE_W shortFilter{};
    // Too short to reach the class id, so the registration must fail and leave this window without
    // notices.
    shortFilter.dbcc_size = 8;
    shortFilter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    EXPECT_EQ(RegisterDeviceNotificationW(none, &shortFilter, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);

    g_interfaceNotices.clear();
    const std::u16string path(300, u'x'); // longer than the structure's own name field
    BroadcastDeviceInterface(captureClass, DBT_DEVICEARRIVAL, path);
    BroadcastDeviceInterface(captureClass, DBT_DEVICEREMOVECOMPLETE, u"\\\\?\\avc#one");
    // Exactly two, one for each broadcast and in that order; a notice to either other window would
    // raise the count. It is an ASSERT because the lines below index the vector.
    ASSERT_EQ(g_interfaceNotices.size(), 2u);
    EXPECT_EQ(g_interfaceNotices[0].window, capture);
    EXPECT_EQ(g_interfaceNotices[0].event, static_cast<WPARAM>(DBT_DEVICEARRIVAL));
    EXPECT_EQ(g_interfaceNotices[0].path, path);
    EXPECT_EQ(g_interfaceNotices[1].event, static_cast<WPARAM>(DBT_DEVICEREMOVECOMPLETE));
    EXPECT_EQ(g_interfaceNotices[1].path, u"\\\\?\\avc#one");

    EXPECT_TRUE(UnregisterDeviceNotification(a));
    g_interfaceNotices.clear();
    // The other window's registration is still open here, so an empty list shows both that the
    // first one ended and that the class is still told apart.
    BroadcastDeviceInterface(captureClass, DBT_DEVICEARRIVAL, u"x");
    EXPECT_TRUE(g_interfaceNotices.empty());
    EXPECT_TRUE(UnregisterDeviceNotification(b));
    // The windows go first: a window class can't be unregistered while a window of it exists.
    for (HWND w : {capture, other, none}) DestroyWindow(w);
    UnregisterClassW(u"InterfaceListener", nullptr);
}
