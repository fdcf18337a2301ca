// The control's thread against the player thread: a second Open while the
// first graph plays (its player joined before the engine goes), requests
// made while blocks are read, the graph stopped, cued and run again while
// pictures and sound go to the renderers, and the end of play — for the
// thread sanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "Base/Utf8.h"
#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "Glimvue/Preview.h"
#include "User/User.h"
#include "User/testing/Headless.h"

namespace Glimvue {
namespace {

class Ends : public IPreviewEventSink {
public:
    int complete = 0;
    void Invoke(const PreviewEvent& e) override { complete += e.id == kEvPlayComplete; }
};

class GlimvueControlThreads : public Discaro::User::Testing::HeadlessTest {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TestSupport::TempDir;
        const std::string d = s_dir->path();
        ::setenv("DISCARO_REGISTRY_USER", (d + "/user.sqlite").c_str(), 1);
        s_log = TestSupport::Capture(
            "ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=6 -f lavfi -i "
            "sine=frequency=440:duration=6:sample_rate=48000 -target ntsc-dvd -b:v 1500k -aspect 4:3 '" + d +
            "/title.mpg' </dev/null 2>&1 && dvdauthor -o '" + d + "/disc' -t -c 0,2,4 '" + d +
            "/title.mpg' >/dev/null 2>&1 && VIDEO_FORMAT=NTSC dvdauthor -o '" + d +
            "/disc' -T >/dev/null 2>&1 && echo made");
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    template <class F> bool PumpUntil(F done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    static TestSupport::TempDir* s_dir;
    static std::string s_log;
};
TestSupport::TempDir* GlimvueControlThreads::s_dir = nullptr;
std::string GlimvueControlThreads::s_log;

TEST_F(GlimvueControlThreads, SecondOpenAndRequestsDuringPlay)
{
    ASSERT_NE(s_log.find("made"), std::string::npos) << s_log;
    HWND host = CreateWindowExW(0, u"Static", u"host", WS_VISIBLE, 0, 0, 720, 480, nullptr, nullptr, nullptr, nullptr);
    CPreview preview;
    Ends ends;
    preview.Advise(&ends);
    ASSERT_TRUE(preview.CreateControlWindow(host, 0, 0, 720, 480));
    CTervaneDvdGraph::s_cueWaitMilliseconds = 0;
    const std::u16string folder = Discaro::Text::Utf8ToUtf16(s_dir->path() + "/disc");
    long res = 0;
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(preview.Open(folder.c_str(), &res), S_OK);
        ASSERT_EQ(preview.Play(), S_OK);
        long chapter = 0, title = 0;
        preview.GetChapterNumber(&chapter);
        preview.GetCurrentTitle(&title);
        preview.Pause();
        preview.Pause();
        // The graph stops and pauses while the player delivers: a delivery
        // under way leaves the renderers, none waits in them.
        preview.Stop();
        preview.Play();
        if (round == 0) {
            preview.CueToPlay();
            preview.FirstPlay();
        }
        preview.NextChapter();
    }
    ASSERT_TRUE(PumpUntil([&] { return ends.complete > 0; }));
    EXPECT_EQ(ends.complete, 1) << "only the last graph ran to its end";
    long state = -1;
    preview.get_DvdPlayState(&state);
    EXPECT_EQ(state, DvdStateNotOpen);
    preview.DestroyControlWindow();
}

} // namespace
} // namespace Glimvue
