/*
 * Tests reading and saving of bitmaps, mostly with files assembled byte by byte, files ImageMagick
 * writes and files the class saved itself. bitmap builds headers, a grey palette and pixel bytes,
 * and MemoryBmp hands them to the reader as a memory block, so that run-length and size tests can
 * state exact rows or errors. For files on disk ImageMagick's own decoding is the reference,
 * compared as top-down rgb bytes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ImageToolkit/TImageBmp.h"
#include "ImageToolkit/TImagePng.h"
#include "PictureFiles.h"
#include "Base/testing/TempDir.h"

using namespace PictureFiles;

namespace {

// Stores the low byte first, as bitmap files do, over bytes that must already exist: the string is
// not made longer.
void put32(std::string& s, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}
void put16(std::string& s, std::size_t at, std::uint16_t v)
{
    s[at] = char(v);
    s[at + 1] = char(v >> 8);
}

// A bitmap file with an info header, the given palette entries and pixel bytes.
std::string bitmap(int width, int height, int bits, int compression, int colours, const std::string& pixels)
{
    // The 14-byte file header and the 40-byte info header; fields not set below stay zero.
    std::string s(54, '\0');
    s[0] = 'B';
    s[1] = 'M';
    put32(s, 14, 40);
    put32(s, 18, std::uint32_t(width));
    // A negative height keeps its bit pattern through the cast and marks rows stored from the top
    // down.
    put32(s, 22, std::uint32_t(height));
    put16(s, 26, 1);
    put16(s, 28, std::uint16_t(bits));
    put32(s, 30, std::uint32_t(compression));
    put32(s, 46, std::uint32_t(colours));
    for (int i = 0; i < colours; ++i) s += std::string{char(i), char(i), char(i), 0};
    // The pixel offset is known only once the palette is in place: with 256 colours it is 54 +
    // 1024 = 1078. The file size at 2 must likewise wait for the pixels.
    put32(s, 10, std::uint32_t(s.size()));
    s += pixels;
    put32(s, 2, std::uint32_t(s.size()));
    return s;
}

// A bitmap in memory with its reader. Open is given a pointer into bytes, so fill bytes before
// Read and leave it alone until Read returns. Read opens the block afresh, so a test may patch
// bytes and read again with the same object.
struct MemoryBmp {
    std::string bytes;
    TImageBmp picture;
    HRESULT Read()
    {
        picture.Open(bytes.data(), TImage::kSourceMemory, DWORD(bytes.size()), 0);
        return picture.Read(0);
    }
    // Memory row r (bottom row first), as bytes.
    std::string Row(int r)
    {
        // The length is given because rows hold zero bytes; padding at the end of the row is
        // included.
        return std::string(reinterpret_cast<char*>(picture.GetBits()) + r * picture.GetStride(),
                           std::size_t(picture.GetStride()));
    }
};

TEST(TImageBmp, SignatureTest)
{
    struct Case {
        std::uint32_t headerSize;
        std::uint16_t bits;
        std::size_t length;
        bool expected;
    } cases[] = {
        {40, 24, 26, false}, // too short to hold the bit count of an info header
        {40, 24, 30, true},  {40, 12, 30, false}, {40, 0, 30, true},  {40, 32, 30, true},
        {12, 4, 26, true},   {12, 24, 26, true},  {12, 3, 26, false}, {108, 24, 30, false},
    };
    for (const Case& c : cases) {
        std::string s(30, '\0');
        s[0] = 'B';
        s[1] = 'M';
        put32(s, 14, c.headerSize);
        // A 12-byte header has its bit count at 24, so 26 bytes are enough to judge it; a 40-byte
        // header has it at 28 and needs 30.
        put16(s, c.headerSize == 12 ? 24 : 28, c.bits);
        EXPECT_EQ(TImageBmp::IsBmp(s.data(), c.length), c.expected)
            << "header " << c.headerSize << " bits " << c.bits << " length " << c.length;
    }
    EXPECT_FALSE(TImageBmp::IsBmp("BM", 2));
    EXPECT_FALSE(TImageBmp::IsBmp(nullptr, 40));
}

TEST(TImageBmp, MemoryBlockShorterThanItsFileSizeFails)
{
    MemoryBmp m;
    // One 24-bit pixel takes three bytes and one of padding.
    m.bytes = bitmap(1, 1, 24, 0, 0, std::string(4, '\x7f'));
    ASSERT_EQ(m.Read(), S_OK);
    // The header now claims one byte more than the block holds.
    put32(m.bytes, 2, std::uint32_t(m.bytes.size() + 1));
    EXPECT_EQ(m.Read(), E_FAIL);
}

TEST(TImageBmp, TopDownSizeKeepsItsSign)
{
    MemoryBmp m;
    // Two 24-bit pixels take 6 bytes, padded to 8 for each of the three rows.
    m.bytes = bitmap(2, -3, 24, 0, 0, std::string(8 * 3, '\0'));
    m.picture.Open(m.bytes.data(), TImage::kSourceMemory, DWORD(m.bytes.size()), 0);
    int w = 0, h = 0;
    ASSERT_EQ(m.picture.GetImageSize(&w, &h), S_OK);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, -3);
}

TEST(TImageBmp, Rle8Runs)
{
    struct Case {
        const char* what;
        // A count and a value repeat that value. After a zero byte, 0 ends the line, 1 ends the
        // bitmap, 2 moves right and up by the next two bytes, and 3 or more announces that many
        // literal bytes, padded to an even number. Lengths are spelled out because of the zero
        // bytes.
        std::string stream;
        // Pixels the stream does not reach are expected as 0. In the first case two 5s and three
        // literals make five pixels for a row of four, so the 9 lands in the next row.
        std::vector<std::string> rows; // memory rows, bottom first; stride 4
        HRESULT result;
    } cases[] = {
        {"encoded and absolute runs",
         std::string("\x02\x05\x00\x03\x07\x08\x09\x00\x00\x01", 10),
         {std::string("\x05\x05\x07\x08", 4), std::string("\x09\0\0\0", 4)},
         S_OK},
        {"end of line at column 0 skips no row",
         std::string("\x00\x00\x01\x06\x00\x01", 6),
         {std::string("\x06\0\0\0", 4), std::string(4, '\0')},
         S_OK},
        {"end of line moves on",
         std::string("\x01\x06\x00\x00\x01\x07\x00\x01", 8),
         {std::string("\x06\0\0\0", 4), std::string("\x07\0\0\0", 4)},
         S_OK},
        {"delta",
         std::string("\x00\x02\x01\x01\x01\x09\x00\x01", 8),
         {std::string(4, '\0'), std::string("\0\x09\0\0", 4)},
         S_OK},
        {"runs past the picture are cut",
         std::string("\xff\x03\x00\x01", 4),
         {std::string("\x03\x03\x03\x03", 4), std::string("\x03\x03\x03\x03", 4)},
         S_OK},
        {"stream ending early", std::string("\x02\x05\x00", 3), {}, E_UNEXPECTED},
    };
    for (Case& c : cases) {
        MemoryBmp m;
        m.bytes = bitmap(4, 2, 8, 1, 256, c.stream);
        EXPECT_EQ(m.Read(), c.result) << c.what;
        if (c.result != S_OK) {
            EXPECT_FALSE(m.picture.IsValid()) << c.what;
            // A failed read leaves no pixels, so Row must not be called.
            continue;
        }
        ASSERT_EQ(m.picture.GetBitCount(), 8) << c.what;
        for (std::size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(m.Row(int(r)), c.rows[r]) << c.what << ", row " << r;
    }
}

TEST(TImageBmp, Rle4AbsoluteRunOfFivePixelsTakesFourBytes)
{
    // Five pixels from three bytes, padded to four; then an encoded run.
    MemoryBmp m;
    // The literal run 12 34 50 gives pixels 1 2 3 4 5, and ee is padding that would show up if it
    // were taken for pixels. The run 03 ab alternates a, b, a and starts in the middle of a byte,
    // which makes the last two bytes 5a and ba.
    m.bytes = bitmap(8, 1, 4, 2, 16, std::string("\x00\x05\x12\x34\x50\xee\x03\xab\x00\x01", 10));
    ASSERT_EQ(m.Read(), S_OK);
    EXPECT_EQ(m.picture.GetBitCount(), 4);
    EXPECT_EQ(m.Row(0), std::string("\x12\x34\x5a\xba", 4));
}

TEST(TImageBmp, CutPixelRowsReportUnexpected)
{
    MemoryBmp m;
    // Four rows of 12 bytes need 48, but 40 are there. The size field agrees with the shorter
    // data, so the shortage shows only when the rows are read.
    m.bytes = bitmap(4, 4, 24, 0, 0, std::string(40, '\0'));
    EXPECT_EQ(m.Read(), E_UNEXPECTED);
    EXPECT_FALSE(m.picture.IsValid());
}

// Sizes no picture has, or none a menu or still can use: refused before any
// pixel memory is taken, whatever the data (run-length data is a few bytes).
TEST(TImageBmp, ImpossibleOrHugeSizesAreRefused)
{
    const std::string endOfBitmap("\x00\x01", 2);
    // The lowest 32-bit row count has no positive counterpart, so it cannot simply be negated.
    // 32768 x 32768 is 2^30 pixels, half a gigabyte even at 4 bits, from a stream of two bytes.
    const struct {
        const char* what;
        int width, height, bits, compression, colours;
        std::string pixels;
    } cases[] = {
        {"a negative width", -4, 2, 24, 0, 0, std::string(64, '\0')},
        {"a negative width, run-length", -4, 2, 8, 1, 256, endOfBitmap},
        {"no width", 0, 2, 24, 0, 0, std::string(64, '\0')},
        {"no rows", 4, 0, 24, 0, 0, std::string(64, '\0')},
        {"the lowest row count", 4, std::numeric_limits<std::int32_t>::min(), 8, 1, 256, endOfBitmap},
        {"very wide, run-length", 0x7FFFFFFF, 1, 8, 1, 256, endOfBitmap},
        {"very tall, run-length", 1, 0x7FFFFFFF, 8, 1, 256, endOfBitmap},
        {"a gigapixel, run-length", 32768, 32768, 4, 2, 16, endOfBitmap},
    };
    for (const auto& c : cases) {
        MemoryBmp m;
        m.bytes = bitmap(c.width, c.height, c.bits, c.compression, c.colours, c.pixels);
        // Any failure code will do here; what counts is that no picture is left.
        EXPECT_TRUE(FAILED(m.Read())) << c.what;
        EXPECT_FALSE(m.picture.IsValid()) << c.what;
    }
}

// What ImageMagick writes (RLE, core headers, palettes) must decode to the
// pixels ImageMagick itself reads from the same file.
TEST(TImageBmp, ReadsWhatImageMagickWrites)
{
    // Fourteen colours fit a 4-bit palette, and 37 pixels end in the middle of a byte at 1 and 4
    // bits.
    const std::string source = Make("bmp-source.png", "convert -size 37x23 plasma:fractal -seed 4 -colors 14 {}");
    struct Case {
        const char* name;
        const char* command;
        int bits;
    } cases[] = {
        {"rle8.bmp", "convert SRC -type Palette -compress RLE BMP3:{}", 8},
        {"plain4.bmp", "convert SRC -colors 12 BMP3:{}", 4},
        {"core.bmp", "convert SRC -type TrueColor BMP2:{}", 24},
        {"palette4.bmp", "convert SRC -type Palette BMP3:{}", 4},
        {"plain8.bmp", "convert -size 37x23 plasma:fractal -seed 4 -colors 100 -type Palette BMP3:{}", 8},
        {"mono.bmp", "convert SRC -monochrome BMP3:{}", 1},
        {"top.bmp", "convert SRC -type TrueColor -define bmp:top-down=true BMP3:{}", 24},
        // Version 5 headers: the palette and rows follow the whole header.
        {"v5.bmp", "convert SRC -type TrueColor BMP:{}", 24},
        {"v5pal.bmp", "convert SRC -type Palette BMP:{}", 4},
    };
    for (const Case& c : cases) {
        std::string command = c.command;
        // SRC is filled in here and {} later by Make. One command draws its own picture and has no
        // SRC.
        if (command.find("SRC") != std::string::npos) command.replace(command.find("SRC"), 3, Q(source));
        const std::string& file = Make(c.name, command);
        // Only shown when a check fails, to tell which compression the file really has.
        std::string kind = Output("identify -verbose " + Q(file) + " | grep -i compression");
        HRESULT hr;
        auto picture = ReadAs<TImageBmp>(file, &hr);
        ASSERT_EQ(hr, S_OK) << c.name << " " << kind;
        EXPECT_EQ(picture->GetFormat(), 2048);
        EXPECT_EQ(picture->GetBitCount(), c.bits) << c.name;
        EXPECT_EQ(TopDownRgb(*picture), MagickPixels(file)) << c.name << " " << kind;
    }
}

// ImageMagick writes no RLE4, but reads it: the 4-bit bitmap it wrote is
// re-encoded here with encoded runs, absolute runs of odd and even lengths
// and two-colour runs, and both readers must agree on the result.
std::string encodeRle4(const std::string& plain)
{
    // Going through uint8_t first keeps bytes from 0x80 up from turning negative, and the top byte
    // is widened before the shift so that it cannot overflow an int.
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(plain[at])) | std::uint8_t(plain[at + 1]) << 8 |
            std::uint8_t(plain[at + 2]) << 16 | std::uint32_t(std::uint8_t(plain[at + 3])) << 24;
    };
    const int width = int(u32(18)), height = int(u32(22));
    const std::uint32_t pixelsAt = u32(10);
    // Rows are padded to 32 bits: 29 pixels are 116 bits, which gives 4 words or 16 bytes.
    const std::size_t stride = (std::size_t(width) * 4 + 31) / 32 * 4;
    std::string out = plain.substr(0, pixelsAt);
    put32(out, 30, 2);
    for (int row = 0; row < height; ++row) {
        std::vector<int> px(width);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t b = std::uint8_t(plain[pixelsAt + row * stride + x / 2]);
            // The even column is the high half of the byte.
            px[x] = (x & 1) ? (b & 15) : (b >> 4);
        }
        int x = 0;
        while (x < width) {
            int same = 1;
            while (x + same < width && px[x + same] == px[x] && same < 255) ++same;
            // Three equal pixels or more become an encoded run, and so do the last one or two of a
            // row, because a literal run cannot be that short: after a zero byte, 0, 1 and 2 are
            // commands.
            if (same >= 3 || width - x < 3) {
                const int n = same >= 3 ? same : width - x;
                // An encoded run alternates two colours, so the last two pixels of a row may
                // differ and still fit one run.
                const int second = n > 1 ? px[x + 1] : px[x];
                out += char(n);
                out += char(px[x] << 4 | second);
                x += n;
                continue;
            }
            // At least three pixels are left at this point. Literal runs grow to nine, or to the
            // end of the row if that is nearer.
            int n = 3;
            while (x + n < width && n < 9) ++n;
            out += '\0';
            out += char(n);
            std::string bytes;
            for (int i = 0; i < n; i += 2) bytes += char(px[x + i] << 4 | (i + 1 < n ? px[x + i + 1] : 0));
            // Literal data must fill an even number of bytes: nine pixels take five, so one is
            // added.
            if (bytes.size() & 1) bytes += '\0';
            out += bytes;
            x += n;
        }
        out += std::string("\0\0", 2);
    }
    out += std::string("\0\1", 2);
    // The headers were copied from the plain file, so the total size and the size of the pixel
    // data are set again for the new stream.
    put32(out, 2, std::uint32_t(out.size()));
    put32(out, 34, std::uint32_t(out.size() - pixelsAt));
    return out;
}

TEST(TImageBmp, Rle4AgreesWithImageMagick)
{
    const std::string& plain = Make("rle4-source.bmp", "convert -size 29x11 plasma:fractal -seed 5 -colors 9 BMP3:{}");
    const std::string rle = TestSupport::WriteFile(Path("rle4.bmp"), encodeRle4(Slurp(plain)));
    // Makes sure that ImageMagick too sees the file as run-length encoded; otherwise the
    // comparison below would prove nothing about it.
    ASSERT_NE(Output("identify -verbose " + Q(rle) + " | grep -i compression").find("RLE"), std::string::npos);
    HRESULT hr;
    auto picture = ReadAs<TImageBmp>(rle, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(picture->GetBitCount(), 4);
    EXPECT_EQ(TopDownRgb(*picture), MagickPixels(rle));
    // Comparing with the plain source as well catches a mistake in encodeRle4 that both readers
    // would decode alike.
    EXPECT_EQ(TopDownRgb(*picture), MagickPixels(plain));
}

TEST(TImageBmp, SaveKeepsDepthPaletteAndIndices)
{
    TestSupport::TempDir dir;
    for (int bits : {1, 2, 4, 8}) {
        TImage source;
        ASSERT_TRUE(source.Create(5, 3, bits));
        RGBQUAD table[256];
        // Blue, green and red follow different rules, so swapped channels would show.
        for (int i = 0; i < 256; ++i) table[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i * 7), 0};
        source.SetColorTable(table);
        source.ReleaseDC();
        // Sets the first byte of each row to 0x1B, 0x36 and 0x51, so the rows differ. 0x1B is 00
        // 01 10 11 in bits, each 2-bit index once.
        for (int y = 0; y < 3; ++y) std::memset(source.GetBits() + y * source.GetStride(), 0x1B * (y + 1), 1);
        const std::string path = dir / ("sub" + std::to_string(bits) + ".bmp");
        TImageBmp writer;
        ASSERT_EQ(writer.Save(source, path.c_str()), S_OK);

        const std::string bytes = Slurp(path);
        // Two bytes are enough, as the largest offset is 1078.
        const std::uint32_t offset = std::uint8_t(bytes[10]) | std::uint8_t(bytes[11]) << 8;
        // The palette is expected in full for each depth: 62 for 1 bit, 54 + 4 * 2.
        EXPECT_EQ(offset, 54u + 4u * (1u << bits)) << bits;
        TImageBmp back;
        back.Open(path.c_str(), TImage::kSourceFile, 0, 0);
        ASSERT_EQ(back.Read(0), S_OK);
        EXPECT_EQ(back.GetBitCount(), bits);
        EXPECT_EQ(std::memcmp(back.GetColorTable(), source.GetColorTable(), (4u << bits)), 0) << bits;
        EXPECT_EQ(std::memcmp(back.GetBits(), source.GetBits(), std::size_t(source.GetStride()) * 3), 0) << bits;
        if (bits != 2) { // a depth only Windows itself reads
            EXPECT_EQ(RunTool("identify " + Q(path) + " >/dev/null 2>&1"), 0) << bits;
        }
    }
}

TEST(TImageBmp, ReadsTheResourceNamedLikeTheFile)
{
    // No such file exists: the resource of that name is what is read.
    const std::string path = "resource-picture.bmp";
    TImageBmp picture;
    picture.Open(path.c_str(), TImage::kSourceFile, 0, 0);
    ASSERT_EQ(picture.Read(0), S_OK);
    EXPECT_EQ(picture.GetWidth(), 2);
    // Top row red and green, bottom row blue and white: four different pixels, so a flip or a
    // channel swap would show.
    EXPECT_EQ(TopDownRgb(picture), (std::vector<unsigned char>{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}));
}

} // namespace
