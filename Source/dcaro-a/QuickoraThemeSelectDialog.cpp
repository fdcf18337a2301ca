#include "QuickoraThemeSelectDialog.h"

#include "QuickoraFacade.h"
#include "Stylestead/ILDvdTheme.h"
#include "Stylestead/ILThemeCategory.h"
#include "Utility/Exceptions.h"
#include "VarnisAPI.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/OffscreenDC.h"
#include "WidgetKit/RegisteredMessages.h"
#include "WidgetKit/TImageFactory.h"

namespace Varnis::Quickora {

namespace {

constexpr COLORREF kPanel = 0xF7F5F5;
constexpr int kCategoryBox = 10017, kThemeList = 10018, kPreview = 10019, kMuteBox = 10032;
constexpr int kPreviewLabel = 10009, kCategoryLabel = 10034;
const char16_t kThemeChoiceKey[] = u"Tervane\\Discaro\\1.3\\DvdTheme";
const char16_t kGeneralKey[] = u"Tervane\\Discaro\\1.3\\General";

void Fill(HDC dc, const RECT& rect, COLORREF color)
{
    HBRUSH brush = ::CreateSolidBrush(color);
    ::FillRect(dc, &rect, brush);
    ::DeleteObject(brush);
}

void SaveDword(const char16_t* key, const char16_t* name, DWORD value)
{
    VarnisAPI::SaveRegistryDword(LString(key), LString(name), value);
}

} // namespace

// ------------------------------------------------------------------- list

TImageFactory::Picture ThemeListCtrl::PictureOf(const ILDvdTheme& theme) const
{
    return TImageFactory::GetImage(theme.GetThemeSamplePicture().GetPathName());
}

// ----------------------------------------------------------------- dialog

BEGIN_MESSAGE_MAP(ThemeSelectDialog, VarnisDialog)
    ON_WM_PAINT()
    ON_CBN_SELCHANGE(kCategoryBox, OnCategoryChanged)
    ON_BN_CLICKED(kMuteBox, OnMutePressed)
    ON_REGISTERED_MESSAGE(WM_VARNIS_THEME_CATEGORY_CHANGE, OnThemeCategoryChange)
    ON_REGISTERED_MESSAGE(WM_VARNIS_THEME_SELECT, OnThemeSelect)
END_MESSAGE_MAP()

ThemeSelectDialog::ThemeSelectDialog(QuickoraFacade* facade, CWnd* parent)
    : VarnisDialog(kTemplate, parent), m_mute(false, kPanel), m_facade(facade)
{
    const UINT preview[9] = {1105, 1104, 1106, 1102, 1111, 1103, 1100, 1099, 1101};
    const UINT list[9] = {1097, 1096, 1098, 1094, 1009, 1095, 1092, 1091, 1093};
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

    SetWindowPos(nullptr, 0, 0, 549 + 2 * ::GetSystemMetrics(SM_CXEDGE),
                 328 + ::GetSystemMetrics(SM_CYCAPTION) + ::GetSystemMetrics(SM_CYEDGE),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const struct {
        int id;
        RECT rect;
    } places[] = {{kPreviewLabel, {17, 7, 107, 22}}, {kCategoryLabel, {362, 7, 532, 22}},
                  {kCategoryBox, {365, 25, 536, 42}}, {kPreview, {24, 34, 344, 274}},
                  {kThemeList, {367, 53, 534, 277}},  {kMuteBox, {17, 285, 217, 322}},
                  {IDOK, {317, 287, 427, 320}},       {IDCANCEL, {429, 287, 539, 320}}};
    for (const auto& place : places)
        if (CWnd* control = GetDlgItem(place.id)) control->MoveWindow(CRect(place.rect), TRUE);

    const LStringArray& names = m_facade->GetThemeCategoryNameList();
    for (std::uint32_t i = 0; i < names.GetCount(); ++i) m_categories.AddString(names.GetString(i).GetString());
    const unsigned active = m_facade->GetActiveThemeCategoryIndex();
    m_categories.SetCurSel(static_cast<int>(active));
    PostMessage(WM_VARNIS_THEME_CATEGORY_CHANGE, active, 0);

    m_list.InsertThemeColumn();

    DWORD mute = 0;
    if (!VarnisAPI::LoadRegistryDword(LString(kGeneralKey), LString(u"ThemePreviewMute"), mute)) mute = 0;
    m_mute.SetCheck(mute ? BST_CHECKED : BST_UNCHECKED);
    m_muted = mute == 1;

    m_openingCategory = static_cast<int>(active);
    if (ILThemeCategory* category = m_facade->GetThemeCategoryObservable(active))
        m_openingTheme = static_cast<int>(category->GetActiveThemeIndex());
    m_listBars.Install(&m_list);
    return TRUE;
}

ILThemeCategory* ThemeSelectDialog::ActiveCategory()
{
    return m_facade->GetThemeCategoryObservable(m_facade->GetActiveThemeCategoryIndex());
}

void ThemeSelectDialog::OnCategoryChanged()
{
    PostMessage(WM_VARNIS_THEME_CATEGORY_CHANGE, static_cast<WPARAM>(m_categories.GetCurSel()), 0);
}

LRESULT ThemeSelectDialog::OnThemeCategoryChange(WPARAM index, LPARAM)
{
    int chosen = static_cast<int>(index);
    if (chosen == m_shownCategory) return 0;
    m_list.SendMessage(LVM_DELETEALLITEMS, 0, 0);
    try {
        m_facade->SetActiveThemeCategoryIndex(static_cast<unsigned>(chosen));
    } catch (const ArrayIndexOutOfBoundsException&) {
        m_facade->SetActiveThemeCategoryIndex(0);
        chosen = 0;
    }
    if (ILThemeCategory* category = m_facade->GetThemeCategoryObservable(static_cast<unsigned>(chosen))) {
        const unsigned active = category->GetActiveThemeIndex();
        m_list.AppendThemes(*category);
        // The preview starts at once, as it does where the list reports the
        // selection of an inserted item (this layer's list does not).
        if (active < category->GetThemeCount()) PostMessage(WM_VARNIS_THEME_SELECT, active, 0);
    }
    m_shownCategory = chosen;
    m_currentTheme = -1;
    return 0;
}

LRESULT ThemeSelectDialog::OnThemeSelect(WPARAM index, LPARAM)
{
    const int chosen = static_cast<int>(index);
    if (chosen == m_currentTheme) return 0;
    ILThemeCategory* category = ActiveCategory();
    if (!category) return 0;
    try {
        category->SetActiveThemeIndex(static_cast<unsigned>(chosen));
    } catch (const ArrayIndexOutOfBoundsException&) {
        try {
            category->SetActiveThemeIndex(0);
        } catch (const ArrayIndexOutOfBoundsException&) {
            // An empty category: nothing to make active.
        }
        return 0;
    }
    ShowThemeInPreview(m_preview, *category->GetTheme(static_cast<unsigned>(chosen)));
    ApplyMusic();
    m_currentTheme = chosen;
    return 0;
}

void ThemeSelectDialog::ApplyMusic()
{
    StopThemeMusic();
    m_muted = m_mute.GetCheck() == BST_CHECKED;
    ILThemeCategory* category = ActiveCategory();
    if (m_muted || !category || category->GetActiveThemeIndex() >= category->GetThemeCount()) return;
    PlayThemeSampleMusic(*category->GetTheme(category->GetActiveThemeIndex()));
}

void ThemeSelectDialog::StoreChoice(unsigned category, unsigned theme)
{
    SaveDword(kThemeChoiceKey, u"SelectedCategory", category);
    SaveDword(kThemeChoiceKey, u"SelectedTheme", theme);
}

void ThemeSelectDialog::OnOK()
{
    const unsigned categoryIndex = m_facade->GetActiveThemeCategoryIndex();
    ILThemeCategory* category = m_facade->GetThemeCategoryObservable(categoryIndex);
    StoreChoice(categoryIndex, category ? category->GetActiveThemeIndex() : 0);
    SaveDword(kGeneralKey, u"ThemePreviewMute", m_muted ? 1 : 0);
    EndDialog(IDOK);
}

void ThemeSelectDialog::OnCancel()
{
    try {
        m_facade->SetActiveThemeCategoryIndex(static_cast<unsigned>(m_openingCategory));
        if (ILThemeCategory* category = m_facade->GetThemeCategoryObservable(static_cast<unsigned>(m_openingCategory)))
            category->SetActiveThemeIndex(static_cast<unsigned>(m_openingTheme));
    } catch (const ArrayIndexOutOfBoundsException&) {
        // The catalogue is the one of the opening: its indexes exist.
    }
    StoreChoice(static_cast<unsigned>(m_openingCategory), static_cast<unsigned>(m_openingTheme));
    EndDialog(IDCANCEL);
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
    DrawNinePartBitmap(memory.dc(), RECT{365, 51, 536, 279}, m_listFrame);
    memory.CopyTo(&dc, 0, 0);
}

} // namespace Varnis::Quickora
