// A project saved by one run of the program and opened by a second run
// shows the same trays: the first run (this test, in process, headless,
// over the real packages) imports two movies and divides the first, imports
// three stills and gives one a title, and saves; a second process of this program
// opens the file through the Open command and reports what its movie tray
// and still tray hold, item by item, which must be what the first run's
// trays held.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Assemblo/testing/road/RoadMedia.h"
#include "Assemblo/testing/road/RoadSteps.h"
#include "Base/Utf8.h"
#include "Base/testing/RunFixture.h"
#include "Base/testing/TempDir.h"
#include "Hubward/ILHubward.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphStill.h"
#include "Keelform/ILGlyphVideo.h"
#include "Power/Power.h"
#include "User/DropFiles.h"
#include "User/testing/Headless.h"
#include "UserSeam/UserWindowSystem.h"
#include "Utility/LFolder.h"
#include "Utility/LRegistry.h"
#include "Utility/LUnique.h"
#include "Utility/testing/FileTestSupport.h"
#include "WidgetKit/RegisteredMessages.h"
#include "WidgetKit/VarnisMessageBox.h"
#include "dcaro-e/MainFrm.h"
#include "dcaro-e/MovieChapterTray.h"
#include "dcaro-e/MovieEditView.h"
#include "VarnisShell/PreviewFilters.h"
#include "dcaro-e/ProjectFileDialog.h"
#include "dcaro-e/ShellBoxes.h"
#include "dcaro-e/ShellIds.h"
#include "dcaro-e/StartContentDialog.h"
#include "dcaro-e/StillChapterTray.h"
#include "dcaro-e/StillEditView.h"
#include "dcaro-e/VarnisApp.h"

namespace {

namespace fs = std::filesystem;
using namespace Varnis;
using Clock = std::chrono::steady_clock;

std::string Text(const LString& text)
{
    return Utf16ToUtf8(text.str());
}

// The second run's orders: the project to open and where to report.
constexpr char kOpenEnv[] = "DISCARO_EDIT_FRAME_TRAYS_OPEN";
constexpr char kReportEnv[] = "DISCARO_EDIT_FRAME_TRAYS_REPORT";
// Set when the project names a movie moved away: its warning is expected.
constexpr char kMissingEnv[] = "DISCARO_EDIT_FRAME_TRAYS_MISSING";

// Two short NTSC movies and three stills of different sizes, made once per run.
std::string Media()
{
    return TestSupport::RunFixture("edit-frame-trays-media", [](const std::string& dir) {
        const std::vector<std::string> commands = {
            "-f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=3 -f lavfi -i sine=frequency=440:duration=3 "
            "-target ntsc-dvd '" + dir + "/first.mpg'",
            "-f lavfi -i smptebars=size=720x480:rate=30000/1001:duration=2 -f lavfi -i sine=frequency=660:duration=2 "
            "-target ntsc-dvd '" + dir + "/second.mpg'",
            "-f lavfi -i testsrc=size=640x480 -frames:v 1 '" + dir + "/a.jpg'",
            "-f lavfi -i smptebars=size=800x600 -frames:v 1 '" + dir + "/b.jpg'",
            "-f lavfi -i rgbtestsrc=size=480x640 -frames:v 1 '" + dir + "/c.jpg'"};
        for (const std::string& c : commands) {
            int status = 0;
            Road::Shell("ffmpeg -v error -nostdin -y " + c, &status);
            if (status != 0) return false;
        }
        return true;
    });
}

class EditFrameTrays : public Discaro::User::Testing::HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        media = Media();
        ASSERT_FALSE(media.empty()) << "ffmpeg made no media";
        const std::string d = dir.path();
        fs::create_directories(d + "/work/DVDImage");
        LRegistry(u"Tervane\\Discaro\\1.3").Save(u"DvdImageFolder", Road::L(d + "/work/DVDImage"));
        Road::Steps::Settings(d);
        fs::create_directories(d + "/capture");
        LUnique::GetInstance()->SetCaptureFolder(LFolder(Road::L(d + "/capture/")));
        volume.available = 200ull << 30;
        volume.total = 256ull << 30;
        const auto saw = [this](UINT id, int answer) {
            boxes.push_back(id);
            return answer;
        };
        // A question whether to save the project of the start is answered No.
        Shell::SetBoxHook([saw](const Shell::BoxRequest& box) {
            return saw(box.stringId, box.stringId == ShellIds::kSaveQuestion ? IDNO : IDOK);
        });
        StartContentDialog::SetBoxHook([saw](UINT id) { return static_cast<INT_PTR>(saw(id, IDYES)); });
        MovieEditView::SetBoxHook([saw](int, UINT id, const std::u16string&) { return static_cast<INT_PTR>(saw(id, IDOK)); });
        Discaro::Power::SetPowerStatusHook([](SYSTEM_POWER_STATUS& status) {
            status.ACLineStatus = 1;
            return TRUE;
        });
        InstallUserWindowSystem();
        RegisterMovieEditScreen();
        RegisterStillEditScreen();
        RegisterPreviewFilters();
        mixer = RegisterMixingRendererClass();
        ASSERT_NE(mixer, nullptr);
        // The movie the start-up's playback check renders.
        LRegistry(u"Tervane\\Discaro\\1.3\\General").Save(u"TestMoviePath", Road::L(DISCARO_TEST_MOVIE));
        app = std::make_unique<CVarnisApp>();
        app->SetInstanceName("edit-frame-trays-" + std::to_string(::getpid()));
        app->SetHubwardFactory([]() -> ILHubward* { return CreateHubward(nullptr); });
        ASSERT_TRUE(app->InitInstance()) << boxes.size() << " box(es), the first " << (boxes.empty() ? 0u : boxes.front());
        CSplashWnd::Hide();
        Pump();
        frame = dynamic_cast<CMainFrame*>(app->m_pMainWnd);
        ASSERT_NE(frame, nullptr);
    }

    void TearDown() override
    {
        SetFileChoiceHook(nullptr);
        Discaro::User::ClearScript();
        if (app) {
            if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd) app->m_pMainWnd->DestroyWindow();
            Pump();
            app->ExitInstance();
            app.reset();
        }
        StepViewTable::Unregister(ShellIds::kMovieEditView);
        StepViewTable::Unregister(ShellIds::kStillEditView);
        MovieEditView::SetBoxHook(nullptr);
        StartContentDialog::SetBoxHook(nullptr);
        Shell::SetBoxHook(nullptr);
        Discaro::Power::SetPowerStatusHook(nullptr);
        HeadlessTest::TearDown();
    }

    void Pump()
    {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) return;
            if (app->PreTranslateMessage(&m)) continue;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        for (LONG count = 0; app->OnIdle(count); ++count) {
        }
    }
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
    template <class View>
    View* Show(const UINT& message, int step)
    {
        frame->PostMessage(message, 0, 0);
        Pump();
        EXPECT_EQ(frame->GetCurrentStep(), step);
        return dynamic_cast<View*>(frame->GetCurrentStepView());
    }
    MovieChapterTray* MovieTray()
    {
        auto* view = Show<MovieEditView>(WM_VARNIS_MOVIE_EDIT_VIEW, kStepMovieEdit);
        return view ? view->GetEditDialog().GetChapterTray() : nullptr;
    }
    StillChapterTray* StillTray()
    {
        auto* view = Show<StillEditView>(WM_VARNIS_STILL_EDIT_VIEW, kStepStillEdit);
        return view ? view->GetEditDialog().GetChapterTray() : nullptr;
    }

    // What the two trays show, an item a line.
    std::string Trays()
    {
        std::ostringstream out;
        MovieChapterTray* movies = MovieTray();
        if (!movies) return "no movie tray";
        for (std::size_t i = 0; i < movies->GetItemCount(); ++i) {
            ILGlyphCut* cut = movies->GetItem(i)->GetCut();
            out << "cut " << i << ": ";
            if (!cut) {
                out << "none\n";
                continue;
            }
            out << cut->GetDuration() << " ms, in " << cut->GetInPoint() << ", chapter " << cut->IsChapter() << ", \""
                << Text(cut->GetCaptionTitle()) << "\"";
            if (ILGlyphVideo* video = cut->GetVideo(0))
                out << ", " << fs::path(Text(video->GetFile().GetPathName())).filename().string() << " frames "
                    << video->GetBeginFrame() << "-" << video->GetEndFrame();
            out << "\n";
        }
        for (std::size_t i = 0; i < movies->GetMissingItemCount(); ++i)
            out << "missing " << i << ": " << Utf16ToUtf8(movies->GetMissingItem(i)->GetMissingFile()) << "\n";
        StillChapterTray* stills = StillTray();
        if (!stills) return out.str() + "no still tray";
        for (std::size_t i = 0; i < stills->GetItemCount(); ++i) {
            ILGlyphStill* still = stills->GetItem(i)->GetStill();
            out << "still " << i << ": ";
            if (!still) {
                out << "none\n";
                continue;
            }
            out << fs::path(Text(still->GetOriginalSource())).filename().string() << " " << still->GetPixelWidth()
                << "x" << still->GetPixelHeight() << ", chapter " << still->IsChapter() << ", \""
                << Text(still->GetCaptionTitle()) << "\", tip \"" << Text(stills->GetItem(i)->GetToolTipText())
                << "\"\n";
        }
        return out.str();
    }

    // The Open command with the chooser answering `path`; the progress
    // dialog's loop waits for the package's report (its thread is no part
    // of the headless clock).
    void Open(const std::string& path)
    {
        SetFileChoiceHook([path](FileChoice& choice) {
            choice.chosen = Utf8ToUtf16(path);
            return IDOK;
        });
        const HWND window = frame->m_hWnd;
        Discaro::User::ScriptCall([window] {
            MSG m;
            for (int i = 0; i < 6000; ++i) {
                if (PeekMessageW(&m, window, WM_VARNIS_LOAD_PROJECT_END, WM_VARNIS_LOAD_PROJECT_END, PM_NOREMOVE)) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        frame->SendMessage(WM_COMMAND, ShellIds::kCommandOpen, 0);
        Discaro::User::ClearScript();
        Pump();
    }

    TestSupport::TempDir dir;
    std::string media;
    FileTest::FakeVolume volume;
    std::unique_ptr<Discaro::Com::ProcessClass> mixer;
    std::unique_ptr<CVarnisApp> app;
    CMainFrame* frame = nullptr;
    std::vector<UINT> boxes;
};

// Runs this program again as the second run; its report, or "" when it
// failed (then `log` says why).
std::string SecondRun(const std::string& project, const std::string& report, std::string& log, bool missing = false)
{
    const std::string self = fs::read_symlink("/proc/self/exe");
    const std::string command = "env " + std::string(kOpenEnv) + "='" + project + "' " + kReportEnv + "='" + report +
                                "' " + (missing ? std::string(kMissingEnv) + "=1 " : std::string()) + "'" + self +
                                "' --gtest_filter=EditFrameTraysSecondRun.* 2>&1";
    int status = 0;
    log = Road::Shell(command, &status);
    if (status != 0 || log.find("[       OK ] EditFrameTraysSecondRun.") == std::string::npos) return "";
    std::ifstream in(report);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(EditFrameTrays, ASavedProjectOpensInASecondRunWithTheSameTrays)
{
    const std::u16string m = Utf8ToUtf16(media);
    MovieChapterTray* movies = MovieTray();
    ASSERT_NE(movies, nullptr);
    movies->SendMessage(WM_DROPFILES,
                        reinterpret_cast<WPARAM>(Discaro::User::CreateDropFiles({m + u"/first.mpg", m + u"/second.mpg"})), 0);
    ASSERT_TRUE(PumpUntil([&] { return movies->GetItemCount() == 2; })) << movies->GetItemCount() << " cut(s)";
    // The first movie divided at 2 s, the last cut given a title.
    auto& view = *dynamic_cast<MovieEditView*>(frame->GetCurrentStepView());
    POINT at{10, 10};
    ::ClientToScreen(movies->GetItem(0)->m_hWnd, &at);
    Discaro::User::ScriptClick(at.x, at.y);
    while (Discaro::User::RunScriptStep()) Pump();
    Pump();
    VarnisSliderCtrl& slider = view.GetEditDialog().GetSlider();
    const auto max = static_cast<int>(slider.SendMessage(TBM_GETRANGEMAX, 0, 0));
    slider.SendMessage(TBM_SETPOS, TRUE, max * 2 / 3);
    view.SendMessage(WM_VARNIS_MOVIE_EDIT_SLIDER_MOVE, SB_THUMBPOSITION, max * 2 / 3);
    Pump();
    view.GetEditDialog().GetDlgItem(1068)->SendMessage(BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return movies->GetItemCount() == 3; })) << movies->GetItemCount() << " cut(s)";
    if (ILGlyphCut* last = movies->GetItem(2)->GetCut()) last->SetCaptionTitle(LString(u"Bars"));

    StillChapterTray* stills = StillTray();
    ASSERT_NE(stills, nullptr);
    stills->SendMessage(WM_DROPFILES,
                        reinterpret_cast<WPARAM>(Discaro::User::CreateDropFiles({m + u"/a.jpg", m + u"/b.jpg", m + u"/c.jpg"})),
                        0);
    ASSERT_TRUE(PumpUntil([&] { return StillTray()->GetItemCount() == 3; })) << StillTray()->GetItemCount()
                                                                             << " still(s)";
    if (ILGlyphStill* second = StillTray()->GetItem(1)->GetStill()) second->SetCaptionTitle(LString(u"Bars"));
    EXPECT_TRUE(boxes.empty()) << boxes.size() << " box(es), the first " << boxes.front();

    const std::string before = Trays();
    ASSERT_NE(before.find("cut 2:"), std::string::npos) << before;
    ASSERT_NE(before.find("still 2:"), std::string::npos) << before;
    // Saved at the movie edit step: the second run opens at capture.
    ASSERT_NE(MovieTray(), nullptr);
    const std::string project = std::string(dir.path()) + "/trip";
    SetFileChoiceHook([project](FileChoice& choice) {
        choice.chosen = Utf8ToUtf16(project);
        return IDOK;
    });
    ASSERT_EQ(frame->SaveProjectAs(), IDOK) << (boxes.empty() ? 0u : boxes.front());
    ASSERT_TRUE(fs::exists(project + ".qdp"));

    std::string log;
    const std::string after = SecondRun(project + ".qdp", std::string(dir.path()) + "/second-run.txt", log);
    ASSERT_FALSE(after.empty()) << log;
    EXPECT_EQ(after, before);
}

// A movie moved away between the runs: the second run names it and shows
// its cut in the movie tray, marked missing, after the cut still there.
TEST_F(EditFrameTrays, AMovieMovedAwayShowsItsCutMarkedMissingInTheSecondRun)
{
    const std::string d = dir.path();
    for (const char* name : {"first.mpg", "second.mpg"}) fs::copy_file(media + "/" + name, d + "/" + name);
    MovieChapterTray* movies = MovieTray();
    ASSERT_NE(movies, nullptr);
    movies->SendMessage(WM_DROPFILES,
                        reinterpret_cast<WPARAM>(Discaro::User::CreateDropFiles(
                            {Utf8ToUtf16(d + "/first.mpg"), Utf8ToUtf16(d + "/second.mpg")})),
                        0);
    ASSERT_TRUE(PumpUntil([&] { return movies->GetItemCount() == 2; })) << movies->GetItemCount() << " cut(s)";
    // A still, so that the second run's trays are both shown.
    StillChapterTray* stills = StillTray();
    ASSERT_NE(stills, nullptr);
    stills->SendMessage(WM_DROPFILES,
                        reinterpret_cast<WPARAM>(Discaro::User::CreateDropFiles({Utf8ToUtf16(media + "/a.jpg")})), 0);
    ASSERT_TRUE(PumpUntil([&] { return StillTray()->GetItemCount() == 1; }));
    const std::string project = d + "/moved";
    SetFileChoiceHook([project](FileChoice& choice) {
        choice.chosen = Utf8ToUtf16(project);
        return IDOK;
    });
    ASSERT_EQ(frame->SaveProjectAs(), IDOK) << (boxes.empty() ? 0u : boxes.front());
    fs::create_directories(d + "/away");
    fs::rename(d + "/second.mpg", d + "/away/second.mpg");

    std::string log;
    const std::string after = SecondRun(project + ".qdp", d + "/second-run.txt", log, true);
    ASSERT_FALSE(after.empty()) << log;
    EXPECT_NE(after.find("cut 0: "), std::string::npos) << after;
    EXPECT_EQ(after.find("cut 1: "), std::string::npos) << after;
    EXPECT_NE(after.find("missing 0: second.mpg\n"), std::string::npos) << after;
}

// The second run: opens the project and reports its trays (and any box it
// showed). Started only by the test above.
class EditFrameTraysSecondRun : public EditFrameTrays {
protected:
    void SetUp() override
    {
        if (!std::getenv(kOpenEnv)) GTEST_SKIP() << "the second run of EditFrameTrays";
        EditFrameTrays::SetUp();
    }
    void TearDown() override
    {
        if (std::getenv(kOpenEnv)) EditFrameTrays::TearDown();
    }
};

TEST_F(EditFrameTraysSecondRun, OpensTheProjectAndReportsItsTrays)
{
    Open(std::getenv(kOpenEnv));
    // Whether to save the start's project is answered No. A project with
    // stills opens at the still import step, which this program may not
    // have among its screens: then it says so and stays where it is.
    const bool stillImport = StepViewTable::Find(ShellIds::kStillImportView) != nullptr;
    std::string shown;
    for (UINT id : boxes)
        if (id != ShellIds::kSaveQuestion && (stillImport || id != ShellIds::kStepUnavailable) &&
            (!std::getenv(kMissingEnv) || id != ShellIds::kMediaMissing))
            shown += " " + std::to_string(id);
    ASSERT_TRUE(shown.empty()) << "boxes:" << shown;
    std::string trays;
    // The trays fill as the screens come up.
    ASSERT_TRUE(PumpUntil([&] {
        trays = Trays();
        return trays.find("still ") != std::string::npos;
    })) << trays;
    std::ofstream(std::getenv(kReportEnv)) << trays;
}

} // namespace
