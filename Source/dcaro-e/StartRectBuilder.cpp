/*
 * Keeps the start screen's geometry as two constant tables, one for each layout, and copies a
 * group of rectangles out on request. A caller works through AbstractStartRectBuilder; the
 * concrete class it makes picks the table once, in its constructor, and StartTableRectBuilder does
 * the rest.
 */
#include "StartRectBuilder.h"

namespace Varnis {

namespace {

constexpr RECT R(LONG l, LONG t, LONG r, LONG b) { return RECT{l, t, r, b}; }

} // namespace

// One table per layout; the builders only hand its rows out.
struct StartLayout {
    // The tables fill these members by position, as they do the structs in the header, so a member
    // added or moved here needs the same change in both tables.
    RECT view;
    StartPanelRects panels;
    RECT separator;
    StartThemeControlRects themeControls;
    StartThemeFrameRects themeFrames;
    StartContentControlRects contentControls;
    StartContentFrameRects contentFrames;
    StartStepControlRects stepControls;
    StartStepFrameRects stepFrames;
};

namespace {

// Panels count from the view, controls and frames from their panel: the content panel starts at x
// 394, so its movie box at x 152 stands at 546 in the view. A content picture's right edge is its
// frame's left edge (152 here, 129 in the compact table), where the outline is open.
constexpr StartLayout kNormal{
    R(0, 0, 1018, 610),
    {R(0, 0, 1018, 42), R(1, 42, 394, 598), R(394, 42, 784, 598), R(784, 439, 1014, 598), R(784, 46, 1013, 180)},
    R(784, 42, 799, 439),
    {R(25, 18, 300, 37), R(26, 39, 246, 58), R(33, 69, 353, 309), R(25, 371, 300, 390), R(26, 390, 232, 509),
     R(28, 418, 357, 525), R(243, 315, 353, 352)},
    {R(24, 63, 359, 315), R(26, 416, 359, 527)},
    {R(24, 18, 300, 37), R(152, 78, 359, 99), R(155, 123, 359, 142), R(155, 142, 359, 161), R(155, 161, 359, 180),
     R(152, 223, 359, 244), R(155, 268, 359, 287), R(155, 287, 359, 306), R(155, 306, 359, 342)},
    {R(38, 66, 152, 198), R(38, 211, 152, 343), R(152, 66, 360, 198), R(152, 211, 360, 343)},
    {R(124, 15, 222, 51), R(51, 51, 87, 86), R(135, 58, 187, 75), R(23, 93, 114, 129), R(115, 93, 207, 129),
     R(100, 75, 207, 93)},
    {R(0, 0, 11, 159), R(11, 153, 232, 159), R(9, 130, 226, 131)},
};

// The content pictures keep their 114 x 132 pixels here; the frames beside them narrow from 208 to
// 148.
constexpr StartLayout kCompact{
    R(0, 0, 794, 451),
    {R(0, 0, 794, 26), R(1, 22, 298, 439), R(298, 22, 592, 439), R(592, 300, 790, 439), R(592, 26, 789, 130)},
    R(592, 22, 607, 300),
    {R(16, 12, 250, 31), R(17, 28, 237, 47), R(24, 60, 272, 246), R(16, 258, 167, 277), R(17, 277, 223, 396),
     R(19, 305, 274, 407), R(167, 256, 277, 276)},
    {R(15, 54, 278, 252), R(17, 303, 276, 409)},
    {R(16, 12, 250, 31), R(119, 65, 276, 86), R(119, 110, 276, 129), R(119, 129, 276, 148), R(119, 148, 276, 167),
     R(119, 206, 276, 227), R(119, 251, 276, 270), R(119, 270, 276, 289), R(119, 289, 276, 325)},
    {R(15, 53, 129, 185), R(15, 194, 129, 326), R(129, 53, 277, 185), R(129, 194, 277, 326)},
    {R(105, 9, 199, 45), R(32, 45, 68, 80), R(116, 45, 168, 62), R(4, 80, 95, 116), R(96, 80, 188, 116),
     R(81, 62, 188, 80)},
    {R(0, 0, 11, 139), R(11, 133, 200, 139), R(9, 117, 193, 118)},
};

} // namespace

// The table has static storage, so the reference kept in the base class stays valid for the
// builder's life.
StartNormalRectBuilder::StartNormalRectBuilder() : StartTableRectBuilder(kNormal) { }
StartC1RectBuilder::StartC1RectBuilder() : StartTableRectBuilder(kCompact) { }

void StartTableRectBuilder::GetViewRect(RECT& rect) const { rect = m_layout.view; }
void StartTableRectBuilder::GetPanelRects(StartPanelRects& rects) const { rects = m_layout.panels; }
int StartTableRectBuilder::GetSeparatorRect(RECT& rect) const
{
    rect = m_layout.separator;
    // The bottom is also the top of the step panel, 439 or 300.
    return rect.bottom;
}
void StartTableRectBuilder::GetThemeDialogControlRects(StartThemeControlRects& rects) const
{
    rects = m_layout.themeControls;
}
void StartTableRectBuilder::GetThemeDialogFrameRects(StartThemeFrameRects& rects) const { rects = m_layout.themeFrames; }
void StartTableRectBuilder::GetContentDialogControlRects(StartContentControlRects& rects) const
{
    rects = m_layout.contentControls;
}
void StartTableRectBuilder::GetContentDialogFrameRects(StartContentFrameRects& rects) const
{
    rects = m_layout.contentFrames;
}
void StartTableRectBuilder::GetStepDialogControlRects(StartStepControlRects& rects) const
{
    rects = m_layout.stepControls;
}
void StartTableRectBuilder::GetStepDialogFrameRects(StartStepFrameRects& rects) const { rects = m_layout.stepFrames; }

} // namespace Varnis
