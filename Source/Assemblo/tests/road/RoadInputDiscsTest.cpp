// The road's LPCM movie, DV file, PAL 16:9 movie and the two movies of
// ffmpeg's NTSC DVD target (re-encoded, their AC-3 copied) on discs of their own,
// judged by outside readers: lsdvd lists the streams' attributes as built,
// the libdvdnav player plays every title to its end, ffprobe reads every
// VOB, xorriso and isoinfo read the disc image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "RoadInputDiscs.h"
#include "RoadMedia.h"
#include "RoadProject.h"
#include "RoadReaders.h"
#include "tests/VobPacks.h"

namespace {

// What a disc must show, whichever reader looks.
struct Expected {
    const Road::InputDisc& disc;
    const char* chapters; // lsdvd's "Chapters: NN"
    const char* length; // lsdvd's "Length: " prefix
    const char* system; // lsdvd's "Format: " of the video
    const char* size; // lsdvd's "Width: W, Height: H"
    const char* aspect; // lsdvd's "Aspect ratio: "
    const char* audio; // lsdvd's audio "Format: "
    const char* codec; // ffprobe's codec of the title's first audio stream
    int pictures; // of the title's VOBs
    double seconds; // of sound in the title
};

const Expected kDiscs[] = {
    // The DV file's 149 pictures at 29.97, its sound linear PCM as the
    // project asks.
    {Road::CameraDisc(), "Chapters: 01", "Length: 00:00:04.9", "Format: NTSC", "Width: 720, Height: 480",
     "Aspect ratio: 4/3", "Format: lpcm", "pcm_dvd", 149, 4.97},
    {Road::LpcmDisc(), "Chapters: 01", "Length: 00:00:05.0", "Format: NTSC", "Width: 720, Height: 480",
     "Aspect ratio: 4/3", "Format: lpcm", "pcm_dvd", 150, 5.0},
    {Road::PalWideDisc(), "Chapters: 01", "Length: 00:00:05.0", "Format: PAL", "Width: 720, Height: 576",
     "Aspect ratio: 16/9", "Format: ac3", "ac3", 125, 5.0},
    // Two movies of 90 pictures, both re-encoded for the disc, a chapter
    // each.
    {Road::NtscDvdTargetDisc(), "Chapters: 02", "Length: 00:00:06.0", "Format: NTSC", "Width: 720, Height: 480",
     "Aspect ratio: 4/3", "Format: ac3", "ac3", 180, 6.0},
};

void PrintTo(const Expected& e, std::ostream* out)
{
    *out << e.disc.name;
}

std::string Name(const ::testing::TestParamInfo<Expected>& info)
{
    std::string name = info.param.disc.name;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

class RoadInputDisc : public ::testing::TestWithParam<Expected> {
protected:
    // Sets folder to the disc's folder, or leaves it empty with why
    // recorded as a failure.
    void Folder(const char* step, std::string& folder)
    {
        std::string why;
        const std::string disc = Road::DiscFolder(GetParam().disc, &why);
        if (disc.empty()) {
            ADD_FAILURE() << why;
            return;
        }
        const std::string project = Road::Failure(disc, "project");
        if (!project.empty()) {
            ADD_FAILURE() << project;
            return;
        }
        const std::string failure = Road::Failure(disc, step);
        if (!failure.empty()) {
            ADD_FAILURE() << failure;
            return;
        }
        folder = disc;
    }
};

std::string Probe(const std::string& path, const std::string& entries)
{
    return Road::Shell("ffprobe -v error " + entries + " -of csv=p=0 '" + path + "'");
}

void ExpectListing(const std::string& folder, const Expected& e)
{
    const std::string listing = Road::Shell("lsdvd -x '" + folder + "'");
    EXPECT_NE(std::string::npos, listing.find("Title: 01")) << listing;
    EXPECT_EQ(std::string::npos, listing.find("Title: 02")) << listing;
    for (const char* text : {e.chapters, e.length, e.system, e.size, e.aspect, e.audio, "Audio streams: 01",
                             "Frequency: 48000, Quantization: 16bit, Channels: 2"})
        EXPECT_NE(std::string::npos, listing.find(text)) << text << " in\n" << listing;
}

void ExpectPlayed(const std::string& folder, const Expected& e)
{
    int status = 0;
    const std::string walk = Road::Shell("'" + std::string(DVDNAV_WALK) + "' '" + folder + "'", &status);
    EXPECT_EQ(0, status) << walk;
    EXPECT_NE(std::string::npos, walk.find("title 1: chapters " + std::to_string(std::atoi(e.chapters + 10)) + ","))
        << walk;
    EXPECT_NE(std::string::npos, walk.find("end reached")) << walk;
}

TEST_P(RoadInputDisc, OutsideReadersFindTheStreamsAsBuilt)
{
    const Expected& e = GetParam();
    std::string folder;
    Folder("final", folder);
    if (folder.empty()) return;
    const std::string image = folder + "/final";
    ExpectListing(image, e);
    ExpectPlayed(image, e);
    // Every VOB, the menus' and intros' too, is whole and of the disc's
    // TV system.
    EXPECT_GE(Road::ReadableVobs(image, std::string("mpeg2video,") + (e.disc.pal ? "720,576" : "720,480")), 3u);
    // Every picture and all the sound of the movies.
    const std::string title = image + "/VIDEO_TS/VTS_01_1.VOB";
    EXPECT_EQ("mpeg2video," + std::to_string(e.pictures),
              Probe(title, "-count_frames -select_streams v:0 -show_entries stream=codec_name,nb_read_frames")
                  .substr(0, 11 + std::to_string(e.pictures).size()));
    EXPECT_EQ(
        e.codec,
        Probe(title, "-select_streams a:0 -show_entries stream=codec_name").substr(0, std::string(e.codec).size()));
    const std::string pcm =
        Road::Shell("ffmpeg -v quiet -i '" + title + "' -map 0:a:0 -f s16le -ac 2 -ar 48000 - 2>/dev/null | wc -c");
    EXPECT_NEAR(e.seconds, std::atof(pcm.c_str()) / 192000.0, 0.2) << "seconds of sound in the title";
    EXPECT_EQ(1u, AssembloTest::ExpectSoundToTheLastPicture(image));
}

TEST_P(RoadInputDisc, ThePreviewDiscHoldsTheSameTitle)
{
    const Expected& e = GetParam();
    std::string folder;
    Folder("preview", folder);
    if (folder.empty()) return;
    ExpectListing(folder + "/preview-disc", e);
    ExpectPlayed(folder + "/preview-disc", e);
    // The preview's multiplexer ends the sound at the last frame that ends
    // within the pictures.
    AssembloTest::SoundRules rules;
    rules.shortBy = 0.033;
    EXPECT_EQ(1u, AssembloTest::ExpectSoundToTheLastPicture(folder + "/preview-disc", rules));
}

TEST_P(RoadInputDisc, TheImageShowsTheBuiltFolder)
{
    const Expected& e = GetParam();
    std::string folder;
    Folder("disc", folder);
    if (folder.empty()) return;
    const std::string iso = folder + "/disc.iso";
    const std::string found = Road::Shell("xorriso -indev '" + iso + "' -find / 2>/dev/null");
    EXPECT_NE(std::string::npos, found.find("'/VIDEO_TS/VTS_01_1.VOB'")) << found;
    EXPECT_NE(std::string::npos,
              Road::Shell("isoinfo -d -i '" + iso + "'").find(std::string("Volume id: ") + e.disc.label));
    // The image plays like the folder it was written from.
    ExpectListing(iso, e);
}

INSTANTIATE_TEST_SUITE_P(Inputs, RoadInputDisc, ::testing::ValuesIn(kDiscs), Name);

} // namespace
