// The capture screen's rectangles, both layouts, and its four visitors.
#include "User/Controls.h"
#include "TapewellView.h"

#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/RegisteredMessages.h"

namespace Varnis {

namespace {

using namespace Tapewell;

// N is deduced from both arguments, so a table group and a getter's array of different lengths
// fail to compile instead of leaving entries unset or running over the end.
template <std::size_t N>
void Fill(std::array<RECT, N>& out, const RECT (&table)[N])
{
    for (std::size_t i = 0; i < N; ++i) out[i] = table[i];
}

// Each entry is left, top, right, bottom. The screen group is relative to the view, but the panel
// groups are relative to their own panel, as child windows are placed in their parent. Position is
// the only link between an entry and its control: the visitors below pick entries by index, so
// reordering a group means changing both tables and the visitors together.
constexpr TapewellRects kNormal = {
    {0, 0, 1018, 610},
    {{0, 0, 1018, 42}, {1, 42, 784, 436}, {784, 46, 1013, 180}, {796, 246, 1013, 439}, {1, 439, 784, 598},
     {784, 439, 1014, 598}},
    {{784, 42, 799, 439}, {1, 436, 784, 439}},
    {{5, 17, 116, 46},    {0, 0, 0, 0},         {5, 53, 116, 82},     {5, 315, 118, 349},   {5, 353, 118, 387},
     {674, 243, 728, 269}, {729, 243, 766, 269}, {637, 243, 673, 269}, {702, 269, 766, 294}, {637, 269, 701, 294},
     {702, 294, 766, 319}, {637, 294, 701, 319}, {622, 324, 774, 371}, {622, 324, 774, 371}, {659, 26, 757, 45},
     {127, 18, 607, 378},  {643, 37, 655, 45},   {647, 54, 752, 73},   {643, 26, 655, 34},   {631, 196, 774, 226},
     {631, 182, 768, 196}, {631, 165, 768, 179}, {631, 237, 768, 320}},
    {{118, 12, 613, 384}, {631, 12, 766, 81}, {631, 237, 768, 320}},
    {{639, 276, 754, 290}, {639, 295, 754, 309}, {624, 255, 756, 314}, {647, 24, 752, 43}},
    {631, 12, 768, 51},
    {{122, 9, 775, 153}, {20, 18, 107, 33}, {20, 33, 107, 48}, {41, 96, 90, 152}},
    {{9, 7, 113, 54}, {120, 7, 777, 155}},
    {{18, 15, 116, 51}, {124, 15, 222, 51}, {51, 51, 87, 86}, {135, 58, 187, 75}, {23, 93, 114, 129},
     {115, 93, 207, 129}, {100, 75, 207, 93}},
    {{0, 0, 11, 159}, {11, 153, 232, 159}, {9, 130, 226, 131}},
};

// Same groups, counts and order as kNormal, for a view of 794 by 451. The empty second panel entry
// and the repeated pair for the capture buttons must stay in their places here too, or the later
// controls would shift by one.
constexpr TapewellRects kCompact = {
    {0, 0, 794, 451},
    {{0, 0, 794, 26}, {1, 22, 592, 297}, {592, 26, 789, 130}, {604, 166, 789, 300}, {1, 300, 592, 439},
     {592, 300, 790, 439}},
    {{592, 22, 607, 300}, {1, 297, 592, 300}},
    {{5, 18, 103, 46},    {0, 0, 0, 0},         {5, 53, 103, 81},     {7, 197, 102, 231},   {7, 235, 102, 269},
     {491, 142, 545, 168}, {546, 142, 583, 168}, {454, 142, 490, 168}, {519, 168, 583, 193}, {454, 168, 518, 193},
     {519, 193, 583, 218}, {454, 193, 518, 218}, {448, 224, 584, 266}, {448, 224, 584, 266}, {477, 26, 575, 45},
     {114, 18, 434, 258},  {460, 37, 472, 45},   {464, 54, 569, 73},   {460, 26, 472, 34},   {447, 115, 599, 131},
     {447, 99, 584, 113},  {447, 83, 584, 97},   {448, 136, 585, 219}},
    {{105, 12, 440, 264}, {448, 12, 583, 81}, {448, 136, 585, 219}},
    {{464, 177, 579, 191}, {464, 196, 579, 210}, {449, 156, 581, 215}, {464, 24, 569, 43}},
    {448, 12, 583, 51},
    {{109, 6, 581, 133}, {18, 16, 95, 31}, {18, 31, 95, 46}, {37, 67, 86, 123}},
    {{7, 5, 101, 52}, {107, 4, 583, 135}},
    {{9, 9, 103, 45}, {105, 9, 199, 45}, {32, 45, 68, 80}, {116, 45, 168, 62}, {4, 80, 95, 116},
     {96, 80, 188, 116}, {81, 62, 188, 80}},
    {{0, 0, 11, 139}, {11, 133, 200, 139}, {9, 117, 193, 118}},
};

// The tables hold edges while MoveWindow wants a size: {1, 42, 784, 436} becomes position 1, 42
// with width 783 and height 394. A window that was never created is skipped, so a panel that
// failed to open does not stop the rest of the layout.
void MoveTo(CWnd& window, const RECT& rect)
{
    if (window.m_hWnd) window.MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// For dialog items reached by their id instead of through a member of the panel. An id the dialog
// lacks is passed over silently.
void MoveItem(CWnd& parent, int id, const RECT& rect)
{
    if (HWND control = ::GetDlgItem(parent.m_hWnd, id))
        ::MoveWindow(control, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

// Shared by the initialize visitor, which reads CurrentDevice, and the terminate visitor, which
// writes it; both must use the same key or the choice is lost between runs.
const char16_t* const kTapewellKey = u"Tervane\\Discaro\\1.3\\Tapewell";
const char16_t* const kGeneralKey = u"Tervane\\Discaro\\1.3\\General";

} // namespace

// Both tables start this rectangle at 0, 0, so its right and bottom are also the width and height.
void TapewellTableRectBuilder::GetViewSize(RECT& size) const { size = m_rects.viewSize; }
void TapewellTableRectBuilder::GetScreenRects(std::array<RECT, 6>& rects) const { Fill(rects, m_rects.screen); }
void TapewellTableRectBuilder::GetSeparatorRects(std::array<RECT, 2>& rects) const { Fill(rects, m_rects.separators); }
void TapewellTableRectBuilder::GetPanelControlRects(std::array<RECT, 23>& rects) const
{
    Fill(rects, m_rects.panelControls);
}
void TapewellTableRectBuilder::GetPanelPaintRects(std::array<RECT, 3>& rects) const { Fill(rects, m_rects.panelPaint); }
void TapewellTableRectBuilder::GetAnalogInputRects(std::array<RECT, 4>& rects) const
{
    Fill(rects, m_rects.analogInputs);
}
void TapewellTableRectBuilder::GetAnalogSidePanelRect(RECT& rect) const { rect = m_rects.analogSidePanel; }
void TapewellTableRectBuilder::GetEditPanelRects(std::array<RECT, 4>& rects) const { Fill(rects, m_rects.editPanel); }
void TapewellTableRectBuilder::GetEditPanelPaintRects(std::array<RECT, 2>& rects) const
{
    Fill(rects, m_rects.editPanelPaint);
}
void TapewellTableRectBuilder::GetStepPanelRects(std::array<RECT, 7>& rects) const { Fill(rects, m_rects.stepPanel); }
void TapewellTableRectBuilder::GetStepPanelPaintRects(std::array<RECT, 3>& rects) const
{
    Fill(rects, m_rects.stepPanelPaint);
}

// The two builders differ only in what they pass to the base, the table and a flag; the getters
// are common to both.
TapewellNormalRectBuilder::TapewellNormalRectBuilder() : TapewellTableRectBuilder(kNormal, false) { }
TapewellC1RectBuilder::TapewellC1RectBuilder() : TapewellTableRectBuilder(kCompact, true) { }

// ---------------------------------------------------------------------------

void TapewellInitializeVisitor::VisitView(TapewellView& view)
{
    // Kept before the builder is tested, because VisitControlPanel later uses it to reach the
    // view. The view therefore has to be visited before the control panel; otherwise no preview
    // area is noted and no device is selected.
    m_view = &view;
    if (!m_builder) return;
    std::array<RECT, 6> r{};
    m_builder->GetScreenRects(r);
    MoveTo(view.GetTitleText(), r[0]);
    TapewellControlDialog& panel = view.GetControlPanel();
    // The panels are placed before they are shown, so they do not appear first at a wrong spot.
    // One that cannot be created is skipped and the others go on. The rectangle index follows the
    // table's order, not the order of creation here: title, control, material, clip, edit, step.
    if (panel.Create(135, &view)) {
        MoveTo(panel, r[1]);
        panel.ShowWindow(SW_SHOW);
    }
    TapewellEditDialog& edit = view.GetEditPanel();
    if (edit.Create(140, &view)) {
        MoveTo(edit, r[4]);
        edit.ShowWindow(SW_SHOW);
    }
    TapewellStepDialog& step = view.GetStepPanel();
    if (step.Create(139, &view)) {
        MoveTo(step, r[5]);
        step.ShowWindow(SW_SHOW);
    }
    TaskListTemplateDialog& material = view.GetMaterialHost();
    if (material.Create(&view)) {
        MoveTo(material, r[2]);
        material.ShowWindow(SW_SHOW);
        // The buttons are added only once the host dialog exists, and not at all when its creation
        // fails.
        view.GetMaterialTaskList().AddButtons();
    }
    TaskListTemplateDialog& clip = view.GetClipHost();
    if (clip.Create(&view)) {
        MoveTo(clip, r[3]);
        clip.ShowWindow(SW_SHOW);
        view.GetClipTaskList().AddButtons();
    }
    // The colleagues exist now: the view becomes their mediator.
    view.CreateColleagues();
}

// Places the controls, sets the starting choice of capture mode and then asks the view to select
// the device used last. It does nothing without a builder or before the panel has its window, so
// the panel must be created first.
void TapewellInitializeVisitor::VisitControlPanel(TapewellControlDialog& panel)
{
    if (!m_builder || !panel.m_hWnd) return;
    std::array<RECT, 23> r{};
    m_builder->GetPanelControlRects(r);
    // Table order; the second entry belongs to no control, the capture
    // buttons share theirs with their stop buttons.
    const int ids[23] = {kLanexTab,     0,           kAnalogTab,        kFileOpen,         kNetworkOpen, kPlay,
                         kPause,        kStop,       kFastForward,      kRewind,           kStepForward, kStepReverse,
                         kManualCapture, kAutoCapture, kTimecode,        kPreview,          kCassettePicture,
                         kTransportPicture, kConnectionPicture, kRewindFirst, kManualRadio, kAutoRadio, kAutoCaption};
    // The id and the rectangle at the same index belong together: at index 5, kPlay gets {674,
    // 243, 728, 269} in the normal layout. An id for which the panel returns no control is
    // skipped.
    for (std::size_t i = 0; i < 23; ++i)
        if (CWnd* control = panel.Control(ids[i])) MoveTo(*control, r[i]);
    MoveTo(panel.GetManualStopButton(), r[12]);
    MoveTo(panel.GetAutoStopButton(), r[13]);
    // Three of the four entries are used here; the last one is fetched along with them but places
    // nothing in this method.
    std::array<RECT, 4> analog{};
    m_builder->GetAnalogInputRects(analog);
    MoveTo(panel.GetVideo1Radio(), analog[0]);
    MoveTo(panel.GetVideo2Radio(), analog[1]);
    MoveTo(panel.GetInputGroup(), analog[2]);
    // Automatic capture is the starting choice. Both buttons are set because SetCheck, unlike a
    // click, does not clear the other radio button of a group.
    if (panel.GetAutoRadio().m_hWnd) {
        panel.GetAutoRadio().SetCheck(BST_CHECKED);
        panel.GetManualRadio().SetCheck(BST_UNCHECKED);
    }
    // Comes after the loop above, so the preview control already has its final rectangle.
    if (m_view) m_view->NotePreviewArea();
    DWORD device = 0;
    // A value that cannot be read counts as device 0, so a first start selects the Lanex page.
    if (!LoadRegistryDword(LString(kTapewellKey), LString(u"CurrentDevice"), device)) device = 0;
    if (m_view && m_view->m_hWnd) {
        // Posted, not called: the selection runs from the message loop, after the current handler
        // has returned. A stored number other than 0 or 1 posts nothing and leaves the device
        // unselected.
        if (device == 0) m_view->PostMessage(WM_VARNIS_SELECT_DEVICE_LANEX, 0, 0);
        if (device == 1) m_view->PostMessage(WM_VARNIS_SELECT_DEVICE_ANALOG, 0, 0);
    }
}

// The two buttons and two indicators are members of the panel; the remaining three rectangles go
// to dialog items known only by number.
void TapewellInitializeVisitor::VisitStepPanel(TapewellStepDialog& panel)
{
    if (!m_builder || !panel.m_hWnd) return;
    std::array<RECT, 7> r{};
    m_builder->GetStepPanelRects(r);
    MoveTo(panel.GetBackButton(), r[0]);
    MoveTo(panel.GetNextButton(), r[1]);
    MoveTo(panel.GetDvdIndicator(), r[2]);
    MoveTo(panel.GetHddIndicator(), r[3]);
    MoveItem(panel, 1115, r[4]);
    MoveItem(panel, 1116, r[5]);
    MoveItem(panel, 1117, r[6]);
    // ModifyStyle removes nothing and adds both flags. A static control showing a bitmap would
    // otherwise resize itself to the picture and lose the rectangle just given to it;
    // SS_CENTERIMAGE keeps the size and centres the picture.
    for (CStatic* indicator : {static_cast<CStatic*>(&panel.GetDvdIndicator()),
                               static_cast<CStatic*>(&panel.GetHddIndicator())})
        if (indicator->m_hWnd) indicator->ModifyStyle(0, SS_BITMAP | SS_CENTERIMAGE);
    panel.GetDvdIndicator().SetState(0);
    panel.GetHddIndicator().SetState(0);
}

void TapewellInitializeVisitor::VisitEditPanel(TapewellEditDialog& panel)
{
    if (!m_builder || !panel.m_hWnd) return;
    std::array<RECT, 4> r{};
    m_builder->GetEditPanelRects(r);
    MovieChapterTray* tray = panel.GetChapterTray();
    // The tray is created straight at its rectangle instead of being moved there afterwards. Its
    // OnInitialUpdate is called by hand, and only when Create succeeded, since it needs a window
    // to work on.
    if (tray && tray->Create(nullptr, u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP, r[0],
                             &panel, 0))
        tray->OnInitialUpdate();
    MoveItem(panel, 1090, r[1]);
    MoveItem(panel, 1088, r[2]);
    MoveTo(panel.GetTrashbox(), r[3]);
}

// Uses no rectangle from the tables, so unlike the panel visits it also works without a builder;
// the list only has to have its window.
void TapewellInitializeVisitor::VisitMaterialTaskList(TapewellMaterialTasklistView& list)
{
    if (list.m_hWnd) list.Arrange(true);
}

void TapewellInitializeVisitor::VisitClipTaskList(TapewellClipTasklistView& list)
{
    if (list.m_hWnd) list.Arrange(true);
}

// Switches an open screen to the builder's layout. It resizes the view and moves the six windows
// directly on it; the controls inside the panels are not touched by this visit.
void TapewellModeChangeVisitor::VisitView(TapewellView& view)
{
    if (!m_builder || !view.m_hWnd) return;
    RECT size{};
    m_builder->GetViewSize(size);
    // SWP_NOMOVE makes the two zeros meaningless, so the view stays where it is and only its size
    // changes, for example to 794 by 451 in the compact layout.
    view.SetWindowPos(nullptr, 0, 0, size.right - size.left, size.bottom - size.top,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    std::array<RECT, 6> r{};
    m_builder->GetScreenRects(r);
    // Must keep the order of the table's screen group: the third window, the material host, gets
    // the third rectangle, {784, 46, 1013, 180} in the normal layout. The initialize visitor
    // relies on the same order through its indexes.
    CWnd* const placed[6] = {&view.GetTitleText(),   &view.GetControlPanel(), &view.GetMaterialHost(),
                             &view.GetClipHost(),    &view.GetEditPanel(),    &view.GetStepPanel()};
    for (std::size_t i = 0; i < 6; ++i) MoveTo(*placed[i], r[i]);
}

// The tip window has to be created before tools can be added to it, and the controls must exist by
// then, as a control without a window is left out and not added later.
void TapewellToolTipVisitor::VisitControlPanel(TapewellControlDialog& panel)
{
    if (!panel.m_hWnd) return;
    CToolTip& tips = panel.GetToolTip();
    tips.Create(&panel);
    // Pairs a control with the id of its text. The manual and automatic buttons share texts: 40313
    // for both captures, 40314 for both stops.
    const std::pair<int, UINT> tools[] = {
        {kManualStop, 40314},  {kAutoStop, 40314},     {kVideo1, 40318},      {kVideo2, 40319},
        {kManualRadio, 40315}, {kAutoRadio, 40316},    {kAnalogTab, 40301},   {kStop, 40302},
        {kStepReverse, 40303}, {kStepForward, 40304},  {kRewind, 40305},      {kPlay, 40306},
        {kPause, 40307},       {kManualCapture, 40313}, {kFileOpen, 40309},   {kNetworkOpen, 40312},
        {kFastForward, 40310}, {kLanexTab, 40311},     {kAutoCapture, 40313}};
    for (const auto& [id, text] : tools)
        if (CWnd* control = panel.Control(id); control && control->m_hWnd) tips.AddTool(control, text);
}

void TapewellToolTipVisitor::VisitStepPanel(TapewellStepDialog& panel)
{
    if (!panel.m_hWnd) return;
    CToolTip& tips = panel.GetToolTip();
    tips.Create(&panel);
    tips.AddTool(&panel.GetBackButton(), 40200u);
    tips.AddTool(&panel.GetNextButton(), 40201u);
}

void TapewellToolTipVisitor::VisitEditPanel(TapewellEditDialog& panel)
{
    if (!panel.m_hWnd) return;
    CToolTip& tips = panel.GetToolTip();
    tips.Create(&panel);
    if (panel.GetTrashbox().m_hWnd) tips.AddTool(&panel.GetTrashbox(), 40317u);
}

// Writes the user's choices to the registry for later runs. It has to run while the controls still
// have their windows, because the check marks are read from the windows themselves.
void TapewellTerminateVisitor::VisitControlPanel(TapewellControlDialog& panel)
{
    // Uses the numbering the initialize visitor expects, 0 for Lanex and 1 for analog. Changing
    // the page numbers would make stored values select the wrong device.
    const int page = panel.GetDevicePage();
    SaveRegistryDword(LString(kTapewellKey), LString(u"CurrentDevice"), static_cast<DWORD>(page));
    // The input is written only when the analog page is current, so leaving the screen on another
    // page keeps the input stored earlier.
    if (page == 1) {
        // The stored input counts from 1: 2 when the second radio button exists and is checked,
        // and 1 in any other case.
        const bool second = panel.GetVideo2Radio().m_hWnd && panel.GetVideo2Radio().GetCheck() == BST_CHECKED;
        SaveRegistryDword(LString(kTapewellKey), LString(u"CurrentAnalogVideoInput"), second ? 2 : 1);
    }
    // Stores the raw check state, 0 for clear and 1 for checked. Without the check box nothing is
    // written, and the earlier value stays.
    if (panel.GetCheckBox().m_hWnd)
        SaveRegistryDword(LString(kGeneralKey), LString(u"FirstRewind"),
                          static_cast<DWORD>(panel.GetCheckBox().SendMessage(BM_GETCHECK, 0, 0)));
}

} // namespace Varnis
