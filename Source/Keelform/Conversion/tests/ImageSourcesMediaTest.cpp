// The creator of the DVD image sources over the real converters and clips
// made by ffmpeg, judged by ffprobe and mplex.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Base/testing/Commands.h"
#include "Base/testing/RunFixture.h"
#include "Churnwell/ILFileChurnwellManager.h"
#include "Keelform/Conversion/ConverterFactories.h"
#include "Keelform/Conversion/ImageSourcesCreatorInternal.h"
#include "Keelform/GlyphFactory.h"
#include "Keelform/NullDvdStructManager.h"
#include "Keelform/testing/CutStoryBoard.h"
#include "MirelStager/IndexFileNames.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"

using namespace Varnis;
using namespace KeelformFakes;
namespace fs = std::filesystem;

namespace {

// 150 frames of 1001/30000 s last 5.005 s, which is why the clips are registered with a duration
// of 5005 and the video glyphs end there.
constexpr std::uint32_t FRAMES = 150; // 5 s at 29.97
constexpr std::uint32_t CUT_RATE = 5000000;

using TestSupport::Output;

// movie.mpg: 8 Mbit/s MPEG-2 with LPCM in a DVD program stream; square.mpg
// the same with square pixels (aspect ratio code 1) and colour information
// (video format 5), which DVD-Video does not allow; tracks.pcm: 5 s of raw
// 48 kHz stereo with a different tone on each channel.
std::string Clips()
{
    // The builder reports success only if all three commands exit with 0. SetUp takes an empty
    // string from here as a failure to make the clips.
    return TestSupport::RunFixture("image-source-clips-3", [](const std::string& dir) {
        const std::string ff = "ffmpeg -v error -nostdin -y ";
        const std::string movie = "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i sine=sample_rate=48000 "
                                  "-frames:v 150 -t 5.005 -ac 2 -vf noise=alls=5:allf=t -c:v mpeg2video "
                                  "-b:v 8M -maxrate 9.8M -bufsize 1835k -g 15 -c:a pcm_dvd -f dvd ";
        // Both movies share the same inputs and encoder options, so they differ only in the aspect
        // and colour options appended here. The chain stops at the first command that fails.
        return std::system((ff + movie + "-aspect 4:3 " + dir + "/movie.mpg").c_str()) == 0 &&
            std::system((ff + movie + "-aspect 3:2 -color_primaries bt470bg -color_trc gamma28 -colorspace bt470bg " +
                         dir + "/square.mpg")
                            .c_str()) == 0 &&
            std::system((ff +
                         "-f lavfi -i sine=frequency=440:sample_rate=48000 -f lavfi -i "
                         "sine=frequency=1000:sample_rate=48000 -filter_complex amerge=inputs=2 -t 5 -ac 2 "
                         "-f s16be " +
                         dir + "/tracks.pcm")
                            .c_str()) == 0;
    });
}

// The writer options drop section wrappers and keys, leaving one bare value per line, so a result
// compares directly with text such as "4:3\n". Further ffprobe switches can ride along at the end
// of entries, as the frame count does.
std::string Probe(const std::string& path, const std::string& entries, const std::string& format = "")
{
    return Output("ffprobe -v error " + format + " -show_entries " + entries + " -of default=nw=1:nk=1 '" + path + "'");
}

// The processor's reports, through a processor the test watches too.
struct Watched {
    static inline std::mutex lock;
    static inline std::vector<int> errors;
    class Observer : public SKObserver {
    public:
        void update(SKObservable*, void* argument) override
        {
            // The dynamic_cast gives null for command results of other kinds, and those are
            // skipped together with file results whose code is 0. The list thus holds failures
            // only.
            const auto* r = dynamic_cast<const LFileChurnwellResult*>(static_cast<LCommandResult*>(argument));
            if (!r || r->m_errorCode == 0) return;
            std::lock_guard<std::mutex> hold(lock);
            errors.push_back(r->m_errorCode);
        }
    };
    static inline Observer observer;
    static ILFileChurnwellManager* Create(unsigned threads)
    {
        ILFileChurnwellManager* manager = CreateChurnwellManager(threads);
        // A null manager is handed on unchanged, so the creator sees the same failure it would see
        // without the watcher.
        if (manager) manager->AddObserver(&observer);
        return manager;
    }
};

class ImageSourcesMediaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clips = Clips();
        // A fatal failure in SetUp keeps gtest from running the test body, so no test works with
        // missing clips.
        ASSERT_FALSE(clips.empty()) << "ffmpeg could not make the clips";
        // The work folder is kept apart from scope.folder, where the source copies lie, so that
        // WorkFiles lists what the conversion left and not the test's own clips.
        work = scope.folder + "/work";
        fs::create_directories(work);
        LUnique::GetInstance()->SetWorkFolder(LFolder(LString(Utf8ToUtf16(work))));
        // The clips are 720x480 at 30000/1001 frames a second, so the video system has to be NTSC.
        LUnique::GetInstance()->SetVideoSystemToNTSC();
        m_previousChurnwell = ConverterFactories::SetChurnwell(&Watched::Create);
        std::lock_guard<std::mutex> hold(Watched::lock);
        Watched::errors.clear();
    }
    void TearDown() override { ConverterFactories::SetChurnwell(m_previousChurnwell); }

    // A private copy of a clip, known to the fake cache as a converted clip would be.
    LFile Video(const std::string& name, const std::string& clip = "movie.mpg", bool reencoding = false)
    {
        // copy_file throws if the target exists, so every name must be unique within a test. The
        // values registered below describe the clip as Clips made it, except that reencoding is
        // the caller's choice.
        fs::copy_file(clips + "/" + clip, scope.folder + "/" + name);
        VideoSpec spec;
        spec.reencoding = reencoding;
        spec.frameCount = FRAMES;
        spec.duration = 5005;
        spec.bitRate = 8000000;
        scope.cache.AddVideo(LFile(LString(Utf8ToUtf16(scope.folder + "/" + name))), spec);
        return LFile(LString(Utf8ToUtf16(scope.folder + "/" + name)));
    }
    LFile Sound(const std::string& name)
    {
        fs::copy_file(clips + "/tracks.pcm", scope.folder + "/" + name);
        const LFile file(LString(Utf8ToUtf16(scope.folder + "/" + name)));
        // The raw file has no header to read, so its 5000 ms and 48000 Hz are stated here and must
        // match the ffmpeg command.
        scope.cache.AddAudio(file, {5000, 48000, AUDIO_FORMAT_PCM});
        return file;
    }
    // A cut of the one movie on the board.
    static GlyphMovie* AddCut(GlyphCutList& board, GlyphMovie* movie, std::uint32_t rate = 0)
    {
        auto cut = std::make_unique<GlyphCut>();
        cut->AddMovie(movie);
        if (rate != 0) cut->SetValue(rate);
        board.AddGlyphCut(cut.release());
        return movie;
    }
    // The board's image sources made: the processor's error codes.
    std::vector<int> MakeImageSources(GlyphCutList& board)
    {
        {
            // This lock sits in its own block because Observer::update takes the same mutex. It
            // must be free again before the creator starts, or a report from another thread would
            // block.
            std::lock_guard<std::mutex> hold(Watched::lock);
            Watched::errors.clear();
        }
        ImageSourcesCreator creator(manager, board);
        // Prepare plans the steps and must come before Start. The errors are read only after End,
        // and the returned copy is made while the second lock is still held.
        EXPECT_GT(creator.Prepare(), 0);
        EXPECT_TRUE(creator.Start());
        creator.End();
        std::lock_guard<std::mutex> hold(Watched::lock);
        return Watched::errors;
    }
    std::vector<std::string> WorkFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(work)) names.push_back(entry.path().filename());
        return names;
    }

    FakeMaterialsScope scope;
    NullDvdStructManager manager;
    std::string clips, work;
    ConverterFactories::ChurnwellFactory m_previousChurnwell = nullptr;
};

struct Disc {
    const char* name;
    bool ac3;
};

// A trimmed two-track movie under a 5 Mbit/s cut and an untrimmed one-track
// movie whose clip needs a strong repair, on each kind of disc.
TEST_F(ImageSourcesMediaTest, EveryMovieGetsDiscReadyStreams)
{
    for (const Disc disc : {Disc{"AC-3", true}, Disc{"PCM", false}}) {
        SCOPED_TRACE(disc.name);
        // Both passes share scope.folder, so the tag keeps the file names of the two discs
        // distinct; copy_file would throw on a repeated one.
        const std::string tag = disc.ac3 ? "a" : "p";
        auto board = MakeList();
        LMovieFormat format;
        format.compressedAudio = disc.ac3 ? 1 : 0;
        board->SetMovieFormat(format);

        // The sound is cut from 1000 to 4000 ms, which leaves the 3 s that the PCM branch expects
        // below.
        auto* trimmed = new GlyphMovie(CreateGlyphAudio(Sound(tag + "1.pcm"), 1000, 4000),
                                       CreateGlyphVideo(Video(tag + "1.mpg"), 0, 5005), 1);
        // Both frame limits are inclusive: 119 - 30 + 1 = 90 frames, or 3.003 s, close to the 3 s
        // of sound.
        ASSERT_TRUE(trimmed->GetVideo()->SetBeginFrame(30));
        ASSERT_TRUE(trimmed->GetVideo()->SetEndFrame(119));
        AddCut(*board, trimmed, CUT_RATE);
        GlyphMovie* repaired = AddCut(*board, new GlyphMovie(CreateGlyphAudio(Sound(tag + "2.pcm")),
                                                             CreateGlyphVideo(Video(tag + "2.mpg"), 0, 5005), 0));
        // The state has to be set before the sources are made, because the planning reads it. It
        // calls for transcoding even though this cut has no rate of its own.
        repaired->GetVideo()->SetMpegState(LMpegState(LMpegState::STRONG_REPAIR_REQUIRED));
        EXPECT_TRUE(MakeImageSources(*board).empty());

        for (GlyphMovie* movie : {trimmed, repaired}) {
            ASSERT_TRUE(movie->HasDvdImageSource());
            DvdImageSource* source = movie->GetDvdImageSource();
            const bool isTrimmed = movie == trimmed;
            const std::string video = source->GetVideoFile().GetPathName().GetMBCSString();
            const std::uint32_t frames = isTrimmed ? 90 : FRAMES;
            // The source refers to the newly written stream, so its range starts again at 0: 0 to
            // 89 for the trimmed movie, 0 to 149 for the other.
            EXPECT_EQ(0u, source->GetFrame().GetBeginFrame());
            EXPECT_EQ(frames - 1, source->GetFrame().GetEndFrame());
            EXPECT_EQ(disc.ac3 ? 8 : 7, source->GetAudioFormat());
            // With -count_frames ffprobe decodes the stream and counts what it reads, so this
            // checks the real number of pictures and not a header's claim.
            EXPECT_EQ("mpeg2video\n720\n480\n" + std::to_string(frames) + "\n",
                      Probe(video, "stream=codec_name,width,height,nb_read_frames -count_frames"));
            std::istringstream sizes(Probe(video, "packet=size"));
            double bytes = 0, size;
            while (sizes >> size) bytes += size;
            // The rate is the sum of the packet sizes in bits over the playing time, with 5
            // percent allowed on top. For 90 frames under the 5 Mbit/s cut, the limit of 5.25
            // Mbit/s over 3.003 s comes to about 1.97 million bytes.
            const double rate = bytes * 8 / (frames * 1001.0 / 30000.0);
            EXPECT_LE(rate, (isTrimmed ? CUT_RATE : 8000000) * 1.05);

            std::vector<std::string> audio = {source->GetAudioFile().GetPathName().GetMBCSString(),
                                              source->GetBilingualFirstFile().GetPathName().GetMBCSString(),
                                              source->GetBilingualSecondFile().GetPathName().GetMBCSString()};
            // A two-track movie has separate files for its single tracks. With one track, all
            // three getters name the same file, so the loops below can treat both movies alike.
            if (isTrimmed) {
                EXPECT_NE(audio[0], audio[1]);
                EXPECT_NE(audio[1], audio[2]);
            } else {
                EXPECT_EQ(audio[0], audio[1]);
                EXPECT_EQ(audio[0], audio[2]);
            }
            for (const std::string& path : audio) {
                SCOPED_TRACE(path);
                ASSERT_TRUE(fs::exists(path));
                if (disc.ac3) {
                    EXPECT_EQ("ac3\n48000\n2\n", Probe(path, "stream=codec_name,sample_rate,channels"));
                } else {
                    // 48000 samples of 2 channels and 2 bytes make 192000 bytes a second, so 3 s
                    // are 576000 bytes. The tolerance of 0.01 s is 1920 bytes.
                    const double seconds = static_cast<double>(fs::file_size(path)) / 192000.0;
                    EXPECT_NEAR(isTrimmed ? 3.0 : 5.0, seconds, 0.01);
                    // One stereo sample takes 4 bytes; a remainder would mean that the file was
                    // cut in the middle of one.
                    EXPECT_EQ(0u, fs::file_size(path) % 4);
                }
            }
            for (const std::string& path : {video, audio[0], audio[1], audio[2]}) {
                EXPECT_TRUE(fs::exists(MirelStager::IndexFilePath(path, MirelStager::IndexFileKind::Index))) << path;
                EXPECT_TRUE(fs::exists(MirelStager::IndexFilePath(path, MirelStager::IndexFileKind::PackPlan))) << path;
            }
            if (disc.ac3) {
                // Starting from -1 means that a status which is never filled in cannot pass as
                // success.
                int status = -1;
                const std::string out = scope.folder + "/mplex-" + tag + ".mpg";
                const std::string log =
                    Output("mplex -v 0 -f 8 -o '" + out + "' '" + video + "' '" + audio[0] + "' 2>&1", &status);
                EXPECT_EQ(0, status) << log;
                fs::remove(out);
            }
        }
        // Clearing comes before the listing because it is what must remove the work files. rfind
        // with position 0 can match only at the start of a name, so a result of 0 means that the
        // name begins with Q2R.
        board->ClearDvdImageSources();
        for (const std::string& name : WorkFiles()) EXPECT_NE(0u, name.rfind("Q2R", 0)) << name << " left behind";
    }
}

// A clip whose video DVD-Video does not allow as it is (its material says
// it needs re-encoding, and its clip the strong repair) is re-encoded: the
// disc's stream is 4:3, its sequence headers what the prepacker takes.
TEST_F(ImageSourcesMediaTest, VideoDvdVideoDoesNotAllowIsReencodedForTheDisc)
{
    auto board = MakeList();
    GlyphMovie* movie = AddCut(*board, new GlyphMovie(CreateGlyphAudio(Sound("s.pcm")),
                                                      CreateGlyphVideo(Video("s.mpg", "square.mpg", true), 0, 5005), 0));
    // The test does not set this state itself; it has to follow from the reencoding flag in the
    // clip's spec. Checking it first separates a wrong state from a wrong conversion.
    EXPECT_EQ(LMpegState::STRONG_REPAIR_REQUIRED, movie->GetVideo()->GetMpegState());
    EXPECT_TRUE(MakeImageSources(*board).empty());
    ASSERT_TRUE(movie->HasDvdImageSource());
    const std::string video = movie->GetDvdImageSource()->GetVideoFile().GetPathName().GetMBCSString();
    // Square pixels at 720x480 would show as 3:2, so 4:3 proves that the picture was encoded anew
    // and not copied.
    EXPECT_EQ("4:3\n", Probe(video, "stream=display_aspect_ratio"));
    EXPECT_TRUE(fs::exists(MirelStager::IndexFilePath(video, MirelStager::IndexFileKind::Index))) << video;
    board->ClearDvdImageSources();
}

// A clip no converter can read ends its batch with an error that aborts the
// run; no work file outlives the clearing.
TEST_F(ImageSourcesMediaTest, CorruptClipAbortsTheRunAndLeavesNoWorkFile)
{
    const std::string noiseName = "noise.mpg";
    {
        // The block closes the stream, so all bytes are on disk before a converter opens the file.
        std::ofstream noise(scope.folder + "/" + noiseName, std::ios::binary);
        // The product stays below 2^31 (199999 * 7919 = 1583792081). Each byte is the previous one
        // plus 239 modulo 256, so two neighbours are never equal and no MPEG start code 00 00 01
        // can appear.
        for (int i = 0; i < 200000; ++i) noise.put(static_cast<char>((i * 7919) & 0xFF));
    }
    // The spec claims an ordinary clip, so the planning succeeds, as MakeImageSources expects, and
    // the failure arises only when a step reads the file.
    VideoSpec spec;
    spec.frameCount = FRAMES;
    spec.bitRate = 8000000;
    const LFile noise(LString(Utf8ToUtf16(scope.folder + "/" + noiseName)));
    scope.cache.AddVideo(noise, spec);

    auto board = MakeList();
    auto* broken = new GlyphMovie(CreateGlyphAudio(Sound("b.pcm")), CreateGlyphVideo(noise, 0, 5005), 0);
    // Trimming the video and lowering the rate put both a split and a transcoding step in the plan
    // ahead of the final stream.
    ASSERT_TRUE(broken->GetVideo()->SetBeginFrame(10));
    AddCut(*board, broken, CUT_RATE);
    EXPECT_FALSE(MakeImageSources(*board).empty());
    EXPECT_FALSE(broken->HasDvdImageSource());
    board->ClearDvdImageSources();
    for (const std::string& name : WorkFiles()) EXPECT_NE(0u, name.rfind("Q2R", 0)) << name << " left behind";
}

} // namespace
