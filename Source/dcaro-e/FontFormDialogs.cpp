/*
 * Runs the menu-text dialog: it loads two text-property records into controls, tracks edits and
 * hands the records to the facade. FontFormControlDialog creates the tab strip and both pages; a
 * tab click reaches it as a registered message that swaps the visible page. An edit on a page ends
 * in Changed, which marks the page and messages the dialog so that Apply is enabled. The records
 * stay untouched until Store, which Apply calls for the shown page and OK for both. Window sizes,
 * tab layout and tab rectangles build on each other, so the order in
 * FontFormControlDialog::OnInitDialog matters.
 */
#include "FontFormDialogs.h"

#include "VarnisShell/AppHelpers.h"
#include "Authorly/ILAuthorlyInformation.h"
#include "MenuDialogFacade.h"
#include "MenuScreenIds.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/OffscreenDC.h"
#include "WidgetKit/RegisteredMessages.h"

namespace Varnis {

namespace {

// A COLORREF holds blue, green and red from the high byte down, so 0x402B27 is red 0x27, green
// 0x2B, blue 0x40: a dark blue, not a brown.
constexpr COLORREF kStaticText = 0x402B27;
constexpr COLORREF kControlFace = 0xF7F5F5;
constexpr int kMinimumSize = 8;
constexpr int kMaximumSize = 24;
constexpr UINT kFrameBitmaps[9] = {779, 778, 770, 774, 780, 776, 772, 771, 773};
// The same bitmap as the fifth frame piece. OnPaint stretches it over the frame's top edge along
// the width of the page's tab.
constexpr UINT kJointBitmap = 780;
constexpr UINT kTitleLeftCorner = 774, kTitleRightCorner = 775;
constexpr UINT kButtonLeftCorner = 777, kButtonRightCorner = 776;
// One row per alignment in the order left, centre, right. The row number is the value kept in
// m_alignment, and kAlignTips follows the same order.
constexpr UINT kAlignBitmaps[3][2] = {{764, 765}, {762, 763}, {766, 767}};
constexpr UINT kAlignTips[3] = {41500, 41501, 41502};
constexpr UINT kSizeBitmaps[4] = {784, 783, 784, 785};
constexpr int kControlWidth = 450;
// The pages end at y 400 (32 + 368), so 13 pixels stay free above the buttons. These end at 443,
// within the 455 pixels that the dialog adds to the caption height.
constexpr int kButtonsTop = 413;

// x, y, width, height of the controls of both pages. The combo boxes take
// their closed height: the windowing layer sizes the dropped list itself.
struct Placement {
    UINT id;
    int x, y, width, height;
};
constexpr Placement kCommonPlacements[] = {
    {FontFormPage::kJapaneseLabel, 10, 12, 120, 18}, {FontFormPage::kJapaneseFace, 144, 12, 210, 22},
    {FontFormPage::kFaceLabel, 10, 45, 120, 18},     {FontFormPage::kFace, 144, 45, 210, 22},
    {FontFormPage::kStyleLabel, 10, 135, 120, 18},   {FontFormPage::kBold, 144, 135, 100, 15},
    {FontFormPage::kItalic, 245, 135, 100, 15},      {FontFormPage::kEdge, 144, 154, 100, 15},
    {FontFormPage::kShade, 245, 154, 100, 15},       {FontFormPage::kTextTarget, 10, 190, 140, 15},
    {FontFormPage::kShadeTarget, 151, 190, 140, 15}, {FontFormPage::kEdgeTarget, 292, 190, 140, 15},
    {FontFormPage::kTextColour, 35, 225, 46, 24},    {FontFormPage::kShadeColour, 175, 225, 46, 24},
    {FontFormPage::kEdgeColour, 315, 225, 46, 24},   {FontFormPage::kPaletteLabel, 10, 274, 120, 18},
};
constexpr Placement kButtonPagePlacements[] = {
    {FontFormPage::kSizeLabel, 10, 95, 120, 18},
    {FontFormPage::kSmallA, 154, 89, 18, 18},
    {FontFormPage::kSize, 182, 95, 133, 17},
    {FontFormPage::kLargeA, 325, 91, 18, 18},
};
constexpr Placement kTitlePagePlacements[] = {
    {FontFormPage::kAlignLabel, 10, 95, 120, 18},
    {FontFormPage::kAlignLeft, 144, 95, 35, 18},
    {FontFormPage::kAlignCentre, 217, 95, 35, 18},
    {FontFormPage::kAlignRight, 290, 95, 35, 18},
};

// The array is taken by reference so that its length is deduced, and a table can grow without a
// count to update. An id with no control on the page is skipped.
template <std::size_t N>
void place(CWnd& page, const Placement (&placements)[N])
{
    for (const Placement& p : placements) {
        if (CWnd* control = page.GetDlgItem(static_cast<int>(p.id))) control->MoveWindow(p.x, p.y, p.width, p.height);
    }
}

// This text doubles as a marker: FillFontCombo adds the same string resource to the face list, and
// Store recognises the entry by comparing the selected text with it.
CString sameAsJapanese()
{
    CString text;
    text.LoadString(MenuScreenIds::kSameAsJapaneseFace);
    return text;
}

bool checked(CButton& button)
{
    return button.GetCheck() == BST_CHECKED;
}

} // namespace

// Windows returns the same number for the same string throughout a session, so the sender and the
// message map agree without a fixed constant. The static keeps the number after the first call.
UINT SelectItemMenuMessage()
{
    static const UINT message = ::RegisterWindowMessageW(u"WM_VARNIS_SELECT_ITEM_MENU");
    return message;
}

namespace {
UINT paletteAnswerMessage()
{
    static const UINT message = ::RegisterWindowMessageW(u"WM_COLORWND_FINALANSWER");
    return message;
}
// The message maps below name these variables, which therefore need static storage and must be
// declared before the maps.
const UINT g_selectItemMenu = SelectItemMenuMessage();
const UINT g_paletteAnswer = paletteAnswerMessage();
} // namespace

// --- pages -----------------------------------------------------------------

BEGIN_MESSAGE_MAP(FontFormPage, CDialog)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_HSCROLL()
ON_REGISTERED_MESSAGE(g_paletteAnswer, OnPaletteAnswer)
END_MESSAGE_MAP()

FontFormPage::FontFormPage(UINT templateId, bool titlePage, ILTextPropertyInformation& record, CWnd* parent)
    : CDialog(templateId, parent), m_titlePage(titlePage), m_record(record), m_control(parent),
      m_size(kSizeBitmaps[0], kSizeBitmaps[1], kSizeBitmaps[2], kSizeBitmaps[3], kSizeBitmaps[0], kSizeBitmaps[1],
             kSizeBitmaps[2], kSizeBitmaps[3]),
      m_align{{kAlignBitmaps[0][0], kAlignBitmaps[0][1]},
              {kAlignBitmaps[1][0], kAlignBitmaps[1][1]},
              {kAlignBitmaps[2][0], kAlignBitmaps[2][1]}},
      m_brush(kPageColour)
{
    // The constructor runs before the page has a window, so it only looks up bitmaps. Controls are
    // touched from OnInitDialog onwards.
    for (std::size_t i = 0; i < 9; ++i) m_frame[i] = BitmapFactory::GetBitmap(kFrameBitmaps[i]);
    m_joint = BitmapFactory::GetBitmap(kJointBitmap);
    m_leftCorner = BitmapFactory::GetBitmap(titlePage ? kTitleLeftCorner : kButtonLeftCorner);
    m_rightCorner = BitmapFactory::GetBitmap(titlePage ? kTitleRightCorner : kButtonRightCorner);
}

// An index outside 0 to 2 yields the text colour's swatch instead of reading past the array.
ColorButton& FontFormPage::Swatch(int target)
{
    return m_colours[target < 0 || target > 2 ? 0 : target];
}

BOOL FontFormPage::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Subclassing ties the member objects to the controls of the template. It has to come first,
    // because the calls below fill and set the controls through these members.
    m_japaneseFace.SubclassDlgItem(kJapaneseFace, this);
    m_face.SubclassDlgItem(kFace, this);
    const UINT styles[4] = {kBold, kItalic, kEdge, kShade};
    for (int i = 0; i < 4; ++i) m_style[i].SubclassDlgItem(styles[i], this);
    const UINT targets[3] = {kTextTarget, kShadeTarget, kEdgeTarget};
    for (int i = 0; i < 3; ++i) m_targets[i].SubclassDlgItem(targets[i], this);
    const UINT colours[3] = {kTextColour, kShadeColour, kEdgeColour};
    for (int i = 0; i < 3; ++i) m_colours[i].SubclassDlgItem(colours[i], this);
    m_size.SubclassDlgItem(kSize, this);
    if (m_titlePage) {
        const UINT aligns[3] = {kAlignLeft, kAlignCentre, kAlignRight};
        for (int i = 0; i < 3; ++i) m_align[i].SubclassDlgItem(aligns[i], this);
    }

    // The order is fixed: FillJapaneseFonts records the Japanese faces, EnumerateFonts then
    // replaces the working list with the general ones, and FillFontCombo needs both to leave the
    // Japanese faces out of the second row.
    m_faces.FillJapaneseFonts(m_japaneseFace);
    m_faces.EnumerateFonts();
    m_faces.FillFontCombo(m_face);

    // The palette's list speaks in the Japanese face row's font.
    LOGFONTW description{};
    // WM_GETFONT returns null for a control that uses the system font; the palette then keeps its
    // own font. Otherwise a copy is made from the description, so the palette does not depend on
    // the combo box's font handle.
    if (HGDIOBJ font = reinterpret_cast<HGDIOBJ>(m_japaneseFace.SendMessage(WM_GETFONT, 0, 0))) {
        ::GetObjectW(font, sizeof description, &description);
        if (m_paletteFont.CreateFontIndirect(&description)) m_palette.SetComboFont(&m_paletteFont);
    }
    if (m_palette.Create(RECT{133, 270, 133 + 234, 270 + 79}, this, kPalette)) m_palette.ShowWindow(SW_SHOW);

    if (m_titlePage) {
        for (UINT id : {kSize, kSizeLabel, kSmallA, kLargeA}) {
            if (CWnd* control = GetDlgItem(static_cast<int>(id))) control->ShowWindow(SW_HIDE);
        }
    } else {
        // The range is set before SetPos further down, so that the position is applied to the 8 to
        // 24 scale.
        m_size.SetRange(kMinimumSize, kMaximumSize, TRUE);
        for (UINT id : {kAlignLabel, kAlignLeft, kAlignCentre, kAlignRight}) {
            if (CWnd* control = GetDlgItem(static_cast<int>(id))) control->ShowWindow(SW_HIDE);
        }
    }

    const std::u16string single = m_record.GetSingleByteFontFace();
    const std::u16string multi = m_record.GetMultiByteFontFace();
    if (IsJapaneseLanguage()) {
        SelectFace(m_japaneseFace, multi);
        // The face row leaves out Japanese faces, so a single-byte face equal to the multi-byte
        // one could not be found there by name. With both set to F, the first row shows F and this
        // row shows the "same as" entry.
        SelectFace(m_face, single == multi ? sameAsJapanese().Str() : single);
    } else {
        if (CWnd* label = GetDlgItem(kJapaneseLabel)) label->ShowWindow(SW_HIDE);
        m_japaneseFace.ShowWindow(SW_HIDE);
        SelectFace(m_face, single);
    }
    if (m_titlePage) {
        m_alignment = m_record.GetHorizontalAlign();
        for (int i = 0; i < 3; ++i) m_align[i].SetSelected(i == m_alignment);
    } else {
        m_size.SetPos(m_record.GetFontSize());
    }
    m_style[0].SetCheck(m_record.IsBold() ? BST_CHECKED : BST_UNCHECKED);
    m_style[1].SetCheck(m_record.IsItalic() ? BST_CHECKED : BST_UNCHECKED);
    m_style[2].SetCheck(m_record.IsEdge() ? BST_CHECKED : BST_UNCHECKED);
    m_style[3].SetCheck(m_record.IsShade() ? BST_CHECKED : BST_UNCHECKED);
    // A colour target is usable only while its style is on. On the button page just the radio
    // button is disabled and the swatch stays enabled, as in OnStyleCheck.
    if (!m_record.IsEdge()) {
        m_targets[2].EnableWindow(FALSE);
        if (m_titlePage) m_colours[2].EnableWindow(FALSE);
    }
    if (!m_record.IsShade()) {
        m_targets[1].EnableWindow(FALSE);
        if (m_titlePage) m_colours[1].EnableWindow(FALSE);
    }
    m_colours[0].SetColor(m_record.GetTextColor());
    m_colours[1].SetColor(m_record.GetShadeColor());
    m_colours[2].SetColor(m_record.GetEdgeColor());
    // Setting the check does not raise a click notification, so SetTarget is called as well to
    // make m_target and the marked swatch agree with the radio button.
    m_targets[0].SetCheck(BST_CHECKED);
    SetTarget(0);

    place(*this, kCommonPlacements);
    if (m_titlePage) {
        place(*this, kTitlePagePlacements);
        if (m_toolTip.Create(this)) {
            for (int i = 0; i < 3; ++i) m_toolTip.AddTool(&m_align[i], kAlignTips[i]);
        }
    } else {
        place(*this, kButtonPagePlacements);
    }
    // Filling the controls is not an edit: the page starts out equal to its record.
    m_modified = false;
    return TRUE;
}

// Selects the first entry that matches exactly, including case. If there is none, the combo box
// keeps the selection it had.
void FontFormPage::SelectFace(CComboBox& combo, const std::u16string& face)
{
    for (int i = 0; i < combo.GetCount(); ++i) {
        // The reported length excludes the terminator. CB_GETLBTEXT writes that too, and it lands
        // on the string's own terminating null, so no extra element is needed and the comparison
        // below sees the bare name.
        std::u16string item(static_cast<std::size_t>(combo.SendMessage(CB_GETLBTEXTLEN, i, 0)), u'\0');
        combo.SendMessage(CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()));
        if (item == face) {
            combo.SetCurSel(i);
            return;
        }
    }
}

// With nothing selected the result is an empty string, which callers cannot tell from an entry
// with empty text.
std::u16string FontFormPage::SelectedFace(CComboBox& combo)
{
    const int selected = combo.GetCurSel();
    if (selected < 0) return {};
    std::u16string item(static_cast<std::size_t>(combo.SendMessage(CB_GETLBTEXTLEN, selected, 0)), u'\0');
    combo.SendMessage(CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(item.data()));
    return item;
}

// Copies the state of the controls into the record without notifying anyone; passing the record on
// and disabling Apply is left to the dialog.
void FontFormPage::Store()
{
    if (IsJapaneseLanguage()) {
        const std::u16string multi = SelectedFace(m_japaneseFace);
        const std::u16string single = SelectedFace(m_face);
        m_record.SetMultiByteFontFace(LString(multi));
        // The marker text never reaches the record: with F in the Japanese row and the "same as"
        // entry here, both faces become F, and OnInitDialog turns equal faces back into that
        // entry.
        m_record.SetSingleByteFontFace(LString(single == sameAsJapanese().Str() ? multi : single));
    } else {
        // The Japanese row is hidden in this case, so the record's multi-byte face is left as it
        // was.
        m_record.SetSingleByteFontFace(LString(SelectedFace(m_face)));
    }
    if (m_titlePage) {
        m_record.SetHorizontalAlign(m_alignment);
    } else {
        m_record.SetFontSize(m_size.GetPos());
    }
    m_record.SetBold(checked(m_style[0]));
    m_record.SetItalic(checked(m_style[1]));
    m_record.SetEdge(checked(m_style[2]));
    m_record.SetShade(checked(m_style[3]));
    m_record.SetTextColor(m_colours[0].GetColor());
    m_record.SetShadeColor(m_colours[1].GetColor());
    m_record.SetEdgeColor(m_colours[2].GetColor());
    m_modified = false;
}

// The message is sent, not posted, so Apply is already enabled on return. It does not say which
// page changed; user input comes from the visible one. Without a parent window only the flag is
// set.
void FontFormPage::Changed()
{
    m_modified = true;
    if (m_control != nullptr && m_control->m_hWnd != nullptr) {
        m_control->SendMessage(WM_VARNIS_CHANGE_TEXT_PROPERTY, 0, 0);
    }
}

// Chooses which of the three colours the next palette answer changes: 0 text, 1 shade, 2 edge.
// This is not an edit, so the page is not marked as modified.
void FontFormPage::SetTarget(int target)
{
    m_target = target;
    for (int i = 0; i < 3; ++i) m_colours[i].SetSelected(i == target ? 1 : 0);
}

void FontFormPage::OnStyleCheck(UINT check)
{
    // Edge and shade bring their colour radio (and on the title page their
    // swatch) with them; a switched-off target falls back to the text colour.
    const int target = check == kEdge ? 2 : 1;
    // The two arrays are ordered differently: edge is style 2 and target 2, but shade is style 3
    // and target 1. Clearing shade therefore reads m_style[3] and disables m_targets[1].
    const bool on = checked(m_style[check == kEdge ? 2 : 3]);
    m_targets[target].EnableWindow(on);
    if (m_titlePage) m_colours[target].EnableWindow(on);
    if (!on && checked(m_targets[target])) {
        // Both radio buttons are set by hand, since the disabled one would otherwise stay checked
        // and palette answers would still go to its colour.
        m_targets[target].SetCheck(BST_UNCHECKED);
        m_targets[0].SetCheck(BST_CHECKED);
        SetTarget(0);
    }
    Changed();
}

void FontFormPage::SelectAlignment(int alignment)
{
    // Clicking the alignment already in force changes nothing, so it must not enable Apply.
    if (alignment == m_alignment) return;
    m_alignment = alignment;
    for (int i = 0; i < 3; ++i) m_align[i].SetSelected(i == alignment);
    Changed();
}

// Handles the page's own controls before the message map is consulted; returning TRUE ends the
// processing. Combo boxes and check boxes send other notifications too, such as focus changes, so
// only a new selection or a click counts as an edit there.
BOOL FontFormPage::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    switch (id) {
    case kJapaneseFace:
    case kFace:
        if (code == CBN_SELCHANGE) Changed();
        return TRUE;
    case kBold:
    case kItalic:
        if (code == BN_CLICKED) Changed();
        return TRUE;
    case kEdge:
    case kShade:
        if (code == BN_CLICKED) OnStyleCheck(id);
        return TRUE;
    case kTextTarget: SetTarget(0); return TRUE;
    case kShadeTarget: SetTarget(1); return TRUE;
    case kEdgeTarget: SetTarget(2); return TRUE;
    case kAlignLeft: SelectAlignment(0); return TRUE;
    case kAlignCentre: SelectAlignment(1); return TRUE;
    case kAlignRight: SelectAlignment(2); return TRUE;
    // Swallowed here so that Enter or Escape inside a page cannot end the child dialog and leave
    // an empty area in the parent.
    case IDOK:
    case IDCANCEL: return TRUE;
    default: return CDialog::OnCommand(wParam, lParam);
    }
}

// The slider reports its movement to its parent as WM_HSCROLL. The position is ignored here
// because Store reads it from the control; the handle check keeps other scroll sources from
// marking the page.
void FontFormPage::OnHScroll(UINT, int, CWnd* source)
{
    if (source != nullptr && source->m_hWnd == m_size.m_hWnd) Changed();
}

// The palette's answer carries the chosen colour in lParam and goes to whichever target was picked
// last. For example, with m_target 2 the edge swatch takes the colour and the record follows at
// the next Store.
LRESULT FontFormPage::OnPaletteAnswer(WPARAM, LPARAM colour)
{
    SetTarget(m_target);
    Swatch(m_target).SetColor(static_cast<COLORREF>(colour));
    Changed();
    return 0;
}

HBRUSH FontFormPage::OnCtlColor(CDC* dc, CWnd*, UINT)
{
    dc->SetTextColor(kStaticText);
    ::SetBkColor(dc->m_hDC, kPageColour);
    // Windows uses the returned brush after this handler has ended, so it must be a member and not
    // a local object.
    return m_brush;
}

void FontFormPage::OnPaint()
{
    // Constructing the paint DC validates the update region, so it comes before the early return;
    // otherwise Windows would keep sending WM_PAINT.
    CPaintDC paint(this);
    RECT client{};
    GetClientRect(&client);
    OffscreenDC memory(&paint, client.right, client.bottom);
    if (!memory.Ready()) return;
    CDC* dc = memory.dc();
    dc->FillSolidRect(&client, kPageColour);
    DrawNinePartBitmap(dc, client, m_frame);
    SIZE joint{}, left{}, right{};
    // The joint takes its height from the second frame piece, not from its own bitmap, so it
    // covers exactly that piece's height.
    GetBitmapSize(m_frame[1], joint);
    GetBitmapSize(m_leftCorner, left);
    GetBitmapSize(m_rightCorner, right);
    if (m_tabRect.right > m_tabRect.left && joint.cy > 0) {
        // The tab rectangle is in the tab strip's coordinates. Its left and right fit here
        // unchanged because strip and pages share the same x position and width. The corners are
        // drawn after the joint because they lie on top of its ends.
        DrawStretchedBitmap(dc, RECT{m_tabRect.left, 0, m_tabRect.right, joint.cy}, m_joint);
        DrawStretchedBitmap(dc, RECT{m_tabRect.left, 0, m_tabRect.left + left.cx, joint.cy}, m_leftCorner);
        DrawStretchedBitmap(dc, RECT{m_tabRect.right - right.cx, 0, m_tabRect.right, joint.cy}, m_rightCorner);
    }
    memory.CopyTo(&paint, 0, 0);
}

// --- tab buttons -----------------------------------------------------------

BEGIN_MESSAGE_MAP(FontFormItemDialog, CDialog)
ON_BN_CLICKED(FontFormItemDialog::kTitleTab, OnTitleTab)
ON_BN_CLICKED(FontFormItemDialog::kButtonTab, OnButtonTab)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

FontFormItemDialog::FontFormItemDialog() : CDialog(kTemplate) { }

BOOL FontFormItemDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_titleTab.SubclassDlgItem(kTitleTab, this);
    m_buttonTab.SubclassDlgItem(kButtonTab, this);
    return TRUE;
}

// Splits the current client width, so the strip must have its final size first. A width of 435
// gives a title tab from 0 to 213, a gap of 4 and a button tab of 218 from 217; the odd pixel goes
// to the second tab.
void FontFormItemDialog::LayOut()
{
    RECT client{};
    GetClientRect(&client);
    const int width = client.right;
    m_titleTab.MoveWindow(0, 0, width / 2 - 4, client.bottom);
    m_buttonTab.MoveWindow(width / 2, 0, width - width / 2, client.bottom);
}

// SendMessage returns only after the dialog has swapped the pages, so the recessed look changes
// after the page. Setting both tabs keeps exactly one recessed.
void FontFormItemDialog::OnTitleTab()
{
    if (CWnd* control = GetParent()) control->SendMessage(SelectItemMenuMessage(), 1, 0);
    m_titleTab.SetRecessed(true);
    m_buttonTab.SetRecessed(false);
}

void FontFormItemDialog::OnButtonTab()
{
    if (CWnd* control = GetParent()) control->SendMessage(SelectItemMenuMessage(), 0, 0);
    m_buttonTab.SetRecessed(true);
    m_titleTab.SetRecessed(false);
}

BOOL FontFormItemDialog::OnEraseBkgnd(CDC* dc)
{
    RECT client{};
    GetClientRect(&client);
    dc->FillSolidRect(&client, kControlFace);
    return TRUE;
}

// --- the dialog ------------------------------------------------------------

BEGIN_MESSAGE_MAP(FontFormControlDialog, VarnisDialog)
ON_BN_CLICKED(FontFormControlDialog::kOk, OnOK)
ON_BN_CLICKED(FontFormControlDialog::kApply, OnApply)
ON_BN_CLICKED(FontFormControlDialog::kCancel, OnCancelButton)
ON_REGISTERED_MESSAGE(g_selectItemMenu, OnSelectItem)
ON_REGISTERED_MESSAGE(WM_VARNIS_CHANGE_TEXT_PROPERTY, OnTextPropertyChanged)
END_MESSAGE_MAP()

FontFormControlDialog::FontFormControlDialog(bool titleGroup, bool titlePageFirst,
                                             ILTextPropertyInformation& titleProperty,
                                             ILTextPropertyInformation& buttonProperty, MenuDialogFacade* facade,
                                             CWnd* parent)
    : VarnisDialog(kTemplate, parent), m_titleGroup(titleGroup), m_titleFirst(titlePageFirst),
      m_titleShown(titlePageFirst), m_titleProperty(titleProperty), m_buttonProperty(buttonProperty),
      m_facade(facade), m_titlePage(titleProperty, this), m_buttonPage(buttonProperty, this)
{
}

BOOL FontFormControlDialog::OnInitDialog()
{
    if (!VarnisDialog::OnInitDialog()) return FALSE;
    RECT window{};
    GetWindowRect(&window);
    // The outer width is fixed before the client area is measured, because the strip and the pages
    // take their widths from it. The height follows at the end.
    SetWindowPos(nullptr, 0, 0, kControlWidth, window.bottom - window.top, SWP_NOMOVE | SWP_NOZORDER);
    RECT client{};
    GetClientRect(&client);
    const int width = client.right;
    m_item.Create(FontFormItemDialog::kTemplate, this);
    m_item.MoveWindow(5, 0, width - 10, 32);
    m_titlePage.Create(FontFormSetDialog::kTemplate, this);
    m_titlePage.MoveWindow(5, 32, width - 10, 400 - 32);
    m_buttonPage.Create(FontButtonFormSetDialog::kTemplate, this);
    m_buttonPage.MoveWindow(5, 32, width - 10, 400 - 32);
    m_item.LayOut();

    RECT tab{};
    // Each page learns where its own tab lies, which needs the tabs laid out by LayOut. The cast
    // gives both branches of the conditional the common base type, as the two page classes are
    // unrelated otherwise.
    for (const bool title : {true, false}) {
        m_item.GetTab(title).GetWindowRect(&tab);
        m_item.ScreenToClient(&tab);
        (title ? static_cast<FontFormPage&>(m_titlePage) : m_buttonPage).SetTabRect(tab);
    }
    // The tabs keep their template captions for a title group. Otherwise they get the chapter
    // captions, unless a string fails to load.
    if (!m_titleGroup) {
        CString text;
        if (text.LoadString(MenuScreenIds::kChapterPageTab)) m_item.GetTab(true).SetWindowText(text);
        if (text.LoadString(MenuScreenIds::kChapterButtonTab)) m_item.GetTab(false).SetWindowText(text);
    }
    m_item.ShowWindow(SW_SHOW);
    // The first page is shown directly and not through a tab message, so the recessed state has to
    // be set here to match.
    m_item.GetTab(m_titleFirst).SetRecessed(true);
    m_titlePage.ShowWindow(m_titleFirst ? SW_SHOW : SW_HIDE);
    m_buttonPage.ShowWindow(m_titleFirst ? SW_HIDE : SW_SHOW);

    GetWindowRect(&window);
    SetWindowPos(nullptr, 0, 0, window.right - window.left, ::GetSystemMetrics(SM_CYCAPTION) + 455,
                 SWP_NOMOVE | SWP_NOZORDER);
    m_ok.SubclassDlgItem(kOk, this);
    m_cancel.SubclassDlgItem(kCancel, this);
    m_apply.SubclassDlgItem(kApply, this);
    m_ok.MoveWindow(15, kButtonsTop, 88, 30);
    m_cancel.MoveWindow(170, kButtonsTop, 88, 30);
    m_apply.MoveWindow(325, kButtonsTop, 88, 30);
    m_apply.EnableWindow(FALSE);
    return TRUE;
}

// wParam 1 selects the title page and 0 the button page; other values are ignored.
LRESULT FontFormControlDialog::OnSelectItem(WPARAM page, LPARAM)
{
    if (page != 0 && page != 1) return 0;
    m_titleShown = page == 1;
    m_titlePage.ShowWindow(m_titleShown ? SW_SHOW : SW_HIDE);
    m_buttonPage.ShowWindow(m_titleShown ? SW_HIDE : SW_SHOW);
    // Apply reflects the page now shown. After an edit on the title page only, switching to the
    // button page disables it and switching back enables it again, since the page keeps its flag.
    const bool modified = m_titleShown ? m_titlePage.IsModified() : m_buttonPage.IsModified();
    m_apply.EnableWindow(modified);
    return 0;
}

LRESULT FontFormControlDialog::OnTextPropertyChanged(WPARAM, LPARAM)
{
    m_apply.EnableWindow(TRUE);
    return 0;
}

// Store comes first because m_titleProperty is the very record the page writes to; the facade
// would otherwise receive the old values. The facade pointer is used unchecked, so it must be
// valid by then.
void FontFormControlDialog::ApplyTitlePage()
{
    m_titlePage.Store();
    m_facade->SetMenuTitleProperty(m_facade->GetMenuTitleGlyph(), m_titleProperty);
    m_apply.EnableWindow(FALSE);
}

void FontFormControlDialog::ApplyButtonPage()
{
    m_buttonPage.Store();
    m_facade->SetMenuButtonProperty(m_buttonProperty);
    m_apply.EnableWindow(FALSE);
}

void FontFormControlDialog::OnApply()
{
    if (m_titleShown) {
        ApplyTitlePage();
    } else {
        ApplyButtonPage();
    }
}

// Both pages are stored and applied whether or not they were modified, so an edit on the hidden
// page is not lost.
void FontFormControlDialog::OnOK()
{
    ApplyTitlePage();
    ApplyButtonPage();
    EndDialog(IDOK);
}

// Drops edits that were not stored. Whatever Apply has already passed to the facade stays in
// effect.
void FontFormControlDialog::OnCancelButton()
{
    EndDialog(IDCANCEL);
}

} // namespace Varnis
