/*
 * Fills two dialogs from stored settings, keeps their controls consistent with each other, and
 * writes the choices back on OK. The music dialog lists the playable files of one folder and
 * previews the selected one through its BgmPlay member; OnSelectionChange is the common path from
 * a selection to the edit and the sound. The slide-show dialog edits a record it holds by
 * reference and hands it to the m_apply callback, closing only if that does not throw. Both find
 * their folder through registryFolder, which joins a registry value to the shared data folder.
 */
#include "MenuSettingsDialogs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <utility>

#include "VarnisShell/AppHelpers.h"
#include "Authorly/ILAuthorlyInformation.h"
#include "Base/Utf8.h"
#include "MenuDialogFacade.h"
#include "MenuScreenBoxes.h"
#include "MenuScreenIds.h"
#include "MenuScreenRules.h"
#include "Sound/Sound.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/KitResourceIds.h"
#include "WidgetKit/OffscreenDC.h"
#include "WidgetKit/SmallDialogs.h"

namespace Varnis {

namespace {

constexpr const char16_t* kGeneralKey = u"Tervane\\Discaro\\1.3\\General";
constexpr char16_t kSeparator = u'/';

// Changes A to Z only and leaves other characters as they are, so the result does not depend on
// the locale.
std::u16string lowerAscii(std::u16string text)
{
    for (char16_t& c : text) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
}

} // namespace

void DrawControlFrame(CDC* dc, CWnd& dialog, UINT controlId)
{
    CWnd* control = dialog.GetDlgItem(static_cast<int>(controlId));
    if (control == nullptr) return;
    RECT rect{};
    control->GetWindowRect(&rect);
    dialog.ScreenToClient(&rect);
    // The controls report screen coordinates, hence the conversion before this. A control at
    // 10..50 gets a frame at 8..52.
    rect = {rect.left - 2, rect.top - 2, rect.right + 2, rect.bottom + 2};
    CBitmap* parts[9];
    const auto& ids = KitIds().frame;
    for (std::size_t i = 0; i < 9; ++i) parts[i] = BitmapFactory::GetBitmap(ids[i]);
    DrawNinePartBitmap(dc, rect, parts);
}

namespace {

CString listText(CListBox& list, int index)
{
    // LB_GETTEXTLEN does not count the terminator; LB_GETTEXT writes one as well, which lands on
    // the string's own closing null.
    std::u16string text(static_cast<std::size_t>(list.SendMessage(LB_GETTEXTLEN, index, 0)), u'\0');
    list.SendMessage(LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    return CString(text);
}

std::u16string registryFolder(const char16_t* name)
{
    LString value;
    if (!LoadRegistryString(kGeneralKey, name, value)) return {};
    // The value is appended as it stands, with no separator put in between. A missing value gives
    // "", which ListMusicFiles answers with an empty list.
    return CommonAppDataFolder() + std::u16string(value.GetString());
}

std::u16string defaultChooser(CWnd* owner, const std::u16string&, const std::u16string& folder)
{
    // The windowing layer has no common file dialog: the path is typed,
    // starting from the music folder.
    TextInputDialog input(CString(folder.empty() ? folder : folder + kSeparator), 0, owner);
    return input.DoModal() == IDOK ? input.GetText().Str() : std::u16string();
}

// The one chooser shared by all slide-show dialogs. While it is empty, OnBrowse falls back to
// defaultChooser.
SettingSlideShowDialog::FileChooser& chooser()
{
    static SettingSlideShowDialog::FileChooser installed;
    return installed;
}

} // namespace

std::u16string CommonAppDataFolder()
{
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink does not terminate the buffer, so the path is built from the returned length.
    if (length <= 0) return {};
    const std::filesystem::path program(std::string(buffer, static_cast<std::size_t>(length)));
    // Two steps up: /x/bin/program gives /x, and the candidates are then /x/data and
    // /x/share/discaro, tried in that order.
    const std::filesystem::path root = program.parent_path().parent_path();
    std::error_code error;
    for (const std::filesystem::path& candidate : {root / "data", root / "share" / "discaro"}) {
        // The error_code overload keeps a candidate that cannot be examined from throwing; it
        // merely counts as not found.
        if (std::filesystem::is_directory(candidate, error)) {
            return Discaro::Text::Utf8ToUtf16(candidate.string());
        }
    }
    return {};
}

std::vector<std::u16string> ListMusicFiles(const std::u16string& folder, const LStringArray& extensions)
{
    std::vector<std::u16string> names;
    if (folder.empty()) return names;
    std::error_code error;
    std::filesystem::directory_iterator entries(Discaro::Text::Utf16ToUtf8(folder, U'\uFFFD'), error);
    if (error) return names;
    for (const auto& entry : entries) {
        if (!entry.is_regular_file(error)) continue;
        const std::u16string name = Discaro::Text::Utf8ToUtf16(entry.path().filename().string());
        // The text after the last dot counts, so "a.b.MP3" is compared as "mp3". A name without a
        // dot is left out.
        const std::size_t dot = name.rfind(u'.');
        if (dot == std::u16string::npos) continue;
        const std::u16string extension = lowerAscii(name.substr(dot + 1));
        for (std::uint32_t i = 0; i < extensions.GetCount(); ++i) {
            if (lowerAscii(extensions.GetString(i).GetString()) == extension) {
                names.push_back(name);
                // Stops at the first match, so a file is listed once even if the list repeats an
                // extension.
                break;
            }
        }
    }
    // Directory order is unspecified. The sort goes by code unit, which puts capitals before small
    // ASCII letters.
    std::sort(names.begin(), names.end());
    return names;
}

// --- BgmPlay ---------------------------------------------------------------

BgmPlay::~BgmPlay()
{
    Stop();
}

// The path is kept even while muted, so that a later Play after unmuting has something to start.
void BgmPlay::SetFile(const LString& path)
{
    if (path.IsEmpty()) return;
    Stop();
    m_path = path;
}

void BgmPlay::Play()
{
    if (m_mute || m_path.IsEmpty()) return;
    Discaro::Sound::PlaySound(m_path.GetString(), Discaro::Sound::kSoundFile | Discaro::Sound::kSoundAsync);
}

void BgmPlay::Stop()
{
    // A null name ends the sound now playing; it is not tied to m_path.
    Discaro::Sound::PlaySound(nullptr, 0);
}

// --- SettingBGMDialog ------------------------------------------------------

BEGIN_MESSAGE_MAP(SettingBGMDialog, VarnisDialog)
ON_LBN_SELCHANGE(SettingBGMDialog::kList, OnSelectionChange)
ON_BN_CLICKED(SettingBGMDialog::kThemeMusic, OnThemeMusic)
ON_BN_CLICKED(SettingBGMDialog::kMusicOn, OnMusicOn)
ON_BN_CLICKED(SettingBGMDialog::kMute, OnMute)
END_MESSAGE_MAP()

SettingBGMDialog::SettingBGMDialog(MenuDialogFacade* facade, CWnd* parent)
    : VarnisDialog(kTemplate, parent), m_facade(facade)
{
}

BOOL SettingBGMDialog::OnInitDialog()
{
    // The base class goes first, and the controls must be attached to their members before
    // anything below uses them.
    if (!VarnisDialog::OnInitDialog()) return FALSE;
    m_list.SubclassDlgItem(kList, this);
    m_fileName.SubclassDlgItem(kFileName, this);
    m_themeMusic.SubclassDlgItem(kThemeMusic, this);
    m_ok.SubclassDlgItem(IDOK, this);
    m_cancel.SubclassDlgItem(IDCANCEL, this);
    m_musicOn.SubclassDlgItem(kMusicOn, this);
    m_mute.SubclassDlgItem(kMute, this);
    m_listBars.Install(&m_list);

    RECT rect{};
    m_list.GetWindowRect(&rect);
    ScreenToClient(&rect);
    // Shrinks the list by 2 pixels on each side, so that the frame DrawControlFrame puts 2 pixels
    // outside it fills the list's original rectangle.
    m_list.MoveWindow(RECT{rect.left + 2, rect.top + 2, rect.right - 2, rect.bottom - 2});

    m_folder = registryFolder(u"MusicShortPath");
    for (const std::u16string& name : ListMusicFiles(m_folder, GetAudioExtensionList())) {
        m_list.AddString(name.c_str());
    }

    const std::u16string current = m_facade->GetMenuCurrentBgmFile().GetString();
    const std::size_t slash = current.rfind(kSeparator);
    // Only the part after the last separator is compared with the list, whose entries are bare
    // file names. A path without a separator is used whole.
    const std::u16string currentName = slash == std::u16string::npos ? current : current.substr(slash + 1);
    SelectByPrefix(currentName);
    m_fileName.SetWindowText(currentName.c_str());

    if (m_facade->IsMenuBgmEnabled()) {
        m_musicOn.SetCheck(BST_CHECKED);
    } else {
        EnableChoice(false);
    }
    const bool muted = m_facade->IsThemeBgmMuteOn();
    // Must come before OnSelectionChange below, which starts playback: a player not yet muted
    // would sound as the dialog opens.
    m_player.SetMute(muted);
    m_mute.SetCheck(muted ? BST_CHECKED : BST_UNCHECKED);
    OnSelectionChange();
    return TRUE;
}

// Selects the first entry that begins with the name. If none does, the selection stays as it was.
void SettingBGMDialog::SelectByPrefix(const std::u16string& name)
{
    // An empty name is a prefix of every entry and would select the first one.
    if (name.empty()) return;
    for (int i = 0; i < m_list.GetCount(); ++i) {
        const CString entry = listText(m_list, i);
        if (entry.Str().compare(0, name.size(), name) == 0) {
            m_list.SetCurSel(i);
            return;
        }
    }
}

void SettingBGMDialog::EnableChoice(bool on)
{
    m_fileName.EnableWindow(on);
    m_list.EnableWindow(on);
    m_themeMusic.EnableWindow(on);
}

void SettingBGMDialog::OnSelectionChange()
{
    // With nothing selected (the current music is not in the folder) the
    // edit keeps its name and nothing plays.
    const int selected = m_list.GetCurSel();
    if (selected < 0) return;
    const CString name = listText(m_list, selected);
    m_fileName.SetWindowText(name);
    // SetFile stops the previous sound before Play starts the new one. When muted, Play does
    // nothing but the path is still remembered.
    m_player.SetFile(LString(m_folder + kSeparator + name.Str()));
    m_player.Play();
}

void SettingBGMDialog::OnThemeMusic()
{
    const std::u16string theme = m_facade->GetMenuDefaultBgmFile().GetString();
    const std::size_t slash = theme.rfind(kSeparator);
    SelectByPrefix(slash == std::u16string::npos ? theme : theme.substr(slash + 1));
    // Selecting an item from code sends no LBN_SELCHANGE, so the handler is called directly to
    // update the edit and the player.
    OnSelectionChange();
}

void SettingBGMDialog::OnMusicOn()
{
    const bool on = m_musicOn.GetCheck() == BST_CHECKED;
    // The edit's enabled state serves as the record of the last setting; EnableChoice runs only
    // when the check box differs from it.
    if (on != static_cast<bool>(m_fileName.IsWindowEnabled())) {
        EnableChoice(on);
    }
}

void SettingBGMDialog::OnMute()
{
    if (m_mute.GetCheck() == BST_CHECKED) {
        m_player.Stop();
        m_player.SetMute(true);
    } else {
        m_player.SetMute(false);
        // Starts the remembered file from its beginning; with no file set yet, Play returns at
        // once.
        m_player.Play();
    }
}

void SettingBGMDialog::OnOK()
{
    m_facade->SetMenuBgmEnabled(m_musicOn.GetCheck() == BST_CHECKED);
    // Without a selection the current music stays: folder + "/" alone is no file.
    const int selected = m_list.GetCurSel();
    if (selected >= 0) {
        const CString name = listText(m_list, selected);
        m_facade->CreateBGM(LString(m_folder + kSeparator + name.Str()));
    }
    if (m_mute.GetCheck() == BST_CHECKED) {
        m_facade->ThemeBgmMuteOn();
    } else {
        m_facade->ThemeBgmMuteOff();
    }
    // Comes last because it closes the dialog, and the controls are read above.
    VarnisDialog::OnOK();
}

void SettingBGMDialog::DrawClientBackground(CDC* dc)
{
    VarnisDialog::DrawClientBackground(dc);
    // The frame follows the background, which would otherwise paint over it.
    DrawControlFrame(dc, *this, kList);
}

// --- SettingSlideShowDialog ------------------------------------------------

BEGIN_MESSAGE_MAP(SettingSlideShowDialog, VarnisDialog)
ON_BN_CLICKED(SettingSlideShowDialog::kMusicOn, OnMusicOn)
ON_BN_CLICKED(SettingSlideShowDialog::kBrowse, OnBrowse)
END_MESSAGE_MAP()

namespace {
// Same order as m_radios. Other methods rely on the positions: index 1 is five seconds and index 3
// follows the music.
constexpr UINT kRadioIds[4] = {SettingSlideShowDialog::kThreeSeconds, SettingSlideShowDialog::kFiveSeconds,
                               SettingSlideShowDialog::kTenSeconds, SettingSlideShowDialog::kFollowMusic};
}

SettingSlideShowDialog::SettingSlideShowDialog(ILSlideShowInformation& information, Apply apply, CWnd* parent)
    : VarnisDialog(kTemplate, parent), m_information(information), m_apply(std::move(apply))
{
}

void SettingSlideShowDialog::SetFileChooser(FileChooser installed)
{
    chooser() = std::move(installed);
}

BOOL SettingSlideShowDialog::OnInitDialog()
{
    if (!VarnisDialog::OnInitDialog()) return FALSE;
    m_ok.SubclassDlgItem(IDOK, this);
    m_cancel.SubclassDlgItem(IDCANCEL, this);
    for (int i = 0; i < 4; ++i) m_radios[i].SubclassDlgItem(kRadioIds[i], this);
    m_path.SubclassDlgItem(kMusicPath, this);
    m_transition.SubclassDlgItem(kTransition, this);
    m_musicOn.SubclassDlgItem(kMusicOn, this);
    m_browse.SubclassDlgItem(kBrowse, this);

    const UINT radio = MenuScreenRules::RadioOfPlayTime(m_information.GetPlayTime());
    // A time without a radio, such as 4000, gives 0 and leaves all four unchecked. OnOK then
    // stores 5000 unless one is chosen.
    for (int i = 0; i < 4; ++i) m_radios[i].SetCheck(kRadioIds[i] == radio ? BST_CHECKED : BST_UNCHECKED);
    if (m_information.IsUseBgm()) {
        m_musicOn.SetCheck(BST_CHECKED);
    } else {
        // Following the music makes no sense without music, so this radio is disabled along with
        // the path and the browse button.
        m_radios[3].EnableWindow(FALSE);
        m_path.EnableWindow(FALSE);
        m_browse.EnableWindow(FALSE);
    }
    m_path.SetWindowText(m_information.GetBgmFile().GetString());
    m_transition.SetCheck(m_information.GetTransition() != 0 ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

UINT SettingSlideShowDialog::CheckedRadio() const
{
    for (int i = 0; i < 4; ++i) {
        if (m_radios[i].GetCheck() == BST_CHECKED) return kRadioIds[i];
    }
    return 0;
}

void SettingSlideShowDialog::OnMusicOn()
{
    const bool on = m_musicOn.GetCheck() == BST_CHECKED;
    // The browse button's enabled state tells the last setting; nothing is done when it already
    // agrees.
    if (on == static_cast<bool>(m_browse.IsWindowEnabled())) return;
    // The follow-music radio is about to be disabled, so a check on it moves to five seconds
    // rather than staying on a choice that is no longer offered.
    if (!on && m_radios[3].GetCheck() == BST_CHECKED) {
        m_radios[3].SetCheck(BST_UNCHECKED);
        m_radios[1].SetCheck(BST_CHECKED);
    }
    m_radios[3].EnableWindow(on);
    m_path.EnableWindow(on);
    m_browse.EnableWindow(on);
}

void SettingSlideShowDialog::OnBrowse()
{
    CString filter;
    filter.LoadString(MenuScreenIds::kMusicFileFilter);
    const std::u16string folder = registryFolder(u"MusicLongPath");
    // The conditional yields a temporary in either case, a copy of the installed chooser or a
    // wrapped default; binding it to a const reference keeps it alive until the function returns.
    const FileChooser& choose = chooser() ? chooser() : FileChooser(defaultChooser);
    const std::u16string chosen = choose(this, filter.Str(), folder);
    // An empty answer means nothing was chosen and leaves the edit's path in place.
    if (!chosen.empty()) m_path.SetWindowText(chosen.c_str());
}

void SettingSlideShowDialog::OnOK()
{
    CString path;
    m_path.GetWindowText(path);
    // The record is filled before m_apply is called, so it already holds the new values if that
    // throws.
    m_information.SetPlayTime(MenuScreenRules::PlayTimeOfRadio(CheckedRadio()));
    m_information.SetUseBgm(m_musicOn.GetCheck() == BST_CHECKED);
    m_information.SetBgmFile(LString(path.Str()));
    m_information.SetTransition(m_transition.GetCheck() == BST_CHECKED ? 1 : 0);
    try {
        m_apply(m_information);
    } catch (...) {
        if (!path.IsEmpty()) {
            CString text;
            text.LoadString(MenuScreenIds::kSlideShowMusicRefused);
            text += u"\n\n";
            text += path;
            MenuScreenBoxes::Show(MenuScreenBoxes::Kind::Information, MenuScreenIds::kSlideShowMusicRefused, this,
                                  text.Str());
        } else {
            MenuScreenBoxes::Show(MenuScreenBoxes::Kind::Warning, MenuScreenIds::kSlideShowNotApplied, this);
        }
        // Skips the base OnOK, so the dialog stays open and the settings can be changed and tried
        // again.
        return;
    }
    VarnisDialog::OnOK();
}

void SettingSlideShowDialog::DrawClientBackground(CDC* dc)
{
    VarnisDialog::DrawClientBackground(dc);
}

} // namespace Varnis
