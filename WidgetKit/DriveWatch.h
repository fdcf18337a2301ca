#pragma once
// Watching the CD and DVD drives: a handle and a handle notification per
// drive (DriveNotificationList); a hidden window that ends a waiting message
// box with IDOK when a disc goes in or out (MediaInsertObserver); and the
// guard that refuses, while the program runs, to let a watched drive be
// removed or the machine be docked or undocked (LDenyStorageRemoval).
// Linux asks no such questions; the guard answers them when they come.
#include <vector>

#include "User/Devices.h"

class VarnisDialog;

class DriveNotification {
public:
    DriveNotification(HANDLE drive, HDEVNOTIFY notification);
    // Closes the drive handle, then unregisters the notification.
    void Close();
    HANDLE Drive() const { return m_drive; }
    HDEVNOTIFY Notification() const { return m_notification; }

private:
    HANDLE m_drive;
    HDEVNOTIFY m_notification;
};

class DriveNotificationList {
public:
    DriveNotificationList() = default;
    ~DriveNotificationList();
    DriveNotificationList(const DriveNotificationList&) = delete;
    DriveNotificationList& operator=(const DriveNotificationList&) = delete;

    // Appends the CD and DVD drives from 'D' to 'Z' that can be opened and
    // registered to the recipient; entries already there stay.
    void Register(HWND recipient);
    void Clear();
    void Refresh(HWND recipient);
    bool Contains(HDEVNOTIFY notification) const;
    // Refresh, then arms the storage-removal guard's denial of removal.
    void RefreshAndArm(HWND recipient);

    std::size_t Count() const { return m_entries.size(); }
    const DriveNotification& At(std::size_t index) const { return *m_entries[index]; }

private:
    std::vector<DriveNotification*> m_entries;
};

// A hidden top-level window that lives for the modal run of one message box.
// Its state is process-wide: one hidden window and one waiting box at a time,
// and one drive list that keeps its entries after Destroy until the next
// observer refreshes it or the program ends.
class MediaInsertObserver {
public:
    MediaInsertObserver(); // registers the class, creates the window, refreshes the list
    void Destroy();
    static void SetWaitingBox(VarnisDialog* box);
    // Ends the waiting box with IDOK when its window still exists, then
    // forgets it.
    static void CloseWaitingBox();
    static LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    static HWND HiddenWindow();
    static DriveNotificationList& Drives();
};

class LDenyStorageRemoval {
public:
    // Throws Varnis::OutOfMemoryException
    // ("LDenyStorageRemoval::LDenyStorageRemoval()") without memory for its
    // hidden-window object.
    LDenyStorageRemoval();
    ~LDenyStorageRemoval();
    LDenyStorageRemoval(const LDenyStorageRemoval&) = delete;
    LDenyStorageRemoval& operator=(const LDenyStorageRemoval&) = delete;

    // Arms the refusal of configuration changes, then refreshes the drive
    // list for the hidden window and arms the refusal of removal.
    void Start();
    static LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // TRUE, or BROADCAST_QUERY_DENY for a query to remove a watched drive.
    static LRESULT OnDeviceChange(WPARAM event, const DEV_BROADCAST_HDR* data);

    static HWND HiddenWindow();
    static DriveNotificationList& Drives();

private:
    struct HiddenWindowObject;
    HiddenWindowObject* m_window;
};
