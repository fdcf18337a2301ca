// The automatic mode over the real capture package, camcorder plug-ins,
// producer, multiplexer, build server and writer: an NTSC DV tape of two
// recordings in a simulated camcorder, whole and in a batch, and a
// transport-stream tape of two recordings through the Tapex device, each run
// by discaro-automatic in a process of its own (on its virtual clock) to a
// "stdio:" disc; the image, the disc and the work folder judged by outside
// readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Assemblo/testing/road/RoadMedia.h"
#include "Base/testing/RunFixture.h"
#include "Base/testing/TempDir.h"
#include "TapeDriver/TapeDriver.h"
#include "TsReaders/testing/EsFixtures.h"
#include "TsReaders/testing/TsStreamMaker.h"

namespace fs = std::filesystem;

namespace {

using Road::Lines;

std::string Quote(const std::string& s)
{
    return "'" + s + "'";
}

// Two camcorder recordings of three seconds, one after the other on an
// NTSC DV tape, then blank tape; made once per run.
bool MakeTape(const std::string& dir)
{
    return Road::MakeTwoRecordingDvTape(dir, 3, DISCARO_SIMTAPE);
}

// Two camcorder recordings of three seconds in a transport stream, dated a
// minute apart with a DIT between them as the camcorder writes them, on a
// 525-line tape, then blank tape; made once per run. The stream is filled
// with null packets to the tape's rate, as a camcorder records it, so that
// the tape plays the recordings in their own time: a frame period missed
// under load loses a picture, not a fifth of a second.
bool MakeTsTape(const std::string& dir)
{
    constexpr double kSeconds = 3.0;
    std::vector<TsMaker::Segment> recordings;
    for (const int minute : {20, 21}) {
        TsMaker::Segment s;
        s.videoEs = EsFixtures::Video(720, 480, "4:3", kSeconds);
        s.audioEs = EsFixtures::Audio(48000, 2, kSeconds);
        s.time = {2026, 12, 13, 0, 20, minute, 0};
        recordings.push_back(s);
    }
    const TsMaker::Made made = TsMaker::MakeStream(recordings);
    if (made.bytes.empty()) return false;
    using namespace Discaro::TapeDriver;
    const double periods = 2 * kSeconds * 30000 / 1001;
    const auto wanted = static_cast<std::size_t>(periods * StreamFrameBytes(StreamKind::Ts525, 0) / 188);
    const std::size_t packets = made.bytes.size() / 188;
    std::string null(188, '\xFF');
    null[0] = 0x47;
    null[1] = 0x1F;
    null[3] = 0x10;
    std::ofstream stream(dir + "/camcorder.ts", std::ios::binary);
    for (std::size_t i = 0, written = 0; i < packets; ++i) {
        stream.write(reinterpret_cast<const char*>(made.bytes.data()) + i * 188, 188);
        for (++written; written < wanted * (i + 1) / packets; ++written) stream << null;
    }
    stream.close();
    if (!stream) return false;
    int status = 0;
    const std::string command = Quote(DISCARO_SIMTAPE) + " make " + Quote(dir + "/tape") + " " +
        Quote(dir + "/camcorder.ts") + " --recordings 2 --blank-end 12";
    const std::string out = Road::Shell(command, &status);
    if (status != 0) std::fprintf(stderr, "%s\n%s\n", command.c_str(), out.c_str());
    return status == 0;
}

std::vector<int> Codes(const std::string& out)
{
    std::vector<int> codes;
    for (const std::string& line : Lines(out, "result ")) codes.push_back(std::stoi(line.substr(7)));
    return codes;
}

// The files under dir whose extension is one of exts.
std::vector<std::string> FilesEndingIn(const std::string& dir, std::initializer_list<const char*> exts)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string ext = it->path().extension().string();
        for (const char* e : exts)
            if (ext == e) found.push_back(it->path().string());
    }
    return found;
}

struct Tape {
    const char* name;
    bool transportStream;
    bool batch;
};

void PrintTo(const Tape& tape, std::ostream* out)
{
    *out << tape.name;
}

class QuickoraAutomaticRoad : public ::testing::TestWithParam<Tape> {
protected:
    static void SetUpTestSuite()
    {
        // The camcorder plug-ins, registered as the set-up registers them.
        for (const char* module : {CAPTURE_FRAMEWORK_MODULE, DOVETTA_MODULE, REXIL_MODULE, TESSARO_MODULE}) {
            int status = 0;
            const std::string out =
                Road::Shell("'" + std::string(DISCARO_REGSVR) + "' --user '" + std::string(module) + "'", &status);
            ASSERT_EQ(0, status) << module << "\n" << out;
        }
    }
};

TEST_P(QuickoraAutomaticRoad, TapeToDisc)
{
    const bool batch = GetParam().batch;
    const std::string tape = GetParam().transportStream ? TestSupport::RunFixture("automatic-ts-tape-2", MakeTsTape)
                                                        : TestSupport::RunFixture("automatic-dv-tape-1", MakeTape);
    ASSERT_FALSE(tape.empty()) << "no tape";
    TestSupport::TempDir dir;
    const std::string d = dir.path();
    int status = -1;
    const std::string out =
        Road::Shell("TMPDIR=" + Quote(d) + " " + Quote(DISCARO_AUTOMATIC) + (batch ? " --batch" : "") +
                        " --title Holiday --drive " + Quote("stdio:" + d + "/disc.iso") + " " + Quote(tape + "/tape"),
                    &status);
    ASSERT_EQ(0, status) << out;

    // The disc written, then the abort.
    const std::vector<int> codes = Codes(out);
    ASSERT_GE(codes.size(), 2u) << out;
    EXPECT_EQ(codes[codes.size() - 2], 47) << out;
    EXPECT_EQ(codes.back(), 1) << out;
    for (const int failure : {7, 8, 12, 16, 48}) EXPECT_EQ(std::count(codes.begin(), codes.end(), failure), 0) << out;

    const std::vector<std::string> images = Lines(out, "image ");
    ASSERT_EQ(images.size(), 1u) << out;
    const std::string image = images[0].substr(6);
    ASSERT_TRUE(fs::exists(image + "/VIDEO_TS")) << out;

    // One movie of the two recordings, 4:3 NTSC, a chapter for each.
    const std::string listing = Road::Shell("lsdvd -x " + Quote(image));
    const std::vector<std::string> titles = Lines(listing, "Title: ");
    ASSERT_EQ(titles.size(), 1u) << listing;
    // Six seconds of recordings. The bounds hold for the tape played in
    // real time too (--real-time), where a loaded machine may miss a few
    // frames, and a transport stream's missed frame period costs the
    // pictures up to the next I picture (half a second).
    const std::size_t at = titles[0].find("Length: 00:00:");
    ASSERT_NE(at, std::string::npos) << titles[0];
    const double seconds = std::stod(titles[0].substr(at + 14, 6));
    EXPECT_GT(seconds, GetParam().transportStream ? 4.0 : 5.0) << titles[0];
    EXPECT_LT(seconds, 6.1) << titles[0];
    EXPECT_NE(titles[0].find("Chapters: 02"), std::string::npos) << titles[0];
    EXPECT_EQ(Lines(listing, "\tChapter: ").size(), 2u) << listing;
    const std::vector<std::string> formats = Lines(listing, "\tVTS: 01, TTN: 01");
    ASSERT_EQ(formats.size(), 1u) << listing;
    EXPECT_NE(formats[0].find("Format: NTSC"), std::string::npos) << formats[0];
    EXPECT_NE(formats[0].find("Aspect ratio: 4/3"), std::string::npos) << formats[0];

    // Played through, every menu button pressed: each chapter is reached
    // from a menu.
    const std::string walk = Road::Shell(Quote(DVDNAV_WALK) + " " + Quote(image) + " 2>/dev/null", &status);
    EXPECT_EQ(0, status) << walk;
    const std::vector<std::string> played = Lines(walk, "title 1: ");
    ASSERT_EQ(played.size(), 1u) << walk;
    EXPECT_NE(played[0].find("end reached"), std::string::npos) << played[0];
    for (const char* chapter : {"-> title 1 chapter 1", "-> title 1 chapter 2"}) {
        const std::vector<std::string> buttons = Lines(walk, "button ");
        EXPECT_TRUE(std::any_of(buttons.begin(), buttons.end(),
                                [&](const std::string& b) { return b.find(chapter) != std::string::npos; }))
            << chapter << "\n"
            << walk;
    }

    const std::vector<std::string> vobs = FilesEndingIn(image + "/VIDEO_TS", {".VOB"});
    ASSERT_FALSE(vobs.empty());
    for (const std::string& vob : vobs) {
        const std::string probed =
            Road::Shell("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 " + Quote(vob), &status);
        EXPECT_EQ(0, status) << vob << "\n" << probed;
        EXPECT_NE(probed.find("video"), std::string::npos) << vob << "\n" << probed;
    }

    const std::string found = Road::Shell("xorriso -indev " + Quote(d + "/disc.iso") + " -find / 2>/dev/null");
    EXPECT_NE(found.find("/VIDEO_TS/VIDEO_TS.IFO"), std::string::npos) << found;

    // Released: no build leftovers in the work folder, and the captured
    // files went with the cuts that held them.
    const std::vector<std::string> work = Lines(out, "work ");
    ASSERT_EQ(work.size(), 1u) << out;
    EXPECT_EQ(FilesEndingIn(work[0].substr(5), {".pvf", ".ipf", ".spu"}), std::vector<std::string>{});
    EXPECT_EQ(FilesEndingIn(work[0].substr(5) + "/capture", {".dv", ".avi", ".tpx"}), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Tapes, QuickoraAutomaticRoad,
                         ::testing::Values(Tape{"Whole", false, false}, Tape{"Batch", false, true},
                                           Tape{"TransportStream", true, false}),
                         [](const ::testing::TestParamInfo<Tape>& p) { return p.param.name; });

} // namespace
