// The document read by the disc-image build's own reader: checked and turned
// into IFOML by the DVDML verifier, multiplexed into a preview disc by
// `discaro-ifoml --preview`, whose IFO files lsdvd lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Base/testing/Commands.h"
#include "FullDisc.h"
#include "Utility/testing/SettingsTestSupport.h"

namespace {

using namespace TagwrightFakes;
namespace fs = std::filesystem;

// NTSC streams of the fixture's folder: movie.m2v and movie.ac3 (2 s),
// still.m2v (1 s), and a copy of a theme's highlight bitmap,
// SubPicture.bmp (the build writes its index files beside it).
std::string MakeMedia(DiscFixture& fixture)
{
    const std::string media = fixture.folder / "media";
    fs::create_directories(media);
    // copy_file without an overwrite option throws when the target exists, so MakeMedia can run
    // once per fixture folder.
    fs::copy_file(std::string(DISCARO_SOURCE_FOLDER) + "/data/themes/Meadow/NTSC/SubPictureTop.bmp",
                  media + "/SubPicture.bmp");
    // Both clips share one set of coding options, so the movie and the still differ in picture
    // content and length alone. The output is a bare MPEG-2 video stream with no container around
    // it.
    const std::string video = "-c:v mpeg2video -b:v 4M -maxrate 8M -bufsize 1835k -g 15 -pix_fmt yuv420p -aspect 4:3 "
                              "-f mpeg2video";
    // Two seconds at 30000/1001 give 60 frames, 0 to 59: frame 59 starts at 1.969 s, and frame 60
    // would start at 2.002 s. The tests' SetEndFrame(59) depends on this count. The checks are
    // EXPECT rather than ASSERT because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(TestSupport::Run("ffmpeg -nostdin -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -t 2 " + video +
                               " '" + media + "/movie.m2v'"),
              0);
    // The codec and the sample rate come back in the first test's check for "Format: ac3,
    // Frequency: 48000", so change them together.
    EXPECT_EQ(TestSupport::Run("ffmpeg -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -ac 2 "
                               "-c:a ac3 -b:a 192k -f ac3 '" +
                               media + "/movie.ac3'"),
              0);
    EXPECT_EQ(TestSupport::Run("ffmpeg -nostdin -y -f lavfi -i color=c=black:size=720x480:rate=30000/1001 -t 1 " +
                               video + " '" + media + "/still.m2v'"),
              0);
    return media;
}

// The fixture's document through `discaro-ifoml --preview`, its IFO and VOB
// files under the names a player expects; lsdvd's listing of them.
std::string PreviewListing(DiscFixture& fixture)
{
    const std::string out = fixture.folder / "out";
    fs::create_directories(out);
    const std::string log = fixture.folder / "ifoml.log";
    // Both output streams go to the log, which the next check prints when the tool fails. The
    // single quotes keep paths with spaces whole.
    const int status = std::system(("'" + std::string(DISCARO_IFOML_TOOL) + "' --preview '" + fixture.Path() + "' '" +
                                    out + "' >'" + log + "' 2>&1")
                                       .c_str());
    EXPECT_EQ(status, 0) << TestSupport::ReadFile(log);
    EXPECT_TRUE(fs::exists(out + "/ifoml.xml"));
    const std::string disc = fixture.folder / "disc";
    fs::create_directories(disc + "/VIDEO_TS");
    // A missing file ends the function with a short text in place of the listing. The callers'
    // searches for a title line then fail and print that text, which names the file.
    for (const char* name : {"video_ts.ifo", "vts_01_0.ifo", "video_ts.vob", "vts_01_0.vob", "vts_01_1.vob"}) {
        std::string upper = name;
        // toupper is undefined for negative values other than EOF, and plain char may be signed,
        // hence the cast to unsigned char first.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!fs::exists(out + "/" + name)) return std::string("no ") + name;
        fs::copy_file(out + "/" + name, disc + "/VIDEO_TS/" + upper);
    }
    // On a DVD-Video disc each BUP is a backup copy of its IFO, so a plain copy of the finished
    // file is enough.
    fs::copy_file(disc + "/VIDEO_TS/VIDEO_TS.IFO", disc + "/VIDEO_TS/VIDEO_TS.BUP");
    fs::copy_file(disc + "/VIDEO_TS/VTS_01_0.IFO", disc + "/VIDEO_TS/VTS_01_0.BUP");
    return TestSupport::Capture("lsdvd -a '" + disc + "'");
}

TEST(TagwrightRoad, ADocumentWithAMenuAndAChapterBecomesAPreviewDiscLsdvdReads)
{
    // Declared before the fixture, the hives are also destroyed after it, so they cover the
    // fixture's whole life.
    SettingsTest::ScopedHives hives{"tagwright-road"};
    DiscFixture fixture;
    const std::string media = MakeMedia(fixture);

    fixture.disc.jumpRoot = LFile(U16(media + "/still.m2v"));
    FakeCut& cut = fixture.AddCut(1);
    cut.movies[0]->video = LFile(U16(media + "/movie.m2v"));
    cut.movies[0]->audio = LFile(U16(media + "/movie.ac3"));
    // Frames 0 to 59 make 60; at 30 a second that is the 00:00:02.000 the listing is searched for.
    cut.movies[0]->frame.SetEndFrame(59);
    FakeMenuGroup& top = fixture.AddGroup(true);
    FakeMenu& page = fixture.AddMenu(top);
    page.image = LFile(U16(media + "/still.m2v"));
    // In milliseconds, matching the one second of still.m2v.
    page.duration = 1000;
    page.subPicturePath = U16(media + "/SubPicture.bmp");
    FakeButton& play = fixture.AddButton(page, &cut, 100, 100, 200, 60);
    FakeButton& all = fixture.AddButton(page, &fixture.storyBoard, 400, 100, 200, 60);
    // The neighbours are linked by hand and in both directions, since a link from play to all says
    // nothing about the way back.
    play.adjoin[ADJOIN_RIGHT] = &all;
    all.adjoin[ADJOIN_LEFT] = &play;
    fixture.disc.startGlyph = &top;
    // Fatal on purpose: the preview reads the document written here, so going on after a failure
    // would only add misleading errors.
    ASSERT_TRUE(fixture.Generate());

    const std::string listing = PreviewListing(fixture);
    // One cut with one source gives one chapter and one cell.
    EXPECT_NE(listing.find("Title: 01, Length: 00:00:02.000 Chapters: 01, Cells: 01, Audio streams: 01"),
              std::string::npos)
        << listing;
    EXPECT_NE(listing.find("Format: ac3, Frequency: 48000"), std::string::npos) << listing;
    // The menu must not show up as a second title. This check alone would also pass on an empty
    // listing, so it relies on the searches before it.
    EXPECT_EQ(listing.find("Title: 02"), std::string::npos) << listing;
}

TEST(TagwrightRoad, TheFullDiscBecomesThreeTitlesOfChaptersStillsAndSlides)
{
    SettingsTest::ScopedHives hives{"tagwright-road"};
    DiscFixture fixture;
    // BuildFullDisc has to come first, because the loops below walk the lists it fills and put
    // real streams in place of the sources it set.
    BuildFullDisc(fixture);
    const std::string media = MakeMedia(fixture);
    const LFile movie(U16(media + "/movie.m2v"));
    const LFile sound(U16(media + "/movie.ac3"));
    const LFile still(U16(media + "/still.m2v"));
    fixture.disc.jumpRoot = still;
    for (auto& cut : fixture.cuts) {
        for (auto& source : cut->movies) {
            source->video = movie;
            // One sound file serves the main track and both further tracks, so the three have
            // equal length.
            source->audio = source->first = source->second = sound;
            source->frame.SetEndFrame(59);
        }
    }
    for (auto& picture : fixture.stills) picture->mpeg = still;
    for (auto& page : fixture.menus) {
        page->image = still;
        page->duration = 1000;
        page->subPicturePath = U16(media + "/SubPicture.bmp");
    }
    for (auto& music : fixture.audios) music->file = sound;
    for (auto& intro : fixture.videos) {
        intro->file = still;
        intro->frame.SetSegment(0, 1000);
    }
    for (auto& slide : fixture.slides) {
        slide->video = std::make_unique<FakeSlideUnit>(still, 0, 1000);
        // Only pieces that exist are replaced, so a slide without music stays silent and the
        // number of pieces per slide is kept.
        for (auto& piece : slide->music) piece = std::make_unique<FakeSlideUnit>(sound, 0, 1000);
        slide->format = 8;
    }
    ASSERT_TRUE(fixture.Generate());
    const std::string listing = PreviewListing(fixture);
    // 99 chapters of 2 s, 99 stills of 15 s, 20 slides of 1 s.
    EXPECT_NE(listing.find("Title: 01, Length: 00:03:18.000 Chapters: 99, Cells: 99, Audio streams: 01"),
              std::string::npos)
        << listing;
    // 99 stills of 15 s are 1485 s, or 24 min 45 s. The loop above replaces only the clip, so the
    // 15 s do not come from the one second of still.m2v. No sound was given to the stills, hence
    // no audio stream.
    EXPECT_NE(listing.find("Title: 02, Length: 00:24:45.000 Chapters: 99, Cells: 99, Audio streams: 00"),
              std::string::npos)
        << listing;
    // 20 slides of 1 s, each from a segment of 0 to 1000 ms. Their music gives this title the
    // audio stream that the stills lack.
    EXPECT_NE(listing.find("Title: 03, Length: 00:00:20.000 Chapters: 20, Cells: 20, Audio streams: 01"),
              std::string::npos)
        << listing;
}

} // namespace
