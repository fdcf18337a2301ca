// An analog run against the fake TV program: the link opened at the initial
// update, the stream recorded to its planned length and handed to the
// manager as a run from a file; a cancelled run deletes the stream file.
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "Base/Utf8.h"
#include "QuickoraFixture.h"
#include "Sound/Sound.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "VhExLive/VhExLive.h"
#include "VhExLive/testing/FakeTvProcess.h"
#include "dcaro-a/QuickoraMessages.h"

namespace DcaroATest {
namespace {

namespace fs = std::filesystem;
using namespace Varnis;

// Posts the user's cancel to the screen once the live stream has started,
// as the progress dialog's confirmed cancel does.
class CancelOnStart final : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        const auto* live = dynamic_cast<const LVhExLiveResult*>(static_cast<LCommandResult*>(argument));
        if (live && live->GetCode() == 14 && live->GetValue() == 0 && screen && !posted) {
            posted = true;
            if (onStart) onStart();
            screen->PostMessage(WM_VARNISQUICKORA_USER_CANCEL_ANALOG_CAPTURING, 0, 0);
        }
    }
    CWnd* screen = nullptr;
    std::function<void()> onStart;
    bool posted = false;
};

class DcaroAAnalogRun : public QuickoraTest {
protected:
    void SetUp() override
    {
        QuickoraTest::SetUp();
        ASSERT_TRUE(SettingsTest::PutDword(hives->Machine(), u"SOFTWARE\\Tervane\\Vidhaven\\TVSetup", u"AreaSet", 1));
        source = hives->root + "/source.mpg";
        ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=352x240:rate=30000/1001 -t 2 "
                               "-c:v mpeg2video -b:v 2M -f vob '" + source + "'").c_str()),
                  0);
    }
    void TearDown() override
    {
        tv.Stop();
        QuickoraTest::TearDown();
    }
    // Inputs 1 and 2; H at 8 kbit/s, so that the panel's 60 minutes are
    // 3,600,000 bytes; the fake sends at `rate` bit/s.
    void StartTvAndProgram(const char* rate)
    {
        ASSERT_TRUE(tv.Start(DISCARO_FAKE_TV, hives->root,
                             {"--input", "6", "--recspec", "NTSC H:2:8000:D1 S:2:4000:D1 L:2:2000:D1", "--stream",
                              source, "--rate", rate}));
        ASSERT_TRUE(Start());
        Pump();
        // The link's replies come over sockets this thread's loop watches.
        VhExLiveTestSupport::PumpUntil([&] { return View()->ControlPanel().GetSourceFlags().analogPossible; }, 20,
                                       [this](MSG& m) { return app->PreTranslateMessage(&m) != FALSE; });
        ASSERT_TRUE(View()->IsLiveLinked());
        ASSERT_TRUE(View()->ControlPanel().GetSourceFlags().inputA);
        ASSERT_TRUE(View()->ControlPanel().GetSourceFlags().inputB);
        // The panel chose input 2 (no stored choice) and the camcorder look.
        VhExLiveTestSupport::PumpUntil([&] { return tv.Logged("c0 SelectInput 4") == 1; }, 20,
                                       [this](MSG& m) { return app->PreTranslateMessage(&m) != FALSE; });
        ASSERT_EQ(tv.Logged("c0 SelectInput 4"), 1);
        View()->SendMessage(WM_VARNISQUICKORA_ANALOG_RADIO, 0, 0);
        hub->Ledger().ClearCalls();
    }
    bool Checked(UINT id) { return Panel(id) && Panel(id)->SendMessage(BM_GETCHECK, 0, 0) == BST_CHECKED; }
    bool Shown(UINT id) { return Panel(id) && (Panel(id)->GetStyle() & WS_VISIBLE) != 0; }
    CWnd* Panel(UINT id) { return View()->ControlPanel().Control(id); }
    std::vector<fs::path> CaptureFiles()
    {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(hives->root + "/capture")) files.push_back(e.path());
        return files;
    }

    std::string source;
    VhExLiveTestSupport::FakeTv tv;
};

TEST_F(DcaroAAnalogRun, TheRecordedStreamIsHandedToTheManager)
{
    StartTvAndProgram("40000000");
    EXPECT_TRUE(Checked(10052));
    EXPECT_FALSE(Checked(10051));
    EXPECT_TRUE(Shown(10053));
    EXPECT_TRUE(Shown(10061));
    std::string handed;
    std::string bytes;
    std::vector<std::u16string> soundAtRun;
    Manager().OnCommand("StartFromFile", [&] {
        soundAtRun = SoundCalls();
        handed = Discaro::Text::Utf16ToUtf8(Manager().LastFile().str(), U'?');
        bytes = VhExLiveTestSupport::Slurp(handed);
        Manager().NotifyResult(1); // the run ends: the progress dialog closes
    });
    Discaro::Sound::ClearSoundEvents();
    View()->SendMessage(WM_VARNISQUICKORA_START, 1, 0);
    EXPECT_EQ(ManagerCalls(), (std::vector<std::string>{"ReportDiscState 2", "StartFromFile"}));
    // The theme's music stopped before the recording.
    EXPECT_EQ(soundAtRun, std::vector<std::u16string>{u""});
    EXPECT_EQ(tv.Logged("c1 ExLive H"), 1);
    EXPECT_EQ(tv.Logged("c1 ExLiveStop 1"), 1);
    EXPECT_EQ(fs::path(handed).parent_path(), fs::path(hives->root + "/capture"));
    EXPECT_EQ(fs::path(handed).filename().string().rfind("ExLive", 0), 0u);
    // The end repair may cut an unfinished last picture off the limit.
    EXPECT_GT(bytes.size(), 3000000u);
    EXPECT_LT(bytes.size(), 4800000u) << "longer than 80 minutes";
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\x00\x00\x01\xB9", 4));
    EXPECT_TRUE(boxes.empty());

    // Back to the camcorder look: the analog controls go.
    View()->SendMessage(WM_VARNISQUICKORA_LANEX_RADIO, 0, 0);
    EXPECT_TRUE(Checked(10051));
    EXPECT_FALSE(Checked(10052));
    EXPECT_FALSE(Shown(10053));
    EXPECT_FALSE(Shown(10061));
}

TEST_F(DcaroAAnalogRun, ACancelledRunDeletesTheStreamFile)
{
    StartTvAndProgram("8000000");
    CancelOnStart cancel;
    cancel.screen = View();
    std::size_t filesAtStart = 0;
    cancel.onStart = [&] { filesAtStart = CaptureFiles().size(); };
    View()->Facade().addObserver(&cancel);
    Manager().OnCommand("Abort", [&] { Manager().NotifyResult(1); });
    View()->SendMessage(WM_VARNISQUICKORA_START, 1, 0);
    View()->Facade().deleteObserver(&cancel);
    EXPECT_TRUE(cancel.posted);
    EXPECT_EQ(filesAtStart, 1u);
    // The stream's end comes after the dialog closed.
    VhExLiveTestSupport::PumpUntil([&] { return tv.Logged("c1 ExLiveStop 1") == 1 && CaptureFiles().empty(); }, 20,
                                   [this](MSG& m) { return app->PreTranslateMessage(&m) != FALSE; });
    Settle();
    EXPECT_EQ(tv.Logged("c1 ExLiveStop 1"), 1);
    EXPECT_TRUE(CaptureFiles().empty());
    const auto calls = ManagerCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "StartFromFile"), 0);
    EXPECT_GE(std::count(calls.begin(), calls.end(), "Abort"), 1);
}

TEST_F(DcaroAAnalogRun, WithoutTheTvSoftwareTheAnalogStartIsRefused)
{
    VhExLiveTesting::SetPort(1); // nothing listens there
    ASSERT_TRUE(Start());
    Pump();
    EXPECT_FALSE(View()->IsLiveLinked());
    hub->Ledger().ClearCalls();
    View()->SendMessage(WM_VARNISQUICKORA_START, 1, 0);
    EXPECT_EQ(BoxIds(), (std::vector<UINT>{36001}));
    EXPECT_EQ(ManagerCalls(), (std::vector<std::string>{"ReportDiscState 2"}));
    EXPECT_TRUE(Checked(10051));
    EXPECT_FALSE(Panel(10052)->IsWindowEnabled());
    EXPECT_TRUE(CaptureFiles().empty());
}

} // namespace
} // namespace DcaroATest
