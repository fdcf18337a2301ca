// discaro-preview-bench: the timeline's player showing every frame of a
// 60 s DVD stream (720 x 480 MPEG-2, made by ffmpeg) in a headless window of
// 640 x 480, unpaced and without sound, against ffmpeg decoding the same
// stream and scaling it to the same size into nothing (-f null).
//
//   discaro-preview-bench [--seconds S] [--runs N]
//
// Goal: the player takes at most 1.3 times ffmpeg's time (best of the runs)
// with ffmpeg on one thread as the player decodes on one (-threads 1
// -filter_threads 1), so that the ratio does not follow the machine's idle
// cores; ffmpeg's time with its own thread choice is printed beside it.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "Base/ProgramUsage.h"
#include "Base/Utf8.h"
#include "Base/testing/InterruptCleanup.h"
#include "QltMediaObject/IQltTimeline.h"
#include "User/User.h"

namespace {

// Makes a clip in a temporary directory, lays it on a timeline of one group, one track and one
// source, and then times two ffmpeg commands and one play of the preview in each run. The preview
// tells its end to a notify object on which main blocks, so a measured play lasts from Play until
// that notice. Each of the three times keeps its smallest value over the runs, while the count of
// shown frames is the last run's. The exit status is 0 when the ratio meets the goal and that
// count is complete.
constexpr const char* kUsage = "usage: discaro-preview-bench [--seconds S] [--runs N]\n";
constexpr int kWidth = 640, kHeight = 480;

// The steady clock does not go back, so a change of the system's time during a run cannot bend a
// measurement.
double Seconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The end is kept as a flag under the lock, so a notice that arrives before Wait is called is not
// lost.
class EndWaiter final : public IQltPreviewNotify {
public:
    void Notification(std::uint32_t kind, std::uint32_t) override
    {
        if (kind != QLT_PREVIEW_END) return;
        std::lock_guard<std::mutex> hold(m_lock);
        m_ended = true;
        m_changed.notify_all();
    }
    // An error is passed on as an end, so that a failed play releases Wait, which has no timeout
    // of its own.
    void ErrorNotification(std::uint32_t) override { Notification(QLT_PREVIEW_END, 0); }
    void Wait()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [&] { return m_ended; });
        // Cleared under the same lock, so that the next run waits for its own end and not for this
        // one.
        m_ended = false;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_ended = false;
};

} // namespace

int main(int argc, char** argv)
{
    using namespace Discaro::ProgramUsage;
    if (AskedForHelp(argc, argv)) return Help(kUsage);
    int seconds = 60, runs = 3;
    for (int i = 1; i < argc; ++i) {
        // An option given last without its value falls through to the usage error. atoi gives 0
        // for text that is no number, which the range check below refuses.
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::atoi(argv[++i]);
        else return Wrong(kUsage);
    }
    if (seconds < 1 || runs < 1) return Wrong(kUsage);
    ::setenv("DISCARO_UI_BACKEND", "headless", 1);
    ::setenv("DISCARO_SOUND_BACKEND", "recorder", 1);
    namespace fs = std::filesystem;
    std::string dir = (fs::temp_directory_path() / "discaro-preview-bench-XXXXXX").string();
    // mkdtemp writes the unique name over the six X in the string's own buffer, so dir names the
    // real directory from here on.
    if (!::mkdtemp(dir.data())) return 1;
    TestSupport::RemoveOnInterrupt(dir);
    const std::string clip = dir + "/dvd.mpg";
    // At 30000/1001 frames a second, 60 s come to about 1798 frames.
    const std::string make = "ffmpeg -v error -nostdin -y -f lavfi -i 'testsrc2=size=720x480:rate=30000/1001:duration=" +
        std::to_string(seconds) + "' -f lavfi -i 'sine=sample_rate=48000:duration=" + std::to_string(seconds) +
        "' -target ntsc-dvd '" + clip + "'";
    if (TestSupport::RunCommand(make) != 0) return 1;

    IQltMediaObject* media = nullptr;
    const std::u16string path = Discaro::Text::Utf8ToUtf16(clip);
    if (QltCreateMediaObjectW(path.c_str(), &media) != QLT_OK) return 1;
    const std::uint32_t frames = media->GetFrameCount();
    IQltTimeline* timeline = nullptr;
    IQltGroup* group = nullptr;
    IQltTrack* track = nullptr;
    IQltSource* source = nullptr;
    QltCreateTimelineObject(&timeline);
    QltCreateGroup(&group);
    group->SetType(QLT_GROUP_VIDEO);
    timeline->AddGroup(group, 0);
    QltCreateTrack(&track);
    group->AddTrack(track, 0);
    QltCreateSource(&source);
    source->SetMedia(media);
    source->SetTimelineStart(0);
    // A stop is the number of the last frame, not a count: 1798 frames run from 0 to 1797. Both
    // ranges have the same length, so frame n of the media stands at position n of the timeline.
    source->SetTimelineStop(frames - 1);
    source->SetMediaStart(0);
    source->SetMediaStop(frames - 1);
    track->AddSource(source, 0);
    HWND window = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, nullptr,
                                  nullptr, nullptr);
    IQltPreview* preview = timeline->CreatePreview();
    EndWaiter waiter;
    preview->SetWindowPosition(0, 0, kWidth, kHeight);
    preview->SetNotify(&waiter);
    preview->SetOwner(window);

    // The thread options have to stand before -i, where ffmpeg takes -threads for the decoder; an
    // empty string leaves the choice to ffmpeg.
    auto reference = [&](const std::string& threads) {
        return "ffmpeg -v error -nostdin " + threads + "-i '" + clip + "' -an -vf 'scale=" + std::to_string(kWidth) +
            ":" + std::to_string(kHeight) + ":flags=bicubic+accurate_rnd+full_chroma_int,format=bgra' -f null -";
    };
    const std::string single = reference("-threads 1 -filter_threads 1 ");
    const std::string threaded = reference("");
    double bestPlayer = 1e9, bestFfmpeg = 1e9, bestThreaded = 1e9;
    std::uint64_t shown = 0;
    for (int r = 0; r < runs; ++r) {
        // ffmpeg's time includes starting its process and opening the clip, while the player's
        // starts at Play with the preview already set up.
        auto start = std::chrono::steady_clock::now();
        if (TestSupport::RunCommand(single) != 0) return 1;
        bestFfmpeg = std::min(bestFfmpeg, Seconds(start));
        start = std::chrono::steady_clock::now();
        if (TestSupport::RunCommand(threaded) != 0) return 1;
        bestThreaded = std::min(bestThreaded, Seconds(start));
        // The shown count runs on over all plays, so a run's own frames are the difference.
        const std::uint64_t before = preview->GetShownCount();
        start = std::chrono::steady_clock::now();
        preview->Play(1);
        waiter.Wait();
        bestPlayer = std::min(bestPlayer, Seconds(start));
        shown = preview->GetShownCount() - before;
    }
    const double ratio = bestPlayer / bestFfmpeg;
    std::printf("ffmpeg on one thread: %.3f s (on its own threads %.3f s), player: %.3f s (%llu of %u frames shown), "
                "ratio %.2f (goal 1.3 or less)\n",
                bestFfmpeg, bestThreaded, bestPlayer, static_cast<unsigned long long>(shown), frames, ratio);
    // The preview gives up the window and is released before the timeline it came from and the
    // window go. The waiter is a local of main and outlives it.
    preview->SetOwner(nullptr);
    preview->Release();
    source->Release();
    track->Release();
    group->Release();
    timeline->Release();
    media->Release();
    DestroyWindow(window);
    fs::remove_all(dir);
    return ratio <= 1.3 && shown == frames ? 0 : 1;
}
