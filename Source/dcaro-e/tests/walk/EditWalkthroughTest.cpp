// The editing program walked through as a user does, in process and
// headless, from the start screen to a written disc: at each stop the
// screen is worked by clicks, drops and typing, its picture is compared
// with the reviewed one, and the frame must stand on the stop's step with
// no box shown. Over the real composition root the written disc is judged
// by outside readers; over the hub of fakes the packages' calls are.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Assemblo/testing/road/RoadMedia.h"
#include "Assemblo/testing/road/RoadReaders.h"
#include "Assemblo/testing/road/RoadSteps.h"
#include "Base/Utf8.h"
#include "Base/testing/RunFixture.h"
#include "Base/testing/TempDir.h"
#include "Brevant/PreviewLaunch.h"
#include "Brevant/QuickoraResults.h"
#include "Hubward/ILHubward.h"
#include "Hubward/testing/FakeHubward.h"
#include "Keelform/ILGlyphEffectText.h"
#include "Power/Power.h"
#include "Stylestead/ILDvdThemeManager.h"
#include "User/DropFiles.h"
#include "User/testing/Headless.h"
#include "UserSeam/UserWindowSystem.h"
#include "Utility/LFolder.h"
#include "Utility/LRegistry.h"
#include "Utility/LUnique.h"
#include "Utility/testing/FileTestSupport.h"
#include "WidgetKit/RegisteredMessages.h"
#include "dcaro-e/BurnellView.h"
#include "dcaro-e/DvdMenuView.h"
#include "dcaro-e/MainFrm.h"
#include "dcaro-e/MenuScreenBoxes.h"
#include "dcaro-e/MovieEditView.h"
#include "VarnisShell/PreviewFilters.h"
#include "dcaro-e/ShellBoxes.h"
#include "dcaro-e/ShellIds.h"
#include "dcaro-e/StartView.h"
#include "dcaro-e/TapewellRules.h"
#include "dcaro-e/TapewellView.h"
#include "dcaro-e/ThemeSelectDialog.h"
#include "dcaro-e/VarnisApp.h"

namespace {

namespace fs = std::filesystem;
using namespace Varnis;
using Clock = std::chrono::steady_clock;

// Two short NTSC movies of different pictures and tones, made once per run.
// One encoding thread: ffmpeg's encoder gives each of its threads a slice
// band of its own, so with its default (a thread per core) the pictures,
// and the screens' references showing them, would differ with the
// machine's number of cores.
std::string Movies()
{
    return TestSupport::RunFixture("edit-walkthrough-movies-1", [](const std::string& dir) {
        int status = 0;
        for (const char* m : {"testsrc=size=720x480:rate=30000/1001:duration=3 -f lavfi -i sine=frequency=440:duration=3 "
                              "-target ntsc-dvd -threads 1 '%s/first.mpg'",
                              "smptebars=size=720x480:rate=30000/1001:duration=2 -f lavfi -i "
                              "sine=frequency=660:duration=2 -target ntsc-dvd -threads 1 '%s/second.mpg'"}) {
            std::string command = std::string("ffmpeg -v error -nostdin -y -f lavfi -i ") + m;
            command.replace(command.find("%s"), 2, dir);
            Road::Shell(command, &status);
            if (status != 0) return false;
        }
        return true;
    });
}

enum class HubKind { Fakes, Real };

struct WalkCase {
    HubKind hub;
    int height;
};

void PrintTo(const WalkCase& c, std::ostream* out)
{
    *out << (c.hub == HubKind::Real ? "the real packages" : "the hub of fakes") << ", 1024x" << c.height;
}

std::string CaseName(const testing::TestParamInfo<WalkCase>& info)
{
    return std::string(info.param.hub == HubKind::Real ? "RealHub" : "FakeHub") + std::to_string(info.param.height);
}

class EditShellWalkthrough;

// One stop of the walk: how the user gets there, the step the frame must
// then stand on, and what the user does there before the picture is taken.
struct Stop {
    const char* name;
    int step;
    void (EditShellWalkthrough::*arrive)();
    void (EditShellWalkthrough::*work)();
};

class EditShellWalkthrough : public Discaro::User::Testing::HeadlessTest, public testing::WithParamInterface<WalkCase> {
public:
    // Where the walk goes; a new screen is one more row.
    static const std::vector<Stop>& Stops();

protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        // Dates and numbers on the screens stay those of the references.
        ::setenv("TZ", "UTC", 1);
        ::setenv("LC_ALL", "C", 1);
        ::tzset();
        Discaro::User::SetHeadlessScreen(1024, GetParam().height);
        movies = Movies();
        ASSERT_FALSE(movies.empty()) << "ffmpeg made no movies";
        const std::string d = dir.path();
        // The image folder's name is read when the settings are first made.
        fs::create_directories(d + "/work/DVDImage");
        LRegistry(u"Tervane\\Discaro\\1.3").Save(u"DvdImageFolder", Road::L(d + "/work/DVDImage"));
        Road::Steps::Settings(d);
        fs::create_directories(d + "/capture");
        LUnique::GetInstance()->SetCaptureFolder(LFolder(Road::L(d + "/capture/")));
        disc = d + "/disc.iso";
        LRegistry(u"Tervane\\Discaro\\1.3\\Burnell").Save(u"DriveZ", Road::L("stdio:" + disc));
        volume.available = 200ull << 30;
        volume.total = 256ull << 30;

        Shell::SetBoxHook([this](const Shell::BoxRequest& box) { return Saw(box.stringId, IDOK); });
        StartContentDialog::SetBoxHook([this](UINT id) { return static_cast<INT_PTR>(Saw(id, IDYES)); });
        MovieEditView::SetBoxHook([this](int, UINT id, const std::u16string&) { return static_cast<INT_PTR>(Saw(id, IDOK)); });
        MenuScreenBoxes::SetHook([this](MenuScreenBoxes::Kind, UINT id, const std::u16string&) {
            return static_cast<INT_PTR>(Saw(id, IDOK));
        });
        SetWriteBoxHook([this](const WriteBox& box) { return static_cast<INT_PTR>(Saw(box.stringId, IDCANCEL)); });
        Discaro::Power::SetPowerStatusHook([](SYSTEM_POWER_STATUS& status) {
            status.ACLineStatus = 1; // on mains
            return TRUE;
        });
        // The program's registrations beyond the frame's own table, and the
        // movie its playback check renders.
        InstallUserWindowSystem();
        RegisterMovieEditScreen();
        RegisterPreviewFilters();
        mixer = RegisterMixingRendererClass();
        ASSERT_NE(mixer, nullptr);
        LRegistry(u"Tervane\\Discaro\\1.3\\General").Save(u"TestMoviePath", Road::L(DISCARO_TEST_MOVIE));

        app = std::make_unique<CVarnisApp>();
        app->SetInstanceName("edit-walkthrough-" + std::to_string(::getpid()));
        if (GetParam().hub == HubKind::Fakes) {
            fakes = std::make_unique<Testing::FakeHubward>();
            // A project that fits, with room to work; menus that generate.
            for (const char* yes : {"Themes.GenerateMenu", "Authorly.FitsOnDisc", "Authorly.HasEnoughWorkFolderSpace",
                                    "Authorly.HasEnoughWorkFolderSpaceForWriting", "Authorly.CalculateDiscUsage",
                                    "Cutlane.HasEnoughWorkFolderSpace"})
                fakes->Ledger().SetAnswer(yes, 1);
            fakes->Ledger().SetAnswer("Authorly.GetDiscCapacity", 4300);
            app->SetHubwardFactory([this]() -> ILHubward* { return fakes.get(); });
        } else {
            app->SetHubwardFactory([]() -> ILHubward* { return CreateHubward(nullptr); });
        }
    }

    void TearDown() override
    {
        if (app) {
            if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd) app->m_pMainWnd->DestroyWindow();
            Pump();
            app->ExitInstance();
            app.reset();
        }
        fakes.reset();
        StepViewTable::Unregister(ShellIds::kMovieEditView);
        SetWriteBoxHook(nullptr);
        MenuScreenBoxes::SetHook(nullptr);
        MovieEditView::SetBoxHook(nullptr);
        StartContentDialog::SetBoxHook(nullptr);
        Shell::SetBoxHook(nullptr);
        Discaro::Power::SetPowerStatusHook(nullptr);
        HeadlessTest::TearDown();
    }

    int Saw(UINT id, int answer)
    {
        boxes.push_back(id);
        return answer;
    }

    // Dispatches what is posted, as the program's loop does.
    void Pump()
    {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) return;
            if (app->PreTranslateMessage(&m)) continue;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        // The loop's idle pass: the step bar's buttons take their flags.
        for (LONG count = 0; app->OnIdle(count); ++count) {
        }
    }
    // Pumps until `done` holds or the packages had `seconds` to get there.
    bool PumpUntil(const std::function<bool()>& done, int seconds = 60)
    {
        const auto until = Clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            Pump();
            if (done()) return true;
            if (Clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    static void Click(CWnd& button)
    {
        ASSERT_NE(button.m_hWnd, nullptr);
        ASSERT_TRUE(::IsWindowEnabled(button.m_hWnd));
        button.SendMessage(BM_CLICK, 0, 0);
    }
    // A mouse click at a point of the window's client area, through the
    // screen's input (a press may start a drag that waits for the release).
    void Press(CWnd& window, POINT at)
    {
        ::ClientToScreen(window.m_hWnd, &at);
        Discaro::User::ScriptClick(at.x, at.y);
        while (Discaro::User::RunScriptStep()) Pump();
        Pump();
    }
    template <class View>
    View& Screen()
    {
        auto* view = dynamic_cast<View*>(frame->GetCurrentStepView());
        if (!view) throw std::runtime_error("not the expected screen");
        return *view;
    }
    bool Real() const { return GetParam().hub == HubKind::Real; }

    // The stops' arrivals and work.
    void OnStart();
    void ToCapture();
    void OnCapture();
    void ToMovieEdit();
    void OnMovieEdit();
    void ToWriter();
    void OnWriter();
    void ToDvdMenu();
    void OnDvdMenu();
    void WriteFromDvdMenu();
    void JudgeDisc();
    void PreviewFromDvdMenu();

    TestSupport::TempDir dir;
    std::unique_ptr<Discaro::Com::ProcessClass> mixer;
    std::string movies;
    std::string disc;
    FileTest::FakeVolume volume;
    std::unique_ptr<Testing::FakeHubward> fakes;
    std::unique_ptr<CVarnisApp> app;
    CMainFrame* frame = nullptr;
    std::vector<UINT> boxes;
    int authoringRuns = 0;
    int copiesOffered = 0;
};

const std::vector<Stop>& EditShellWalkthrough::Stops()
{
    static const std::vector<Stop> stops = {
        {"start", kStepStart, nullptr, &EditShellWalkthrough::OnStart},
        {"capture", kStepCapture, &EditShellWalkthrough::ToCapture, &EditShellWalkthrough::OnCapture},
        {"movie-edit", kStepMovieEdit, &EditShellWalkthrough::ToMovieEdit, &EditShellWalkthrough::OnMovieEdit},
        {"writer", kStepWrite, &EditShellWalkthrough::ToWriter, &EditShellWalkthrough::OnWriter},
        {"dvd-menu", kStepDvdMenu, &EditShellWalkthrough::ToDvdMenu, &EditShellWalkthrough::OnDvdMenu},
    };
    return stops;
}

// Movie content, the first motion theme and a title.
void EditShellWalkthrough::OnStart()
{
    auto& view = Screen<StartView>();
    StartContentDialog& content = view.GetContentDialog();
    if (content.GetMovieBox().GetCheck() != BST_CHECKED) Click(content.GetMovieBox());
    Pump();
    StartThemeDialog& themes = view.GetThemeDialog();
    VarnisComboBox& categories = themes.GetCategoryBox();
    categories.SetCurSel(1); // the motion themes
    themes.SendMessage(WM_COMMAND, MAKEWPARAM(categories.GetDlgCtrlID(), CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(categories.m_hWnd));
    Pump();
    VarnisEdit& title = themes.GetTitleBox();
    title.SetFocus();
    title.SetWindowText(u"");
    for (char16_t c : std::u16string(u"Summer 2026")) title.SendMessage(WM_CHAR, c, 0);
    Pump();
    // Which picture of the playing sample shows depends on the moment: the
    // picture holds the theme's still instead.
    ThemePreviewMonitor& preview = themes.GetPreview();
    if (preview.IsPlaying()) {
        preview.StopAndRelease();
        if (ILDvdThemeManager* manager = app->GetHubward()->GetThemeManager())
            if (ILThemeCategory* category = manager->GetThemeCategory(1))
                preview.ShowPicture(category->GetTheme(0)->GetThemeSamplePicture());
    }
}

// The capture screen comes after the start screen's Next.
void EditShellWalkthrough::ToCapture()
{
    Click(Screen<StartView>().GetStepDialog().GetNextButton());
}

// No camcorder, TV software or media server: nothing connected, the
// transport off.
void EditShellWalkthrough::OnCapture()
{
    auto& view = Screen<TapewellView>();
    EXPECT_FALSE(view.IsConnected());
    EXPECT_FALSE(view.IsCaptureRunning());
    EXPECT_EQ(view.GetTransportState(), 0);
    using namespace Tapewell;
    for (int id : {kPlay, kPause, kStop, kFastForward, kRewind, kStepForward, kStepReverse, kAutoCapture})
        EXPECT_FALSE(::IsWindowEnabled(view.GetControlPanel().Control(id)->m_hWnd)) << "control " << id;
}

// What the step bar's movie-edit strip sends. The strip is enabled once the
// story board holds a cut, and the capture screen cannot import files yet:
// the files are imported on the movie edit screen.
void EditShellWalkthrough::ToMovieEdit()
{
    frame->PostMessage(WM_VARNIS_MOVIE_EDIT_VIEW, 0, 0);
}

// Two movies dropped on the tray, the first divided at 2 s.
void EditShellWalkthrough::OnMovieEdit()
{
    auto& view = Screen<MovieEditView>();
    MovieChapterTray* tray = view.GetEditDialog().GetChapterTray();
    ASSERT_NE(tray, nullptr);
    const std::u16string m = Discaro::Text::Utf8ToUtf16(movies);
    tray->SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(Discaro::User::CreateDropFiles({m + u"/first.mpg", m + u"/second.mpg"})), 0);
    if (!Real()) return; // the fakes' movie package holds no story board
    ASSERT_TRUE(PumpUntil([&] { return tray->GetItemCount() == 2; })) << tray->GetItemCount() << " cut(s)";
    Press(*tray->GetItem(0), POINT{10, 10});
    Pump();
    // The slider to two thirds of the 3 s movie.
    VarnisSliderCtrl& slider = view.GetEditDialog().GetSlider();
    const auto max = static_cast<int>(slider.SendMessage(TBM_GETRANGEMAX, 0, 0));
    slider.SendMessage(TBM_SETPOS, TRUE, max * 2 / 3);
    view.SendMessage(WM_VARNIS_MOVIE_EDIT_SLIDER_MOVE, SB_THUMBPOSITION, max * 2 / 3);
    Pump();
    Click(*view.GetEditDialog().GetDlgItem(1068)); // divide
    ASSERT_TRUE(PumpUntil([&] { return tray->GetItemCount() == 3; })) << tray->GetItemCount() << " cut(s)";
}

void EditShellWalkthrough::ToWriter()
{
    Click(Screen<MovieEditView>().GetStepDialog().GetNextButton());
}

// The writer makes the menus on arrival.
void EditShellWalkthrough::OnWriter()
{
    Pump();
}

void EditShellWalkthrough::ToDvdMenu()
{
    Click(frame->GetStepBar().GetDvdMenuButton());
}

// The title typed anew, then the still menus' second theme.
void EditShellWalkthrough::OnDvdMenu()
{
    auto& view = Screen<DvdMenuView>();
    Pump();
    view.SetTextInputHook([](const std::u16string&, UINT) { return std::optional<std::u16string>(u"Summer Trip"); });
    MenuWindow& menu = view.GetEditDialog().GetMenuWindow();
    const auto& frames = menu.GetTextFrames();
    if (Real()) {
        ASSERT_FALSE(frames.empty());
        const RECT title = frames.front();
        Press(menu, POINT{(title.left + title.right) / 2, (title.top + title.bottom) / 2});
        Pump();
    }
    // In the theme dialog: the still menus' second theme, then OK.
    bool chosen = false;
    const auto dialog = [] { return dynamic_cast<ThemeSelectDialog*>(CWnd::FromHandlePermanent(::GetActiveWindow())); };
    Discaro::User::ScriptCall([dialog] {
        ThemeSelectDialog* themes = dialog();
        ASSERT_NE(themes, nullptr);
        VarnisComboBox& categories = themes->GetCategoryBox();
        categories.SetCurSel(0);
        themes->SendMessage(WM_COMMAND, MAKEWPARAM(categories.GetDlgCtrlID(), CBN_SELCHANGE),
                            reinterpret_cast<LPARAM>(categories.m_hWnd));
    });
    // The category's themes are listed once the dialog took its change.
    Discaro::User::ScriptCall([dialog, &chosen] {
        ThemeSelectDialog* themes = dialog();
        ASSERT_NE(themes, nullptr);
        themes->SendMessage(WM_VARNIS_THEME_SELECT, 1, 0);
        themes->PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        chosen = true;
    });
    Click(view.GetEditDialog().GetSettingButton(DvdMenuEditDialog::kTheme));
    Pump();
    EXPECT_TRUE(chosen);
    Discaro::User::ClearScript();
    if (Real()) {
        ILDvdThemeManager& themes = *app->GetHubward()->GetThemeManager();
        EXPECT_EQ(themes.GetActiveThemeCategoryIndex(), 0u);
        EXPECT_EQ(themes.GetThemeCategory(0)->GetActiveThemeIndex(), 1u);
        EXPECT_EQ(std::u16string(view.GetFacade().GetMenuTitleGlyph()->GetText().GetString()), u"Summer Trip");
    }
}

// Write, on mains, to the "stdio:" drive; the authoring dialog ends with
// OK and the offer of another copy is declined.
void EditShellWalkthrough::WriteFromDvdMenu()
{
    auto& view = Screen<DvdMenuView>();
    view.SetAuthoringHook([this](AuthoringDialog&) {
        ++authoringRuns;
        if (Real()) return;
        // The fakes' manager reports a disc written, then the run's end.
        for (int code : {44, 47, 1})
            Discaro::User::ScriptCall([this, code] {
                LQuickoraCommandResult result;
                result.code = code;
                result.value = code == 47 ? 100 : 50;
                fakes->Conversion()->Notify(result, Testing::NotifyOn::Worker);
            });
    });
    view.SetAnotherCopyHook([this]() -> INT_PTR {
        ++copiesOffered;
        return IDCANCEL;
    });
    Click(view.GetEditDialog().GetWriteButton());
    Pump();
}

// Preview after the write, as a person goes on: the previewer is a script
// that lists the preview disc it is given while it exists.
void EditShellWalkthrough::PreviewFromDvdMenu()
{
    const std::string previewer = std::string(dir.path()) + "/previewer";
    const std::string listing = previewer + ".lsdvd";
    std::ofstream(previewer) << "#!/bin/sh\nlsdvd -x \"$1\" > '" << listing << "' 2>&1\n";
    fs::permissions(previewer, fs::perms::owner_all);
    Quickora::ConversionPreviewingWaitThread::SetPreviewerPathForTesting(previewer);
    auto& view = Screen<DvdMenuView>();
    const int before = authoringRuns;
    Click(view.GetEditDialog().GetPreviewButton());
    Pump();
    Quickora::ConversionPreviewingWaitThread::SetPreviewerPathForTesting("");
    EXPECT_EQ(authoringRuns, before + 1);
    EXPECT_TRUE(boxes.empty()) << boxes.size() << " box(es), the first " << boxes.front();
    std::ifstream in(listing);
    const std::string listed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(listed.find("Title: 01"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Chapters: 03"), std::string::npos) << listed;
}

void EditShellWalkthrough::JudgeDisc()
{
    ASSERT_TRUE(fs::exists(disc));
    const std::string listing = Road::Shell("lsdvd -x '" + disc + "' 2>&1");
    EXPECT_NE(listing.find("Title: 01"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("Title: 02"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Chapters: 03"), std::string::npos) << listing;
    // The first chapter ends at the frame the player showed at 2 s.
    const auto first = listing.find("Chapter: 01, Length: 00:00:0");
    ASSERT_NE(first, std::string::npos) << listing;
    EXPECT_NEAR(std::atof(listing.c_str() + first + 27), 2.0, 0.07) << listing;
    const std::string found = Road::Shell("xorriso -indev '" + disc + "' -find / 2>/dev/null");
    EXPECT_NE(found.find("/VIDEO_TS/VIDEO_TS.IFO"), std::string::npos) << found;
    // The disc is named by the title typed on the start screen.
    const std::string udf = Road::Shell("udfinfo '" + disc + "' 2>/dev/null");
    EXPECT_NE(udf.find("label=Summer 2026"), std::string::npos) << udf;
    const std::string iso = Road::Shell("isoinfo -d -i '" + disc + "' 2>/dev/null");
    EXPECT_NE(iso.find("Volume id: SUMMER_2026"), std::string::npos) << iso;
    const std::string folder = std::string(dir.path()) + "/read";
    int status = -1;
    const std::string out = Road::Shell("xorriso -osirrox on -indev '" + disc + "' -extract /VIDEO_TS '" + folder +
                                            "/VIDEO_TS'",
                                        &status);
    ASSERT_EQ(status, 0) << out;
    Road::Shell("chmod -R u+w '" + folder + "'");
    EXPECT_GE(Road::ReadableVobs(folder), 2u);
    const std::string walked = Road::Shell("'" + std::string(DVDNAV_WALK) + "' '" + folder + "'", &status);
    EXPECT_EQ(status, 0) << walked;
    EXPECT_NE(walked.find("button 1"), std::string::npos) << walked;
    EXPECT_NE(walked.find("title 1"), std::string::npos) << walked;
}

TEST_P(EditShellWalkthrough, FromTheStartScreenToAWrittenDisc)
{
    ASSERT_TRUE(app->InitInstance());
    CSplashWnd::Hide();
    Pump();
    frame = dynamic_cast<CMainFrame*>(app->m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    const std::string size = "-" + std::to_string(GetParam().height);
    const std::string kind = Real() ? "real" : "fakes";
    for (const Stop& stop : Stops()) {
        SCOPED_TRACE(stop.name);
        if (stop.arrive) (this->*stop.arrive)();
        Pump();
        ASSERT_EQ(frame->GetCurrentStep(), stop.step) << boxes.size() << " box(es), the first "
                                                       << (boxes.empty() ? 0u : boxes.front());
        ASSERT_TRUE(boxes.empty()) << boxes.size() << " box(es), the first " << boxes.front();
        (this->*stop.work)();
        if (HasFatalFailure()) return;
        Pump();
        EXPECT_TRUE(boxes.empty()) << boxes.size() << " box(es), the first " << boxes.front();
        ::RedrawWindow(frame->m_hWnd, nullptr, nullptr,
                       RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
        Pump();
        Discaro::User::Testing::ExpectMatchesReference(frame->m_hWnd, DISCARO_WALKTHROUGH_REFERENCES,
                                                       "walk-" + kind + "-" + stop.name + size);
    }
    WriteFromDvdMenu();
    EXPECT_EQ(authoringRuns, 1);
    EXPECT_TRUE(boxes.empty()) << boxes.size() << " box(es), the first " << boxes.front();
    EXPECT_EQ(copiesOffered, 1);
    if (Real()) {
        JudgeDisc();
        PreviewFromDvdMenu();
        return;
    }
    // What the screens asked of the packages on the way: the movie title and
    // the disc title kept, the two files in one import, the menus made on
    // the writer's arrival and again for the new theme, one write.
    Testing::FakeLedger& ledger = fakes->Ledger();
    EXPECT_GE(ledger.Count("Authorly.SetShouldCreateMovieTitle"), 1);
    EXPECT_GE(ledger.Count("Themes.SetContentTitle"), 1);
    EXPECT_EQ(fakes->Themes()->GetContentTitle(), LString(u"Summer 2026"));
    EXPECT_EQ(ledger.Count("Cutlane.CreateCutsWithoutDuplicateCheck"), 1);
    EXPECT_EQ(ledger.Count("Themes.GenerateMenu"), 2);
    EXPECT_GE(ledger.Count("Authorly.SelectMenuGroup 0"), 1);
    EXPECT_EQ(ledger.Count("Conversion.StartWrite"), 1);
}

INSTANTIATE_TEST_SUITE_P(, EditShellWalkthrough,
                         testing::Values(WalkCase{HubKind::Fakes, 768}, WalkCase{HubKind::Fakes, 600},
                                         WalkCase{HubKind::Real, 768}, WalkCase{HubKind::Real, 600}),
                         CaseName);

} // namespace
