/*
 * Paints and switches small static controls, with bitmaps fetched from the shared cache at
 * construction. The fill indicators hand a picture to the system static, which paints it; the
 * title and the animation compose their client area in a memory canvas and copy it to the screen
 * in one step, so no half-drawn state shows. Animation calls change fields and invalidate, and
 * OnPaint works out the picture from those fields. The tool tip's window must exist before tools
 * are added, because each tool is registered by a message to it.
 */
#include "WidgetKit/Indicators.h"

#include <algorithm>

#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/KitResourceIds.h"

namespace {

// Double buffering of a whole client area: draw into `dc`, then Finish.
class MemoryCanvas {
public:
    MemoryCanvas(HDC target, int width, int height) : m_target(target), m_width(width), m_height(height)
    {
        dc = ::CreateCompatibleDC(target);
        // Made from the target, not from `dc`: a new memory DC holds a monochrome bitmap, and a
        // bitmap compatible with that would lose the colours. The minimum of 1 gives an empty
        // client area a real bitmap too.
        m_bitmap = ::CreateCompatibleBitmap(target, std::max(1, width), std::max(1, height));
        m_previous = ::SelectObject(dc, m_bitmap);
    }
    // The bitmap must leave the DC before it is deleted, so the previous one goes back first.
    // Callers likewise take their fonts out before the canvas ends.
    ~MemoryCanvas()
    {
        ::SelectObject(dc, m_previous);
        ::DeleteObject(m_bitmap);
        ::DeleteDC(dc);
    }
    // A copy would delete the same handles a second time.
    MemoryCanvas(const MemoryCanvas&) = delete;
    MemoryCanvas& operator=(const MemoryCanvas&) = delete;
    void Finish() { ::BitBlt(m_target, 0, 0, m_width, m_height, dc, 0, 0, SRCCOPY); }
    HDC dc;

private:
    HDC m_target;
    int m_width, m_height;
    HBITMAP m_bitmap;
    HGDIOBJ m_previous;
};

void fill(HDC dc, const RECT& rect, COLORREF colour)
{
    HBRUSH brush = ::CreateSolidBrush(colour);
    ::FillRect(dc, &rect, brush);
    ::DeleteObject(brush);
}

// The font belongs to the control or to the system, so callers must not delete it. A control that
// was given no font answers null and gets the stock one.
HFONT fontOf(HWND window)
{
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
    return font ? font : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

// A bitmap the library does not hold sets none.
void showBitmap(CStatic& control, CBitmap* bitmap)
{
    HGDIOBJ handle = bitmap ? bitmap->m_hObject : nullptr;
    // The message returns the former picture's handle, which is dropped because the cache owns it.
    if (control.m_hWnd) ::SendMessageW(control.m_hWnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(handle));
}

} // namespace

// ---- Fill indicators --------------------------------------------------------

IMPLEMENT_DYNAMIC(HddIndicator, CStatic)

HddIndicator::HddIndicator()
{
    for (int i = 0; i < 11; ++i) m_bitmaps[i] = BitmapFactory::GetBitmap(KitIds().hddIndicator[static_cast<std::size_t>(i)]);
}

void HddIndicator::SetState(int state)
{
    // Level 11 or -1 leaves the current picture standing, and a repeated level costs no repaint.
    if (state < 0 || state > 10 || state == m_state) return;
    m_state = state;
    showBitmap(*this, m_bitmaps[state]);
}

IMPLEMENT_DYNAMIC(DvdIndicator, CStatic)

DvdIndicator::DvdIndicator()
{
    for (int i = 0; i <= 20; ++i) m_bitmaps[i] = BitmapFactory::GetBitmap(KitIds().dvdIndicator[static_cast<std::size_t>(i)]);
}

void DvdIndicator::SetState(int state)
{
    // Clamping comes before the comparison, so 25 after 20 becomes 20 again and repaints nothing.
    state = std::clamp(state, 0, 20);
    if (state == m_state) return;
    m_state = state;
    showBitmap(*this, m_bitmaps[state]);
}

// ---- ViewTitleText ------------------------------------------------------------

IMPLEMENT_DYNAMIC(ViewTitleText, CStatic)

BEGIN_MESSAGE_MAP(ViewTitleText, CStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

ViewTitleText::ViewTitleText(bool withIcon) : m_withIcon(withIcon)
{
    if (m_withIcon) m_icon = BitmapFactory::GetBitmap(KitIds().viewTitleIcon);
}

void ViewTitleText::OnPaint()
{
    // Declared before the canvas so that it outlives it: Finish still needs this DC. Its
    // construction also validates the update region, without which WM_PAINT would keep coming.
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    MemoryCanvas canvas(paint, client.Width(), client.Height());
    fill(canvas.dc, client, RGB(128, 130, 135));
    // The band is stretched to the full width and 10 pixels high. It goes over the fill and under
    // the text, which is centred on the whole client height, band included.
    if (m_withIcon) DrawStretchedBitmap(CDC::FromHandle(canvas.dc), CRect(0, 0, client.Width(), 10), m_icon);
    CString title;
    GetWindowText(title);
    HGDIOBJ previousFont = ::SelectObject(canvas.dc, fontOf(m_hWnd));
    ::SetBkMode(canvas.dc, TRANSPARENT);
    const UINT format = DT_SINGLELINE | DT_VCENTER | DT_LEFT;
    // The shadow is the same text 2 pixels right and down; it is drawn first so that the white
    // text lies on top.
    CRect shadow = client;
    shadow.OffsetRect(2, 2);
    ::SetTextColor(canvas.dc, RGB(39, 44, 66));
    ::DrawTextW(canvas.dc, title, title.GetLength(), &shadow, format);
    ::SetTextColor(canvas.dc, RGB(255, 255, 255));
    ::DrawTextW(canvas.dc, title, title.GetLength(), &client, format);
    ::SelectObject(canvas.dc, previousFont);
    canvas.Finish();
}

// ---- WorkingAnimation -------------------------------------------------------

IMPLEMENT_DYNAMIC(WorkingAnimation, CStatic)

BEGIN_MESSAGE_MAP(WorkingAnimation, CStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

WorkingAnimation::WorkingAnimation()
{
    for (int i = 0; i < 6; ++i) m_bitmaps[i] = BitmapFactory::GetBitmap(KitIds().workingAnimation[static_cast<std::size_t>(i)]);
    m_leftCaption.LoadString(KitIds().workingLeftCaption);
    m_rightCaption.LoadString(KitIds().workingRightCaption);
}

void WorkingAnimation::Start()
{
    // A second Start during a run keeps the current frame, so the animation does not jump back;
    // only a change of phase begins at frame 0.
    if (!m_running) {
        m_running = 1;
        m_frame = 0;
    }
    if (m_hWnd) Invalidate();
}

void WorkingAnimation::Stop()
{
    if (m_running) {
        m_running = 0;
        m_frame = 0;
    }
    if (m_hWnd) Invalidate();
}

void WorkingAnimation::Step()
{
    // Runs 0, 1, 2, 0 in both phases, so stepping while stopped moves through the stopped
    // pictures.
    m_frame = (m_frame + 1) % 3;
    if (m_hWnd) Invalidate();
}

void WorkingAnimation::SetStyle(int style)
{
    m_style = style;
    // The caption is loaded again for other styles because style 1 has emptied it.
    if (style == 1)
        m_rightCaption.Empty();
    else
        m_rightCaption.LoadString(KitIds().workingRightCaption);
}

CBitmap* WorkingAnimation::GetCurrentBitmap() const
{
    // Running frames follow the three stopped ones: frame 2 is index 2 when stopped and 5 when
    // running. Step keeps the frame below 3, hence the index below 6.
    return m_bitmaps[(m_running ? 3 : 0) + m_frame];
}

namespace {
// OnPaint takes only the left and right edges from these cells and computes the 20-pixel height
// itself, so a new height has to be changed there as well.
const CRect kLeftCell(69, -20, 189, 0); // y relative to the bottom edge
const CRect kRightCell(192, -20, 312, 0);
} // namespace

bool WorkingAnimation::NeedsSmallerFont(HDC dc, const CString& rightCaption)
{
    // DT_CALCRECT draws nothing and moves the right edge to the end of the text. From 192, a text
    // 130 wide ends at 322, past 312, and needs the smaller font; one 120 wide ends at 312 and
    // still fits.
    CRect measured(kRightCell.left, 0, kRightCell.right, 20);
    ::DrawTextW(dc, rightCaption, rightCaption.GetLength(), &measured,
                DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_CALCRECT);
    return measured.right > kRightCell.right;
}

void WorkingAnimation::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    const int h = client.Height();
    MemoryCanvas canvas(paint, client.Width(), h);
    // The picture covers the whole client area, so no background fill is needed.
    DrawStretchedBitmap(CDC::FromHandle(canvas.dc), client, GetCurrentBitmap());

    HFONT font = fontOf(m_hWnd);
    HGDIOBJ previousFont = ::SelectObject(canvas.dc, font);
    HFONT smaller = nullptr;
    if (NeedsSmallerFont(canvas.dc, m_rightCaption)) {
        LOGFONTW description{};
        if (::GetObjectW(font, sizeof(description), &description)) {
            // A height may be negative (character height) or positive (cell height), so both signs
            // move towards zero: -14 becomes -12 and 16 becomes 14. Zero asks for the default
            // height and stays.
            description.lfHeight += description.lfHeight < 0 ? 2 : (description.lfHeight > 0 ? -2 : 0);
            smaller = ::CreateFontIndirectW(&description);
            // If no font can be made, the control's own stays selected. Otherwise both captions
            // use the smaller one, though only the right was measured.
            if (smaller) ::SelectObject(canvas.dc, smaller);
        }
    }
    ::SetBkMode(canvas.dc, TRANSPARENT);
    const UINT format = DT_SINGLELINE | DT_CENTER | DT_VCENTER;
    // Dark marks the caption of the current phase: the left one when stopped, the right one when
    // running.
    const COLORREF dark = RGB(39, 43, 64);
    const COLORREF grey = RGB(192, 192, 192);
    CRect left(kLeftCell.left, h - 20, kLeftCell.right, h);
    CRect right(kRightCell.left, h - 20, kRightCell.right, h);
    ::SetTextColor(canvas.dc, m_running ? grey : dark);
    ::DrawTextW(canvas.dc, m_leftCaption, m_leftCaption.GetLength(), &left, format);
    ::SetTextColor(canvas.dc, m_running ? dark : grey);
    ::DrawTextW(canvas.dc, m_rightCaption, m_rightCaption.GetLength(), &right, format);
    ::SelectObject(canvas.dc, previousFont);
    // Deleted after the previous font is back in the DC, since a selected font must not be
    // deleted.
    if (smaller) ::DeleteObject(smaller);
    canvas.Finish();
}

// ---- StimulateTopWindowStatic ------------------------------------------------

IMPLEMENT_DYNAMIC(StimulateTopWindowStatic, CStatic)

BEGIN_MESSAGE_MAP(StimulateTopWindowStatic, CStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

void StimulateTopWindowStatic::OnPaint()
{
    // The static paints itself first; the child invalidated afterwards then repaints over the
    // frame instead of being covered by it.
    Default();
    if (HWND top = ::GetWindow(m_hWnd, GW_CHILD)) ::InvalidateRect(top, nullptr, TRUE);
}

// ---- CToolTip -----------------------------------------------------------------

IMPLEMENT_DYNAMIC(CToolTip, CWnd)

BEGIN_MESSAGE_MAP(CToolTip, CWnd)
ON_WM_CREATE()
END_MESSAGE_MAP()

BOOL CToolTip::Create(CWnd* parent, DWORD style)
{
    // Position and size are zero because the tip control sizes and places itself when it shows.
    return CreateEx(0, u"tooltips_class32", nullptr, WS_POPUP | style, 0, 0, 0, 0,
                    parent ? parent->m_hWnd : nullptr, nullptr);
}

int CToolTip::OnCreate(CREATESTRUCTW*)
{
    // The system control has to handle its creation before it can take the settings below.
    if (Default() == -1) return -1;
    // Delay times are held in a signed 16-bit value, so 30000 is near the limit of 32767.
    SendMessage(TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
    SendMessage(TTM_SETDELAYTIME, TTDT_INITIAL, 0);
    SendMessage(TTM_SETDELAYTIME, TTDT_RESHOW, 0);
    SendMessage(TTM_SETMAXTIPWIDTH, 0, 500);
    SendMessage(TTM_SETTIPBKCOLOR, RGB(245, 245, 247), 0);
    SendMessage(TTM_SETTIPTEXTCOLOR, RGB(39, 43, 64), 0);
    return 0;
}

LRESULT CToolTip::AddTool(CWnd* control, LPCWSTR text)
{
    // The tool is the control's whole window, identified by its handle, so no rectangle is filled
    // in. The control must therefore already have its window.
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = ::GetParent(control->m_hWnd);
    tool.uId = reinterpret_cast<UINT_PTR>(control->m_hWnd);
    tool.hinst = AfxGetInstanceHandle();
    tool.lpszText = const_cast<LPWSTR>(text);
    return SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

LRESULT CToolTip::AddTool(CWnd* control, UINT stringId)
{
    CString text;
    text.LoadString(stringId);
    // The width limit belongs to the tip window and is shared by its tools, so it is raised and
    // not lowered: a length of 620 lifts 500 to 620, and a later short text leaves it there.
    if (SendMessage(TTM_GETMAXTIPWIDTH, 0, 0) < text.GetLength()) SendMessage(TTM_SETMAXTIPWIDTH, 0, text.GetLength());
    // The CString converts to a wide string pointer, which selects the other overload.
    return AddTool(control, text);
}
