/*
 * Tests still-picture glyphs on fake materials: turned sizes and fit rectangles as plain
 * arithmetic, then thumbnails and rotation by reading single bytes out of the image memory. Angles
 * are in tenths of a degree, so 900 is a quarter turn. The remaining tests follow the reference
 * count of the shared material through a failed construction, a clone and its deletion.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Keelform/testing/FakeMaterials.h"
#include "Keelform/GlyphFactory.h"
#include "Keelform/GlyphPicture.h"
#include "Keelform/ILGlyphVisitor.h"

using namespace Varnis;
using namespace KeelformFakes;

namespace {

std::unique_ptr<GlyphPicture> MakePictureGlyph(FakeMaterialsScope& scope, const std::string& name,
                                               const PictureSpec& spec, int angle = 0)
{
    const LFile file = scope.Picture(name, spec);
    return std::unique_ptr<GlyphPicture>(CreateGlyphPicture(100, 100, 200, 150, angle, file));
}

// The blue byte of the pixel at (x, y) from the top-left corner.
int PixelAt(TImage& image, int x, int y)
{
    // A positive height means that rows are stored bottom-up: in a 60-row image y = 30 is memory
    // row 29. With a negative height the top row comes first and y is used as it is.
    const int row = image.GetHeight() > 0 ? image.GetHeight() - 1 - y : y;
    return image.GetBits()[row * image.GetStride() + x * (image.GetBitCount() / 8)];
}

} // namespace

TEST(GlyphPicture, OddQuarterTurnsSwapWidthAndHeight)
{
    FakeMaterialsScope scope;
    const struct {
        // 899 is one step short of a quarter turn and does not swap: the sides are exchanged for
        // exact odd multiples of 900, not for the nearest one.
        int angle, width, height;
    } cases[] = {{0, 640, 480}, {900, 480, 640}, {-900, 480, 640}, {1800, 640, 480}, {2700, 480, 640}, {899, 640, 480}};
    for (const auto& c : cases) {
        auto picture = MakePictureGlyph(scope, "p" + std::to_string(c.angle) + ".jpg", PictureSpec{}, c.angle);
        ASSERT_TRUE(picture) << c.angle;
        EXPECT_EQ(picture->GetPictureWidth(), c.width) << c.angle;
        EXPECT_EQ(picture->GetPictureHeight(), c.height) << c.angle;
    }
}

TEST(GlyphPicture, FitRectangleOfAnAspect)
{
    FakeMaterialsScope scope;
    const struct {
        int width, height, kind, x, y, w, h;
    } cases[] = {
        {640, 480, 1, 106, 0, 853, 480},
        {720, 360, 0, 0, 90, 720, 540},
        {640, 480, 0, 0, 0, 640, 480},
        {1920, 1080, 1, 0, 0, 1920, 1080},
    };
    int n = 0;
    for (const auto& c : cases) {
        PictureSpec spec;
        spec.width = c.width;
        spec.height = c.height;
        auto picture = MakePictureGlyph(scope, "fit" + std::to_string(n++) + ".png", spec);
        int x = -1, y = -1, w = -1, h = -1;
        // The rectangle is the smallest of the wanted shape that holds the picture, and x and y
        // place the picture in it. For 640 x 480 in 16:9, 480 * 16 / 9 gives 853 and (853 - 640) /
        // 2 gives 106; for 720 x 360 in 4:3 the height grows to 540 and y is 90.
        picture->CalculateFitRect(c.kind, x, y, w, h);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
    EXPECT_EQ(GlyphPicture::GetAspectPair(1), std::make_pair(16, 9));
    // A kind without an entry of its own falls back to 4:3.
    EXPECT_EQ(GlyphPicture::GetAspectPair(7), std::make_pair(4, 3));
}

TEST(GlyphPicture, ThumbnailIsTheTurnedPictureFittedInto80By60)
{
    FakeMaterialsScope scope;
    PictureSpec spec; // material thumbnail 160 x 120, every byte 0xC0
    auto picture = MakePictureGlyph(scope, "photo.jpg", spec);
    ASSERT_TRUE(picture);
    TImage& thumbnail = picture->GetThumbnailImage();
    EXPECT_EQ(thumbnail.GetWidth(), 80);
    EXPECT_EQ(thumbnail.GetHeight(), 60);
    EXPECT_EQ(thumbnail.GetBitCount(), 24);
    EXPECT_EQ(PixelAt(thumbnail, 0, 30), 0xC0); // 4:3 into 4:3 fills the box

    // Marked pixel survives an unchanged angle: no rebuild.
    picture->GetThumbnailImage().GetBits()[0] = 0x11;
    picture->SetAngle(0);
    EXPECT_EQ(picture->GetThumbnailImage().GetBits()[0], 0x11);

    // A quarter turn stands the picture up: black bars left and right.
    picture->SetAngle(900);
    TImage& turned = picture->GetThumbnailImage();
    // Turned, the 160 x 120 source is 120 x 160; fitted to 60 rows it is 45 wide, which leaves
    // about 17 black columns on either side. Column 0 lies in the bar and column 40 in the
    // picture.
    EXPECT_EQ(PixelAt(turned, 0, 30), 0x00);
    EXPECT_EQ(PixelAt(turned, 40, 30), 0xC0);
}

TEST(GlyphPicture, RotateTurnsAnticlockwiseByQuarterTurns)
{
    std::unique_ptr<TImage> image(MakePicture(3, 2, 0));
    // Mark the top-right pixel (bottom-up: the top row is the last in memory).
    image->GetBits()[image->GetStride() * 1 + 2 * 3] = 0xAB;
    // The image is turned in place and its width and height change with it; turning back by -900
    // must return the mark to where it started.
    LStillPictureCalculator::Rotate(*image, 900);
    ASSERT_EQ(image->GetWidth(), 2);
    ASSERT_EQ(image->GetHeight(), 3);
    EXPECT_EQ(PixelAt(*image, 0, 0), 0xAB); // the top-right corner came to the top left
    LStillPictureCalculator::Rotate(*image, -900);
    EXPECT_EQ(image->GetWidth(), 3);
    EXPECT_EQ(PixelAt(*image, 2, 0), 0xAB);
}

TEST(GlyphPicture, MissingThumbnailFailsConstructionWithoutLeakingTheMaterial)
{
    FakeMaterialsScope scope;
    PictureSpec spec;
    spec.hasThumbnail = false;
    const LFile file = scope.Picture("broken.jpg", spec);
    MaterialPicture* material = MaterialStocker::GetMaterialPicture(file);
    try {
        GlyphPicture picture(material);
        ADD_FAILURE() << "constructed without a thumbnail";
    } catch (const NullPointerException& e) {
        EXPECT_STREQ(e.what(), "MaterialPicture::GetThumbnailImage");
    }
    // The lookup reference belongs to the test. If this one release brings the live count to zero,
    // the failed constructor kept no reference of its own.
    material->Release();
    EXPECT_EQ(scope.cache.alive.load(), 0);
    // The factory turns the same failure into a null result, so its callers test the pointer
    // rather than catch.
    EXPECT_EQ(CreateGlyphPicture(0, 0, 10, 10, 0, file), nullptr);
    EXPECT_EQ(scope.cache.alive.load(), 0);
}

TEST(GlyphPicture, CloneLoadAndVisit)
{
    FakeMaterialsScope scope;
    const LFile file = scope.Picture("photo.jpg");
    std::unique_ptr<GlyphPicture> picture(CreateGlyphPicture(50, 60, 100, 80, 0, file));
    EXPECT_EQ(picture->GetPositionX(), 50);
    EXPECT_EQ(picture->GetWidth(), 100);
    FakeMaterialPicture* material = scope.cache.FindPicture(file);
    EXPECT_EQ(material->GetReferenceCount(), 1);

    ILGlyphPicture* clone = picture->Clone();
    ASSERT_TRUE(clone);
    EXPECT_EQ(material->GetReferenceCount(), 2);
    delete dynamic_cast<GlyphPicture*>(clone);
    EXPECT_EQ(material->GetReferenceCount(), 1);

    std::unique_ptr<TImage> full(picture->LoadImage());
    ASSERT_TRUE(full);
    EXPECT_EQ(full->GetWidth(), 640);
    EXPECT_EQ(picture->GetFile(), file);

    struct Seen : ILGlyphVisitor {
        int visits = 0, leaves = 0;
        void VisitPicture(ILGlyphPicture*) override { ++visits; }
        void LeavePicture(ILGlyphPicture*) override { ++leaves; }
    } seen;
    picture->Accept(seen);
    EXPECT_EQ(seen.visits, 1);
    EXPECT_EQ(seen.leaves, 1);
}
