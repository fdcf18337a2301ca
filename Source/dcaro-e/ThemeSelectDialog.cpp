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
constexpr int kMuteBox = 1032, kPreview = 1019, kThemeList = 1018, kCategoryBox = 1017;
constexpr int kPreviewLabel = 1028, kCategoryLabel = 1034;

void Fill(HDC dc, const RECT& rect, COLORREF color)
{
    HBRUSH brush = ::CreateSolidBrush(color);
    ::FillRect(dc, &rect, brush);
    ::DeleteObject(brush);
}

} // namespace

// ------------------------------------------------------------------- list

TImageFactory::Picture ThemeListCtrl::PictureOf(const ILDvdTheme& theme) const
{
    return LoadThemePicture(theme.GetThemeSamplePicture());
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

    m_list.InsertThemeColumn();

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
    m_list.AppendThemes(*category);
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
