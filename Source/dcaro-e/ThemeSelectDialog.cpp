#include "ThemeSelectDialog.h"

#include "StartFacade.h"
#include "Stylestead/ILThemeCategory.h"
#include "Utility/Exceptions.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/OffscreenDC.h"
#include "WidgetKit/RegisteredMessages.h"

namespace Varnis {

namespace {

constexpr COLORREF kPanel = RGB(245, 245, 247);
constexpr COLORREF kListBack = RGB(229, 229, 229);
constexpr COLORREF kText = RGB(39, 43, 64);
constexpr int kMuteBox = 1032, kPreview = 1019, kThemeList = 1018, kCategoryBox = 1017;
constexpr int kPreviewLabel = 1028, kCategoryLabel = 1034;
constexpr UINT kOwnerDrawnListView = 102; // ODT_LISTVIEW

void Fill(HDC dc, const RECT& rect, COLORREF color)
{
    HBRUSH brush = ::CreateSolidBrush(color);
    ::FillRect(dc, &rect, brush);
    ::DeleteObject(brush);
}

} // namespace

// ------------------------------------------------------------------- list

BEGIN_MESSAGE_MAP(ThemeListCtrl, CListCtrl)
    ON_NOTIFY_REFLECT_EX(LVN_ITEMCHANGING, OnItemChanging)
    ON_WM_MEASUREITEM_REFLECT()
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
END_MESSAGE_MAP()

ThemeListCtrl::ThemeListCtrl() : m_selected(BitmapFactory::GetBitmap(250)), m_other(BitmapFactory::GetBitmap(249)) { }

void ThemeListCtrl::PreSubclassWindow()
{
    CListCtrl::PreSubclassWindow();
    m_rowHeight.Create(1, kItemHeight, ILC_COLOR24, 0, 1);
    SetImageList(&m_rowHeight, LVSIL_SMALL);
    CRect window;
    GetWindowRect(&window);
    WINDOWPOS position{m_hWnd, nullptr, 0, 0, window.Width(), window.Height(),
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER};
    SendMessage(WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position));
}

BOOL ThemeListCtrl::OnItemChanging(NMHDR* header, LRESULT* result)
{
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    if ((change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED)) {
        if (CWnd* parent = GetParent()) parent->PostMessage(WM_VARNIS_THEME_SELECT, static_cast<WPARAM>(change->iItem), 0);
    }
    *result = 0;
    return FALSE;
}

BOOL ThemeListCtrl::OnEraseBkgnd(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    Fill(dc->m_hDC, client, kListBack);
    return FALSE;
}

void ThemeListCtrl::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    Fill(dc.m_hDC, client, kListBack);
    for (int i = 0; i < GetItemCount(); ++i) {
        RECT row{LVIR_BOUNDS, 0, 0, 0};
        if (!SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&row))) continue;
        if (row.bottom <= client.top || row.top >= client.bottom) continue;
        row.left = client.left;
        row.right = client.right;
        DRAWITEMSTRUCT item{};
        item.CtlType = kOwnerDrawnListView;
        item.itemID = static_cast<UINT>(i);
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = (GetItemState(i, LVIS_SELECTED) & LVIS_SELECTED) ? ODS_SELECTED : 0;
        item.hwndItem = m_hWnd;
        item.hDC = dc.m_hDC;
        item.rcItem = row;
        item.itemData = static_cast<ULONG_PTR>(GetItemData(i));
        DrawItem(&item);
    }
}

void ThemeListCtrl::DrawItem(DRAWITEMSTRUCT* item)
{
    const RECT& r = item->rcItem;
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return;
    CDC* target = CDC::FromHandle(item->hDC);
    OffscreenDC memory(target, width, height);
    if (!memory.Ready()) return;
    HDC m = memory.dc()->m_hDC;
    Fill(m, RECT{0, 0, width, height}, kListBack);
    DrawStretchedBitmap(memory.dc(), RECT{6, 0, 74, height}, (item->itemState & ODS_SELECTED) ? m_selected : m_other);
    if (const auto* theme = reinterpret_cast<const ILDvdTheme*>(item->itemData)) {
        if (TImageFactory::Picture picture = LoadThemePicture(theme->GetThemeSamplePicture()))
            picture->StretchDraw(m, 12, 6, 48, 36, SRCCOPY);
        HGDIOBJ old = nullptr;
        if (HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT, 0, 0))) old = ::SelectObject(m, font);
        ::SetBkMode(m, TRANSPARENT);
        ::SetTextColor(m, kText);
        RECT text{70, 6, width, 42};
        ::DrawTextW(m, theme->GetName().GetString(), -1, &text, DT_WORDBREAK);
        if (old) ::SelectObject(m, old);
    }
    memory.CopyTo(target, r.left, r.top);
}

// ----------------------------------------------------------------- dialog

BEGIN_MESSAGE_MAP(ThemeSelectDialog, VarnisDialog)
    ON_WM_PAINT()
    ON_WM_DESTROY()
    ON_CBN_SELCHANGE(kCategoryBox, OnCategoryChanged)
    ON_BN_CLICKED(kMuteBox, OnMutePressed)
    ON_REGISTERED_MESSAGE(WM_VARNIS_THEME_CATEGORY_CHANGE, OnThemeCategoryChange)
    ON_REGISTERED_MESSAGE(WM_VARNIS_THEME_SELECT, OnThemeSelect)
END_MESSAGE_MAP()

ThemeSelectDialog::ThemeSelectDialog(ThemeChoiceFacade* facade, CWnd* parent)
    : VarnisDialog(kTemplate, parent), m_mute(false, kPanel), m_facade(facade)
{
    const UINT preview[9] = {242, 241, 243, 239, 248, 240, 237, 236, 238};
    const UINT list[9] = {234, 233, 235, 231, 146, 232, 229, 228, 230};
    for (int i = 0; i < 9; ++i) {
        m_previewFrame[i] = BitmapFactory::GetBitmap(preview[i]);
        m_listFrame[i] = BitmapFactory::GetBitmap(list[i]);
    }
}

ThemeSelectDialog::~ThemeSelectDialog() = default;

BOOL ThemeSelectDialog::OnInitDialog()
{
    if (!VarnisDialog::OnInitDialog()) return FALSE;
    m_mute.SubclassDlgItem(kMuteBox, this);
    m_cancel.SubclassDlgItem(IDCANCEL, this);
    m_ok.SubclassDlgItem(IDOK, this);
    m_preview.SubclassDlgItem(kPreview, this);
    m_list.SubclassDlgItem(kThemeList, this);
    m_categories.SubclassDlgItem(kCategoryBox, this);

    CRect window;
    GetWindowRect(&window);
    SetWindowPos(nullptr, 0, 0, 2 * ::GetSystemMetrics(SM_CXEDGE) + 569,
                 ::GetSystemMetrics(SM_CYCAPTION) + ::GetSystemMetrics(SM_CYEDGE) + 328,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const struct {
        int id;
        RECT rect;
    } places[] = {{kPreviewLabel, {17, 7, 107, 22}}, {kCategoryLabel, {362, 7, 532, 22}},
                  {kCategoryBox, {365, 25, 556, 42}}, {kPreview, {24, 34, 344, 274}},
                  {kThemeList, {367, 53, 554, 277}},  {kMuteBox, {17, 285, 217, 322}},
                  {IDOK, {337, 287, 447, 320}},       {IDCANCEL, {449, 287, 559, 320}}};
    for (const auto& place : places)
        if (CWnd* control = GetDlgItem(place.id)) control->MoveWindow(CRect(place.rect), TRUE);

    const LStringArray& names = m_facade->GetThemeCategoryNameList();
    for (std::uint32_t i = 0; i < names.GetCount(); ++i) m_categories.AddString(names.GetString(i).GetString());
    const unsigned active = m_facade->GetActiveThemeCategoryIndex();
    m_categories.SetCurSel(static_cast<int>(active));
    PostMessage(WM_VARNIS_THEME_CATEGORY_CHANGE, active, 0);

    CRect client;
    m_list.GetClientRect(&client);
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_LEFT;
    column.cx = client.Width() - ::GetSystemMetrics(SM_CXVSCROLL);
    column.pszText = const_cast<char16_t*>(u"");
    m_list.InsertColumn(0, &column);

    const DWORD mute = LoadThemeDword(kGeneralKey, kPreviewMuteValue);
    m_mute.SetCheck(mute ? BST_CHECKED : BST_UNCHECKED);
    m_muted = mute == 1;

    m_openingCategory = active;
    if (ILThemeCategory* category = m_facade->GetThemeCategoryObservable(active))
        m_openingTheme = category->GetActiveThemeIndex();
    m_listBars.Install(&m_list);
    return TRUE;
}

ILThemeCategory* ThemeSelectDialog::ActiveCategory()
{
    return m_facade->GetThemeCategoryObservable(m_facade->GetActiveThemeCategoryIndex());
}

void ThemeSelectDialog::OnCategoryChanged()
{
    const int selected = m_categories.GetCurSel();
    PostMessage(WM_VARNIS_THEME_CATEGORY_CHANGE, static_cast<WPARAM>(selected < 0 ? 0 : selected), 0);
}

LRESULT ThemeSelectDialog::OnThemeCategoryChange(WPARAM index, LPARAM)
{
    m_list.SendMessage(LVM_DELETEALLITEMS, 0, 0);
    unsigned chosen = static_cast<unsigned>(index);
    try {
        m_facade->SetActiveThemeCategoryIndex(chosen);
    } catch (const ArrayIndexOutOfBoundsException&) {
        m_facade->SetActiveThemeCategoryIndex(0);
        chosen = 0;
    }
    ILThemeCategory* category = m_facade->GetThemeCategoryObservable(chosen);
    if (!category) return 0;
    const unsigned active = category->GetActiveThemeIndex();
    for (unsigned i = 0; i < category->GetThemeCount(); ++i) {
        ILDvdTheme* theme = category->GetTheme(i);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
        item.iItem = static_cast<int>(i);
        item.pszText = const_cast<char16_t*>(theme->GetName().GetString());
        item.lParam = reinterpret_cast<LPARAM>(theme);
        item.state = i == active ? LVIS_SELECTED : 0;
        item.stateMask = LVIS_SELECTED;
        m_list.InsertItem(&item);
    }
    // The preview starts at once, as it does where the list reports the
    // selection of an inserted item (this layer's list does not).
    if (active < category->GetThemeCount()) PostMessage(WM_VARNIS_THEME_SELECT, active, 0);
    return 0;
}

LRESULT ThemeSelectDialog::OnThemeSelect(WPARAM index, LPARAM)
{
    ILThemeCategory* category = ActiveCategory();
    if (!category) return 0;
    unsigned chosen = static_cast<unsigned>(index);
    try {
        category->SetActiveThemeIndex(chosen);
    } catch (const ArrayIndexOutOfBoundsException&) {
        chosen = 0;
        try {
            category->SetActiveThemeIndex(0);
        } catch (const ArrayIndexOutOfBoundsException&) {
            return 0;
        }
    }
    const ILDvdTheme& theme = *category->GetTheme(chosen);
    m_preview.ShowPicture(theme.GetThemeSamplePicture());
    if (m_mute.GetCheck() != BST_CHECKED && theme.HasThemeSampleBgm()) {
        StopThemeMusic();
        PlayThemeSampleMusic(theme);
    }
    ShowThemeInPreview(m_preview, theme);
    return 0;
}

void ThemeSelectDialog::OnMutePressed()
{
    StopThemeMusic();
    m_muted = m_mute.GetCheck() == BST_CHECKED;
    ILThemeCategory* category = ActiveCategory();
    if (m_muted || !category || category->GetThemeCount() == 0) return;
    PlayThemeSampleMusic(*category->GetTheme(category->GetActiveThemeIndex()));
}

void ThemeSelectDialog::OnOK()
{
    const unsigned categoryIndex = m_facade->GetActiveThemeCategoryIndex();
    SaveThemeDword(kThemeChoiceKey, kSelectedCategoryValue, categoryIndex);
    if (ILThemeCategory* category = m_facade->GetThemeCategoryObservable(categoryIndex))
        SaveThemeDword(kThemeChoiceKey, kSelectedThemeValue, category->GetActiveThemeIndex());
    SaveThemeDword(kGeneralKey, kPreviewMuteValue, m_muted ? 1 : 0);
    EndDialog(IDOK);
}

void ThemeSelectDialog::OnCancel()
{
    try {
        m_facade->SetActiveThemeCategoryIndex(m_openingCategory);
        if (ILThemeCategory* category = m_facade->GetThemeCategoryObservable(m_openingCategory))
            category->SetActiveThemeIndex(m_openingTheme);
    } catch (const ArrayIndexOutOfBoundsException&) {
        // The catalogue is the one of the opening: its indexes exist.
    }
    SaveThemeDword(kThemeChoiceKey, kSelectedCategoryValue, m_openingCategory);
    SaveThemeDword(kThemeChoiceKey, kSelectedThemeValue, m_openingTheme);
    EndDialog(IDCANCEL);
}

void ThemeSelectDialog::OnDestroy()
{
    VarnisDialog::OnDestroy();
    StopThemeMusic();
}

void ThemeSelectDialog::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    OffscreenDC memory(&dc, client.Width(), client.Height());
    if (!memory.Ready()) return;
    Fill(memory.dc()->m_hDC, client, kPanel);
    DrawNinePartBitmap(memory.dc(), RECT{15, 28, 350, 280}, m_previewFrame);
    DrawNinePartBitmap(memory.dc(), RECT{365, 51, 556, 279}, m_listFrame);
    memory.CopyTo(&dc, 0, 0);
}

} // namespace Varnis
