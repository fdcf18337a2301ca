// "tooltips_class32". Tools with TTF_SUBCLASS are watched through the
// thread's WH_GETMESSAGE hook chain, never by replacing their window
// procedures, so tips and other hooks come and go in any order.
#include <algorithm>
#include <utility>
#include <vector>

#include "ControlsInternal.h"

namespace user::controls {

namespace {

// Windows timers repeat until killed, so Show kills kShowTimer and Hide kills kPopTimer as their
// first step, which makes each fire once for each time it is set.
constexpr UINT_PTR kShowTimer = 1, kPopTimer = 2;

// FindTool identifies a tool by window and id together. With TTF_IDISHWND the id is itself a
// window handle and ToolAt ignores rect; otherwise rect is in client units of window.
struct Tool {
    UINT flags = 0;
    HWND window = nullptr; // the window holding the tool
    UINT_PTR id = 0;
    RECT rect{};
    std::u16string text;
};

struct TipState {
    std::vector<Tool> tools;
    bool active = true;
    // Milliseconds: the wait before a first tip, the time a tip stays up, and the shorter wait
    // used when the pointer comes from a tool whose tip was showing.
    int initial = 500, autopop = 5000, reshow = 100;
    // Zero or a negative value means no limit, since Show applies only a positive one.
    int maxWidth = -1;
    // A COLORREF is 0x00BBGGRR, so 0xE1FFFF is red 255, green 255 and blue 225, a pale yellow.
    COLORREF back = 0xE1FFFF, ink = 0x000000; // classic info colours
    // An index into tools, or -1 for none. It stays set when a click or the pop timer hides the
    // tip, so moving within the same tool doesn't bring the tip back.
    int hot = -1; // the tool under the pointer
    bool shown = false;
};

// The tips of each thread that watch their tools through the hook.
struct ThreadTips {
    HHOOK hook = nullptr;
    std::vector<HWND> tips;
};
// The hook is installed for one thread and runs on it, so each thread keeps its own list and no
// lock is needed.
thread_local ThreadTips tThreadTips;

// The tool under a point (screen units) among a tip's tools.
int ToolAt(const TipState& s, HWND window, POINT screen)
{
    // Tools are tried in the order they were added, so the first match wins where two overlap.
    for (size_t i = 0; i < s.tools.size(); ++i) {
        const Tool& t = s.tools[i];
        if (t.flags & TTF_IDISHWND) {
            HWND tool = reinterpret_cast<HWND>(t.id);
            RECT r{};
            // The message may be meant for a child of the tool, such as the edit box inside a
            // combo box, so descendants count as well. Right and bottom edges lie outside the
            // tool.
            if (IsWindow(tool) && IsWindowVisible(tool) && GetWindowRect(tool, &r) && screen.x >= r.left &&
                screen.x < r.right && screen.y >= r.top && screen.y < r.bottom &&
                (window == tool || IsChild(tool, window)))
                return static_cast<int>(i);
        } else if (window == t.window) {
            POINT p = screen;
            ScreenToClient(t.window, &p);
            if (p.x >= t.rect.left && p.x < t.rect.right && p.y >= t.rect.top && p.y < t.rect.bottom)
                return static_cast<int>(i);
        }
    }
    return -1;
}

void NotifyTool(HWND tip, const Tool& t, UINT code)
{
    NMHDR n{tip, t.id, code};
    HWND to = t.window ? t.window : GetParent(tip);
    if (to) SendMessageW(to, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&n));
}

void Hide(HWND tip, TipState& s)
{
    // The timer goes even when nothing is shown. Past the next line TTN_POP is sent only for a tip
    // that was really up, so repeated calls notify once.
    KillTimer(tip, kPopTimer);
    if (!s.shown) return;
    s.shown = false;
    ShowWindow(tip, SW_HIDE);
    if (s.hot >= 0) NotifyTool(tip, s.tools[static_cast<size_t>(s.hot)], TTN_POP);
}

void Show(HWND tip, TipState& s)
{
    KillTimer(tip, kShowTimer);
    // The timer can fire after its tool was deleted or the tip switched off; both cases end here.
    if (s.hot < 0 || !s.active) return;
    const Tool& t = s.tools[static_cast<size_t>(s.hot)];
    HDC dc = GetDC(tip);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(tip, WM_GETFONT, 0, 0));
    const bool noPrefix = (GetWindowLongPtrW(tip, GWL_STYLE) & TTS_NOPREFIX) != 0;
    SIZE size = MeasureText(dc, font, t.text, noPrefix);
    ReleaseDC(tip, dc);
    if (s.maxWidth > 0) size.cx = std::min<LONG>(size.cx, s.maxWidth);
    POINT at{};
    GetCursorPos(&at);
    // Puts the tip below the pointer so it doesn't cover what is pointed at.
    at.y += 20;
    // The 8 and 4 match the margins in WM_PAINT, which insets the text by 4 on the left and right
    // and by 2 at the top and bottom.
    const int width = size.cx + 8, height = size.cy + 4;
    // On an 800 pixel wide screen a tip 100 wide starts at 700 at most. The inner max keeps the
    // upper bound from falling below 0 for a tip wider than the screen, as std::clamp requires
    // ordered bounds.
    at.x = std::clamp<LONG>(at.x, 0, std::max(0, user::ScreenWidth() - width));
    at.y = std::clamp<LONG>(at.y, 0, std::max(0, user::ScreenHeight() - height));
    NotifyTool(tip, t, TTN_SHOW);
    SetWindowPos(tip, HWND_TOPMOST, at.x, at.y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    s.shown = true;
    InvalidateRect(tip, nullptr, TRUE);
    SetTimer(tip, kPopTimer, static_cast<UINT>(s.autopop), nullptr);
}

// What the tip learns from a mouse message meant for a tool's window.
void Relay(HWND tip, TipState& s, const MSG& m)
{
    if (m.message == WM_MOUSEMOVE) {
        POINT screen{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
        // Tools can belong to different windows, so the point is turned into screen units that
        // ToolAt can compare with all of them.
        ClientToScreen(m.hwnd, &screen);
        const int hot = ToolAt(s, m.hwnd, screen);
        // Moves inside one tool stop here, so they neither restart the wait nor hide a tip that is
        // up.
        if (hot == s.hot) return;
        // Must be read before Hide clears it: it decides between the reshow and the initial delay
        // below.
        const bool wasShown = s.shown;
        // Runs before hot changes, because Hide sends TTN_POP to the tool that hot still names.
        Hide(tip, s);
        s.hot = hot;
        KillTimer(tip, kShowTimer);
        if (hot >= 0 && s.active)
            SetTimer(tip, kShowTimer, static_cast<UINT>(std::max(wasShown ? s.reshow : s.initial, 10)), nullptr);
    } else if ((m.message >= WM_LBUTTONDOWN && m.message <= WM_MBUTTONDBLCLK) || m.message == WM_MOUSELEAVE) {
        // The range covers button releases as well as presses and double clicks.
        KillTimer(tip, kShowTimer);
        Hide(tip, s);
        // Forgetting the tool lets the next move into it start a new wait; after a click it stays
        // remembered.
        if (m.message == WM_MOUSELEAVE) s.hot = -1;
    }
}

LRESULT WatchTools(int code, WPARAM wParam, LPARAM lParam)
{
    // A message can be peeked without removal and pass the hook again later, so it is handled only
    // when it leaves the queue.
    if (code == HC_ACTION && (wParam & PM_REMOVE)) {
        const MSG& m = *reinterpret_cast<const MSG*>(lParam);
        if ((m.message >= WM_MOUSEMOVE && m.message <= WM_MBUTTONDBLCLK) || m.message == WM_MOUSELEAVE) {
            // Works on a copy because Relay sends notifications, and their handlers may add or
            // destroy tips and so change the list. IsWindow then skips any that have gone.
            const std::vector<HWND> tips = tThreadTips.tips;
            for (HWND tip : tips)
                if (auto* s = IsWindow(tip) ? StateOf<TipState>(tip) : nullptr) {
                    const bool watched = std::any_of(s->tools.begin(), s->tools.end(), [&](const Tool& t) {
                        if (!(t.flags & TTF_SUBCLASS)) return false;
                        HWND w = (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.window;
                        return w == m.hwnd || IsChild(w, m.hwnd);
                    });
                    // A move anywhere else may be leaving a tool.
                    if (watched || (m.message == WM_MOUSEMOVE && s->hot >= 0)) Relay(tip, *s, m);
                }
        }
    }
    return CallNextHookEx(tThreadTips.hook, code, wParam, lParam);
}

void Watch(HWND tip, bool on)
{
    auto& tips = tThreadTips.tips;
    const bool listed = std::find(tips.begin(), tips.end(), tip) != tips.end();
    if (on && !listed) tips.push_back(tip);
    if (!on && listed) tips.erase(std::find(tips.begin(), tips.end(), tip));
    // The hook exists exactly while the list has entries: the first tip asks for it and the last
    // one to leave removes it.
    if (!tips.empty() && !tThreadTips.hook)
        tThreadTips.hook = SetWindowsHookExW(WH_GETMESSAGE, WatchTools, nullptr, GetCurrentThreadId());
    if (tips.empty() && tThreadTips.hook) {
        UnhookWindowsHookEx(tThreadTips.hook);
        tThreadTips.hook = nullptr;
    }
}

int FindTool(const TipState& s, const TTTOOLINFOW* info)
{
    if (!info) return -1;
    for (size_t i = 0; i < s.tools.size(); ++i)
        if (s.tools[i].window == info->hwnd && s.tools[i].id == info->uId) return static_cast<int>(i);
    return -1;
}

LRESULT TipProc(HWND tip, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* s = StateOf<TipState>(tip);
    // Messages can arrive before WM_NCCREATE has made the state or after WM_NCDESTROY has dropped
    // it.
    if (!s && message != WM_NCCREATE) return DefWindowProcW(tip, message, wParam, lParam);
    switch (message) {
    case WM_NCCREATE: {
        MakeState<TipState>(tip);
        SetWindowLongPtrW(tip, GWL_EXSTYLE, GetWindowLongPtrW(tip, GWL_EXSTYLE) | WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
        return DefWindowProcW(tip, message, wParam, lParam);
    }
    // Leaves the hook's list while the state still exists.
    case WM_DESTROY: Watch(tip, false); return 0;
    case WM_NCDESTROY: DropState<TipState>(tip); return DefWindowProcW(tip, message, wParam, lParam);
    // Lets the mouse reach the window of this thread beneath the tip, so showing a tip doesn't
    // take the pointer from its tool.
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    // WM_PAINT fills the whole client area, so erasing first would only flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(tip, &ps);
        RECT r{};
        GetClientRect(tip, &r);
        Fill(dc, r, s->back);
        Frame(dc, r, ClassicColour(COLOR_WINDOWFRAME));
        if (s->hot >= 0 && static_cast<size_t>(s->hot) < s->tools.size()) {
            SetTextColor(dc, s->ink);
            const UINT noPrefix = (GetWindowLongPtrW(tip, GWL_STYLE) & TTS_NOPREFIX) ? CT_NOPREFIX : 0;
            DrawControlText(dc, reinterpret_cast<HFONT>(SendMessageW(tip, WM_GETFONT, 0, 0)),
                            s->tools[static_cast<size_t>(s->hot)].text, RECT{4, 2, r.right - 4, r.bottom - 2},
                            CT_LEFT | noPrefix);
        }
        EndPaint(tip, &ps);
        return 0;
    }
    case WM_TIMER:
        if (wParam == kShowTimer)
            Show(tip, *s);
        else if (wParam == kPopTimer)
            Hide(tip, *s);
        return 0;
    case TTM_ADDTOOLW: {
        const auto* info = reinterpret_cast<const TTTOOLINFOW*>(lParam);
        if (!info) return FALSE;
        Tool t;
        t.flags = info->uFlags;
        t.window = info->hwnd;
        t.id = info->uId;
        t.rect = info->rect;
        if (info->lpszText) t.text = info->lpszText;
        // Adding a tool with a known window and id replaces it in place, so the indexes of the
        // others and hot stay right.
        const int existing = FindTool(*s, info);
        if (existing >= 0)
            s->tools[static_cast<size_t>(existing)] = t;
        else
            s->tools.push_back(t);
        if (t.flags & TTF_SUBCLASS) Watch(tip, true);
        return TRUE;
    }
    case TTM_DELTOOLW: {
        const int at = FindTool(*s, reinterpret_cast<const TTTOOLINFOW*>(lParam));
        if (at < 0) return 0;
        if (at == s->hot) {
            // Hide reads the tool through hot, so it must run before the erase below.
            Hide(tip, *s);
            s->hot = -1;
        } else if (at < s->hot) {
            // Erasing tool 1 while tool 3 is hot moves that tool to index 2.
            --s->hot;
        }
        s->tools.erase(s->tools.begin() + at);
        // Other subclassed tools of this tip still need the hook, so it leaves the list only with
        // its last one.
        if (std::none_of(s->tools.begin(), s->tools.end(), [](const Tool& t) { return t.flags & TTF_SUBCLASS; }))
            Watch(tip, false);
        return 0;
    }
    case TTM_UPDATETIPTEXTW: {
        const auto* info = reinterpret_cast<const TTTOOLINFOW*>(lParam);
        const int at = FindTool(*s, info);
        if (at >= 0) s->tools[static_cast<size_t>(at)].text = info->lpszText ? info->lpszText : u"";
        if (at == s->hot) InvalidateRect(tip, nullptr, TRUE);
        return 0;
    }
    case TTM_RELAYEVENT:
        if (lParam) Relay(tip, *s, *reinterpret_cast<const MSG*>(lParam));
        return 0;
    case TTM_ACTIVATE:
        s->active = wParam != 0;
        if (!s->active) {
            KillTimer(tip, kShowTimer);
            Hide(tip, *s);
        }
        return 0;
    case TTM_POP:
        KillTimer(tip, kShowTimer);
        Hide(tip, *s);
        return 0;
    case TTM_SETDELAYTIME: {
        // The delay is a signed 16-bit value, and a negative one asks for the default.
        const int ms = static_cast<short>(LOWORD(lParam));
        switch (wParam) {
        case TTDT_AUTOMATIC:
            s->initial = ms < 0 ? 500 : ms;
            // The ratios agree with the defaults: 500 gives 5000 for autopop and 100 for reshow.
            s->autopop = s->initial * 10;
            s->reshow = s->initial / 5;
            break;
        case TTDT_INITIAL: s->initial = ms < 0 ? 500 : ms; break;
        case TTDT_AUTOPOP: s->autopop = ms < 0 ? 5000 : ms; break;
        case TTDT_RESHOW: s->reshow = ms < 0 ? 100 : ms; break;
        default: break;
        }
        return 0;
    }
    case TTM_GETDELAYTIME: return wParam == TTDT_AUTOPOP ? s->autopop : wParam == TTDT_RESHOW ? s->reshow : s->initial;
    case TTM_SETMAXTIPWIDTH: return std::exchange(s->maxWidth, static_cast<int>(lParam));
    case TTM_GETMAXTIPWIDTH: return s->maxWidth;
    case TTM_SETTIPBKCOLOR:
        s->back = static_cast<COLORREF>(wParam);
        InvalidateRect(tip, nullptr, TRUE);
        return 0;
    case TTM_SETTIPTEXTCOLOR:
        s->ink = static_cast<COLORREF>(wParam);
        InvalidateRect(tip, nullptr, TRUE);
        return 0;
    case TTM_GETTIPBKCOLOR: return s->back;
    case TTM_GETTIPTEXTCOLOR: return s->ink;
    default: return DefWindowProcW(tip, message, wParam, lParam);
    }
}

} // namespace

void RegisterToolTipClass()
{
    // CS_SAVEBITS suits a small, short-lived window: the system can restore what it covered
    // without repainting it.
    RegisterControlClass(u"tooltips_class32", TipProc, CS_SAVEBITS, sizeof(void*));
}

} // namespace user::controls
