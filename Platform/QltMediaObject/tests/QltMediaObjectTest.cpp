// The media objects against files made by ffmpeg, with ffprobe and ffmpeg's
// own decodes as the judges.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "Gdi/Gdi.h"
#include "QltMediaObject/IQltMediaObject.h"
#include "QltMediaObject/testing/TestMedia.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using QltTest::Media;

// The object below is built before main runs, so libav's logging is already off when the first
// test opens a file. The level is global to the process.
struct Quiet {
    Quiet() { av_log_set_level(AV_LOG_QUIET); }
} quiet;

std::u16string Wide(const std::string& path)
{
    return Discaro::Text::Utf8ToUtf16(path);
}

// Owns the object the library hands out.
class Object {
public:
    // The default values of result and media are set before this body runs, so media is null if
    // the call leaves it alone. The temporary UTF-16 string lives until the call returns.
    explicit Object(const std::string& path) { result = QltCreateMediaObjectW(Wide(path).c_str(), &media); }
    // Gives back the one reference that creation handed out; after a failed creation there is
    // none.
    ~Object()
    {
        if (media) media->Release();
    }
    // A copy would hold the same pointer without a reference of its own, and both destructors
    // would release it.
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    IQltMediaObject* operator->() const { return media; }
    // The cast gives null for an object of another kind and also when creation failed, so callers
    // check before use. It adds no reference: the pointer is good only while this Object lives.
    IQltMpegMediaObject* Mpeg() const { return dynamic_cast<IQltMpegMediaObject*>(media); }
    IQltRawDvMediaObject* Dv() const { return dynamic_cast<IQltRawDvMediaObject*>(media); }

    // Starts at a value above the bound of 16 that the mutation test sets for result codes, so it
    // cannot pass for an answer there.
    std::uint32_t result = 0xFFFFFFFF;
    IQltMediaObject* media = nullptr;
};

// A file that cannot be opened gives an empty vector, not an error, so the tests assert a size
// before they work on the bytes.
std::vector<std::uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is flushed and closed on return, so the file is complete before a test opens it.
// Truncating lets tests write one path again and again without a longer earlier file showing
// through.
void WriteAll(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Empty input gives 0 instead of a division by zero.
double Mean(const std::uint8_t* data, std::size_t size)
{
    double sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += data[i];
    return size ? sum / static_cast<double>(size) : 0;
}

// Marks a column that does not apply. In mpegType it also means that the object must not offer the
// MPEG interface, so audioType goes unchecked in those rows.
constexpr int ANY = -1;

} // namespace

TEST(QltMediaObject, FilesAnswerWhatTheirHeadersSay)
{
    const struct {
        const char* name;
        std::uint32_t kind;
        int mpegType;
        std::uint32_t aspectWidth, aspectHeight, system;
        int audioType;
        std::uint32_t timeScale, frameLength;
    } cases[] = {
        {"vcd.mpg", QLT_KIND_MPEG, QLT_MPEG_TYPE_MPEG1, 4, 3, QLT_SYSTEM_NTSC, QLT_AUDIO_MPEG, 30000, 1001},
        {"ntsc720.mpg", QLT_KIND_MPEG, QLT_MPEG_TYPE_MPEG2, 4, 3, QLT_SYSTEM_NTSC, QLT_AUDIO_AC3, 30000, 1001},
        {"ntsc720w.mpg", QLT_KIND_MPEG, QLT_MPEG_TYPE_MPEG2, 16, 9, QLT_SYSTEM_NTSC, QLT_AUDIO_AC3, 30000, 1001},
        {"ntsc352x240.mpg", QLT_KIND_MPEG, QLT_MPEG_TYPE_MPEG2, 4, 3, QLT_SYSTEM_NTSC, QLT_AUDIO_AC3, 30000, 1001},
        {"pal720w.mpg", QLT_KIND_MPEG, QLT_MPEG_TYPE_MPEG2, 16, 9, QLT_SYSTEM_PAL, QLT_AUDIO_AC3, 25, 1},
        {"pal352x288.mpg", QLT_KIND_MPEG, QLT_MPEG_TYPE_MPEG2, 4, 3, QLT_SYSTEM_PAL, QLT_AUDIO_AC3, 25, 1},
        {"ntsc-mp2.mpg", QLT_KIND_MPEG, QLT_MPEG_TYPE_MPEG2, 4, 3, QLT_SYSTEM_NTSC, QLT_AUDIO_MPEG, 30000, 1001},
        {"ntsc.ts", QLT_KIND_MPEG, QLT_MPEG_TYPE_TAPE_TS, 16, 9, QLT_SYSTEM_NTSC, QLT_AUDIO_MPEG, 30000, 1001},
        {"ntsc.dv", QLT_KIND_RAW_DV, ANY, 4, 3, QLT_SYSTEM_NTSC, ANY, 30000, 1001},
        {"pal.dv", QLT_KIND_RAW_DV, ANY, 4, 3, QLT_SYSTEM_PAL, ANY, 25, 1},
        {"camera.avi", QLT_KIND_AVI, ANY, 4, 3, QLT_SYSTEM_PAL, ANY, 25, 1},
        {"clip.mp4", QLT_KIND_OTHER, ANY, 4, 3, QLT_SYSTEM_PAL, ANY, 25, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Media::Get().Path(c.name);
        ASSERT_FALSE(path.empty());
        Object object(path);
        ASSERT_EQ(QLT_OK, object.result);
        EXPECT_EQ(c.kind, object->GetMediaKind());
        EXPECT_EQ(c.mpegType != ANY, object.Mpeg() != nullptr);
        if (object.Mpeg()) {
            EXPECT_EQ(static_cast<std::uint32_t>(c.mpegType), object.Mpeg()->GetStreamType());
            EXPECT_EQ(static_cast<std::uint32_t>(c.audioType), object.Mpeg()->GetAudioType());
            // Den is matched with the width side of the ratio and Num with the height side: 16:9
            // is expected as Den 16 and Num 9. The general getters further down follow the same
            // rule.
            EXPECT_EQ(c.aspectWidth, object.Mpeg()->GetMpegAspectDen());
            EXPECT_EQ(c.aspectHeight, object.Mpeg()->GetMpegAspectNum());
        }
        EXPECT_EQ(c.kind == QLT_KIND_RAW_DV, object.Dv() != nullptr);
        EXPECT_EQ(c.aspectWidth, object->GetAspectDen());
        EXPECT_EQ(c.aspectHeight, object->GetAspectNum());
        EXPECT_EQ(c.system, object->GetVideoSystem());
        EXPECT_EQ(c.timeScale, object->GetTimeScale());
        EXPECT_EQ(c.frameLength, object->GetFrameLength());

        // The judge: ffprobe's sizes and rates, and its count of the frames it decodes.
        const auto video = QltTest::ProbeAll(path, "stream=width,height,nb_read_frames", "v:0 -count_frames");
        ASSERT_GE(video.size(), 3u);
        EXPECT_EQ(video[0], std::to_string(object->GetWidth()));
        EXPECT_EQ(video[1], std::to_string(object->GetHeight()));
        EXPECT_EQ(video[2], std::to_string(object->GetFrameCount()));
        // No audio stream leaves the probe's answer empty, which the object must report as a rate
        // of 0.
        const std::string audioRate = QltTest::Probe(path, "stream=sample_rate", "a:0");
        EXPECT_EQ(audioRate.empty() ? "0" : audioRate, std::to_string(object->GetAudioSamplingRate()));
        ASSERT_NE(nullptr, object->GetVideoStream(0));
        EXPECT_EQ(nullptr, object->GetVideoStream(1));
        // Widened first, because frames * 1001 * 1000 passes 32 bits from 4291 frames on. The
        // division truncates: 100 frames at 1001/30000 last 3336 ms.
        const std::uint64_t ms =
            std::uint64_t{object->GetFrameCount()} * object->GetFrameLength() * 1000 / object->GetTimeScale();
        EXPECT_EQ(ms, object->GetVideoStream(0)->GetDuration());
        const double size = static_cast<double>(std::filesystem::file_size(path));
        // Bytes * 8 bits * 1000 over milliseconds is bits per second. This is the rate of the
        // whole file, sound and container included, and the tolerance of 1 allows for rounding.
        EXPECT_NEAR(size * 8000.0 / static_cast<double>(ms), object->GetBitRate(), 1.0);
        EXPECT_EQ(0u, object->GetRegulationFlag());
    }
}

TEST(QltMediaObject, MpegVideoRatesComeFromTheSequenceHeader)
{
    // The header stores the rate in units of 400 bit/s, so 8000000 is 20000 units and 1150000 is
    // 2875. A rate measured from the file's size would not give these figures.
    const struct {
        const char* name;
        std::uint32_t videoRate, rateMode, audioRate;
    } cases[] = {
        {"ntsc720.mpg", 8000000, 0, 192000}, // the header carries the peak rate
        {"vcd.mpg", 1150000, 0, 224000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Object object(Media::Get().Path(c.name));
        ASSERT_EQ(QLT_OK, object.result);
        IQltVideoStream* stream = object->GetVideoStream(0);
        ASSERT_NE(nullptr, stream);
        EXPECT_EQ(c.videoRate, stream->GetBitRate());
        auto* mpegStream = dynamic_cast<IQltMpegVideoStream*>(stream);
        ASSERT_NE(nullptr, mpegStream);
        EXPECT_EQ(c.rateMode, mpegStream->GetRateMode());
        EXPECT_EQ(c.audioRate, object->GetAudioBitRate());
    }
    Object dv(Media::Get().Path("ntsc.dv"));
    ASSERT_EQ(QLT_OK, dv.result);
    // A DV file has a video stream, but not one with the MPEG interface, so callers have to test
    // the cast.
    EXPECT_EQ(nullptr, dynamic_cast<IQltMpegVideoStream*>(dv->GetVideoStream(0)));
}

TEST(QltMediaObject, DeclinesWhatIsNoVideo)
{
    TestSupport::TempDir dir;
    const std::string empty = dir.path() + "/empty.mpg";
    WriteAll(empty, nullptr, 0);
    const std::string noise = dir.path() + "/noise.avi";
    std::vector<std::uint8_t> bytes(5000);
    // The fixed seed gives the same 5000 bytes on every run, so the verdict on them cannot change
    // from run to run.
    std::mt19937 random(7);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    WriteAll(noise, bytes.data(), bytes.size());
    // A missing file or folder is told apart from something that exists but is no video, and a
    // directory falls in the second group. The last four rows are sound without pictures, one of
    // them inside an .mpg file.
    const struct {
        std::string path;
        std::uint32_t result;
    } cases[] = {
        {dir.path() + "/missing.mpg", QLT_E_FILE_NOT_FOUND},
        {dir.path() + "/missing/deeper.mpg", QLT_E_FILE_NOT_FOUND},
        {dir.path(), QLT_E_UNSUPPORTED_MEDIA},
        {empty, QLT_E_UNSUPPORTED_MEDIA},
        {noise, QLT_E_UNSUPPORTED_MEDIA},
        {Media::Get().Path("tone.wav"), QLT_E_UNSUPPORTED_MEDIA},
        {Media::Get().Path("tone.mp3"), QLT_E_UNSUPPORTED_MEDIA},
        {Media::Get().Path("tone.ac3"), QLT_E_UNSUPPORTED_MEDIA},
        {Media::Get().Path("audio-only.mpg"), QLT_E_UNSUPPORTED_MEDIA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Object object(c.path);
        EXPECT_EQ(c.result, object.result);
        EXPECT_EQ(nullptr, object.media);
    }
    // Starts as a non-null value that points to nothing, to show that a failed call itself sets
    // the pointer to null. It must never be followed or released.
    IQltMediaObject* media = reinterpret_cast<IQltMediaObject*>(1);
    EXPECT_EQ(QLT_E_NULL_ARGUMENT, QltCreateMediaObjectW(nullptr, &media));
    EXPECT_EQ(nullptr, media);
    EXPECT_EQ(QLT_E_NULL_ARGUMENT, QltCreateMediaObjectW(u"/x", nullptr));
}

TEST(QltMediaObject, ReferencesCountUpAndDown)
{
    // A raw pointer is used because the last Release brings the count to 0; an Object would
    // release once more in its destructor. Creation itself counts as the first reference, so
    // AddRef answers 2.
    IQltMediaObject* media = nullptr;
    ASSERT_EQ(QLT_OK, QltCreateMediaObjectW(Wide(Media::Get().Path("pal352x288.mpg")).c_str(), &media));
    EXPECT_EQ(2u, media->AddRef());
    EXPECT_EQ(1u, media->Release());
    EXPECT_EQ(0u, media->Release());
}

TEST(QltMediaObject, AProgramStreamCutShortNeedsItsEndRepaired)
{
    const std::string path = Media::Get().Path("ntsc720.mpg");
    std::vector<std::uint8_t> bytes = ReadAll(path);
    // Also keeps the subtraction of 3000 below from wrapping around.
    ASSERT_GT(bytes.size(), 100000u);
    TestSupport::TempDir dir;
    const std::string cut = dir.path() + "/cut.mpg";
    WriteAll(cut, bytes.data(), bytes.size() - 3000);
    Object whole(path);
    Object shortened(cut);
    ASSERT_EQ(QLT_OK, whole.result);
    ASSERT_EQ(QLT_OK, shortened.result);
    EXPECT_EQ(0u, whole->GetRegulationFlag());
    // A missing end does not stop the file from opening; it only sets the flag to 1. Frames may be
    // lost with the end, so the count may be lower but never higher.
    EXPECT_EQ(1u, shortened->GetRegulationFlag());
    EXPECT_LE(shortened->GetFrameCount(), whole->GetFrameCount());
}

// A program stream whose packs give way to other bytes before its end is
// damaged and declined, as a whole file it never was; the same stream
// whole, or only cut short at its end, opens.
TEST(QltMediaObject, AGarbledProgramStreamIsDeclinedAsDamaged)
{
    const std::vector<std::uint8_t> whole = ReadAll(Media::Get().Path("ntsc720.mpg"));
    // Leaves room for the fixed offset of 8192 and for the 777 bytes taken out behind the middle.
    ASSERT_GT(whole.size(), 300000u);
    std::mt19937 random(119);
    // The generator is captured by reference and runs on from one case to the next, so reordering
    // the noise cases changes their bytes, though every run still sees the same ones.
    const auto noise = [&](std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) bytes[i] = static_cast<std::uint8_t>(random());
    };
    const std::size_t size = whole.size();
    const struct {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> change;
        std::uint32_t result;
    } cases[] = {
        {"whole", [](std::vector<std::uint8_t>&) { }, QLT_OK},
        {"cut short", [](std::vector<std::uint8_t>& b) { b.erase(b.end() - 5000, b.end()); }, QLT_OK},
        {"noise after its first packs", [&](std::vector<std::uint8_t>& b) { noise(b, 8192, b.size()); }, QLT_E_DECODE},
        {"a stretch of noise in the middle", [&](std::vector<std::uint8_t>& b) { noise(b, size / 3, size / 2); },
         QLT_E_DECODE},
        {"a stretch of zeros in the middle",
         [&](std::vector<std::uint8_t>& b) { std::fill(b.begin() + size / 3, b.begin() + size / 2, 0); },
         QLT_E_DECODE},
        {"cut in the middle and the rest written over",
         [&](std::vector<std::uint8_t>& b) {
             // Moves the second half 777 bytes down over itself, then drops the 777 leftover bytes
             // at the end. The bytes stay genuine, but the stream jumps at the middle, so the
             // place where the next start code is due holds something else. Copying forward is
             // allowed because the target starts before the source.
             std::copy(b.begin() + size / 2 + 777, b.end(), b.begin() + size / 2);
             b.erase(b.end() - 777, b.end());
         },
         QLT_E_DECODE},
    };
    TestSupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes a fresh copy, so damage does not add up from row to row.
        std::vector<std::uint8_t> bytes = whole;
        c.change(bytes);
        const std::string path = dir.path() + "/changed.mpg";
        WriteAll(path, bytes.data(), bytes.size());
        Object object(path);
        EXPECT_EQ(c.result, object.result);
        EXPECT_EQ(c.result == QLT_OK, object.media != nullptr);
    }
}

TEST(QltMediaObject, DvRecordingDateComesFromTheVauxPacks)
{
    const struct {
        const char* name;
        int year, month, day, hour, minute, second;
    } cases[] = {
        {"ntsc.dv", 2021, 11, 5, 13, 47, 9},
        {"pal.dv", 1970, 1, 1, 0, 0, 0}, // ffmpeg writes the epoch when given no time
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Object object(Media::Get().Path(c.name));
        ASSERT_EQ(QLT_OK, object.result);
        ASSERT_NE(nullptr, object.Dv());
        std::tm date{};
        ASSERT_TRUE(object.Dv()->GetRecordingDate(&date));
        EXPECT_EQ(c.year, date.tm_year + 1900);
        EXPECT_EQ(c.month, date.tm_mon + 1);
        EXPECT_EQ(c.day, date.tm_mday);
        EXPECT_EQ(c.hour, date.tm_hour);
        EXPECT_EQ(c.minute, date.tm_min);
        EXPECT_EQ(c.second, date.tm_sec);
        // A null target answers false even where a date exists.
        EXPECT_FALSE(object.Dv()->GetRecordingDate(nullptr));
    }
    Object mpeg(Media::Get().Path("ntsc720.mpg"));
    std::tm date{};
    // The MPEG interface has the date query too, but this program stream must answer that it has
    // no date.
    EXPECT_FALSE(mpeg.Mpeg()->GetRecordingDate(&date));
}

// Each picture against ffmpeg's decode of the same frame: the ramp's frames
// differ by four levels of luminance, so a picture one frame off is caught.
TEST(QltMediaObject, FramePicturesAreTheFramesAsked)
{
    // A request past the end gives the last picture: frame 5000 of the ramp is expected to be 99.
    const struct {
        const char* name;
        std::uint32_t frame, expected;
    } cases[] = {
        {"ramp100.mpg", 0, 0}, {"ramp100.mpg", 37, 37}, {"ramp100.mpg", 99, 99}, {"ramp100.mpg", 5000, 99},
        {"ntsc.dv", 30, 30},   {"camera.avi", 13, 13},  {"ntsc.ts", 40, 40},     {"clip.mp4", 20, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " frame " + std::to_string(c.frame));
        const std::string path = Media::Get().Path(c.name);
        Object object(path);
        ASSERT_EQ(QLT_OK, object.result);
        const std::uint32_t width = object->GetWidth();
        const std::uint32_t height = object->GetHeight();
        // Rows of a 24-bit bitmap are padded to a multiple of four bytes: a width of 350 needs
        // 1050 bytes and takes 1052.
        const std::uint32_t stride = (width * 3 + 3) & ~3u;
        std::vector<std::uint8_t> bits(stride * height);
        BITMAPINFOHEADER header{};
        std::uint32_t size = static_cast<std::uint32_t>(bits.size());
        std::uint32_t reserved = 0;
        ASSERT_EQ(QLT_OK, object->GetFramePicture(c.frame, &header, bits.data(), &size, &reserved));
        EXPECT_EQ(40u, header.biSize);
        EXPECT_EQ(static_cast<LONG>(width), header.biWidth);
        EXPECT_EQ(static_cast<LONG>(height), header.biHeight); // bottom-up
        EXPECT_EQ(24, header.biBitCount);
        // The last argument receives the number of the frame really delivered, after the request
        // has been limited to the last one.
        EXPECT_EQ(c.expected, reserved);

        // The comma is escaped because a bare one would separate two filters. With -vsync 0 ffmpeg
        // neither repeats nor drops frames to suit a rate. The raw output has no row padding,
        // hence the exact size checked next.
        const std::string reference =
            QltTest::CaptureBytes("ffmpeg -nostdin -v error -i '" + path + "' -vf \"select=eq(n\\," +
                                  std::to_string(c.expected) + ")\" -vsync 0 -frames:v 1 -f rawvideo -pix_fmt bgr24 -");
        ASSERT_EQ(std::size_t{width} * 3 * height, reference.size());
        double mean = 0;
        // Averaging row by row leaves the padding out; all rows are equally long, so the mean of
        // their means is the picture's. The order of rows does not affect it, so a bottom-up
        // picture compares with ffmpeg's top-down one.
        for (std::uint32_t y = 0; y < height; ++y) mean += Mean(bits.data() + y * stride, width * 3);
        mean /= height;
        // The tolerance of 1.5 absorbs differences in colour conversion and stays below the ramp's
        // step from one frame to the next.
        EXPECT_NEAR(Mean(reinterpret_cast<const std::uint8_t*>(reference.data()), reference.size()), mean, 1.5);
    }
}

// One object asked for frames in turn, as a menu's moving thumbnail asks
// them: one after another, the same again, a little ahead, back, far ahead,
// past the end. Each picture is the frame asked, with and without
// B-pictures.
TEST(QltMediaObject, FramesAskedInTurnAreTheFramesAsked)
{
    // One object serves the whole list, so whatever position a request leaves behind is where the
    // next one begins. That is why 50 follows 5000: it asks for a step back after the end was
    // reached.
    const std::uint32_t asked[] = {0, 1, 2, 3, 3, 10, 11, 25, 24, 40, 80, 81, 99, 5000, 50, 51};
    for (const char* name : {"ramp100.mpg", "ramp100b.mpg"}) {
        const std::string path = Media::Get().Path(name);
        Object object(path);
        ASSERT_EQ(QLT_OK, object.result) << name;
        const std::uint32_t width = object->GetWidth();
        const std::uint32_t height = object->GetHeight();
        const std::uint32_t stride = (width * 3 + 3) & ~3u;
        const std::size_t frameBytes = std::size_t{width} * 3 * height;
        // Every frame as ffmpeg decodes it.
        const std::string all = QltTest::CaptureBytes("ffmpeg -nostdin -v error -i '" + path +
                                                      "' -vsync 0 -f rawvideo -pix_fmt bgr24 -");
        // Exactly 100 pictures are needed, since frame n is later found at n * frameBytes and the
        // last index is taken to be 99.
        ASSERT_EQ(100 * frameBytes, all.size()) << name;
        std::vector<std::uint8_t> bits(stride * height);
        for (const std::uint32_t frame : asked) {
            SCOPED_TRACE(std::string(name) + " frame " + std::to_string(frame));
            const std::uint32_t expected = std::min(frame, 99u);
            BITMAPINFOHEADER header{};
            // Set anew for each request, because the call may write to it.
            std::uint32_t size = static_cast<std::uint32_t>(bits.size());
            std::uint32_t reserved = 0;
            ASSERT_EQ(QLT_OK, object->GetFramePicture(frame, &header, bits.data(), &size, &reserved));
            EXPECT_EQ(expected, reserved);
            double mean = 0;
            for (std::uint32_t y = 0; y < height; ++y) mean += Mean(bits.data() + y * stride, width * 3);
            mean /= height;
            EXPECT_NEAR(Mean(reinterpret_cast<const std::uint8_t*>(all.data()) + expected * frameBytes, frameBytes),
                        mean, 1.5);
        }
    }
}

TEST(QltMediaObject, FramePictureArguments)
{
    Object object(Media::Get().Path("pal352x288.mpg"));
    ASSERT_EQ(QLT_OK, object.result);
    // 352 * 3 = 1056 is already a multiple of four, so the rows need no padding here.
    const std::uint32_t needed = 352 * 3 * 288;
    std::vector<std::uint8_t> bits(needed);
    BITMAPINFOHEADER header{};
    // One byte too few must fail and report the size needed. The calls after it then use that
    // corrected size, so the null argument is the one thing wrong with each.
    std::uint32_t size = needed - 1;
    EXPECT_EQ(QLT_E_BUFFER_TOO_SMALL, object->GetFramePicture(0, &header, bits.data(), &size, nullptr));
    EXPECT_EQ(needed, size);
    EXPECT_EQ(QLT_E_NULL_ARGUMENT, object->GetFramePicture(0, nullptr, bits.data(), &size, nullptr));
    EXPECT_EQ(QLT_E_NULL_ARGUMENT, object->GetFramePicture(0, &header, nullptr, &size, nullptr));
    EXPECT_EQ(QLT_E_NULL_ARGUMENT, object->GetFramePicture(0, &header, bits.data(), nullptr, nullptr));
    // The frame number is optional: null in its place is accepted.
    EXPECT_EQ(QLT_OK, object->GetFramePicture(0, &header, bits.data(), &size, nullptr));
}

// Damaged files: every answer is a result code or a measured object, and no
// query reads past the file (the sanitizer builds watch that).
TEST(QltMediaObject, MutatedHeadersGiveCodesNotCrashes)
{
    TestSupport::TempDir dir;
    const char* const sources[] = {"pal352x288.mpg", "ntsc.dv", "camera.avi", "ntsc.ts", "vcd.mpg"};
    // With a fixed seed and a fixed order of files and rounds, a failing round comes back with the
    // same bytes.
    std::mt19937 random(20261213);
    int opened = 0;
    for (const char* name : sources) {
        std::vector<std::uint8_t> original = ReadAll(Media::Get().Path(name));
        ASSERT_FALSE(original.empty());
        original.resize(std::min<std::size_t>(original.size(), 160000));
        for (int round = 0; round < 60; ++round) {
            std::vector<std::uint8_t> bytes = original;
            const int changes = 1 + static_cast<int>(random() % 16);
            // The changes land in the first 4096 bytes, where the headers are, and number from 1
            // to 16 a round. A place may be hit twice.
            const std::size_t span = std::min<std::size_t>(bytes.size(), 4096);
            for (int i = 0; i < changes; ++i) bytes[random() % span] = static_cast<std::uint8_t>(random());
            // Every seventh round, starting with round 0, also cuts the file to a random length
            // that may be 0.
            if (round % 7 == 0) bytes.resize(random() % bytes.size());
            const std::string path = dir.path() + "/mutated";
            WriteAll(path, bytes.data(), bytes.size());
            Object object(path);
            if (object.result != QLT_OK) {
                EXPECT_LE(object.result, 16u);
                EXPECT_EQ(nullptr, object.media);
                continue;
            }
            ++opened;
            // The answers are dropped on purpose: damaged headers have no right answer, and the
            // calls only have to return.
            object->GetMediaKind();
            object->GetBitRate();
            object->GetAspectNum();
            if (IQltVideoStream* stream = object->GetVideoStream(0)) stream->GetDuration();
            // A damaged header can claim a huge picture, so anything above 64 MiB is passed over
            // before memory is asked for. Pictures are fetched in every third round only.
            const std::uint64_t needed = std::uint64_t{(object->GetWidth() * 3 + 3) & ~3u} * object->GetHeight();
            if (round % 3 != 0 || needed == 0 || needed > (64u << 20)) continue;
            std::vector<std::uint8_t> bits(needed);
            BITMAPINFOHEADER header{};
            std::uint32_t size = static_cast<std::uint32_t>(needed);
            // Damaged data may well fail to decode, so any code up to 16 is accepted here.
            const std::uint32_t got = object->GetFramePicture(3, &header, bits.data(), &size, nullptr);
            EXPECT_LE(got, 16u);
        }
    }
    // If no changed file had opened, the queries above would never have run and the test would
    // have shown nothing about them.
    EXPECT_GT(opened, 0);
}
