/*
 * Paints the shared surroundings of the step screens and runs the step panel at their foot.
 * StepViewChrome covers a view's client and non-client edge and StepPanelChrome the panel itself;
 * both fetch their pictures once, in their constructors. StepPanelDialog binds its controls to the
 * ids it was given, then its timer drives UpdateDiskUsage, which refreshes the usage text and asks
 * the parent view to work out the disc's fill. The free functions are helpers for titles,
 * commands, tool tips and controls.
 */
#include "StepViewChrome.h"

#include "MenuScreenRules.h"
#include "Utility/LUnique.h"
#include "VarnisShell/AppHelpers.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/RegisteredMessages.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/OffscreenDC.h"
#include "WriterControls.h"

namespace Varnis {
namespace {

// COLORREF keeps its bytes as 0x00BBGGRR, so 0x878280 is red 0x80, green 0x82, blue 0x87.
constexpr COLORREF kViewBack = 0x878280;
constexpr COLORREF kFoot = 0xCCC2C0;
constexpr COLORREF kFootLine = 0xE5E5E5;
constexpr COLORREF kTopLine = 0xF7F5F5;
constexpr COLORREF kStepFace = 0xF7F5F5;
constexpr COLORREF kStaticText = 0x402B27;

} // namespace

StepViewChrome::StepViewChrome()
    : m_band(BitmapFactory::GetBitmap(466)), m_shadow(BitmapFactory::GetBitmap(279)),
      m_shadowBottom(BitmapFactory::GetBitmap(302)), m_separatorTop(BitmapFactory::GetBitmap(812)),
      m_separatorRest(BitmapFactory::GetBitmap(813))
{ }

void StepViewChrome::PaintBackground(CWnd& view, CDC* dc, const RECT& separator) const
{
    CRect client;
    view.GetClientRect(&client);
    OffscreenDC memory(dc, client.Width(), client.Height());
    if (!memory.Ready()) return;
    HDC m = memory.dc()->m_hDC;
    FillSolid(m, client, kViewBack);
    // The foot takes the lowest 7 rows and its line the row above: in a client 600 high, rows 593
    // to 599 and row 592.
    FillSolid(m, RECT{0, client.bottom - 7, client.right, client.bottom}, kFoot);
    FillSolid(m, RECT{0, client.bottom - 8, client.right, client.bottom - 7}, kFootLine);
    DrawVerticalThreePartBitmap(memory.dc(), separator, m_separatorTop, m_separatorRest, m_separatorRest);
    memory.CopyTo(dc, 0, 0);
}

// The edge is drawn in window coordinates, whose origin is the window's top left corner, so both
// rectangles are first moved there. Clipping to the window minus the client lets the fills below
// span the full width without touching the client.
void StepViewChrome::PaintFrame(CWnd& view, CWnd& stepPanel) const
{
    CRect window, client;
    view.GetWindowRect(&window);
    view.GetClientRect(&client);
    POINT origin{0, 0};
    view.ClientToScreen(&origin);
    client.OffsetRect(origin.x - window.left, origin.y - window.top);
    window.OffsetRect(-window.left, -window.top);
    if (client == window) return;
    CWindowDC dc(&view);
    HDC h = dc.m_hDC;
    // SelectClipRgn works on a copy, so both regions stay owned here and are deleted at the end.
    HRGN outside = ::CreateRectRgn(window.left, window.top, window.right, window.bottom);
    HRGN inside = ::CreateRectRgn(client.left, client.top, client.right, client.bottom);
    ::CombineRgn(outside, outside, inside, RGN_DIFF);
    ::SelectClipRgn(h, outside);
    FillSolid(h, window, kViewBack);
    FillSolid(h, RECT{0, 0, window.right, 2}, kTopLine);
    DrawStretchedBitmap(&dc, RECT{0, 2, window.right, 12}, m_band);
    FillSolid(h, RECT{0, window.bottom - 9, window.right, window.bottom}, kFoot);
    FillSolid(h, RECT{0, window.bottom - 10, window.right, window.bottom - 9}, kFootLine);
    if (stepPanel.m_hWnd) {
        CRect step;
        stepPanel.GetWindowRect(&step);
        view.ScreenToClient(&step);
        // ScreenToClient gave client coordinates; adding client.left and client.top turns them
        // into window coordinates, and the extra 2 sets the shadow off to the right and down. The
        // clip hides any part that falls inside the client.
        step.OffsetRect(client.left + 2, client.top + 2);
        DrawVerticalThreePartBitmap(&dc, RECT{step.right, step.top, step.right + 2, step.bottom}, m_shadow, m_shadow,
                                    m_shadowBottom);
    }
    ::SelectClipRgn(h, nullptr);
    ::DeleteObject(inside);
    ::DeleteObject(outside);
}

void FreeUnshownTaskList(TaskListTemplateDialog& host, TaskListArrangementView* list)
{
    // The order of the tests matters: comparing the pointers reads nothing from the list, and
    // list->m_hWnd is reached only once the host is known to hold it.
    if (list && host.GetView() == list && !host.m_hWnd && !list->m_hWnd) delete list;
}

void SetStepTitleFont(CWnd& view, ViewTitleText& title, UINT titleId, CFont& font, bool compact)
{
    LOGFONTW description{};
    if (HFONT dialogFont = reinterpret_cast<HFONT>(view.SendMessage(WM_GETFONT, 0, 0)))
        ::GetObjectW(dialogFont, sizeof(description), &description);
    else
        ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(description), &description);
    // Multiplying before dividing keeps the precision: a height of -11 gives -16 in the compact
    // layout (-33 / 2, cut towards zero) and -22 otherwise.
    description.lfHeight = compact ? description.lfHeight * 3 / 2 : description.lfHeight * 2;
    description.lfWeight = FW_NORMAL;
    description.lfQuality = ANTIALIASED_QUALITY;
    // The control uses this font without copying it, so the caller's `font` must outlive the title
    // control.
    font.CreateFontIndirect(&description);
    title.SubclassDlgItem(titleId, &view);
    if (title.m_hWnd) title.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font.m_hObject), TRUE);
}

bool SendProjectCommand(UINT command)
{
    // The table holds addresses because the messages are variables; a value is read only when its
    // command is sent.
    const std::pair<UINT, UINT*> commands[] = {{32783, &WM_VARNIS_PROJECT_NEW},
                                               {32784, &WM_VARNIS_PROJECT_OPEN},
                                               {32785, &WM_VARNIS_PROJECT_SAVE},
                                               {32786, &WM_VARNIS_HELP}};
    for (const auto& [id, message] : commands) {
        if (command != id) continue;
        // A known command counts as handled even with no main window to receive it.
        if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd) ::SendMessageW(main->m_hWnd, *message, 0, 0);
        return true;
    }
    return false;
}

void PaintFramedDialog(CWnd& dialog, CWnd* framed)
{
    CPaintDC paint(&dialog);
    CRect client;
    dialog.GetClientRect(&client);
    OffscreenDC buffer(&paint, client.Width(), client.Height());
    CDC* dc = buffer.Ready() ? buffer.dc() : &paint;
    dc->FillSolidRect(&client, kTopLine);
    if (framed && framed->m_hWnd) {
        CRect area;
        framed->GetWindowRect(&area);
        dialog.ScreenToClient(&area);
        area.InflateRect(2, 2);
        static constexpr UINT kFrame[9] = {234, 233, 235, 231, 146, 232, 229, 228, 230};
        CBitmap* parts[9];
        for (int i = 0; i < 9; ++i) parts[i] = BitmapFactory::GetBitmap(kFrame[i]);
        DrawNinePartBitmap(dc, area, parts);
    }
    DrawStretchedBitmap(dc, CRect(client.right - 10, client.bottom - 10, client.right, client.bottom),
                        BitmapFactory::GetBitmap(676));
    if (buffer.Ready()) buffer.CopyTo(&paint, 0, 0);
}

void SetToolText(CToolTip& tips, HWND tool, const std::u16string& text)
{
    if (!tips.m_hWnd) return;
    TTTOOLINFOW info{};
    info.cbSize = sizeof(info);
    // The tool tip control finds a tool by hwnd and uId together, so these must match the pair it
    // was added with: the parent window and the tool's own handle.
    info.hwnd = ::GetParent(tool);
    info.uId = reinterpret_cast<UINT_PTR>(tool);
    info.lpszText = const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(text.c_str()));
    tips.SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

void EnableControl(HWND dialog, int id, bool on)
{
    HWND control = dialog ? ::GetDlgItem(dialog, id) : nullptr;
    if (control && (::IsWindowEnabled(control) != FALSE) != on) ::EnableWindow(control, on);
}

int DvdIndicatorState(unsigned long used, unsigned long capacity)
{
    const unsigned tenths = MenuScreenRules::DiscFillState(used, capacity);
    // The clamp comes before the cast, so a huge unsigned value gives 20 and not a negative int;
    // 13 stays 13.
    return tenths > 20 ? 20 : static_cast<int>(tenths);
}

StepPanelChrome::StepPanelChrome()
    : m_background(BitmapFactory::GetBitmap(279)),
      m_left{BitmapFactory::GetBitmap(305), BitmapFactory::GetBitmap(304), BitmapFactory::GetBitmap(303)},
      m_bottom(BitmapFactory::GetBitmap(302)), m_face(kStepFace)
{ }

void StepPanelChrome::Paint(CWnd& panel, const StepPanelFrameRects* frames) const
{
    CPaintDC dc(&panel);
    CRect client;
    panel.GetClientRect(&client);
    OffscreenDC memory(&dc, client.Width(), client.Height());
    if (!memory.Ready()) return;
    FillSolid(memory.dc()->m_hDC, client, kStepFace);
    DrawStretchedBitmap(memory.dc(), client, m_background);
    if (frames) {
        DrawVerticalThreePartBitmap(memory.dc(), frames->leftStrip, m_left[0], m_left[1], m_left[2]);
        DrawStretchedBitmap(memory.dc(), frames->bottomStrip, m_bottom);
        FillSolid(memory.dc()->m_hDC, frames->line, kFoot);
    }
    memory.CopyTo(&dc, 0, 0);
}

// The text background matches the brush, so no box shows around the letters. The brush belongs to
// this object, so the caller must not delete it.
HBRUSH StepPanelChrome::StaticColours(CDC* dc) const
{
    ::SetTextColor(dc->m_hDC, kStaticText);
    ::SetBkColor(dc->m_hDC, kStepFace);
    return m_face;
}

// ------------------------------------------------------------- step panels

BEGIN_MESSAGE_MAP(StepPanelDialog, CDialog)
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
    ON_WM_TIMER()
END_MESSAGE_MAP()

BOOL StepPanelDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_hdd.SubclassDlgItem(static_cast<int>(m_ids.hdd), this);
    m_dvd.SubclassDlgItem(static_cast<int>(m_ids.dvd), this);
    m_button.SubclassDlgItem(static_cast<int>(m_ids.button), this);
    return TRUE;
}

void StepPanelDialog::EnableTimer(bool on)
{
    if (!m_hWnd) return;
    if (on) {
        // Setting a timer whose id is already running replaces it, so a repeated call makes no
        // second timer.
        SetTimer(m_ids.timer, kDiskTimerPeriod, nullptr);
    } else {
        KillTimer(m_ids.timer);
    }
    m_timerRunning = on;
}

void StepPanelDialog::ActivateStep(bool active)
{
    if (!m_hWnd) return;
    EnableTimer(active);
    // The first tick comes only after 5000 ms, so the first refresh is made here.
    if (active) UpdateDiskUsage();
}

void StepPanelDialog::UpdateDiskUsage()
{
    CString text;
    int tenths = 0;
    const LFolder& folder = LUnique::GetInstance()->GetWorkFolder();
    if (FormatDiskUsageText(m_ids.usageFormat, &folder, text, tenths)) {
        CWnd* usage = GetDlgItem(static_cast<int>(m_ids.usageText));
        const std::u16string now(static_cast<const char16_t*>(text));
        // Comparing with the shown text avoids a redraw on a tick that changes nothing; the
        // indicator is set only along with the text.
        if (usage && WindowText(usage) != now) {
            usage->SetWindowText(now.c_str());
            m_hdd.SetState(tenths);
        }
    }
    if (CWnd* view = GetParent()) view->PostMessage(WM_VARNIS_CALCULATE_DVD_CAPACITY, 0, 0);
}

void StepPanelDialog::OnTimer(UINT_PTR id)
{
    if (id == m_ids.timer) UpdateDiskUsage();
}

void StepPanelDialog::OnPaint()
{
    StepPanelFrameRects frames;
    m_chrome.Paint(*this, GetFrameRects(frames) ? &frames : nullptr);
}

HBRUSH StepPanelDialog::OnCtlColor(CDC* dc, CWnd*, UINT kind)
{
    // Default() passes the current message on, so other kinds of control keep their normal
    // colours.
    if (kind != kCtlColorStatic) return reinterpret_cast<HBRUSH>(Default());
    return m_chrome.StaticColours(dc);
}

} // namespace Varnis
