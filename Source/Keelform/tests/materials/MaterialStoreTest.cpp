// The store of real materials: the cache's rules, the audio, picture and
// video materials measured from files made by ffmpeg, sox and ImageMagick,
// the DVD checks of video material and its snapshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Base/testing/TempDir.h"
#include "ImageToolkit/TImage.h"
#include "Keelform/GlyphFactory.h"
#include "Keelform/GlyphVideo.h"
#include "Keelform/Material.h"
#include "Keelform/MaterialStocker.h"
#include "Keelform/MaterialStore.h"
#include "QltMediaObject/IQltMediaObject.h"
#include "QltMediaObject/testing/TestMedia.h"
#include "Utility/Exceptions.h"

using namespace Varnis;
using QltTest::Media;

namespace {

// Each char becomes one UTF-16 unit, so the path must be plain ASCII; a multi-byte character would
// not come out as itself.
LFile FileOf(const std::string& path)
{
    return LFile(LString(std::u16string(path.begin(), path.end())));
}

// Returns the target path, so the call can stand inside FileOf. An existing target is replaced,
// and copy_file throws if the copy fails.
std::string Copy(const std::string& from, const std::string& to)
{
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    return to;
}

// Takes over the one reference that a getter hands out and gives it back at the end of the scope,
// also when a failing ASSERT leaves the test early. Without that, a failed test could leave its
// material in the shared store for the tests that follow.
template <class M>
struct Held {
    explicit Held(M* m) : material(m) { }
    ~Held()
    {
        // A getter may answer null, so an empty holder has to be allowed here.
        if (material) material->Release();
    }
    // Two copies would each release the same single reference.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    // Does not check for null, so the tests assert on material before they use the arrow.
    M* operator->() const { return material; }
    M* material;
};

// Each test starts from an empty store and ring.
class MaterialStoreTest : public ::testing::Test {
protected:
    // The time zone is fixed because recording times are read as local time and compared with a
    // UTC value. If the count is not zero, the ASSERT in SetUp keeps gtest from running the test
    // body.
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        MaterialStocker::Clear();
        ASSERT_EQ(0u, MaterialStore::Default().Count());
    }
    // gtest calls this after the test body has returned, so the Held locals have already released
    // their materials when the entries are counted.
    void TearDown() override
    {
        MaterialStocker::Clear();
        EXPECT_EQ(0u, MaterialStore::Default().Count());
    }
    TestSupport::TempDir dir;
};

// Makes a picture of one colour, with the size given as "640x480". A failing convert gives an
// empty string, which callers must check. The path stands between single quotes in the command, so
// it must not contain one itself.
std::string Picture(const std::string& folder, const std::string& size, const std::string& name)
{
    const std::string path = folder + "/" + name;
    if (QltTest::Run("convert -size " + size + " xc:'#336699' '" + path + "'") != 0) return {};
    return path;
}

} // namespace

TEST_F(MaterialStoreTest, OneMaterialPerPathAndClassWhileReferencesLast)
{
    const LFile file = FileOf(Media::Get().Path("tone.wav"));
    MaterialAudio* first = MaterialStocker::GetMaterialAudio(file);
    // Each call hands out a reference of its own, even for the same object, so two calls need two
    // releases.
    MaterialAudio* second = MaterialStocker::GetMaterialAudio(file);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(1u, MaterialStore::Default().Count());
    first->Release();
    // The second reference still keeps the entry alive.
    EXPECT_EQ(1u, MaterialStore::Default().Count());
    second->Release();
    // The entry goes with the last reference that was handed out, so the store itself does not
    // keep a material alive.
    EXPECT_EQ(0u, MaterialStore::Default().Count());

    // Audio and video of one file are two entries and two analyses.
    const LFile movie = FileOf(Media::Get().Path("ntsc720.mpg"));
    Held<MaterialAudio> audio(MaterialStocker::GetMaterialAudio(movie));
    // The arguments after the file are the wanted system, the wanted aspect and whether to check
    // the file against them. A 2 accepts either system or either aspect.
    Held<MaterialVideo> video(MaterialStocker::GetMaterialVideo(movie, 2, 2, 1));
    ASSERT_NE(nullptr, audio.material);
    ASSERT_NE(nullptr, video.material);
    EXPECT_EQ(2u, MaterialStore::Default().Count());
    EXPECT_EQ(AUDIO_FORMAT_AC3, audio->GetAudioFormat());

    // Paths that differ in letter case are two entries.
    const LFile upper = FileOf(Copy(Media::Get().Path("tone.wav"), dir.path() + "/Tone.wav"));
    const LFile lower = FileOf(Copy(Media::Get().Path("tone.wav"), dir.path() + "/tone.wav"));
    Held<MaterialAudio> a(MaterialStocker::GetMaterialAudio(upper));
    Held<MaterialAudio> b(MaterialStocker::GetMaterialAudio(lower));
    EXPECT_NE(a.material, b.material);
    // The audio and video of the movie are still held and count along with the two copies; the
    // material of the first file was released above.
    EXPECT_EQ(4u, MaterialStore::Default().Count());
}

TEST_F(MaterialStoreTest, TheStoreRefusesASecondEntryOfOneClass)
{
    MaterialStore store;
    const LFile file = FileOf(Media::Get().Path("tone.wav"));
    // Create is called directly because GetMaterialAudio would answer the same material twice for
    // one file, and this test needs two different objects.
    MaterialAudio* one = MaterialAudio::Create(file);
    MaterialAudio* two = MaterialAudio::Create(file);
    // The key is whatever the caller passes; it need not be the path of the material's file.
    ASSERT_TRUE(store.Add(u"/x", one));
    EXPECT_FALSE(store.Add(u"/x", two));
    EXPECT_EQ(one, store.Find(u"/x", MaterialStore::AUDIO));
    // An entry is found by path and class together, so an audio entry does not answer a search for
    // video.
    EXPECT_EQ(nullptr, store.Find(u"/x", MaterialStore::VIDEO));
    // This material was refused, so its release must leave the entry of the other one alone.
    two->Release();
    one->Release(); // leaves the store with its last reference
    EXPECT_EQ(0u, store.Count());
}

TEST_F(MaterialStoreTest, MaterialsOutliveAStoreThatGoesFirst)
{
    MaterialAudio* audio = MaterialAudio::Create(FileOf(Media::Get().Path("tone.wav")));
    ASSERT_NE(nullptr, audio);
    {
        // The store lives only in this block and is destroyed while the test still holds its
        // reference to the material.
        MaterialStore store;
        ASSERT_TRUE(store.Add(u"/kept", audio));
    }
    // The count goes from 1 to 2 and back to 1, so the material must still be usable in the next
    // line.
    audio->AddReference();
    audio->Release();
    EXPECT_EQ(1000u, audio->GetDuration());
    audio->Release(); // deletes it without reaching the store that went
}

TEST_F(MaterialStoreTest, AudioMaterials)
{
    const LFile wav = FileOf(Media::Get().Path("tone.wav"));
    Held<MaterialAudio> audio(MaterialStocker::GetMaterialAudio(wav));
    ASSERT_NE(nullptr, audio.material);
    EXPECT_EQ(AUDIO_FORMAT_WAV, audio->GetAudioFormat());
    EXPECT_EQ(48000u, audio->GetSamplingRate());
    // Durations are in milliseconds, so this is one second of sound.
    EXPECT_EQ(1000u, audio->GetDuration());
    LFile found;
    // A new material already lists its own source file as the converted file for its own format.
    ASSERT_TRUE(audio->FindConvertedFile(AUDIO_FORMAT_WAV, found));
    EXPECT_EQ(wav, found);
    // A second file for a recorded format does not replace the first.
    audio->AddConvertedFile(AUDIO_FORMAT_WAV, FileOf(dir.path() + "/other.wav"));
    ASSERT_TRUE(audio->FindConvertedFile(AUDIO_FORMAT_WAV, found));
    EXPECT_EQ(wav, found);
    // This drops the source's own entry too, so afterwards even the original format is not found.
    audio->ClearConvertedFiles();
    EXPECT_FALSE(audio->FindConvertedFile(AUDIO_FORMAT_WAV, found));

    // Accepted with no length: the exception names the file, not its folder.
    const std::string silent = dir.path() + "/silent.pcm";
    // Opening and closing the stream leaves a file of zero bytes.
    std::ofstream(silent).close();
    try {
        MaterialStocker::GetMaterialAudio(FileOf(silent));
        // Reached only if no exception came, which is a failure here.
        ADD_FAILURE();
    } catch (const UnsupportedAudioFileException& e) {
        EXPECT_STREQ("silent.pcm", e.what());
    }
    // No analyser accepts it: null.
    EXPECT_EQ(nullptr, MaterialStocker::GetMaterialAudio(FileOf(Media::Get().Path("float.wav"))));
}

// The longer side becomes 80 and the shorter one keeps the proportion, but is at least 1. For
// 640x480 that is 480 * 80 / 640 = 60; for 1000x13 it is 1.04, cut to 1; for 1000x5 it is 0.4,
// raised to 1. The 100x100 case is shrunk as well, to 80x80.
TEST_F(MaterialStoreTest, PictureThumbnailsFitIntoEightyByEighty)
{
    const struct {
        const char* size;
        int width, height, thumbWidth, thumbHeight;
    } cases[] = {
        {"640x480", 640, 480, 80, 60}, {"480x640", 480, 640, 60, 80}, {"100x100", 100, 100, 80, 80},
        {"1000x13", 1000, 13, 80, 1},  {"13x1000", 13, 1000, 1, 80}, {"1000x5", 1000, 5, 80, 1},
        {"5x1000", 5, 1000, 1, 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = Picture(dir.path(), c.size, std::string(c.size) + ".png");
        ASSERT_FALSE(path.empty());
        Held<MaterialPicture> picture(MaterialStocker::GetMaterialPicture(FileOf(path)));
        ASSERT_NE(nullptr, picture.material);
        EXPECT_EQ(c.width, picture->GetWidth());
        EXPECT_EQ(c.height, picture->GetHeight());
        // The reference points into the material, so it must not be used after the holder has
        // released it.
        TImage& thumbnail = picture->GetThumbnailImage();
        EXPECT_EQ(c.thumbWidth, thumbnail.GetWidth());
        // The sign of a TImage height tells the order of the rows, so only its size is compared.
        EXPECT_EQ(c.thumbHeight, std::abs(thumbnail.GetHeight()));
        EXPECT_EQ(24, thumbnail.GetBitCount());
        // LoadImage hands over a new image that the caller must delete, unlike the thumbnail,
        // which stays with the material.
        std::unique_ptr<TImage> full(picture->LoadImage());
        ASSERT_NE(nullptr, full);
        EXPECT_EQ(c.width, full->GetWidth());
    }
    const std::string notPicture = dir.path() + "/not.png";
    std::ofstream(notPicture) << std::string(100, 'x');
    // An unreadable picture gives null, not an exception.
    EXPECT_EQ(nullptr, MaterialStocker::GetMaterialPicture(FileOf(notPicture)));
}

// A picture of a known size is read when its thumbnail is first asked for;
// one that cannot be read is refused then, at each ask, and glyphs are still
// made of it (a clone's, say), which are refused when they ask.
TEST_F(MaterialStoreTest, APictureOfAKnownSizeIsReadWhenItsThumbnailIsFirstWanted)
{
    const std::string path = Picture(dir.path(), "640x480", "known.png");
    ASSERT_FALSE(path.empty());
    const std::string notPicture = dir.path() + "/not.png";
    std::ofstream(notPicture) << std::string(100, 'x');
    const struct {
        std::string path;
        bool readable;
    } cases[] = {{path, true}, {notPicture, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The size comes from the caller and the file is not opened here, so even the file that is
        // no picture yields a material.
        Held<MaterialPicture> picture(MaterialStocker::GetMaterialPictureOfSize(FileOf(c.path), 640, 480));
        ASSERT_NE(nullptr, picture.material);
        EXPECT_EQ(640, picture->GetWidth());
        EXPECT_EQ(480, picture->GetHeight());
        EXPECT_NO_THROW(picture->RequireThumbnailImage()); // not read yet
        if (c.readable) {
            TImage& thumbnail = picture->GetThumbnailImage();
            EXPECT_EQ(80, thumbnail.GetWidth());
            EXPECT_EQ(60, std::abs(thumbnail.GetHeight()));
            EXPECT_EQ(24, thumbnail.GetBitCount());
            EXPECT_EQ(&thumbnail, &picture->GetThumbnailImage()); // read once
            EXPECT_NO_THROW(picture->RequireThumbnailImage());
        } else {
            // Asked twice because a failed read must not leave anything behind that the second ask
            // would return as a thumbnail.
            EXPECT_THROW(picture->GetThumbnailImage(), NullPointerException);
            EXPECT_THROW(picture->GetThumbnailImage(), NullPointerException);
            // The failed reads above do not change this answer: it still does not throw, so glyphs
            // can be made of the material.
            EXPECT_NO_THROW(picture->RequireThumbnailImage());
        }
        // The lookup of a file whose material is there answers that one.
        Held<MaterialPicture> again(MaterialStocker::GetMaterialPicture(FileOf(c.path)));
        // For not.png a fresh analysis would give null, as the thumbnail test shows, so this can
        // only be the entry already in the store.
        EXPECT_EQ(picture.material, again.material);
    }
}

TEST_F(MaterialStoreTest, VideoValidation)
{
    // The outcome expected for a row: accepted, or one of the four exception types caught below.
    enum Expect { OK, UNSUPPORTED, TOO_SHORT, ASPECT, SYSTEM };
    const struct {
        const char* name;
        // System 0 asks for NTSC and 1 for PAL; aspect 0 asks for 4:3 and 1 for 16:9; 2 accepts
        // both in either column. So pal720.mpg passes with 1/0 and 2/2 but is refused for its
        // system with 0/0. The two short clips mark the limit on length: 24 frames of 40 ms are
        // 960 ms and refused, 25 are 1000 ms and accepted.
        int system, aspect;
        Expect expect;
    } cases[] = {
        {"vcd.mpg", 0, 0, OK},
        {"vcd480.mpg", 2, 2, UNSUPPORTED}, // MPEG-1 only at 352 x 240 and 352 x 288
        {"ntsc720.mpg", 0, 0, OK},
        {"ntsc720w.mpg", 0, 1, OK},
        {"ntsc720w.mpg", 0, 0, ASPECT},
        {"ntsc704.mpg", 0, 2, OK},
        {"ntsc352x480.mpg", 0, 0, OK},
        {"ntsc352x480w.mpg", 0, 2, UNSUPPORTED}, // 352 wide only at 4:3
        {"ntsc352x240.mpg", 0, 0, OK},
        {"pal720.mpg", 1, 0, OK},
        {"pal720.mpg", 0, 0, SYSTEM},
        {"pal720.mpg", 2, 2, OK},
        {"pal704.mpg", 1, 0, OK},
        {"pal352x576.mpg", 1, 0, OK},
        {"pal352x288.mpg", 1, 0, OK},
        {"pal640.mpg", 1, 0, UNSUPPORTED},
        {"pal24frames.mpg", 1, 0, TOO_SHORT}, // 960 ms
        {"pal25frames.mpg", 1, 0, OK}, // 1000 ms
        {"ntsc.ts", 0, 1, OK},
        {"ntsc.dv", 0, 0, OK},
        {"camera.avi", 2, 2, UNSUPPORTED}, // AVI with 44.1 kHz sound
        {"camera48.avi", 1, 0, OK},
        {"pal720.mpg", 1, 3, ASPECT}, // an aspect value that accepts nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.system) + "/" + std::to_string(c.aspect));
        const std::string path = Media::Get().Path(c.name);
        ASSERT_FALSE(path.empty());
        // Empties the ring, so that a row does not meet a media object left there by an earlier
        // one; pal720.mpg appears in several rows.
        MaterialStocker::Clear();
        try {
            MaterialVideo* video = MaterialStocker::GetMaterialVideo(FileOf(path), c.system, c.aspect, 1);
            // Reached only when nothing was thrown, so a row that expects a refusal fails here.
            // Each handler below makes the same comparison for its own exception type.
            EXPECT_EQ(OK, c.expect);
            ASSERT_NE(nullptr, video);
            video->Release();
        } catch (const UnsupportedVideoFileException& e) {
            EXPECT_EQ(UNSUPPORTED, c.expect);
            // The video exceptions carry the whole path, while the one for audio carries only the
            // file name.
            EXPECT_EQ(path, e.what());
        } catch (const TooShortMediaDurationException& e) {
            EXPECT_EQ(TOO_SHORT, c.expect);
            EXPECT_EQ(path, e.what());
        } catch (const IllegalVideoAspectException& e) {
            EXPECT_EQ(ASPECT, c.expect);
            EXPECT_EQ(path, e.what());
        } catch (const IllegalVideoSystemException& e) {
            EXPECT_EQ(SYSTEM, c.expect);
            EXPECT_EQ(path, e.what());
        }
        // Holds for both outcomes: an accepted material was released above, and a refused one must
        // not stay behind in the store.
        EXPECT_EQ(0u, MaterialStore::Default().Count());
    }
    // Files the library does not open are no video, checked or not.
    EXPECT_THROW(MaterialStocker::GetMaterialVideo(FileOf(Media::Get().Path("tone.wav")), 2, 2, 0),
                 UnsupportedVideoFileException);
}

TEST_F(MaterialStoreTest, ACachedVideoMaterialIsNotValidatedAgain)
{
    const LFile pal = FileOf(Media::Get().Path("pal720.mpg"));
    // Must stay held during the second lookup. If it were released, its entry would go, and the
    // next call would analyse and check the file anew.
    Held<MaterialVideo> unchecked(MaterialStocker::GetMaterialVideo(pal, 2, 2, 0));
    ASSERT_NE(nullptr, unchecked.material);
    // Asks for NTSC with checking on, which a first lookup of this PAL file would refuse. The
    // found entry is returned before any check.
    Held<MaterialVideo> again(MaterialStocker::GetMaterialVideo(pal, 0, 1, 1));
    EXPECT_EQ(unchecked.material, again.material);
}

TEST_F(MaterialStoreTest, VideoMaterialsMeasureTheirFiles)
{
    const struct {
        const char* name;
        // A 0 in either column means that the row does not fix the value; the relation between the
        // two is still tested.
        std::uint32_t duration, frames;
        int width, height;
        LVideoFormat format;
        bool wide, ntsc, pal, ac3;
        // In units of 100 ns: 333667 is 1001/30000 of a second, and 400000 is 40 ms.
        std::uint32_t frameDuration;
    } cases[] = {
        {"ntsc720.mpg", 2002, 60, 720, 480, VIDEO_FORMAT_MPEG2_PS, false, true, false, true, 333667},
        {"pal720w.mpg", 2000, 50, 720, 576, VIDEO_FORMAT_MPEG2_PS, true, false, true, true, 400000},
        {"ntsc-mp2.mpg", 2002, 60, 720, 480, VIDEO_FORMAT_MPEG2_PS, false, true, false, false, 333667},
        {"vcd.mpg", 0, 0, 352, 240, VIDEO_FORMAT_MPEG1, false, true, false, false, 333667},
        {"ntsc.ts", 0, 0, 720, 480, VIDEO_FORMAT_MPEG2_TYPE2, true, true, false, false, 333667},
        {"pal.dv", 2000, 50, 720, 576, VIDEO_FORMAT_KIND2, false, false, true, false, 400000},
        {"camera48.avi", 2000, 50, 320, 240, VIDEO_FORMAT_KIND3, false, false, true, false, 400000},
        {"clip.mp4", 2000, 50, 320, 240, VIDEO_FORMAT_KIND4, false, false, true, false, 400000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Media::Get().Path(c.name);
        Held<MaterialVideo> video(MaterialStocker::GetMaterialVideo(FileOf(path), 2, 2, 0));
        ASSERT_NE(nullptr, video.material);
        if (c.duration) {
            EXPECT_EQ(c.duration, video->GetDuration());
        }
        if (c.frames) {
            EXPECT_EQ(c.frames, video->GetFrameCount());
        }
        // The duration follows from the frame count and is cut to whole milliseconds: 60 * 333667
        // / 10000 gives 2002. The product is formed in 64 bits because more than 12872 frames of
        // that length, about seven minutes, would overflow 32 bits.
        EXPECT_EQ(std::uint64_t{video->GetFrameCount()} * c.frameDuration / 10000, video->GetDuration());
        EXPECT_EQ(c.width, video->GetWidth());
        EXPECT_EQ(c.height, video->GetHeight());
        EXPECT_EQ(c.format, video->GetVideoFormat());
        EXPECT_EQ(c.wide, video->IsWideAspect());
        EXPECT_EQ(!c.wide, video->IsNormalAspect());
        EXPECT_EQ(c.ntsc, video->IsNtsc());
        // The 320 x 240 rows count as PAL although their height is not a PAL one; in this table
        // the flag goes with the frame duration of 400000.
        EXPECT_EQ(c.pal, video->IsPal());
        EXPECT_EQ(c.frameDuration, video->GetFrameDuration());
        EXPECT_EQ(c.ac3, video->HasAc3Audio());
        EXPECT_FALSE(video->IsRegulationRequired());
        LFile source;
        // As with audio, the source is listed under its own format from the start.
        ASSERT_TRUE(video->FindConvertedFile(c.format, source));
        EXPECT_EQ(path, source.GetPathName().GetMBCSString());
    }
}

TEST_F(MaterialStoreTest, RecordingTimeAndRates)
{
    // DV: the camera's date, read as local time (the test runs in UTC).
    Held<MaterialVideo> dv(MaterialStocker::GetMaterialVideo(FileOf(Media::Get().Path("ntsc.dv")), 2, 2, 0));
    ASSERT_NE(nullptr, dv.material);
    std::tm date{};
    // tm_year counts from 1900 and tm_mon from 0, so a month of 10 is the eleventh.
    date.tm_year = 121;
    date.tm_mon = 10;
    date.tm_mday = 5;
    date.tm_hour = 13;
    date.tm_min = 47;
    date.tm_sec = 9;
    // timegm reads the fields as UTC. That matches the material's local time only because SetUp
    // sets the zone to UTC.
    EXPECT_EQ(static_cast<std::int32_t>(timegm(&date)), dv->GetRecordingTime());
    EXPECT_EQ(25000000u, dv->GetVideoStreamBitRate());

    // MPEG: no recording date, so the file's own time.
    const std::string path = Media::Get().Path("ntsc720.mpg");
    Held<MaterialVideo> mpeg(MaterialStocker::GetMaterialVideo(FileOf(path), 2, 2, 0));
    // A difference of one second is allowed.
    EXPECT_NEAR(static_cast<double>(FileOf(path).GetCreationTime()), mpeg->GetRecordingTime(), 1);
    EXPECT_EQ(8000000u, mpeg->GetVideoStreamBitRate());
    const double size = static_cast<double>(std::filesystem::file_size(path));
    // The rate of the whole file, sound included: bytes times 8 bits, divided by 2002 ms, times
    // 1000. A file of 2002000 bytes would give 8000000 bits per second.
    EXPECT_NEAR(size * 8000 / 2002, mpeg->GetBitRate(), 1);
}

TEST_F(MaterialStoreTest, AVariableRateMpeg1StreamHasItsRateEstimated)
{
    const std::string path = dir.path() + "/vbr.mpg";
    // A fixed quality (-q:v 4) instead of a fixed rate lets the video rate vary. The sound is
    // fixed at 192 kbit/s, which the expected value below relies on.
    ASSERT_EQ(0,
              QltTest::Run("ffmpeg -nostdin -y " + QltTest::Ramp("352x240", "30000/1001", 2) + " " +
                           QltTest::Tone(44100, 2) + " -c:v mpeg1video -q:v 4 -c:a mp2 -b:a 192k -ar 44100 -f mpeg '" +
                           path + "'"));
    Held<MaterialVideo> video(MaterialStocker::GetMaterialVideo(FileOf(path), 2, 2, 0));
    ASSERT_NE(nullptr, video.material);
    const std::int64_t size = static_cast<std::int64_t>(std::filesystem::file_size(path));
    // The factor 1009 * 125 / 16 equals 8000 * 1009 / 1024, so this is the rate of the whole file
    // reduced by 1009/1024, less the 192000 of the sound. For 1024000 bytes in 2000 ms it gives
    // 4036000 - 192000 = 3844000. The comparison is exact, so the single division must stay after
    // the multiplications and before the subtraction, and 64 bits are needed for the product.
    const std::int64_t expected = size * 1009 * 125 / (std::int64_t{video->GetDuration()} * 16) - 192000;
    EXPECT_EQ(expected, video->GetVideoStreamBitRate());
}

TEST_F(MaterialStoreTest, ACutProgramStreamNeedsRegulation)
{
    const std::string path = Media::Get().Path("ntsc720.mpg");
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The erase below steps back 5000 bytes from the end, which is undefined for a shorter file.
    ASSERT_GT(bytes.size(), 5000u);
    // Only the tail is lost, so the headers at the start still identify the stream.
    bytes.erase(bytes.end() - 5000, bytes.end());
    const std::string cut = dir.path() + "/cut.mpg";
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the file before it is analysed.
    std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Held<MaterialVideo> video(MaterialStocker::GetMaterialVideo(FileOf(cut), 2, 2, 0));
    ASSERT_NE(nullptr, video.material);
    EXPECT_TRUE(video->IsRegulationRequired());
}

TEST_F(MaterialStoreTest, Snapshots)
{
    Held<MaterialVideo> wide(MaterialStocker::GetMaterialVideo(FileOf(Media::Get().Path("pal720w.mpg")), 2, 2, 0));
    ASSERT_NE(nullptr, wide.material);
    try {
        // A width of zero is refused, as is a height of zero below. The message is a fixed text,
        // not a path.
        wide->GetSnapshotImage(0, 0, 60);
        ADD_FAILURE();
    } catch (const IllegalArgumentException& e) {
        EXPECT_STREQ("MaterialVideo::createSnapshotImage", e.what());
    }
    EXPECT_THROW(wide->GetSnapshotImage(0, 80, 0), IllegalArgumentException);

    // 16:9 at 80 x 60: 7 black rows, 45 rows of picture, 8 black rows.
    std::unique_ptr<TImage> small(wide->GetSnapshotImage(30, 80, 60));
    ASSERT_NE(nullptr, small);
    ASSERT_EQ(80, small->GetWidth());
    ASSERT_EQ(60, std::abs(small->GetHeight()));
    auto rowIsBlack = [&](int fromTop) {
        // A positive height means that the bottom row is stored first, so the top row of the
        // picture has index 59. With a negative height the rows are stored from the top.
        const int row = small->GetHeight() > 0 ? 59 - fromTop : fromTop;
        const BYTE* p = small->GetBits() + static_cast<std::ptrdiff_t>(row) * small->GetStride();
        // Looks at the 3 bytes of each of the 80 pixels and leaves out any padding up to the
        // stride.
        for (int x = 0; x < 80 * 3; ++x)
            if (p[x] != 0) return false;
        return true;
    };
    // Checks both ways: the bars must be fully black, and each of rows 7 to 51 must have at least
    // one byte that is not zero.
    for (int y = 0; y < 60; ++y) EXPECT_EQ(y < 7 || y >= 52, rowIsBlack(y)) << "row " << y;

    // The material's own size comes back as the library decoded it; a frame
    // past the end is the last one.
    std::unique_ptr<TImage> full(wide->GetSnapshotImage(5000, 720, 576));
    ASSERT_NE(nullptr, full);
    EXPECT_EQ(720, full->GetWidth());
}

TEST_F(MaterialStoreTest, OnlyMpegObjectsEnterTheRingAndTheEleventhPushesOutTheFirst)
{
    std::vector<LFile> files;
    for (int i = 0; i < 11; ++i)
        files.push_back(
            FileOf(Copy(Media::Get().Path("pal352x288.mpg"), dir.path() + "/clip" + std::to_string(i) + ".mpg")));
    // Kept by the test while the other files go in, so that its reference count shows whether the
    // ring still holds it. Being the first to enter, it is the first to be pushed out.
    IQltMediaObject* first = MediaObjectCache::Get(files[0]);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(1, MediaObjectCache::Occupied());
    // The caller's reference is given back at once, and the objects stay because the ring has its
    // own. The copies have the same content but different paths, and each takes a place.
    for (int i = 1; i < 10; ++i) MediaObjectCache::Get(files[i])->Release();
    EXPECT_EQ(10, MediaObjectCache::Occupied());
    // Held by the ring and by us: a third reference makes 3.
    EXPECT_EQ(3u, first->AddRef());
    // Gives back the reference that was added only to read the count.
    first->Release();
    // The ring is full with ten, so this one takes the place of the oldest and the number of
    // places in use stays the same.
    MediaObjectCache::Get(files[10])->Release();
    EXPECT_EQ(10, MediaObjectCache::Occupied());
    EXPECT_EQ(2u, first->AddRef()); // the ring let go of it
    // Two releases are due: one for the AddRef just above and one for the reference that Get
    // returned at the start.
    first->Release();
    first->Release();

    IQltMediaObject* dv = MediaObjectCache::Get(FileOf(Media::Get().Path("ntsc.dv")));
    ASSERT_NE(nullptr, dv);
    // A count of 0 after one release shows that the caller's reference was the only one.
    EXPECT_EQ(0u, dv->Release()); // never held by the ring
    EXPECT_EQ(10, MediaObjectCache::Occupied());

    MaterialStocker::Clear(); // what ClearMaterialCache does
    EXPECT_EQ(0, MediaObjectCache::Occupied());
}

// The glyph factory's plain video glyphs take any DVD-usable file, whatever
// its system and aspect.
TEST_F(MaterialStoreTest, PlainVideoGlyphsRequireNoSystemOrAspect)
{
    // The files differ in what they are: PAL at 16:9, NTSC at 4:3, and a DV file in place of an
    // MPEG stream.
    for (const char* name : {"pal720w.mpg", "ntsc720.mpg", "ntsc.dv"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<GlyphVideo> video(CreateGlyphVideo(FileOf(Media::Get().Path(name)), 0, 0xFFFFFFFFu));
        ASSERT_NE(nullptr, video);
    }
}
// Video whose headers say what DVD-Video does not allow is taken (at the DVD
// aspect it will have) and re-encoded for the disc: its clips need the
// strong repair, which the image sources answer with a transcoding.
TEST_F(MaterialStoreTest, VideoThatDvdVideoDoesNotAllowIsTakenForReencoding)
{
    const struct {
        const char* name;
        bool reencoded;
    } cases[] = {{"ntsc720.mpg", false}, {"ntsc720square.mpg", true}, {"ntsc720colour.mpg", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MaterialStocker::Clear();
        const LFile file = FileOf(Media::Get().Path(c.name));
        // Asks for NTSC at 4:3 with checking on, so the two files with disallowed headers have to
        // pass the same checks as the regular one.
        Held<MaterialVideo> video(MaterialStocker::GetMaterialVideo(file, 0, 0, 1));
        ASSERT_NE(nullptr, video.material);
        EXPECT_TRUE(video->IsNormalAspect());
        EXPECT_EQ(c.reencoded, video->IsReencodingRequired());
        std::unique_ptr<GlyphVideo> glyph(CreateGlyphVideo(file, 0, 1000));
        ASSERT_NE(nullptr, glyph);
        // Compares in both directions: the regular file must not ask for the strong repair, and
        // the other two must.
        EXPECT_EQ(c.reencoded, glyph->GetMpegState() == LMpegState::STRONG_REPAIR_REQUIRED);
    }
}
