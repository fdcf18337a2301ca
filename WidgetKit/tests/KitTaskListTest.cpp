// Task-list panels: how Arrange stacks the buttons under the caption, what
// it leaves alone, and how a task button draws.
#include <gtest/gtest.h>

#include <memory>

#include "KitTestSupport.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/SubclassWnd.h"
#include "WidgetKit/TaskList.h"
#include "WidgetKit/TaskListTemplateDialog.h"

namespace {

using KitTesting::ExpectProbePixels;
using KitTesting::ProbePixel;
using KitTesting::Rgb;

// Holds one panel of style 1 in a 200 by 300 parent. The fixture owns the buttons, while the view
// owns itself and goes with its window.
class KitTaskList : public KitTesting::KitProbeTest {
protected:
    void SetUp() override
    {
        KitProbeTest::SetUp();
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 300, nullptr, nullptr));
        view = new TaskListArrangementView(KitIds().taskTemplateDialog, 1, 0);
        view->SetCaption(u"Tasks");
        // The 10 by 10 size is a placeholder; Arrange fits the view to its parent.
        ASSERT_TRUE(view->Create(nullptr, nullptr, 0, CRect(0, 0, 10, 10), &parent, 0));
    }
    void TearDown() override
    {
        // The buttons are destroyed while the view that contains their windows still exists.
        buttons.clear();
        parent.DestroyWindow(); // the view goes with it, and deletes itself
        KitProbeTest::TearDown();
    }
    TaskListButton& AddButton(const char16_t* text, bool withBitmaps = true)
    {
        // The explicit unique_ptr gives both branches the same type. The plain button gets four
        // zero picture ids.
        auto button = withBitmaps ? std::unique_ptr<TaskListButton>(new TaskListExecutableButton)
                                  : std::make_unique<TaskListButton>(0, 0, 0, 0);
        EXPECT_TRUE(button->Create(u"Button", text, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 10, 10), view,
                                   static_cast<UINT>(3000 + buttons.size())));
        // The view gets a bare pointer and the vector keeps ownership, so a button must stay in
        // the vector as long as the view uses it.
        view->AddControl(button.get());
        buttons.push_back(std::move(button));
        // The reference stays valid when the vector grows, because the vector moves its pointers
        // and not the buttons.
        return *buttons.back();
    }
    CRect RectOf(CWnd& w)
    {
        CRect r;
        w.GetWindowRect(&r);
        view->ScreenToClient(&r);
        return r;
    }
    // Measures one line in the view's own font, as a fresh device context would use another.
    // DT_CALCRECT enlarges the rectangle and draws nothing.
    int LineHeight()
    {
        HDC dc = ::GetDC(view->m_hWnd);
        ::SelectObject(dc, reinterpret_cast<HFONT>(view->SendMessage(WM_GETFONT)));
        CRect r(0, 0, 1000, 0);
        ::DrawTextW(dc, u"X", 1, &r, DT_CALCRECT | DT_WORDBREAK);
        ::ReleaseDC(view->m_hWnd, dc);
        return r.Height();
    }
    CWnd parent;
    TaskListArrangementView* view = nullptr;
    std::vector<std::unique_ptr<TaskListButton>> buttons;
};

TEST_F(KitTaskList, WithoutControlsArrangeFitsButSetsNoSizesAndPaintsNothing)
{
    // Painting is then brought up to date, so an update region found after Arrange could come from
    // Arrange alone.
    const CSize before = view->GetTotalSize();
    ::UpdateWindow(parent.m_hWnd);
    ::ValidateRect(view->m_hWnd, nullptr);
    view->Arrange(true);
    CRect r;
    view->GetWindowRect(&r);
    parent.ScreenToClient(&r);
    // The parent's 200 by 300 less the right and bottom margins gives 196 and 290.
    EXPECT_EQ(r, CRect(5, 5, 196, 290)); // style 1: 5, 5, 4, 10
    EXPECT_EQ(view->GetTotalSize(), before);
    RECT update{};
    EXPECT_FALSE(::GetUpdateRect(view->m_hWnd, &update, FALSE));
    EXPECT_EQ(view->GetBackgroundColor(), RGB(192, 194, 204));
}

// Counts the non-client paints a window is sent, and their wParam.
class NcPaintCounter : public CSubclassWnd {
public:
    std::vector<WPARAM> paints;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Notes the message and passes it on, so the frame is still painted.
        if (message == WM_NCPAINT) paints.push_back(wParam);
        return CSubclassWnd::WindowProc(message, wParam, lParam);
    }
};

TEST_F(KitTaskList, ArrangeEndsByRepaintingTheFrameOnlyWhenItStackedSomething)
{
    NcPaintCounter counter;
    ASSERT_TRUE(counter.HookWindow(view));
    view->Arrange(false);
    // With no controls there is nothing to stack, and Arrange must not send a frame repaint.
    EXPECT_TRUE(counter.paints.empty());
    AddButton(u"Make a DVD");
    view->Arrange(false);
    ASSERT_FALSE(counter.paints.empty());
    // A wParam of 1 asks for the whole frame, where a region handle would ask for a part.
    EXPECT_EQ(counter.paints.back(), 1u);
    // The counter is a local and the view lives until TearDown, so it has to be unhooked here.
    counter.HookWindow(nullptr);
}

TEST_F(KitTaskList, MarginsAndColoursByStyle)
{
    const struct {
        int style;
        // Left, top, right, bottom. Style 0 has no margins but the same colours as 1 and 2; style
        // 3 alone differs in colour.
        RECT margins;
        COLORREF background, band;
    } cases[] = {
        {1, {5, 5, 4, 10}, RGB(192, 194, 204), RGB(237, 237, 237)},
        {2, {17, 5, 4, 3}, RGB(192, 194, 204), RGB(237, 237, 237)},
        {3, {22, 14, 4, 3}, RGB(229, 229, 229), RGB(118, 189, 194)},
        {0, {0, 0, 0, 0}, RGB(192, 194, 204), RGB(237, 237, 237)},
    };
    for (const auto& c : cases) {
        const RECT m = TaskListArrangementView::MarginsOf(c.style);
        EXPECT_EQ(CRect(m), CRect(c.margins)) << c.style;
        auto* other = new TaskListArrangementView(KitIds().taskTemplateDialog, c.style, 0);
        ASSERT_TRUE(other->Create(nullptr, nullptr, 0, CRect(0, 0, 10, 10), &parent, 0));
        other->UpdateColors();
        EXPECT_EQ(other->GetBackgroundColor(), c.background) << c.style;
        EXPECT_EQ(other->GetCaptionBandColor(), c.band) << c.style;
        EXPECT_EQ(other->GetTextColor(), RGB(39, 43, 64)) << c.style;
        // The view deletes itself with its window, so the pointer must not be used afterwards.
        other->DestroyWindow();
    }
}

TEST_F(KitTaskList, ButtonsStackSixPixelsApartUnderTheCaption)
{
    TaskListButton& first = AddButton(u"Make a DVD");
    TaskListButton& second = AddButton(u"Help");
    view->Arrange(true);
    // Read after Arrange, which is what works out the layout rectangle.
    const int width = view->GetLayoutRect().Width();
    const int line = LineHeight();
    const CRect a = RectOf(first), b = RectOf(second);
    // One caption line, a gap of 6, then a button one line high. With a line of 16 the first
    // button runs from 22 to 38 and the second from 44 to 60.
    EXPECT_EQ(a, CRect(0, line + 6, width - 1, 2 * line + 6));
    EXPECT_EQ(b, CRect(0, a.bottom + 6, width - 1, a.bottom + 6 + line));
    // Short content: the scroll height is the layout rectangle's bottom.
    EXPECT_EQ(view->GetTotalSize(), CSize(width - 1, view->GetLayoutRect().bottom));
}

TEST_F(KitTaskList, TheLayoutWidthIsTheSameWithOrWithoutTheVerticalBar)
{
    AddButton(u"Make a DVD");
    view->Arrange(true);
    const int without = view->GetLayoutRect().Width();
    // Enough buttons to need the bar.
    for (int i = 0; i < 30; ++i) AddButton(u"Another task");
    view->Arrange(false);
    // The bar must really be there, or the width comparison below would prove nothing.
    ASSERT_TRUE(view->CWnd::GetStyle() & WS_VSCROLL);
    // Room for the bar is kept free even when it is hidden, so buttons do not change width when it
    // appears.
    EXPECT_EQ(view->GetLayoutRect().Width(), without);
    EXPECT_GT(view->GetTotalSize().cy, view->GetLayoutRect().Height());
}

TEST_F(KitTaskList, ACaptionOfSeveralLinesPushesTheFirstButtonDown)
{
    TaskListButton& first = AddButton(u"Make a DVD");
    view->Arrange(true);
    const int oneLine = RectOf(first).top;
    view->SetCaption(u"Tasks of this screen, with a caption long enough to wrap onto more lines");
    view->Arrange(false);
    EXPECT_GE(RectOf(first).top - oneLine, LineHeight());
    // What is left after the gap of 6 must be whole lines. With a line of 16 and a caption of
    // three lines the top is 54, and 54 - 6 = 48.
    EXPECT_EQ((RectOf(first).top - 6) % LineHeight(), 0);
}

TEST_F(KitTaskList, HiddenColleaguesCloseTheirGapButDirectlyDisabledButtonsStay)
{
    TaskListButton& first = AddButton(u"One");
    TaskListButton& second = AddButton(u"Two");
    TaskListButton& third = AddButton(u"Three");
    view->Arrange(true);
    // Copies of the full layout, to compare with after buttons drop out and come back.
    const CRect secondBefore = RectOf(second), thirdBefore = RectOf(third);
    // Disabled directly: skipped by Arrange, so it keeps its place, shown.
    first.EnableWindow(FALSE);
    view->Arrange(false);
    EXPECT_TRUE(first.IsWindowVisible());
    // The skipped button takes up no slot, so the second moves to the place where the first still
    // stands and the two overlap.
    EXPECT_EQ(RectOf(second).top, RectOf(first).top);
    // Through the colleague interface: hidden, and the gap closes.
    first.EnableWindow(TRUE);
    // Enable hides the button as well, unlike EnableWindow, but the others move up only at the
    // next Arrange.
    second.Enable(false);
    EXPECT_FALSE(second.IsWindowVisible());
    view->Arrange(false);
    // The first button is enabled again and holds its slot, so the third takes the place of the
    // hidden second.
    EXPECT_EQ(RectOf(third).top, secondBefore.top);
    second.Enable(true);
    view->Arrange(false);
    EXPECT_EQ(RectOf(third), thirdBefore);
}

TEST_F(KitTaskList, ButtonsWithoutBitmapsHaveNoIndent)
{
    TaskListButton& plain = AddButton(u"Plain", false);
    TaskListButton& pictured = AddButton(u"Pictured");
    EXPECT_EQ(plain.GetBitmapSize().cx, 0);
    EXPECT_EQ(plain.GetBitmapSize().cy, 0);
    EXPECT_EQ(pictured.GetBitmapSize().cx, 4); // the probe's 4 x 4 picture
    // The second id is 0, and the size stays 0 although the other three are given.
    plain.SetBitmaps(834, 0, 837, 836);
    EXPECT_EQ(plain.GetBitmapSize().cx, 0);
}

TEST_F(KitTaskList, TheHandCursorOverAButton)
{
    TaskListButton& button = AddButton(u"Go");
    ::SetCursor(nullptr);
    // A TRUE result says that the cursor has been set, which keeps default handling from replacing
    // it. The cursor was cleared beforehand, so an earlier hand cannot satisfy the check below.
    EXPECT_TRUE(button.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(button.m_hWnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_HAND));
}

TEST_F(KitTaskList, TheHostFramesByStyleIgnoresEnterAndEscapeAndTakesTheViewWithIt)
{
    const struct {
        int style;
        // The nine parts run row by row, so 0 is the top left, 5 the middle right and 8 the bottom
        // right. Styles 0 and 2 share their pictures.
        unsigned topLeft, middleRight, bottomRight;
    } frames[] = {{1, 747, 742, 743}, {2, 738, 733, 734}, {0, 738, 733, 734}, {3, 215, 214, 211}};
    for (const auto& f : frames) {
        auto* panel = new TaskListArrangementView(KitIds().taskTemplateDialog, f.style, 0);
        TaskListTemplateDialog balloon(panel, f.style, 0, nullptr);
        CBitmap* parts[9];
        balloon.GetFrame(parts);
        EXPECT_EQ(parts[0], BitmapFactory::GetBitmap(f.topLeft)) << f.style;
        EXPECT_EQ(parts[5], BitmapFactory::GetBitmap(f.middleRight)) << f.style;
        EXPECT_EQ(parts[8], BitmapFactory::GetBitmap(f.bottomRight)) << f.style;
        ASSERT_TRUE(balloon.Create(&parent)) << f.style;
        ASSERT_TRUE(::IsWindow(panel->m_hWnd));
        EXPECT_EQ(::GetParent(panel->m_hWnd), balloon.m_hWnd);
        EXPECT_EQ(::GetParent(balloon.m_hWnd), parent.m_hWnd);
        // A dialog's default handling of these two commands would close it; the window must still
        // exist after both.
        balloon.SendMessage(WM_COMMAND, IDOK);
        balloon.SendMessage(WM_COMMAND, IDCANCEL);
        EXPECT_TRUE(::IsWindow(balloon.m_hWnd));
        // Saved before the balloon goes, because the panel object is deleted with its window and
        // panel can no longer be read.
        const HWND viewWindow = panel->m_hWnd;
        balloon.DestroyWindow();
        EXPECT_FALSE(::IsWindow(viewWindow)) << f.style;
    }
}

TEST(KitTaskListProbe, APanelInItsBalloon)
{
    // The picture ids are those the frame table above lists for styles 1 and 3. (199, 299) is the
    // last pixel of a 200 by 300 panel, and (150, 7) lies in the caption band.
    ExpectProbePixels("tasklist-1", {{0, 0, ProbePixel(747)}, {150, 7, Rgb(237, 237, 237)}, {199, 299, ProbePixel(743)}});
    ExpectProbePixels("tasklist-3", {{0, 0, ProbePixel(215)}, {199, 150, ProbePixel(214)}});
}

TEST(KitTaskListProbe, TaskButtonFacesAndCaptions)
{
    // Picture at the top left at its own size, the background elsewhere.
    ExpectProbePixels("taskbutton-normal", {{1, 1, ProbePixel(834)}, {1, 6, Rgb(192, 194, 204)}, {150, 30, Rgb(192, 194, 204)}});
    // The same point as in the normal face, (1, 1), lies within the 4 by 4 picture, so a different
    // picture id there shows that the state chose another picture.
    ExpectProbePixels("taskbutton-disabled", {{1, 1, ProbePixel(835)}});
    ExpectProbePixels("taskbutton-help", {{1, 1, ProbePixel(838)}});
    // No pictures: background and caption only.
    ExpectProbePixels("taskbutton-nobitmaps", {{1, 1, Rgb(192, 194, 204)}});
}

} // namespace
