#pragma once
// Putting 32-bit pictures with alpha onto 24-bit pictures: a straight blend
// at an offset (anti-aliased text) and two turning, stretching blends
// (picture glyphs of a menu). Angles of the turning blends are 4,096ths of a
// turn, positive counter-clockwise on the screen. Each returns 1 when
// something was blended, else 0; any pair of depths but 32 onto 24 gives 0.
#include <cstdint>

class TImage;

int BlendPictureAt(TImage& target, int x, int y, int width, int height, TImage& source, int sourceX, int sourceY);
int RotateBlendPicture(TImage& target, int centreX, int centreY, int width, int height, int angle4096, TImage& source);
// The same with bilinear sampling (alpha included).
int RotateBlendPictureSmooth(TImage& target, int centreX, int centreY, int width, int height, int angle4096,
                             TImage& source);

namespace TAlphaBlendTables {
// 16.16 sine of angle i (4,096ths of a turn), truncated toward zero.
std::int32_t Sine(int angle4096);
// dst + trunc(alpha * (src - dst) / 255), as the blend table gives it.
std::uint8_t BlendChannel(std::uint8_t dst, std::uint8_t src, std::uint8_t alpha);
} // namespace TAlphaBlendTables
