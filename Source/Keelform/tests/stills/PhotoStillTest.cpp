// The still glyph: its facts, caption and flags, its conversion into the
// disc's content and normal pictures, and its MPEG file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "ImageToolkit/TImage.h"
#include "Keelform/GlyphPicture.h"
#include "Keelform/LStillCreateResult.h"
#include "Keelform/StillConverter.h"
#include "StillTestSupport.h"
#include "Utility/testing/FileTestSupport.h"

using namespace Varnis;
using namespace StillTest;

namespace {

// The expected times are UTC, so the zone is fixed first. 1058207405 is 18:30:05 on 14 July 2003,
// and 86400 is one day after the epoch. 2145916799 is the last second of 2037; the next second
// would still fit 32 bits, yet the text for 2038 is refused.
TEST(ParseExifDateTime, TextsAndTheirTimes)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const struct {
        const char* text;
        bool ok;
        std::int32_t time;
    } cases[] = {
        {"2003:07:14 18:30:05", true, 1058207405},
        {"1970:01:02 00:00:00", true, 86400},
        {"2037:12:31 23:59:59", true, 2145916799},
        {"1970:01:01 00:00:00", false, 0}, // the unset date of cameras
        {"2038:01:01 00:00:00", false, 0},
        {"0000:00:00 00:00:00", false, 0},
        {"2003-07-14 18:30:05", false, 0},
        {"2003:07:14                   18:30", false, 0}, // the blank lies past index 21
        {"2003:07:14 18", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        // The start value matches no expected time, so a success that forgets to write the result
        // is caught. After a refusal the value is not checked.
        std::int32_t time = -7;
        EXPECT_EQ(PhotoStill::ParseExifDateTime(c.text, time), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(time, c.time) << c.text;
        }
    }
}

// The columns are a, b, c and the expected a * b / c. 960 * 480 / 720 is exactly 640, while 5 / 2
// = 2.5 becomes 3 and -2.5 becomes -3. A divisor of 0 gives -1 instead of a division fault.
TEST(MulDivRound, RoundsHalvesAwayFromZero)
{
    const int cases[][4] = {{960, 480, 720, 640}, {5, 1, 2, 3}, {-5, 1, 2, -3}, {7, 3, 0, -1}, {1000, 576, 768, 750}};
    for (const auto& c : cases) EXPECT_EQ(MulDivRound(c[0], c[1], c[2]), c[3]);
}

// The stills belong to list, so a pointer from Add is good until DeleteChild. The list's pal and
// wide flags stand for the disc and must be set before a conversion starts.
class PhotoStillTest : public Scope {
protected:
    // A still in the list, not yet converting.
    PhotoStill* Add(const std::string& picture, const std::string& original = "")
    {
        const LFile copy(U16(picture));
        // Without an original, the one file is both the source and the copy.
        auto* still = new PhotoStill(LFile(U16(original.empty() ? picture : original)), copy);
        list.AddLastChild(still);
        return still;
    }
    // Gives {0, 0} for a missing picture or one that fails to load, so a comparison fails instead
    // of crashing. The sign of the height is dropped, since only the size matters here.
    static std::pair<int, int> SizeOf(ILGlyphPicture* picture)
    {
        std::unique_ptr<TImage> image(picture ? picture->LoadImage() : nullptr);
        if (!image) return {0, 0};
        return {image->GetWidth(), std::abs(image->GetHeight())};
    }
    // The colour at (x, y) from the top of a picture's file.
    static std::string ColourAt(ILGlyphPicture* picture, int x, int y)
    {
        std::unique_ptr<TImage> image(picture->LoadImage());
        // The rows are read as stored bottom-up: in a 480-line picture, y = 1 is row 478. The byte
        // offset of x follows the depth, so x = 360 at 24 bits is byte 1080 of its row.
        const BYTE* p = image->GetBits() +
            static_cast<std::ptrdiff_t>(image->GetHeight() - 1 - y) * image->GetStride() +
            x * (image->GetBitCount() / 8);
        // The wide bands allow for small colour shifts from scaling. A level in between becomes
        // '?', which no expected colour contains.
        auto level = [](BYTE v) { return v < 40 ? '0' : v > 200 ? 'F' : '?'; };
        return {level(p[2]), level(p[1]), level(p[0])}; // R, G, B
    }
    TestStillList list;
};

TEST_F(PhotoStillTest, FactsOfAnImportedPicture)
{
    const std::string picture = Picture(dir / "p.png", "-size 64x48 xc:red");
    const std::string original = Picture(dir / "camera.jpg", "-size 64x48 xc:blue");
    // As cameras write it: the Exif block right after the start of the picture.
    Shell("exiftool -q -overwrite_original -JFIF:all= -DateTimeOriginal='2003:07:14 18:30:05' '" + original + "'");
    PhotoStill* still = Add(picture, original);
    // The date, source path and size come from the original, not from the imported copy. The
    // caption is made from the date, without its seconds.
    EXPECT_EQ(still->GetPhotoDateTime(), 1058207405);
    EXPECT_EQ(U8(still->GetCaptionTitle()), "07/14/03 18:30");
    EXPECT_EQ(U8(still->GetOriginalSource()), original);
    EXPECT_EQ(still->GetOriginalSourceSize(), std::filesystem::file_size(original));
    EXPECT_EQ(U8(still->GetCopyFile().GetPathName()), picture);
    EXPECT_TRUE(still->IsChapter());
    EXPECT_EQ(still->GetPixelWidth(), 64);
    EXPECT_EQ(still->GetPixelHeight(), 48);
    // Before a conversion there is no content picture and no MPEG file, but the thumbnail is
    // already there.
    EXPECT_EQ(still->GetContentPicture(), nullptr);
    EXPECT_TRUE(still->GetMpegFile().IsNullFile() || still->GetMpegFile().GetPathName().IsEmpty());
    ASSERT_NE(still->GetThumbnailImage(), nullptr);

    // Without an Exif date the file's creation time counts.
    const std::int64_t created = LFile(U16(picture)).GetCreationTime();
    // Here the picture made by convert is its own original and has no Exif date to offer.
    EXPECT_EQ(Add(picture)->GetPhotoDateTime(), static_cast<std::int32_t>(created));
}

// The rows run in order on one still: "same caption" is unchanged only because the row before it
// set "Beach". The flag is cleared before each row, so a row answers only for its own change.
// Setting the photo date marks the still as modified even when the date is the same.
TEST_F(PhotoStillTest, SettersAndTheModifiedFlag)
{
    PhotoStill* still = Add(Picture(dir / "p.png", "-size 64x48 xc:red"));
    const struct {
        const char* what;
        std::function<void()> change;
        bool modifies;
    } cases[] = {
        {"same photo date", [&] { still->SetPhotoDateTime(still->GetPhotoDateTime()); }, true},
        {"new caption", [&] { still->SetCaptionTitle(U16("Beach")); }, true},
        {"same caption", [&] { still->SetCaptionTitle(U16("Beach")); }, false},
        {"same chapter flag", [&] { still->SetChapter(true); }, false},
        {"chapter off", [&] { still->SetChapter(false); }, true},
        {"same position", [&] { still->SetPositionX(still->GetPositionX()); }, false},
        {"new width", [&] { still->SetWidth(10); }, true},
    };
    for (const auto& c : cases) {
        still->ClearModified();
        c.change();
        EXPECT_EQ(still->IsModified(), c.modifies) << c.what;
    }
    still->SetCaptionTitle(U16("x"));
    // A new photo date rewrites the caption, even one set by hand: "x" gives way to the date of
    // 86400, one day after the epoch.
    still->SetPhotoDateTime(86400);
    EXPECT_EQ(U8(still->GetCaptionTitle()), "01/02/70 00:00");
}

// The zone is read once for many captions, yet a caption made after TZ
// changed is in the new zone at once, there and back.
TEST_F(PhotoStillTest, CaptionsFollowTheTimeZone)
{
    PhotoStill* still = Add(Picture(dir / "p.png", "-size 64x48 xc:red"));
    const struct {
        const char* zone;
        const char* caption;
    } cases[] = {
        {"UTC", "07/14/03 18:30"},
        {"JST-9", "07/15/03 03:30"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "07/14/03 20:30"},
        {"JST-9", "07/15/03 03:30"},
        {"UTC", "07/14/03 18:30"},
    };
    // Only the variable changes, with no tzset here, so the caption code has to notice the new
    // zone itself. In this notation JST-9 lies nine hours east of UTC: 18:30 becomes 03:30 on the
    // next day. The CET row is on summer time in July, two hours ahead, which gives 20:30.
    for (const auto& c : cases) {
        ::setenv("TZ", c.zone, 1);
        // The date stays the same in each row; setting it again is what makes the caption anew.
        still->SetPhotoDateTime(1058207405);
        EXPECT_EQ(U8(still->GetCaptionTitle()), c.caption) << c.zone;
        // A still made from saved values, as an open makes them.
        PhotoStill made(still->GetOriginalSource(), 1058207405, 1234, still->GetCopyFile());
        EXPECT_EQ(U8(made.GetCaptionTitle()), c.caption) << c.zone;
    }
    ::setenv("TZ", "UTC", 1);
}

// A hit returns the still whether it was just selected or just deselected, so the caller must ask
// IsSelected for the new state. The still's own position counts as a hit. A miss returns null and
// leaves the still unselected.
TEST_F(PhotoStillTest, SelectAtTogglesAHitStill)
{
    PhotoStill* still = Add(Picture(dir / "p.png", "-size 64x48 xc:red"));
    still->SetPositionX(100);
    still->SetPositionY(100);
    const POINT inside{100, 100};
    const POINT outside{500, 500};
    EXPECT_EQ(still->SelectAt(inside), still);
    EXPECT_TRUE(still->IsSelected());
    EXPECT_EQ(still->SelectAt(inside), still);
    EXPECT_FALSE(still->IsSelected());
    EXPECT_EQ(still->SelectAt(outside), nullptr);
    EXPECT_FALSE(still->IsSelected());
}

// The content picture always fills the disc's frame of 720 by 480 or 576, with black bars where
// the shapes differ. The normal picture is the 4:3 view. For the 1024x576 photo it is 768x576: the
// photo shrinks to 768x432, leaving bars of 72 lines, so the sample near the top is black. The
// 160x90 photo keeps its small width and gets a 160x120 canvas with bars of 15 lines.
TEST_F(PhotoStillTest, ConvertedPicturesFitTheDisc)
{
    const struct {
        const char* what;
        bool pal, wide;
        std::string spec, prefix;
        int angle;
        std::pair<int, int> normal;
        // Colours at the content picture's left edge and centre, and at the
        // normal picture's top-centre.
        const char *contentEdge, *contentCentre, *normalTop;
    } cases[] = {
        {"4:3 photo, 4:3 disc", false, false, "-size 640x480 xc:red", "", 0, {720, 480}, "F00", "F00", "F00"},
        {"4:3 photo, 16:9 disc", false, true, "-size 640x480 xc:red", "", 0, {640, 480}, "000", "F00", "F00"},
        {"16:9 photo, 16:9 PAL disc", true, true, "-size 1024x576 xc:lime", "", 0, {768, 576}, "0F0", "0F0", "000"},
        {"small 4:3 canvas kept", false, true, "-size 160x90 xc:blue", "", 0, {160, 120}, "00F", "00F", "000"},
        {"8-bit picture",
         false,
         false,
         "-size 64x48 xc:red -type Palette",
         "PNG8:",
         0,
         {720, 480},
         "F00",
         "F00",
         "F00"},
        {"32-bit picture",
         false,
         false,
         "-size 64x48 xc:red -alpha on -define bmp:format=bmp4",
         "BMP:",
         0,
         {720, 480},
         "F00",
         "F00",
         "F00"},
        {"turned a quarter", false, true, "-size 640x480 xc:red", "", 900, {640, 480}, "000", "F00", "F00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The still asks its list for the format during the conversion, so both flags are set
        // before StartConversion.
        list.pal = c.pal;
        list.wide = c.wide;
        // The index of the case keeps the file names apart.
        const std::string name = "picture" + std::to_string(&c - cases) + (c.prefix == "BMP:" ? ".bmp" : ".png");
        PhotoStill* still = Add(Picture(dir / name, c.spec, c.prefix));
        still->StartConversion();
        // The angle is set after the start, so the conversion may already be running. The wait
        // below therefore has to cover the pictures for the new angle too.
        if (c.angle != 0) still->SetAngle(c.angle);
        still->WaitForConversion();
        ILGlyphPicture* content = still->GetContentPicture();
        ILGlyphPicture* normal = still->GetNormalPicture();
        ASSERT_NE(content, nullptr);
        ASSERT_NE(normal, nullptr);
        const std::string contentPath = U8(dynamic_cast<GlyphPicture*>(content)->GetFile().GetPathName());
        EXPECT_EQ(contentPath.rfind(work + "/LS", 0), 0u) << contentPath;
        EXPECT_EQ(SizeOf(content), std::make_pair(720, c.pal ? 576 : 480));
        // What other programs read: a 24-bit BMP of the frame size.
        EXPECT_EQ(Shell("identify -format '%m %w %h' '" + contentPath + "'"),
                  std::string("BMP3 720 ") + (c.pal ? "576" : "480"));
        // Bytes 28 and 29 of a BMP file hold the bits per pixel, low byte first: 0x18 is 24. The
        // explicit length keeps the zero byte in the expected string.
        EXPECT_EQ(TestSupport::ReadFile(contentPath).substr(28, 2), std::string("\x18\0", 2));
        EXPECT_EQ(SizeOf(normal), c.normal);
        // On a 4:3 disc both pictures share one file; on a 16:9 disc each has its own.
        EXPECT_EQ(dynamic_cast<GlyphPicture*>(content)->GetFile() == dynamic_cast<GlyphPicture*>(normal)->GetFile(),
                  !c.wide);
        // Two pixels from the left edge lies inside a side bar if there is one: a 4:3 photo on a
        // 16:9 disc covers 540 of the 720 columns and leaves 90 black on each side.
        EXPECT_EQ(ColourAt(content, 2, 240), c.contentEdge);
        EXPECT_EQ(ColourAt(content, 360, 240), c.contentCentre);
        EXPECT_EQ(ColourAt(normal, c.normal.first / 2, 1), c.normalTop);
        list.DeleteChild(still);
    }
    EXPECT_EQ(CountWork("LS"), 0); // deleted stills take their pictures along
}

TEST_F(PhotoStillTest, AbortingDropsTheConvertedPictures)
{
    list.wide = true;
    PhotoStill* still = Add(Picture(dir / "p.png", "-size 640x480 xc:red"));
    still->StartConversion();
    still->WaitForConversion();
    ASSERT_NE(still->GetContentPicture(), nullptr);
    // The 16:9 disc is chosen so that there are two files to drop, one for the content and one for
    // the normal picture.
    EXPECT_EQ(CountWork("LS"), 2);
    still->AbortConversion(); // ended already: no wait, the pictures go
    EXPECT_EQ(still->GetContentPicture(), nullptr);
    EXPECT_EQ(still->GetNormalPicture(), nullptr);
    EXPECT_EQ(CountWork("LS"), 0);
    // Aborted at once, over and over: never a picture left behind.
    for (int i = 0; i < 5; ++i) {
        // An aborted still can be converted again. Here the abort may meet the conversion at any
        // stage, and the pictures must be gone when AbortConversion returns.
        still->StartConversion();
        still->AbortConversion();
        EXPECT_EQ(still->GetContentPicture(), nullptr);
    }
    EXPECT_EQ(CountWork("LS"), 0);
}

// Each converted picture is deleted once, whether the still drops it by an
// abort or goes with it: a second delete would fail and log a line.
TEST_F(PhotoStillTest, DroppedPicturesAreDeletedOnce)
{
    // The number of files follows the disc: one shared picture for 4:3, two for 16:9. Each count
    // is tried with both ways of dropping the pictures.
    const struct {
        const char* what;
        bool wide;
        bool deleteStill;
        int files;
    } cases[] = {
        {"4:3 disc, aborted", false, false, 1},
        {"16:9 disc, aborted", true, false, 2},
        {"4:3 disc, still deleted", false, true, 1},
        {"16:9 disc, still deleted", true, true, 2},
    };
    const std::string picture = Picture(dir / "p.png", "-size 64x48 xc:red");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        list.wide = c.wide;
        PhotoStill* still = Add(picture);
        still->StartConversion();
        still->WaitForConversion();
        ASSERT_NE(still->GetContentPicture(), nullptr);
        ASSERT_EQ(CountWork("LS"), c.files);
        {
            // The capture covers only the drop itself, so log lines from the conversion do not
            // count.
            FileTest::LogCapture log;
            if (c.deleteStill)
                list.DeleteChild(still);
            else
                still->AbortConversion();
            // One success line per file and no "DeleteFile" line together show that no file was
            // tried twice.
            EXPECT_EQ(log.Count("Delete file succeeded"), c.files);
            EXPECT_EQ(log.Count("DeleteFile"), 0);
        }
        EXPECT_EQ(CountWork("LS"), 0);
        // An aborted still is still in the list and is removed here, so that the next case starts
        // with an empty one.
        if (!c.deleteStill) list.DeleteChild(still);
    }
}

TEST_F(PhotoStillTest, AConversionFailsWithoutAParentOrAPicture)
{
    const std::string picture = Picture(dir / "p.png", "-size 64x48 xc:red");
    // This still is never added to a list, so the test owns it. Its conversion ends without
    // pictures, the wait still returns, and encoding reports false.
    auto orphan = std::make_unique<PhotoStill>(LFile(U16(picture)), LFile(U16(picture)));
    orphan->StartConversion(); // no disc to ask for the aspect
    orphan->WaitForConversion();
    EXPECT_EQ(orphan->GetContentPicture(), nullptr);
    EXPECT_FALSE(orphan->EncodeToMpeg(6));

    // The file starts with a real PNG signature followed by filler, so it looks like a PNG but
    // cannot be decoded.
    const std::string broken =
        TestSupport::WriteFile(dir / "broken.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'x'));
    // Both constructors refuse an unreadable picture by throwing, but the import and the one from
    // saved values are expected to throw different types.
    EXPECT_THROW(PhotoStill(LFile(U16(broken)), LFile(U16(broken))), std::bad_alloc);
    EXPECT_THROW(PhotoStill(U16(broken), 0, 0, LFile(U16(broken))), OutOfMemoryException);
    EXPECT_EQ(CountWork("LS"), 0);
}

TEST_F(PhotoStillTest, EncodeToMpegMakesTheStillsStream)
{
    PhotoStill* still = Add(Picture(dir / "p.png", "-size 640x480 gradient:red-blue"));
    // Encoding needs the converted picture. Without one it returns false and the path of the MPEG
    // file stays empty.
    EXPECT_FALSE(still->EncodeToMpeg(6)); // nothing converted yet
    EXPECT_TRUE(still->GetMpegFile().GetPathName().IsEmpty());
    still->StartConversion();
    still->WaitForConversion();
    ASSERT_TRUE(still->EncodeToMpeg(6));
    const std::string path = U8(still->GetMpegFile().GetPathName());
    EXPECT_EQ(path.rfind(work + "/Q2R", 0), 0u);
    // The stream of a still holds a single frame, counted by decoding it. The output is compared
    // with its line end.
    EXPECT_EQ(Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of "
                    "default=nw=1:nk=1 '" +
                    path + "'"),
              "1\n");
    list.DeleteChild(still);
    EXPECT_FALSE(std::filesystem::exists(path)); // the last reference took it along
}

} // namespace
