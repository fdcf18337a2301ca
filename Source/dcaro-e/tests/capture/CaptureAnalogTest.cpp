// The analog page against the fake TV program: the link opened with one
// retry, the input chosen from the TV software's inputs, a recording planned
// by the movie quality, and its file imported as a capture.
#include "CaptureFixture.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Utility/testing/SettingsTestSupport.h"
#include "VhExLive/VhExLive.h"
#include "VhExLive/testing/FakeTvProcess.h"
#include "dcaro-e/TapewellRules.h"

namespace EditShellTest {
namespace {

namespace fs = std::filesystem;
using namespace Varnis::Tapewell;

using VhExLiveTestSupport::Slurp;

class CaptureImportAnalog : public CaptureScreen {
protected:
    void SetUp() override
    {
        CaptureScreen::SetUp();
        ASSERT_TRUE(SettingsTest::PutDword(hives->Machine(), u"SOFTWARE\\Tervane\\Vidhaven\\TVSetup", u"AreaSet", 1));
    }
    void TearDown() override
    {
        tv.Stop();
        CaptureScreen::TearDown();
    }

    void StartTv(std::vector<std::string> options) { ASSERT_TRUE(tv.Start(DISCARO_FAKE_TV, hives->root, options)); }

    // The loop run until done() (the link's replies come over sockets the
    // loop watches), then settled.
    bool RunUntil(const std::function<bool()>& done, int seconds = 20)
    {
        VhExLiveTestSupport::PumpUntil(done, seconds, [this](MSG& m) { return app->PreTranslateMessage(&m) != FALSE; });
        Settle();
        return done();
    }
    bool Checked(int id) { return panel->Control(id)->SendMessage(BM_GETCHECK, 0, 0) == BST_CHECKED; }
    int Logged(const std::string& line) const { return tv.Logged(line); }

    VhExLiveTestSupport::FakeTv tv;
};

TEST_F(CaptureImportAnalog, WithoutTvSoftwareTheCamcorderPageStays)
{
    VhExLiveTesting::SetPort(1); // nothing listens there
    Open();
    Settle();
    EXPECT_FALSE(view->IsTvLinkOpen());
    EXPECT_FALSE(Visible(kAnalogTab));
    Send(WM_VARNIS_SELECT_DEVICE_ANALOG);
    EXPECT_EQ(view->GetInputSource(), 0);
    EXPECT_TRUE(shown.empty());
}

TEST_F(CaptureImportAnalog, TheSecondInputIsChosenAndANormalQualityRecordingIsImported)
{
    const std::string source = hives->root + "/source.mpg";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=352x240:rate=30000/1001 -t 2 "
                           "-c:v mpeg2video -b:v 2M -f vob '" + source + "'").c_str()),
              0);
    // Inputs 1 and 2; H at 8 kbit/s, so that 90 minutes are 5,400,000 bytes.
    StartTv({"--input", "6", "--recspec", "NTSC H:2:8000:D1 S:2:4000:D1 L:2:2000:D1", "--stream", source, "--rate",
             "40000000"});
    Open();
    ASSERT_TRUE(RunUntil([&] { return view->IsAnalogCaptureAllowed(); }));
    EXPECT_TRUE(view->IsTvLinkOpen());
    EXPECT_TRUE(Visible(kAnalogTab));
    EXPECT_TRUE(Checked(kVideo2));
    EXPECT_FALSE(Checked(kVideo1));
    ASSERT_TRUE(RunUntil([&] { return Logged("c0 SelectInput 4") == 1; }));

    Send(WM_VARNIS_SELECT_DEVICE_ANALOG);
    ASSERT_EQ(view->GetInputSource(), 1);
    hub->Ledger().SetAnswer("Authorly.GetMovieQuality", 1);
    Send(WM_VARNIS_VIDEO_CAPTURING_MANUAL_CAPTURE);
    // The capture counts as running once its command is sent: the TV
    // software reads it, and answers with the stream the file is made for,
    // in its own time.
    const auto streamFileMade = [&] {
        std::error_code error;
        return !fs::is_empty(hives->root + "/capture", error) && !error;
    };
    ASSERT_TRUE(RunUntil([&] { return view->IsManualCaptureRunning() && streamFileMade(); }))
        << VhExLiveTestSupport::Slurp(tv.log);
    EXPECT_EQ(Logged("c0 SelectInput 4"), 2) << VhExLiveTestSupport::Slurp(tv.log);
    EXPECT_EQ(Logged("c1 ExLive H"), 1) << VhExLiveTestSupport::Slurp(tv.log);
    // The project deletes its capture with its last cut (the fake keeps
    // none): a second name keeps the bytes for the checks.
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(hives->root + "/capture")) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().rfind("ExLive", 0), 0u);
    const std::string kept = hives->root + "/kept.mpg";
    fs::create_hard_link(files[0], kept);
    // The stream stops itself at the planned length.
    ASSERT_TRUE(RunUntil([&] { return hub->Ledger().Count("Cutlane.CreateCutsWithSuperChapter") == 1; }));
    EXPECT_EQ(Logged("c1 ExLiveStop 1"), 1);
    EXPECT_FALSE(view->IsManualCaptureRunning());
    EXPECT_FALSE(fs::exists(files[0]));
    const std::string bytes = Slurp(kept);
    EXPECT_GE(bytes.size(), 5400000u);
    EXPECT_LT(bytes.size(), 7200000u) << "longer than 90 minutes";
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\x00\x00\x01\xB9", 4));
    EXPECT_EQ(view->GetImportKind(), kImportCaptured);
    EXPECT_TRUE(shown.empty());
}

TEST_F(CaptureImportAnalog, TheAlternativeFirstInputFollowsTheStoredChoice)
{
    ASSERT_TRUE(SettingsTest::PutDword(hives->User(), u"Software\\Tervane\\Discaro\\1.3\\Tapewell",
                                       u"CurrentAnalogVideoInput", 1));
    StartTv({"--input", "16"});
    Open();
    ASSERT_TRUE(RunUntil([&] { return view->IsAnalogCaptureAllowed(); }));
    EXPECT_TRUE(Checked(kVideo1));
    EXPECT_FALSE(Checked(kVideo2));
    ASSERT_TRUE(RunUntil([&] { return Logged("c0 SelectInput 16") == 1; }));
    // The confirmation alone starts nothing.
    EXPECT_EQ(Logged("c1 ExLive H"), 0);
    EXPECT_FALSE(view->IsManualCaptureRunning());
}

TEST_F(CaptureImportAnalog, TheAnalogPageInBothLayouts)
{
    StartTv({"--input", "6"});
    for (const auto& [height, layout] : {std::pair<int, const char*>{768, "normal"}, {600, "compact"}}) {
        SCOPED_TRACE(layout);
        Open(height);
        ASSERT_TRUE(RunUntil([&] { return view->IsAnalogCaptureAllowed(); }));
        Send(WM_VARNIS_SELECT_DEVICE_ANALOG);
        ASSERT_EQ(panel->GetDevicePage(), 1);
        EXPECT_TRUE(Enabled(kManualCapture));
        EXPECT_TRUE(Enabled(kVideo1) && Enabled(kVideo2));
        Discaro::User::Testing::ExpectMatchesReference(view->m_hWnd, DISCARO_CAPTURE_REFERENCES,
                                                       std::string("capture-analog-") + layout);
        // The next program gets a hub of its own: this one goes first.
        app->m_pMainWnd->DestroyWindow();
        Pump();
    }
}

TEST_F(CaptureImportAnalog, ARefusedLiveStartResetsTheCapture)
{
    StartTv({"--input", "2", "--refuse-live", "E002"});
    Open();
    ASSERT_TRUE(RunUntil([&] { return view->IsAnalogCaptureAllowed(); }));
    Send(WM_VARNIS_SELECT_DEVICE_ANALOG);
    Send(WM_VARNIS_VIDEO_CAPTURING_MANUAL_CAPTURE);
    ASSERT_TRUE(RunUntil([&] { return !shown.empty(); }));
    EXPECT_EQ(shown, (std::vector<UINT>{20059}));
    EXPECT_FALSE(view->IsManualCaptureRunning());
    EXPECT_EQ(hub->Ledger().Count("Cutlane.CreateCutsWithSuperChapter"), 0);
    EXPECT_TRUE(fs::is_empty(hives->root + "/capture")) << "the refused stream's file is deleted";
}

} // namespace
} // namespace EditShellTest
