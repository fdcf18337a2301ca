/*
 * Gives window tests a process-wide message log, an optional answering handler and a message loop
 * that also drives a script. Both registered classes share one window procedure, which logs first,
 * then asks the handler, then falls back to DefWindowProcW. The log and the handler are statics
 * that outlive a test, so the fixture resets them around each one.
 */
#include "UiTestSupport.h"

namespace uitest {

namespace {

Handler& CurrentHandler()
{
    static Handler handler;
    return handler;
}

LRESULT RecorderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Logged before the handler runs, so messages the handler itself sends land after the one that
    // caused them, and refused creations are recorded too.
    Log().push_back(Seen{window, message, wParam, lParam});
    LRESULT result = 0;
    // An empty std::function tests false here; calling one would throw.
    if (CurrentHandler() && CurrentHandler()(window, message, wParam, lParam, result)) return result;
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

std::vector<Seen>& Log()
{
    static std::vector<Seen> log;
    return log;
}

std::vector<std::pair<HWND, UINT>> LogOf(std::initializer_list<UINT> kinds)
{
    std::vector<std::pair<HWND, UINT>> out;
    // The log is the outer loop, so the result keeps arrival order whatever the order of the
    // kinds.
    for (const Seen& s : Log())
        for (UINT k : kinds)
            if (s.message == k) out.emplace_back(s.window, s.message);
    return out;
}

void SetHandler(Handler handler)
{
    CurrentHandler() = std::move(handler);
}

void RegisterClasses()
{
    static bool done = false;
    if (done) return;
    done = true;
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.style = CS_DBLCLKS;
    c.lpfnWndProc = RecorderProc;
    // Room for two pointer-sized values, at offsets 0 and 8.
    c.cbWndExtra = 16;
    c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    c.lpszClassName = u"Recorder";
    RegisterClassExW(&c);
    c.style = 0;
    c.hbrBackground = nullptr;
    c.lpszClassName = u"Plain";
    RegisterClassExW(&c);
}

HWND MakeTop(int x, int y, int width, int height, DWORD style, DWORD exStyle)
{
    return CreateWindowExW(exStyle, u"Recorder", u"Top", style, x, y, width, height, nullptr, nullptr, nullptr, nullptr);
}

HWND MakeChild(HWND parent, int id, int x, int y, int width, int height, DWORD style)
{
    // For a child window the menu argument carries its id.
    return CreateWindowExW(0, u"Recorder", u"Child", style, x, y, width, height, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

void Pump()
{
    MSG m;
    for (;;) {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) return;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        // The script advances only once the queue is drained, so each step sees the effects of the
        // one before.
        if (Discaro::User::ScriptEmpty()) return;
        if (!Discaro::User::RunScriptStep()) {
            // A scripted wait: the loop sleeps until it ends or a timer is due.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }
}

void UiTest::SetUp()
{
    HeadlessTest::SetUp();
    RegisterClasses();
    Log().clear();
    SetHandler(nullptr);
}

void UiTest::TearDown()
{
    // Dropped before the base teardown, so no late message reaches a handler whose captures
    // belonged to the finished test.
    SetHandler(nullptr);
    HeadlessTest::TearDown();
    Log().clear();
}

} // namespace uitest
