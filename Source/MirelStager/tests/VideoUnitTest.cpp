// The MPEG video syntax units: where each structure ends, what it decodes,
// and the texts of the trace.
#include <gtest/gtest.h>

#include "MirelStager/MpegVideoUnits.h"
#include "PrepackTestSupport.h"

using namespace MirelStager;
using PrepackTest::Bytes;

namespace {

// Feeds bytes until the unit ends; answers how many it took (-1: it did not end).
std::int32_t FeedUntilEnd(CBaseUnit& unit, const Bytes& bytes)
{
    // Stops at the first kFeedLast, so bytes after the end are never fed; callers may pass more
    // than the structure needs.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (unit.Feed(bytes[i]) == kFeedLast) return static_cast<std::int32_t>(i + 1);
    return -1;
}

Bytes Padded(Bytes bytes, std::size_t size)
{
    // The filler is all ones, so a flag or length that a unit reads from the padding comes out
    // set. A test that wants such a flag clear must overwrite that byte.
    bytes.resize(size, 0xFF);
    return bytes;
}

} // namespace

TEST(PrepackVideoUnits, SequenceHeaderEndsAfterItsMatrices)
{
    struct Case {
        std::uint8_t byte7; // bit 1 intra, bit 0 non-intra (without intra)
        std::uint8_t byte71; // bit 0 non-intra after an intra matrix
        std::int32_t length;
    };
    // The header is 8 bytes and a matrix adds 64. An intra matrix starts at bit 0 of byte 7 and
    // ends at bit 1 of byte 71, which leaves bit 0 of byte 71 as the non-intra flag: 8, 8 + 64 =
    // 72, 72 + 64 = 136.
    const Case cases[] = {{0x00, 0x00, 8}, {0x02, 0x00, 72}, {0x01, 0x00, 72}, {0x02, 0x01, 136}};
    for (const Case& c : cases) {
        CSequenceHeaderUnit unit;
        Bytes bytes = {0x2D, 0x02, 0x40, 0x23, 0x00, 0x00, 0x00, c.byte7};
        bytes = Padded(bytes, 200);
        // Replaces the 0xFF of the padding, whose set bit 0 would announce a second matrix in the
        // intra case.
        bytes[71] = c.byte71;
        EXPECT_EQ(c.length, FeedUntilEnd(unit, bytes)) << int(c.byte7) << "/" << int(c.byte71);
        EXPECT_EQ(kFeedInactive, unit.Feed(0)) << "a second header is not read";
    }
}

TEST(PrepackVideoUnits, SequenceHeaderValues)
{
    CSequenceHeaderUnit unit;
    // 720 x 576, aspect 2, rate 3, bit_rate_value 15000, vbv 112, no matrices.
    const std::uint32_t rate = 15000, vbv = 112;
    // The 18 bits of the rate span three bytes: 15000 gives 0x0E, 0xA6 and two zero bits. Byte 6
    // then takes the marker bit 0x20 and the top of vbv (112 >> 5 = 3), making 0x23; byte 7 is
    // 0x80, its three low flag bits clear, so the header ends there.
    Bytes bytes = {0x2D,
                   0x02,
                   0x40,
                   0x23,
                   static_cast<std::uint8_t>(rate >> 10),
                   static_cast<std::uint8_t>(rate >> 2),
                   static_cast<std::uint8_t>(((rate & 3) << 6) | 0x20 | (vbv >> 5)),
                   static_cast<std::uint8_t>((vbv & 0x1F) << 3)};
    ASSERT_EQ(8, FeedUntilEnd(unit, bytes));
    EXPECT_EQ(720u, unit.horizontalSize);
    EXPECT_EQ(576u, unit.verticalSize);
    EXPECT_EQ(2u, unit.aspectCode);
    EXPECT_EQ(3u, unit.frameRateCode);
    EXPECT_EQ(rate, unit.bitRateValue);
    EXPECT_EQ(vbv, unit.vbvBufferSize);
    unit.descriptionMode = 1;
    // The text shows meanings, not codes: aspect code 2 prints as 3/4 and rate code 3 as 25, while
    // the bit rate stays the raw 15000.
    EXPECT_EQ("B3 UNIT: 720 576 3/4   25     15000 112 CP no  IM no  nIM no \n", unit.Describe());
    unit.descriptionMode = 0;
    EXPECT_EQ("", unit.Describe());
}

TEST(PrepackVideoUnits, AspectAndFrameRateCodes)
{
    struct Case {
        bool mpeg1;
        std::uint8_t byte3;
        std::uint32_t aspect, rate;
    };
    // The high nibble of byte3 is the aspect, the low one the frame rate. Both fields use 9 for a
    // reserved code.
    const Case cases[] = {
        {true, 0xC3, 6, 3}, // MPEG-1 pel aspect 12: ITU-R 601 525 lines
        {true, 0x13, 9, 3}, // MPEG-1 code 1: reserved
        {true, 0x33, 7, 3},  {false, 0x3F, 3, 9}, // frame rate 15: reserved
        {false, 0x58, 9, 8}, // MPEG-2 aspect 5: reserved
    };
    for (const Case& c : cases) {
        CSequenceHeaderUnit unit;
        // Set before the bytes go in because the same nibble reads differently: aspect 3 becomes 7
        // with mpeg1 and stays 3 without it.
        unit.mpeg1 = c.mpeg1;
        FeedUntilEnd(unit, {0x16, 0x00, 0xF0, c.byte3, 0, 0, 0x20, 0x00});
        EXPECT_EQ(c.aspect, unit.aspectCode) << int(c.byte3);
        EXPECT_EQ(c.rate, unit.frameRateCode) << int(c.byte3);
    }
}

TEST(PrepackVideoUnits, ExtensionLengths)
{
    struct Case {
        const char* what;
        CBaseUnit* unit;
        Bytes bytes;
        std::int32_t length;
    };
    // One object for each case: an ended unit takes no more bytes, and the decoded fields are
    // checked after the loop. The table only points at these objects.
    CSequenceDisplayExtensionUnit displayWithColour, displayPlain;
    CQuantMatrixExtensionUnit quantNone, quantTwo;
    CCopyrightExtensionUnit copyright;
    CPictureCodingExtensionUnit codingPlain, codingComposite;
    CGroupOfPicturesUnit gop;
    CSequenceExtensionUnit sequence;
    Bytes quantTwoBytes = Padded({0x38}, 300);
    // The intra matrix starts at bit 2 of byte 0 and ends at bit 3 of byte 64, so bit 2 of that
    // byte is the next load flag. The second matrix ends at bit 2 of byte 128 in the same way,
    // with the two chroma flags below it; the unit therefore ends after 129 bytes.
    quantTwoBytes[64] = 0x04; // non-intra loaded
    quantTwoBytes[128] = 0x00; // chroma intra not
    Case cases[] = {
        {"sequence display 0x2B", &displayWithColour, Padded({0x2B}, 20), 8},
        {"sequence display without colour", &displayPlain, Padded({0x24}, 20), 5},
        {"quant matrix without intra", &quantNone, Padded({0x30}, 20), 1},
        {"quant matrix intra and non-intra", &quantTwo, quantTwoBytes, 129},
        {"copyright", &copyright, Padded({0x40}, 20), 11},
        {"picture coding plain", &codingPlain, {0x8F, 0xFF, 0xF3, 0x41, 0x80, 0, 0}, 5},
        {"picture coding composite", &codingComposite, {0x8F, 0xFF, 0xF3, 0x41, 0xC0, 0, 0, 0}, 7},
        {"GOP header", &gop, {0x00, 0x08, 0x00, 0x40, 0}, 4},
        {"sequence extension", &sequence, {0x14, 0x8A, 0x00, 0x01, 0x00, 0x00, 0x00}, 6},
    };
    for (Case& c : cases) EXPECT_EQ(c.length, FeedUntilEnd(*c.unit, c.bytes)) << c.what;
    EXPECT_EQ(5u, displayWithColour.videoFormat);
    EXPECT_TRUE(displayWithColour.colourDescription);
    EXPECT_FALSE(quantNone.loadNonIntra || quantNone.loadChromaIntra || quantNone.loadChromaNonIntra);
    EXPECT_TRUE(quantTwo.loadIntra && quantTwo.loadNonIntra);
    EXPECT_FALSE(quantTwo.loadChromaIntra || quantTwo.loadChromaNonIntra);
    EXPECT_EQ(3u, codingPlain.pictureStructure);
    EXPECT_TRUE(codingPlain.repeatFirstField == false && codingPlain.topFieldFirst == false);
    EXPECT_TRUE(gop.closedGop);
    EXPECT_EQ(4u, sequence.profile);
    // The level bits in 0x8A are 8 (1000), yet 3 is expected: the field holds a translated code,
    // not the raw bits.
    EXPECT_EQ(3u, sequence.level);
    EXPECT_EQ(1u, sequence.chromaFormat);
}

TEST(PrepackVideoUnits, PictureDisplayExtensionNeedsItsContext)
{
    CPictureDisplayExtensionUnit unit;
    // Until the context flags are set, a byte is answered with kFeedNoContext and does not end the
    // unit, however many come.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(kFeedNoContext, unit.Feed(0x70));
    EXPECT_TRUE(unit.IsActive());

    struct Case {
        bool progressive, repeat, topFirst, field;
        std::int32_t length;
    };
    // The length follows from the number of centre offsets, 34 bits each after the 4-bit id: one
    // is 38 bits (5 bytes), two 72 (9), three 106 (14). A progressive sequence has one without
    // repeat, else two, or three with topFirst; otherwise a field picture has one, and a frame
    // two, or three with repeat.
    const Case cases[] = {
        {true, true, true, false, 14},  {true, true, false, false, 9},   {true, false, true, false, 5},
        {false, false, false, true, 5}, {false, true, false, false, 14}, {false, false, true, false, 9},
    };
    for (const Case& c : cases) {
        CPictureDisplayExtensionUnit context;
        // Context must be complete before the first byte, since the number of offsets depends on
        // it.
        context.sequenceExtensionSeen = context.pictureCodingExtensionSeen = true;
        context.progressiveSequence = c.progressive;
        context.repeatFirstField = c.repeat;
        context.topFieldFirst = c.topFirst;
        context.fieldPicture = c.field;
        EXPECT_EQ(c.length, FeedUntilEnd(context, Padded({0x70}, 20)));
    }
}

TEST(PrepackVideoUnits, PictureHeaderReportsItsTypeAtTheSecondByte)
{
    PrepackTest::RecordingSink sink;
    struct Case {
        Bytes bytes;
        std::vector<std::int32_t> results;
        bool noSoGood;
    };
    const Case cases[] = {
        // P picture: type 2 in bits 5-3 of byte 1.
        {{0x00, 0x50, 0x00, 0x00, 0x00}, {2, 23, 2, 2, 1}, false},
        {{0x00, 0x58, 0x00, 0x00, 0x00}, {2, 24, 2, 2, 1}, false},
        {{0x00, 0x58, 0x00, 0x00, 0x04}, {2, 24, 2, 2, 1}, true}, // B: extra_bit_picture is bit 2 of byte 4
        {{0x00, 0x48, 0x00, 0x04}, {2, 22, 2, 1}, true}, // I: bit 2 of byte 3
        {{0x00, 0x48, 0x00, 0x00}, {2, 22, 2, 1}, false},
    };
    for (const Case& c : cases) {
        // The sink outlives the cases, so a text left from an earlier one would be taken for this
        // one's.
        sink.debug.clear();
        CPictureHeaderUnit unit;
        std::vector<std::int32_t> results;
        for (std::uint8_t b : c.bytes) results.push_back(unit.Feed(b));
        EXPECT_EQ(c.results, results);
        EXPECT_EQ(c.noSoGood, !sink.debug.empty() && sink.debug[0] == "NO SO GOOD\n");
        // A set extra bit shows only in the debug text; the field is expected to stay false in
        // either case.
        EXPECT_FALSE(unit.extraBitPicture);
    }

    CPictureHeaderUnit intra;
    // temporal_reference 2, I, vbv_delay 65535.
    FeedUntilEnd(intra, {0x00, 0x8F, 0xFF, 0xF8});
    EXPECT_EQ(2u, intra.temporalReference);
    EXPECT_EQ(65535u, intra.vbvDelay);
    intra.descriptionMode = 1;
    EXPECT_EQ("00 UNIT: 002 I_FRAM 65535 EB no  \n", intra.Describe());
}

TEST(PrepackVideoUnits, UserDataReadsClosedCaptionMarkers)
{
    struct Case {
        const char* what;
        Bytes bytes;
        std::int32_t length;
        bool captions;
        bool aValue, aPending, bPending;
    };
    // The low six bits of byte 4 count the groups of three bytes: 0x81 gives 5 + 3 = 8, 0x80 ends
    // at 5. A header byte off the pattern ends the unit at once, at byte 1 or 3 here.
    const Case cases[] = {
        {"one group of set A", {0x43, 0x43, 0x01, 0xF8, 0x81, 0xFF, 0, 0, 0x99}, 8, true, true, false, true},
        {"not captions", {0x47, 0x41, 0x39, 0x34}, 1, false, false, true, true},
        {"no groups", {0x43, 0x43, 0x01, 0xF8, 0x80, 0x99}, 5, true, false, true, true},
        {"broken header", {0x43, 0x43, 0x02, 0xF8}, 3, false, false, true, true},
    };
    for (const Case& c : cases) {
        CUserDataUnit unit;
        unit.ArmFieldSets();
        EXPECT_EQ(c.length, FeedUntilEnd(unit, c.bytes)) << c.what;
        EXPECT_EQ(c.captions, unit.captions) << c.what;
        EXPECT_EQ(c.aPending, unit.setA.firstPending) << c.what;
        // A set still pending has met no marker, so there is no value to compare.
        if (!c.aPending) {
            EXPECT_EQ(c.aValue, unit.setA.value) << c.what;
        }
        EXPECT_EQ(c.bPending, unit.setB.firstPending) << c.what;
    }

    // A set whose markers disagree keeps 0.
    CUserDataUnit mismatch;
    mismatch.ArmFieldSets();
    // Four groups with markers FF, FF, FE, FF: the third must fall in set A beside the first for A
    // to disagree while B holds.
    FeedUntilEnd(mismatch, {0x43, 0x43, 0x01, 0xF8, 0x84, 0xFF, 0, 0, 0xFF, 0, 0, 0xFE, 0, 0, 0xFF, 0, 0});
    EXPECT_TRUE(mismatch.setB.value);
    EXPECT_FALSE(mismatch.setA.value);
    EXPECT_TRUE(mismatch.setA.mismatch);
}

TEST(PrepackVideoUnits, ExtensionIdsAndDiagnostics)
{
    PrepackTest::RecordingSink sink;
    struct Case {
        std::uint8_t byte;
        std::int32_t unit;
    };
    // The id is the high nibble. Id 0 answers 0, unlike the unsupported ids 5 and 10, which answer
    // -1.
    for (const Case c : {Case{0x14, 1}, Case{0x2B, 2}, Case{0x3F, 3}, Case{0x40, 4}, Case{0x70, 7}, Case{0x8F, 8},
                         Case{0x0F, 0}, Case{0x5F, -1}, Case{0xA0, -1}})
        EXPECT_EQ(c.unit, SelectExtensionUnit(c.byte)) << int(c.byte);

    CSequenceExtensionUnit wrong;
    // 0x24 carries id 2, while a sequence extension has id 1; the unit reports this on the first
    // byte.
    wrong.Feed(0x24);
    ASSERT_EQ(1u, sink.debug.size());
    EXPECT_EQ("ERROR 20", sink.debug[0]);

    // The raw copy holds the start code and every byte taken: the longest
    // caption block just fits.
    sink.debug.clear();
    CUserDataUnit data;
    data.ArmFieldSets();
    // 0xBF announces 63 groups, the most six bits can hold: 5 + 189 = 194 bytes fed, and 198 in
    // the raw copy with the 4 of the start code.
    Bytes many = {0x43, 0x43, 0x01, 0xF8, 0xBF};
    for (int g = 0; g < 63; ++g) many.insert(many.end(), {0xFF, 0, 0});
    EXPECT_EQ(4 + 3 * 63 + 1, FeedUntilEnd(data, many));
    EXPECT_EQ(198, data.RawLength());
    EXPECT_EQ(0xB2, data.Raw()[3]);
    EXPECT_TRUE(sink.debug.empty());
}

TEST(PrepackVideoUnits, LongTexts)
{
    CSequenceHeaderUnit header;
    FeedUntilEnd(header, {0x2D, 0x02, 0x40, 0x28, 0, 0, 0x20, 0});
    header.descriptionMode = 2;
    const std::string text = header.Describe();
    EXPECT_NE(std::string::npos, text.find("\tframe_rate_code : 60\tbit_rate_value : 0 400 bits per second\n"));
    EXPECT_EQ(0u, text.find("00 00 01 B3 Hex - sequence_header_code ISO/IEC 13818-2 pp. 26,40\n"));

    CQuantMatrixExtensionUnit quant;
    FeedUntilEnd(quant, {0x30});
    quant.descriptionMode = 2;
    const std::string quantText = quant.Describe();
    // The low nibble of 0x30 is clear, so all four load flags read "no"; 28 is the length of that
    // tail.
    EXPECT_EQ("IM no  nIM no IM no  nIM no ", quantText.substr(quantText.size() - 28));
}
