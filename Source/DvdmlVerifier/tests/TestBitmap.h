/*
 * Builds a whole image in memory, headers first, then a 256-entry palette and the pixel rows, and
 * writes it to disk in one call that reports whether the write succeeded.
 */
#pragma once
// A small 8-bit palette BMP (bottom-up, four colours used) for the
// sub-picture fixtures: a frame of colour 1 around colour 0.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace TestBitmap {

inline bool Write(const std::string& path, int width, int height)
{
    // BMP rows are padded to a multiple of four bytes: 720 stays 720, 721 would become 724.
    const int stride = (width + 3) / 4 * 4;
    const std::uint32_t pixels = static_cast<std::uint32_t>(stride * height);
    // Pixels start after the two headers and the palette: 14 + 40 + 1024 = 1078.
    const std::uint32_t offset = 14 + 40 + 256 * 4;
    std::vector<std::uint8_t> b;
    auto u16 = [&](unsigned v) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    b.push_back('B');
    b.push_back('M');
    u32(offset + pixels);
    u32(0);
    u32(offset);
    u32(40);
    u32(static_cast<std::uint32_t>(width));
    u32(static_cast<std::uint32_t>(height));
    u16(1);
    u16(8);
    u32(0);
    u32(pixels);
    u32(2835);
    u32(2835);
    u32(256);
    u32(0);
    for (int i = 0; i < 256; ++i) u32(i == 1 ? 0x00FFFFFFu : 0u);
    // Padding bytes past the width get colour 0, as the inside does.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < stride; ++x)
            b.push_back(x < width && (x == 0 || y == 0 || x == width - 1 || y == height - 1) ? 1 : 0);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(out);
}

} // namespace TestBitmap
