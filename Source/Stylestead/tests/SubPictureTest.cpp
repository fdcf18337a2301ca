// Highlight sub-pictures: RLE8 lines in and out, the refusals of bitmaps that
// cannot be followed, and whole pages made from the suite's theme bitmaps,
// judged by ImageMagick.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "Keelform/NullDvdStructManager.h"
#include "Stylestead/DvdThemeLogic.h"
#include "Stylestead/MenuCreators.h"
#include "Stylestead/SubPictureSynthesizer.h"
#include "Utility/Exceptions.h"
#include "Utility/LUnique.h"
#include "StylesteadTestSupport.h"

using namespace Varnis;
using namespace StylesteadTest;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<Bytes>;

// ---- Bitmaps made for the tests ---------------------------------------------

struct Bmp {
    std::int32_t width = 4;
    std::int32_t height = 5; // lines of the file; two fewer are read
    std::uint32_t infoSize = 40;
    // 1 is the RLE8 compression of the bitmap format, and 40 above is the size of its plain info
    // header.
    std::uint32_t compression = 1;
    std::uint32_t colorsUsed = 0; // as written; 0 means the palette's size
    // Blue, green, red and the reserved byte. The reserved bytes are not zero, so that a converter
    // copying them would be noticed.
    std::vector<std::array<std::uint8_t, 4>> palette = {{0, 0, 0, 7}, {255, 255, 255, 9}};
    Bytes codes;
};

// Bitmap fields are stored low byte first: 0x01020304 is written as 4, 3, 2, 1.
void Put32(Bytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

void Put16(Bytes& out, std::uint16_t v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

// The top byte is made unsigned before the shift, since a value of 128 or more shifted by 24 would
// not fit an int. The caller must make sure that four bytes are there.
std::uint32_t Get32(const Bytes& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

// Writes 40 bytes of info header whatever infoSize says, so a test can put a false size or colour
// count into the fields without moving the data. The codes follow the palette at 54 + 4 times its
// real length; with two entries that is 62.
Bytes BmpBytes(const Bmp& bmp)
{
    const std::uint32_t colors = bmp.colorsUsed ? bmp.colorsUsed : std::uint32_t(bmp.palette.size());
    const std::uint32_t offset = 54 + 4 * std::uint32_t(bmp.palette.size());
    Bytes out = {'B', 'M'};
    Put32(out, offset + std::uint32_t(bmp.codes.size()));
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, bmp.infoSize);
    Put32(out, std::uint32_t(bmp.width));
    Put32(out, std::uint32_t(bmp.height));
    Put16(out, 1);
    Put16(out, 8);
    Put32(out, bmp.compression);
    Put32(out, std::uint32_t(bmp.codes.size()));
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, colors);
    Put32(out, 0);
    for (const auto& e : bmp.palette) out.insert(out.end(), e.begin(), e.end());
    out.insert(out.end(), bmp.codes.begin(), bmp.codes.end());
    return out;
}

// Runs of the lines (bottom first), then the end of the bitmap.
Bytes Encoded(const Lines& lines)
{
    // Each encoded line ends in 0, 0. Turning the very last byte into 1 makes the end of the
    // bitmap of it: the lines {5, 5} and {6, 6} become 2, 5, 0, 0, 2, 6, 0, 1. At least one line
    // is needed, as the last byte of nothing cannot be set.
    Bytes codes;
    for (const Bytes& line : lines) {
        SubPictureLine l(line);
        l.Encode();
        codes.insert(codes.end(), l.GetCode().begin(), l.GetCode().end());
    }
    codes.back() = 1;
    return codes;
}

std::string Write(const TestSupport::TempDir& dir, const std::string& name, const Bytes& bytes)
{
    // Built from a range, so zero bytes stay in the string and do not end it.
    return TestSupport::WriteFile(dir.path() + "/" + name, std::string(bytes.begin(), bytes.end()));
}

Bytes ReadBytes(const std::string& path)
{
    const std::string s = TestSupport::ReadFile(path);
    return Bytes(s.begin(), s.end());
}

// The lines of a written bitmap, decoded again.
Lines DecodeOutput(const Bytes& file)
{
    // The header fields give the width at 18, the height at 22 and the start of the codes at 10.
    // The file is read with the reader under test, and the lines come back bottom first.
    const std::int32_t width = std::int32_t(Get32(file, 18)), height = std::int32_t(Get32(file, 22));
    const std::uint32_t offset = Get32(file, 10);
    std::vector<SubPictureLine> lines;
    SubPictureRle8BitmapReader reader(file.data() + offset, file.size() - offset, width, height);
    EXPECT_TRUE(reader.ReadLines(lines));
    Lines out;
    for (SubPictureLine& line : lines) out.push_back(line.GetPixels());
    return out;
}

// ---- Line codes ------------------------------------------------------------------

TEST(SubPictureLine, EncodesRunsOfAtMost255AndNeverAbsolute)
{
    struct Case {
        const char* name;
        Bytes pixels;
        Bytes code;
    };
    // Codes are pairs of length and index, closed by 0, 0. As a length is one byte, 720 splits
    // into 255 + 255 + 210. A run of 510 must end after two pairs, since a third with length 0
    // would be read as an escape.
    const Case cases[] = {
        {"720 of one index", Bytes(720, 3), {255, 3, 255, 3, 210, 3, 0, 0}},
        {"a run of 300", Bytes(300, 5), {255, 5, 45, 5, 0, 0}},
        {"a run of 510", Bytes(510, 5), {255, 5, 255, 5, 0, 0}},
        {"a run of 255", Bytes(255, 5), {255, 5, 0, 0}},
        {"single pixels between others", {1, 2, 1}, {1, 1, 1, 2, 1, 1, 0, 0}},
        {"two runs", {4, 4, 4, 9, 9}, {3, 4, 2, 9, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SubPictureLine line(c.pixels);
        line.Encode();
        EXPECT_EQ(line.GetCode(), c.code);
    }
}

TEST(SubPictureRle8BitmapReader, FollowsTheCodesOfEachLine)
{
    struct Case {
        const char* name;
        std::int32_t width;
        std::int32_t lines;
        Bytes codes;
        bool read;
        Lines expected;
    };
    // A length of 0 introduces an escape: 0 ends the line, 1 the bitmap, 2 is a delta, and 3 or
    // more announces that many plain indices, padded to an even number of bytes. That is why the
    // 99 after five indices is skipped. In that row the second line sets only its first pixel to 8
    // and keeps 2, 3, 4, 5, 7 from the line before.
    const Case cases[] = {
        {"runs", 4, 2, {2, 1, 2, 2, 0, 0, 4, 3, 0, 1}, true, {{1, 1, 2, 2}, {3, 3, 3, 3}}},
        {"unreached pixels keep the line before; 0 on the first",
         4,
         3,
         {1, 5, 0, 0, 3, 6, 0, 0, 0, 0},
         true,
         {{5, 0, 0, 0}, {6, 6, 6, 0}, {6, 6, 6, 0}}},
        {"an absolute run of 5 takes 6 bytes",
         6,
         2,
         {0, 5, 1, 2, 3, 4, 5, 99, 1, 7, 0, 0, 1, 8, 0, 1},
         true,
         {{1, 2, 3, 4, 5, 7}, {8, 2, 3, 4, 5, 7}}},
        {"an absolute run of 4 takes 4 bytes",
         4,
         2,
         {0, 4, 1, 2, 3, 4, 0, 0, 2, 9, 0, 1},
         true,
         {{1, 2, 3, 4}, {9, 9, 3, 4}}},
        {"a run past the line is cut to it", 3, 2, {10, 7, 0, 0, 1, 1, 0, 1}, true, {{7, 7, 7}, {1, 7, 7}}},
        {"an absolute run past the line is cut to it", 2, 1, {0, 3, 4, 5, 6, 0, 0, 1}, true, {{4, 5}}},
        {"an early end of the bitmap repeats the last line", 2, 3, {2, 4, 0, 1}, true, {{4, 4}, {4, 4}, {4, 4}}},
        {"a delta escape", 4, 1, {0, 2, 1, 1, 0, 1}, false, {}},
        {"codes ending inside a line", 4, 2, {4, 1, 0, 0, 2, 1}, false, {}},
        {"codes ending inside an absolute run", 4, 1, {0, 4, 1, 2}, false, {}},
        {"an odd byte at the end", 4, 1, {4, 1, 0}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SubPictureLine> lines;
        SubPictureRle8BitmapReader reader(c.codes.data(), c.codes.size(), c.width, c.lines);
        ASSERT_EQ(reader.ReadLines(lines), c.read);
        // What a refused read leaves in lines is not laid down, so it is not compared.
        if (!c.read) continue;
        Lines got;
        for (SubPictureLine& line : lines) got.push_back(line.GetPixels());
        EXPECT_EQ(got, c.expected);
    }
}

// ---- The converter ------------------------------------------------------------------

class ConverterTest : public ::testing::Test {
protected:
    // The work folder belongs to a single shared object, so each test points it at a folder of its
    // own before anything is converted.
    void SetUp() override { LUnique::GetInstance()->SetWorkFolder(LFolder(L(work.path() + "/"))); }

    std::size_t WorkFiles() const { return TestSupport::EntriesIn(work.path()); }

    // Inputs go to dir and the converter's results to work, so WorkFiles counts results alone.
    TestSupport::TempDir dir;
    TestSupport::TempDir work;
};

// Five lines of 4 pixels, each of its own index, bottom line first.
Bmp Striped()
{
    Bmp bmp;
    bmp.palette = {{0, 0, 0, 1}, {10, 20, 30, 2}, {255, 255, 255, 3}, {40, 50, 60, 4}, {70, 80, 90, 5}};
    // With the two top lines dropped, the lines of 0, 1 and 3 remain. Entry 2 is the palette's one
    // white colour and no pixel uses it, which the erasing case below relies on.
    bmp.codes = Encoded({{0, 0, 0, 0}, {1, 1, 1, 1}, {3, 3, 3, 3}, {4, 4, 4, 4}, {1, 1, 1, 1}});
    return bmp;
}

TEST_F(ConverterTest, RefusesBitmapsItCannotFollow)
{
    struct Case {
        const char* name;
        std::function<void(Bmp&)> spoil;
        std::list<LRect> erase;
    };
    // Each row spoils one thing in the Striped bitmap, which converts when left alone, so the
    // refusal can be put down to that change.
    const Case cases[] = {
        {"not RLE8", [](Bmp& b) { b.compression = 0; }, {}},
        {"more than 256 colours", [](Bmp& b) { b.colorsUsed = 257; }, {}},
        {"a palette longer than the file",
         [](Bmp& b) {
             // 200 entries would take 800 bytes after the 54 of the headers, but the file ends
             // after five entries, at 74 bytes.
             b.colorsUsed = 200;
             b.codes.clear();
         },
         {}},
        {"fewer than 3 lines", [](Bmp& b) { b.height = 2; }, {}},
        {"no width", [](Bmp& b) { b.width = 0; }, {}},
        {"wider than any sub-picture", [](Bmp& b) { b.width = 721; }, {}},
        {"far wider than any sub-picture", [](Bmp& b) { b.width = 0x7FFFFFFF; }, {}},
        {"a delta escape", [](Bmp& b) { b.codes = {0, 2, 1, 1, 0, 0, 4, 1, 0, 0, 4, 1, 0, 1}; }, {}},
        {"codes ending early", [](Bmp& b) { b.codes = {4, 1, 0, 0, 4, 1}; }, {}},
        {"lines no file could hold", [](Bmp& b) { b.height = 1 << 30; }, {}},
        {"erasing without white",
         [](Bmp& b) {
             // Takes away the single pure white entry, missing it by one step of green. White is
             // needed only for erasing, so this row also passes a rectangle.
             b.palette[2] = {255, 254, 255, 0};
         },
         {LRect(0, 0, 1, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bmp bmp = Striped();
        c.spoil(bmp);
        WindowsSubPictureBitmapConverter converter(L(Write(dir, "spoilt.bmp", BmpBytes(bmp))));
        // Refusal comes as a false result with a reason and an empty path, not as an exception.
        EXPECT_FALSE(converter.Convert(c.erase));
        EXPECT_EQ(converter.GetFailure(), SubPictureBitmapConverter::UNREADABLE);
        EXPECT_TRUE(converter.GetConvertedFilePath().IsEmpty());
    }
    EXPECT_EQ(WorkFiles(), 0u) << "nothing is left behind";
}

TEST_F(ConverterTest, WritesTheLowerLinesWithThePaletteAndBothColourCounts)
{
    Bmp bmp = Striped();
    WindowsSubPictureBitmapConverter converter(L(Write(dir, "striped.bmp", BmpBytes(bmp))));
    ASSERT_TRUE(converter.Convert({}));
    const std::string path = converter.GetConvertedFilePath().GetMBCSString();
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(work.path()));
    EXPECT_EQ(fs::path(path).filename().string().substr(0, 10), "SubPicture");
    EXPECT_EQ(fs::path(path).extension(), ".bmp");

    const Bytes out = ReadBytes(path);
    // The lines of 0, 1 and 3 in four pixels each. The line of 3 ended in 0, 0 in the source; now
    // that it is the last, it must end the bitmap with 0, 1.
    const Bytes codes = {4, 0, 0, 0, 4, 1, 0, 0, 4, 3, 0, 1};
    const std::uint32_t n = 5;
    ASSERT_EQ(out.size(), 54 + 4 * n + codes.size());
    EXPECT_EQ(out[0], 'B');
    EXPECT_EQ(out[1], 'M');
    // The file is 54 + 20 + 12 = 86 bytes long, its codes start at 74 and its height is 5 - 2 = 3.
    // Offsets 46 and 50 hold the colours used and the important colours; the source has 0 in the
    // second, so the converter must fill it in.
    const std::map<std::size_t, std::uint32_t> fields = {{2, 54 + 4 * n + 12},
                                                         {6, 0},
                                                         {10, 54 + 4 * n},
                                                         {14, 40},
                                                         {18, 4},
                                                         {22, 3},
                                                         {30, 1},
                                                         {34, 12},
                                                         {38, 0},
                                                         {42, 0},
                                                         {46, n},
                                                         {50, n}};
    for (const auto& [at, value] : fields) EXPECT_EQ(Get32(out, at), value) << "at offset " << at;
    // Planes and bits per pixel take two bytes each, too narrow for Get32.
    EXPECT_EQ(out[26] | out[27] << 8, 1);
    EXPECT_EQ(out[28] | out[29] << 8, 8);
    for (std::uint32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(std::equal(bmp.palette[i].begin(), bmp.palette[i].begin() + 3, out.begin() + 54 + 4 * i));
        EXPECT_EQ(out[54 + 4 * i + 3], 0) << "reserved bytes are cleared";
    }
    EXPECT_EQ(Bytes(out.end() - 12, out.end()), codes) << "the two top lines are dropped";
}

TEST_F(ConverterTest, ColoursUsedZeroMeansAFullPalette)
{
    Bmp bmp = Striped();
    // The file needs all 256 entries, because a count of 0 makes the converter expect them in
    // front of the codes.
    bmp.palette.resize(256, {1, 2, 3, 4});
    // BmpBytes writes the palette's size for 0; write 0 itself.
    Bytes bytes = BmpBytes(bmp);
    std::memset(bytes.data() + 46, 0, 4);
    WindowsSubPictureBitmapConverter zero(L(Write(dir, "zero.bmp", bytes)));
    ASSERT_TRUE(zero.Convert({}));
    const Bytes out = ReadBytes(zero.GetConvertedFilePath().GetMBCSString());
    // The count is written out as 256 and not passed on as 0.
    EXPECT_EQ(Get32(out, 46), 256u);
    EXPECT_EQ(Get32(out, 50), 256u);
    EXPECT_EQ(Get32(out, 10), 54u + 4 * 256);
}

TEST_F(ConverterTest, ErasesWithTheLastWhiteEntryClippedToTheBitmap)
{
    Bmp bmp;
    bmp.width = 6;
    bmp.height = 6;
    bmp.palette.assign(16, {0, 0, 0, 0});
    // White stands at 0 and at 15, so the result shows which one is used: erased pixels must
    // become 15.
    bmp.palette[0] = bmp.palette[15] = {255, 255, 255, 0};
    bmp.palette[3] = {1, 1, 1, 0};
    bmp.codes = Encoded(Lines(6, Bytes(6, 3)));
    WindowsSubPictureBitmapConverter converter(L(Write(dir, "erase.bmp", BmpBytes(bmp))));
    // Lines 1 and 2, columns 2 to 3; and one reaching past every edge.
    const std::list<LRect> erase = {LRect(2, 1, 2, 2), LRect(5, 3, 10, 10), LRect(-4, -4, 5, 5)};
    ASSERT_TRUE(converter.Convert(erase));
    const Lines got = DecodeOutput(ReadBytes(converter.GetConvertedFilePath().GetMBCSString()));
    const Lines expected = {{15, 3, 3, 3, 3, 3}, {3, 3, 15, 15, 3, 3}, {3, 3, 15, 15, 3, 3}, {3, 3, 3, 3, 3, 15}};
    EXPECT_EQ(got, expected);
}

TEST_F(ConverterTest, HeaderSizeDecidesTheConverter)
{
    struct Case {
        std::uint32_t size;
        const char* outcome; // "none", "converter" or "refused"
    };
    // The core header of 12 bytes and the later ones of 108 and 124 are known but have no
    // converter, which gives a null result. A size that is none of the known ones throws.
    const Case cases[] = {{12, "none"},      {108, "none"},   {124, "none"},
                          {40, "converter"}, {64, "refused"}, {0, "refused"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Bmp bmp = Striped();
        bmp.infoSize = c.size;
        const LString path = L(Write(dir, "header.bmp", BmpBytes(bmp)));
        std::string outcome;
        try {
            outcome = SubPictureSynthesizer::createBitmapConverter(path) ? "converter" : "none";
        } catch (const IllegalArgumentException& e) {
            EXPECT_STREQ(e.what(), "SubPictureSynthesizer::createBitmapConverter");
            outcome = "refused";
        }
        EXPECT_EQ(outcome, c.outcome);
    }
    // A missing file and one of 25 bytes, one fewer than the file header and the smallest info
    // header take together, are refused by exception and not by a null result.
    for (const std::string& name : {std::string("missing.bmp"), Write(dir, "short.bmp", Bytes(25, 'B'))}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(SubPictureSynthesizer::createBitmapConverter(L(name)), IllegalArgumentException);
    }
}

// ---- Pages from the suite's theme -------------------------------------------------------

class ThemePageTest : public ConverterTest {
protected:
    void SetUp() override
    {
        // The base sets the work folder first. Then each object is built on the one before: the
        // logic on the theme, the creator on the logic, the menu on the creator.
        ConverterTest::SetUp();
        theme.file = LFile(L(std::string(DISCARO_THEME_FOLDER) + "/Harbour/NTSC/Theme.xml"));
        logic = std::make_unique<DvdThemeLogic>(theme);
        creator = std::make_unique<ChapterMenuCreator>(model, *logic);
        menu = std::make_unique<MenuRecord>(u"Title", false, *creator);
    }

    // The order of declaration matters: members are destroyed in reverse, so the menu goes before
    // the creator, logic, model and theme it was built from.
    FakeTheme theme;
    NullDvdStructManager model;
    std::unique_ptr<DvdThemeLogic> logic;
    std::unique_ptr<ChapterMenuCreator> creator;
    std::unique_ptr<MenuRecord> menu;
};

std::string Native(const LString& path)
{
    return path.GetMBCSString();
}

// The pixels as ImageMagick reads them: RGB, rows from the top.
std::string Pixels(const std::string& path)
{
    // Raw RGB output has no header, so pixel (x, y) starts at (y * width + x) * 3. The path is put
    // between plain quotes and must not contain one.
    return TestSupport::Capture("convert '" + path + "' -depth 8 rgb:-");
}

TEST_F(ThemePageTest, ErasesUnusedSlotsAndMissingNavigationFramesInOrder)
{
    ButtonInformationSet layout(3, *creator);
    // The theme's page has six slots and the layout fills three, which leaves slots 3 to 5 to be
    // erased.
    ASSERT_EQ(layout.GetRecordCount(), 6u);
    const int bottom = layout.GetSubPictureRecord().GetRect().GetRect().bottom;
    ASSERT_EQ(bottom, 480);
    auto frame = [&](const ButtonRecord& b) {
        const LGlyphCoordinate& f = b.GetFrameArea();
        return std::array<int, 4>{f.GetPositionX(), bottom - f.GetPositionY() - f.GetHeight(),
                                  f.GetPositionX() + f.GetWidth(), bottom - f.GetPositionY()};
    };
    auto rect = [](const LRect& r) {
        const RECT& x = r.GetRect();
        return std::array<int, 4>{int(x.left), int(x.top), int(x.right), int(x.bottom)};
    };
    // The menu has a previous button even though this page shows none; its frame is what must be
    // erased, so it has to exist for the test to mean anything.
    ASSERT_NE(menu->GetPreviousButton(), nullptr);
    // The first of several pages: a next button and the top button, no
    // previous button.
    SubPictureSynthesizer synthesizer(*menu, layout, menu->GetNextButton(), nullptr, menu->GetTopButton());
    std::vector<std::array<int, 4>> got;
    for (const LRect& r : synthesizer.GetEraseList()) got.push_back(rect(r));
    // Unused slots come from the last to the first, followed by the navigation button that was
    // passed as null.
    const std::vector<std::array<int, 4>> expected = {
        frame(layout.GetButtonRecord(5)), frame(layout.GetButtonRecord(4)), frame(layout.GetButtonRecord(3)),
        frame(*menu->GetPreviousButton())};
    EXPECT_EQ(got, expected);

    // A full page with every navigation button erases nothing.
    ButtonInformationSet full(6, *creator);
    SubPictureSynthesizer none(*menu, full, menu->GetNextButton(), menu->GetPreviousButton(), menu->GetTopButton());
    EXPECT_TRUE(none.GetEraseList().empty());
}

TEST_F(ThemePageTest, WrittenPageIsRle8TwoLinesShorterWithErasedFramesWhite)
{
    ButtonInformationSet layout(3, *creator);
    SubPictureSynthesizer synthesizer(*menu, layout, menu->GetNextButton(), nullptr, menu->GetTopButton());
    // The caller owns the sub-picture. A second call hands out the same object and makes no second
    // file, so it must not be given to another owner.
    std::unique_ptr<SubPicture> page(synthesizer.GetSubPicture());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(synthesizer.GetSubPicture(), page.get()) << "made once";
    EXPECT_EQ(WorkFiles(), 1u);
    const RECT& r = page->GetRect();
    const std::array<int, 4> area = {int(r.left), int(r.top), int(r.right), int(r.bottom)};
    const std::array<int, 4> themeArea = {0, 0, 720, 480};
    EXPECT_EQ(area, themeArea);

    const std::string out = Native(page->GetPath());
    EXPECT_EQ(TestSupport::Capture("identify -format '%m %z %[compression] %w %h' '" + out + "'"),
              "BMP3 8 RLE 720 480");
    const std::string source = Native(layout.GetSubPictureRecord().GetPath());
    const std::string written = Pixels(out), original = Pixels(source);
    // Three bytes per pixel. The source is two rows longer than the page, which the comparison
    // below makes up for.
    ASSERT_EQ(written.size(), 720u * 480 * 3);
    ASSERT_EQ(original.size(), 720u * 482 * 3);
    // Rows count from the top: the source's rows 0 and 1 are dropped.
    auto erased = [&](int x, int y) {
        const int line = 479 - y; // from the bottom
        for (const LRect& e : synthesizer.GetEraseList()) {
            const RECT& q = e.GetRect();
            if (x >= q.left && x < q.right && line >= q.top && line < q.bottom) return true;
        }
        return false;
    };
    // Differences are counted and checked once at the end, as a check for each of the 345600
    // pixels could flood the report.
    int whites = 0, mismatches = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 720; ++x) {
            const std::string got = written.substr((y * 720 + x) * 3, 3);
            if (erased(x, y)) {
                whites += got == "\xFF\xFF\xFF";
                mismatches += got != "\xFF\xFF\xFF";
            } else {
                // Row 0 of the page is row 2 of the source, because the source's two top rows were
                // dropped.
                mismatches += got != original.substr(((y + 2) * 720 + x) * 3, 3);
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Without this, a page on which no pixel fell into an erased frame would pass unnoticed.
    EXPECT_GT(whites, 0);

    // The path was copied beforehand, since the object that knew it is gone after this.
    page.reset();
    EXPECT_FALSE(fs::exists(out)) << "the bitmap goes with its sub-picture";
}

TEST_F(ThemePageTest, AnUnwritableWorkFolderIsAFailureNotAnEmptySubPicture)
{
    // A regular file in the place of a folder blocks writing below it even for root, whom
    // permission bits would not stop.
    const std::string blocker = TestSupport::WriteFile(work.path() + "/blocker", "x");
    try {
        LUnique::GetInstance()->SetWorkFolder(LFolder(L(blocker + "/inside/")));
    } catch (const std::exception&) {
        GTEST_SKIP() << "the work folder cannot be pointed under a file";
    }
    // Six buttons and all navigation buttons leave nothing to erase, so the failure can only come
    // from writing the file.
    ButtonInformationSet layout(6, *creator);
    SubPictureSynthesizer synthesizer(*menu, layout, menu->GetNextButton(), menu->GetPreviousButton(),
                                      menu->GetTopButton());
    try {
        // The result is deleted in case one does come back; the failure is then recorded by the
        // next line.
        delete synthesizer.GetSubPicture();
        ADD_FAILURE() << "no exception";
    } catch (const FileWriteErrorException& e) {
        EXPECT_STREQ(e.what(), "SubPictureSynthesizer::GetSubPicture");
    }
}

} // namespace
