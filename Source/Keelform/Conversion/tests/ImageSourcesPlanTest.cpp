// What the creator of the DVD image sources plans for each kind of movie,
// and how it chooses the transcoding mode and the processor's workers.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "ConversionFakes.h"
#include "Churnwell/ILFileChurnwellManager.h"
#include "Keelform/Conversion/ConverterFactories.h"
#include "Keelform/Conversion/ImageSourceTasksInternal.h"
#include "Keelform/Conversion/ImageSourcesCreatorInternal.h"
#include "Keelform/GlyphFactory.h"
#include "Keelform/NullDvdStructManager.h"
#include "Keelform/testing/CutStoryBoard.h"
#include "Recodia/Recodia.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"
#include "Utility/testing/SettingsTestSupport.h"

using namespace Varnis;
using namespace KeelformFakes;

namespace {

// Names a step by its dynamic type so that plans can be compared as lists of words. The first
// match wins, so a type derived from another one in the table would have to stand before it.
std::string StepName(ILFileConversionTask* step)
{
    static const std::vector<std::pair<std::string, bool (*)(ILFileConversionTask*)>> kinds = {
        {"split-pcm", [](ILFileConversionTask* s) { return dynamic_cast<SplitPcmTask*>(s) != nullptr; }},
        {"split-mpeg", [](ILFileConversionTask* s) { return dynamic_cast<SplitMpegTask*>(s) != nullptr; }},
        {"sep1", [](ILFileConversionTask* s) { return dynamic_cast<Separate1stSoundTrackTask*>(s) != nullptr; }},
        {"sep2", [](ILFileConversionTask* s) { return dynamic_cast<Separate2ndSoundTrackTask*>(s) != nullptr; }},
        {"ac3", [](ILFileConversionTask* s) { return dynamic_cast<ConvertPCMtoAC3*>(s) != nullptr; }},
        {"m1v", [](ILFileConversionTask* s) { return dynamic_cast<ConvertMPGtoM1V*>(s) != nullptr; }},
        {"m2v", [](ILFileConversionTask* s) { return dynamic_cast<ConvertMPGtoM2V*>(s) != nullptr; }},
        {"transcode", [](ILFileConversionTask* s) { return dynamic_cast<TranscodeMpegTask*>(s) != nullptr; }},
        {"prepack", [](ILFileConversionTask* s) { return dynamic_cast<PrepackTask*>(s) != nullptr; }},
        {"attach", [](ILFileConversionTask* s) { return dynamic_cast<DvdImageSourceCreationTask*>(s) != nullptr; }},
    };
    for (const auto& [name, is] : kinds)
        if (is(step)) return name;
    // An unknown step gets a name that no case expects, so it shows up as a difference in the list
    // instead of being dropped.
    return "?";
}

// The defaults describe an untrimmed one-track PCM movie at 8 Mbit/s for a PCM disc, and each case
// states only what differs. Designated initialisers must follow the order of these fields.
struct MovieCase {
    const char* name;
    bool ac3Disc = false;
    bool twoTrack = false;
    bool trimAudio = false;
    bool trimVideo = false;
    LVideoFormat format = VIDEO_FORMAT_MPEG2_PS;
    std::int32_t cutRate = -1; // unset
    std::uint32_t sourceRate = 8000000;
    LMpegState::Flag state = LMpegState::NO_REQUISITE_OPERATION;
    LAudioFormat sound = AUDIO_FORMAT_PCM; // as the cut conversion left it
    std::vector<std::string> steps; // empty: the preparation fails
};

class PlanTest : public ::testing::Test {
protected:
    void SetUp() override { LUnique::GetInstance()->SetWorkFolder(LFolder(LString(Utf8ToUtf16(scope.folder)))); }

    // A story board of one cut with one movie as the case describes.
    std::unique_ptr<GlyphCutList> Board(const MovieCase& c, int n)
    {
        VideoSpec video;
        video.format = c.format;
        video.bitRate = c.sourceRate;
        AudioSpec sound;
        sound.format = c.sound;
        // The number gives each case a file name of its own, so no case meets the material
        // registered for an earlier one.
        const LFile file = scope.MovieFile("movie" + std::to_string(n) + ".mpg", video, sound);
        // Only the state and the track count are passed here; trimming is applied afterwards, by
        // moving the in point or the begin frame away from the start.
        GlyphMovie* movie = CreateGlyphMovie(file, 0, 0, LMpegState(c.state), c.twoTrack);
        if (c.trimAudio) movie->GetAudio()->SetInPoint(1000);
        if (c.trimVideo) movie->GetVideo()->SetBeginFrame(30);
        auto cut = std::make_unique<GlyphCut>();
        cut->AddMovie(movie);
        // The value is set even when it is -1, so the unset marker itself goes through the planner
        // in the cases without a cut rate.
        cut->SetValue(c.cutRate);
        auto board = MakeList();
        LMovieFormat format;
        format.compressedAudio = c.ac3Disc ? 1 : 0;
        board->SetMovieFormat(format);
        board->AddGlyphCut(cut.release());
        return board;
    }

    FakeMaterialsScope scope;
    NullDvdStructManager manager;
};

TEST_F(PlanTest, EachMovieGetsTheStepsItNeedsInOrder)
{
    const std::vector<std::string> m2v = {"m2v", "prepack", "attach"};
    // Takes the front part by value, so it can append the shared ending to its own copy and return
    // that.
    const auto with = [](std::vector<std::string> front, const std::vector<std::string>& back) {
        front.insert(front.end(), back.begin(), back.end());
        return front;
    };
    // Sound steps come first, then video, and attach is last. The trimmed two-track AC-3 movie
    // shows the full sound path: split, separate and encode each track, encode the whole, then
    // prepack the three results; with the video ending that makes 12 steps. Transcoding needs a
    // cut rate strictly below the source's: 5 Mbit/s under 8 does it, 8 or 9 does not. A strong
    // repair brings it in regardless of the rate. MPEG-1 swaps m2v for m1v.
    const MovieCase cases[] = {
        {.name = "untrimmed one-track PCM", .steps = with({"prepack"}, m2v)},
        {.name = "one-track AC-3", .ac3Disc = true, .steps = with({"ac3", "prepack"}, m2v)},
        {.name = "trimmed two-track AC-3",
         .ac3Disc = true,
         .twoTrack = true,
         .trimAudio = true,
         .steps = with({"split-pcm", "sep1", "ac3", "sep2", "ac3", "ac3", "prepack", "prepack", "prepack"}, m2v)},
        {.name = "two-track PCM",
         .twoTrack = true,
         .steps = with({"sep1", "sep2", "prepack", "prepack", "prepack"}, m2v)},
        {.name = "trimmed video", .trimVideo = true, .steps = with({"prepack", "split-mpeg"}, m2v)},
        {.name = "cut rate below the source's", .cutRate = 5000000, .steps = with({"prepack", "transcode"}, m2v)},
        {.name = "cut rate above the source's", .cutRate = 9000000, .steps = with({"prepack"}, m2v)},
        {.name = "cut rate equal to the source's", .cutRate = 8000000, .steps = with({"prepack"}, m2v)},
        {.name = "strong repair at a higher rate",
         .cutRate = 9000000,
         .state = LMpegState::STRONG_REPAIR_REQUIRED,
         .steps = with({"prepack", "transcode"}, m2v)},
        {.name = "strong repair without a cut rate",
         .state = LMpegState::STRONG_REPAIR_REQUIRED,
         .steps = with({"prepack", "transcode"}, m2v)},
        {.name = "repair required only", .state = LMpegState::REGULATION_REQUIRED, .steps = with({"prepack"}, m2v)},
        {.name = "trimmed MPEG-1",
         .trimVideo = true,
         .format = VIDEO_FORMAT_MPEG1,
         .steps = {"prepack", "split-mpeg", "m1v", "prepack", "attach"}},
        {.name = "MPEG-2 elementary video", .format = VIDEO_FORMAT_MPEG2_VIDEO, .steps = {}},
        {.name = "not MPEG", .format = VIDEO_FORMAT_KIND2, .steps = {}},
        // A conversion to PCM that failed leaves the program stream's own
        // sound, which must not be cut as PCM.
        {.name = "AC-3 sound not converted", .sound = AUDIO_FORMAT_AC3, .steps = {}},
        {.name = "MPEG sound not converted", .sound = AUDIO_FORMAT_MPEG_TYPE1, .steps = {}},
    };
    int n = 0;
    for (const MovieCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto board = Board(c, n++);
        ImageSourcesCreator creator(manager, *board);
        // Prepare returns the number of steps and 0 when it fails, so an empty list in a case
        // checks both the failure and that no partial plan remains.
        EXPECT_EQ(static_cast<int>(c.steps.size()), creator.Prepare());
        std::vector<std::string> steps;
        for (ILFileConversionTask* step : creator.Steps()) steps.push_back(StepName(step));
        EXPECT_EQ(c.steps, steps);
    }
}

// Nothing to do is reported as a failure would be, and nothing starts.
TEST_F(PlanTest, MoviesWithSourcesNeedNothing)
{
    auto board = Board({.name = "done", .steps = {}}, 0);
    // Board puts in exactly one cut, so child 0 is the cut whose movie receives the sources.
    GiveImageSources(scope, *dynamic_cast<GlyphCut*>(board->GetChildGlyph(0)));
    ImageSourcesCreator creator(manager, *board);
    EXPECT_EQ(0, creator.Prepare());
    EXPECT_FALSE(creator.Start());
}

// ---- Transcoding mode and workers ----------------------------------------------

struct HardwareCase {
    // An empty optional means that the value is not written to the settings at all, which is a
    // different case from a stored 0.
    bool wide, pal;
    std::optional<std::uint32_t> useHardware, canTranscode, both;
    bool usesHardware;
    bool enabled; // the hardware switch after Start
    unsigned threads;
};

// Stands in for the transcoder and answers only whether it uses hardware. The flag is static
// because the instance comes out of Create, where the test cannot reach it.
class ScriptedRecodia : public ILRecodia {
public:
    static inline bool hardware = false;
    static ILRecodia* Create() { return new ScriptedRecodia(); }
    void AddObserver(SKObserver*) override { }
    void RemoveObserver(SKObserver*) override { }
    bool Initialize(std::int32_t, std::int32_t) override { return true; }
    bool Transcode(std::int32_t, const LString&, const LString&, std::uint32_t) override { return false; }
    void Abort() override { }
    bool UsesHardware() override { return hardware; }
};

// Optional, so that a factory which was never called can be told from one that was asked for 0
// threads.
std::optional<unsigned> g_threads;
ILFileChurnwellManager* RecordThreads(unsigned threads)
{
    g_threads = threads;
    // Returning null makes Start fail right after it has chosen the mode and the thread count, so
    // the test sees both decisions without running a step.
    return nullptr;
}

TEST(TranscodingMode, WorkersFollowTheTranscoderAndTheSettings)
{
    using std::nullopt;
    // The switch ends up on only for a narrow NTSC board with the use and can values both 1. If
    // the value for both is 0, the transcoder must also report hardware; left unset, it acts like
    // 1. The thread count is 1 exactly when that value is 0 and the transcoder uses hardware,
    // whatever the switch says: the last row has the switch off and still expects 1.
    const HardwareCase cases[] = {
        // Hardware wanted only with everything in favour.
        {false, false, 1, 1, nullopt, false, true, 0}, {false, false, 1, 1, 0, false, false, 0},
        {false, false, 1, 1, 1, false, true, 0},       {false, false, 1, 1, 0, true, true, 1},
        {false, false, 1, 1, 1, true, true, 0},        {false, false, 1, 1, nullopt, true, true, 0},
        {true, false, 1, 1, 1, false, false, 0},       {false, true, 1, 1, 1, false, false, 0},
        {false, false, 0, 1, 1, false, false, 0},      {false, false, nullopt, 1, 1, false, false, 0},
        {false, false, 1, 0, 1, false, false, 0},      {false, false, 1, nullopt, 0, true, false, 1},
    };
    const auto previousRecodia = ConverterFactories::SetRecodia(&ScriptedRecodia::Create);
    const auto previousChurnwell = ConverterFactories::SetChurnwell(&RecordThreads);
    for (const HardwareCase& c : cases) {
        // 99 stands for an unset value in the trace text only; it never reaches the settings.
        SCOPED_TRACE(::testing::Message()
                     << "wide " << c.wide << " pal " << c.pal << " use " << c.useHardware.value_or(99) << " can "
                     << c.canTranscode.value_or(99) << " both " << c.both.value_or(99) << " hw " << c.usesHardware);
        // Created anew in each pass, so a value written for one case does not linger where a later
        // case needs it unset.
        SettingsTest::ScopedHives hives("transcoding");
        const auto machine = hives.Machine();
        // Names as other programs spell them: case does not matter.
        if (c.useHardware)
            SettingsTest::PutDword(machine, u"Software\\Tervane\\Discaro\\1.3\\General", u"usehardwaretranscoder",
                                   *c.useHardware);
        // This value lives under the hardware library's key, while the other two share the General
        // key. The spellings differ on purpose, to show that lookups ignore case.
        if (c.canTranscode)
            SettingsTest::PutDword(machine, u"SOFTWARE\\Tervane\\Vidhaven Hardware Library", u"CANTRANSCODE",
                                   *c.canTranscode);
        if (c.both)
            SettingsTest::PutDword(machine, u"SOFTWARE\\TERVANE\\Discaro\\1.3\\General",
                                   u"EnableBothHardwareAndSoftwareTranscode", *c.both);
        if (c.pal)
            LUnique::GetInstance()->SetVideoSystemToPAL();
        else
            LUnique::GetInstance()->SetVideoSystemToNTSC();
        // Has to be set before Start, which consults the transcoder to pick the thread count.
        ScriptedRecodia::hardware = c.usesHardware;
        auto board = MakeList();
        if (c.wide) board->SetAspectWide();
        NullDvdStructManager manager;
        ImageSourcesCreator creator(manager, *board);
        g_threads.reset();
        // The switch is first put in the opposite of the expected position, so the check after
        // Start passes only if Start itself moved it.
        if (c.enabled)
            DisableHardwareTranscode();
        else
            EnableHardwareTranscode();
        EXPECT_FALSE(creator.Start()); // the recording processor makes none
        // Ends the test if the factory was not called, since the next line reads the optional's
        // value.
        ASSERT_TRUE(g_threads.has_value());
        EXPECT_EQ(c.threads, *g_threads);
        EXPECT_EQ(c.enabled, IsHardwareTranscodeEnabled());
    }
    ConverterFactories::SetRecodia(previousRecodia);
    ConverterFactories::SetChurnwell(previousChurnwell);
}

} // namespace
