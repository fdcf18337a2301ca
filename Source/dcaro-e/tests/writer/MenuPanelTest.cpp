// The DVD-menu screen's edit panel: what each button asks of its view, the
// group already shown asking nothing, and the compact constants.
#include "WidgetKit/RegisteredMessages.h"
#include "WriterFixture.h"
#include "dcaro-e/BurnellView.h"
#include "dcaro-e/DvdMenuFacade.h"

using namespace Varnis;

namespace WriterTest {
namespace {

// Stands for the view: keeps the registered messages it receives.
class RecordingView : public CWnd {
public:
    // Records before forwarding, so a request counts even when the base class does nothing with
    // it. The lParam is not kept, so no test here can check it.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // RegisterWindowMessage gives ids from 0xC000 up, so this bound drops WM_COMMAND, painting
        // and other system traffic. Without it the exact size checks below would count unrelated
        // messages.
        if (message >= 0xC000) received.push_back({message, wParam});
        return CWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<std::pair<UINT, WPARAM>> received;
};

class WriterScreenMenuPanel : public WriterScreenFixture {
protected:
    void SetUp() override
    {
        WriterScreenFixture::SetUp();
        // The view needs a real window handle before it can be subclassed, because the dialog is
        // created as its child and sends its requests there.
        HWND h = ::CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr, nullptr,
                                   nullptr);
        ASSERT_TRUE(view.SubclassWindow(h));
        facade = std::make_unique<DvdMenuFacade>(hub.get());
    }
    void TearDown() override
    {
        // The view goes first while the facade still exists, then the facade, and last the hub it
        // was built on, which the base TearDown releases.
        view.DestroyWindow();
        facade.reset();
        WriterScreenFixture::TearDown();
    }
    // SendMessage runs the button's handler before it returns. The loop then empties the thread's
    // queue, so a request that was posted and not sent has also reached the view by the time the
    // caller looks.
    void Press(CWnd& dialog, UINT id)
    {
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        MSG m;
        while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&m);
    }
    RecordingView view;
    std::unique_ptr<DvdMenuFacade> facade;
};

TEST_F(WriterScreenMenuPanel, EveryButtonAsksItsViewAndTheShownGroupNothing)
{
    DvdMenuEditDialog dialog(facade.get());
    ASSERT_TRUE(dialog.Create(DvdMenuEditDialog::kTemplate, &view));
    BurnellNormalRectBuilder builder;
    dialog.SetRectBuilder(&builder);
    dialog.SetMenuGroup(0);
    EXPECT_EQ(dialog.GetMenuWindow().GetMode(), MenuWindow::kEdit);
    // A message of 0 marks a button that must stay silent; its wParam is then not compared.
    struct {
        UINT control;
        UINT message;
        WPARAM wParam;
    } rows[] = {
        {1098, 0, 0}, // the title group is shown
        {1099, WM_VARNIS_SELECT_MOVIE_MENU, 0},
        {1101, WM_VARNIS_SELECT_STILL_MENU, 2},
        {1102, WM_VARNIS_SELECT_STILL_MENU, 3},
        {1103, WM_VARNIS_SELECT_STILL_MENU, 4},
        {1104, WM_VARNIS_MENU_SET_THEME, 0},
        {1105, WM_VARNIS_MENU_SET_BGM, 0},
        {1106, WM_VARNIS_MENU_SET_TEXT_PROPERTY, 1},
        {1107, WM_VARNIS_SETTING_SLIDESHOW, 0},
        {1108, WM_VARNIS_MENU_SET_SUPER_CHAPTER, 0},
        {1111, WM_VARNIS_SELECT_PREVIOUS_MENU, 0},
        {1112, WM_VARNIS_SELECT_NEXT_MENU, 0},
        {1113, WM_VARNIS_WRITER_MENU_PREVIW_START, 0},
        {1114, WM_VARNIS_WRITER_MENU_EDIT_START, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.control);
        // Cleared for each row so that the count of one belongs to this press alone.
        view.received.clear();
        Press(dialog, row.control);
        if (row.message == 0) {
            EXPECT_TRUE(view.received.empty());
        } else {
            // Asserted, not expected, because the next two lines index the first element.
            ASSERT_EQ(view.received.size(), 1u);
            EXPECT_EQ(view.received[0].first, row.message);
            EXPECT_EQ(view.received[0].second, row.wParam);
        }
    }
    // Once the movie group is selected, its button asks nothing more.
    dialog.SetMenuGroup(1);
    // Drops what the earlier rows or the group change itself may have sent, leaving only the press
    // to be judged.
    view.received.clear();
    Press(dialog, 1099);
    EXPECT_TRUE(view.received.empty());
    dialog.DestroyWindow();
}

// Normal tops step by 36 and compact ones by 35, so the layouts meet at group 2: 37 + 2 * 36 and
// 39 + 2 * 35 are both 109.
TEST_F(WriterScreenMenuPanel, GroupGeometryOfBothLayouts)
{
    // The builders' group buttons: tops 37, 73, ... normal, 39, 74, ... compact.
    BurnellNormalRectBuilder normalBuilder;
    BurnellC1RectBuilder compactBuilder;
    BurnellEditControlRects normalRects, compactRects;
    normalBuilder.GetEditDialogRects(normalRects);
    compactBuilder.GetEditDialogRects(compactRects);
    const int normalTops[] = {37, 73, 109, 145, 181};
    const int compactTops[] = {39, 74, 109, 144, 179};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(normalRects.groups[i].top, normalTops[i]);
        EXPECT_EQ(compactRects.groups[i].top, compactTops[i]);
        EXPECT_EQ(compactRects.groups[i].right - compactRects.groups[i].left, 98);
    }
    // The panel's own rectangles agree with the normal builder (no
    // application here: the normal layout).
    BurnellEditDialog normal(facade.get());
    EXPECT_FALSE(normal.IsCompact());
    for (int i = 0; i < 5; ++i) {
        const RECT r = normal.GroupButtonRect(i);
        EXPECT_EQ(r.top, normalRects.groups[i].top);
        EXPECT_EQ(r.bottom, normalRects.groups[i].bottom);
        EXPECT_EQ(r.right, normalRects.groups[i].right);
    }
    // The group rectangles above are read before a builder is set, the highlight after. For group
    // 2 its top is 33 + 72 = 105, four above the button's 109, and its bottom is 105 + 39 = 144,
    // one short of the next button's top at 145.
    normal.SetRectBuilder(&normalBuilder);
    const RECT h = normal.HighlightRect(2);
    EXPECT_EQ(h.left, 118);
    EXPECT_EQ(h.top, 33 + 2 * 36);
    EXPECT_EQ(h.bottom - h.top, 39);
    EXPECT_EQ(h.right - h.left, 13);
}

} // namespace
} // namespace WriterTest
