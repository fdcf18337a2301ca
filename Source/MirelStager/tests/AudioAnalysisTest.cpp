// MPEG audio analysis and the frame pack plan, over hand-made frames: only
// the headers are read, the bodies are skipped by count.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <tuple>

#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "MirelStager/PrePackEngine.h"
#include "PrepackTestSupport.h"

using namespace MirelStager;
using PrepackTest::Bytes;
using PrepackTest::ErrorText;

namespace {

// Layer II, MPEG-1; bit-rate index, frequency code, padding, mode, CRC.
struct Frame {
    // The 4-bit header field doubles as the index into the rate table of FrameLength, so it must
    // stay within 1 to 14. Index 0 would give a length of 0, and the body size that Append derives
    // from it would wrap around.
    std::uint8_t rateIndex = 11; // 224 kbit/s
    // Two-bit header code: 0 is 44.1 kHz, 1 is 48 kHz and 2 is 32 kHz. A value of 3 has no entry
    // in the frequency table.
    std::uint8_t frequency = 1; // 48 kHz
    // The header bit has the opposite sense: Append writes 0 when a CRC is announced and 1 when
    // there is none. No checksum is computed, the frame merely claims to have one.
    bool crc = true;
    bool padding = false;
    // Two-bit channel mode, placed in the top bits of the fourth header byte; 0 is stereo and 3 is
    // a single channel.
    std::uint8_t mode = 0;
};

// Length in bytes of a whole Layer II frame, header included: 1152 samples divided by 8 bits gives
// the factor 144. The default frame gives 144 * 224000 / 48000 = 672, the number the pack tests
// below are built on.
std::size_t FrameLength(const Frame& f)
{
    static const int rates[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    static const int frequencies[] = {44100, 48000, 32000};
    // The products come before the division so that only the final result is rounded down. 224
    // kbit/s at 44.1 kHz gives 731.4, so 731 bytes, and the padding bit adds one more.
    return 144 * rates[f.rateIndex] * 1000 / frequencies[f.frequency] + (f.padding ? 1 : 0);
}

// Writes the four header bytes and then fills the frame to its computed length, so that the next
// header lands exactly where a reader that follows frame lengths looks for it.
void Append(Bytes& out, const Frame& f)
{
    // The default frame comes out as FF FC B4 00: rate index 11 in the high nibble, frequency code
    // 1 shifted to 4, no padding bit, mode 0.
    out.insert(out.end(),
               {0xFF, static_cast<std::uint8_t>(0xFC | (f.crc ? 0 : 1)),
                static_cast<std::uint8_t>((f.rateIndex << 4) | (f.frequency << 2) | (f.padding ? 2 : 0)),
                static_cast<std::uint8_t>(f.mode << 6)});
    // The filler must not contain 0xFF, or the search for a sync word could find a header inside a
    // body.
    out.insert(out.end(), FrameLength(f) - 4, 0x11);
}

// Builds a stream of count equal frames behind junk bytes of 0x55, which cannot be taken for a
// sync word either. The first header is therefore at offset junk and the following ones at
// multiples of the frame length after it.
Bytes Frames(std::size_t count, const Frame& f = Frame(), std::size_t junk = 0)
{
    Bytes out(junk, 0x55);
    for (std::size_t i = 0; i < count; ++i) Append(out, f);
    return out;
}

// Outcome of one analysis. An empty error means success, and the plan is filled in only then, so
// tests assert on the error before they look at anything else.
struct Result {
    std::string error;
    // Held by pointer so that a Result can be returned and moved while the engine itself stays in
    // place; the references that the tests take from it live as long as the Result.
    std::unique_ptr<CPrePackEngine> engine = std::make_unique<CPrePackEngine>();
    std::string plan;
};

// Runs the three engine steps in their required order, file, identification, analysis, and turns a
// failure in any of them into text. Each call rewrites the same a.mpa in dir, so a later call
// replaces the clip of an earlier one.
Result Prepack(const TestSupport::TempDir& dir, const Bytes& bytes)
{
    Result r;
    const std::string path = TestSupport::WriteFile(dir / "a.mpa", PrepackTest::AsString(bytes));
    r.error = ErrorText([&] {
        r.engine->SetFile(path);
        r.engine->Identify();
        r.engine->PrePack(nullptr);
    });
    // The plan is read back from disc instead of from the engine, so the tests see the bytes that
    // were really written.
    if (r.error.empty()) r.plan = TestSupport::ReadFile(r.engine->PvfPath());
    return r;
}

} // namespace

TEST(PrepackMpegAudio, FramesFollowedFromTheFirstConfirmedHeader)
{
    PrepackTest::RecordingSink sink;
    TestSupport::TempDir dir;
    // 100 junk bytes and then ten frames of 672 bytes: the start offset has to be 100, while the
    // raw size counts the frames alone, 6720 bytes. The sample count is 10 * 1152 = 11520.
    const Result r = Prepack(dir, Frames(10, Frame(), 100));
    ASSERT_EQ("", r.error);
    const AudioIndexHeader& h = r.engine->Audio().Header();
    EXPECT_EQ(100u, h.startOffset.value);
    EXPECT_EQ(10u, h.frameCount.value);
    EXPECT_EQ(672, h.bytesPerFrame.value);
    EXPECT_EQ(224, h.bitRate.value);
    EXPECT_EQ(6720u, h.totalRawSize.value);
    EXPECT_EQ(11520u, h.sampleCount.value);
    EXPECT_EQ(2, r.engine->Audio().GetNumberChannels());
    EXPECT_EQ(3, r.engine->Audio().GetPackType());
    // Three frames a pack (2017 / 672): 3, 3, 3, 1.
    ASSERT_EQ(4u * 7, r.plan.size());
    // The low three bits of the first byte and the whole second byte hold the payload size: 0x7E0
    // is 2016, three frames of 672. The five bytes after them are the big-endian file offset, here
    // 0x64, which is the 100 bytes of junk.
    EXPECT_EQ(std::string("\xC7\xE0\x00\x00\x00\x00\x64", 7), r.plan.substr(0, 7));
    EXPECT_EQ(4, r.engine->Audio().GetNumberPacks());
    // Ten frames at three a pack leave one for the fourth pack, whose first frame is number 9.
    EXPECT_EQ(1, r.engine->Audio().GetPackEntry(3).framesInPack.value);
    EXPECT_EQ(3u, r.engine->Audio().GetPackEntry(3).firstPvfIndex.value);
    EXPECT_EQ(9u * 1152, r.engine->Audio().GetPackEntry(3).startSamples.value);

    // Both pieces of text must occur in the same report entry; found in two separate entries they
    // would not count.
    bool traced = false;
    for (const auto& e : sink.entries)
        traced =
            traced || (e.text.find("MPEG Audio") == 0 && e.text.find(": Bitrate is 224 kbps.") != std::string::npos);
    EXPECT_TRUE(traced);

    // 384 kbit/s: one frame a pack; pack 125 starts at 3 s.
    Frame fast;
    // At 384 kbit/s a frame is 1152 bytes, so two no longer fit in a pack. The payload field
    // becomes 0x480, written C4 80, and 1000 frames need 1000 records of 7 bytes.
    fast.rateIndex = 14;
    const Result big = Prepack(dir, Frames(1000, fast));
    ASSERT_EQ("", big.error);
    EXPECT_EQ(7000u, big.plan.size());
    EXPECT_EQ("\xC4\x80", big.plan.substr(0, 2));
    // Start times are split into whole seconds and the samples left over: frame 125 starts at 125
    // * 1152 = 144000 samples, which is exactly 3 s at 48 kHz with nothing over.
    EXPECT_EQ(3u, big.engine->Audio().GetPackEntry(125).startSeconds.value);
    EXPECT_EQ(0u, big.engine->Audio().GetPackEntry(125).startSamples.value);

    // Saved and loaded, the index answers the same.
    CPrePackEngine loaded;
    // The path now holds the 1000-frame clip, since the second Prepack call overwrote the first
    // one's file and index. The maximum rate is given in bit/s, whereas the header field counts
    // kbit/s.
    loaded.LoadPrePack(dir / "a.mpa");
    EXPECT_EQ(1000u, loaded.Audio().Header().frameCount.value);
    EXPECT_EQ(384000, loaded.GetMaxBitRate());
}

TEST(PrepackMpegAudio, WhatADvdCannotCarry)
{
    TestSupport::TempDir dir;
    // The messages carry the full path, so this must be the very name that Prepack writes to.
    const std::string name = dir / "a.mpa";
    const std::string noSync =
        "MPEG Audio Error - Not found a correct sync word. May be not MPEG Audio file or VBR file. \n";
    // Two flaws in one frame show that the message gathers its complaints instead of stopping at
    // the first.
    Frame noCrc;
    noCrc.crc = false;
    noCrc.padding = true;
    Frame low;
    low.frequency = 2;
    low.rateIndex = 10;
    Frame mono;
    mono.mode = 3;
    Frame faster;
    faster.rateIndex = 12;
    // Three equal frames are enough to confirm the stream, so the 256 kbit/s frame after them is
    // reported as a changing rate. With two frames only, as in a case below, the error is the
    // missing sync word.
    Bytes changing = Frames(3);
    Append(changing, faster);
    // Ten bytes are taken from the last of four frames: its header is still complete, but its body
    // ends before the length that the header promises.
    Bytes cut = Frames(4);
    cut.resize(cut.size() - 10);
    struct Case {
        const char* what;
        Bytes bytes;
        std::string error;
    };
    const Case cases[] = {
        {"no CRC, padding", Frames(5, noCrc),
         "MPEG Audio ERROR, not good for DVD or unsupported. No CRC. Padding bit. \n"},
        {"32 kHz", Frames(5, low), "DVD illegal sample rate (2) for file " + name},
        {"single channel at 224", Frames(5, mono), "MPEG Audio ERROR, not good for DVD or unsupported. 224 kbps. \n"},
        {"first header too late", Frames(5, Frame(), 12000), noSync},
        {"two headers only", Frames(2), noSync},
        {"nothing", Bytes(5000, 0x55), noSync},
        {"empty", Bytes(), noSync},
        {"rate changes after three", changing, "MPEG Audio Error - Unsupported MPEG Audio VBR.\n"},
        {"last frame cut short", cut, "Audio Error - the last frame of " + name + " is cut short"},
        {"mono at 192",
         Frames(5,
                [] {
                    // A single channel is accepted at 192 kbit/s and refused at 224, so this case
                    // and the earlier mono one mark both sides of the limit.
                    Frame f;
                    f.mode = 3;
                    f.rateIndex = 10;
                    return f;
                }()),
         ""},
    };
    // The label is printed on a mismatch, as the cases share one file name and many share the same
    // message.
    for (const Case& c : cases) EXPECT_EQ(c.error, Prepack(dir, c.bytes).error) << c.what;
}

TEST(PrepackMpegAudio, AHeaderLikePatternInTheJunkRestartsTheSearch)
{
    TestSupport::TempDir dir;
    // The lone header stands at offset 50 and has the fields of the default frame, so the analysis
    // expects its successor at 50 + 672 = 722. The real frames start at 84, after the 30 junk
    // bytes.
    Bytes bytes(50, 0x55);
    bytes.insert(bytes.end(), {0xFF, 0xFC, 0xB4, 0x00}); // a lone header
    bytes.insert(bytes.end(), 30, 0x55);
    const std::size_t start = bytes.size();
    const Bytes frames = Frames(6);
    bytes.insert(bytes.end(), frames.begin(), frames.end());
    const Result r = Prepack(dir, bytes);
    ASSERT_EQ("", r.error);
    // The lone header's frame-length skip passes over the first real
    // header; the next one, at the wrong distance, begins the sequence.
    EXPECT_EQ(start + 672, r.engine->Audio().Header().startOffset.value);
    EXPECT_EQ(5u, r.engine->Audio().Header().frameCount.value);
}

TEST(PrepackMpegAudio, PackLayoutQueriesAndConversions)
{
    TestSupport::TempDir dir;
    const Result r = Prepack(dir, Frames(10));
    ASSERT_EQ("", r.error);
    const CAudioIPF& audio = r.engine->Audio();
    constexpr std::int32_t kPal = 2, kNtsc = 3;
    // 25 PAL frames last one second, or 48000 samples, which is 41.67 audio frames of 1152
    // samples; the answer is 42. The 30 NTSC frames come to almost the same length.
    EXPECT_EQ(42, audio.ConvertVideoFrames2AudioFrames(kPal, 25));
    EXPECT_EQ(42, audio.ConvertVideoFrames2AudioFrames(kNtsc, 30));
    // The other direction: 125 * 1152 samples are exactly 3 s, so 75 PAL frames. Video code 1 is
    // neither of the two known ones and raises an error.
    EXPECT_EQ(75, audio.ConvertToVideoFrames(kPal, 125));
    EXPECT_EQ(kUndefinedError, ErrorText([&] { audio.ConvertToVideoFrames(1, 125); }));

    std::int64_t bytes = 0, samples = 0;
    std::int32_t frames = 0;
    // The three results describe the same stretch of sound: 42 frames, and their samples and bytes
    // as multiples of it.
    audio.GetOffsetSize(kPal, 25, bytes, samples, frames);
    EXPECT_EQ(42, frames);
    EXPECT_EQ(42 * 1152, samples);
    EXPECT_EQ(42 * 672, bytes);

    struct Case {
        std::int64_t total;
        std::int32_t packs, size, headers;
    };
    // A full pack holds 3 * 672 = 2016 bytes. 5000 bytes fill two packs and leave 968, which
    // contain one whole frame; 4032 bytes fill two packs, but the second is counted as the
    // remainder-free last one, so the result is 1 and 0.
    for (const Case c : {Case{5000, 2, 968, 1}, Case{4032, 1, 0, 0}, Case{100, 0, 100, 0}}) {
        // Starting from -9, a value that no correct answer has, shows whether the call wrote to an
        // output or left it alone.
        std::int32_t packs = -9, size = -9, headers = -9, pointer = -9, number = -9;
        audio.GetLastEsSize(c.total, packs, size, headers, &pointer, &number);
        EXPECT_EQ(c.packs, packs) << c.total;
        EXPECT_EQ(c.size, size) << c.total;
        EXPECT_EQ(c.headers, headers) << c.total;
        EXPECT_EQ(-9, pointer) << "not written for compressed audio";
        EXPECT_EQ(-9, number);
    }

    float rest = 0;
    // Pack 3 starts at frame 9, which is sample 10368. At 25 frames per second a video frame spans
    // 1920 samples, so five of them take 9600 and 768 samples remain.
    audio.GetPackStartTimeAsFramesAndSamples(3, 25.0f, frames, rest);
    EXPECT_EQ(5, frames);
    EXPECT_FLOAT_EQ(768.0f, rest);
    EXPECT_EQ(1152, audio.GetSamplesPerFrame());
}

// AC-3 ----------------------------------------------------------------------

namespace {

using TestSupport::Output;

// A syncframe at 48 kHz of frmsizecod `code` (frame size from the table),
// channel mode acmod and the lfeon bit placed where that mode puts it.
void AppendAc3(Bytes& out, std::uint8_t code, std::uint8_t acmod, bool lfe, std::size_t size)
{
    // Counts the optional two-bit fields that AC-3 puts between acmod and lfeon: one for three
    // front channels, one for surround channels, one for plain stereo. Mode 7 has two of them, so
    // lfeon moves down to bit 0 and the byte is 0xE1; stereo has one, which puts it at bit 2.
    int skipped = 0;
    if ((acmod & 1) && acmod != 1) skipped += 2;
    if (acmod & 4) skipped += 2;
    if (acmod == 2) skipped += 2;
    const auto modeByte = static_cast<std::uint8_t>((acmod << 5) | (lfe ? 1 << (4 - skipped) : 0));
    // Syncword, two zero bytes in place of crc1, the size code, the bsid byte and the mode byte. A
    // code below 64 leaves the two top bits of its byte at zero, which means 48 kHz.
    out.insert(out.end(), {0x0B, 0x77, 0x00, 0x00, code, 0x08, modeByte});
    // The caller passes a size that matches the code, such as 768 for code 20, since nothing here
    // derives it. It must be at least the 7 bytes already written.
    out.insert(out.end(), size - 7, 0x22);
}

// Same steps as Prepack, but the .ac3 name makes the engine treat the clip as AC-3. The file is
// rewritten on each call.
Result PrepackAc3(const TestSupport::TempDir& dir, const Bytes& bytes)
{
    Result r;
    const std::string path = TestSupport::WriteFile(dir / "a.ac3", PrepackTest::AsString(bytes));
    r.error = ErrorText([&] {
        r.engine->SetFile(path);
        r.engine->Identify();
        r.engine->PrePack(nullptr);
    });
    if (r.error.empty()) r.plan = TestSupport::ReadFile(r.engine->PvfPath());
    return r;
}

} // namespace

TEST(PrepackAc3, FfmpegStreamsJudgedByFfprobe)
{
    TestSupport::TempDir dir;
    struct Case {
        const char* args;
        std::int32_t bytes, kbps, channels, lfe;
    };
    const Case cases[] = {
        {"-ac 2 -b:a 192k", 768, 192, 2, 0},
        {"-ac 2 -b:a 448k", 1792, 448, 2, 0},
        {"-ac 6 -b:a 384k", 1536, 384, 5, 1},
    };
    // The expected frame sizes follow from 1536 samples at 48 kHz, which is 32 ms: 192 kbit/s
    // gives 768 bytes. For six channels the engine counts five and reports the low-frequency one
    // separately.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string path = dir / "f.ac3";
        // The word ok is echoed only if ffmpeg succeeded, and its input is closed off with
        // /dev/null so that it cannot read the terminal of the test run.
        ASSERT_NE(
            std::string::npos,
            Output(std::string("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 ") +
                   c.args + " -c:a ac3 -f ac3 '" + path + "' </dev/null && echo ok")
                .find("ok"));
        const std::string packets =
            Output("ffprobe -v error -show_packets -show_entries packet=pos,size -of csv=p=0 '" + path + "'");
        std::size_t count = 0;
        // ffprobe prints one line for each packet, and an AC-3 packet is one syncframe, so the
        // newlines give the frame count.
        for (char ch : packets) count += ch == '\n';
        CPrePackEngine engine;
        engine.SetFile(path);
        engine.Identify();
        engine.PrePack(nullptr);
        const AudioIndexHeader& h = engine.Audio().Header();
        EXPECT_EQ(count, h.frameCount.value);
        EXPECT_EQ(c.bytes, h.bytesPerFrame.value);
        EXPECT_EQ(c.kbps, h.bitRate.value);
        EXPECT_EQ(c.channels, engine.Audio().GetNumberChannels());
        EXPECT_EQ(c.lfe, engine.Audio().GetLFEON());
        EXPECT_EQ(0u, h.startOffset.value);
        EXPECT_EQ(0, h.paddingSize.value);
        EXPECT_EQ(count * c.bytes, h.totalRawSize.value);
        EXPECT_EQ(count * 1536, h.sampleCount.value);
        // Pack offsets fall on the judge's frame positions.
        const std::string plan = TestSupport::ReadFile(engine.PvfPath());
        std::istringstream lines(packets);
        std::vector<std::uint64_t> positions;
        std::string line;
        while (std::getline(lines, line)) {
            unsigned long long size = 0, pos = 0;
            // The size comes first in each output line, whatever the order of the names in the
            // request, so it is read and dropped to reach the position.
            if (std::sscanf(line.c_str(), "%llu,%llu", &size, &pos) == 2) positions.push_back(pos);
        }
        // Whole frames that fit in a pack's 2013 bytes: two of 768 bytes, but one of 1536 or 1792.
        const std::size_t perPack = 2013 / c.bytes;
        for (std::size_t r = 0; r * 10 < plan.size(); ++r) {
            const auto* rec = reinterpret_cast<const std::uint8_t*>(plan.data() + r * 10);
            // Only the low four of the five offset bytes are put together, which is enough for one
            // second of sound. The top one is widened first so that the shift cannot reach a sign
            // bit.
            const std::uint64_t offset = (std::uint64_t(rec[3]) << 24) | (rec[4] << 16) | (rec[5] << 8) | rec[6];
            ASSERT_LT(r * perPack, positions.size());
            EXPECT_EQ(positions[r * perPack], offset) << r;
            EXPECT_EQ(0x00, rec[8]);
            EXPECT_EQ(0x01, rec[9]);
        }
    }

    // 44.1 kHz and 512 kbit/s are refused.
    const std::string path = dir / "g.ac3";
    ASSERT_NE(std::string::npos,
              Output("ffmpeg -v error -y -f lavfi -i sine=sample_rate=44100:duration=0.5 -c:a ac3 -f ac3 '" + path +
                     "' </dev/null && echo ok")
                  .find("ok"));
    CPrePackEngine rate;
    rate.SetFile(path);
    // SetFile and Identify stay outside ErrorText, so the refusal has to come from PrePack itself.
    // The number in the message is a code, 1 for 44.1 kHz, and not a rate in hertz.
    rate.Identify();
    EXPECT_EQ("DVD illegal sample rate (1) for file " + path, ErrorText([&] { rate.PrePack(nullptr); }));
    ASSERT_NE(std::string::npos,
              Output("ffmpeg -v error -y -f lavfi -i sine=sample_rate=48000:duration=0.5 -ac 2 -b:a 512k -c:a ac3 "
                     "-f ac3 '" +
                     path + "' </dev/null && echo ok")
                  .find("ok"));
    CPrePackEngine fast;
    fast.SetFile(path);
    fast.Identify();
    EXPECT_EQ("DVD illegal AC3 bit rate (512) for file " + path, ErrorText([&] { fast.PrePack(nullptr); }));
}

TEST(PrepackAc3, TimeStampsAndStarts)
{
    TestSupport::TempDir dir;
    const Bytes stamp16 = {0x01, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // 192 kbit/s syncframes (frmsizecod 20, 768 bytes) behind 16-byte stamps.
    Bytes stamped;
    // Every frame has its own stamp in front, so the period is 784 bytes. The first stamp counts
    // as the start offset and not as raw data, which gives 5 * 784 - 16 = 3904.
    for (int i = 0; i < 5; ++i) {
        stamped.insert(stamped.end(), stamp16.begin(), stamp16.end());
        AppendAc3(stamped, 20, 2, false, 768);
    }
    const Result r = PrepackAc3(dir, stamped);
    ASSERT_EQ("", r.error);
    const AudioIndexHeader& h = r.engine->Audio().Header();
    EXPECT_EQ(16u, h.startOffset.value);
    EXPECT_EQ(16, h.paddingSize.value);
    EXPECT_EQ(5u, h.frameCount.value);
    EXPECT_EQ(5u * (768 + 16) - 16, h.totalRawSize.value);
    // K = 2: packs of 2, 2 and 1 frames; offsets skip the stamps.
    ASSERT_EQ(30u, r.plan.size());
    // Payload 0x600 is two frames of 768 bytes, and the byte after the offset is the frame count.
    // The offsets 0x10, 0x630 and 0xC50 are 16, 16 + 2 * 784 and 16 + 4 * 784; the payload size
    // leaves the stamps between the frames out.
    EXPECT_EQ(std::string("\xC6\x00\x00\x00\x00\x00\x10\x02\x00\x01", 10), r.plan.substr(0, 10));
    EXPECT_EQ(std::string("\xC6\x00\x00\x00\x00\x06\x30\x02\x00\x01", 10), r.plan.substr(10, 10));
    EXPECT_EQ(std::string("\xC3\x00\x00\x00\x00\x0C\x50\x01\x00\x01", 10), r.plan.substr(20, 10));

    Bytes uneven = stamped;
    // The extra byte goes in after two whole periods, at offset 1568. The distance to the third
    // syncword then no longer agrees with the first two.
    uneven.insert(uneven.begin() + 2 * (16 + 768), 0x00); // the third stamp is 17 bytes long
    EXPECT_EQ(StringTableText(2000), PrepackAc3(dir, uneven).error);

    Bytes back;
    // Frames without stamps: offset and padding are zero, and mode 7 with the low-frequency bit
    // reads as five channels plus one.
    for (int i = 0; i < 3; ++i) AppendAc3(back, 20, 7, true, 768);
    const Result b = PrepackAc3(dir, back);
    ASSERT_EQ("", b.error);
    EXPECT_EQ(0u, b.engine->Audio().Header().startOffset.value);
    EXPECT_EQ(5, b.engine->Audio().GetNumberChannels());
    EXPECT_EQ(1, b.engine->Audio().GetLFEON());

    // A stream has to open with a syncword or with a time stamp. A spoilt second sync byte and two
    // leading zeros are neither, so both give the same message.
    Bytes wrongStart = back;
    wrongStart[1] = 0x78;
    EXPECT_EQ(StringTableText(2001), PrepackAc3(dir, wrongStart).error);
    Bytes zeros = {0, 0};
    zeros.insert(zeros.end(), back.begin(), back.end());
    EXPECT_EQ(StringTableText(2001), PrepackAc3(dir, zeros).error);
    Bytes wide;
    AppendAc3(wide, 36, 2, false, 1000);
    EXPECT_EQ(kUndefinedError, PrepackAc3(dir, wide).error) << "640 kbit/s is not in the table's rows";
    EXPECT_EQ(StringTableText(2001), PrepackAc3(dir, Bytes{0x01, 0x10, 0, 0}).error) << "no syncframe at all";
}

// Streams over half a megabyte are read in several chunks: each case puts a
// chunk end at another place of a period (stamp, syncword, header, body) and
// the frames must come out the same.
TEST(PrepackAc3, ChunkEndsAnywhereInAFrame)
{
    TestSupport::TempDir dir;
    // Must equal the size of the analyser's read chunk, as the stamp lengths in the table are
    // chosen so that a multiple of it falls on the wanted byte.
    constexpr std::uint64_t kChunk = 0x80000;
    struct Case {
        const char* where; // what the chunk end splits
        std::uint8_t code; // frmsizecod
        std::size_t size; // bytes per frame at 48 kHz
        std::size_t stamp; // time-stamp bytes before every frame
        std::uint64_t chunks; // chunk ends to pass
    };
    const Case cases[] = {
        {"before the syncword", 24, 1024, 2, 1}, {"inside the syncword", 16, 512, 77, 1},
        {"inside crc1", 28, 1536, 6, 1},         {"after crc1", 26, 1280, 5, 1},
        {"before frmsizecod", 24, 1024, 4, 1},   {"before bsid", 20, 768, 3, 1},
        {"before acmod", 16, 512, 2, 1},         {"inside the body", 0, 128, 73, 1},
        {"before a stamp", 6, 224, 32, 1},       {"inside a stamp", 14, 448, 3, 2},
        {"before the last byte", 12, 384, 3, 4},
    };
    for (const Case& c : cases) {
        const std::size_t period = c.size + c.stamp;
        // One period more than the chunk ends need, plus one for the rounding, so the stream goes
        // on with at least one whole frame after the last chunk end. For 1024 + 2 bytes this is
        // 524288 / 1026 = 511, plus 2. The remainder of that division is 2, which puts the end
        // right after the stamp.
        const std::size_t frames = static_cast<std::size_t>(c.chunks * kChunk / period + 2);
        Bytes stream;
        stream.reserve(frames * period);
        for (std::size_t i = 0; i < frames; ++i) {
            stream.insert(stream.end(), {0x01, 0x10});
            // The two marker bytes are part of the stamp's length, so no case may have a stamp
            // shorter than 2.
            stream.insert(stream.end(), c.stamp - 2, 0x00);
            AppendAc3(stream, c.code, 2, false, c.size);
        }
        const Result r = PrepackAc3(dir, stream);
        ASSERT_EQ("", r.error) << c.where;
        const AudioIndexHeader& h = r.engine->Audio().Header();
        EXPECT_EQ(frames, h.frameCount.value) << c.where;
        EXPECT_EQ(c.stamp, h.startOffset.value) << c.where;
        EXPECT_EQ(c.stamp, h.paddingSize.value) << c.where;
        EXPECT_EQ(c.size, h.bytesPerFrame.value) << c.where;
        EXPECT_EQ(frames * period - c.stamp, h.totalRawSize.value) << c.where;
        // The last pack starts at its first frame.
        const std::size_t perPack = 2013 / c.size;
        // Rounded up, since a last pack that is only partly filled needs a record too. 128-byte
        // frames go 15 to a pack, so their 2610 frames give 174 packs.
        const std::size_t packs = (frames + perPack - 1) / perPack;
        ASSERT_EQ(packs * 10, r.plan.size()) << c.where;
        const std::uint64_t last = c.stamp + (packs - 1) * perPack * period;
        std::uint64_t offset = 0;
        // Reads the big-endian offset in bytes 2 to 6 of the last record. The cast keeps bytes
        // above 0x7F from being extended with their sign.
        for (int i = 2; i < 7; ++i) offset = offset << 8 | static_cast<unsigned char>(r.plan[(packs - 1) * 10 + i]);
        EXPECT_EQ(last, offset) << c.where;
    }
}

// LPCM ----------------------------------------------------------------------

namespace {

// A WAVE file: "fmt " of 16 bytes, a LIST chunk of odd size (with its pad
// byte) before the data, as ffmpeg writes one.
// extensible: 0 plain "fmt " of 16 bytes, else the 40-byte extensible form
// with that sub-format code (1 integer PCM, 3 IEEE float).
std::string Wave(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint32_t sets,
                 std::uint16_t extensible = 0)
{
    // RIFF stores its numbers with the low byte first, unlike the records of the pack plan.
    auto le32 = [](std::string& s, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto le16 = [](std::string& s, std::uint16_t v) {
        s.push_back(static_cast<char>(v & 0xFF));
        s.push_back(static_cast<char>(v >> 8));
    };
    // Rounds a sample set up to whole bytes: 20-bit stereo has 40 bits and takes 5 bytes, 24-bit
    // stereo takes 6.
    const std::uint16_t align = static_cast<std::uint16_t>((channels * bits + 7) / 8);
    std::string body = "WAVEfmt ";
    le32(body, extensible ? 40 : 16);
    le16(body, extensible ? 0xFFFE : 1);
    le16(body, channels);
    le32(body, rate);
    le32(body, rate * align);
    le16(body, align);
    le16(body, bits);
    if (extensible) {
        // The extension counts 22 bytes: valid bits, a channel mask of zero, and a 16-byte
        // sub-format identifier made up of the two-byte code and the fixed 14-byte tail. With the
        // 16 basic bytes and this length field itself, that makes 40.
        le16(body, 22);
        le16(body, bits);
        le32(body, 0);
        le16(body, extensible);
        body += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    body += "LIST";
    // The chunk size says 5 and leaves the pad byte out. A reader that does not skip the pad would
    // look for the data chunk one byte too early.
    le32(body, 5);
    body += std::string("INFOx", 5) + '\0';
    body += "data";
    le32(body, sets * align);
    body += std::string(sets * align, '\x33');
    std::string file = "RIFF";
    // The RIFF size covers what follows it, from the WAVE tag on. The samples therefore start at
    // 12 + 8 + 16 + 8 + 6 + 8 = 58 in the plain form.
    le32(file, static_cast<std::uint32_t>(body.size()));
    return file + body;
}

// General form of the helpers above: the extension in name decides which analysis runs. The
// optional setup is called on the engine before SetFile, and an error it raises ends up in the
// result as well. It is a plain function pointer, so a lambda passed here cannot capture.
Result PrepackFile(const TestSupport::TempDir& dir, const std::string& name, const std::string& bytes,
                   void (*setup)(CPrePackEngine&) = nullptr)
{
    Result r;
    const std::string path = TestSupport::WriteFile(dir / name, bytes);
    r.error = ErrorText([&] {
        if (setup) setup(*r.engine);
        r.engine->SetFile(path);
        r.engine->Identify();
        r.engine->PrePack(nullptr);
    });
    if (r.error.empty()) r.plan = TestSupport::ReadFile(r.engine->PvfPath());
    return r;
}

std::string Hex(const std::string& bytes)
{
    std::string out;
    char piece[3];
    // Iterating as unsigned char matters: a negative char would be extended to an int and print as
    // more than two digits.
    for (unsigned char c : bytes) {
        std::snprintf(piece, sizeof piece, "%02X", c);
        out += piece;
    }
    return out;
}

} // namespace

TEST(PrepackLpcm, RawSamplesLaidOutInPacks)
{
    TestSupport::TempDir dir;
    // 16-bit stereo at 48 kHz (the defaults): 1000 sample sets, 12 whole frames.
    const Result r = PrepackFile(dir, "a.pcm", std::string(4000, '\x44'));
    ASSERT_EQ("", r.error);
    const CAudioIPF& audio = r.engine->Audio();
    EXPECT_EQ(0x2244, audio.Header().attribute.value);
    // A frame is 80 sample sets of 4 bytes. 1000 sets hold 12 whole frames, and the half frame
    // left over still counts in the sample count and the raw size. The bit rate of 1536000 is
    // expressed in units of 1024, hence 1500.
    EXPECT_EQ(320, audio.Header().bytesPerFrame.value);
    EXPECT_EQ(1500, audio.Header().bitRate.value);
    EXPECT_EQ(12u, audio.Header().frameCount.value);
    EXPECT_EQ(1000u, audio.Header().sampleCount.value);
    EXPECT_EQ(4000u, audio.Header().totalRawSize.value);
    ASSERT_EQ(2u * 13, r.plan.size());
    // Payload 0x7D8 is 2008 bytes, or 502 sets, in which seven frames begin, at sets 0 to 480. The
    // following 0004 is the pointer to the first of them, and then come the frame number 0 and the
    // channel byte 01.
    EXPECT_EQ("D7D80000000000070004000180", Hex(r.plan.substr(0, 13)));
    // The second pack: 5 frames begin in it, the first 58 sets in (58 x 4 + 4).
    EXPECT_EQ("C72800000007D80500EC070180", Hex(r.plan.substr(13, 13)));

    // Frame numbers 0, 7, 13, 19, then 26 - 20.
    const Result longer = PrepackFile(dir, "b.pcm", std::string(2560 * 4, '\x44'));
    ASSERT_EQ("", longer.error);
    std::string numbers;
    for (std::size_t i = 0; i + 13 <= longer.plan.size() && i < 5 * 13; i += 13)
        numbers += std::to_string(static_cast<unsigned char>(longer.plan[i + 10])) + " ";
    EXPECT_EQ("0 7 13 19 6 ", numbers);

    // 16-bit mono: 1004 sample sets a pack, not 1005.
    const Result mono = PrepackFile(dir, "m.pcm", std::string(2 * 2000, '\x44'),
                                    [](CPrePackEngine& e) { e.SetLPCMParameters(2, 2, 1, true); });
    ASSERT_EQ("", mono.error);
    // Masks off the flag bits above the 11-bit payload size. 1004 mono sets of 2 bytes make 2008,
    // the same payload as in stereo.
    EXPECT_EQ(2008, ((static_cast<unsigned char>(mono.plan[0]) & 7) << 8) | static_cast<unsigned char>(mono.plan[1]));

    struct Case {
        const char* what;
        std::string bytes;
        void (*setup)(CPrePackEngine&);
        std::string error;
    };
    const std::string odd = dir / "odd.pcm";
    const Case cases[] = {
        {"size not whole sample sets", std::string(4001, 'x'), nullptr,
         "LPCM File (" + odd + ") has invalid number of samples"},
        {"20-bit", std::string(4000, 'x'), [](CPrePackEngine& e) { e.SetLPCMParameters(2, 3, 2, true); },
         "Invalid Sample Quantisation in PrePack Analysis for file (" + odd + ")"},
        {"96 kHz 24-bit 6 channels outgrows a pack", std::string(18 * 400, 'x'),
         [](CPrePackEngine& e) { e.SetLPCMParameters(3, 4, 6, true); },
         "LPCM File (" + odd + "): a frame of 160 sample sets does not fit in a pack of 110"},
    };
    // In the last case a set takes 18 bytes, so a frame of 160 sets has 2880 bytes, while a pack
    // holds 110 sets or 1980 bytes.
    for (const Case& c : cases) EXPECT_EQ(c.error, PrepackFile(dir, "odd.pcm", c.bytes, c.setup).error) << c.what;
    // The channel count is checked as soon as it is set, before any file is named, so the message
    // has no path.
    EXPECT_EQ("number of audio channels (7) out of range (1 to 6)", ErrorText([] {
                  CPrePackEngine e;
                  e.SetLPCMParameters(2, 2, 7, true);
              }));
}

TEST(PrepackLpcm, WaveFiles)
{
    TestSupport::TempDir dir;
    const Result extensible = PrepackFile(dir, "e.wav", Wave(6, 48000, 16, 800, 1));
    ASSERT_EQ("", extensible.error);
    EXPECT_EQ(6, extensible.engine->Audio().GetNumberChannels());
    // The extensible form moves the samples by the 24 bytes that its format chunk is longer, to
    // offset 82.
    EXPECT_EQ(12u + 8 + 40 + 8 + 6 + 8, extensible.engine->Audio().Header().startOffset.value);

    const Result r = PrepackFile(dir, "a.wav", Wave(2, 96000, 24, 3200));
    ASSERT_EQ("", r.error);
    const CAudioIPF& audio = r.engine->Audio();
    EXPECT_EQ(3200u, audio.Header().sampleCount.value);
    // At 96 kHz a frame has 160 sample sets instead of 80, so it lasts as long as at 48 kHz: 3200
    // / 160 = 20.
    EXPECT_EQ(20u, audio.Header().frameCount.value);
    EXPECT_EQ(96000, audio.GetSampleRateAsInt());
    EXPECT_EQ(4, audio.GetSampleQuantisation());
    EXPECT_EQ(160, audio.GetSamplesPerFrame());
    const std::uint64_t dataOffset = 12 + 8 + 16 + 8 + 6 + 8;
    EXPECT_EQ(dataOffset, audio.Header().startOffset.value);
    EXPECT_EQ(dataOffset,
              (static_cast<std::uint64_t>(static_cast<unsigned char>(r.plan[5])) << 8) |
                  static_cast<unsigned char>(r.plan[6]));
    EXPECT_EQ(0x90 | 0x01, static_cast<unsigned char>(r.plan[11])) << "24-bit, 96 kHz, 2 channels";

    const std::string bad = dir / "bad.wav";
    struct Case {
        const char* what;
        std::string bytes;
        std::string error;
    };
    std::string truncated = Wave(2, 48000, 16, 1000);
    // The chunk header still announces the full 4000 bytes of samples, but the file ends 100 bytes
    // earlier.
    truncated.resize(truncated.size() - 100);
    std::string notPcm = Wave(2, 48000, 16, 10);
    // Offset 20 is the low byte of the format tag: 12 bytes of RIFF header and 8 of chunk header
    // come before it.
    notPcm[20] = 3; // IEEE float
    const Case cases[] = {
        {"44.1 kHz", Wave(2, 44100, 16, 100), "DVD illegal sample rate (44100) for file " + bad},
        {"8 channels", Wave(8, 48000, 16, 100), "number of audio channels (8) out of range (1 to 6)"},
        {"20-bit", Wave(2, 48000, 20, 100), "Invalid Sample Quantisation in PrePack Analysis for file (" + bad + ")"},
        {"not integer PCM", notPcm, " Can not Interpret WAV file format " + bad},
        {"extensible float", Wave(2, 48000, 32, 10, 3), " Can not Interpret WAV file format " + bad},
        {"data chunk past the end", truncated, " Can not Interpret WAV file format " + bad},
        {"not RIFF", std::string(100, 'x'), " Can not Interpret WAV file format " + bad},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error, PrepackFile(dir, "bad.wav", c.bytes).error) << c.what;

    // ffmpeg's own WAV (with its LIST chunk), judged by sox.
    const std::string path = dir / "f.wav";
    ASSERT_NE(std::string::npos,
              Output("ffmpeg -v error -y -f lavfi -i sine=sample_rate=48000:duration=0.7 -ac 2 -c:a pcm_s16le '" +
                     path + "' </dev/null && echo ok")
                  .find("ok"));
    CPrePackEngine engine;
    engine.SetFile(path);
    engine.Identify();
    engine.PrePack(nullptr);
    // sox counts samples per channel, which is the same unit as the index's sample count.
    const std::string samples = Output("sox --i -s '" + path + "'");
    EXPECT_EQ(std::stoull(samples), engine.Audio().Header().sampleCount.value);
    EXPECT_EQ(2, engine.Audio().GetNumberChannels());
}

// DTS -----------------------------------------------------------------------

namespace {

// One DTS frame: sync word, the seven header bytes, payload to `size`.
void AppendDts(Bytes& out, std::uint32_t size, std::uint8_t sfreq, std::uint8_t rate, std::uint8_t amode = 2,
               std::uint8_t lff = 0)
{
    // The header stores the frame length less one in 14 bits spread over three bytes. 2013 becomes
    // 0x7DC: no bits in the first part, 0x7D in the next byte and C in the high nibble of the
    // third.
    const std::uint32_t fsize = size - 1;
    out.insert(out.end(),
               {0x7F, 0xFE, 0x80, 0x01, 0xFC, static_cast<std::uint8_t>(0x7C | (fsize >> 12)),
                static_cast<std::uint8_t>((fsize >> 4) & 0xFF),
                static_cast<std::uint8_t>(((fsize & 0xF) << 4) | (amode >> 2)),
                static_cast<std::uint8_t>(((amode & 3) << 6) | (sfreq << 2) | (rate >> 3)),
                static_cast<std::uint8_t>((rate & 7) << 5), static_cast<std::uint8_t>(lff << 1)});
    // Eleven bytes are written before the payload, so size must be at least 11. The filler never
    // forms a sync word.
    out.insert(out.end(), size - 11, 0x33);
}

} // namespace

TEST(PrepackDts, FramesGapsAndDvdRates)
{
    TestSupport::TempDir dir;
    Bytes plain;
    // Rate code 24 is reported as 1536 kbit/s in the header, while the rate declared for a DVD is
    // 1510. One frame of 2013 bytes fills a pack, so four frames make four records of 8 bytes with
    // payload 0x7DD.
    for (int i = 0; i < 4; ++i) AppendDts(plain, 2013, 13, 24);
    const Result r = PrepackFile(dir, "a.dts", PrepackTest::AsString(plain));
    ASSERT_EQ("", r.error);
    const CAudioIPF& audio = r.engine->Audio();
    EXPECT_EQ(4u, audio.Header().frameCount.value);
    EXPECT_EQ(2013, audio.Header().bytesPerFrame.value);
    EXPECT_EQ(1536, audio.Header().bitRate.value);
    EXPECT_EQ(0, audio.Header().paddingSize.value);
    EXPECT_EQ(4u * 512, audio.Header().sampleCount.value);
    std::int32_t dvd = 0;
    EXPECT_EQ(1510, audio.GetDVDBitRate(dvd));
    ASSERT_EQ(4u * 8, r.plan.size());
    EXPECT_EQ("\xC7\xDD", r.plan.substr(0, 2));
    EXPECT_EQ(1, static_cast<unsigned char>(r.plan[7]));

    // Four bytes of padding after every frame, the first frame at 0.
    Bytes padded;
    for (int i = 0; i < 3; ++i) {
        // Frequency code 14 is 96 kHz, channel arrangement 9 has five channels, and the
        // low-frequency flag is reported apart from them.
        AppendDts(padded, 1006, 14, 16, 9, 1);
        padded.insert(padded.end(), 4, 0xFF);
    }
    const Result p = PrepackFile(dir, "p.dts", PrepackTest::AsString(padded));
    ASSERT_EQ("", p.error);
    EXPECT_EQ(4, p.engine->Audio().Header().paddingSize.value);
    EXPECT_EQ(96000, p.engine->Audio().GetSampleRateAsInt());
    EXPECT_EQ(5, p.engine->Audio().GetNumberChannels());
    EXPECT_EQ(1, p.engine->Audio().GetLFEON());

    // Two bytes come before the first frame but none between the frames, so the leading gap does
    // not fit the spacing of the rest.
    Bytes junk = {0xAA, 0xBB};
    for (int i = 0; i < 3; ++i) AppendDts(junk, 2013, 13, 24);
    Bytes slow;
    AppendDts(slow, 2013, 13, 5);
    Bytes eight;
    AppendDts(eight, 2013, 13, 24, 14);
    Bytes odd;
    for (int i = 0; i < 3; ++i) AppendDts(odd, 1024, 13, 24);
    struct Case {
        const char* what;
        Bytes bytes;
        std::string error;
    };
    const Case cases[] = {
        {"junk before the first frame, no padding after", junk, StringTableText(2201)},
        {"RATE 5", slow, StringTableText(2200)},
        {"8 channels", eight, "number of audio channels (8) out of range (1 to 6)"},
        {"1024-byte frames", odd, "File Error - DTS File Unsupported Format"},
        {"no frame", Bytes(3000, 0x11), "File Error - DTS File Unsupported Format"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error, PrepackFile(dir, "bad.dts", PrepackTest::AsString(c.bytes)).error) << c.what;

    // Longer than one read chunk, padded and not.
    for (const std::size_t gap : {std::size_t{0}, std::size_t{4}}) {
        Bytes longer;
        // 600 frames of 1006 bytes are 603600 bytes, more than the 524288 of one read, so a frame
        // is split between two reads.
        const std::size_t frames = 600;
        for (std::size_t i = 0; i < frames; ++i) {
            AppendDts(longer, 1006, 13, 16);
            longer.insert(longer.end(), gap, 0xFF);
        }
        const Result l = PrepackFile(dir, "long.dts", PrepackTest::AsString(longer));
        ASSERT_EQ("", l.error) << gap;
        EXPECT_EQ(frames, l.engine->Audio().Header().frameCount.value) << gap;
        EXPECT_EQ(gap, l.engine->Audio().Header().paddingSize.value) << gap;
        // The gap follows each frame here, the last one included, and counts as raw data. The AC-3
        // stamps come in front, and there the first one is left out of the total.
        EXPECT_EQ(frames * (1006 + gap), l.engine->Audio().Header().totalRawSize.value) << gap;
    }
}

TEST(PrepackLpcm, SoxWavesJudgedBySox)
{
    TestSupport::TempDir dir;
    struct Case {
        int bits, channels, rate;
    };
    for (const Case c : {Case{16, 1, 48000}, Case{16, 2, 96000}, Case{24, 2, 48000}, Case{24, 4, 96000},
                         Case{16, 6, 48000}, Case{24, 6, 48000}}) {
        // The cases share one path, so each sox run replaces the previous wave file and its
        // analysis replaces the index.
        const std::string path = dir / "s.wav";
        const std::string made =
            Output("sox -n -b " + std::to_string(c.bits) + " -c " + std::to_string(c.channels) + " -r " +
                   std::to_string(c.rate) + " '" + path + "' synth 0.3 sine 440 && echo ok");
        ASSERT_NE(std::string::npos, made.find("ok")) << c.bits << "/" << c.channels << "/" << c.rate;
        CPrePackEngine engine;
        engine.SetFile(path);
        engine.Identify();
        ASSERT_EQ("", ErrorText([&] { engine.PrePack(nullptr); })) << c.bits << "/" << c.channels << "/" << c.rate;
        const CAudioIPF& audio = engine.Audio();
        EXPECT_EQ(std::stoull(Output("sox --i -s '" + path + "'")), audio.Header().sampleCount.value);
        EXPECT_EQ(c.channels, audio.GetNumberChannels());
        EXPECT_EQ(c.rate, audio.GetSampleRateAsInt());
        // The records cover the whole frames, in order, from the first sample.
        const std::string plan = TestSupport::ReadFile(engine.PvfPath());
        // Each record must start where the payload of the one before it ended, which rules out
        // gaps, overlaps and a wrong order in one comparison.
        std::uint64_t expected = audio.Header().startOffset.value, covered = 0;
        for (std::size_t i = 0; i + 13 <= plan.size(); i += 13) {
            const auto* rec = reinterpret_cast<const std::uint8_t*>(plan.data() + i);
            const std::uint64_t offset = (std::uint64_t(rec[3]) << 24) | (rec[4] << 16) | (rec[5] << 8) | rec[6];
            EXPECT_EQ(expected, offset);
            // Byte 11 is the pack's sub-stream header byte: quantisation in
            // bits 7..6, frequency in 5..4, channels - 1 in 2..0.
            EXPECT_EQ((c.bits == 24 ? 0x80 : 0x00) | (c.rate == 96000 ? 0x10 : 0x00) | (c.channels - 1), rec[11]) << i;
            const std::uint32_t payload = ((rec[0] & 7u) << 8) | rec[1];
            expected += payload;
            covered += payload;
        }
        // The payloads add up to the whole frames, while the raw size below is measured against
        // the rest of the file after the header and would include a partial last frame.
        EXPECT_EQ(audio.Header().frameCount.value * audio.Header().bytesPerFrame.value, covered);
        EXPECT_EQ(std::filesystem::file_size(path) - audio.Header().startOffset.value,
                  audio.Header().totalRawSize.value);
    }
}

TEST(PrepackAudio, RatesThatChangeOrDoNotSuit)
{
    TestSupport::TempDir dir;
    // Both frames are valid by themselves and at a rate that is accepted, so the refusal is due to
    // the change. The message gives the old rate first.
    Bytes changing;
    AppendAc3(changing, 20, 2, false, 768); // 192 kbit/s
    AppendAc3(changing, 22, 2, false, 896); // 224 kbit/s
    const std::string ac3 = dir / "a.ac3";
    EXPECT_EQ("Variable AC3 bit rate (192) and (224) for file " + ac3, PrepackAc3(dir, changing).error);

    Frame cd;
    // The MPEG header field is 0 for 44.1 kHz, yet the message says 1, the same code as for an
    // AC-3 file at that rate.
    cd.frequency = 0; // 44.1 kHz
    EXPECT_EQ("DVD illegal sample rate (1) for file " + dir / "a.mpa", Prepack(dir, Frames(5, cd)).error);
}

TEST(PrepackAudio, LoadedIndexAnswersTheSame)
{
    TestSupport::TempDir dir;
    Bytes stamped;
    // An 8-byte stamp, five channels and the low-frequency flag make the padding and the channel
    // bits differ from zero, so a value lost in saving would show.
    for (int i = 0; i < 7; ++i) {
        stamped.insert(stamped.end(), {0x01, 0x10, 0, 0, 0, 0, 0, 0});
        AppendAc3(stamped, 20, 7, true, 768);
    }
    const Result r = PrepackAc3(dir, stamped);
    ASSERT_EQ("", r.error);
    CPrePackEngine loaded;
    loaded.LoadPrePack(dir / "a.ac3");
    const CAudioIPF& a = r.engine->Audio();
    const CAudioIPF& b = loaded.Audio();
    EXPECT_EQ(a.Header().attribute.value, b.Header().attribute.value);
    EXPECT_EQ(a.GetNumberPacks(), b.GetNumberPacks());
    for (std::int32_t pack = 0; pack < a.GetNumberPacks(); ++pack) {
        EXPECT_EQ(a.GetPackEntry(pack).startSamples.value, b.GetPackEntry(pack).startSamples.value);
        EXPECT_EQ(a.GetPackEntry(pack).framesInPack.value, b.GetPackEntry(pack).framesInPack.value);
    }
    // One total below a pack, one of exactly two 768-byte frames, and one of several packs with a
    // remainder. The two optional outputs may be null here, as the sound is compressed.
    for (const std::int64_t total : {std::int64_t{100}, std::int64_t{1536}, std::int64_t{5000}}) {
        std::int32_t p1 = 0, s1 = 0, h1 = 0, p2 = 0, s2 = 0, h2 = 0;
        a.GetLastEsSize(total, p1, s1, h1, nullptr, nullptr);
        b.GetLastEsSize(total, p2, s2, h2, nullptr, nullptr);
        EXPECT_EQ(std::make_tuple(p1, s1, h1), std::make_tuple(p2, s2, h2)) << total;
    }
    EXPECT_EQ(a.ConvertVideoFrames2AudioFrames(3, 100), b.ConvertVideoFrames2AudioFrames(3, 100));
    EXPECT_EQ(1, b.GetLFEON());
    EXPECT_EQ(8, b.Header().paddingSize.value);

    // The slash binds more tightly than the plus, so the path is complete before it is joined to
    // the quotes around it.
    const std::string out = Output(std::string(DISCARO_PREPACK_TOOL) + " '" + dir / "a.ac3" + "'");
    EXPECT_EQ("frames=7\nsamples=" + std::to_string(7 * 1536) + "\n", out);
}

TEST(PrepackRobustness, DamagedStreamsFailCleanly)
{
    PrepackTest::RecordingSink sink; // keeps the diagnostics out of the log
    TestSupport::TempDir dir;
    Bytes stamped;
    for (int i = 0; i < 6; ++i) {
        stamped.insert(stamped.end(), {0x01, 0x10, 0, 0});
        AppendAc3(stamped, 20, 7, true, 768);
    }
    Bytes dts;
    // The base clips are sound ones that the analysis accepts; the damage is added below.
    for (int i = 0; i < 5; ++i) AppendDts(dts, 1006, 13, 16);
    const Bytes wave = [] {
        const std::string w = Wave(2, 48000, 16, 2000);
        return Bytes(w.begin(), w.end());
    }();
    struct Case {
        const char* name;
        Bytes base;
    };
    const Case cases[] = {
        {"a.mpa", Frames(12, Frame(), 30)}, {"a.ac3", stamped}, {"a.dts", dts}, {"a.wav", wave},
        {"a.pcm", Bytes(4000, 0x44)},
    };
    for (const Case& c : cases) {
        int index = 0;
        // A damaged clip may still be accepted, and then its saved index has to load with the same
        // frame count. A prepack error from any of these calls is an allowed outcome as well;
        // another exception derived from std::exception fails the test.
        for (const Bytes& damaged : PrepackTest::Mutations(c.base, 7, 24)) {
            const std::string path = TestSupport::WriteFile(dir / c.name, PrepackTest::AsString(damaged));
            CPrePackEngine engine;
            try {
                engine.SetFile(path);
                engine.Identify();
                engine.PrePack(nullptr);
                CPrePackEngine loaded;
                loaded.LoadPrePack(path);
                EXPECT_EQ(engine.Audio().Header().frameCount.value, loaded.Audio().Header().frameCount.value);
            } catch (const CPrePackException&) {
            } catch (const std::exception& e) {
                ADD_FAILURE() << c.name << " #" << index << ": " << e.what();
            }
            // Counted outside the try block so that the number in a failure message stays right
            // after a clip that was refused.
            ++index;
        }
    }
}

// The pack plan takes its whole length on disc before the first record, so
// a disc that cannot hold it fails at once, and the plan already there stays.
// A file-size limit below the plan's length stands in for a full disc.
TEST(PrepackAudio, PackPlanSpaceTakenBeforeTheFirstRecord)
{
    TestSupport::TempDir dir;
    Bytes ac3;
    for (int i = 0; i < 5; ++i) AppendAc3(ac3, 20, 2, false, 768);
    Bytes dts;
    for (int i = 0; i < 4; ++i) AppendDts(dts, 2013, 13, 24);
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t planSize; // packs x record bytes
    };
    const Case cases[] = {
        {"a.mpa", PrepackTest::AsString(Frames(10)), 4 * 7}, {"a.ac3", PrepackTest::AsString(ac3), 3 * 10},
        {"a.dts", PrepackTest::AsString(dts), 4 * 8},        {"a.pcm", std::string(4 * 1000, '\x44'), 2 * 13},
        {"a.wav", Wave(2, 48000, 16, 1000), 2 * 13},
    };
    // Lowers the file-size limit of the whole process for as long as the object lives. The signal
    // has to be ignored because it would end the process by default; ignored, the write fails with
    // an error that the code can report.
    struct Limit {
        rlimit saved{};
        void (*handler)(int) = nullptr;
        Limit(rlim_t bytes)
        {
            ::getrlimit(RLIMIT_FSIZE, &saved);
            handler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit lower = saved;
            // Only the soft limit is lowered. The hard one stays, so the destructor can raise the
            // limit again without special rights.
            lower.rlim_cur = bytes;
            ::setrlimit(RLIMIT_FSIZE, &lower);
        }
        ~Limit()
        {
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, handler);
        }
    };
    for (const Case& c : cases) {
        // The first run has no limit. It writes the clip, which could not be written under the
        // limit, and leaves the plan that must survive the second run.
        const Result done = PrepackFile(dir, c.name, c.bytes);
        ASSERT_EQ("", done.error) << c.name;
        EXPECT_EQ(c.planSize, done.plan.size()) << c.name;
        const std::string pvf = done.engine->PvfPath();
        std::string error;
        {
            // One byte short of the plan is enough to make reserving it fail. The block ends
            // before the checks, so that the limit is lifted before anything else is written.
            const Limit limit(c.planSize - 1);
            CPrePackEngine engine;
            error = ErrorText([&] {
                engine.SetFile(dir / c.name);
                engine.Identify();
                engine.PrePack(nullptr);
            });
        }
        EXPECT_EQ("Insufficient disc space to creat pvf file " + pvf, error) << c.name;
        EXPECT_EQ(done.plan, TestSupport::ReadFile(pvf)) << c.name;
    }
}

// A sound's index and pack plan are left to the write-back: what a crash can
// leave of them (renamed into place cut short, or, the plan being reserved
// at its full size, with zeros where records were still to be written) is
// no analysis, and the analysis makes them again.
TEST(PrepackAudio, FilesCutShortOrLeftWithZerosAreMadeAgain)
{
    TestSupport::TempDir dir;
    Bytes ac3;
    for (int i = 0; i < 5; ++i) AppendAc3(ac3, 20, 2, false, 768);
    Bytes dts;
    for (int i = 0; i < 4; ++i) AppendDts(dts, 2013, 13, 24);
    const std::pair<const char*, std::string> clips[] = {
        {"a.mpa", PrepackTest::AsString(Frames(10))},
        {"a.ac3", PrepackTest::AsString(ac3)},
        {"a.dts", PrepackTest::AsString(dts)},
        {"a.pcm", std::string(4 * 1000, '\x44')},
        {"a.wav", Wave(2, 48000, 16, 1000)},
    };
    for (const auto& [name, bytes] : clips) {
        const Result done = PrepackFile(dir, name, bytes);
        ASSERT_EQ("", done.error) << name;
        const std::string clip = dir / name;
        const std::string indexPath = done.engine->IndexPath(), planPath = done.engine->PvfPath();
        const std::string index = TestSupport::ReadFile(indexPath), plan = done.plan;
        // The record length differs from format to format, 7, 10, 8 or 13 bytes, so it is worked
        // out from the plan itself.
        const std::size_t record = plan.size() / static_cast<std::size_t>(done.engine->Audio().GetNumberPacks());
        // With a single pack, removing the last record would leave an empty plan and repeat
        // another case.
        ASSERT_GE(done.engine->Audio().GetNumberPacks(), 2) << name;
        // Takes the file by value and clears the last n bytes of that copy, so the good index and
        // plan remain available for the comparison.
        auto zeroTail = [](std::string file, std::size_t n) {
            std::fill(file.end() - static_cast<std::ptrdiff_t>(n), file.end(), '\0');
            return file;
        };
        const struct Case {
            const char* what;
            std::string index;
            std::string plan;
        } cases[] = {
            {"an empty index", "", plan},
            {"an index cut inside its header", index.substr(0, 30), plan},
            {"an index cut inside its packs", index.substr(0, index.size() - 5), plan},
            {"an index whose last pack is zeros", zeroTail(index, 13), plan},
            {"an empty pack plan", index, ""},
            {"a pack plan without its last record", index, plan.substr(0, plan.size() - record)},
            {"a pack plan cut inside a record", index, plan.substr(0, plan.size() - 3)},
            {"a pack plan reserved and never written", index, std::string(plan.size(), '\0')},
            {"a pack plan whose last record is zeros", index, zeroTail(plan, record)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.what);
            // Each case damages one of the two files and keeps the other good. The last two
            // arguments are the files of the first analysis, which the new one has to reproduce.
            PrepackTest::ExpectMadeAgain(clip, indexPath, planPath, c.index, c.plan, index, plan);
        }
    }
}

// One object that prepacks clip after clip answers each as a new object
// would: nothing of an earlier analysis (rate, channels, quantisation,
// frames, packs) carries over.
TEST(PrepackAudio, EveryAnalysisOfOneObjectStartsFresh)
{
    TestSupport::TempDir dir;
    // The size must belong to the code, as in AppendAc3: 768 bytes for code 20 and 1792 for code
    // 30.
    auto ac3 = [](std::uint8_t code, std::size_t size, std::uint8_t acmod, int frames) {
        Bytes out;
        for (int i = 0; i < frames; ++i) AppendAc3(out, code, acmod, false, size);
        return PrepackTest::AsString(out);
    };
    const std::string ac3At192 = ac3(20, 768, 2, 9); // stereo
    const std::string ac3At448 = ac3(30, 1792, 1, 4); // mono
    const std::string mpa = PrepackTest::AsString(Frames(6));
    const std::string wav24 = Wave(1, 48000, 24, 3000);
    const std::string pcm = std::string(4000, '\x44');
    struct Clip {
        const char* name;
        // A reference, so the strings above have to outlive the sequences that name them.
        const std::string& bytes;
    };
    // The two AC-3 clips run in both orders, so a rate or channel count left behind shows whether
    // it is the larger or the smaller one. The 24-bit mono wave before the raw file would spoil
    // the defaults that a .pcm clip relies on.
    const std::vector<std::vector<Clip>> sequences = {
        {{"a.ac3", ac3At192}, {"b.ac3", ac3At448}},
        {{"b.ac3", ac3At448}, {"a.ac3", ac3At192}},
        {{"c.mpa", mpa}, {"a.ac3", ac3At192}},
        {{"d.wav", wav24}, {"b.ac3", ac3At448}},
        {{"d.wav", wav24}, {"e.pcm", pcm}},
        {{"e.pcm", pcm}, {"c.mpa", mpa}, {"d.wav", wav24}},
    };
    for (const auto& sequence : sequences) {
        CPrePackEngine shared;
        for (const Clip& clip : sequence) {
            SCOPED_TRACE(clip.name);
            const std::string path = TestSupport::WriteFile(dir / clip.name, clip.bytes);
            EXPECT_EQ("", ErrorText([&] {
                          shared.SetFile(path);
                          shared.Identify();
                          shared.PrePack(nullptr);
                      }));
            // The comparison object analyses the same file after the shared one has finished; the
            // shared results are already in memory and are not read again.
            CPrePackEngine fresh;
            fresh.SetFile(path);
            fresh.Identify();
            fresh.PrePack(nullptr);
            const AudioIndexHeader& a = shared.Audio().Header();
            const AudioIndexHeader& b = fresh.Audio().Header();
            EXPECT_EQ(b.attribute.value, a.attribute.value);
            EXPECT_EQ(b.bitRate.value, a.bitRate.value);
            EXPECT_EQ(b.frameCount.value, a.frameCount.value);
            EXPECT_EQ(b.sampleCount.value, a.sampleCount.value);
            EXPECT_EQ(b.totalRawSize.value, a.totalRawSize.value);
            EXPECT_EQ(fresh.Audio().GetNumberPacks(), shared.Audio().GetNumberPacks());
        }
    }

    // A format the caller chose for a raw PCM file serves that file only.
    CPrePackEngine engine;
    // Set before SetFile, and still in force for the file named next: 3000 bytes at 3 bytes a set
    // are 1000 samples.
    engine.SetLPCMParameters(2, 4, 1, true); // 24-bit mono
    const std::string path = TestSupport::WriteFile(dir / "f.pcm", std::string(3 * 1000, '\x44'));
    engine.SetFile(path);
    engine.Identify();
    engine.PrePack(nullptr);
    EXPECT_EQ(1000u, engine.Audio().Header().sampleCount.value);
    // Had the 24-bit mono format stayed, 4000 bytes would not divide into sets of 3 and the
    // analysis would fail. Both files have 1000 samples, so it is the attribute that proves the
    // return to the defaults.
    engine.SetFile(TestSupport::WriteFile(dir / "g.pcm", pcm));
    engine.Identify();
    engine.PrePack(nullptr);
    EXPECT_EQ(0x2244, engine.Audio().Header().attribute.value) << "48 kHz, 16 bits, stereo again";
    EXPECT_EQ(1000u, engine.Audio().Header().sampleCount.value);
}
