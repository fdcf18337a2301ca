/*
 * Owner-drawn buttons that pick one picture set by their state and leave the drawing to the
 * KitButtons helpers. Constructors fetch the pictures from resource ids once; each DrawItem then
 * combines the hover flag, kept through the shared message map entries, with the item state
 * Windows passes in. The select button differs: it has no hover entries and shows one of two
 * pictures according to a flag its owner sets.
 */
#include "WidgetKit/HoverButtons.h"

#include "WidgetKit/KitResourceIds.h"

using KitButtons::Face;

namespace {

// DT_VCENTER works only together with DT_SINGLELINE.
constexpr UINT kCentred = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

// Left and top edges move by (dx, dy) while pressed; the rest stays.
void MoveForPress(RECT& caption, UINT itemState, int dx, int dy)
{
    if (!(itemState & ODS_SELECTED)) return;
    caption.left += dx;
    caption.top += dy;
}

} // namespace

// ---- HotButton ----

BEGIN_MESSAGE_MAP(HotButton, CButton)
KIT_HOVER_BUTTON_ENTRIES()
END_MESSAGE_MAP()

HotButton::HotButton(const UINT* ids)
{
    // Reads 36 consecutive ids, nine for each of four sets; the third set starts at ids + 18. A
    // table passed in by a derived class must be that long.
    for (int i = 0; i < 4; ++i) m_sets[i] = KitButtons::FetchNine(ids + 9 * i);
}

void HotButton::GetCaptionRect(const RECT& item, RECT& caption) const
{
    caption = RECT{item.left, item.top, item.right, item.bottom - 2};
}

void HotButton::DrawItem(DRAWITEMSTRUCT* item)
{
    // The button comes back as a plain CWnd. The cast holds because the object handed over is this
    // HotButton.
    KitButtons::PaintNineFaced(*this, item, m_hover, m_sets, [](const RECT& rect, const CWnd& button) {
        RECT caption{};
        static_cast<const HotButton&>(button).GetCaptionRect(rect, caption);
        return caption;
    });
}

RectButton::RectButton() : HotButton(KitIds().rectButton.data())
{ }

void RectButton::GetCaptionRect(const RECT& item, RECT& caption) const
{
    // The larger right and bottom margins put the middle of the caption area up and to the left: a
    // 100 x 30 item gives {2, 2, 94, 24}, centred on (48, 13) instead of (50, 15).
    caption = RECT{item.left + 2, item.top + 2, item.right - 6, item.bottom - 6};
}

RoundButton::RoundButton() : HotButton(KitIds().roundButton.data())
{ }

void RoundButton::GetCaptionRect(const RECT& item, RECT& caption) const
{
    caption = RECT{item.left + 1, item.top + 1, item.right - 6, item.bottom - 4};
}

DefaultButton::DefaultButton() : HotButton(KitIds().defaultButton.data())
{ }

// ---- HotIcon ----

BEGIN_MESSAGE_MAP(HotIcon, CButton)
KIT_HOVER_BUTTON_ENTRIES()
END_MESSAGE_MAP()

HotIcon::HotIcon(UINT normal, UINT disabled, UINT pressed, UINT hover)
    : m_faces{KitButtons::Fetch(normal), KitButtons::Fetch(disabled), KitButtons::Fetch(pressed),
              KitButtons::Fetch(hover)}
{ }

void HotIcon::DrawItem(DRAWITEMSTRUCT* item)
{
    KitButtons::PaintPictureFaced(*this, item, m_hover, m_faces);
}

// ---- IconButton ----

BEGIN_MESSAGE_MAP(IconButton, CButton)
KIT_HOVER_BUTTON_ENTRIES()
END_MESSAGE_MAP()

IconButton::IconButton(UINT normal, UINT disabled, UINT pressed, UINT hover, COLORREF background)
    : m_faces{KitButtons::Fetch(normal), KitButtons::Fetch(disabled), KitButtons::Fetch(pressed),
              KitButtons::Fetch(hover)},
      m_background(background)
{ }

// Call it after the text and font are set, since both are measured here. A text 60 pixels wide
// gives 32 + 60 + 2 = 94; without a DC the width is 32. Height and position stay.
void IconButton::FitWidthToText()
{
    CRect rect;
    GetWindowRect(&rect);
    rect.OffsetRect(-rect.left, -rect.top);
    int width = 32;
    if (HDC dc = ::GetDC(m_hWnd)) {
        CString text;
        GetWindowText(text);
        // A DC from GetDC does not carry the window's font, so it is selected for measuring. Null
        // means the system font, which the DC already has.
        HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT, 0, 0));
        HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
        CRect measured = rect;
        ::DrawTextW(dc, text, text.GetLength(), &measured, DT_CALCRECT | DT_SINGLELINE | DT_VCENTER);
        if (old) ::SelectObject(dc, old);
        ::ReleaseDC(m_hWnd, dc);
        width += measured.Width() + 2;
    }
    SetWindowPos(nullptr, 0, 0, width, rect.Height(), SWP_NOZORDER | SWP_NOMOVE);
}

void IconButton::DrawItem(DRAWITEMSTRUCT* item)
{
    KitButtons::PaintIconFaced(*this, item, m_hover, m_faces, m_background, 30, 32);
}

// ---- ArrowButton ----

BEGIN_MESSAGE_MAP(ArrowButton, CButton)
KIT_HOVER_BUTTON_ENTRIES()
END_MESSAGE_MAP()

ArrowButton::ArrowButton(const UINT* ids, BYTE direction) : m_direction(direction)
{
    // Twelve consecutive ids, three per set. The sets must follow the order of the Face values,
    // because DrawItem uses the face as the index.
    for (int i = 0; i < 4; ++i) m_sets[i] = KitButtons::FetchThree(ids + 3 * i);
}

void ArrowButton::DrawItem(DRAWITEMSTRUCT* item)
{
    KitButtons::PaintBuffered(item, [&](CDC& dc, const RECT& rect) {
        const Face face = KitButtons::ChooseFace(m_hover, IsWindowEnabled(), item->itemState,
                                                 [&] { return KitButtons::PointerInside(m_hWnd, rect); });
        KitButtons::DrawThree(dc, rect, m_sets[static_cast<int>(face)]);
        RECT caption{rect.left, rect.top, rect.right, rect.bottom - 2};
        // Since right and bottom stay, centred text moves by half the shift. In a 40 x 20 item the
        // area goes from {0, 0, 40, 18} to {2, 2, 40, 18}, and its centre from (20, 9) to (21,
        // 10).
        MoveForPress(caption, item->itemState, 2, 2);
        KitButtons::DrawCaption(dc, *this, caption, kCentred);
    });
}

// ---- SelectButton ----

BEGIN_MESSAGE_MAP(SelectButton, CButton)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

SelectButton::SelectButton(UINT unselected, UINT selected)
    : m_pictures{KitButtons::Fetch(unselected), KitButtons::Fetch(selected)}
{ }

BOOL SelectButton::SetSelected(bool selected)
{
    // Separate from the pressed state in ODS_SELECTED: a click does not change it here, so the
    // owner has to call this. It redraws even when the value is unchanged.
    m_selected = selected ? 1 : 0;
    KitButtons::RedrawNow(*this);
    return 1;
}

void SelectButton::DrawItem(DRAWITEMSTRUCT* item)
{
    KitButtons::PaintBuffered(
        item, [&](CDC& dc, const RECT& rect) { KitButtons::DrawStretched(dc, rect, m_pictures[m_selected ? 1 : 0]); },
        true);
}
