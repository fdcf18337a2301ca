/*
 * Does the painting and the hover bookkeeping for owner-drawn buttons, which pass in their own
 * flag and bitmap arrays. A mouse handler changes the flag and invalidates; the draw call that
 * follows reaches one of the Paint functions, which chooses a face, draws its picture and any
 * caption off screen, and has the result copied over. The face's number is the array index, so
 * callers must keep the order normal, disabled, pressed, hover.
 */
#include "WidgetKit/KitButtonSupport.h"

#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"

namespace KitButtons {

CBitmap* Fetch(UINT id)
{
    return BitmapFactory::GetBitmap(id);
}

NineBitmaps FetchNine(const UINT* ids)
{
    NineBitmaps set{};
    // `ids` must hold nine entries; their order decides where each bitmap is drawn.
    for (size_t i = 0; i < set.size(); ++i) set[i] = Fetch(ids[i]);
    return set;
}

ThreeBitmaps FetchThree(const UINT* ids)
{
    return {Fetch(ids[0]), Fetch(ids[1]), Fetch(ids[2])};
}

void DrawNine(CDC& dc, const RECT& rect, const NineBitmaps& set)
{
    DrawNinePartBitmap(&dc, rect, set.data());
}

void DrawThree(CDC& dc, const RECT& rect, const ThreeBitmaps& set)
{
    DrawHorizontalThreePartBitmap(&dc, rect, set[0], set[1], set[2]);
}

void DrawStretched(CDC& dc, const RECT& rect, CBitmap* bitmap)
{
    DrawStretchedBitmap(&dc, rect, bitmap);
}

bool PointerInside(HWND window, const RECT& item)
{
    POINT p{};
    // Without a cursor position the pointer counts as outside, which gives a focused button its
    // normal face.
    if (!GetCursorPos(&p)) return false;
    ScreenToClient(window, &p);
    // Right and bottom are exclusive: in an item 80 wide, x = 79 is inside and 80 is not.
    return p.x >= item.left && p.x < item.right && p.y >= item.top && p.y < item.bottom;
}

void OnHoverMove(CWnd& button, BYTE& hover)
{
    // A leave request is used up once the leave message has been sent, so it has to be made again
    // for the next visit.
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, button.m_hWnd, HOVER_DEFAULT};
    TrackMouseEvent(&track);
    // Repainting just on the first move avoids a redraw for every mouse message.
    if (!hover) {
        hover = 1;
        button.Invalidate(TRUE);
    }
}

void OnHoverLeave(CWnd& button, BYTE& hover)
{
    hover = 0;
    button.Invalidate(TRUE);
}

void DrawCaption(CDC& dc, CWnd& button, RECT rect, UINT format)
{
    const HFONT font = reinterpret_cast<HFONT>(button.SendMessage(WM_GETFONT));
    // With no font set, the DC keeps its own, and nothing is put back at the end.
    const HGDIOBJ oldFont = font ? dc.SelectObject(font) : nullptr;
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    const COLORREF oldColour = dc.SetTextColor(button.IsWindowEnabled() ? kCaptionText : kCaptionDisabledText);
    CString text;
    button.GetWindowText(text);
    // A caption's marked letter ("&No") works the button from the keyboard;
    // the kit's look shows no mark.
    DrawTextW(dc, text.GetString(), text.GetLength(), &rect, format | DT_HIDEPREFIX);
    dc.SetTextColor(oldColour);
    dc.SetBkMode(oldMode);
    if (oldFont) dc.SelectObject(oldFont);
}

namespace {
bool Inside(const CWnd& button, const RECT& rect)
{
    return PointerInside(button.m_hWnd, rect);
}
} // namespace

void PaintNineFaced(CWnd& button, const DRAWITEMSTRUCT* item, bool hover, const NineBitmaps* sets, CaptionRule caption)
{
    PaintBuffered(item, [&](CDC& dc, const RECT& rect) {
        const Face face =
            ChooseFace(hover, button.IsWindowEnabled(), item->itemState, [&] { return Inside(button, rect); });
        DrawNine(dc, rect, sets[static_cast<int>(face)]);
        RECT text = caption(rect, button);
        // The shift follows the pressed state alone, so a press without hover moves the caption
        // over the normal face. Only left and top move, so centred text travels half as far: the
        // middle of 0 to 80 is 40, that of 2 to 80 is 41.
        if (item->itemState & ODS_SELECTED) text.left += 2, text.top += 2;
        DrawCaption(dc, button, text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    });
}

void PaintPictureFaced(CWnd& button, const DRAWITEMSTRUCT* item, bool hover, CBitmap* const* faces)
{
    PaintBuffered(item, [&](CDC& dc, const RECT& rect) {
        const Face face =
            ChooseFace(hover, button.IsWindowEnabled(), item->itemState, [&] { return Inside(button, rect); });
        DrawStretched(dc, rect, faces[static_cast<int>(face)]);
    });
}

void PaintIconFaced(CWnd& button, const DRAWITEMSTRUCT* item, bool hover, CBitmap* const* faces, COLORREF background,
                    int iconSize, int captionLeft)
{
    PaintBuffered(item, [&](CDC& dc, const RECT& rect) {
        // Icon and caption leave parts of the new off-screen bitmap uncovered, so it is filled
        // first.
        dc.FillSolidRect(&rect, background);
        const Face face =
            ChooseFace(hover, button.IsWindowEnabled(), item->itemState, [&] { return Inside(button, rect); });
        DrawStretched(dc, RECT{rect.left, rect.top, rect.left + iconSize, rect.top + iconSize},
                      faces[static_cast<int>(face)]);
        // Ending 4 pixels early lifts the centred text by 2: in a height of 30 the middle is 13
        // instead of 15.
        RECT text{rect.left + captionLeft, rect.top, rect.right, rect.bottom - 4};
        if (item->itemState & ODS_SELECTED) text.left += 2, text.top += 2;
        DrawCaption(dc, button, text, DT_VCENTER | DT_SINGLELINE);
    });
}

void RedrawNow(CWnd& button)
{
    // The window check matters because RedrawWindow takes a null handle to mean the desktop.
    if (button.m_hWnd) RedrawWindow(button.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

} // namespace KitButtons
