/*
 * Draws the item labels into a memory DC in the program's own font and colours, then copies the
 * clip area to the screen in one step. Painting reads the font, text colour and background back
 * from the control, while the selection colours come from members. Initialize needs an existing
 * window, since font, colours and image list are sent to it as messages. The derived tree also
 * installs its scroll bar painter, once, on the first size message.
 */
#include "WidgetKit/CustomTree.h"

#include "WidgetKit/KitResourceIds.h"

BEGIN_MESSAGE_MAP(CCustomTreeCtrl, CTreeCtrl)
ON_WM_PAINT()
END_MESSAGE_MAP()

CCustomTreeCtrl::CCustomTreeCtrl() : m_images(std::make_unique<CImageList>())
{
    m_images->Create(32, 32, ILC_COLOR24 | ILC_MASK, 10, 10);
}

CCustomTreeCtrl::~CCustomTreeCtrl() = default;

void CCustomTreeCtrl::AddBitmap(UINT id)
{
    // White pixels (0xFFFFFF) become the transparent part of the picture. Pictures take their
    // indices in the order of the calls, so reordering the calls changes what an item's index
    // shows.
    auto bitmap = std::make_unique<CBitmap>();
    const char* name = MAKEINTRESOURCEA(id);
    bitmap->Attach(LoadBitmapW(AfxFindResourceHandle(name, RT_BITMAP), MAKEINTRESOURCEW(id)));
    m_images->Add(bitmap.get(), 0xFFFFFF);
    m_bitmaps.push_back(std::move(bitmap));
    SetImageList(m_images.get(), TVSIL_NORMAL);
}

void CCustomTreeCtrl::SetFont(const char16_t* face, int size)
{
    // The control uses the font without owning it, so the font has to live in a member for as long
    // as the window does.
    CreateKitFont(m_font, this, face, size);
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font.m_hObject), TRUE);
}

bool CCustomTreeCtrl::IsDropTargetVisible() const
{
    // GetVisibleCount counts whole rows only; the extra one covers a row cut off at the bottom.
    // With 10 whole rows, up to 11 items are looked at.
    const UINT most = GetVisibleCount() + 1;
    HTREEITEM item = GetFirstVisibleItem();
    for (UINT i = 0; item && i < most; ++i, item = GetNextVisibleItem(item))
        if (GetItemState(item, TVIS_DROPHILITED) & TVIS_DROPHILITED) return true;
    return false;
}

void CCustomTreeCtrl::OnPaint()
{
    ControlPaint painting(*this);
    if (!painting.Ready()) return;
    CPaintDC& dc = painting.paint;
    CDC& memory = painting.memory();
    const RECT clip = painting.clip;

    const COLORREF background = GetBkColor(), ink = GetTextColor();
    const bool dropShown = IsDropTargetVisible();
    const UINT most = GetVisibleCount() + 1;
    memory.SetBkMode(OPAQUE);
    HTREEITEM item = GetFirstVisibleItem();
    for (UINT i = 0; item && i < most; ++i, item = GetNextVisibleItem(item)) {
        CFont copy;
        LOGFONTW description{};
        const auto current = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
        if (current && GetObjectW(current, sizeof description, &description)) copy.CreateFontIndirect(&description);
        const HGDIOBJ oldFont = copy.m_hObject ? memory.SelectObject(&copy) : nullptr;
        RECT label{};
        if (GetItemRect(item, &label, TRUE)) {
            memory.FillSolidRect(&label, background);
            COLORREF text = ink, back = background;
            // With A selected and B the drop target, A is drawn plain and B gets the selection
            // colours.
            const UINT state = GetItemState(item, TVIS_SELECTED | TVIS_DROPHILITED);
            // While a drop target shows, the selection loses its look.
            if (((state & TVIS_SELECTED) && !dropShown) || (!(state & TVIS_SELECTED) && (state & TVIS_DROPHILITED))) {
                text = m_selectedText;
                back = m_selectedBackground;
                memory.FillSolidRect(&label, back);
            }
            memory.SetTextColor(text);
            ::SetBkColor(memory, back);
            const CString caption = GetItemText(item);
            ExtTextOutW(memory, label.left + 2, label.top + 7, 0, nullptr, caption.GetString(),
                        static_cast<UINT>(caption.GetLength()), nullptr);
        }
        // The copy is destroyed at the end of this round, and a font still selected into a DC
        // cannot be deleted, so the old one goes back first.
        if (oldFont) memory.SelectObject(oldFont);
    }
    dc.BitBlt(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top, &memory, clip.left, clip.top,
              SRCCOPY);
}

// ---- CVarnisCustomTreeCtrl ----

BEGIN_MESSAGE_MAP(CVarnisCustomTreeCtrl, CCustomTreeCtrl)
ON_WM_SIZE()
END_MESSAGE_MAP()

bool CVarnisCustomTreeCtrl::Initialize()
{
    const KitResourceIds& ids = KitIds();
    CString face;
    face.LoadString(ids.treeFontFace);
    SetFont(face, LoadDecimalString(ids.treeFontSize, 9));
    SetTextColor(0x000000);
    SetBkColor(0xE7E7E7);
    SetSelectedTextColor(0xFFFFFF);
    SetSelectedBkColor(0xC2A534);
    for (UINT id : ids.treePictures) AddBitmap(id);
    return true;
}

void CVarnisCustomTreeCtrl::OnSize(UINT, int, int)
{
    if (!m_scrollBarsInstalled) {
        // Set before Install, so that a size message arriving during the call does not install a
        // second time.
        m_scrollBarsInstalled = 1;
        m_scrollBars.Install(this);
    }
    Default();
}
