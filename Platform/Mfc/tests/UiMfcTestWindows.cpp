/*
 * Provides helper windows for tests: one whose object logs the lParam of a chosen message, and a
 * pump that delivers what was posted to it.
 */
#include "UiMfcTestWindows.h"

#include <cstdlib>

#include "Mfc/Afx.h"
#include "User/UserBackend.h"

namespace uimfc {

namespace {

class Recorder : public CWnd {
public:
    UINT message = 0;
    // Not owned: the caller's vector must outlive the window.
    std::vector<LPARAM>* received = nullptr;
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override
    {
        if (m == message) received->push_back(l);
        return CWnd::WindowProc(m, w, l);
    }
    void PostNcDestroy() override { delete this; }
};

} // namespace

HWND MakeRecordingWindow(UINT message, std::vector<LPARAM>* received)
{
    auto* wnd = new Recorder;
    wnd->message = message;
    wnd->received = received;
    if (!wnd->CreateEx(0, nullptr, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr)) return nullptr;
    return wnd->m_hWnd;
}

int DispatchQueued()
{
    int count = 0;
    MSG m;
    // PeekMessageW never waits, and messages posted by a handler during the loop are also
    // dispatched and counted.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&m);
        ++count;
    }
    return count;
}

void DestroyTestWindow(HWND window)
{
    ::DestroyWindow(window);
}

void UseHeadless()
{
    // The final 0 keeps a backend already set in the environment.
    setenv("DISCARO_UI_BACKEND", "headless", 0);
}

} // namespace uimfc
