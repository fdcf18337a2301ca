// The movie edit screen inside the program: the frame makes it from the
// step-view table when the step is asked for, and lays it out again when
// the layout changes.
#include "../ShellFixture.h"

#include "WidgetKit/RegisteredMessages.h"
#include "dcaro-e/MovieEditView.h"
#include "dcaro-e/ShellIds.h"

namespace EditShellTest {
namespace {

using namespace Varnis;

class MovieEditProgram : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        RegisterMovieEditScreen();
        ASSERT_TRUE(Start());
        Pump();
    }
    void TearDown() override
    {
        ShellTest::TearDown();
        StepViewTable::Unregister(ShellIds::kMovieEditView);
    }
};

TEST_F(MovieEditProgram, TheFrameShowsTheMovieEditScreenAndResizesItOnALayoutChange)
{
    CMainFrame* frame = Frame();
    ASSERT_NE(frame, nullptr);
    frame->PostMessage(WM_VARNIS_MOVIE_EDIT_VIEW, 0, 0);
    Pump();
    ASSERT_EQ(frame->GetCurrentStep(), kStepMovieEdit);
    auto* view = dynamic_cast<MovieEditView*>(frame->GetCurrentStepView());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->IsWindowVisible());
    ASSERT_NE(view->GetEditDialog().GetChapterTray(), nullptr);
    EXPECT_TRUE(view->GetEditDialog().GetChapterTray()->m_hWnd != nullptr);
    EXPECT_TRUE(view->GetStepDialog().IsWindowVisible());
    EXPECT_TRUE(view->GetClipHost().IsWindowVisible());
    // The fakes' movie package has no story board: nothing to show, no fault.
    EXPECT_EQ(view->GetEditDialog().GetChapterTray()->GetItemCount(), 0u);
    // The compact builder gives the compact size.
    view->SetLayoutMode(1);
    MovieEditModeChangeVisitor change(view->GetRectBuilder());
    view->Accept(change);
    CRect rect;
    view->GetWindowRect(&rect);
    EXPECT_EQ(rect.Width(), 794);
    EXPECT_EQ(rect.Height(), 451);
}

} // namespace
} // namespace EditShellTest
