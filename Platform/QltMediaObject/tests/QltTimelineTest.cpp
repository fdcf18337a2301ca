// The timeline library's renderer as the splitter drives it: the object
// tree, the notices of a render (started, hundredths of a percent, one
// completion), a cancel, and refusals before a render is set up.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "QltMediaObject/IQltTimeline.h"
#include "QltMediaObject/testing/TestMedia.h"

namespace {

using QltTest::Media;

// Collects the notices of a render, which arrive on the render's own thread. m_lock covers both
// lists while the render runs; the tests read them without it only after they have released the
// renderer, because that release waits for the thread.
class Notify final : public IQltRenderNotify {
public:
    ~Notify() override = default;
    void Progress(std::uint32_t kind, std::uint32_t value) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        progress.emplace_back(kind, value);
        if (kind == QLT_RENDER_COMPLETE) m_done.notify_all();
        // Runs with m_lock still held, and std::mutex is not recursive: a callback must not call
        // WaitComplete or another method of this object.
        if (onProgress) onProgress(kind, value);
    }
    std::uint32_t Error(std::uint32_t kind) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        errors.push_back(kind);
        return 0;
    }
    // Gives up with false after 60 seconds, so a render that never completes fails its test
    // instead of hanging the run.
    bool WaitComplete()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_done.wait_for(lock, std::chrono::seconds(60), [this] {
            // Searching the recorded notices, rather than relying on the wake-up itself, also
            // finds a completion that came before the wait began.
            for (const auto& p : progress)
                if (p.first == QLT_RENDER_COMPLETE) return true;
            return false;
        });
    }
    std::function<void(std::uint32_t, std::uint32_t)> onProgress;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> progress;
    std::vector<std::uint32_t> errors;

private:
    std::mutex m_lock;
    std::condition_variable m_done;
};

// A timeline of one video group, track and source over a file's frames.
struct Tree {
    explicit Tree(const std::string& path)
    {
        EXPECT_EQ(QltCreateMediaObjectW(Discaro::Text::Utf8ToUtf16(path).c_str(), &media), 0u);
        EXPECT_EQ(QltCreateTimelineObject(&timeline), 0u);
        EXPECT_EQ(QltCreateGroup(&group), 0u);
        EXPECT_EQ(QltCreateTrack(&track), 0u);
        EXPECT_EQ(QltCreateSource(&source), 0u);
        group->SetType(QLT_GROUP_VIDEO);
        EXPECT_EQ(timeline->AddGroup(group, 0), 0u);
        EXPECT_EQ(group->AddTrack(track, 0), 0u);
        EXPECT_EQ(track->AddSource(source, 0), 0u);
        EXPECT_EQ(source->SetMedia(media), 0u);
    }
    ~Tree()
    {
        // The renderer goes first, as its release waits for a thread that may still be working
        // from the objects below. A test that releases it earlier must set the pointer to null, or
        // it would be released twice here.
        if (renderer) renderer->Release();
        source->Release();
        track->Release();
        group->Release();
        timeline->Release();
        if (media) media->Release();
    }
    // Both ends are frame numbers and both are included: Range(5, 34) sets a timeline stop of 29
    // and stands for 34 - 5 + 1 = 30 frames.
    void Range(std::uint32_t from, std::uint32_t to)
    {
        source->SetTimelineStart(0);
        source->SetTimelineStop(to - from);
        source->SetMediaStart(from);
        source->SetMediaStop(to);
    }

    IQltMediaObject* media = nullptr;
    IQltTimeline* timeline = nullptr;
    IQltGroup* group = nullptr;
    IQltTrack* track = nullptr;
    IQltSource* source = nullptr;
    IQltRenderer* renderer = nullptr;
};

TEST(QltTimeline, RenderReportsHundredthsAndCompletesOnce)
{
    const std::string in = Media::Get().Path("ntsc-mp2.mpg");
    ASSERT_FALSE(in.empty());
    const std::string out = Media::Get().Folder() + "/range.mpg";
    Tree tree(in);
    tree.Range(5, 34);
    tree.renderer = tree.timeline->GetRenderer();
    ASSERT_NE(tree.renderer, nullptr);
    Notify notify;
    // Start has to refuse as long as RenderToFile has not named an output; the same call succeeds
    // two lines further down.
    EXPECT_NE(tree.renderer->Start(&notify, -1), 0u) << "no output yet";
    ASSERT_EQ(tree.renderer->RenderToFile(Discaro::Text::Utf8ToUtf16(out).c_str(), tree.media, 0), 0u);
    ASSERT_EQ(tree.renderer->Start(&notify, -1), 0u);
    ASSERT_TRUE(notify.WaitComplete());
    tree.renderer->Release(); // waits for the render's thread
    tree.renderer = nullptr;

    EXPECT_TRUE(notify.errors.empty());
    // Start, at least one progress notice and completion make three. The checks below rely on it,
    // since front and back need a list that is not empty.
    ASSERT_GE(notify.progress.size(), 3u);
    EXPECT_EQ(notify.progress.front(), std::make_pair(std::uint32_t{QLT_RENDER_STARTED}, 0u));
    EXPECT_EQ(notify.progress.back().first, std::uint32_t{QLT_RENDER_COMPLETE});
    std::uint32_t last = 0;
    // Skips the first and last notices, checked above. With last starting at 0, each value must be
    // above 0 and above the one before it, so a repeated value fails too.
    for (std::size_t i = 1; i + 1 < notify.progress.size(); ++i) {
        EXPECT_EQ(notify.progress[i].first, std::uint32_t{QLT_RENDER_PROGRESS});
        EXPECT_GT(notify.progress[i].second, last);
        last = notify.progress[i].second;
    }
    EXPECT_EQ(last, 10000u);
    // Counts the pictures by decoding the file, so the result does not depend on a frame count
    // stored in a header.
    EXPECT_EQ(std::atoi(QltTest::Capture("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                         "stream=nb_read_frames -of csv=p=0 '" +
                                         out + "'")
                            .c_str()),
              30);
    // 48 kHz MPEG audio is copied.
    EXPECT_EQ(QltTest::Probe(out, "stream=codec_name", "a:0"), "mp2");
}

TEST(QltTimeline, CancelCompletesWithoutErrorAndRemovesTheOutput)
{
    const std::string in = Media::Get().Path("ntsc-mp2.mpg");
    const std::string out = Media::Get().Folder() + "/cancelled.mpg";
    Tree tree(in);
    tree.Range(0, 59);
    tree.renderer = tree.timeline->GetRenderer();
    ASSERT_NE(tree.renderer, nullptr);
    ASSERT_EQ(tree.renderer->RenderToFile(Discaro::Text::Utf8ToUtf16(out).c_str(), tree.media, 0), 0u);
    Notify notify;
    IQltRenderer* renderer = tree.renderer;
    // Set before Start, so the render's thread never sees it change. Every progress notice that
    // still arrives after the first cancel calls Cancel again, and the test expects one completion
    // all the same.
    notify.onProgress = [renderer](std::uint32_t kind, std::uint32_t) {
        if (kind == QLT_RENDER_PROGRESS) renderer->Cancel(1);
    };
    ASSERT_EQ(tree.renderer->Start(&notify, -1), 0u);
    ASSERT_TRUE(notify.WaitComplete());
    tree.renderer->Release();
    tree.renderer = nullptr;
    EXPECT_TRUE(notify.errors.empty());
    int completions = 0;
    // The comparison adds 1 for a completion and 0 for any other notice.
    for (const auto& p : notify.progress) completions += p.first == QLT_RENDER_COMPLETE;
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(QltTimeline, NoRendererWithoutAVideoSource)
{
    IQltTimeline* timeline = nullptr;
    IQltGroup* group = nullptr;
    ASSERT_EQ(QltCreateTimelineObject(&timeline), 0u);
    ASSERT_EQ(QltCreateGroup(&group), 0u);
    // Asked twice: first with an empty timeline, then with a video group that holds no track or
    // source. Both must give null.
    EXPECT_EQ(timeline->GetRenderer(), nullptr) << "no group";
    group->SetType(QLT_GROUP_VIDEO);
    timeline->AddGroup(group, 0);
    EXPECT_EQ(timeline->GetRenderer(), nullptr) << "a group without a source";
    group->Release();
    timeline->Release();
}

TEST(QltTimeline, RangePastTheEndIsAnEndError)
{
    const std::string in = Media::Get().Path("ntsc-mp2.mpg");
    const std::string out = Media::Get().Folder() + "/past.mpg";
    Tree tree(in);
    // The range starts beyond the file's last frame. Setting it up and starting still succeed; the
    // failure arrives later through Error, exactly once, and a completion follows so that a
    // waiting caller wakes.
    tree.Range(500, 599);
    tree.renderer = tree.timeline->GetRenderer();
    ASSERT_EQ(tree.renderer->RenderToFile(Discaro::Text::Utf8ToUtf16(out).c_str(), tree.media, 0), 0u);
    Notify notify;
    ASSERT_EQ(tree.renderer->Start(&notify, -1), 0u);
    ASSERT_TRUE(notify.WaitComplete());
    tree.renderer->Release();
    tree.renderer = nullptr;
    EXPECT_EQ(notify.errors, std::vector<std::uint32_t>{RENDER_ERROR_END});
    EXPECT_FALSE(std::filesystem::exists(out));
}

} // namespace
