/*
 * Paints owner-drawn push buttons, most of them from bitmap sets fetched in the constructors, so a
 * button keeps the pictures of the resource table installed when it was made. Each DrawItem passes
 * PaintBuffered a callback that picks and paints the face and then, except in the colour button,
 * puts the caption on top. The hover flag alone doesn't settle the hover look: the pointer's real
 * position can be checked as well.
 */
#include "WidgetKit/KubomiButtons.h"

#include "WidgetKit/KitResourceIds.h"

using KitButtons::Face;

namespace KitButtons {

int KubomiFace(const CWnd& button, bool recessed, bool hover, UINT itemState, const RECT& item)
{
    // Recessed outranks the disabled, pressed and hover states. Otherwise the Face value serves as
    // an index into m_sets, so those entries must stay in the order of Face.
    if (recessed) return kRecessedFace;
    return static_cast<int>(
        ChooseFace(hover, button.IsWindowEnabled(), itemState, [&] { return PointerInside(button.m_hWnd, item); }));
}

NineBitmaps RecessedSet(bool style)
{
    return FetchNine(style ? KitIds().kubomiRecessedStyle.data() : KitIds().kubomiRecessedPlain.data());
}

} // namespace KitButtons

namespace {

// DT_VCENTER takes effect only together with DT_SINGLELINE.
constexpr UINT kCentred = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

RECT CaptionAboveBottom(const RECT& r)
{
    // As the text is centred vertically, a bottom edge 2 pixels higher lifts it by 1.
    return RECT{r.left, r.top, r.right, r.bottom - 2};
}

// Hovered step buttons keep the hover look unless the pointer left a
// focused, unpressed button unannounced.
bool ShowsHover(const CWnd& button, UINT itemState, const RECT& item)
{
    // The pointer is looked up only for a focused, unpressed button; a pressed or unfocused one
    // returns true before that.
    return (itemState & ODS_SELECTED) || !(itemState & ODS_FOCUS) || KitButtons::PointerInside(button.m_hWnd, item);
}

} // namespace

// ---- KubomiButton ----

BEGIN_MESSAGE_MAP(KubomiButton, CButton)
KIT_HOVER_BUTTON_ENTRIES()
END_MESSAGE_MAP()

KubomiButton::KubomiButton(bool style)
{
    const UINT* rect = KitIds().rectButton.data();
    // Set i starts at id 9 * i, so i = 3 reads the hover set from index 27.
    for (int i = 0; i < 4; ++i) m_sets[i] = KitButtons::FetchNine(rect + 9 * i);
    m_sets[KitButtons::kRecessedFace] = KitButtons::RecessedSet(style);
}

void KubomiButton::DrawItem(DRAWITEMSTRUCT* item)
{
    KitButtons::PaintBuffered(item, [&](CDC& dc, const RECT& rect) {
        KitButtons::DrawNine(dc, rect,
                             m_sets[KitButtons::KubomiFace(*this, m_recessed, m_hover, item->itemState, rect)]);
        RECT caption = CaptionAboveBottom(rect);
        // Right and bottom stay put, so the centred text moves by half the inset, 1 pixel right
        // and 1 down.
        if (item->itemState & ODS_SELECTED) caption.left += 2, caption.top += 2;
        KitButtons::DrawCaption(dc, *this, caption, kCentred);
    });
}

// ---- KubomiFontButton ----

BEGIN_MESSAGE_MAP(KubomiFontButton, CButton)
KIT_HOVER_BUTTON_ENTRIES()
END_MESSAGE_MAP()

KubomiFontButton::KubomiFontButton()
{
    const UINT* round = KitIds().roundButton.data();
    m_sets[0] = KitButtons::FetchNine(round);
    // Offset 9, the disabled set, is left out, so pressed and hover move up to slots 1 and 2.
    // DrawItem maps Face to these slots instead of using it as an index.
    m_sets[1] = KitButtons::FetchNine(round + 18);
    m_sets[2] = KitButtons::FetchNine(round + 27);
    m_sets[3] = KitButtons::FetchNine(KitIds().kubomiFontRecessed.data());
}

void KubomiFontButton::DrawItem(DRAWITEMSTRUCT* item)
{
    KitButtons::PaintBuffered(item, [&](CDC& dc, const RECT& rect) {
        // No disabled set: a disabled button keeps its normal face, only the
        // caption turns grey.
        int set = 3;
        if (!m_recessed) {
            const Face face = KitButtons::ChooseFace(m_hover, true, item->itemState,
                                                     [&] { return KitButtons::PointerInside(m_hWnd, rect); });
            set = face == Face::Pressed ? 1 : face == Face::Hover ? 2 : 0;
        }
        KitButtons::DrawNine(dc, rect, m_sets[set]);
        RECT caption = CaptionAboveBottom(rect);
        if (item->itemState & ODS_SELECTED) caption.left += 2, caption.top += 2;
        KitButtons::DrawCaption(dc, *this, caption, kCentred);
    });
}

// ---- ColorButton ----

BEGIN_MESSAGE_MAP(ColorButton, CButton)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

ColorButton::ColorButton() : m_colour(GetSysColor(COLOR_BTNFACE))
{ }

BOOL ColorButton::SetColor(COLORREF colour)
{
    m_colour = colour;
    KitButtons::RedrawNow(*this);
    return 1;
}

BOOL ColorButton::SetSelected(int selected)
{
    m_selected = selected;
    KitButtons::RedrawNow(*this);
    return 1;
}

void ColorButton::DrawItem(DRAWITEMSTRUCT* item)
{
    KitButtons::PaintBuffered(item, [&](CDC& dc, const RECT& rect) {
        const bool enabled = IsWindowEnabled();
        CPen pen(PS_SOLID, 1, enabled ? 0x000000 : 0xC0C0C0);
        CBrush white(0xFFFFFF);
        const HGDIOBJ oldPen = dc.SelectObject(&pen);
        const HGDIOBJ oldBrush = dc.SelectObject(&white);
        Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
        // The old objects go back before pen and brush are destroyed at the end of the callback,
        // because GDI objects must not be deleted while selected into a DC.
        dc.SelectObject(oldBrush);
        dc.SelectObject(oldPen);
        // An inset of 3 leaves the 1-pixel border and 2 pixels of white around the colour.
        const RECT swatch{rect.left + 3, rect.top + 3, rect.right - 3, rect.bottom - 3};
        COLORREF fill = m_colour;
        if (!enabled) {
            // Greys the colour into the range 64 to 255: white gives 765 / 4 + 64 = 255, so a
            // channel can't overflow, and pure red gives 63 + 64 = 127.
            const unsigned g = (GetRValue(m_colour) + GetGValue(m_colour) + GetBValue(m_colour)) / 4u + 64u;
            fill = RGB(g, g, g);
        }
        // A button 6 pixels or less in width or height has no room for the swatch and shows only
        // its frame.
        if (swatch.right > swatch.left && swatch.bottom > swatch.top) dc.FillSolidRect(&swatch, fill);
    });
}

// ---- NaviButton1 ----

BEGIN_MESSAGE_MAP(NaviButton1, CButton)
KIT_HOVER_BUTTON_ENTRIES()
END_MESSAGE_MAP()

NaviButton1::NaviButton1()
    : m_normal(KitButtons::FetchNine(KitIds().roundButton.data())),
      m_hoverSet(KitButtons::FetchNine(KitIds().roundButton.data() + 27)),
      m_highlight(KitButtons::FetchThree(KitIds().naviHighlight.data()))
{ }

void NaviButton1::DrawItem(DRAWITEMSTRUCT* item)
{
    KitButtons::PaintBuffered(item, [&](CDC& dc, const RECT& rect) {
        // The highlight outranks hover, and neither branch looks at the enabled state.
        if (m_highlighted)
            KitButtons::DrawThree(dc, rect, m_highlight);
        else
            KitButtons::DrawNine(dc, rect, m_hover && ShowsHover(*this, item->itemState, rect) ? m_hoverSet : m_normal);
        KitButtons::DrawCaption(dc, *this, CaptionAboveBottom(rect), kCentred);
    });
}

// ---- NaviButton2 ----

BEGIN_MESSAGE_MAP(NaviButton2, CButton)
KIT_HOVER_BUTTON_ENTRIES()
END_MESSAGE_MAP()

NaviButton2::NaviButton2(bool style)
    : m_style(style ? 1 : 0),
      m_normal(KitButtons::FetchNine(KitIds().roundButton.data())),
      m_hoverSet(KitButtons::FetchNine(KitIds().roundButton.data() + 27)),
      m_disabled(KitButtons::FetchNine(KitIds().roundButton.data() + 9))
{
    const UINT* ids = style ? KitIds().naviUpper.data() : KitIds().naviLower.data();
    // Three ids per look, so i = 2, the inactive one, starts at index 6.
    for (int i = 0; i < 4; ++i) m_highlight[i] = KitButtons::FetchThree(ids + 3 * i);
}

void NaviButton2::DrawItem(DRAWITEMSTRUCT* item)
{
    KitButtons::PaintBuffered(item, [&](CDC& dc, const RECT& rect) {
        const bool hovering = m_hover && ShowsHover(*this, item->itemState, rect);
        // Active looks sit at 0 and 1, inactive ones at 2 and 3, the hover look second in each
        // pair: inactive and hovered gives 2 + 1 = 3.
        if (m_highlighted)
            KitButtons::DrawThree(dc, rect, m_highlight[(m_active ? 0 : 2) + (hovering ? 1 : 0)]);
        else if (m_hover)
            KitButtons::DrawNine(dc, rect, hovering ? m_hoverSet : m_normal);
        else
            KitButtons::DrawNine(dc, rect, IsWindowEnabled() ? m_normal : m_disabled);
        RECT caption = rect;
        // Lowering the top edge by 4 or 6 moves the centred caption down by 2 or 3 pixels. With
        // just one of the two flags set it rises by 1, and with neither it is centred in the full
        // rectangle.
        if (m_style && m_highlighted)
            caption.top += m_active ? 4 : 6;
        else if (m_style || m_highlighted)
            caption.bottom -= 2;
        KitButtons::DrawCaption(dc, *this, caption, kCentred);
    });
}
