// Streams of real encoders (ffmpeg's MPEG-1 and MPEG-2 encoders, mpeg2enc)
// against libavcodec and libmpeg2: picture count and order, 50 dB luma
// against both, the same bytes from both kernel sets, the picture-type
// masks, and damaged copies.
#include "nodratn2/CpuFeatures.h"
#include "nodratn2/testing/CoreHarness.h"
#include "nodratn2/testing/Oracles.h"

#include "Base/testing/Commands.h"
#include "Base/testing/RunFixture.h"
#include "Base/testing/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace {

using namespace Nodratn2Test;

// One encoder run and the picture size it produces. The size must agree with the command because
// the peer decoders and the PSNR are given it separately. The name has to be unique: it keys the
// fixture folder and, with dashes turned into underscores, names the test.
struct EncodedStream {
    const char* name;
    const char* command; // @OUT the stream; @Y4M a 720x480 source for mpeg2enc
    int width, height;
};

// Two seconds of testsrc2 unless said otherwise.
const EncodedStream kStreams[] = {
    {"interlaced-ntsc-6m",
     "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -t 2 -c:v mpeg2video -b:v 6M "
     "-maxrate 6M -bufsize 1835k -g 15 -bf 2 -flags +ildct+ilme -top 1 -f mpeg2video @OUT",
     720, 480},
    {"interlaced-pal-9m-bottom-first",
     "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=720x576:rate=25 -t 2 -c:v mpeg2video -b:v 9M "
     "-maxrate 9M -bufsize 1835k -g 15 -bf 2 -flags +ildct+ilme -top 0 -f mpeg2video @OUT",
     720, 576},
    {"alternate-scan-intra-vlc-nonlinear-dc10",
     "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=352x288:rate=25 -t 2 -c:v mpeg2video -b:v 3M -g 12 "
     "-bf 2 -alternate_scan 1 -intra_vlc 1 -non_linear_quant 1 -qmax 28 -dc 10 -f mpeg2video @OUT",
     352, 288},
    {"open-gops",
     "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=352x288:rate=25 -t 2 -c:v mpeg2video -b:v 2M -g 9 "
     "-bf 3 -f mpeg2video @OUT",
     352, 288},
    {"mpeg1-sif",
     "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=352x240:rate=30000/1001 -t 2 -c:v mpeg1video -b:v 1500k "
     "-g 15 -bf 2 -f mpeg1video @OUT",
     352, 240},
    {"intra-only",
     "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=352x288:rate=25 -t 1 -c:v mpeg2video -b:v 8M -g 1 "
     "-f mpeg2video @OUT",
     352, 288},
    {"mpeg2enc-interlaced", "mpeg2enc -f 8 -I 1 -o @OUT < @Y4M", 720, 480},
    {"mpeg2enc-dual-prime", "mpeg2enc -f 8 -I 1 --dualprime-mpeg2 -R 0 -o @OUT < @Y4M", 720, 480},
};

// GoogleTest finds this overload by argument lookup and prints the name for a failing parameter
// instead of the raw bytes of the struct.
void PrintTo(const EncodedStream& s, std::ostream* os)
{
    *os << s.name;
}

// Replaces all occurrences, searching from the start again after each one. The replacement must
// therefore not contain the text it replaces, and that text must not be empty, or the loop would
// not end.
std::string Replace(std::string s, const std::string& what, const std::string& with)
{
    for (std::size_t at; (at = s.find(what)) != std::string::npos;) s.replace(at, what.size(), with);
    return s;
}

// Encodes the stream inside a named fixture folder and returns the file's path, or an empty string
// when an encoder failed. Callers assert on the empty string before they read anything.
std::string Path(const EncodedStream& s)
{
    const std::string folder = TestSupport::RunFixture(std::string("nodratn2-") + s.name, [&](const std::string& dir) {
        std::string command = Replace(s.command, "@OUT", "'" + dir + "/s.m2v'");
        // Only the mpeg2enc commands name @Y4M. Their raw source of one second is made first, and
        // a failure there gives up before the encoder is started on a missing file.
        if (command.find("@Y4M") != std::string::npos) {
            if (TestSupport::Run("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -t 1 "
                                 "-pix_fmt yuv420p -f yuv4mpegpipe '" + dir + "/src.y4m'") != 0)
                return false;
            command = Replace(command, "@Y4M", "'" + dir + "/src.y4m'");
        }
        return TestSupport::Run(command) == 0;
    });
    return folder.empty() ? std::string() : folder + "/s.m2v";
}

// Drops a trailing sequence end code, the bytes 00 00 01 B7. A stream that is shorter than four
// bytes or ends otherwise comes back unchanged.
std::vector<std::uint8_t> WithoutSequenceEnd(std::vector<std::uint8_t> s)
{
    if (s.size() >= 4 && s[s.size() - 4] == 0 && s[s.size() - 3] == 0 && s[s.size() - 2] == 1 && s.back() == 0xB7)
        s.resize(s.size() - 4);
    return s;
}

// ffprobe prints one type letter per frame, and the count takes each character found in types. For
// the output I, B, B, P the argument "IP" gives 2.
int CountTypes(const std::string& path, const std::string& types)
{
    const std::string out = TestSupport::Capture("ffprobe -v error -select_streams v -show_entries frame=pict_type "
                                                 "-of csv=p=0 '" + path + "'");
    int n = 0;
    for (char c : out)
        if (types.find(c) != std::string::npos) ++n;
    return n;
}

class PeerStreams : public ::testing::TestWithParam<EncodedStream> {};

TEST_P(PeerStreams, MatchLibavcodecAndLibmpeg2)
{
    const EncodedStream& s = GetParam();
    const std::string path = Path(s);
    ASSERT_FALSE(path.empty()) << s.name;
    const std::vector<std::uint8_t> stream = ReadFile(path);
    const PeerPictures av = DecodeWithLibavcodec(path, s.width, s.height);
    const PeerPictures m2 = DecodeWithLibmpeg2(stream);
    ASSERT_FALSE(av.pictures.empty());
    // A decoder holds back the latest reference picture until something follows it, so a stream
    // that just stops could come out one picture short. The count must be the same with and
    // without the end code.
    for (const bool end : {true, false}) {
        const DecodeResult ours = DecodeStream(end ? stream : WithoutSequenceEnd(stream));
        EXPECT_EQ(ours.failures, 0);
        ASSERT_EQ(ours.pictures.size(), av.pictures.size()) << s.name << (end ? "" : " without sequence end");
        // Different inverse transforms may round differently, so bytes cannot be compared with a
        // peer. At a peak of 255, 50 dB is a mean squared error of about 0.65.
        for (std::size_t i = 0; i < av.pictures.size(); ++i)
            ASSERT_GE(LumaPsnr(ours.pictures[i].planes, av.pictures[i], s.width, s.height), 50.0)
                << s.name << " libavcodec picture " << i;
    }
    const DecodeResult ours = DecodeStream(stream);
    // libmpeg2 may hand out fewer pictures than the core, but not more, and those it gives are
    // matched from the first one on.
    ASSERT_LE(m2.pictures.size(), ours.pictures.size());
    for (std::size_t i = 0; i < m2.pictures.size(); ++i)
        ASSERT_GE(LumaPsnr(ours.pictures[i].planes, m2.pictures[i], s.width, s.height), 50.0)
            << s.name << " libmpeg2 picture " << i;
}

TEST_P(PeerStreams, KernelSetsGiveTheSameBytes)
{
    const EncodedStream& s = GetParam();
    const std::string path = Path(s);
    ASSERT_FALSE(path.empty());
    const std::vector<std::uint8_t> stream = ReadFile(path);
    DecodeOptions scalar, simd;
    // Clearing the integer SIMD bit makes the core choose the scalar kernels; the other bits stay
    // as probed, so nothing else differs between the two feature words.
    scalar.features = Nodratn2::CpuFeatures() & ~std::uint32_t(Nodratn2::kCpuIntegerSimd);
    simd.features = Nodratn2::CpuFeatures() | Nodratn2::kCpuIntegerSimd;
    simd.chunkSeed = 99; // other sample boundaries too
    const DecodeResult a = DecodeStream(stream, scalar), b = DecodeStream(stream, simd);
    ASSERT_EQ(a.pictures.size(), b.pictures.size());
    // Equality covers the whole planes, chroma included, and tolerates no rounding difference: the
    // kernel sets must be interchangeable bit for bit.
    for (std::size_t i = 0; i < a.pictures.size(); ++i) ASSERT_TRUE(a.pictures[i].planes == b.pictures[i].planes) << i;
}

INSTANTIATE_TEST_SUITE_P(Nodratn2Core, PeerStreams, ::testing::ValuesIn(kStreams),
                         [](const ::testing::TestParamInfo<EncodedStream>& param) {
                             // GoogleTest allows letters, digits and underscores in a parameter
                             // name, so "open-gops" becomes "open_gops".
                             return Replace(param.param.name, "-", "_");
                         });

TEST(Nodratn2CorePeers, PeersAgreeOnTestsrc2At6Mbits)
{
    const std::string path = Path(kStreams[0]);
    ASSERT_FALSE(path.empty());
    const PeerPictures av = DecodeWithLibavcodec(path, 720, 480);
    const PeerPictures m2 = DecodeWithLibmpeg2(ReadFile(path));
    ASSERT_FALSE(m2.pictures.empty());
    // Checks the references themselves: at 70 dB the peers differ by a mean squared error of about
    // 0.0065, far below what the 50 dB limit allows. If this holds, a failure against either one
    // points at the core.
    for (std::size_t i = 0; i < m2.pictures.size() && i < av.pictures.size(); ++i)
        EXPECT_GE(LumaPsnr(av.pictures[i], m2.pictures[i], 720, 480), 70.0) << i;
}

TEST(Nodratn2CorePeers, MasksLeaveTheIAndPPictures)
{
    // Picked by index: the interlaced NTSC MPEG-2 stream and the MPEG-1 one. Reordering kStreams
    // would silently change what is tested here and in the damage test.
    for (const EncodedStream& s : {kStreams[0], kStreams[4]}) {
        const std::string path = Path(s);
        ASSERT_FALSE(path.empty());
        const std::vector<std::uint8_t> stream = ReadFile(path);
        DecodeOptions i, ip;
        i.mask = 1;
        ip.mask = 3;
        EXPECT_EQ(static_cast<int>(DecodeStream(stream, i).pictures.size()), CountTypes(path, "I")) << s.name;
        EXPECT_EQ(static_cast<int>(DecodeStream(stream, ip).pictures.size()), CountTypes(path, "IP")) << s.name;
    }
}

// Bytes flipped in the middle, a hole, a truncation: the decoder never
// crashes or hangs, and comes back: the last GOP equals the clean decode.
TEST(Nodratn2CorePeers, DamagedCopiesResume)
{
    const std::string path = Path(kStreams[0]);
    ASSERT_FALSE(path.empty());
    const std::vector<std::uint8_t> clean = ReadFile(path);
    const DecodeResult reference = DecodeStream(clean);
    ASSERT_GT(reference.pictures.size(), 30u);
    // The fixed seed makes the damage the same on each run, so a failing round can be repeated.
    std::mt19937 random(5);
    for (int round = 0; round < 12; ++round) {
        std::vector<std::uint8_t> damaged = clean;
        // The damage starts a third of the way in, which leaves intact pictures before it and a
        // long undamaged tail to recover in. Twelve rounds give each of the four kinds three
        // times.
        const std::size_t middle = damaged.size() / 3;
        switch (round % 4) {
        case 0:
            // The XOR value is 1 to 255, never 0, so a single hit is sure to change its byte.
            for (int k = 0; k < 40; ++k) damaged[middle + random() % 20000] ^= static_cast<std::uint8_t>(1 + random() % 255);
            break;
        case 1:
            damaged.erase(damaged.begin() + static_cast<long>(middle), damaged.begin() + static_cast<long>(middle + 7000 + random() % 9000));
            break;
        case 2:
            for (int k = 0; k < 2000; ++k) damaged[middle + k] = static_cast<std::uint8_t>(random());
            break;
        default:
            damaged.resize(middle + random() % 5000);
            break;
        }
        const DecodeResult r = DecodeStream(damaged);
        // A truncated stream has no undamaged tail, so there is nothing to compare at the end; it
        // may just not yield more pictures than the whole stream.
        if (round % 4 == 3) {
            EXPECT_LE(r.pictures.size(), reference.pictures.size());
            continue;
        }
        ASSERT_GE(r.pictures.size(), 10u) << round;
        // Pictures are matched from the end backwards, because damage can lose some and shift the
        // indices counted from the start. The last ten must be exact, which shows that no error
        // survives in the reference pictures.
        for (std::size_t k = 1; k <= 10; ++k)
            EXPECT_TRUE(r.pictures[r.pictures.size() - k].planes ==
                        reference.pictures[reference.pictures.size() - k].planes)
                << "round " << round << " picture -" << k;
    }
}

} // namespace
