#pragma once
// What the edit dialogs of the DVD-menu and the DVD-writer screens share:
// the menu preview with its frame and page bar, the five menu-group buttons
// with the highlight of the selected one, the page arrows and text, and the
// preview and write buttons. Requests go to the parent view as registered
// messages; the write button first asks about missing contents.
#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"
#include "Mfc/AfxDialog.h"
#include "MenuWindow.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/Indicators.h"
#include "WidgetKit/KubomiButtons.h"

namespace Varnis {

class DvdMenuFacade;
class MenuPanelRectSource;

class MenuPanelDialog : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    enum Control {
        kTitleGroup = 1098,
        kMovieGroup = 1099,
        kStillGroup1 = 1101,
        kStillGroup2 = 1102,
        kStillGroup3 = 1103,
        kPrevious = 1111,
        kNext = 1112,
        kPreview = 1113,
        kWrite = 1114,
        kMenuWindow = 1126,
        kPageText = 1224,
    };
    static constexpr UINT kGroupIds[5] = {kTitleGroup, kMovieGroup, kStillGroup1, kStillGroup2, kStillGroup3};

    MenuPanelDialog(UINT templateId, int menuWindowMode, DvdMenuFacade* facade);
    ~MenuPanelDialog() override;

    void SetPanelRectSource(const MenuPanelRectSource* source) { m_panels = source; }
    // Recesses the group's button, moves the highlight; 0 title ... 4.
    void SetSelectedGroup(int index);
    int GetSelectedGroup() const { return m_selected; }
    bool IsCompact() const { return m_compact; }
    // The group button's rectangle when not selected, and the highlight's.
    RECT GroupButtonRect(int index) const;
    RECT HighlightRect(int index) const;

    KubomiButton& GetGroupButton(int index) { return *m_groups[index]; }
    ArrowButton& GetPreviousButton() { return m_previous; }
    ArrowButton& GetNextButton() { return m_next; }
    RectButton& GetPreviewButton() { return m_preview; }
    DefaultButton& GetWriteButton() { return m_write; }
    MenuWindow& GetMenuWindow() { return m_menuWindow; }
    CToolTip& GetToolTipCtrl() { return m_toolTip; }
    BOOL OnInitDialog() override;

protected:
    // The registered messages of the two screens.
    virtual UINT PreviewMessage() const = 0;
    virtual UINT WriteMessage() const = 0;
    void OnOK() override { }
    void OnCancel() override { }
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // Buttons of the derived dialog; true when handled.
    virtual bool OnOwnButton(UINT) { return false; }
    void SendToView(UINT message, WPARAM wParam = 0);
    DvdMenuFacade* m_facade;

private:
    void OnGroup(int index);
    void OnWrite();

    KubomiButton* m_groups[5];
    ArrowButton m_previous;
    ArrowButton m_next;
    RectButton m_preview;
    DefaultButton m_write;
    MenuWindow m_menuWindow;
    CToolTip m_toolTip;
    const MenuPanelRectSource* m_panels = nullptr;
    int m_selected = 0;
    bool m_compact;
    CBrush m_brush;
    CBitmap* m_frame[9];
    CBitmap* m_panelTop[3];
    CBitmap* m_panelBody[3];
    CBitmap* m_barTop;
    CBitmap* m_barLeft;
    CBitmap* m_barRight;
    CBitmap* m_barBottom;
    CBitmap* m_markerTitle;
    CBitmap* m_markerOther;
    CBitmap* m_markerMiddle;
    CBitmap* m_markerBottom;
};

} // namespace Varnis
