// The colour palette window: the cells and their colours, the answer each
// press-and-release sends, and what changing the palette forgets.
#include <gtest/gtest.h>

#include <vector>

#include "KitTestSupport.h"
#include "WidgetKit/ColorPalette.h"

namespace {

using KitTesting::ExpectProbePixels;
using KitTesting::Rgb;

// The dialog that embeds the palette: records every answer.
class AnswerHost : public CWnd {
public:
    std::vector<COLORREF> answers;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // The id comes from a function call, so it is compared here before the other messages go
        // on to CWnd.
        if (message == MColorWndLite::FinalAnswerMessage()) {
            EXPECT_EQ(wParam, 0u);
            answers.push_back(static_cast<COLORREF>(lParam));
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Runs the palette as a real child window of a recording host, so the tests drive it by messages
// alone and read its answers from the host.
class KitPalette : public KitTesting::KitProbeTest {
protected:
    void SetUp() override
    {
        KitProbeTest::SetUp();
        // The host has to exist first, as it is the palette's parent. A failed ASSERT in SetUp
        // makes gtest skip the test body.
        ASSERT_TRUE(host.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
        ASSERT_TRUE(palette.Create(CRect(10, 10, 250, 120), &host, 5001));
    }
    void TearDown() override
    {
        // The child goes before its parent, and both before the base class tears down what they
        // were built on.
        palette.DestroyWindow();
        host.DestroyWindow();
        KitProbeTest::TearDown();
    }
    // Coordinates are in the palette's client area. SendMessage returns after the message is
    // handled, so a test can check the result on the next line.
    void Send(UINT message, int x, int y) { palette.SendMessage(message, MK_LBUTTON, MAKELPARAM(x, y)); }
    static POINT CellCentre(int cell)
    {
        // The white and black cells, 64 and 65, lie right of the grid and do not follow its
        // formula.
        if (cell == 64) return POINT{220, 48};
        if (cell == 65) return POINT{220, 66};
        // Cells are 12 x 8 at a pitch of 13 x 9 from (5, 40), which puts the first centre at (11,
        // 44). Cell 20 is column 4, row 1: (11 + 52, 44 + 9) = (63, 53).
        return POINT{11 + 13 * (cell % 16), 44 + 9 * (cell / 16)};
    }
    COLORREF WindowPixel(int x, int y)
    {
        // Reads what is on the window itself, which includes marks drawn outside a paint.
        HDC dc = ::GetDC(palette.m_hWnd);
        const COLORREF c = ::GetPixel(dc, x, y);
        ::ReleaseDC(palette.m_hWnd, dc);
        return c;
    }
    AnswerHost host;
    MColorWndLite palette{nullptr};
};

TEST_F(KitPalette, CellsLieOnTheirGridAndHitTestingFindsThem)
{
    const auto& cells = palette.GetCells();
    // Four rows of 16 colours plus white and black. The ASSERT guards the indexing below.
    ASSERT_EQ(cells.size(), 66u);
    EXPECT_EQ(CRect(cells[0].rect), CRect(5, 40, 17, 48));
    EXPECT_EQ(CRect(cells[17].rect), CRect(18, 49, 30, 57));
    // Column 15, row 3: left 5 + 13 * 15 = 200, top 40 + 9 * 3 = 67.
    EXPECT_EQ(CRect(cells[63].rect), CRect(200, 67, 212, 75));
    EXPECT_EQ(cells[64].colour, RGB(255, 255, 255));
    EXPECT_EQ(cells[65].colour, RGB(0, 0, 0));
    // Right and bottom edges are exclusive: x = 16 is still in cell 0, x = 17 is the one-pixel
    // gap, and x = 18 starts cell 1. The points at (220, 57) and (228, 60) test the gap between
    // white and black and the edge beyond them.
    const struct {
        POINT point;
        int cell;
    } hits[] = {{{5, 40}, 0}, {{16, 47}, 0}, {{17, 44}, -1}, {{18, 44}, 1}, {{211, 74}, 63}, {{212, 74}, -1},
                {{220, 48}, 64}, {{220, 57}, -1}, {{227, 74}, 65}, {{228, 60}, -1}, {{4, 44}, -1}, {{100, 39}, -1}};
    for (const auto& h : hits) EXPECT_EQ(palette.HitTest(h.point), h.cell) << h.point.x << "," << h.point.y;
}

TEST_F(KitPalette, ADragAnswersWithTheLastCellCrossed)
{
    const POINT from = CellCentre(0), over = CellCentre(20), last = CellCentre(37);
    Send(WM_LBUTTONDOWN, from.x, from.y);
    // The capture is what keeps moves and the release coming to the palette once the pointer has
    // left it.
    EXPECT_EQ(::GetCapture(), palette.m_hWnd);
    Send(WM_MOUSEMOVE, over.x, over.y);
    Send(WM_MOUSEMOVE, last.x, last.y);
    Send(WM_MOUSEMOVE, 400, 300); // outside the window: no cell, the selection stays
    Send(WM_LBUTTONUP, 400, 300);
    // Three cells were crossed but one answer came: moves change the selection, and the release
    // sends it.
    ASSERT_EQ(host.answers.size(), 1u);
    EXPECT_EQ(host.answers[0], MColorWndLite::PaletteColours(0)[37]);
    EXPECT_EQ(palette.GetChosenColour(), host.answers[0]);
    EXPECT_EQ(::GetCapture(), nullptr);
    // The frame is drawn straight on the window, white round the cell.
    EXPECT_EQ(WindowPixel(palette.GetCells()[37].rect.left - 1, palette.GetCells()[37].rect.top - 1), RGB(255, 255, 255));
}

TEST_F(KitPalette, ReleasingInAGapAnswersWithTheSelectedCellEveryTime)
{
    // The second round presses the cell that is already selected, and that has to answer again.
    for (int round = 0; round < 2; ++round) {
        const POINT cell = CellCentre(65);
        Send(WM_LBUTTONDOWN, cell.x, cell.y);
        Send(WM_LBUTTONUP, 17, 44); // between two cells
    }
    EXPECT_EQ(host.answers, (std::vector<COLORREF>{RGB(0, 0, 0), RGB(0, 0, 0)}));
    // A press beside the cells answers nothing.
    Send(WM_LBUTTONDOWN, 100, 20 + 80);
    // The grid ends at y = 75, so this press and release at y = 100 touch no cell, and the count
    // stays at the two answers from the loop.
    Send(WM_LBUTTONUP, 100, 100);
    EXPECT_EQ(host.answers.size(), 2u);
}

TEST_F(KitPalette, ChangingThePaletteForgetsTheSelectionAndKeepsWhiteAndBlack)
{
    const POINT cell = CellCentre(5);
    Send(WM_LBUTTONDOWN, cell.x, cell.y);
    Send(WM_LBUTTONUP, cell.x, cell.y);
    EXPECT_EQ(palette.GetSelectedCell(), 5);
    EXPECT_EQ(palette.SetPalette(3), S_OK);
    EXPECT_EQ(palette.GetSelectedCell(), -1);
    EXPECT_EQ(palette.GetCells()[5].colour, MColorWndLite::PaletteColours(3)[5]);
    // White and black belong to no palette, so a change of palette must leave these two entries as
    // they were.
    EXPECT_EQ(palette.GetCells()[64].colour, RGB(255, 255, 255));
    EXPECT_EQ(palette.GetCells()[65].colour, RGB(0, 0, 0));
    // A release without a new press on a cell answers nothing.
    Send(WM_LBUTTONUP, cell.x, cell.y);
    EXPECT_EQ(host.answers.size(), 1u);
    // Valid palettes are 0 to 6, so 7 is the first one too high. A refused number leaves palette 3
    // in place.
    for (int refused : {7, -1, 100}) {
        EXPECT_EQ(palette.SetPalette(refused), E_FAIL) << refused;
        EXPECT_EQ(palette.GetPalette(), 3);
    }
}

TEST_F(KitPalette, TheListChoosesThePalette)
{
    CComboBox& list = palette.GetComboBox();
    EXPECT_EQ(list.GetCount(), 7);
    EXPECT_EQ(list.GetCurSel(), 0);
    // SetCurSel from code sends no CBN_SELCHANGE, so the notification is sent by hand as the list
    // would send it to its parent.
    list.SetCurSel(6);
    palette.SendMessage(WM_COMMAND, MAKEWPARAM(MColorWndLite::kComboId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list.m_hWnd));
    EXPECT_EQ(palette.GetPalette(), 6);
    EXPECT_EQ(palette.GetCells()[63].colour, RGB(4, 4, 4));
}

TEST_F(KitPalette, HoveringHooksACellUntilThePointerLeavesTheCells)
{
    const POINT white = CellCentre(64);
    Send(WM_MOUSEMOVE, white.x, white.y);
    EXPECT_EQ(palette.GetHoveredCell(), 64);
    // The hand cursor goes with a hovered cell.
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_HAND));
    const POINT other = CellCentre(3);
    Send(WM_MOUSEMOVE, other.x, other.y);
    EXPECT_EQ(palette.GetHoveredCell(), 3);
    // The timer finds the pointer still near the cells, then away from them.
    POINT near{229, 76};
    // SetCursorPos takes screen coordinates, while the point is given in the palette's client
    // area.
    palette.ClientToScreen(&near);
    ::SetCursorPos(near.x, near.y);
    // WM_TIMER carries no position, so the handler has to ask for the pointer's place; that is why
    // the real cursor was moved first. Sending the message directly spares the test a wait.
    palette.SendMessage(WM_TIMER, MColorWndLite::kHoverTimer);
    EXPECT_EQ(palette.GetHoveredCell(), 3);
    // Two pixels decide it: (229, 76) already lies outside the cells, which end at x = 228 and y =
    // 75, yet keeps the hover, while x = 231 drops it.
    POINT away{231, 76};
    palette.ClientToScreen(&away);
    ::SetCursorPos(away.x, away.y);
    palette.SendMessage(WM_TIMER, MColorWndLite::kHoverTimer);
    EXPECT_EQ(palette.GetHoveredCell(), -1);
}

TEST(KitPaletteProbe, FirstAndLastPalettes)
{
    // The first three points fall in cells 0, 15 and 63 of palette 0. Then come white and black,
    // the black around and between the cells, and the grey ground near the corner.
    ExpectProbePixels("palette", {{10, 44, Rgb(116, 101, 220)},
                                  {205, 44, Rgb(25, 53, 34)},
                                  {205, 71, Rgb(85, 85, 85)},
                                  {220, 48, Rgb(255, 255, 255)},
                                  {220, 66, Rgb(0, 0, 0)},
                                  {4, 39, Rgb(0, 0, 0)},
                                  {17, 44, Rgb(0, 0, 0)},
                                  {235, 105, Rgb(235, 235, 235)}});
    ExpectProbePixels("palette-6", {{10, 44, Rgb(255, 255, 255)}, {205, 71, Rgb(4, 4, 4)}});
}

} // namespace
