/*
 * Holds two constant tables of rectangles, one per layout, and hands them out through two builder
 * classes with the same methods. View, divider and paint rectangles are copied as they stand,
 * while PanelRects and SourceRects derive some of theirs from a few anchors, so both layouts share
 * those offsets. The arrays they fill follow the id order of the header's two id tables, so an
 * index changed here must change there too.
 */
#include "QuickoraRectBuilder.h"

#include <algorithm>

namespace Varnis {

namespace {

// The lower row of icon buttons steps right by one button.
constexpr LONG kIconButtonStep = 128;

// Both tables name these fields in this order, as designated initialisers require, so a moved
// field must move in both. The numbers beside the fields are control ids.
struct Layout {
    QuickoraViewRects view;
    RECT divider;
    QuickoraPanelPaintRects paint;
    RECT title; // 10000
    RECT preview; // 10009
    RECT themeButton; // 10001
    RECT check; // 10002
    RECT start; // 10003
    LONG iconTop; // 10004 to 10007
    RECT inputGroup; // 10053
    RECT minutesGroup; // 10056
    RECT analogRadio; // 10052
    RECT camcorderRadio; // 10051
    RECT camcorderLabel; // 10050
    RECT analogLabel; // 10049
    RECT label; // 10061
};

// The mute box and the theme's name sit in the band under the preview.
RECT UnderPreview(const RECT& preview, LONG left, LONG right)
{
    // With the normal preview ending at 428 the band runs from 433 to 466, inside the painted
    // title band of 431 to 468.
    return RECT{left, preview.bottom + 5, right, preview.bottom + 38};
}

// The inner braces of view and paint fill their structs by position, in the header's field order.
constexpr Layout kNormal{
    .view = {{0, 0, 1018, 42}, {0, 42, 1018, 63}, {1, 67, 768, 620}, {768, 71, 1013, 203}, {768, 284, 1013, 416}},
    .divider = {768, 67, 783, 620},
    .paint = {{31, 62, 526, 431}, {33, 431, 526, 468}, {0, 506, 767, 516}, {0, 516, 767, 547}},
    .title = {31, 31, 250, 50},
    .preview = {40, 68, 520, 428},
    .themeButton = {370, 29, 520, 59},
    .check = {565, 207, 731, 247},
    .start = {568, 256, 714, 313},
    .iconTop = 517,
    .inputGroup = {572, 367, 716, 424},
    .minutesGroup = {572, 430, 716, 498},
    .analogRadio = {388, 480, 468, 494},
    .camcorderRadio = {252, 480, 312, 494},
    .camcorderLabel = {312, 474, 368, 501},
    .analogLabel = {468, 474, 524, 501},
    .label = {550, 187, 731, 247},
};

// The panel is 576 wide here, which still holds the icon row: its last button ends at 545.
constexpr Layout kCompact{
    .view = {{0, 0, 794, 26}, {0, 26, 794, 52}, {1, 67, 577, 501}, {577, 71, 789, 203}, {577, 282, 789, 414}},
    .divider = {577, 67, 592, 501},
    .paint = {{31, 62, 366, 311}, {33, 311, 366, 348}, {0, 386, 576, 396}, {0, 396, 576, 428}},
    .title = {31, 31, 201, 50},
    .preview = {40, 68, 360, 308},
    .themeButton = {210, 29, 360, 59},
    .check = {400, 150, 566, 190},
    .start = {398, 196, 544, 253},
    .iconTop = 397,
    .inputGroup = {397, 253, 541, 310},
    .minutesGroup = {397, 316, 541, 384},
    .analogRadio = {307, 353, 367, 367},
    .camcorderRadio = {226, 353, 282, 367},
    .camcorderLabel = {250, 370, 275, 386},
    .analogLabel = {327, 370, 351, 386},
    .label = {385, 130, 551, 190},
};

// The array reference fixes the size at twelve, so a caller's array of another length does not
// compile.
void PanelRects(const Layout& l, RECT (&r)[12])
{
    r[0] = RECT{33, 10, 333, 29};
    r[1] = l.title;
    r[2] = l.preview;
    r[3] = UnderPreview(l.preview, 43, 143);
    r[4] = UnderPreview(l.preview, 143, l.preview.right - 7);
    r[5] = l.themeButton;
    r[6] = l.check;
    r[7] = l.start;
    // The four buttons touch without a gap: the first spans 33 to 161, the last 417 to 545.
    for (LONG i = 0; i < 4; ++i) r[8 + i] = RECT{33 + i * kIconButtonStep, l.iconTop, 161 + i * kIconButtonStep, l.iconTop + 30};
}

void SourceRects(const Layout& l, RECT (&r)[13])
{
    // The two input radios one under the other inside their group; the
    // minutes label, edit and buttons inside theirs.
    const RECT& in = l.inputGroup;
    // Both groups have the same size in the two layouts, 144 by 57 and 144 by 68, so fixed offsets
    // from their corners fit either one.
    const RECT& mg = l.minutesGroup;
    r[0] = RECT{in.left + 15, in.top + 19, in.right - 3, in.top + 33};
    r[1] = RECT{in.left + 15, in.top + 38, in.right - 3, in.top + 52};
    r[2] = l.analogRadio;
    r[3] = l.camcorderRadio;
    r[4] = in;
    r[5] = mg;
    r[6] = l.camcorderLabel;
    r[7] = l.analogLabel;
    // Id 10058 comes before 10057, as in the header's table. In the normal layout this one spans
    // 460 to 477, with 10059 ending at its top and 10060 starting at its bottom.
    r[8] = RECT{mg.left + 88, mg.top + 30, mg.left + 122, mg.top + 47};
    r[9] = RECT{mg.left + 7, mg.top + 18, mg.left + 88, mg.top + 32};
    r[10] = RECT{mg.left + 90, mg.top + 15, mg.left + 119, mg.top + 30};
    r[11] = RECT{mg.left + 90, mg.top + 47, mg.left + 119, mg.top + 62};
    r[12] = l.label;
}

} // namespace

// Callers get copies, so changing a returned rectangle leaves the table as it was.
void QuickoraNormalRectBuilder::GetViewRects(QuickoraViewRects& rects) const { rects = kNormal.view; }
void QuickoraNormalRectBuilder::GetPanelRects(RECT (&rects)[12]) const { PanelRects(kNormal, rects); }
void QuickoraNormalRectBuilder::GetSourceRects(RECT (&rects)[13]) const { SourceRects(kNormal, rects); }
void QuickoraNormalRectBuilder::GetDividerRect(RECT& rect) const { rect = kNormal.divider; }
void QuickoraNormalRectBuilder::GetPanelPaintRects(QuickoraPanelPaintRects& rects) const { rects = kNormal.paint; }

void QuickoraC1RectBuilder::GetViewRects(QuickoraViewRects& rects) const { rects = kCompact.view; }
void QuickoraC1RectBuilder::GetPanelRects(RECT (&rects)[12]) const { PanelRects(kCompact, rects); }
void QuickoraC1RectBuilder::GetSourceRects(RECT (&rects)[13]) const { SourceRects(kCompact, rects); }
void QuickoraC1RectBuilder::GetDividerRect(RECT& rect) const { rect = kCompact.divider; }
void QuickoraC1RectBuilder::GetPanelPaintRects(QuickoraPanelPaintRects& rects) const { rects = kCompact.paint; }

} // namespace Varnis
