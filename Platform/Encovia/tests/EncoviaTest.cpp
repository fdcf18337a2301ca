// The encoder against the outside judges: ffprobe reads what was asked for,
// mpeg2dec and ffmpeg decode it, the bytes carry the DVD details, and every
// started run ends with exactly one end event, leaving no partial file.
#include "Base/testing/Commands.h"
#include "Encovia/Encovia.h"

#include "Base/testing/TempDir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

using TestSupport::Capture;

// The pictures mpeg2dec decodes (its trace names each one), or -1 when it
// fails.
int Mpeg2decFrames(const std::string& path)
{
    // Adding the echo makes the exit status the last line of the captured text, so the final nine
    // characters are "status=0\n" only when the decoder succeeded.
    const std::string trace = Capture("mpeg2dec -v -o null '" + path + "' 2>&1; echo status=$?");
    if (trace.size() < 9 || trace.compare(trace.size() - 9, 9, "status=0\n") != 0) return -1;
    int pictures = 0;
    // The loop condition stores each hit in at, and the increment moves past it, so the search
    // ends when find returns npos.
    for (std::size_t at = 0; (at = trace.find(" PICTURE ", at)) != std::string::npos; ++at) ++pictures;
    return pictures;
}

std::string Probe(const std::string& path, const std::string& entries)
{
    // With -count_frames ffprobe decodes the stream to fill nb_read_frames, and nw=1 drops the
    // section wrappers, leaving bare key=value lines that can be compared as one string.
    return Capture("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=" + entries +
                   " -of default=nw=1 '" + path + "'");
}

// A picture that differs top to bottom, left to right and from frame to
// frame, so a flipped, mirrored or repeated picture is told apart.
unsigned char Sample(int x, int y, int channel, int frame)
{
    // Channel 0 ramps across the columns, channel 1 down the lines, and channel 2 is a
    // checkerboard of 48-pixel squares at 40 or 200. At x = 719 the first gives 255; at y = 479
    // the second gives 212.
    const int v = channel == 0 ? x * 255 / 719 : channel == 1 ? y * 255 / 575 : ((x / 48 + y / 48) % 2) * 160 + 40;
    // Each frame shifts the values by 3 and wraps at 256: in frame 1 a ramp value of 255 becomes
    // 258 and is stored as 2.
    return static_cast<unsigned char>((v + frame * 3) & 0xFF);
}

// What the encoder's thread reports; the test waits for its end event.
struct Recorder {
    EncoviaParameters parameters{};
    int lastAt = 1; // the frame number flagged last
    // Requests are numbered from 1, so 0 never matches; the same holds for abortAt.
    int refuseAt = 0; // 0: never
    int abortAt = 0;
    // Counted on the encoder's thread without the lock, so read it only after Destroy has waited
    // for that thread.
    int requests = 0;
    // A list rather than one value, so that a second end event makes the comparison with a
    // one-element vector fail.
    std::vector<int> endEvents;
    std::mutex lock;
    std::condition_variable ended;

    void Fill(unsigned char* frame, int number) const
    {
        const int w = parameters.width;
        const int h = parameters.height;
        for (int row = 0; row < h; ++row) {
            const int y = h - 1 - row; // bottom row first
            unsigned char* p = frame + static_cast<std::size_t>(row) * w * 3;
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) *p++ = Sample(x, y, c, number);
        }
    }

    // Static so that it fits the plain function pointer type; the Recorder travels through the
    // context argument.
    static int Callback(int event, void* context, unsigned char* frame, unsigned char* abortFlag,
                        unsigned char* lastFlag)
    {
        auto* self = static_cast<Recorder*>(context);
        // End events return here before the frame and flag pointers are used. The event is stored
        // under the lock because the test thread may be waiting on the same list.
        if (event != ENCOVIA_EVENT_FRAME) {
            std::lock_guard<std::mutex> guard(self->lock);
            self->endEvents.push_back(event);
            self->ended.notify_all();
            return 0;
        }
        // The count rises before the refusal check, so a refused request is included: refuseAt 3
        // leaves requests at 3.
        const int number = ++self->requests;
        if (number == self->refuseAt) return 1;
        // The picture is still filled and 0 returned, so the abort flag alone has to end the run.
        if (number == self->abortAt) *abortFlag = 1;
        self->Fill(frame, number);
        if (number >= self->lastAt) *lastFlag = 1;
        return 0;
    }

    // Runs one encode to its end; false when Setup or Start refused.
    bool Encode(const std::string& path)
    {
        CEncovia* encoder = MpegVideoEncoderCreate();
        if (!encoder) return false;
        // The && keeps Start from being called after a refused Setup.
        bool started =
            encoder->Setup(&parameters, path.c_str(), &Callback, this, ENCOVIA_LAYOUT_BGR24_BOTTOM_UP) == 0 &&
            encoder->Start() == 0;
        // Without a started run no end event would come and the wait would never finish. The
        // predicate also covers an event that arrived before the wait began, which can happen even
        // before Start returns.
        if (started) {
            std::unique_lock<std::mutex> guard(lock);
            ended.wait(guard, [&] { return !endEvents.empty(); });
        }
        // Reached on both paths. It waits for the encoder's thread, so afterwards the caller can
        // read the Recorder without the lock and let it go out of scope.
        encoder->Destroy(1);
        return started;
    }
};

// The height follows from the system, 576 lines for PAL and 480 otherwise; a test that needs
// another height must overwrite it.
EncoviaParameters Parameters(int kind, int width, int system, int aspect, int bitRate = 3670000)
{
    return {kind, bitRate, width, system == ENCOVIA_SYSTEM_PAL ? 576 : 480, system, aspect};
}

class EncoviaTest : public ::testing::Test {
protected:
    // The fault setting is process-wide, and TearDown also runs after a failed ASSERT, so a test
    // that stops halfway does not pass its fault on to the next one.
    void TearDown() override { EncoviaInjectFault(0, 0); }
    TestSupport::TempDir dir;
};

// Byte offsets of every start code with the given value.
std::vector<std::size_t> StartCodes(const std::string& es, unsigned char code)
{
    std::vector<std::size_t> at;
    // The bound keeps es[i + 3] inside the data and gives no hits for fewer than four bytes. An
    // offset names the first zero byte, so the header's content starts 4 bytes later.
    for (std::size_t i = 0; i + 3 < es.size(); ++i)
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && static_cast<unsigned char>(es[i + 3]) == code)
            at.push_back(i);
    return at;
}

// What a DVD player asks of the stream's structure: the peak rate and VBV
// buffer in the sequence header, closed GOPs of at most maxGop pictures.
void ExpectDvdStructure(const std::string& es, int maxGop)
{
    const auto sequence = StartCodes(es, 0xB3);
    ASSERT_FALSE(sequence.empty());
    // Skips the 4-byte start code and the 4 bytes holding picture size, aspect and frame rate. The
    // next 32 bits are 18 of bit rate, 1 marker, 10 of VBV size and 3 others.
    const auto* h = reinterpret_cast<const unsigned char*>(es.data() + sequence[0] + 8);
    const std::uint32_t word = std::uint32_t(h[0]) << 24 | std::uint32_t(h[1]) << 16 | std::uint32_t(h[2]) << 8 | h[3];
    // The rate is coded in units of 400 bit/s, so 9800000 is stored as 24500.
    EXPECT_EQ(word >> 14, 9800000u / 400) << "bit_rate_value";
    // The size is coded in units of 16384 bits, so 1835008 is stored as 112. The shift by 3 drops
    // the trailing bits and the mask keeps ten.
    EXPECT_EQ((word >> 3) & 0x3FF, 1835008u / 16384) << "vbv_buffer_size_value";
    // Pictures since the latest GOP header; -1 means that no header has been seen yet.
    int pictures = -1;
    for (std::size_t i = 0; i + 7 < es.size(); ++i) {
        if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
        const auto code = static_cast<unsigned char>(es[i + 3]);
        // A 25-bit time code follows the start code, filling three bytes and the top bit of es[i +
        // 7], which puts closed_gop at 0x40. The loop bound keeps that byte in range.
        if (code == 0xB8) {
            EXPECT_TRUE(static_cast<unsigned char>(es[i + 7]) & 0x40) << "closed_gop at " << i;
            pictures = 0;
        } else if (code == 0x00) {
            ASSERT_GE(pictures, 0) << "a picture before the first GOP";
            // Each GOP header resets the count to 0, so with maxGop 15 the sixteenth picture after
            // a header fails.
            EXPECT_LE(++pictures, maxGop) << "at " << i;
        }
    }
}

struct StreamCase {
    const char* name;
    EncoviaParameters parameters;
    int frames;
    const char* expected; // ffprobe's lines
};

TEST_F(EncoviaTest, StreamsAreWhatWasAskedFor)
{
    const StreamCase cases[] = {
        {"mpeg2-pal-4x3", Parameters(3, 720, 1, 1), 50,
         "codec_name=mpeg2video\nwidth=720\nheight=576\ndisplay_aspect_ratio=4:3\nr_frame_rate=25/1\n"
         "nb_read_frames=50\n"},
        {"mpeg2-ntsc-16x9", Parameters(3, 720, 0, 2), 60,
         "codec_name=mpeg2video\nwidth=720\nheight=480\ndisplay_aspect_ratio=16:9\nr_frame_rate=30000/1001\n"
         "nb_read_frames=60\n"},
        {"mpeg1-ntsc-4x3", Parameters(1, 720, 0, 1, 1151929), 12,
         "codec_name=mpeg1video\nwidth=720\nheight=480\nr_frame_rate=30000/1001\nnb_read_frames=12\n"},
        {"mpeg1-pal-16x9", Parameters(1, 720, 1, 2, 1151929), 12,
         "codec_name=mpeg1video\nwidth=720\nheight=576\nr_frame_rate=25/1\nnb_read_frames=12\n"},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        r.parameters = c.parameters;
        r.lastAt = c.frames;
        const std::string path = dir / (std::string(c.name) + ".m2v");
        ASSERT_TRUE(r.Encode(path));
        EXPECT_EQ(r.endEvents, std::vector<int>{ENCOVIA_EVENT_DONE});
        // Equality also shows that no further picture is requested after the one flagged last.
        EXPECT_EQ(r.requests, c.frames);
        const bool mpeg1 = c.parameters.streamKind == ENCOVIA_KIND_MPEG1;
        // The MPEG-1 aspect is left out of the exact comparison because it is checked with a
        // tolerance below.
        const std::string entries = mpeg1 ? "codec_name,width,height,r_frame_rate,nb_read_frames"
                                          : "codec_name,width,height,display_aspect_ratio,r_frame_rate,nb_read_frames";
        EXPECT_EQ(Probe(path, entries), c.expected);
        EXPECT_EQ(Mpeg2decFrames(path), c.frames);
        // The limit is 15 pictures for PAL and 18 for NTSC, so both the 50-picture and the
        // 60-picture case need at least four groups.
        if (!mpeg1) ExpectDvdStructure(TestSupport::ReadFile(path), c.parameters.videoSystem == 1 ? 15 : 18);
        if (mpeg1) {
            // MPEG-1 names pixel shapes from a short table: the display
            // aspect comes out close to the one asked for, not exact.
            int num = 0, den = 0;
            ASSERT_EQ(
                std::sscanf(Probe(path, "display_aspect_ratio").c_str(), "display_aspect_ratio=%d:%d", &num, &den), 2);
            const double wanted = c.parameters.aspect == ENCOVIA_ASPECT_16X9 ? 16.0 / 9 : 4.0 / 3;
            // For 4:3 the tolerance is 0.04 either side of 1.333, far too little for 16:9 to pass
            // as 4:3.
            EXPECT_NEAR(static_cast<double>(num) / den, wanted, wanted * 0.03);
        }
    }
}

// The last two fields are the codes expected in the header: aspect code 2 for 4:3 and 3 for 16:9,
// rate code 4 for NTSC and 3 for PAL.
struct StillCase {
    int width;
    int system;
    int aspect;
    int aspectCode; // aspect_ratio_information of the sequence header
    int rateCode; // frame_rate_code
};

TEST_F(EncoviaTest, AStillIsOneIPictureInAClosedGroupEndingTheSequence)
{
    const StillCase cases[] = {
        {720, 0, 1, 2, 4},
        {720, 1, 2, 3, 3},
        {540, 0, 2, 3, 4},
        {540, 1, 1, 2, 3},
    };
    for (const StillCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "/" + std::to_string(c.system) + "/" + std::to_string(c.aspect));
        Recorder r;
        r.parameters = Parameters(3, c.width, c.system, c.aspect, 7620000);
        r.lastAt = 1;
        const std::string path = dir / "still.m2v";
        ASSERT_TRUE(r.Encode(path));
        EXPECT_EQ(r.endEvents, std::vector<int>{ENCOVIA_EVENT_DONE});
        EXPECT_EQ(r.requests, 1);
        EXPECT_EQ(Mpeg2decFrames(path), 1);
        // ffprobe prints one line per frame, so the exact match also rules out a second frame.
        EXPECT_EQ(Capture("ffprobe -v error -show_entries frame=pict_type -of default=nw=1 '" + path + "'"),
                  "pict_type=I\n");

        const std::string es = TestSupport::ReadFile(path);
        const auto sequence = StartCodes(es, 0xB3);
        const auto gop = StartCodes(es, 0xB8);
        // These must be ASSERTs, since element 0 of both lists is used below.
        ASSERT_EQ(sequence.size(), 1u);
        ASSERT_EQ(gop.size(), 1u);
        EXPECT_EQ(StartCodes(es, 0x00).size(), 1u);
        const auto* seq = reinterpret_cast<const unsigned char*>(es.data() + sequence[0] + 4);
        // The width is the first 12 bits: 540 is 0x21C, so 0x21 shifted by four gives 528 and the
        // next four bits add 12.
        EXPECT_EQ((seq[0] << 4) | (seq[1] >> 4), c.width);
        // The fourth byte carries the aspect code in its upper half and the frame rate code in its
        // lower half.
        EXPECT_EQ(seq[3] >> 4, c.aspectCode);
        EXPECT_EQ(seq[3] & 0x0F, c.rateCode);
        const auto* group = reinterpret_cast<const unsigned char*>(es.data() + gop[0] + 4);
        EXPECT_TRUE(group[3] & 0x40) << "closed_gop";
        ASSERT_GE(es.size(), 4u);
        // The explicit length is needed because the literal starts with zero bytes and would
        // otherwise become an empty string. 0xB7 is the sequence end code.
        EXPECT_EQ(es.substr(es.size() - 4), std::string("\0\0\1\xB7", 4));
        // The cases share one path, so removing the file keeps a later case from being judged on
        // an earlier stream.
        std::filesystem::remove(path);
    }
}

// The stream decodes back to the picture supplied, rows in the right order.
TEST_F(EncoviaTest, DecodedPictureMatchesTheBottomUpSource)
{
    for (int system : {0, 1}) {
        Recorder r;
        r.parameters = Parameters(3, 720, system, 1, 7620000);
        const std::string path = dir / "psnr.m2v";
        ASSERT_TRUE(r.Encode(path));
        // The raw output has its top row first, whereas Fill wrote the bottom row first, so a
        // missed flip would compare opposite lines.
        const std::string decoded =
            Capture("ffmpeg -v error -nostdin -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt bgr24 -");
        const int w = 720;
        const int h = r.parameters.height;
        // Guards the indexing below, which would run past the end of a short or empty decode.
        ASSERT_EQ(decoded.size(), static_cast<std::size_t>(w) * h * 3);
        double squared = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double d =
                        static_cast<unsigned char>(decoded[(static_cast<std::size_t>(y) * w + x) * 3 + c]) -
                        static_cast<double>(Sample(x, y, c, 1));
                    squared += d * d;
                }
        const double mse = squared / (static_cast<double>(w) * h * 3);
        // The threshold is a peak signal-to-noise ratio: 35 dB allows a mean squared error of
        // about 20.6, roughly 4.5 levels per sample. An exact match divides by zero, yields
        // infinity and passes.
        EXPECT_GE(10 * std::log10(255.0 * 255.0 / mse), 35.0) << "system " << system;
    }
}

// A 0 in refuseAt, abortAt or faultCode switches that cause off, so each row exercises a single
// one.
struct EndCase {
    const char* name;
    int refuseAt;
    int abortAt;
    int faultCode;
    int faultAfter;
    int expectedEvent;
    int expectedRequests;
};

TEST_F(EncoviaTest, EveryFailedRunEndsOnceAndLeavesNoFile)
{
    const EndCase cases[] = {
        {"refused frame", 3, 0, 0, 0, ENCOVIA_EVENT_NO_MOVIE, 3},
        {"refused first frame", 1, 0, 0, 0, ENCOVIA_EVENT_NO_MOVIE, 1},
        {"aborted", 0, 2, 0, 0, ENCOVIA_EVENT_NO_MOVIE, 2},
        {"write fault", 0, 0, ENCOVIA_EVENT_WRITE_FAILED, 4, ENCOVIA_EVENT_WRITE_FAILED, 4},
        {"memory fault", 0, 0, ENCOVIA_EVENT_OUT_OF_MEMORY, 0, ENCOVIA_EVENT_OUT_OF_MEMORY, 0},
        {"no-movie fault", 0, 0, ENCOVIA_EVENT_NO_MOVIE, 2, ENCOVIA_EVENT_NO_MOVIE, 2},
        // A fault set beyond the run's length still ends it, at its end.
        {"late fault", 0, 0, ENCOVIA_EVENT_WRITE_FAILED, 100, ENCOVIA_EVENT_WRITE_FAILED, 6},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before Encode, because a fault applies to runs started afterwards. Code 0 in
        // the first rows clears it.
        EncoviaInjectFault(c.faultCode, c.faultAfter);
        Recorder r;
        r.parameters = Parameters(3, 720, 1, 1);
        r.lastAt = 6;
        r.refuseAt = c.refuseAt;
        r.abortAt = c.abortAt;
        const std::string path = dir / "failed.m2v";
        // True even for these runs: Setup and Start succeed, and the failure arrives later as the
        // end event.
        ASSERT_TRUE(r.Encode(path));
        EXPECT_EQ(r.endEvents, std::vector<int>{c.expectedEvent});
        EXPECT_EQ(r.requests, c.expectedRequests);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    // A normal run in the same process shows that the last fault does not linger.
    EncoviaInjectFault(0, 0);
    Recorder r;
    r.parameters = Parameters(3, 720, 1, 1);
    ASSERT_TRUE(r.Encode(dir / "after.m2v"));
    EXPECT_EQ(r.endEvents, std::vector<int>{ENCOVIA_EVENT_DONE}) << "switched off again";
}

TEST_F(EncoviaTest, OutputThatCannotBeWrittenEndsWithWriteFailure)
{
    {
        Recorder r;
        r.parameters = Parameters(3, 720, 0, 1);
        // Setup accepts this path because the output is created only when the run starts; the
        // failure therefore comes as an event, before any picture is requested.
        ASSERT_TRUE(r.Encode(dir / "missing-folder/out.m2v"));
        EXPECT_EQ(r.endEvents, std::vector<int>{ENCOVIA_EVENT_WRITE_FAILED});
        EXPECT_EQ(r.requests, 0);
    }
    // A full disk, in a child whose file size limit is a few kilobytes.
    const std::string path = dir / "full.m2v";
    // The file size limit and the ignored signal apply to a whole process, so they are set in a
    // child and leave the other tests alone.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal kills a process that exceeds its limit; when ignored, the write
        // fails with an error the encoder can report.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{20000, 20000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Recorder r;
        r.parameters = Parameters(3, 720, 0, 1, 9000000);
        r.lastAt = 30;
        // The child reports through its exit status, and _exit skips the destructors and exit
        // handlers copied from the parent. Fewer than 30 requests means the run stopped at the
        // failure instead of encoding to the end.
        const bool ok = r.Encode(path);
        ::_exit(ok && r.endEvents == std::vector<int>{ENCOVIA_EVENT_WRITE_FAILED} && r.requests < 30 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal fails the first half, so a crash is not taken for success.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(EncoviaTest, SetupRefusesWhatItCannotEncode)
{
    struct Bad {
        const char* name;
        EncoviaParameters parameters;
    };
    // Apart from the MPEG-1 row, each entry changes one field of the acceptable set 3, 3670000,
    // 720, 480, 0, 1, so a refusal points to that field.
    const Bad bad[] = {
        {"kind 2", {2, 3670000, 720, 480, 0, 1}},
        {"kind 0", {0, 3670000, 720, 480, 0, 1}},
        {"no bit rate", {3, 0, 720, 480, 0, 1}},
        {"odd width", {3, 3670000, 719, 480, 0, 1}},
        {"too wide", {3, 3670000, 722, 480, 0, 1}},
        {"no width", {3, 3670000, 0, 480, 0, 1}},
        {"PAL lines on NTSC", {3, 3670000, 720, 576, 0, 1}},
        {"NTSC lines on PAL", {3, 3670000, 720, 480, 1, 1}},
        {"system 2", {3, 3670000, 720, 480, 2, 1}},
        {"aspect 0", {3, 3670000, 720, 480, 0, 0}},
        {"aspect 3", {3, 3670000, 720, 480, 0, 3}},
        {"MPEG-1 too tall", {1, 1151929, 720, 578, 0, 1}},
    };
    // Shared by all the attempts, so the checks at the end show that none of them reached the
    // callback.
    Recorder r;
    const std::string path = dir / "never.m2v";
    for (const Bad& b : bad) {
        CEncovia* e = MpegVideoEncoderCreate();
        ASSERT_NE(e, nullptr);
        EXPECT_NE(e->Setup(&b.parameters, path.c_str(), &Recorder::Callback, &r, 2), 0) << b.name;
        // After a refused Setup there is no description to run, so Start has to refuse too.
        EXPECT_NE(e->Start(), 0) << b.name;
        e->Destroy(1);
    }
    const EncoviaParameters good = Parameters(3, 720, 0, 1);
    CEncovia* e = MpegVideoEncoderCreate();
    EXPECT_NE(e->Setup(nullptr, path.c_str(), &Recorder::Callback, &r, 2), 0);
    EXPECT_NE(e->Setup(&good, nullptr, &Recorder::Callback, &r, 2), 0);
    EXPECT_NE(e->Setup(&good, "", &Recorder::Callback, &r, 2), 0);
    EXPECT_NE(e->Setup(&good, path.c_str(), nullptr, &r, 2), 0);
    EXPECT_NE(e->Setup(&good, path.c_str(), &Recorder::Callback, &r, 1), 0) << "unknown layout";
    e->Destroy(1);
    EXPECT_TRUE(r.endEvents.empty());
    EXPECT_EQ(r.requests, 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(EncoviaTest, ARunStartsOnce)
{
    Recorder r;
    r.parameters = Parameters(1, 352, 0, 1, 1151929);
    // Parameters gives 480 lines for NTSC; this MPEG-1 picture is 352 x 240.
    r.parameters.height = 240;
    r.lastAt = 3;
    const std::string path = dir / "once.m2v";
    CEncovia* e = MpegVideoEncoderCreate();
    ASSERT_EQ(e->Setup(&r.parameters, path.c_str(), &Recorder::Callback, &r, 2), 0);
    ASSERT_EQ(e->Start(), 0);
    // The short run may still be going or already be over here; a second Start and a new Setup
    // must be refused either way.
    EXPECT_NE(e->Start(), 0);
    EXPECT_NE(e->Setup(&r.parameters, path.c_str(), &Recorder::Callback, &r, 2), 0);
    {
        std::unique_lock<std::mutex> guard(r.lock);
        // Waiting first matters: Destroy would stop an unfinished run, which would then end with
        // ENCOVIA_EVENT_NO_MOVIE instead of DONE.
        r.ended.wait(guard, [&] { return !r.endEvents.empty(); });
    }
    e->Destroy(1);
    EXPECT_EQ(r.endEvents, std::vector<int>{ENCOVIA_EVENT_DONE});
    EXPECT_EQ(Probe(path, "width,height,nb_read_frames"), "width=352\nheight=240\nnb_read_frames=3\n");
}

// Destroyed while it runs: the thread is stopped and joined, and the run
// still ends exactly once, with a whole stream or with no file.
TEST_F(EncoviaTest, DestroyStopsARunningEncode)
{
    Recorder r;
    r.parameters = Parameters(3, 720, 0, 1);
    // Long enough that the run is still going when Destroy follows directly after Start.
    r.lastAt = 1000;
    const std::string path = dir / "stopped.m2v";
    CEncovia* e = MpegVideoEncoderCreate();
    ASSERT_EQ(e->Setup(&r.parameters, path.c_str(), &Recorder::Callback, &r, 2), 0);
    ASSERT_EQ(e->Start(), 0);
    e->Destroy(1);
    // No wait is needed, since Destroy returns only after the thread has finished and its end
    // event has been recorded.
    ASSERT_EQ(r.endEvents, std::vector<int>{ENCOVIA_EVENT_NO_MOVIE});
    EXPECT_LT(r.requests, 1000);
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
