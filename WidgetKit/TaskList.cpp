#include "WidgetKit/TaskList.h"

#include <algorithm>

#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/KitResourceIds.h"

#ifndef CTLCOLOR_BTN
#define CTLCOLOR_BTN 3
#define CTLCOLOR_STATIC 6
#endif

namespace {

SIZE bitmapSize(CBitmap* bitmap)
{
    SIZE size{0, 0};
    if (!bitmap || !GetBitmapSize(bitmap, size)) return SIZE{0, 0};
    return size;
}

HFONT fontOf(HWND window)
{
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
    return font ? font : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

void fill(HDC dc, const RECT& rect, COLORREF colour)
{
    HBRUSH brush = ::CreateSolidBrush(colour);
    ::FillRect(dc, &rect, brush);
    ::DeleteObject(brush);
}

} // namespace

// ---- TaskListArrangementView -------------------------------------------------

IMPLEMENT_DYNCREATE(TaskListArrangementView, CFormView)

BEGIN_MESSAGE_MAP(TaskListArrangementView, CFormView)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

TaskListArrangementView::TaskListArrangementView() : TaskListArrangementView(0, 1, 0) { }

TaskListArrangementView::TaskListArrangementView(UINT templateId, int style, UINT captionId)
    : CFormView(templateId), m_style(style)
{
    m_context.m_pCurrentDoc = &m_document;
    m_backgroundBrush.CreateSolidBrush(m_background);
    if (captionId) m_caption.LoadString(captionId);
}

TaskListArrangementView::~TaskListArrangementView() = default;

BOOL TaskListArrangementView::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                                     CWnd* parent, UINT id, void* context)
{
    if (!CFormView::Create(className, windowName, style, rect, parent, id, context ? context : &m_context))
        return FALSE;
    CFormView::OnInitialUpdate();
    // The panel draws its own edge (the balloon frame): no sunken border.
    ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, static_cast<LONG_PTR>(GetExStyle() & ~WS_EX_CLIENTEDGE));
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                   SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

RECT TaskListArrangementView::MarginsOf(int style)
{
    switch (style) {
    case 1: return RECT{5, 5, 4, 10};
    case 2: return RECT{17, 5, 4, 3};
    case 3: return RECT{22, 14, 4, 3};
    default: return RECT{0, 0, 0, 0};
    }
}

void TaskListArrangementView::UpdateColors()
{
    GetClientRect(&m_clientRect);
    m_layoutRect = m_clientRect;
    const DWORD windowStyle = CWnd::GetStyle();
    if (!(windowStyle & WS_VSCROLL)) m_layoutRect.right -= ::GetSystemMetrics(SM_CXVSCROLL);
    if (windowStyle & WS_HSCROLL) m_layoutRect.bottom += ::GetSystemMetrics(SM_CYHSCROLL);
    const COLORREF background = m_style == 3 ? RGB(229, 229, 229) : RGB(192, 194, 204);
    m_bandColor = m_style == 3 ? RGB(118, 189, 194) : RGB(237, 237, 237);
    m_textColor = RGB(39, 43, 64);
    if (background != m_background || !m_backgroundBrush.m_hObject) {
        m_background = background;
        m_backgroundBrush.DeleteObject();
        m_backgroundBrush.CreateSolidBrush(m_background);
    }
}

HFONT TaskListArrangementView::viewFont() const
{
    return fontOf(m_hWnd);
}

CRect TaskListArrangementView::measureCaption(HDC dc, int width) const
{
    CRect measured(0, 0, width, 0);
    HGDIOBJ previous = ::SelectObject(dc, viewFont());
    ::DrawTextW(dc, m_caption, m_caption.GetLength(), &measured, DT_WORDBREAK | DT_NOCLIP | DT_CALCRECT);
    ::SelectObject(dc, previous);
    return measured;
}

void TaskListArrangementView::Arrange(bool fitToParent)
{
    if (!m_hWnd) return;
    if (fitToParent) {
        if (CWnd* parent = GetParent()) {
            CRect area;
            parent->GetWindowRect(&area);
            parent->ScreenToClient(&area);
            const RECT margins = MarginsOf(m_style);
            area.left += margins.left;
            area.top += margins.top;
            area.right -= margins.right;
            area.bottom -= margins.bottom;
            MoveWindow(area, FALSE);
        }
    }
    UpdateColors();
    if (m_controls.empty()) return;

    const int width = m_layoutRect.Width();
    const CPoint scrolled = GetScrollPosition();
    HDC dc = ::GetDC(m_hWnd);
    CRect rect = measureCaption(dc, width);
    rect.OffsetRect(-scrolled.x, -scrolled.y);
    for (TaskListControl* control : m_controls) {
        if (!control->IsAvailable()) continue;
        auto* window = dynamic_cast<CWnd*>(control);
        if (!window || !window->m_hWnd) continue;
        CString text;
        window->GetWindowText(text);
        rect.OffsetRect(0, 6);
        const int indent = control->GetBitmapSize().cx;
        rect = CRect(indent, rect.bottom, width - indent, rect.bottom);
        HGDIOBJ previous = ::SelectObject(dc, fontOf(window->m_hWnd));
        ::DrawTextW(dc, text, text.GetLength(), &rect, DT_WORDBREAK | DT_CALCRECT);
        ::SelectObject(dc, previous);
        rect.right = width - 1 + indent;
        rect.OffsetRect(-indent, 0);
        window->MoveWindow(rect, TRUE);
    }
    ::ReleaseDC(m_hWnd, dc);

    const int height = rect.bottom > m_layoutRect.Height() ? rect.bottom + scrolled.y : m_layoutRect.bottom;
    SetScrollSizes(MM_TEXT, CSize(width - 1, height));
    GetClientRect(&m_clientRect);
    Invalidate(TRUE);
    // The painted scroll bars follow the new sizes.
    SendMessage(WM_NCPAINT, 1, 0);
}

void TaskListArrangementView::OnDraw(CDC* dc)
{
    const int width = m_layoutRect.Width();
    CRect text = measureCaption(*dc, width);
    fill(*dc, CRect(0, 0, width, text.Height()), m_bandColor);
    if (text.Width() < width) text.right = text.left + width;
    HGDIOBJ previous = ::SelectObject(*dc, viewFont());
    ::SetBkColor(*dc, m_bandColor);
    ::SetTextColor(*dc, m_textColor);
    ::DrawTextW(*dc, m_caption, m_caption.GetLength(), &text, DT_LEFT | DT_WORDBREAK | DT_NOCLIP);
    ::SelectObject(*dc, previous);
}

BOOL TaskListArrangementView::OnEraseBkgnd(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    fill(*dc, client, m_background);
    return FALSE;
}

HBRUSH TaskListArrangementView::OnCtlColor(CDC* dc, CWnd* control, UINT kind)
{
    if (kind == CTLCOLOR_BTN) {
        ::SetBkColor(*dc, m_background);
        return m_backgroundBrush;
    }
    if (kind == CTLCOLOR_STATIC) {
        if (m_style == 3) ::SetTextColor(*dc, RGB(39, 43, 64));
        ::SetBkColor(*dc, m_background);
        return m_backgroundBrush;
    }
    (void)control;
    return reinterpret_cast<HBRUSH>(Default());
}

// ---- TaskListButton -------------------------------------------------------------

IMPLEMENT_DYNAMIC(TaskListButton, CButton)

BEGIN_MESSAGE_MAP(TaskListButton, CButton)
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
ON_WM_SETCURSOR()
ON_WM_DRAWITEM_REFLECT()
END_MESSAGE_MAP()

TaskListButton::TaskListButton(UINT normalId, UINT disabledId, UINT pressedId, UINT hotId, SIZE size)
    : TaskListControl(size), m_handCursor(::LoadCursorW(nullptr, IDC_HAND))
{
    SetBitmaps(normalId, disabledId, pressedId, hotId);
}

TaskListButton::~TaskListButton()
{
    DeleteGdiObjects();
}

void TaskListButton::SetBitmaps(UINT normalId, UINT disabledId, UINT pressedId, UINT hotId)
{
    if (!normalId || !disabledId || !pressedId || !hotId) return;
    m_normal = BitmapFactory::GetBitmap(normalId);
    m_disabled = BitmapFactory::GetBitmap(disabledId);
    m_pressed = BitmapFactory::GetBitmap(pressedId);
    m_hot = BitmapFactory::GetBitmap(hotId);
    m_bitmapSize = bitmapSize(m_normal);
}

namespace {

void ShowAndEnable(CWnd& control, bool flag)
{
    if (!control.m_hWnd) return;
    control.ShowWindow(flag ? SW_SHOW : SW_HIDE);
    control.EnableWindow(flag);
}

} // namespace

void TaskListButton::Enable(bool flag) { ShowAndEnable(*this, flag); }

// ---- TaskListStatic ----

BEGIN_MESSAGE_MAP(TaskListStatic, ColleagueStatic)
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
END_MESSAGE_MAP()

void TaskListStatic::Enable(bool flag) { ShowAndEnable(*this, flag); }

void TaskListStatic::OnMouseMove(UINT, CPoint)
{
    TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hWnd, HOVER_DEFAULT};
    ::TrackMouseEvent(&track);
    m_hovered = 1;
    Default();
}

void TaskListStatic::OnMouseLeave() { m_hovered = 0; }

void TaskListButton::DeleteGdiObjects()
{
    m_normalFont.DeleteObject();
    m_hoverFont.DeleteObject();
}

void TaskListButton::DrawItem(DRAWITEMSTRUCT* item)
{
    const CRect itemRect = item->rcItem;
    const int w = itemRect.Width(), h = itemRect.Height();
    HDC dc = ::CreateCompatibleDC(item->hDC);
    HBITMAP bitmap = ::CreateCompatibleBitmap(item->hDC, std::max(1, w), std::max(1, h));
    HGDIOBJ previousBitmap = ::SelectObject(dc, bitmap);
    const CRect local(0, 0, w, h);
    FillBackground(dc, local);
    DrawFace(dc, local, item->itemState);
    DrawCaption(dc, local);
    ::BitBlt(item->hDC, 0, 0, w, h, dc, 0, 0, SRCCOPY);
    ::SelectObject(dc, previousBitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
}

void TaskListButton::FillBackground(HDC dc, const RECT& rect)
{
    fill(dc, rect, RGB(192, 194, 204));
}

void TaskListButton::DrawFace(HDC dc, const RECT& rect, UINT state)
{
    CBitmap* face;
    if (!m_hovered) {
        face = IsWindowEnabled() ? m_normal : m_disabled;
    } else if (state & ODS_SELECTED) {
        face = m_pressed;
    } else if (state & ODS_FOCUS) {
        POINT cursor;
        ::GetCursorPos(&cursor);
        ScreenToClient(&cursor);
        const bool inside = cursor.x >= rect.left && cursor.x < rect.right && cursor.y >= rect.top && cursor.y < rect.bottom;
        face = inside ? m_hot : m_normal;
    } else {
        face = m_hot;
    }
    // Without pictures the button is its background and caption.
    if (!face || !face->m_hObject) return;
    const SIZE size = bitmapSize(face);
    DrawStretchedBitmap(CDC::FromHandle(dc), CRect(rect.left, rect.top, rect.left + size.cx, rect.top + size.cy), face);
}

void TaskListButton::DrawCaption(HDC dc, const RECT& rect)
{
    CString text;
    GetWindowText(text);
    CRect area = rect;
    area.left += m_bitmapSize.cx;
    HGDIOBJ previous = ::SelectObject(dc, fontOf(m_hWnd));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, m_hovered ? RGB(0, 132, 177) : IsWindowEnabled() ? RGB(65, 69, 85) : RGB(131, 134, 144));
    ::DrawTextW(dc, text, text.GetLength(), &area, DT_WORDBREAK);
    ::SelectObject(dc, previous);
}

void TaskListButton::OnMouseMove(UINT, CPoint)
{
    if (!m_hovered) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hWnd, HOVER_DEFAULT};
        ::TrackMouseEvent(&track);
        m_hovered = 1;
        if (!m_hoverFont.m_hObject) {
            LOGFONTW description{};
            ::GetObjectW(fontOf(m_hWnd), sizeof(description), &description);
            m_normalFont.CreateFontIndirect(&description);
            m_hoverFont.CreateFontIndirect(&description);
        }
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_hoverFont.m_hObject), TRUE);
        Invalidate(TRUE);
    }
    Default();
}

void TaskListButton::OnMouseLeave()
{
    m_hovered = 0;
    if (m_normalFont.m_hObject) SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_normalFont.m_hObject), TRUE);
    Invalidate(TRUE);
    Default();
}

BOOL TaskListButton::OnSetCursor(CWnd*, UINT, UINT)
{
    ::SetCursor(m_handCursor);
    return TRUE;
}

TaskListExecutableButton::TaskListExecutableButton()
    : TaskListButton(KitIds().taskExecutableButton[0], KitIds().taskExecutableButton[1],
                     KitIds().taskExecutableButton[2], KitIds().taskExecutableButton[3])
{
}

TaskListHelpButton::TaskListHelpButton()
    : TaskListButton(KitIds().taskHelpButton[0], KitIds().taskHelpButton[1], KitIds().taskHelpButton[2],
                     KitIds().taskHelpButton[3])
{
}
