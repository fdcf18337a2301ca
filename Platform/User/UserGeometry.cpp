// Showing, moving and sizing windows, points to windows, and the one table
// of system answers.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "UserInternal.h"

namespace user {

namespace {

// Pairs of index and answer, scanned in order by GetSystemMetrics, so a new fixed metric needs
// just a row here. The screen's size is not in the table because it comes from ScreenWidth and
// ScreenHeight; an index found in neither place answers 0.
const int kMetrics[][2] = {
    {SM_CXVSCROLL, 17}, {SM_CYHSCROLL, 17}, {SM_CYCAPTION, 25}, {SM_CXBORDER, 1}, {SM_CYBORDER, 1},
    {SM_CXDLGFRAME, 3}, {SM_CYDLGFRAME, 3}, {SM_CYVTHUMB, 17}, {SM_CXHTHUMB, 17}, {SM_CXICON, 32},
    {SM_CYICON, 32}, {SM_CXCURSOR, 32}, {SM_CYCURSOR, 32}, {SM_CYMENU, 19}, {SM_CYVSCROLL, 17},
    {SM_CXHSCROLL, 17}, {SM_CXMIN, 112}, {SM_CYMIN, 27}, {SM_CXSIZE, 20}, {SM_CYSIZE, 24},
    {SM_CXFRAME, 4}, {SM_CYFRAME, 4}, {SM_CXDOUBLECLK, 4}, {SM_CYDOUBLECLK, 4}, {SM_CXEDGE, 2},
    {SM_CYEDGE, 2}, {SM_CXSMICON, 16}, {SM_CYSMICON, 16}, {SM_CYSMCAPTION, 19}, {SM_CXSMSIZE, 12},
    {SM_CYSMSIZE, 15}, {SM_CXDRAG, 4}, {SM_CYDRAG, 4}, {SM_CMONITORS, 1},
};

void SetFont(LOGFONTW& font, LONG weight)
{
    // Clearing the whole structure first leaves every field not set below at zero and fills the
    // rest of lfFaceName, past the copied name, with zeros.
    std::memset(&font, 0, sizeof font);
    // In a LOGFONT a negative height asks for the height of the characters themselves, a positive
    // one for the height of the cell around them.
    font.lfHeight = -12;
    font.lfWeight = weight;
    font.lfCharSet = DEFAULT_CHARSET;
    const char16_t face[] = u"Arial";
    // std::end of the array lies past its terminating zero, so six units are copied for the five
    // letters and the name ends properly.
    std::copy(std::begin(face), std::end(face), font.lfFaceName);
}

// The list is made on first use and never freed, so a beep during process exit still finds it.
// Callers hold the table lock for as long as they use the reference.
std::vector<UINT>& Beeps()
{
    static std::vector<UINT>* beeps = new std::vector<UINT>;
    return *beeps;
}

// Moves and sizes under the rules of SetWindowPos; the caller sends the
// messages.
void Place(Window& w, const RECT& rect)
{
    w.rect = rect;
    ComputeClient(w);
    // Only a top-level that already has a store gets it brought into line with its new size here.
    // One without a store gets it in SetWindowPos, when it is shown.
    if (!w.parent && !w.messageOnly && w.store) EnsureStore(w);
}

} // namespace

// Asks the window for its client area. The rectangle is copied under the lock, WM_NCCALCSIZE is
// sent without it because window procedures must run unlocked, and the answer is stored under the
// lock again.
void RecalcClient(HWND window)
{
    auto w = Find(window);
    if (!w) return;
    RECT rect;
    {
        Guard held(TableLock());
        rect = w->rect;
    }
    RECT calc[3] = {rect, rect, rect};
    SendMessageW(window, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&calc[0]));
    Guard held(TableLock());
    // The answer comes in the units of the window's rectangle and is kept relative to the window's
    // corner. With a corner at (100, 50) and an answer of {104, 79, 296, 196} the client becomes
    // {4, 29, 196, 146}. The std::max turns an inverted answer into an empty area, never one of
    // negative width or height.
    w->client = RECT{calc[0].left - rect.left, calc[0].top - rect.top, std::max(calc[0].left, calc[0].right) - rect.left,
                     std::max(calc[0].top, calc[0].bottom) - rect.top};
}

// A window counts as visible only when it and each ancestor have WS_VISIBLE. A message-only window
// or a parent that is no longer in the table makes the answer false.
bool VisibleChain(const Window& window)
{
    const Window* w = &window;
    std::shared_ptr<Window> hold;
    for (;;) {
        if (!(w->style & WS_VISIBLE) || w->messageOnly) return false;
        if (!w->parent) return true;
        // The reference keeps the ancestor alive while `w` points into it. The new parent is
        // looked up before the old reference is dropped, so w->parent is still readable here.
        hold = Find(w->parent);
        if (!hold) return false;
        w = hold.get();
    }
}

} // namespace user

using namespace user;

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN: return ScreenWidth();
    case SM_CYSCREEN: return ScreenHeight();
    // The height left under a caption, 25 being the SM_CYCAPTION of the table: a screen 768 high
    // answers 743.
    case SM_CYFULLSCREEN: return ScreenHeight() - 25;
    case SM_REMOTESESSION: return 0;
    default:
        for (const auto& m : kMetrics)
            if (m[0] == index) return m[1];
        return 0;
    }
}

namespace {
// The desktop's screen-saver switch as this process sees it: on until the
// process turns it off.
std::atomic<bool> g_screenSaverActive{true};
} // namespace

// Answers a handful of actions and returns FALSE for the others. The setter takes its argument in
// `parameter`, so it is handled before the null test on `value`; the getters after that test write
// through `value` and rely on it.
BOOL SystemParametersInfoW(UINT action, UINT parameter, void* value, UINT)
{
    if (action == SPI_SETSCREENSAVEACTIVE) {
        // The switch is remembered for the getter below and also passed to the back end, which may
        // act on it or ignore it.
        g_screenSaverActive = parameter != 0;
        user::TheBackend().AllowScreenSaver(parameter != 0);
        return TRUE;
    }
    if (value == nullptr) return FALSE;
    if (action == SPI_GETSCREENSAVEACTIVE) {
        *static_cast<BOOL*>(value) = g_screenSaverActive ? TRUE : FALSE;
        return TRUE;
    }
    if (action == SPI_GETWORKAREA) {
        *static_cast<RECT*>(value) = RECT{0, 0, ScreenWidth(), ScreenHeight()};
        return TRUE;
    }
    if (action == SPI_GETNONCLIENTMETRICS) {
        auto* m = static_cast<NONCLIENTMETRICSW*>(value);
        // The size is saved because the clearing below wipes cbSize along with the rest.
        const UINT size = m->cbSize;
        if (size != 500 && size != 504) return FALSE;
        // Just the bytes the caller declared are cleared. Using the size of the structure as
        // compiled here could write past the end of a caller's 500-byte one.
        std::memset(m, 0, size);
        m->cbSize = size;
        m->iBorderWidth = 1;
        m->iScrollWidth = 17;
        m->iScrollHeight = 17;
        m->iCaptionWidth = GetSystemMetrics(SM_CXSIZE);
        m->iCaptionHeight = GetSystemMetrics(SM_CYSIZE);
        SetFont(m->lfCaptionFont, FW_BOLD);
        m->iSmCaptionWidth = 12;
        m->iSmCaptionHeight = 15;
        SetFont(m->lfSmCaptionFont, FW_BOLD);
        m->iMenuWidth = 18;
        m->iMenuHeight = 18;
        SetFont(m->lfMenuFont, FW_NORMAL);
        SetFont(m->lfStatusFont, FW_NORMAL);
        SetFont(m->lfMessageFont, FW_NORMAL);
        return TRUE;
    }
    return FALSE;
}

// Makes no sound: the type is appended to a list, in order and with repeats, which RecordedBeeps
// hands out.
BOOL MessageBeep(UINT type)
{
    Guard held(TableLock());
    Beeps().push_back(type);
    return TRUE;
}

// Returns a copy taken under the lock, so the caller can walk it while other threads go on
// beeping.
std::vector<UINT> Discaro::User::RecordedBeeps()
{
    Guard held(TableLock());
    return Beeps();
}

// Finds the frame's thickness by giving a scratch window of 1000 by 1000 the same styles and
// letting ComputeClient lay it out. If that yields a client of {4, 29, 996, 996}, a wanted client
// of {0, 0, 200, 100} grows to {-4, -29, 204, 104}. The frame is the default one for the styles;
// no window is asked, and the menu argument is not used.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL, DWORD exStyle)
{
    if (rect == nullptr) return FALSE;
    Window probe;
    probe.style = style;
    probe.exStyle = exStyle;
    probe.rect = RECT{0, 0, 1000, 1000};
    ComputeClient(probe);
    rect->left -= probe.client.left;
    rect->top -= probe.client.top;
    rect->right += 1000 - probe.client.right;
    rect->bottom += 1000 - probe.client.bottom;
    return TRUE;
}

// Works in stages: settle the position with the window, change rectangle and visibility under the
// locks, ask for the client area, reorder, invalidate, tell the back end, then pass on activation,
// focus and capture. Each message goes out with the table lock released, so the window can change
// or vanish between stages.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    auto w = Find(window);
    if (!w) return FALSE;
    WINDOWPOS pos{window, insertAfter, x, y, width, height, flags};
    {
        Guard held(TableLock());
        // Filling in the current values lets the handler of WM_WINDOWPOSCHANGING see the real
        // position, and the code below needs no test of these flags. A window at {10, 20, 110, 70}
        // with both flags set gets x 10, y 20, cx 100 and cy 50, whatever the caller passed.
        if (flags & SWP_NOMOVE) {
            pos.x = w->rect.left;
            pos.y = w->rect.top;
        }
        if (flags & SWP_NOSIZE) {
            pos.cx = w->rect.right - w->rect.left;
            pos.cy = w->rect.bottom - w->rect.top;
        }
    }
    SendMessageW(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    // The handler may have edited the structure, so from here on the flags and the position are
    // taken from it and not from the arguments.
    flags = pos.flags;
    RECT oldRect{}, newRect{};
    bool wasVisible = false, isVisible = false, moved = false, sized = false, frameChanged = false;
    bool showing = false, hiding = false;
    {
        // A top-level's store may be replaced: not while a DC draws into it.
        // (The window the lock is in is held apart from `w`, looked up again.)
        const std::shared_ptr<Window> placed = w;
        std::lock_guard<std::recursive_mutex> drawing(placed->drawing);
        Guard held(TableLock());
        // The handler may have destroyed the window, so it is looked up again now that the lock is
        // held.
        w = Find(window);
        if (!w) return FALSE;
        oldRect = w->rect;
        wasVisible = (w->style & WS_VISIBLE) != 0;
        // A negative width or height is taken as 0: x 10 with cx -5 gives left 10 and right 10.
        newRect = RECT{pos.x, pos.y, pos.x + std::max(0, pos.cx), pos.y + std::max(0, pos.cy)};
        moved = newRect.left != oldRect.left || newRect.top != oldRect.top;
        sized = (newRect.right - newRect.left) != (oldRect.right - oldRect.left) ||
            (newRect.bottom - newRect.top) != (oldRect.bottom - oldRect.top);
        Place(*w, newRect);
        // `showing` and `hiding` record real changes only. Showing a window that is already
        // visible sets neither, so the notices and the activation below do not repeat.
        if ((flags & SWP_SHOWWINDOW) && !wasVisible) {
            w->style |= WS_VISIBLE;
            showing = true;
        }
        if ((flags & SWP_HIDEWINDOW) && wasVisible) {
            w->style &= ~WS_VISIBLE;
            hiding = true;
        }
        isVisible = (w->style & WS_VISIBLE) != 0;
    }
    if (sized || (flags & SWP_FRAMECHANGED)) {
        const RECT before = w->client;
        RecalcClient(window);
        Guard held(TableLock());
        frameChanged = (flags & SWP_FRAMECHANGED) != 0 || std::memcmp(&before, &w->client, sizeof before) != 0;
    }
    if (!(flags & SWP_NOZORDER)) {
        Guard held(TableLock());
        std::vector<HWND>* siblings = w->parent ? &Find(w->parent)->children : nullptr;
        if (siblings) {
            siblings->erase(std::remove(siblings->begin(), siblings->end(), window), siblings->end());
            if (insertAfter == HWND_BOTTOM)
                siblings->push_back(window);
            else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)
                siblings->insert(siblings->begin(), window);
            else {
                // The list runs front to back, so "after" means just behind: C placed after A
                // turns A, B, C into A, C, B. The window was taken out before the search, which
                // keeps the iterator valid; an unknown sibling puts it at the front.
                auto it = std::find(siblings->begin(), siblings->end(), insertAfter);
                siblings->insert(it == siblings->end() ? siblings->begin() : it + 1, window);
            }
        }
    }
    if (!(flags & SWP_NOZORDER) && !w->parent && !w->messageOnly && insertAfter != HWND_BOTTOM) BringWindowToTop(window);

    const bool redraw = !(flags & SWP_NOREDRAW);
    if (w->parent && redraw && (moved || sized || showing || hiding || frameChanged)) {
        // Both places need repainting in the parent: the old one uncovers what lay beneath, the
        // new one is now covered.
        if (wasVisible || showing) InvalidateParentArea(*w, oldRect);
        if (isVisible) InvalidateParentArea(*w, newRect);
    }
    if (isVisible && redraw && (sized || showing || frameChanged))
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    if (!w->parent && !w->messageOnly) {
        // The drawing lock comes before the table lock, the order the window structure demands.
        // The store is made before the back end hears that the window is shown.
        std::lock_guard<std::recursive_mutex> drawing(w->drawing);
        Guard held(TableLock());
        if (showing || isVisible) EnsureStore(*w);
    }
    if (!w->parent && !w->messageOnly) {
        if (showing) TheBackend().Shown(window, newRect, true);
        if (hiding) TheBackend().Shown(window, newRect, false);
        // A window that appears and moves in one call is reported once, by Shown, which already
        // carries the new rectangle.
        if ((moved || sized) && isVisible && !showing) TheBackend().Moved(window, newRect);
    }
    // The active window hidden hands the activation (and the keys) on, as
    // the system does: otherwise a box ended over another box left the
    // keys with the disabled owner.
    if (hiding && !w->parent && GetActiveWindow() == window)
        if (HWND next = NextActiveAfter(window)) SetActiveWindow(next);
    if (showing || hiding) {
        // Keys must not keep going to a hidden window: focus in it or in one of its descendants
        // moves to the parent, or to nothing for a top-level. Capture is dropped on the same
        // terms.
        if (hiding && (GetFocus() == window || IsChild(window, GetFocus()))) SetFocus(w->parent ? w->parent : nullptr);
        if (hiding && GetCapture() && (GetCapture() == window || IsChild(window, GetCapture()))) ReleaseCapture();
    }
    pos.flags = flags;
    SendMessageW(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    // Activation comes last, so the window has heard of its new position before it gets the
    // activation messages.
    if (showing && !w->parent && !(flags & SWP_NOACTIVATE)) SetActiveWindow(window);
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint)
{
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// A child only moves to the front of its parent's list. A top-level takes the windows it owns
// along, and the back end is then told of each visible one.
BOOL BringWindowToTop(HWND window)
{
    // Collected under the lock, reported after its release, so the back end's Raised is not called
    // from inside this function's locked part.
    std::vector<HWND> raised;
    {
        Guard held(TableLock());
        auto w = Find(window);
        if (!w || w->messageOnly) return FALSE;
        if (w->parent) {
            auto& siblings = Find(w->parent)->children;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
            siblings.insert(siblings.begin(), window);
            return TRUE;
        }
        // The windows it owns stay in front of it, in their order, as a
        // window manager keeps the dialogs of a window above it.
        auto& tops = TopLevelOrder();
        std::vector<HWND> owned;
        for (HWND t : tops) {
            if (t == window) continue;
            // The whole owner chain is followed, so a dialog owned by another dialog of the window
            // comes along too.
            for (auto o = Find(t); o && o->owner; o = Find(o->owner))
                if (o->owner == window) {
                    owned.push_back(t);
                    break;
                }
        }
        tops.erase(std::remove_if(tops.begin(), tops.end(),
                                  [&](HWND t) { return t == window || std::find(owned.begin(), owned.end(), t) != owned.end(); }),
                   tops.end());
        tops.insert(tops.begin(), window);
        // With D1 and D2 owned by W, the order D2, X, D1, W becomes D2, D1, W, X: the owned
        // windows keep their own order in front of their owner.
        tops.insert(tops.begin(), owned.begin(), owned.end());
        if (w->style & WS_VISIBLE) raised.push_back(window);
        // Raised from the back forward, W, D1, D2 in that example, so the last one raised is the
        // one that ends in front.
        for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
            auto o = Find(*it);
            if (o && (o->style & WS_VISIBLE)) raised.push_back(*it);
        }
    }
    for (HWND top : raised) TheBackend().Raised(top);
    return TRUE;
}

// Tells whether the window was visible before the call, so showing a hidden window returns FALSE
// although it worked.
BOOL ShowWindow(HWND window, int command)
{
    auto w = Find(window);
    if (!w) return FALSE;
    const bool wasVisible = (w->style & WS_VISIBLE) != 0;
    switch (command) {
    case SW_HIDE:
        if (!wasVisible) return FALSE;
        SendMessageW(window, WM_SHOWWINDOW, FALSE, 0);
        SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return TRUE;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
        return SysCommand(window, SC_MINIMIZE, 0) == 0 && wasVisible;
    case SW_MAXIMIZE:
        SysCommand(window, SC_MAXIMIZE, 0);
        return wasVisible;
    case SW_RESTORE:
        SysCommand(window, SC_RESTORE, 0);
        return wasVisible;
    // Any command not named above just shows the window. It is activated unless it is a child or
    // the command is one of the two that ask for no activation.
    default:
        if (wasVisible) return TRUE;
        SendMessageW(window, WM_SHOWWINDOW, TRUE, 0);
        SetWindowPos(window, nullptr, 0, 0, 0, 0,
                     SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER |
                         ((command == SW_SHOWNA || command == SW_SHOWNOACTIVATE || w->parent) ? SWP_NOACTIVATE : 0));
        return FALSE;
    }
}

BOOL IsIconic(HWND window)
{
    auto w = Find(window);
    return w && w->minimized;
}

BOOL IsZoomed(HWND window)
{
    auto w = Find(window);
    return w && w->maximized;
}

namespace {

// Left and top edges belong to the window, right and bottom do not, so neighbours sharing an edge
// never both claim a point. A shaped window must also have the point in its region, which is kept
// relative to the window's corner.
bool Contains(const Window& w, POINT inParent)
{
    if (inParent.x < w.rect.left || inParent.x >= w.rect.right || inParent.y < w.rect.top || inParent.y >= w.rect.bottom)
        return false;
    return !w.region || PtInRegion(w.region, inParent.x - w.rect.left, inParent.y - w.rect.top);
}

// The deepest visible, enabled window under a point given in the parent's
// client units.
HWND Deepest(const Window& w, POINT inParent)
{
    // A child's rectangle is in its parent's client units and the client area in window units, so
    // both offsets come off: (150, 90) in a window at (100, 50) with its client at (4, 29) becomes
    // (46, 11).
    POINT inClient{inParent.x - w.rect.left - w.client.left, inParent.y - w.rect.top - w.client.top};
    if (inClient.x >= 0 && inClient.y >= 0 && inClient.x < w.client.right - w.client.left &&
        inClient.y < w.client.bottom - w.client.top) {
        // Children are stored front first, so the first match is the one on top and the search
        // never returns to its siblings. A point on the frame, or over no suitable child, belongs
        // to the window itself.
        for (HWND c : w.children) {
            auto child = Find(c);
            if (child && (child->style & WS_VISIBLE) && !(child->style & WS_DISABLED) &&
                !(child->exStyle & WS_EX_TRANSPARENT) && Contains(*child, inClient))
                return Deepest(*child, inClient);
        }
    }
    return w.handle;
}

// The visible, enabled children of a window under a point given in the
// window's parent's units, front of the z-order first, with the point in
// the window's client units.
std::vector<HWND> ChildrenUnder(HWND window, POINT inParent, POINT& inClient)
{
    // Handles are collected under the lock and returned by value, so that HitBelow can send
    // messages to the windows without holding it.
    Guard held(TableLock());
    std::vector<HWND> under;
    auto w = Find(window);
    if (!w) return under;
    inClient = POINT{inParent.x - w->rect.left - w->client.left, inParent.y - w->rect.top - w->client.top};
    if (inClient.x < 0 || inClient.y < 0 || inClient.x >= w->client.right - w->client.left ||
        inClient.y >= w->client.bottom - w->client.top)
        return under;
    for (HWND c : w->children) {
        auto child = Find(c);
        if (child && (child->style & WS_VISIBLE) && !(child->style & WS_DISABLED) &&
            !(child->exStyle & WS_EX_TRANSPARENT) && Contains(*child, inClient))
            under.push_back(c);
    }
    return under;
}

bool OfThisThread(HWND window)
{
    Guard held(TableLock());
    auto w = Find(window);
    return w && w->thread == &Current();
}

// The window under a point in `window`'s parent's units that takes it: the
// deepest one first; a window of this thread answering HTTRANSPARENT hands
// the point to the next window beneath it (its siblings below, then its
// parent). Null when every window there is transparent. Windows of other
// threads are not asked and take the point.
HWND HitBelow(HWND window, POINT inParent, POINT screen, LRESULT& hit)
{
    POINT inClient{};
    // The point is passed down in this window's client units, which are what a child's rectangle
    // is measured in. A transparent child leaves its code in `hit`, but the next window asked
    // overwrites it.
    for (HWND child : ChildrenUnder(window, inParent, inClient))
        if (HWND found = HitBelow(child, inClient, screen, hit)) return found;
    if (!OfThisThread(window)) {
        hit = HTCLIENT;
        return window;
    }
    hit = SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
    return hit == HTTRANSPARENT ? nullptr : window;
}

} // namespace

// Holds the lock throughout and sends no messages, which is why QueueInput can call it while
// holding the lock itself. TopLevels runs back to front, hence the reverse walk.
HWND user::TopmostUnder(POINT point)
{
    Guard held(TableLock());
    std::vector<HWND> tops = TopLevels();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        auto w = Find(*it);
        if (w && (w->style & WS_VISIBLE) && Contains(*w, point)) return Deepest(*w, point);
    }
    return nullptr;
}

HWND user::HitWindow(POINT screen, LRESULT* hit)
{
    LRESULT code = HTNOWHERE;
    std::vector<HWND> tops = TopLevels();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        // The lock covers only this geometry test. It has to be free again before HitBelow sends
        // WM_NCHITTEST.
        bool under = false;
        {
            Guard held(TableLock());
            auto w = Find(*it);
            under = w && (w->style & WS_VISIBLE) && Contains(*w, screen);
        }
        if (!under) continue;
        if (!IsWindowEnabled(*it)) {
            // A disabled window takes the point itself (and refuses it):
            // nothing of it answers, nothing beneath gets it.
            if (hit) *hit = HTERROR;
            return *it;
        }
        // A null answer means everything under the point in this top-level was transparent, so the
        // search goes on with the top-level behind it.
        if (HWND found = HitBelow(*it, screen, screen, code)) {
            if (hit) *hit = code;
            return found;
        }
    }
    if (hit) *hit = HTNOWHERE;
    return nullptr;
}

HWND WindowFromPoint(POINT point)
{
    return HitWindow(point, nullptr);
}

// Looks at direct children only and asks none of them; hidden and disabled ones count as well. The
// point is in client units: outside the client area the answer is null, inside but over no child
// it is the parent.
HWND ChildWindowFromPoint(HWND parent, POINT point)
{
    Guard held(TableLock());
    auto w = Find(parent);
    if (!w) return nullptr;
    RECT client{};
    GetClientRect(parent, &client);
    if (point.x < 0 || point.y < 0 || point.x >= client.right || point.y >= client.bottom) return nullptr;
    for (HWND c : w->children) {
        auto child = Find(c);
        if (child && Contains(*child, point)) return c;
    }
    return parent;
}
