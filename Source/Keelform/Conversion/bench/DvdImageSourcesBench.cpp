// How fast the DVD image sources of a story board are made, against ffmpeg
// making the same streams in the same run and with the same parallelism:
// three 60 s MPEG-2 program streams (720 x 480, 8 Mbit/s, LPCM) with their
// raw PCM sound, a cut rate of 5 Mbit/s, an AC-3 disc; Prepare, Start and
// End of the creator against three ffmpeg processes at once, each making
// the video (-c:v mpeg2video -b:v 5M -maxrate 9.8M -bufsize 1835k -g 18)
// and the audio (-c:a ac3 -b:a 384k), with the transcoder's DVD settings
// (interlaced, bottom field first, closed GOPs, two B pictures, MP@ML).
// Target: wall-time ratio 1.5 or less.
// Each step kind's share of the steps' summed time is printed.
//   discaro-dvd-image-sources-bench [--emit DIR] [benchmark options]
// --emit DIR writes one movie's .m2v and .ac3 into DIR and exits.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/testing/InterruptCleanup.h"
#include "Churnwell/ILFileChurnwellManager.h"
#include "Keelform/Conversion/ConverterFactories.h"
#include "Keelform/Conversion/ImageSourceTasksInternal.h"
#include "Keelform/Conversion/ImageSourcesCreatorInternal.h"
#include "Keelform/GlyphCut.h"
#include "Keelform/GlyphCutList.h"
#include "Keelform/GlyphFactory.h"
#include "Keelform/GlyphMovie.h"
#include "Keelform/NullDvdStructManager.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"
#include "VarnisKit/LMovieFormat.h"
#include "Base/testing/BenchProgram.h"

extern char** environ;

using namespace Varnis;
namespace fs = std::filesystem;

namespace {

constexpr int CLIPS = 3;
constexpr int SECONDS = 60;
constexpr std::uint32_t CUT_RATE = 5000000;

std::string g_folder;
std::map<std::string, double> g_seconds;

bool shell(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

pid_t spawn(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string clip(int i, const char* extension)
{
    return g_folder + "/clip" + std::to_string(i) + "." + extension;
}

// Clips a camcorder could have made for a DVD: with LPCM beside it the
// video's declared peak stays within 9 Mbit/s (a higher one with LPCM's
// 1.536 Mbit/s cannot fit the disc's 10.08 Mbit/s, and the clip check
// refuses it).
bool makeClips()
{
    for (int i = 0; i < CLIPS; ++i) {
        const std::string ff = "ffmpeg -v error -nostdin -y ";
        if (!shell(ff + "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i sine=frequency=" +
                   std::to_string(300 + 100 * i) + ":sample_rate=48000 -t " + std::to_string(SECONDS) +
                   " -ac 2 -vf noise=alls=5:allf=t -c:v mpeg2video -aspect 4:3 -b:v 8M -maxrate 9M "
                   "-bufsize 1835k -g 15 -c:a pcm_dvd -f dvd " +
                   clip(i, "mpg")) ||
            !shell(ff + "-i " + clip(i, "mpg") + " -vn -f s16be " + clip(i, "pcm")))
            return false;
    }
    return true;
}

// Which step a processor task is, for the shares.
std::string stepName(ILFileConversionTask* task)
{
    if (dynamic_cast<TranscodeMpegTask*>(task)) return "transcode";
    if (dynamic_cast<ConvertPCMtoAC3*>(task)) return "ac3";
    if (dynamic_cast<ConvertMediaTask*>(task)) return "demultiplex";
    if (dynamic_cast<PrepackTask*>(task)) return "prepack";
    if (dynamic_cast<SplitMediaTask*>(task)) return "split";
    if (dynamic_cast<SeparateSoundTrackTask*>(task)) return "separate";
    return "other";
}

struct Shares : SKObserver {
    std::mutex lock;
    std::map<ILFileConversionTask*, std::chrono::steady_clock::time_point> started;
    std::map<std::string, double> seconds;
    void update(SKObservable*, void* argument) override
    {
        const auto* r = dynamic_cast<const LFileChurnwellResult*>(static_cast<LCommandResult*>(argument));
        if (!r || !r->m_task) return;
        std::lock_guard<std::mutex> hold(lock);
        const auto now = std::chrono::steady_clock::now();
        if (r->m_type == 0) started[r->m_task] = now;
        if (r->m_type >= 2 && r->m_type <= 4 && started.count(r->m_task))
            seconds[stepName(r->m_task)] += std::chrono::duration<double>(now - started[r->m_task]).count();
    }
};
Shares g_shares;

ILFileChurnwellManager* watchedProcessor(unsigned threads)
{
    ILFileChurnwellManager* manager = CreateChurnwellManager(threads);
    if (manager) manager->AddObserver(&g_shares);
    return manager;
}

std::unique_ptr<GlyphCutList> storyBoard(int clips)
{
    std::unique_ptr<GlyphCutList> board(CreateGlyphCutList());
    LMovieFormat format;
    format.compressedAudio = 1;
    board->SetMovieFormat(format);
    for (int i = 0; i < clips; ++i) {
        const LFile video(LString(Utf8ToUtf16(clip(i, "mpg"))));
        const LFile sound(LString(Utf8ToUtf16(clip(i, "pcm"))));
        // Checked as a clip the user adds is: it must be able to go onto a DVD.
        GlyphVideo* checked = CreateGlyphVideo(video, 0, SECONDS * 1000, 1);
        if (!checked) return nullptr;
        auto* movie = new GlyphMovie(CreateGlyphAudio(sound), checked, 0);
        auto cut = std::make_unique<GlyphCut>();
        cut->AddMovie(movie);
        cut->SetValue(static_cast<std::int32_t>(CUT_RATE));
        board->AddGlyphCut(cut.release());
    }
    return board;
}

bool createSources(GlyphCutList& board)
{
    NullDvdStructManager manager;
    ImageSourcesCreator creator(manager, board);
    if (creator.Prepare() <= 0 || !creator.Start()) return false;
    creator.End();
    return true;
}

void BM_Creator(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto board = storyBoard(CLIPS);
        state.ResumeTiming();
        if (!board) {
            state.SkipWithError("the DVD clip check refuses the clips");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        if (!createSources(*board)) state.SkipWithError("the creator failed");
        g_seconds["creator"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        board->ClearDvdImageSources();
        state.ResumeTiming();
    }
}

void BM_Ffmpeg(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<pid_t> children;
        for (int i = 0; i < CLIPS; ++i)
            children.push_back(
                spawn({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", clip(i, "mpg"), "-f", "s16be", "-ar", "48000",
                       "-ac", "2", "-i", clip(i, "pcm"), "-map", "0:v", "-c:v", "mpeg2video", "-b:v", "5M", "-maxrate",
                       "9.8M", "-bufsize", "1835k", "-g", "18",
                       // The transcoder's DVD settings: interlaced,
                       // bottom field first, closed GOPs of fixed
                       // length with two B pictures, the VBV three
                       // quarters full at the start, MP@ML.
                       "-bf", "2", "-sc_threshold", "1000000000", "-rc_init_occupancy", "1376256", "-flags",
                       "+ildct+ilme+cgop", "-top", "0", "-profile:v", "4", "-level:v", "8", "-aspect", "4:3",
                       "-pix_fmt", "yuv420p", g_folder + "/ff" + std::to_string(i) + ".m2v", "-map", "1:a", "-c:a",
                       "ac3", "-b:a", "384k", g_folder + "/ff" + std::to_string(i) + ".ac3"}));
        for (pid_t child : children) {
            int status = 0;
            if (child < 0 || ::waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                state.SkipWithError("ffmpeg failed");
        }
        g_seconds["ffmpeg"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
}

BENCHMARK(BM_Creator)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Ffmpeg)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

int emit(const std::string& dir)
{
    auto board = storyBoard(1);
    if (!board) return 1;
    auto* cut = dynamic_cast<GlyphCut*>(board->GetChildGlyph(0));
    if (!createSources(*board) || !cut || !cut->GetMovie(0)->HasDvdImageSource()) return 1;
    DvdImageSource* source = cut->GetMovie(0)->GetDvdImageSource();
    fs::create_directories(dir);
    fs::copy_file(source->GetVideoFile().GetPathName().GetMBCSString(), dir + "/movie.m2v",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(source->GetAudioFile().GetPathName().GetMBCSString(), dir + "/movie.ac3",
                  fs::copy_options::overwrite_existing);
    board->ClearDvdImageSources();
    return 0;
}

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-dvd-image-sources-bench [--emit DIR] [--benchmark_...]\n";

int main(int argc, char** argv)
{
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--emit", "--benchmark_*"});
        status >= 0)
        return status;
    std::string emitDir;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--emit" && i + 1 < argc)
            emitDir = argv[++i];
        else
            rest.push_back(argv[i]);
    }
    char pattern[] = "/tmp/discaro-dvd-image-sources-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    g_folder = pattern;
    TestSupport::RemoveOnInterrupt(g_folder);
    fs::create_directories(g_folder + "/work");
    LUnique::GetInstance()->SetWorkFolder(LFolder(LString(Utf8ToUtf16(g_folder + "/work"))));
    LUnique::GetInstance()->SetVideoSystemToNTSC();
    int result = 0;
    if (!makeClips()) {
        std::fprintf(stderr, "ffmpeg could not make the clips\n");
        result = 1;
    } else if (!emitDir.empty()) {
        result = emit(emitDir);
    } else {
        ConverterFactories::SetChurnwell(&watchedProcessor);
        int n = static_cast<int>(rest.size());
        benchmark::Initialize(&n, rest.data());
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        if (g_seconds.count("creator") && g_seconds.count("ffmpeg") && g_seconds["ffmpeg"] > 0) {
            const double ratio = g_seconds["creator"] / g_seconds["ffmpeg"];
            std::printf("wall-time ratio creator/ffmpeg: %.2f (target 1.5 or less)\n", ratio);
            double total = 0;
            for (const auto& [name, seconds] : g_shares.seconds) total += seconds;
            for (const auto& [name, seconds] : g_shares.seconds)
                std::printf("  %-12s %5.1f %%\n", name.c_str(), total > 0 ? 100 * seconds / total : 0.0);
        }
    }
    std::error_code ec;
    fs::remove_all(g_folder, ec);
    return result;
}
