/*
 * Holds the rectangles of the DVD menu screen as two constant tables and copies them out on
 * request. A builder keeps a reference to its table, so changing the layout means changing the
 * builder and no positions are computed. The arrays are indexed by the enums in the header, and
 * the two id arrays must follow the same order, since callers pair ids and rectangles by index.
 */
#include "DvdMenuLayout.h"

#include <algorithm>
#include <iterator>

namespace Varnis {

// One layout's table; the two builders differ only in their numbers.
struct DvdMenuLayoutTable {
    // The view's rectangle gives its size; the panels and separator lie inside the view, while the
    // remaining arrays are relative to the step or edit dialog.
    RECT view;
    RECT panels[AbstractDvdMenuRectBuilder::kPanelCount];
    RECT separator;
    RECT stepControls[AbstractDvdMenuRectBuilder::kStepControlCount];
    RECT stepFrames[AbstractDvdMenuRectBuilder::kStepFrameCount];
    RECT editControls[AbstractDvdMenuRectBuilder::kEditControlCount];
    RECT menuPanels[AbstractDvdMenuRectBuilder::kMenuPanelCount];
};

// Neighbouring numbers depend on each other. The step dialog is 598 - 439 = 159 high, which is
// also where its left and bottom edges end, and the page text (229 to 509) fills the gap between
// the two page arrows. An entry left out would compile as an empty rectangle.
constexpr DvdMenuLayoutTable kNormal = {
    {0, 0, 1018, 610},
    {{0, 0, 1018, 42}, {1, 42, 784, 598}, {784, 439, 1014, 598}, {784, 46, 1013, 180}},
    {784, 42, 799, 439},
    {{18, 15, 116, 51}, {51, 51, 87, 86}, {135, 58, 187, 75}, {100, 75, 207, 93}, {23, 93, 114, 129},
     {115, 93, 207, 129}},
    {{0, 0, 11, 159}, {11, 153, 232, 159}, {9, 130, 226, 131}},
    {{5, 37, 116, 66}, {5, 73, 116, 102}, {5, 109, 116, 138}, {5, 145, 116, 174}, {5, 181, 116, 210},
     {624, 33, 774, 65}, {624, 68, 774, 100}, {624, 117, 774, 149}, {624, 152, 774, 184}, {624, 187, 774, 219},
     {624, 348, 774, 378}, {623, 383, 773, 438}, {129, 409, 229, 436}, {509, 409, 609, 436}, {229, 409, 509, 436},
     {127, 39, 607, 399}},
    {{118, 33, 613, 402}, {120, 402, 613, 440}},
};

namespace {

constexpr DvdMenuLayoutTable kCompact = {
    {0, 0, 794, 451},
    {{0, 0, 794, 26}, {1, 22, 592, 439}, {592, 300, 790, 439}, {592, 26, 789, 130}},
    {592, 22, 607, 300},
    {{9, 9, 103, 45}, {32, 45, 68, 80}, {116, 45, 168, 62}, {81, 62, 188, 80}, {4, 80, 95, 116}, {96, 80, 188, 116}},
    {{0, 0, 11, 139}, {11, 133, 200, 139}, {9, 117, 193, 118}},
    {{5, 39, 103, 67}, {5, 74, 103, 102}, {5, 109, 103, 137}, {5, 144, 103, 172}, {5, 179, 103, 207},
     {442, 35, 592, 65}, {442, 66, 592, 96}, {442, 104, 592, 134}, {442, 135, 592, 165}, {442, 166, 592, 196},
     {442, 207, 592, 237}, {448, 244, 584, 289}, {116, 294, 216, 321}, {336, 294, 436, 321}, {216, 294, 336, 321},
     {114, 43, 434, 283}},
    {{105, 37, 440, 287}, {107, 287, 440, 325}},
};

template <std::size_t N>
void copyRects(const RECT (&from)[N], RECT (&to)[N])
{
    // Both arrays share N, so a table and a caller's array of different sizes do not compile.
    std::copy(std::begin(from), std::end(from), std::begin(to));
}

} // namespace

// Entry i names the control that takes editControls[i]: 1113, at index 10, is kPreview. Reorder
// the enum, this array and both tables together.
const UINT kDvdMenuEditControlIds[AbstractDvdMenuRectBuilder::kEditControlCount] = {
    1098, 1099, 1101, 1102, 1103, 1104, 1105, 1106, 1107, 1108, 1113, 1114, 1111, 1112, 1224, 1126};
const UINT kDvdMenuStepControlIds[AbstractDvdMenuRectBuilder::kStepControlCount] = {1031, 1097, 1096, 1117, 1115,
                                                                                    1116};

void DvdMenuTableRectBuilder::GetViewRect(RECT& view) const { view = m_table.view; }
void DvdMenuTableRectBuilder::GetPanelRects(RECT (&rects)[kPanelCount]) const { copyRects(m_table.panels, rects); }
void DvdMenuTableRectBuilder::GetSeparatorRect(RECT& separator) const { separator = m_table.separator; }

void DvdMenuTableRectBuilder::GetStepDialogControlRects(RECT (&rects)[kStepControlCount]) const
{
    copyRects(m_table.stepControls, rects);
}

void DvdMenuTableRectBuilder::GetStepDialogFrameRects(RECT (&rects)[kStepFrameCount]) const
{
    copyRects(m_table.stepFrames, rects);
}

void DvdMenuTableRectBuilder::GetEditDialogRects(RECT (&rects)[kEditControlCount]) const
{
    copyRects(m_table.editControls, rects);
}

int DvdMenuTableRectBuilder::GetMenuPanelRects(RECT rects[2]) const
{
    // The parameter is a plain pointer, so here the compiler does not check that the caller has
    // room for two.
    std::copy(std::begin(m_table.menuPanels), std::end(m_table.menuPanels), rects);
    return m_table.menuPanels[kPageBar].bottom;
}

// The base keeps only a reference, which stays valid because the tables have static storage.
DvdMenuNormalRectBuilder::DvdMenuNormalRectBuilder() : DvdMenuTableRectBuilder(kNormal) { }
DvdMenuC1RectBuilder::DvdMenuC1RectBuilder() : DvdMenuTableRectBuilder(kCompact) { }

} // namespace Varnis
