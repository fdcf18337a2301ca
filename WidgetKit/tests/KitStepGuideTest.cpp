// The step-guide bar: its cells in both layouts, which buttons the idle
// update enables (by the bar's flags, or by the frame's command table for
// the DVD menu and help buttons), and its painted background.
#include <gtest/gtest.h>

#include <memory>

#include "KitTestSupport.h"
#include "WidgetKit/StepGuideDialogBar.h"

namespace {

using KitTesting::ExpectProbePixels;
using KitTesting::ProbePixel;
using KitTesting::Rgb;

// A frame that takes the DVD menu command (and not help).
class StepFrame : public CFrameWnd {
    DECLARE_MESSAGE_MAP()
public:
    int menuPresses = 0;
    void OnDvdMenu() { ++menuPresses; }
    // CFrameWnd deletes itself here. This frame is a member of the fixture, so the override must
    // stay empty or the object would be freed twice.
    void PostNcDestroy() override { }
};

// The idle update looks in this table for commands without a flag of their own: the DVD menu
// button has a handler and is enabled, help has none and is disabled.
BEGIN_MESSAGE_MAP(StepFrame, CFrameWnd)
ON_COMMAND(CStepGuideDialogBar::kDvdMenu, OnDvdMenu)
END_MESSAGE_MAP()

class KitStepGuide : public KitTesting::KitProbeTest {
protected:
    // The layout mode is set before the bar is created, and the frame exists before the bar
    // because it is its parent.
    void Make(int layoutMode)
    {
        host.layoutMode = layoutMode;
        ASSERT_TRUE(frame.Create(nullptr, u"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 1024, 300)));
        // Made after the fixture's set-up emptied the bitmap cache.
        barObject = std::make_unique<CStepGuideDialogBar>();
        ASSERT_TRUE(bar().Create(&frame, KitIds().stepGuideTemplate, CBRS_TOP, 100));
    }
    void TearDown() override
    {
        // Tests that never called Make have no bar object. The bar goes before its parent frame,
        // and a window already destroyed by the test does no harm, as DestroyWindow then just
        // returns FALSE.
        if (barObject) bar().DestroyWindow();
        frame.DestroyWindow();
        KitProbeTest::TearDown();
    }
    CRect RectOf(CWnd& button)
    {
        CRect r;
        button.GetWindowRect(&r);
        bar().ScreenToClient(&r);
        return r;
    }
    // Sends what MFC's idle loop would send. TRUE asks for buttons without a command handler to be
    // disabled.
    void Idle() { bar().SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0); }
    // Asks the window itself, so it shows what the user would see and not the flag stored in the
    // bar.
    bool Enabled(UINT id) { return ::IsWindowEnabled(::GetDlgItem(bar().m_hWnd, static_cast<int>(id))) != FALSE; }

    CStepGuideDialogBar& bar() { return *barObject; }
    StepFrame frame;
    // A pointer because the bar must be constructed in Make, later than the fixture itself.
    std::unique_ptr<CStepGuideDialogBar> barObject;
};

TEST_F(KitStepGuide, CellsOfTheNormalAndCompactLayouts)
{
    const struct {
        int mode;
        // Capture and movie edit share a column, as do write and the DVD menu, split at y 45. Menu
        // and help sit side by side in the normal layout (836 to 924 to 1012) and one above the
        // other in the compact one (5 to 35 to 65).
        CRect start, capture, movieEdit, write, dvdMenu, menu, help;
    } cases[] = {
        {0, {8, 7, 159, 45}, {168, 7, 353, 45}, {168, 45, 353, 55}, {557, 7, 743, 45}, {557, 45, 743, 55},
         {836, 35, 924, 65}, {924, 35, 1012, 65}},
        {1, {9, 7, 139, 45}, {148, 7, 313, 45}, {148, 45, 313, 55}, {496, 7, 661, 45}, {496, 45, 661, 55},
         {705, 5, 793, 35}, {705, 35, 793, 65}},
        // Not decided yet at start-up: compact too.
        {100, {9, 7, 139, 45}, {148, 7, 313, 45}, {148, 45, 313, 55}, {496, 7, 661, 45}, {496, 45, 661, 55},
         {705, 5, 793, 35}, {705, 35, 793, 65}},
    };
    for (const auto& c : cases) {
        Make(c.mode);
        EXPECT_EQ(RectOf(bar().GetStartButton()), c.start) << c.mode;
        EXPECT_EQ(RectOf(bar().GetCaptureButton()), c.capture) << c.mode;
        EXPECT_EQ(RectOf(bar().GetMovieEditButton()), c.movieEdit) << c.mode;
        EXPECT_EQ(RectOf(bar().GetWriteButton()), c.write) << c.mode;
        EXPECT_EQ(RectOf(bar().GetDvdMenuButton()), c.dvdMenu) << c.mode;
        EXPECT_EQ(RectOf(bar().GetMenuButton()), c.menu) << c.mode;
        // Help is looked up by its id, unlike the other buttons, which come from the bar's own
        // accessors.
        EXPECT_EQ(RectOf(*CWnd::FromHandle(::GetDlgItem(bar().m_hWnd, CStepGuideDialogBar::kHelp))), c.help) << c.mode;
        // Both windows go here so that the next turn's Make can create them again; the bar's
        // window must be gone before Make replaces its object.
        bar().DestroyWindow();
        frame.DestroyWindow();
    }
}

TEST_F(KitStepGuide, FlagsTakeEffectAtTheNextIdleUpdateOnly)
{
    Make(0);
    // Straight after creation the upper buttons are disabled, the rest not yet.
    EXPECT_FALSE(Enabled(CStepGuideDialogBar::kCapture));
    // Still enabled although its flag is off, because no idle update has run; the table below
    // expects it disabled after one.
    EXPECT_TRUE(Enabled(CStepGuideDialogBar::kMovieEdit));
    Idle();
    const struct {
        UINT id;
        bool enabled;
    } afterStart[] = {
        {CStepGuideDialogBar::kStart, true},       {CStepGuideDialogBar::kMenu, true},
        {CStepGuideDialogBar::kCapture, false},    {CStepGuideDialogBar::kMovieEdit, false},
        {CStepGuideDialogBar::kStillImport, false}, {CStepGuideDialogBar::kStillEdit, false},
        {CStepGuideDialogBar::kWrite, false},
        // No flag: the frame's command table decides.
        {CStepGuideDialogBar::kDvdMenu, true},     {CStepGuideDialogBar::kHelp, false},
    };
    for (const auto& c : afterStart) EXPECT_EQ(Enabled(c.id), c.enabled) << c.id;

    bar().EnableCapture(true);
    bar().EnableStart(false);
    // The calls above changed flags and no windows, so both buttons still show their old state
    // until Idle runs.
    EXPECT_FALSE(Enabled(CStepGuideDialogBar::kCapture));
    EXPECT_TRUE(Enabled(CStepGuideDialogBar::kStart));
    Idle();
    EXPECT_TRUE(Enabled(CStepGuideDialogBar::kCapture));
    EXPECT_FALSE(Enabled(CStepGuideDialogBar::kStart));
}

TEST_F(KitStepGuide, PressesReachTheFrameAsCommands)
{
    Make(0);
    HWND dvdMenu = ::GetDlgItem(bar().m_hWnd, CStepGuideDialogBar::kDvdMenu);
    // Imitates the button's own notification to its parent: id in the low word, BN_CLICKED in the
    // high word, the button's handle in lParam. The bar has to pass it on for the frame's counter
    // to move.
    bar().SendMessage(WM_COMMAND, MAKEWPARAM(CStepGuideDialogBar::kDvdMenu, BN_CLICKED), reinterpret_cast<LPARAM>(dvdMenu));
    EXPECT_EQ(frame.menuPresses, 1);
}

TEST(KitStepGuideProbe, BackgroundSeparatorsAndButtonFaces)
{
    // Each entry is x, y and the expected colour. x 163 lies in the gap between start (ends at
    // 159) and capture (begins at 168), and picture 574 is expected there at y 20 but a plain
    // colour at y 40. (9, 8), (169, 8) and (169, 46) are one pixel inside the corners of their
    // cells.
    ExpectProbePixels("stepguide-normal", {{0, 0, Rgb(255, 255, 255)},
                                           {163, 20, ProbePixel(574)},
                                           {163, 40, Rgb(245, 245, 247)},
                                           {9, 8, ProbePixel(419)},
                                           {169, 8, ProbePixel(392)},
                                           {169, 46, ProbePixel(392)},
                                           {357, 20, ProbePixel(574)},
                                           {552, 20, ProbePixel(574)}});
    // The same checks moved to the compact cells: 143 is between 139 and 148, 317 just after 313,
    // 491 just before 496.
    ExpectProbePixels("stepguide-compact", {{143, 20, ProbePixel(574)}, {10, 8, ProbePixel(419)},
                                            {317, 20, ProbePixel(574)}, {491, 20, ProbePixel(574)}});
}

} // namespace
