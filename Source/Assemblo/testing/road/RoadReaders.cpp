#include "RoadReaders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "RoadMedia.h"

namespace Road {

namespace {

std::string Probe(const std::string& path, const std::string& arguments)
{
    return Shell("ffprobe -v error " + arguments + " -of csv=p=0 '" + path + "'");
}

} // namespace

std::size_t ReadableVobs(const std::string& folder, const std::string& video)
{
    std::size_t vobs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/VIDEO_TS")) {
        const std::string name = entry.path().filename();
        if (name.size() < 4 || name.substr(name.size() - 4) != ".VOB") continue;
        SCOPED_TRACE(name);
        ++vobs;
        EXPECT_GT(entry.file_size(), 0u);
        EXPECT_EQ(0u, entry.file_size() % 2048);
        const std::string stream =
            Probe(entry.path(), "-select_streams v:0 -show_entries stream=codec_name,width,height");
        EXPECT_EQ(video, stream.substr(0, video.size())) << stream;
        EXPECT_GT(std::atof(Probe(entry.path(), "-show_entries format=duration").c_str()), 0.0);
    }
    return vobs;
}

} // namespace Road
