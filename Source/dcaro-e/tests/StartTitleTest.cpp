// The start screen's title and content choices across the project commands,
// over the real project package and the real theme manager: what is typed
// in the title field is what a save writes, and a project made anew or
// opened while the screen is there shows its own title and choices, so
// that leaving the step never writes a stale title into it.
#include "RealProjectFixture.h"
#include "Hubward/testing/ThemesHub.h"
#include "Sound/Sound.h"
#include "Stylestead/ILDvdThemeManager.h"
#include "Utility/LRegistry.h"
#include "WidgetKit/KitDrawing.h"
#include "dcaro-e/ShellIds.h"
#include "dcaro-e/StartView.h"

namespace EditShellTest {
namespace {

using namespace Varnis;
using namespace Varnis::ShellIds;

class StartTitle : public ViewsShellTest {
protected:
    void SetUp() override
    {
        ViewsShellTest::SetUp();
        RegisterStartScreen();
        LRegistry themes(LString(u"Tervane\\Discaro\\1.3\\DvdTheme"));
        themes.Save(LString(u"ThemeFolder"), LString(Utf8ToUtf16(DISCARO_THEME_FOLDER).c_str()));
        themes.Save(LString(u"ThemeListXmlFileName"), LString(u"ThemeList.xml"));
        StartContentDialog::SetBoxHook([](UINT) { return IDYES; });
        themesHub = std::make_unique<Testing::ThemesHub>(*hub);
        real = std::make_unique<RealProjectHub>(*themesHub);
        app->SetHubwardFactory([this]() -> ILHubward* { return real.get(); });
        hub->Ledger().SetAnswer("Authorly.ShouldCreateMovieTitle", 1);
        answers[kSaveQuestion] = IDNO;
        ASSERT_TRUE(Start());
        Pump();
        frame = Frame();
        view = dynamic_cast<StartView*>(frame->GetStepView(kStepStart));
        ASSERT_NE(view, nullptr);
        folder = ProjectsFolder(*hives, chosen);
    }
    void TearDown() override
    {
        SetFileChoiceHook(nullptr);
        StartContentDialog::SetBoxHook(nullptr);
        Discaro::User::ClearScript();
        Discaro::Sound::PlaySound(nullptr, 0);
        real->DropProject();
        ViewsShellTest::TearDown();
        real.reset();
        themesHub.reset();
    }
    void Type(const char16_t* title) { view->GetThemeDialog().GetTitleBox().SetWindowText(title); }
    std::u16string Field() { return GetWindowTextString(view->GetThemeDialog().GetTitleBox().m_hWnd); }
    std::u16string Stored() { return real->GetThemeManager()->GetContentTitle().str(); }
    void Command(UINT id)
    {
        frame->SendMessage(WM_COMMAND, id, 0);
        Pump();
    }
    void SaveAs(const std::string& name)
    {
        chosen = Utf8ToUtf16(folder + "/" + name);
        ASSERT_EQ(frame->SaveProjectAs(), IDOK);
    }
    void Load(const std::string& name)
    {
        LoadAndWait(*frame, folder + "/" + name);
        Pump();
        ASSERT_EQ(frame->GetLastProjectResult(), WorkaraCommandResultId::SCCEEDED);
    }
    void Step(UINT message, WPARAM wParam = 0)
    {
        frame->PostMessage(message, wParam, 0);
        Pump();
    }

    std::unique_ptr<Testing::ThemesHub> themesHub;
    std::unique_ptr<RealProjectHub> real;
    CMainFrame* frame = nullptr;
    StartView* view = nullptr;
    std::string folder;
    std::u16string chosen;
};

TEST_F(StartTitle, WhatIsTypedIsSavedAndEachOpenedProjectShowsItsOwnTitle)
{
    // Save, and Save As, at the start step take what the field holds.
    Type(u"Holiday");
    SaveAs("holiday");
    EXPECT_EQ(Stored(), u"Holiday");
    Command(kCommandNew);
    EXPECT_EQ(Field(), u"");
    Type(u"Birthday");
    chosen = Utf8ToUtf16(folder + "/birthday");
    Command(kCommandSave);
    EXPECT_EQ(Stored(), u"Birthday");
    EXPECT_TRUE(boxes.empty());

    // Opened at the start step: the field shows the opened title, and
    // leaving the step keeps it.
    Load("holiday.qdp");
    EXPECT_EQ(Field(), u"Holiday");
    Step(WM_VARNIS_STILL_IMPORT_VIEW);
    ASSERT_EQ(frame->GetCurrentStep(), kStepStillImport);
    EXPECT_EQ(Stored(), u"Holiday");
    Step(WM_VARNIS_START_VIEW, 1);
    ASSERT_EQ(frame->GetCurrentStep(), kStepStart);

    // Opened from another step: the start screen shows it when it is back.
    Step(WM_VARNIS_STILL_IMPORT_VIEW);
    Load("birthday.qdp");
    Step(WM_VARNIS_START_VIEW, 1);
    EXPECT_EQ(Field(), u"Birthday");

    // A title changed and saved at the start step goes into the file.
    Type(u"Birthday party");
    Command(kCommandSave);
    Load("holiday.qdp");
    EXPECT_EQ(Field(), u"Holiday");
    Load("birthday.qdp");
    EXPECT_EQ(Field(), u"Birthday party");
    EXPECT_TRUE(boxes.empty()) << boxes.front().stringId;
}

TEST_F(StartTitle, AProjectOpenedOrMadeAnewAtTheStartStepShowsItsContentChoicesAndSteps)
{
    CButton& movie = view->GetContentDialog().GetMovieBox();
    CButton& still = view->GetContentDialog().GetStillBox();
    CWnd& capture = frame->GetStepBar().GetCaptureButton();
    CWnd& stills = frame->GetStepBar().GetStillImportButton();
    // The bar's buttons take their enabled states as the program idles.
    const auto idle = [this] { frame->GetStepBar().SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0); };
    ASSERT_EQ(movie.GetCheck(), BST_CHECKED);
    ASSERT_EQ(still.GetCheck(), BST_UNCHECKED);
    SaveAs("photos");
    // The file opened holds photos and no movie (the fake producer answers
    // for the project's flags): its boxes and the steps it opens follow.
    hub->Ledger().SetAnswer("Authorly.ShouldCreateMovieTitle", 0);
    hub->Ledger().SetAnswer("Authorly.ShouldUsePhotoContent", 1);
    Load("photos.qdp");
    EXPECT_EQ(movie.GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(still.GetCheck(), BST_CHECKED);
    idle();
    EXPECT_FALSE(capture.IsWindowEnabled());
    EXPECT_TRUE(stills.IsWindowEnabled());
    hub->Ledger().SetAnswer("Authorly.ShouldCreateMovieTitle", 1);
    hub->Ledger().SetAnswer("Authorly.ShouldUsePhotoContent", 0);
    Command(kCommandNew);
    EXPECT_EQ(movie.GetCheck(), BST_CHECKED);
    EXPECT_EQ(still.GetCheck(), BST_UNCHECKED);
    idle();
    EXPECT_TRUE(capture.IsWindowEnabled());
    EXPECT_FALSE(stills.IsWindowEnabled());
}

// The second step of a pair (Edit movies, Edit stills) is enabled by its
// first screen; a project opened before that screen was ever shown has its
// cuts and stills edited all the same.
TEST_F(StartTitle, AnOpenedProjectsCutsAndStillsOpenTheirEditSteps)
{
    CWnd& movies = frame->GetStepBar().GetMovieEditButton();
    CWnd& stills = frame->GetStepBar().GetStillEditButton();
    hub->Ledger().SetAnswer("Authorly.ShouldUsePhotoContent", 1);
    SaveAs("both");
    const struct {
        int cuts;
        int stills;
    } cases[] = {{2, 3}, {0, 5}, {4, 0}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cuts) + " cuts, " + std::to_string(c.stills) + " stills");
        hub->Ledger().SetAnswer("Cutlane.GetStoryBoardCutCount", c.cuts);
        hub->Ledger().SetAnswer("Photarch.GetStillCount", c.stills);
        Load("both.qdp");
        frame->GetStepBar().SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
        EXPECT_EQ(movies.IsWindowEnabled() != FALSE, c.cuts > 0);
        EXPECT_EQ(stills.IsWindowEnabled() != FALSE, c.stills > 0);
    }
}

} // namespace
} // namespace EditShellTest
