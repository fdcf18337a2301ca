// The packet, section and PES readers on hand-made packets.
#include "TsReaders/TsReaders.h"
#include "TsReaders/testing/TsBuild.h"

#include <gtest/gtest.h>

using namespace TsBuild;

namespace {

// The header's payload and private data pointers lead into packet, so a caller that follows them
// must keep the packet alive; a temporary will do when only values such as pid are read.
TsPacketHeader Parse(const Bytes& packet)
{
    TsPacketHeader h;
    TsCursor c;
    c.Set(packet.data());
    ParsePacketHeader(h, c);
    return h;
}

// A refused packet shows as valid 0 together with PID 0x1FFF, the null packet's PID, so the PID
// alone does not tell the two apart. Each row changes as little as possible from a good packet,
// which ties the outcome to that change.
TEST(TsPacketHeader, AcceptsAndRejectsAsTabled)
{
    struct Case {
        const char* what;
        Packet packet;
        std::uint32_t valid, pid;
    };
    // Starts from a packet with PID 0x100 and a payload, which the first row shows to be accepted,
    // and applies one row's change.
    auto with = [](auto change) {
        Packet p;
        p.pid = 0x100;
        change(p);
        return p;
    };
    // The adaptation lengths test the border: 183 without payload ends exactly at byte 188, while
    // 184 runs one byte over. Scrambling is refused on PIDs 0 and 1 but accepted on 0x100.
    const Case cases[] = {
        {"plain payload", with([](Packet&) {}), 1, 0x100},
        {"transport error", with([](Packet& p) { p.transportError = true; }), 0, 0x1FFF},
        {"null with start", with([](Packet& p) { p.pid = 0x1FFF, p.start = true; }), 0, 0x1FFF},
        {"null with adaptation", with([](Packet& p) { p.pid = 0x1FFF, p.adaptationLength = 0; }), 0, 0x1FFF},
        {"null payload only is read, not valid", with([](Packet& p) { p.pid = 0x1FFF; }), 0, 0x1FFF},
        {"no adaptation and no payload", with([](Packet& p) { p.payloadPresent = false; }), 0, 0x1FFF},
        {"scrambled PAT", with([](Packet& p) { p.pid = 0, p.scrambling = 2; }), 0, 0x1FFF},
        {"scrambled CAT", with([](Packet& p) { p.pid = 1, p.scrambling = 1; }), 0, 0x1FFF},
        {"scrambled elsewhere is read", with([](Packet& p) { p.scrambling = 3; }), 1, 0x100},
        {"adaptation length 183 without payload",
         with([](Packet& p) { p.adaptationLength = 183, p.payloadPresent = false; }), 1, 0x100},
        {"adaptation length 184 is refused", with([](Packet& p) { p.adaptationLength = 184; }), 0, 0x1FFF},
        {"adaptation length 255 is refused",
         with([](Packet& p) { p.adaptationLength = 255, p.payloadPresent = false; }), 0, 0x1FFF},
    };
    for (const Case& c : cases) {
        const TsPacketHeader h = Parse(Make(c.packet));
        EXPECT_EQ(h.valid, c.valid) << c.what;
        EXPECT_EQ(h.pid, c.pid) << c.what;
    }
}

// Checks where the payload begins and how the 33-bit PCR base is split into its top bit and a
// 32-bit rest.
TEST(TsPacketHeader, PayloadFollowsTheAdaptationFieldAndTheCursorMovesPastIt)
{
    Packet p;
    p.pid = 0x44;
    // One flag byte and six PCR bytes use up the length of 7, so nothing is left for a private
    // data length although its flag is set; privateData must stay null.
    p.adaptationLength = 7;
    p.adaptationFlags = 0x10 | 0x02; // PCR and private data (which does not fit: not read)
    // PCR base 0x1'2345'6789 with extension 0x155.
    p.adaptationBody = {0x91, 0xA2, 0xB3, 0xC4, 0xFF, 0x55};
    p.payload = {0xAB};
    const Bytes packet = Make(p);
    TsPacketHeader h;
    TsCursor c;
    c.Set(packet.data());
    ParsePacketHeader(h, c);
    // The payload starts at 4 + 1 + 7 = 12, which leaves 188 - 12 = 176 bytes, padding included.
    EXPECT_EQ(h.payloadLength, 176u);
    ASSERT_NE(h.payload, nullptr);
    EXPECT_EQ(h.payload - packet.data(), 12);
    EXPECT_EQ(h.payload[0], 0xAB);
    EXPECT_EQ(c.current, packet.data() + 188);
    // The first four bytes are 0x91A2B3C4; doubled, with the top bit of 0xFF added, they give
    // 0x123456789. The lowest bit of 0xFF and 0x55 form the extension 0x155.
    EXPECT_EQ(h.pcrBaseBit32, 1u);
    EXPECT_EQ(h.pcrBase, 0x23456789u);
    EXPECT_EQ(h.pcrExtension, 0x155u);
    EXPECT_EQ(h.privateData, nullptr);
}

TEST(TsPacketHeader, PrivateDataIsPointedAt)
{
    Packet p;
    p.pid = 0x21;
    p.adaptationLength = 183;
    p.payloadPresent = false;
    p.adaptationFlags = 0x02;
    // Only the first private bytes are given; Make's fill of 0xFF supplies the rest of the 181.
    p.adaptationBody = {181, 0xFF, 0x01};
    const Bytes packet = Make(p);
    const TsPacketHeader h = Parse(packet);
    EXPECT_EQ(h.transportPrivateDataLength, 181u);
    ASSERT_NE(h.privateData, nullptr);
    // The data follows four header bytes, the field length, the flags and the private data length,
    // so it starts at offset 7 and ends with the packet.
    EXPECT_EQ(h.privateData - packet.data(), 7);
    EXPECT_EQ(h.payload, nullptr);
}

// The packet is acceptable apart from its first byte, so the sync check alone decides.
TEST(TsPacketHeader, APacketNotBeginningWithSyncIsRejected)
{
    Bytes packet = Make(Packet{});
    packet[0] = 0x46;
    EXPECT_EQ(Parse(packet).pid, 0x1FFFu);
}

// A PAT and a PMT fed packet by packet.
struct Feeder {
    unsigned counter = 0;
    TsPacketHeader header;
    // Kept as a member because header points into it; a local packet would be gone once Feed
    // returned.
    Bytes packet;
    void Feed(PsiSection& section, unsigned pid, bool start, const Bytes& payload, int counterOverride = -1)
    {
        Packet p;
        p.pid = pid;
        p.start = start;
        // An override leaves the running counter where it was, so automatic numbering resumes as
        // if that packet had not been sent.
        p.counter = counterOverride >= 0 ? unsigned(counterOverride) : counter++ & 15;
        p.payload = payload;
        packet = Make(p);
        header = Parse(packet);
        section.Feed(header);
    }
};

// The section is 1 + 8 + 200 + 4 = 213 bytes long, so 184 go into the first packet and 29 into the
// second. It must be collected from packets with consecutive counters, and any gap means waiting
// for a new start.
TEST(PsiSection, APatOverTwoPacketsCompletesOnlyWithTheNextCounter)
{
    std::vector<Program> programs;
    for (unsigned i = 0; i < 50; ++i) programs.push_back({i + 1, 0x100 + i}); // 200 bytes of entries
    const Bytes section = PatBytes(programs);
    const Bytes first(section.begin(), section.begin() + 184);
    const Bytes second(section.begin() + 184, section.end());

    PatSection pat;
    Feeder f;
    f.Feed(pat, 0, true, first, 3);
    EXPECT_FALSE(pat.Parsed());
    f.Feed(pat, 0, false, second, 5); // a counter gap: dropped
    EXPECT_FALSE(pat.Parsed());
    // Counter 6 does follow 5, but the gap before it ended the collection, so being consecutive
    // again is not enough.
    f.Feed(pat, 0, false, second, 6); // no section begun any more: dropped
    EXPECT_FALSE(pat.Parsed());
    f.Feed(pat, 0, true, first, 7);
    f.Feed(pat, 0, true, first, 8); // a repeated start restarts the collection
    f.Feed(pat, 0, false, second, 9);
    ASSERT_TRUE(pat.Parsed());
    // All 50 entries survive the packet border, and the last PID is 0x100 + 49 = 0x131, which also
    // shows that the padding behind the CRC is not read as entries.
    EXPECT_EQ(pat.EntryCount(), 50u);
    EXPECT_EQ(pat.FirstProgramPid(), 0x100u);
    EXPECT_EQ(pat.Entries().back().pid, 0x131u);
    EXPECT_EQ(pat.Crc(), 0x12345678u);
}

// Program number 0 names the network PID and is no program. 0x1FFF stands for no program found,
// both before a section has arrived and after one that lists only the network, so Parsed is needed
// to tell these cases apart.
TEST(PsiSection, FirstProgramPidSkipsTheNetworkEntry)
{
    PatSection pat;
    EXPECT_EQ(pat.FirstProgramPid(), 0x1FFFu);
    Feeder f;
    f.Feed(pat, 0, true, PatBytes({{0, 0x10}, {7, 0x1F0}}));
    EXPECT_EQ(pat.FirstProgramPid(), 0x1F0u);
    PatSection networkOnly;
    f.Feed(networkOnly, 0, true, PatBytes({{0, 0x10}}));
    EXPECT_TRUE(networkOnly.Parsed());
    EXPECT_EQ(networkOnly.FirstProgramPid(), 0x1FFFu);
}

// Each section names a different video PID, so the PID reported shows which section is in force.
TEST(PsiSection, APmtIsReplacedOnlyByANewCurrentVersion)
{
    PmtSection pmt;
    Feeder f;
    f.Feed(pmt, 0x100, true, PmtBytes(1, 0x1001, {}, {{2, 0x1011}, {3, 0x1100}}, 4));
    ASSERT_TRUE(pmt.Parsed());
    EXPECT_EQ(pmt.FirstPidOfTypes({1, 2}), 0x1011u);
    f.Feed(pmt, 0x100, true, PmtBytes(1, 0x1001, {}, {{2, 0x1012}}, 4));
    EXPECT_EQ(pmt.FirstPidOfTypes({1, 2}), 0x1011u) << "same version";
    // A section announced as next must not leave its version behind either: the current one that
    // follows has the same version 5 and still has to be accepted.
    f.Feed(pmt, 0x100, true, PmtBytes(1, 0x1001, {}, {{2, 0x1013}}, 5, false));
    EXPECT_EQ(pmt.FirstPidOfTypes({1, 2}), 0x1011u) << "next, not current";
    f.Feed(pmt, 0x100, true, PmtBytes(1, 0x1001, {}, {{2, 0x1014}}, 5, true));
    EXPECT_EQ(pmt.FirstPidOfTypes({1, 2}), 0x1014u);
    // The replacement lists one stream where the first PMT had two, so old entries must be cleared
    // and not merged.
    EXPECT_EQ(pmt.EntryCount(), 1u);
    EXPECT_EQ(pmt.Version(), 5u);
}

TEST(PsiSection, PmtListsTypesPidsAndProgramDescriptors)
{
    PmtSection pmt;
    Feeder f;
    // Another descriptor comes first, so the search has to step over it by its length (2 + 2
    // bytes) to reach tag 5.
    Bytes descriptors{0x0A, 0x02, 0x01, 0x02};
    const Bytes tspx = TspxDescriptor(0x81);
    descriptors.insert(descriptors.end(), tspx.begin(), tspx.end());
    f.Feed(pmt, 0x100, true, PmtBytes(9, 0x1001, descriptors, {{0xA0, 0x1200}, {3, 0x1100}, {2, 0x1011}}));
    ASSERT_TRUE(pmt.Parsed());
    EXPECT_EQ(pmt.ProgramNumber(), 9u);
    EXPECT_EQ(pmt.PcrPid(), 0x1001u);
    EXPECT_EQ(pmt.FirstPidOfTypes({3, 4, 15}), 0x1100u);
    EXPECT_EQ(pmt.FirstPidOfTypes({0xA0}), 0x1200u);
    EXPECT_EQ(pmt.FirstPidOfTypes({0x1B}), 0x1FFFu);
    // Entries keep the order of the PMT, so index 2 is the video stream listed last; an index past
    // the end gives PID 0x1FFF.
    EXPECT_EQ(pmt.TypeAt(2), 2u);
    EXPECT_EQ(pmt.PidAt(2), 0x1011u);
    EXPECT_EQ(pmt.PidAt(3), 0x1FFFu);
    const std::uint8_t* d = pmt.FindProgramDescriptor(5);
    // The pointer is to the tag byte: the length is at 1, the four letters at 2 and the flag byte
    // at 6.
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 2), 4), "TSPX");
    EXPECT_EQ(d[6], 0x81);
    EXPECT_EQ(pmt.FindProgramDescriptor(0x48), nullptr);
}

// Neither packet may lead to a parsed PAT, although both carry the bytes of a complete one.
TEST(PsiSection, BrokenSectionsAreDropped)
{
    {
        // A pointer_field past the payload.
        PatSection pat;
        Feeder f;
        Bytes s = PatBytes({{1, 0x100}});
        // The payload is 184 bytes long, so a pointer of 190 puts the section start outside it.
        s[0] = 190;
        f.Feed(pat, 0, true, s);
        EXPECT_FALSE(pat.Parsed());
    }
    {
        // A continuation before any section start, carrying a whole PAT's bytes.
        PatSection pat;
        Feeder f;
        f.Feed(pat, 0, false, PatBytes({{1, 0x100}}));
        EXPECT_FALSE(pat.Parsed());
    }
}

// With PES_packet_length 0 there is no limit, and the bytes are counted until another start
// arrives.
TEST(PesState, AVideoPesOfLengthZeroTakesEveryPayloadByteUntilTheNextStart)
{
    PesState pes;
    Bytes video = SequenceHeader(720, 480);
    const Bytes start = Plain(0x1011, true, 0, PesStart(0xE0, 90000, video));
    TsPacketHeader h = Parse(start);
    pes.Take(h);
    EXPECT_EQ(pes.headerInPacket, 1u);
    EXPECT_EQ(pes.sequenceHeader, 1u);
    // The PES header takes 9 + 5 bytes. The remaining 170 are the 22 bytes of sequence header and
    // extension and 148 bytes of padding, which the reader cannot tell from data.
    EXPECT_EQ(pes.dataLength, 184u - 14u);
    EXPECT_EQ(pes.Pts(), 90000u);
    for (unsigned cc = 1; cc < 4; ++cc) {
        const Bytes next = Plain(0x1011, false, cc, Bytes(184, 0x11));
        h = Parse(next);
        pes.Take(h);
        EXPECT_EQ(pes.headerInPacket, 0u);
        EXPECT_EQ(pes.dataLength, 184u);
    }
    // bytesTaken adds up over the packets (170 + 552 = 722), while dataLength describes only the
    // latest one.
    EXPECT_EQ(pes.bytesTaken, 170u + 3 * 184u);
}

// A repeated counter drops one packet and the PES goes on; a skipped counter ends the PES, and
// nothing more is taken until a new start.
TEST(PesState, ContinuityRepeatsAreIgnoredAndGapsAbandonThePes)
{
    PesState pes;
    // The packets are temporaries, so only the byte count is handed back, not a pointer into them.
    auto take = [&](const Bytes& b) {
        const TsPacketHeader h = Parse(b);
        pes.Take(h);
        return pes.dataLength;
    };
    take(Plain(0x1100, true, 4, PesStart(0xC0, 1234, Bytes(100, 1))));
    EXPECT_EQ(take(Plain(0x1100, false, 5, Bytes(184, 2))), 184u);
    EXPECT_EQ(take(Plain(0x1100, false, 5, Bytes(184, 2))), 0u);
    EXPECT_EQ(pes.discontinuity, 1u);
    // Counter 6 is measured against the 5 already accepted, so the repeat in between has not
    // disturbed the sequence.
    EXPECT_EQ(take(Plain(0x1100, false, 6, Bytes(184, 2))), 184u);
    EXPECT_EQ(pes.discontinuity, 0u);
    EXPECT_EQ(take(Plain(0x1100, false, 9, Bytes(184, 2))), 0u);
    EXPECT_EQ(pes.startCodePrefix, 0u) << "the PES in progress is abandoned";
    // Counter 10 follows 9 without a gap, yet it gives no bytes because no PES is open.
    EXPECT_EQ(take(Plain(0x1100, false, 10, Bytes(184, 2))), 0u);
}

TEST(PesState, PesPacketLengthLimitsTheBytesAndPaddingCarriesNone)
{
    PesState pes;
    // 20 bytes of data behind a PTS header: PES_packet_length = 3 + 5 + 20.
    const Bytes a = Plain(0x1100, true, 0, PesStart(0xC0, 0, Bytes(20, 7), 28));
    pes.Take(Parse(a));
    EXPECT_EQ(pes.dataLength, 28u) << "limited by PES_packet_length less bytes taken";
    // Stream id 0xBE is a padding stream. The same PesState is used again, so the pointer and
    // length left by the audio packet must be cleared.
    const Bytes pad = Plain(0x1100, true, 0, Bytes{0, 0, 1, 0xBE, 0, 20});
    pes.Take(Parse(pad));
    EXPECT_EQ(pes.data, nullptr);
    EXPECT_EQ(pes.dataLength, 0u);
}

// Covers the five time stamp bytes alone first, then whole PES starts, where the caller states the
// total size it expects.
TEST(PesTimeStamps, DecodeAndInspect)
{
    struct Case {
        Bytes bytes;
        int ok;
        std::uint64_t pts;
    };
    // The good rows include the largest 33-bit value and the prefix 0x30 as well as 0x20. The
    // refused ones have a wrong first byte, or a marker bit of 0 in the third or the fifth byte.
    const Case cases[] = {
        {PtsBytes(0), 1, 0},
        {PtsBytes(0x1FFFFFFFFull), 1, 0x1FFFFFFFFull},
        {PtsBytes(0x123456789ull, 0x30), 1, 0x123456789ull},
        {{0x10, 0, 1, 0, 1}, 0, 0},
        {{0x21, 0, 0, 0, 1}, 0, 0},
        {{0x21, 0, 1, 0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        std::uint64_t pts = 7;
        EXPECT_EQ(DecodePts(c.bytes.data(), pts), c.ok);
        // For refused bytes only the return value is checked; what happens to pts is left open.
        if (c.ok) {
            EXPECT_EQ(pts, c.pts);
        }
    }

    Bytes good = PesStart(0xC0, 4500, Bytes(30, 0), 3 + 5 + 30);
    PesStartInfo info;
    // The header's length field says 38, and with the six bytes up to and including that field the
    // total is 44. Success returns this total; a stated size of 45, one of 5 (shorter than those
    // six bytes) or a null pointer returns 0.
    EXPECT_EQ(InspectPesStart(good.data(), 184, 6 + 3 + 5 + 30, info), 44u);
    EXPECT_EQ(info.dataOffset, 14u);
    EXPECT_TRUE(info.ptsPresent);
    EXPECT_EQ(info.pts, 4500u);
    EXPECT_EQ(InspectPesStart(good.data(), 184, 45, info), 0u) << "length disagrees";
    EXPECT_EQ(InspectPesStart(good.data(), 184, 5, info), 0u);
    EXPECT_EQ(InspectPesStart(nullptr, 184, 44, info), 0u);
    Bytes badMarker = good;
    // The PTS occupies bytes 9 to 13, so this clears its last marker bit. The result is 4,
    // distinct from the 0 given for a size that disagrees.
    badMarker[13] &= 0xFE;
    EXPECT_EQ(InspectPesStart(badMarker.data(), 184, 44, info), 4u);
    // The PES state reads the same header as having no PTS.
    PesState pes;
    pes.Take(Parse(Plain(0x1100, true, 0, badMarker)));
    EXPECT_FALSE(pes.HasPts());
    // Stream id 0xBF has no flags or time stamps behind its length, so the data begins at offset 6
    // and the total is 6 + 10 = 16. The same bytes with id 0xBB are refused.
    Bytes stream = {0, 0, 1, 0xBF, 0, 10};
    EXPECT_EQ(InspectPesStart(stream.data(), 184, 16, info), 16u);
    EXPECT_EQ(info.dataOffset, 6u);
    stream[3] = 0xBB;
    EXPECT_EQ(InspectPesStart(stream.data(), 184, 16, info), 0u);
}

} // namespace
