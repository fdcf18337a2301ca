// The message core: a queue per thread, sends (served inside the target's
// loops), posts, timers, hooks, the waits of loops, and raw input routed
// when its thread takes it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Events/EventsWait.h"
#include "UserInternal.h"

using Discaro::Events::Clock;

namespace user {

namespace {

// Maps a thread's id to its state, under the table lock. The map is never destroyed, so a thread
// ending late in the process can still take itself out in ~Holder.
std::unordered_map<DWORD, ThreadState*>& Threads()
{
    static auto* threads = new std::unordered_map<DWORD, ThreadState*>;
    return *threads;
}

// One capture for the whole process, whichever thread set it, guarded by the table lock like the
// variables that follow.
HWND gCapture = nullptr;
// The top-level last activated by any thread. QueueInput gives key input to its thread; clearing
// the active window leaves this value as it was.
HWND gForeground = nullptr;
// Moves as soon as pointer input arrives in QueueInput, whereas the key table below moves only
// when Route handles the input.
POINT gCursor{0, 0};
// The keys as routed so far, for the whole process: 0x8000 while a key is down, otherwise 0. Each
// thread also has its own table, which follows the messages it has taken.
short gKeys[256] = {};
std::uintptr_t gNextHook = 0x30003;

} // namespace

// A bare pointer beside tHolder, so that Current() can test it cheaply on each call; the holder
// does the cleaning up.
__attribute__((tls_model("initial-exec"))) thread_local ThreadState* tState = nullptr;

namespace {

// A thread's state lives as long as the thread; pending sends to it fail
// when it ends.
struct Holder {
    ThreadState* state = nullptr;
    // Order matters here. Under the lock the state leaves the map, its pending sends are failed
    // and its windows go, so that no other thread can reach it through them. Only then are the
    // wake event closed and the state freed.
    ~Holder()
    {
        if (!state) return;
        {
            Guard held(TableLock());
            Threads().erase(state->id);
            for (auto& sent : state->incoming) {
                // `done` without `replied` marks a failed send: the waiting sender wakes, sees the
                // loop is over and returns 0.
                sent->done = true;
                if (sent->sender) WakeThread(*sent->sender);
            }
            state->incoming.clear();
            // Its windows go with it, as the system's did; nobody is left to
            // hear their destruction messages.
            ForgetWindowsOf(state);
        }
        Clock::LeaveThread();
        CloseHandle(state->wake);
        tState = nullptr;
        delete state;
    }
};
thread_local Holder tHolder;

// Filter for posted messages. A range of 0 to 0 accepts every message; a handle of -1 accepts only
// messages without a window; null accepts all; any other handle accepts that window and its
// descendants.
bool Matches(const MSG& m, HWND window, UINT minimum, UINT maximum)
{
    if (minimum != 0 || maximum != 0) {
        if (m.message < minimum || m.message > maximum) return false;
    }
    if (window == reinterpret_cast<HWND>(-1)) return m.hwnd == nullptr;
    if (window == nullptr) return true;
    return m.hwnd == window || IsChild(window, m.hwnd);
}

// The same range rule for messages that are made on demand, such as WM_PAINT and WM_TIMER, asked
// before there is a message to test.
bool InRange(UINT message, UINT minimum, UINT maximum)
{
    return (minimum == 0 && maximum == 0) || (message >= minimum && message <= maximum);
}

// The newest hook of a kind, or null.
inline HOOKPROC NewestHook(ThreadState& thread, int kind)
{
    // The count lets a thread without hooks skip the lock on each dispatch. It must therefore
    // change together with the hook list, as installing and removing a hook do.
    if (__builtin_expect(thread.hookCount.load(std::memory_order_acquire) == 0, 1)) return nullptr;
    Guard held(TableLock());
    for (std::size_t i = thread.hooks.size(); i-- > 0;)
        if (thread.hooks[i].kind == kind && !thread.hooks[i].removed) return thread.hooks[i].procedure;
    return nullptr;
}

LRESULT CallProcedureOf(Window* w, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // WH_CALLWNDPROC hooks see the message before the window does; each
    // passes it on with CallNextHookEx. The procedure is read after them, so
    // a hook that subclasses a window being made takes its first message.
    if (HOOKPROC hook = NewestHook(*w->thread, WH_CALLWNDPROC)) {
        CWPSTRUCT cwp{lParam, wParam, message, window};
        hook(HC_ACTION, 0, reinterpret_cast<LPARAM>(&cwp));
    }
    const WNDPROC procedure = w->procedure.load(std::memory_order_acquire);
    return procedure(window, message, wParam, lParam);
}

// A window that is already gone answers 0, the result a sender then sees.
LRESULT CallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = FindCached(window);
    return w ? CallProcedureOf(w, window, message, wParam, lParam) : 0;
}

// Serves sends from other threads; true when one was served.
bool ServeIncoming(ThreadState& thread)
{
    bool served = false;
    // Runs until the queue is empty, so sends that arrive while one is being handled are served in
    // the same call.
    for (;;) {
        std::shared_ptr<SentMessage> sent;
        {
            Guard held(TableLock());
            if (thread.incoming.empty()) return served;
            sent = thread.incoming.front();
            thread.incoming.pop_front();
            // While a send is on this stack, InSendMessage and ReplyMessage called from its
            // handler can find it. Handlers may serve further sends themselves, so the innermost
            // is at the back.
            thread.serving.push_back(sent);
        }
        const LRESULT result = CallProcedure(sent->window, sent->message, sent->wParam, sent->lParam);
        {
            Guard held(TableLock());
            thread.serving.pop_back();
            // If the handler already answered through ReplyMessage, that answer stands and the
            // procedure's return value is dropped.
            if (!sent->replied) {
                sent->result = result;
                sent->replied = true;
            }
            sent->done = true;
            if (sent->sender && !sent->notify) WakeThread(*sent->sender);
        }
        served = true;
    }
}

// The hook gets a pointer to the message itself, so it can change what the loop receives. Its
// first argument tells whether the message is being removed or only looked at.
void RunGetMessageHooks(ThreadState& thread, MSG* message, UINT remove)
{
    if (HOOKPROC hook = NewestHook(thread, WH_GETMESSAGE)) hook(HC_ACTION, remove & PM_REMOVE, reinterpret_cast<LPARAM>(message));
}

// The non-client button messages are spaced the same way, so this serves both sets: from
// WM_LBUTTONUP, 0x202, the right button gives 0x205 and the middle one 0x208.
UINT Shifted(UINT base, int button)
{
    // WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN are three apart.
    return base + (button == VK_RBUTTON ? 3 : button == VK_MBUTTON ? 6 : 0);
}

WPARAM MouseKeys()
{
    Guard held(TableLock());
    WPARAM keys = 0;
    if (gKeys[VK_LBUTTON] & 0x8000) keys |= MK_LBUTTON;
    if (gKeys[VK_RBUTTON] & 0x8000) keys |= MK_RBUTTON;
    if (gKeys[VK_MBUTTON] & 0x8000) keys |= MK_MBUTTON;
    if (gKeys[VK_SHIFT] & 0x8000) keys |= MK_SHIFT;
    if (gKeys[VK_CONTROL] & 0x8000) keys |= MK_CONTROL;
    return keys;
}

// Ends the thread's one tracking request when the pointer is no longer in the tracked part of the
// tracked window. With the client area of A tracked, moving onto A's caption already posts
// WM_MOUSELEAVE. The request is cleared with it, so the window must ask again; a null target means
// the pointer is over nothing.
void PostLeave(ThreadState& thread, HWND target, bool client)
{
    Guard held(TableLock());
    if (!thread.tracked) return;
    const bool trackedNonClient = (thread.trackFlags & TME_NONCLIENT) != 0;
    if (thread.tracked == target && trackedNonClient == !client) return;
    MSG m{thread.tracked, static_cast<UINT>(trackedNonClient ? WM_NCMOUSELEAVE : WM_MOUSELEAVE), 0, 0, GetTickCount(), gCursor};
    thread.tracked = nullptr;
    thread.trackFlags = 0;
    thread.posted.push_back(m);
}

// The time of a posted message: the coarse clock is enough for a stamp and
// far cheaper to read than the waits' own.
DWORD Stamp()
{
    return static_cast<DWORD>(Clock::Coarse());
}

// Input taken from the queue moves the thread's keys (lock held).
void TakeKeyChange(ThreadState& thread, KeyChange change)
{
    if (change.key) thread.keys[change.key] = change.down ? static_cast<short>(0x8000) : 0;
}


// Turns raw input into the message its window gets; false when it goes
// nowhere. `change` is what the input does to the thread's keys once the
// message is taken.
bool Route(ThreadState& thread, const RawInput& raw, MSG& out, KeyChange& change)
{
    // The change is filled in before any return, because Fetch applies it to the thread's keys
    // even when Route finds no window for the input.
    change = KeyChange{};
    if (raw.kind == RawInput::Button) change = KeyChange{static_cast<std::uint8_t>(raw.button & 0xFF), raw.down};
    if (raw.kind == RawInput::Key) change = KeyChange{static_cast<std::uint8_t>(raw.key & 0xFF), raw.down};
    if (change.key) {
        // The keys' state moves with the input as it is routed, not as it
        // arrives: a click made with Shift held is a shifted click even
        // when Shift's release came in before the click was routed.
        Guard held(TableLock());
        gKeys[change.key] = raw.down ? static_cast<short>(0x8000) : 0;
    }
    out = MSG{};
    out.time = raw.time;
    out.pt = CursorPoint();
    if (raw.kind == RawInput::Key || raw.kind == RawInput::Char) {
        // Keys go to the focus, or to the active window when nothing has the focus. In that second
        // case the messages below are the system-key kind, whether or not Alt is down.
        HWND target = thread.focus ? thread.focus : thread.active;
        if (!target) return false;
        out.hwnd = target;
        if (raw.kind == RawInput::Char) {
            out.message = WM_CHAR;
            out.wParam = static_cast<WPARAM>(raw.key);
            out.lParam = 1;
            return true;
        }
        const bool alt = (gKeys[VK_MENU] & 0x8000) != 0 || raw.key == VK_F10;
        out.message = raw.down ? (alt || !thread.focus ? WM_SYSKEYDOWN : WM_KEYDOWN)
                               : (alt || !thread.focus ? WM_SYSKEYUP : WM_KEYUP);
        out.wParam = static_cast<WPARAM>(raw.key);
        // A press carries a repeat count of 1. A release adds the two top bits of the key data:
        // the key was down before, and it is now going up.
        out.lParam = raw.down ? 1 : static_cast<LPARAM>(0xC0000001u);
        return true;
    }
    HWND capture;
    {
        Guard held(TableLock());
        capture = gCapture;
    }
    LRESULT answer = HTCLIENT;
    // With a capture no hit test is made and the code stays HTCLIENT. The holder then gets client
    // messages even for points outside it, with coordinates that may be negative or past its size.
    HWND target = capture ? capture : HitWindow(raw.point, &answer);
    if (!target) {
        // The pointer is over no window, so a tracked window still gets its leave although the
        // input itself goes nowhere.
        PostLeave(thread, nullptr, true);
        return false;
    }
    // A window of another thread was not asked on the way.
    if (!capture && Find(target) && Find(target)->thread != &thread)
        answer = SendMessageW(target, WM_NCHITTEST, 0, MAKELPARAM(raw.point.x, raw.point.y));
    const int hit = static_cast<int>(answer);
    // The messages sent so far may have destroyed the target.
    if (!IsWindow(target)) return false;
    const bool client = hit == HTCLIENT;
    // Posted now, while Fetch queues the routed message after Route returns, so the old window
    // hears of the leave before the new one hears of the pointer.
    PostLeave(thread, target, client);
    thread.lastMouseWindow = target;
    thread.lastMouseHit = hit;
    POINT local = raw.point;
    ScreenToClient(target, &local);
    out.hwnd = target;
    out.pt = raw.point;
    if (raw.kind == RawInput::Move) {
        if (!capture)
            SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(hit, WM_MOUSEMOVE));
        out.message = client ? WM_MOUSEMOVE : WM_NCMOUSEMOVE;
    } else if (raw.kind == RawInput::Wheel) {
        // The wheel goes to the focus, and to the window under the pointer only when there is
        // none. It returns at once because it carries screen coordinates and its own form of
        // wParam.
        HWND focus = thread.focus ? thread.focus : target;
        out.hwnd = focus;
        out.message = WM_MOUSEWHEEL;
        out.wParam = MAKEWPARAM(MouseKeys(), static_cast<short>(raw.key));
        out.lParam = MAKELPARAM(raw.point.x, raw.point.y);
        return true;
    } else {
        UINT message = client ? Shifted(raw.down ? WM_LBUTTONDOWN : WM_LBUTTONUP, raw.button)
                              : Shifted(raw.down ? WM_NCLBUTTONDOWN : WM_NCLBUTTONUP, raw.button);
        if (raw.down) {
            if (IsWindowEnabled(target) == FALSE) {
                // A click on a window disabled by a modal box of its own
                // brings that box to the front and to the keyboard.
                if (HWND box = EnabledPopupOf(GetAncestor(target, GA_ROOT))) SetActiveWindow(box);
                return false;
            }
            HWND top = GetAncestor(target, GA_ROOT);
            // Asked only when the click falls in a top-level that is not active yet. The answer
            // decides two things apart: whether to activate, and whether the click is swallowed.
            if (!capture && top != thread.active) {
                const LRESULT how = SendMessageW(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                                                 MAKELPARAM(hit, message));
                if (how == MA_ACTIVATE || how == MA_ACTIVATEANDEAT) SetActiveWindow(top);
                if (how == MA_ACTIVATEANDEAT || how == MA_NOACTIVATEANDEAT) return false;
            }
            if (!capture)
                SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(hit, message));
            const UINT doubleClickTime = GetDoubleClickTime();
            // Client double clicks need the class style CS_DBLCLKS; on the frame they are made for
            // every window.
            const bool dblclks = (GetClassLongPtrW(target, GCL_STYLE) & CS_DBLCLKS) != 0 || !client;
            // A second press counts as a double click when button and window match, at most 500 ms
            // have passed and each coordinate moved by at most 4 / 2 = 2 pixels. The unsigned
            // difference of the times stays right when the tick count wraps.
            if (dblclks && thread.lastDown == message && thread.lastDownWindow == target &&
                raw.time - thread.lastDownTime <= doubleClickTime &&
                std::abs(raw.point.x - thread.lastDownPoint.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                std::abs(raw.point.y - thread.lastDownPoint.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2) {
                // Forgetting the first press makes a third quick click start afresh, so three
                // clicks give down, double click, down.
                thread.lastDown = 0;
                message += 2; // the DBLCLK message follows the UP one
            } else {
                thread.lastDown = message;
                thread.lastDownWindow = target;
                thread.lastDownTime = raw.time;
                thread.lastDownPoint = raw.point;
            }
        }
        out.message = message;
    }
    // Client messages carry the held buttons and keys with client coordinates; non-client ones
    // carry the hit-test code with screen coordinates.
    if (client) {
        out.wParam = MouseKeys();
        out.lParam = MAKELPARAM(local.x, local.y);
    } else {
        out.wParam = static_cast<WPARAM>(hit);
        out.lParam = MAKELPARAM(raw.point.x, raw.point.y);
    }
    return true;
}

// The window of this thread that needs painting first (parents before
// children, front to back), or null. The table lock is held: every look at
// a message queue walks the windows, so the walk takes no lock and no
// reference of its own per window.
HWND FindPaint(ThreadState& thread, HWND filter)
{
    const std::vector<HWND>& tops = TopLevelOrder();
    // Filled from back to front, so the frontmost top-level is popped first. Children are pushed
    // in reverse for the same reason.
    std::vector<HWND> stack(tops.rbegin(), tops.rend());
    while (!stack.empty()) {
        HWND h = stack.back();
        stack.pop_back();
        const Window* w = FindLocked(h);
        // A hidden window is dropped together with its children, which are never pushed. A visible
        // window of another thread is not returned, but the walk still goes through it to its
        // children.
        if (!w || !(w->style & WS_VISIBLE)) continue;
        if (w->thread == &thread && NeedsPaint(*w) &&
            (filter == nullptr || filter == h || IsChild(filter, h)))
            return h;
        for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) stack.push_back(*it);
    }
    return nullptr;
}

// The largest value stands for "no timer", so callers can take a minimum with other deadlines
// without a special case.
std::uint64_t NextDue(const ThreadState& thread)
{
    std::uint64_t due = UINT64_MAX;
    for (const Timer& t : thread.timers) due = std::min(due, t.due);
    return due;
}

// Posts the messages of watched descriptors that are ready.
void PostReadyDescriptors(ThreadState& thread, std::vector<pollfd>& fds)
{
    for (const pollfd& p : fds) {
        if (p.revents == 0) continue;
        // The watch is looked up again, since the descriptors were copied before the wait. The
        // message tells the descriptor in wParam and the ready events in lParam.
        auto it = std::find_if(thread.watches.begin(), thread.watches.end(), [&](const Watch& w) { return w.fd == p.fd; });
        if (it == thread.watches.end()) continue;
        MSG m{it->window, it->message, static_cast<WPARAM>(p.fd), static_cast<LPARAM>(p.revents), GetTickCount(), gCursor};
        thread.watches.erase(it); // rests until armed again
        thread.posted.push_back(m);
    }
}

// Waits until something may have arrived for the thread: a post, a send,
// input, a due timer, a watched descriptor, or one of `handles`. Returns the
// index of a set handle, or -1.
int WaitForWork(ThreadState& thread, DWORD count, const HANDLE* handles, DWORD milliseconds)
{
    std::vector<HANDLE> all(handles, handles + count);
    // The thread's own wake event goes after the caller's handles. Results below `count` are then
    // the caller's, `count` is a wake-up, and one past the last handle means a descriptor is
    // ready.
    all.push_back(thread.wake);
    std::vector<pollfd> fds;
    DWORD timeout = milliseconds;
    {
        Guard held(TableLock());
        for (const Watch& w : thread.watches) fds.push_back(pollfd{w.fd, w.events, 0});
        const std::uint64_t due = std::min(NextDue(thread), ScriptDeadline());
        if (due != UINT64_MAX) {
            const std::uint64_t now = Clock::Now();
            // A time already past gives a wait of 0. The cap keeps a far deadline from overflowing
            // the 32 bits or being read as INFINITE.
            const DWORD untilDue = due <= now ? 0 : static_cast<DWORD>(std::min<std::uint64_t>(due - now, 0x7FFFFFFF));
            timeout = std::min(timeout, untilDue);
        }
        // The queues are checked and `waiting` is set under one hold of the lock. A post therefore
        // either is seen here or finds the flag set and signals the event; none falls in between.
        if (!thread.posted.empty() || !thread.incoming.empty() || !thread.input.empty()) return -1;
        thread.waiting = true;
    }
    const DWORD r = WaitForObjectsOrDescriptors(static_cast<DWORD>(all.size()), all.data(), fds.data(), fds.size(), timeout);
    Guard held(TableLock());
    thread.waiting = false;
    if (r == WAIT_OBJECT_0 + all.size()) PostReadyDescriptors(thread, fds);
    if (r < WAIT_OBJECT_0 + count) return static_cast<int>(r - WAIT_OBJECT_0);
    return -1;
}


} // namespace

// Goes through the top-levels from the front and follows each one's owner chain upwards, so a box
// owned by another box of `top` is found as well.
HWND EnabledPopupOf(HWND top)
{
    Guard held(TableLock());
    for (HWND t : TopLevelOrder()) {
        auto w = Find(t);
        if (!w || !(w->style & WS_VISIBLE) || (w->style & WS_DISABLED) || t == top) continue;
        for (auto o = Find(w->owner); o; o = Find(o->owner))
            if (o->handle == top) return t;
    }
    return nullptr;
}

HWND NextActiveAfter(HWND top)
{
    HWND owner = GetWindow(top, GW_OWNER);
    // The owner is replaced by its root, since only a top-level can be active.
    if (owner) owner = GetAncestor(owner, GA_ROOT);
    if (!owner || !IsWindow(owner)) return nullptr;
    if (IsWindowVisible(owner) && IsWindowEnabled(owner)) return owner;
    return EnabledPopupOf(owner);
}

// Makes the calling thread's state. The wake event must exist before the state enters the map,
// because from then on other threads can post to it and signal it.
ThreadState& MakeCurrent()
{
    if (tState) return *tState;
    auto* state = new ThreadState;
    state->id = GetCurrentThreadId();
    // An auto-reset event, not signalled: each signal ends one wait and clears itself.
    state->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    Clock::JoinThread();
    {
        Guard held(TableLock());
        Threads()[state->id] = state;
    }
    // Hands the state to the thread's holder, whose destructor frees it when the thread ends.
    tHolder.state = state;
    tState = state;
    return *state;
}

// The pointer is good only while that thread lives. A caller asking about another thread should
// hold the lock across the lookup and the use, as PostThreadMessageW does.
ThreadState* ThreadOf(DWORD id)
{
    Guard held(TableLock());
    auto it = Threads().find(id);
    return it == Threads().end() ? nullptr : it->second;
}

void WakeThread(ThreadState& thread)
{
    // Called with the lock held; setting the event takes only the events'
    // own lock.
    if (thread.waiting) {
        // Cleared at the first wake-up, so a burst of posts to a sleeping thread signals its event
        // once.
        thread.waiting = false;
        SetEvent(thread.wake);
    }
}

void PostTo(ThreadState& thread, const MSG& message)
{
    Guard held(TableLock());
    thread.posted.push_back(message);
    WakeThread(thread);
}

// Only picks the thread that will handle the input; which window gets it is settled in Route, when
// that thread takes it. The time is stamped here on arrival, so double clicks are measured by when
// the user clicked, not by when the queue was read.
void QueueInput(const RawInput& input)
{
    Guard held(TableLock());
    RawInput raw = input;
    raw.time = GetTickCount();
    if (raw.kind == RawInput::Move || raw.kind == RawInput::Button || raw.kind == RawInput::Wheel) gCursor = raw.point;
    HWND target = nullptr;
    if (raw.kind == RawInput::Key || raw.kind == RawInput::Char)
        target = gForeground;
    else
        target = gCapture ? gCapture : TopmostUnder(raw.point);
    auto w = Find(target);
    ThreadState* thread = w ? w->thread : nullptr;
    if (!thread) {
        // Nobody under the point: the foreground's thread still hears of it
        // (a tracked leave).
        auto f = Find(gForeground);
        thread = f ? f->thread : nullptr;
    }
    if (!thread) return;
    thread->input.push_back(raw);
    WakeThread(*thread);
}

void SetCursorPoint(POINT point)
{
    Guard held(TableLock());
    gCursor = point;
}

POINT CursorPoint()
{
    Guard held(TableLock());
    return gCursor;
}

// Changes the process-wide table only. What GetKeyState answers for a thread stays put until the
// thread takes a message that carries a key change.
void SetKeyDown(int key, bool down)
{
    Guard held(TableLock());
    gKeys[key & 0xFF] = down ? static_cast<short>(0x8000) : 0;
}

// The sources are tried in a fixed order: sends from other threads, posted messages, raw input, a
// pending quit, painting, timers. After anything that may have filled a queue the loop starts
// again from the top, so a later source is used only once the earlier ones have nothing that fits.
bool Fetch(MSG* message, HWND window, UINT minimum, UINT maximum, UINT remove, bool wait)
{
    ThreadState& thread = Current();
    for (;;) {
        MSG m{};
        bool found = false;
        bool sends = false;
        {
            Guard held(TableLock());
            // Pending sends skip the search of the posts: they are served first, outside the lock,
            // and what their handlers post is found on the next round.
            sends = !thread.incoming.empty();
            for (std::size_t i = 0; !sends && i < thread.posted.size(); ++i) {
                if (Matches(thread.posted.at(i), window, minimum, maximum)) {
                    m = thread.posted.at(i);
                    if (remove & PM_REMOVE) {
                        // A mere look leaves the keys alone; they move when the message is really
                        // taken.
                        TakeKeyChange(thread, thread.posted.change(i));
                        thread.posted.erase(i);
                    }
                    found = true;
                    break;
                }
            }
        }
        if (sends) {
            ServeIncoming(thread);
            continue;
        }
        if (!found) {
            // Input, routed now; it may produce messages outside the filter,
            // which then wait in the queue.
            RawInput raw;
            bool haveInput = false;
            {
                Guard held(TableLock());
                if (!thread.input.empty()) {
                    raw = thread.input.front();
                    thread.input.pop_front();
                    haveInput = true;
                }
            }
            if (haveInput) {
                MSG routed;
                KeyChange change;
                // Runs without the lock because it sends hit-test, cursor and activation messages
                // to windows.
                const bool routedSomewhere = Route(thread, raw, routed, change);
                Guard held(TableLock());
                if (routedSomewhere)
                    thread.posted.push_back(routed, change);
                else
                    TakeKeyChange(thread, change); // taken, though no window hears of it
                continue;
            }
        }
        if (!found) {
            Guard held(TableLock());
            // The quit is a flag, not a queued message, so it is delivered only after matching
            // posts and all raw input. Peeking without PM_REMOVE leaves it set.
            if (thread.quit && InRange(WM_QUIT, minimum, maximum)) {
                m = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(thread.quitCode), 0, GetTickCount(), gCursor};
                if (remove & PM_REMOVE) thread.quit = false;
                found = true;
            }
        }
        // Never queued, but made anew on each look for as long as a window needs painting;
        // removing the message does not validate anything. The handle -1 asks for messages without
        // a window, which WM_PAINT never is.
        if (!found && InRange(WM_PAINT, minimum, maximum) && window != reinterpret_cast<HWND>(-1)) {
            Guard held(TableLock());
            if (HWND h = FindPaint(thread, window)) {
                m = MSG{h, WM_PAINT, 0, 0, GetTickCount(), gCursor};
                found = true;
            }
        }
        if (!found && InRange(WM_TIMER, minimum, maximum)) {
            Guard held(TableLock());
            const std::uint64_t now = Clock::Now();
            for (Timer& t : thread.timers) {
                if (t.due <= now && (window == nullptr || t.window == window || IsChild(window, t.window))) {
                    // A late timer fires once, then keeps its interval from now.
                    t.due = now + t.interval;
                    m = MSG{t.window, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.procedure), GetTickCount(), gCursor};
                    found = true;
                    break;
                }
            }
        }
        if (found) {
            // The hook runs before the message is remembered, so GetMessageTime and GetMessagePos
            // report what the hook left in it.
            RunGetMessageHooks(thread, &m, remove);
            if (remove & PM_REMOVE) thread.last = m;
            *message = m;
            return true;
        }
        if (!wait) return false;
        {
            Guard held(TableLock());
            if (!thread.posted.empty() || !thread.incoming.empty() || !thread.input.empty()) continue;
        }
        // A loop going idle takes the next scripted step, if any.
        if (TakeScriptedStep()) continue;
        bool anythingDue = false;
        {
            Guard held(TableLock());
            anythingDue = !thread.timers.empty() || !thread.watches.empty() || ScriptDeadline() != UINT64_MAX;
        }
        // Without a screen no user can wake the loop. If no timer, descriptor or script step is
        // due and no other thread is active, waiting would last for ever, so the idle loop is
        // reported by name and a quit with code 1 ends it.
        if (!anythingDue && Discaro::User::CurrentBackend() == Discaro::User::BackendKind::Headless && !Clock::OthersActive()) {
            // Whoever is now waiting queued what it sends or posts before it
            // began to wait: a look at the queue after that answer is final.
            bool queued;
            {
                Guard held(TableLock());
                queued = !thread.posted.empty() || !thread.incoming.empty() || !thread.input.empty();
            }
            if (queued) continue;
            IdleFailure(thread.loops.empty() ? "message loop" : thread.loops.back());
            PostQuitMessage(1);
            continue;
        }
        // The result is not needed: whatever ended the wait, the next round looks at every source
        // again.
        WaitForWork(thread, 0, nullptr, INFINITE);
    }
}

} // namespace user

using namespace user;

namespace Discaro::User {

// The names form a stack per thread. Its size is the loop depth, and the innermost name is the one
// reported when a loop idles for good. Only the pointer is stored, so the text must outlive the
// scope.
LoopScope::LoopScope(const char* name)
{
    Current().loops.push_back(name);
}

LoopScope::~LoopScope()
{
    ThreadState& thread = Current();
    thread.loops.pop_back();
    // With main, dialog and box running, the end of the box leaves two loops and the flag stays,
    // so the dialog ends as well. That leaves one, and the flag is cleared so that later modal
    // loops can run.
    if (thread.loops.size() <= 1) thread.endingLoops = false;
}

int LoopDepth()
{
    return static_cast<int>(Current().loops.size());
}

// Only sets a flag; each loop looks at it between messages. With a single loop it does nothing, as
// the outermost is never ended this way.
void EndModalLoops()
{
    ThreadState& thread = Current();
    if (thread.loops.size() > 1) thread.endingLoops = true;
}

// For a handler whose work must wait until no inner loop is running. Within one, it asks the inner
// loops to end, posts the same message again without its parameters and returns false; the handler
// leaves and is called anew, until this returns true.
bool AtOutermostLoop(HWND window, UINT message)
{
    if (LoopDepth() <= 1) return true;
    EndModalLoops();
    PostMessageW(window, message, 0, 0);
    return false;
}

bool ModalLoopEnding()
{
    const ThreadState& thread = Current();
    return thread.endingLoops && thread.loops.size() > 1;
}

} // namespace Discaro::User

// A timeout of 0 stands for no deadline. The result starts at 0, which is what the caller gets
// when the window is unknown or its thread ends before answering.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 0, &result);
    return static_cast<LRESULT>(result);
}

// A window of the calling thread is called directly. For another thread's window the send is
// queued there and this thread waits, serving sends to itself meanwhile, so two threads sending to
// each other do not lock up. Returns 1 with the answer in `result`, or 0 on failure or timeout.
LRESULT SendMessageTimeoutW(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT, UINT timeout,
                            DWORD_PTR* result)
{
    auto w = Find(window);
    if (!w) return 0;
    ThreadState& self = Current();
    if (w->thread == &self) {
        const LRESULT r = CallProcedure(window, message, wParam, lParam);
        if (result) *result = static_cast<DWORD_PTR>(r);
        return 1;
    }
    auto sent = std::make_shared<SentMessage>();
    sent->window = window;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->sender = &self;
    {
        Guard held(TableLock());
        // The window's thread may have ended since the lookup, its state
        // freed with it: a window still in the table still has its thread.
        if (FindLocked(window) != w.get()) return 0;
        w->thread->incoming.push_back(sent);
        WakeThread(*w->thread);
    }
    const std::uint64_t deadline = timeout == 0 ? UINT64_MAX : Clock::Now() + timeout;
    for (;;) {
        {
            Guard held(TableLock());
            if (sent->done || sent->replied) break;
        }
        // Sends to this thread are served while it waits for its own.
        if (ServeIncoming(self)) continue;
        const std::uint64_t now = Clock::Now();
        if (now >= deadline) {
            Guard held(TableLock());
            // The answer may have come between the check above and taking the lock, in which case
            // it still counts.
            if (sent->done || sent->replied) break;
            // The receiver may yet handle the message. It shares ownership of the record, and with
            // the sender cleared it will not wake a thread that has stopped waiting.
            sent->notify = true;
            sent->sender = nullptr;
            return 0;
        }
        {
            Guard held(TableLock());
            // Tested under the same lock that sets `waiting`, so an answer or an incoming send
            // cannot slip in unnoticed just before the wait.
            if (sent->done || sent->replied || !self.incoming.empty()) continue;
            self.waiting = true;
        }
        const DWORD wait = deadline == UINT64_MAX ? INFINITE : static_cast<DWORD>(std::min<std::uint64_t>(deadline - now, 0x7FFFFFFF));
        WaitForSingleObject(self.wake, wait);
        Guard held(TableLock());
        self.waiting = false;
    }
    Guard held(TableLock());
    if (result) *result = static_cast<DWORD_PTR>(sent->result);
    // After an early reply the handler is still running and wakes the sender
    // at its end; this thread may be gone by then.
    sent->sender = nullptr;
    // Done but never replied means the receiving thread ended with the send still in its queue.
    return sent->replied ? 1 : 0;
}

// Like SendMessageW within the thread. To another thread it queues the send without a sender, so
// nobody is woken and the procedure's result goes nowhere.
BOOL SendNotifyMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto w = Find(window);
    if (!w) return FALSE;
    if (w->thread == &Current()) {
        CallProcedure(window, message, wParam, lParam);
        return TRUE;
    }
    auto sent = std::make_shared<SentMessage>();
    sent->window = window;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->notify = true;
    Guard held(TableLock());
    // Checked again under the lock, since the window and the state of its thread may have gone
    // after the first lookup.
    if (FindLocked(window) != w.get()) return FALSE;
    w->thread->incoming.push_back(sent);
    WakeThread(*w->thread);
    return TRUE;
}

// Releases the sender while the handler carries on. It answers the innermost send being served,
// and only once: a second call returns FALSE.
BOOL ReplyMessage(LRESULT result)
{
    ThreadState& thread = Current();
    Guard held(TableLock());
    if (thread.serving.empty()) return FALSE;
    auto& sent = thread.serving.back();
    if (sent->replied) return FALSE;
    sent->result = result;
    sent->replied = true;
    if (sent->sender && !sent->notify) WakeThread(*sent->sender);
    return TRUE;
}

// True only for sends from other threads, since calls within a thread never enter `serving`. It
// turns false once ReplyMessage has answered.
BOOL InSendMessage()
{
    ThreadState& thread = Current();
    Guard held(TableLock());
    return !thread.serving.empty() && !thread.serving.back()->replied;
}

DWORD InSendMessageEx(void*)
{
    return InSendMessage() ? ISMEX_SEND : ISMEX_NOSEND;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window == nullptr) return PostThreadMessageW(GetCurrentThreadId(), message, wParam, lParam);
    // Read before the lock is taken, to keep the locked part short.
    const DWORD time = Stamp();
    Guard held(TableLock());
    // Under the lock the cached window cannot have lost its thread.
    Window* w = FindCached(window);
    if (!w) return FALSE;
    w->thread->posted.push_back(MSG{window, message, wParam, lParam, time, gCursor});
    WakeThread(*w->thread);
    return TRUE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Makes sure the calling thread has a state, so posting to oneself works before any other
    // call. Another thread that has none yet gets FALSE.
    if (threadId == GetCurrentThreadId()) Current();
    Guard held(TableLock());
    ThreadState* thread = ThreadOf(threadId);
    if (!thread) return FALSE;
    thread->posted.push_back(MSG{nullptr, message, wParam, lParam, GetTickCount(), gCursor});
    WakeThread(*thread);
    return TRUE;
}

// Repeated calls before the quit is taken keep only the last exit code.
void PostQuitMessage(int exitCode)
{
    ThreadState& thread = Current();
    Guard held(TableLock());
    thread.quit = true;
    thread.quitCode = exitCode;
}

BOOL GetMessageW(MSG* message, HWND window, UINT minimum, UINT maximum)
{
    if (message == nullptr) return -1;
    // A window that does not exist fails at once; waiting on it would never match a message for
    // it.
    if (window && window != reinterpret_cast<HWND>(-1) && !IsWindow(window)) return -1;
    Fetch(message, window, minimum, maximum, PM_REMOVE, true);
    return message->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(MSG* message, HWND window, UINT minimum, UINT maximum, UINT remove)
{
    if (message == nullptr) return FALSE;
    return Fetch(message, window, minimum, maximum, remove, false) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG* message)
{
    if (message == nullptr || message->message != WM_KEYDOWN) return FALSE;
    // Text arrives as characters of its own; the control keys that make
    // characters make them here.
    WPARAM c = 0;
    switch (message->wParam) {
    case VK_RETURN: c = 13; break;
    case VK_ESCAPE: c = 27; break;
    case VK_BACK: c = 8; break;
    case VK_TAB: c = 9; break;
    default: return FALSE;
    }
    // The character goes to the end of the queue, behind messages already posted, and keeps the
    // key press's lParam.
    return PostMessageW(message->hwnd, WM_CHAR, c, message->lParam);
}

LRESULT DispatchMessageW(const MSG* message)
{
    if (message == nullptr || message->hwnd == nullptr) {
        if (message && message->message == WM_TIMER && message->lParam)
            reinterpret_cast<TIMERPROC>(message->lParam)(nullptr, WM_TIMER, message->wParam, GetTickCount());
        return 0;
    }
    // A timer with its own procedure calls that directly; the window procedure never sees the
    // message.
    if (message->message == WM_TIMER && message->lParam) {
        reinterpret_cast<TIMERPROC>(message->lParam)(message->hwnd, WM_TIMER, message->wParam, GetTickCount());
        return 0;
    }
    Window* w = FindCached(message->hwnd);
    // Only the thread that made a window may run its procedure. A message for a window that has
    // gone or belongs to another thread is dropped with 0.
    if (!w || w->thread != &Current()) return 0;
    return CallProcedureOf(w, message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL WaitMessage()
{
    ThreadState& thread = Current();
    if (ServeIncoming(thread)) return TRUE;
    MSG m;
    // A look without removing comes first, so that a pending quit or paint request returns at
    // once; WaitForWork checks only the queues, timers and descriptors.
    if (Fetch(&m, nullptr, 0, 0, PM_NOREMOVE, false)) return TRUE;
    WaitForWork(thread, 0, nullptr, INFINITE);
    return TRUE;
}

// Reports what is waiting for the calling thread, limited to the kinds in `flags`. A wheel turn
// counts as a mouse button.
DWORD GetQueueStatus(UINT flags)
{
    ThreadState& thread = Current();
    Guard held(TableLock());
    DWORD status = 0;
    // A pending quit wakes waiters as a posted message does.
    if (!thread.posted.empty() || thread.quit) status |= QS_POSTMESSAGE;
    if (!thread.incoming.empty()) status |= QS_SENDMESSAGE;
    for (const RawInput& raw : thread.input)
        status |= raw.kind == RawInput::Key || raw.kind == RawInput::Char ? QS_KEY
            : raw.kind == RawInput::Move                                 ? QS_MOUSEMOVE
                                                                         : QS_MOUSEBUTTON;
    if (FindPaint(thread, nullptr)) status |= QS_PAINT;
    if (NextDue(thread) <= Clock::Now()) status |= QS_TIMER;
    status &= flags;
    // Both halves carry the same bits, as no record is kept of what is new since the last call: a
    // waiting paint alone, 0x20, gives 0x00200020.
    return status << 16 | status;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask)
{
    // WaitForWork adds the thread's wake event, which makes 64 handles at most. Waiting for all
    // handles together is not supported and fails.
    if (waitAll || count > 63) return WAIT_FAILED;
    ThreadState& thread = Current();
    const std::uint64_t deadline = milliseconds == INFINITE ? UINT64_MAX : Clock::Now() + milliseconds;
    for (;;) {
        // The handles are polled first, so a signalled object wins over waiting messages.
        if (count > 0) {
            const DWORD r = WaitForMultipleObjects(count, handles, FALSE, 0);
            if (r != WAIT_TIMEOUT) return r;
        }
        if (HIWORD(GetQueueStatus(wakeMask)) != 0 || (GetQueueStatus(QS_ALLINPUT) & QS_POSTMESSAGE && (wakeMask & QS_POSTMESSAGE)))
            return WAIT_OBJECT_0 + count;
        {
            Guard held(TableLock());
            if (!thread.input.empty() && (wakeMask & QS_INPUT)) return WAIT_OBJECT_0 + count;
        }
        const std::uint64_t now = Clock::Now();
        if (now >= deadline) return WAIT_TIMEOUT;
        const DWORD left = deadline == UINT64_MAX ? INFINITE : static_cast<DWORD>(deadline - now);
        const int index = WaitForWork(thread, count, handles, left);
        // On -1 something else ended the wait, perhaps a kind of message not in the mask, so the
        // loop tests everything again with the time that is left.
        if (index >= 0) return WAIT_OBJECT_0 + static_cast<DWORD>(index);
    }
}

// From the last message removed by Fetch; one that was only peeked at does not count.
DWORD GetMessageTime()
{
    return Current().last.time;
}

DWORD GetMessagePos()
{
    const POINT p = Current().last.pt;
    return static_cast<DWORD>(MAKELPARAM(p.x, p.y));
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure)
{
    ThreadState& thread = Current();
    Guard held(TableLock());
    if (window) {
        auto w = Find(window);
        if (!w || w->thread != &thread) return 0;
    } else {
        // Without a window the caller's id is ignored and the next free number is used, 0x7F01 for
        // the first. The caller needs the returned id to stop the timer.
        id = ++thread.nextThreadTimer;
    }
    // Intervals below 10 ms are raised to 10, so a timer of 0 cannot come due on every look at the
    // queue.
    elapse = std::max<UINT>(elapse, 10);
    const std::uint64_t due = Clock::Now() + elapse;
    for (Timer& t : thread.timers) {
        // Setting an existing timer again restarts it with the new interval and procedure and adds
        // no second one.
        if (t.window == window && t.id == id) {
            t.interval = elapse;
            t.due = due;
            t.procedure = procedure;
            return window ? 1 : id;
        }
    }
    thread.timers.push_back(Timer{window, id, elapse, due, procedure});
    // A window timer may have the id 0, but 0 as a result means failure, so 1 is returned for it.
    return window ? (id == 0 ? 1 : id) : id;
}

BOOL KillTimer(HWND window, UINT_PTR id)
{
    ThreadState& thread = Current();
    Guard held(TableLock());
    auto& timers = thread.timers;
    auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.window == window && t.id == id; });
    if (it == timers.end()) return FALSE;
    timers.erase(it);
    // A WM_TIMER already in the queue stays; none is made later.
    return TRUE;
}

// Supports the two kinds that Fetch and CallProcedureOf run. New hooks go to the end of the
// thread's list, which the other hook code reads backwards so that the newest runs first.
HHOOK SetWindowsHookExW(int kind, HOOKPROC procedure, HINSTANCE, DWORD threadId)
{
    if ((kind != WH_GETMESSAGE && kind != WH_CALLWNDPROC) || procedure == nullptr) return nullptr;
    ThreadState* thread = threadId == 0 || threadId == GetCurrentThreadId() ? &Current() : ThreadOf(threadId);
    if (!thread) return nullptr;
    Guard held(TableLock());
    HHOOK handle = reinterpret_cast<HHOOK>(gNextHook);
    gNextHook += 2;
    thread->hooks.push_back(Hook{handle, kind, procedure, false});
    ++thread->hookCount;
    return handle;
}

namespace {
// Searches the lists of all threads, since a handle does not tell whose it is. The lock must be
// held, and both the thread and the index hold good only until it is released.
ThreadState* HookOwner(HHOOK hook, std::size_t& index)
{
    for (auto& [id, thread] : Threads()) {
        for (std::size_t i = 0; i < thread->hooks.size(); ++i) {
            if (thread->hooks[i].handle == hook) {
                index = i;
                return thread;
            }
        }
    }
    return nullptr;
}
} // namespace

BOOL UnhookWindowsHookEx(HHOOK hook)
{
    Guard held(TableLock());
    std::size_t index = 0;
    ThreadState* thread = HookOwner(hook, index);
    if (!thread) return FALSE;
    thread->hooks.erase(thread->hooks.begin() + static_cast<std::ptrdiff_t>(index));
    --thread->hookCount;
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam)
{
    HOOKPROC next = nullptr;
    {
        Guard held(TableLock());
        std::size_t index = 0;
        ThreadState* thread = HookOwner(hook, index);
        if (!thread) return 0;
        // The kinds share one list, so others are skipped. With A and C on WH_GETMESSAGE and B on
        // WH_CALLWNDPROC, installed in the order A, B, C, the hook after C is A.
        const int kind = thread->hooks[index].kind;
        // Hooks run newest first: the next one is the one installed before.
        for (std::size_t i = index; i-- > 0;) {
            if (thread->hooks[i].kind == kind) {
                next = thread->hooks[i].procedure;
                break;
            }
        }
    }
    // Called after the lock is released, like all hooks. The last hook of its kind gets 0.
    return next ? next(code, wParam, lParam) : 0;
}

// An unknown window, null included, changes nothing and returns null; ReleaseCapture is the way to
// drop the capture.
HWND SetCapture(HWND window)
{
    HWND previous;
    {
        Guard held(TableLock());
        if (!Find(window)) return nullptr;
        previous = gCapture;
        gCapture = window;
    }
    // Sent after the change and without the lock, so the loser already sees the new holder when it
    // calls GetCapture.
    if (previous && previous != window) SendMessageW(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
    return previous;
}

BOOL ReleaseCapture()
{
    HWND previous;
    {
        Guard held(TableLock());
        previous = gCapture;
        // Cleared before the message goes out, so a handler that releases the capture again finds
        // none and does not start a second round.
        gCapture = nullptr;
    }
    if (previous && IsWindow(previous)) SendMessageW(previous, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture()
{
    Guard held(TableLock());
    return gCapture;
}

HWND GetFocus()
{
    ThreadState& thread = Current();
    Guard held(TableLock());
    return thread.focus;
}

HWND SetFocus(HWND window)
{
    ThreadState& thread = Current();
    HWND previous = thread.focus;
    if (window) {
        auto w = Find(window);
        // Focus belongs to the thread, which can give it only to windows of its own.
        if (!w || w->thread != &thread) return nullptr;
        if (previous == window) return previous;
        HWND top = GetAncestor(window, GA_ROOT);
        // The top-level has to be active before a window in it takes the focus. The activation
        // runs handlers and may set the focus itself, so it is compared and set again afterwards.
        if (top != thread.active) SetActiveWindow(top);
    }
    if (previous == window) return previous;
    {
        Guard held(TableLock());
        thread.focus = window;
    }
    if (previous && IsWindow(previous)) SendMessageW(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    // The handler of WM_KILLFOCUS may have moved the focus or destroyed the window; WM_SETFOCUS
    // goes out only if neither happened.
    if (window && IsWindow(window) && thread.focus == window)
        SendMessageW(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

HWND GetActiveWindow()
{
    ThreadState& thread = Current();
    Guard held(TableLock());
    return thread.active;
}

// Works on the root of the given window. The state changes first, then the old window hears of its
// loss, and only then is the new one raised, told and given the focus. Returns the window that was
// active before, which is null when there was none.
HWND SetActiveWindow(HWND window)
{
    ThreadState& thread = Current();
    if (window) {
        window = GetAncestor(window, GA_ROOT);
        auto w = Find(window);
        if (!w || w->thread != &thread || w->messageOnly) return nullptr;
    }
    HWND previous = thread.active;
    if (previous == window) return previous;
    {
        Guard held(TableLock());
        thread.active = window;
        // Deactivating without a successor keeps the last foreground window, so key input still
        // has a thread to go to.
        if (window) gForeground = window;
    }
    if (previous && IsWindow(previous)) {
        SendMessageW(previous, WM_NCACTIVATE, FALSE, 0);
        SendMessageW(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(window));
    }
    if (window) {
        BringWindowToTop(window);
        SendMessageW(window, WM_NCACTIVATE, TRUE, 0);
        const bool click = (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
        SendMessageW(window, WM_ACTIVATE, MAKEWPARAM(click ? WA_CLICKACTIVE : WA_ACTIVE, 0),
                     reinterpret_cast<LPARAM>(previous));
        HWND focus = GetFocus();
        // A handler of WM_ACTIVATE may already have put the focus on a control inside; it is moved
        // to the window itself only when it lies outside.
        if (!focus || (focus != window && !IsChild(window, focus))) SetFocus(window);
    } else if (thread.focus) {
        SetFocus(nullptr);
    }
    return previous;
}

BOOL SetForegroundWindow(HWND window)
{
    // A null result from SetActiveWindow can mean failure or that nothing was active before, so
    // the second test checks whether the window is active now.
    return SetActiveWindow(window) != nullptr || GetActiveWindow() == GetAncestor(window, GA_ROOT);
}

HWND GetForegroundWindow()
{
    Guard held(TableLock());
    return gForeground;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* track)
{
    if (track == nullptr || track->cbSize != sizeof(TRACKMOUSEEVENT)) return FALSE;
    ThreadState& thread = Current();
    Guard held(TableLock());
    // A query only reports the current request, with both fields zero when there is none, and
    // changes nothing.
    if (track->dwFlags & TME_QUERY) {
        track->dwFlags = thread.tracked ? (thread.trackFlags | TME_LEAVE) : 0;
        track->hwndTrack = thread.tracked;
        return TRUE;
    }
    if (!Find(track->hwndTrack)) return FALSE;
    const DWORD area = track->dwFlags & TME_NONCLIENT;
    if (track->dwFlags & TME_CANCEL) {
        // A cancel has effect only if it names the same window and the same area as the running
        // request.
        if (thread.tracked == track->hwndTrack && (thread.trackFlags & TME_NONCLIENT) == area) {
            thread.tracked = nullptr;
            thread.trackFlags = 0;
        }
        return TRUE;
    }
    if (!(track->dwFlags & TME_LEAVE)) return TRUE;
    thread.tracked = track->hwndTrack;
    thread.trackFlags = area;
    // A pointer already elsewhere makes the leave at once.
    const bool inClient = thread.lastMouseHit == HTCLIENT;
    // Judged by where Route last saw the pointer. A request for the client area made while the
    // pointer is on that window's caption has `inClient` false and `area` 0, so the comparison is
    // true and the leave is posted at once.
    if (thread.lastMouseWindow != track->hwndTrack || inClient == (area != 0)) {
        thread.tracked = nullptr;
        thread.trackFlags = 0;
        thread.posted.push_back(MSG{track->hwndTrack, static_cast<UINT>(area ? WM_NCMOUSELEAVE : WM_MOUSELEAVE), 0, 0,
                                    GetTickCount(), gCursor});
        WakeThread(thread);
    }
    return TRUE;
}

// The state by the latest input routed on any thread. GetKeyState answers from the calling
// thread's own table, which can lag behind this one.
short GetAsyncKeyState(int key)
{
    Guard held(TableLock());
    return gKeys[key & 0xFF];
}

short GetKeyState(int key)
{
    ThreadState& thread = Current();
    Guard held(TableLock());
    return thread.keys[key & 0xFF];
}

BOOL GetCursorPos(POINT* point)
{
    if (point == nullptr) return FALSE;
    *point = CursorPoint();
    return TRUE;
}

// Changes the stored point only; no input is queued, so no window gets a move message from it.
BOOL SetCursorPos(int x, int y)
{
    SetCursorPoint(POINT{x, y});
    return TRUE;
}

namespace {
HCURSOR g_currentCursor = nullptr;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    Guard held(TableLock());
    HCURSOR previous = g_currentCursor;
    g_currentCursor = cursor;
    return previous;
}

HCURSOR GetCursor()
{
    Guard held(TableLock());
    return g_currentCursor;
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name)
{
    // The system cursors are tokens: no back end draws a pointer shape yet,
    // but windows can set, compare and restore them.
    static const std::uintptr_t known[] = {32512, 32513, 32514, 32515, 32642, 32643, 32644, 32645, 32646, 32648, 32649};
    // The address of a byte here serves as the handle: never null, different for each known cursor
    // and the same each time it is loaded. Nothing reads the bytes.
    static char tokens[sizeof(known) / sizeof(known[0])];
    const auto id = reinterpret_cast<std::uintptr_t>(name);
    if (instance) return nullptr;
    for (std::size_t i = 0; i < sizeof(known) / sizeof(known[0]); ++i)
        if (known[i] == id) return reinterpret_cast<HCURSOR>(&tokens[i]);
    return nullptr;
}

UINT GetDoubleClickTime()
{
    return 500;
}

// One watch per descriptor and thread: arming it again replaces the old one, and events of 0 only
// remove it. A watch fires once and must be armed again after its message. For an unknown window
// the result is FALSE, with any older watch already gone.
BOOL WatchDescriptor(int fd, short events, HWND window, UINT message)
{
    if (fd < 0) return FALSE;
    ThreadState& thread = Current();
    Guard held(TableLock());
    auto& watches = thread.watches;
    watches.erase(std::remove_if(watches.begin(), watches.end(), [&](const Watch& w) { return w.fd == fd; }), watches.end());
    if (events == 0) return TRUE;
    if (!Find(window)) return FALSE;
    watches.push_back(Watch{fd, events, window, message});
    return TRUE;
}

namespace user {

bool RunModalLoop(const char* name, const std::function<bool(MSG&)>& handle)
{
    // Nobody could answer a loop started without a display.
    if (Discaro::User::DisplayGone()) return false;
    Discaro::User::LoopScope scope(name);
    MSG m;
    for (;;) {
        // Tested before each fetch, so the message in hand is finished first. This is how
        // EndModalLoops unwinds nested loops one after another.
        if (Discaro::User::ModalLoopEnding()) return false;
        if (!GetMessageW(&m, nullptr, 0, 0)) {
            // The quit was taken out by this loop, so it is set again with the same code for the
            // loop around it.
            PostQuitMessage(static_cast<int>(m.wParam));
            return false;
        }
        if (handle(m)) return true;
    }
}

} // namespace user
