#pragma once
// The strip across the top of the editing program's main window: the start
// button, three pairs of step buttons (capture with movie edit, still import
// with still edit, DVD writing with DVD menu) and the menu and help icon
// buttons, from template 103. Presses reach the frame as commands with the
// buttons' ids; the frame decides which steps are allowed through the
// enable setters, which only store a flag that the next idle update
// applies. The DVD menu (1004) and help (1119) buttons follow the frame's
// command table instead.
#include "User/Controls.h"
#include "Mfc/AfxFormView.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/KubomiButtons.h"

class CStepGuideDialogBar : public CDialogBar {
    DECLARE_DYNAMIC(CStepGuideDialogBar)
    DECLARE_MESSAGE_MAP()
public:
    enum ControlId : UINT {
        kStart = 1016,
        kCapture = 1000,
        kMovieEdit = 1001,
        kStillImport = 1002,
        kStillEdit = 1003,
        kWrite = 1035,
        kDvdMenu = 1004,
        kMenu = 1118,
        kHelp = 1119,
    };
    static constexpr COLORREF kBackground = RGB(245, 245, 247);

    CStepGuideDialogBar();
    // The members go in reverse order (help and menu, DVD menu back to
    // capture, start), then the dialog bar.
    ~CStepGuideDialogBar() override;

    NaviButton1& GetStartButton() { return m_start; }
    NaviButton2& GetCaptureButton() { return m_capture; }
    NaviButton2& GetMovieEditButton() { return m_movieEdit; }
    NaviButton2& GetStillImportButton() { return m_stillImport; }
    NaviButton2& GetStillEditButton() { return m_stillEdit; }
    NaviButton2& GetWriteButton() { return m_write; }
    NaviButton2& GetDvdMenuButton() { return m_dvdMenu; }
    IconButton& GetMenuButton() { return m_menu; }

    void EnableStart(bool on) { m_enableStart = on; }
    void EnableCapture(bool on) { m_enableCapture = on; }
    void EnableMovieEdit(bool on) { m_enableMovieEdit = on; }
    void EnableStillImport(bool on) { m_enableStillImport = on; }
    void EnableStillEdit(bool on) { m_enableStillEdit = on; }
    void EnableWrite(bool on) { m_enableWrite = on; }
    void EnableMenu(bool on) { m_enableMenu = on; }

    // The cells of a layout mode (0 normal, any other compact), in bar
    // client pixels: start, the three upper cells, menu, help; each lower
    // strip is its upper cell's left and right from 45 to 55.
    struct Cells {
        RECT start;
        RECT upper[3];
        RECT menu;
        RECT help;
        int separators[3]; // left edges of the 9-pixel gaps
    };
    static Cells CellsFor(int layoutMode);

    void DoDataExchange(CDataExchange*) override { }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The bar's own update handlers first, then the frame's route.
    void OnUpdateCmdUI(CWnd* target, BOOL disableIfNoHandler) override;

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnUpdateStart(CCmdUI* ui) { ui->Enable(m_enableStart); }
    void OnUpdateCapture(CCmdUI* ui) { ui->Enable(m_enableCapture); }
    void OnUpdateMovieEdit(CCmdUI* ui) { ui->Enable(m_enableMovieEdit); }
    void OnUpdateStillImport(CCmdUI* ui) { ui->Enable(m_enableStillImport); }
    void OnUpdateStillEdit(CCmdUI* ui) { ui->Enable(m_enableStillEdit); }
    void OnUpdateWrite(CCmdUI* ui) { ui->Enable(m_enableWrite); }
    void OnUpdateMenu(CCmdUI* ui) { ui->Enable(m_enableMenu); }

private:
    void initialise();

    NaviButton1 m_start;
    NaviButton2 m_capture{true};
    NaviButton2 m_movieEdit{false};
    NaviButton2 m_stillImport{true};
    NaviButton2 m_stillEdit{false};
    NaviButton2 m_write{true};
    NaviButton2 m_dvdMenu{false};
    IconButton m_menu;
    IconButton m_help;
    CBitmap* m_separator;
    BYTE m_enableStart = 1;
    BYTE m_enableCapture = 0;
    BYTE m_enableMovieEdit = 0;
    BYTE m_enableStillImport = 0;
    BYTE m_enableStillEdit = 0;
    BYTE m_enableWrite = 0;
    BYTE m_enableMenu = 1;
    int m_layoutMode = 0;
};
