// The still list's own operations over real stills: order, moves that keep
// the first still a chapter, deletion, its cursor, counts and the export of
// camera-style JPEG files.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Keelform/ILGlyphVisitor.h"
#include "Keelform/ExifToolAdapter.h"
#include "Keelform/LStillCreateResult.h"
#include "Keelform/SelectedGlyphList.h"
#include "StillTestSupport.h"

using namespace Varnis;
using namespace StillTest;

namespace {

class StillListTest : public Scope {
protected:
    // Stills named by their source file, with the given shooting times.
    void Fill(const std::vector<std::pair<std::string, std::int32_t>>& stills)
    {
        // One picture file serves every still. The names are only source paths under /photos, and
        // no file needs to exist there.
        const std::string picture = Picture(dir / "p.png", "-size 32x24 xc:red");
        for (const auto& [name, time] : stills) {
            auto* still = new PhotoStill(U16("/photos/" + name), time, 100, LFile(U16(picture)));
            list.AddLastChild(still);
        }
    }
    // Writes each still's file name, with a star if it is a chapter, so one string comparison
    // checks order and chapter marks together: "b* c " means b is a chapter and c is not.
    std::string Order()
    {
        std::string out;
        for (std::uint32_t i = 0; i < list.GetChildCount(); ++i) {
            const std::string source = U8(list.GetStillAt(i)->GetOriginalSource());
            out += source.substr(source.rfind('/') + 1) + (list.GetStillAt(i)->IsChapter() ? "*" : "") + " ";
        }
        return out;
    }
    ILGlyphStill* At(std::uint32_t i) { return list.GetStillAt(i); }
    TestStillList list;
};

TEST_F(StillListTest, SortsByNameIgnoringCaseThenByDate)
{
    Fill({{"b.jpg", 30}, {"A.jpg", 20}, {"c.jpg", 10}, {"a10.jpg", 20}, {"a2.jpg", 5}});
    // Adding the stills may have marked the list modified, so the flag is cleared to show that the
    // sort sets it.
    list.ClearModified();
    list.SortByName();
    // Names compare character by character without case, not by numeric value: "a10" comes before
    // "a2" because '1' is less than '2', and "A.jpg" leads because '.' sorts before digits.
    EXPECT_EQ(Order(), "A.jpg* a10.jpg* a2.jpg* b.jpg* c.jpg* ");
    EXPECT_TRUE(list.IsModified());
    list.SortByDate();
    // Same dates stay grouped; their order among themselves is free.
    const std::string order = Order();
    // Only the ends are certain: times 5 and 10 come first and 30 last, while the two stills with
    // time 20 may stand either way between them.
    EXPECT_EQ(order.substr(0, 14), "a2.jpg* c.jpg*");
    EXPECT_EQ(order.substr(order.size() - 7), "b.jpg* ");
}

TEST_F(StillListTest, MovesKeepTheFirstStillAChapter)
{
    Fill({{"a", 0}, {"b", 0}, {"c", 0}, {"d", 0}});
    for (std::uint32_t i = 0; i < 4; ++i) At(i)->SetChapter(false);
    EXPECT_FALSE(list.MoveStill(At(0), 4)); // past the end
    EXPECT_FALSE(list.MoveStill(nullptr, 0));
    // The target index counts after the still is taken out: without a the list is b c d, and
    // inserting at 2 gives b c a d. b becomes first and gains the chapter mark.
    EXPECT_TRUE(list.MoveStill(At(0), 2));
    EXPECT_EQ(Order(), "b* c a d ");

    // Selected c and a moved to index 1 in selection order.
    dynamic_cast<Glyph*>(At(1))->SetSelected(true);
    dynamic_cast<Glyph*>(At(2))->SetSelected(true);
    list.GetSelectedList()->Clear();
    // Refills the selection from the flags just set: c, then a. The moves below keep this order.
    list.CollectSelected(*list.GetSelectedList());
    list.MoveSelectedStills(1);
    EXPECT_EQ(Order(), "b* c a d ");
    // An index past the end means the end here, whereas MoveStill refuses it with false.
    list.MoveSelectedStills(99); // appended at the end
    EXPECT_EQ(Order(), "b* d c a ");
    list.MoveSelectedStills(0);
    // c becomes a chapter by arriving at the front. b keeps the mark it gained earlier, since
    // losing first place does not take it away.
    EXPECT_EQ(Order(), "c* a b* d ");
}

TEST_F(StillListTest, DeletingTheFirstStillMakesTheNextAChapter)
{
    Fill({{"a", 0}, {"b", 0}, {"c", 0}});
    At(1)->SetChapter(false);
    At(2)->SetChapter(false);
    // Deleting returns the index the still had. The index 5 further down, outside the list, gives
    // -1 and changes nothing.
    EXPECT_EQ(list.DeleteChildAt(1), 1);
    EXPECT_EQ(Order(), "a* c ");
    EXPECT_EQ(list.DeleteChild(dynamic_cast<ILGlyph*>(At(0))), 0);
    // c had its mark cleared above and gets it back once it is the first still.
    EXPECT_EQ(Order(), "c* ");
    EXPECT_EQ(list.DeleteChildAt(5), -1);
}

TEST_F(StillListTest, CursorNeighboursAndCounts)
{
    Fill({{"a", 0}, {"b", 0}, {"c", 0}, {"d", 0}, {"e", 0}, {"f", 0}, {"g", 0}});
    At(2)->SetChapter(false);
    At(5)->SetChapter(false);
    // Seven stills add up to 105000, which is 15000 for each.
    EXPECT_EQ(list.GetPlayTime(), 105000u);
    EXPECT_EQ(list.GetMaxStillCount(), 99u);
    EXPECT_EQ(list.CountChapters(0, 0), 0u);
    // Stills 2 and 5 lost their marks, so the whole list of seven holds 5 chapters.
    EXPECT_EQ(list.CountChapters(0, 7), 5u);
    EXPECT_EQ(list.CountChapters(2, 4), 2u);
    EXPECT_EQ(list.GetVideoParameters().videoBitRate, 7620000u);
    EXPECT_EQ(list.GetVideoParameters().second, 1u);
    list.SetMenuButtonMax(6);
    EXPECT_EQ(list.GetMenuButtonMax(), 6);

    std::string walked;
    // Walks the list by its built-in cursor, which is state shared by every user of the list, so a
    // loop must reset it first. substr(8) drops the "/photos/" prefix.
    for (list.ResetStillIterator(); list.HasCurrentStill(); list.NextStill())
        walked += U8(list.GetCurrentStill()->GetOriginalSource()).substr(8);
    EXPECT_EQ(walked, "abcdefg");
    list.SetStillIteratorAt(3);
    EXPECT_EQ(list.GetCurrentStill(), At(3));

    EXPECT_EQ(list.GetNextStill(At(0)), At(1));
    EXPECT_EQ(list.GetNextStill(At(6)), nullptr);
    EXPECT_EQ(list.GetPreviousStill(At(1)), At(0));
    EXPECT_EQ(list.GetPreviousStill(At(0)), nullptr);
    TestStillList other;
    auto* stranger = new PhotoStill(U16("/x"), 0, 1, At(0)->GetCopyFile());
    other.AddLastChild(stranger);
    // A still of another list has no position here. Asking for its successor gives the first
    // still, while asking for its predecessor throws, so the two calls do not treat strangers
    // alike.
    EXPECT_EQ(list.GetNextStill(stranger), At(0));
    EXPECT_THROW(list.GetPreviousStill(stranger), ArrayIndexOutOfBoundsException);
    // With seven stills the last index is 6, so 7 is the first one out of range.
    EXPECT_THROW(list.GetStillAt(7), ArrayIndexOutOfBoundsException);
}

TEST_F(StillListTest, VisitorsSeeTheListAroundItsStills)
{
    Fill({{"a", 0}, {"b", 0}});
    struct Recorder : ILGlyphVisitor {
        void VisitStillList(ILGlyphStillList*) override { trace += "["; }
        void LeaveStillList(ILGlyphStillList*) override { trace += "]"; }
        void VisitStill(ILGlyphStill*) override { trace += "s"; }
        void LeaveStill(ILGlyphStill*) override { trace += "."; }
        std::string trace;
    } recorder;
    list.Accept(recorder);
    // Each still is entered and left before the next one, and the list's own pair of calls
    // encloses them all.
    EXPECT_EQ(recorder.trace, "[s.s.]");
}

TEST_F(StillListTest, AddStillFromSavedValues)
{
    const std::string picture = Picture(dir / "p.png", "-size 32x24 xc:red");
    // The source size arrives as two 32-bit halves, low first: 5 and 1 make 1 * 2^32 + 5 =
    // 4294967301.
    ILGlyphStill* still = list.AddStill(U16("/photos/x.jpg"), 1058207405, 5, 1, U16(picture));
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->GetOriginalSourceSize(), (1ull << 32) + 5);
    EXPECT_EQ(list.GetChildCount(), 1u);
    // The picture is converted in the background, so the content picture can be relied on only
    // after this wait.
    list.WaitForConversions();
    EXPECT_NE(still->GetContentPicture(), nullptr);
    EXPECT_EQ(list.AddStill(U16("/photos/y.jpg"), 0, 0, 0, U16(dir / "missing.png")), nullptr);
    // A refused still must not create its missing copy file as a side effect.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.png"));
    // A folder exists as a path but is not a file, and is refused like the missing one.
    EXPECT_EQ(list.AddStill(U16("/photos/z.jpg"), 0, 0, 0, U16(dir.path())), nullptr);
    EXPECT_EQ(list.GetChildCount(), 1u);
}

TEST(DCFNameCreater, CountsFromOne)
{
    DCFNameCreater names;
    std::vector<std::string> made;
    // Twelve names carry the counter from one digit to two, which shows that the zero padding
    // keeps the number five digits wide.
    for (int i = 0; i < 12; ++i) made.push_back(U8(names.CreateName()));
    EXPECT_EQ(made[0], "DCF00001.JPG");
    EXPECT_EQ(made[1], "DCF00002.JPG");
    EXPECT_EQ(made[11], "DCF00012.JPG");
}

// Asks exiftool for the bare value (-s3) in raw form (-n), so an orientation reads "8" and not a
// description. The trailing newline is cut off to allow exact comparison.
std::string Tag(const std::string& path, const std::string& tag)
{
    std::string v = Shell("exiftool -s3 -n -" + tag + " '" + path + "'");
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
}

TEST_F(StillListTest, ExportWritesCameraStyleFiles)
{
    const std::string bmp = Picture(dir / "plain.bmp", "-size 64x48 xc:red -type TrueColor", "BMP3:");
    const std::string camera = Picture(dir / "camera.jpg", "-size 40x30 xc:blue");
    // A camera writes its Exif block right after the start of the picture.
    Shell("exiftool -q -overwrite_original -JFIF:all= -DateTimeOriginal='2003:07:14 18:30:05' '" + camera + "'");
    const std::string png = Picture(dir / "plain.png", "-size 20x10 xc:lime");

    auto* rotated = new PhotoStill(LFile(U16(bmp)), LFile(U16(bmp)));
    list.AddLastChild(rotated);
    // 1058207405 seconds after the start of 1970 is 2003-07-14 18:30:05 in UTC, the text expected
    // in DateTimeOriginal below.
    rotated->SetPhotoDateTime(1058207405);
    // Angles are in tenths of a degree: 900 is a quarter turn and gives orientation 8, and -1800
    // is a half turn and gives 3.
    rotated->SetAngle(900);
    list.AddLastChild(new PhotoStill(LFile(U16(camera)), LFile(U16(camera))));
    auto* half = new PhotoStill(LFile(U16(png)), LFile(U16(png)));
    list.AddLastChild(half);
    half->SetAngle(-1800);

    // Neither "out" nor "deeper" exists yet, so the export has to create the whole path.
    const std::string folder = dir / "out/deeper";
    list.ExportStills(U16(folder));
    const std::string first = folder + "/DCF00001.JPG";
    const std::string second = folder + "/DCF00002.JPG";
    const std::string third = folder + "/DCF00003.JPG";

    const struct {
        std::string path, tag, value;
    } tags[] = {
        {first, "Make", "TERVANE"},
        {first, "Model", "Discaro"},
        {first, "Software", "Discaro Version 1.2"},
        {first, "Orientation", "8"},
        {first, "ExifImageWidth", "48"}, // displayed size: turned a quarter
        {first, "ExifImageHeight", "64"},
        {first, "ImageWidth", "64"}, // the pixels are not turned
        {first, "DateTimeOriginal", "2003:07:14 18:30:05"},
        {third, "Orientation", "3"},
        {third, "ImageWidth", "20"},
    };
    for (const auto& t : tags) EXPECT_EQ(Tag(t.path, t.tag), t.value) << t.path << " " << t.tag;
    // Written now, not when the picture was taken.
    EXPECT_EQ(Tag(first, "ModifyDate").substr(0, 2), "20");
    // The check on "20" above would also accept the shooting date of 2003, so that date is ruled
    // out separately.
    EXPECT_NE(Tag(first, "ModifyDate"), "2003:07:14 18:30:05");
    // The first and third files come from a BMP and a PNG and are newly written as JPEG, so their
    // structure is checked; the second is compared with its source instead.
    for (const std::string& f : {first, third}) {
        int rc = -1;
        Shell("jpeginfo -c '" + f + "' >/dev/null", &rc);
        EXPECT_EQ(rc, 0) << f;
    }
    // A camera's file goes out byte for byte.
    EXPECT_EQ(TestSupport::ReadFile(second), TestSupport::ReadFile(camera));

    // Copies never overwrite: a second export into the folder fails at the
    // camera still; the files before it were written again.
    EXPECT_THROW(list.ExportStills(U16(folder)), FileErrorException);
}

} // namespace

namespace {

TEST(ExifToolAdapter, OrientationFollowsTheAngle)
{
    TestSupport::TempDir dir;
    // Angles that differ by a full turn of 3600 share a code: 900, -2700 and 4500 all give 8.
    const struct {
        int angle;
        int code;
    } cases[] = {{0, 1},    {900, 8},  {-2700, 8}, {1800, 3}, {-1800, 3},
                 {2700, 6}, {-900, 6}, {3600, 1},  {4500, 8}, {-3600, 1}};
    for (const auto& c : cases) {
        // Every case gets a new adapter. A reused one would keep the code of the case before, and
        // an angle that was ignored could go unnoticed.
        ExifToolAdapter adapter(U16(dir / "o.jpg"));
        adapter.SetOrientation(c.angle);
        EXPECT_EQ(adapter.GetOrientation(), c.code) << c.angle;
    }
    // An angle between quarter turns keeps the code set before.
    ExifToolAdapter adapter(U16(dir / "o.jpg"));
    adapter.SetOrientation(900);
    adapter.SetOrientation(450);
    EXPECT_EQ(adapter.GetOrientation(), 8);
}

TEST(ExifToolAdapter, FailuresThrowAndLeaveNoFile)
{
    TestSupport::TempDir dir;
    const std::string path = dir / "x.jpg";
    {
        ExifToolAdapter adapter(U16(path));
        // A missing picture is refused when it is handed over, and as none was accepted, Close
        // fails too.
        EXPECT_THROW(adapter.WtiteImageData(nullptr), FileErrorException);
        EXPECT_THROW(adapter.SetPixelSize(0, 10), IllegalArgumentException);
        EXPECT_THROW(adapter.Close(), FileErrorException); // nothing to write
    }
    {
        ExifToolAdapter adapter(U16(path));
        ExifToolDIBAdapter dib;
        const std::string bmp = Picture(dir / "p.bmp", "-size 16x8 xc:red -type TrueColor", "BMP3:");
        adapter.WtiteImageData(dib.GetDib(LFile(U16(bmp))));
        // Given up before Close: the destructor drops the file unwritten.
    }
    // Both adapters have been destroyed at the end of their blocks, so this covers the failed
    // Close as well as the abandoned picture.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_THROW(ExifToolAdapter(U16(dir / "no/folder/x.jpg")).Open(), FileErrorException);
    ExifToolDIBAdapter dib;
    // A file that is not a picture gives a null result rather than an exception; passed on to the
    // adapter, null would throw as in the first block.
    EXPECT_EQ(dib.GetDib(LFile(U16(TestSupport::WriteFile(dir / "t.txt", std::string(100, 'x'))))), nullptr);
}

} // namespace
