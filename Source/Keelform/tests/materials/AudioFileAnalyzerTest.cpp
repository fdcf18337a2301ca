// The audio analysers and the background-music check on files made by sox
// and ffmpeg, with ffprobe as the judge of durations, and on hand-made
// headers where a field's exact value matters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/WinTypes.h"
#include "Base/testing/TempDir.h"
#include "Keelform/AudioFileAnalyzer.h"
#include "QltMediaObject/testing/TestMedia.h"

using namespace Varnis;
using QltTest::Media;

namespace {

// Each byte becomes one UTF-16 unit without decoding, which is right for ASCII paths only.
LFile FileOf(const std::string& path)
{
    return LFile(LString(std::u16string(path.begin(), path.end())));
}

std::string Write(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::vector<std::uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double ProbeMs(const std::string& path)
{
    // ffprobe gives seconds, the analysers milliseconds. Without an answer the result is -1, since
    // std::stod would throw on an empty string.
    const std::string value = QltTest::Probe(path, "format=duration", "");
    return value.empty() ? -1 : std::stod(value) * 1000.0;
}

// One frame of MPEG-1 Layer III, 44.1 kHz, 128 kbit/s, stereo, no CRC, padded
// with zeros to its 417 bytes; side information follows the header.
std::vector<std::uint8_t> Mp3Frame(std::uint8_t b1 = 0xFB, std::uint8_t b2 = 0x90, std::uint8_t b3 = 0x00)
{
    // 144 * 128000 / 44100 is 417.96, cut to 417 for a frame without the padding bit. In the
    // default third byte 0x90, the upper four bits, 9, select 128 kbit/s and the next two, 00,
    // select 44.1 kHz.
    std::vector<std::uint8_t> frame(417, 0);
    frame[0] = 0xFF;
    frame[1] = b1;
    frame[2] = b2;
    frame[3] = b3;
    return frame;
}

// Writes the value with its highest byte first, over bytes that must already be there: the vector
// is not grown.
void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value >> 24);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 16);
    bytes[at + 2] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 3] = static_cast<std::uint8_t>(value);
}

// The tag size is stored seven bits to a byte and leaves out the ten header bytes. A size of 300
// is 2 * 128 + 44, stored as 0, 0, 2, 44, and the whole tag takes 310 bytes.
std::vector<std::uint8_t> Id3v2(std::uint32_t size)
{
    std::vector<std::uint8_t> tag = {'I',
                                     'D',
                                     '3',
                                     4,
                                     0,
                                     0,
                                     static_cast<std::uint8_t>((size >> 21) & 0x7F),
                                     static_cast<std::uint8_t>((size >> 14) & 0x7F),
                                     static_cast<std::uint8_t>((size >> 7) & 0x7F),
                                     static_cast<std::uint8_t>(size & 0x7F)};
    tag.resize(10 + size, 0);
    return tag;
}

} // namespace

TEST(AudioFileAnalyzer, FilesMadeBySoxAndFfmpeg)
{
    // The default values let a row for a refused file stop after its accepted flag.
    const struct {
        const char* name;
        bool accepted;
        LAudioFormat format = AUDIO_FORMAT_UNKNOWN;
        std::uint32_t rate = 0;
        double toleranceMs = 0; // against ffprobe: the analyzer's own duration arithmetic, not ffprobe's, decides
    } cases[] = {
        {"tone.wav", true, AUDIO_FORMAT_WAV, 48000, 1},
        {"mono44k.wav", true, AUDIO_FORMAT_WAV, 44100, 1},
        {"pcm8.wav", true, AUDIO_FORMAT_WAV, 48000, 1},
        {"float.wav", false},
        // MP3 lengths count the tag frame and the encoder's padding, ffprobe's do not.
        {"cbr.mp3", true, AUDIO_FORMAT_MP3, 44100, 60},
        {"vbr.mp3", true, AUDIO_FORMAT_MP3, 44100, 60},
        {"plain.mp3", true, AUDIO_FORMAT_MP3, 48000, 60},
        {"id3v1.mp3", true, AUDIO_FORMAT_MP3, 44100, 60},
        {"mpeg2.mp3", true, AUDIO_FORMAT_MP3, 22050, 60},
        {"riff.mp3", true, AUDIO_FORMAT_MP3, 44100, 60},
        {"192k.ac3", true, AUDIO_FORMAT_AC3, 48000, 1},
        {"384k.ac3", true, AUDIO_FORMAT_AC3, 48000, 1},
        {"448k.ac3", true, AUDIO_FORMAT_AC3, 48000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Media::Get().Path(c.name);
        ASSERT_FALSE(path.empty());
        AudioAnalysisContext context{FileOf(path), {}};
        ASSERT_EQ(c.accepted, AnalyzeAudioFile(context));
        if (!c.accepted) continue;
        EXPECT_EQ(c.format, context.information.format);
        EXPECT_EQ(c.rate, context.information.samplingRate);
        EXPECT_NEAR(ProbeMs(path), context.information.duration, c.toleranceMs);
    }
}

TEST(AudioFileAnalyzer, TheSoundOfAVideoFileComesFromItsMediaObject)
{
    // A duration of 0 means that the length is not compared. The 2002 ms are 60 frames of
    // 1001/30000 s each.
    const struct {
        const char* name;
        LAudioFormat format;
        std::uint32_t duration, rate;
    } cases[] = {
        {"ntsc720.mpg", AUDIO_FORMAT_AC3, 2002, 48000}, // 60 frames at 29.97
        {"vcd.mpg", AUDIO_FORMAT_MPEG_TYPE0, 0, 44100},
        {"ntsc.dv", AUDIO_FORMAT_KIND2, 0, 48000},
        {"clip.mp4", AUDIO_FORMAT_KIND4, 2000, 48000}, // no sound: the rate defaults
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioFileInformation information;
        ASSERT_TRUE(QltAudioFileAnalyzer().Analyze(FileOf(Media::Get().Path(c.name)), information));
        EXPECT_EQ(c.format, information.format);
        if (c.duration) {
            EXPECT_EQ(c.duration, information.duration);
        }
        EXPECT_EQ(c.rate, information.samplingRate);
    }
    AudioFileInformation information;
    // This analyser refuses a plain WAV file, although AnalyzeAudioFile accepts the same one.
    EXPECT_FALSE(QltAudioFileAnalyzer().Analyze(FileOf(Media::Get().Path("tone.wav")), information));
}

TEST(AudioFileAnalyzer, SizesAndHeadersGiveTheseDurations)
{
    TestSupport::TempDir dir;
    const std::string d = dir.path() + "/";

    // Xing header after MPEG-1 stereo side information (4 + 32 bytes in).
    std::vector<std::uint8_t> xing = Mp3Frame();
    std::memcpy(xing.data() + 36, "Xing", 4);
    // The frame count follows the name at 36 and a four-byte flags field at 40, which stays zero
    // here; the count is used all the same. 1000 frames of 1152 samples at 44100 Hz last 26122 ms.
    Put32(xing, 44, 1000);
    std::vector<std::uint8_t> vbri = Mp3Frame();
    std::memcpy(vbri.data() + 36, "VBRI", 4);
    // In this header the count sits 14 bytes after the name, at 36 + 14 = 50. It is the same count
    // as above, so the expected duration is the same.
    Put32(vbri, 50, 1000);
    // With a CRC the header sits two bytes later.
    std::vector<std::uint8_t> crcXing = Mp3Frame(0xFA);
    std::memcpy(crcXing.data() + 38, "Xing", 4);
    Put32(crcXing, 46, 1000);

    std::vector<std::uint8_t> cbr = Id3v2(300);
    cbr.resize(cbr.size() + 1000000, 0);
    const auto frame = Mp3Frame();
    // The frame starts right behind the 310-byte tag, and 1,000,000 bytes follow the tag in all.
    // At 128 kbit/s they last 62500 ms; counting the tag as sound would give 62519.
    std::copy(frame.begin(), frame.end(), cbr.begin() + 310);

    // Seven stray bytes before a good frame are enough for the analyser to refuse the file, while
    // the background-music check below accepts 700 of them.
    std::vector<std::uint8_t> junk(7, 0x11);
    junk.insert(junk.end(), frame.begin(), frame.end());

    std::vector<std::uint8_t> tagPastEnd = Id3v2(0);
    tagPastEnd[6] = 0x7F; // a 256 MiB tag in a 10-byte file

    std::vector<std::uint8_t> riffPastEnd = {'R', 'I', 'F', 'F', 0,   0,   0,    0,    'W', 'A',
                                             'V', 'E', 'd', 'a', 't', 'a', 0xFF, 0xFF, 0,   0};
    // The data chunk claims 65535 bytes but only the 417 of one good frame follow. The file is
    // refused for its chunk size, not for the frame.
    riffPastEnd.insert(riffPastEnd.end(), frame.begin(), frame.end());

    // Neither this file nor the all-zero one has a sync frame to take a rate from, so the length
    // is worked out at 384 kbit/s: 384000 bytes give 8000 ms.
    std::vector<std::uint8_t> ac3Junk(100, 0x55);
    ac3Junk.resize(384000, 0);

    // The extension chooses the analyser, in either case of letters: the same bytes pass as
    // xing.mp3 and xing.MP3 but not as xing.bin. Raw PCM has no header and counts as 48 kHz,
    // 16-bit stereo, so 192000 bytes are 1000 ms and an empty file is accepted with 0.
    const struct {
        std::string name;
        std::vector<std::uint8_t> bytes;
        bool accepted;
        LAudioFormat format = AUDIO_FORMAT_UNKNOWN;
        std::uint32_t duration = 0, rate = 0;
    } cases[] = {
        {"xing.mp3", xing, true, AUDIO_FORMAT_MP3, 26122, 44100},
        {"vbri.mp3", vbri, true, AUDIO_FORMAT_MP3, 26122, 44100},
        {"crc.mp3", crcXing, true, AUDIO_FORMAT_MP3, 26122, 44100},
        {"cbr.mp3", cbr, true, AUDIO_FORMAT_MP3, 62500, 44100},
        {"xing.MP3", xing, true, AUDIO_FORMAT_MP3, 26122, 44100},
        {"junk.mp3", junk, false},
        {"tag-past-end.mp3", tagPastEnd, false},
        {"riff-past-end.mp3", riffPastEnd, false},
        {"xing.bin", xing, false},
        {"sized.ac3", std::vector<std::uint8_t>(384000, 0), true, AUDIO_FORMAT_AC3, 8000, 48000},
        {"junk.ac3", ac3Junk, true, AUDIO_FORMAT_AC3, 8000, 48000},
        {"second.pcm", std::vector<std::uint8_t>(192000, 0), true, AUDIO_FORMAT_PCM, 1000, 48000},
        {"second.raw", std::vector<std::uint8_t>(192000, 0), true, AUDIO_FORMAT_PCM, 1000, 48000},
        {"second.PCM", std::vector<std::uint8_t>(192000, 0), true, AUDIO_FORMAT_PCM, 1000, 48000},
        {"empty.pcm", {}, true, AUDIO_FORMAT_PCM, 0, 48000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioAnalysisContext context{FileOf(Write(d + c.name, c.bytes)), {}};
        ASSERT_EQ(c.accepted, AnalyzeAudioFile(context));
        if (!c.accepted) continue;
        EXPECT_EQ(c.format, context.information.format);
        EXPECT_EQ(c.duration, context.information.duration);
        EXPECT_EQ(c.rate, context.information.samplingRate);
    }
}

// AC-3: the first sync frame's frmsizecod gives the rate (a 448 kbit/s file
// measured at 384 kbit/s would be 16.7 % too long); ffprobe agrees.
TEST(AudioFileAnalyzer, Ac3RateComesFromTheFirstSyncFrame)
{
    for (const char* name : {"192k.ac3", "448k.ac3"}) {
        SCOPED_TRACE(name);
        const std::string path = Media::Get().Path(name);
        AudioFileInformation information;
        ASSERT_TRUE(AC3FileAnalyzer().Analyze(FileOf(path), information));
        const double size = static_cast<double>(std::filesystem::file_size(path));
        const double rate = std::string(name) == "192k.ac3" ? 192000 : 448000;
        // Bytes times 8 bits times 1000 ms, divided by the rate. The cast drops the fraction and
        // the comparison is exact, so the analyser must cut off and not round.
        EXPECT_EQ(static_cast<std::uint32_t>(size * 8000 / rate), information.duration);
        EXPECT_NEAR(ProbeMs(path), information.duration, 1);
    }
}

TEST(AudioFileAnalyzer, WavFilesWalkTheirChunks)
{
    TestSupport::TempDir dir;
    // The size written in the data chunk and the number of bytes that follow are separate
    // arguments, so a file can claim more than it holds.
    auto wav = [](std::uint16_t tag, std::uint32_t formatSize, std::uint32_t dataSize, std::size_t bodyBytes,
                  bool listFirst) {
        // The RIFF size is 0x7FFFFFFF in every file built here, far past its end, so an analyser
        // that insisted on a true value would refuse the good ones too.
        std::vector<std::uint8_t> b = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0x7F, 'W', 'A', 'V', 'E'};
        auto chunk = [&](const char* id, std::uint32_t size) {
            b.insert(b.end(), id, id + 4);
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
        };
        if (listFirst) {
            chunk("LIST", 3);
            // The size says 3 but the chunk takes 4 bytes, since chunks start at even offsets. A
            // walk that skipped just 3 would look for the format chunk one byte too early.
            b.insert(b.end(), {1, 2, 3, 0}); // odd body, padded
        }
        chunk("fmt ", formatSize);
        // Low byte first: the format tag, 2 channels, 0xBB80 = 48000 Hz, 0x2EE00 = 192000 bytes
        // per second, 4 bytes per sample pair and 16 bits. At that rate 192000 bytes last 1000 ms
        // and 96000 bytes 500 ms.
        const std::uint8_t pcm[16] = {
            static_cast<std::uint8_t>(tag), 0, 2, 0, 0x80, 0xBB, 0, 0, 0, 0xEE, 2, 0, 4, 0, 16, 0};
        // A format size of 14 leaves out the last field, the bits per sample, and the file is
        // refused for it.
        b.insert(b.end(), pcm, pcm + std::min<std::uint32_t>(formatSize, 16));
        chunk("data", dataSize);
        b.resize(b.size() + bodyBytes, 0);
        return b;
    };
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool accepted;
        std::uint32_t duration;
    } cases[] = {
        {"plain.wav", wav(1, 16, 192000, 192000, false), true, 1000},
        {"list-first.wav", wav(1, 16, 192000, 192000, true), true, 1000},
        {"short-format.wav", wav(1, 14, 192000, 192000, false), false, 0},
        {"float.wav", wav(3, 16, 192000, 192000, false), false, 0},
        // A data chunk that claims more than the file holds lasts as long as what is there.
        {"claims-more.wav", wav(1, 16, 0x7FFFFFFF, 96000, false), true, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioFileInformation information;
        const LFile file = FileOf(Write(dir.path() + "/" + c.name, c.bytes));
        ASSERT_EQ(c.accepted, WavFileAnalyzer().Analyze(file, information));
        if (c.accepted) {
            EXPECT_EQ(c.duration, information.duration);
        }
    }
}

TEST(AudioFileChecker, WhatMayBeBackgroundMusic)
{
    TestSupport::TempDir dir;
    const std::string d = dir.path() + "/";
    std::vector<std::uint8_t> junk(700, 0x11);
    const auto frame = Mp3Frame();
    junk.insert(junk.end(), frame.begin(), frame.end());
    // The check looks for a frame past leading junk, but not without limit: 700 bytes are still
    // skipped and 1100 are too many.
    std::vector<std::uint8_t> farJunk(1100, 0x11);
    farJunk.insert(farJunk.end(), frame.begin(), frame.end());
    std::vector<std::uint8_t> tagPastEnd = Id3v2(0);
    tagPastEnd[6] = 0x7F;
    std::vector<std::uint8_t> shortWav = ReadAll(Media::Get().Path("tone.wav"));
    // The first 49 bytes of a file that is accepted whole; it is cut short and nothing else is
    // changed.
    shortWav.resize(49);

    // The check is narrower than the analysis: 8-bit WAV and AC-3 can be analysed but are refused
    // here. A .pcm name is accepted without a look at the file, even a missing one, while a
    // missing .mp3 or .wav gives CANNOT_OPEN and not E_FAIL.
    const struct {
        std::string path;
        int result;
    } cases[] = {
        {Write(d + "any.pcm", {}), AudioFileChecker::ACCEPTED},
        {Write(d + "ANY.PCM", {}), AudioFileChecker::ACCEPTED},
        {Media::Get().Path("tone.wav"), AudioFileChecker::ACCEPTED},
        {Media::Get().Path("mono44k.wav"), AudioFileChecker::ACCEPTED},
        {Media::Get().Path("float.wav"), E_FAIL},
        {Media::Get().Path("pcm8.wav"), E_FAIL},
        {Media::Get().Path("pcm22k.wav"), E_FAIL},
        {Write(d + "short.wav", shortWav), E_FAIL},
        {Media::Get().Path("cbr.mp3"), AudioFileChecker::ACCEPTED},
        {Media::Get().Path("plain.mp3"), AudioFileChecker::ACCEPTED},
        {Media::Get().Path("riff.mp3"), AudioFileChecker::ACCEPTED},
        {Media::Get().Path("mpeg2.mp3"), E_FAIL}, // MPEG-2 Layer III
        {Write(d + "junk.mp3", junk), AudioFileChecker::ACCEPTED},
        {Write(d + "far-junk.mp3", farJunk), E_FAIL},
        {Write(d + "tag-past-end.mp3", tagPastEnd), E_FAIL},
        {Media::Get().Path("192k.ac3"), E_FAIL},
        {d + "missing.mp3", AudioFileChecker::CANNOT_OPEN},
        {d + "missing.wav", AudioFileChecker::CANNOT_OPEN},
        {d + "missing.pcm", AudioFileChecker::ACCEPTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::u16string path(c.path.begin(), c.path.end());
        EXPECT_EQ(c.result, AudioFileChecker::Check(path.c_str()));
        // IsSupported must be true for ACCEPTED alone, so a file that cannot be opened counts as
        // unsupported too.
        EXPECT_EQ(c.result == AudioFileChecker::ACCEPTED, AudioFileChecker::IsSupported(LString(path)));
    }
}

TEST(MpegAudioHeader, FieldsOfTheFourBytes)
{
    // In the second byte 0xFB the version bits 11 mean MPEG-1, the layer bits 01 Layer III, and
    // the last bit 1 means no CRC; 0xFA clears that bit. The top two bits of the fourth byte are
    // 11 for mono, as in 0xC0; 0x40, joint stereo, counts as 2 channels.
    const struct {
        std::uint8_t bytes[4];
        int version, layer;
        std::uint32_t rate, bitRate;
        int channels;
        bool crc;
    } cases[] = {
        {{0xFF, 0xFB, 0x90, 0x00}, 1, 3, 44100, 128000, 2, false},
        {{0xFF, 0xFA, 0x94, 0xC0}, 1, 3, 48000, 128000, 1, true},
        {{0xFF, 0xFD, 0xA8, 0x40}, 1, 2, 32000, 192000, 2, false},
        {{0xFF, 0xF3, 0x80, 0xC0}, 2, 3, 22050, 64000, 1, false},
        {{0xFF, 0xFF, 0x10, 0x00}, 1, 1, 44100, 32000, 2, false},
        {{0xFF, 0xFB, 0xF0, 0x00}, 1, 3, 44100, 0, 2, false}, // bit-rate index 15
        {{0xFF, 0xFB, 0x9C, 0x00}, 1, 3, 0, 128000, 2, false}, // rate index 3
        {{0xFF, 0xF9, 0x90, 0x00}, 0, 0, 0, 0, 0, false}, // layer bits 0: invalid
    };
    for (const auto& c : cases) {
        const MpegAudioHeader header(c.bytes);
        SCOPED_TRACE(static_cast<int>(c.bytes[1]));
        // An invalid layer makes the whole header invalid: version, rate and channels read 0
        // although their own bits are good. A bad bit-rate or sampling-rate index zeroes that one
        // field and leaves the rest readable.
        EXPECT_EQ(c.version, header.GetVersion());
        EXPECT_EQ(c.layer, header.GetLayer());
        EXPECT_EQ(c.rate, header.GetSamplingRate());
        EXPECT_EQ(c.bitRate, header.GetBitRate());
        EXPECT_EQ(c.channels, header.GetChannelClass());
        EXPECT_EQ(c.crc, header.HasCrc());
    }
}
