#pragma once
// The DVD menu screen's background-music and slide-show dialogs, and the
// preview player of the music dialog.
#include <functional>
#include <string>
#include <vector>

#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"
#include "Utility/LString.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/ScrollBarPainter.h"
#include "WidgetKit/VarnisDialog.h"
#include "WidgetKit/VarnisEdit.h"
#include "WidgetKit/VarnisRadioCheck.h"

namespace Varnis {

class ILSlideShowInformation;
class MenuDialogFacade;

// The kit's list frame (a nine-part bitmap) 2 pixels outside a control.
void DrawControlFrame(CDC* dc, CWnd& dialog, UINT controlId);

// The suite's shared data folder: "data" beside the program's folder in a
// build tree, else the installation's share/discaro; "" when neither exists.
std::u16string CommonAppDataFolder();
// The files of the folder whose extension (any case) is in the list, by
// name; empty for a folder that cannot be read.
std::vector<std::u16string> ListMusicFiles(const std::u16string& folder, const LStringArray& extensions);

// Plays a music file once, in the background, through the system sound
// player; stops it when told or destroyed.
class BgmPlay {
public:
    BgmPlay() = default;
    ~BgmPlay();
    BgmPlay(const BgmPlay&) = delete;
    BgmPlay& operator=(const BgmPlay&) = delete;

    // An empty path is ignored; otherwise any sound stops and the path is kept.
    void SetFile(const LString& path);
    void Play();
    void Stop();
    void SetMute(bool mute) { m_mute = mute; }
    bool IsMute() const { return m_mute; }
    const LString& GetFile() const { return m_path; }

private:
    LString m_path;
    bool m_mute = false;
};

class SettingBGMDialog : public VarnisDialog {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT kTemplate = 669;
    enum Control : UINT { kList = 1039, kFileName = 1193, kThemeMusic = 1191, kMusicOn = 1133, kMute = 1428 };

    SettingBGMDialog(MenuDialogFacade* facade, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;

    const std::u16string& GetFolder() const { return m_folder; }
    BgmPlay& GetPlayer() { return m_player; }

protected:
    void OnOK() override;
    void OnSelectionChange();
    void OnThemeMusic();
    void OnMusicOn();
    void OnMute();
    void DrawClientBackground(CDC* dc) override;

private:
    void EnableChoice(bool on);
    void SelectByPrefix(const std::u16string& name);

    MenuDialogFacade* m_facade;
    CListBox m_list;
    VarnisScrollBarPainter m_listBars;
    VarnisEdit m_fileName;
    RoundButton m_themeMusic;
    RoundButton m_ok;
    RoundButton m_cancel;
    VarnisCheckBox m_musicOn;
    VarnisCheckBox m_mute;
    BgmPlay m_player;
    std::u16string m_folder;
};

class SettingSlideShowDialog : public VarnisDialog {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT kTemplate = 670;
    enum Control : UINT {
        kThreeSeconds = 1139,
        kFiveSeconds = 1140,
        kTenSeconds = 1141,
        kFollowMusic = 1142,
        kMusicPath = 1137,
        kTransition = 1150,
        kMusicOn = 1133,
        kBrowse = 1138,
    };
    // Applies the record through the facade that opened the dialog (the DVD
    // menu's or the still screen's); may throw.
    using Apply = std::function<void(ILSlideShowInformation&)>;
    // Asks for a music file: the filter string and the initial folder; ""
    // when nothing was chosen.
    using FileChooser = std::function<std::u16string(CWnd* owner, const std::u16string& filter,
                                                     const std::u16string& folder)>;

    SettingSlideShowDialog(ILSlideShowInformation& information, Apply apply, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    static void SetFileChooser(FileChooser chooser);

protected:
    void OnOK() override;
    void OnMusicOn();
    void OnBrowse();
    void DrawClientBackground(CDC* dc) override;

private:
    UINT CheckedRadio() const;

    ILSlideShowInformation& m_information;
    Apply m_apply;
    RoundButton m_ok;
    RoundButton m_cancel;
    VarnisRadioButton m_radios[4];
    VarnisEdit m_path;
    VarnisCheckBox m_transition;
    VarnisCheckBox m_musicOn;
    RectButton m_browse;
};

} // namespace Varnis
