/*
 * Exercises the static factories of TImage, which pick a picture class from a numeric code, from a
 * path's extension, or from the leading bytes of a memory block or file region. A plain path is
 * judged by its extension, while a path with an offset and length is judged by the bytes found
 * there. The factories hand back raw pointers that the caller must delete, so most checks go
 * through one helper that does so. The last test sorts AVI headers into two codes. Picture files
 * come from ImageMagick and ffmpeg commands, so those tools must be installed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>

#include "ImageToolkit/TImage.h"
#include "ImageToolkit/TImageBmp.h"
#include "ImageToolkit/TImageJpeg.h"
#include "ImageToolkit/TImagePng.h"
#include "ImageToolkit/TImageTiff.h"
#include "PictureFiles.h"
#include "Base/testing/TempDir.h"

using namespace PictureFiles;

namespace {

// Takes ownership and deletes the picture on return, so a pointer passed here must not be used
// again. Null becomes -1, which keeps a refusal apart from the real codes.
int formatOf(TImage* picture)
{
    std::unique_ptr<TImage> owned(picture);
    return owned ? owned->GetFormat() : -1;
}

TEST(TImageFactory, ByFormatCode)
{
    EXPECT_EQ(formatOf(TImage::CreateByFormat(64)), 64);
    EXPECT_EQ(formatOf(TImage::CreateByFormat(512)), 512);
    EXPECT_EQ(formatOf(TImage::CreateByFormat(1024)), 1024);
    EXPECT_EQ(formatOf(TImage::CreateByFormat(2048)), 2048);
    EXPECT_EQ(formatOf(TImage::CreateByFormat(0)), -1);
    EXPECT_EQ(formatOf(TImage::CreateByFormat(128)), -1);
    std::unique_ptr<TImage> tiff(TImage::CreateByFormat(512));
    // The static_cast is unchecked: it relies on code 512 yielding a TImageTiff, as the 1024 case
    // below relies on TImageJpeg.
    EXPECT_TRUE(static_cast<TImageTiff*>(tiff.get())->UsesLzw());
    std::unique_ptr<TImage> jpeg(TImage::CreateByFormat(1024));
    EXPECT_EQ(static_cast<TImageJpeg*>(jpeg.get())->GetQuality(), 84);
}

TEST(TImageFactory, PlainPathsGoByExtensionOnly)
{
    TestSupport::TempDir dir;
    // Thirty-two 'z' bytes match no picture signature, so a format found for such a file can come
    // from its name alone. The 20-byte short.jpg shows that a file can also be too small, whatever
    // its extension.
    const std::string any32(32, 'z');
    struct Case {
        std::string name;
        std::string content;
        int format; // -1: null
    } cases[] = {
        {"a.jpg", any32, 1024}, {"b.JpE", any32, 1024},   {"c.jpeg", any32, 1024},
        {"d.bmp", any32, 2048}, {"e.tiff", any32, 512},   {"f.TIF", any32, 512},
        {"g.png", any32, 64},   {"h.gif", any32, -1},     {"short.jpg", std::string(20, 'z'), -1},
        {"noext", any32, -1},   {"x.png.txt", any32, -1},
    };
    for (const Case& c : cases) {
        const std::string path = TestSupport::WriteFile(dir / c.name, c.content);
        EXPECT_EQ(formatOf(TImage::CreateFromFile(path.c_str())), c.format) << c.name;
    }
    ::mkdir((dir / "folder.png").c_str(), 0755);
    // A directory is refused although its name ends in a known extension.
    EXPECT_EQ(formatOf(TImage::CreateFromFile((dir / "folder.png").c_str())), -1);
    ::mkdir((dir / "dotted.dir").c_str(), 0755);
    TestSupport::WriteFile(dir / "dotted.dir/plain", any32);
    // The dot belongs to the directory, so ".dir/plain" must not be taken for an extension.
    EXPECT_EQ(formatOf(TImage::CreateFromFile((dir / "dotted.dir/plain").c_str())), -1);
    EXPECT_EQ(formatOf(TImage::CreateFromFile((dir / "missing.jpg").c_str())), -1);
    EXPECT_EQ(formatOf(TImage::CreateFromFile(nullptr)), -1);
    // The extension lookup reports "none" as 0, not null or -1. It refuses a directory, yet the
    // next check shows that a path that does not exist still gets its format from the name.
    EXPECT_EQ(TImage::GetFormatFromExtension((dir / "folder.png").c_str()), 0);
    EXPECT_EQ(TImage::GetFormatFromExtension("/no/such/x.JPEG"), 1024);
}

TEST(TImageFactory, PartsAndMemoryGoBySignature)
{
    TestSupport::TempDir dir;
    const std::string& png = Make("factory.png", "convert -size 5x5 xc:teal {}");
    const std::string& jpg = Make("factory.jpg", "convert -size 5x5 xc:teal {}");
    const std::string& bmp = Make("factory.bmp", "convert -size 5x5 xc:teal BMP3:{}");
    const std::string& tif = Make("factory.tif", "convert -size 5x5 xc:teal {}");
    struct Case {
        const std::string* file;
        int format;
        const char* extension;
    } cases[] = {{&png, 64, "png"}, {&jpg, 1024, "jpg"}, {&bmp, 2048, "bmp"}, {&tif, 512, "tif"}};
    for (const Case& c : cases) {
        const std::string bytes = Slurp(*c.file);
        // The picture sits between 1024 zero bytes and four bytes of "tail", inside a file named
        // .avi. Neither the start of the file nor its name can give the format away.
        const std::string host = TestSupport::WriteFile(dir / "movie.avi", std::string(1024, '\0') + bytes + "tail");
        // The text form of a file part is path, offset and length, separated by commas.
        const std::string part = host + ",1024," + std::to_string(bytes.size());
        EXPECT_EQ(formatOf(TImage::CreateFromFile(part.c_str())), c.format) << c.extension;
        EXPECT_EQ(formatOf(TImage::CreateFromMemory(bytes.data(), DWORD(bytes.size()))), c.format);
        EXPECT_STREQ(TImage::GetExtensionFromSignature(bytes.data(), DWORD(bytes.size())), c.extension);
        // Past the end of the file: refused.
        const std::string past = host + ",1030," + std::to_string(bytes.size());
        // With a picture of n bytes the host holds 1024 + n + 4, while this part would end at 1030
        // + n, two bytes too far.
        EXPECT_EQ(formatOf(TImage::CreateFromFile(past.c_str())), -1) << c.extension;
        // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which would look like a range inside the
        // file, so the bounds check has to survive overflow.
        EXPECT_EQ(formatOf(TImage::CreateFromFilePart(host.c_str(), 0xFFFFFFF0u, 0x20)), -1);

        TImage* loaded = nullptr;
        // On success the caller owns the loaded picture, hence the delete at the end of the loop.
        EXPECT_EQ(TImage::LoadFromFile(part.c_str(), &loaded), S_OK) << c.extension;
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetWidth(), 5);
        delete loaded;
    }
    const std::string text = "just some text, not a picture at all";
    EXPECT_EQ(formatOf(TImage::CreateFromMemory(text.data(), DWORD(text.size()))), -1);
    // An unknown signature gives an empty string rather than null; EXPECT_STREQ tells the two
    // apart.
    EXPECT_STREQ(TImage::GetExtensionFromSignature(text.data(), DWORD(text.size())), "");
    // A dot after the last comma makes the text a plain path again; a
    // single comma before an extension-less end is no file part.
    EXPECT_EQ(formatOf(TImage::CreateFromFile((dir / "a.b,12").c_str())), -1);
}

TEST(TImageFactory, LoadFromFile)
{
    TestSupport::TempDir dir;
    // Starts as a non-null dummy, so the null check after the failed load proves that the function
    // itself cleared the output.
    TImage* picture = reinterpret_cast<TImage*>(1);
    EXPECT_EQ(TImage::LoadFromFile(TestSupport::WriteFile(dir / "bad.png", std::string(64, 'q')).c_str(), &picture),
              E_FAIL);
    EXPECT_EQ(picture, nullptr);
    EXPECT_EQ(TImage::LoadFromFile("x.png", nullptr), E_FAIL);
    ASSERT_EQ(TImage::LoadFromFile(Make("load.png", "convert -size 3x2 xc:red {}").c_str(), &picture), S_OK);
    EXPECT_EQ(picture->GetFormat(), 64);
    EXPECT_EQ(picture->GetHeight(), 2);
    delete picture;
}

// 256 bytes of a standard AVI header with the first stream's handler.
std::string aviHeader(const char* handler, bool extraChunk)
{
    // Everything not set below stays zero, including the chunk size fields.
    std::string s(256, '\0');
    // Copies exactly four bytes without a terminator, so the handler passed in needs at least four
    // characters.
    auto put = [&](std::size_t at, const char* four) { std::memcpy(&s[at], four, 4); };
    put(0, "RIFF");
    put(8, "AVI ");
    put(12, "LIST");
    put(20, "hdrl");
    put(24, "avih");
    // Both branches leave the later tags at the same offsets. Just the tag at 88 changes, so the
    // MJPG handler is still at 112 when the header is rejected.
    if (extraChunk) {
        put(88, "JUNK");
        put(96, "strl");
    } else {
        put(88, "LIST");
        put(96, "strl");
    }
    put(100, "strh");
    put(108, "vids");
    put(112, handler);
    return s;
}

TEST(TImageFactory, AviKinds)
{
    TestSupport::TempDir dir;
    // 0x1000000 needs the MJPG handler, in either case, and the expected layout. Another handler,
    // a JUNK chunk at 88 or 255 bytes instead of 256 all give 0x2000000.
    struct Case {
        std::string bytes;
        int expected;
    } cases[] = {
        {aviHeader("MJPG", false), 0x1000000},
        {aviHeader("mjpg", false), 0x1000000},
        {aviHeader("dvsd", false), 0x2000000},
        {aviHeader("MJPG", true), 0x2000000},
        {aviHeader("MJPG", false).substr(0, 255), 0x2000000},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = TestSupport::WriteFile(dir / ("m" + std::to_string(n++) + ".avi"), c.bytes);
        // n was already advanced while building the path, so a failure on m0.avi prints 1.
        EXPECT_EQ(TImage::GetAviFormat(path.c_str()), c.expected) << n;
    }
    // A missing file gets the same answer as a non-MJPG one; there is no separate error value.
    EXPECT_EQ(TImage::GetAviFormat((dir / "none.avi").c_str()), 0x2000000);
    // What ffmpeg writes for a Motion-JPEG AVI.
    const std::string& real = Make("mjpeg.avi",
                                   "ffmpeg -loglevel error -f lavfi -i testsrc=size=64x48:rate=5 "
                                   "-frames:v 2 -c:v mjpeg -y {}");
    EXPECT_EQ(TImage::GetAviFormat(real.c_str()), 0x1000000);
}

} // namespace
