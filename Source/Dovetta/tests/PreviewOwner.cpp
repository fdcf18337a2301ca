/*
 * Runs a popup window on a thread of its own and lets a test read its child window, positions and
 * pixels. The constructor starts the thread and returns after the window handle has been stored,
 * so the query methods can use it from the caller's thread. The destructor sets the quit event,
 * waits until the thread has destroyed the window, and then closes the handles.
 */
#include "PreviewOwner.h"

#include "User/User.h"
#include "User/UserBackend.h"
#include "User/testing/Headless.h"

namespace {

struct Start {
    int width;
    int height;
    HWND* window;
    HANDLE ready;
    HANDLE quit;
};

} // namespace

PreviewOwner::PreviewOwner(int width, int height) : m_quit(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // This sits on the constructor's stack. The thread copies it before it sets ready, and the
    // constructor waits for ready, so the pointer outlives its use.
    Start start{width, height, &m_window, ready, m_quit};
    m_thread = CreateThread(
        nullptr, 0,
        [](void* argument) -> DWORD {
            const Start s = *static_cast<Start*>(argument);
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &DefWindowProcW;
            wc.lpszClassName = u"DovettaPreviewOwner";
            RegisterClassExW(&wc);
            *s.window = CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP, 0, 0, s.width, s.height, nullptr, nullptr,
                                        nullptr, nullptr);
            // SW_SHOWNA shows the window without activating it, so the focus stays where it was.
            if (*s.window) ShowWindow(*s.window, SW_SHOWNA);
            SetEvent(s.ready);
            for (;;) {
                // WAIT_OBJECT_0 is the quit event; waking for input falls through to the loop that
                // drains the queue.
                if (MsgWaitForMultipleObjects(1, &s.quit, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0) break;
                MSG msg{};
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            }
            // Windows lets a window be destroyed by the thread that created it and by no other, so
            // this happens here and not in the destructor.
            DestroyWindow(*s.window);
            return 0;
        },
        &start, 0, nullptr);
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
}

PreviewOwner::~PreviewOwner()
{
    SetEvent(m_quit);
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    CloseHandle(m_quit);
}

HWND PreviewOwner::Child() const
{
    return GetWindow(m_window, GW_CHILD);
}

RECT PreviewOwner::PlaceOf(HWND child) const
{
    RECT place{};
    GetWindowRect(child, &place);
    // The rectangle is mapped as two points, its top left and bottom right corners, from screen to
    // client units.
    MapWindowPoints(nullptr, m_window, reinterpret_cast<POINT*>(&place), 2);
    return place;
}

bool PreviewOwner::Visible(HWND window)
{
    return IsWindowVisible(window) != 0;
}

std::vector<std::uint32_t> PreviewOwner::Pixels(HWND window, const std::string& png, int& width, int& height)
{
    std::vector<std::uint32_t> pixels;
    if (!Discaro::User::RenderToPng(window, png) || !Discaro::User::Testing::ReadPng(png, pixels, width, height))
        pixels.clear();
    return pixels;
}
