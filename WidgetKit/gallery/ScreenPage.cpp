/*
 * Fills one 1024 by 768 window with many of the kit's widgets at fixed places, so that they are
 * drawn together as one screen. BuildScreenPage makes a ScreenPage, whose members are the widgets,
 * lays a light surface over the host and creates the widgets on that surface one after another.
 * Each widget gets its window first and its rows, state or position after that. The returned
 * pointer keeps the C++ objects alive for as long as the gallery holds it, except for the task
 * panel, which ends with its own window.
 */
#include "ScreenPage.h"

#include <string>
#include <vector>

#include "User/Controls.h"
#include "WidgetKit/ColorPalette.h"
#include "WidgetKit/CustomList.h"
#include "WidgetKit/CustomTree.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/Indicators.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/KitResourceIds.h"
#include "WidgetKit/StepGuideDialogBar.h"
#include "WidgetKit/SmallDialogs.h"
#include "WidgetKit/TaskList.h"
#include "WidgetKit/TaskListTemplateDialog.h"
#include "WidgetKit/VarnisComboBox.h"
#include "WidgetKit/VarnisProgressCtrl.h"
#include "WidgetKit/VarnisRadioCheck.h"

namespace {

// Shared by the surface, the text background of its controls and the check boxes, so that no edge
// shows between them.
constexpr COLORREF kScreenBack = RGB(229, 229, 229);

// The screen's surface: a light panel that answers its statics' and
// buttons' colour questions with its own colour.
class ScreenSurface : public CWnd {
public:
    ScreenSurface() : m_brush(kScreenBack) { }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // The DC to fill comes in wParam. Returning 1 says that the background is done.
        if (message == WM_ERASEBKGND) {
            CRect client;
            GetClientRect(&client);
            ::FillRect(reinterpret_cast<HDC>(wParam), &client, m_brush);
            return 1;
        }
        if (message == WM_CTLCOLORSTATIC || message == WM_CTLCOLORBTN) {
            ::SetBkColor(reinterpret_cast<HDC>(wParam), kScreenBack);
            // The base class is asked first, so a control that supplies its own brush keeps it;
            // the panel's brush is the answer only when that gives zero. The brush remains a
            // member because the system does not take it over.
            if (LRESULT answer = CWnd::WindowProc(message, wParam, lParam)) return answer;
            return reinterpret_cast<LRESULT>(static_cast<HBRUSH>(m_brush));
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }

private:
    CBrush m_brush;
};

// A task panel of one screen: twelve buttons under its caption.
class ScreenPanel : public TaskListArrangementView {
public:
    ScreenPanel() : TaskListArrangementView(KitIds().taskTemplateDialog, 1, 0)
    {
        SetCaption(u"Movie tasks");
    }
    // Called once the panel has its window, since the buttons are created as its children; this is
    // why the constructor does not do it.
    void AddButtons()
    {
        static const char16_t* texts[] = {u"Capture from the camcorder", u"Import movie files", u"Cut a scene",
                                          u"Join two scenes", u"Add a chapter", u"Add music", u"Make a slide show",
                                          u"Choose a theme", u"Preview the DVD", u"Write the DVD",
                                          u"How to edit movies", u"What the buttons do"};
        for (int i = 0; i < 12; ++i) {
            // Buttons 0 to 9 come from m_run, and 10 and 11 from m_help[0] and m_help[1]. The cast
            // gives both branches a common type, as the two button classes are otherwise
            // unrelated.
            TaskListButton& button = i < 10 ? static_cast<TaskListButton&>(m_run[i]) : m_help[i - 10];
            button.Create(u"Button", texts[i], WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 10, 10), this,
                          static_cast<UINT>(4000 + i));
            AddControl(&button);
        }
    }

private:
    TaskListExecutableButton m_run[10];
    TaskListHelpButton m_help[2];
};

struct ScreenPage {
    ScreenSurface surface;
    CStepGuideDialogBar bar;
    ScreenPanel* panel = new ScreenPanel; // its window's end deletes it
    // Made later, in BuildScreenPage, because its constructor takes the panel.
    std::unique_ptr<TaskListTemplateDialog> panelHost;
    WorkFinishDialog dialog{nullptr};
    CVarnisCustomListCtrl list;
    CVarnisCustomTreeCtrl tree;
    VarnisComboBox combo;
    Varnis3StateProgressCtrl progress[3];
    VarnisCheckBox checks[3]{VarnisCheckBox(false, kScreenBack), VarnisCheckBox(false, kScreenBack),
                             VarnisCheckBox(false, kScreenBack)};
    MColorWndLite palette{nullptr};
    HddIndicator disk;
    DvdIndicator disc;
    ViewTitleText title{true};
    WorkingAnimation animation;
    // Several controls use this font without owning it. The destructor body removes the windows
    // before the members end, so no window is left with a deleted font.
    CFont font;

    ~ScreenPage()
    {
        // When the host was destroyed first, as in DrawPictures, the handles are already null and
        // nothing happens here. Otherwise the dialog and the panel's host go before the surface
        // they were created on.
        if (dialog.m_hWnd) dialog.DestroyWindow();
        if (panelHost && panelHost->m_hWnd) panelHost->DestroyWindow();
        if (surface.m_hWnd) surface.DestroyWindow();
    }
};

HWND Child(CWnd& parent, const char16_t* className, DWORD style, const RECT& r, UINT id)
{
    // The rectangle holds edges while the call wants a size: 232, 76, 622, 396 becomes 390 by 320.
    return ::CreateWindowExW(0, className, u"", WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, parent.m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                             nullptr, nullptr);
}

// FALSE asks for no redraw, as the gallery repaints the whole page after the build.
void SetFont(CWnd& window, CFont& font) { window.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font.m_hObject), FALSE); }

} // namespace

std::shared_ptr<void> BuildScreenPage(CWnd& host)
{
    auto page = std::make_shared<ScreenPage>();
    LOGFONTW description{};
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(description), &description);
    page->font.CreateFontIndirect(&description);

    CWnd& s = page->surface;
    // WS_CLIPCHILDREN keeps the surface's background fill from painting over the widgets.
    s.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 1024, 768, host.m_hWnd, nullptr);

    page->bar.Create(&s, KitIds().stepGuideTemplate, CBRS_TOP, 100);
    page->bar.MoveWindow(CRect(0, 0, 1024, 66), TRUE);
    page->bar.EnableCapture(true);
    page->bar.EnableMovieEdit(true);
    // Sent by hand because the gallery's plain message loops do no idle work. It follows the two
    // Enable calls so that the buttons take up the new state.
    page->bar.SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);

    // Same order as for a panel on its own: host, size, buttons, show, and the layout last.
    page->panelHost = std::make_unique<TaskListTemplateDialog>(page->panel, 1, 0, nullptr);
    page->panelHost->Create(&s);
    page->panelHost->MoveWindow(CRect(4, 70, 224, 764), TRUE);
    page->panel->AddButtons();
    page->panelHost->ShowWindow(SW_SHOW);
    page->panel->Arrange(true);

    // A dialog of the kit with its round buttons, shown modeless over the page.
    page->dialog.Create(798, &s);
    // The dialog keeps the size it was created with and only its place changes, so the size is
    // read back first.
    CRect dialogRect;
    page->dialog.GetWindowRect(&dialogRect);
    page->dialog.MoveWindow(232, 412, dialogRect.Width(), dialogRect.Height(), TRUE);
    // Shows the dialog without activating it.
    page->dialog.ShowWindow(SW_SHOWNA);

    page->list.SubclassWindow(Child(s, u"SysListView32", LVS_REPORT | LVS_SHOWSELALWAYS | WS_VSCROLL | WS_HSCROLL, CRect(232, 76, 622, 396), 1001));
    page->list.Initialize();
    for (int i = 0; i < 200; ++i) {
        const std::string number = std::to_string(i + 1);
        // The digits are plain ASCII, so copying them one by one into 16-bit characters is
        // correct.
        const std::u16string title = u"Recording " + std::u16string(number.begin(), number.end());
        // The picture number goes round 1, 2, 3. Column 1 stays empty in these rows, and 200 of
        // them are more than the 320 pixel high list can show at once.
        page->list.AddItem(i, 1 + i % 3, title.c_str());
        page->list.SetItemText(i, 2, CVarnisCustomListCtrl::FormatDuration(u"%H:%M:%S", 61000u * (i + 1)).c_str());
        page->list.SetItemText(i, 3, CVarnisCustomListCtrl::FormatSize(u"%.1f MB", 2048u * (i + 1)).c_str());
    }
    page->list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);

    page->tree.SubclassWindow(Child(s, u"SysTreeView32", TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS | WS_VSCROLL,
                                    CRect(632, 76, 1020, 396), 1002));
    page->tree.Initialize();
    for (int server = 0; server < 20; ++server) {
        const std::string n = std::to_string(server + 1);
        HTREEITEM parent = page->tree.InsertItem((u"Media server " + std::u16string(n.begin(), n.end())).c_str(), 0, 0);
        for (int item = 0; item < 9; ++item) {
            const std::string m = std::to_string(item + 1);
            page->tree.InsertItem((u"Folder " + std::u16string(m.begin(), m.end())).c_str(), 5, 6, parent);
        }
        // Follows the insertion of the nine folders, as an item without children does not expand.
        // With 20 servers that makes 200 visible rows.
        page->tree.SendMessage(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
    }

    page->combo.Create(u"ComboBox", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST,
                       CRect(632, 410, 832, 434), &s, 1003);
    SetFont(page->combo, page->font);
    for (const char16_t* aspect : {u"Widescreen 16:9", u"Standard 4:3"}) page->combo.AddString(aspect);
    page->combo.SetCurSel(0);
    for (int i = 0; i < 3; ++i) {
        Varnis3StateProgressCtrl& bar = page->progress[i];
        bar.Create(u"msctls_progress32", u"", WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(632, 446 + 26 * i, 1020, 464 + 26 * i),
                   &s, static_cast<UINT>(1010 + i));
        // The first bar keeps its normal state, so the three show one state each. Their positions
        // are 30, 60 and 90 of 100.
        if (i == 1) bar.SetStoppedState();
        if (i == 2) bar.SetCompletedState();
        bar.SetRange32(0, 100);
        bar.SetPos(30 + 30 * i);
    }
    static const char16_t* checkTexts[] = {u"Chapter points", u"Play all", u"Loop the menu"};
    for (int i = 0; i < 3; ++i) {
        VarnisCheckBox& check = page->checks[i];
        // A step of 130 with a width of 126 leaves 4 pixels between the boxes; the last one ends
        // at 1018, inside the 1024 wide page.
        check.Create(u"Button", checkTexts[i], WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX,
                     CRect(632 + 130 * i, 530, 758 + 130 * i, 550), &s, static_cast<UINT>(1020 + i));
        SetFont(check, page->font);
        // The middle box stays unchecked, so both looks appear.
        if (i != 1) check.SetCheck(BST_CHECKED);
    }

    // Handed over before Create, in the same order as in the palette's own entry.
    page->palette.SetComboFont(&page->font);
    page->palette.Create(CRect(232, 610, 472, 720), &s, 5001);

    page->disk.Create(u"Static", u"", WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_CENTERIMAGE, CRect(482, 610, 522, 650), &s, 1030);
    page->disk.SetState(6);
    page->disc.Create(u"Static", u"", WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_CENTERIMAGE, CRect(532, 610, 572, 650), &s, 1031);
    page->disc.SetState(14);
    page->title.Create(u"Static", u"Edit movies", WS_CHILD | WS_VISIBLE, CRect(632, 566, 1020, 596), &s, 1032);
    SetFont(page->title, page->font);
    page->animation.Create(u"Static", u"", WS_CHILD | WS_VISIBLE, CRect(632, 610, 952, 706), &s, 1033);
    SetFont(page->animation, page->font);
    // Only started here, with no step made by hand.
    page->animation.Start();
    return page;
}
