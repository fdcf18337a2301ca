// The separator as the sound-track tasks use it: one job per separator,
// notices in order, the output the same size as the input, and the ways a
// job fails.
#include "Chanfold/ILChanfold.h"

#include "Base/testing/SmallTmpfs.h"
#include "Base/testing/TempDir.h"
#include "Pfsrc/SKObservable.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

using namespace Varnis;

namespace {

// The defaulted comparison lets a test check a whole notice, or a whole vector of them, in one
// EXPECT_EQ.
struct Notice {
    int type, value;
    bool operator==(const Notice&) const = default;
};

// Keeps the notices in the order they arrive. The lock covers only the appending, so notices may
// be read directly once the job has ended, as Separate does after WaitForFinish.
class Recorder final : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        // The void pointer must first go back to LCommandResult, the base class, because
        // dynamic_cast cannot start from void. Results of another type give null and are skipped.
        const auto* r = dynamic_cast<const LPcmSeparationResult*>(static_cast<LCommandResult*>(argument));
        if (!r) return;
        std::lock_guard<std::mutex> guard(m_lock);
        notices.push_back({r->m_type, r->m_value});
    }
    std::vector<Notice> notices;

private:
    std::mutex m_lock;
};

LFile FileAt(const std::string& path)
{
    // Each byte of the path becomes one UTF-16 unit without decoding, so the path has to be plain
    // ASCII.
    return LFile(LString(std::u16string(path.begin(), path.end()).c_str()));
}

// Writes each sample low byte first whatever the host's byte order: 0x1234 becomes 34 12, and
// -300, which is 0xFED4, becomes D4 FE.
std::string Frames(std::initializer_list<std::int16_t> samples)
{
    std::string bytes;
    for (std::int16_t s : samples) {
        bytes.push_back(static_cast<char>(s & 0xFF));
        bytes.push_back(static_cast<char>((s >> 8) & 0xFF));
    }
    return bytes;
}

enum class Track { First, Second };

// Runs one job to its end; the notices it sent.
std::vector<Notice> Separate(const std::string& in, const std::string& out, Track track, int bits,
                             bool abortFirst = false)
{
    ILChanfold* separator = CreateChanfold();
    EXPECT_NE(separator, nullptr);
    Recorder recorder;
    separator->AddObserver(&recorder);
    // Aborting before the start makes the outcome independent of timing, since the job cannot get
    // ahead of the request.
    if (abortFirst) separator->Abort();
    const bool started = track == Track::First ? separator->SeparateFirstTrack(FileAt(in), FileAt(out), bits)
                                               : separator->SeparateSecondTrack(FileAt(in), FileAt(out), bits);
    EXPECT_TRUE(started);
    // The recorder lives on this stack frame and is read without its lock below, so the job must
    // have ended before either happens.
    separator->WaitForFinish();
    separator->Release();
    return recorder.notices;
}

class Chanfold : public ::testing::Test {
protected:
    TestSupport::TempDir dir;
};

TEST_F(Chanfold, CopiesOneChannelOverTheOther)
{
    // Three frames of two samples. The first channel holds 1, 3, -300 and the second 2, 4, 0x1234,
    // so the expected outputs repeat one of these in both places of each frame.
    const std::string input = Frames({1, 2, 3, 4, -300, 0x1234});
    struct Case {
        Track track;
        int bits;
        std::string expected;
    } cases[] = {
        {Track::First, 16, Frames({1, 1, 3, 3, -300, -300})},
        {Track::Second, 16, Frames({2, 2, 4, 4, 0x1234, 0x1234})},
        // Other sample widths are copied as they are.
        {Track::First, 8, input},
        {Track::Second, 24, input},
    };
    for (const Case& c : cases) {
        const std::string in = TestSupport::WriteFile(dir / "in.pcm", input);
        const auto notices = Separate(in, dir / "out.pcm", c.track, c.bits);
        EXPECT_EQ(TestSupport::ReadFile(dir / "out.pcm"), c.expected) << c.bits;
        // Stops the test here if nothing arrived, because front and back are undefined on an empty
        // vector.
        ASSERT_FALSE(notices.empty());
        EXPECT_EQ(notices.front(), (Notice{0, 0}));
        EXPECT_EQ(notices.back(), (Notice{2, 0}));
    }
}

TEST_F(Chanfold, TrailingPartialFrameIsCopiedUnchanged)
{
    // Two buffers' worth plus a frame cut after its first sample: the last
    // read ends inside a frame.
    std::string input;
    // 2049 frames of 4 bytes make 8196 bytes, one frame more than two buffers of 4096. Opposite
    // signs in the two channels show which one was copied.
    for (int i = 0; i < 2048 + 1; ++i) input += Frames({static_cast<std::int16_t>(i), static_cast<std::int16_t>(-i)});
    // Adds the three bytes 07 00 55, a whole sample and half of another. The last read therefore
    // gets 7 bytes: one full frame to convert and three bytes to pass through.
    input += Frames({7}) + "\x55";
    std::string expected;
    for (int i = 0; i < 2048 + 1; ++i)
        expected += Frames({static_cast<std::int16_t>(-i), static_cast<std::int16_t>(-i)});
    expected += Frames({7}) + "\x55";
    const std::string in = TestSupport::WriteFile(dir / "in.pcm", input);
    const auto notices = Separate(in, dir / "out.pcm", Track::Second, 16);
    EXPECT_EQ(notices.back(), (Notice{2, 0}));
    EXPECT_EQ(TestSupport::ReadFile(dir / "out.pcm"), expected);
}

TEST_F(Chanfold, ProgressIsSentOnlyWhenThePercentChanges)
{
    // 1000 buffers of 4096 bytes: each percent is reached once or not at all.
    const std::string in = TestSupport::WriteFile(dir / "in.pcm", std::string(4096 * 1000, '\x11'));
    const auto notices = Separate(in, dir / "out.pcm", Track::First, 16);
    ASSERT_GE(notices.size(), 3u);
    int last = 0;
    // Leaves out the first and last entries, which are the start and finish notices.
    for (std::size_t i = 1; i + 1 < notices.size(); ++i) {
        EXPECT_EQ(notices[i].type, 1);
        // As last begins at 0, this rejects a repeated percent, a falling one and a progress
        // notice of 0.
        EXPECT_GT(notices[i].value, last) << i;
        last = notices[i].value;
    }
    EXPECT_EQ(last, 100);
    // A hundred values that rise strictly from above 0 to 100 must be 1 to 100 with no gap; the
    // other two are the start and finish notices.
    EXPECT_EQ(notices.size(), 100u + 2);
    EXPECT_EQ(std::filesystem::file_size(dir / "out.pcm"), 4096u * 1000);
}

TEST_F(Chanfold, FailuresEndTheJobWithTheirValue)
{
    TestSupport::WriteFile(dir / "empty.pcm", "");
    const std::string good = TestSupport::WriteFile(dir / "good.pcm", Frames({1, 2, 3, 4}));
    // The directory serves both as an input that is no regular file and as an output path that
    // cannot be opened for writing.
    std::filesystem::create_directory(dir / "folder");
    struct Case {
        std::string in, out;
        int bits, value;
    } cases[] = {
        {dir / "empty.pcm", dir / "o1.pcm", 16, PCM_SEPARATION_INPUT_ERROR},
        {dir / "folder", dir / "o2.pcm", 16, PCM_SEPARATION_INPUT_ERROR},
        {good, dir / "folder", 16, PCM_SEPARATION_OUTPUT_ERROR},
        {good, dir / "o3.pcm", 4, PCM_SEPARATION_SAMPLE_ERROR},
        {good, dir / "o4.pcm", 0, PCM_SEPARATION_SAMPLE_ERROR},
    };
    for (const Case& c : cases) {
        const auto notices = Separate(c.in, c.out, Track::First, c.bits);
        // A failed job still starts: Separate expects the call to return true, and the failure
        // arrives as the second and last notice. The assertion also guards the two index reads
        // below.
        ASSERT_EQ(notices.size(), 2u) << c.in << " " << c.bits;
        EXPECT_EQ(notices[0], (Notice{0, 0}));
        EXPECT_EQ(notices[1], (Notice{4, c.value})) << c.in << " " << c.bits;
    }
}

TEST_F(Chanfold, AbortEndsTheJobAtItsNextBuffer)
{
    const std::string in = TestSupport::WriteFile(dir / "in.pcm", std::string(4096 * 4, '\x22'));
    const auto notices = Separate(in, dir / "out.pcm", Track::First, 16, true);
    // Four buffers were waiting, yet no progress notice comes between the start and the abort.
    EXPECT_EQ(notices, (std::vector<Notice>{{0, 0}, {3, 0}}));
}

// Cuts the input short when the first progress notice arrives.
class Truncator final : public SKObserver {
public:
    explicit Truncator(std::string path) : m_path(std::move(path)) { }
    void update(SKObservable*, void* argument) override
    {
        const auto* r = dynamic_cast<const LPcmSeparationResult*>(static_cast<LCommandResult*>(argument));
        // Cuts the file to a single buffer. The flag is set only if truncate succeeded, so a
        // failed cut is tried again at the next progress notice.
        if (r && r->m_type == 1 && !m_done) m_done = ::truncate(m_path.c_str(), 4096) == 0;
        if (r) last = {r->m_type, r->m_value};
    }
    // Starts with a type no job sends, so a job without notices cannot pass for a failed one.
    Notice last{-1, -1};

private:
    std::string m_path;
    bool m_done = false;
};

TEST_F(Chanfold, InputEndingBeforeItsSizeIsAReadError)
{
    // One percent is two buffers here, so much of the file is still unread when the cut comes and
    // later reads find less than the original size.
    const std::string in = TestSupport::WriteFile(dir / "in.pcm", std::string(4096 * 200, '\x44'));
    ILChanfold* separator = CreateChanfold();
    Truncator truncator(in);
    separator->AddObserver(&truncator);
    ASSERT_TRUE(separator->SeparateFirstTrack(FileAt(in), FileAt(dir / "out.pcm"), 16));
    separator->WaitForFinish();
    separator->Release();
    EXPECT_EQ(truncator.last, (Notice{4, PCM_SEPARATION_READ_ERROR}));
}

TEST_F(Chanfold, FullDiskIsAWriteError)
{
    TestSupport::SmallTmpfs disk(64);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    // The 1 MiB input has to exceed what the small file system can hold, because the output is as
    // large as the input.
    const std::string in = TestSupport::WriteFile(dir / "in.pcm", std::string(1 << 20, '\x33'));
    const auto notices = Separate(in, disk / "out.pcm", Track::First, 16);
    ASSERT_FALSE(notices.empty());
    // Only the last notice is compared, as the number of progress notices sent before the disk
    // fills is not fixed.
    EXPECT_EQ(notices.back(), (Notice{4, PCM_SEPARATION_WRITE_ERROR}));
}

} // namespace
