// A still held for a cell's time, judged by ffmpeg: the stream decodes
// cleanly to as many frames as asked, every one the still's picture, with
// an I picture at the start of every GOP; what is no one-picture MPEG-1 or
// MPEG-2 stream is refused.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "BuildSteps/HeldStill.h"

namespace {

std::string Still(const std::string& dir, const std::string& name, const std::string& size, const std::string& rate,
                  int pictures, const std::string& codec = "mpeg2video", const std::string& format = "mpeg2video",
                  const std::string& flags = "")
{
    const std::string path = dir + "/" + name;
    const int status =
        TestSupport::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + ":rate=" + rate + " -frames:v " +
                         std::to_string(pictures) + " -c:v " + codec + flags + " -f " + format + " '" + path + "'");
    EXPECT_EQ(0, status) << name;
    return path;
}

TEST(AssembloHeldStill, HeldStreamsDecodeToTheStillsPicture)
{
    TestSupport::TempDir dir;
    struct Case {
        const char* size;
        const char* rate;
        int frames;
        const char* types; // the pictures, from ffprobe
        const char* flags; // an interlaced sequence counts its rows in pairs
        const char* codec = "mpeg2video";
    } cases[] = {
        {"720x480", "30000/1001", 1, "I", ""},
        {"720x480", "30000/1001", 17, "IPPPPPPPPPPPPPPIP", " -flags +ildct"},
        {"720x576", "25", 13, "IPPPPPPPPPPPI", ""},
        {"352x240", "30000/1001", 16, "IPPPPPPPPPPPPPPI", ""},
        {"352x240", "30000/1001", 2, "IP", " -flags +ildct"},
        // MPEG-1: no picture extension, the motion read by the header's f_code.
        {"352x240", "30000/1001", 17, "IPPPPPPPPPPPPPPIP", "", "mpeg1video"},
        {"352x288", "25", 13, "IPPPPPPPPPPPI", "", "mpeg1video"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + c.size + " " + std::to_string(c.frames) + c.flags);
        const std::string still = Still(dir.path(), "still.m2v", c.size, c.rate, 1, c.codec, c.codec, c.flags);
        const std::string held = dir.path() + "/held.m2v";
        ASSERT_NO_THROW(BuildSteps::WriteHeldStill(still, c.frames, held));
        std::string types;
        for (char t : TestSupport::Capture("ffprobe -v error -show_entries frame=pict_type -of csv=p=0 '" + held + "'"))
            if (t == 'I' || t == 'P' || t == 'B') types += t;
        EXPECT_EQ(c.types, types);
        // Clean decoding, and every frame is the still's: one distinct
        // picture checksum, the still's own.
        const std::string sums = TestSupport::Capture(
            "ffmpeg -v error -i '" + held + "' -f framemd5 - 2>&1 | grep -v '^#' | awk '{print $NF}' | sort -u");
        EXPECT_EQ(sums,
                  TestSupport::Capture("ffmpeg -v error -i '" + still +
                                       "' -f framemd5 - 2>&1 | grep -v '^#' | awk '{print $NF}'"));
    }
}

TEST(AssembloHeldStill, OnlyAOnePictureMpegStreamIsHeld)
{
    TestSupport::TempDir dir;
    const std::string two = Still(dir.path(), "two.m2v", "720x480", "30000/1001", 2);
    const std::string twoMpeg1 = Still(dir.path(), "two.m1v", "352x240", "30000/1001", 2, "mpeg1video", "mpeg1video");
    TestSupport::WriteFile(dir.path() + "/text.m2v", "not a picture at all");
    for (const std::string& source : {two, twoMpeg1, dir.path() + "/text.m2v", dir.path() + "/missing.m2v"}) {
        SCOPED_TRACE(source);
        EXPECT_THROW(BuildSteps::WriteHeldStill(source, 30, dir.path() + "/held.m2v"), std::runtime_error);
    }
}

} // namespace
