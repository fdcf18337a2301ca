// The converter as its callers use it: setters and their refusals, one
// conversion per converter with its notices, the silence fill, aborts, a
// full disk and failures, and the index of the video it copies out of a
// program stream and of the AC-3 it encodes.
#include "Filtrow/FiltrowTesting.h"
#include "Filtrow/ILFiltrow.h"

#include "DvCodec/testing/DvFixtures.h"
#include "FileSystem/VolumeQuery.h"
#include "Pfsrc/SKObservable.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace Varnis;

namespace {

struct Notice {
    int code, progress, error;
    bool videoFile, audioFile;
};

class Recorder final : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        const auto* r = dynamic_cast<const LFiltrowResult*>(static_cast<LCommandResult*>(argument));
        if (!r) return;
        std::lock_guard<std::mutex> guard(m_lock);
        notices.push_back({r->m_resultCode, r->m_progress, r->m_errorFlag, !r->m_videoFile.IsNullFile(),
                           !r->m_audioFile.IsNullFile()});
    }
    std::vector<Notice> notices;

private:
    std::mutex m_lock;
};

LFile FileAt(const std::string& path)
{
    return LFile(LString(Utf8ToUtf16(path)));
}

class Filtrow : public ::testing::Test {
protected:
    void SetUp() override { FiltrowTesting::SetModuleFolder({}); }
    void TearDown() override { FiltrowTesting::SetModuleFolder({}); }

    // Runs one converter to its end; the notices it sent.
    std::vector<Notice> Run(ILFiltrow* converter)
    {
        Recorder recorder;
        converter->AddObserver(&recorder);
        EXPECT_TRUE(converter->Start());
        converter->Join(0);
        return recorder.notices;
    }
    static const Notice& Final(const std::vector<Notice>& notices)
    {
        static const Notice none{-1, -1, -1, false, false};
        return notices.empty() ? none : notices.back();
    }

    TestSupport::TempDir dir;
};

TEST_F(Filtrow, SettersRefuseWhatTheyCannotDo)
{
    ILFiltrow* f = CreateFiltrow();
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->Start()) << "no input";
    EXPECT_FALSE(f->SetOutputAudioFile(FileAt(dir / "a.pcm"), 1, 0)) << "no input";
    for (int code : {0, 4, 6, 7}) EXPECT_FALSE(f->SetInputVideoFile(FileAt(dir / "in"), code)) << code;
    EXPECT_FALSE(f->SetInputAudioFile(FileAt(dir / "in"), 0));
    // An AC-3 file becomes PCM, never AC-3 again.
    ASSERT_TRUE(f->SetInputAudioFile(FileAt(dir / "in.ac3"), 2));
    EXPECT_FALSE(f->SetOutputAudioFile(FileAt(dir / "a.ac3"), 2, 0)) << "the input's own code";
    ASSERT_TRUE(f->SetInputAudioFile(FileAt(dir / "in.wav"), 3));
    EXPECT_FALSE(f->Start()) << "no output";
    EXPECT_FALSE(f->SetOutputVideoFile(FileAt(dir / "v.m2v"), 7, 0)) << "audio input";
    EXPECT_FALSE(f->SetOutputAudioFile(FileAt(dir / "a.ac3"), 2, 64000));
    EXPECT_FALSE(f->SetOutputAudioFile(FileAt(dir / "a.pcm"), 3, 0)) << "the input's own code";
    for (int code = 4; code <= 9; ++code) EXPECT_FALSE(f->SetOutputAudioFile(FileAt(dir / "a"), code, 0)) << code;
    EXPECT_TRUE(f->SetOutputAudioFile(FileAt(dir / "a.ac3"), 2, 0));
    EXPECT_TRUE(f->SetOutputAudioFile(FileAt(dir / "a.ac3"), 2, 80000));
    ASSERT_TRUE(f->SetInputVideoFile(FileAt(dir / "in.dv"), 1));
    for (int code : {1, 2, 6}) EXPECT_FALSE(f->SetOutputVideoFile(FileAt(dir / "v"), code, 0)) << code;
    EXPECT_EQ(f->Join(0), 0) << "never started: deleted at once";
}

TEST_F(Filtrow, UnknownInputCodeStartsAndFails)
{
    ILFiltrow* f = CreateFiltrow();
    ASSERT_TRUE(f->SetInputVideoFile(FileAt(DvTest::Media::Get().Path("ntsc.dv")), 8));
    ASSERT_TRUE(f->SetOutputVideoFile(FileAt(dir / "v.m2v"), 7, 0));
    const auto notices = Run(f);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].code, 3);
    EXPECT_EQ(notices[0].error, 1);
}

TEST_F(Filtrow, DvToMpegAndPcmFinishesWithBothFiles)
{
    const std::string dv = DvTest::Media::Get().Path("ntsc.dv");
    ILFiltrow* video = CreateFiltrow();
    ASSERT_TRUE(video->SetInputVideoFile(FileAt(dv), 1));
    ASSERT_TRUE(video->SetOutputVideoFile(FileAt(dir / "movie.mpg"), 5, 6000000));
    auto notices = Run(video);
    EXPECT_EQ(Final(notices).code, 1);
    EXPECT_EQ(Final(notices).progress, 100);
    EXPECT_TRUE(Final(notices).videoFile);
    for (std::size_t i = 0; i + 1 < notices.size(); ++i) {
        EXPECT_EQ(notices[i].code, 0);
        EXPECT_LE(notices[i].progress, 99);
    }
    EXPECT_EQ(DvTest::Probe(dir / "movie.mpg", "v:0", "codec_name"), "mpeg2video");

    ILFiltrow* audio = CreateFiltrow();
    ASSERT_TRUE(audio->SetInputAudioFile(FileAt(dv), 5));
    ASSERT_TRUE(audio->SetOutputAudioFile(FileAt(dir / "sound.pcm"), 1, 0));
    notices = Run(audio);
    EXPECT_EQ(Final(notices).code, 1);
    // The video's length in milliseconds, plus one.
    const auto frames = DvTest::ReadBytes(dv).size() / 120000;
    const auto ms = frames * 1001 / 30;
    EXPECT_GE(std::filesystem::file_size(dir / "sound.pcm"), 192 * (ms + 1) - 192 * 2);
}

// A DV file without sound still gives a PCM file: silence of its length
// plus one millisecond.
TEST_F(Filtrow, SilentVideoGivesSilenceOfItsLength)
{
    const std::string dv = DvTest::Media::Get().Path("ntsc-silent.dv");
    const auto frames = DvTest::ReadBytes(dv).size() / 120000;
    const auto ms = frames * 1001 / 30; // frame count x 1001/30000 s, in milliseconds
    const std::string pcm = dir / "silence.pcm";
    ILFiltrow* f = CreateFiltrow();
    ASSERT_TRUE(f->SetInputAudioFile(FileAt(dv), 5));
    ASSERT_TRUE(f->SetOutputAudioFile(FileAt(pcm), 1, 0));
    const auto notices = Run(f);
    EXPECT_EQ(Final(notices).code, 1);
    EXPECT_TRUE(Final(notices).audioFile);
    EXPECT_EQ(std::filesystem::file_size(pcm), 192 * (ms + 1));
    EXPECT_EQ(TestSupport::ReadFile(pcm), std::string(192 * (ms + 1), '\0'));
}

// The sound of a movie becomes a PCM file at least as long as its picture:
// a shorter track is filled with silence up to the picture's length plus
// one millisecond, a longer one is left as it is.
TEST_F(Filtrow, PcmOfAMovieIsFilledOnlyUpToItsPicture)
{
    const struct Case {
        const char* name;
        const char* sound; // seconds of sound beside one second of picture
        std::uintmax_t bytes; // of the PCM file
    } cases[] = {
        // 30 frames of 1001/30000 s: 1001 ms, and one more.
        {"shorter", "0.5", 192 * (1001 + 1)},
        {"longer", "3", 192 * 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string movie = dir / (std::string(c.name) + ".mpg");
        ASSERT_EQ(0, TestSupport::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=352x240:rate=30000/1001:duration=1 "
                                      "-f lavfi -i sine=sample_rate=48000:duration=" +
                                      std::string(c.sound) +
                                      " -ac 2 -c:v mpeg2video -c:a mp2 -b:a 192k -f vob '" + movie + "'"));
        const std::string pcm = dir / (std::string(c.name) + ".pcm");
        ILFiltrow* f = CreateFiltrow();
        ASSERT_TRUE(f->SetInputAudioFile(FileAt(movie), 8));
        ASSERT_TRUE(f->SetOutputAudioFile(FileAt(pcm), 1, 0));
        const auto notices = Run(f);
        EXPECT_EQ(Final(notices).code, 1);
        EXPECT_EQ(Final(notices).error, 0);
        // MPEG audio decodes whole frames of 24 ms: a longer track keeps
        // its last frame's end, within one frame of its length.
        if (c.bytes > 192 * 1002)
            EXPECT_NEAR(static_cast<double>(std::filesystem::file_size(pcm)), static_cast<double>(c.bytes), 192.0 * 24);
        else
            EXPECT_EQ(std::filesystem::file_size(pcm), c.bytes);
    }
}

TEST_F(Filtrow, AbortBeforeTheGraphRunsEndsAfterTheFirstNotice)
{
    ILFiltrow* f = CreateFiltrow();
    ASSERT_TRUE(f->SetInputVideoFile(FileAt(DvTest::Media::Get().Path("pal.dv")), 1));
    ASSERT_TRUE(f->SetOutputVideoFile(FileAt(dir / "v.m2v"), 7, 0));
    f->Abort();
    const auto notices = Run(f);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].code, 0);
    EXPECT_EQ(notices[0].progress, 0);
    EXPECT_EQ(notices[1].code, 2);
    EXPECT_EQ(notices[1].error, 0);
}

TEST_F(Filtrow, FullDiskEndsAsAborted)
{
    struct Short final : Discaro::FileSystem::VolumeQuery {
        bool GetSpace(const std::string&, Discaro::FileSystem::VolumeSpace& space) const override
        {
            space.availableBytes = 40ull << 20; // under 50 MB, above the writer's own limit
            space.totalBytes = 1ull << 34;
            return true;
        }
        bool CanHoldLargeFiles(const std::string&) const override { return true; }
        bool IsSameVolume(const std::string&, const std::string&) const override { return true; }
    } small;
    Discaro::FileSystem::SetVolumeQuery(&small);
    ILFiltrow* f = CreateFiltrow();
    ASSERT_TRUE(f->SetInputVideoFile(FileAt(DvTest::Media::Get().Path("ntsc.dv")), 1));
    ASSERT_TRUE(f->SetOutputVideoFile(FileAt(dir / "v.m2v"), 7, 0));
    const auto notices = Run(f);
    Discaro::FileSystem::SetVolumeQuery(nullptr);
    EXPECT_EQ(Final(notices).code, 2);
}

TEST_F(Filtrow, MissingModuleAndFailedWriteEndAsFailures)
{
    {
        TestSupport::TempDir empty;
        FiltrowTesting::SetModuleFolder(empty.path());
        ILFiltrow* f = CreateFiltrow();
        ASSERT_TRUE(f->SetInputVideoFile(FileAt(DvTest::Media::Get().Path("ntsc.dv")), 1));
        ASSERT_TRUE(f->SetOutputVideoFile(FileAt(dir / "v.m2v"), 7, 0));
        const auto notices = Run(f);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].code, 3);
        FiltrowTesting::SetModuleFolder({});
    }
    // Writes beyond the file size limit fail as on a full disk: the PCM
    // writer aborts its graph, and the converter does not call that done.
    std::string pcm(192000 * 4, 'p');
    const std::string in = TestSupport::WriteFile(dir / "in.pcm", pcm);
    ILFiltrow* f = CreateFiltrow();
    ASSERT_TRUE(f->SetInputAudioFile(FileAt(in), 1));
    ASSERT_TRUE(f->SetOutputAudioFile(FileAt(dir / "out.ac3"), 2, 0));
    struct rlimit saved { };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved;
    limit.rlim_cur = 4000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const auto notices = Run(f);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(Final(notices).code, 3);
    EXPECT_EQ(Final(notices).error, 1);
}

TEST_F(Filtrow, ConvertDriverExitsZeroOnlyWhenFinished)
{
    const std::string tool = DISCARO_CONVERT;
    const std::string wav = TestSupport::WriteFile(dir / "bad.wav", "not a wave file");
    const std::string dv = DvTest::Media::Get().Path("ntsc.dv");
    EXPECT_EQ(DvTest::Run(tool + " --video-in '" + dv + "' 1 --audio '" + (dir / "a.ac3") + "' 2 192000"), 0);
    EXPECT_EQ(DvTest::Probe(dir / "a.ac3", "a:0", "codec_name,bit_rate"), "ac3\n192000");
    // With a DV video output as well, the transcoder's settings go alone:
    // the AC-3 encoder keeps its own rate.
    EXPECT_EQ(DvTest::Run(tool + " --video-in '" + dv + "' 1 --video '" + (dir / "v.m2v") + "' 7 0 --audio '" +
                          (dir / "b.ac3") + "' 2 192000"),
              0);
    EXPECT_EQ(DvTest::Probe(dir / "b.ac3", "a:0", "codec_name,bit_rate"), "ac3\n384000");
    EXPECT_NE(DvTest::Run(tool + " --audio-in '" + wav + "' 3 --audio '" + (dir / "c.pcm") + "' 1 0"), 0);
    EXPECT_NE(DvTest::Run(tool + " --audio-in '" + wav + "' 3"), 0);
}

// The driver tried by hand: its usage with the codes, an input it is asked
// to read is never made, a failure names the file and leaves no output
// behind, and a program stream cut short is told.
TEST_F(Filtrow, ConvertDriverNamesWhatFailedAndLeavesNoPartialOutput)
{
    const std::string tool = DISCARO_CONVERT;
    auto run = [&](const std::string& args) {
        return TestSupport::Output("'" + tool + "' " + args + " 2>&1; echo status $?");
    };
    const std::string help = run("--help");
    EXPECT_NE(help.find("5 MPEG-2 program stream"), std::string::npos) << help;
    EXPECT_NE(help.find("status 0"), std::string::npos) << help;
    for (const char* wrong : {"", "--video-in", "--bogus x 5", "--video-in x five", "--video-in x 5 --video y 7"}) {
        const std::string out = run(wrong);
        EXPECT_NE(out.find("usage: discaro-convert"), std::string::npos) << wrong << ": " << out;
        EXPECT_NE(out.find("status 2"), std::string::npos) << wrong << ": " << out;
    }

    // A one-second DVD program stream, then copies of it: whole, cut inside
    // its last pack, empty and garbage.
    const std::string ps = dir / "whole.vob";
    ASSERT_EQ(0,
              TestSupport::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=1 "
                               "-f lavfi -i sine=d=1:sample_rate=48000 -c:v mpeg2video -b:v 4M -c:a ac3 "
                               "-f dvd '" +
                               ps + "'"));
    const std::string whole = TestSupport::ReadFile(ps);
    ASSERT_GT(whole.size(), 4096u);
    TestSupport::WriteFile(dir / "cut.vob", whole.substr(0, whole.size() - 1000));
    TestSupport::WriteFile(dir / "empty.vob", "");
    TestSupport::WriteFile(dir / "garbage.vob", std::string(300000, '\x5A'));
    const struct Case {
        const char* input;
        const char* status;
        const char* says; // on standard error
        bool output; // an output file is left
    } cases[] = {
        {"missing.vob", "status 2", "missing.vob", false},
        {"empty.vob", "status 1", "empty.vob", false},
        {"garbage.vob", "status 1", "garbage.vob", false},
        {"cut.vob", "status 3", "cut.vob is cut short", true},
        {"whole.vob", "status 0", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string out = dir / ("out-" + std::string(c.input) + ".m2v");
        const std::string said = run("--video-in '" + (dir / c.input) + "' 5 --video '" + out + "' 7 0");
        EXPECT_NE(said.find(c.status), std::string::npos) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(std::filesystem::exists(out), c.output) << said;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.vob"));
}

// The converter itself: a failed conversion removes its outputs; a program
// stream cut short finishes with error flag 2.
TEST_F(Filtrow, CutStreamsAreToldAndFailuresLeaveNothing)
{
    const std::string ps = dir / "whole.mpg";
    ASSERT_EQ(
        0, TestSupport::Run("ffmpeg -v error -y -f lavfi -i sine=d=1:sample_rate=48000 -c:a mp2 -f mpeg '" + ps + "'"));
    const std::string whole = TestSupport::ReadFile(ps);
    TestSupport::WriteFile(dir / "cut.mpg", whole.substr(0, whole.size() - 100));
    TestSupport::WriteFile(dir / "bad.mpg", std::string(10000, '\x11'));
    const struct Case {
        const char* input;
        int code, error;
        bool output;
    } cases[] = {{"whole.mpg", 1, 0, true}, {"cut.mpg", 1, 2, true}, {"bad.mpg", 3, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string out = dir / (std::string(c.input) + ".pcm");
        ILFiltrow* f = CreateFiltrow();
        ASSERT_TRUE(f->SetInputAudioFile(LFile::Existing(LString(Utf8ToUtf16(dir / c.input))), 7));
        ASSERT_TRUE(f->SetOutputAudioFile(FileAt(out), 1, 0));
        const auto notices = Run(f);
        EXPECT_EQ(Final(notices).code, c.code);
        EXPECT_EQ(Final(notices).error, c.error);
        EXPECT_EQ(std::filesystem::exists(out), c.output);
    }
}

// The nice value of each of this process's threads but the main one.
std::vector<std::pair<pid_t, int>> ThreadNices()
{
    std::vector<std::pair<pid_t, int>> nices;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const pid_t tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
        if (tid == ::getpid()) continue;
        const std::string stat = TestSupport::ReadFile((task.path() / "stat").string());
        // Fields after the name: state is the third, nice the nineteenth.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 19 && fields >> field; ++i) { }
        nices.emplace_back(tid, std::stoi(field));
    }
    return nices;
}

// The converter's own thread works at the lowest priority; the threads of
// its graph (splitter, decoder, encoders) keep the process's, so that a
// loaded machine does not give them a tenth of a processor.
TEST_F(Filtrow, OnlyTheConvertersOwnThreadIsLowered)
{
    const std::string ps = dir / "movie.mpg";
    ASSERT_EQ(0, TestSupport::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=352x240:rate=30000/1001:d=4 -f lavfi "
                                  "-i sine=d=4:sample_rate=48000 -c:v mpeg2video -c:a ac3 -ac 2 -f dvd '" +
                                  ps + "'"));
    class Watcher final : public SKObserver {
    public:
        void update(SKObservable*, void* argument) override
        {
            const auto* r = dynamic_cast<const LFiltrowResult*>(static_cast<LCommandResult*>(argument));
            if (!r || r->m_resultCode != 0 || seen) return;
            seen = true;
            self = static_cast<pid_t>(::gettid());
            nices = ThreadNices();
        }
        bool seen = false;
        pid_t self = 0;
        std::vector<std::pair<pid_t, int>> nices;
    } watcher;
    ILFiltrow* f = CreateFiltrow();
    ASSERT_TRUE(f->SetInputVideoFile(LFile::Existing(LString(Utf8ToUtf16(ps))), 5));
    ASSERT_TRUE(f->SetOutputVideoFile(FileAt(dir / "v.m2v"), 7, 8000000));
    ASSERT_TRUE(f->SetOutputAudioFile(FileAt(dir / "a.ac3"), 2, 192000));
    f->AddObserver(&watcher);
    ASSERT_TRUE(f->Start());
    f->Join(0);
    ASSERT_TRUE(watcher.seen) << "no progress was reported while the graph ran";
    errno = 0;
    const int base = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    int others = 0;
    for (const auto& [tid, nice] : watcher.nices) {
        if (tid == watcher.self) {
            EXPECT_GE(nice, std::min(base + 10, 19)) << "the converter's own thread";
            continue;
        }
        ++others;
        EXPECT_EQ(nice, base) << "thread " << tid;
    }
    EXPECT_GE(others, 3) << "the graph's threads were running";
}

} // namespace

// Where the prepacker's server is registered, the video copied out of a
// program stream and the AC-3 encoded from its sound are indexed as they are
// written: the very files the prepacker writes for the finished streams, so
// that it takes them for analysed; so too where the sound starts late or
// stops for a while. Without the server the conversion is the same and
// leaves no index; a conversion stopped or failing leaves none either.
TEST_F(Filtrow, TheStreamsWrittenOutOfAProgramStreamAreIndexedAsTheyAreWrittenWhereTheAnalysisIsRegistered)
{
    // Settings stores of this test's own, the server registered into them
    // half way.
    ASSERT_EQ(::setenv("DISCARO_REGISTRY_USER", (dir / "user.sqlite").c_str(), 1), 0);
    ASSERT_EQ(::setenv("DISCARO_REGISTRY_MACHINE", (dir / "machine.sqlite").c_str(), 1), 0);
    const std::string video = "-f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=2 ";
    const std::string coding = "-c:v mpeg2video -aspect 4:3 -b:v 6M -c:a ac3 -f dvd '";
    const struct Source {
        const char* name;
        std::string sound;
    } sources[] = {
        {"movie.vob", "-f lavfi -i sine=d=2:sample_rate=48000 "},
        {"late.vob", "-itsoffset 0.7 -f lavfi -i sine=d=1.3:sample_rate=48000 "},
        {"gap.vob", "-f lavfi -i sine=d=2:sample_rate=48000 -af aselect='not(between(t\\,0.6\\,1.1))' "},
    };
    for (const Source& source : sources)
        ASSERT_EQ(0, TestSupport::Run("ffmpeg -v error -y " + video + source.sound + coding + (dir / source.name) +
                                      "'"))
            << source.name;
    const std::string ps = dir / "movie.vob";
    // The index files the prepacker names beside each stream.
    const std::vector<std::string> streams = {"title.m2v", "title.ac3"};
    auto index = [](const std::string& folder, const std::string& stream) {
        return folder + "/" + stream.substr(0, 5) + stream.substr(6) + ".ipf";
    };
    auto plan = [](const std::string& folder, const std::string& stream) {
        return folder + "/" + stream.substr(0, 5) + stream.substr(6) + ".pvf";
    };
    enum class Ending { Whole, Stopped, WriteFails };
    auto convert = [&](const std::string& input, const std::string& folder, Ending ending) {
        std::filesystem::create_directories(folder);
        ILFiltrow* f = CreateFiltrow();
        EXPECT_TRUE(f->SetInputVideoFile(LFile::Existing(LString(Utf8ToUtf16(input))), 5));
        EXPECT_TRUE(f->SetOutputVideoFile(FileAt(folder + "/title.m2v"), 7, 0));
        EXPECT_TRUE(f->SetOutputAudioFile(FileAt(folder + "/title.ac3"), 2, 192000));
        // Stopped as soon as the graph runs, with the video under way.
        struct Stopper final : SKObserver {
            ILFiltrow* converter = nullptr;
            void update(SKObservable*, void*) override { converter->Abort(); }
        } stopper;
        stopper.converter = f;
        if (ending == Ending::Stopped) f->AddObserver(&stopper);
        // The video's writes fail past a few kilobytes as on a full disk.
        struct rlimit saved { };
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        if (ending == Ending::WriteFails) {
            struct rlimit limit = saved;
            limit.rlim_cur = 40000;
            EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        const auto notices = Run(f);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        return Final(notices).code;
    };

    const std::string bare = dir / "bare";
    ASSERT_EQ(convert(ps, bare, Ending::Whole), 1);
    for (const std::string& stream : streams) {
        EXPECT_TRUE(std::filesystem::exists(bare + "/" + stream));
        EXPECT_FALSE(std::filesystem::exists(index(bare, stream)));
        EXPECT_FALSE(std::filesystem::exists(plan(bare, stream)));
    }

    ASSERT_EQ(TestSupport::Run("'" + std::string(DISCARO_REGSVR) + "' '" + std::string(DISCARO_PREPACK_MODULE) +
                               "' >/dev/null"),
              0);
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        const std::string indexed = dir / (std::string("indexed-") + source.name);
        ASSERT_EQ(convert(dir / source.name, indexed, Ending::Whole), 1);
        for (const std::string& stream : streams) {
            SCOPED_TRACE(stream);
            // The same stream as without the index.
            if (source.name == ps.substr(ps.rfind('/') + 1)) {
                EXPECT_TRUE(TestSupport::ReadFile(indexed + "/" + stream) == TestSupport::ReadFile(bare + "/" + stream));
            }
            const std::string written = TestSupport::ReadFile(index(indexed, stream));
            const std::string writtenPlan = TestSupport::ReadFile(plan(indexed, stream));
            ASSERT_FALSE(written.empty());
            ASSERT_FALSE(writtenPlan.empty());
            // The prepacker's own analysis of the finished stream, in its place.
            std::filesystem::remove(index(indexed, stream));
            std::filesystem::remove(plan(indexed, stream));
            ASSERT_EQ(TestSupport::Run("'" + std::string(DISCARO_PREPACK_TOOL) + "' '" + indexed + "/" + stream +
                                       "' >/dev/null"),
                      0);
            EXPECT_TRUE(TestSupport::ReadFile(index(indexed, stream)) == written);
            EXPECT_TRUE(TestSupport::ReadFile(plan(indexed, stream)) == writtenPlan);
        }
    }
    // The sound that starts late and the one with a gap are streams of their
    // own, not the whole one's again.
    const std::string whole = TestSupport::ReadFile(dir / "indexed-movie.vob/title.ac3");
    EXPECT_FALSE(TestSupport::ReadFile(dir / "indexed-late.vob/title.ac3") == whole);
    EXPECT_FALSE(TestSupport::ReadFile(dir / "indexed-gap.vob/title.ac3") == whole);

    for (const Ending ending : {Ending::Stopped, Ending::WriteFails}) {
        const std::string folder = dir / (ending == Ending::Stopped ? "stopped" : "failed");
        EXPECT_EQ(convert(ps, folder, ending), ending == Ending::Stopped ? 2 : 3);
        // Nothing is left, the temporary files of an index included.
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << folder;
    }
    ::unsetenv("DISCARO_REGISTRY_USER");
    ::unsetenv("DISCARO_REGISTRY_MACHINE");
}
