/*
 * Paints an owner-drawn button from resource bitmaps and keeps the check, hover and press state
 * itself, as an owner-drawn button stores no check mark. PreSubclassWindow reads the kind from the
 * style before replacing it, and SetSkin loads the pictures and shapes the window. The mouse and
 * key handlers change the flags and invalidate; DrawItem picks a picture from those flags and
 * DrawBitmap lays it out in the chosen mode. Clicks and the space bar change the check through
 * BM_SETCHECK, so input and program calls share one path, which also clears the rest of a radio
 * group.
 */
#include "WidgetKit/SkinButton.h"

#include <algorithm>

#include "Resource/Resource.h"

BEGIN_MESSAGE_MAP(CxSkinButton, CButton)
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDBLCLK()
ON_WM_KILLFOCUS()
ON_WM_KEYDOWN()
ON_WM_MOUSELEAVE()
ON_MESSAGE(CxSkinButton::kUncheckMessage, OnUncheck)
ON_MESSAGE(BM_SETCHECK, OnSetCheck)
ON_MESSAGE(BM_GETCHECK, OnGetCheck)
END_MESSAGE_MAP()

namespace {

// Expects an empty bitmap object, which is why SetSkin deletes the old ones first. An id of 0
// leaves the handle null, and the drawing code tests for that.
void LoadInto(CBitmap& bitmap, WORD id)
{
    if (!id) return;
    const char* name = MAKEINTRESOURCEA(id);
    HINSTANCE module = AfxFindResourceHandle(name, RT_BITMAP);
    bitmap.Attach(LoadBitmapW(module, MAKEINTRESOURCEW(id)));
}

SIZE BitmapSize(HBITMAP bitmap)
{
    // A null or invalid handle gives 0 by 0, which callers take as nothing to draw.
    BITMAP header{};
    if (!bitmap || !GetObjectW(bitmap, sizeof header, &header)) return SIZE{0, 0};
    return SIZE{header.bmWidth, header.bmHeight};
}

// A memory context holding `bitmap` for as long as it lives.
struct Selected {
    CDC dc;
    HGDIOBJ previous = nullptr;
    Selected(CDC& reference, HBITMAP bitmap)
    {
        // SelectObject returns null on failure, so `previous` doubles as the success flag that
        // Ready reports.
        if (dc.CreateCompatibleDC(&reference)) previous = dc.SelectObject(bitmap);
    }
    ~Selected()
    {
        // Runs before the dc member is destroyed. The bitmap must leave this context first, as a
        // bitmap can be selected into just one memory context at a time and cannot be deleted
        // while selected.
        if (previous) dc.SelectObject(previous);
    }
    bool Ready() const { return previous != nullptr; }
};

void FillFace(CDC& dc, const RECT& rect)
{
    dc.FillSolidRect(&rect, GetSysColor(COLOR_BTNFACE));
}

void Caption(CDC& dc, const CString& text, RECT rect, COLORREF colour)
{
    dc.SetTextColor(colour);
    // DT_VCENTER works only together with DT_SINGLELINE. The rectangle is a copy, so the caller
    // can shift its own and draw again.
    DrawTextW(dc, text.GetString(), text.GetLength(), &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

} // namespace

CxSkinButton::CxSkinButton() : m_captionColour(GetSysColor(COLOR_BTNTEXT))
{ }

CxSkinButton::~CxSkinButton() = default; // the bitmaps delete their handles; the region is the window's

int CxSkinButton::GetBitmapWidth(HBITMAP bitmap)
{
    return BitmapSize(bitmap).cx;
}

int CxSkinButton::GetBitmapHeight(HBITMAP bitmap)
{
    return BitmapSize(bitmap).cy;
}

void CxSkinButton::SetSkin(WORD normal, WORD pressed, WORD hover, WORD disabled, WORD focus, WORD mask, short mode,
                           int border, short margin)
{
    for (CBitmap* b : {&m_normal, &m_pressed, &m_disabled, &m_mask, &m_hoverBitmap, &m_focus}) b->DeleteObject();
    LoadInto(m_normal, normal);
    LoadInto(m_pressed, pressed);
    LoadInto(m_hoverBitmap, hover);
    LoadInto(m_focus, focus);
    // The fallback loads the normal picture a second time, so that both bitmap objects own a
    // handle of their own to delete.
    LoadInto(m_disabled, disabled ? disabled : normal);
    // Clamps to the four modes: -1 becomes 0 (Natural), 2 stays Tiled, 5 becomes 3 (ThreeSlice).
    m_mode = static_cast<short>(mode < 0 ? 0 : mode > 2 ? 3 : mode);
    m_border = border;
    m_margin = std::max<short>(margin, 0);
    // Without a mask, neither the shape nor the size of the window is touched, even in Natural
    // mode.
    if (!mask) return;
    LoadInto(m_mask, mask);
    HRGN region = CreateRegionFromMask(static_cast<HBITMAP>(m_mask.m_hObject));
    if (region && m_hWnd) {
        // Once this succeeds the system owns the region, so it must not be deleted or changed
        // here; m_region just remembers the handle. With no window yet there is nobody to take it
        // and it is deleted below, so attach the control before setting a masked skin.
        SetWindowRgn(m_hWnd, region, TRUE);
        m_region = region;
    } else if (region) {
        DeleteObject(region);
    }
    if (m_mode == Natural && m_hWnd) {
        const SIZE size = BitmapSize(static_cast<HBITMAP>(m_mask.m_hObject));
        SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
    }
}

// Scans the mask row by row and joins the runs of pixels that differ from `transparent`. In a row
// of 8 pixels with 0, 1 and 5 transparent, the runs are 2 to 4 and 6 to 7, giving rectangles from
// x 2 to 5 and 6 to 8, right edge exclusive. The caller owns the result.
HRGN CxSkinButton::CreateRegionFromMask(HBITMAP mask, COLORREF transparent)
{
    const SIZE size = BitmapSize(mask);
    if (size.cx <= 0 || size.cy <= 0) return nullptr;
    HDC screen = GetDC(nullptr);
    CDC* reference = CDC::FromHandle(screen);
    // CombineRgn needs an existing destination region, so the union starts out empty.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    bool any = false;
    {
        Selected source(*reference, mask);
        if (source.Ready()) {
            for (int y = 0; y < size.cy; ++y) {
                for (int x = 0; x < size.cx;) {
                    if (source.dc.GetPixel(x, y) == transparent) {
                        ++x;
                        continue;
                    }
                    const int start = x;
                    while (x < size.cx && source.dc.GetPixel(x, y) != transparent) ++x;
                    HRGN run = CreateRectRgn(start, y, x, y + 1);
                    CombineRgn(region, region, run, RGN_OR);
                    DeleteObject(run);
                    any = true;
                }
            }
        }
    }
    ReleaseDC(nullptr, screen);
    // An empty region set on a window would hide it completely, so a fully transparent mask gives
    // null instead.
    if (!any) {
        DeleteObject(region);
        return nullptr;
    }
    return region;
}

void CxSkinButton::PreSubclassWindow()
{
    // Must be read before the style changes, because BS_OWNERDRAW (0xB) would itself pass the
    // check box test. BS_AUTOCHECKBOX is 3 and gives Check; BS_AUTORADIOBUTTON is 9, where 9 & 3
    // is 1 but 9 & 9 is 9, so it gives Radio; BS_PUSHBUTTON (0) gives Push.
    const DWORD type = GetStyle() & 0xFF;
    if ((type & 3) == 3)
        m_kind = Check;
    else if ((type & 9) == 9)
        m_kind = Radio;
    else
        m_kind = Push;
    CButton::PreSubclassWindow();
    // The type is replaced, not OR-ed: a plain radio style (4) OR 0xB would
    // give 0xF, no button type at all.
    ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
}

// ---- Check state ----

LRESULT CxSkinButton::OnSetCheck(WPARAM check, LPARAM)
{
    // A push button ignores the request and stays unchecked.
    m_checked = check != 0 && m_kind != Push;
    if (m_kind == Radio && m_checked) {
        HWND parent = ::GetParent(m_hWnd);
        // GetNextDlgGroupItem wraps round at the end of the group, so the walk ends on coming back
        // to this button.
        for (HWND other = GetNextDlgGroupItem(parent, m_hWnd, FALSE); other && other != m_hWnd;
             other = GetNextDlgGroupItem(parent, other, FALSE))
            ::SendMessageW(other, kUncheckMessage, 0, 0);
    }
    Invalidate(TRUE);
    return 0;
}

LRESULT CxSkinButton::OnUncheck(WPARAM, LPARAM)
{
    // Repaints just the member that was checked, so the rest of the group does not flicker.
    if (m_checked) {
        m_checked = 0;
        Invalidate(TRUE);
    }
    return 0;
}

void CxSkinButton::SetCheckFromInput()
{
    // A check box toggles, while a radio button can only be switched on by input; it goes off when
    // another member of its group is checked.
    if (m_kind == Check)
        SendMessage(BM_SETCHECK, m_checked ? BST_UNCHECKED : BST_CHECKED);
    else if (m_kind == Radio)
        SendMessage(BM_SETCHECK, BST_CHECKED);
}

// ---- Input ----

void CxSkinButton::OnLButtonDown(UINT, CPoint)
{
    // Hover tracking stops for the press. With m_hover clear, the first move after the release
    // arms it again.
    if (m_hover) {
        TRACKMOUSEEVENT cancel{sizeof(TRACKMOUSEEVENT), TME_CANCEL | TME_LEAVE, m_hWnd, 0};
        if (TrackMouseEvent(&cancel)) m_hover = 0;
    }
    Default();
    m_tracking = 1;
}

void CxSkinButton::OnLButtonUp(UINT, CPoint point)
{
    if (m_kind != Push) {
        POINT screen = point;
        ClientToScreen(&screen);
        // Letting go outside the button cancels the click, so the check stays. The change comes
        // before Default, which sends the click notification, so a parent that asks for the state
        // there gets the new one.
        if (WindowFromPoint(screen) == m_hWnd) SetCheckFromInput();
    }
    m_tracking = 0;
    Default();
}

void CxSkinButton::OnLButtonDblClk(UINT flags, CPoint point)
{
    // The second press of a fast pair counts as an ordinary press, so two quick clicks toggle a
    // check box twice.
    SendMessage(WM_LBUTTONDOWN, flags, MAKELPARAM(point.x, point.y));
}

void CxSkinButton::OnMouseMove(UINT, CPoint point)
{
    if (m_tracking && GetCapture() == m_hWnd) {
        POINT screen = point;
        ClientToScreen(&screen);
        const bool over = WindowFromPoint(screen) == m_hWnd;
        // While the button is held, the pushed look follows the cursor in and out; comparing first
        // avoids a repaint on moves that change nothing.
        if (over != ((GetState() & BST_PUSHED) != 0)) {
            SetState(over);
            Invalidate(TRUE);
        }
    } else if (!m_hover) {
        // A TME_LEAVE request is used up by one WM_MOUSELEAVE. m_hover marks it as pending, and
        // OnMouseLeave clears the flag so that the next entry asks again.
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
        if (TrackMouseEvent(&track)) {
            m_hover = 1;
            Invalidate(TRUE);
        }
    }
    Default();
}

void CxSkinButton::OnMouseLeave()
{
    m_hover = 0;
    Invalidate(TRUE);
}

void CxSkinButton::OnKeyDown(UINT key, UINT, UINT)
{
    if (m_kind != Push && key == VK_SPACE) SetCheckFromInput();
    Default();
}

void CxSkinButton::OnKillFocus(CWnd*)
{
    // Losing focus in mid-press ends the press, so later moves are no longer treated as a drag.
    if (GetCapture() == m_hWnd) {
        ReleaseCapture();
        m_tracking = 0;
    }
    Default();
}

// ---- Drawing ----

void CxSkinButton::DrawBitmap(CDC& dc, const RECT& rect, CBitmap& bitmap)
{
    const HBITMAP image = static_cast<HBITMAP>(bitmap.m_hObject);
    const SIZE b = BitmapSize(image);
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (b.cx <= 0 || b.cy <= 0 || w <= 0 || h <= 0) return;
    Selected source(dc, image);
    if (!source.Ready()) return;
    if (m_mode == Tiled) {
        // Tiles at the right and bottom edges are cut to fit: a width of 25 with a 10-pixel image
        // gives tiles at 0, 10 and 20, the last 5 wide.
        for (int y = 0; y < h; y += b.cy)
            for (int x = 0; x < w; x += b.cx)
                dc.BitBlt(rect.left + x, rect.top + y, std::min<int>(b.cx, w - x), std::min<int>(b.cy, h - y),
                          &source.dc, 0, 0, SRCCOPY);
        return;
    }
    if (m_mode == ThreeSlice) {
        // With a mask, three slices still draw without transparency; the
        // mask only shapes the window.
        if (w < b.cx) {
            // Too narrow for three slices: the two ends of the image meet in the middle. With w 7
            // and an image 9 wide, the left 3 pixels come from source 0 and the right 4 from
            // source 5.
            const int half = w / 2;
            dc.StretchBlt(rect.left, rect.top, half, h, &source.dc, 0, 0, half, b.cy, SRCCOPY);
            dc.StretchBlt(rect.left + half, rect.top, w - half, h, &source.dc, b.cx - (w - half), 0, w - half, b.cy,
                          SRCCOPY);
        } else {
            // The ends keep their width and the middle takes up the rest, including the remainder
            // of the division. An image 10 wide gives ends of 3 and a middle of 4, which is
            // stretched to 44 when w is 50.
            const int t = b.cx / 3;
            dc.StretchBlt(rect.left, rect.top, t, h, &source.dc, 0, 0, t, b.cy, SRCCOPY);
            dc.StretchBlt(rect.left + t, rect.top, w - 2 * t, h, &source.dc, t, 0, b.cx - 2 * t, b.cy, SRCCOPY);
            dc.StretchBlt(rect.right - t, rect.top, t, h, &source.dc, b.cx - t, 0, t, b.cy, SRCCOPY);
        }
        return;
    }
    const int cw = std::min<int>(w, b.cx), ch = std::min<int>(h, b.cy);
    if (!m_mask.m_hObject) {
        if (m_mode == Natural)
            dc.BitBlt(rect.left, rect.top, cw, ch, &source.dc, 0, 0, SRCCOPY);
        else
            dc.StretchBlt(rect.left, rect.top, w, h, &source.dc, 0, 0, b.cx, b.cy, SRCCOPY);
        return;
    }
    // Where the mask is white the background survives, where it is black
    // the image shows.
    const HBITMAP maskBitmap = static_cast<HBITMAP>(m_mask.m_hObject);
    const SIZE m = BitmapSize(maskBitmap);
    Selected mask(dc, maskBitmap);
    CDC result;
    CBitmap canvas;
    if (!mask.Ready() || !result.CreateCompatibleDC(&dc) || !canvas.Attach(CreateCompatibleBitmap(dc, w, h))) return;
    const HGDIOBJ previous = result.SelectObject(&canvas);
    // The canvas starts as a copy of what is on screen, because the steps below mix the image with
    // it. In Natural mode the part beyond the bitmaps is thus copied back unchanged.
    result.BitBlt(0, 0, w, h, &dc, rect.left, rect.top, SRCCOPY);
    const auto apply = [&](CDC& from, SIZE size, DWORD rop) {
        if (m_mode == Natural)
            result.BitBlt(0, 0, std::min<int>(w, size.cx), std::min<int>(h, size.cy), &from, 0, 0, rop);
        else
            result.StretchBlt(0, 0, w, h, &from, 0, 0, size.cx, size.cy, rop);
    };
    // XOR, AND, XOR. With background 0x0F and image 0x35 the first step gives 0x3A. White mask
    // bits keep it, and the second XOR restores 0x0F; black bits clear it, and the XOR leaves
    // 0x35.
    apply(source.dc, b, SRCINVERT);
    apply(mask.dc, m, SRCAND);
    apply(source.dc, b, SRCINVERT);
    dc.BitBlt(rect.left, rect.top, w, h, &result, 0, 0, SRCCOPY);
    // The canvas is destroyed before the context, so it has to be deselected first or its deletion
    // would fail.
    result.SelectObject(previous);
}

void CxSkinButton::DrawItem(DRAWITEMSTRUCT* item)
{
    if (!item || !item->hDC) return;
    // If the cursor has crossed the edge since the last move, itemState is out of date, so the
    // pushed state is corrected and this pass is dropped.
    if (m_tracking && GetCapture() == m_hWnd) {
        POINT cursor{};
        if (GetCursorPos(&cursor)) {
            const bool over = WindowFromPoint(cursor) == m_hWnd;
            const bool pushed = (GetState() & BST_PUSHED) != 0;
            if (over != pushed) {
                SetState(over);
                return;
            }
        }
    }
    CDC& dc = *CDC::FromHandle(item->hDC);
    RECT rect = item->rcItem;
    // With a margin of 4 in a 100 by 30 button, the caption runs from (6, 1) to (94, 31).
    CRect caption(rect.left + m_margin + 2, rect.top + 1, rect.right - m_margin - 2, rect.bottom + 1);
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    const HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    const HGDIOBJ oldFont = font ? dc.SelectObject(font) : nullptr;
    const COLORREF oldColour = dc.SetTextColor(m_captionColour);
    CString text;
    GetWindowText(text);
    // The context is borrowed, so both ways out below must put back its colour, font and
    // background mode.
    const auto finish = [&] {
        dc.SetTextColor(oldColour);
        if (oldFont) dc.SelectObject(oldFont);
        dc.SetBkMode(oldMode);
    };
    if (item->itemState & ODS_DISABLED) {
        if (m_disabled.m_hObject)
            DrawBitmap(dc, rect, m_disabled);
        else
            FillFace(dc, rect);
        if (m_border) DrawEdge(dc, &rect, EDGE_RAISED, BF_RECT);
        // Drawn twice for an etched look: the highlight first, then the grey text one pixel up and
        // left on top of it.
        Caption(dc, text, caption, GetSysColor(COLOR_BTNHIGHLIGHT));
        caption.OffsetRect(-1, -1);
        Caption(dc, text, caption, GetSysColor(COLOR_GRAYTEXT));
        finish();
        return;
    }
    // A checked button looks held down, with its caption moved one pixel down and right.
    if ((item->itemState & ODS_SELECTED) || m_checked) {
        if (m_pressed.m_hObject)
            DrawBitmap(dc, rect, m_pressed);
        else
            FillFace(dc, rect);
        caption.OffsetRect(1, 1);
        if (m_border) DrawEdge(dc, &rect, EDGE_SUNKEN, BF_RECT);
    } else {
        // Hover wins over focus, and either falls back to the normal picture when it has none of
        // its own. Without a normal picture the plain face is drawn, whatever else is loaded.
        if (!m_normal.m_hObject)
            FillFace(dc, rect);
        else if (m_hover && m_hoverBitmap.m_hObject)
            DrawBitmap(dc, rect, m_hoverBitmap);
        else if ((item->itemState & ODS_FOCUS) && m_focus.m_hObject)
            DrawBitmap(dc, rect, m_focus);
        else
            DrawBitmap(dc, rect, m_normal);
        if (m_border) DrawEdge(dc, &rect, EDGE_RAISED, BF_RECT);
    }
    if ((item->itemState & ODS_FOCUS) && m_margin > 0) {
        const RECT focus{rect.left + m_margin - 1, rect.top + m_margin + 1, rect.right - m_margin - 1,
                         rect.bottom - m_margin + 2};
        DrawFocusRect(dc, &focus);
    }
    Caption(dc, text, caption, m_captionColour);
    finish();
}
