#pragma once
// A window on a thread of its own that records the registered message it is
// sent (the device-event or plug-in-event message): cookie, code, lParam.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Base/WinTypes.h"
#include "Capvault/CapvaultCodes.h"

struct RecordedEvent {
    DWORD cookie;
    DWORD code;
    LPARAM value;
    // Event 4's record, copied while it lives.
    std::u16string path;
    bool hasDate = false;
    Capvault::RecordingDate36 date{};
    // Event 19's scene number and picture (header and rows), copied.
    ULONG_PTR scene = 0;
    std::vector<std::uint8_t> picture;
};

class EventWindow {
public:
    explicit EventWindow(const char16_t* message);
    ~EventWindow();
    EventWindow(const EventWindow&) = delete;
    EventWindow& operator=(const EventWindow&) = delete;

    HWND Window() const { return m_window; }
    // The index of the first event at or after `from` with the code (and
    // value, unless any value goes), waiting up to timeoutMs; -1 when none.
    // A thread taking part in a virtual clock waits in the clock's waits,
    // in its time.
    int WaitFor(DWORD code, LPARAM value, DWORD timeoutMs, std::size_t from = 0, bool anyValue = false);
    std::vector<RecordedEvent> Events();

    void Record(const RecordedEvent& e);
    UINT Message() const { return m_message; }

private:
    UINT m_message;
    HWND m_window = nullptr;
    HANDLE m_quit;
    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0;
    std::mutex m_lock;
    std::condition_variable m_changed;
    HANDLE m_recorded; // set with every event, for waits in the clock's time
    std::vector<RecordedEvent> m_events;
};
