#pragma once
// What the kit's owner-drawn buttons share: cached bitmap sets, the choice
// of face from the hover flag and the owner-draw state, the off-screen
// paint of one owner-draw call, hover tracking, and the caption text.
#include <array>
#include <initializer_list>

#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"
#include "Mfc/AfxGdi.h"
#include "WidgetKit/OffscreenDC.h"

namespace KitButtons {

// Colours of the captions, read at drawing time from the enabled state.
constexpr COLORREF kCaptionText = 0x402B27;
constexpr COLORREF kCaptionDisabledText = 0xC0C0C0;

// Nine bitmaps (top-left, top, top-right, left, centre, right, bottom-left,
// bottom, bottom-right) or three (left, centre, right) from the cache.
using NineBitmaps = std::array<CBitmap*, 9>;
using ThreeBitmaps = std::array<CBitmap*, 3>;

NineBitmaps FetchNine(const UINT* ids);
ThreeBitmaps FetchThree(const UINT* ids);
CBitmap* Fetch(UINT id);

void DrawNine(CDC& dc, const RECT& rect, const NineBitmaps& set);
void DrawThree(CDC& dc, const RECT& rect, const ThreeBitmaps& set);
void DrawStretched(CDC& dc, const RECT& rect, CBitmap* bitmap);

enum class Face { Normal, Disabled, Pressed, Hover };

// The hover buttons' rule: without hover the normal or disabled face by the
// window's enabled state; hovered and pressed the pressed face; hovered and
// not focused the hover face; hovered and focused the hover face only while
// the pointer is still inside (a leave not yet announced shows the normal
// face). `pointerInside` is asked only in that last case.
template <class Inside>
Face ChooseFace(bool hover, bool enabled, UINT itemState, Inside&& pointerInside)
{
    if (!hover) return enabled ? Face::Normal : Face::Disabled;
    if (itemState & ODS_SELECTED) return Face::Pressed;
    if (!(itemState & ODS_FOCUS)) return Face::Hover;
    return pointerInside() ? Face::Hover : Face::Normal;
}

// Whether the cursor, in the window's client coordinates, lies in `item`.
bool PointerInside(HWND window, const RECT& item);

// Paints one owner-draw call off screen: `draw(memoryDc, rect)` with the
// item rectangle moved to the origin (unless `keepItemRect`), then one copy
// to the call's device context. Nothing is drawn when the memory objects
// cannot be made.
template <class Draw>
void PaintBuffered(const DRAWITEMSTRUCT* item, Draw&& draw, bool keepItemRect = false);

// WM_MOUSEMOVE of a hover button: asks for a leave notification on every
// move and repaints when the flag goes on.
void OnHoverMove(CWnd& button, BYTE& hover);
// WM_MOUSELEAVE: the flag off and a repaint.
void OnHoverLeave(CWnd& button, BYTE& hover);

// The window text in the control's font, transparent, in the caption colour
// of the window's enabled state.
void DrawCaption(CDC& dc, CWnd& button, RECT rect, UINT format);

// The whole owner-draw paint of the three face families, shared by the
// plain buttons and their colleague twins. `caption` maps the item
// rectangle to the caption rectangle before the press moves it by 2, 2.
typedef RECT (*CaptionRule)(const RECT& item, const CWnd& button);
void PaintNineFaced(CWnd& button, const DRAWITEMSTRUCT* item, bool hover, const NineBitmaps* sets, CaptionRule caption);
void PaintPictureFaced(CWnd& button, const DRAWITEMSTRUCT* item, bool hover, CBitmap* const* faces);
// The icon square is `iconSize` wide from the left; the caption starts at
// left + `captionLeft`, while pressed at left + `captionLeft` + 2 and 2
// lower.
void PaintIconFaced(CWnd& button, const DRAWITEMSTRUCT* item, bool hover, CBitmap* const* faces, COLORREF background,
                    int iconSize, int captionLeft);

// Redraws at once (invalidate, erase, update now).
void RedrawNow(CWnd& button);

// Shared by the setters that repaint only on a change.
template <class Flag, class Value>
void SetAndInvalidate(CWnd& button, Flag& flag, Value value)
{
    if (static_cast<Flag>(value) == flag) return;
    flag = static_cast<Flag>(value);
    if (button.m_hWnd) button.Invalidate(TRUE);
}

// ---- implementation of the template above ----

template <class Draw>
void PaintBuffered(const DRAWITEMSTRUCT* item, Draw&& draw, bool keepItemRect)
{
    if (!item || !item->hDC) return;
    CDC* target = CDC::FromHandle(item->hDC);
    const RECT& r = item->rcItem;
    const int width = r.right - r.left, height = r.bottom - r.top;
    const int canvasWidth = keepItemRect ? r.right : width, canvasHeight = keepItemRect ? r.bottom : height;
    if (canvasWidth <= 0 || canvasHeight <= 0) return;
    OffscreenDC canvas(target, canvasWidth, canvasHeight);
    if (!canvas.Ready()) return;
    const RECT rect = keepItemRect ? r : RECT{0, 0, width, height};
    draw(*canvas.dc(), rect);
    target->BitBlt(r.left, r.top, width, height, canvas.dc(), keepItemRect ? r.left : 0, keepItemRect ? r.top : 0,
                   SRCCOPY);
}

} // namespace KitButtons

// Message-map entries every hover button carries.
#define KIT_HOVER_BUTTON_ENTRIES()                                                                                     \
    ON_WM_MOUSEMOVE()                                                                                                  \
    ON_WM_MOUSELEAVE()                                                                                                 \
    ON_WM_ERASEBKGND()

// Declarations of the handlers behind them (the hover flag is m_hover).
#define KIT_HOVER_BUTTON_HANDLERS()                                                                                    \
protected:                                                                                                             \
    void OnMouseMove(UINT flags, CPoint point)                                                                         \
    {                                                                                                                  \
        (void)flags;                                                                                                   \
        (void)point;                                                                                                   \
        KitButtons::OnHoverMove(*this, m_hover);                                                                       \
        Default();                                                                                                     \
    }                                                                                                                  \
    void OnMouseLeave()                                                                                                \
    {                                                                                                                  \
        KitButtons::OnHoverLeave(*this, m_hover);                                                                      \
    }                                                                                                                  \
    BOOL OnEraseBkgnd(CDC*)                                                                                            \
    {                                                                                                                  \
        return FALSE;                                                                                                  \
    }
