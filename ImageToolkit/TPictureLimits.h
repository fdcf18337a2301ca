#pragma once
// What any picture of a menu, a still or a thumbnail can need, and so the
// most a decoder accepts: a header announcing more is refused before memory
// is taken for it (a few bytes can announce gigabytes).
namespace TPictureLimits {

inline constexpr long long kMaxPixels = 32LL << 20;
inline constexpr unsigned kMaxSamplesPerPixel = 8; // CMYK with alpha and spare samples
inline constexpr unsigned kMaxBitsPerSample = 16;

} // namespace TPictureLimits
