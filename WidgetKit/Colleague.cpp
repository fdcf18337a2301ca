/*
 * Controls that a mediator switches and that report back to it. Changed hands the control to its
 * mediator, which can answer through Enable; for the buttons and the static that sets the window's
 * enabled state, for the check box its visibility. The drawn buttons fetch their bitmaps once, in
 * the constructor, and DrawItem passes them with the hover flag to the shared KitButtons painters.
 */
#include "WidgetKit/Colleague.h"

#include "WidgetKit/KitResourceIds.h"

namespace {
// A COLORREF has red in its low byte: red and green are F5, blue is F7.
constexpr COLORREF kLightFace = 0xF7F5F5;
} // namespace

void AbstractColleague::Changed()
{
    if (m_mediator) m_mediator->ColleagueChanged(this);
}

void ColleagueButton::Enable(bool enable)
{
    // A call before the window exists is dropped, not remembered, so the state has to be set again
    // once the window is there.
    if (m_hWnd && IsWindow(m_hWnd)) EnableWindow(enable ? TRUE : FALSE);
}

void ColleagueStatic::Enable(bool enable)
{
    if (m_hWnd && IsWindow(m_hWnd)) EnableWindow(enable ? TRUE : FALSE);
}

// ---- ColleagueHotButton ----

BEGIN_MESSAGE_MAP(ColleagueHotButton, ColleagueButton)
KIT_HOVER_BUTTON_ENTRIES()
END_MESSAGE_MAP()

ColleagueHotButton::ColleagueHotButton(const UINT* ids)
{
    // Set i begins at ids[9 * i], the last one at ids[27], so the caller's array must hold 36 ids.
    for (int i = 0; i < 4; ++i) m_sets[i] = KitButtons::FetchNine(ids + 9 * i);
}

void ColleagueHotButton::DrawItem(DRAWITEMSTRUCT* item)
{
    KitButtons::PaintNineFaced(*this, item, m_hover, m_sets, [](const RECT& r, const CWnd&) {
        return RECT{r.left, r.top, r.right, r.bottom - 2};
    });
}

// ---- ColleagueHotIcon ----

BEGIN_MESSAGE_MAP(ColleagueHotIcon, ColleagueButton)
KIT_HOVER_BUTTON_ENTRIES()
END_MESSAGE_MAP()

ColleagueHotIcon::ColleagueHotIcon(UINT normal, UINT disabled, UINT pressed, UINT hover)
    : m_faces{KitButtons::Fetch(normal), KitButtons::Fetch(disabled), KitButtons::Fetch(pressed),
              KitButtons::Fetch(hover)}
{ }

void ColleagueHotIcon::DrawItem(DRAWITEMSTRUCT* item)
{
    KitButtons::PaintPictureFaced(*this, item, m_hover, m_faces);
}

// ---- ColleagueIconButton ----

BEGIN_MESSAGE_MAP(ColleagueIconButton, ColleagueButton)
KIT_HOVER_BUTTON_ENTRIES()
END_MESSAGE_MAP()

ColleagueIconButton::ColleagueIconButton(UINT normal, UINT disabled, UINT pressed, UINT hover)
    : m_faces{KitButtons::Fetch(normal), KitButtons::Fetch(disabled), KitButtons::Fetch(pressed),
              KitButtons::Fetch(hover)}
{ }

void ColleagueIconButton::DrawItem(DRAWITEMSTRUCT* item)
{
    KitButtons::PaintIconFaced(*this, item, m_hover, m_faces, kLightFace, 29, 31);
}

// ---- ColleagueKubomiButton ----

BEGIN_MESSAGE_MAP(ColleagueKubomiButton, ColleagueButton)
KIT_HOVER_BUTTON_ENTRIES()
END_MESSAGE_MAP()

ColleagueKubomiButton::ColleagueKubomiButton(bool style)
{
    const UINT* rect = KitIds().rectButton.data();
    for (int i = 0; i < 4; ++i) m_sets[i] = KitButtons::FetchNine(rect + 9 * i);
    // The loop above fills the first four sets; style only affects this recessed one.
    m_sets[KitButtons::kRecessedFace] = KitButtons::RecessedSet(style);
    for (int i = 0; i < 5; ++i) m_glyphs[i] = KitButtons::Fetch(KitIds().kubomiGlyphs[i]);
}

void ColleagueKubomiButton::DrawItem(DRAWITEMSTRUCT* item)
{
    KitButtons::PaintBuffered(item, [&](CDC& dc, const RECT& rect) {
        // One index picks both the background and the glyph, so m_sets and m_glyphs must keep the
        // same order.
        const int face = KitButtons::KubomiFace(*this, m_recessed, m_hover, item->itemState, rect);
        KitButtons::DrawNine(dc, rect, m_sets[face]);
        const int shift = m_recessed ? 5 : 0;
        KitButtons::DrawStretched(dc, RECT{7 + shift, 8 + shift, 23 + shift, 19 + shift}, m_glyphs[face]);
        // The text area starts no further left than x = 23, the right edge of the unshifted glyph.
        RECT caption{rect.left > 23 ? rect.left : 23, rect.top, rect.right, rect.bottom - 2};
        if ((item->itemState & ODS_SELECTED) && !m_recessed) caption.left += 2, caption.top += 2;
        KitButtons::DrawCaption(dc, *this, caption, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    });
}

// ---- Check box and radio button ----

ColleagueVarnisCheckBox::ColleagueVarnisCheckBox(bool alternate, COLORREF background)
    : VarnisCheckBox(alternate, background)
{ }

void ColleagueVarnisCheckBox::Enable(bool enable)
{
    if (m_hWnd && IsWindow(m_hWnd)) ShowWindow(enable ? SW_SHOW : SW_HIDE);
}

ColleagueVarnisRadioButton::ColleagueVarnisRadioButton() : VarnisRadioButton(true, kLightFace)
{ }
