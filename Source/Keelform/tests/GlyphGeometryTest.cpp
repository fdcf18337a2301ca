/*
 * Pins the integer geometry used for rotated glyphs: turning a point, turning a rectangle into
 * four corners, and finding the bounds of a set of points. Angles are in tenths of a degree and y
 * grows downwards. Fixed cases settle direction and corner order, and a sweep compares the result
 * with floating-point rotation.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Keelform/GlyphGeometry.h"

using namespace Varnis;

namespace {

TEST(RotatePointTest, QuarterTurnAboutOriginTurnsAnticlockwiseOnScreen)
{
    POINT point{10, 0};
    // 900 is 90 degrees; (10, 0) goes to (0, -10), which is upwards on screen.
    RotatePoint(point, 0, 0, 900);
    EXPECT_EQ(point.x, 0);
    EXPECT_EQ(point.y, -10);
}

TEST(RotatePointTest, AngleZeroLeavesPointUntouched)
{
    POINT point{-7, 13};
    RotatePoint(point, 100, -100, 0);
    EXPECT_EQ(point.x, -7);
    EXPECT_EQ(point.y, 13);
}

// Every angle, including negative and far negative ones, lands on the
// nearest integer of the exact rotation about an off-origin centre.
TEST(RotatePointTest, MatchesExactRotationOverAnglesAndPoints)
{
    const POINT points[] = {{37, -12}, {-250, 400}, {1, 1}, {719, 575}};
    const int cx = 360;
    const int cy = 240;
    // Runs from three full turns backwards to two forwards; the step of 37 gives mostly angles
    // without a simple sine or cosine.
    for (int angle = -10800; angle <= 7200; angle += 37) {
        for (const POINT& original : points) {
            POINT point = original;
            RotatePoint(point, cx, cy, angle);
            const double radians = angle * M_PI / 1800.0;
            const double ex = original.x - cx;
            const double ey = original.y - cy;
            const double x = ex * std::cos(radians) + ey * std::sin(radians) + cx;
            const double y = -ex * std::sin(radians) + ey * std::cos(radians) + cy;
            // Rounding to the nearest integer is off by at most one half; the tiny extra absorbs
            // floating-point noise at exact halves.
            EXPECT_LE(std::fabs(point.x - x), 0.5 + 1e-9) << "angle " << angle;
            EXPECT_LE(std::fabs(point.y - y), 0.5 + 1e-9) << "angle " << angle;
        }
    }
}

TEST(RotateRectangleTest, AngleZeroGivesCornersInOrder)
{
    POINT corners[4];
    RotateRectangle(RECT{1, 2, 30, 40}, 15, 21, 0, corners);
    const POINT expected[4] = {{1, 2}, {30, 2}, {30, 40}, {1, 40}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(corners[i].x, expected[i].x) << i;
        EXPECT_EQ(corners[i].y, expected[i].y) << i;
    }
}

TEST(RotateRectangleTest, HalfTurnSwapsOppositeCorners)
{
    POINT corners[4];
    RotateRectangle(RECT{-50, -25, 50, 25}, 0, 0, 1800, corners);
    EXPECT_EQ(corners[0].x, 50);
    EXPECT_EQ(corners[0].y, 25);
    EXPECT_EQ(corners[2].x, -50);
    EXPECT_EQ(corners[2].y, -25);
}

TEST(GetPointsBoundsTest, SpansExtremesOfAllPoints)
{
    const POINT points[] = {{5, 9}, {-3, 12}, {7, -4}, {0, 0}};
    RECT rect{};
    GetPointsBounds(points, 4, rect);
    EXPECT_EQ(rect.left, -3);
    EXPECT_EQ(rect.top, -4);
    EXPECT_EQ(rect.right, 7);
    EXPECT_EQ(rect.bottom, 12);

    // The rectangle still holds the earlier bounds, so they must be replaced, not widened; a
    // single point gives zero width and height.
    GetPointsBounds(points, 1, rect);
    EXPECT_EQ(rect.left, 5);
    EXPECT_EQ(rect.top, 9);
    EXPECT_EQ(rect.right, 5);
    EXPECT_EQ(rect.bottom, 9);
}

} // namespace
