#pragma once
// Windows made from dialog templates inside other windows: the form view (a
// scroll view whose surface is a child dialog) and the dialog bar (a control
// bar whose controls come from a template); and the tool-tip wrapper.
#include "User/Controls.h"
#include "Mfc/AfxFrame.h"

// Binds the dialog window made from a template to `object` at its first
// message, so the object sees WM_CREATE and WM_INITDIALOG; the template is
// the one of `templateId` in AfxFindResourceHandle's module. Null when the
// template is missing or the window could not be made. `child` keeps the
// dialog inside `parent` (WS_CHILD, no caption or frame).
AFX_API HWND AfxCreateDialogWindow(CWnd* object, UINT templateId, HWND parent, bool child, DLGPROC procedure,
                                   LPARAM initParam);

class AFX_API CFormView : public CScrollView {
    DECLARE_DYNAMIC(CFormView)
    DECLARE_MESSAGE_MAP()
public:
    ~CFormView() override;
    // The template's dialog as a child of `parent` at `rect`, with control id
    // `id`; the context's document (if any) takes the view. The scroll sizes
    // start at the template's size.
    BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                void* context = nullptr) override;
    UINT GetTemplateId() const { return m_nIDHelp; }
    void OnInitialUpdate() override;

protected:
    explicit CFormView(UINT templateId) : m_nIDHelp(templateId) { }
    // Dialog keys (Tab, arrows) inside the form.
    BOOL PreTranslateMessage(MSG* message) override;
    UINT m_nIDHelp;
    CSize m_templateSize;
};

class AFX_API CDialogBar : public CControlBar {
    DECLARE_DYNAMIC(CDialogBar)
    DECLARE_MESSAGE_MAP()
public:
    CDialogBar() = default;
    ~CDialogBar() override;
    // The template's controls on a bar docked by `style` (CBRS_TOP or
    // CBRS_BOTTOM) in `parent`, a frame, which lays it out; the bar's own
    // id is `id`.
    virtual BOOL Create(CWnd* parent, UINT templateId, UINT style, UINT id);
    CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
    // Commands of the bar's controls that the bar does not take go on to
    // its frame.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

protected:
    // Leaves the frame's bar list while the window is still in the tree.
    void OnDestroy();
    CSize m_sizeDefault;
    CFrameWnd* m_dockFrame = nullptr;
};

class AFX_API CToolTipCtrl : public CWnd {
    DECLARE_DYNAMIC(CToolTipCtrl)
public:
    virtual BOOL Create(CWnd* parent, DWORD style = 0);
    void SetDelayTime(DWORD which, int milliseconds)
    {
        SendMessage(TTM_SETDELAYTIME, which, static_cast<LPARAM>(milliseconds));
    }
    int GetDelayTime(DWORD which) const { return static_cast<int>(SendMessage(TTM_GETDELAYTIME, which, 0)); }
    int SetMaxTipWidth(int width) { return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, width)); }
    int GetMaxTipWidth() const { return static_cast<int>(SendMessage(TTM_GETMAXTIPWIDTH, 0, 0)); }
    void SetTipBkColor(COLORREF colour) { SendMessage(TTM_SETTIPBKCOLOR, colour, 0); }
    void SetTipTextColor(COLORREF colour) { SendMessage(TTM_SETTIPTEXTCOLOR, colour, 0); }
    COLORREF GetTipBkColor() const { return static_cast<COLORREF>(SendMessage(TTM_GETTIPBKCOLOR, 0, 0)); }
    COLORREF GetTipTextColor() const { return static_cast<COLORREF>(SendMessage(TTM_GETTIPTEXTCOLOR, 0, 0)); }
    void Activate(BOOL on) { SendMessage(TTM_ACTIVATE, on, 0); }
};
