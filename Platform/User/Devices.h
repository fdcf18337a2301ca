#pragma once
// Drives and device events with the calling shape of Win32's: optical drives
// (udev's ID_CDROM=1 block disks) take drive letters from 'Z' down in device
// order, as the disc writer scans them; "\\.\X:" opens a lettered drive's
// node; GetDriveTypeW answers a lettered root or, for an absolute path, the
// kind of the mount that holds it (Platform/Shell); a udev "block" monitor,
// watched by the loop of the thread that started it, turns media changes
// and added or removed disks and partitions into WM_DEVICECHANGE volume
// broadcasts sent to every top-level window, hidden ones too. Without a udev
// daemon the monitor logs once and stays silent; the headless back end (the
// tests') never starts it. Linux asks no removal or
// docking questions, so DBT_DEVICEQUERYREMOVE and DBT_QUERYCHANGECONFIG are
// never sent by this layer.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "User.h"

#define WM_DEVICECHANGE 0x0219
#define DBT_QUERYCHANGECONFIG 0x0017
#define DBT_DEVICEARRIVAL 0x8000
#define DBT_DEVICEQUERYREMOVE 0x8001
#define DBT_DEVICEREMOVECOMPLETE 0x8004
#define DBT_DEVTYP_VOLUME 0x00000002
#define DBT_DEVTYP_DEVICEINTERFACE 0x00000005
#define DBT_DEVTYP_HANDLE 0x00000006
#define DBTF_MEDIA 0x0001
#define DBTF_NET 0x0002
#define BROADCAST_QUERY_DENY 0x424D5144
#define DEVICE_NOTIFY_WINDOW_HANDLE 0x00000000

#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

#ifndef GENERIC_READ
#define GENERIC_READ 0x80000000u
#endif
#ifndef FILE_SHARE_READ
#define FILE_SHARE_READ 0x00000001u
#endif
#ifndef OPEN_EXISTING
#define OPEN_EXISTING 3
#endif
#ifndef FILE_ATTRIBUTE_NORMAL
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#endif
#ifndef INVALID_HANDLE_VALUE
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#endif

typedef void* HDEVNOTIFY;

struct DEV_BROADCAST_HDR {
    DWORD dbch_size;
    DWORD dbch_devicetype;
    DWORD dbch_reserved;
};

struct DEV_BROADCAST_VOLUME {
    DWORD dbcv_size;
    DWORD dbcv_devicetype;
    DWORD dbcv_reserved;
    DWORD dbcv_unitmask; // bit 0 'A' ... bit 25 'Z'; 0 for a disk without a letter
    WORD dbcv_flags;
};

// Its size field is a 32-bit count of this structure's own size here (the
// 44 bytes of 32-bit Windows do not apply with 64-bit handles).
struct DEV_BROADCAST_HANDLE {
    DWORD dbch_size;
    DWORD dbch_devicetype;
    DWORD dbch_reserved;
    HANDLE dbch_handle;
    HDEVNOTIFY dbch_hdevnotify;
    BYTE dbch_eventguid[16];
    LONG dbch_nameoffset;
    BYTE dbch_data[1];
};

// A device of an interface class arrived or went: its class (the GUID's
// 16 bytes as Windows lays them out) and its path, NUL-terminated.
struct DEV_BROADCAST_DEVICEINTERFACE_W {
    DWORD dbcc_size;
    DWORD dbcc_devicetype;
    DWORD dbcc_reserved;
    BYTE dbcc_classguid[16];
    char16_t dbcc_name[1];
};

// A notification for an open drive handle (DBT_DEVTYP_HANDLE, size
// sizeof(DEV_BROADCAST_HANDLE)), or for the devices of an interface class
// (DBT_DEVTYP_DEVICEINTERFACE, its dbcc_classguid; the layer hears of them
// through BroadcastDeviceInterface); null for other filters or handles.
USER_API HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, void* filter, DWORD flags);
USER_API BOOL UnregisterDeviceNotification(HDEVNOTIFY notification);
// "\\.\X:" of a lettered optical drive: its node opened read-only and
// non-blocking (access, share, creation and attributes beyond that are not
// looked at); INVALID_HANDLE_VALUE for any other name or when the node
// cannot be opened. CloseHandle closes it.
USER_API HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, void* security, DWORD creation, DWORD flags,
                            HANDLE templateFile);
// "X:\" (also "X:" or "X:/"): DRIVE_CDROM for a lettered drive, else
// DRIVE_NO_ROOT_DIR; an absolute path: the kind of its mount.
USER_API UINT GetDriveTypeW(LPCWSTR root);

namespace Discaro::User {

// Starts the device monitor on the calling thread (the UI thread) unless it
// runs; the drive calls above start it too.
USER_API void StartDeviceEvents();

// The optical drives' nodes in letter order ('Z' first).
USER_API std::vector<std::string> OpticalDriveNodes();
// The letter of a drive node, 0 when it has none.
USER_API char DriveLetterOf(const std::string& node);

// One udev event as this layer reads it.
struct UdevEvent {
    std::string action; // "add", "remove", "change", ...
    std::map<std::string, std::string> properties; // DEVTYPE, DEVNAME, ID_CDROM, DISK_MEDIA_CHANGE, ...
};
// What a udev event becomes: wParam 0 for none.
struct DeviceBroadcast {
    WPARAM event = 0;
    DWORD deviceType = 0;
    WORD flags = 0;
    DWORD unitMask = 0;
};
USER_API DeviceBroadcast TranslateUdevEvent(const UdevEvent& event);

// Seams for tests: the optical drives' nodes (in device order) instead of
// udev's; empty `use` false goes back to udev.
USER_API void SetOpticalDrivesForTesting(bool use, const std::vector<std::string>& nodes);
// Handles an event as if the monitor had read it, on the calling thread:
// the drive table follows added and removed optical drives, then the
// broadcast is sent.
USER_API void InjectUdevEvent(const UdevEvent& event);
// The mount table and sysfs root GetDriveTypeW reads (the shell layer is
// compiled into this library: its own seams there do not reach here); empty
// strings go back to the system's.
USER_API void SetMountTableForTesting(const std::string& mountInfo, const std::string& sysfsRoot);
// Sends WM_DEVICECHANGE (DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE) with
// a DEV_BROADCAST_DEVICEINTERFACE_W naming path to every window registered
// for classGuid, from the calling thread (a window of another thread gets
// it inside that thread's loop). Device back ends (the simulated camcorder
// bus) call it as their devices come and go.
USER_API void BroadcastDeviceInterface(const BYTE (&classGuid)[16], WPARAM event, std::u16string_view path);

// The registrations alive (tests count them).
USER_API int DeviceNotificationCount();

} // namespace Discaro::User
