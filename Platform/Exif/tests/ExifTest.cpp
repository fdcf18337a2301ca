/*
 * Drives the Exif functions on real files in a temporary folder and judges the results with
 * outside programs: exiftool reads the tags, jpeginfo checks the stream and djpeg decodes the
 * pixels, so these must be installed. WriteNew runs the whole sequence from ExifFileNew to
 * ExifFileClose on a bitmap from MakeDib, and several tests start from the file it leaves. The
 * others look at error codes and at what a failed or discarded file leaves on disk.
 */
#include "Base/testing/Commands.h"
#include "Exif/Exif.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/testing/TempDir.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A packed 24-bit bitmap, bottom row first: the top half red, the bottom
// half blue, so a picture stored upside down shows.
Bytes MakeDib(int width, int height, int bits = 24)
{
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t(3);
    // Sized for 24 bits whatever bits says: another depth goes into the header only, to be refused
    // there. The zero fill also leaves the compression field at BI_RGB.
    Bytes dib(40 + stride * height, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) dib[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, static_cast<std::uint32_t>(width));
    put32(8, static_cast<std::uint32_t>(height));
    dib[12] = 1;
    dib[14] = static_cast<unsigned char>(bits);
    for (int row = 0; row < height; ++row) {
        // With a height of 48, stored rows 0 to 23 are the blue bottom half and rows 24 to 47 the
        // red top half.
        const bool top = row >= height / 2; // stored bottom-up
        for (int x = 0; x < width; ++x) {
            unsigned char* p = dib.data() + 40 + row * stride + x * 3;
            p[0] = top ? 0 : 255; // B
            p[2] = top ? 255 : 0; // R
        }
    }
    return dib;
}

Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A failing command leaves a mark in the text, so callers can check output and exit status with
// one search.
std::string Shell(const std::string& command)
{
    int status = 0;
    std::string out = TestSupport::Output(command, &status);
    if (status != 0) out += "\n<failed>";
    return out;
}

std::string Tag(const std::string& path, const std::string& tag)
{
    // -s3 prints the bare value and -n keeps numbers as numbers, so an orientation of 8 comes back
    // as 8 and not as a description.
    std::string value = Shell("exiftool -s3 -n -" + tag + " '" + path + "'");
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
}

short WriteNew(const std::string& path, const Bytes& dib)
{
    std::uint32_t handle = 0;
    short r = ExifFileNew(path.c_str(), &handle);
    if (r != EXIF_OK) return r;
    EXPECT_NE(handle, 0u);
    // For the 32 by 48 bitmaps these sides are swapped, so a tag taken from the picture instead of
    // from this call would show.
    EXPECT_EQ(ExifSetImageSizeType(handle, 48, 32, 1), EXIF_OK);
    r = ExifWriteImage(handle, dib.data());
    EXPECT_EQ(ExifSetMake(handle, "TERVANE"), EXIF_OK);
    EXPECT_EQ(ExifSetModel(handle, "Discaro"), EXIF_OK);
    EXPECT_EQ(ExifSetSoftware(handle, "Discaro Version 1.2"), EXIF_OK);
    EXPECT_EQ(ExifSetDateTimeOriginal(handle, "2003:07:14 18:30:05"), EXIF_OK);
    EXPECT_EQ(ExifSetDateTimeDigitized(handle, "2020:01:02 03:04:05"), EXIF_OK);
    EXPECT_EQ(ExifSetDateTime(handle, "2020:01:02 03:04:05"), EXIF_OK);
    // Closing comes even after a refused bitmap, since it releases the handle. The earlier error
    // is the one returned: a 32-bit bitmap gives EXIF_ERROR_FORMAT, although the close itself
    // finds no image.
    const short closed = ExifFileClose(handle);
    return r != EXIF_OK ? r : closed;
}

TEST(Exif, NewFileIsAJpegWithTheExifBlockFirstAndItsTags)
{
    TestSupport::TempDir dir;
    const std::string path = (dir / "DCF00001.JPG");
    ASSERT_EQ(WriteNew(path, MakeDib(32, 48)), EXIF_OK);

    const Bytes bytes = ReadAll(path);
    ASSERT_GT(bytes.size(), 12u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(bytes[3], 0xE1);
    // Bytes 4 and 5 are the segment length, so the Exif identifier starts at byte 6.
    EXPECT_EQ(std::memcmp(bytes.data() + 6, "Exif\0\0", 6), 0);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("JFIF"), std::string::npos);
    EXPECT_EQ(Shell("jpeginfo -c '" + path + "'").find("<failed>"), std::string::npos);

    const struct {
        const char* tag;
        const char* value;
    } expected[] = {
        {"Make", "TERVANE"},
        {"Model", "Discaro"},
        {"Software", "Discaro Version 1.2"},
        {"DateTimeOriginal", "2003:07:14 18:30:05"},
        {"CreateDate", "2020:01:02 03:04:05"},
        {"ModifyDate", "2020:01:02 03:04:05"},
        {"ExifImageWidth", "48"},
        {"ExifImageHeight", "32"},
        {"ImageWidth", "32"},
        {"ImageHeight", "48"},
    };
    for (const auto& e : expected) EXPECT_EQ(Tag(path, e.tag), e.value) << e.tag;
}

TEST(Exif, PixelsComeOutTheRightWayUp)
{
    TestSupport::TempDir dir;
    const std::string path = (dir / "up.jpg");
    ASSERT_EQ(WriteNew(path, MakeDib(32, 48)), EXIF_OK);
    const std::string ppm = (dir / "up.ppm");
    ASSERT_EQ(Shell("djpeg -pnm -outfile '" + ppm + "' '" + path + "'").find("<failed>"), std::string::npos);
    const Bytes image = ReadAll(ppm);
    ASSERT_GT(image.size(), 32u * 48u * 3u);
    // The pixels are the last 32 * 48 * 3 bytes of the file, so counting back from the end avoids
    // parsing the text header.
    const unsigned char* pixels = image.data() + image.size() - 32u * 48u * 3u;
    // Rows 5 and 42 lie well away from the colour change at row 24, where JPEG blurs the edge. The
    // limits of 200 and 60 leave room for lossy coding.
    const unsigned char* top = pixels + (5 * 32 + 16) * 3;
    const unsigned char* bottom = pixels + (42 * 32 + 16) * 3;
    EXPECT_GT(top[0], 200); // red
    EXPECT_LT(top[2], 60);
    EXPECT_LT(bottom[0], 60);
    EXPECT_GT(bottom[2], 200); // blue
}

TEST(Exif, ReopeningAddsTagsAndKeepsPictureAndEarlierTags)
{
    TestSupport::TempDir dir;
    const std::string path = (dir / "again.jpg");
    ASSERT_EQ(WriteNew(path, MakeDib(32, 48)), EXIF_OK);
    const Bytes before = ReadAll(path);

    std::uint32_t handle = 0;
    ASSERT_EQ(ExifFileOpen(path.c_str(), &handle), EXIF_OK);
    EXPECT_EQ(ExifSetOrientation(handle, 8), EXIF_OK);
    ASSERT_EQ(ExifFileClose(handle), EXIF_OK);

    EXPECT_EQ(Tag(path, "Orientation"), "8");
    EXPECT_EQ(Tag(path, "Make"), "TERVANE");
    EXPECT_EQ(Tag(path, "DateTimeOriginal"), "2003:07:14 18:30:05");
    EXPECT_EQ(Shell("jpeginfo -c '" + path + "'").find("<failed>"), std::string::npos);
    // The coded picture itself is carried over byte for byte.
    const Bytes after = ReadAll(path);
    // The length counts from byte 4, so 4 plus the length is the first byte after the Exif
    // segment. Each file needs its own offset, because the added tag can change the size of the
    // block.
    const std::size_t beforeBlock = 4 + (before[4] << 8 | before[5]);
    const std::size_t afterBlock = 4 + (after[4] << 8 | after[5]);
    EXPECT_TRUE(std::equal(before.begin() + beforeBlock, before.end(), after.begin() + afterBlock, after.end()));
}

TEST(Exif, FailuresLeaveNoFile)
{
    TestSupport::TempDir dir;
    const std::string missingFolder = (dir / "no/such/folder/x.jpg");
    const std::string noImage = (dir / "empty.jpg");
    const std::string badBitmap = (dir / "bad.jpg");

    // ExifFileNew accepts this path; the error comes from the close, which cannot make its
    // temporary file in a missing folder.
    EXPECT_EQ(WriteNew(missingFolder, MakeDib(8, 8)), EXIF_ERROR_FILE);
    EXPECT_EQ(WriteNew(badBitmap, MakeDib(8, 8, 32)), EXIF_ERROR_FORMAT);
    std::uint32_t handle = 0;
    ASSERT_EQ(ExifFileNew(noImage.c_str(), &handle), EXIF_OK);
    EXPECT_EQ(ExifFileClose(handle), EXIF_ERROR_NO_IMAGE);
    EXPECT_EQ(ExifFileClose(handle), EXIF_ERROR_ARGUMENT); // released
    const std::string discarded = (dir / "discarded.jpg");
    ASSERT_EQ(ExifFileNew(discarded.c_str(), &handle), EXIF_OK);
    const Bytes dib = MakeDib(8, 8);
    EXPECT_EQ(ExifWriteImage(handle, dib.data()), EXIF_OK);
    EXPECT_EQ(ExifFileDiscard(handle), EXIF_OK);
    EXPECT_EQ(ExifFileDiscard(handle), EXIF_ERROR_ARGUMENT);

    for (const std::string& path : {missingFolder, noImage, badBitmap, discarded})
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    // Looking at the whole folder also catches a temporary file left behind under its random
    // suffix, which the checks by name would miss.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 0);
}

TEST(Exif, RefusedArguments)
{
    TestSupport::TempDir dir;
    const std::string text = (dir / "text.jpg");
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // open below.
    std::ofstream(text) << "not a picture";
    std::uint32_t handle = 0;
    EXPECT_EQ(ExifFileOpen(text.c_str(), &handle), EXIF_ERROR_FORMAT);
    EXPECT_EQ(ExifFileOpen((dir / "missing.jpg").c_str(), &handle), EXIF_ERROR_FILE);
    EXPECT_EQ(ExifFileNew(nullptr, &handle), EXIF_ERROR_ARGUMENT);
    // The orientation is valid, so the refusal comes from the unknown handle.
    EXPECT_EQ(ExifSetOrientation(12345, 1), EXIF_ERROR_ARGUMENT);
    ASSERT_EQ(ExifFileNew((dir / "x.jpg").c_str(), &handle), EXIF_OK);
    EXPECT_EQ(ExifSetOrientation(handle, 9), EXIF_ERROR_ARGUMENT);
    EXPECT_EQ(ExifSetImageSizeType(handle, 10, 10, 2), EXIF_ERROR_ARGUMENT);
    EXPECT_EQ(ExifSetDateTime(handle, "2003:07:14"), EXIF_ERROR_ARGUMENT);
    EXPECT_EQ(ExifWriteImage(handle, nullptr), EXIF_ERROR_ARGUMENT);
    // The refused calls above left the handle open, so this close still finds it and reports the
    // missing picture.
    EXPECT_EQ(ExifFileClose(handle), EXIF_ERROR_NO_IMAGE);
}

} // namespace
