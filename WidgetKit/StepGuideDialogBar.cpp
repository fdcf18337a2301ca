/*
 * Lays out, enables and paints a dialog bar of step buttons. When WM_INITDIALOG arrives, the
 * button members attach to the template's controls and are moved to cells computed for the current
 * layout mode. Idle updates then walk the child windows and let either the bar's own stored flags
 * or the frame's command route enable each button. Painting uses the same cell computation and the
 * stored mode, so the separators stay in the gaps between the buttons.
 */
#include "WidgetKit/StepGuideDialogBar.h"

#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/KitHost.h"
#include "WidgetKit/KitResourceIds.h"

IMPLEMENT_DYNAMIC(CStepGuideDialogBar, CDialogBar)

BEGIN_MESSAGE_MAP(CStepGuideDialogBar, CDialogBar)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_UPDATE_COMMAND_UI(CStepGuideDialogBar::kStart, OnUpdateStart)
ON_UPDATE_COMMAND_UI(CStepGuideDialogBar::kCapture, OnUpdateCapture)
ON_UPDATE_COMMAND_UI(CStepGuideDialogBar::kMovieEdit, OnUpdateMovieEdit)
ON_UPDATE_COMMAND_UI(CStepGuideDialogBar::kStillImport, OnUpdateStillImport)
ON_UPDATE_COMMAND_UI(CStepGuideDialogBar::kStillEdit, OnUpdateStillEdit)
ON_UPDATE_COMMAND_UI(CStepGuideDialogBar::kWrite, OnUpdateWrite)
ON_UPDATE_COMMAND_UI(CStepGuideDialogBar::kMenu, OnUpdateMenu)
END_MESSAGE_MAP()

namespace {

const std::array<UINT, 4>& menuIds() { return KitIds().stepMenuIcon; }
const std::array<UINT, 4>& helpIds() { return KitIds().stepHelpIcon; }

} // namespace

// The separator bitmap is held as a plain pointer that this class does not delete.
CStepGuideDialogBar::CStepGuideDialogBar()
    : m_menu(menuIds()[0], menuIds()[1], menuIds()[2], menuIds()[3], kBackground),
      m_help(helpIds()[0], helpIds()[1], helpIds()[2], helpIds()[3], kBackground),
      m_separator(BitmapFactory::GetBitmap(KitIds().stepSeparator))
{
}

// The members (buttons) go in reverse order of construction, then the bar:
// the bar's window, if it still exists, is destroyed by the base.
CStepGuideDialogBar::~CStepGuideDialogBar() = default;

// Builds the row from left to right, each cell starting where the previous gap ends. Normal mode
// gives start 8 to 159, then upper cells 168 to 353, 362 to 548 and 557 to 743, with gaps at 159,
// 353 and 548. Compact mode gives start 9 to 139 and upper cells 148 to 313, 322 to 487 and 496 to
// 661.
CStepGuideDialogBar::Cells CStepGuideDialogBar::CellsFor(int layoutMode)
{
    Cells cells{};
    const bool normal = layoutMode == 0;
    const int startLeft = normal ? 8 : 9;
    const int startWidth = normal ? 151 : 130;
    cells.start = RECT{startLeft, 7, startLeft + startWidth, 45};
    const int widths[3] = {normal ? 185 : 165, normal ? 186 : 165, normal ? 186 : 165};
    int left = static_cast<int>(cells.start.right);
    for (int i = 0; i < 3; ++i) {
        cells.separators[i] = left;
        left += 9;
        cells.upper[i] = RECT{left, 7, left + widths[i], 45};
        left += widths[i];
    }
    // Menu and help stand side by side in normal mode and one above the other in compact mode.
    if (normal) {
        cells.menu = RECT{836, 35, 924, 65};
        cells.help = RECT{924, 35, 1012, 65};
    } else {
        cells.menu = RECT{705, 5, 793, 35};
        cells.help = RECT{705, 35, 793, 65};
    }
    return cells;
}

LRESULT CStepGuideDialogBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The buttons take their controls before the base sees the dialog start.
    if (message == WM_INITDIALOG) initialise();
    return CDialogBar::WindowProc(message, wParam, lParam);
}

// A control absent from the template leaves its member without a window, hence the m_hWnd tests
// before each move below.
void CStepGuideDialogBar::initialise()
{
    m_start.SubclassDlgItem(kStart, this);
    m_capture.SubclassDlgItem(kCapture, this);
    m_movieEdit.SubclassDlgItem(kMovieEdit, this);
    m_stillImport.SubclassDlgItem(kStillImport, this);
    m_stillEdit.SubclassDlgItem(kStillEdit, this);
    m_dvdMenu.SubclassDlgItem(kDvdMenu, this);
    m_write.SubclassDlgItem(kWrite, this);
    m_menu.SubclassDlgItem(kMenu, this);
    m_help.SubclassDlgItem(kHelp, this);

    // Read once and kept, so later painting matches the positions given to the buttons here.
    m_layoutMode = KitLayoutMode();
    const Cells cells = CellsFor(m_layoutMode);
    auto lower = [](const RECT& upper) { return CRect(upper.left, 45, upper.right, 55); };
    if (m_start.m_hWnd) m_start.MoveWindow(cells.start, TRUE);
    // Equal indexes form a pair: the lower button sits directly under its upper one, with the same
    // left and right edges.
    NaviButton2* uppers[3] = {&m_capture, &m_stillImport, &m_write};
    NaviButton2* lowers[3] = {&m_movieEdit, &m_stillEdit, &m_dvdMenu};
    for (int i = 0; i < 3; ++i) {
        if (uppers[i]->m_hWnd) uppers[i]->MoveWindow(cells.upper[i], TRUE);
        if (lowers[i]->m_hWnd) lowers[i]->MoveWindow(lower(cells.upper[i]), TRUE);
    }
    if (m_menu.m_hWnd) m_menu.MoveWindow(cells.menu, TRUE);
    if (m_help.m_hWnd) m_help.MoveWindow(cells.help, TRUE);
    // Matches the enable flags, which start at 0 for these three, so the buttons do not look
    // available before the first idle update.
    for (NaviButton2* upper : uppers)
        if (upper->m_hWnd) upper->EnableWindow(FALSE);
}

void CStepGuideDialogBar::OnUpdateCmdUI(CWnd* target, BOOL disableIfNoHandler)
{
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        const int id = ::GetDlgCtrlID(child);
        // These ids belong to controls that carry no command, such as static text.
        if (id == 0 || id == -1 || id == 0xFFFF) continue;
        CCmdUI ui;
        ui.m_nID = static_cast<UINT>(id);
        // CCmdUI::Enable acts on this window, so it must be set before DoUpdate.
        ui.m_pOther = CWnd::FromHandle(child);
        // The bar's own flag handlers decide their buttons; the rest are
        // enabled by whether the frame's route takes their commands.
        if (FindMessageEntry(WM_COMMAND, CN_UPDATE_COMMAND_UI, ui.m_nID))
            ui.DoUpdate(this, FALSE);
        else if (target)
            ui.DoUpdate(target, disableIfNoHandler);
    }
}

void CStepGuideDialogBar::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    CDC canvas;
    canvas.CreateCompatibleDC(&paint);
    CBitmap surface;
    // Made compatible with the paint context, since a new memory context holds a monochrome bitmap
    // and would yield a monochrome surface.
    surface.Attach(::CreateCompatibleBitmap(paint, client.Width(), client.Height()));
    HGDIOBJ previous = canvas.SelectObject(&surface);
    canvas.FillSolidRect(&client, kBackground);
    canvas.FillSolidRect(client.left, client.top, client.Width(), 1, RGB(255, 255, 255));
    const Cells cells = CellsFor(m_layoutMode);
    for (int left : cells.separators) DrawStretchedBitmap(&canvas, CRect(left, 16, left + 9, 30), m_separator);
    // One copy of the finished picture, together with the suppressed background erase, keeps the
    // bar from flickering.
    paint.BitBlt(0, 0, client.Width(), client.Height(), &canvas, 0, 0, SRCCOPY);
    // The surface is destroyed before the canvas, and a bitmap still selected into a context
    // cannot be deleted.
    canvas.SelectObject(previous);
}
