/*
 * Runs the driver program through the shell and judges it by its printed text, its exit status and
 * the outside tools that open what it writes. Inputs come from Make, which keeps them in the
 * shared folder, while outputs go to a temporary directory belonging to each test. One test
 * crosses four input formats with four output formats; the other covers camera facts and the exit
 * codes for refused work.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/testing/TempDir.h"
#include "PictureFiles.h"

using namespace PictureFiles;

namespace {

const std::string kDriver = DISCARO_PICTURE_DRIVER;

// Every format read and written again by the driver; lossless outputs are
// pixel for pixel the input, and each output passes its format's checker.
TEST(PictureDriver, RoundTripsPassTheFormatCheckers)
{
    TestSupport::TempDir dir;
    // A width of 41 gives 24-bit rows of 123 bytes, which a bitmap must pad to 124, so row padding
    // is tested as well.
    const std::string plasma = Make("driver.png",
                                    "convert -size 41x29 plasma:fractal -seed 8 -depth 8 "
                                    "-define png:color-type=2 {}");
    const std::string inputs[] = {
        plasma,
        Make("driver.bmp", "convert " + Q(plasma) + " BMP3:{}"),
        Make("driver.tif", "convert " + Q(plasma) + " -compress lzw {}"),
        Make("driver.jpg", "convert " + Q(plasma) + " -quality 92 {}"),
    };
    struct Output {
        const char* extension;
        const char* check; // {} is the file
        bool lossless;
    } outputs[] = {
        {"png", "pngcheck -q {}", true},
        {"bmp", "identify {}", true},
        {"tif", "tiffinfo {} | grep -q 'Compression Scheme: LZW' && tiffdump {} | grep -q big-endian", true},
        {"jpg", "jpeginfo -c {}", false},
    };
    for (const std::string& in : inputs) {
        const std::string info = PictureFiles::Output(Q(kDriver) + " " + Q(in));
        const std::string expectedFormat = in.substr(in.size() - 3) == "png" ? "64"
            : in.substr(in.size() - 3) == "bmp"                              ? "2048"
            : in.substr(in.size() - 3) == "tif"                              ? "512"
                                                                             : "1024";
        // The first line printed is width, height, bits per pixel and format number; cutting at
        // the newline leaves out the lines after it.
        EXPECT_EQ(info.substr(0, info.find('\n')), "41 29 24 " + expectedFormat) << in;
        const bool lossyInput = in.substr(in.size() - 3) == "jpg";
        for (const auto& out : outputs) {
            const std::string target = dir / ("out." + std::string(out.extension));
            ASSERT_EQ(RunTool(Q(kDriver) + " " + Q(in) + " " + Q(target) + " >/dev/null"), 0) << in << " " << target;
            std::string check = out.check;
            // The search restarts at the front after each replacement, so the tifftool check gets
            // both its places filled; the loop ends because the quoted target holds no {} itself.
            for (std::size_t at; (at = check.find("{}")) != std::string::npos;) check.replace(at, 2, Q(target));
            EXPECT_EQ(RunTool(check + " >/dev/null 2>&1"), 0) << check;
            if (out.lossless) {
                // The driver's own decoding of a JPEG is djpeg's; other inputs are exact.
                std::string reference = in;
                if (lossyInput) {
                    reference = dir / "reference.ppm";
                    ASSERT_EQ(RunTool("djpeg -pnm -outfile " + Q(reference) + " " + Q(in)), 0);
                }
                // AE counts the pixels that differ, so 0 means identical. compare prints the count
                // on standard error, hence the redirection into the captured output.
                const std::string ae =
                    PictureFiles::Output("compare -metric AE " + Q(reference) + " " + Q(target) + " null: 2>&1");
                EXPECT_EQ(ae, "0") << in << " -> " << target;
            }
        }
    }
}

TEST(PictureDriver, PrintsCameraFactsAndRefusesWhatItCannotDo)
{
    TestSupport::TempDir dir;
    const std::string& jpeg = Make("driver-exif.jpg",
                                   "convert -size 30x20 xc:orange {} && exiftool -q "
                                   "-overwrite_original -JFIF:all= -Orientation#=6 -Model=Cam "
                                   "-FNumber=4 {}");
    const std::string info = PictureFiles::Output(Q(kDriver) + " " + Q(jpeg));
    // Orientation 6 is a quarter turn, so the 30 x 20 picture is reported as 20 x 30.
    EXPECT_EQ(info.substr(0, info.find('\n')), "20 30 24 1024");
    EXPECT_NE(info.find("\norientation=6\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\nmodel=Cam\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\nfnumber=F4.0"), std::string::npos) << info;

    // The exit status tells the failures apart: 1 for an input that is not there, 2 for an output
    // extension it does not know or no arguments, 3 for a palette picture that is to become a
    // JPEG.
    EXPECT_EQ(RunTool(Q(kDriver) + " " + Q(dir / "missing.png") + " 2>/dev/null"), 1);
    EXPECT_EQ(RunTool(Q(kDriver) + " " + Q(jpeg) + " " + Q(dir / "out.gif") + " >/dev/null 2>&1"), 2);
    EXPECT_EQ(RunTool(Q(kDriver) + " >/dev/null 2>&1"), 2);
    const std::string& grey = Make("driver-grey.png", "convert -size 4x4 xc:gray -define png:color-type=3 {}");
    EXPECT_EQ(RunTool(Q(kDriver) + " " + Q(grey) + " " + Q(dir / "grey.jpg") + " >/dev/null 2>&1"), 3);
}

} // namespace
