// Windows bound to objects: the handle maps, creation and subclassing, the
// current-message record, dispatch through the message maps and reflection.
#include <memory>
#include <mutex>
#include <set>

#include "Mfc/Afx.h"
#include "Mfc/AfxGdi.h"

namespace {

// What message handling needs per thread: the message being handled, the object whose window is
// being made, the hook that binds the two, and the wrappers FromHandle lends out, which this map
// owns.
struct ThreadState {
    MSG current{};
    CWnd* creating = nullptr;
    HHOOK createHook = nullptr;
    std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;
};

ThreadState& State()
{
    thread_local ThreadState state;
    return state;
}

// Guards the permanent map. The mutex is not recursive, so code holding it must not call
// FromHandlePermanent, Attach or Detach.
std::mutex& MapLock()
{
    static std::mutex lock;
    return lock;
}

// One map per process: every thread finds the object of any window.
std::unordered_map<HWND, CWnd*>& Permanent()
{
    static std::unordered_map<HWND, CWnd*> map;
    return map;
}

// The window being made by CreateEx takes its object (and this layer's
// procedure) at its first message, WM_NCCREATE, whatever its class.
LRESULT CreationHook(int code, WPARAM wParam, LPARAM lParam)
{
    ThreadState& state = State();
    const auto* cwp = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && state.creating && cwp->message == WM_NCCREATE &&
        !CWnd::FromHandlePermanent(cwp->hwnd)) {
        CWnd* wnd = state.creating;
        // Cleared as soon as the window is claimed, so windows created later, such as children
        // made in WM_CREATE, are not bound to the same object. AfxUnhookWindowCreate also reads
        // the null as proof that binding took place.
        state.creating = nullptr;
        wnd->Attach(cwp->hwnd);
        struct Access : CWnd {
            static void Hook(CWnd* w, WNDPROC old) { static_cast<Access*>(w)->m_pfnSuper = old; }
        };
        const auto old = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(cwp->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
        // A window whose class already uses AfxWndProc gets no previous procedure; storing it
        // would make DefWindowProc call back into AfxWndProc without end.
        Access::Hook(wnd, old == &AfxWndProc ? nullptr : old);
        // As for a window subclassed after its creation: the object sees its
        // window once, before the window's own creation messages.
        wnd->PreSubclassWindow();
    }
    return CallNextHookEx(state.createHook, code, wParam, lParam);
}

bool IsCtlColor(UINT message)
{
    return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC;
}

} // namespace

MSG* AfxGetCurrentMessage()
{
    return &State().current;
}

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::~CWnd()
{
    // Temporary wrappers are not in the permanent map, so deleting one does not destroy the window
    // it names.
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
        // The handle is copied because both ways of unbinding clear m_hWnd. Unbinding comes before
        // DestroyWindow so that the destruction messages do not reach an object that is already
        // being torn down.
        HWND window = m_hWnd;
        if (m_pfnSuper) UnsubclassWindow();
        else Detach();
        ::DestroyWindow(window);
    }
}

CWnd* CWnd::FromHandlePermanent(HWND window)
{
    if (!window) return nullptr;
    std::lock_guard<std::mutex> held(MapLock());
    auto it = Permanent().find(window);
    return it == Permanent().end() ? nullptr : it->second;
}

// Gives the bound object if there is one, else a wrapper owned by this thread's temporary map. A
// wrapper must not be kept, since DeleteTempMap frees it.
CWnd* CWnd::FromHandle(HWND window)
{
    if (!window) return nullptr;
    if (CWnd* permanent = FromHandlePermanent(window)) return permanent;
    auto& temporary = State().temporary;
    auto it = temporary.find(window);
    if (it != temporary.end()) return it->second.get();
    auto wnd = std::make_unique<CWnd>();
    wnd->m_hWnd = window;
    CWnd* result = wnd.get();
    temporary.emplace(window, std::move(wnd));
    return result;
}

void CWnd::DeleteTempMap()
{
    auto& temporary = State().temporary;
    // With the handle cleared, the wrapper's destructor finds no window to act on.
    for (auto& [window, wnd] : temporary) wnd->m_hWnd = nullptr;
    temporary.clear();
}

// Keeps the pairing one to one: it refuses a null window, an object that already has a window, and
// a window that already has an object. On refusal nothing is changed.
BOOL CWnd::Attach(HWND window)
{
    if (!window || m_hWnd) return FALSE;
    std::lock_guard<std::mutex> held(MapLock());
    if (!Permanent().emplace(window, this).second) return FALSE;
    m_hWnd = window;
    return TRUE;
}

HWND CWnd::Detach()
{
    HWND window = m_hWnd;
    if (window) {
        std::lock_guard<std::mutex> held(MapLock());
        auto it = Permanent().find(window);
        // Removes the entry only if it belongs to this object, so detaching a temporary wrapper
        // leaves the permanent binding alone.
        if (it != Permanent().end() && it->second == this) Permanent().erase(it);
    }
    m_hWnd = nullptr;
    return window;
}

LPCWSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background)
{
    static std::mutex lock;
    // Owns the name strings. A set does not move its elements, so the c_str() pointers given out
    // stay valid as more names are added.
    static std::set<std::u16string> names;
    std::u16string name = u"AfxWnd";
    char buffer[64];
    // The name is built from the arguments, so equal arguments share one class. Style 8 with no
    // cursor and brush value 6 gives "AfxWnd:8:0:6".
    std::snprintf(buffer, sizeof buffer, ":%x:%lx:%lx", classStyle, reinterpret_cast<unsigned long>(cursor),
                  reinterpret_cast<unsigned long>(background));
    for (const char* p = buffer; *p; ++p) name += static_cast<char16_t>(*p);
    // Held through the registration, so a second thread cannot get the name back before its class
    // is registered.
    std::lock_guard<std::mutex> held(lock);
    auto [it, fresh] = names.insert(name);
    if (fresh) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = classStyle;
        wc.lpfnWndProc = &AfxWndProc;
        wc.hCursor = cursor;
        wc.hbrBackground = background;
        wc.lpszClassName = it->c_str();
        RegisterClassExW(&wc);
    }
    return it->c_str();
}

// Last chance to change the creation values, as CreateEx passes the edited record on. An override
// that returns FALSE stops the creation.
BOOL CWnd::PreCreateWindow(CREATESTRUCTW& cs)
{
    if (!cs.lpszClass)
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, nullptr, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    return TRUE;
}

BOOL CWnd::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  void* context)
{
    // Turns edges into position and size: (10,20,110,70) becomes x 10, y 20, width 100, height 50.
    // For a child window the menu argument carries the control id.
    return CreateEx(0, className, windowName, style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), context);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, void* param)
{
    if (m_hWnd) return FALSE;
    // The record's fields run height, width, y, x, the reverse of this function's parameters.
    CREATESTRUCTW cs{param, AfxGetInstanceHandle(), idOrMenu, parent, height, width, y, x, static_cast<LONG>(style),
                     windowName, className, exStyle};
    if (!PreCreateWindow(cs)) {
        // Gives objects that delete themselves in PostNcDestroy the chance to do so although no
        // window was made. The object may be gone afterwards, so nothing here touches it again.
        PostNcDestroy();
        return FALSE;
    }
    // Must be paired with AfxUnhookWindowCreate whether or not the window is made, or the waiting
    // object would be bound to the next window this thread creates.
    AfxHookWindowCreate(this);
    HWND window = CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                                  cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    AfxUnhookWindowCreate();
    return window != nullptr;
}

namespace {
// The objects waiting for their windows, innermost last; one hook per
// thread serves creations nested in WM_CREATE handlers.
thread_local std::vector<CWnd*> tOuterCreating;
} // namespace

// Saves the object that was waiting before and makes this one current. The first call on the stack
// installs the hook and nested calls reuse it.
void AfxHookWindowCreate(CWnd* wnd)
{
    ThreadState& state = State();
    tOuterCreating.push_back(state.creating);
    state.creating = wnd;
    if (state.createHook == nullptr)
        state.createHook = SetWindowsHookExW(WH_CALLWNDPROC, &CreationHook, nullptr, GetCurrentThreadId());
}

bool AfxUnhookWindowCreate()
{
    ThreadState& state = State();
    // A null here means CreationHook took the object; if creation failed before WM_NCCREATE, the
    // object is still waiting and the result is false.
    const bool bound = state.creating == nullptr;
    state.creating = tOuterCreating.empty() ? nullptr : tOuterCreating.back();
    if (!tOuterCreating.empty()) tOuterCreating.pop_back();
    // The hook goes with the outermost call. When A's WM_CREATE makes B, the stack holds two
    // entries; B's call leaves one and keeps the hook, and A's call empties the stack and removes
    // it.
    if (tOuterCreating.empty() && state.createHook) {
        UnhookWindowsHookEx(state.createHook);
        state.createHook = nullptr;
    }
    return bound;
}

BOOL CWnd::DestroyWindow()
{
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

void CWnd::PreSubclassWindow() { }

// Binds an existing window, which must not already have an object. PreSubclassWindow runs with
// m_hWnd set but before the procedure is exchanged, so messages sent meanwhile still go to the old
// procedure.
BOOL CWnd::SubclassWindow(HWND window)
{
    if (!::IsWindow(window) || !Attach(window)) return FALSE;
    PreSubclassWindow();
    const auto old = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    m_pfnSuper = old == &AfxWndProc ? nullptr : old;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    HWND item = parent ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
    return item ? SubclassWindow(item) : FALSE;
}

// Puts back the procedure found at subclassing, if one was stored, then unbinds. The window itself
// lives on and its handle is returned.
HWND CWnd::UnsubclassWindow()
{
    if (!m_hWnd) return nullptr;
    if (m_pfnSuper) SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

const MSG* CWnd::GetCurrentMessage()
{
    return &State().current;
}

// Passes on what the object did not handle: to the procedure replaced by subclassing if there is
// one, which keeps a standard control's behaviour, else to the system default.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_pfnSuper) return CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// Repeats the message as AfxWndProc recorded it, so changes a handler made to its own parameters
// are not seen. It is meaningful only while a message is being handled.
LRESULT CWnd::Default()
{
    const MSG& m = State().current;
    return DefWindowProc(m.message, m.wParam, m.lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

// Returns TRUE when handled, with the answer in result; FALSE sends the message to DefWindowProc.
// Commands and notifications take their own routes and do not reach the plain map lookup below.
// Drawing, measuring and colour messages are offered to the control's object first and, if it
// declines, to this window's own map.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    LRESULT r = 0;
    switch (message) {
    case WM_COMMAND:
        if (!OnCommand(wParam, lParam)) return FALSE;
        *result = 1;
        return TRUE;
    case WM_NOTIFY:
        if (!OnNotify(wParam, lParam, &r)) return FALSE;
        *result = r;
        return TRUE;
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // For menus hwndItem holds a menu handle rather than a window, so they are not reflected.
        if (item && item->CtlType != ODT_MENU && ReflectLastMsg(item->hwndItem, &r)) {
            *result = r;
            return TRUE;
        }
        break;
    }
    case WM_MEASUREITEM: {
        const auto* item = reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam);
        // The measuring record carries no window handle, so the control is found by its id among
        // this window's children.
        if (item && item->CtlType != ODT_MENU &&
            ReflectLastMsg(::GetDlgItem(m_hWnd, static_cast<int>(item->CtlID)), &r)) {
            *result = r;
            return TRUE;
        }
        break;
    }
    default:
        if (IsCtlColor(message) && ReflectLastMsg(reinterpret_cast<HWND>(lParam), &r)) {
            *result = r;
            return TRUE;
        }
        break;
    }
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(message, 0, 0);
    if (!e) return FALSE;
    AfxCall call{message, wParam, lParam, 0, 0, nullptr, result};
    *result = e->thunk(this, call);
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // A wParam of 0x030003E9 splits into id 0x03E9 (1001) and code 0x0300 (EN_CHANGE).
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    HWND control = reinterpret_cast<HWND>(lParam);
    if (control) {
        // The control's own object answers first (ON_CONTROL_REFLECT).
        if (ReflectLastMsg(control)) return TRUE;
        if (id == 0) return FALSE;
        return OnCmdMsg(id, code, nullptr, nullptr);
    }
    // Menus (code 0) and accelerators (code 1) are both commands.
    return OnCmdMsg(id, CN_COMMAND, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (!header) return FALSE;
    // The control's own object comes first; only if it declines does the notification travel the
    // command route, with the header and the result slot in info for the handler.
    if (ReflectLastMsg(header->hwndFrom, result)) return TRUE;
    AfxNotifyInfo info{header, result};
    return OnCmdMsg(static_cast<UINT>(header->idFrom), AFX_NOTIFY_CODE(header->code), &info, nullptr);
}

// Hands the thread's current message to the child's object. It takes the recorded message rather
// than parameters, so it must be called while that message is still being handled. Only
// permanently bound children take part.
BOOL CWnd::ReflectLastMsg(HWND child, LRESULT* result)
{
    CWnd* wnd = FromHandlePermanent(child);
    if (!wnd) return FALSE;
    const MSG m = State().current;
    LRESULT ignored = 0;
    return wnd->OnChildNotify(m.message, m.wParam, m.lParam, result ? result : &ignored);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    return ReflectChildNotify(message, wParam, lParam, result);
}

// Looks for a handler in the control's own map under the message number raised by WM_REFLECT_BASE,
// which keeps reflected entries apart from the control's ordinary ones. FALSE leaves the message
// to the parent.
BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const AFX_MSGMAP_ENTRY* e = nullptr;
    AfxCall call{message, wParam, lParam, 0, 0, nullptr, result};
    switch (message) {
    case WM_COMMAND:
        call.notifyCode = HIWORD(wParam);
        call.commandId = LOWORD(wParam);
        e = FindMessageEntry(WM_REFLECT_BASE + WM_COMMAND, call.notifyCode, 0);
        break;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        call.notifyCode = header->code;
        call.commandId = static_cast<UINT>(header->idFrom);
        call.extra = header;
        e = FindMessageEntry(WM_REFLECT_BASE + WM_NOTIFY, call.notifyCode, 0);
        break;
    }
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM:
        e = FindMessageEntry(WM_REFLECT_BASE + message, 0, 0);
        break;
    default: {
        if (!IsCtlColor(message)) return FALSE;
        // One reflected entry, filed under WM_CTLCOLORSTATIC, serves all seven colour messages;
        // call.message still tells the handler which one arrived.
        e = FindMessageEntry(WM_REFLECT_BASE + WM_CTLCOLORSTATIC, 0, 0);
        if (!e) return FALSE;
        const LRESULT brush = e->thunk(this, call);
        // A null brush means the control has no preference, so the parent gets its turn.
        if (!brush) return FALSE;
        *result = brush;
        return TRUE;
    }
    }
    if (!e) return FALSE;
    const LRESULT r = e->thunk(this, call);
    if (message == WM_DRAWITEM || message == WM_MEASUREITEM) *result = TRUE;
    // A ReflectEx handler decides by its return value: zero lets the parent handle the message as
    // well. Other kinds of entry end the handling here.
    return e->kind == AfxEntryKind::ReflectEx ? r != 0 : TRUE;
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

// Offers a message to the target window's object, then to each ancestor's, ending at the first
// that takes it. The stop window is itself asked before the walk ends; windows without a bound
// object are skipped.
BOOL CWnd::WalkPreTranslateTree(HWND stop, MSG* message)
{
    for (HWND window = message->hwnd; window; window = ::GetParent(window)) {
        CWnd* wnd = FromHandlePermanent(window);
        if (wnd && wnd->PreTranslateMessage(message)) return TRUE;
        if (window == stop) break;
    }
    return FALSE;
}

void CWnd::PostNcDestroy() { }

// Needs no unbinding of its own: AfxWndProc does that after this handler returns, then calls
// PostNcDestroy.
void CWnd::OnNcDestroy()
{
    Default();
}

void CWnd::OnUpdateCmdUI(CWnd*, BOOL) { }

// Asks the target about each direct child by its control id, letting DoUpdate set the child's
// state. Children without an object get a temporary wrapper.
void CWnd::UpdateDialogControls(CCmdTarget* target, BOOL disableIfNoHandler)
{
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        // An id of -1 may also come back as 0xFFFF when it was stored in 16 bits, so both forms
        // are skipped.
        const int id = ::GetDlgCtrlID(child);
        // Static labels (id 0 or -1) take no commands.
        if (id == 0 || id == 0xFFFF || id == -1) continue;
        CCmdUI ui;
        ui.m_nID = static_cast<UINT>(id);
        ui.m_pOther = FromHandle(child);
        ui.DoUpdate(target, disableIfNoHandler);
    }
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags)
{
    const DWORD style = GetStyle();
    // Removal comes before addition, so a bit named in both ends up set: style 5, remove 4, add 2
    // gives 3. When nothing would change, the result is FALSE and the window is not touched.
    const DWORD changed = (style & ~remove) | add;
    if (changed == style) return FALSE;
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(changed));
    // Nonzero flags, such as SWP_FRAMECHANGED, are applied without moving, resizing, reordering or
    // activating the window.
    if (flags) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, flags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

// Treats the rectangle as its two corner points and maps both in place.
void CWnd::ScreenToClient(RECT* rect) const
{
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(rect), 2);
}

void CWnd::GetWindowText(CString& text) const
{
    const int length = ::GetWindowTextLengthW(m_hWnd);
    // One unit more for the terminator: a title of 3 gets a buffer of 4, and ReleaseBuffer cuts
    // the text back at the null.
    char16_t* buffer = text.GetBuffer(length + 1);
    ::GetWindowTextW(m_hWnd, buffer, length + 1);
    text.ReleaseBuffer();
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep)
{
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        ::SendMessageW(child, message, wParam, lParam);
        // The message may have made the child destroy itself, so it is checked before descending.
        // FromHandle supplies a wrapper for children without an object, so their own children are
        // still reached.
        if (deep && ::IsWindow(child)) {
            CWnd* wnd = FromHandle(child);
            wnd->SendMessageToDescendants(message, wParam, lParam, TRUE);
        }
    }
}

// The entry point for messages of bound windows: it finds the object, records the message and
// calls WindowProc. A window without an object, as before binding or after Detach, gets the system
// default.
LRESULT AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* wnd = CWnd::FromHandlePermanent(window);
    if (!wnd) return ::DefWindowProcW(window, message, wParam, lParam);
    ThreadState& state = State();
    // Sending a message from a handler re-enters this function on the same thread. Saving and
    // restoring the record lets Default and ReflectLastMsg in the outer handler still see their
    // own message.
    const MSG outer = state.current;
    state.current = MSG{window, message, wParam, lParam, GetMessageTime(), {}};
    const DWORD pos = GetMessagePos();
    // The position is packed as two 16-bit halves; the casts to short keep negative screen
    // coordinates.
    state.current.pt = POINT{static_cast<short>(pos & 0xFFFF), static_cast<short>(pos >> 16)};
    const LRESULT result = wnd->WindowProc(message, wParam, lParam);
    // The handler may already have unbound or deleted the object, so the map is asked again and
    // wnd is used only if it is still registered for this window.
    if (message == WM_NCDESTROY && CWnd::FromHandlePermanent(window) == wnd) {
        // The map entry goes with the window; the object may then delete
        // itself (frames and views do).
        if (wnd->m_pfnSuper) wnd->UnsubclassWindow();
        else wnd->Detach();
        // Must be the last use of wnd, as the object may no longer exist after this call; the
        // lines below use only locals and thread state.
        wnd->PostNcDestroy();
    }
    state.current = outer;
    return result;
}
