// The video index built by hand and by the scanner from hand-made streams:
// searches over GOPs and pictures, the pack plan's records, the attribute,
// bit-rate and time-code words, and the scanner's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "Base/testing/TempDir.h"
#include "MirelStager/MpegVideoScanner.h"
#include "MirelStager/VideoIndex.h"
#include "PrepackTestSupport.h"

using namespace MirelStager;
using PrepackTest::Bytes;
using PrepackTest::ErrorText;

namespace {

// Picture kinds for hand-built GOPs: I, P, B frame pictures; i, p field
// pictures (top field); R: an I frame repeating its first field.
struct PictureSpec {
    // Case matters in the picture letters: AddGop maps upper case to a frame picture and lower
    // case to a top field, so "IP" is two frames while "ip" is the two fields of one frame.
    char kind;
    std::uint32_t size = 100;
};

// Lays out one GOP from a string of picture letters in coded order. The pictures sit back to back
// from the offset, each size bytes long, with no header bytes between the GOP start and its first
// picture.
void AddGop(CVideoIPF& index, std::uint64_t offset, const std::string& pictures, std::uint32_t size = 100)
{
    index.AddGop(offset);
    index.SetSequenceHeaderFlag(true);
    std::uint64_t at = offset;
    for (char kind : pictures) {
        // The picture must be added before its setters run, since they take no picture number and
        // act on the one added last.
        index.AddPicture(at);
        const char upper = static_cast<char>(std::toupper(kind));
        index.SetPictureCodingType(upper == 'I' || upper == 'R' ? 1 : upper == 'P' ? 2 : 3);
        index.SetPictureStructure(std::islower(kind) ? 1 : 3);
        // Only a capital R repeats a field; such a picture is shown for three fields instead of
        // two.
        index.SetRepeatFirstField(kind == 'R');
        at += size;
    }
    // A picture gets its size from the start of whatever follows it. Nothing follows the last one
    // yet, so its end has to be given here.
    index.CloseLastPicture(at);
}

// GOPs of frame pictures with the given field counts.
void BuildFields(CVideoIPF& index, const std::vector<std::string>& gops)
{
    // The offset advances 100 bytes a picture, which must match the default size in AddGop or gaps
    // would appear between GOPs. For example {"IPP", "IBBP"} gives GOPs at 0 and 300 and an end at
    // 700.
    std::uint64_t offset = 0;
    for (const auto& gop : gops) {
        AddGop(index, offset, gop);
        offset += 100 * gop.size();
    }
    // The two results are dropped. The call is made for what it leaves in the index: the start
    // fields and the total that the tests then read through StartField and TotalFields.
    std::uint32_t fields = 0, pictures = 0;
    index.CountFields(fields, pictures);
}

} // namespace

// Frames are turned into fields by doubling before they are compared with the GOP starts. The
// three modes are 0 for the nearest start, 1 for the one at or before the frame and 2 for the one
// at or after it.
TEST(PrepackVideoIndex, NearestGopFrames)
{
    // GOP starts at fields 0, 24, 48; T = 72.
    CVideoIPF index;
    BuildFields(index, {"IPPPPPPPPPPP", "IPPPPPPPPPPP", "IPPPPPPPPPPP"});
    ASSERT_EQ(72u, index.TotalFields());
    struct Case {
        std::int32_t frame;
        // The order of these three is the order of the modes, as the loop below uses the mode as
        // an index into them.
        std::int32_t nearest, previous, next; // -1: fails
    };
    // Frame 6 is field 12, halfway between 0 and 24, and the tie goes to the earlier start; frame
    // 7 is field 14 and goes to 24, which is frame 12. Frame 30 is field 60: the end at 72 is no
    // GOP start, so the nearest is 48 and there is no next one. Frame 36 is field 72, the first
    // one outside.
    const Case cases[] = {
        {5, 0, 0, 12},    {6, 0, 0, 12},    {7, 12, 0, 12},   {12, 12, 12, 12},
        {30, 24, 24, -1}, {36, -1, -1, -1}, {-1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        const std::int32_t expected[3] = {c.nearest, c.previous, c.next};
        for (std::int32_t mode = 0; mode < 3; ++mode) {
            if (expected[mode] < 0)
                EXPECT_EQ(kUndefinedError, ErrorText([&] { index.GetNearestGopFrame(c.frame, mode); }))
                    << c.frame << "/" << mode;
            else
                EXPECT_EQ(expected[mode], index.GetNearestGopFrame(c.frame, mode)) << c.frame << "/" << mode;
        }
    }
    // Frame 5 is a good frame, so it is the mode 3 that is refused here.
    EXPECT_EQ(kUndefinedError, ErrorText([&] { index.GetNearestGopFrame(5, 3); }));
    EXPECT_EQ(kUndefinedError, ErrorText([&] { index.GetGopIndex(36); }));
    std::int64_t offset = 0;
    // A failed lookup still writes its output: the 0 set above becomes -1, so a caller that
    // catches the error does not go on with an old offset.
    EXPECT_EQ(kUndefinedError, ErrorText([&] { index.GetByteOffset(36, offset); }));
    EXPECT_EQ(-1, offset);
    // The last frame, fields 70 and 71, still belongs to the third GOP.
    EXPECT_EQ(2, index.GetGopIndex(35));
}

// A GOP that starts on an odd field starts in the middle of a frame. The plain search rounds such
// a start down to a frame, while the top-field search passes over it to the next even one.
TEST(PrepackVideoIndex, TopFieldBoundariesSkipOddOnes)
{
    // GOP starts at fields 0, 25, 50 (one repeated field in each GOP), T = 74.
    CVideoIPF index;
    // R gives 3 fields and the eleven P pictures give 22, so each of the first two GOPs has 25
    // fields and the third has 24.
    BuildFields(index, {"RPPPPPPPPPPP", "RPPPPPPPPPPP", "IPPPPPPPPPPP"});
    ASSERT_EQ(25u, index.StartField(1));
    ASSERT_EQ(50u, index.StartField(2));
    // Frame 13 is field 26, one field after the start at 25; halved, that start is reported as
    // frame 12.
    EXPECT_EQ(12, index.GetNearestGopFrame(13, 0));
    // With 25 left out, field 26 lies 26 fields after 0 and 24 before 50, so the nearest is 50,
    // which is frame 25.
    EXPECT_EQ(25, index.GetNearestGopFrameToTopField(13, 0));
    EXPECT_EQ(0, index.GetNearestGopFrameToTopField(13, 1));
    EXPECT_EQ(25, index.GetNearestGopFrameToTopField(13, 2));

    // An odd total: no even GOP end after the last even one.
    CVideoIPF odd;
    BuildFields(odd, {"IPPPPPPPPPPP", "RPPPPPPPPPPP"});
    ASSERT_EQ(49u, odd.TotalFields());
    // Frame 14 is field 28, between the even start 24 and the odd end 49. With no even boundary
    // ahead each mode fails, the backward one too, although 24 lies behind.
    for (std::int32_t mode = 0; mode < 3; ++mode)
        EXPECT_EQ("ChapterSet Error - Even field is not found.",
                  ErrorText([&] { odd.GetNearestGopFrameToTopField(14, mode); }));
    // Frame 3 is field 6, between the even starts 0 and 24, so the odd total further on does no
    // harm.
    EXPECT_EQ(0, odd.GetNearestGopFrameToTopField(3, 1));
}

TEST(PrepackVideoIndex, PictureWalkFollowsDisplayOrder)
{
    struct Case {
        const char* gop;
        std::vector<std::uint32_t> pictureAtField; // for field offsets 0, 1, 2, ...
    };
    // In "IBBPBB" the B pictures 1 and 2 are shown before picture 0, and 4 and 5 before picture 3.
    // With frame pictures each number appears twice; in "ipBB" the fields 0 and 1 appear once each
    // because they share a frame.
    const Case cases[] = {
        {"IBBPBB", {1, 1, 2, 2, 0, 0, 4, 4, 5, 5, 3, 3}},
        // I and P as the two fields of one frame, then two B frames.
        {"ipBB", {2, 2, 3, 3, 0, 1}},
        {"IPPP", {0, 0, 1, 1, 2, 2, 3, 3}},
    };
    for (const Case& c : cases) {
        CVideoIPF index;
        BuildFields(index, {c.gop});
        // The GOP starts at field 0, so the field number in the stream is also the offset within
        // the GOP.
        for (std::uint32_t field = 0; field < c.pictureAtField.size(); ++field)
            EXPECT_EQ(c.pictureAtField[field], index.LocateField(field, false, false).picture)
                << c.gop << " field " << field;
    }
    // A GOP that opens with B pictures has no anchor of its own for them to be shown before, and
    // the walk refuses it.
    CVideoIPF bad;
    BuildFields(bad, {"BBIP"});
    EXPECT_EQ(kUnsupportedFormat, ErrorText([&] { bad.LocateField(0, false, false); }));
}

// Unlike GetByteOffset, the safe variants accept a frame at or past the end and answer with a
// usable position. At the end exactly they step back to an anchor or to a GOP start; past it they
// give the end of the stream.
TEST(PrepackVideoIndex, SafeByteOffsetsAtAndBeyondTheEnd)
{
    CVideoIPF index;
    // T is 14 fields, so frame 7 is field 14, exactly the end, and frame 8 lies past it.
    BuildFields(index, {"IPP", "IBBP"}); // fields 0..5, 6..13; offsets 0, 300; end 700
    std::int64_t offset = 0;
    // The second GOP starts at 300 and its pictures at 300, 400, 500 and 600; the P at 600 is its
    // last anchor.
    index.GetSafeByteOffset(7, offset); // frame at T
    EXPECT_EQ(600, offset) << "start of the last GOP's final anchor";
    index.GetSafeByteOffset(8, offset);
    EXPECT_EQ(700, offset);
    // Counting in whole GOPs, the same frame steps back to the start of the last GOP rather than
    // to its last anchor.
    index.GetSafeByteOffsetGopUnit(7, offset);
    EXPECT_EQ(300, offset);
    index.GetSafeByteOffsetGopUnit(9, offset);
    EXPECT_EQ(700, offset);

    // A sequence end code is 4 bytes long, so one that closes a stream of 700 bytes starts at 696.
    index.SetSequenceEndPosition(696);
    index.GetSafeByteOffset(8, offset);
    EXPECT_EQ(696, offset) << "the sequence end code is left out";
    // A position 100 bytes before the end cannot be that of a closing 4-byte code. The call fails,
    // and again the output is set to -1.
    index.SetSequenceEndPosition(600);
    EXPECT_EQ(kInvalidShc, ErrorText([&] { index.GetSafeByteOffset(8, offset); }));
    EXPECT_EQ(-1, offset);
}

// SetNearestGop takes and returns fields, not frames, and leaves the cursor on the GOP it found;
// NextGop then moves on from there.
TEST(PrepackVideoIndex, GopCursor)
{
    CVideoIPF index;
    BuildFields(index, {"IPP", "IPP", "IPP"});
    // Both outputs start at 9, a value that no answer here has, so one left unwritten would show.
    std::uint32_t gop = 9, start = 9;
    // Each GOP has 6 fields, so the starts are 0, 6 and 12, and field 7 is nearest to 6. Read as a
    // frame, 7 would have been field 14 and given the third GOP.
    index.SetNearestGop(7, gop, start);
    EXPECT_EQ(1u, gop);
    EXPECT_EQ(6u, start);
    index.SetNearestGop(1000, gop, start);
    EXPECT_EQ(3u, gop) << "at or beyond the end of several GOPs: the count";
    EXPECT_EQ(12u, start);
    // The returned number is 3, one past the last index, but the cursor and the start field stay
    // on the last GOP, index 2. The returned number must not be used as an index without a check.
    EXPECT_EQ(2, index.GopCursor());
    index.SetNearestGop(0, gop, start);
    // The flag starts as true, so the first EXPECT_FALSE also shows that NextGop writes it.
    bool end = true;
    index.NextGop(end);
    EXPECT_FALSE(end);
    index.NextGop(end);
    EXPECT_FALSE(end);
    // From GOP 0 the first two steps reach GOPs 1 and 2; the third passes the last one and reports
    // the end.
    index.NextGop(end);
    EXPECT_TRUE(end);
}

// Sizes are differences between successive starts. The first picture of a GOP is measured from the
// start of the GOP: 1040 - 10 is 1030, not 1000. In the second GOP it is 100000 - 3040, not 100000
// - 3060.
TEST(PrepackVideoIndex, PictureSizesAndTrailingZeros)
{
    CVideoIPF index;
    index.AddGop(10);
    index.AddPicture(40); // headers before the first picture belong to it
    index.AddPicture(1040);
    index.AddGop(3040); // closes the second picture
    index.AddPicture(3060);
    index.CloseLastPicture(100000);
    // A trim as large as the picture or larger would leave nothing or wrap below zero; it is
    // ignored, and the size stays 96960.
    index.TrimLastPicture(100000); // not less than the size: kept
    EXPECT_EQ(1030u, index.Gop(0).pictures[0]->codedSize.value);
    EXPECT_EQ(2000u, index.Gop(0).pictures[1]->codedSize.value);
    EXPECT_EQ(96960u, index.Gop(1).pictures[0]->codedSize.value);
    index.TrimLastPicture(960);
    EXPECT_EQ(96000u, index.Gop(1).pictures[0]->codedSize.value);

    // A record on which no setter has been called already has usable values: it counts as shown
    // for two fields.
    PictureRecord fresh;
    EXPECT_EQ(2, fresh.CodingTypeCode());
    EXPECT_EQ(2u, fresh.FieldsShown());
    EXPECT_EQ(kUndefinedError, ErrorText([&] { index.SetPictureCodingType(4); }));
    EXPECT_EQ(kUndefinedError, ErrorText([&] { index.SetPictureStructure(0); }));
}

// The plan cuts each GOP into packs and writes one 10-byte record for each. The hex shows the
// flags and an 11-bit payload size in the first two bytes, then the byte offset in the stream,
// with the number of the GOP at the end.
TEST(PrepackVideoIndex, PackPlanRecords)
{
    TestSupport::TempDir dir;
    struct Case {
        const char* what;
        std::vector<std::uint32_t> sizes;
        bool mpeg1;
        std::string expected; // records as hex, one per line
    };
    // In the first plan 7DF, 7E9 and 7E7 are the payloads 2015, 2025 and 2023 at offsets 0, 2015
    // and 4040. The dummy holds 1 byte at 17AE, which is 6062, the last of the 6063 bytes. The
    // final record is the closing GOP of 1000 bytes (3E8) at 6063.
    const Case cases[] = {
        {"2015 + 2025 + 2023 pushes 1 byte into a dummy",
         {2015 + 2025 + 2023},
         false,
         "E7DF0000000000000000\n87E900000007DF000000\n87E70000000FC8000000\n"
         "800100000017AE000000\n"
         "E3E800000017AF000001\n"},
        {"one picture of 2000 bytes", {2000}, false, "E7D00000000000000000\nE3E800000007D0000001\n"},
        {"MPEG-1", {2000}, true, "EFD00000000000000000\nEBE800000007D0000001\n"},
    };
    for (const Case& c : cases) {
        CVideoIPF index;
        index.SetCopyFlag(true);
        // MPEG-1 shows in the records as one more bit, 08, in the first byte: E7 becomes EF and E3
        // becomes EB.
        index.SetVideoType(c.mpeg1 ? 0 : 1);
        std::uint64_t at = 0;
        for (std::uint32_t size : c.sizes) {
            index.AddGop(at);
            index.AddPicture(at);
            at += size;
        }
        // A GOP of 1000 bytes closes each stream, so the GOP under test is not the last one. It
        // gives the E3E8 or EBE8 record at the end of each expected plan.
        index.AddGop(at);
        index.AddPicture(at);
        index.CloseLastPicture(at + 1000);
        index.WritePvf(dir / "plan.pvf");
        const std::string bytes = TestSupport::ReadFile(dir / "plan.pvf");
        std::string hex;
        // Two hex digits and the terminating zero.
        char piece[3];
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Without the cast a byte from 80 up would be sign-extended where char is signed, and
            // would print as FFFFFF.., cut to "FF".
            std::snprintf(piece, sizeof piece, "%02X", static_cast<unsigned char>(bytes[i]));
            hex += piece;
            if (i % 10 == 9) hex += "\n";
        }
        EXPECT_EQ(c.expected, hex) << c.what;
        EXPECT_EQ(bytes.size(), index.PackPlanBytes()) << c.what;
        EXPECT_EQ(3, index.GetPackType());
    }

    // The same 6063 bytes as the first case above, now split over two pictures, to look at the
    // counters in the index rather than at the file.
    CVideoIPF dummy;
    dummy.AddGop(0);
    dummy.AddPicture(0);
    dummy.AddPicture(2015 + 2025);
    dummy.AddGop(2015 + 2025 + 2023);
    dummy.CloseLastPicture(2015 + 2025 + 2023 + 10);
    dummy.WritePvf(dir / "d.pvf");
    EXPECT_EQ(3u, dummy.Gop(0).pvfCount.value) << "the dummy does not count in its GOP";
    EXPECT_EQ(1u, dummy.Gop(0).dummyBytes.value);
    EXPECT_EQ(4u, dummy.Gop(1).firstPvfIndex.value) << "but it counts in the running index";
    EXPECT_EQ(2u, dummy.Gop(0).pictures[1]->pvfIndex.value) << "the second picture begins in the third record";
    EXPECT_EQ(TestSupport::ReadFile(dir / "d.pvf").size(), dummy.PackPlanBytes());

    // The dummy of the last GOP counts in the plan's length too.
    CVideoIPF last;
    // The second pack holds 2023 bytes; 3 more make 2026, one over its room of 2025. Two packs and
    // one dummy are three records, hence the 30 bytes.
    last.AddGop(0);
    last.AddPicture(0);
    last.CloseLastPicture(2015 + 2023);
    last.WritePvf(dir / "l.pvf");
    ASSERT_EQ(1u, last.Gop(0).dummyBytes.value);
    EXPECT_EQ(30u, last.PackPlanBytes());
    EXPECT_EQ(TestSupport::ReadFile(dir / "l.pvf").size(), last.PackPlanBytes());
}

TEST(PrepackVideoIndex, DummyRecordHoldsTheBytesTheFirstGopShiftPushesOut)
{
    // Shifted by the 3-byte P-STD field, the last pack carries what it had
    // plus 3 bytes, at most its room (2012 when it is also the first pack,
    // 2025 otherwise); the rest goes into the dummy record: the GOP's last
    // bytes.
    TestSupport::TempDir dir;
    struct Case {
        std::uint32_t gopBytes;
        std::uint32_t dummy;
    };
    // With 2015 + 2024 bytes the first pack falls to 2012 and passes 3 bytes on; the second would
    // then hold 2027, 2 over its 2025. With 2014 bytes in a single pack there is no later pack to
    // take them, so 2014 - 2012 = 2 go to the dummy.
    const Case cases[] = {
        {2015 + 2025, 3}, {2015 + 2024, 2}, {2015 + 2023, 1}, {2015 + 2022, 0},
        {2015, 3},        {2014, 2},        {2013, 1},        {2012, 0},
    };
    for (const Case& c : cases) {
        CVideoIPF index;
        index.AddGop(0);
        index.AddPicture(0);
        index.AddGop(c.gopBytes);
        index.AddPicture(c.gopBytes);
        index.CloseLastPicture(c.gopBytes + 1000);
        index.WritePvf(dir / "s.pvf");
        EXPECT_EQ(c.dummy, index.Gop(0).dummyBytes.value) << c.gopBytes;
        const std::string plan = TestSupport::ReadFile(dir / "s.pvf");
        // pvfCount leaves the dummy out, so it is added to get the number of records the GOP takes
        // in the file.
        const std::uint32_t records = index.Gop(0).pvfCount.value + (c.dummy ? 1 : 0);
        // The assertion also guards the reading below: with a shorter plan the pointer to the
        // dummy record could lie outside the string.
        ASSERT_EQ((records + index.Gop(1).pvfCount.value) * 10u, plan.size()) << c.gopBytes;
        EXPECT_EQ(records, index.Gop(1).firstPvfIndex.value) << c.gopBytes;
        // Without a dummy the last record is an ordinary pack, and the checks below would not hold
        // for it.
        if (c.dummy == 0) continue;
        // The dummy comes after the packs of its GOP, so it is the last of the first GOP's
        // records.
        const auto* rec = reinterpret_cast<const std::uint8_t*>(plan.data() + (records - 1) * 10);
        // The payload size has 11 bits: the low three of the first byte, above the eight of the
        // second. The upper five bits of the first byte are flags and must be masked off.
        const std::uint32_t payload = ((rec[0] & 7u) << 8) | rec[1];
        // The offset is stored with its high byte first.
        const std::uint64_t offset =
            (std::uint64_t(rec[3]) << 24) | (std::uint64_t(rec[4]) << 16) | (std::uint64_t(rec[5]) << 8) | rec[6];
        EXPECT_EQ(c.dummy, payload) << c.gopBytes;
        EXPECT_EQ(c.gopBytes - c.dummy, offset) << c.gopBytes;
    }
}

TEST(PrepackVideoIndex, AttributeWordSetters)
{
    struct SizeCase {
        std::uint32_t width, height;
        std::int32_t answer; // -1: refused
    };
    // Only exact pairs are taken: 720 x 486 is refused although 720 x 480 is accepted. The answers
    // 2 to 9 also have to lead back to the same width and height through GetVideoSizeAsXY.
    for (const SizeCase c : {SizeCase{352, 240, 2}, SizeCase{352, 288, 3}, SizeCase{720, 480, 4}, SizeCase{704, 480, 5},
                             SizeCase{352, 480, 6}, SizeCase{352, 576, 7}, SizeCase{720, 576, 8}, SizeCase{704, 576, 9},
                             SizeCase{640, 480, -1}, SizeCase{720, 486, -1}}) {
        CVideoIPF index;
        if (c.answer < 0) {
            EXPECT_EQ(kUndefinedError, ErrorText([&] { index.SetPictureSize(c.width, c.height); })) << c.width;
            // The refusal comes before anything is stored, so the attribute word is still 0.
            EXPECT_EQ(0, index.Header().attribute.value);
        } else {
            index.SetPictureSize(c.width, c.height);
            EXPECT_EQ(c.answer, index.GetVideoSize());
            std::int32_t x = 0, y = 0;
            index.GetVideoSizeAsXY(x, y);
            EXPECT_EQ(static_cast<std::int32_t>(c.width), x);
            EXPECT_EQ(static_cast<std::int32_t>(c.height), y);
        }
    }
    struct AspectCase {
        std::uint32_t code;
        std::int32_t answer;
    };
    // Several codes share one answer: 2, 5 and 6 give 3, while 3, 7 and 8 give 2. The setter's
    // codes and the getter's answers are separate number ranges, so what one returns cannot be
    // passed to the other.
    for (const AspectCase c :
         {AspectCase{2, 3}, AspectCase{5, 3}, AspectCase{6, 3}, AspectCase{3, 2}, AspectCase{7, 2}, AspectCase{8, 2},
          AspectCase{0, -1}, AspectCase{1, -1}, AspectCase{4, -1}, AspectCase{9, -1}}) {
        CVideoIPF index;
        if (c.answer < 0)
            EXPECT_EQ(kUndefinedError, ErrorText([&] { index.SetAspectRatio(c.code); })) << c.code;
        else {
            index.SetAspectRatio(c.code);
            EXPECT_EQ(c.answer, index.GetAspectRatio()) << c.code;
        }
    }
    CVideoIPF index;
    // The same split holds here: 3 is refused by the setter, yet GetTVSystem answers 3 for an NTSC
    // stream.
    for (std::int32_t bad : {0, 3, 5}) EXPECT_EQ(kUndefinedError, ErrorText([&] { index.SetTVSystem(bad); }));
    // The word is written directly, past the setters, to show what the getters do with bit
    // patterns they have no answer for. They return 0, except GetVideoSize, which returns 1;
    // GetVideoSizeAsXY has no size to give and fails.
    index.Header().attribute.value = 0xF000 | 0x0800 | 0x00C0 | 0x0030;
    EXPECT_EQ(0, index.GetVideoType());
    EXPECT_EQ(0, index.GetTVSystem());
    EXPECT_EQ(1, index.GetVideoSize());
    EXPECT_EQ(kUndefinedError, ErrorText([&] {
                  std::int32_t x, y;
                  index.GetVideoSizeAsXY(x, y);
              }));
    EXPECT_EQ(0, index.GetAspectRatio());
    EXPECT_EQ(0, index.GetPanScanMode());
}

// CheckIndex looks at the header only, LoadIndex reads the tables too. A file can therefore pass
// the first and still be refused by the second, and callers must be ready for both.
TEST(PrepackVideoIndex, SaveLoadAndCheck)
{
    TestSupport::TempDir dir;
    CVideoIPF written;
    written.Header().SetStreamPath(u"/clips/a.m2v");
    written.Header().SetPvfPath(u"/clips/am2v.pvf");
    BuildFields(written, {"IBBP", "IPP"});
    // Set before saving so that the position is part of the bytes compared below. 696 is the
    // stream's 700 bytes less the 4 of an end code.
    written.SetSequenceEndPosition(696);
    written.SaveIndex(dir / "a.ipf");
    const std::string bytes = TestSupport::ReadFile(dir / "a.ipf");
    // Paths are stored in two-byte units with a terminating one: 12 characters take 26 bytes and
    // 15 take 32.
    const std::size_t s1 = 2 * 12 + 2, s2 = 2 * 15 + 2;
    // 54 fixed bytes, the two paths, two 4-byte fields, then tables with 5 and 69 bytes for each
    // of the 2 GOPs and 7 for each of the 7 pictures: 317 bytes in all.
    EXPECT_EQ(54 + s1 + s2 + 4 + 4 + 5 * 2 + 69 * 2 + 7 * 7, bytes.size());
    EXPECT_TRUE(written.CheckIndex(dir / "a.ipf"));

    CVideoIPF read;
    read.LoadIndex(dir / "a.ipf");
    EXPECT_EQ(u"/clips/a.m2v", read.Header().streamPath.text);
    EXPECT_EQ(2, read.GetNumberGop());
    EXPECT_EQ(written.TotalFields(), read.TotalFields());
    // Saving what was loaded must give the same file, which covers fields that the checks above do
    // not name.
    read.SaveIndex(dir / "b.ipf");
    EXPECT_EQ(bytes, TestSupport::ReadFile(dir / "b.ipf"));

    // Extra bytes after the tables change nothing; a cut inside the tables
    // passes the check and fails the load; a cut inside the header fails
    // the check; a wrong reserved byte or magic is not valid.
    TestSupport::WriteFile(dir / "extra.ipf", bytes + "junk");
    CVideoIPF extra;
    extra.LoadIndex(dir / "extra.ipf");
    EXPECT_EQ(2, extra.GetNumberGop());
    TestSupport::WriteFile(dir / "cut.ipf", bytes.substr(0, bytes.size() - 3));
    EXPECT_TRUE(read.CheckIndex(dir / "cut.ipf"));
    CVideoIPF cut;
    EXPECT_EQ(kUndefinedError, ErrorText([&] { cut.LoadIndex(dir / "cut.ipf"); }));
    // 30 bytes end inside the 54 fixed ones, so even the header cannot be read. That is an error,
    // while the reserved byte below makes CheckIndex answer false without one.
    TestSupport::WriteFile(dir / "head.ipf", bytes.substr(0, 30));
    EXPECT_EQ(kUndefinedError, ErrorText([&] { read.CheckIndex(dir / "head.ipf"); }));
    std::string reserved = bytes;
    reserved[8] = 1;
    TestSupport::WriteFile(dir / "reserved.ipf", reserved);
    EXPECT_FALSE(read.CheckIndex(dir / "reserved.ipf"));
    // A GOP count the file cannot hold is refused before anything is sized.
    std::string huge = bytes;
    // The count lies after the fixed part, both paths and the first of the two 4-byte fields: 54 +
    // 26 + 32 + 4 is byte 116.
    const std::size_t countAt = 54 + s1 + s2 + 4;
    huge[countAt] = 0x10;
    TestSupport::WriteFile(dir / "huge.ipf", huge);
    CVideoIPF hugeRead;
    EXPECT_EQ(kUndefinedError, ErrorText([&] { hugeRead.LoadIndex(dir / "huge.ipf"); }));
    EXPECT_EQ(kCouldNotOpenFile, ErrorText([&] { read.CheckIndex(dir / "none.ipf"); }));

    // With no paths and no GOPs there remain the 54 fixed bytes, a 2-byte terminator for each path
    // and the two 4-byte fields: 66 bytes, which must load again.
    CVideoIPF empty;
    empty.SaveIndex(dir / "empty.ipf");
    EXPECT_EQ(54u + 2 + 2 + 8, TestSupport::ReadFile(dir / "empty.ipf").size());
    CVideoIPF emptyRead;
    emptyRead.LoadIndex(dir / "empty.ipf");
    EXPECT_EQ(0, emptyRead.GetNumberGop());
}

// Hand-made streams through the whole analysis ------------------------------------

namespace {

// The defaults describe a 25 Hz MPEG-2 stream of 720 x 576 that the analysis accepts, so each test
// changes only what it is about.
struct StreamSpec {
    std::uint32_t width = 720, height = 576;
    std::uint8_t aspect = 2, rate = 3;
    // In units of 400 bit/s, as the sequence header stores it: 15000 is 6 Mbit/s.
    std::uint32_t bitRateValue = 15000;
    bool mpeg1 = false; // no sequence extension
    bool variable = false; // vbv_delay 0xFFFF
    bool drop = false;
    // The picture number within the second of the GOP time code. It has to stay below 64, or its
    // upper bits would run into the seconds.
    std::uint32_t timePictures = 25;
    std::size_t sliceBytes = 20;
    std::string pictures = "IPP"; // frame pictures of one GOP
    bool captions = false;
    bool sequenceEnd = true;
};

// Writes sequence header, optional extension, GOP header, optional user data, then the pictures
// with one slice each. The lengths of these parts (12, 10, 8, then 8 or 9 for a picture header, 9
// for its extension, 4 for the slice code) are relied on by the tests for sizes and cut positions.
Bytes Stream(const StreamSpec& spec)
{
    Bytes out;
    const std::uint32_t vbv = 112, r = spec.bitRateValue;
    // Width and height take 12 bits each and share the middle byte: 720 x 576 is 2D0 and 240,
    // written as 2D 02 40. The bit rate takes 18 bits over three bytes, and 0x20 is the marker bit
    // that must follow it.
    out.insert(out.end(),
               {0, 0, 1, 0xB3, static_cast<std::uint8_t>(spec.width >> 4),
                static_cast<std::uint8_t>(((spec.width & 0xF) << 4) | (spec.height >> 8)),
                static_cast<std::uint8_t>(spec.height & 0xFF),
                static_cast<std::uint8_t>((spec.aspect << 4) | spec.rate), static_cast<std::uint8_t>(r >> 10),
                static_cast<std::uint8_t>(r >> 2), static_cast<std::uint8_t>(((r & 3) << 6) | 0x20 | (vbv >> 5)),
                static_cast<std::uint8_t>((vbv & 0x1F) << 3)});
    // The sequence extension is what tells MPEG-2 from MPEG-1, so leaving it out is enough to make
    // an MPEG-1 stream.
    if (!spec.mpeg1) out.insert(out.end(), {0, 0, 1, 0xB5, 0x14, 0x82, 0x00, 0x01, 0x00, 0x00});
    const std::uint8_t df = spec.drop ? 0x80 : 0;
    const std::uint32_t p = spec.timePictures;
    // The time code is 1 h 0 min 16 s. The seconds are split over two bytes: the 2 beside the
    // marker 0x08 is their upper three bits, 2 x 8 = 16, and the lower three are zero. The picture
    // number is split as well, 25 into 12 and 1. 0x40 marks the GOP as closed.
    out.insert(out.end(),
               {0, 0, 1, 0xB8, static_cast<std::uint8_t>(df | (1 << 2)), 0x08 | (2 << 0),
                static_cast<std::uint8_t>(p >> 1), static_cast<std::uint8_t>(((p & 1) << 7) | 0x40)});
    if (spec.captions) out.insert(out.end(), {0, 0, 1, 0xB2, 0x43, 0x43, 0x01, 0xF8, 0x82, 0xFF, 0, 0, 0xFF, 0, 0});
    for (char kind : spec.pictures) {
        const std::uint8_t type = kind == 'I' ? 1 : kind == 'P' ? 2 : 3;
        // The 16 bits of vbv_delay lie over three bytes: three bits here, eight in the next and
        // five in the 0xF8. With 07 FF F8 all are ones, which stands for a variable rate; 00 10 F8
        // gives 543.
        const std::uint8_t vbvHigh = spec.variable ? 0x07 : 0x00;
        const std::uint8_t vbvMid = spec.variable ? 0xFF : 0x10;
        out.insert(out.end(), {0, 0, 1, 0x00, 0x00, static_cast<std::uint8_t>((type << 3) | vbvHigh), vbvMid, 0xF8});
        if (type != 1) out.push_back(0x80);
        if (!spec.mpeg1) out.insert(out.end(), {0, 0, 1, 0xB5, 0x8F, 0xFF, 0xF3, 0x41, 0x80});
        out.insert(out.end(), {0, 0, 1, 0x01});
        // A filler of 0x55 holds no zeros, so no start code can arise inside a slice.
        out.insert(out.end(), spec.sliceBytes, 0x55);
    }
    if (spec.sequenceEnd) out.insert(out.end(), {0, 0, 1, 0xB7});
    return out;
}

struct Analysed {
    std::unique_ptr<CVideoIPF> index = std::make_unique<CVideoIPF>();
    std::string error;
};

// Runs the whole analysis on a stream in memory. A refusal comes back as text in error, which is
// empty on success; a caller has to look at it before it relies on the index.
Analysed Analyse(const Bytes& bytes)
{
    TestSupport::TempDir dir;
    const std::string path = TestSupport::WriteFile(dir / "s.m2v", PrepackTest::AsString(bytes));
    Analysed result;
    result.error = ErrorText([&] { result.index->PrePack(path, dir / "sm2v.pvf", nullptr); });
    return result;
}

} // namespace

TEST(PrepackVideoAnalysis, StreamRulesAndWords)
{
    // The sink has to exist before the analysis runs, as the traces counted below are recorded
    // during it.
    PrepackTest::RecordingSink sink;
    {
        StreamSpec spec;
        const Analysed a = Analyse(Stream(spec));
        ASSERT_EQ("", a.error);
        ASSERT_EQ(1, a.index->GetNumberGop());
        EXPECT_EQ(0u, a.index->Gop(0).byteOffset.value) << "the sequence header opens the GOP";
        EXPECT_EQ(3u, a.index->Gop(0).pictures.size());
        EXPECT_EQ(3, a.index->GetVideoType());
        // 15000 x 400 is 6 000 000 bit/s, or 60 units.
        EXPECT_EQ(60, a.index->Header().bitRate.value) << "15000 x 400 bit/s in units of 100 000";
        EXPECT_EQ(0x01001612u, a.index->Header().timeCode.value) << "1 h 0 min 16 s; frames byte: 25 / 2 in BCD";
        EXPECT_EQ(2, a.index->GetLine21Type());
        // Sequence header, extension and GOP header. They come before the first picture and are
        // counted in its size: 30 + 8 + 9 + 4 + 20 = 71 bytes.
        const std::uint32_t headers = 12 + 10 + 8;
        EXPECT_EQ(headers + 8 + 9 + 4 + 20, a.index->Gop(0).pictures[0]->codedSize.value);
        // From the end of the first reference picture to the end of the second is the size of the
        // second alone: a P picture of 42 bytes, with its longer header.
        EXPECT_EQ(9 + 9 + 4 + 20u, a.index->Gop(0).referenceEnd[1].value - a.index->Gop(0).referenceEnd[0].value);
        EXPECT_NE(0u, a.index->Header().sequenceEnd.value);
    }
    // Only the default stream has been analysed so far. Counting after the cases below would add
    // their traces to the nine expected here.
    std::size_t unitTraces = 0;
    for (const auto& e : sink.entries)
        if (e.source == "cbaseunit") {
            ++unitTraces;
            // rfind with position 0 tests whether the text begins with the prefix.
            EXPECT_EQ(0u, e.text.rfind("MPEG ::", 0));
            EXPECT_EQ(140, e.line);
            EXPECT_EQ(0x00100000, e.result);
        }
    EXPECT_EQ(1u + 1 + 1 + 3 * 2, unitTraces) << "one per unit that ended";

    struct Case {
        const char* what;
        StreamSpec spec;
        std::string error;
    };
    StreamSpec pictureAfterHeader;
    // Each entry changes only the fields it needs. An empty error means that the stream must be
    // accepted, as with the last one: 480 lines at rate code 4 with aspect code 3.
    Case cases[] = {
        {"640 x 480",
         [] {
             StreamSpec s;
             s.width = 640;
             s.height = 480;
             return s;
         }(),
         "a picture of 640x480"},
        {"23.976 Hz",
         [] {
             StreamSpec s;
             s.rate = 1;
             return s;
         }(),
         "frame rate code 1"},
        {"50 Hz",
         [] {
             StreamSpec s;
             s.rate = 6;
             return s;
         }(),
         "frame rate code 6"},
        {"square pixels",
         [] {
             StreamSpec s;
             s.aspect = 1;
             return s;
         }(),
         "aspect ratio code 1"},
        {"NTSC 16:9",
         [] {
             StreamSpec s;
             s.height = 480;
             s.rate = 4;
             s.aspect = 3;
             return s;
         }(),
         ""},
    };
    // A refusal names the stream and what DVD-Video does not allow of it.
    for (Case& c : cases) {
        const std::string error = Analyse(Stream(c.spec)).error;
        const std::string tail = c.error.empty() ? "" : ": " + c.error + " is not allowed on DVD-Video";
        // The message has to end with the reason and name the stream before it. For an accepted
        // stream the tail is empty and would match any message, so the last condition asks for an
        // empty error as well.
        EXPECT_TRUE(error.size() >= tail.size() && error.compare(error.size() - tail.size(), tail.size(), tail) == 0 &&
                    (c.error.empty() ? error.empty() : error.find("s.m2v: ") != std::string::npos))
            << c.what << ": " << error;
    }

    // A picture right after a sequence header, with no GOP header.
    Bytes noGop = Stream(StreamSpec());
    // Bytes 22 to 29 are the GOP header, after 12 of sequence header and 10 of extension. Without
    // them a picture comes before any GOP has been opened.
    noGop.erase(noGop.begin() + 22, noGop.begin() + 30);
    EXPECT_EQ(kUndefinedError, Analyse(noGop).error);
    EXPECT_EQ(kUndefinedError, Analyse(Bytes{}).error) << "an empty stream";
    EXPECT_EQ(kUndefinedError, Analyse(Bytes(1000, 0x55)).error) << "no GOP at all";
}

// A variable rate cannot be read from the header; it is worked out from the stream's size and
// length, and 0x8000 in the bit-rate word marks it as such.
TEST(PrepackVideoAnalysis, RateTimeCodeCaptionsAndTrailingZeros)
{
    PrepackTest::RecordingSink sink;
    StreamSpec variable;
    variable.variable = true;
    // Two pictures of about 100 000 bytes at 25 Hz are some 20 Mbit/s, well above the limit of 98
    // units.
    variable.sliceBytes = 100000;
    variable.pictures = "IP";
    const Analysed fast = Analyse(Stream(variable));
    ASSERT_EQ("", fast.error);
    EXPECT_EQ(0x8000 | 98, fast.index->Header().bitRate.value) << "the average is clamped to 9.8 Mbit/s";

    StreamSpec one = variable;
    one.pictures = "I";
    one.sliceBytes = 100;
    const Analysed single = Analyse(Stream(one));
    const std::uint64_t total = single.index->Header().totalRawSize.value;
    // The 99999 makes the division round up. This stream has only about 150 bytes, so the quotient
    // is 1 and not 0, and the word is 0x8001.
    EXPECT_EQ(0x8000 | ((total * 288 / 8 + 99999) / 100000), single.index->Header().bitRate.value);

    StreamSpec mpeg1;
    mpeg1.mpeg1 = true;
    mpeg1.width = 352;
    mpeg1.height = 288;
    mpeg1.aspect = 12; // pel aspect: ITU-R 601 525 lines, a 4:3 code
    mpeg1.bitRateValue = 2900; // below 4 641: constant
    const Analysed m1 = Analyse(Stream(mpeg1));
    ASSERT_EQ("", m1.error);
    EXPECT_EQ(2, m1.index->GetVideoType());
    EXPECT_EQ(3, m1.index->GetAspectRatio());
    // 2900 x 400 is 1 160 000 bit/s. The unit depends on the video type, so the word cannot be
    // read without it.
    EXPECT_EQ(1160, m1.index->Header().bitRate.value) << "MPEG-1 counts in units of 1 000 bit/s";

    StreamSpec ntsc;
    ntsc.height = 480;
    ntsc.rate = 4;
    ntsc.drop = true;
    ntsc.captions = true;
    const Analysed n = Analyse(Stream(ntsc));
    ASSERT_EQ("", n.error);
    // The low byte is 0x12, picture 25 halved in BCD, with 0x40 added.
    EXPECT_EQ(0x52u, n.index->Header().timeCode.value & 0xFF) << "drop frame on NTSC sets 0x40";
    EXPECT_EQ(5, n.index->GetLine21Type()) << "markers of both field sets";
    EXPECT_EQ(3, n.index->GetTVSystem());

    // Zeros after the last picture: taken off only above 32 768 windows.
    StreamSpec plain;
    plain.sequenceEnd = false;
    const Bytes base = Stream(plain);
    const std::uint32_t last = Analyse(base).index->Gop(0).pictures[2]->codedSize.value;
    for (const std::size_t zeros : {std::size_t{1000}, std::size_t{40000}}) {
        Bytes padded = base;
        padded.insert(padded.end(), zeros, 0);
        const Analysed z = Analyse(padded);
        // 1000 zeros stay in the picture. Of 40 000 zeros 39 981 are taken off, and 3 + 16 = 19
        // stay.
        const std::uint32_t expected = zeros == 1000 ? last + 1000 : last + 40000 - (40000 - 3 - 16);
        EXPECT_EQ(expected, z.index->Gop(0).pictures[2]->codedSize.value) << zeros;
    }

    // Bytes after a sequence end code: one diagnostic.
    sink.debug.clear();
    Bytes trailing = Stream(StreamSpec());
    // Two stray bytes, yet one message: it is not repeated for each byte.
    trailing.insert(trailing.end(), {0x12, 0x34});
    Analyse(trailing);
    ASSERT_EQ(1u, sink.debug.size());
    EXPECT_EQ("b7 not implemented yet", sink.debug[0]);
}

// PrePack on an index already in use has to drop the earlier GOPs and counters. Otherwise the
// second run would add a second GOP and the saved files would differ.
TEST(PrepackVideoAnalysis, ASecondAnalysisStartsFromNothing)
{
    TestSupport::TempDir dir;
    const std::string path = TestSupport::WriteFile(dir / "s.m2v", PrepackTest::AsString(Stream(StreamSpec())));
    CVideoIPF index;
    index.PrePack(path, dir / "sm2v.pvf", nullptr);
    index.SaveIndex(dir / "first.ipf");
    index.PrePack(path, dir / "sm2v.pvf", nullptr);
    index.SaveIndex(dir / "second.ipf");
    EXPECT_EQ(1, index.GetNumberGop());
    EXPECT_EQ(TestSupport::ReadFile(dir / "first.ipf"), TestSupport::ReadFile(dir / "second.ipf"));
}

// The scanner skips slice data and stuffing in blocks; whatever the block
// sizes, it must end where byte-by-byte feeding ends. Slices of stray zeros,
// zero pairs and runs of stuffing (before start codes and after the last
// picture) put every kind of edge at every offset of a block.
TEST(PrepackVideoAnalysis, BlockFeedingMatchesByteFeeding)
{
    StreamSpec spec;
    // No end code, so that the zeros added later follow the last picture and are seen as trailing
    // ones.
    spec.sequenceEnd = false;
    spec.pictures = "IPPPPPPP";
    spec.sliceBytes = 2500;
    Bytes stream = Stream(spec);
    // A fixed seed gives the same stream on each run, so a failure can be repeated.
    std::mt19937 random(58);
    const std::uint8_t sliceCode[] = {0, 0, 1, 0x01};
    for (auto found = stream.begin();
         (found = std::search(found, stream.end(), std::begin(sliceCode), std::end(sliceCode))) != stream.end();) {
        // Steps over the start code just found; without it the next search would find the same one
        // again.
        found += 4;
        const auto slice = static_cast<std::size_t>(found - stream.begin());
        std::size_t at = slice;
        const std::size_t end = slice + spec.sliceBytes;
        while (at < end) {
            // One run in four has up to 199 zeros, enough to cover whole 64-byte lines; the others
            // have none, one or two, the lengths that matter for recognising a start code.
            std::size_t zeros = random() % 4 == 0 ? random() % 200 : random() % 3;
            // Keeps the run inside the slice, so that the start code after it is not overwritten
            // here.
            zeros = std::min(zeros, end - at);
            std::fill_n(stream.begin() + static_cast<std::ptrdiff_t>(at), zeros, 0);
            at += zeros;
            // No start code inside a slice: no 01 after two zeros.
            if (at < end) stream[at++] = static_cast<std::uint8_t>(2 + random() % 254);
        }
        // Stuffing before the next start code.
        std::fill_n(stream.begin() + static_cast<std::ptrdiff_t>(end - random() % 100), random() % 100, 0);
    }
    // 40 000 zeros are above the limit from which trailing zeros are trimmed, so the trim can be
    // compared as well.
    stream.insert(stream.end(), 40000, 0);

    // Comparing the saved files compares the whole index at once, tables and header.
    auto indexBytes = [](CVideoIPF& index, const std::string& path) {
        index.SaveIndex(path);
        return TestSupport::ReadFile(path);
    };
    TestSupport::TempDir dir;
    CVideoIPF expected;
    // The scanner writes into the index it is given and knows nothing of the end of the stream.
    // That is why the caller closes the last picture itself, and only then trims it, as there is
    // no size to trim before.
    MpegVideoScanner byteScanner(expected);
    byteScanner.Reset();
    for (const std::uint8_t byte : stream) byteScanner.Feed(byte);
    expected.CloseLastPicture(stream.size());
    expected.TrimLastPicture(byteScanner.GetTrailingZeroTrim());
    // Guards the reference itself: with no pictures or a trim of 0, the block runs could match it
    // without having shown anything.
    ASSERT_EQ(8u, expected.Gop(0).pictures.size());
    ASSERT_GT(byteScanner.GetTrailingZeroTrim(), 0u);
    const std::string reference = indexBytes(expected, dir / "bytes.ipf");

    // With maps of the blocks' all-zero lines too, as the read-ahead gives.
    auto zeroLines = [&](std::size_t at, std::size_t size) {
        // One bit for each full line of 64 bytes, 64 lines to a word. The extra word keeps the map
        // from being empty for short blocks; a rest of less than 64 bytes gets no bit. A block of
        // 100 bytes has one line, and its last 36 bytes are not covered.
        std::vector<std::uint64_t> map(size / 64 / 64 + 1);
        for (std::size_t line = 0; line < size / 64; ++line)
            if (std::all_of(stream.begin() + static_cast<std::ptrdiff_t>(at + line * 64),
                            stream.begin() + static_cast<std::ptrdiff_t>(at + line * 64 + 64),
                            [](std::uint8_t b) { return b == 0; }))
                map[line / 64] |= std::uint64_t{1} << (line % 64);
        return map;
    };
    // The sizes lie on and next to 16, 32 and 64, where block-wise skipping has its edges. 100 and
    // 4097 with maps are no multiples of 64, so the lines start at a different place in the stream
    // with each block.
    for (const auto& [block, mapped] : std::initializer_list<std::pair<std::size_t, bool>>{
             {1, false}, {2, false}, {15, false}, {16, false}, {17, false}, {31, false}, {32, false}, {33, false},
             {34, false}, {63, false}, {64, false}, {65, false}, {100, false}, {4096, false}, {65536, false},
             {100, true}, {4096, true}, {4097, true}, {65536, true}}) {
        CVideoIPF index;
        MpegVideoScanner scanner(index);
        scanner.Reset();
        for (std::size_t at = 0; at < stream.size(); at += block) {
            // The last block is what is left and may be shorter than the others.
            const std::size_t size = std::min(block, stream.size() - at);
            // The map is a temporary that lives until the end of this statement. The scanner may
            // use the pointer during the call but must not keep it.
            scanner.FeedBlock(stream.data() + at, size, mapped ? zeroLines(at, size).data() : nullptr);
        }
        EXPECT_EQ(byteScanner.Position(), scanner.Position()) << block << mapped;
        EXPECT_EQ(byteScanner.GetTrailingZeroTrim(), scanner.GetTrailingZeroTrim()) << block << mapped;
        index.CloseLastPicture(stream.size());
        index.TrimLastPicture(scanner.GetTrailingZeroTrim());
        EXPECT_EQ(reference, indexBytes(index, dir / "blocks.ipf")) << block << mapped;
    }
}

// With an odd number of fields the frame count depends on the field that is shown first: 25 fields
// are 12 frames when the top field leads and 13 when the bottom one does.
TEST(PrepackPictureQueries, FramesAndRecordsOfAGop)
{
    struct Case {
        const char* gop;
        bool topFirst;
        std::int32_t frames;
    };
    // 'R' repeats its first field: 25 fields.
    for (const Case c :
         {Case{"IPPPPPPPPPPP", true, 12}, Case{"RPPPPPPPPPPP", true, 12}, Case{"RPPPPPPPPPPP", false, 13},
          Case{"PBRPPPPPPPPP", false, 13}, Case{"PBRPPPPPPPPP", true, 12}}) {
        CVideoIPF index;
        index.AddGop(0);
        // The B picture after a leading anchor is shown first.
        const std::size_t shownFirst = c.gop[1] == 'B' ? 1 : 0;
        for (std::size_t i = 0; i < std::strlen(c.gop); ++i) {
            index.AddPicture(i * 100);
            const char kind = c.gop[i];
            index.SetPictureCodingType(kind == 'P' ? 2 : kind == 'B' ? 3 : 1);
            index.SetPictureStructure(3);
            index.SetRepeatFirstField(kind == 'R');
            // Only the picture shown first gets the value under test. The others lead with the top
            // field, so a count that looked at the first coded picture would answer 12 for the
            // fourth case instead of 13.
            index.SetTopFieldFirst(i == shownFirst ? c.topFirst : true);
        }
        std::uint32_t fields = 0, pictures = 0;
        index.CountFields(fields, pictures);
        EXPECT_EQ(c.frames, index.GetNumberFramesInGop(0)) << c.gop << " " << c.topFirst;
    }

    TestSupport::TempDir dir;
    CVideoIPF index;
    BuildFields(index, {"IBBP", "IPP"});
    // The record numbers asked for below are filled in when the plan is written, so this has to
    // come first.
    index.WritePvf(dir / "p.pvf");
    EXPECT_EQ(0, index.GetPVFOffsetInFrame(0, 0));
    EXPECT_EQ(index.Gop(0).pictures[1]->pvfIndex.value, index.GetPVFOffsetInFrame(0, 1));
    // Picture 4 is one past the last of the GOP and is allowed here: its offset is the number of
    // packs, so a picture's packs can be taken as the difference of two offsets.
    EXPECT_EQ(index.GetPVFPacksInGop(0), index.GetPVFOffsetInFrame(0, 4));
    // The pack count leaves the dummy out, so it must be added to reach the first record of the
    // next GOP.
    EXPECT_EQ(index.GetPVFStartIndexInGop(0) + index.GetPVFPacksInGop(0) + (index.GetExistDummyPVF(0) ? 1 : 0),
              index.GetPVFStartIndexInGop(1));
    EXPECT_EQ(400, index.GetPictStartPointer(1, 0));
    EXPECT_EQ(500, index.GetPictStartPointer(1, 1));
    EXPECT_EQ(4, index.GetPictureCodingType(0, 1));
    EXPECT_EQ(4, index.GetFrameType(0)) << "B1 is shown first";
    EXPECT_EQ(2, index.GetFrameType(2));
    EXPECT_EQ(4, index.GetPictureStructure(0, 0));
    EXPECT_EQ(3, index.GetRFF(0, 0));

    struct Bad {
        std::int32_t gop, picture;
    };
    // There are GOPs 0 and 1, and GOP 0 has pictures 0 to 3: the pairs lie just outside on either
    // side of both ranges.
    for (const Bad b : {Bad{-1, 0}, Bad{2, 0}, Bad{0, 4}, Bad{0, -1}})
        EXPECT_EQ(E_INVALIDARG, PrepackTest::ErrorResult([&] { index.GetPictureStructure(b.gop, b.picture); }))
            << b.gop << "/" << b.picture;
    EXPECT_EQ(E_INVALIDARG, PrepackTest::ErrorResult([&] { index.GetNumberFramesInGop(2); }));

    CVideoIPF odd;
    AddGop(odd, 0, "I");
    // The flags are written directly to get bit patterns that the setters refuse. Gop() gives a
    // const record, hence the cast.
    const_cast<GopRecord&>(odd.Gop(0)).pictures[0]->flags.value = 0xF0;
    EXPECT_EQ(0, odd.GetPictureStructure(0, 0)) << "structure bits 11 are unspecified";
    EXPECT_EQ(1, odd.GetPictureCodingType(0, 0)) << "coding bits 11 are illegal";
}

// The list is made for the GOP under the cursor and read entry by entry. The headers before the
// first picture come as an entry of their own, so a picture's size here is without them, unlike
// its size in the index.
TEST(PrepackPictureQueries, PictureListAndSequenceEnd)
{
    TestSupport::TempDir dir;
    const Bytes bytes = Stream(StreamSpec());
    const std::string path = TestSupport::WriteFile(dir / "s.m2v", PrepackTest::AsString(bytes));
    CVideoIPF index;
    CVideoIPF::PictureEntry entry{};
    EXPECT_FALSE(index.GetNextPict(entry)) << "no list yet";
    index.PrePack(path, dir / "sm2v.pvf", nullptr);

    bool end = true, header = false;
    index.GetListOfPict(path, end, header);
    EXPECT_FALSE(end);
    EXPECT_TRUE(header);
    ASSERT_TRUE(index.GetNextPict(entry));
    const std::uint32_t headers = 12 + 10 + 8;
    // Type 0 is the entry for the headers, here the 30 bytes before the first picture header.
    EXPECT_EQ(0, entry.type);
    EXPECT_EQ(headers, entry.size);
    EXPECT_EQ(3, entry.rff);
    EXPECT_EQ(2, entry.tff);
    ASSERT_TRUE(index.GetNextPict(entry));
    EXPECT_EQ(2, entry.type);
    EXPECT_EQ(index.Gop(0).pictures[0]->codedSize.value - headers, entry.size);
    int left = 0;
    while (index.GetNextPict(entry)) ++left;
    // The two P pictures are left. The call that finds nothing more sets the type back to 0.
    EXPECT_EQ(2, left);
    EXPECT_EQ(0, entry.type);

    std::uint32_t gop = 0, start = 0;
    // Puts the cursor on the only GOP, so that the next step takes it past the end.
    index.SetNearestGop(0, gop, start);
    bool last = false;
    index.NextGop(last);
    index.GetListOfPict(path, end, header);
    EXPECT_TRUE(end);
    EXPECT_FALSE(header);
    EXPECT_TRUE(index.GetNextPict(entry));
    // Past the last GOP the list is not empty: it has one entry of size 0, and only the second
    // call returns false.
    EXPECT_EQ(0u, entry.size);
    EXPECT_FALSE(index.GetNextPict(entry));

    EXPECT_TRUE(index.GetSECOffsetCheck(path));
    // The other file has the same length but only 'x' in it, so it is the missing end code that is
    // found out, not a wrong size.
    const std::string other = TestSupport::WriteFile(dir / "other.m2v", std::string(bytes.size(), 'x'));
    EXPECT_EQ(kInvalidShc, ErrorText([&] { index.GetSECOffsetCheck(other); }));
    EXPECT_EQ(kCouldNotOpenFile, ErrorText([&] { index.GetSECOffsetCheck(dir / "none.m2v"); }));
    index.SetSequenceEndPosition(0);
    EXPECT_FALSE(index.GetSECOffsetCheck(dir / "none.m2v")) << "no sequence end: no file is read";
}

// Damaged input may be refused with CPrePackException or accepted with odd contents; another
// exception type counts as a failure. The accepted ones are questioned further, because wrong
// tables would only show when they are used.
TEST(PrepackRobustness, DamagedVideoAndIndexesFailCleanly)
{
    PrepackTest::RecordingSink sink;
    TestSupport::TempDir dir;
    StreamSpec spec;
    spec.pictures = "IBBPBBP";
    Bytes base = Stream(spec);
    const Bytes second = Stream(spec);
    // Two whole streams in a row, so that the damage can also fall on a second sequence header or
    // on an end code in the middle.
    base.insert(base.end(), second.begin(), second.end());
    int index = 0;
    for (const Bytes& damaged : PrepackTest::Mutations(base, 11, 60)) {
        const std::string path = TestSupport::WriteFile(dir / "v.m2v", PrepackTest::AsString(damaged));
        try {
            CVideoIPF video;
            video.PrePack(path, dir / "vm2v.pvf", nullptr);
            video.SaveIndex(dir / "vm2v.ipf");
            // Every frame can be asked about without leaving the tables.
            const std::int32_t frames = static_cast<std::int32_t>(video.TotalFields() / 2);
            // The range includes the frame at the end of the stream, so the answers beyond the
            // last picture are tried too.
            for (std::int32_t f = 0; f <= frames; ++f) {
                std::int64_t offset = 0;
                // A frame may be refused by itself. Catching that here lets the loop go on with
                // the next one.
                try {
                    video.GetSafeByteOffset(f, offset);
                    video.GetNearestGopFrame(f, 0);
                    video.GetFrameType(f);
                } catch (const CPrePackException&) { }
            }
        } catch (const CPrePackException&) {
        } catch (const std::exception& e) {
            // The number tells which damaged copy failed.
            ADD_FAILURE() << "#" << index << ": " << e.what();
        }
        // Outside the try block, so the number stays in step after a refusal.
        ++index;
    }

    // Damaged index files: refused or read, never more.
    CVideoIPF good;
    good.PrePack(TestSupport::WriteFile(dir / "g.m2v", PrepackTest::AsString(base)), dir / "gm2v.pvf", nullptr);
    good.SaveIndex(dir / "g.ipf");
    const std::string bytes = TestSupport::ReadFile(dir / "g.ipf");
    index = 0;
    for (const Bytes& damaged : PrepackTest::Mutations(Bytes(bytes.begin(), bytes.end()), 3, 60)) {
        TestSupport::WriteFile(dir / "d.ipf", PrepackTest::AsString(damaged));
        try {
            CVideoIPF read;
            // A good header says nothing about the tables, so LoadIndex may still refuse what
            // CheckIndex has passed.
            if (read.CheckIndex(dir / "d.ipf")) read.LoadIndex(dir / "d.ipf");
        } catch (const CPrePackException&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << "index #" << index << ": " << e.what();
        }
        ++index;
    }
}
