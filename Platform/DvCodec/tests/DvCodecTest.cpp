// The three DV libraries through the loader, as the filters call them:
// brimlet against ffmpeg's DV frames and ffprobe's reading of what it
// writes, tervanedvau against libdv, tervanedvm2 against ffprobe.
#include "DvCodec/testing/DvFixtures.h"

#include "DvCodec/DvCodecLoader.h"
#include "DvDif/DvDif.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace Discaro::DvCodec;

namespace {

// Gives each test the three libraries freshly loaded from the build's codec folder and takes them
// down again afterwards. The folder is state shared with the other tests in the process, so
// whoever sets it also clears it.
class DvCodecTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before the loads, which look for the libraries in this folder.
        SetCodecFolder(DISCARO_DVCODEC_FOLDER);
        ASSERT_EQ(brimlet.Load(nullptr), LOAD_OK);
        ASSERT_EQ(audio.Load(nullptr), LOAD_OK);
        ASSERT_EQ(mpeg2.Load(nullptr), LOAD_OK);
        audio.AudioInit(1);
    }
    void TearDown() override
    {
        // Runs even when an ASSERT in SetUp failed, so Release may be called on a library that
        // never loaded.
        brimlet.Release();
        audio.Release();
        mpeg2.Release();
        SetCodecFolder({});
    }

    static std::vector<std::uint8_t> Frames(const std::string& name)
    {
        auto bytes = DvTest::ReadBytes(DvTest::Media::Get().Path(name));
        // EXPECT and not ASSERT, since a function that returns a value cannot use ASSERT. The
        // bytes are the caller's own copy, so a test may write into them without spoiling the
        // shared clip.
        EXPECT_FALSE(bytes.empty()) << name;
        return bytes;
    }

    Brimlet brimlet;
    DvAudio audio;
    DvMpeg2 mpeg2;
};

TEST(DvCodecNames, DecoratedNamesMapToTheExports)
{
    // Only the full form is stripped: a leading underscore, then the name, then @ and digits. If
    // one of these is missing, as in the last three cases, the name stays as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"_DV_AudioInit@4", "DV_AudioInit"},
        {"_DvMpeg2PutWave@20", "DvMpeg2PutWave"},
        {"BRIMLET_CheckID", "BRIMLET_CheckID"},
        {"_Name@", "_Name@"},
        {"_Name@x4", "_Name@x4"},
        {"Name@4", "Name@4"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(UndecoratedName(in), out) << in;
}

TEST(DvCodecNames, TrackFormats)
{
    // Against format 1, format 2 takes two thirds of the tracks (10 becomes 6.67, 12 becomes 8)
    // and format 3 one and a half times as many (15 and 18). Formats outside 1 to 3 give 0.
    const struct {
        int format, system;
        double tracks;
    } cases[] = {{1, 0, 10}, {1, 1, 12}, {2, 0, 20.0 / 3.0}, {2, 1, 8}, {3, 0, 15}, {3, 1, 18}, {0, 0, 0}, {4, 1, 0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(TracksPerFrame(c.format, c.system), c.tracks) << c.format;
}

TEST(DvCodecLoading, MissingLibraryAndMissingEntryPoints)
{
    // An empty folder first, so that the load finds no library at all.
    TestSupport::TempDir dir;
    SetCodecFolder(dir.path());
    Brimlet missing;
    EXPECT_EQ(missing.Load(nullptr), LOAD_FAILED);
    EXPECT_FALSE(missing.Loaded());
    // A library without the audio entry points: every call reads -1.
    std::filesystem::create_symlink(std::string(DISCARO_DVCODEC_FOLDER) + "/brimlet.dll", dir / "tervanedvau.dll");
    DvAudio wrong;
    // Load succeeds because the file is a real library; the absent entry points show only when a
    // call is made. A caller must therefore check the result of the calls as well as that of Load.
    ASSERT_EQ(wrong.Load(nullptr), LOAD_OK);
    std::vector<std::uint8_t> frame(120000);
    std::vector<std::int16_t> pcm(4000);
    DvBlockInfo info{};
    EXPECT_EQ(wrong.AudioDec(frame.data(), pcm.data(), &info), -1);
    EXPECT_EQ(wrong.AudioInit(1), -1);
    // Released while the link it was loaded through still exists; dir is declared earlier and so
    // goes away after wrong.
    wrong.Release();
    SetCodecFolder({});
}

TEST_F(DvCodecTest, ReadsFfmpegFramesOfBothSystems)
{
    const struct {
        const char* file;
        int system;
        std::size_t frameBytes;
    } cases[] = {{"ntsc.dv", DV_SYSTEM_525_60, 120000}, {"pal.dv", DV_SYSTEM_625_50, 144000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto bytes = Frames(c.file);
        ASSERT_GE(bytes.size(), c.frameBytes);
        EXPECT_EQ(brimlet.CheckID(bytes.data(), c.system, -1), 0);
        // The system codes are 0 and 1, so 1 - system is the other one, and CheckID answers a
        // mismatch with status 4.
        EXPECT_EQ(brimlet.CheckID(bytes.data(), 1 - c.system, -1), 4);
        DvSystemData data;
        int trackFormat = 1;
        ASSERT_EQ(brimlet.GetSystemData(bytes.data(), c.system, &data, &trackFormat), 0);
        EXPECT_EQ(data.atn, DV_NO_PACK); // ffmpeg writes no track numbers
        ASSERT_NE(data.videoSource, DV_NO_PACK);
        // Bit 5 of this byte is the frame's own system flag, which has to agree with the system
        // the caller named.
        EXPECT_EQ((PackByte(data.videoSource, 3) >> 5) & 1, c.system);
        ASSERT_NE(data.audioSource1, DV_NO_PACK);
        ASSERT_NE(data.audioSource2, DV_NO_PACK);
        // The low four bits are the audio mode: 0 in the first audio block and 1 in the second,
        // one channel of the stereo pair in each. That is why the wave info below has two channels
        // and two blocks.
        EXPECT_EQ(PackByte(data.audioSource1, 2) & 0x0F, 0);
        EXPECT_EQ(PackByte(data.audioSource2, 2) & 0x0F, 1);
        DvWaveInfo wave;
        ASSERT_EQ(brimlet.GetWaveInfo(&data, &wave), 0);
        EXPECT_EQ(wave.channels, 2);
        EXPECT_EQ(wave.samplesPerSecond, 48000u);
        EXPECT_EQ(wave.bitsPerSample, 16);
        EXPECT_EQ(wave.blockCount, 2);
    }
}

TEST_F(DvCodecTest, SilentFramesDescribeNoAudio)
{
    auto bytes = Frames("ntsc-silent.dv");
    DvSystemData data;
    ASSERT_EQ(brimlet.GetSystemData(bytes.data(), DV_SYSTEM_525_60, &data, nullptr), 0);
    EXPECT_EQ(data.audioSource1, DV_NO_PACK);
    DvWaveInfo wave;
    // Missing sound is no error here: the call returns 0 and only formatCode tells, so callers
    // must look at both.
    ASSERT_EQ(brimlet.GetWaveInfo(&data, &wave), 0);
    EXPECT_EQ(wave.formatCode, DV_WAVE_NO_AUDIO);
    DvBlockInfo first{}, second{};
    ASSERT_EQ(audio.AudioInfo(bytes.data(), &first, &second), 0);
    // Mode 15, all four bits set, stands for a block without audio. AudioInfo still succeeds with
    // it, whereas AudioDec below fails, having nothing to decode.
    EXPECT_EQ(first.word[DvBlockInfo::AudioMode], 15);
    EXPECT_EQ(second.word[DvBlockInfo::AudioMode], 15);
    std::vector<std::int16_t> pcm(4000);
    DvBlockInfo info{};
    EXPECT_EQ(audio.AudioDec(bytes.data(), pcm.data(), &info), -1);
}

TEST_F(DvCodecTest, DamagedIdsAndFlags)
{
    auto bytes = Frames("ntsc.dv");
    std::vector<std::uint8_t> frame(bytes.begin(), bytes.begin() + 120000);
    // Each case changes one byte: the type of the very first block, the block number in the ID of
    // a video block, or the top bit of a header byte, which flags the audio as not transmitted.
    // The other bits of that header byte are kept, so that only this flag differs.
    const struct {
        const char* what;
        std::size_t offset;
        std::uint8_t value;
        int status;
    } cases[] = {
        {"no header block", 0, 0x9F, 2},
        {"a video block out of place", Dif::BlockOffset(3, 40) + 2, 0x77, 16},
        {"audio not transmitted", 5, static_cast<std::uint8_t>(frame[5] | 0x80), 8},
    };
    for (const auto& c : cases) {
        // A new copy for each case, so the damage does not add up and each status stands alone.
        auto copy = frame;
        copy[c.offset] = c.value;
        EXPECT_EQ(brimlet.CheckID(copy.data(), DV_SYSTEM_525_60, -1), c.status) << c.what;
    }
    EXPECT_EQ(brimlet.CheckID(nullptr, DV_SYSTEM_525_60, -1), 1);
}

// Stamped track numbers, time code, dates and audio control come back as
// written; ffprobe reads the time code we wrote.
TEST_F(DvCodecTest, WrittenPacksReadBack)
{
    TestSupport::TempDir dir;
    auto bytes = Frames("ntsc.dv");
    const std::size_t frames = bytes.size() / 120000;
    for (std::size_t k = 0; k < frames; ++k) {
        std::uint8_t* frame = bytes.data() + k * 120000;
        DvSystemData data;
        // Read first and then written back whole, so the fields not set below keep what the frame
        // already had.
        ASSERT_EQ(brimlet.GetSystemData(frame, 0, &data, nullptr), 0);
        // Ten tracks to a 525/60 frame: frame 0 gets 1000, frame 1 gets 1010.
        data.atn = static_cast<std::uint32_t>(1000 + 10 * k);
        // 01:02:03:04 (frames, seconds, minutes, hours) and 2024-05-17 10:20:30.
        data.timeCode = MakePackField(0x04, 0x03, 0x02, 0x01);
        // Packs hold binary-coded decimal with the smallest unit first: day 17, month 05, year 24.
        // In 0xE5 the low five bits are the month and the top three, the weekday, are all set. The
        // time below runs seconds, minutes, hours.
        data.recDate = MakePackField(0xC0, 0x17, 0xE5, 0x24);
        data.recTime = MakePackField(0xC0, 0x30, 0x20, 0x10);
        // The speed is the low seven bits of the third byte, so 0xA0 is the top bit plus 0x20.
        data.audioControl1 = MakePackField(0x0F, 0xC8, 0xA0, 0xFF); // speed 0x20
        ASSERT_EQ(brimlet.SetSystemData(frame, 0, &data, nullptr), 0);
    }
    for (std::size_t k : {std::size_t(0), frames - 1}) {
        DvSystemData back;
        // Starts at 0 so that the 1 expected below can only come from the call.
        int trackFormat = 0;
        ASSERT_EQ(brimlet.GetSystemData(bytes.data() + k * 120000, 0, &back, &trackFormat), 0);
        EXPECT_EQ(back.atn, 1000 + 10 * k);
        EXPECT_EQ(trackFormat, 1);
        EXPECT_EQ(back.timeCode, MakePackField(0x04, 0x03, 0x02, 0x01));
        EXPECT_EQ(back.recDate, MakePackField(0xC0, 0x17, 0xE5, 0x24));
        EXPECT_EQ(back.recTime, MakePackField(0xC0, 0x30, 0x20, 0x10));
        EXPECT_EQ(back.audioControl1, MakePackField(0x0F, 0xC8, 0xA0, 0xFF));
        // Only the first control pack was changed above, so a writer that put it into both audio
        // blocks would fail here.
        EXPECT_NE(back.audioControl2, back.audioControl1) << "second block untouched";
        EXPECT_EQ(brimlet.CheckID(bytes.data() + k * 120000, 0, -1), 0);
    }
    const std::string out = dir / "stamped.dv";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before ffprobe opens it.
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    EXPECT_EQ(
        DvTest::Capture("ffprobe -v error -show_entries format_tags=timecode -of default=nw=1:nk=1 '" + out + "'"),
        "01:02:03:04");
}

// Audio re-encoded with a chosen count per frame decodes (libdv) to the same
// samples, at each rate and in both systems.
TEST_F(DvCodecTest, ReEncodedAudioDecodesAsWritten)
{
    // smp is the rate code: 0 for 48 kHz, 1 for 44.1 kHz, 2 for 32 kHz. The 625/50 counts are the
    // rate over 25, such as 48000 / 25 = 1920; 1580 is the smallest count a 525/60 frame takes at
    // 48 kHz.
    const struct {
        const char* file;
        std::size_t frameBytes;
        int smp;
        int samples;
    } cases[] = {
        {"ntsc.dv", 120000, 0, 1602}, {"ntsc.dv", 120000, 0, 1580}, {"ntsc.dv", 120000, 1, 1473},
        {"ntsc.dv", 120000, 2, 1068}, {"pal.dv", 144000, 0, 1920},  {"pal.dv", 144000, 1, 1764},
        {"pal.dv", 144000, 2, 1280},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.samples));
        auto bytes = Frames(c.file);
        std::vector<std::uint8_t> frame(bytes.begin(), bytes.begin() + c.frameBytes);
        std::vector<std::int16_t> pcm(2 * c.samples);
        // The left channel rises and the right falls, at different steps, so swapped channels or
        // misplaced samples differ. Even at n = 1919 the values are 20623 and -24944, within 16
        // bits.
        for (int n = 0; n < c.samples; ++n) {
            pcm[2 * n] = static_cast<std::int16_t>(n * 17 - 12000);
            pcm[2 * n + 1] = static_cast<std::int16_t>(-n * 13 + 3);
        }
        DvBlockInfo info{};
        // Fills the other words from the frame itself, so that only rate, count and size need
        // replacing. The size is 4 bytes a sample, two channels of 16 bits: 1602 samples make
        // 6408.
        ASSERT_EQ(audio.AudioInfo(frame.data(), &info, nullptr), 0);
        info.word[DvBlockInfo::Frequency] = c.smp;
        info.word[DvBlockInfo::Samples] = c.samples;
        info.word[DvBlockInfo::Bytes] = 4 * c.samples;
        ASSERT_EQ(audio.AudioEnc(frame.data(), pcm.data(), &info), 0);
        // Larger than the biggest count, because the decoder writes into a plain pointer; it is
        // cut to the written length before comparing.
        std::vector<std::int16_t> back(2 * 2000);
        DvBlockInfo decoded{};
        ASSERT_EQ(audio.AudioDec(frame.data(), back.data(), &decoded), 0);
        EXPECT_EQ(decoded.word[DvBlockInfo::Samples], c.samples);
        EXPECT_EQ(decoded.word[DvBlockInfo::Bytes], 4 * c.samples);
        EXPECT_EQ(decoded.word[DvBlockInfo::Frequency], c.smp);
        back.resize(pcm.size());
        EXPECT_EQ(back, pcm);
    }
}

TEST_F(DvCodecTest, CountsThatDoNotFitAreRefused)
{
    auto bytes = Frames("ntsc.dv");
    std::vector<std::int16_t> pcm(2 * 2000);
    DvBlockInfo info{};
    info.word[DvBlockInfo::Frequency] = 0;
    // The frame states its count as a six-bit number added to 1580 at 48 kHz in 525/60, so 1580 to
    // 1643 can be written. 1579 and 1644 lie just outside, and 0 is no count at all.
    for (int samples : {1579, 1644, 0}) {
        info.word[DvBlockInfo::Samples] = samples;
        EXPECT_EQ(audio.AudioEnc(bytes.data(), pcm.data(), &info), -1) << samples;
    }
}

// One second of DV through the file style, three frames a call with each
// group's audio first, as the transcoder feeds it.
bool EncodeFile(const DvMpeg2& mpeg2, const DvAudio& audio, const std::vector<std::uint8_t>& bytes,
                std::size_t frameBytes, int audioMode, const std::string& path)
{
    // Mode 4 means video alone: the audio settings are zeroed here and no sound is put below. The
    // tests use mode 2 for a program stream with MPEG audio.
    DvMpeg2Params params{
        1, 6000000, audioMode, audioMode == 4 ? 0 : 256000, 0, audioMode == 4 ? 0 : 1, audioMode == 4 ? 0 : 2, 0};
    void* handle = nullptr;
    // The first frame goes in at opening already, and a negative result means failure.
    if (mpeg2.FileOpen(&handle, path.c_str(), bytes.data(), &params) < 0) return false;
    const std::size_t frames = bytes.size() / frameBytes;
    std::vector<std::int16_t> pcm;
    for (std::size_t k = 0; k < frames; k += 3) {
        // Places past the last frame stay null, which is how PutVideo learns of a short group:
        // with 25 frames the ninth group has one frame and two nulls.
        const std::uint8_t* group[3] = {};
        for (std::size_t i = 0; i < 3 && k + i < frames; ++i) {
            group[i] = bytes.data() + (k + i) * frameBytes;
            std::vector<std::int16_t> one(2 * 2000);
            DvBlockInfo info{};
            // Only the samples the decoder reports are appended, since the count changes from
            // frame to frame; a frame whose audio does not decode adds nothing.
            if (audioMode != 4 && audio.AudioDec(group[i], one.data(), &info) == 0)
                pcm.insert(pcm.end(), one.begin(), one.begin() + 2 * info.word[DvBlockInfo::Samples]);
        }
        if (audioMode != 4) {
            // PutWave counts samples per channel: three frames of 1602 make 9612 values and a
            // count of 4806.
            if (mpeg2.PutWave(handle, pcm.data(), static_cast<int>(pcm.size() / 2), 48000, 2) < 0) return false;
            pcm.clear();
        }
        if (mpeg2.PutVideo(handle, group[0], group[1], group[2]) < 0) return false;
        if (mpeg2.FileWrite(handle) < 0) return false;
    }
    return mpeg2.FileClose(handle) == 0;
}

// The bit rate the first sequence header states, in bit/s; 0 without one.
std::uint32_t HeaderBitRate(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The length is given because the pattern begins with zero bytes, where a plain C string would
    // end.
    const std::size_t at = bytes.find(std::string("\0\0\1\xB3", 4));
    if (at == std::string::npos || at + 11 > bytes.size()) return 0;
    // Goes through unsigned char so that bytes from 0x80 up do not turn negative. The rate starts
    // at byte 8, after the 4-byte start code and 32 bits of other fields, and counts units of 400
    // bit/s: bytes 0x0E, 0xA6, 0x00 give 14336 + 664 = 15000, or 6000000 bit/s.
    const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    // 12 bits width, 12 height, 4 aspect, 4 frame rate, then 18 bits of rate.
    return ((b(8) << 10) | (b(9) << 2) | (b(10) >> 6)) * 400;
}

TEST_F(DvCodecTest, FileStyleMakesProgramAndElementaryStreams)
{
    TestSupport::TempDir dir;
    const std::string ps = dir / "ntsc.mpg";
    const auto ntsc = Frames("ntsc.dv");
    ASSERT_TRUE(EncodeFile(mpeg2, audio, ntsc, 120000, 2, ps));
    EXPECT_EQ(DvTest::ProbeFormat(ps, "format_name"), "mpeg");
    // bb is ffprobe's word for bottom field first, the field order of DV, which must survive the
    // conversion.
    EXPECT_EQ(DvTest::Probe(ps, "v:0", "codec_name,width,height,r_frame_rate,field_order"),
              "mpeg2video\n720\n480\nbb\n30000/1001");
    EXPECT_EQ(DvTest::Probe(ps, "a:0", "codec_name,sample_rate,channels"), "mp2\n48000\n2");
    // -count_frames decodes the stream and counts, so a frame lost between groups or left in the
    // encoder at closing would show.
    EXPECT_EQ(DvTest::Capture("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                              "stream=nb_read_frames -of default=nw=1:nk=1 '" +
                              ps + "'"),
              std::to_string(ntsc.size() / 120000));
    EXPECT_EQ(DvTest::Run("mpeg2dec -o null '" + ps + "'"), 0);
    // Beside its MPEG audio the video may state at most 9 Mbit/s, or the
    // suite refuses the converted file.
    EXPECT_GT(HeaderBitRate(ps), 0u);
    EXPECT_LE(HeaderBitRate(ps), 9000000u);

    const std::string es = dir / "pal.m2v";
    // A 625/50 clip of 25 frames does not divide by three, so this run also covers a short last
    // group.
    ASSERT_TRUE(EncodeFile(mpeg2, audio, Frames("pal.dv"), 144000, 4, es));
    EXPECT_EQ(DvTest::ProbeFormat(es, "format_name"), "mpegvideo");
    EXPECT_EQ(DvTest::Probe(es, "v:0", "codec_name,width,height,field_order"), "mpeg2video\n720\n576\nbb");
}

TEST_F(DvCodecTest, StreamStyleFillsTheStreamObject)
{
    TestSupport::TempDir dir;
    auto bytes = Frames("ntsc.dv");
    DvMpeg2Bitstream* stream = nullptr;
    ASSERT_EQ(mpeg2.CreateBitstream(&stream), 0);
    DvMpeg2Params params{1, 6000000, 2, 256000, 0, 1, 2, 0};
    ASSERT_EQ(mpeg2.Init(stream, bytes.data(), &params), 0);
    std::string out;
    // Reads the object as raw memory, the way a caller that knows only its layout does: a 32-bit
    // byte count at offset 0 and the data from offset 16. The flush afterwards empties it; without
    // that the next take would append the same bytes again.
    auto take = [&] {
        const auto* raw = reinterpret_cast<const std::uint8_t*>(stream);
        std::uint32_t count;
        std::memcpy(&count, raw, 4);
        out.append(reinterpret_cast<const char*>(raw + 16), count);
        mpeg2.FlushBitstream(stream);
    };
    // Collects anything Init has already put out, so the file starts with it.
    take();
    std::vector<std::int16_t> silence(2 * 1602 * 3);
    // Only whole groups of three, as all three frame pointers are used; a remainder is left out.
    for (std::size_t k = 0; k + 3 <= bytes.size() / 120000; k += 3) {
        ASSERT_EQ(mpeg2.PutWave(stream, silence.data(), 1602 * 3, 48000, 2), 0);
        const std::uint8_t* f = bytes.data() + k * 120000;
        ASSERT_EQ(mpeg2.PutVideo(stream, f, f + 120000, f + 240000), 0);
        take();
    }
    ASSERT_EQ(mpeg2.Exit(stream), 0);
    // Exit may still add the end of the stream, so it is taken after Exit and before the object is
    // destroyed.
    take();
    EXPECT_EQ(mpeg2.DestroyBitstream(stream), 0);
    const std::string path = TestSupport::WriteFile(dir / "stream.mpg", out);
    EXPECT_EQ(DvTest::Probe(path, "v:0", "codec_name,field_order"), "mpeg2video\nbb");
    EXPECT_EQ(DvTest::Probe(path, "a:0", "codec_name"), "mp2");
}

TEST_F(DvCodecTest, UnwritableFileAndJunkFramesFailToOpen)
{
    TestSupport::TempDir dir;
    auto bytes = Frames("ntsc.dv");
    DvMpeg2Params params{1, 6000000, 4, 0, 0, 0, 0, 0};
    void* handle = nullptr;
    EXPECT_LT(mpeg2.FileOpen(&handle, (dir / "missing/out.m2v").c_str(), bytes.data(), &params), 0);
    std::vector<std::uint8_t> junk(120000, 0x11);
    EXPECT_LT(mpeg2.FileOpen(&handle, (dir / "junk.m2v").c_str(), junk.data(), &params), 0);
    // A refused first frame must leave no empty or partial file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "junk.m2v"));
}

// The stamping tool: track numbers, recording starts, dates, speed and
// unlocked audio, as brimlet and libdv read them back.
TEST_F(DvCodecTest, StampToolWritesWhatACamcorderRecords)
{
    TestSupport::TempDir dir;
    const std::string out = dir / "stamped.dv";
    // Without --break-at, frame 0 alone would start a recording; here frame 10 starts a second
    // one.
    ASSERT_EQ(DvTest::Run(std::string(DISCARO_DVSTAMP) + " '" + DvTest::Media::Get().Path("ntsc.dv") + "' '" + out +
                          "' --atn 100 --date '2024-05-17 10:20:30' --break-at 10 --unlock"),
              0);
    auto bytes = DvTest::ReadBytes(out);
    ASSERT_EQ(bytes.size() % 120000, 0u);
    const std::size_t frames = bytes.size() / 120000;
    for (std::size_t k = 0; k < frames; ++k) {
        SCOPED_TRACE(k);
        const std::uint8_t* frame = bytes.data() + k * 120000;
        DvSystemData data;
        ASSERT_EQ(brimlet.GetSystemData(frame, 0, &data, nullptr), 0);
        EXPECT_EQ(data.atn, 100 + 10 * k);
        // The flag is inverted: 0 marks the first frame of a recording and 1 the frames that go on
        // with it.
        EXPECT_EQ((PackByte(data.videoControl, 2) >> 7) & 1, k == 0 || k == 10 ? 0 : 1) << "REC ST";
        EXPECT_EQ(PackByte(data.audioControl1, 3) & 0x7F, 0x20);
        EXPECT_EQ(PackByte(data.audioControl2, 3) & 0x7F, 0x20);
        EXPECT_EQ(PackByte(data.recDate, 4), 0x24);
        // The mask drops the weekday, which the tool puts in the top three bits.
        EXPECT_EQ(PackByte(data.recDate, 3) & 0x1F, 0x05);
        EXPECT_EQ(PackByte(data.recDate, 2), 0x17);
        EXPECT_EQ(PackByte(data.recTime, 4), 0x10);
        // The tool adds the whole seconds already recorded, here 0 for ten frames, and then 600,
        // so 10:20:30 becomes 10:30:30.
        EXPECT_EQ(PackByte(data.recTime, 3), k < 10 ? 0x20 : 0x30) << "the second recording ten minutes later";
        std::vector<std::int16_t> pcm(4000);
        DvBlockInfo info{};
        ASSERT_EQ(audio.AudioDec(frame, pcm.data(), &info), 0);
        // Locked audio would alternate between 1600 and 1602; --unlock gives every frame 1600.
        EXPECT_EQ(info.word[DvBlockInfo::Samples], 1600);
        EXPECT_EQ(brimlet.CheckID(frame, 0, -1), 0);
    }
    // With the output file missing from the command line the tool prints its usage and exits with
    // 2.
    EXPECT_NE(DvTest::Run(std::string(DISCARO_DVSTAMP) + " '" + out + "'"), 0);
}

} // namespace
