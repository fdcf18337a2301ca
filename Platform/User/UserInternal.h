#pragma once
// The window table, the thread states and the hooks between the message
// core, painting and the back ends. Not part of the layer's surface.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "User.h"
#include "UserBackend.h"

namespace user {

// The one lock of the window table and of every thread's queue. Window
// procedures, hooks and drawing run without it.
// Re-entrant on the thread that holds it, as code under it calls back into
// the table; the owner test is a compare with a thread-local address, so
// taking it costs what a plain mutex costs.
class TableMutex {
public:
    void lock()
    {
        const std::uintptr_t self = Self();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        mutex_.lock();
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
    }
    void unlock()
    {
        if (--depth_ == 0) {
            owner_.store(0, std::memory_order_relaxed);
            mutex_.unlock();
        }
    }

private:
    static std::uintptr_t Self()
    {
        static __attribute__((tls_model("initial-exec"))) thread_local char tag;
        return reinterpret_cast<std::uintptr_t>(&tag);
    }
    std::mutex mutex_;
    std::atomic<std::uintptr_t> owner_{0};
    int depth_ = 0;
};

inline TableMutex& TableLock()
{
    static TableMutex* lock = new TableMutex; // outlives every thread
    return *lock;
}
using Guard = std::lock_guard<TableMutex>;

struct ClassInfo {
    std::u16string name;
    ATOM atom = 0;
    WNDCLASSEXW description{};
};

struct ScrollBar {
    int minimum = 0;
    int maximum = 0;
    UINT page = 0;
    int position = 0;
    int trackPosition = 0;
    bool tracking = false;
};

// A top-level window's pixels: 32 bits a pixel, top-down, its window
// rectangle's size.
struct Store {
    HBITMAP bitmap = nullptr;
    std::uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    ~Store();
};

struct ThreadState;

// A window's visible region as last worked out, with everything it was
// worked out from (geometry, styles, shapes and z-order of the window, its
// children, its siblings above and its ancestors): while those stay the same
// the region serves every DC, shared, instead of being combined again.
struct VisibleCache {
    std::vector<std::intptr_t> key;
    HRGN region = nullptr; // window or client units, owned; never changed in place
    VisibleCache() = default;
    VisibleCache(const VisibleCache&) = delete;
    VisibleCache& operator=(const VisibleCache&) = delete;
    ~VisibleCache();
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<ClassInfo> windowClass;
    std::atomic<WNDPROC> procedure{nullptr}; // read without the lock by dispatch
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr; // null for top-level and message-only windows
    HWND owner = nullptr;
    bool messageOnly = false;
    std::vector<HWND> children; // front of the z-order first
    RECT rect{}; // parent client units (screen for top-levels)
    RECT client{}; // window units
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    HINSTANCE instance = nullptr;
    std::vector<std::uint8_t> extra;
    std::u16string text;
    std::vector<std::pair<std::u16string, HANDLE>> properties;
    ThreadState* thread = nullptr;
    HRGN region = nullptr; // window units, owned
    HRGN update = nullptr; // client units, owned; null = nothing to paint
    bool erase = false;
    bool frameDirty = false;
    bool destroying = false;
    ScrollBar bars[2];
    std::shared_ptr<Store> store; // top-levels
    bool minimized = false;
    bool maximized = false;
    RECT restore{};
    bool active = false; // caption drawn active
    int layeredAlpha = -1; // a layered window's constant alpha once updated
    VisibleCache visible[2]; // the client area's, the whole window's
    // A top-level's: held by every DC of its windows from its making to its
    // release (on the thread that made it), around every snapshot of the
    // store and while the store is replaced, so that drawings of two threads
    // never meet in the store and a DC's store never changes under it.
    // Taken before the table's lock, never while holding it.
    std::recursive_mutex drawing;
};

struct SentMessage {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false;
    bool replied = false;
    bool notify = false; // nobody waits for the answer
    ThreadState* sender = nullptr;
};

struct Timer {
    HWND window = nullptr;
    UINT_PTR id = 0;
    UINT interval = 0;
    std::uint64_t due = 0;
    TIMERPROC procedure = nullptr;
};

struct Hook {
    HHOOK handle = nullptr;
    int kind = 0;
    HOOKPROC procedure = nullptr;
    bool removed = false;
};

struct Watch {
    int fd = -1;
    short events = 0;
    HWND window = nullptr;
    UINT message = 0;
};

// Raw input waiting for its thread: routed (hit test, capture, focus) when
// the thread takes it, as the system did.
struct RawInput {
    enum Kind { Move, Button, Wheel, Key, Char } kind = Move;
    POINT point{};
    int button = 0; // VK_LBUTTON, VK_RBUTTON, VK_MBUTTON
    bool down = false;
    int key = 0; // Key: virtual key; Char: UTF-16 unit; Wheel: delta
    DWORD time = 0;
};

// What a routed key or button message changes in its thread's keyboard
// state once the thread takes it: the key, and whether it went down.
struct KeyChange {
    std::uint8_t key = 0; // 0: none
    bool down = false;
};

// A thread's posted messages: a ring that grows and never gives memory
// back, so a steady stream of posts allocates nothing. Each message carries
// the key change of the input it came from.
class MessageRing {
public:
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    MSG& at(std::size_t i) { return slots_[Slot(i)].message; }
    KeyChange change(std::size_t i) const { return slots_[Slot(i)].change; }
    void push_back(const MSG& m, KeyChange change = {})
    {
        if (count_ == slots_.size()) Grow();
        slots_[Slot(count_)] = Entry{m, change};
        ++count_;
    }
    // Removes the i-th message, keeping the order of the rest.
    void erase(std::size_t i)
    {
        if (i == 0) {
            head_ = (head_ + 1) & (slots_.size() - 1);
        } else {
            for (std::size_t k = i; k + 1 < count_; ++k) slots_[Slot(k)] = slots_[Slot(k + 1)];
        }
        --count_;
    }

private:
    struct Entry {
        MSG message;
        KeyChange change;
    };
    std::size_t Slot(std::size_t i) const { return (head_ + i) & (slots_.size() - 1); }
    void Grow()
    {
        std::vector<Entry> bigger(slots_.empty() ? 64 : slots_.size() * 2);
        for (std::size_t k = 0; k < count_; ++k) bigger[k] = slots_[Slot(k)];
        slots_.swap(bigger);
        head_ = 0;
    }
    std::vector<Entry> slots_; // a power of two long
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

struct ThreadState {
    DWORD id = 0;
    HANDLE wake = nullptr;
    bool waiting = false;
    MessageRing posted;
    std::deque<RawInput> input;
    std::deque<std::shared_ptr<SentMessage>> incoming;
    std::vector<std::shared_ptr<SentMessage>> serving; // sends being handled, innermost last
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    std::vector<Hook> hooks;
    std::atomic<int> hookCount{0}; // lets dispatch skip the hooks without the lock
    std::vector<Watch> watches;
    std::vector<const char*> loops;
    // Set by EndModalLoops: the loops inside the outermost one end after
    // the message each is handling; cleared when only that one is left.
    bool endingLoops = false;
    MSG last{};
    // The keys as of the input message last taken from the queue (what
    // GetKeyState answers): a handler sees the keys of its own message, not
    // those of input queued behind it.
    short keys[256] = {};
    HWND focus = nullptr;
    HWND active = nullptr;
    // Leave tracking.
    HWND tracked = nullptr;
    DWORD trackFlags = 0;
    // Double clicks.
    UINT lastDown = 0;
    HWND lastDownWindow = nullptr;
    DWORD lastDownTime = 0;
    POINT lastDownPoint{};
    HWND lastMouseWindow = nullptr;
    int lastMouseHit = HTNOWHERE;
    UINT_PTR nextThreadTimer = 0x7F00;
};

std::shared_ptr<Window> Find(HWND handle); // lock held by caller or not
Window* FindLocked(HWND handle); // lock held; no reference taken
// The calling thread's last lookup, kept while no window has been destroyed
// since: dispatch then finds its window without the lock.
// The pointer stays valid until the thread's next lookup.
struct LookupCache {
    HWND handle = nullptr;
    std::uint64_t generation = 0;
    Window* window = nullptr;
    std::shared_ptr<Window> hold; // keeps the cached window alive
};
extern std::atomic<std::uint64_t> gGeneration; // windows gone so far
extern __attribute__((tls_model("initial-exec"))) thread_local LookupCache* tLookup;
Window* FindUncached(HWND handle);
inline Window* FindCached(HWND handle)
{
    const LookupCache* cache = tLookup;
    if (cache && cache->handle == handle && cache->generation == gGeneration.load(std::memory_order_acquire))
        return cache->window;
    return FindUncached(handle);
}
void WindowGone(); // a window left the table
void ForgetWindowsOf(ThreadState* thread); // lock held; at the thread's end
// The calling thread's state, made (and the thread joined to the clock) on
// first use.
extern __attribute__((tls_model("initial-exec"))) thread_local ThreadState* tState;
ThreadState& MakeCurrent();
inline ThreadState& Current()
{
    return __builtin_expect(tState != nullptr, 1) ? *tState : MakeCurrent();
}
ThreadState* ThreadOf(DWORD id);

// Posts to a thread and wakes it. Lock held or not.
void PostTo(ThreadState& thread, const MSG& message);
void QueueInput(const RawInput& input);
// The visible, enabled window a disabled top-level owns (directly or
// through others), the front one first; null when none.
HWND EnabledPopupOf(HWND top);
// Who takes the activation from a top-level going away, as Win32 passes it
// on: its owner when that can be active, else the front window the owner's
// modal boxes leave enabled (a box over a box); null when neither.
HWND NextActiveAfter(HWND top);
void WakeThread(ThreadState& thread);

// Painting.
RECT WindowRectInStore(const Window& window, HWND* top);
HRGN VisibleRegion(HWND window, bool clientOnly, DWORD flags); // window or client units
void InvalidateArea(Window& window, HRGN clientRegion, bool erase, bool children);
void InvalidateParentArea(const Window& window, const RECT& rectInParent);
bool NeedsPaint(const Window& window);
void MarkPresent(HWND top);
void EnsureStore(Window& window);
void ComposeScreen(std::vector<std::uint32_t>& pixels, int& width, int& height);
bool VisibleChain(const Window& window);

// Non-client.
void ComputeClient(Window& window); // the default for its style
void RecalcClient(HWND window); // asks WM_NCCALCSIZE
LRESULT HitTestDefault(HWND window, POINT screen);
void PaintNonClient(HWND window, HRGN region);
LRESULT SysCommand(HWND window, WPARAM command, LPARAM lParam);
void ScrollTrackingLoop(HWND window, int bar, POINT screen);
RECT ScrollBarRect(const Window& window, int bar); // window units

// Idle (the headless script).
bool TakeScriptedStep(); // false when nothing is scripted or a wait runs
std::uint64_t ScriptDeadline(); // the end of a scripted wait at the front
[[noreturn]] void Unreachable();
void IdleFailure(const char* loop);

// A loop of this layer: fetches with hooks, translates and dispatches until
// `done` says so; false when WM_QUIT ended it (the quit is posted again).
bool RunModalLoop(const char* name, const std::function<bool(MSG&)>& handle);
bool Fetch(MSG* message, HWND window, UINT minimum, UINT maximum, UINT remove, bool wait);

// Back ends.
class Backend {
public:
    virtual ~Backend() = default;
    virtual bool Ready() = 0;
    virtual void Shown(HWND top, const RECT& rect, bool shown) = 0;
    virtual void Moved(HWND top, const RECT& rect) = 0;
    virtual void Destroyed(HWND top) = 0;
    virtual void Present(HWND top) = 0;
    virtual SIZE ScreenSize() = 0;
    // A shown top-level came to the front of the layer's z-order.
    virtual void Raised(HWND) { }
    // Bits a pixel of the screen.
    virtual int ScreenDepth() { return 32; }
    // Whether the desktop may start its screen saver (a real screen only).
    virtual void AllowScreenSaver(bool) { }
    // A top-level's caption changed: what the desktop shows for the window.
    virtual void Retitled(HWND, const std::u16string&) { }
};
Backend& TheBackend();
// Runs the program's handler of a lost display; false without one.
bool DisplayLost();

Backend* MakeSdlBackend();
int ScreenWidth();
int ScreenHeight();
void SetCursorPoint(POINT point);
POINT CursorPoint();
void SetKeyDown(int key, bool down);
std::vector<HWND> TopLevels(); // back to front
// The deepest visible, enabled window under a screen point, by geometry
// alone (no window is asked). Lock held or not.
HWND TopmostUnder(POINT screen);
// The window a mouse message at a screen point goes to and its hit-test
// code: the calling thread's windows are asked, and an HTTRANSPARENT answer
// hands the point to the next window beneath (siblings below, then the
// parent, then the top-levels below). Lock not held.
HWND HitWindow(POINT screen, LRESULT* hit);
std::vector<HWND>& TopLevelOrder(); // front first; lock held

DWORD ClassicColour(int index);
// A rectangle in a colour; a two-pixel raised or sunken edge around r.
void Fill(HDC dc, const RECT& r, COLORREF colour);
void Edge(HDC dc, const RECT& r, bool raised);
// The standard controls' classes, registered once (before any window).
void RegisterStandardControls();

} // namespace user
