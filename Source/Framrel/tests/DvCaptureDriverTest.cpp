// discaro-dvcapture over recordings stamped as a camcorder writes them: the
// files it leaves are judged by ffprobe and compared byte for byte with the
// frames that went in.
#include "Base/testing/TempDir.h"
#include "CaptureKit/testing/DvCaptureFixtures.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// One 525/60 frame is ten DIF sequences of 150 blocks of 80 bytes: 10 * 150 * 80 = 120000. Sizes
// and offsets here are multiples of it.
constexpr std::size_t kFrame = 120000;

struct Done {
    unsigned index;
    std::string path;
    long long frames;
    std::string date;
};

struct Capture {
    std::string output;
    std::vector<Done> done;
    std::vector<std::string> lines;
};

// args is appended to the shell command as it stands, so the callers put their own quotes around
// paths.
Capture RunCapture(const std::string& args)
{
    Capture c;
    c.output = DvCaptureTest::Capture("'" + std::string(DISCARO_DVCAPTURE) + "' " + args);
    std::istringstream in(c.output);
    std::string line;
    while (std::getline(in, line)) {
        c.lines.push_back(line);
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test.
        if (line.rfind("done ", 0) != 0) continue;
        std::istringstream fields(line.substr(5));
        Done d{};
        std::string word;
        // The path ends at the first blank, so a folder with a space in its name would shift the
        // fields behind it. The words thrown away are the ones printed between the values.
        fields >> d.index >> d.path >> word >> word >> word >> d.frames >> word;
        // A date has a blank inside, as in "2006-07-01 10:00:00", so the rest of the line is taken
        // whole and the separating blank is removed afterwards.
        std::getline(fields, d.date);
        if (!d.date.empty() && d.date[0] == ' ') d.date.erase(0, 1);
        c.done.push_back(d);
    }
    return c;
}

// The caller keeps from + count within the tape; nothing is clamped here.
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& tape, long long from, long long count)
{
    return {tape.begin() + from * static_cast<long long>(kFrame),
            tape.begin() + (from + count) * static_cast<long long>(kFrame)};
}

long long ProbedFrames(const std::string& path)
{
    const std::string n = DvCaptureTest::Capture("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                                 "stream=nb_read_packets -of default=nw=1:nk=1 '" +
                                                 path + "'");
    // With no output from ffprobe the result is -1, which can't equal a real frame count, so the
    // comparison fails instead of stoll throwing on an empty string.
    return n.empty() ? -1 : std::stoll(n);
}

class DvCaptureDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        media = DvCaptureTest::MediaFolder();
        ASSERT_FALSE(media.empty());
        // Three recordings, stamped once per run.
        const std::string folder = TestSupport::RunFixture("dvcapture-tape", [this](const std::string& out) {
            return DvCaptureTest::Stamp(DISCARO_DVSTAMP, media + "/ntsc.dv", out + "/tape.dv",
                                        "--atn 1000 --date '2006-07-01 10:00:00' --break-at 20 45");
        });
        ASSERT_FALSE(folder.empty());
        tape = folder + "/tape.dv";
        bytes = DvCaptureTest::ReadBytes(tape);
        frames = static_cast<long long>(bytes.size() / kFrame);
        // The last break lies at frame 45, so the third recording has a frame only if the tape is
        // longer than that.
        ASSERT_GT(frames, 45);
    }
    // Each file holds the next frames of the tape, as ffprobe counts them too.
    void ExpectConsecutive(const Capture& c, const std::vector<std::uint8_t>& input)
    {
        // Position on the tape where the next file must begin. With files of 20 and 25 frames it
        // goes 0, 20, 45.
        long long at = 0;
        for (const Done& d : c.done) {
            SCOPED_TRACE(d.path);
            const auto file = DvCaptureTest::ReadBytes(d.path);
            EXPECT_EQ(file.size(), static_cast<std::size_t>(d.frames) * kFrame);
            EXPECT_EQ(ProbedFrames(d.path), d.frames);
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing the bytes of both
            // vectors.
            EXPECT_TRUE(file == Slice(input, at, d.frames));
            at += d.frames;
        }
        // Without this, frames missing after the last file would go unnoticed.
        EXPECT_EQ(at, static_cast<long long>(input.size() / kFrame));
    }
    std::string media, tape;
    std::vector<std::uint8_t> bytes;
    long long frames = 0;
    TestSupport::TempDir dir;
};

TEST_F(DvCaptureDriver, OneFilePerRecordingWithTheDateOfItsFirstFrame)
{
    const Capture c = RunCapture("'" + tape + "' '" + dir.path() + "/clip%02d.dv' --realtime");
    ASSERT_EQ(c.done.size(), 3u) << c.output;
    // The breaks at 20 and 45 give 20 frames, 45 - 20 = 25 frames, and whatever is left.
    const long long expected[3] = {20, 25, frames - 45};
    const char* dates[3] = {"2006-07-01 10:00:00", "2006-07-01 10:10:00", "2006-07-01 10:20:00"};
    for (unsigned k = 0; k < 3; ++k) {
        EXPECT_EQ(c.done[k].index, k);
        EXPECT_EQ(c.done[k].frames, expected[k]);
        EXPECT_EQ(c.done[k].date, dates[k]);
    }
    ExpectConsecutive(c, bytes);
    for (const std::string& line : c.lines) EXPECT_NE(line.rfind("buffer-full", 0), 0u) << line;
}

TEST_F(DvCaptureDriver, SizeLimitWithoutOtherSplitsAndUndatedFrames)
{
    auto undated = bytes;
    // These two packs hold the recording date and time; without them the driver must report
    // "none".
    DvCaptureTest::StripPacks(undated, kFrame, {0x62, 0x63});
    const std::string input = dir / "undated.dv";
    ASSERT_TRUE(DvCaptureTest::WriteBytes(input, undated));
    const Capture c =
        RunCapture("'" + input + "' '" + dir.path() + "/part%d.dv' --split 0x10 --max-size 1200000 --realtime");
    // 1200000 bytes are ten frames, so the count is rounded up: 47 frames would give (47 + 9) / 10
    // = 5 files, the last with 47 - 40 = 7.
    ASSERT_EQ(c.done.size(), static_cast<std::size_t>((frames + 9) / 10)) << c.output;
    for (const Done& d : c.done) {
        EXPECT_EQ(d.frames, d.index + 1 < c.done.size() ? 10 : frames - 10 * d.index);
        EXPECT_EQ(d.date, "none");
    }
    ExpectConsecutive(c, undated);
}

TEST_F(DvCaptureDriver, AScanListsTheScenesAndRecordsNothing)
{
    const Capture c = RunCapture("'" + tape + "' '" + dir.path() + "/scan%d.dv' --scan");
    EXPECT_TRUE(c.done.empty());
    std::vector<std::string> scenes;
    for (const std::string& line : c.lines)
        if (line.rfind("scene ", 0) == 0) scenes.push_back(line);
    // Track numbers rise by ten a frame, and a scene ends with the number of its last frame:
    // frames 0 to 19 are 1000 to 1190, frames 20 to 44 are 1200 to 1440.
    EXPECT_EQ(scenes,
              (std::vector<std::string>{"scene 1000 1190 1", "scene 1200 1440 1",
                                        "scene 1450 " + std::to_string(1000 + 10 * (frames - 1)) + " 1"}))
        << c.output;
}

TEST_F(DvCaptureDriver, RefusesAPatternThatIsNotOneIndex)
{
    // The expected value is a wait status, which keeps the exit code in its second byte: exit code
    // 2 reads as 512.
    EXPECT_EQ(
        DvCaptureTest::Shell("'" + std::string(DISCARO_DVCAPTURE) + "' '" + tape + "' '" + dir.path() + "/clip%s.dv'"),
        2 << 8);
}

} // namespace
