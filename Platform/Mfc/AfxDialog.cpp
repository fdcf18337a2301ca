// Dialogs over the dialog manager: the window is made by
// CreateDialogIndirectParamW with the object bound at WM_NCCREATE, so that
// its map sees WM_CREATE and everything after it; the dialog manager's
// procedure stays beneath (DefWindowProc reaches it) and calls back into the
// object for WM_INITDIALOG.
#include "Resource/DialogTemplate.h"

#include "Mfc/AfxDialog.h"
#include "User/Controls.h"
#include "User/UserBackend.h"

INT_PTR AfxDialogProcedure(HWND window, UINT message, WPARAM, LPARAM)
{
    if (message != WM_INITDIALOG) return FALSE;
    auto* dialog = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(window));
    return dialog ? dialog->OnInitDialog() : TRUE;
}

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) { }

HWND CDialog::OwnerWindow() const
{
    CWnd* named = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    HWND owner = named ? named->m_hWnd : nullptr;
    if (owner && (::GetWindowLongPtrW(owner, GWL_STYLE) & WS_CHILD)) owner = ::GetAncestor(owner, GA_ROOT);
    return owner && ::IsWindow(owner) ? owner : nullptr;
}

HWND CDialog::Make(UINT templateId, HWND owner, bool visible)
{
    if (m_hWnd) return nullptr;
    const char* name = MAKEINTRESOURCEA(templateId);
    HINSTANCE module = AfxFindResourceHandle(name, RT_DIALOG);
    Discaro::Resource::DialogTemplate dialog;
    if (!LoadDialogTemplate(reinterpret_cast<HMODULE>(module), name, dialog)) return nullptr;
    if (!visible) dialog.style &= ~static_cast<std::uint32_t>(WS_VISIBLE);
    AfxHookWindowCreate(this);
    HWND window = CreateDialogIndirectParamW(module, dialog, owner, &AfxDialogProcedure, 0);
    AfxUnhookWindowCreate();
    return window;
}

INT_PTR CDialog::DoModal()
{
    // Nobody could answer it: cancelled before it shows.
    if (Discaro::User::DisplayGone()) return IDCANCEL;
    HWND owner = OwnerWindow();
    const bool enableOwner = owner && ::IsWindowEnabled(owner);
    if (enableOwner) ::EnableWindow(owner, FALSE);
    // EndDialog from OnInitDialog ends the run before its loop starts.
    m_bContinueModal = TRUE;
    m_nModalResult = -1;
    HWND window = Make(m_nIDTemplate, owner, false);
    if (window && m_bContinueModal) {
        ::ShowWindow(window, SW_SHOW);
        ::SetActiveWindow(window);
        RunModalLoop();
    }
    m_bContinueModal = FALSE;
    if (enableOwner) ::EnableWindow(owner, TRUE);
    // An owner another modal box keeps disabled is not made active: that
    // box keeps the keys.
    if (owner && ::IsWindow(owner) && ::IsWindowEnabled(owner) && window && ::GetActiveWindow() == window)
        ::SetActiveWindow(owner);
    if (m_hWnd) DestroyWindow();
    return window ? m_nModalResult : -1;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    m_nIDTemplate = templateId;
    m_pParentWnd = parent;
    HWND owner = OwnerWindow();
    // A child template (a panel's host) goes inside the window it names, not
    // into that window's top-level window.
    Discaro::Resource::DialogTemplate probe;
    if (parent && ::IsWindow(parent->m_hWnd) &&
        LoadDialogTemplate(reinterpret_cast<HMODULE>(AfxFindResourceHandle(MAKEINTRESOURCEA(templateId), RT_DIALOG)),
                           MAKEINTRESOURCEA(templateId), probe) &&
        (probe.style & WS_CHILD))
        owner = parent->m_hWnd;
    return Make(templateId, owner, true) != nullptr;
}

void CDialog::EndDialog(int result)
{
    if (m_bContinueModal) EndModalLoop(result);
    else m_nModalResult = result;
    if (m_hWnd) ::EndDialog(m_hWnd, result);
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::PreTranslateMessage(MSG* message)
{
    // Keys only: the dialog manager's navigation (Tab, arrows, Enter,
    // Escape) for the dialog and its controls.
    if (message->message < WM_KEYDOWN || message->message > WM_SYSCHAR) return FALSE;
    if (message->hwnd != m_hWnd && !::IsChild(m_hWnd, message->hwnd)) return FALSE;
    return ::IsDialogMessageW(m_hWnd, message);
}
