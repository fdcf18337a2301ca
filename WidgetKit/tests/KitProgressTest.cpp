// Progress bars: the segments a bar of a given size, range and position is
// made of, the looks of the three states, and the probe pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KitTestSupport.h"
#include "User/Controls.h"
#include "WidgetKit/VarnisProgressCtrl.h"

namespace {

using KitTesting::ExpectProbePixels;
using KitTesting::ProbePixel;
using KitTesting::Rgb;

// Records the pieces asked for as "kind left,top,right,bottom".
class RecordingPainter : public AbstractProgressPainter {
public:
    // Calls are appended in the order they arrive and the list is not cleared between them, so
    // comparing it with an expected list checks order, number and coordinates at once.
    std::vector<std::string> pieces;
    void Add(const char* kind, const RECT& r)
    {
        pieces.push_back(std::string(kind) + " " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                         std::to_string(r.right) + "," + std::to_string(r.bottom));
    }
    // The device context goes unused here and in the overrides below, which is what lets DrawBar
    // run with a null one.
    void DrawBackground(CDC*, const RECT& r) override { Add("back", r); }
    void DrawFilledHorizontalSegment(CDC*, const RECT& r) override { Add("full", r); }
    void DrawEmptyHorizontalSegment(CDC*, const RECT& r) override { Add("empty", r); }
    void DrawHorizontalBar(CDC*, const RECT& r) override { Add("hbar", r); }
    void DrawFilledVerticalSegment(CDC*, const RECT& r) override { Add("vfull", r); }
    void DrawEmptyVerticalSegment(CDC*, const RECT& r) override { Add("vempty", r); }
    void DrawVerticalBar(CDC*, const RECT& r) override { Add("vbar", r); }
};

class KitProgress : public KitTesting::KitProbeTest {
protected:
    // Each call builds a new bar and recorder, so no range, position or recorded piece carries
    // over from one case to the next.
    std::vector<std::string> Pieces(DWORD style, int width, int height, int lower, int upper, int position,
                                    int hInset = 0, int vInset = 0)
    {
        AbstractProgressCtrl bar(hInset, vInset);
        RecordingPainter painter;
        bar.SetPainter(&painter);
        // The popup is tried only when the child, which has no parent here, cannot be created.
        EXPECT_TRUE(bar.Create(u"msctls_progress32", u"", WS_CHILD | style, CRect(0, 0, width, height), nullptr, 1) ||
                    bar.CreateEx(0, u"msctls_progress32", u"", WS_POPUP | style, 0, 0, width, height, nullptr, nullptr));
        // The range goes in before the position, because a progress control limits a position to
        // the range it has at that moment.
        bar.SetRange32(lower, upper);
        bar.SetPos(position);
        bar.DrawBar(nullptr, CRect(0, 0, width, height));
        // The painter is declared after the bar and so is destroyed before it; the window is ended
        // here while the painter it points to still exists.
        bar.DestroyWindow();
        return painter.pieces;
    }
};

// Half the range in the 40-pixel bar ends at pixel 20, inside the segment from 18 to 27, and that
// segment is drawn full as a whole. With insets of 2 and 3 the step stays 9, but 2 of it go to the
// gap; a third segment would start at 20, the bar's end.
TEST_F(KitProgress, SegmentsFollowTheLengthRangeAndPosition)
{
    // 40 x 16: s = 9, five segments, the last cut at the width.
    EXPECT_EQ(Pieces(0, 40, 16, 0, 100, 50),
              (std::vector<std::string>{"back 0,0,40,16", "full 0,0,9,16", "full 9,0,18,16", "full 18,0,27,16",
                                        "empty 27,0,36,16", "empty 36,0,40,16"}));
    // Insets: a gap before each segment, margins top and bottom; a segment
    // the cut leaves without width is not drawn.
    EXPECT_EQ(Pieces(0, 20, 16, 0, 10, 10, 2, 3),
              (std::vector<std::string>{"back 0,0,20,16", "full 2,3,9,13", "full 11,3,18,13"}));
    // An empty or reversed range fills nothing.
    for (int upper : {0, -5})
        EXPECT_EQ(Pieces(0, 20, 16, 0, upper, 0),
                  (std::vector<std::string>{"back 0,0,20,16", "empty 0,0,9,16", "empty 9,0,18,16", "empty 18,0,20,16"}))
            << upper;
    // Under 2 pixels thick there is no segment length: background only.
    EXPECT_EQ(Pieces(0, 40, 1, 0, 100, 50), (std::vector<std::string>{"back 0,0,40,1"}));
    // A smooth bar is one piece of proportional length, 40 * 25 / 100 = 10 pixels, with no piece
    // for the rest.
    EXPECT_EQ(Pieces(PBS_SMOOTH, 40, 16, 0, 100, 25), (std::vector<std::string>{"back 0,0,40,16", "hbar 0,0,10,16"}));
    // Vertical bars grow upwards: 10 of 40 pixels are filled, so the piece starts at 40 - 10 = 30.
    EXPECT_EQ(Pieces(PBS_SMOOTH | PBS_VERTICAL, 16, 40, 0, 100, 25),
              (std::vector<std::string>{"back 0,0,16,40", "vbar 0,30,16,40"}));
    // Segments count from the bottom, which leaves the cut one, 0 to 2, at the top. Half the range
    // reaches y = 10, inside the second segment, so that one is full.
    EXPECT_EQ(Pieces(PBS_VERTICAL, 16, 20, 0, 10, 5),
              (std::vector<std::string>{"back 0,0,16,20", "vfull 0,11,16,20", "vfull 0,2,16,11", "vempty 0,0,16,2"}));
}

TEST_F(KitProgress, StatesSwitchOnceAndNeverBack)
{
    Varnis3StateProgressCtrl bar;
    ASSERT_TRUE(bar.CreateEx(0, u"msctls_progress32", u"", WS_POPUP, 0, 0, 100, 16, nullptr, nullptr));
    bar.SetRange32(0, 100);
    bar.SetPos(40);
    bar.SetStoppedState();
    EXPECT_EQ(bar.GetState(), Varnis3StateProgressCtrl::kStopped);
    EXPECT_EQ(bar.GetPos(), 0);
    // A position other than 0 is needed here, or a second reset by the repeated stop would go
    // unnoticed.
    bar.SetPos(30);
    bar.SetStoppedState();
    EXPECT_EQ(bar.GetPos(), 30) << "a second stop sets no position";
    bar.SetCompletedState();
    EXPECT_EQ(bar.GetState(), Varnis3StateProgressCtrl::kCompleted);
    EXPECT_EQ(bar.GetPos(), 0);
    bar.DestroyWindow();
}

TEST(KitProgressProbe, LooksOfTheThreeStates)
{
    const std::uint32_t face = Rgb(245, 245, 247);
    ExpectProbePixels("progress-running-50", {{5, 9, ProbePixel(805)},
                                              {113, 9, ProbePixel(806)},
                                              {0, 5, ProbePixel(807)},
                                              {201, 5, ProbePixel(808)},
                                              {0, 0, face},
                                              {0, 14, face}});
    // Pixel 5,9 has a picture of its own in each state, while 113,9 shows the same one in all
    // three.
    ExpectProbePixels("progress-stopped-50", {{5, 9, ProbePixel(810)}, {113, 9, ProbePixel(806)}});
    ExpectProbePixels("progress-completed-50", {{5, 9, ProbePixel(809)}, {113, 9, ProbePixel(806)}});
}

} // namespace
