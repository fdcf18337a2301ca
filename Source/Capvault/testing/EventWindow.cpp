/*
 * Runs an invisible window on a thread of its own and turns each matching message into a
 * RecordedEvent. The constructor returns only once the window thread has signalled that it is set
 * up. From then on the window procedure copies what the message points at and appends it through
 * Record, under m_lock. Events and WaitFor read the same list from other threads. The destructor
 * signals m_quit and waits for the thread before closing the handles it uses.
 */
#include "Capvault/testing/EventWindow.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Events/Clock.h"
#include "Events/EventsWait.h"
#include "Events/WinEvent.h"
#include "Events/WinThread.h"
#include "User/User.h"

namespace {

// A message that arrives before the window's user data is set finds no EventWindow and goes to
// DefWindowProcW, as does one without a wParam.
LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<EventWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == self->Message() && wParam) {
        const auto* words = reinterpret_cast<const DWORD*>(wParam);
        RecordedEvent e{words[0], words[1], lParam, {}, false, {}, 0, {}};
        if (e.code == Capvault::kEventScanThumbnail && lParam) {
            const auto* scene = reinterpret_cast<const Capvault::ScenePictureEvent*>(lParam);
            e.scene = scene->scene;
            if (scene->picture) {
                // BITMAPINFOHEADER: size, width, height, ..., 24 bits a pixel.
                std::int32_t header[3];
                std::memcpy(header, scene->picture, sizeof header);
                // Rows are padded to whole DWORDs: a width of 5 needs 15 bytes and takes 16. The
                // height may be negative for a top-down picture, hence the abs below.
                const std::size_t stride = (std::size_t(header[1]) * 3 + 3) / 4 * 4;
                const std::size_t bytes = std::size_t(header[0]) + stride * std::size_t(std::abs(header[2]));
                e.picture.assign(scene->picture, scene->picture + bytes);
            }
        }
        if (e.code == Capvault::kEventFileCompleted && lParam) {
            const auto* file = reinterpret_cast<const Capvault::FileCompletedEvent*>(lParam);
            if (file->path) e.path = file->path;
            if (file->date) {
                e.hasDate = true;
                e.date = *file->date;
            }
        }
        self->Record(e);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

struct Start {
    EventWindow* self;
    HWND* window;
    HANDLE ready;
    HANDLE quit;
};

std::atomic<int> g_classes{0};

} // namespace

EventWindow::EventWindow(const char16_t* message)
    : m_message(RegisterWindowMessageW(message)),
      m_quit(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_recorded(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Lives on the constructor's stack, so the constructor must not return before the thread has
    // copied it; the wait on ready ensures that.
    Start start{this, &m_window, ready, m_quit};
    m_thread = CreateThread(
        nullptr, 0,
        [](void* argument) -> DWORD {
            const Start s = *static_cast<Start*>(argument);
            // The suffix runs from A to Z and then starts again, so up to 26 windows made in a row
            // have class names of their own.
            const std::u16string name = u"DovettaTestEvents" + std::u16string(1, char16_t(u'A' + g_classes++ % 26));
            WNDCLASSEXW description{};
            description.cbSize = sizeof description;
            description.lpfnWndProc = &Procedure;
            description.lpszClassName = name.c_str();
            RegisterClassExW(&description);
            *s.window = CreateWindowExW(0, name.c_str(), nullptr, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
            SetWindowLongPtrW(*s.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s.self));
            SetEvent(s.ready);
            // Waits on the quit event too: a loop with nothing due is not idle.
            for (;;) {
                // With one handle, WAIT_OBJECT_0 means quit and the next value means input. All
                // pending messages are then taken, because this wait does not wake again for input
                // already seen in the queue.
                const DWORD woke = MsgWaitForMultipleObjects(1, &s.quit, FALSE, INFINITE, QS_ALLINPUT);
                if (woke == WAIT_OBJECT_0) break;
                MSG msg{};
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            }
            // Only the thread that created a window can destroy it, so this happens here and not
            // in the destructor.
            DestroyWindow(*s.window);
            UnregisterClassW(name.c_str(), nullptr);
            return 0;
        },
        &start, 0, &m_threadId);
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
}

EventWindow::~EventWindow()
{
    SetEvent(m_quit);
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    CloseHandle(m_quit);
    CloseHandle(m_recorded);
}

void EventWindow::Record(const RecordedEvent& e)
{
    {
        std::lock_guard hold(m_lock);
        m_events.push_back(e);
    }
    m_changed.notify_all();
    SetEvent(m_recorded);
}

std::vector<RecordedEvent> EventWindow::Events()
{
    std::lock_guard hold(m_lock);
    return m_events;
}

int EventWindow::WaitFor(DWORD code, LPARAM value, DWORD timeoutMs, std::size_t from, bool anyValue)
{
    std::unique_lock hold(m_lock);
    int found = -1;
    auto seen = [&] {
        for (std::size_t i = from; i < m_events.size(); ++i)
            if (m_events[i].code == code && (anyValue || m_events[i].value == value)) {
                found = static_cast<int>(i);
                return true;
            }
        return false;
    };
    // The condition variable counts real time, so a thread on the virtual clock takes the
    // event-based loop below instead.
    if (!Discaro::Events::ThreadTakesPartInClock()) {
        m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), seen);
        return found;
    }
    // The deadline is fixed once, so events that do not match cannot lengthen the wait. With a
    // timeout of 0 the list is looked at once.
    const std::uint64_t end = Discaro::Events::Clock::Now() + timeoutMs;
    for (;;) {
        if (seen()) return found;
        ResetEvent(m_recorded); // under the lock: an event recorded after the look sets it again
        hold.unlock();
        const std::uint64_t now = Discaro::Events::Clock::Now();
        if (now >= end) return -1;
        WaitForSingleObject(m_recorded, static_cast<DWORD>(end - now));
        hold.lock();
    }
}
