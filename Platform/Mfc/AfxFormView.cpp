/*
 * Builds windows from dialog templates inside other windows: a view whose scrolled surface is the
 * dialog, a docked bar of template controls, and a small tool-tip window. View and bar both create
 * through AfxCreateDialogWindow, which binds the object during creation and leaves the window
 * hidden. Their Create methods then record the template's natural size, set the control id and
 * show the window. The view uses that size as its scroll range, the bar as its thickness in the
 * frame's layout.
 */
#include "Mfc/AfxFormView.h"

#include "Resource/DialogTemplate.h"

HWND AfxCreateDialogWindow(CWnd* object, UINT templateId, HWND parent, bool child, DLGPROC procedure,
                           LPARAM initParam)
{
    HINSTANCE module = AfxFindResourceHandle(MAKEINTRESOURCEA(templateId), RT_DIALOG);
    Discaro::Resource::DialogTemplate dialog;
    if (!LoadDialogTemplate(module, MAKEINTRESOURCEA(templateId), dialog)) return nullptr;
    // WS_VISIBLE goes with the frame styles, so a child stays hidden until its caller has finished
    // with it and calls ShowWindow.
    if (child) {
        dialog.style &= ~static_cast<std::uint32_t>(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME |
                                                    WS_VISIBLE);
        dialog.style |= WS_CHILD;
        dialog.x = 0;
        dialog.y = 0;
    }
    // The hook has to surround the creation call, since the first messages arrive inside it; it is
    // removed before the result is looked at, so a failed creation removes it too.
    AfxHookWindowCreate(object);
    HWND window = CreateDialogIndirectParamW(module, dialog, parent, procedure, initParam);
    AfxUnhookWindowCreate();
    return window;
}

// ---- CFormView ------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CFormView, CScrollView)

BEGIN_MESSAGE_MAP(CFormView, CScrollView)
END_MESSAGE_MAP()

CFormView::~CFormView() = default;

BOOL CFormView::Create(LPCWSTR, LPCWSTR, DWORD style, const RECT& rect, CWnd* parent, UINT id, void* context)
{
    if (m_hWnd || !parent) return FALSE;
    HWND window = AfxCreateDialogWindow(this, m_nIDHelp, parent->m_hWnd, true, nullptr, 0);
    if (!window) return FALSE;
    // Measured before MoveWindow below; afterwards the client size would be that of `rect` and the
    // scroll range would lose the template's extent.
    CRect made;
    ::GetClientRect(window, &made);
    m_templateSize = made.Size();
    ::SetWindowLongPtrW(window, GWLP_ID, static_cast<LONG_PTR>(id));
    // The caller's bits are only added, so a style from the template cannot be cleared here.
    if (style) ::SetWindowLongPtrW(window, GWL_STYLE, ::GetWindowLongPtrW(window, GWL_STYLE) | (style & ~WS_VISIBLE));
    if (auto* created = static_cast<CCreateContext*>(context); created && created->m_pCurrentDoc)
        created->m_pCurrentDoc->AddView(this);
    ::MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, FALSE);
    SetScrollSizes(MM_TEXT, m_templateSize);
    ::ShowWindow(window, SW_SHOWNA);
    return TRUE;
}

void CFormView::OnInitialUpdate()
{
    CScrollView::OnInitialUpdate();
}

BOOL CFormView::PreTranslateMessage(MSG* message)
{
    if (CScrollView::PreTranslateMessage(message)) return TRUE;
    return ::IsDialogMessageW(m_hWnd, message);
}

// ---- CDialogBar -----------------------------------------------------------------

IMPLEMENT_DYNAMIC(CDialogBar, CControlBar)

BEGIN_MESSAGE_MAP(CDialogBar, CControlBar)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CDialogBar::~CDialogBar()
{
    // Destroying the window runs OnDestroy, which clears m_dockFrame; the next line then acts only
    // if the frame is still set.
    if (m_hWnd) DestroyWindow();
    if (m_dockFrame) m_dockFrame->RemoveControlBar(this);
}

void CDialogBar::OnDestroy()
{
    if (m_dockFrame) m_dockFrame->RemoveControlBar(this);
    m_dockFrame = nullptr;
    Default();
}

BOOL CDialogBar::Create(CWnd* parent, UINT templateId, UINT style, UINT id)
{
    if (m_hWnd || !parent) return FALSE;
    // Other style bits are dropped. With neither edge given the bar goes to the top; with both,
    // RecalcLayout tests CBRS_BOTTOM first.
    m_dwStyle = style & (CBRS_TOP | CBRS_BOTTOM);
    if (!m_dwStyle) m_dwStyle = CBRS_TOP;
    HWND window = AfxCreateDialogWindow(this, templateId, parent->m_hWnd, true, nullptr, 0);
    if (!window) return FALSE;
    ::SetWindowLongPtrW(window, GWLP_ID, static_cast<LONG_PTR>(id));
    CRect made;
    ::GetWindowRect(window, &made);
    m_sizeDefault = made.Size();
    ::ShowWindow(window, SW_SHOWNA);
    // The bar must be visible by now: AddControlBar lays out at once, and RecalcLayout passes over
    // bars without WS_VISIBLE.
    if (parent->IsFrameWnd()) {
        m_dockFrame = static_cast<CFrameWnd*>(parent);
        m_dockFrame->AddControlBar(this);
    }
    return TRUE;
}

CSize CDialogBar::CalcFixedLayout(BOOL, BOOL horizontal)
{
    return horizontal ? CSize(32767, m_sizeDefault.cy) : CSize(m_sizeDefault.cx, 32767);
}

BOOL CDialogBar::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Returns TRUE once the command is sent on, whether or not the frame handled it.
    if (CControlBar::OnCommand(wParam, lParam)) return TRUE;
    CWnd* frame = AfxGetParentFrame(this);
    if (!frame) frame = GetParent();
    if (!frame) return FALSE;
    ::SendMessageW(frame->m_hWnd, WM_COMMAND, wParam, lParam);
    return TRUE;
}

// ---- CToolTipCtrl ---------------------------------------------------------------

IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style)
{
    return CreateEx(0, u"tooltips_class32", nullptr, WS_POPUP | style, 0, 0, 0, 0, parent ? parent->m_hWnd : nullptr,
                    nullptr);
}
