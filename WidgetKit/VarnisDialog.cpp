/*
 * Runs the kit's dialogs modally and paints their frames. DoModal keeps the process-wide stack
 * around the library's modal loop, and enables or disables windows according to what is left on
 * it. OnCreate prepares the font, brushes and button count that OnNcPaint and OnCtlColor use
 * later, OnInitDialog adds the caption pattern and the position, and OnDestroy releases the font
 * and the two colour brushes. The caption hook calls back into OnNcPaint, which reads the hook's
 * hover and press state to choose each button's picture.
 */
#include "WidgetKit/VarnisDialog.h"

#include <algorithm>

#include "User/Controls.h"
#include "Mfc/AfxWinDefs.h"
#include "User/Monitors.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/KitResourceIds.h"
#include "WidgetKit/RegisteredMessages.h"

// The kinds of WM_CTLCOLOR* (message - WM_CTLCOLORMSGBOX).
#ifndef CTLCOLOR_MSGBOX
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_STATIC 6
#endif

namespace {

void OffsetBy(RECT* r, int dx, int dy)
{
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
}

constexpr int kChunk = 252;
constexpr int kChunkThreshold = 256;
constexpr int kEllipsisRoom = 32;
constexpr UINT kNonClientMetricsSize = 500; // the layout without iPaddedBorderWidth

bool IsHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

} // namespace

int DrawTextInChunks(HDC dc, const char16_t* text, int length, RECT* rectangle, UINT format)
{
    // A copy that moves right piece by piece, so the caller's rectangle stays unchanged.
    RECT r = *rectangle;
    if (length < 0) length = static_cast<int>(std::char_traits<char16_t>::length(text));
    const UINT pieceFormat = format & ~static_cast<UINT>(DT_END_ELLIPSIS);
    int last = 0;
    // For 600 characters without surrogates the loop draws 252 and 252, and the remaining 96 go to
    // the final call. A text of 256 is drawn whole.
    while (length > kChunkThreshold) {
        // No width is left, so the rest would be invisible; the result is the height of the last
        // piece drawn.
        if (r.left >= r.right) return last;
        // A piece never ends between the halves of a surrogate pair.
        const int piece = IsHighSurrogate(text[kChunk - 1]) ? kChunk - 1 : kChunk;
        // DT_CALCRECT overwrites the rectangle it is given and draws nothing, so the measuring
        // works on its own copy.
        RECT measure = r;
        DrawTextW(dc, text, piece, &measure, pieceFormat | DT_CALCRECT);
        const int width = measure.right - measure.left;
        // With 1000 pixels left and a piece 970 wide, 970 + 32 reaches 1000, so the loop stops and
        // the final call draws this piece and everything after it with the ellipsis.
        if ((format & DT_END_ELLIPSIS) && width + kEllipsisRoom >= r.right - r.left) break;
        last = DrawTextW(dc, text, piece, &r, pieceFormat);
        r.left += width;
        text += piece;
        length -= piece;
    }
    return DrawTextW(dc, text, length, &r, format);
}

int DrawTextInChunks(HDC dc, const wchar_t* text, int length, RECT* rectangle, UINT format)
{
    // wchar_t is 32-bit here: each character becomes its UTF-16 units.
    std::u16string units;
    const int n = length < 0 ? static_cast<int>(std::char_traits<wchar_t>::length(text)) : length;
    for (int i = 0; i < n; ++i) {
        const char32_t c = static_cast<char32_t>(text[i]);
        // U+1F600 less 0x10000 is 0xF600: its upper bits 0x3D give D83D, its lower ten bits 0x200
        // give DE00.
        if (c > 0xFFFF) {
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(c);
        }
    }
    return DrawTextInChunks(dc, units.c_str(), static_cast<int>(units.size()), rectangle, format);
}

// ---- The dialog stack ------------------------------------------------------

void VarnisDialog::DialogStack::Push(VarnisDialog* dialog)
{
    // The lock is held until the method returns, which covers one call on the stack, not a
    // sequence of calls.
    SKSynchronized held(this);
    m_dialogs.push_back(dialog);
}

void VarnisDialog::DialogStack::Pop()
{
    SKSynchronized held(this);
    if (!m_dialogs.empty()) m_dialogs.pop_back();
}

bool VarnisDialog::DialogStack::IsEmpty()
{
    SKSynchronized held(this);
    return m_dialogs.empty();
}

VarnisDialog* VarnisDialog::DialogStack::Top()
{
    SKSynchronized held(this);
    return m_dialogs.back();
}

VarnisDialog::DialogStack& VarnisDialog::Stack()
{
    // Made before the first dialog can run and kept to the end of the
    // process, after every dialog has ended.
    static DialogStack* stack = new DialogStack;
    return *stack;
}

namespace {
// Before the program's entry, as the stack's users expect it there.
[[maybe_unused]] VarnisDialog::DialogStack& kStackMadeEarly = VarnisDialog::Stack();
} // namespace

// ---- The dialog base -------------------------------------------------------

IMPLEMENT_DYNAMIC(VarnisDialog, CDialog)

BEGIN_MESSAGE_MAP(VarnisDialog, CDialog)
ON_WM_CREATE()
AFX_WM(WM_NCPAINT, AFX_THIS(t)->OnNcPaint(); return 0;)
AFX_WM(WM_NCACTIVATE, return AFX_THIS(t)->OnNcActivate(static_cast<BOOL>(c.wParam));)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_DESTROY()
ON_MESSAGE(WM_KICKIDLE, OnKickIdle)
END_MESSAGE_MAP()

VarnisDialog::VarnisDialog(UINT templateId, CWnd* parent) : CDialog(templateId, parent)
{
    // Normal, hover and pressed of close (1332), minimize (1348), maximize
    // (1340) and restore (1356) among the caption buttons' pictures.
    const auto& ids = KitIds().captionButtons;
    // Each row is in the order normal, hover, pressed, but the pictures lie in the order normal,
    // pressed, hover. Minimize therefore takes 16, 18, 17.
    const int looks[4][3] = {{0, 2, 1}, {16, 18, 17}, {8, 10, 9}, {24, 26, 25}};
    for (int b = 0; b < 4; ++b)
        for (int look = 0; look < 3; ++look) m_buttonBitmaps[b][look] = BitmapFactory::GetBitmap(ids[static_cast<std::size_t>(looks[b][look])]);
}

VarnisDialog::~VarnisDialog() = default;

// With dialog A running, starting B disables A and pushes B. When B ends it is popped first, so
// that the stack's top is A again, which is then enabled while the main window is disabled. Only
// the first dialog in and the last one out send the accelerator messages.
INT_PTR VarnisDialog::DoModal()
{
    CWnd* main = AfxGetMainWnd();
    HWND mainWindow = main ? main->m_hWnd : nullptr;
    const bool mainHasWindow = mainWindow && ::IsWindow(mainWindow);
    DialogStack& stack = Stack();
    if (stack.IsEmpty()) {
        if (mainHasWindow) ::SendMessageW(mainWindow, WM_VARNIS_DENY_ACCELARATOR, 0, 0);
    } else if (VarnisDialog* top = stack.Top(); top->m_hWnd) {
        ::EnableWindow(top->m_hWnd, FALSE);
    }
    // Pushed before the loop starts, so a dialog opened from inside this one finds it at the top.
    // The pop follows whatever the loop returns, a failure to create the window included.
    stack.Push(this);
    const INT_PTR result = CDialog::DoModal();
    stack.Pop();
    if (stack.IsEmpty()) {
        // The handle was read before the modal loop, during which the main window may have been
        // destroyed, so it is tested again.
        if (mainHasWindow && ::IsWindow(mainWindow)) ::SendMessageW(mainWindow, WM_VARNIS_ACCEPT_ACCELARATOR, 0, 0);
    } else {
        // The library's loop enabled its owner again; under a dialog still
        // running, the main window stays disabled and the dialog below
        // becomes usable.
        if (mainWindow && ::IsWindow(mainWindow)) ::EnableWindow(mainWindow, FALSE);
        if (VarnisDialog* top = stack.Top(); top->m_hWnd) ::EnableWindow(top->m_hWnd, TRUE);
    }
    return result;
}

int VarnisDialog::OnCreate(CREATESTRUCTW* create)
{
    // When the default handling refuses the creation, the refusal is passed on before any font or
    // brush is made.
    if (static_cast<int>(Default()) == -1) return -1;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = kNonClientMetricsSize;
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, kNonClientMetricsSize, &metrics, 0)) {
        m_captionFont.CreateFontIndirect(&metrics.lfCaptionFont);
        m_captionButtonWidth = metrics.iCaptionWidth;
    }
    // Starts at one for the close button. OnNcPaint multiplies the count by the button width to
    // keep the title clear: three buttons of 30 pixels take 90 from its right side.
    m_captionButtonCount = 1;
    if (create->style & WS_MINIMIZEBOX) ++m_captionButtonCount;
    if (create->style & WS_MAXIMIZEBOX) ++m_captionButtonCount;
    if (create->dwExStyle & WS_EX_CONTEXTHELP) ++m_captionButtonCount;
    m_captionHook.Install(this, &VarnisDialog::RepaintNonClient);
    m_whiteBrush.CreateSolidBrush(0xFFFFFF);
    m_faceBrush.CreateSolidBrush(kFaceColour);
    return 0;
}

void VarnisDialog::RepaintNonClient(CWnd* window)
{
    if (auto* dialog = dynamic_cast<VarnisDialog*>(window)) dialog->OnNcPaint();
}

BOOL VarnisDialog::OnInitDialog()
{
    if (!CDialog::OnInitDialog()) return FALSE;
    // Published only after the base initialisation succeeded; from here on other threads can post
    // to the dialog.
    m_upWindow = m_hWnd;
    // OnPaint fills the whole client rectangle, and without this style the fill would run over the
    // controls.
    ModifyStyle(0, WS_CLIPCHILDREN);
    if (CBitmap* pattern = BitmapFactory::GetBitmap(KitIds().captionActive); pattern && pattern->m_hObject)
        m_backgroundBrush.Attach(::CreatePatternBrush(static_cast<HBITMAP>(pattern->m_hObject)));
    RECT window{};
    GetWindowRect(&window);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromRect(&window, MONITOR_DEFAULTTONEAREST), &info);
    const RECT& work = info.rcWork;
    const int workWidth = work.right - work.left;
    const int workHeight = work.bottom - work.top;
    // In a work area of 1920 by 1040 at the origin, a window of 800 by 1200 becomes 800 by 1040
    // and is placed at 560, 0.
    const int width = std::min<int>(window.right - window.left, workWidth);
    const int height = std::min<int>(window.bottom - window.top, workHeight);
    MoveWindow(work.left + (workWidth - width) / 2, work.top + (workHeight - height) / 2, width, height, TRUE);
    return TRUE;
}

void VarnisDialog::OnNcPaint()
{
    CWindowDC dc(this);
    RECT window{};
    GetWindowRect(&window);
    const int w = window.right - window.left;
    const int h = window.bottom - window.top;
    RECT client{};
    GetClientRect(&client);
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
    // A window DC has its origin at the window's corner, so the client rectangle goes through
    // screen coordinates and is then moved back by the window's position.
    OffsetBy(&client, -window.left, -window.top);
    const RECT whole{0, 0, w, h};

    CRgn frame, inner;
    frame.CreateRectRgnIndirect(whole);
    inner.CreateRectRgnIndirect(client);
    // Window minus client: clipping to this keeps the fill of the whole window below from painting
    // over the client area.
    frame.CombineRgn(&frame, &inner, RGN_DIFF);
    dc.SelectClipRgn(&frame);

    dc.FillSolidRect(&whole, kFrameColour);
    CPen line(PS_SOLID, 1, kFrameLineColour);
    HGDIOBJ oldPen = dc.SelectObject(&line);
    dc.MoveTo(w - 1, 0);
    dc.LineTo(w - 1, h - 1);
    // LineTo leaves out its end point, so ending at -1 is what paints the pixel in column 0.
    dc.LineTo(-1, h - 1);
    dc.SelectObject(oldPen);

    const CaptionRect caption(this);
    // Without a pattern brush the caption keeps the frame colour filled in above.
    if (m_backgroundBrush.m_hObject) ::FillRect(dc, &caption, m_backgroundBrush);
    DrawCaptionButtons(&dc, caption);

    if (m_captionFont.m_hObject) {
        RECT text = caption;
        text.right -= m_captionButtonWidth * m_captionButtonCount;
        CString title;
        GetWindowText(title);
        HGDIOBJ oldFont = dc.SelectObject(&m_captionFont);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(kTextColour);
        DrawTextInChunks(dc, title.GetString(), title.GetLength(), &text,
                         DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER);
        dc.SelectObject(oldFont);
    }
    dc.SelectClipRgn(nullptr);
}

void VarnisDialog::DrawCaptionButtons(CDC* dc, const RECT& caption)
{
    const DWORD style = GetStyle();
    const DWORD exStyle = GetExStyle();
    RECT cell{0, 0, kCaptionBitmapWidth, ::GetSystemMetrics(SM_CYSIZE)};
    // The cells are laid from right to left, each 20 pixels wide. Without a sizing frame the row
    // sits one pixel higher.
    OffsetBy(&cell, caption.right - kCaptionBitmapWidth,
                 (style & WS_THICKFRAME) ? caption.top : caption.top - 1);
    cell.top += 2;
    cell.bottom -= 2;
    if (style & WS_SYSMENU) DrawCaptionButton(dc, cell, Close);
    // Maximize and help share the second place from the right, and maximize wins when both styles
    // are set.
    if ((style & WS_MAXIMIZEBOX) || (exStyle & WS_EX_CONTEXTHELP)) {
        OffsetBy(&cell, -kCaptionBitmapWidth, 0);
        if (style & WS_MAXIMIZEBOX)
            DrawCaptionButton(dc, cell, ::IsZoomed(m_hWnd) ? Restore : Maximize);
        else
            DrawCaptionButton(dc, cell, Help);
    }
    if (style & WS_MINIMIZEBOX) {
        OffsetBy(&cell, -kCaptionBitmapWidth, 0);
        DrawCaptionButton(dc, cell, Minimize);
    }
}

void VarnisDialog::DrawCaptionButton(CDC* dc, const RECT& cell, CaptionButton kind)
{
    // Indexed by CaptionButton. Restore answers to the maximize hit code, because both occupy the
    // same place; help is singled out below.
    static constexpr int kHit[] = {HTCLOSE, HTMINBUTTON, HTMAXBUTTON, HTMAXBUTTON, HTCLOSE};
    const int hit = kind == Help ? HTHELP : kHit[kind];
    int look = 0; // normal
    // A press counts before hover, since the cursor is over the button in both cases.
    if (m_captionHook.PressedIn() && m_captionHook.PressedHit() == hit)
        look = 2;
    else if (m_captionHook.HoverHit() == hit)
        look = 1;
    // The help button has no looks of its own: it wears the close button's.
    CBitmap* bitmap = m_buttonBitmaps[kind == Help ? Close : kind][look];
    if (!bitmap || !bitmap->m_hObject) return;
    const int cellHeight = cell.bottom - cell.top;
    const int x = cell.left + (cell.right - cell.left - kCaptionBitmapWidth) / 2;
    // The centring offset is rounded down to an even number and then raised by one pixel: a cell
    // height of 22 gives 3, then 2, then 1 below the cell's top.
    const int y = cell.top + (((cellHeight - kCaptionBitmapHeight) / 2) & ~1) - 1;
    const RECT target{x, y, x + kCaptionBitmapWidth, y + kCaptionBitmapHeight};
    DrawStretchedBitmap(dc, target, bitmap);
}

BOOL VarnisDialog::OnNcActivate(BOOL)
{
    // The default handling may draw the system's caption, so the kit's frame is painted after it,
    // at once.
    const BOOL result = static_cast<BOOL>(Default());
    Invalidate(TRUE);
    OnNcPaint();
    return result;
}

void VarnisDialog::OnPaint()
{
    CPaintDC dc(this);
    DrawClientBackground(&dc);
}

void VarnisDialog::DrawClientBackground(CDC* dc)
{
    if (!dc) return;
    RECT client{};
    GetClientRect(&client);
    dc->FillSolidRect(&client, kFaceColour);
}

BOOL VarnisDialog::OnEraseBkgnd(CDC*)
{
    // Reports the background as erased, because OnPaint fills the whole client area and a separate
    // erase would only flicker.
    return TRUE;
}

HBRUSH VarnisDialog::OnCtlColor(CDC* dc, CWnd*, UINT kind)
{
    // The text background matches the returned brush, or the text would stand in a box of another
    // colour. The brushes stay owned by the dialog and must outlive the controls' painting.
    switch (kind) {
    case CTLCOLOR_MSGBOX:
    case CTLCOLOR_EDIT:
    case CTLCOLOR_LISTBOX:
        ::SetBkColor(*dc, 0xFFFFFF);
        dc->SetTextColor(0x000000);
        return m_whiteBrush;
    case CTLCOLOR_STATIC:
        ::SetBkColor(*dc, kFaceColour);
        dc->SetTextColor(kTextColour);
        return m_faceBrush;
    default: return reinterpret_cast<HBRUSH>(Default());
    }
}

LRESULT VarnisDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Cleared before any handler of WM_DESTROY runs, so other threads stop posting before the
    // teardown begins.
    if (message == WM_DESTROY) m_upWindow = nullptr;
    return CDialog::WindowProc(message, wParam, lParam);
}

// A handle taken just before the window went is refused by PostMessage, so
// a late post is lost rather than delivered to another window.
BOOL VarnisDialog::PostFromOtherThread(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Read once, so the handle tested is the handle posted to, even if the dialog's thread clears
    // the member in between.
    const HWND window = m_upWindow.load();
    return window && ::PostMessageW(window, message, wParam, lParam);
}

void VarnisDialog::OnDestroy()
{
    Default();
    m_whiteBrush.DeleteObject();
    m_faceBrush.DeleteObject();
    m_captionFont.DeleteObject();
}

LRESULT VarnisDialog::OnKickIdle(WPARAM, LPARAM)
{
    // FALSE leaves controls without an update handler enabled. The zero returned tells the modal
    // loop that no more idle work is wanted.
    UpdateDialogControls(this, FALSE);
    return 0;
}
