// The probes of audio framing and the .adr list reader with its frame
// counting.
#include <gtest/gtest.h>

#include "StreamFixtures.h"
#include "TestFiles.h"
#include "Vobsmith/AdrList.h"
#include "Vobsmith/StreamProbes.h"

using namespace Vobsmith;
using namespace VobsmithTest;

namespace {

// The probe returns 1 for bare frames, 2 for frames behind IEC 958 headers and 0 for anything
// else. Frame size and rate come from the code byte, not from the distance between frames.
TEST(VobsmithProbe, Ac3FramesAndIec958Headers)
{
    struct Case {
        const char* name;
        std::string bytes;
        int kind;
        std::uint32_t frame;
        int khz;
    };
    // At 48 kHz a frame has four bytes per kbit/s, so 384 gives 1536 and 448 gives 1792. At 44.1
    // kHz and 192 kbit/s it is 834 bytes, and 836 with the padding bit, which the probe leaves
    // out. Rate code 3 uses the 48 kHz size but reports a rate of 0. Size code 0x26 is one past
    // the last valid one: still AC-3, but with frame size 0.
    const Case cases[] = {
        {"48 kHz 384 kbit/s", Ac3Frame(0x1C, 1536) + Ac3Frame(0x1C, 1536), 1, 1536, 48},
        {"48 kHz 448 kbit/s", Ac3Frame(0x1E, 1792), 1, 1792, 48},
        {"44.1 kHz 192 kbit/s, padding bit ignored", Ac3Frame(0x40 | 0x15, 836), 1, 834, 44},
        {"32 kHz 64 kbit/s", Ac3Frame(0x80 | 0x08, 384), 1, 384, 32},
        {"rate code 3 counts as 48 kHz", Ac3Frame(0xC0 | 0x1C, 1536), 1, 1536, 0},
        {"beyond 640 kbit/s", Ac3Frame(0x26, 64), 1, 0, 48},
        {"IEC 958 wrapped", Iec958(Ac3Frame(0x1C, 1536)), 2, 1536, 48},
        {"not AC-3", std::string(100, 'x'), 0, 0, 0},
        {"too short", Ac3Frame(0x1C, 1536).substr(0, 20), 0, 0, 0},
    };
    TestSupport::TempDir dir;
    for (const Case& c : cases) {
        Ac3Probe p;
        EXPECT_EQ(c.kind, p.Probe(Put(dir / "a.ac3", c.bytes))) << c.name;
        EXPECT_EQ(c.frame, p.FrameSize()) << c.name;
        EXPECT_EQ(c.khz, p.SampleRateKhz()) << c.name;
    }
    // A file that cannot be opened looks the same to the caller as one that is not AC-3.
    Ac3Probe missing;
    EXPECT_EQ(0, missing.Probe(dir / "none.ac3"));
}

// A second sync word is what tells the kinds apart: right after the first frame gives 1, after a
// gap of padding gives 2.
TEST(VobsmithProbe, DtsPlainAndPadded)
{
    struct Case {
        const char* name;
        std::string bytes;
        int kind;
        std::uint32_t frame;
        std::uint32_t padding;
    };
    // The padding is the distance between frames less the frame itself, 2048 - 1006 = 1042. The
    // single frame is followed by enough zeros to pass the length limit (2106 bytes), so it fails
    // for lack of a second frame. Two good frames make only 2012 bytes and are refused for length.
    const Case cases[] = {
        {"padded to 2048", DtsFrame(1006, 2048) + DtsFrame(1006, 2048) + DtsFrame(1006, 2048), 2, 1006, 1042},
        {"back to back", DtsFrame(1006) + DtsFrame(1006) + DtsFrame(1006), 1, 1006, 0},
        {"one frame only", DtsFrame(1006) + std::string(1100, '\0'), 0, 0, 0},
        {"shorter than 2064 bytes", DtsFrame(1006) + DtsFrame(1006), 0, 0, 0},
        {"no sync word", std::string(3000, '\0'), 0, 0, 0},
    };
    TestSupport::TempDir dir;
    for (const Case& c : cases) {
        DtsProbe p;
        EXPECT_EQ(c.kind, p.Probe(Put(dir / "a.dts", c.bytes))) << c.name;
        EXPECT_EQ(c.frame, p.FrameSize()) << c.name;
        EXPECT_EQ(c.padding, p.Padding()) << c.name;
    }
}

// Returns 2 for a WAVE file that can be used, 1 for raw samples and 0 for neither. Raw samples
// have no header, so only the file name marks them.
TEST(VobsmithProbe, WaveFilesAndRawPcm)
{
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        int kind;
        int bits;
        int channels;
    };
    WaveShape bits24;
    bits24.bits = 24;
    bits24.blockAlign = 6;
    WaveShape mono8;
    mono8.bits = 8;
    mono8.channels = 1;
    mono8.blockAlign = 1;
    WaveShape noAlign;
    noAlign.blockAlign = 0;
    WaveShape noAlignFact = noAlign;
    noAlignFact.fact = true;
    WaveShape float32;
    float32.tag = 3;
    float32.bits = 32;
    WaveShape float32Fact = float32;
    float32Fact.fact = true;
    WaveShape sevenChannels;
    sevenChannels.channels = 7;
    WaveShape extensible24 = bits24;
    extensible24.tag = 0xFFFE;
    extensible24.extensible = true;
    WaveShape extensibleFloat = extensible24;
    extensibleFloat.subFormat = 3;
    // A fact chunk makes up for a block align of 0, but not for float samples. The float file with
    // a fact chunk still reports its 2 channels although it is refused. Seven channels are
    // accepted but reported as 0. For the extensible tag the sub-format decides, so 24-bit PCM
    // passes and float does not. The .pcm ending is matched in either case and also rescues a WAVE
    // file that fails the header checks.
    const Case cases[] = {
        {"16-bit stereo", "a.wav", Wave(std::string(400, '\1')), 2, 16, 2},
        {"24-bit", "a.wav", Wave(std::string(600, '\1'), bits24), 2, 24, 2},
        {"8-bit mono", "a.wav", Wave(std::string(100, '\1'), mono8), 2, 8, 1},
        {"no fact and block align 0", "a.wav", Wave(std::string(40, '\1'), noAlign), 0, 0, 0},
        {"block align 0 with fact", "a.wav", Wave(std::string(40, '\1'), noAlignFact), 2, 16, 2},
        {"float without fact", "a.wav", Wave(std::string(40, '\1'), float32), 0, 0, 0},
        {"float with fact", "a.wav", Wave(std::string(40, '\1'), float32Fact), 0, 0, 2},
        {"seven channels", "a.wav", Wave(std::string(40, '\1'), sevenChannels), 2, 16, 0},
        {"24-bit extensible", "a.wav", Wave(std::string(600, '\1'), extensible24), 2, 24, 2},
        {"extensible float", "a.wav", Wave(std::string(600, '\1'), extensibleFloat), 0, 0, 0},
        {"raw .PCM", "b.PCM", std::string(100, '\1'), 1, 0, 0},
        {"broken WAVE named .pcm", "c.pcm", Wave(std::string(40, '\1'), noAlign), 1, 0, 0},
        {"not RIFF", "d.wav", std::string(100, '\1'), 0, 0, 0},
    };
    TestSupport::TempDir dir;
    for (const Case& c : cases) {
        WaveProbe p;
        EXPECT_EQ(c.kind, p.Probe(Put(dir / c.file, c.bytes))) << c.name;
        EXPECT_EQ(c.bits, p.BitsPerSample()) << c.name;
        EXPECT_EQ(c.channels, p.Channels()) << c.name;
    }
    // A chunk that runs past its RIFF chunk.
    std::string cut = Wave(std::string(400, '\1'));
    // The sizes in the headers stay as they were, so they now promise 100 bytes more than the file
    // holds.
    cut.resize(cut.size() - 100);
    WaveProbe p;
    EXPECT_EQ(0, p.Probe(Put(dir / "cut.wav", cut)));
    EXPECT_EQ(WAVE_E_PROBE, p.Failure());
}

// Lists give positions in the file, headers included, while the effective values count only the
// frames themselves.
TEST(VobsmithAdrList, SegmentsCountedInBareFrames)
{
    TestSupport::TempDir dir;
    std::string iec;
    for (int i = 0; i < 20; ++i) iec += Iec958(Ac3Frame(0x1C, 1536));
    const std::string ac3 = Put(dir / "with blank.ac3", iec);
    const std::string plain = Put(dir / "plain.ac3", Ac3Frame(0x1C, 1536) + Ac3Frame(0x1C, 1536));
    // Leading blanks, quotes around a path with a blank and both kinds of line end are all
    // accepted. 15520 is ten wrapped frames of 1552 bytes.
    const std::string adr = Put(dir / "a.adr", "  15520 15520 \"" + ac3 + "\"\r\n0 3072 " + plain + "\n");
    AdrList list;
    ASSERT_EQ(S_OK, list.Read(adr, SEGMENT_AC3));
    ASSERT_EQ(2u, list.Count());
    AdrSegment s;
    ASSERT_EQ(S_OK, list.Next(s));
    EXPECT_EQ(SEGMENT_AC3_IEC958, s.segmentKind);
    EXPECT_EQ(ac3, s.path);
    EXPECT_EQ(15520u, s.offset);
    // Ten frames without their 16-byte headers: 10 * 1536 = 15360. The offset above keeps the
    // value from the list.
    EXPECT_EQ(15360, s.effectiveOffset);
    EXPECT_EQ(15360, s.effectiveSize);
    EXPECT_EQ(1536, s.frameSize);
    ASSERT_EQ(S_OK, list.Next(s));
    EXPECT_EQ(SEGMENT_AC3, s.segmentKind);
    EXPECT_EQ(3072, s.effectiveSize);
    // Past the last segment the result is 1, an ordinary end and not an error.
    EXPECT_EQ(1, list.Next(s));
}

TEST(VobsmithAdrList, Failures)
{
    TestSupport::TempDir dir;
    const std::string wav = Put(dir / "a.wav", Wave(std::string(400, '\1')));
    const std::string wav8 = Put(dir / "b.wav", Wave(std::string(400, '\1'), [] {
                                     WaveShape w;
                                     w.bits = 8;
                                     w.channels = 1;
                                     w.blockAlign = 1;
                                     return w;
                                 }()));
    const std::string junk = Put(dir / "j.bin", std::string(3000, 'j'));
    struct Case {
        const char* name;
        std::string content;
        std::int32_t asked;
        HRESULT result;
        std::int32_t firstKind;
    };
    // A single bad line fails the whole list, and unlike in es.list a blank line is bad too. The
    // kind asked for selects the probe, and for PCM the segment comes back with the sample width
    // found in the file. SEGMENT_ANY does no probing, so the junk file is accepted. A first kind
    // of -1 means that reading failed and there is no segment to look at.
    const Case cases[] = {
        {"blank line", "0 400 " + wav + "\n\n0 400 " + wav + "\n", SEGMENT_PCM, ADR_E_SHORT_LINE, -1},
        {"two items", "0 400\n", SEGMENT_ANY, ADR_E_SHORT_LINE, -1},
        {"not AC-3", "0 10 " + junk + "\n", SEGMENT_AC3, ADR_E_NOT_AC3, -1},
        {"not DTS", "0 10 " + junk + "\n", SEGMENT_DTS, ADR_E_NOT_DTS, -1},
        {"not PCM", "0 10 " + junk + "\n", SEGMENT_PCM, ADR_E_NOT_PCM, -1},
        {"16-bit WAVE", "44 400 " + wav + "\n", SEGMENT_PCM, S_OK, SEGMENT_WAV16},
        {"8-bit WAVE", "44 400 " + wav8 + "\n", SEGMENT_PCM, S_OK, SEGMENT_WAV8},
        {"no probe", "0 10 " + junk + "\n", SEGMENT_ANY, S_OK, SEGMENT_ANY},
        {"four items: an empty segment", "0 10 " + junk + " extra\n", SEGMENT_ANY, S_OK, SEGMENT_ANY},
    };
    for (const Case& c : cases) {
        AdrList list;
        EXPECT_EQ(c.result, list.Read(Put(dir / "x.adr", c.content), c.asked)) << c.name;
        if (c.firstKind >= 0) {
            AdrSegment s;
            ASSERT_EQ(S_OK, list.Next(s)) << c.name;
            EXPECT_EQ(c.firstKind, s.segmentKind) << c.name;
        }
    }
    AdrList empty;
    EXPECT_EQ(S_OK, empty.Read(Put(dir / "e.adr", ""), SEGMENT_ANY));
    AdrSegment s;
    // An empty list reads without error, but asking it for a segment fails, which differs from the
    // 1 at the end of a list that had some.
    EXPECT_EQ(E_FAIL, empty.Next(s));
    AdrList missing;
    // Here the missing file is the list itself, so the error already comes from Read.
    EXPECT_EQ(ADR_E_OPEN, missing.Read(dir / "none.adr", SEGMENT_ANY));
}

} // namespace
