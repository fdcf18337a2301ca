/*
 * Compares the JPEG reader with djpeg pixel by pixel, at full size and at the reduced sizes of
 * ReadScaled, and checks the writer with jpeginfo and identify. A reader is first given a source
 * through Open, a path or a memory block with its length, and then decodes it with Read or
 * ReadScaled. Exif orientation, truncated streams and oversized pictures are covered as well. The
 * exact comparisons expect the class and the installed djpeg to decode alike, so a different
 * decoder or other decoding options on one side can break them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "ImageToolkit/TImageJpeg.h"
#include "PictureFiles.h"
#include "Base/testing/TempDir.h"

using namespace PictureFiles;

namespace {

// Pixels as djpeg decodes the file with the options given.
std::vector<unsigned char> djpegPixels(const std::string& path, const std::string& options, int& w, int& h)
{
    // The length of the options goes into the name, and the file is removed before returning, so
    // later calls for the same picture start afresh.
    const std::string ppm = path + std::to_string(options.size()) + ".ppm";
    RunTool("djpeg " + options + " -pnm -outfile " + Q(ppm) + " " + Q(path));
    std::string size = Output("identify -format '%w %h' " + Q(ppm));
    // w and h keep the caller's values if identify prints nothing usable, which is why the callers
    // start them at 0.
    std::sscanf(size.c_str(), "%d %d", &w, &h);
    auto pixels = MagickPixels(ppm);
    std::remove(ppm.c_str());
    return pixels;
}

TEST(TImageJpeg, SignatureNeedsJfifOrExifFirst)
{
    // The explicit length is needed because the bytes contain zeros that would otherwise end the
    // string. These 21 bytes are the shortest JFIF start accepted; 20 are refused below.
    std::string jfif("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF", 21);
    // The literal is split before "Exif" because E is a hex digit and would be drawn into the \x00
    // escape.
    std::string exif("\xFF\xD8\xFF\xE1\x01\x00"
                     "Exif\x00\x00"
                     "II*\x00\x08\x00\x00\x00\x00\x00\x00",
                     23);
    std::string shortApp0 = jfif;
    // Byte 5 is the low byte of the APP0 length; 15 instead of 16 is too short for a JFIF segment.
    shortApp0[5] = '\x0f';
    std::string dqt = jfif;
    // Byte 3 is the marker code. With 0xDB a quantization table comes first, which is legal JPEG
    // but not accepted here.
    dqt[3] = '\xDB';
    EXPECT_TRUE(TImageJpeg::IsJpeg(jfif.data(), jfif.size()));
    EXPECT_FALSE(TImageJpeg::IsJpeg(jfif.data(), 20));
    EXPECT_TRUE(TImageJpeg::IsJpeg(exif.data(), exif.size()));
    EXPECT_FALSE(TImageJpeg::IsJpeg(shortApp0.data(), shortApp0.size()));
    EXPECT_FALSE(TImageJpeg::IsJpeg(dqt.data(), dqt.size()));
}

TEST(TImageJpeg, FullDecodeMatchesDjpeg)
{
    struct Case {
        const char* name;
        const char* command;
        int bits;
    } cases[] = {
        {"colour.jpg", "convert -size 67x45 plasma:fractal -seed 6 -quality 90 {}", 24},
        {"sub444.jpg", "convert -size 33x31 plasma:fractal -seed 7 -sampling-factor 1x1 {}", 24},
        {"grey.jpg", "convert -size 40x20 plasma:fractal -seed 8 -colorspace Gray {}", 8},
        {"progressive.jpg", "convert -size 50x30 plasma:fractal -seed 9 -interlace JPEG {}", 24},
    };
    for (const Case& c : cases) {
        const std::string& file = Make(c.name, c.command);
        HRESULT hr;
        auto picture = ReadAs<TImageJpeg>(file, &hr);
        ASSERT_EQ(hr, S_OK) << c.name;
        EXPECT_EQ(picture->GetBitCount(), c.bits) << c.name;
        if (c.bits == 8) {
            // A grey JPEG stays at 8 bits, so its colour table has to be the plain ramp in which
            // entry i is grey level i.
            for (int i = 0; i < 256; ++i) ASSERT_EQ(picture->GetColorTable()[i].rgbGreen, i);
        }
        int w = 0, h = 0;
        const auto expected = djpegPixels(file, "", w, h);
        EXPECT_EQ(picture->GetWidth(), w);
        EXPECT_EQ(picture->GetHeight(), h);
        EXPECT_EQ(TopDownRgb(*picture), expected) << c.name;
    }
}

TEST(TImageJpeg, ReadScaledMatchesDjpegFastEighths)
{
    // The reduction is the strongest of 1/2, 1/4 and 1/8 that still covers the box. For 400x300
    // and a box of 80x60, an eighth would be 50 wide, so a quarter gives 100x75. For 100x100 even
    // a half is too small, and the picture stays whole.
    struct Case {
        int width, height, boxW, boxH, outW, outH;
    } cases[] = {{640, 480, 80, 60, 80, 60},
                 {400, 300, 80, 60, 100, 75},
                 {160, 120, 80, 60, 80, 60},
                 {100, 100, 80, 60, 100, 100}};
    for (const Case& c : cases) {
        const std::string name = "scaled" + std::to_string(c.width) + ".jpg";
        const std::string& file = Make(name,
                                       "convert -size " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                                           " plasma:fractal -seed 2 {}");
        TImageJpeg picture;
        picture.Open(file.c_str(), TImage::kSourceFile, 0, 0);
        ASSERT_EQ(picture.ReadScaled(c.boxW, c.boxH), S_OK);
        EXPECT_EQ(picture.GetWidth(), c.outW);
        EXPECT_EQ(picture.GetHeight(), c.outH);
        // The real_ attributes keep the full size, so a caller can still learn it after a reduced
        // decode.
        EXPECT_EQ(picture.GetInt("real_width"), c.width);
        EXPECT_EQ(picture.GetInt("real_height"), c.height);
        // Recovers the divisor from the expected width, for example 640 / 80 = 8.
        const int n = c.width / c.outW;
        int w = 0, h = 0;
        // djpeg needs the fast DCT and plain upsampling here to produce the same pixels as
        // ReadScaled; the full decode is compared with its defaults.
        const auto expected = djpegPixels(file, "-scale 1/" + std::to_string(n) + " -dct fast -nosmooth", w, h);
        EXPECT_EQ(TopDownRgb(picture), expected) << name;
    }
    TImageJpeg picture;
    // Reuses the file made by the first case of the loop.
    picture.Open(Path("scaled640.jpg").c_str(), TImage::kSourceFile, 0, 0);
    EXPECT_EQ(picture.ReadScaled(0, 60), E_FAIL);
    EXPECT_EQ(picture.ReadScaled(80, -1), E_FAIL);
}

TEST(TImageJpeg, OrientationTurnsPictureAndSizes)
{
    // Orientation 6 means a quarter turn, so the sides swap. The JFIF segment is removed, which
    // leaves the Exif segment to identify the file.
    const std::string& file = Make("turned.jpg",
                                   "convert -size 640x480 gradient:red-blue {} && exiftool -q "
                                   "-overwrite_original -JFIF:all= -Orientation#=6 -Make=Abc {}");
    TImageJpeg picture;
    picture.Open(file.c_str(), TImage::kSourceFile, 0, 0);
    int w = 0, h = 0;
    // The size is asked for before any decoding and must already be the turned one.
    ASSERT_EQ(picture.GetImageSize(&w, &h), S_OK);
    EXPECT_EQ(w, 480);
    EXPECT_EQ(h, 640);
    ASSERT_EQ(picture.Read(0), S_OK);
    EXPECT_EQ(picture.GetWidth(), 480);
    EXPECT_EQ(picture.GetHeight(), 640);
    EXPECT_EQ(picture.GetInt("orientation"), 6);
    EXPECT_STREQ(picture.GetString("maker"), "Abc");
    EXPECT_EQ(picture.GetAttributeType("model"), TObject::kString); // written even when empty
    // The box is measured against the picture as stored.
    ASSERT_EQ(picture.ReadScaled(80, 60), S_OK);
    // The stored 640x480 is cut to an eighth, 80x60, and then turned to 60x80. Measured against
    // the turned 480x640, an eighth would be too narrow for the box and a quarter would be used,
    // giving 120x160.
    EXPECT_EQ(picture.GetWidth(), 60);
    EXPECT_EQ(picture.GetHeight(), 80);
    EXPECT_EQ(picture.GetInt("real_width"), 480);
    EXPECT_EQ(picture.GetInt("real_height"), 640);
}

TEST(TImageJpeg, CutStreamEndsAsAShortPicture)
{
    const std::string& file = Make("cut-source.jpg", "convert -size 64x64 plasma:fractal -seed 3 {}");
    std::string bytes = Slurp(file);
    bytes.resize(bytes.size() * 2 / 3);
    TImageJpeg picture;
    // The last third of the data is missing, yet the read succeeds at full width: a stream that
    // ends early is not an error once decoding has begun.
    picture.Open(bytes.data(), TImage::kSourceMemory, DWORD(bytes.size()), 0);
    EXPECT_EQ(picture.Read(0), S_OK);
    EXPECT_EQ(picture.GetWidth(), 64);
    // With so few bytes there is nothing to decode, so the read fails and the picture stays
    // invalid.
    for (std::size_t n : {std::size_t(0), std::size_t(2), std::size_t(30)}) {
        TImageJpeg shortPicture;
        shortPicture.Open(bytes.data(), TImage::kSourceMemory, DWORD(n), 0);
        EXPECT_EQ(shortPicture.Read(0), E_FAIL) << n;
        EXPECT_FALSE(shortPicture.IsValid()) << n;
    }
}

TEST(TImageJpeg, VeryLargePicturesAreDecodedReduced)
{
    const std::string& file = Make("huge.jpg", "convert -size 6000x4000 xc:'rgb(200,100,50)' -quality 50 {}");
    HRESULT hr;
    auto picture = ReadAs<TImageJpeg>(file, &hr);
    ASSERT_EQ(hr, S_OK);
    // Plain Read halves this picture of 24 million pixels by itself, so callers must not assume
    // that the decoded size equals the stored one.
    EXPECT_EQ(picture->GetWidth(), 3000);
    EXPECT_EQ(picture->GetHeight(), 2000);
    EXPECT_EQ(picture->GetInt("real_width"), 6000);
    EXPECT_EQ(picture->GetInt("real_height"), 4000);
}

TEST(TImageJpeg, SavesOnlyColourPicturesThatToolsAccept)
{
    TestSupport::TempDir dir;
    TImage colour;
    ASSERT_TRUE(colour.Create(31, 17, 24));
    // Runs over stride times height, row padding included. Dividing by 3 gives each three
    // neighbouring bytes one value, and the cast wraps it at 256.
    for (int i = 0; i < colour.GetStride() * 17; ++i) colour.GetBits()[i] = BYTE(i / 3);
    const std::string path = dir / "out.jpg";
    TImageJpeg writer(95);
    ASSERT_EQ(writer.Save(colour, path.c_str()), S_OK);
    EXPECT_EQ(RunTool("jpeginfo -c " + Q(path) + " >/dev/null"), 0);
    EXPECT_EQ(Output("identify -format '%w %h %Q' " + Q(path)), "31 17 95");

    TImage grey;
    ASSERT_TRUE(grey.Create(8, 8, 8));
    const std::string other = TestSupport::WriteFile(dir / "grey.jpg", "earlier");
    // An 8-bit source is refused before the target is touched, so the earlier content survives.
    EXPECT_EQ(writer.Save(grey, other.c_str()), E_FAIL);
    EXPECT_TRUE(Slurp(other) == "earlier");

    ::chmod(path.c_str(), 0444);
    // The same picture was saved to this path a moment ago, so the file mode is what makes it
    // fail.
    EXPECT_EQ(writer.Save(colour, path.c_str()), E_FAIL);
}

} // namespace

// A JPEG whose header announces 65500 x 65500 pixels (its data long gone):
// even an eighth of it is more than any menu or still can use, and decoding
// it took seconds per attempt. Refused whole and scaled.
TEST(TImageJpeg, APictureEvenAnEighthOfWhichIsTooLargeIsRefused)
{
    std::string bytes = Slurp(Make("announced-huge-cmyk.jpg", "convert -size 64x8 xc:red -colorspace CMYK {}"));
    // Looks for the frame header, marker C0 or C1, starting after the two-byte start marker.
    // Keeping at + 9 below the size leaves room for the height and width fields patched
    // afterwards.
    std::size_t at = 2;
    while (at + 9 < bytes.size() && !(bytes[at] == '\xff' && (bytes[at + 1] == '\xc0' || bytes[at + 1] == '\xc1')))
        ++at;
    ASSERT_LT(at + 9, bytes.size());
    // After the marker come two length bytes and one precision byte, so the height is at +5 and
    // the width at +7, both high byte first.
    for (std::size_t i : {at + 5, at + 7}) {
        bytes[i] = char(0xFF);
        bytes[i + 1] = char(0xDC); // 65500
    }
    for (const bool scaled : {false, true}) {
        TImageJpeg picture;
        picture.Open(bytes.data(), TImage::kSourceMemory, DWORD(bytes.size()), 0);
        EXPECT_TRUE(FAILED(scaled ? picture.ReadScaled(80, 60) : picture.Read(0))) << scaled;
        EXPECT_FALSE(picture.IsValid()) << scaled;
    }
}
