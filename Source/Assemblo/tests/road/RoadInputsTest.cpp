// The road's inputs are what the later steps take them for: an input that
// ffmpeg made wrong would make every later failure a riddle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "RoadMedia.h"

namespace {

std::string Probe(const std::string& path, const std::string& select, const std::string& entries)
{
    return Road::Shell("ffprobe -v error " + select + " -show_entries " + entries + " -of default=nw=1:nk=1 '" + path +
                       "'");
}

TEST(RoadInputs, EveryInputIsWhatTheRoadTakesItFor)
{
    const std::string media = Road::Media();
    ASSERT_FALSE(media.empty()) << "ffmpeg or exiftool could not make the road's inputs";
    for (const Road::Input& input : Road::Inputs()) {
        SCOPED_TRACE(input.name);
        const std::string path = media + "/" + input.name;
        if (*input.video) {
            EXPECT_EQ(std::string(input.video) + "\n" + std::string(input.size).replace(3, 1, "\n") + "\n",
                      Probe(path, "-select_streams v:0", "stream=codec_name,width,height"));
        }
        if (*input.aspect) {
            EXPECT_EQ(std::string(input.aspect) + "\n",
                      Probe(path, "-select_streams v:0", "stream=display_aspect_ratio"));
        }
        if (*input.audio) {
            EXPECT_EQ(std::string(input.audio) + "\n", Probe(path, "-select_streams a:0", "stream=codec_name"));
        }
        if (input.seconds > 0) {
            const double seconds = std::atof(Probe(path, "", "format=duration").c_str());
            EXPECT_NEAR(input.seconds, seconds, 0.25);
        }
    }
    // The turned photo carries its orientation; the others none.
    EXPECT_EQ("6\n", Road::Shell("exiftool -s3 -n -Orientation '" + media + "/photo2.jpg'"));
    EXPECT_EQ("", Road::Shell("exiftool -s3 -n -Orientation '" + media + "/photo1.jpg'"));
}

} // namespace
