// The window table: classes, atoms, creation and destruction, the fields of
// a window, geometry and the one table of system answers.
#include <algorithm>
#include <unistd.h>

#include <cstring>
#include <map>

#include "UserInternal.h"

namespace user {

namespace {

// Shared state behind the window functions, read and changed under TableLock(). That lock has to
// be re-entrant: Find() takes it again while callers such as CreateWindowExW already hold it. A
// window's handle is its key in windows, and is also listed once in its parent's children or in
// topLevels, unless the window is message-only.
struct Table {
    std::unordered_map<std::uintptr_t, std::shared_ptr<Window>> windows;
    // Handles climb by 2 and are not handed out again, so a stale handle does not come to name a
    // newer window.
    std::uintptr_t next = 0x20002;
    std::vector<HWND> topLevels; // front first
    std::vector<std::shared_ptr<ClassInfo>> classes;
    std::map<std::u16string, ATOM> atoms; // folded names
    std::vector<std::u16string> atomNames; // index = atom - 0xC000
};

Table& TheTable()
{
    // Allocated once and never freed, so code that still runs during process exit finds the table
    // intact.
    static Table* table = new Table;
    return *table;
}

// Folds ASCII letters only: "Edit" and "EDIT" give the same key, while accented letters keep their
// case and stay distinct.
std::u16string Fold(std::u16string_view name)
{
    std::u16string folded(name);
    for (char16_t& c : folded) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return folded;
}

// Borrows the caller's text without copying it, so the view must not outlive that text. Null gives
// an empty view.
std::u16string_view View(LPCWSTR text)
{
    if (text == nullptr) return {};
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    return {text, n};
}

// Returns the existing atom when the folded name is known, otherwise the next free number. The
// first name gets 0xC000, the third 0xC002. The atom keeps the spelling of the first caller, while
// lookups go by the folded key.
ATOM AddAtomLocked(std::u16string_view name)
{
    Table& t = TheTable();
    std::u16string key = Fold(name);
    auto it = t.atoms.find(key);
    if (it != t.atoms.end()) return it->second;
    // Keeps the atom within 16 bits: the last index let through is 0x3FFE, which gives 0xFFFE. A
    // full table answers 0, which is no valid atom.
    if (t.atomNames.size() >= 0x3FFF) return 0;
    ATOM atom = static_cast<ATOM>(0xC000 + t.atomNames.size());
    t.atoms.emplace(key, atom);
    t.atomNames.emplace_back(name);
    return atom;
}

// Accepts either a name or a class atom passed in place of the pointer. The shared pointer
// returned keeps the class description alive after the lock is released.
std::shared_ptr<ClassInfo> FindClassLocked(LPCWSTR name)
{
    Table& t = TheTable();
    if (name == nullptr) return nullptr;
    if (IS_INTRESOURCE(name)) {
        const ATOM atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
        for (auto& c : t.classes)
            if (c->atom == atom) return c;
        return nullptr;
    }
    const std::u16string key = Fold(View(name));
    for (auto& c : t.classes)
        if (Fold(c->name) == key) return c;
    return nullptr;
}

// The list that holds this window's place in the front-to-back order. The reference points into
// the table, so use it only under the lock and while the parent is still there; at() throws when
// the parent has gone.
std::vector<HWND>& SiblingsOf(const Window& w)
{
    if (w.parent) {
        auto parent = TheTable().windows.at(reinterpret_cast<std::uintptr_t>(w.parent));
        return parent->children;
    }
    return TheTable().topLevels;
}

void Unlink(Window& w)
{
    // When a whole thread's windows are dropped, a parent may leave the table before its child.
    // Its list went with it, and SiblingsOf would throw.
    if (w.parent && TheTable().windows.count(reinterpret_cast<std::uintptr_t>(w.parent)) == 0) return;
    auto& siblings = SiblingsOf(w);
    siblings.erase(std::remove(siblings.begin(), siblings.end(), w.handle), siblings.end());
}

// Properties are named by strings without case, or by atoms.
std::u16string PropertyKey(LPCWSTR name)
{
    // An atom becomes a string of one code unit holding its number, so both kinds of name share
    // one key type. Null also counts as an atom here, so the property functions turn it away
    // first.
    if (IS_INTRESOURCE(name)) return std::u16string(1, static_cast<char16_t>(reinterpret_cast<ULONG_PTR>(name)));
    return Fold(View(name));
}

std::u16string CopyText(LPCWSTR text)
{
    return std::u16string(View(text));
}

} // namespace

// The store owns its bitmap and frees it here, so letting go of a store is enough.
Store::~Store()
{
    if (bitmap) DeleteObject(bitmap);
}

std::atomic<std::uint64_t> gGeneration{0};
// Read on every dispatch: a plain pointer in the static TLS block, not a
// call into the dynamic loader's TLS lookup.
__attribute__((tls_model("initial-exec"))) thread_local LookupCache* tLookup = nullptr;

namespace {
thread_local LookupCache tCache;
} // namespace

// Call this after windows leave the table. The new generation marks what each thread's LookupCache
// recorded before it as out of date, without touching the other threads' caches.
void WindowGone()
{
    gGeneration.fetch_add(1, std::memory_order_acq_rel);
}

// Drops a thread's windows from the table without sending them any messages, unlike DestroyWindow.
// It takes no lock itself.
void ForgetWindowsOf(ThreadState* thread)
{
    Table& t = TheTable();
    // Collected first, because erasing from the map while walking it would invalidate the
    // iteration. The shared pointers also keep each window alive for the steps after its erase.
    std::vector<std::shared_ptr<Window>> gone;
    for (auto& [key, w] : t.windows)
        if (w->thread == thread) gone.push_back(w);
    for (auto& w : gone) {
        if (!w->messageOnly) Unlink(*w);
        if (w->region) DeleteObject(w->region);
        if (w->update) DeleteObject(w->update);
        w->region = w->update = nullptr;
        t.windows.erase(reinterpret_cast<std::uintptr_t>(w->handle));
        if (!w->parent && !w->messageOnly) TheBackend().Destroyed(w->handle);
    }
    if (!gone.empty()) WindowGone();
}

// For callers that already hold the table lock. The raw pointer does not keep the window alive, so
// it must not be used once the lock is released.
Window* FindLocked(HWND handle)
{
    auto& windows = TheTable().windows;
    auto it = windows.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == windows.end() ? nullptr : it->second.get();
}

// Fills this thread's LookupCache from the table and returns the window. The result stays valid
// until the thread's cache is next filled.
Window* FindUncached(HWND handle)
{
    // Read before the lookup on purpose. If a window is destroyed between the two steps, the entry
    // carries the older generation and counts as out of date; read afterwards, it could mark a
    // dead window as current.
    const std::uint64_t generation = gGeneration.load(std::memory_order_acquire);
    LookupCache* cache = tLookup;
    if (!cache) tLookup = cache = &tCache;
    auto w = Find(handle);
    // Misses are not kept: a handle not yet made may name a window later.
    if (!w) return nullptr;
    cache->handle = handle;
    cache->generation = generation;
    cache->window = w.get();
    // Holds a share of the window so that the plain pointer stays valid even after the window
    // leaves the table. Replacing it releases the window cached before.
    cache->hold = std::move(w);
    return cache->window;
}

std::shared_ptr<Window> Find(HWND handle)
{
    Guard held(TableLock());
    auto& windows = TheTable().windows;
    auto it = windows.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == windows.end() ? nullptr : it->second;
}

// The live list, front first, for callers that hold the lock while they read or reorder it.
std::vector<HWND>& TopLevelOrder()
{
    return TheTable().topLevels;
}

// A copy in the opposite order, back first, which can be walked without the lock while windows
// come and go.
std::vector<HWND> TopLevels()
{
    Guard held(TableLock());
    std::vector<HWND> result(TheTable().topLevels.rbegin(), TheTable().topLevels.rend());
    return result;
}

DWORD ClassicColour(int index)
{
    switch (index) {
    case COLOR_SCROLLBAR: return 0xC8D0D4;
    case COLOR_BACKGROUND: return 0xA56E3A;
    case COLOR_ACTIVECAPTION: return 0x6A240A;
    case COLOR_INACTIVECAPTION: return 0x808080;
    case COLOR_WINDOW: return 0xFFFFFF;
    case COLOR_WINDOWFRAME: return 0x000000;
    case COLOR_WINDOWTEXT: return 0x000000;
    case COLOR_CAPTIONTEXT: return 0xFFFFFF;
    case COLOR_BTNFACE: return 0xC8D0D4;
    case COLOR_BTNSHADOW: return 0x808080;
    case COLOR_BTNTEXT: return 0x000000;
    case COLOR_INACTIVECAPTIONTEXT: return 0xC8D0D4;
    case COLOR_BTNHIGHLIGHT: return 0xFFFFFF;
    case COLOR_3DDKSHADOW: return 0x404040;
    case COLOR_3DLIGHT: return 0xC8D0D4;
    case 13: return 0x6A240A; // COLOR_HIGHLIGHT
    case 14: return 0xFFFFFF; // COLOR_HIGHLIGHTTEXT
    case 17: return 0x808080; // COLOR_GRAYTEXT
    // An unknown index gives 0, the same value as the window text colour, so callers cannot tell
    // the two apart by the result.
    default: return 0;
    }
}

} // namespace user

using namespace user;

ATOM GlobalAddAtomW(LPCWSTR name)
{
    if (name == nullptr || name[0] == 0) return 0;
    Guard held(TableLock());
    return AddAtomLocked(View(name));
}

ATOM GlobalFindAtomW(LPCWSTR name)
{
    if (name == nullptr) return 0;
    Guard held(TableLock());
    auto it = TheTable().atoms.find(Fold(View(name)));
    return it == TheTable().atoms.end() ? 0 : it->second;
}

// Messages share the atom table with classes and global atoms, so the same name in any letter case
// gives the same number, 0xC000 or above.
UINT RegisterWindowMessageW(LPCWSTR name)
{
    return GlobalAddAtomW(name);
}

// Fails with 0 for a wrong cbSize, a missing procedure, a name given as an atom, extra bytes
// outside 0 to 40960, or a name already registered in any letter case.
ATOM RegisterClassExW(const WNDCLASSEXW* description)
{
    if (description == nullptr || description->cbSize != sizeof(WNDCLASSEXW) || description->lpfnWndProc == nullptr ||
        description->lpszClassName == nullptr || IS_INTRESOURCE(description->lpszClassName) ||
        description->cbWndExtra < 0 || description->cbWndExtra > 40 * 1024)
        return 0;
    Guard held(TableLock());
    if (FindClassLocked(description->lpszClassName)) return 0;
    auto info = std::make_shared<ClassInfo>();
    info->name = CopyText(description->lpszClassName);
    info->atom = AddAtomLocked(info->name);
    info->description = *description;
    info->description.lpszClassName = nullptr; // the copy of the name is kept instead
    TheTable().classes.push_back(info);
    return info->atom;
}

BOOL UnregisterClassW(LPCWSTR name, HINSTANCE)
{
    Guard held(TableLock());
    auto info = FindClassLocked(name);
    if (!info) return FALSE;
    // A class stays as long as one of its windows is in the table, including a window that is
    // still being destroyed.
    for (auto& [key, w] : TheTable().windows)
        if (w->windowClass == info) return FALSE;
    auto& classes = TheTable().classes;
    classes.erase(std::remove(classes.begin(), classes.end(), info), classes.end());
    return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR name, WNDCLASSEXW* description)
{
    // Runs before the lookup so that the classes it registers can be found by name.
    RegisterStandardControls();
    Guard held(TableLock());
    auto info = FindClassLocked(name);
    if (!info || description == nullptr) return FALSE;
    *description = info->description;
    // Points into the class's own copy of the name, so it is valid only while the class lives.
    description->lpszClassName = info->name.c_str();
    return TRUE;
}

ULONG_PTR GetClassLongPtrW(HWND window, int index)
{
    auto w = Find(window);
    if (!w) return 0;
    const WNDCLASSEXW& d = w->windowClass->description;
    switch (index) {
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(d.hbrBackground);
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(d.hCursor);
    case GCL_STYLE: return d.style;
    case GCLP_HICONSM: return reinterpret_cast<ULONG_PTR>(d.hIconSm);
    default: return 0;
    }
}

int GetClassNameW(HWND window, LPWSTR name, int capacity)
{
    auto w = Find(window);
    if (!w || name == nullptr || capacity <= 0) return 0;
    const std::u16string& n = w->windowClass->name;
    // One unit is kept for the terminator: "Button" with a capacity of 4 gives "But" and returns
    // 3.
    const int count = std::min<int>(static_cast<int>(n.size()), capacity - 1);
    std::copy_n(n.data(), count, name);
    name[count] = 0;
    return count;
}

// Works in two stages. Under the lock it checks the arguments, fills in the window and enters it
// in the table; then, with the lock released, it sends the creation messages. The handle already
// works during WM_NCCREATE, and a handler may destroy the window, hence the repeated IsWindow
// checks.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menuOrId, HINSTANCE instance, void* param)
{
    RegisterStandardControls();
    std::shared_ptr<ClassInfo> info;
    ThreadState& thread = Current();
    auto w = std::make_shared<Window>();
    {
        Guard held(TableLock());
        info = FindClassLocked(className);
        if (!info) return nullptr;
        if (parent == HWND_MESSAGE) {
            w->messageOnly = true;
            // A message-only window is in no sibling list and is not shown; clearing WS_VISIBLE
            // here also skips the ShowWindow step at the end.
            style &= ~(WS_VISIBLE | WS_CHILD);
        } else if (style & WS_CHILD) {
            if (!Find(parent)) return nullptr;
            w->parent = parent;
            // For a child the menu argument carries its numeric id, which GetDlgItem searches for.
            w->id = reinterpret_cast<LONG_PTR>(menuOrId);
        } else if (parent) {
            if (!Find(parent)) return nullptr;
            // Ownership is between top-level windows: if the given parent is a child control, the
            // window around it becomes the owner.
            w->owner = GetAncestor(parent, GA_ROOT);
        }
        // The default in x decides for both coordinates, whatever y holds; width does the same for
        // height below. On a 1920 by 1080 screen the default size is 960 by 540.
        if (x == CW_USEDEFAULT) {
            x = 0;
            y = 0;
        }
        if (width == CW_USEDEFAULT) {
            width = ScreenWidth() / 2;
            height = ScreenHeight() / 2;
        }
        Table& t = TheTable();
        w->handle = reinterpret_cast<HWND>(t.next);
        t.next += 2;
        w->windowClass = info;
        w->procedure = info->description.lpfnWndProc;
        w->style = style;
        w->exStyle = exStyle;
        w->instance = instance;
        w->extra.assign(static_cast<std::size_t>(info->description.cbWndExtra), 0);
        w->text = CopyText(windowName);
        w->thread = &thread;
        // A negative size becomes an empty rectangle, so right and bottom do not fall before left
        // and top.
        w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
        ComputeClient(*w);
        t.windows.emplace(reinterpret_cast<std::uintptr_t>(w->handle), w);
        if (w->parent)
            SiblingsOf(*w).push_back(w->handle); // new children go to the bottom
        else if (!w->messageOnly)
            t.topLevels.insert(t.topLevels.begin(), w->handle);
    }
    HWND handle = w->handle;
    // The fields run in the structure's own order, height before width and y before x. They carry
    // the values after defaults were resolved, so handlers do not see CW_USEDEFAULT.
    CREATESTRUCTW create{param, instance, menuOrId, parent, height, width, y, x, static_cast<LONG>(style), windowName,
                         className, exStyle};
    if (!SendMessageW(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
        DestroyWindow(handle);
        return nullptr;
    }
    if (!IsWindow(handle)) return nullptr;
    RecalcClient(handle);
    if (SendMessageW(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    if (!IsWindow(handle)) return nullptr;
    RECT client{};
    GetClientRect(handle, &client);
    SendMessageW(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    POINT origin{0, 0};
    {
        Guard held(TableLock());
        // WM_MOVE reports the client area's corner, not the window's: with rect.left 10 and
        // client.left 3 it sends 13. For a child this is relative to the parent's client area.
        origin = POINT{w->rect.left + w->client.left, w->rect.top + w->client.top};
    }
    SendMessageW(handle, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    if (w->parent && !(exStyle & WS_EX_NOPARENTNOTIFY))
        SendMessageW(w->parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, w->id), reinterpret_cast<LPARAM>(handle));
    if (style & WS_VISIBLE) {
        {
            Guard held(TableLock());
            // Cleared so that ShowWindow starts from a hidden window and carries out a real change
            // to visible.
            w->style &= ~WS_VISIBLE;
        }
        ShowWindow(handle, SW_SHOW);
    }
    return IsWindow(handle) ? handle : nullptr;
}

namespace {

// Sends WM_DESTROY from the top down. The children are listed after the window's own handler has
// run, and each is checked again, since a handler may destroy some of them.
void SendDestroy(HWND handle)
{
    SendMessageW(handle, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    if (auto w = Find(handle)) children = w->children;
    for (HWND child : children)
        if (IsWindow(child)) SendDestroy(child);
}

// Second pass, from the bottom up: for a window A with child B, SendDestroy tells A then B, and
// this sends WM_NCDESTROY to B then A. The window stays in the table until its handler has
// returned, so the handler can still use the handle.
void FreeWindow(HWND handle)
{
    std::vector<HWND> children;
    if (auto w = Find(handle)) children = w->children;
    for (HWND child : children) FreeWindow(child);
    SendMessageW(handle, WM_NCDESTROY, 0, 0);
    // WM_CAPTURECHANGED is sent without the table lock held.
    if (GetCapture() == handle) ReleaseCapture();
    std::shared_ptr<Window> w;
    {
        Guard held(TableLock());
        w = Find(handle);
        // The WM_NCDESTROY or capture handlers may already have led to the window's removal.
        if (!w) return;
        ThreadState& thread = *w->thread;
        auto& timers = thread.timers;
        timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.window == handle; }),
                     timers.end());
        auto& watches = thread.watches;
        watches.erase(std::remove_if(watches.begin(), watches.end(), [&](const Watch& t) { return t.window == handle; }),
                      watches.end());
        // Clears the owning thread's references, so that focus, activation and mouse tracking do
        // not keep naming a handle that has gone.
        if (thread.focus == handle) thread.focus = nullptr;
        if (thread.active == handle) thread.active = nullptr;
        if (thread.tracked == handle) thread.tracked = nullptr;
        if (thread.lastMouseWindow == handle) thread.lastMouseWindow = nullptr;
        if (!w->messageOnly) Unlink(*w);
        if (w->region) DeleteObject(w->region);
        if (w->update) DeleteObject(w->update);
        // The object may live on in a LookupCache or a caller's shared pointer, so the freed
        // handles must not remain in it.
        w->region = w->update = nullptr;
        TheTable().windows.erase(reinterpret_cast<std::uintptr_t>(handle));
        WindowGone();
    }
    if (!w->parent && !w->messageOnly) TheBackend().Destroyed(handle);
}

} // namespace

// Only the thread that created a window may destroy it. The order is owned windows, hiding, the
// note to the parent, WM_DESTROY down the tree, then removal upwards.
BOOL DestroyWindow(HWND handle)
{
    auto w = Find(handle);
    if (!w || w->thread != &Current()) return FALSE;
    {
        Guard held(TableLock());
        // A handler that calls DestroyWindow again during destruction gets success without
        // starting a second round.
        if (w->destroying) return TRUE;
        w->destroying = true;
    }
    // Windows it owns go first.
    std::vector<HWND> owned;
    {
        Guard held(TableLock());
        for (auto& [key, other] : TheTable().windows)
            if (other->owner == handle) owned.push_back(other->handle);
    }
    for (HWND o : owned) DestroyWindow(o);
    if (w->style & WS_VISIBLE)
        SetWindowPos(handle, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Only the window named in the call notifies its parent; children that go along with it are
    // removed without this message.
    if (w->parent && !(w->exStyle & WS_EX_NOPARENTNOTIFY) && IsWindow(w->parent))
        SendMessageW(w->parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, w->id), reinterpret_cast<LPARAM>(handle));
    SendDestroy(handle);
    FreeWindow(handle);
    return TRUE;
}

BOOL IsWindow(HWND window)
{
    return Find(window) != nullptr;
}

BOOL IsWindowVisible(HWND window)
{
    Guard held(TableLock());
    auto w = Find(window);
    return w && VisibleChain(*w);
}

BOOL IsWindowEnabled(HWND window)
{
    auto w = Find(window);
    return w && !(w->style & WS_DISABLED);
}

// Returns whether the window was disabled before, not whether the call succeeded.
BOOL EnableWindow(HWND window, BOOL enable)
{
    auto w = Find(window);
    if (!w) return FALSE;
    bool wasDisabled;
    {
        Guard held(TableLock());
        wasDisabled = (w->style & WS_DISABLED) != 0;
        // Equal means nothing changes: disabling a window already disabled compares true with true
        // and returns without sending WM_ENABLE.
        if (wasDisabled == !enable) return wasDisabled;
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
    }
    if (!enable) {
        // A disabled window must not keep the keyboard, whether it holds the focus itself or a
        // control inside it does.
        if (GetFocus() == window || IsChild(window, GetFocus())) SetFocus(nullptr);
        if (GetCapture() == window) ReleaseCapture();
    }
    SendMessageW(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

// Climbs the parent links, so grandchildren count, but a window is not its own child and owners
// are not followed.
BOOL IsChild(HWND parent, HWND window)
{
    Guard held(TableLock());
    auto w = Find(window);
    while (w && w->parent) {
        if (w->parent == parent) return TRUE;
        w = Find(w->parent);
    }
    return FALSE;
}

// Falls back to the owner for a top-level window; GetAncestor with GA_PARENT gives the real parent
// only.
HWND GetParent(HWND window)
{
    auto w = Find(window);
    if (!w) return nullptr;
    return w->parent ? w->parent : w->owner;
}

HWND SetParent(HWND window, HWND parent)
{
    Guard held(TableLock());
    auto w = Find(window);
    // A window may not move under itself or a descendant: the loops that climb parent links would
    // never end. Null is also the answer for a window that had no parent.
    if (!w || (parent && (!Find(parent) || parent == window || IsChild(window, parent)))) return nullptr;
    HWND previous = w->parent;
    // Must come before the parent field changes, because the old parent decides which list the
    // handle is removed from.
    if (!w->messageOnly) Unlink(*w);
    w->parent = parent;
    if (parent) {
        w->style = (w->style | WS_CHILD) & ~WS_POPUP;
        // A moved window goes to the front, whereas a newly created child goes to the back. Its
        // rectangle keeps its numbers, which now count from the new parent's client area.
        SiblingsOf(*w).insert(SiblingsOf(*w).begin(), window);
    } else {
        w->style &= ~WS_CHILD;
        TheTable().topLevels.insert(TheTable().topLevels.begin(), window);
    }
    w->store.reset();
    if (previous) InvalidateParentArea(*w, w->rect);
    return previous;
}

HWND GetAncestor(HWND window, UINT flags)
{
    Guard held(TableLock());
    auto w = Find(window);
    if (!w) return nullptr;
    switch (flags) {
    case GA_PARENT: return w->parent;
    case GA_ROOT:
        while (w->parent) w = Find(w->parent);
        return w->handle;
    case GA_ROOTOWNER:
        // Alternates between climbing to the top-level window and stepping to its owner, until a
        // top-level window has no owner.
        for (;;) {
            while (w->parent) w = Find(w->parent);
            if (!w->owner) return w->handle;
            w = Find(w->owner);
        }
    default: return nullptr;
    }
}

HWND GetWindow(HWND window, UINT relation)
{
    Guard held(TableLock());
    auto w = Find(window);
    if (!w) return nullptr;
    if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    if (relation == GW_OWNER) return w->owner;
    // Message-only windows are in no sibling list, so the search below would find nothing to step
    // from.
    if (w->messageOnly) return nullptr;
    const auto& siblings = SiblingsOf(*w);
    auto it = std::find(siblings.begin(), siblings.end(), window);
    switch (relation) {
    case GW_HWNDFIRST: return siblings.front();
    case GW_HWNDLAST: return siblings.back();
    // Next means further back and previous further forward, since the lists run front first.
    case GW_HWNDNEXT: return it + 1 == siblings.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == siblings.begin() ? nullptr : *(it - 1);
    default: return nullptr;
    }
}

HWND GetTopWindow(HWND window)
{
    if (!window) {
        Guard held(TableLock());
        return TheTable().topLevels.empty() ? nullptr : TheTable().topLevels.front();
    }
    return GetWindow(window, GW_CHILD);
}

// Looks at direct children only; if several share an id, the frontmost one is returned.
HWND GetDlgItem(HWND parent, int id)
{
    Guard held(TableLock());
    auto w = Find(parent);
    if (!w) return nullptr;
    for (HWND child : w->children)
        if (Find(child)->id == id) return child;
    return nullptr;
}

int GetDlgCtrlID(HWND window)
{
    auto w = Find(window);
    return w ? static_cast<int>(w->id) : 0;
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId)
{
    // Under the lock: a window found outside it may outlive its thread's state.
    Guard held(TableLock());
    Window* w = FindLocked(window);
    if (!w) return 0;
    if (processId) *processId = static_cast<DWORD>(getpid());
    return w->thread->id;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index)
{
    Guard held(TableLock());
    auto w = Find(window);
    if (!w) return 0;
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->procedure.load());
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_USERDATA: return w->userData;
    case GWLP_ID: return w->id;
    // Goes through the signed 32-bit type, so a style with the top bit set, such as WS_POPUP,
    // comes back negative.
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    default:
        // The whole value must fit: with 16 extra bytes and 8-byte values, index 8 is the last
        // that works, and 9 gives 0.
        if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
            LONG_PTR value;
            // Copied bytewise because the index need not be aligned for a LONG_PTR.
            std::memcpy(&value, w->extra.data() + index, sizeof value);
            return value;
        }
        return 0;
    }
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value)
{
    auto w = Find(window);
    if (!w) return 0;
    LONG_PTR previous = GetWindowLongPtrW(window, index);
    if (index == GWL_STYLE || index == GWL_EXSTYLE) {
        STYLESTRUCT change{static_cast<DWORD>(previous), static_cast<DWORD>(value)};
        // Sent without the lock. The handler may edit change.styleNew, and the edited value is
        // what gets stored.
        SendMessageW(window, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&change));
        {
            // The bits as they stand: setting WS_VISIBLE here neither
            // repaints nor exposes anything.
            Guard held(TableLock());
            (index == GWL_STYLE ? w->style : w->exStyle) = change.styleNew;
        }
        SendMessageW(window, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&change));
        return previous;
    }
    Guard held(TableLock());
    switch (index) {
    case GWLP_WNDPROC:
        if (value == 0) return 0;
        w->procedure = reinterpret_cast<WNDPROC>(value);
        break;
    case GWLP_HINSTANCE: w->instance = reinterpret_cast<HINSTANCE>(value); break;
    case GWLP_USERDATA: w->userData = value; break;
    case GWLP_ID: w->id = value; break;
    case GWLP_HWNDPARENT:
        // Changes the owner of a top-level window only; a child's parent is changed through
        // SetParent.
        if (!w->parent) w->owner = reinterpret_cast<HWND>(value);
        break;
    default:
        if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
            std::memcpy(w->extra.data() + index, &value, sizeof value);
            break;
        }
        return 0;
    }
    return previous;
}

// Keeps the low 32 bits, so pointer values need GetWindowLongPtrW.
LONG GetWindowLongW(HWND window, int index)
{
    return static_cast<LONG>(GetWindowLongPtrW(window, index));
}

LONG SetWindowLongW(HWND window, int index, LONG value)
{
    return static_cast<LONG>(SetWindowLongPtrW(window, index, value));
}

namespace {
// The window's property of that name, or the end.
auto FindProperty(Window& w, LPCWSTR name)
{
    const std::u16string key = PropertyKey(name);
    return std::find_if(w.properties.begin(), w.properties.end(), [&](const auto& p) { return p.first == key; });
}
} // namespace

// Replaces the value of an existing property. The table does not own the data: removing the
// property or destroying the window does not free it.
BOOL SetPropW(HWND window, LPCWSTR name, HANDLE data)
{
    Guard held(TableLock());
    auto w = Find(window);
    if (!w || name == nullptr) return FALSE;
    auto it = FindProperty(*w, name);
    if (it != w->properties.end())
        it->second = data;
    else
        w->properties.emplace_back(PropertyKey(name), data);
    return TRUE;
}

HANDLE GetPropW(HWND window, LPCWSTR name)
{
    Guard held(TableLock());
    auto w = Find(window);
    if (!w || name == nullptr) return nullptr;
    auto it = FindProperty(*w, name);
    return it == w->properties.end() ? nullptr : it->second;
}

HANDLE RemovePropW(HWND window, LPCWSTR name)
{
    Guard held(TableLock());
    auto w = Find(window);
    if (!w || name == nullptr) return nullptr;
    auto it = FindProperty(*w, name);
    if (it == w->properties.end()) return nullptr;
    HANDLE data = it->second;
    w->properties.erase(it);
    return data;
}

// Goes through WM_SETTEXT rather than writing the text field, so a window procedure can handle or
// refuse the change. Reading works the same way.
BOOL SetWindowTextW(HWND window, LPCWSTR text)
{
    if (!IsWindow(window)) return FALSE;
    return static_cast<BOOL>(SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextW(HWND window, LPWSTR text, int capacity)
{
    if (!IsWindow(window) || text == nullptr || capacity <= 0) return 0;
    return static_cast<int>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(capacity), reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLengthW(HWND window)
{
    if (!IsWindow(window)) return 0;
    return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
}

// The window takes over the region and deletes it when it is replaced or the window is freed, so
// the caller must not delete it afterwards. Null removes the shape.
int SetWindowRgn(HWND window, HRGN region, BOOL redraw)
{
    auto w = Find(window);
    if (!w) return 0;
    RECT before{};
    {
        Guard held(TableLock());
        if (w->region) DeleteObject(w->region);
        w->region = region;
        before = w->rect;
    }
    if (redraw) {
        if (w->parent)
            InvalidateParentArea(*w, before);
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    }
    return 1;
}

int GetWindowRgn(HWND window, HRGN region)
{
    auto w = Find(window);
    if (!w || !w->region || !region) return RGN_ERROR;
    // Copies the shape into the caller's region, so the window's own handle is not given out.
    return CombineRgn(region, w->region, nullptr, RGN_COPY);
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    Guard held(TableLock());
    auto w = Find(window);
    if (!w || rect == nullptr) return FALSE;
    RECT r = w->rect;
    // A child's rectangle counts from its parent's client area. With that area at (103,126) on
    // screen, {10,20,60,40} becomes {113,146,163,166}.
    if (w->parent) {
        POINT origin{0, 0};
        ClientToScreen(w->parent, &origin);
        r = RECT{r.left + origin.x, r.top + origin.y, r.right + origin.x, r.bottom + origin.y};
    }
    *rect = r;
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    Guard held(TableLock());
    auto w = Find(window);
    if (!w || rect == nullptr) return FALSE;
    *rect = RECT{0, 0, std::max<LONG>(0, w->client.right - w->client.left), std::max<LONG>(0, w->client.bottom - w->client.top)};
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point)
{
    Guard held(TableLock());
    auto w = Find(window);
    if (!w || point == nullptr) return FALSE;
    // Adds the window's position and its client offset at each level up to the top. A point (5,5)
    // in a child at (10,20) with no frame becomes (15,25); a parent at (100,100) with client
    // offset (3,26) makes it (118,151).
    while (w) {
        point->x += w->rect.left + w->client.left;
        point->y += w->rect.top + w->client.top;
        w = w->parent ? Find(w->parent) : nullptr;
    }
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point)
{
    POINT origin{0, 0};
    if (!point || !ClientToScreen(window, &origin)) return FALSE;
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

// A null window stands for the screen, whose origin is 0,0. A handle that cannot be found also
// leaves its origin at 0,0.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count)
{
    POINT a{0, 0}, b{0, 0};
    if (from) ClientToScreen(from, &a);
    if (to) ClientToScreen(to, &b);
    // With client origins at (103,126) and (50,60), every point moves by (53,66), and the result
    // packs this as 0x00420035, with x in the low word.
    const int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return static_cast<int>(static_cast<DWORD>(MAKELPARAM(dx, dy)));
}
