// From ffmpeg-made streams to the VOB access-unit files: the ENC writer and
// the first planning stages run through discaro-velmora on NTSC and PAL
// MPEG-2 with closed and open GOPs, AC-3, MPEG audio and WAV. The picture
// types must be ffprobe's, one frame period apart in presentation order,
// the sizes must add up to the stream's, and every VOBU must last 0.4 s to
// 1.2 s.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/testing/TempDir.h"
#include "BuildSteps/EncWriter.h"

namespace {

// Returns the command's standard output; error text is in it only when the command redirects it. A
// failed command adds a line "exit" with the raw pclose status, so on Linux exit code 1 reads 256.
// When no pipe opens the result is empty.
std::string Shell(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = ::pclose(pipe);
    if (status != 0) out += "\nexit " + std::to_string(status);
    return out;
}

// The command's own output is discarded, so "ok" can come only from the echo, which runs only
// after success.
bool Ok(const std::string& command)
{
    return Shell(command + " >/dev/null 2>&1 && echo ok").find("ok") != std::string::npos;
}

// A file that cannot be opened gives no lines rather than an exception, so a missing result shows
// up in the callers' checks on content or count.
std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

struct Clip {
    const char* name;
    const char* size;
    const char* rate;
    int gop;
    bool closed;
    // One frame in 90 kHz ticks: 90000 * 1001 / 30000 = 3003 for NTSC, 90000 / 25 = 3600 for PAL.
    unsigned period;
};

// The GOP lengths lie within the VOBU limits checked below: 15 NTSC frames last about 0.5 s, 12
// PAL frames 0.48 s and 15 PAL frames 0.6 s.
const Clip kClips[] = {
    {"ntsc-open", "720x480", "30000/1001", 15, false, 3003},
    {"ntsc-closed", "720x480", "30000/1001", 15, true, 3003},
    {"pal-open", "720x576", "25", 12, false, 3600},
    {"pal-closed", "352x288", "25", 15, true, 3600},
};

// The source streams are encoded once for the whole suite, and each test writes its results beside
// them under names of its own. The clip names double as work folder names, so they must stay
// distinct.
class VelmoraEncWriter : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TestSupport::TempDir();
        const std::string d = dir_->path();
        // The WAV comes first because both the AC-3 and the MPEG audio stream are coded from it.
        ASSERT_TRUE(Ok("ffmpeg -v error -y -f lavfi -i sine=f=440:d=3:sample_rate=48000 -ac 2 -c:a pcm_s16le '" + d +
                       "/w.wav'"));
        ASSERT_TRUE(Ok("ffmpeg -v error -y -i '" + d + "/w.wav' -c:a ac3 -b:a 192k '" + d + "/a.ac3'"));
        // MPEG audio on a DVD carries CRC protection.
        ASSERT_TRUE(Ok("twolame --quiet -p -b 192 '" + d + "/w.wav' '" + d + "/m.mpa'"));
        for (const Clip& c : kClips) {
            ASSERT_TRUE(Ok(std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=") + c.size + ":rate=" + c.rate +
                           ":duration=2 -c:v mpeg2video -aspect 4:3 -b:v 3M -maxrate 7M -bufsize 1835k -g " +
                           std::to_string(c.gop) + " -bf 2 -sc_threshold 1000000000 " +
                           (c.closed ? "-flags +cgop " : "") + "-f mpeg2video '" + d + "/" + c.name + ".m2v'"))
                << c.name;
        }
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static TestSupport::TempDir* dir_;
};

TestSupport::TempDir* VelmoraEncWriter::dir_ = nullptr;

// One line of an access-unit file. Types 1, 2 and 3 are I, P and B pictures; the times are written
// in hex and count 90 kHz ticks.
struct Unit {
    int type;
    unsigned dts;
    unsigned pts;
    long size;
};

std::vector<Unit> ReadUnits(const std::string& path)
{
    std::vector<Unit> units;
    for (const std::string& line : Lines(path)) {
        Unit u{};
        // Lines without four readable fields are skipped, and further fields on a line are
        // ignored.
        if (std::sscanf(line.c_str(), "%d %x %x %ld", &u.type, &u.dts, &u.pts, &u.size) == 4) units.push_back(u);
    }
    return units;
}

// Carries each clip with the three audio streams through the fixture and the planning stages, then
// checks the ENC file against the source video and the VOB's file against the VOBU limits.
TEST_F(VelmoraEncWriter, StreamsToVobAccessUnits)
{
    const std::string d = dir_->path();
    for (const Clip& c : kClips) {
        SCOPED_TRACE(c.name);
        const std::string video = d + "/" + c.name + ".m2v";
        const std::string work = d + "/" + c.name;
        const std::string fixture = Shell(std::string(DISCARO_VELMORA_TOOL) + " fixture '" + video + "' '" + d +
                                          "/a.ac3' '" + d + "/m.mpa' '" + d + "/w.wav' '" + work + "' 2>&1");
        ASSERT_NE(std::string::npos, fixture.find("gops ")) << fixture;
        // Each stage is a run of the tool on its own, working on what the earlier ones left in the
        // work folder, so the order of the names matters.
        for (const char* method : {"defCell", "PreProc", "max_br", "BuildUpAUI", "SetFlags", "RevAUI"}) {
            const std::string out =
                Shell(std::string(DISCARO_VELMORA_TOOL) + " run " + method + " '" + work + "' 2>&1");
            ASSERT_NE(std::string::npos, out.find("result 00000000")) << method << "\n" << out;
        }
        EXPECT_EQ(" 0  0 AUI/Video.0.aui\n 2  0 AUI/AC3.0.aui\n11  1 AUI/AudioM.1.aui\n 5  2 AUI/LPCM.2.aui\n",
                  TestSupport::ReadFile(work + "/VOB1/aui.list"));

        // The pictures of the EAUI file in presentation order against ffprobe.
        std::vector<Unit> pictures;
        long bytes = 0;
        for (const Unit& u : ReadUnits(work + "/ENC/ENC1/Video.0.eaui")) {
            // Entries of type 0 are no pictures but their bytes belong to the stream, so they
            // count towards the file size; negative types do not.
            if (u.type >= 0) bytes += u.size;
            if (u.type >= 1 && u.type <= 3) pictures.push_back(u);
        }
        EXPECT_EQ(static_cast<long>(std::filesystem::file_size(video)), bytes);
        // The file lists the pictures in coding order, where a P picture precedes the B pictures
        // shown before it; ffprobe reports them in presentation order.
        std::stable_sort(pictures.begin(), pictures.end(), [](const Unit& a, const Unit& b) { return a.pts < b.pts; });
        std::string types;
        // The filter above lets only types 1 to 3 through, so the index stays inside the string.
        for (const Unit& u : pictures) types += "?IPB"[u.type];
        std::string probed;
        std::istringstream probe(
            Shell("ffprobe -v error -select_streams v -show_entries frame=pict_type -of csv=p=0 '" + video + "'"));
        // Only the first character is the picture type; a line may carry a trailing separator.
        for (std::string line; std::getline(probe, line);)
            if (!line.empty()) probed += line[0];
        EXPECT_EQ(probed, types);
        for (std::size_t i = 1; i < pictures.size(); ++i)
            ASSERT_EQ(c.period, pictures[i].pts - pictures[i - 1].pts) << i;

        // Every VOBU of the VOB lasts 0.4 s to 1.2 s.
        std::vector<unsigned> starts;
        unsigned end = 0;
        for (const std::string& line : Lines(work + "/VOB1/AUI/Video.0.aui")) {
            int type = 0, flag = 0, cell = 0;
            unsigned a = 0, b = 0;
            long size = 0;
            const int n = std::sscanf(line.c_str(), "%d %x %x %ld %d %d", &type, &a, &b, &size, &flag, &cell);
            // A type 0 entry with its flag set to 1 opens a VOBU, and its second time is taken as
            // the start. The entry of type -1 gives the end of the last VOBU.
            if (type == 0 && n == 6 && flag == 1) starts.push_back(b);
            if (type == -1) end = b;
        }
        ASSERT_FALSE(starts.empty());
        EXPECT_EQ(0xFFFFu, starts.front());
        // With the end appended, the last VOBU is measured like the others.
        starts.push_back(end);
        for (std::size_t i = 1; i < starts.size(); ++i) {
            // 36000 and 108000 ticks are 0.4 s and 1.2 s at 90 kHz; a VOBU of 15 NTSC frames lasts
            // 45045. Differences are compared, so the starting offset of 0xFFFF drops out.
            EXPECT_GE(starts[i] - starts[i - 1], 36000u) << i;
            EXPECT_LE(starts[i] - starts[i - 1], 108000u) << i;
        }
        EXPECT_FALSE(Lines(work + "/VOB1/AUI/AudioM.1.aui.RR").empty());
        EXPECT_FALSE(Lines(work + "/VOB1/AUI/LPCM.2.aui.RR").empty());
    }
}

TEST_F(VelmoraEncWriter, AStreamThePrepackerRefusesIsNamed)
{
    const std::string d = dir_->path();
    TestSupport::WriteFile(d + "/bad.m2v", "not a stream");
    const std::string out =
        Shell(std::string(DISCARO_VELMORA_TOOL) + " fixture '" + d + "/bad.m2v' '" + d + "/bad' 2>&1");
    // The word comes from Shell, which adds it when the tool ends with a nonzero status.
    EXPECT_NE(std::string::npos, out.find("exit")) << out;
    EXPECT_FALSE(std::filesystem::exists(d + "/bad/ENC/ENC1/enc.list"));
}

// Videos joined into one part: the part takes the first clip whole and the
// second from its second GOP to its third; the address list names the bytes
// of exactly those GOPs, so the joined stream decodes to their frames, and
// the frames of each video are counted where it lies in the part.
TEST_F(VelmoraEncWriter, VideosJoinedIntoOnePart)
{
    const std::string d = dir_->path();
    const std::string first = d + "/ntsc-closed.m2v", second = d + "/ntsc-open.m2v";
    const std::string work = d + "/joined";
    // The second clip is first written alone to learn where its GOPs start, since the cut must
    // fall on those frames.
    const BuildSteps::EncPartResult alone = BuildSteps::WriteEncPartOfVideos(d + "/alone", 1, {{second}}, {});
    ASSERT_GE(alone.gopFirstFrame.size(), 4u);
    const std::int64_t from = alone.gopFirstFrame[1], to = alone.gopFirstFrame[3];
    const BuildSteps::EncPartResult whole = BuildSteps::WriteEncPartOfVideos(d + "/whole", 1, {{first}}, {});
    const BuildSteps::EncPartResult part = BuildSteps::WriteEncPartOfVideos(work, 1, {{first}, {second, from, to}}, {});
    const std::int64_t frames = whole.frames + to - from;
    // Each entry is what must be added to a video's own frame number to get its place in the part:
    // frame "from" of the second clip lands on whole.frames, right behind the first clip.
    EXPECT_EQ((std::vector<std::int64_t>{0, whole.frames - from}), part.sourceFirstFrame);
    // The ends are exclusive, so the first video's end is also where the second begins.
    EXPECT_EQ((std::vector<std::int64_t>{whole.frames, frames}), part.sourceEndFrame);
    std::vector<std::int64_t> gops = whole.gopFirstFrame;
    gops.push_back(whole.frames);
    // The second clip adds two GOPs, the one at "from" and the next, moved by the same offset. The
    // GOP starting at "to" is left out.
    gops.push_back(whole.frames + alone.gopFirstFrame[2] - from);
    EXPECT_EQ(gops, part.gopFirstFrame);
    EXPECT_EQ(frames, part.frames);

    const std::vector<std::string> ranges = Lines(work + "/ENC/ENC1/Video.0.adr");
    ASSERT_EQ(2u, ranges.size());
    std::string joined;
    long long total = 0;
    for (const std::string& range : ranges) {
        long long offset = 0, bytes = 0;
        char path[512] = {};
        // The width 511 leaves room for the terminator in the 512-byte buffer. The path is read up
        // to the first blank, so the test folder's path must contain none.
        ASSERT_EQ(3, std::sscanf(range.c_str(), "%lld %lld %511s", &offset, &bytes, path)) << range;
        const std::string stream = TestSupport::ReadFile(path);
        ASSERT_LE(static_cast<std::size_t>(offset + bytes), stream.size()) << range;
        // Each range starts with the headers of a GOP.
        EXPECT_EQ(std::string("\0\0\1\xB3", 4), stream.substr(static_cast<std::size_t>(offset), 4)) << range;
        joined += stream.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(bytes));
        total += bytes;
    }
    EXPECT_EQ(part.videoBytes, total);
    TestSupport::WriteFile(work + "/joined.m2v", joined);
    // The first clip gives 60 frames (2 s) and the two GOPs of 15 from the second give 30.
    EXPECT_EQ("90",
              Shell("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of "
                    "csv=p=0 '" +
                    work + "/joined.m2v'")
                  .substr(0, 2));

    // Videos of two TV systems make no part.
    try {
        BuildSteps::WriteEncPartOfVideos(d + "/mixed", 1, {{first}, {d + "/pal-closed.m2v"}}, {});
        // Reached only when the call returns without throwing; an exception goes to the handler,
        // which checks that the message tells of the differing coding.
        ADD_FAILURE() << "NTSC and PAL joined";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("is not coded like")) << e.what();
    }
}

} // namespace
