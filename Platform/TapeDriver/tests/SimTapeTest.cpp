// The simulated tape deck: transport in clock time, the AV/C answers, the
// capture filter with its drops, the bus in the system device enumerator,
// faults, tape indexes and the tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "Base/WinError.h"
#include "Base/testing/RunFixture.h"
#include "Base/testing/TempDir.h"
#include "Com/Com.h"
#include "DvCodec/testing/DvFixtures.h"
#include "Events/Clock.h"
#include "Events/EventIds.h"
#include "MediaGraph/TestFilters.h"
#include "MediaGraph/Uuids.h"
#include "TapeDriver/SimBus.h"
#include "TapeDriver/SimTape.h"
#include "TapeDriver/TapeBus.h"
#include "TapeDriver/TapeCaptureFilter.h"
#include "TsReaders/testing/EsFixtures.h"
#include "TsReaders/testing/TsStreamMaker.h"

// These two look only at the severity of an HRESULT: S_FALSE passes ASSERT_SUCCEEDED, and one
// failure code is as good as another to EXPECT_FAILED. Where the exact code is part of the
// contract, the tests compare it with EXPECT_EQ instead.
#define EXPECT_FAILED(expr) EXPECT_TRUE(FAILED(expr))
#define ASSERT_SUCCEEDED(expr) ASSERT_TRUE(SUCCEEDED(expr))

using namespace Discaro::TapeDriver;
using Discaro::Com::Ptr;
using Discaro::Events::Clock;

namespace {

// The test's own thread takes part too, so time stands still while it looks.
struct VirtualTime {
    // The clock turns virtual before the thread joins it, and the destructor undoes both in the
    // opposite order. Declare a VirtualTime before the deck it serves: locals are destroyed in
    // reverse order, so the deck is then gone before real time returns. Time begins at 1000, not
    // 0, which is why the tests measure differences from Clock::Now().
    VirtualTime()
    {
        Clock::UseVirtual(1000);
        Clock::JoinThread();
    }
    ~VirtualTime()
    {
        Clock::LeaveThread();
        Clock::UseReal();
    }
};

// A tape of `recorded` numbered frames (each filled with its number) and
// `blank` blank frames after them, in dir.
std::shared_ptr<SimTapeCassette> SmallTape(const TestSupport::TempDir& dir, std::uint32_t recorded, std::uint32_t blank,
                                           StreamKind kind = StreamKind::Dv625)
{
    // Rate 0 gives a transport stream its default rate. The period size found here is used both
    // for the media file and for the tape's frameBytes, so the two cannot disagree.
    const std::uint32_t bytes = StreamFrameBytes(kind, 0), apf = AtnPerFrame(kind);
    {
        // The inner scope closes the stream, which flushes the media file before SaveTape and
        // LoadTape run. Blank frames get no bytes here, so the file holds `recorded` frames
        // exactly.
        std::ofstream media(dir / "tape.media", std::ios::binary);
        std::vector<char> frame(bytes);
        for (std::uint32_t k = 0; k < recorded; ++k) {
            std::fill(frame.begin(), frame.end(), static_cast<char>(k));
            // The number goes over the first four bytes in the machine's own byte order, and the
            // sinks read it back the same way. The fill alone would repeat after 256 frames. These
            // frames are no valid DV, so tests that look inside a frame need another source.
            std::memcpy(frame.data(), &k, sizeof k);
            media.write(frame.data(), bytes);
        }
    }
    SimTapeCassette tape;
    tape.kind = kind;
    tape.frameBytes = bytes;
    tape.media = dir / "tape.media";
    // Stretches are in ATN, the end exclusive, and follow one another without a gap. With 30
    // recorded and 10 blank PAL frames at 12 ATN each, the recording is 0 to 360 and the blank 360
    // to 480.
    tape.stretches.push_back({0, recorded * apf, true, 0});
    if (blank) tape.stretches.push_back({recorded * apf, (recorded + blank) * apf, false, 0});
    // ReadsTheCassetteMemoryInChunks builds this memory again with the same two last arguments to
    // compare it with the deck's answer, so a change here must be made there too.
    tape.memory = MakeCassetteMemory({{0, recorded * apf}}, 0x1234567, 1717236000);
    std::string error;
    EXPECT_TRUE(SaveTape(tape, dir / "tape", &error)) << error;
    // The tape handed out is the one read back from disk, so it has passed LoadTape's checks. The
    // function returns a value, which rules out the ASSERT macros: after a failure the test is
    // marked failed but runs on with whatever LoadTape returned.
    auto loaded = LoadTape(dir / "tape", &error);
    EXPECT_TRUE(loaded) << error;
    return loaded;
}

// The bus test expects this EUI-64, as sixteen hex digits, in the moniker's display name and this
// model as its "Description", so these values are tied to the strings there.
DeviceIdentity Camera(StreamKind system = StreamKind::Dv625)
{
    DeviceIdentity id;
    id.kind = DeviceKind::Camera;
    id.model = "Sim Camera";
    id.eui64 = 0x0080450123456789ull;
    id.opcr0Rate = 0;
    id.system = system;
    return id;
}

// The tests on the virtual clock count this latency exactly, as in 100 + 40 * 40 ms for a playback
// of 40 frames. Tests in real time set it to 0 instead.
SimTapeTiming Quick()
{
    SimTapeTiming t;
    t.commandLatencyMs = 100;
    return t;
}

// Raw AV/C through the driver: the answer bytes and the result.
struct Answer {
    // The result and the bytes are kept apart because a refusal can be read from either: some
    // tests check the HRESULT, others the response code in bytes[0].
    HRESULT hr;
    std::vector<BYTE> bytes;
};
// `room` is the buffer size to offer when the answer is longer than the command. A read of 128
// bytes of cassette memory sends 6 bytes with room 134; with room 0 the buffer is as long as the
// command.
Answer Avc(TapeDriver& driver, std::vector<BYTE> command, std::size_t room = 0)
{
    LONG length = static_cast<LONG>(command.size());
    // AvcCommand is told the command's length but not the buffer's size, so the buffer has to be
    // grown before the call. The length was taken from the command before this, so the added zero
    // bytes are not sent as part of it.
    command.resize(std::max(command.size(), room));
    const HRESULT hr = driver.AvcCommand(command.data(), &length);
    // The length now tells the size of the answer. It is held at 0 or more because a negative LONG
    // cast to size_t would ask for an enormous vector.
    command.resize(static_cast<std::size_t>(std::max<LONG>(length, 0)));
    return {hr, command};
}

// Frames as the deck gives them, with what the deck answers at that moment.
struct Recorder : FrameSink {
    // Not owned, and to be set before the sink is attached, since OnFrame uses it without a check.
    TapeDriver* deck = nullptr;
    // Guards the vectors, which the driver's thread fills. After SetFrameSink(nullptr) a test can
    // read them without it, because detaching waits until no call of the old sink runs.
    std::mutex mutex;
    std::vector<std::uint32_t> numbers, atns;
    std::vector<DWORD> timecodes, atnReads, avcTimecodes;
    std::uint32_t missed = 0;
    // The deck is asked for its position while it is still giving this frame, so the answers can
    // be compared with the frame's own number and ATN. The questions come before the lock is
    // taken, so no call into the deck is made with the mutex held.
    void OnFrame(const BYTE* data, std::size_t, std::uint32_t atn, bool) override
    {
        std::uint32_t n = 0;
        std::memcpy(&n, data, sizeof n);
        TIMECODE_SAMPLE tc{}, a{};
        // The flag in the sample chooses what ReadTimecode fills in: the time code for the first
        // sample, the absolute track number for the second. Both come back in timecode.dwFrames.
        tc.dwFlags = ED_DEVCAP_TIMECODE_READ;
        a.dwFlags = ED_DEVCAP_ATN_READ;
        deck->ReadTimecode(&tc);
        deck->ReadTimecode(&a);
        const Answer avc = Avc(*deck, {0x01, 0x20, 0x51, 0x71, 0xFF, 0xFF, 0xFF, 0xFF});
        std::lock_guard hold(mutex);
        numbers.push_back(n);
        atns.push_back(atn);
        timecodes.push_back(tc.timecode.dwFrames);
        atnReads.push_back(a.timecode.dwFrames);
        // Bytes 4 to 7 of the answer are put together with byte 4 lowest, which gives the same
        // layout as dwFrames. An answer ending in 05 01 00 00 becomes 0x00000105.
        avcTimecodes.push_back(
            static_cast<DWORD>(avc.bytes[4] | avc.bytes[5] << 8 | avc.bytes[6] << 16 | avc.bytes[7] << 24));
    }
    void OnFramesMissed(std::uint32_t count) override { missed += count; }
};

// A deck on the virtual clock with a small tape in and a recorder on its
// output.
struct ListenedDeck {
    // The order of the members matters, since they are destroyed from the last to the first: the
    // recorder, then the deck, then the folder with its media, and the virtual clock after them
    // all. The recorder would go before the deck that calls it, so the destructor detaches it
    // first.
    VirtualTime virtualTime;
    TestSupport::TempDir dir;
    SimTapeDeck deck{Camera(), Quick()};
    Recorder sink;
    ListenedDeck(std::uint32_t recorded, std::uint32_t blank)
    {
        // The recorder needs its deck before the first frame can arrive, so this comes before
        // SetFrameSink, and the tape goes in last.
        sink.deck = &deck;
        deck.SetFrameSink(&sink);
        deck.Insert(SmallTape(dir, recorded, blank));
    }
    ~ListenedDeck() { deck.SetFrameSink(nullptr); }
};

} // namespace

// ---------------------------------------------------------------- transport

TEST(SimTapeTransport, PlayGivesEveryRecordedFrameWithTheHeadOnItThenStopsAtTheEnd)
{
    ListenedDeck t(30, 10);
    auto& deck = t.deck;
    auto& sink = t.sink;
    // This thread has joined the clock, so no virtual time passes between the statements. That
    // makes the exact comparisons below possible, and it guarantees that Mode() still says STOP
    // right after the command was accepted.
    const std::uint64_t start = Clock::Now();
    ASSERT_EQ(deck.SetMode(ED_MODE_PLAY), S_OK);
    EXPECT_EQ(deck.Mode(), ED_MODE_STOP) << "a command takes effect after its latency";
    ASSERT_TRUE(deck.WaitForMode(ED_MODE_PLAY, 1000));
    EXPECT_EQ(Clock::Now() - start, 100u);
    ASSERT_TRUE(deck.WaitForMode(ED_MODE_STOP, 10000));
    deck.SetFrameSink(nullptr);
    // 40 frames of 40 ms, the last 10 blank; the head stops at the tape's end.
    EXPECT_EQ(Clock::Now() - start, 100u + 40u * 40u);
    // Blank tape moves the head as recorded tape does: 40 frames of 12 ATN leave it at 480,
    // although only 30 frames reached the sink.
    EXPECT_EQ(deck.HeadAtn(), 40u * 12u);
    ASSERT_EQ(sink.numbers.size(), 30u);
    for (std::uint32_t k = 0; k < 30; ++k) {
        EXPECT_EQ(sink.numbers[k], k);
        // The recording starts at ATN 0, so frame k stands at 12 * k: the last one, 29, at 348.
        // The next three checks compare what the deck said during the callback with the same
        // position.
        EXPECT_EQ(sink.atns[k], 12 * k);
        EXPECT_EQ(sink.atnReads[k], 12 * k) << "ATN under the head while frame " << k << " is given";
        EXPECT_EQ(sink.timecodes[k], TimecodeOfFrame(k, StreamKind::Dv625));
        EXPECT_EQ(sink.avcTimecodes[k], TimecodeOfFrame(k, StreamKind::Dv625));
    }
    EXPECT_EQ(sink.missed, 0u);
}

TEST(SimTapeTransport, AFasterPaceGivesTheSameFramesSooner)
{
    VirtualTime virtualTime;
    TestSupport::TempDir dir;
    SimTapeTiming timing = Quick();
    // The pace divides the frame period, 40 ms to 10 ms here, and leaves the command latency
    // alone, so the whole run takes 100 + 400 = 500 ms.
    timing.pace = 4;
    SimTapeDeck deck(Camera(), timing);
    Recorder sink;
    sink.deck = &deck;
    deck.SetFrameSink(&sink);
    deck.Insert(SmallTape(dir, 30, 10));
    const std::uint64_t start = Clock::Now();
    ASSERT_EQ(deck.SetMode(ED_MODE_PLAY), S_OK);
    // The deck still reports STOP for the first 100 ms, while PLAY is pending. The 500 ms checked
    // below hold only if this wait outlasts the pending command instead of returning at once on
    // the old mode.
    ASSERT_TRUE(deck.WaitForMode(ED_MODE_STOP, 10000));
    deck.SetFrameSink(nullptr);
    EXPECT_EQ(Clock::Now() - start, 100u + 40u * 10u) << "frames of 10 ms; the command's latency unchanged";
    ASSERT_EQ(sink.numbers.size(), 30u);
    for (std::uint32_t k = 0; k < 30; ++k) EXPECT_EQ(sink.numbers[k], k);
    EXPECT_EQ(sink.missed, 0u);
}

TEST(SimTapeTransport, WindingGivesNoFramesAndStopsAtEitherEnd)
{
    ListenedDeck t(300, 0);
    auto& deck = t.deck;
    auto& sink = t.sink;
    const std::uint64_t start = Clock::Now();
    deck.SetMode(ED_MODE_FF);
    ASSERT_TRUE(deck.WaitForMode(ED_MODE_FF, 1000));
    ASSERT_TRUE(deck.WaitForMode(ED_MODE_STOP, 60000));
    // 300 frames at thirty times play speed: 400 ms after the latency.
    EXPECT_EQ(Clock::Now() - start, 100u + 400u);
    // The head rests on the end of the tape, 300 * 12 ATN, and the rewind that follows brings it
    // to 0 exactly; it neither overshoots nor stays a frame short at either end.
    EXPECT_EQ(deck.HeadAtn(), 3600u);
    deck.SetMode(ED_MODE_REW);
    ASSERT_TRUE(deck.WaitForMode(ED_MODE_REW, 1000));
    ASSERT_TRUE(deck.WaitForMode(ED_MODE_STOP, 60000));
    EXPECT_EQ(deck.HeadAtn(), 0u);
    deck.SetFrameSink(nullptr);
    EXPECT_TRUE(sink.numbers.empty());
}

// A deck takes every step it accepted, those commanded before the last was
// carried out too.
TEST(SimTapeTransport, StepsCommandedBeforeTheLastWasCarriedOutAllCount)
{
    ListenedDeck t(100, 0);
    auto& deck = t.deck;
    // Stepping back needs tape behind the head, so the deck first winds to the end: 100 frames,
    // ATN 1200.
    deck.SetMode(ED_MODE_FF);
    ASSERT_TRUE(deck.WaitForMode(ED_MODE_FF, 1000));
    ASSERT_TRUE(deck.WaitForMode(ED_MODE_STOP, 60000));
    ASSERT_EQ(deck.HeadAtn(), 1200u);
    // Time stands still in this loop, so all three commands are accepted within the latency of the
    // first. The head must end at 1200 - 36 = 1164; if a later step replaced a pending one, it
    // would stop at 1188.
    for (int k = 0; k < 3; ++k) ASSERT_EQ(deck.SetMode(ED_MODE_STEP_REV), S_OK);
    ASSERT_TRUE(deck.WaitForMode(ED_MODE_STEP_REV, 1000));
    EXPECT_EQ(deck.HeadAtn(), 1200u - 3 * 12);
}

TEST(SimTapeTransport, RecordingWritesTheGivenFramesWhereTheHeadIs)
{
    ListenedDeck t(20, 0);
    // A frame offered while the deck does not record is answered with S_FALSE, which is a success
    // code, so a caller that tests only for failure would not notice that nothing was taken.
    EXPECT_EQ(t.deck.WriteFrame(std::vector<BYTE>(144000).data(), 144000), S_FALSE) << "not recording";
    t.deck.SetMode(ED_MODE_RECORD);
    ASSERT_TRUE(t.deck.WaitForMode(ED_MODE_RECORD, 1000));
    std::vector<BYTE> frame(144000);
    // The size is checked while recording is under way, so the refusal here is about the 1000
    // bytes and not about the mode. The frame must not count among the five recorded ones.
    EXPECT_EQ(t.deck.WriteFrame(frame.data(), 1000), E_INVALIDARG) << "not a frame of the tape";
    // Numbers from 1000 cannot be confused with the tape's own 0 to 19 when it is played back.
    for (std::uint32_t k = 1000; k < 1005; ++k) {
        std::memcpy(frame.data(), &k, sizeof k);
        ASSERT_EQ(t.deck.WriteFrame(frame.data(), frame.size()), S_OK);
    }
    // Frames go to tape at the transport's pace. Five of 40 ms need 200 ms, so this wait lets them
    // all be written before REW ends the recording.
    Sleep(400);
    t.deck.SetMode(ED_MODE_REW);
    ASSERT_TRUE(t.deck.WaitForMode(ED_MODE_REW, 1000));
    ASSERT_TRUE(t.deck.WaitForMode(ED_MODE_STOP, 10000));
    EXPECT_EQ(t.deck.RecordedFrames(), 5u);
    t.deck.SetMode(ED_MODE_PLAY);
    ASSERT_TRUE(t.deck.WaitForMode(ED_MODE_PLAY, 1000));
    ASSERT_TRUE(t.deck.WaitForMode(ED_MODE_STOP, 10000));
    // The five written frames stand together where recording began; the
    // others are the tape's own.
    const auto& n = t.sink.numbers;
    // Recording over existing frames replaces them, so the tape still has 20.
    ASSERT_EQ(n.size(), 20u);
    const auto first = std::find(n.begin(), n.end(), 1000u);
    ASSERT_NE(first, n.end());
    const auto at = static_cast<std::uint32_t>(first - n.begin());
    // The head is already moving when the first write arrives, so the new frames may begin at
    // frame 0 or at frame 1.
    EXPECT_LE(at, 1u);
    // With at = 1, for example, k = 0 expects 0, k = 1 to 5 expect 1000 to 1004, and k = 6 expects
    // 6 again.
    for (std::uint32_t k = 0; k < 20; ++k) EXPECT_EQ(n[k], k >= at && k < at + 5 ? 1000 + k - at : k) << k;
}

TEST(SimTapeTransport, RefusesWhatTheCassetteForbids)
{
    TestSupport::TempDir dir;
    SimTapeDeck deck(Camera(), Quick());
    EXPECT_EQ(deck.SetMode(ED_MODE_PLAY), E_FAIL) << "no cassette";
    // There is still no cassette here, yet the answer is E_INVALIDARG and not E_FAIL: an unknown
    // mode is refused as such whether or not a tape is in.
    EXPECT_EQ(deck.SetMode(12345), E_INVALIDARG);
    auto tape = SmallTape(dir, 5, 0);
    tape->flags = CassetteFlags::Protected;
    deck.Insert(tape);
    EXPECT_EQ(deck.SetMode(ED_MODE_RECORD), E_FAIL);
    // Starts at a value that is neither answer, so the 1 below must have been written by
    // GetStatus.
    LONG inhibit = -1;
    EXPECT_EQ(deck.GetStatus(ED_RECORD_INHIBIT, &inhibit), S_OK);
    EXPECT_EQ(inhibit, 1);
}

// ---------------------------------------------------------------- AV/C

TEST(SimTapeAvc, AnswersTheUnitAndSubunitQueriesByDeviceKind)
{
    // status4 and status5 are the two bytes of the unit status answer that tell the kinds apart.
    // subunit5 is the second entry of the subunit list; the deck has a tape subunit alone and
    // shows 0xFF there, no further entry.
    struct Case {
        DeviceKind kind;
        BYTE status4, status5, subunit5;
        LONG capability;
    } cases[] = {
        {DeviceKind::Camera, 0x20, 0x38, 0x38, ED_DEVTYPE_CAMERA},
        {DeviceKind::Deck, 0x00, 0x00, 0xFF, ED_DEVTYPE_VCR},
        {DeviceKind::Unit3838, 0x38, 0x38, 0x38, ED_DEVTYPE_TUNER},
    };
    for (const auto& c : cases) {
        DeviceIdentity id = Camera();
        id.kind = c.kind;
        SimTapeDeck deck(id);
        const Answer status = Avc(deck, {0x01, 0xFF, 0x20, 0xF0, 0xFF, 0xFF, 0x20, 0x20});
        ASSERT_EQ(status.hr, S_OK);
        // 0x0C is the AV/C response STABLE, the answer to a status query that was carried out.
        // 0x08, in the tests below, is NOT IMPLEMENTED.
        EXPECT_EQ(status.bytes[0], 0x0C);
        EXPECT_EQ(status.bytes[4], c.status4);
        EXPECT_EQ(status.bytes[5], c.status5);
        const Answer subunits = Avc(deck, {0x01, 0xFF, 0x31, 0x07, 0xFF, 0xFF, 0xFF, 0xFF});
        ASSERT_EQ(subunits.hr, S_OK);
        EXPECT_EQ(subunits.bytes[4], 0x20) << "the tape recorder";
        EXPECT_EQ(subunits.bytes[5], c.subunit5);
        LONG type = 0;
        EXPECT_EQ(deck.GetCapability(ED_DEVCAP_DEVICE_TYPE, &type), S_OK);
        EXPECT_EQ(type, c.capability);
    }
}

TEST(SimTapeAvc, TheMakersCameraStatusAnswersOnlyItsOwnFrames)
{
    SimTapeDeck deck(Camera());
    const std::vector<BYTE> exchange = {0x01, 0x20, 0x00, 0x00, 0xDC, 0xA0, 0x02, 0x04, 0x02, 0x03, 0x01, 0x10, 0xF0, 0xFF};
    EXPECT_EQ(Avc(deck, exchange).bytes[0], 0x08) << "no camera status: another maker's device";
    // The exchange sent before this line was refused, and so its host status, byte 12, must not be
    // kept. The list checked at the end therefore holds one 0xF0, from the repeated exchange, and
    // not two.
    deck.SetCameraStatus(0x41);
    struct Case {
        const char* what;
        std::vector<BYTE> frame;
        BYTE code;
    } cases[] = {
        {"exchange", exchange, 0x0C},
        {"probe", {0x01, 0x20, 0x00, 0x00, 0xDC, 0xA0, 0x02, 0x04, 0x02, 0x03, 0x01, 0x00, 0x10, 0xFF}, 0x0C},
        {"another company", {0x01, 0x20, 0x00, 0x08, 0x00, 0x46, 0x02, 0x04, 0x02, 0x03, 0x01, 0x10, 0x00, 0xFF}, 0x08},
        {"other vendor data", {0x01, 0x20, 0x00, 0x00, 0xDC, 0xA0, 0x02, 0x04, 0x02, 0x03, 0x02, 0x10, 0x00, 0xFF}, 0x08},
        {"byte 11 unknown", {0x01, 0x20, 0x00, 0x00, 0xDC, 0xA0, 0x02, 0x04, 0x02, 0x03, 0x01, 0x11, 0x00, 0xFF}, 0x08},
        {"a control, not a status", {0x00, 0x20, 0x00, 0x00, 0xDC, 0xA0, 0x02, 0x04, 0x02, 0x03, 0x01, 0x10, 0x00, 0xFF}, 0x08},
    };
    // The refused frames each differ from the exchange in one respect: the company id in bytes 3
    // to 5, the vendor data in byte 10, the form in byte 11, or the command type in byte 0. Their
    // byte 12 is 0x00, so one taken by mistake would also show up in the host status list.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = Avc(deck, c.frame);
        EXPECT_EQ(a.bytes[0], c.code);
        // The camera status replaces the command's final 0xFF in both accepted forms; in a refused
        // answer that byte is not looked at.
        if (c.code == 0x0C) {
            EXPECT_EQ(a.bytes[13], 0x41);
        }
    }
    // Only the exchange form carries a host status.
    EXPECT_EQ(deck.HostStatuses(), std::vector<BYTE>{0xF0});
}

// A round trip through the text form, then texts that must not parse. The model and the tape path
// contain spaces, so a value cannot end at the first space. The bad texts break one rule each: a
// first line with the known version, a known kind and system, an EUI-64 that is present and
// hexadecimal throughout, a camera status that fits a byte, and a bounded answer delay.
TEST(SimBusDescriptor, ReadsWhatItWritesAndRefusesWhatItCannotRead)
{
    SimBusDevice d;
    d.identity.kind = DeviceKind::Deck;
    d.identity.model = "Model With Spaces";
    d.identity.eui64 = 0x0000dca012345678ull;
    d.identity.system = StreamKind::Ts525;
    d.tape = "/tmp/a tape.index";
    d.cameraStatus = 17;
    d.avcLog = "/tmp/avc.log";
    d.avcAnswerMs = 20;
    SimBusDevice back;
    ASSERT_TRUE(ParseSimBus(SimBusText(d), back));
    EXPECT_EQ(back.identity.kind, d.identity.kind);
    EXPECT_EQ(back.identity.model, d.identity.model);
    EXPECT_EQ(back.identity.eui64, d.identity.eui64);
    EXPECT_EQ(back.identity.system, d.identity.system);
    EXPECT_EQ(back.tape, d.tape);
    EXPECT_EQ(back.cameraStatus, 17);
    EXPECT_EQ(back.avcLog, d.avcLog);
    EXPECT_EQ(back.avcAnswerMs, 20u);
    for (const char* bad : {"", "simbus 2\neui64 1\n", "kind camera\neui64 1\n", "simbus 1\nkind robot\neui64 1\n",
                            "simbus 1\n", "simbus 1\neui64 12zz\n", "simbus 1\neui64 1\ncamera-status 256\n",
                            "simbus 1\neui64 1\nsystem vhs\n", "simbus 1\neui64 1\navc-answer-ms 99999\n"})
        EXPECT_FALSE(ParseSimBus(bad, back)) << bad;
}

TEST(SimTapeAvc, TransportStateTellsTheCassetteAndTheMode)
{
    VirtualTime virtualTime;
    TestSupport::TempDir dir;
    SimTapeDeck deck(Camera(), Quick());
    // The answer overwrites the query's last two bytes: byte 2 becomes the opcode of the
    // transport's mode and byte 3 its state, as in 0xC3 0x75 for play.
    const std::vector<BYTE> query = {0x01, 0x20, 0xD0, 0x7F};
    Answer a = Avc(deck, query);
    ASSERT_EQ(a.hr, S_OK);
    EXPECT_EQ(a.bytes[2], 0xC1) << "no cassette: LOAD MEDIUM";
    LONG media = 0;
    EXPECT_EQ(deck.GetStatus(ED_MEDIA_TYPE, &media), S_OK);
    EXPECT_EQ(media, ED_MEDIA_NOT_PRESENT);
    deck.Insert(SmallTape(dir, 100, 0));
    EXPECT_EQ(Avc(deck, query).bytes[2], 0xC4) << "stopped: WIND";
    deck.SetMode(ED_MODE_PLAY);
    deck.WaitForMode(ED_MODE_PLAY, 1000);
    a = Avc(deck, query);
    EXPECT_EQ(a.bytes[2], 0xC3);
    EXPECT_EQ(a.bytes[3], 0x75);
    // With the fault set the status call itself fails, although a cassette is in. That is a
    // different outcome from the success with ED_MEDIA_NOT_PRESENT above, and callers must tell
    // the two apart.
    deck.SetMediaStatusFails(true);
    EXPECT_FAILED(deck.GetStatus(ED_MEDIA_TYPE, &media));
}

TEST(SimTapeAvc, SeeksToAnAtnByEitherCommandAndPausesThere)
{
    VirtualTime virtualTime;
    TestSupport::TempDir dir;
    SimTapeDeck deck(Camera(), Quick());
    deck.Insert(SmallTape(dir, 100, 0));
    // ABSOLUTE TRACK NUMBER control: 7, 8 and 8 bits of the ATN.
    const std::uint32_t target = 600;
    // The target is split with its low 7 bits first. For 600 the bytes are 88, 4 and 0, since 4 *
    // 128 + 88 = 600, which is frame 50 at 12 ATN a frame.
    Answer a = Avc(deck,
                   {0x00, 0x20, 0x52, 0x20, static_cast<BYTE>(target & 0x7F), static_cast<BYTE>((target >> 7) & 0xFF),
                    static_cast<BYTE>(target >> 15), 0xFF});
    ASSERT_EQ(a.hr, S_OK);
    // 0x09 is the AV/C response ACCEPTED: it tells that the seek was taken on, not that the tape
    // has arrived. The head may be read only once the deck reaches FREEZE.
    EXPECT_EQ(a.bytes[0], 0x09);
    ASSERT_TRUE(deck.WaitForMode(ED_MODE_FREEZE, 10000));
    EXPECT_EQ(deck.HeadAtn(), target);
    // The vendor-dependent seek carries the company id; another one is refused.
    std::vector<BYTE> vendor = {0x00,
                                0x20,
                                0x00,
                                kTapexCompanyId[0],
                                kTapexCompanyId[1],
                                kTapexCompanyId[2],
                                0x02,
                                0x04,
                                0x02,
                                0x02,
                                0x53,
                                0x20,
                                0x24,
                                0x00,
                                0x00,
                                0x17};
    a = Avc(deck, vendor);
    ASSERT_EQ(a.hr, S_OK);
    // The deck was already in FREEZE from the first seek, so the position below is right only if
    // this wait covers the second one. 0x24 is ATN 36, the start of frame 3.
    ASSERT_TRUE(deck.WaitForMode(ED_MODE_FREEZE, 10000));
    EXPECT_EQ(deck.HeadAtn(), 0x24u);
    // Flipping all bits of one byte gives a different company id whatever the constant holds,
    // while the rest of the command stays valid.
    vendor[3] ^= 0xFF;
    EXPECT_EQ(Avc(deck, vendor).hr, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
    // Past the end.
    EXPECT_FAILED(Avc(deck, {0x00, 0x20, 0x52, 0x20, 0x7F, 0xFF, 0xFF, 0xFF}).hr);
}

TEST(SimTapeAvc, ReadsTheCassetteMemoryInChunks)
{
    TestSupport::TempDir dir;
    SimTapeDeck deck(Camera());
    deck.Insert(SmallTape(dir, 10, 0));
    // Byte 3 is the number of bytes wanted and bytes 4 and 5 the address, high byte first: 320 is
    // 0x01 0x40.
    const std::vector<BYTE> read = {0x00, 0x20, 0x61, 128, 320 >> 8, 320 & 0xFF};
    EXPECT_FAILED(Avc(deck, read, 6 + 128).hr) << "the memory is not open";
    ASSERT_EQ(Avc(deck, {0x00, 0x20, 0x60, 0x01}).hr, S_OK);
    // The data follows the six bytes of the command in the same buffer, so the call needs room for
    // 6 + 128 bytes.
    const Answer a = Avc(deck, read, 6 + 128);
    ASSERT_EQ(a.hr, S_OK);
    ASSERT_EQ(a.bytes.size(), 6u + 128u);
    // Byte 3 of the answer counts the data bytes really given, and a caller must use it instead of
    // the number it asked for. The read at 8128 below gets 64, as the memory ends at 8192.
    EXPECT_EQ(a.bytes[3], 128);
    const auto memory = MakeCassetteMemory({{0, 120}}, 0x1234567, 1717236000);
    EXPECT_TRUE(std::equal(a.bytes.begin() + 6, a.bytes.end(), memory.begin() + 320));
    // The last chunk is short at the memory's end.
    EXPECT_EQ(Avc(deck, {0x00, 0x20, 0x61, 128, 8128 >> 8, 8128 & 0xFF}, 6 + 128).bytes[3], 64);
    // The fault begins at this address. The read at 4096 is refused as not accepted, while the one
    // from 320 to 447 still succeeds, so a reader sees the memory fail partway through.
    deck.SetMemoryReadFault(4096);
    EXPECT_EQ(Avc(deck, {0x00, 0x20, 0x61, 128, 4096 >> 8, 0}, 6 + 128).hr, HRESULT_FROM_WIN32(ERROR_REQ_NOT_ACCEP));
    EXPECT_EQ(Avc(deck, read, 6 + 128).hr, S_OK) << "below the failing address";
}

TEST(SimTapeAvc, ACleaningCassettesMemoryNamesItsTapeType)
{
    TestSupport::TempDir dir;
    auto tape = SmallTape(dir, 10, 0);
    tape->memory[160] = 0x09; // another type, and bits beside it that stay
    SimTapeDeck deck(Camera());
    deck.Insert(tape);
    ASSERT_EQ(Avc(deck, {0x00, 0x20, 0x60, 0x01}).hr, S_OK);
    struct Case {
        // The same byte is read with and without the cleaning flag, and once from a chunk that
        // begins before it: from 128, address 160 is data byte 32. 0x09 must turn into 0x05, where
        // bits 2 and 3 differ and bit 0 stays set.
        CassetteFlags flags;
        unsigned at;
        std::size_t index; // of byte 160 in the answer's data
        BYTE expected;
    } const cases[] = {
        {CassetteFlags::None, 160, 0, 0x09},
        {CassetteFlags::Cleaning, 160, 0, 0x05},
        {CassetteFlags::Cleaning, 128, 32, 0x05},
    };
    for (const Case& c : cases) {
        // The cassette is already in the deck. The deck shares the object and looks at its flags
        // when it answers, so the change takes effect without inserting it again or reopening the
        // memory.
        tape->flags = c.flags;
        const Answer a = Avc(deck, {0x00, 0x20, 0x61, 64, BYTE(c.at >> 8), BYTE(c.at & 0xFF)}, 6 + 64);
        ASSERT_EQ(a.hr, S_OK) << c.at;
        EXPECT_EQ(a.bytes[6 + c.index], c.expected) << c.at;
    }
    // Chunks beside it are the file's.
    const Answer after = Avc(deck, {0x00, 0x20, 0x61, 64, 0, 161}, 6 + 64);
    ASSERT_EQ(after.hr, S_OK);
    EXPECT_TRUE(std::equal(after.bytes.begin() + 6, after.bytes.end(), tape->memory.begin() + 161));
    EXPECT_EQ(tape->memory[160], 0x09) << "the cassette's own memory is unchanged";
}

// A fault is set for one opcode, 0x20 here, the third byte of the status query; the query with
// opcode 0x31 must be untouched by it.
TEST(SimTapeAvc, FaultsAnswerAsTold)
{
    VirtualTime virtualTime;
    SimTapeDeck deck(Camera());
    const std::vector<BYTE> status = {0x01, 0xFF, 0x20, 0xF0, 0xFF, 0xFF, 0x20, 0x20};
    struct Case {
        AvcFault fault;
        HRESULT hr;
        // Milliseconds of virtual time the call should use. Refusals come back at once; only the
        // silent device makes the caller wait, for 100 ms, before it gets ERROR_TIMEOUT.
        std::uint64_t takes;
    } cases[] = {
        {AvcFault::Rejected, HRESULT_FROM_WIN32(ERROR_REQ_NOT_ACCEP), 0},
        {AvcFault::NotImplemented, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), 0},
        {AvcFault::Silent, HRESULT_FROM_WIN32(ERROR_TIMEOUT), 100},
        {AvcFault::None, S_OK, 0},
    };
    for (const auto& c : cases) {
        deck.SetAvcFault(0x20, c.fault);
        const std::uint64_t start = Clock::Now();
        EXPECT_EQ(Avc(deck, status).hr, c.hr);
        EXPECT_EQ(Clock::Now() - start, c.takes);
        // Other opcodes answer normally.
        EXPECT_EQ(Avc(deck, {0x01, 0xFF, 0x31, 0x07, 0xFF, 0xFF, 0xFF, 0xFF}).hr, S_OK);
    }
    // No one-byte opcode can equal 0x100. It makes the fault apply without regard to the opcode,
    // so the 0x31 query that passed in the loop now fails.
    deck.SetAvcFault(0x100, AvcFault::Rejected);
    EXPECT_FAILED(Avc(deck, {0x01, 0xFF, 0x31, 0x07, 0xFF, 0xFF, 0xFF, 0xFF}).hr);
    // Commands that none of the plug-ins send are not implemented.
    deck.SetAvcFault(0x100, AvcFault::None);
    // The fault was lifted just before, so this refusal is the deck's own. 0xC3 0x75 is what
    // TRANSPORT STATE answers during play, but sent as a control it does not start the tape; the
    // tests do that with SetMode.
    EXPECT_EQ(Avc(deck, {0x00, 0x20, 0xC3, 0x75}).hr, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
}

// ---------------------------------------------------------------- faults

TEST(SimTapeFaults, UnplugSignalsRemovalAndFailsEveryCallUntilReplugged)
{
    TestSupport::TempDir dir;
    auto deck = std::make_shared<SimTapeDeck>(Camera(), Quick());
    deck->Insert(SmallTape(dir, 10, 0));
    LONG id = 0;
    // The event travels as a LONG id, not as a handle, and EventFromId turns it into the handle to
    // wait on. The id is handed back with the RELEASE item at the end of the test.
    ASSERT_EQ(deck->GetStatus(ED_DEV_REMOVED_HEVENT_GET, &id), S_OK);
    HANDLE removed = EventFromId(id);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(WaitForSingleObject(removed, 0), WAIT_TIMEOUT);
    TapeBus::Instance().Plug(deck);
    EXPECT_EQ(TapeBus::Instance().Devices().size(), 1u);
    // This is the device going away, not the bus forgetting it: the deck stays registered with the
    // bus but is no longer listed, and Replug brings it back with the event reset.
    deck->Unplug();
    EXPECT_EQ(WaitForSingleObject(removed, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(TapeBus::Instance().Devices().empty()) << "an unplugged device is not listed";
    LONG mode = 0;
    EXPECT_FAILED(deck->GetMode(&mode));
    EXPECT_FAILED(Avc(*deck, {0x01, 0x20, 0xD0, 0x7F}).hr);
    deck->Replug();
    EXPECT_EQ(deck->GetMode(&mode), S_OK);
    EXPECT_EQ(WaitForSingleObject(removed, 0), WAIT_TIMEOUT);
    // The bus is one instance for the whole process. A deck left in it would break the enumeration
    // test, which begins by expecting an empty category.
    TapeBus::Instance().Unplug(deck);
    deck->GetStatus(ED_DEV_REMOVED_HEVENT_RELEASE, &id);
}

TEST(SimTapeFaults, SuspendStopsTheTransportAndSilencesTheDevice)
{
    VirtualTime virtualTime;
    TestSupport::TempDir dir;
    SimTapeDeck deck(Camera(), Quick());
    deck.Insert(SmallTape(dir, 100, 0));
    deck.SetMode(ED_MODE_PLAY);
    ASSERT_TRUE(deck.WaitForMode(ED_MODE_PLAY, 1000));
    // Suspending differs from unplugging: calls run into ERROR_TIMEOUT, as with a device that does
    // not answer. The cassette stays in, for after Resume PLAY is accepted, where an empty deck
    // would give E_FAIL.
    deck.Suspend();
    EXPECT_EQ(deck.Mode(), ED_MODE_STOP);
    EXPECT_EQ(deck.SetMode(ED_MODE_PLAY), HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    EXPECT_EQ(Avc(deck, {0x01, 0x20, 0xD0, 0x7F}).hr, HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    deck.Resume();
    EXPECT_EQ(deck.SetMode(ED_MODE_PLAY), S_OK);
}

TEST(SimTapeFaults, FrameFaultsChangeTheDvFrame)
{
    const std::string pal = DvTest::Media::Get().Path("pal.dv");
    ASSERT_FALSE(pal.empty());
    const auto bytes = DvTest::ReadBytes(pal);
    ASSERT_GE(bytes.size(), 144000u);
    // The first frame alone, 144000 bytes for 625 lines. Each fault is applied to a fresh copy of
    // it.
    const std::vector<BYTE> original(bytes.begin(), bytes.begin() + 144000);
    // Collects copies of the packs with one id. A DV frame is made of 80-byte blocks; those whose
    // first byte has 2 in its top three bits are video auxiliary blocks, with a 3-byte header and
    // then 15 packs of 5 bytes. The last pack takes bytes 73 to 77, so the reads stay within the
    // block.
    auto packs = [](const std::vector<BYTE>& f, BYTE id) {
        std::vector<std::vector<BYTE>> found;
        for (std::size_t b = 0; b + 80 <= f.size(); b += 80)
            if ((f[b] >> 5) == 2)
                for (int i = 0; i < 15; ++i)
                    if (f[b + 3 + 5 * i] == id)
                        found.emplace_back(f.begin() + b + 3 + 5 * i, f.begin() + b + 8 + 5 * i);
        return found;
    };
    std::vector<BYTE> frame = original;
    ApplyFrameFault(FrameFault::CopyProtected, frame);
    auto control = packs(frame, 0x61);
    // The loop after this would pass without a single check if no pack were found, so an empty
    // list must fail first.
    ASSERT_FALSE(control.empty());
    for (auto& p : control) EXPECT_EQ(p[1] & 0xC0, 0xC0) << "copy never";

    frame = original;
    ApplyFrameFault(FrameFault::OtherSystem, frame);
    // The frame shrinks from twelve sequences of 12000 bytes to ten, the size of a 525-line frame.
    ASSERT_EQ(frame.size(), 120000u);
    EXPECT_EQ(frame[3] & 0x80, 0) << "the 525-line flag";
    auto source = packs(frame, 0x60);
    ASSERT_FALSE(source.empty());
    for (auto& p : source) EXPECT_EQ(p[3] & 0x20, 0) << "the source packs' 60-field bit";
    // Nothing else of the sequence changed.
    for (std::size_t b = 0; b + 80 <= 12000; b += 80)
        for (int i = 0; (frame[b] >> 5) == 2 && i < 15; ++i)
            if (frame[b + 3 + 5 * i] == 0x60) frame[b + 3 + 5 * i + 3] |= 0x20;
    // The loop above has put the one changed bit of the source packs back, so the first sequence
    // must equal the original again. The comparison starts at byte 4 because byte 3 holds the
    // system flag, which was changed on purpose.
    EXPECT_TRUE(std::equal(frame.begin() + 4, frame.begin() + 12000, original.begin() + 4));
}

// Runs on the real clock because drops exist only there: under the virtual clock delivery waits
// for a buffer, and with a sink that never gives one back it would wait for good.
TEST(SimTapeFaults, AHeldSinkMakesCountedDropsInRealTime)
{
    TestSupport::TempDir dir;
    auto tape = SmallTape(dir, 50, 0);
    SimTapeTiming timing;
    timing.commandLatencyMs = 0;
    auto deck = std::make_shared<SimTapeDeck>(Camera(), timing);
    deck->Insert(tape);
    Ptr<IBaseFilter> sink;
    ASSERT_EQ(CreateCountingSink(sink.Out()), S_OK);
    Ptr<ICountingSink> counts;
    sink->QueryInterface(IID_ICountingSink, counts.OutVoid());
    // The sink keeps every sample it gets from here on, so the allocator's buffers are not
    // returned. It has to be set before the graph runs, or early frames would be released.
    counts->HoldSamples(TRUE);
    Ptr<IGraphBuilder> graph;
    ASSERT_EQ(BuildCaptureGraph(deck, sink.Get(), graph.Out()), S_OK);
    Ptr<IBaseFilter> filter;
    ASSERT_EQ(graph->FindFilterByName(u"Tape", filter.Out()), S_OK);
    Ptr<IPin> out;
    filter->FindPin(u"Capture", out.Out());
    Ptr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, control.OutVoid());
    // The filter runs before the tape plays, since frames flow only while it runs. Otherwise the
    // first frames would be neither given nor counted as lost, and the sum of 50 below would not
    // come out.
    ASSERT_SUCCEEDED(control->Run());
    deck->SetMode(ED_MODE_PLAY);
    ASSERT_TRUE(deck->WaitForMode(ED_MODE_PLAY, 5000));
    ASSERT_TRUE(deck->WaitForMode(ED_MODE_STOP, 10000));
    Ptr<IAMDroppedFrames> dropped;
    ASSERT_EQ(out->QueryInterface(IID_IAMDroppedFrames, dropped.OutVoid()), S_OK);
    LONG lost = 0, given = 0;
    dropped->GetNumDropped(&lost);
    dropped->GetNumNotDropped(&given);
    control->Stop();
    SinkCounters c;
    counts->GetCounters(&c);
    // The allocator's four buffers are held; every later frame is lost.
    EXPECT_EQ(given, c.samples);
    EXPECT_EQ(given + lost, 50);
    // With four buffers held, 46 frames should be lost; the bound leaves some slack for the real
    // clock.
    EXPECT_GT(lost, 40);
}

// In real time a sink that keeps the deck waiting (or a deck thread woken
// late) loses nothing the driver's buffers hold, a second of frames: they
// follow one another at once. A longer wait loses what came past them, as
// frames missed, and the next frame given tells its discontinuity.
TEST(SimTapeFaults, TheDriversBuffersHoldASecondOfFramesForASlowSink)
{
    // A sink that sleeps once, in the call for frame 3, and notes what arrives. It sleeps before
    // it takes the mutex, and the missed count is atomic because it is added to without the mutex.
    struct Stalling : FrameSink {
        std::mutex mutex;
        std::vector<std::uint32_t> numbers;
        std::vector<bool> discontinuities;
        std::atomic<std::uint32_t> missed{0};
        DWORD stallMs = 0;
        void OnFrame(const BYTE* data, std::size_t, std::uint32_t, bool discontinuity) override
        {
            std::uint32_t n = 0;
            std::memcpy(&n, data, sizeof n);
            if (n == 3) Sleep(stallMs);
            std::lock_guard hold(mutex);
            numbers.push_back(n);
            discontinuities.push_back(discontinuity);
        }
        void OnFramesMissed(std::uint32_t count) override { missed += count; }
    };
    // A stall of 400 ms covers 10 frames of 40 ms, well within the buffered second of 25. One of
    // 2200 ms covers 55, so about 30 are beyond what the buffers hold.
    struct Case {
        DWORD stallMs;
        bool loses;
    } cases[] = {{400, false}, {2200, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stallMs);
        TestSupport::TempDir dir;
        SimTapeTiming timing;
        timing.commandLatencyMs = 0;
        SimTapeDeck deck(Camera(), timing);
        Stalling sink;
        sink.stallMs = c.stallMs;
        deck.SetFrameSink(&sink);
        // The tape must outlast the stall. Frame 3 is due after about 120 ms, so the long stall
        // ends near 2.3 s and leaves time for frames that follow the gap and carry its
        // discontinuity.
        deck.Insert(SmallTape(dir, 80, 0)); // 3.2 s of 40 ms frames
        ASSERT_EQ(deck.SetMode(ED_MODE_PLAY), S_OK);
        ASSERT_TRUE(deck.WaitForMode(ED_MODE_PLAY, 5000));
        ASSERT_TRUE(deck.WaitForMode(ED_MODE_STOP, 15000));
        deck.SetFrameSink(nullptr);
        std::lock_guard hold(sink.mutex);
        ASSERT_FALSE(sink.numbers.empty());
        EXPECT_TRUE(std::is_sorted(sink.numbers.begin(), sink.numbers.end()));
        if (!c.loses) {
            EXPECT_EQ(sink.missed, 0u);
            EXPECT_EQ(sink.numbers.size(), 80u);
            // The first frame is left out of the count, as its flag says nothing about a loss.
            EXPECT_EQ(std::count(sink.discontinuities.begin() + 1, sink.discontinuities.end(), true), 0);
        } else {
            // About 1.2 s past the buffers' second: some 30 frames, whatever
            // else the machine does meanwhile.
            EXPECT_GE(sink.missed, 20u);
            EXPECT_LE(sink.missed, 60u);
            // Each frame of the tape is either given or reported as missed, so the two must add up
            // to 80 whatever the timing was.
            EXPECT_EQ(sink.numbers.size() + sink.missed, 80u);
            EXPECT_EQ(std::count(sink.discontinuities.begin() + 1, sink.discontinuities.end(), true), 1);
        }
    }
}

// ---------------------------------------------------------------- enumeration

TEST(SimTapeBus, PluggedDecksAreVideoInputDevicesWithMonikers)
{
    TestSupport::TempDir dir;
    auto deck = std::make_shared<SimTapeDeck>(Camera(), Quick());
    deck->Insert(SmallTape(dir, 10, 0));
    Ptr<ICreateDevEnum> devices;
    ASSERT_EQ(
        CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, devices.OutVoid()),
        S_OK);
    Ptr<IEnumMoniker> list;
    // An empty category is reported with S_FALSE, a success code, so callers must compare with
    // S_OK before they use the enumerator.
    EXPECT_EQ(devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.Out(), 0), S_FALSE);
    TapeBus::Instance().Plug(deck);
    ASSERT_EQ(devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.Out(), 0), S_OK);
    Ptr<IMoniker> moniker;
    ULONG fetched = 0;
    ASSERT_EQ(list->Next(1, moniker.Out(), &fetched), S_OK);
    const std::u16string name = Discaro::Com::DisplayNameOf(moniker.Get());
    // rfind with position 0 matches only at the start, so this checks a prefix. The sixteen digits
    // in it are the EUI-64 set in Camera().
    EXPECT_EQ(name.rfind(u"@device:pnp:\\\\?\\avc#simtape&camcorder&dv#0080450123456789#", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 7), u"\\global");
    Ptr<IPropertyBag> bag;
    ASSERT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid()), S_OK);
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(bag->Read(u"FriendlyName", &v, nullptr), S_OK);
    EXPECT_EQ(Discaro::Com::BstrView(v.bstrVal), kDvDriverName);
    // The variant owns the string it was given, so it is cleared before it is used for the next
    // property.
    VariantClear(&v);
    ASSERT_EQ(bag->Read(u"Description", &v, nullptr), S_OK);
    EXPECT_EQ(Discaro::Com::BstrView(v.bstrVal), u"Sim Camera");
    VariantClear(&v);
    // The name parses back to the same device, in any letter case.
    Ptr<IBindCtx> context;
    CreateBindCtx(0, context.Out());
    std::u16string upper = name;
    for (auto& c : upper)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    Ptr<IMoniker> parsed;
    ULONG eaten = 0;
    ASSERT_EQ(MkParseDisplayName(context.Get(), upper.c_str(), &eaten, parsed.Out()), S_OK);
    // The parser must consume the whole name; a smaller count would mean that a part of it was
    // left over and ignored.
    EXPECT_EQ(eaten, upper.size());
    EXPECT_EQ(parsed->IsEqual(moniker.Get()), S_OK);
    // Binding gives the capture filter, with the transport on it.
    Ptr<IBaseFilter> filter;
    ASSERT_EQ(parsed->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.OutVoid()), S_OK);
    Ptr<IAMExtTransport> transport;
    ASSERT_EQ(filter->QueryInterface(IID_IAMExtTransport, transport.OutVoid()), S_OK);
    BYTE command[4] = {0x01, 0x20, 0xD0, 0x7F};
    LONG length = 4;
    // The raw command goes through a parameter typed as a string pointer, though it points at
    // plain bytes. The answer is written into the same buffer, which is why command[2] is read
    // afterwards.
    auto* data = reinterpret_cast<LPOLESTR>(command);
    EXPECT_EQ(transport->GetTransportBasicParameters(ED_RAW_EXT_DEV_CMD, &length, &data), S_OK);
    // 0xC4 is the answer of a stopped deck with a cassette in, so the filter bound from the parsed
    // name does reach the deck that was plugged.
    EXPECT_EQ(command[2], 0xC4);
    TapeBus::Instance().Unplug(deck);
    EXPECT_EQ(devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.Out(), 0), S_FALSE);
    EXPECT_EQ(MkParseDisplayName(context.Get(), name.c_str(), &eaten, parsed.Out()), MK_E_SYNTAX);
}

// ---------------------------------------------------------------- tapes

TEST(SimTapeIndex, RefusesIndexesThatAreNoTape)
{
    TestSupport::TempDir dir;
    // Four frames of media, 48 ATN at 12 each. The cases are measured against that: 60 would need
    // a fifth frame, and 30 falls in the middle of the third.
    TestSupport::WriteFile(dir / "m.media", std::string(144000 * 4, '\0'));
    const std::string head = "simtape 1\nkind dv625\nmedia m.media\n";
    // Each body is added to the same valid head, so a refusal comes from the body and not from a
    // missing line.
    struct Case {
        const char* body;
        bool ok;
    } cases[] = {
        {"recorded 0 48 0\n", true},
        {"recorded 0 36 1\nblank 36 120\n", true},
        {"recorded 0 60 0\n", false}, // past the media
        {"recorded 12 48 0\n", false}, // not from 0
        {"recorded 0 24 0\nblank 36 48\n", false}, // a gap
        {"recorded 0 30 0\n", false}, // not on a frame
        {"kind dv900\n", false},
        {"recorded 0 -12 0\n", false},
    };
    for (const auto& c : cases) {
        TestSupport::WriteFile(dir / "t", head + c.body);
        std::string error;
        EXPECT_EQ(LoadTape(dir / "t", &error) != nullptr, c.ok) << c.body << error;
    }
    // Here the first line is wrong, and the caller asks for no error text by passing null.
    TestSupport::WriteFile(dir / "t", "tape 1\n");
    EXPECT_FALSE(LoadTape(dir / "t", nullptr));
}

// A two-minute PAL tape from ffmpeg DV: three recordings and blank tape.
TEST(SimTapeTool, AMadeTapePlaysBackTheMediaBytesOnTheVirtualClock)
{
    // Builds the source with ffmpeg and the tape with the tool; a nonzero exit of either makes the
    // lambda return false. 120 s at 25 frames a second are 3000 frames, which three recordings
    // share as 1000 each.
    const std::string folder = TestSupport::RunFixture("simtape-pal-2min", [](const std::string& at) {
        return TestSupport::Run("ffmpeg -nostdin -y -hide_banner -loglevel error -f lavfi -i "
                                "testsrc=size=720x576:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000 "
                                "-t 120 -ac 2 -target pal-dv '" +
                                at + "/source.dv'") == 0 &&
            TestSupport::Run(std::string(DISCARO_SIMTAPE) + " make '" + at + "/tape' '" + at +
                             "/source.dv' --recordings 3 --blank-end 4") == 0;
    });
    ASSERT_FALSE(folder.empty());
    std::string error;
    auto tape = LoadTape(folder + "/tape", &error);
    ASSERT_TRUE(tape) << error;
    // Three recordings and the blank at the end.
    ASSERT_EQ(tape->stretches.size(), 4u);
    EXPECT_EQ(tape->stretches[1].startAtn, 1000u * 12u);
    EXPECT_EQ(tape->stretches[3].endAtn - tape->stretches[3].startAtn, 100u * 12u) << "four seconds of blank";

    TestSupport::TempDir dir;
    VirtualTime virtualTime;
    auto deck = std::make_shared<SimTapeDeck>(Camera(), Quick());
    deck->Insert(tape);
    Ptr<IBaseFilter> sink;
    ASSERT_EQ(CreateCountingSink(sink.Out()), S_OK);
    Ptr<IFileSinkFilter> file;
    sink->QueryInterface(IID_IFileSinkFilter, file.OutVoid());
    const std::string out = dir / "out.dv";
    // Widens the path one char at a time, which is right only for ASCII paths.
    const std::u16string out16(out.begin(), out.end());
    // The counting sink also writes what it receives to this file, and the name is set before the
    // graph runs so that the file has the first frame too.
    ASSERT_EQ(file->SetFileName(out16.c_str(), nullptr), S_OK);
    Ptr<IGraphBuilder> graph;
    ASSERT_EQ(BuildCaptureGraph(deck, sink.Get(), graph.Out()), S_OK);
    Ptr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, control.OutVoid());
    ASSERT_SUCCEEDED(control->Run());
    const std::uint64_t start = Clock::Now();
    deck->SetMode(ED_MODE_PLAY);
    ASSERT_TRUE(deck->WaitForMode(ED_MODE_PLAY, 1000));
    ASSERT_TRUE(deck->WaitForMode(ED_MODE_STOP, 200000));
    EXPECT_EQ(Clock::Now() - start, 100u + 3100u * 40u) << "two minutes and the blank, at play speed";
    control->Stop();
    Ptr<ICountingSink> counts;
    sink->QueryInterface(IID_ICountingSink, counts.OutVoid());
    SinkCounters c;
    counts->GetCounters(&c);
    // The 100 blank frames took tape time but gave no samples, so 3000 arrive and the file can be
    // compared byte for byte with the media.
    EXPECT_EQ(c.samples, 3000);
    EXPECT_EQ(c.bytes, 3000LL * 144000);
    EXPECT_EQ(TestSupport::Run("cmp -s '" + out + "' '" + tape->media.string() + "'"), 0);
}

// A camcorder transport stream: whole frame periods, a cassette memory that
// names the recordings, the stream type on the capture pin.
TEST(SimTapeTool, ATransportStreamTapeHasItsMemoryAndPlaysBack)
{
    TestSupport::TempDir dir;
    TsMaker::Segment segment;
    segment.videoEs = EsFixtures::Video(720, 480, "4:3", 2.0);
    segment.audioEs = EsFixtures::Audio(48000, 2, 2.0);
    ASSERT_FALSE(segment.videoEs.empty());
    const TsMaker::Made made = TsMaker::MakeStream({segment, segment});
    TestSupport::WriteFile(dir / "source.ts", std::string(made.bytes.begin(), made.bytes.end()));
    ASSERT_EQ(TestSupport::Run(std::string(DISCARO_SIMTAPE) + " make '" + (dir / "tape") + "' '" + (dir / "source.ts") +
                               "' --recordings 2 --blank-end 1"),
              0);
    std::string error;
    auto tape = LoadTape(dir / "tape", &error);
    ASSERT_TRUE(tape) << error;
    EXPECT_EQ(tape->kind, StreamKind::Ts525);
    // A frame period holds whole packets of 188 bytes, so a cut between periods never splits a
    // packet.
    EXPECT_EQ(tape->frameBytes % 188, 0u);
    // The tape keeps whole frame periods only. The integer division rounds down, so a partial
    // period at the end of the source is left out.
    EXPECT_EQ(std::filesystem::file_size(tape->media), made.bytes.size() / tape->frameBytes * tape->frameBytes);
    // Header packs 20 to 24, then one recording pack per stretch.
    const auto& m = tape->memory;
    // Packs are 16 bytes long, so pack 20 begins at 320, and the checks go on in steps of 16 up to
    // pack 24 at 384.
    EXPECT_EQ(m[320], 4);
    EXPECT_EQ(m[336], 5);
    EXPECT_EQ(m[352], 6);
    EXPECT_EQ(m[368], 7);
    EXPECT_EQ(m[384], 8);
    // Byte 8 of pack 22, which begins at 352.
    EXPECT_EQ(m[360], 2) << "the last recording number";
    // The recording packs start at 448, which is pack 28. Bytes 1 to 3 hold the start and bytes 4
    // to 6 the end, each as 24 bits with the low byte first: 0x58 0x02 0x00 would be ATN 600.
    for (int r = 0; r < 2; ++r) {
        const BYTE* p = &m[448 + 16 * r];
        ASSERT_EQ(p[0], 0x11);
        EXPECT_EQ(p[1] | p[2] << 8 | p[3] << 16, static_cast<int>(tape->stretches[r].startAtn));
        EXPECT_EQ(p[4] | p[5] << 8 | p[6] << 16, static_cast<int>(tape->stretches[r].endAtn));
        EXPECT_EQ(p[9], r == 0 ? 0 : 10) << "ten minutes apart";
    }

    VirtualTime virtualTime;
    // The camera's system is set to the kind of the tape, since the test reads the output signal
    // and the pin's media type from this deck.
    auto deck = std::make_shared<SimTapeDeck>(Camera(StreamKind::Ts525), Quick());
    deck->Insert(tape);
    LONG signal = 0;
    EXPECT_EQ(deck->GetBasicParameter(ED_TRANSBASIC_OUTPUT_SIGNAL, &signal), S_OK);
    EXPECT_EQ(signal, ED_TRANSBASIC_SIGNAL_2500_60_MPEG);
    Ptr<IBaseFilter> sink;
    ASSERT_EQ(CreateCountingSink(sink.Out()), S_OK);
    Ptr<IFileSinkFilter> file;
    sink->QueryInterface(IID_IFileSinkFilter, file.OutVoid());
    const std::string out = dir / "out.ts";
    const std::u16string out16(out.begin(), out.end());
    ASSERT_EQ(file->SetFileName(out16.c_str(), nullptr), S_OK);
    Ptr<IGraphBuilder> graph;
    ASSERT_EQ(BuildCaptureGraph(deck, sink.Get(), graph.Out()), S_OK);
    Ptr<IBaseFilter> filter;
    graph->FindFilterByName(u"Tape", filter.Out());
    Ptr<IPin> capture;
    filter->FindPin(u"Capture", capture.Out());
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(capture->ConnectionMediaType(&type), S_OK);
    EXPECT_EQ(type.majortype, MEDIATYPE_Stream);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_MPEG2_TRANSPORT);
    // ConnectionMediaType hands the caller its own copy of the format block, which has to be freed
    // with the COM allocator.
    CoTaskMemFree(type.pbFormat);
    Ptr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, control.OutVoid());
    ASSERT_SUCCEEDED(control->Run());
    deck->SetMode(ED_MODE_PLAY);
    ASSERT_TRUE(deck->WaitForMode(ED_MODE_PLAY, 1000));
    ASSERT_TRUE(deck->WaitForMode(ED_MODE_STOP, 100000));
    control->Stop();
    EXPECT_EQ(TestSupport::Run("cmp -s '" + out + "' '" + tape->media.string() + "'"), 0);
}
