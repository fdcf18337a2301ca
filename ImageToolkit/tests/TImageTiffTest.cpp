/*
 * Checks the TIFF reader and writer against outside judges: files made by ImageMagick are read by
 * TImageTiff and compared with libtiff's own conversion, and files saved by TImageTiff are
 * inspected with the TIFF tools, read by ImageMagick and read back. Pixels are compared as rows
 * from the top down with red first, whatever order the picture stores. Further tests read a TIFF
 * lying inside another file and hand the reader sizes and sample layouts it must refuse, some of
 * them in files built byte by byte here. The external programs have to be installed for the tests
 * to mean anything.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ImageToolkit/TImageTiff.h"
#include "PictureFiles.h"
#include "Base/testing/TempDir.h"

using namespace PictureFiles;

namespace {

// Pixels as libtiff's own RGBA converter reads the file: the judge for
// depths and palettes that ImageMagick rounds differently.
std::vector<unsigned char> tiff2rgba(const std::string& path)
{
    const std::string out = path + ".rgba.tif";
    // The -n option leaves out the alpha channel, so the result has three bytes a pixel, like the
    // 24-bit pictures it is compared with.
    RunTool("tiff2rgba -n " + Q(path) + " " + Q(out));
    auto pixels = MagickPixels(out);
    std::remove(out.c_str());
    return pixels;
}

TEST(TImageTiff, SignatureNeedsMoreThanFourBytes)
{
    EXPECT_TRUE(TImageTiff::IsTiff("II\x2A\x00\x08", 5));
    EXPECT_TRUE(TImageTiff::IsTiff("MM\x00\x2A\x00", 5));
    // The same four bytes as in the first check; only the length differs, so a bare signature with
    // nothing behind it is not a TIFF.
    EXPECT_FALSE(TImageTiff::IsTiff("II\x2A\x00", 4));
    EXPECT_FALSE(TImageTiff::IsTiff("IM\x2A\x00\x00", 5));
}

TEST(TImageTiff, ReadsCodecsAndLayoutsLibtiffWrites)
{
    // 33 x 17 is one more than a multiple of 16 each way, so the tiled variant needs 3 x 2 tiles,
    // and those on the right and bottom edges are mostly padding that must not reach the picture.
    const std::string plasma = Make("tif-plasma.png", "convert -size 33x17 plasma:fractal -seed 9 -depth 8 {}");
    const char* const variants[] = {
        "-compress lzw",
        "-compress zip",
        "-compress none -endian MSB",
        "-compress rle",
        "-depth 16",
        "-define tiff:tile-geometry=16x16",
        "-define tiff:predictor=2 -compress lzw",
        "-colors 7 -type Palette",
    };
    int n = 0;
    for (const char* options : variants) {
        const std::string name = "variant" + std::to_string(n++) + ".tif";
        const std::string& file = Make(name, "convert " + Q(plasma) + " " + options + " {}");
        HRESULT hr;
        auto picture = ReadAs<TImageTiff>(file, &hr);
        ASSERT_EQ(hr, S_OK) << options;
        // Palette and 16-bit files also arrive as 24-bit pictures.
        EXPECT_EQ(picture->GetBitCount(), 24);
        EXPECT_EQ(TopDownRgb(*picture), tiff2rgba(file)) << options;
    }
}

// The components of a CMYK TIFF as read without DotRange, then with
// DotRange set by tiffset: each stretched between 255 - high and 255 - low.
TEST(TImageTiff, DotRangeStretchesInkRanges)
{
    const std::string& cmyk = Make("cmyk.tif",
                                   "convert -size 6x1 xc:'cmyk(0,0,0,0)' xc:'cmyk(40,90,150,10)' "
                                   "xc:'cmyk(255,0,20,60)' xc:'cmyk(5,250,128,0)' xc:'cmyk(0,0,0,255)' "
                                   "xc:'cmyk(100,100,100,100)' +append -colorspace CMYK -depth 8 {}");
    auto plain = ReadAs<TImageTiff>(cmyk);
    ASSERT_TRUE(plain->IsValid());
    const std::vector<unsigned char> base = TopDownRgb(*plain);

    // Works on the components as read, where 255 means no ink. With low 30 and high 200, c = 225
    // gives 0 and so 255, c = 55 gives -255 and so 0, and c = 100 gives -125 * 255 / 170 = -187
    // and so 68. Values outside the range are held at 0 and 255.
    auto stretch = [](int c, int low, int high) {
        int v = (c + low - 255) * 255 / (high - low);
        int r = v > -255 ? v + 255 : 0;
        return r > 255 ? 255 : r;
    };
    // The range 0 to 255 changes nothing, 200 to 30 has a negative width and so inverts the
    // picture, and 90 to 90 would divide by zero, so there the reader must leave the components as
    // they are.
    struct Case {
        int low, high;
    } cases[] = {{0, 255}, {30, 200}, {200, 30}, {90, 90}};
    TestSupport::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir / ("dot" + std::to_string(c.low) + "-" + std::to_string(c.high) + ".tif");
        // Each case starts from a fresh copy, because tiffset changes the file in place.
        TestSupport::WriteFile(path, Slurp(cmyk));
        ASSERT_EQ(RunTool("tiffset -s 336 " + std::to_string(c.low) + " " + std::to_string(c.high) + " " + Q(path)), 0);
        auto picture = ReadAs<TImageTiff>(path);
        ASSERT_TRUE(picture->IsValid());
        std::vector<unsigned char> expected = base;
        if (c.low != c.high)
            for (auto& v : expected) v = static_cast<unsigned char>(stretch(v, c.low, c.high));
        EXPECT_EQ(TopDownRgb(*picture), expected) << c.low << "-" << c.high;
    }
}

TEST(TImageTiff, SavesBigEndianRgbStripsThatToolsAccept)
{
    TestSupport::TempDir dir;
    struct Case {
        int bits;
        int lzw;
        const char* compression;
    } cases[] = {{24, 1, "LZW"}, {24, 0, "None"}, {8, 1, "LZW"}, {4, 1, "LZW"}, {32, 1, "LZW"}};
    for (const Case& c : cases) {
        TImage source;
        ASSERT_TRUE(source.Create(13, 5, c.bits));
        if (c.bits <= 8) {
            RGBQUAD table[256];
            // The three parts of an entry run differently, so swapped channels would show. The
            // blue part wraps: entry 100 gets 300 - 256 = 44.
            for (int i = 0; i < 256; ++i) table[i] = RGBQUAD{BYTE(i * 3), BYTE(i), BYTE(255 - i), 0};
            source.SetColorTable(table);
            source.ReleaseDC();
        }
        // Fills whole rows including their padding bytes, which must not turn up in the file.
        for (int i = 0; i < source.GetStride() * 5; ++i) source.GetBits()[i] = BYTE(i * 29);
        const std::string path = dir / ("out" + std::to_string(c.bits) + "-" + std::to_string(c.lzw) + ".tif");
        TImageTiff writer(c.lzw);
        ASSERT_EQ(writer.Save(source, path.c_str()), S_OK);
        EXPECT_NE(Output("tiffdump " + Q(path) + " | head -2").find("big-endian"), std::string::npos);
        const std::string info = Output("tiffinfo " + Q(path) + " 2>&1");
        EXPECT_NE(info.find(std::string("Compression Scheme: ") + c.compression), std::string::npos) << info;
        // The picture is 5 rows high, so all of it lies in one strip.
        EXPECT_NE(info.find("Rows/Strip: 5"), std::string::npos) << info;
        std::vector<unsigned char> expected = TopDownRgb(source);
        // A 32-bit source yields four bytes a pixel, but the file holds three. Dropping each
        // fourth byte takes the 13 x 5 picture from 260 bytes to 195.
        if (c.bits == 32) {
            std::vector<unsigned char> rgb;
            for (std::size_t i = 0; i < expected.size(); ++i)
                if (i % 4 != 3) rgb.push_back(expected[i]);
            expected = rgb;
        }
        EXPECT_EQ(MagickPixels(path), expected) << c.bits;
        auto back = ReadAs<TImageTiff>(path);
        ASSERT_TRUE(back->IsValid());
        EXPECT_EQ(TopDownRgb(*back), expected) << c.bits;
    }
}

TEST(TImageTiff, FilePartWithoutLengthStopsAtTheFileEnd)
{
    const std::string& tif = Make("part.tif", "convert -size 5x4 plasma:fractal -seed 1 -compress lzw {}");
    TestSupport::TempDir dir;
    const std::string host = TestSupport::WriteFile(dir / "host.bin", std::string(1000, 'x') + Slurp(tif));
    TImageTiff picture;
    // Length 0 stands for the rest of the file. The offsets inside a TIFF count from its own
    // start, so the reader has to add 1000 to each place it seeks.
    ASSERT_EQ(picture.Open((host + ",1000,0").c_str(), TImage::kSourceFile, 0, 0), S_OK);
    ASSERT_EQ(picture.Read(0), S_OK);
    EXPECT_EQ(TopDownRgb(picture), tiff2rgba(tif));
    int w = 0, h = 0;
    EXPECT_EQ(picture.GetImageSize(&w, &h), S_OK);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 4);
}

} // namespace

// A raster beyond anything a menu or still can use (and a TIFF cannot be
// decoded reduced) is refused before it is read.
TEST(TImageTiff, ARasterBeyondAnyStillIsRefused)
{
    // Starts as success, so the check below passes only if ReadAs stores a failure.
    HRESULT result = S_OK;
    // At 24 bits these 36 million pixels would take 108 MB.
    auto picture = ReadAs<TImageTiff>(
        Make("huge-turned.tif", "convert -size 6000x6000 xc:blue -compress lzw -orient left-bottom {}"), &result);
    EXPECT_TRUE(FAILED(result));
    EXPECT_FALSE(picture->IsValid());
}

namespace {

// A little-endian TIFF of one uncompressed strip, its tags as given (the
// strip tags are added), the strip's bytes after the directory.
std::string HandMadeTiff(std::vector<std::pair<std::uint16_t, std::uint32_t>> tags, std::size_t stripBytes)
{
    // The length is given because the text contains zero bytes, at which it would otherwise end.
    // The last four bytes say that the directory starts at offset 8.
    std::string out("II\x2A\x00\x08\x00\x00\x00", 8);
    auto put16 = [&](std::uint32_t v) { out.append({char(v & 0xFF), char((v >> 8) & 0xFF)}); };
    auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    const std::size_t count = tags.size() + 2;
    // Header, entry count, 12 bytes an entry and the closing link come before the strip. With 8
    // tags given, count is 10 and the strip starts at 8 + 2 + 120 + 4 = 134.
    const std::uint32_t strip = static_cast<std::uint32_t>(8 + 2 + count * 12 + 4);
    tags.push_back({273, strip});
    tags.push_back({279, static_cast<std::uint32_t>(stripBytes)});
    // TIFF wants directory entries in ascending order, and the two strip tags were just added at
    // the end.
    std::sort(tags.begin(), tags.end());
    put16(static_cast<std::uint32_t>(count));
    for (const auto& [tag, value] : tags) {
        put16(tag);
        // Each value is a single LONG, which fits in the entry itself, so nothing has to be stored
        // elsewhere.
        put16(4); // LONG
        put32(1);
        put32(value);
    }
    // No further directory follows.
    put32(0);
    out.append(stripBytes, '\x40');
    return out;
}

} // namespace

// Sample counts and depths no picture of ours has are refused before libtiff
// sizes its buffers by them (65,280 samples a pixel cost seconds and most of
// a gigabyte before).
TEST(TImageTiff, ImpossibleSampleCountsAndDepthsAreRefusedAtOnce)
{
    const struct {
        const char* what;
        std::uint32_t width, height, rowsPerStrip, samples, bits;
        bool reads;
    } cases[] = {
        {"RGB", 64, 64, 64, 3, 8, true},
        // Read as a picture before, a row of 261 MB at a time.
        {"65,280 samples a pixel", 4000, 482, 1, 65280, 8, false},
        {"256 samples a pixel", 64, 64, 64, 256, 8, false},
        {"64-bit samples", 64, 64, 64, 3, 64, false},
    };
    for (const auto& c : cases) {
        // The strip holds 64 * 64 * 3 = 12,288 bytes, just what the RGB case needs. That case
        // shows the hand-made layout is readable, so the refusals come from the numbers changed in
        // the others.
        const std::string bytes = HandMadeTiff({{256, c.width},
                                                {257, c.height},
                                                {258, c.bits},
                                                {259, 1},
                                                {262, 2},
                                                {277, c.samples},
                                                {278, c.rowsPerStrip},
                                                {284, 1}},
                                               64 * 64 * 3);
        // Declared after bytes and so destroyed before it, which matters because a memory source
        // is read from the caller's buffer.
        TImageTiff picture;
        picture.Open(bytes.data(), TImage::kSourceMemory, DWORD(bytes.size()), 0);
        const HRESULT hr = picture.Read(0);
        EXPECT_EQ(SUCCEEDED(hr), c.reads) << c.what;
        EXPECT_EQ(picture.IsValid(), c.reads) << c.what;
    }
}
