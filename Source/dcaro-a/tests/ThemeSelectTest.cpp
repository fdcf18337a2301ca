// The theme selection dialog, opened by the control panel's theme button
// over the real theme manager and the build's themes (category 0: two still
// themes with music; category 1: one motion theme): its size, what it
// shows on opening, the choices it keeps or restores in the manager and the
// store, the list's item height, the music and the preview, and its
// reviewed picture.
#include <string>
#include <vector>

#include "QuickoraFixture.h"
#include "Sound/Sound.h"
#include "Stylestead/ILDvdTheme.h"
#include "Stylestead/ILThemeCategory.h"
#include "User/UserBackend.h"
#include "WidgetKit/RegisteredMessages.h"
#include "dcaro-a/QuickoraMessages.h"
#include "dcaro-a/QuickoraThemeDialog.h"
#include "dcaro-a/QuickoraThemeSelectDialog.h"

namespace DcaroATest {
namespace {

using namespace Varnis;
using Varnis::Quickora::ThemeSelectDialog;
namespace U = Discaro::User;

const char16_t kThemeChoice[] = u"Software\\Tervane\\Discaro\\1.3\\DvdTheme";

class QuickoraPanelsThemeSelection : public QuickoraTest {
protected:
    void SetUp() override
    {
        QuickoraTest::SetUp();
        PointAtBuiltThemes();
    }
    void TearDown() override
    {
        U::ClearScript();
        QuickoraTest::TearDown();
        Discaro::Sound::PlaySound(nullptr, 0);
    }
    void StartProgram()
    {
        ASSERT_TRUE(StartOverThemes({u"/NOCHECK"}));
        Pump();
        ASSERT_NE(View(), nullptr);
    }
    // Presses the panel's theme button; `inside` gets the dialog once its
    // posted messages are handled and answers the button that ends it.
    void RunDialog(const std::function<UINT(ThemeSelectDialog&)>& inside)
    {
        QuickoraThemeDialog& panel = View()->ControlPanel();
        U::ScriptCall([inside] {
            auto* dialog = dynamic_cast<ThemeSelectDialog*>(CWnd::FromHandle(::GetActiveWindow()));
            ASSERT_NE(dialog, nullptr);
            const UINT end = inside(*dialog);
            dialog->SendMessage(WM_COMMAND, end, 0);
        });
        panel.SendMessage(WM_COMMAND, MAKEWPARAM(10001, BN_CLICKED),
                          reinterpret_cast<LPARAM>(panel.Control(10001)->m_hWnd));
    }
    // Sends the dialog a registered message and lets what it posts run.
    static void Send(ThemeSelectDialog& dialog, UINT message, WPARAM index)
    {
        dialog.SendMessage(message, index, 0);
        MSG m;
        while (PeekMessageW(&m, dialog.m_hWnd, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    ILDvdThemeManager& Themes() { return *themesHub->GetThemeManager(); }
    std::optional<std::uint32_t> Choice(const char16_t* name)
    {
        return SettingsTest::GetDword(hives->User(), kThemeChoice, name);
    }
    static std::vector<std::u16string> Names(ThemeSelectDialog& dialog)
    {
        std::vector<std::u16string> names;
        for (int i = 0; i < dialog.GetList().GetItemCount(); ++i)
            names.emplace_back(dialog.GetList().GetItemText(i, 0).GetString());
        return names;
    }
    static int Selected(ThemeSelectDialog& dialog)
    {
        for (int i = 0; i < dialog.GetList().GetItemCount(); ++i)
            if (dialog.GetList().GetItemState(i, LVIS_SELECTED) & LVIS_SELECTED) return i;
        return -1;
    }
    std::u16string Music(unsigned category, unsigned theme)
    {
        return Themes().GetThemeCategory(category)->GetTheme(theme)->GetThemeSampleBgm().GetPathName().GetString();
    }
};

TEST_F(QuickoraPanelsThemeSelection, ACamcorderRunEndsTheSelectionSilencesTheThemeAndBringsItBackAfterwards)
{
    StartProgram();
    HWND selection = nullptr;
    bool selectionShownAtStart = true;
    std::vector<std::u16string> soundAtStart, afterRun;
    Manager().OnCommand("Start", [&] {
        selectionShownAtStart = ::IsWindowVisible(selection);
        soundAtStart = SoundCalls();
    });
    RunDialog([&](ThemeSelectDialog& dialog) {
        selection = dialog.m_hWnd;
        Send(dialog, WM_VARNIS_THEME_SELECT, 1);
        Discaro::Sound::ClearSoundEvents();
        // The run is aborted once the progress dialog listens.
        U::ScriptWait(1000);
        U::ScriptCall([this] {
            Manager().NotifyResult(5);
            Manager().NotifyResult(1);
        });
        // The camcorder asks for a run while the person is choosing.
        View()->SendMessage(WM_VARNISQUICKORA_START, 0, 0);
        afterRun = SoundCalls();
        return UINT(IDCANCEL);
    });
    EXPECT_FALSE(selectionShownAtStart);
    // Silent while the run went on, the theme's music again after it.
    EXPECT_EQ(soundAtStart, std::vector<std::u16string>{u""});
    ASSERT_FALSE(afterRun.empty());
    EXPECT_EQ(afterRun.back(), Music(0, 1));
}

TEST_F(QuickoraPanelsThemeSelection, ItOpensAtItsSizeOnTheStoredCategoryWithTheActiveThemeSelected)
{
    SettingsTest::PutDword(hives->User(), kThemeChoice, u"SelectedCategory", 0);
    SettingsTest::PutDword(hives->User(), kThemeChoice, u"SelectedTheme", 1);
    StartProgram();
    RunDialog([&](ThemeSelectDialog& dialog) {
        CRect window;
        dialog.GetWindowRect(&window);
        EXPECT_EQ(window.Width(), 549 + 2 * ::GetSystemMetrics(SM_CXEDGE));
        EXPECT_EQ(window.Height(), 328 + ::GetSystemMetrics(SM_CYCAPTION) + ::GetSystemMetrics(SM_CYEDGE));
        EXPECT_EQ(dialog.GetCategoryBox().GetCurSel(), 0);
        EXPECT_EQ(dialog.GetShownCategory(), 0);
        EXPECT_EQ(Names(dialog), (std::vector<std::u16string>{u"Harbour", u"Meadow"}));
        EXPECT_EQ(Selected(dialog), 1);
        EXPECT_EQ(dialog.GetCurrentTheme(), 1);
        // The rows are 56 high: the second starts 56 below the first.
        RECT first{LVIR_BOUNDS, 0, 0, 0}, second{LVIR_BOUNDS, 0, 0, 0};
        dialog.GetList().SendMessage(LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
        dialog.GetList().SendMessage(LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
        EXPECT_EQ(second.top - first.top, 56);
        // The column fills the list's client less a scroll bar.
        CRect client;
        dialog.GetList().GetClientRect(&client);
        EXPECT_EQ(dialog.GetList().GetColumnWidth(0), client.Width() - ::GetSystemMetrics(SM_CXVSCROLL));
        return UINT(IDCANCEL);
    });
}

TEST_F(QuickoraPanelsThemeSelection, OkKeepsTheChoiceAndCancelRestoresTheOpeningOne)
{
    struct Case {
        UINT end;
        unsigned category, theme; // active and stored afterwards
        std::uint32_t mute; // stored: checking mute is kept by OK only
    } const cases[] = {{IDOK, 1, 0, 1}, {IDCANCEL, 0, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        NewApp();
        SetGeneralDword(u"ThemePreviewMute", 0);
        SettingsTest::PutDword(hives->User(), kThemeChoice, u"SelectedCategory", 0);
        SettingsTest::PutDword(hives->User(), kThemeChoice, u"SelectedTheme", 1);
        StartProgram();
        RunDialog([&](ThemeSelectDialog& dialog) {
            Send(dialog, WM_VARNIS_THEME_CATEGORY_CHANGE, 1);
            EXPECT_EQ(Names(dialog), std::vector<std::u16string>{u"Aurora"});
            Send(dialog, WM_VARNIS_THEME_SELECT, 0);
            dialog.GetMuteBox().SetCheck(BST_CHECKED);
            dialog.SendMessage(WM_COMMAND, MAKEWPARAM(10032, BN_CLICKED), 0);
            // Chosen is active at once.
            EXPECT_EQ(Themes().GetActiveThemeCategoryIndex(), 1u);
            return c.end;
        });
        EXPECT_EQ(Themes().GetActiveThemeCategoryIndex(), c.category);
        EXPECT_EQ(Themes().GetThemeCategory(c.category)->GetActiveThemeIndex(), c.theme);
        EXPECT_EQ(Choice(u"SelectedCategory"), c.category);
        EXPECT_EQ(Choice(u"SelectedTheme"), c.theme);
        EXPECT_EQ(GeneralDword(u"ThemePreviewMute"), c.mute);
        EXPECT_EQ(View()->ControlPanel().GetMuteBox().GetCheck() == BST_CHECKED, c.mute == 1);
        Close();
    }
}

TEST_F(QuickoraPanelsThemeSelection, TheShownCategoryIsNotRebuiltAndBadIndexesFallBackToTheFirst)
{
    StartProgram();
    RunDialog([&](ThemeSelectDialog& dialog) {
        // A marker on the first row survives choosing the same category.
        dialog.GetList().SetItemText(0, 0, u"marked");
        Send(dialog, WM_VARNIS_THEME_CATEGORY_CHANGE, 0);
        EXPECT_EQ(Names(dialog).front(), u"marked");
        // A category out of range shows the first.
        Send(dialog, WM_VARNIS_THEME_CATEGORY_CHANGE, 1);
        Send(dialog, WM_VARNIS_THEME_CATEGORY_CHANGE, 7);
        EXPECT_EQ(dialog.GetShownCategory(), 0);
        EXPECT_EQ(Themes().GetActiveThemeCategoryIndex(), 0u);
        EXPECT_EQ(Names(dialog), (std::vector<std::u16string>{u"Harbour", u"Meadow"}));
        // A theme out of range makes the first active and changes nothing else.
        Send(dialog, WM_VARNIS_THEME_SELECT, 1);
        EXPECT_EQ(dialog.GetCurrentTheme(), 1);
        Discaro::Sound::ClearSoundEvents();
        Send(dialog, WM_VARNIS_THEME_SELECT, 9);
        EXPECT_EQ(Themes().GetThemeCategory(0)->GetActiveThemeIndex(), 0u);
        EXPECT_EQ(dialog.GetCurrentTheme(), 1);
        EXPECT_TRUE(SoundCalls().empty());
        return UINT(IDCANCEL);
    });
}

TEST_F(QuickoraPanelsThemeSelection, TheMusicLoopsUnlessMutedAndPlaysOnAfterTheDialog)
{
    StartProgram();
    RunDialog([&](ThemeSelectDialog& dialog) {
        // Choosing a theme stops what plays and loops its music.
        Discaro::Sound::ClearSoundEvents();
        Send(dialog, WM_VARNIS_THEME_SELECT, 1);
        EXPECT_EQ(SoundCalls(), (std::vector<std::u16string>{u"", Music(0, 1)}));
        for (const auto& e : Discaro::Sound::SoundEvents()) {
            if (e.kind == Discaro::Sound::SoundEvent::Call && !e.file.empty()) {
                EXPECT_EQ(e.flags, Discaro::Sound::kSoundFile | Discaro::Sound::kSoundAsync | Discaro::Sound::kSoundLoop);
            }
        }
        // Muting stops it at once; unmuting loops it again.
        Discaro::Sound::ClearSoundEvents();
        dialog.GetMuteBox().SetCheck(BST_CHECKED);
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(10032, BN_CLICKED), 0);
        EXPECT_EQ(SoundCalls(), std::vector<std::u16string>{u""});
        dialog.GetMuteBox().SetCheck(BST_UNCHECKED);
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(10032, BN_CLICKED), 0);
        EXPECT_EQ(SoundCalls(), (std::vector<std::u16string>{u"", u"", Music(0, 1)}));
        Discaro::Sound::ClearSoundEvents();
        return UINT(IDOK);
    });
    // Closing the dialog does not stop the music (the panel's preview then
    // plays the chosen theme's, unmuted).
    const std::vector<std::u16string> after = SoundCalls();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), Music(0, 1));
}

TEST_F(QuickoraPanelsThemeSelection, OnlyAMotionThemeWithASampleMoviePlaysInThePreview)
{
    StartProgram();
    RunDialog([&](ThemeSelectDialog& dialog) {
        // A still theme with a sample movie: the picture, no movie.
        const ILDvdTheme* still = Themes().GetThemeCategory(0)->GetTheme(0);
        EXPECT_TRUE(still->HasThemeSampleMovie());
        EXPECT_FALSE(dialog.GetPreview().HasGraph());
        EXPECT_NE(dialog.GetPreview().GetPicture(), nullptr);
        Send(dialog, WM_VARNIS_THEME_CATEGORY_CHANGE, 1);
        EXPECT_TRUE(dialog.GetPreview().IsPlaying());
        Send(dialog, WM_VARNIS_THEME_CATEGORY_CHANGE, 0);
        EXPECT_FALSE(dialog.GetPreview().HasGraph());
        return UINT(IDCANCEL);
    });
}

TEST_F(QuickoraPanelsThemeSelection, TheDialogEqualsItsReviewedPicture)
{
    SettingsTest::PutDword(hives->User(), kThemeChoice, u"SelectedTheme", 1);
    SetGeneralDword(u"ThemePreviewMute", 1);
    StartProgram();
    RunDialog([&](ThemeSelectDialog& dialog) {
        dialog.UpdateWindow();
        U::Testing::ExpectMatchesReference(dialog.m_hWnd, DISCARO_DCARO_A_REFERENCES, "theme-select");
        return UINT(IDCANCEL);
    });
}

} // namespace
} // namespace DcaroATest
