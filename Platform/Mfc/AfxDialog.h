#pragma once
// Dialogs from the resource bundle's templates, bound to their object from
// the first message: modal runs through the object's own modal loop (the
// owner disabled meanwhile and enabled again before the window goes),
// modeless ones through Create. Keys reach the dialog manager's navigation
// (IsDialogMessageW) from the thread's pre-translation.
#include "Mfc/Afx.h"

class AFX_API CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
    DECLARE_MESSAGE_MAP()
public:
    CDialog() = default;
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);

    // The modal result: the value given to EndDialog, IDOK or IDCANCEL from
    // the default handlers; -1 when the template is missing or the window
    // could not be made. The owner is the parent, else the thread's main
    // window (its top-level window when a child is named).
    virtual INT_PTR DoModal();
    // A modeless dialog over the template; FALSE when it cannot be made.
    virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
    // Ends a modal run with the result (and hides the window).
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL PreTranslateMessage(MSG* message) override;

    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;

protected:
    // The owner a run or creation uses.
    HWND OwnerWindow() const;
    friend INT_PTR AfxDialogProcedure(HWND, UINT, WPARAM, LPARAM);

private:
    HWND Make(UINT templateId, HWND owner, bool visible);
};
