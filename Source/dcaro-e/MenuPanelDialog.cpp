/*
 * Runs the button panel of the DVD menu screen: five group buttons, previous, next, preview and
 * write, plus an embedded menu window. Clicks arrive in OnCommand and mostly leave as messages to
 * the parent view; a group click does not move the highlight, which changes when SetSelectedGroup
 * is called. OnInitDialog attaches the control objects to the template's controls. GroupButtonRect
 * and HighlightRect share one vertical step, so buttons and marker keep the same spacing.
 */
#include "MenuPanelDialog.h"

#include "BurnellRectBuilder.h"
#include "DvdMenuFacade.h"
#include "DvdWriteFunction.h"
#include "ShellServices.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/OffscreenDC.h"
#include "WidgetKit/VarnisMessageBox.h"
#include "WidgetKit/RegisteredMessages.h"
#include "WriterControls.h"

namespace Varnis {

namespace {

constexpr UINT kNextBitmaps[12] = {621, 620, 611, 612, 622, 613, 615, 614, 616, 618, 617, 619};
constexpr UINT kPreviousBitmaps[12] = {609, 608, 610, 600, 599, 601, 603, 602, 604, 606, 605, 607};
constexpr UINT kFrameBitmaps[9] = {281, 280, 282, 279, 279, 279, 247, 246, 268};

constexpr COLORREF kPanelFace = 0xE5E4E4;
constexpr COLORREF kStaticText = 0x402B27;
constexpr COLORREF kHighlightKey = 0xFF00FF;

constexpr UINT kNoMovieQuestion = 12007;
constexpr UINT kNoStillQuestion = 12008;

CBitmap* Bitmap(UINT id) { return BitmapFactory::GetBitmap(id); }

} // namespace

BEGIN_MESSAGE_MAP(MenuPanelDialog, CDialog)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

MenuPanelDialog::MenuPanelDialog(UINT templateId, int menuWindowMode, DvdMenuFacade* facade)
    : CDialog(templateId), m_facade(facade), m_previous(kPreviousBitmaps, 1), m_next(kNextBitmaps, 0),
      m_menuWindow(menuWindowMode), m_compact(ShellLayoutMode() == 1), m_brush(kPanelFace)
{
    // The panel owns these buttons and frees them in its destructor, unlike the bitmaps below,
    // which come from BitmapFactory and are not deleted here.
    m_groups[0] = new KubomiButton(true);
    for (int i = 1; i < 5; ++i) m_groups[i] = new KubomiButton(false);
    for (int i = 0; i < 9; ++i) m_frame[i] = Bitmap(kFrameBitmaps[i]);
    m_panelTop[0] = Bitmap(242);
    m_panelTop[1] = Bitmap(241);
    m_panelTop[2] = Bitmap(243);
    m_panelBody[0] = Bitmap(239);
    m_panelBody[1] = Bitmap(248);
    m_panelBody[2] = Bitmap(240);
    m_barTop = Bitmap(10035);
    m_barLeft = Bitmap(10033);
    m_barRight = Bitmap(10034);
    m_barBottom = Bitmap(10032);
    m_markerTitle = Bitmap(241);
    m_markerOther = Bitmap(467);
    m_markerMiddle = Bitmap(248);
    m_markerBottom = Bitmap(470);
    // The menu window gets the facade in edit mode and null in any other.
    m_menuWindow.SetFacade(menuWindowMode == MenuWindow::kEdit ? facade : nullptr);
}

MenuPanelDialog::~MenuPanelDialog()
{
    for (KubomiButton* button : m_groups) delete button;
}

BOOL MenuPanelDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    for (int i = 0; i < 5; ++i) m_groups[i]->SubclassDlgItem(static_cast<int>(kGroupIds[i]), this);
    m_previous.SubclassDlgItem(kPrevious, this);
    m_next.SubclassDlgItem(kNext, this);
    m_preview.SubclassDlgItem(kPreview, this);
    m_write.SubclassDlgItem(kWrite, this);
    m_menuWindow.SubclassDlgItem(kMenuWindow, this);
    return TRUE;
}

// Steps by height plus 7: 36 in the normal layout, 35 in the compact one. Normal index 2 gives top
// 37 + 2 * 36 = 109 and the rectangle 5, 109, 116, 138.
RECT MenuPanelDialog::GroupButtonRect(int index) const
{
    const int height = m_compact ? 28 : 29;
    const int top = (m_compact ? 39 : 37) + index * (height + 7);
    const int width = m_compact ? 98 : 111;
    return RECT{5, top, 5 + width, top + height};
}

// The marker is as tall as the grown button in SetSelectedGroup: 29 + 4 + 6 = 39, or 28 + 2 + 6 =
// 36 when compact. That exceeds the step, so neighbouring markers overlap by 3 pixels or 1.
// Without m_panels the rectangle is measured from 0, 0.
RECT MenuPanelDialog::HighlightRect(int index) const
{
    RECT panel[2]{};
    if (m_panels) m_panels->GetMenuPanelRects(panel);
    const int height = m_compact ? 28 : 29;
    const int top = panel[0].top + index * (height + 7);
    return RECT{panel[0].left, top, panel[0].left + 13, top + (m_compact ? 36 : 39)};
}

// Puts the old button back to its plain rectangle, then grows the new one. Both start from
// GroupButtonRect, so selecting the same index again does not add up. Normal index 2 grows to 4,
// 105, 118, 144.
void MenuPanelDialog::SetSelectedGroup(int index)
{
    if (index < 0 || index > 4) return;
    KubomiButton& old = *m_groups[m_selected];
    old.SetRecessed(false);
    MoveControl(&old, GroupButtonRect(m_selected));
    KubomiButton& now = *m_groups[index];
    now.SetRecessed(true);
    RECT grown = GroupButtonRect(index);
    grown.left -= 1;
    grown.top -= m_compact ? 2 : 4;
    grown.right += 2;
    grown.bottom += 6;
    MoveControl(&now, grown);
    // Both marker areas are invalidated while m_selected still names the old group; the paint
    // comes later and reads the new one.
    if (m_hWnd) {
        RECT a = HighlightRect(m_selected), b = HighlightRect(index);
        InvalidateRect(&a, FALSE);
        InvalidateRect(&b, FALSE);
    }
    m_selected = index;
}

void MenuPanelDialog::SendToView(UINT message, WPARAM wParam)
{
    if (CWnd* view = GetParent()) view->SendMessage(message, wParam, 0);
}

BOOL MenuPanelDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (HIWORD(wParam) == BN_CLICKED) {
        const UINT id = LOWORD(wParam);
        for (int i = 0; i < 5; ++i)
            if (id == kGroupIds[i]) {
                OnGroup(i);
                return TRUE;
            }
        switch (id) {
        case kPrevious: SendToView(WM_VARNIS_SELECT_PREVIOUS_MENU); return TRUE;
        case kNext: SendToView(WM_VARNIS_SELECT_NEXT_MENU); return TRUE;
        case kPreview:
            // Posted, not sent, so this click handler returns before the view acts on it.
            if (CWnd* view = GetParent()) view->PostMessage(PreviewMessage(), 0, 0);
            return TRUE;
        case kWrite: OnWrite(); return TRUE;
        default:
            if (OnOwnButton(id)) return TRUE;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

// Asks the view for the switch and leaves m_selected alone. Indexes 2 to 4 share the still message
// and pass the index itself, so the fourth button sends 3.
void MenuPanelDialog::OnGroup(int index)
{
    if (index == m_selected) return;
    if (index == 0) SendToView(WM_VARNIS_SELECT_TITLE_MENU);
    else if (index == 1) SendToView(WM_VARNIS_SELECT_MOVIE_MENU);
    else SendToView(WM_VARNIS_SELECT_STILL_MENU, static_cast<WPARAM>(index));
}

void MenuPanelDialog::OnWrite()
{
    if (!m_facade) return;
    auto ask = [](UINT id) { return ShowWriteBox(WriteBox{WriteBoxKind::YesNo, id, LoadResourceText(id), false}); };
    // Asked when a movie title is due but has no content; an answer other than Yes ends the write.
    // The still question is separate, so both can appear in turn.
    if (m_facade->ShouldCreateMovieTitle() && !m_facade->HasMovieTitleContent() && ask(kNoMovieQuestion) != IDYES)
        return;
    if (m_facade->ShouldUsePhotoContent() && !m_facade->HasStillTitleContent() && !m_facade->HasSlideShowContent() &&
        ask(kNoStillQuestion) != IDYES)
        return;
    if (CWnd* view = GetParent()) view->PostMessage(WriteMessage(), 0, 0);
}

void MenuPanelDialog::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    OffscreenDC memory(&dc, client.Width(), client.Height());
    if (!memory.Ready()) return;
    CDC* m = memory.dc();
    // The face first: a frame piece the resources lack leaves no hole.
    FillSolid(m->m_hDC, client, kPanelFace);
    DrawNinePartBitmap(m, client, m_frame);
    if (m_panels) {
        RECT panel[2];
        m_panels->GetMenuPanelRects(panel);
        RECT top = panel[0];
        top.bottom = top.top + 12;
        DrawHorizontalThreePartBitmap(m, top, m_panelTop[0], m_panelTop[1], m_panelTop[2]);
        RECT body = panel[0];
        body.top += 12;
        DrawHorizontalThreePartBitmap(m, body, m_panelBody[0], m_panelBody[1], m_panelBody[2]);
        const RECT& bar = panel[1];
        FillSolid(m->m_hDC, bar, kPanelFace);
        DrawStretchedBitmap(m, RECT{bar.left, bar.top, bar.left + 10, bar.bottom}, m_barLeft);
        DrawStretchedBitmap(m, RECT{bar.right - 4, bar.top, bar.right, bar.bottom}, m_barRight);
        DrawStretchedBitmap(m, RECT{bar.left + 10, bar.top, bar.right - 4, bar.top + 2}, m_barTop);
        DrawStretchedBitmap(m, RECT{bar.left + 10, bar.bottom - 2, bar.right - 4, bar.bottom}, m_barBottom);
        // Drawn after the panel, whose left edge it overlaps; drawn earlier, it would be covered.
        const RECT marker = HighlightRect(m_selected);
        FillSolid(m->m_hDC, marker, kHighlightKey);
        DrawVerticalThreePartBitmap(m, marker, m_selected == 0 ? m_markerTitle : m_markerOther, m_markerMiddle,
                                    m_markerBottom);
    }
    memory.CopyTo(&dc, 0, 0);
}

HBRUSH MenuPanelDialog::OnCtlColor(CDC* dc, CWnd*, UINT kind)
{
    if (kind != kCtlColorStatic) return reinterpret_cast<HBRUSH>(Default());
    ::SetTextColor(dc->m_hDC, kStaticText);
    ::SetBkColor(dc->m_hDC, kPanelFace);
    // Windows uses the brush after this call returns, so it is a member, not a local. Its colour
    // equals the text background, so labels show no box.
    return static_cast<HBRUSH>(m_brush.m_hObject);
}

} // namespace Varnis
