#pragma once
// The class layer over the windowing layer: run-time classes, message maps
// as static tables walked at dispatch, windows bound to objects through one
// handle map per process, the thread's current-message record, reflection of
// control notifications to the control's own object, command routing and the
// application's message pump.
#include <unordered_map>
#include <vector>

#include "Mfc/AfxResourceHandle.h"
#include "Mfc/AfxValues.h"
#include "Mfc/AfxWinDefs.h"

class CObject;
class CCmdTarget;
class CWnd;
class CCmdUI;
class CDC;
class CWinThread;
class CWinApp;

// ---- Run-time classes --------------------------------------------------

struct AFX_API CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    CObject* (*m_pfnCreateObject)();
    const CRuntimeClass* m_pBaseClass;

    CObject* CreateObject() const;
    bool IsDerivedFrom(const CRuntimeClass* base) const;
    // A class made by DECLARE_DYNCREATE, found by name; null when none.
    static const CRuntimeClass* FromName(const char* name);
};

// Entries of the by-name table; one per IMPLEMENT_DYNCREATE.
struct AFX_API AfxClassRegistration {
    explicit AfxClassRegistration(const CRuntimeClass* runtimeClass);
};

#define RUNTIME_CLASS(name) (name::GetThisClass())

#define DECLARE_DYNAMIC(name)                                                                                         \
public:                                                                                                               \
    static const CRuntimeClass* GetThisClass();                                                                       \
    const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(name)                                                                                       \
    DECLARE_DYNAMIC(name)                                                                                             \
    static CObject* CreateObject();

#define AFX_IMPLEMENT_RUNTIME(name, base, creator)                                                                    \
    const CRuntimeClass* name::GetThisClass()                                                                         \
    {                                                                                                                 \
        static const CRuntimeClass c{#name, static_cast<int>(sizeof(name)), creator, RUNTIME_CLASS(base)};            \
        return &c;                                                                                                    \
    }                                                                                                                 \
    const CRuntimeClass* name::GetRuntimeClass() const { return GetThisClass(); }

#define IMPLEMENT_DYNAMIC(name, base) AFX_IMPLEMENT_RUNTIME(name, base, nullptr)
#define IMPLEMENT_DYNCREATE(name, base)                                                                               \
    CObject* name::CreateObject() { return new name; }                                                                \
    AFX_IMPLEMENT_RUNTIME(name, base, &name::CreateObject)                                                            \
    static const AfxClassRegistration afxRegister##name(RUNTIME_CLASS(name));

class AFX_API CObject {
public:
    virtual ~CObject() = default;
    static const CRuntimeClass* GetThisClass();
    virtual const CRuntimeClass* GetRuntimeClass() const;
    bool IsKindOf(const CRuntimeClass* runtimeClass) const { return GetRuntimeClass()->IsDerivedFrom(runtimeClass); }

protected:
    CObject() = default;
};

// ---- Message maps -------------------------------------------------------

// What a handler is called with; the macros crack it into the handler's
// arguments. `extra` is the command's CCmdUI or NMHDR as the entry kind says.
struct AfxCall {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    UINT commandId;
    UINT notifyCode;
    void* extra;
    LRESULT* result;
};

enum class AfxEntryKind : UINT {
    Message,        // handler's LRESULT is the message's result
    Registered,     // as Message, the id read from a variable at dispatch
    Command,        // void handler
    CommandEx,      // BOOL handler: FALSE lets the route go on
    UpdateUI,       // CCmdUI* handler
    Notify,         // void handler(NMHDR*, LRESULT*)
    NotifyEx,       // BOOL handler(UINT id, NMHDR*, LRESULT*)
    Reflect,        // reflected to the control: the parent does not see it
    ReflectEx,      // BOOL: FALSE lets the parent see it too
};

typedef LRESULT (*AfxThunk)(CCmdTarget* target, const AfxCall& call);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage; // message, or WM_COMMAND/WM_NOTIFY for commands and notifications
    UINT nCode;    // notification code
    UINT nID;
    UINT nLastID;
    AfxEntryKind kind;
    AfxThunk thunk;
    const UINT* registered; // the id variable of ON_REGISTERED_MESSAGE
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Messages reflected to a control carry this offset in their map entries.
#define WM_REFLECT_BASE 0xBC00
#define WM_KICKIDLE 0x036A
#define MLF_NOKICKIDLE 0x0002
// The code of the update pass of a command (CCmdTarget::OnCmdMsg).
#define CN_COMMAND 0
#define CN_UPDATE_COMMAND_UI ((UINT)(-1))
// The code a WM_NOTIFY passes to OnCmdMsg: the message above, the
// notification's low 16 bits below (notification codes are small negatives).
#define AFX_NOTIFY_CODE(code) ((static_cast<UINT>(WM_NOTIFY) << 16) | (static_cast<UINT>(code) & 0xFFFF))

#define DECLARE_MESSAGE_MAP()                                                                                         \
protected:                                                                                                            \
    static const AFX_MSGMAP* GetThisMessageMap();                                                                     \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                                        \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }                                 \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                                                   \
    {                                                                                                                 \
        typedef theClass ThisClass;                                                                                   \
        typedef baseClass TheBaseClass;                                                                               \
        static_assert(sizeof(ThisClass) >= sizeof(TheBaseClass));                                                     \
        static const AFX_MSGMAP_ENTRY entries[] = {

#define END_MESSAGE_MAP()                                                                                             \
    {0, 0, 0, 0, AfxEntryKind::Message, nullptr, nullptr}                                                             \
    }                                                                                                                 \
    ;                                                                                                                 \
    static const AFX_MSGMAP map{&TheBaseClass::GetThisMessageMap, entries};                                           \
    return &map;                                                                                                      \
    }

#define AFX_THIS(t) static_cast<ThisClass*>(t)
#define AFX_ENTRY(msg_, code_, first_, last_, kind_, body)                                                                    \
    {msg_, code_, first_, last_, AfxEntryKind::kind_, [](CCmdTarget* t, const AfxCall& c) -> LRESULT {                        \
         (void)c;                                                                                                     \
         body                                                                                                         \
     }, nullptr},

// Messages with their raw arguments.
#define ON_MESSAGE(msg, fn) AFX_ENTRY(msg, 0, 0, 0, Message, return AFX_THIS(t)->fn(c.wParam, c.lParam);)
#define ON_REGISTERED_MESSAGE(idVariable, fn)                                                                         \
    {0, 0, 0, 0, AfxEntryKind::Registered,                                                                            \
     [](CCmdTarget* t, const AfxCall& c) -> LRESULT { return AFX_THIS(t)->fn(c.wParam, c.lParam); }, &(idVariable)},

// Commands and their update pass.
#define ON_COMMAND(id, fn) AFX_ENTRY(WM_COMMAND, CN_COMMAND, id, id, Command, AFX_THIS(t)->fn(); return TRUE;)
#define ON_COMMAND_RANGE(id, last, fn)                                                                                \
    AFX_ENTRY(WM_COMMAND, CN_COMMAND, id, last, Command, AFX_THIS(t)->fn(c.commandId); return TRUE;)
#define ON_COMMAND_EX(id, fn) AFX_ENTRY(WM_COMMAND, CN_COMMAND, id, id, CommandEx, return AFX_THIS(t)->fn(c.commandId);)
#define ON_UPDATE_COMMAND_UI(id, fn)                                                                                  \
    AFX_ENTRY(WM_COMMAND, CN_UPDATE_COMMAND_UI, id, id, UpdateUI,                                                     \
              AFX_THIS(t)->fn(static_cast<CCmdUI*>(c.extra)); return TRUE;)
#define ON_CONTROL(code, id, fn) AFX_ENTRY(WM_COMMAND, code, id, id, Command, AFX_THIS(t)->fn(); return TRUE;)
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_BN_DOUBLECLICKED(id, fn) ON_CONTROL(BN_DOUBLECLICKED, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_NOTIFY(code, id, fn)                                                                                       \
    AFX_ENTRY(WM_NOTIFY, static_cast<UINT>(code), id, id, Notify,                                                     \
              AFX_THIS(t)->fn(static_cast<NMHDR*>(c.extra), c.result); return TRUE;)
#define ON_NOTIFY_EX(code, id, fn)                                                                                    \
    AFX_ENTRY(WM_NOTIFY, static_cast<UINT>(code), id, id, NotifyEx,                                                   \
              return AFX_THIS(t)->fn(c.commandId, static_cast<NMHDR*>(c.extra), c.result);)

// Reflected to the control's own object.
#define ON_CONTROL_REFLECT(code, fn)                                                                                  \
    AFX_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0, Reflect, AFX_THIS(t)->fn(); return TRUE;)
#define ON_CONTROL_REFLECT_EX(code, fn)                                                                               \
    AFX_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0, ReflectEx, return AFX_THIS(t)->fn();)
#define ON_NOTIFY_REFLECT(code, fn)                                                                                   \
    AFX_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(code), 0, 0, Reflect,                                    \
              AFX_THIS(t)->fn(static_cast<NMHDR*>(c.extra), c.result); return TRUE;)
#define ON_NOTIFY_REFLECT_EX(code, fn)                                                                                \
    AFX_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(code), 0, 0, ReflectEx,                                  \
              return AFX_THIS(t)->fn(static_cast<NMHDR*>(c.extra), c.result);)
#define ON_BN_CLICKED_REFLECT(fn) ON_CONTROL_REFLECT(BN_CLICKED, fn)
#define ON_WM_DRAWITEM_REFLECT()                                                                                      \
    AFX_ENTRY(WM_REFLECT_BASE + WM_DRAWITEM, 0, 0, 0, Reflect,                                                        \
              AFX_THIS(t)->DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(c.lParam)); return TRUE;)
#define ON_WM_MEASUREITEM_REFLECT()                                                                                   \
    AFX_ENTRY(WM_REFLECT_BASE + WM_MEASUREITEM, 0, 0, 0, Reflect,                                                     \
              AFX_THIS(t)->MeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(c.lParam)); return TRUE;)
// The handler returns a brush; null lets the parent answer.
// Every WM_CTLCOLOR* reflected (the entry stands for the family).
#define ON_WM_CTLCOLOR_REFLECT()                                                                                      \
    AFX_ENTRY(WM_REFLECT_BASE + WM_CTLCOLORSTATIC, 0, 0, 0, ReflectEx,                                                \
              return reinterpret_cast<LRESULT>(AFX_THIS(t)->CtlColor(                                                 \
                  CDC::FromHandle(reinterpret_cast<HDC>(c.wParam)), c.message - WM_CTLCOLORMSGBOX));)

// Window messages with cracked arguments.
#define AFX_WM(msg, body) AFX_ENTRY(msg, 0, 0, 0, Message, body)
#define ON_WM_CREATE()                                                                                                \
    AFX_WM(WM_CREATE, return AFX_THIS(t)->OnCreate(reinterpret_cast<CREATESTRUCTW*>(c.lParam));)
#define ON_WM_DESTROY() AFX_WM(WM_DESTROY, AFX_THIS(t)->OnDestroy(); return 0;)
#define ON_WM_CLOSE() AFX_WM(WM_CLOSE, AFX_THIS(t)->OnClose(); return 0;)
#define ON_WM_PAINT() AFX_WM(WM_PAINT, AFX_THIS(t)->OnPaint(); return 0;)
#define ON_WM_ERASEBKGND()                                                                                            \
    AFX_WM(WM_ERASEBKGND, return AFX_THIS(t)->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(c.wParam)));)
#define ON_WM_SIZE()                                                                                                  \
    AFX_WM(WM_SIZE, AFX_THIS(t)->OnSize(static_cast<UINT>(c.wParam), LOWORD(c.lParam), HIWORD(c.lParam)); return 0;)
#define ON_WM_MOVE() AFX_WM(WM_MOVE, AFX_THIS(t)->OnMove(GET_X_LPARAM(c.lParam), GET_Y_LPARAM(c.lParam)); return 0;)
#define ON_WM_TIMER() AFX_WM(WM_TIMER, AFX_THIS(t)->OnTimer(static_cast<UINT_PTR>(c.wParam)); return 0;)
#define AFX_MOUSE(msg, fn) AFX_WM(msg, AFX_THIS(t)->fn(static_cast<UINT>(c.wParam), CPoint(c.lParam)); return 0;)
#define ON_WM_MOUSEMOVE() AFX_MOUSE(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_LBUTTONDOWN() AFX_MOUSE(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_MOUSE(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_MOUSE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_MOUSE(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_MOUSE(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_MOUSEWHEEL()                                                                                            \
    AFX_WM(WM_MOUSEWHEEL, return AFX_THIS(t)->OnMouseWheel(LOWORD(c.wParam), GET_WHEEL_DELTA_WPARAM(c.wParam),      \
                                                           CPoint(c.lParam));)
#define ON_WM_MOUSELEAVE() AFX_WM(WM_MOUSELEAVE, AFX_THIS(t)->OnMouseLeave(); return 0;)
#define AFX_KEY(msg, fn)                                                                                              \
    AFX_WM(msg, AFX_THIS(t)->fn(static_cast<UINT>(c.wParam), LOWORD(c.lParam), HIWORD(c.lParam)); return 0;)
#define ON_WM_KEYDOWN() AFX_KEY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() AFX_KEY(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() AFX_KEY(WM_CHAR, OnChar)
#define ON_WM_SETFOCUS()                                                                                              \
    AFX_WM(WM_SETFOCUS, AFX_THIS(t)->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(c.wParam))); return 0;)
#define ON_WM_KILLFOCUS()                                                                                             \
    AFX_WM(WM_KILLFOCUS, AFX_THIS(t)->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(c.wParam))); return 0;)
#define ON_WM_SETCURSOR()                                                                                             \
    AFX_WM(WM_SETCURSOR, return AFX_THIS(t)->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(c.wParam)),       \
                                                         LOWORD(c.lParam), HIWORD(c.lParam));)
#define ON_WM_NCHITTEST() AFX_WM(WM_NCHITTEST, return AFX_THIS(t)->OnNcHitTest(CPoint(c.lParam));)
#define AFX_SCROLL(msg, fn)                                                                                           \
    AFX_WM(msg, AFX_THIS(t)->fn(LOWORD(c.wParam), static_cast<short>(HIWORD(c.wParam)),                            \
                                CWnd::FromHandle(reinterpret_cast<HWND>(c.lParam)));                                  \
           return 0;)
#define ON_WM_HSCROLL() AFX_SCROLL(WM_HSCROLL, OnHScroll)
#define ON_WM_VSCROLL() AFX_SCROLL(WM_VSCROLL, OnVScroll)
#define ON_WM_DRAWITEM()                                                                                              \
    AFX_WM(WM_DRAWITEM, AFX_THIS(t)->OnDrawItem(static_cast<int>(c.wParam),                                         \
                                                reinterpret_cast<DRAWITEMSTRUCT*>(c.lParam));                         \
           return TRUE;)
#define ON_WM_MEASUREITEM()                                                                                           \
    AFX_WM(WM_MEASUREITEM, AFX_THIS(t)->OnMeasureItem(static_cast<int>(c.wParam),                                   \
                                                      reinterpret_cast<MEASUREITEMSTRUCT*>(c.lParam));                \
           return TRUE;)
// One entry serves every WM_CTLCOLOR* message (nCode marks the family).
#define ON_WM_CTLCOLOR()                                                                                              \
    AFX_ENTRY(WM_CTLCOLORMSGBOX, 0, WM_CTLCOLORMSGBOX, WM_CTLCOLORSTATIC, Message,                                   \
              return reinterpret_cast<LRESULT>(AFX_THIS(t)->OnCtlColor(                                               \
                  CDC::FromHandle(reinterpret_cast<HDC>(c.wParam)),                                                   \
                  CWnd::FromHandle(reinterpret_cast<HWND>(c.lParam)), c.message - WM_CTLCOLORMSGBOX));)
#define ON_WM_NCDESTROY() AFX_WM(WM_NCDESTROY, AFX_THIS(t)->OnNcDestroy(); return 0;)
#define ON_WM_SHOWWINDOW()                                                                                            \
    AFX_WM(WM_SHOWWINDOW, AFX_THIS(t)->OnShowWindow(static_cast<BOOL>(c.wParam), static_cast<UINT>(c.lParam));    \
           return 0;)
#define ON_WM_ENABLE() AFX_WM(WM_ENABLE, AFX_THIS(t)->OnEnable(static_cast<BOOL>(c.wParam)); return 0;)
#define ON_WM_GETMINMAXINFO()                                                                                         \
    AFX_WM(WM_GETMINMAXINFO, AFX_THIS(t)->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(c.lParam)); return 0;)
#define ON_WM_SYSCOMMAND()                                                                                            \
    AFX_WM(WM_SYSCOMMAND, AFX_THIS(t)->OnSysCommand(static_cast<UINT>(c.wParam), c.lParam); return 0;)
#define ON_WM_WINDOWPOSCHANGED()                                                                                      \
    AFX_WM(WM_WINDOWPOSCHANGED, AFX_THIS(t)->OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(c.lParam)); return 0;)
#define ON_WM_ACTIVATE()                                                                                              \
    AFX_WM(WM_ACTIVATE, AFX_THIS(t)->OnActivate(LOWORD(c.wParam), CWnd::FromHandle(reinterpret_cast<HWND>(c.lParam)), \
                                                HIWORD(c.wParam) != 0);                                               \
           return 0;)
#define ON_WM_CAPTURECHANGED()                                                                                        \
    AFX_WM(WM_CAPTURECHANGED, AFX_THIS(t)->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(c.lParam)));    \
           return 0;)

// ---- Command targets ----------------------------------------------------

// What a command query learns: the target that would take it.
struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget;
};

class AFX_API CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    // Runs the handler of a command (CN_COMMAND), update pass
    // (CN_UPDATE_COMMAND_UI, extra = CCmdUI*), notification
    // (AFX_NOTIFY_CODE(code), extra = AfxNotifyInfo*) or control notification (the code);
    // with `handlerInfo` it only reports whether one exists.
    virtual BOOL OnCmdMsg(UINT id, UINT code, void* extra, AFX_CMDHANDLERINFO* handlerInfo);

    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

    // The entry for a message in this object's map chain; null when none.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message, UINT code, UINT id) const;
};

struct AfxNotifyInfo {
    NMHDR* header;
    LRESULT* result;
};

// The update pass of one command: a handler enables, checks or names it.
class AFX_API CCmdUI {
public:
    virtual ~CCmdUI() = default;
    UINT m_nID = 0;
    UINT m_nIndex = 0;
    CWnd* m_pOther = nullptr; // the control the command belongs to
    BOOL m_bEnableChanged = FALSE;
    BOOL m_bContinueRouting = FALSE;

    virtual void Enable(BOOL on = TRUE);
    virtual void SetCheck(int check = 1);
    virtual void SetText(const char16_t* text);
    void ContinueRouting() { m_bContinueRouting = TRUE; }
    // Asks the target's route; with no update handler and
    // `disableIfNoHandler`, the item is enabled only when a command handler
    // takes it. True when a handler (update or command) took it.
    BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);
};

// ---- The current message -------------------------------------------------

// The message being dispatched on this thread (window, message, arguments,
// time, point): set around every dispatch through AfxWndProc and put back
// after, so a nested send leaves an outer handler's record as it was.
AFX_API MSG* AfxGetCurrentMessage();

// ---- Windows --------------------------------------------------------------

class AFX_API CWnd : public CCmdTarget {
    DECLARE_DYNCREATE(CWnd)
    DECLARE_MESSAGE_MAP()
public:
    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return this ? m_hWnd : nullptr; }
    operator HWND() const { return m_hWnd; }

    // Handle maps: a permanent object bound by Attach, Create or subclassing;
    // otherwise a temporary one, dropped when the thread next goes idle.
    static CWnd* FromHandle(HWND window);
    static CWnd* FromHandlePermanent(HWND window);
    static void DeleteTempMap();
    BOOL Attach(HWND window);
    HWND Detach();

    virtual BOOL PreCreateWindow(CREATESTRUCTW& cs);
    virtual BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                        UINT id, void* context = nullptr);
    virtual BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                          int width, int height, HWND parent, HMENU idOrMenu, void* param = nullptr);
    virtual BOOL DestroyWindow();

    // Routes the window's messages through this object; fails on a window
    // already bound to an object.
    BOOL SubclassWindow(HWND window);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();
    virtual void PreSubclassWindow();

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The current message passed on to DefWindowProc with its own arguments.
    LRESULT Default();
    static const MSG* GetCurrentMessage();

    virtual BOOL PreTranslateMessage(MSG* message);
    // Up the parent chain from the message's window to `stop` (excluded).
    static BOOL WalkPreTranslateTree(HWND stop, MSG* message);
    virtual void PostNcDestroy();

    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    // A control's answer to a message its parent reflects to it; true when
    // it took it (and the parent's handling stops).
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // Sends the message to the child's object for reflection.
    static BOOL ReflectLastMsg(HWND child, LRESULT* result = nullptr);
    virtual void OnUpdateCmdUI(CWnd* target, BOOL disableIfNoHandler);
    // Each child with a command id updated through `target`'s route.
    void UpdateDialogControls(CCmdTarget* target, BOOL disableIfNoHandler);

    // Calls of the window, by handle.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::PostMessageW(m_hWnd, message, wParam, lParam);
    }
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE)); }
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
    void GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }
    void ClientToScreen(POINT* point) const { ::ClientToScreen(m_hWnd, point); }
    void ScreenToClient(POINT* point) const { ::ScreenToClient(m_hWnd, point); }
    void ScreenToClient(RECT* rect) const;
    BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE)
    {
        ::MoveWindow(m_hWnd, x, y, width, height, repaint);
    }
    void MoveWindow(const RECT& r, BOOL repaint = TRUE)
    {
        MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, repaint);
    }
    BOOL SetWindowPos(const CWnd* after, int x, int y, int width, int height, UINT flags)
    {
        return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, width, height, flags);
    }
    void SetWindowText(LPCWSTR text) { ::SetWindowTextW(m_hWnd, text); }
    void GetWindowText(CString& text) const;
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void InvalidateRect(const RECT* rect, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, rect, erase); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
    CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC procedure = nullptr)
    {
        return ::SetTimer(m_hWnd, id, elapse, procedure);
    }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    CWnd* GetTopLevelParent() const { return FromHandle(::GetAncestor(m_hWnd, GA_ROOT)); }
    virtual BOOL IsFrameWnd() const { return FALSE; }
    void SetDlgItemText(int id, LPCWSTR text) { ::SetWindowTextW(::GetDlgItem(m_hWnd, id), text); }
    void SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep = TRUE);

    // A modal loop over this window: pumps until EndModalLoop, sending
    // WM_KICKIDLE (0x036A, lParam the idle count) while the queue is empty
    // and the window answers nonzero.
    virtual int RunModalLoop(DWORD flags = 0);
    virtual BOOL ContinueModal() { return m_bContinueModal; }
    virtual void EndModalLoop(int result);

    // Data exchange with the window's controls (DoDataExchange); FALSE when
    // a value was refused, the refused control then having the focus.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    virtual void DoDataExchange(class CDataExchange*) { }

    // Owner-draw calls reflected to a control.
    virtual void DrawItem(DRAWITEMSTRUCT*) { }
    virtual void MeasureItem(MEASUREITEMSTRUCT*) { }
    virtual HBRUSH CtlColor(CDC*, UINT) { return nullptr; }

protected:
    // Handlers the base map takes.
    void OnNcDestroy();
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);
    void OnDrawItem(int id, DRAWITEMSTRUCT* item);
    void OnMeasureItem(int id, MEASUREITEMSTRUCT* item);
    int OnCreate(CREATESTRUCTW*) { return static_cast<int>(Default()); }
    void OnPaint() { Default(); }
    BOOL OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
    void OnSize(UINT, int, int) { Default(); }
    void OnDestroy() { Default(); }
    void OnClose() { Default(); }
    void OnTimer(UINT_PTR) { Default(); }
    void OnMouseMove(UINT, CPoint) { Default(); }
    void OnLButtonDown(UINT, CPoint) { Default(); }
    void OnLButtonUp(UINT, CPoint) { Default(); }
    void OnHScroll(UINT, UINT, CWnd*) { Default(); }
    void OnVScroll(UINT, UINT, CWnd*) { Default(); }

    WNDPROC m_pfnSuper = nullptr; // the procedure the window had before this layer took it
    BOOL m_bContinueModal = FALSE;
    int m_nModalResult = -1;
    friend LRESULT AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    friend struct AfxWndAccess;
};

// Every message of a window bound to an object passes here.
AFX_API LRESULT AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The next window the calling thread makes is bound to `wnd` at its first
// message, whoever makes it (CreateEx, the dialog manager); the unhook ends
// that (true when the window was bound). Pairs nest.
AFX_API void AfxHookWindowCreate(CWnd* wnd);
AFX_API bool AfxUnhookWindowCreate();
// The class name this layer registers for plain windows ("AfxWnd", with
// CS_DBLCLKS and a window-colour background), registered on first use.
AFX_API LPCWSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr);

// ---- Threads and the application -----------------------------------------

class AFX_API CWinThread : public CCmdTarget {
    DECLARE_DYNAMIC(CWinThread)
public:
    CWinThread();
    ~CWinThread() override;
    CWnd* m_pMainWnd = nullptr;
    DWORD m_nThreadID = 0;

    virtual BOOL InitInstance() { return FALSE; }
    virtual int ExitInstance();
    // Pumps until WM_QUIT: each message through PreTranslateMessage, then
    // dispatched; when the queue is empty OnIdle runs with a count from 0
    // until it returns FALSE (a message that is not idle-neutral resets it).
    virtual int Run();
    virtual BOOL PreTranslateMessage(MSG* message);
    virtual BOOL OnIdle(LONG count);
    virtual BOOL PumpMessage();
    virtual BOOL IsIdleMessage(MSG* message);
    virtual CWnd* GetMainWnd() { return m_pMainWnd; }
    MSG m_msgCur{};

protected:
    int m_nExitCode = 0;
};

class AFX_API CWinApp : public CWinThread {
    DECLARE_DYNAMIC(CWinApp)
public:
    explicit CWinApp(LPCWSTR appName = nullptr);
    ~CWinApp() override;
    CString m_pszAppName;
    HINSTANCE m_hInstance = nullptr;
    BOOL OnIdle(LONG count) override;
    // The commands of the application: the last stop of the route.
    BOOL OnCmdMsg(UINT id, UINT code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
};

AFX_API CWinApp* AfxGetApp();
// One message through the thread's PreTranslateMessage and dispatch; FALSE
// at WM_QUIT (posted again for the loop outside).
AFX_API BOOL AfxPumpMessage();
AFX_API CWinThread* AfxGetThread();
AFX_API CWnd* AfxGetMainWnd();
