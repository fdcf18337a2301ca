/*
 * Runs the step panel with its disk watch, buttons and painting, and the material list's one
 * button. Both hand their clicks on with PostMessage, so a handler returns before any screen
 * starts to change. WatchDiskSpace drives OnTimer, which refreshes the disk text and then asks the
 * parent window for a new count. The message ids passed in as pointers are read at the moment of
 * the click, so what they point to must live as long as the panel.
 */
#include "ScreenPanels.h"

#include "VarnisShell/AppHelpers.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/OffscreenDC.h"
#include "WidgetKit/RegisteredMessages.h"

namespace Varnis {

namespace {

constexpr UINT kCtlColorStatic = 6; // WM_CTLCOLORSTATIC - WM_CTLCOLORMSGBOX
// A COLORREF is laid out as 0x00BBGGRR: 0xF7F5F5 is red 0xF5, green 0xF5, blue 0xF7.
constexpr COLORREF kFace = 0xF7F5F5;
constexpr COLORREF kText = 0x402B27;
constexpr COLORREF kLine = 0xCCC2C0;

} // namespace

BEGIN_MESSAGE_MAP(ScreenStepDialog, CDialog)
    ON_BN_CLICKED(1031, OnBack)
    ON_BN_CLICKED(1040, OnNext)
    ON_WM_TIMER()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

ScreenStepDialog::ScreenStepDialog(UINT templateId, UINT_PTR timerId, const UINT* backMessage, CWnd* parent)
    : CDialog(templateId, parent), m_timerId(timerId), m_backMessage(backMessage)
{
    // Owned by the panel. OnCtlColor lends it out on each request, so it must last until the
    // destructor deletes it.
    m_brush = CreateSolidBrush(kFace);
}

ScreenStepDialog::~ScreenStepDialog()
{
    DeleteObject(m_brush);
}

BOOL ScreenStepDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_disk.SubclassDlgItem(1096, this);
    m_disc.SubclassDlgItem(1097, this);
    m_back.SubclassDlgItem(1031, this);
    m_next.SubclassDlgItem(1040, this);
    return TRUE;
}

// Without a window this does nothing, so the watch has to be switched on after the dialog is
// created.
void ScreenStepDialog::WatchDiskSpace(bool on)
{
    if (!m_hWnd) return;
    if (on) {
        SetTimer(m_timerId, 5000, nullptr);
        OnTimer(m_timerId);
    } else {
        KillTimer(m_timerId);
    }
}

void ScreenStepDialog::OnBack()
{
    if (CWnd* main = AfxGetMainWnd()) main->PostMessage(*m_backMessage, 0, 0);
}

void ScreenStepDialog::OnNext()
{
    CWnd* main = AfxGetMainWnd();
    if (!main) return;
    // With no question set the project counts as one without photos, and next leads to the DVD
    // writer.
    if (m_usesPhotos && m_usesPhotos())
        main->PostMessage(WM_VARNIS_STILL_IMPORT_VIEW, 0, 0);
    else
        main->PostMessage(WM_VARNIS_DVD_WRITER_VIEW, 1, 0);
}

void ScreenStepDialog::OnTimer(UINT_PTR id)
{
    if (id == m_timerId) {
        CString text;
        int level = 0;
        const LFolder& folder = m_workFolder ? LUnique::GetInstance()->GetWorkFolder()
                                             : LUnique::GetInstance()->GetCaptureFolder();
        if (FormatDiskUsageText(30000, &folder, text, level)) {
            char16_t current[256] = {};
            ::GetWindowTextW(::GetDlgItem(m_hWnd, 1117), current, 256);
            // An unchanged text leaves both the label and the indicator as they are.
            if (text.Str() != std::u16string(current)) {
                SetDlgItemText(1117, text);
                m_disk.SetState(level);
            }
        }
        // Posted on each tick of this timer, also when the disk text was not available or has not
        // changed.
        if (CWnd* parent = GetParent(); parent && parent->m_hWnd)
            parent->PostMessage(WM_VARNIS_CALCULATE_DVD_CAPACITY, 0, 0);
    }
    Default();
}

void ScreenStepDialog::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    OffscreenDC buffer(&paint, client.Width(), client.Height());
    // Without a usable buffer the same steps paint straight to the window, and the copy at the end
    // is left out.
    CDC* dc = buffer.Ready() ? buffer.dc() : &paint;
    dc->FillSolidRect(&client, kFace);
    DrawStretchedBitmap(dc, client, BitmapFactory::GetBitmap(279));
    std::array<RECT, 3> r{};
    // The strips and the line go over the background, so they come after it. With no layout only
    // the background is drawn.
    if (m_paintRects && m_paintRects(r)) {
        DrawVerticalThreePartBitmap(dc, r[0], BitmapFactory::GetBitmap(305), BitmapFactory::GetBitmap(304),
                                    BitmapFactory::GetBitmap(303));
        DrawStretchedBitmap(dc, r[1], BitmapFactory::GetBitmap(302));
        dc->FillSolidRect(&r[2], kLine);
    }
    if (buffer.Ready()) buffer.CopyTo(&paint, 0, 0);
}

HBRUSH ScreenStepDialog::OnCtlColor(CDC* dc, CWnd*, UINT kind)
{
    if (kind == kCtlColorStatic) {
        ::SetBkColor(dc->m_hDC, kFace);
        ::SetTextColor(dc->m_hDC, kText);
        return m_brush;
    }
    return reinterpret_cast<HBRUSH>(Default());
}

BEGIN_MESSAGE_MAP(MaterialTasklistView, TaskListArrangementView)
END_MESSAGE_MAP()

MaterialTasklistView::MaterialTasklistView(UINT templateId, const UINT* fileOpenMessage)
    : TaskListArrangementView(templateId, 2, 30002), m_fileOpenMessage(fileOpenMessage)
{
}

void MaterialTasklistView::AddButtons()
{
    if (m_file.SubclassDlgItem(1006, this)) AddControl(&m_file);
}

BOOL MaterialTasklistView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (LOWORD(wParam) == 1006 && HIWORD(wParam) == BN_CLICKED) {
        // List, host, screen.
        CWnd* view = GetParent() ? GetParent()->GetParent() : nullptr;
        if (view && view->m_hWnd) view->PostMessage(*m_fileOpenMessage, 0, 0);
        // The click counts as handled even when there is no screen to post to.
        return TRUE;
    }
    return TaskListArrangementView::OnCommand(wParam, lParam);
}

} // namespace Varnis
