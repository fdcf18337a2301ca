// The picture caches: which files give pictures and thumbnails, what the
// bound of ten does, that a held picture outlives its cache entry, that
// nothing is ever created on disk; and the picture monitor's copy.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "Base/testing/TempDir.h"
#include "ImageToolkit/TImageBmp.h"
#include "ImageToolkit/TImageJpeg.h"
#include "ImageToolkit/TImagePng.h"
#include "KitTestSupport.h"
#include "WidgetKit/KitResourceIds.h"
#include "WidgetKit/TImageFactory.h"

namespace {

using Cache = TImageFactory::Cache;

// A 24-bit picture, the left half one colour and the right half another.
void MakePicture(TImage& picture, int w, int h, COLORREF left, COLORREF right)
{
    // ASSERT needs a function returning void, so the picture is filled through a reference instead
    // of being returned.
    ASSERT_TRUE(picture.Create(w, h, 24));
    HDC dc = picture.GetDC();
    // The split is at w / 2 rounded down: a picture one pixel wide has an empty left half and
    // takes the right colour alone.
    RECT halves[2] = {{0, 0, w / 2, h}, {w / 2, 0, w, h}};
    const COLORREF colours[2] = {left, right};
    for (int i = 0; i < 2; ++i) {
        HBRUSH brush = ::CreateSolidBrush(colours[i]);
        ::FillRect(dc, &halves[i], brush);
        ::DeleteObject(brush);
    }
    picture.ReleaseDC();
}

COLORREF PixelOf(TImage& picture, int x, int y)
{
    // The pixel is read while the DC is still held. GetDC alters the picture's state, so the
    // parameter cannot be const.
    const COLORREF c = ::GetPixel(picture.GetDC(), x, y);
    picture.ReleaseDC();
    return c;
}

// Here GetThumbnail hands out the full picture and fills Cache::Picture, while GetImage hands out
// the small 80 x 60 one and fills Cache::Thumbnail. The assertions make sense only when read that
// way round.
class KitPictureCache : public ::testing::Test {
protected:
    // The caches are static and outlive a test, so they are emptied before and after: counts start
    // at zero and no picture passes to the next test.
    void SetUp() override { TImageFactory::ReleaseAll(); }
    void TearDown() override { TImageFactory::ReleaseAll(); }

    // Writes a picture file by the writer its extension names.
    std::string Write(const std::string& name, int w, int h, COLORREF left = RGB(255, 0, 0),
                      COLORREF right = RGB(0, 0, 255))
    {
        TImage picture;
        MakePicture(picture, w, h, left, right);
        const std::string path = dir.path() + "/" + name;
        // Only the last extension counts: "e.jpg.txt" gives ".txt" and so falls through to the
        // JPEG writer.
        const std::string extension = std::filesystem::path(name).extension().string();
        std::unique_ptr<TImage> writer;
        if (extension == ".png")
            writer = std::make_unique<TImagePng>();
        else if (extension == ".bmp" || extension == ".BMP")
            writer = std::make_unique<TImageBmp>();
        else
            writer = std::make_unique<TImageJpeg>(95);
        // EXPECT rather than ASSERT, as this function returns a value.
        EXPECT_EQ(writer->Save(picture, path.c_str()), S_OK) << path;
        return path;
    }
    static Varnis::LString L(const std::string& path)
    {
        Varnis::LString s;
        s.SetMBCSString(path.c_str());
        return s;
    }

    TestSupport::TempDir dir;
};

TEST_F(KitPictureCache, FullPicturesComeByExtensionAndThumbnailsByContent)
{
    // The two flags differ for PNG alone. "b.JPEG" shows that the case of the extension does not
    // matter.
    const struct {
        const char* name;
        bool picture; // GetThumbnail finds a reader by the extension
        bool thumbnail;
    } cases[] = {
        {"a.jpg", true, true},   {"b.JPEG", true, true}, {"c.bmp", true, true},
        {"d.png", false, true},  // no full picture for PNG, a thumbnail by its bytes
        {"e.jpg.txt", false, false},
    };
    for (const auto& c : cases) {
        std::string path = Write(c.name, 40, 30);
        if (std::string(c.name) == "e.jpg.txt") {
            // Replaces the JPEG bytes just written with text, so neither the name nor the content
            // points to a picture. The temporary stream closes at the end of the statement, before
            // the file is read.
            std::ofstream(path) << "not a picture";
        }
        EXPECT_EQ(TImageFactory::GetThumbnail(L(path)) != nullptr, c.picture) << c.name;
        EXPECT_EQ(TImageFactory::GetImage(L(path)) != nullptr, c.thumbnail) << c.name;
    }
}

TEST_F(KitPictureCache, TheEleventhPathEmptiesThePictureCacheButNotWhatCallersHold)
{
    std::vector<TImageFactory::Picture> held;
    // Ten different paths fill the cache exactly to its bound without evicting anything.
    for (int i = 0; i < 10; ++i) {
        held.push_back(TImageFactory::GetThumbnail(L(Write("p" + std::to_string(i) + ".bmp", 8, 6))));
        ASSERT_NE(held.back(), nullptr);
    }
    EXPECT_EQ(TImageFactory::Count(Cache::Picture), 10u);
    // The same path again is a hit: the same picture, no growth.
    EXPECT_EQ(TImageFactory::GetThumbnail(L(dir.path() + "/p3.bmp")), held[3]);
    auto eleventh = TImageFactory::GetThumbnail(L(Write("p10.bmp", 8, 6)));
    ASSERT_NE(eleventh, nullptr);
    // One, not ten: the eleventh path clears the whole cache and is then stored by itself, instead
    // of pushing out a single old entry.
    EXPECT_EQ(TImageFactory::Count(Cache::Picture), 1u);
    EXPECT_TRUE(TImageFactory::Contains(Cache::Picture, L(dir.path() + "/p10.bmp")));
    // The evicted pictures still hold their pixels for whoever kept them
    // (ASan would catch a read of a freed one).
    for (auto& picture : held) {
        ASSERT_TRUE(picture->IsValid());
        EXPECT_EQ(PixelOf(*picture, 1, 1), RGB(255, 0, 0));
    }
}

TEST_F(KitPictureCache, AMissingPictureGivesNullAndLeavesNothingBehind)
{
    const std::string folder = dir.path() + "/not-there";
    // The folder does not exist either, so a loader that opened its file for writing, or made the
    // path, would show up in the check after the loop.
    for (const char* name : {"/a.jpg", "/b.bmp", "/c.tif", "/d.png"}) {
        const std::string path = folder + name;
        EXPECT_EQ(TImageFactory::GetThumbnail(L(path)), nullptr) << path;
        EXPECT_EQ(TImageFactory::GetImage(L(path)), nullptr) << path;
        EXPECT_EQ(TImageFactory::LoadPicture(L(path)), nullptr) << path;
        EXPECT_EQ(TImageFactory::LoadThumbnail(L(path)), nullptr) << path;
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
    // A null result takes up no entry in either cache.
    EXPECT_EQ(TImageFactory::Count(Cache::Picture), 0u);
    EXPECT_EQ(TImageFactory::Count(Cache::Thumbnail), 0u);
}

TEST_F(KitPictureCache, AFailedLoadChangesNothingAndTheNextRequestReadsAgain)
{
    const std::string path = dir.path() + "/late.bmp";
    // "BM" is the signature of a BMP file, so the extension and the first two bytes look right and
    // the load has to fail further in.
    std::ofstream(path) << "BM but not really";
    EXPECT_EQ(TImageFactory::GetThumbnail(L(path)), nullptr);
    EXPECT_EQ(TImageFactory::GetImage(L(path)), nullptr);
    EXPECT_EQ(TImageFactory::Count(Cache::Picture), 0u);
    EXPECT_EQ(TImageFactory::Count(Cache::Thumbnail), 0u);
    // Puts a real bitmap under the same path. Both requests now succeed, which they could not do
    // if the earlier failure had been remembered.
    Write("late.bmp", 16, 12);
    EXPECT_NE(TImageFactory::GetThumbnail(L(path)), nullptr);
    EXPECT_NE(TImageFactory::GetImage(L(path)), nullptr);
}

TEST_F(KitPictureCache, PathsAreKeysAsWritten)
{
    const std::string path = Write("same.bmp", 8, 8);
    auto first = TImageFactory::GetThumbnail(L(path));
    // Names the same file, but the string differs, so it is loaded a second time as a separate
    // picture and takes a second of the ten places.
    auto second = TImageFactory::GetThumbnail(L(dir.path() + "/./same.bmp"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(TImageFactory::Count(Cache::Picture), 2u);
}

TEST_F(KitPictureCache, ThumbnailsAre80By60On24BitsWithBlackBarsKeepingTheShape)
{
    // 200 x 100 fits as 80 x 40: 10 black rows above and below.
    const std::string path = Write("wide.bmp", 200, 100, RGB(255, 0, 0), RGB(0, 255, 0));
    // The scale is 80 / 200 = 0.4, so the height becomes 40, and (60 - 40) / 2 = 10 rows remain on
    // each side.
    auto thumbnail = TImageFactory::GetImage(L(path));
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->GetWidth(), 80);
    // The height of a DIB can be negative to mark the row order, so its size alone is compared.
    EXPECT_EQ(std::abs(thumbnail->GetHeight()), 60);
    EXPECT_EQ(thumbnail->GetBitCount(), 24);
    EXPECT_TRUE(thumbnail->IsMemoryDib());
    // Row 5 is inside the upper bar, rows 0 to 9, and row 54 inside the lower one, rows 50 to 59.
    EXPECT_EQ(PixelOf(*thumbnail, 40, 5), RGB(0, 0, 0));
    EXPECT_EQ(PixelOf(*thumbnail, 40, 54), RGB(0, 0, 0));
    // Columns 10 and 70 stay well clear of the colour change at column 40, where resampling may
    // blend the halves.
    EXPECT_EQ(PixelOf(*thumbnail, 10, 30), RGB(255, 0, 0));
    EXPECT_EQ(PixelOf(*thumbnail, 70, 30), RGB(0, 255, 0));
    // Asked again: the same thumbnail.
    EXPECT_EQ(TImageFactory::GetImage(L(path)), thumbnail);
}

TEST_F(KitPictureCache, AThumbnailOfACachedPictureNeedsNoFile)
{
    const std::string path = Write("kept.bmp", 64, 48);
    // Has to come before the file is removed: it puts the full picture in the cache, which is then
    // the one source left for the thumbnail.
    ASSERT_NE(TImageFactory::GetThumbnail(L(path)), nullptr);
    std::filesystem::remove(path);
    auto thumbnail = TImageFactory::GetImage(L(path));
    ASSERT_NE(thumbnail, nullptr);
    // 64 x 48 has the same 4:3 shape as 80 x 60, so there are no bars and (5, 30) is in the red
    // half.
    EXPECT_EQ(PixelOf(*thumbnail, 5, 30), RGB(255, 0, 0));
}

TEST_F(KitPictureCache, APictureOnePixelThinHasNoThumbnail)
{
    for (auto size : {std::pair{1, 50}, std::pair{50, 1}}) {
        const std::string path = Write("thin" + std::to_string(size.first) + ".bmp", size.first, size.second);
        // The full picture does load, so the null thumbnail below comes from the size and not from
        // a file that could not be read.
        ASSERT_NE(TImageFactory::GetThumbnail(L(path)), nullptr);
        // Taken anew in each round, because the loop itself adds a picture: one in the first
        // round, two in the second.
        const std::size_t pictures = TImageFactory::Count(Cache::Picture);
        EXPECT_EQ(TImageFactory::GetImage(L(path)), nullptr) << size.first << "x" << size.second;
        EXPECT_EQ(TImageFactory::Count(Cache::Picture), pictures);
        EXPECT_EQ(TImageFactory::Count(Cache::Thumbnail), 0u);
        // LoadThumbnail accepts the thin picture; the refusal belongs to GetImage.
        EXPECT_EQ(TImageFactory::LoadThumbnail(L(path)) != nullptr, true);
    }
}

TEST_F(KitPictureCache, LargeJpegsAreDecodedReducedForThumbnails)
{
    const std::string path = Write("big.jpg", 1600, 1200);
    auto reduced = TImageFactory::LoadThumbnail(L(path));
    ASSERT_NE(reduced, nullptr);
    // An eighth of the picture, not the whole of it.
    EXPECT_EQ(reduced->GetWidth(), 200);
    auto thumbnail = TImageFactory::GetImage(L(path));
    ASSERT_NE(thumbnail, nullptr);
    // JPEG is lossy, so the red half is checked by bounds instead of an exact colour.
    const COLORREF left = PixelOf(*thumbnail, 10, 30);
    EXPECT_GT(GetRValue(left), 240);
    EXPECT_LT(GetBValue(left), 16);
}

// ---- The monitor ---------------------------------------------------------------

class KitPictureMonitor : public KitTesting::KitProbeTest { };

TEST_F(KitPictureMonitor, ShowsAPrivateCopyAndRepaintsOnlyForANewPicture)
{
    TImageMonitor monitor;
    ASSERT_TRUE(monitor.CreateEx(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr, nullptr));
    TImage red;
    MakePicture(red, 4, 4, RGB(255, 0, 0), RGB(255, 0, 0));
    ::ValidateRect(monitor.m_hWnd, nullptr);
    // Null on a monitor that shows nothing is no change, so the region validated just before stays
    // clean.
    monitor.SetImage(nullptr);
    RECT update{};
    EXPECT_FALSE(::GetUpdateRect(monitor.m_hWnd, &update, FALSE));
    monitor.SetImage(&red);
    ASSERT_NE(monitor.GetShownImage(), nullptr);
    // The monitor shows a different object, so the caller may change or destroy its own picture
    // afterwards.
    EXPECT_NE(monitor.GetShownImage(), &red);
    EXPECT_TRUE(::GetUpdateRect(monitor.m_hWnd, &update, FALSE));
    ::ValidateRect(monitor.m_hWnd, nullptr);
    // Handing the monitor its own picture counts as no change and asks for no repaint.
    monitor.SetImage(monitor.GetShownImage());
    EXPECT_FALSE(::GetUpdateRect(monitor.m_hWnd, &update, FALSE));
    // The copy does not follow the original.
    MakePicture(red, 4, 4, RGB(0, 255, 0), RGB(0, 255, 0));
    // The original has just been made green, and the copy is still red. The cast is there because
    // PixelOf needs a picture it can call GetDC on.
    EXPECT_EQ(PixelOf(*const_cast<TImage*>(monitor.GetShownImage()), 1, 1), RGB(255, 0, 0));
    monitor.DestroyWindow();
}

TEST(KitPictureMonitorProbe, MagentaWithoutAPictureAndGreyedWhenDisabled)
{
    using KitTesting::Rgb;
    KitTesting::ExpectProbePixels("monitor-empty", {{0, 0, Rgb(255, 0, 255)}, {79, 59, Rgb(255, 0, 255)}});
    KitTesting::ExpectProbePixels("monitor-red", {{40, 30, Rgb(255, 0, 0)}});
    // 63/255 of red over 229 grey: (235, 172, 172), within one step.
    TestSupport::TempDir dir;
    // This image is read by hand because the blended colour is allowed a tolerance of one.
    ASSERT_TRUE(KitTesting::RunGallery("--probe", dir.path(), {"monitor-disabled-red"}));
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(Discaro::User::Testing::ReadPng(dir.path() + "/monitor-disabled-red.png", pixels, w, h));
    const std::uint32_t p = pixels[static_cast<std::size_t>(30 * w + 40)];
    // Red sits in bits 16 to 23. It blends to 63 + 229 * 192 / 255 = 235, and green and blue, with
    // nothing from the picture, to 172.
    EXPECT_NEAR(static_cast<int>(p >> 16 & 0xFF), 235, 1);
    EXPECT_NEAR(static_cast<int>(p >> 8 & 0xFF), 172, 1);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 172, 1);
}

} // namespace

// The fixture's unnamed namespace has closed, but its names remain visible in this translation
// unit.
TEST_F(KitPictureCache, AnyFormatTheToolkitReadsLoadsWholeOutsideTheCaches)
{
    const std::string png = Write("whole.png", 30, 20);
    // LoadPicture has no reader for the .png extension, so the picture below can come only by the
    // other route.
    EXPECT_EQ(TImageFactory::LoadPicture(L(png)), nullptr);
    auto picture = TImageFactory::LoadPictureByContent(L(png));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetWidth(), 30);
    EXPECT_EQ(std::abs(picture->GetHeight()), 20);
    // Counts are unsigned, so a sum of zero means that both caches are empty.
    EXPECT_EQ(TImageFactory::Count(Cache::Picture) + TImageFactory::Count(Cache::Thumbnail), 0u);
    EXPECT_EQ(TImageFactory::LoadPictureByContent(L(dir.path() + "/missing.png")), nullptr);
}

// The automatic-mode program's profile: thumbnails are the whole picture
// resampled to 80 x 60, whatever its shape.
class KitAutomaticPictureCache : public KitPictureCache {
protected:
    void SetUp() override
    {
        KitPictureCache::SetUp();
        // Without this profile the thumbnails would have bars, so a failed install stops the test
        // here.
        ASSERT_TRUE(InstallKitProgram("automatic"));
    }
    void TearDown() override
    {
        // The profile outlives the test, so the editing one is put back for the tests that follow.
        // The base TearDown then drops the thumbnails made under the automatic profile.
        InstallKitProgram("editing");
        KitPictureCache::TearDown();
    }
};

TEST_F(KitAutomaticPictureCache, ThumbnailsFillTheWhole80By60WithoutBars)
{
    const std::string path = Write("wide.bmp", 200, 100, RGB(255, 0, 0), RGB(0, 255, 0));
    auto thumbnail = TImageFactory::GetImage(L(path));
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->GetWidth(), 80);
    EXPECT_EQ(std::abs(thumbnail->GetHeight()), 60);
    EXPECT_EQ(thumbnail->GetBitCount(), 24);
    // Rows 1 and 58 would be black bars if the shape were kept, as the same 200 x 100 picture
    // would fill rows 10 to 49 alone. Here the colours reach all four corners.
    const struct {
        int x, y;
        COLORREF colour;
    } corners[] = {{2, 1, RGB(255, 0, 0)}, {2, 58, RGB(255, 0, 0)}, {77, 1, RGB(0, 255, 0)}, {77, 58, RGB(0, 255, 0)}};
    for (const auto& c : corners) EXPECT_EQ(PixelOf(*thumbnail, c.x, c.y), c.colour) << c.x << "," << c.y;
    // A picture one pixel wide still gives none.
    EXPECT_EQ(TImageFactory::GetImage(L(Write("thin.bmp", 1, 200))), nullptr);
}
