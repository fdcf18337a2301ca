// Streams made by ffmpeg, analysed and judged against ffprobe: picture
// positions and sizes against its packets, picture types against its frames,
// the duration against its frame count; the index read back answers the
// same and saves the same bytes; what a DVD cannot carry is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "MirelStager/PrePackEngine.h"
#include "PrepackTestSupport.h"

using namespace MirelStager;
using PrepackTest::ErrorText;

namespace {

using TestSupport::Output;

// The shell prints "ok" only when ffmpeg exits with success, so finding that word in the output is
// the test for a made stream. Source and codecArgs go to the shell unquoted and must hold nothing
// it would interpret. Only the path is quoted, so it must not contain a single quote.
bool MakeStream(const std::string& path, const std::string& source, const std::string& codecArgs)
{
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i " + source + " " + codecArgs + " '" + path + "' </dev/null && echo ok";
    return Output(command).find("ok") != std::string::npos;
}

struct Packet {
    std::uint64_t position;
    std::uint64_t size;
};

// ffprobe prints a packet's size before its position, whatever order the entries are asked for in,
// so the scan reads size first. A line without both numbers is skipped, which the caller then sees
// as a differing packet count.
std::vector<Packet> ProbePackets(const std::string& path)
{
    std::vector<Packet> packets;
    std::istringstream lines(
        Output("ffprobe -v error -f mpegvideo -show_packets -show_entries packet=pos,size -of csv=p=0 '" + path + "'"));
    std::string line;
    while (std::getline(lines, line)) {
        unsigned long long size = 0, pos = 0;
        if (std::sscanf(line.c_str(), "%llu,%llu", &size, &pos) == 2) packets.push_back({pos, size});
    }
    return packets;
}

// Picture type by the position of the picture's packet.
std::map<std::uint64_t, char> ProbeTypes(const std::string& path)
{
    // ffprobe lists frames in display order while the index holds pictures in coded order. Keying
    // by packet position lets the two be matched without reordering either.
    std::map<std::uint64_t, char> types;
    std::istringstream lines(Output("ffprobe -v error -f mpegvideo -show_frames -show_entries frame=pkt_pos,pict_type "
                                    "-of csv=p=0 '" +
                                    path + "'"));
    std::string line;
    while (std::getline(lines, line)) {
        unsigned long long pos = 0;
        char type = 0;
        if (std::sscanf(line.c_str(), "%llu,%c", &pos, &type) == 2) types[pos] = type;
    }
    return types;
}

// The record's codes lie one above the picture_coding_type of the MPEG stream, where I, P and B
// are 1, 2 and 3. The '?' matches no letter from ffprobe, so an unexpected code fails the
// comparison.
char TypeLetter(const PictureRecord& picture)
{
    switch (picture.CodingTypeCode()) {
    case 2: return 'I';
    case 3: return 'P';
    case 4: return 'B';
    default: return '?';
    }
}

// One stream to make and the codes its index must answer. In the table, videoType 2 is MPEG-1 and
// 3 is MPEG-2, tvSystem 2 is 25 frames a second and 3 is 30000/1001, and aspect 2 is 16:9 and 3 is
// 4:3. closedGops is set where the codec arguments ask for +cgop.
struct StreamCase {
    const char* name;
    const char* source;
    const char* codec;
    std::int32_t videoType, tvSystem, videoSize, aspect;
    bool closedGops;
};

// The huge sc_threshold turns off ffmpeg's scene change detection, which its MPEG-2 encoder does
// not accept together with closed GOPs. Names must differ, as they serve both as file names and as
// keys of made_.
const StreamCase kStreams[] = {
    {"pal43.m2v", "testsrc=size=720x576:rate=25:duration=2",
     "-c:v mpeg2video -aspect 4:3 -g 12 -bf 2 -b:v 4M -flags +cgop -sc_threshold 1000000000 -f mpeg2video", 3, 2, 8, 3,
     true},
    {"ntsc169.m2v", "testsrc=size=720x480:rate=30000/1001:duration=2",
     "-c:v mpeg2video -aspect 16:9 -g 15 -bf 2 -b:v 5M -sc_threshold 1000000000 -f mpeg2video", 3, 3, 4, 2, false},
    {"halfpal.mpv", "testsrc=size=352x576:rate=25:duration=1",
     "-c:v mpeg2video -aspect 16:9 -g 9 -bf 1 -flags +cgop+ildct+ilme -sc_threshold 1000000000 -f mpeg2video", 3, 2, 7,
     2, true},
    {"cif.m1v", "testsrc=size=352x288:rate=25:duration=1",
     "-c:v mpeg1video -aspect 4:3 -g 12 -bf 2 -b:v 1.1M -f mpeg1video", 2, 2, 3, 3, false},
    {"sif.m1v", "testsrc=size=352x240:rate=30000/1001:duration=1", "-c:v mpeg1video -aspect 4:3 -g 6 -f mpeg1video", 2,
     3, 2, 3, false},
};

class ProgressLog : public ProgressReporter {
public:
    HRESULT Report(std::int32_t toDo, std::int32_t done) override
    {
        // Every report must give its progress out of 100. The done values are kept in order of
        // arrival, so the test can check how the sequence starts and ends.
        EXPECT_EQ(100, toDo);
        values.push_back(done);
        return S_OK;
    }
    std::vector<std::int32_t> values;
};

class PrepackFfmpegStreams : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TestSupport::TempDir();
        // made_ speaks of files in the previous directory. If the suite runs again in one process,
        // a stale entry would make Made answer true for a stream that the new directory does not
        // hold.
        made_.clear();
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string Path(const char* name) { return *dir_ / name; }
    // Made on first use: each test case may run in a process of its own.
    static bool Made(const StreamCase& c)
    {
        // A failed attempt is remembered too, so ffmpeg runs at most once for a name, and each
        // test that needs the stream fails at its own ASSERT_TRUE(Made(c)).
        auto it = made_.find(c.name);
        if (it == made_.end()) it = made_.emplace(c.name, MakeStream(*dir_ / c.name, c.source, c.codec)).first;
        return it->second;
    }
    static inline TestSupport::TempDir* dir_ = nullptr;
    static inline std::map<std::string, bool> made_;
};

} // namespace

TEST_F(PrepackFfmpegStreams, PicturesMatchTheJudge)
{
    // The sink installs itself on construction and removes itself on destruction, so it has to
    // exist before the first engine runs. It gathers the entries of all the streams, which are
    // counted after the loop.
    PrepackTest::RecordingSink sink;
    for (const StreamCase& c : kStreams) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Made(c));
        const std::string path = Path(c.name);
        CPrePackEngine engine;
        engine.SetFile(path);
        engine.Identify();
        ProgressLog progress;
        engine.PrePack(&progress);

        CVideoIPF& video = engine.Video();
        const std::vector<Packet> packets = ProbePackets(path);
        const std::map<std::uint64_t, char> types = ProbeTypes(path);
        std::vector<Packet> ours;
        std::string ourTypes, theirTypes;
        for (std::int32_t g = 0; g < video.GetNumberGop(); ++g) {
            const GopRecord& gop = video.Gop(static_cast<std::size_t>(g));
            // The first GOP of a stream has nothing before it to refer to.
            EXPECT_EQ(c.closedGops || g == 0, (gop.flags.value & GopRecord::kClosedGopFlag) != 0) << g;
            // Only a GOP's start is stored. Each picture's position is the sum of the coded sizes
            // before it: a GOP at 1000 with sizes 300 and 200 gives pictures at 1000 and 1300. One
            // wrong size therefore shifts the rest of the GOP, and a GOP's first size must include
            // any headers that ffprobe counts in that packet.
            std::uint64_t at = gop.byteOffset.value;
            for (const auto& picture : gop.pictures) {
                ours.push_back({at, picture->codedSize.value});
                ourTypes += TypeLetter(*picture);
                auto type = types.find(at);
                // '-' marks a position at which ffprobe reported no frame. It keeps both strings
                // the same length and differs from everything TypeLetter returns, so the gap shows
                // up in the comparison.
                theirTypes += type == types.end() ? '-' : type->second;
                at += picture->codedSize.value;
            }
        }
        // Must stop the test on a mismatch, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(packets.size(), ours.size());
        for (std::size_t i = 0; i < ours.size(); ++i) {
            EXPECT_EQ(packets[i].position, ours[i].position) << i;
            EXPECT_EQ(packets[i].size, ours[i].size) << i;
        }
        EXPECT_EQ(theirTypes, ourTypes);
        // types has one entry per packet position, so its size is the number of frames ffprobe
        // decoded, and the duration must be that same count.
        EXPECT_EQ(static_cast<std::int32_t>(types.size()), engine.GetDuration());

        EXPECT_EQ(c.videoType, video.GetVideoType());
        EXPECT_EQ(c.tvSystem, video.GetTVSystem());
        EXPECT_EQ(c.videoSize, video.GetVideoSize());
        EXPECT_EQ(c.aspect, video.GetAspectRatio());
        EXPECT_EQ(2, video.GetPanScanMode());
        EXPECT_EQ(2, video.GetLine21Type());
        EXPECT_EQ(3, video.GetPackType());

        ASSERT_FALSE(progress.values.empty());
        EXPECT_EQ(1, progress.values.front());
        // The sequence starts at 1 and ends with 98 and 99. At least three values are needed for
        // these to be separate reports, and the index size() - 2 below relies on it.
        ASSERT_GE(progress.values.size(), 3u);
        EXPECT_EQ(98, progress.values[progress.values.size() - 2]);
        EXPECT_EQ(99, progress.values.back());
        // Everything before the last two reports stays at 97 or less: of 1, 40, 98, 99 the loop
        // checks 1 and 40. Writing i + 2 on the left avoids a subtraction that could wrap in the
        // unsigned type.
        for (std::size_t i = 0; i + 2 < progress.values.size(); ++i) EXPECT_LE(progress.values[i], 97);
    }
    std::size_t unitTraces = 0;
    for (const auto& entry : sink.entries)
        if (entry.source == "cbaseunit") ++unitTraces;
    EXPECT_GT(unitTraces, 0u);
}

TEST_F(PrepackFfmpegStreams, LoadedIndexAnswersTheSameAndSavesTheSameBytes)
{
    for (const StreamCase& c : kStreams) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Made(c));
        const std::string path = Path(c.name);
        CPrePackEngine first;
        first.SetFile(path);
        first.Identify();
        first.PrePack(nullptr);
        // Stops here if the analysis left no usable files, since the second engine never analyses
        // and depends wholly on what the first one wrote.
        ASSERT_TRUE(first.IsPrePacked(path));

        CPrePackEngine second;
        second.LoadPrePack(path);
        CVideoIPF& a = first.Video();
        CVideoIPF& b = second.Video();
        ASSERT_EQ(a.GetNumberGop(), b.GetNumberGop());
        EXPECT_EQ(first.GetDuration(), second.GetDuration());
        EXPECT_EQ(first.GetMaxBitRate(), second.GetMaxBitRate());
        EXPECT_EQ(first.GetTotalRawSize(), second.GetTotalRawSize());
        EXPECT_EQ(a.GetVideoSize(), b.GetVideoSize());
        // A step of 7 shares no factor with the GOP lengths 12, 15, 9 and 6 asked for above, so
        // the samples fall at changing places within the GOPs and not just on their first frames.
        for (std::int32_t frame = 0; frame < first.GetDuration(); frame += 7) {
            std::int64_t x = 0, y = 0;
            a.GetByteOffset(frame, x);
            b.GetByteOffset(frame, y);
            EXPECT_EQ(x, y) << frame;
            EXPECT_EQ(a.GetNearestGopFrame(frame, 0), b.GetNearestGopFrame(frame, 0)) << frame;
        }
        // Saved under another name so that the first engine's index stays as it was for the
        // comparison. Equal bytes show that loading lost nothing that saving writes.
        b.SaveIndex(*dir_ / "again.ipf");
        EXPECT_EQ(TestSupport::ReadFile(first.IndexPath()), TestSupport::ReadFile(*dir_ / "again.ipf"));
    }
}

// Each refusal names the stream and what of it DVD-Video does not allow.
TEST_F(PrepackFfmpegStreams, WhatADvdCannotCarryIsRefused)
{
    struct Case {
        const char* name;
        const char* source;
        const char* codec;
        const char* reason;
    };
    const Case cases[] = {
        {"vga.m2v", "testsrc=size=640x480:rate=30000/1001:duration=0.5", "-c:v mpeg2video -aspect 4:3 -f mpeg2video",
         "a picture of 640x480"},
        {"film.m2v", "testsrc=size=720x480:rate=24000/1001:duration=0.5", "-c:v mpeg2video -aspect 4:3 -f mpeg2video",
         "frame rate code 1"},
        {"fifty.m2v", "testsrc=size=720x576:rate=50:duration=0.5", "-c:v mpeg2video -aspect 4:3 -f mpeg2video",
         "frame rate code 6"},
        // Square pixels: what ffmpeg writes for a 720x576 source without
        // -aspect.
        {"square.m2v", "testsrc=size=720x576:rate=25:duration=0.5", "-c:v mpeg2video -f mpeg2video",
         "aspect ratio code 1"},
        // Colour description makes ffmpeg write video_format 5 (unspecified).
        {"unspecified.m2v", "testsrc=size=720x480:rate=30000/1001:duration=0.5",
         "-c:v mpeg2video -aspect 16:9 -color_primaries bt709 -color_trc bt709 -colorspace bt709 -f mpeg2video",
         "video_format 5 of the sequence display extension"},
    };
    for (const Case& c : cases) {
        const std::string path = *dir_ / c.name;
        ASSERT_TRUE(MakeStream(path, c.source, c.codec)) << c.name;
        CPrePackEngine engine;
        engine.SetFile(path);
        engine.Identify();
        // ErrorText answers an empty string when nothing is raised, so a stream that is wrongly
        // accepted fails here as well. The expected text is the path, a colon, the reason and the
        // fixed ending.
        EXPECT_EQ(path + ": " + c.reason + " is not allowed on DVD-Video",
                  ErrorText([&] { engine.PrePack(nullptr); }));
        // A refusal must leave no index behind, or a later run could take the clip for analysed.
        EXPECT_FALSE(std::filesystem::exists(engine.IndexPath())) << c.name;
        EXPECT_FALSE(engine.IsPrePacked(path)) << c.name;
    }
}

TEST_F(PrepackFfmpegStreams, TestProgramPrintsItsCounts)
{
    const StreamCase& c = kStreams[0];
    ASSERT_TRUE(Made(c));
    // The tool has to run before LoadPrePack. When this test has a process to itself, no index
    // exists until the tool has made one.
    const std::string out = Output(std::string(DISCARO_PREPACK_TOOL) + " '" + Path(c.name) + "'");
    CPrePackEngine engine;
    engine.LoadPrePack(Path(c.name));
    std::size_t pictures = 0;
    std::uint32_t records = 0;
    for (std::int32_t g = 0; g < engine.Video().GetNumberGop(); ++g) {
        const GopRecord& gop = engine.Video().Gop(static_cast<std::size_t>(g));
        pictures += gop.pictures.size();
        // A GOP with dummy bytes takes one record beyond its pvfCount: a count of 5 with
        // dummyBytes 2 adds 6 records.
        records += gop.pvfCount.value + (gop.dummyBytes.value ? 1 : 0);
    }
    EXPECT_EQ("gops=" + std::to_string(engine.Video().GetNumberGop()) + "\npictures=" + std::to_string(pictures) +
                  "\nrecords=" + std::to_string(records) + "\n",
              out);
    // Each record of the plan takes ten bytes, so the file size confirms the printed count
    // independently of the index.
    EXPECT_EQ(records * 10u, std::filesystem::file_size(engine.PvfPath()));

    // Output hands back only text, so the error stream is merged in and the exit status is echoed
    // as a line of its own.
    const std::string refused =
        Output(std::string(DISCARO_PREPACK_TOOL) + " /nonexistent/clip.m2v 2>&1; echo status=$?");
    EXPECT_NE(std::string::npos, refused.find("File Error - Could not Find File (0x80070002)"));
    EXPECT_NE(std::string::npos, refused.find("status=1"));
}

TEST_F(PrepackFfmpegStreams, PackPlanCoversEveryByteOfEveryGop)
{
    for (const StreamCase& c : kStreams) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Made(c));
        CPrePackEngine engine;
        engine.SetFile(Path(c.name));
        engine.Identify();
        engine.PrePack(nullptr);
        const std::string plan = TestSupport::ReadFile(engine.PvfPath());
        const CVideoIPF& video = engine.Video();
        // The next stream byte that no record has covered yet. It starts at the first GOP, since
        // the plan leaves out any bytes before it, and it runs on across GOP borders, so a gap
        // between two GOPs is caught too.
        std::uint64_t expected = video.Gop(0).byteOffset.value;
        std::uint64_t covered = 0;
        for (std::size_t r = 0; r * 10 < plan.size(); ++r) {
            const auto* rec = reinterpret_cast<const std::uint8_t*>(plan.data() + r * 10);
            // The payload size has 11 bits: the low three of byte 0, then byte 1. 0x87 0xE9 gives
            // 7 * 256 + 233 = 2025, the largest allowed here.
            const std::uint32_t payload = ((rec[0] & 7u) << 8) | rec[1];
            // The stream offset is a 40-bit big-endian number in bytes 2 to 6. The widening to 64
            // bits keeps the shift by 32 defined.
            const std::uint64_t offset = (std::uint64_t(rec[2]) << 32) | (std::uint64_t(rec[3]) << 24) |
                (std::uint64_t(rec[4]) << 16) | (std::uint64_t(rec[5]) << 8) | rec[6];
            // Records with bit 0x40 set have room for ten bytes less.
            EXPECT_LE(payload, (rec[0] & 0x40) ? 2015u : 2025u);
            if (offset == expected) {
                covered += payload;
                expected += payload;
            } else {
                // A dummy record re-reads the last one to three bytes of its
                // GOP.
                EXPECT_EQ(expected - payload, offset) << r;
                EXPECT_LE(payload, 3u);
            }
            EXPECT_EQ(c.videoType == 2 ? 0x08 : 0x00, rec[0] & 0x08);
            EXPECT_EQ(0x80, rec[0] & 0x80) << "original unless a copyright extension says otherwise";
        }
        // The checks on single records cannot notice a plan that stops early. This sum does: it
        // must reach from the first GOP to the end of the stream.
        EXPECT_EQ(video.Header().totalRawSize.value - video.Gop(0).byteOffset.value, covered);
    }
}
