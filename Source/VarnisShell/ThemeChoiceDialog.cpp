/*
 * Runs a modal choice in which a pick takes effect in the theme manager at once and closing the
 * dialog stores or undoes it. A category pick arrives as a posted category message, whose handler
 * refills the list and posts a theme message for the category's active theme; a click in the list
 * posts that same theme message. Its handler makes the theme active, shows it and restarts the
 * music. m_shownCategory and m_currentTheme drop repeated messages. The look is held by reference,
 * so it must outlive the dialog.
 */
#include "VarnisShell/ThemeChoiceDialog.h"

#include "Stylestead/ILDvdTheme.h"
#include "Stylestead/ILThemeCategory.h"
#include "Utility/Exceptions.h"
#include "VarnisShell/ThemeMovieMonitor.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/OffscreenDC.h"
#include "WidgetKit/RegisteredMessages.h"

namespace Varnis {

namespace {

constexpr COLORREF kPanel = RGB(245, 245, 247);

void Fill(HDC dc, const RECT& rect, COLORREF color)
{
    HBRUSH brush = ::CreateSolidBrush(color);
    ::FillRect(dc, &rect, brush);
    ::DeleteObject(brush);
}

void SaveDword(const char16_t* key, const char16_t* name, DWORD value)
{
    SaveRegistryDword(LString(key), LString(name), value);
}

} // namespace

BEGIN_MESSAGE_MAP(ThemeChoiceDialog, VarnisDialog)
    ON_WM_PAINT()
    ON_WM_DESTROY()
    ON_REGISTERED_MESSAGE(WM_VARNIS_THEME_CATEGORY_CHANGE, OnThemeCategoryChange)
    ON_REGISTERED_MESSAGE(WM_VARNIS_THEME_SELECT, OnThemeSelect)
END_MESSAGE_MAP()

ThemeChoiceDialog::ThemeChoiceDialog(const ThemeChoiceLook& look, ThemeChoiceFacade* facade, CWnd* parent)
    : VarnisDialog(look.templateId, parent), m_look(look), m_mute(false, kPanel), m_facade(facade)
{
    for (int i = 0; i < 9; ++i) {
        m_previewFrame[i] = BitmapFactory::GetBitmap(look.previewFrame[i]);
        m_listFrame[i] = BitmapFactory::GetBitmap(look.listFrame[i]);
    }
}

ThemeChoiceDialog::~ThemeChoiceDialog() = default;

BOOL ThemeChoiceDialog::OnInitDialog()
{
    if (!VarnisDialog::OnInitDialog()) return FALSE;
    ThemeListBase& list = ThemeList();
    m_mute.SubclassDlgItem(m_look.muteBox, this);
    m_cancel.SubclassDlgItem(IDCANCEL, this);
    m_ok.SubclassDlgItem(IDOK, this);
    PreviewControl().SubclassDlgItem(m_look.preview, this);
    list.SubclassDlgItem(m_look.themeList, this);
    m_categories.SubclassDlgItem(m_look.categoryBox, this);

    // The sizes below are for the narrowest layout, with widen added in the right-hand column:
    // with widen at 20 the list spans 367 to 554 and OK starts at 337 instead of 317.
    const int w = m_look.widen;
    SetWindowPos(nullptr, 0, 0, 549 + w + 2 * ::GetSystemMetrics(SM_CXEDGE),
                 328 + ::GetSystemMetrics(SM_CYCAPTION) + ::GetSystemMetrics(SM_CYEDGE),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const struct {
        int id;
        RECT rect;
    } places[] = {{m_look.previewLabel, {17, 7, 107, 22}},  {m_look.categoryLabel, {362, 7, 532, 22}},
                  {m_look.categoryBox, {365, 25, 536 + w, 42}}, {m_look.preview, {24, 34, 344, 274}},
                  {m_look.themeList, {367, 53, 534 + w, 277}},  {m_look.muteBox, {17, 285, 217, 322}},
                  {IDOK, {317 + w, 287, 427 + w, 320}},         {IDCANCEL, {429 + w, 287, 539 + w, 320}}};
    for (const auto& place : places)
        if (CWnd* control = GetDlgItem(place.id)) control->MoveWindow(CRect(place.rect), TRUE);

    // Added in catalogue order, because OnCategoryChanged takes the position in the box as the
    // category index.
    const LStringArray& names = m_facade->GetThemeCategoryNameList();
    for (std::uint32_t i = 0; i < names.GetCount(); ++i) m_categories.AddString(names.GetString(i).GetString());
    const unsigned active = m_facade->GetActiveThemeCategoryIndex();
    m_categories.SetCurSel(static_cast<int>(active));
    // Posted rather than called, so the list is filled after this method has returned, when the
    // column inserted below exists. m_shownCategory is still -1 then, so the first message is not
    // taken for a repeat.
    PostMessage(WM_VARNIS_THEME_CATEGORY_CHANGE, active, 0);

    list.InsertThemeColumn();

    DWORD mute = 0;
    if (!LoadRegistryDword(LString(kGeneralKey), LString(kPreviewMuteValue), mute)) mute = 0;
    m_mute.SetCheck(mute ? BST_CHECKED : BST_UNCHECKED);
    m_muted = mute == 1;

    m_openingCategory = static_cast<int>(active);
    if (ILThemeCategory* category = m_facade->GetThemeCategoryObservable(active))
        m_openingTheme = static_cast<int>(category->GetActiveThemeIndex());
    m_listBars.Install(&list);
    return TRUE;
}

ILThemeCategory* ThemeChoiceDialog::ActiveCategory()
{
    return m_facade->GetThemeCategoryObservable(m_facade->GetActiveThemeCategoryIndex());
}

void ThemeChoiceDialog::OnCategoryChanged()
{
    const int selected = m_categories.GetCurSel();
    PostMessage(WM_VARNIS_THEME_CATEGORY_CHANGE, static_cast<WPARAM>(selected < 0 ? 0 : selected), 0);
}

LRESULT ThemeChoiceDialog::OnThemeCategoryChange(WPARAM index, LPARAM)
{
    int chosen = static_cast<int>(index);
    if (chosen == m_shownCategory) return 0;
    // Cleared before the switch, as the rows still carry pointers to the themes of the former
    // category.
    ThemeList().SendMessage(LVM_DELETEALLITEMS, 0, 0);
    try {
        m_facade->SetActiveThemeCategoryIndex(static_cast<unsigned>(chosen));
    } catch (const ArrayIndexOutOfBoundsException&) {
        m_facade->SetActiveThemeCategoryIndex(0);
        // m_shownCategory has to record the category really shown, not the index asked for.
        chosen = 0;
    }
    if (ILThemeCategory* category = m_facade->GetThemeCategoryObservable(static_cast<unsigned>(chosen))) {
        const unsigned active = category->GetActiveThemeIndex();
        ThemeList().AppendThemes(*category);
        // The preview starts at once, as it does where the list reports the
        // selection of an inserted item (this layer's list does not).
        if (active < category->GetThemeCount()) PostMessage(WM_VARNIS_THEME_SELECT, active, 0);
    }
    m_shownCategory = chosen;
    // Theme indexes repeat between categories: after theme 2 of one category, theme 2 of the next
    // would be dropped as a repeat by OnThemeSelect without this reset. The message posted above
    // is handled after it.
    m_currentTheme = -1;
    return 0;
}

LRESULT ThemeChoiceDialog::OnThemeSelect(WPARAM index, LPARAM)
{
    const int chosen = static_cast<int>(index);
    // Choosing the current theme again neither shows it anew nor restarts its music.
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
    ShowTheme(*category->GetTheme(static_cast<unsigned>(chosen)));
    ApplyMusic();
    m_currentTheme = chosen;
    return 0;
}

void ThemeChoiceDialog::ApplyMusic()
{
    // Stopped before the mute box is looked at, so checking the box silences what plays. m_muted
    // is refreshed here and is what OnOK stores.
    StopThemeMusic();
    m_muted = m_mute.GetCheck() == BST_CHECKED;
    ILThemeCategory* category = ActiveCategory();
    // An empty category has no theme even at index 0, so the index is compared with the count
    // before GetTheme.
    if (m_muted || !category || category->GetActiveThemeIndex() >= category->GetThemeCount()) return;
    PlayThemeSampleMusic(*category->GetTheme(category->GetActiveThemeIndex()));
}

void ThemeChoiceDialog::StoreChoice(unsigned category, unsigned theme)
{
    SaveDword(kThemeChoiceKey, kSelectedCategoryValue, category);
    SaveDword(kThemeChoiceKey, kSelectedThemeValue, theme);
}

void ThemeChoiceDialog::OnOK()
{
    // Read back from the manager rather than from the controls, since the choice is already active
    // there.
    const unsigned categoryIndex = m_facade->GetActiveThemeCategoryIndex();
    ILThemeCategory* category = m_facade->GetThemeCategoryObservable(categoryIndex);
    StoreChoice(categoryIndex, category ? category->GetActiveThemeIndex() : 0);
    SaveDword(kGeneralKey, kPreviewMuteValue, m_muted ? 1 : 0);
    EndDialog(IDOK);
}

void ThemeChoiceDialog::OnCancel()
{
    try {
        m_facade->SetActiveThemeCategoryIndex(static_cast<unsigned>(m_openingCategory));
        // m_openingTheme counts within the opening category, so it is set on that category and not
        // on the one shown last.
        if (ILThemeCategory* category = m_facade->GetThemeCategoryObservable(static_cast<unsigned>(m_openingCategory)))
            category->SetActiveThemeIndex(static_cast<unsigned>(m_openingTheme));
    } catch (const ArrayIndexOutOfBoundsException&) {
        // The catalogue is the one of the opening: its indexes exist.
    }
    // Written on Cancel too, so that the stored choice agrees with the restored one. The mute
    // switch is not written here.
    StoreChoice(static_cast<unsigned>(m_openingCategory), static_cast<unsigned>(m_openingTheme));
    EndDialog(IDCANCEL);
}

void ThemeChoiceDialog::OnDestroy()
{
    VarnisDialog::OnDestroy();
    if (!m_look.musicOutlivesDialog) StopThemeMusic();
}

void ThemeChoiceDialog::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    OffscreenDC memory(&dc, client.Width(), client.Height());
    if (!memory.Ready()) return;
    Fill(memory.dc()->m_hDC, client, kPanel);
    // The frames lie around the controls placed in OnInitDialog: the list frame leaves 2 pixels on
    // each side of the list, the preview frame 9 to the left of the preview and 6 on its other
    // sides. A control that moves needs its frame moved too.
    DrawNinePartBitmap(memory.dc(), RECT{15, 28, 350, 280}, m_previewFrame);
    DrawNinePartBitmap(memory.dc(), RECT{365, 51, 536 + m_look.widen, 279}, m_listFrame);
    memory.CopyTo(&dc, 0, 0);
}

} // namespace Varnis
