// Quarter turns, magnification and the magnification that fits a turned
// picture into a box.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "ImageToolkit/TImage.h"
#include "Keelform/LStillPictureCalculator.h"

using namespace Varnis;

namespace {

// A picture whose top-left pixel is red and the rest grey, so a turn shows
// where the former top-left corner went.
std::unique_ptr<TImage> Marked(int width, int height, int bits = 24)
{
    auto image = std::make_unique<TImage>();
    image->UseMemoryDib();
    if (!image->Create(width, height, bits)) return nullptr;
    std::memset(image->GetBits(), 0x80, static_cast<std::size_t>(image->GetStride()) * std::abs(height));
    // The mark is written at three bytes a pixel, so it exists only in 24-bit pictures. An 8-bit
    // one stays plain, which is enough where just its size and depth are checked.
    if (bits == 24) {
        // Rows are stored bottom first, so the top-left pixel opens the last row in memory, row
        // 479 of 480. The sum needs a positive height.
        BYTE* topLeft = image->GetBits() + static_cast<std::ptrdiff_t>(height - 1) * image->GetStride();
        topLeft[0] = 0;
        topLeft[1] = 0;
        topLeft[2] = 0xFF;
    }
    return image;
}

// Which corner holds the red pixel: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left.
int RedCorner(TImage& image)
{
    const int w = image.GetWidth();
    const int h = std::abs(image.GetHeight());
    // The corners run clockwise, so index 3 after a turn means that the mark went one quarter
    // counter-clockwise.
    const struct {
        int x, y;
    } corners[] = {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}};
    for (int i = 0; i < 4; ++i) {
        const BYTE* p =
            image.GetBits() + static_cast<std::ptrdiff_t>(h - 1 - corners[i].y) * image.GetStride() + corners[i].x * 3;
        // Grey pixels hold 0x80 in each channel, so blue 0 together with red 0xFF is enough to
        // tell the mark apart.
        if (p[2] == 0xFF && p[0] == 0) return i;
    }
    return -1;
}

} // namespace

TEST(LStillPictureCalculator, RotateTurnsByWholeQuarters)
{
    // Angles are tenths of a degree, positive counter-clockwise, and an unfinished quarter is
    // dropped: 899 gives no turn, 1799 gives one. Full turns fall away, so 4500 is 5 quarters and
    // acts as 1, and -900 ends where 2700 does.
    const struct {
        int angle;
        int width, height, corner;
    } cases[] = {
        {0, 640, 480, 0},     {3600, 640, 480, 0},  {899, 640, 480, 0},  {900, 480, 640, 3},
        {1799, 480, 640, 3},  {1800, 640, 480, 2},  {2700, 480, 640, 1}, {-900, 480, 640, 1},
        {-1800, 640, 480, 2}, {-2700, 480, 640, 3}, {4500, 480, 640, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        auto image = Marked(640, 480);
        ASSERT_NE(nullptr, image);
        LStillPictureCalculator::Rotate(*image, c.angle);
        EXPECT_EQ(c.width, image->GetWidth());
        EXPECT_EQ(c.height, std::abs(image->GetHeight()));
        EXPECT_EQ(c.corner, RedCorner(*image));
    }
}

TEST(LStillPictureCalculator, StretchScalesBothSides)
{
    // A magnification of 10000 is actual size, so 12500 makes 640 x 1.25 = 800 pixels. At 1 the
    // width would be 0.064 of a pixel, which is refused like zero and negative values.
    const struct {
        int magnification, bits;
        bool result;
        int width, height;
    } cases
        [] =
            {
                {10000, 24, true, 640, 480}, {5000, 24, true, 320, 240}, {12500, 24, true, 800, 600},
                {1, 24, false, 0, 0},        {0, 24, false, 0, 0},       {-5000, 24, false, 0, 0},
                {5000, 8, true, 320, 240}, // created but not drawn: the resampler takes 24 bits only
            };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.magnification);
        auto source = Marked(640, 480, c.bits);
        ASSERT_NE(nullptr, source);
        TImage target;
        target.UseMemoryDib();
        EXPECT_EQ(c.result, LStillPictureCalculator::Stretch(target, c.magnification, *source));
        if (!c.result) continue;
        EXPECT_EQ(c.width, target.GetWidth());
        EXPECT_EQ(c.height, std::abs(target.GetHeight()));
        EXPECT_EQ(c.bits, target.GetBitCount());
    }
    TImage empty;
    TImage target;
    EXPECT_FALSE(LStillPictureCalculator::Stretch(target, 10000, empty));

    // Actual size is a copy of every pixel.
    auto source = Marked(64, 48);
    TImage copy;
    ASSERT_TRUE(LStillPictureCalculator::Stretch(copy, 10000, *source));
    // A row of 64 pixels takes 192 bytes, a multiple of four, so DIB rows have no padding that
    // could differ.
    EXPECT_EQ(0, std::memcmp(copy.GetBits(), source->GetBits(), static_cast<std::size_t>(source->GetStride()) * 48));
}

TEST(LStillPictureCalculator, MagnificationThatFitsTheTurnedPicture)
{
    // The expected value is the smaller side ratio, cut down: the turned 480 x 320 box gives
    // 480/640 = 0.75 and 320/480 = 0.6666, hence 6666. Unlike in Rotate, the angle goes to the
    // nearest quarter, so 1350 counts as two. An odd number of quarters swaps the box's sides. The
    // result may also enlarge, as 20000 shows.
    const struct {
        RECT box;
        int width, height, angle, expected;
    } cases[] = {
        {{0, 0, 320, 320}, 640, 480, 0, 5000},     {{0, 0, 320, 320}, 640, 480, 900, 5000},
        {{0, 0, 320, 480}, 640, 480, 900, 6666}, // the box is taken as 480 x 320
        {{0, 0, 320, 480}, 640, 480, 0, 5000},     {{0, 0, 320, 480}, 640, 480, 3200, 5000}, // a full turn (quarters 4)
        {{0, 0, 320, 480}, 640, 480, 1350, 5000}, // two quarters
        {{0, 0, 320, 480}, 640, 480, -2700, 6666}, // one quarter
        {{10, 20, 330, 500}, 640, 480, 0, 5000},   {{0, 0, 1280, 960}, 640, 480, 0, 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        auto picture = Marked(c.width, c.height);
        RECT box = c.box;
        EXPECT_EQ(c.expected, LStillPictureCalculator::CalculateMagnificationPercent(box, *picture, c.angle));
    }
    // A picture without a side cannot be fitted.
    TImage empty;
    RECT box{0, 0, 320, 320};
    EXPECT_EQ(0, LStillPictureCalculator::CalculateMagnificationPercent(box, empty, 0));
}
