/*
 * Checks the PNG reader against ImageMagick's pixels for the colour types and bit depths, and the
 * writer against pngcheck, the reader itself and ImageMagick. Sources are opened as files, as
 * memory blocks or as a numbered resource, and then decoded by Read. Failure matters as much as
 * success: a refused or broken read must leave an invalid picture, and a failed save must leave
 * the previous file and no stray ones. A last test covers how TException copies its message.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "ImageToolkit/TImagePng.h"
#include "PictureFiles.h"
#include "Base/testing/TempDir.h"

using namespace PictureFiles;

namespace {

TEST(TImagePng, SignatureNeedsFourBytes)
{
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(TImagePng::IsPng(signature, 8));
    EXPECT_TRUE(TImagePng::IsPng(signature, 4));
    // Four bytes are enough to decide, and fewer are refused even when they match.
    EXPECT_FALSE(TImagePng::IsPng(signature, 3));
    EXPECT_FALSE(TImagePng::IsPng("\x89PNX", 4));
}

TEST(TImagePng, DecodedDepthAndPixels)
{
    const std::string plasma = Make("png-plasma.png", "convert -size 19x7 plasma:fractal -seed 3 -depth 8 {}");
    // Palette files of 1, 2 and 4 bits all decode to 8 bits, grey without alpha widens to 24, and
    // either kind of alpha gives 32. The map names the channels to request from ImageMagick, so it
    // must include "a" for the 32-bit cases.
    struct Case {
        const char* name;
        const char* command;
        int bits;
        int colours; // nonzero: a palette PNG of that depth
        const char* map;
    } cases[] = {
        {"rgb.png", "convert SRC -define png:color-type=2 {}", 24, 0, "rgb"},
        {"rgba.png", "convert SRC -alpha set -channel A -fx 'i/w' -define png:color-type=6 {}", 32, 0, "rgba"},
        {"grey-alpha.png", "convert SRC -colorspace Gray -alpha set -channel A -fx 'j/h' -define png:color-type=4 {}",
         32, 0, "rgba"},
        {"pal2.png", "convert SRC -colors 3 -define png:bit-depth=2 -define png:color-type=3 {}", 8, 3, "rgb"},
        {"pal4.png", "convert SRC -colors 11 -define png:bit-depth=4 -define png:color-type=3 {}", 8, 11, "rgb"},
        {"pal1.png", "convert SRC -colors 2 -define png:bit-depth=1 -define png:color-type=3 {}", 8, 2, "rgb"},
        {"grey8.png", "convert SRC -colorspace Gray -define png:color-type=0 -define png:bit-depth=8 {}", 24, 0, "rgb"},
        {"interlaced.png", "convert SRC -interlace PNG -define png:color-type=2 {}", 24, 0, "rgb"},
    };
    for (const Case& c : cases) {
        std::string command = c.command;
        // SRC must occur in each command, since replace throws when find comes back with npos. The
        // {} is left in place for Make.
        command.replace(command.find("SRC"), 3, Q(plasma));
        const std::string& file = Make(c.name, command);
        HRESULT hr;
        auto picture = ReadAs<TImagePng>(file, &hr);
        ASSERT_EQ(hr, S_OK) << c.name;
        EXPECT_EQ(picture->GetBitCount(), c.bits) << c.name;
        if (c.colours) {
            const std::string bytes = Slurp(file);
            const std::size_t plte = bytes.find("PLTE");
            ASSERT_NE(plte, std::string::npos) << c.name;
            // A chunk's length is stored high byte first in the four bytes before its type. A
            // palette has at most 768 bytes, so the low two suffice: 33 bytes at 3 per entry are
            // 11 colours. The count comes from the file itself because the encoder decides how
            // many entries it writes.
            const DWORD entries = DWORD(std::uint8_t(bytes[plte - 2]) << 8 | std::uint8_t(bytes[plte - 1])) / 3;
            EXPECT_EQ(picture->GetDIBSection()->dsBmih.biClrUsed, entries) << c.name;
        }
        EXPECT_EQ(TopDownRgb(*picture), MagickPixels(file, c.map)) << c.name;
    }
}

TEST(TImagePng, NarrowsSixteenBitSamplesAndScalesLowGreyDepths)
{
    // 16-bit samples keep their high byte; 2-bit greys 0..3 become 0, 85, 170, 255.
    const std::string& wide = Make("rgb16.png",
                                   "convert -size 1x1 xc:'rgb(10,200,30)' xc:'rgb(255,0,128)' +append "
                                   "-depth 16 -define png:color-type=2 {}");
    auto picture = ReadAs<TImagePng>(wide);
    ASSERT_TRUE(picture->IsValid());
    EXPECT_EQ(picture->GetBitCount(), 24);
    EXPECT_EQ(TopDownRgb(*picture), (std::vector<unsigned char>{10, 200, 30, 255, 0, 128}));

    const std::string& grey = Make("grey2.png",
                                   "convert -size 1x1 xc:black xc:'gray(85)' xc:'gray(170)' xc:white "
                                   "+append -depth 2 -define png:color-type=0 -define png:bit-depth=2 {}");
    // Makes sure the encoder really wrote 2-bit grey; otherwise the scaling below would not be
    // tested.
    ASSERT_NE(Output("pngcheck " + Q(grey)).find("2-bit grayscale"), std::string::npos);
    picture = ReadAs<TImagePng>(grey);
    ASSERT_TRUE(picture->IsValid());
    EXPECT_EQ(TopDownRgb(*picture), (std::vector<unsigned char>{0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255}));
}

TEST(TImagePng, TruncatedDataFailsAndLeavesThePictureEmpty)
{
    const std::string& whole = Make("png-truncate.png", "convert -size 40x30 plasma:fractal -seed 2 {}");
    const std::string bytes = Slurp(whole);
    TestSupport::TempDir dir;
    const std::string cut = TestSupport::WriteFile(dir / "cut.png", bytes.substr(0, bytes.size() / 2));
    HRESULT hr;
    auto picture = ReadAs<TImagePng>(cut, &hr);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_FALSE(picture->IsValid());

    // A memory block is read within the length given, never beyond it.
    TImagePng memory;
    // The closing IEND chunk takes 12 bytes, so leaving out 20 also cuts into the chunk before it.
    memory.Open(bytes.data(), TImage::kSourceMemory, DWORD(bytes.size() - 20), 0);
    EXPECT_EQ(memory.Read(0), E_FAIL);
    // The same object is opened again after the failure, which must leave nothing behind that
    // spoils the next read.
    memory.Open(bytes.data(), TImage::kSourceMemory, DWORD(bytes.size()), 0);
    EXPECT_EQ(memory.Read(0), S_OK);
    int w = 0, h = 0;
    EXPECT_EQ(memory.GetImageSize(&w, &h), S_OK);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
}

// More pixels than any menu or still can use: refused before the picture's
// memory is taken (a solid 6000 x 6000 picture is 100 KB of PNG, 108 MB decoded).
TEST(TImagePng, PicturesBeyondTheLimitAreRefused)
{
    const std::string& file = Make("png-huge.png", "convert -size 6000x6000 xc:red -depth 8 {}");
    HRESULT hr;
    auto picture = ReadAs<TImagePng>(file, &hr);
    // Unlike a large JPEG, an oversized PNG is not decoded at a reduced size but fails outright.
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_FALSE(picture->IsValid());
    int w = 0, h = 0;
    EXPECT_EQ(picture->GetImageSize(&w, &h), S_OK); // its size is still told
    EXPECT_EQ(w, 6000);
}

TEST(TImagePng, ResourceById)
{
    TImagePng picture;
    // For a resource the pointer argument carries the number 302 itself, not an address, so it
    // must not be dereferenced.
    picture.Open(reinterpret_cast<const void*>(std::uintptr_t(302)), TImage::kSourceResource, 0, 0);
    ASSERT_EQ(picture.Read(0), S_OK);
    EXPECT_EQ(TopDownRgb(picture), (std::vector<unsigned char>{1, 2, 3, 1, 2, 3, 1, 2, 3}));
}

TEST(TImagePng, SavedFilesPassPngcheckAndReadBackExactly)
{
    TestSupport::TempDir dir;
    for (int bits : {8, 24, 32}) {
        TImage source;
        ASSERT_TRUE(source.Create(9, 4, bits));
        BYTE* p = source.GetBits();
        // Fills the padding too: rows of 9 pixels take 9 or 27 bytes at 8 and 24 bits and are
        // padded to a multiple of four. A writer or reader that mixed up stride and width would
        // shift the pixels.
        for (int i = 0; i < source.GetStride() * 4; ++i) p[i] = BYTE(i * 37 + bits);
        const std::string path = dir / ("out" + std::to_string(bits) + ".png");
        TImagePng writer;
        ASSERT_EQ(writer.Save(source, path.c_str()), S_OK) << bits;
        EXPECT_EQ(RunTool("pngcheck -q " + Q(path)), 0) << bits;
        auto back = ReadAs<TImagePng>(path);
        ASSERT_TRUE(back->IsValid()) << bits;
        EXPECT_EQ(back->GetBitCount(), bits);
        EXPECT_EQ(TopDownRgb(*back), TopDownRgb(source)) << bits;
        // A second opinion from ImageMagick catches an error that the writer and the reader share
        // and that would cancel out in the round trip.
        EXPECT_EQ(TopDownRgb(*back), MagickPixels(path, bits == 32 ? "rgba" : "rgb")) << bits;
    }
}

TEST(TImagePng, FailedSavesKeepTheEarlierFile)
{
    TestSupport::TempDir dir;
    const std::string path = TestSupport::WriteFile(dir / "keep.png", "earlier");
    TImage sixteen;
    ASSERT_TRUE(sixteen.Create(4, 4, 16));
    TImagePng writer;
    // 16-bit pictures cannot be saved, and the refusal must come before the existing file is
    // changed.
    EXPECT_EQ(writer.Save(sixteen, path.c_str()), E_FAIL);
    EXPECT_TRUE(Slurp(path) == "earlier");

    TImage big;
    ASSERT_TRUE(big.Create(300, 300, 24));
    // The unsigned multiplication wraps and scatters the values, so the picture compresses badly
    // and its file is sure to exceed the 256-byte limit.
    for (int i = 0; i < big.GetStride() * 300; ++i) big.GetBits()[i] = BYTE((i * 2654435761u) >> 13);
    // A file-size limit makes the write fail part-way.
    pid_t child = ::fork();
    // The limit applies to a whole process, so it is set in a child to spare the remaining tests.
    // With SIGXFSZ ignored, an oversized write returns an error instead of killing the child.
    // Leaving through _exit skips the exit handlers and buffered output inherited from the parent;
    // status 0 means that Save failed as expected.
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{256, 256};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        TImagePng w;
        ::_exit(w.Save(big, path.c_str()) == E_FAIL ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // WIFEXITED also rules out a child ended by a signal, whose exit status would mean nothing.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(Slurp(path) == "earlier");
    // The -A option lists hidden files too, so a temporary file left by the failed save would show
    // up here.
    EXPECT_EQ(Output("ls -A " + Q(dir.path())), "keep.png");

    // A read-only target is refused as the system refused it, even to root.
    ::chmod(path.c_str(), 0444);
    TImage small;
    ASSERT_TRUE(small.Create(2, 2, 24));
    EXPECT_EQ(writer.Save(small, path.c_str()), E_FAIL);
    EXPECT_TRUE(Slurp(path) == "earlier");
}

} // namespace

#include "ImageToolkit/TException.h"

namespace {

// The original is deleted before the copies are read, so a copy that shared its message pointer
// would be left dangling.
TEST(TException, CopiesOwnTheirMessage)
{
    auto* thrown = new TException("can not read file", 7);
    TException copy(*thrown);
    TException assigned("other", 0);
    assigned = *thrown;
    // Self-assignment must not release the message before copying it; the checks below would then
    // read freed memory.
    assigned = assigned;
    delete thrown;
    EXPECT_STREQ(copy.GetMessage(), "can not read file");
    EXPECT_STREQ(assigned.GetMessage(), "can not read file");
    EXPECT_EQ(assigned.GetValue(), 7);
    // A null message is turned into an empty string, so GetMessage can be printed without a check.
    EXPECT_STREQ(TException(nullptr, 0).GetMessage(), "");
}

} // namespace
