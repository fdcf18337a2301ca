/*
 * Listens for device changes through two hidden windows, each with its own process-wide state: a
 * window handle and a list of open optical drives registered to that window. The window has to
 * exist before its list is filled, because it is the recipient of the notifications. The
 * observer's procedure reacts to volumes coming and going by ending a waiting box or rebuilding
 * its list. The guard's procedure answers queries, and denies them only after Start has armed its
 * two flags.
 */
#include "WidgetKit/DriveWatch.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "Mfc/Afx.h"
#include "Utility/Exceptions.h"
#include "WidgetKit/VarnisDialog.h"

namespace {

HINSTANCE ModuleInstance()
{
    return AfxGetInstanceHandle();
}

// Registers a hidden window's class; one already registered with the same
// procedure (an earlier observer or guard of this process) serves as well.
bool RegisterHiddenClass(const char16_t* name, WNDPROC procedure)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = procedure;
    wc.hInstance = ModuleInstance();
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = name;
    if (RegisterClassExW(&wc)) return true;
    // The name may already be registered; comparing procedures makes sure that windows of that
    // class really deliver their messages here.
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    return GetClassInfoExW(ModuleInstance(), name, &existing) && existing.lpfnWndProc == procedure;
}

HWND CreateHiddenWindow(const char16_t* className)
{
    // Has no parent and is not message-only, because broadcast WM_DEVICECHANGE messages reach
    // top-level windows. Without WS_VISIBLE it stays off the screen.
    return CreateWindowExW(0, className, u"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, nullptr, nullptr, ModuleInstance(), nullptr);
}

// ---- Process-wide state ----------------------------------------------------

struct ObserverState {
    DriveNotificationList drives;
    HWND window = nullptr;
    VarnisDialog* waitingBox = nullptr;
};

ObserverState& Observer()
{
    // Built on first use and destroyed at program end, when the list's destructor closes the
    // drives still held.
    static ObserverState state;
    return state;
}

struct GuardState {
    DriveNotificationList drives;
    HWND window = nullptr;
    // Once set, neither flag is cleared again here. Removal and configuration changes are refused
    // independently of each other.
    std::atomic<bool> removalArmed{false};
    std::atomic<bool> configurationArmed{false};
};

GuardState& Guard()
{
    static GuardState state;
    return state;
}

bool IsVolume(const DEV_BROADCAST_HDR* data)
{
    // Some device events carry no data, hence the null test. Callers rely on the type test before
    // they cast to DEV_BROADCAST_VOLUME.
    return data && data->dbch_devicetype == DBT_DEVTYP_VOLUME;
}

} // namespace

// ---- Drives ----------------------------------------------------------------

DriveNotification::DriveNotification(HANDLE drive, HDEVNOTIFY notification)
    : m_drive(drive), m_notification(notification)
{ }

// Must run exactly once per entry: the handles are not reset, and there is no destructor to
// release them if the call is left out.
void DriveNotification::Close()
{
    CloseHandle(m_drive);
    UnregisterDeviceNotification(m_notification);
}

DriveNotificationList::~DriveNotificationList()
{
    Clear();
}

void DriveNotificationList::Register(HWND recipient)
{
    for (char16_t letter = u'D'; letter <= u'Z'; ++letter) {
        const char16_t root[] = {letter, u':', u'\\', 0};
        if (GetDriveTypeW(root) != DRIVE_CDROM) continue;
        const char16_t device[] = {u'\\', u'\\', u'.', u'\\', letter, u':', 0};
        HANDLE drive =
            CreateFileW(device, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (!drive || drive == INVALID_HANDLE_VALUE) continue;
        DEV_BROADCAST_HANDLE filter{};
        filter.dbch_size = sizeof filter;
        filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
        filter.dbch_handle = drive;
        HDEVNOTIFY notification = RegisterDeviceNotificationW(recipient, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        if (!notification) {
            // No entry owns the handle yet, so it has to be closed here or it would leak.
            CloseHandle(drive);
            continue;
        }
        m_entries.push_back(new DriveNotification(drive, notification));
    }
}

void DriveNotificationList::Clear()
{
    for (DriveNotification* entry : m_entries) {
        entry->Close();
        delete entry;
    }
    m_entries.clear();
}

void DriveNotificationList::Refresh(HWND recipient)
{
    // Register only appends, so without clearing first the drives would be listed twice and old
    // entries would still notify the earlier recipient.
    Clear();
    Register(recipient);
}

bool DriveNotificationList::Contains(HDEVNOTIFY notification) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const DriveNotification* e) { return e->Notification() == notification; });
}

void DriveNotificationList::RefreshAndArm(HWND recipient)
{
    // On the first call the list is complete before the flag is set. The flag belongs to the
    // guard, whichever list this is called on.
    Refresh(recipient);
    Guard().removalArmed = true;
}

// ---- The media observer ------------------------------------------------------

MediaInsertObserver::MediaInsertObserver()
{
    constexpr const char16_t* kClass = u"MediaInsertObserveWnd.WndClass";
    // A failed registration (the class left from an earlier observer) is
    // no obstacle.
    RegisterHiddenClass(kClass, &MediaInsertObserver::WndProc);
    ObserverState& s = Observer();
    s.window = CreateHiddenWindow(kClass);
    s.drives.Refresh(s.window);
}

// There is no destructor doing this, so the owner has to call it. A second call finds a null
// handle and does nothing.
void MediaInsertObserver::Destroy()
{
    ObserverState& s = Observer();
    if (s.window) DestroyWindow(s.window);
    s.window = nullptr;
}

void MediaInsertObserver::SetWaitingBox(VarnisDialog* box)
{
    Observer().waitingBox = box;
}

void MediaInsertObserver::CloseWaitingBox()
{
    ObserverState& s = Observer();
    VarnisDialog* box = s.waitingBox;
    if (!box) return;
    // Forgotten before EndDialog, so a further disc event finds no box to end. The dialog object
    // itself must still exist at this point, since its window handle is read from it; IsWindow
    // only covers a window already gone.
    s.waitingBox = nullptr;
    if (box->m_hWnd && IsWindow(box->m_hWnd)) box->EndDialog(IDOK);
}

LRESULT MediaInsertObserver::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DEVICECHANGE && (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
        const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
        // DBTF_MEDIA tells a disc change from a drive change: inserting a disc ends the waiting
        // box, while plugging in an external drive rebuilds the list.
        if (IsVolume(header)) {
            if (reinterpret_cast<const DEV_BROADCAST_VOLUME*>(header)->dbcv_flags & DBTF_MEDIA)
                CloseWaitingBox();
            else
                Observer().drives.Refresh(Observer().window);
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND MediaInsertObserver::HiddenWindow()
{
    return Observer().window;
}

DriveNotificationList& MediaInsertObserver::Drives()
{
    return Observer().drives;
}

// ---- The storage-removal guard ---------------------------------------------

struct LDenyStorageRemoval::HiddenWindowObject {
    HiddenWindowObject()
    {
        constexpr const char16_t* kClass = u"DenyStorageWnd.WndClass";
        // Without its class the guard has no window and refuses nothing.
        if (RegisterHiddenClass(kClass, &LDenyStorageRemoval::WndProc)) Guard().window = CreateHiddenWindow(kClass);
    }
    ~HiddenWindowObject()
    {
        GuardState& g = Guard();
        if (g.window) DestroyWindow(g.window);
        g.window = nullptr;
    }
};

LDenyStorageRemoval::LDenyStorageRemoval() : m_window(new (std::nothrow) HiddenWindowObject)
{
    // Only a failed allocation throws. A hidden window that could not be created leaves a null
    // handle and an object that still constructs.
    if (!m_window) throw Varnis::OutOfMemoryException("LDenyStorageRemoval::LDenyStorageRemoval()");
}

LDenyStorageRemoval::~LDenyStorageRemoval()
{
    delete m_window;
}

void LDenyStorageRemoval::Start()
{
    GuardState& g = Guard();
    g.configurationArmed = true;
    g.drives.RefreshAndArm(g.window);
}

LRESULT LDenyStorageRemoval::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_DEVICECHANGE) return DefWindowProcW(window, message, wParam, lParam);
    const LRESULT r = OnDeviceChange(wParam, reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam));
    if (r != TRUE) return r;
    // Tested here and not in OnDeviceChange, because this query comes without data and
    // OnDeviceChange returns TRUE early for null data. That TRUE leads to this line, where the
    // flag decides.
    if (wParam == DBT_QUERYCHANGECONFIG && Guard().configurationArmed) return BROADCAST_QUERY_DENY;
    return TRUE;
}

LRESULT LDenyStorageRemoval::OnDeviceChange(WPARAM event, const DEV_BROADCAST_HDR* data)
{
    GuardState& g = Guard();
    // TRUE grants a query, so nothing is refused before Start.
    if (!g.removalArmed || !data) return TRUE;
    switch (event) {
    case DBT_DEVICEARRIVAL:
    case DBT_DEVICEREMOVECOMPLETE:
        // Unlike the observer, this does not look at DBTF_MEDIA: a disc change also closes and
        // reopens the watched drives.
        if (IsVolume(data)) g.drives.Refresh(g.window);
        return TRUE;
    case DBT_DEVICEQUERYREMOVE:
        // The type has to be checked before the cast. Matching the notification handle limits the
        // denial to drives in this list; a query about any other device is granted.
        if (data->dbch_devicetype == DBT_DEVTYP_HANDLE &&
            g.drives.Contains(reinterpret_cast<const DEV_BROADCAST_HANDLE*>(data)->dbch_hdevnotify))
            return BROADCAST_QUERY_DENY;
        return TRUE;
    default: return TRUE;
    }
}

HWND LDenyStorageRemoval::HiddenWindow()
{
    return Guard().window;
}

DriveNotificationList& LDenyStorageRemoval::Drives()
{
    return Guard().drives;
}
