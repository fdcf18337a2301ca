/*
 * Keeps the writer screen's geometry in two constant tables and copies rectangles out of them on
 * request. The two concrete builders differ in nothing but the table they hand to their shared
 * base, which computes the group buttons' places and copies the rest.
 */
#include "BurnellRectBuilder.h"

namespace Varnis {

namespace {

// Filled by position, so the order must follow the members of BurnellLayout. Step controls and
// frames count from the step panel's own corner: the left strip ends at 159, the panel's height of
// 598 - 439.
const BurnellLayout kNormal{
    {0, 0, 1018, 610},
    {{0, 0, 1018, 42}, {1, 42, 784, 598}, {784, 439, 1014, 598}, {784, 46, 1013, 180}},
    {784, 42, 799, 439},
    {{18, 15, 116, 51}, {51, 51, 87, 86}, {135, 58, 187, 75}, {23, 93, 114, 129}, {115, 93, 207, 129},
     {100, 75, 207, 93}},
    {{0, 0, 11, 159}, {11, 153, 232, 159}, {9, 130, 226, 131}},
    5, 111, 29, 37,
    {624, 348, 774, 378}, {623, 383, 773, 438}, {129, 409, 229, 436}, {229, 409, 509, 436},
    {509, 409, 609, 436}, {127, 39, 607, 399},
    {118, 33, 613, 402}, {120, 402, 613, 440},
};

const BurnellLayout kCompact{
    {0, 0, 794, 451},
    {{0, 0, 794, 26}, {1, 22, 592, 439}, {592, 300, 790, 439}, {592, 26, 789, 130}},
    {592, 22, 607, 300},
    {{9, 9, 103, 45}, {32, 45, 68, 80}, {116, 45, 168, 62}, {4, 80, 95, 116}, {96, 80, 188, 116},
     {81, 62, 188, 80}},
    {{0, 0, 11, 139}, {11, 133, 200, 139}, {9, 117, 193, 118}},
    5, 98, 28, 39,
    {442, 207, 592, 237}, {448, 244, 584, 289}, {116, 294, 216, 321}, {216, 294, 336, 321},
    {336, 294, 436, 321}, {114, 43, 434, 283},
    {105, 37, 440, 287}, {107, 287, 440, 325},
};

} // namespace

int TableBurnellRectBuilder::GetSeparatorRect(RECT& rect) const
{
    rect = m_layout.separator;
    return rect.bottom;
}

void TableBurnellRectBuilder::GetEditDialogRects(BurnellEditControlRects& rects) const
{
    for (int i = 0; i < 5; ++i) {
        // The 7 is the gap between buttons. The normal table, with top 37 and height 29, gives
        // tops of 37, 73, 109, 145 and 181.
        const int top = m_layout.groupTop + i * (m_layout.groupHeight + 7);
        rects.groups[i] = RECT{m_layout.groupLeft, top, m_layout.groupLeft + m_layout.groupWidth, top + m_layout.groupHeight};
    }
    rects.preview = m_layout.preview;
    rects.write = m_layout.write;
    rects.previous = m_layout.previous;
    rects.pageText = m_layout.pageText;
    rects.next = m_layout.next;
    rects.menuWindow = m_layout.menuWindow;
}

int TableBurnellRectBuilder::GetMenuPanelRects(RECT rects[2]) const
{
    rects[0] = m_layout.menuFrame;
    rects[1] = m_layout.pageBar;
    return rects[1].bottom;
}

// The base keeps a reference and no copy, so a table must outlive its builder; these have static
// storage.
BurnellNormalRectBuilder::BurnellNormalRectBuilder() : TableBurnellRectBuilder(kNormal) { }
BurnellC1RectBuilder::BurnellC1RectBuilder() : TableBurnellRectBuilder(kCompact) { }

} // namespace Varnis
