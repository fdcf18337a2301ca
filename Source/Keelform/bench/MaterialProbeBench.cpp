// How fast the materials measure files and make thumbnails, against the
// outside tools doing the same in the same run:
//   probe:     200 files (MPEG-1 and MPEG-2 program streams, DV, WAV, MP3,
//              AC-3) through a fresh cache, against `ffprobe -show_format
//              -show_streams` on each; target ratio 0.5 or less;
//   snapshot:  80 x 60 snapshots of frame 100 against `ffmpeg -ss ...
//              -frames:v 1 -s 80x60`; target 0.5 or less;
//   big:       a 2 GiB program stream (made by repeating a short one, only
//              with --big) against `ffprobe -show_format`; target 1 or less.
// Files are made once by ffmpeg and sox in a temporary folder.
//   discaro-material-probe [--big] [--emit DIR] [benchmark options]
// --emit DIR writes one 80 x 60 snapshot BMP per video kind into DIR and exits.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ImageToolkit/TImage.h"
#include "ImageToolkit/TImageBmp.h"
#include "Base/testing/InterruptCleanup.h"
#include "Keelform/Material.h"
#include "Keelform/MaterialStocker.h"
#include "Keelform/MaterialStore.h"
#include "QltMediaObject/IQltMediaObject.h"

extern "C" {
#include <libavutil/log.h>
#include "Base/testing/BenchProgram.h"
}

// POSIX leaves it to the program to declare this; run() passes it on so that the tools started
// there see the same environment, PATH included.
extern char** environ;

using namespace Varnis;

namespace {

std::string g_folder;
std::vector<std::string> g_probeFiles;
// Written by record() and read by the ratio step in main; a name that is missing means that
// benchmark did not run or failed, and its ratio is then left out.
std::map<std::string, double> g_seconds; // per benchmark, per iteration

// These are the names makeMedia writes under, and their suffixes are what isVideo tests, so a
// change here must be made there too. makeProbeFiles also counts on there being six.
const char* const KINDS[] = {"mpeg1.mpg", "mpeg2.mpg", "dv.dv", "wav.wav", "mp3.mp3", "ac3.ac3"};
const char* const SNAPSHOT_KINDS[] = {"mpeg1.mpg", "mpeg2.mpg", "dv.dv"};

// Goes through a shell because the callers' command lines rely on its quoting. The output is
// discarded, so a failing tool shows only as false.
bool shell(const std::string& command)
{
    return TestSupport::RunCommand(command + " >/dev/null 2>&1") == 0;
}

// Runs a program with its arguments, output discarded; no shell.
int run(const std::vector<std::string>& arguments)
{
    // The pointers borrow the strings of `arguments`, which outlive the spawn. posix_spawnp wants
    // non-const pointers, hence the cast, and a null pointer to end the list.
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 are redirected in the child alone; this process keeps its own output for
    // the results.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Looks the program up in PATH and returns an error number rather than setting errno. On
    // anything but 0 there is no child to wait for.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

LFile fileOf(const std::string& path)
{
    // Widens each byte to one UTF-16 unit, which equals a conversion from UTF-8 as long as the
    // path is ASCII.
    return LFile(LString(std::u16string(path.begin(), path.end())));
}

// Goes by the suffix alone. It holds for the probe copies too, because makeProbeFiles puts the
// kind at the end of the name, as in "probe7-mpeg2.mpg".
bool isVideo(const std::string& path)
{
    return path.ends_with(".mpg") || path.ends_with(".dv");
}

bool makeMedia()
{
    // Five seconds give about 150 frames at 30000/1001 and 125 at 25 per second, so frame 100,
    // which the snapshots ask for, exists in each video kind. A shorter duration must keep that
    // true.
    const std::string ramp = "-f lavfi -i \"testsrc=size=720x480:rate=30000/1001:duration=5\"";
    const std::string pal = "-f lavfi -i \"testsrc=size=720x576:rate=25:duration=5\"";
    const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=5";
    const std::string ff = "ffmpeg -nostdin -y -loglevel error ";
    const std::string d = g_folder + "/";
    // The chain stops at the first command that fails, and main then measures nothing.
    return shell(
               ff + "-f lavfi -i \"testsrc=size=352x240:rate=30000/1001:duration=5\" " +
               "-f lavfi -i sine=sample_rate=44100:duration=5 -c:v mpeg1video -b:v 1150k -c:a mp2 -ar 44100 -f mpeg '" +
               d + "mpeg1.mpg'") &&
        shell(ff + ramp + " " + tone + " -c:v mpeg2video -b:v 6M -c:a ac3 -f vob '" + d + "mpeg2.mpg'") &&
        shell(ff + pal + " " + tone + " -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ac 2 -f dv '" + d + "dv.dv'") &&
        shell("sox -n -r 48000 -c 2 -b 16 '" + d + "wav.wav' synth 5 sine 440") &&
        shell(ff + tone + " -c:a libmp3lame -b:a 192k -f mp3 '" + d + "mp3.mp3'") &&
        shell(ff + tone + " -c:a ac3 -b:a 448k -f ac3 '" + d + "ac3.ac3'");
}

void makeProbeFiles()
{
    // The kinds take turns: 200 is 33 rounds of six and two more, so there are 34 files of each
    // MPEG kind and 33 of each other, 101 of them video.
    for (int i = 0; i < 200; ++i) {
        const std::string kind = KINDS[i % 6];
        const std::string copy = g_folder + "/probe" + std::to_string(i) + "-" + kind;
        std::filesystem::copy_file(g_folder + "/" + kind, copy, std::filesystem::copy_options::overwrite_existing);
        g_probeFiles.push_back(copy);
    }
}

// Turns the sum over all iterations into a mean: 1.5 s over 3 iterations is kept as 0.5. A later
// call with the same name replaces the figure.
void record(benchmark::State& state, const std::string& name, double seconds)
{
    g_seconds[name] = seconds / static_cast<double>(state.iterations());
}

void BM_MaterialProbe(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        // Wall time, taken the same way on both sides: the outside tools work in child processes,
        // whose effort would not show in this process's own CPU time.
        const auto start = std::chrono::steady_clock::now();
        MaterialStore store; // fresh: every file is analysed
        MaterialStocker::SetCache(&store);
        MaterialStocker::Clear();
        std::vector<Material*> held;
        for (const std::string& path : g_probeFiles) {
            const LFile file = fileOf(path);
            // Every file is asked for its audio and the video kinds for their video as well, which
            // makes 301 requests per iteration. A null answer is passed over.
            if (MaterialAudio* audio = MaterialStocker::GetMaterialAudio(file)) held.push_back(audio);
            if (isVideo(path)) {
                try {
                    if (MaterialVideo* video = MaterialStocker::GetMaterialVideo(file, 2, 2, 0)) held.push_back(video);
                } catch (const std::exception& e) {
                    // This only marks the run as failed and does not leave the loop, so the
                    // remaining files are still looked at and the held materials still released.
                    state.SkipWithError(e.what());
                }
            }
        }
        for (Material* m : held) m->Release();
        // The store is local to the iteration, so the stocker must let go of its address before it
        // is destroyed.
        MaterialStocker::SetCache(nullptr);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    record(state, "probe", total);
}

void BM_FfprobeProbe(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // One process per file, one after the other, so the cost of starting ffprobe 200 times is
        // part of the reference figure.
        for (const std::string& path : g_probeFiles)
            run({"ffprobe", "-v", "error", "-show_format", "-show_streams", path});
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    record(state, "ffprobe", total);
}

// Returns null when the material cannot be had. Otherwise the caller owns the image, which is used
// after the video has been released: BM_Snapshot deletes it, emit keeps it in a unique_ptr.
TImage* snapshot(const std::string& path, std::uint32_t frame)
{
    MaterialStocker::Clear();
    MaterialVideo* video = nullptr;
    try {
        video = MaterialStocker::GetMaterialVideo(fileOf(path), 2, 2, 0);
    } catch (const std::exception&) {
        return nullptr;
    }
    if (!video) return nullptr;
    TImage* image = video->GetSnapshotImage(frame, 80, 60);
    video->Release();
    return image;
}

void BM_Snapshot(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const char* kind : SNAPSHOT_KINDS) delete snapshot(g_folder + "/" + kind, 100);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    record(state, "snapshot", total);
}

void BM_FfmpegSnapshot(benchmark::State& state)
{
    double total = 0;
    const std::string out = g_folder + "/ffmpeg-snapshot.bmp";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The DV file runs at 25 frames per second, so frame 100 is at 100 / 25 = 4.0 s; the MPEG
        // files run at 30000/1001, which puts it at 100 * 1001 / 30000 = 3.3367 s.
        for (const char* kind : SNAPSHOT_KINDS) {
            // Frame 100 at the file's own rate.
            const std::string at = std::string(kind) == "dv.dv" ? "4.0" : "3.3367";
            run({"ffmpeg", "-nostdin", "-y", "-v", "error", "-ss", at, "-i", g_folder + "/" + kind, "-frames:v", "1",
                 "-s", "80x60", out});
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    record(state, "ffmpeg-snapshot", total);
}

// Empty until makeBig sets it; the two benchmarks that read it are registered only after makeBig
// has succeeded.
std::string g_big;

void BM_BigProgramStream(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        MaterialStocker::Clear();
        MaterialStore store;
        MaterialStocker::SetCache(&store);
        try {
            if (MaterialVideo* video = MaterialStocker::GetMaterialVideo(fileOf(g_big), 2, 2, 0)) video->Release();
        } catch (const std::exception& e) {
            // After a failure the file is opened once more, directly as a media object, only to
            // add that call's code to the error message.
            IQltMediaObject* media = nullptr;
            const std::u16string wide(g_big.begin(), g_big.end());
            const std::uint32_t code = QltCreateMediaObjectW(wide.c_str(), &media);
            if (media) media->Release();
            state.SkipWithError((std::string(e.what()) + ": media-object code " + std::to_string(code)).c_str());
        }
        MaterialStocker::SetCache(nullptr);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // A failed run leaves no "big" entry, so main prints no ratio from a time that measured only
    // the failure.
    if (!state.error_occurred()) record(state, "big", total);
}

void BM_FfprobeBig(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run({"ffprobe", "-v", "error", "-show_format", g_big});
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    record(state, "ffprobe-big", total);
}

bool makeBig()
{
    // A short MPEG-2 program stream repeated to 2 GiB.
    const std::string piece = g_folder + "/piece.mpg";
    if (!shell("ffmpeg -nostdin -y -loglevel error -f lavfi -i \"testsrc=size=720x480:rate=30000/1001:duration=20\" "
               "-c:v mpeg2video -b:v 8M -f vob '" +
               piece + "'"))
        return false;
    g_big = g_folder + "/big.mpg";
    std::ifstream in(piece, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // An empty piece would never advance `written`, and the loop below would not end.
    if (bytes.empty()) return false;
    std::ofstream out(g_big, std::ios::binary | std::ios::trunc);
    // Whole pieces are written until 2 GiB is reached or passed: a piece of 20,000,000 bytes would
    // go out 108 times. A failed write ends the loop early through `out`.
    for (std::uint64_t written = 0; written < (2ull << 30) && out; written += bytes.size())
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A kind that fails is reported and counted but does not stop the others; the exit status is 0
// only when every picture was written.
int emit(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    int failures = 0;
    for (const char* kind : SNAPSHOT_KINDS) {
        std::unique_ptr<TImage> image(snapshot(g_folder + "/" + kind, 100));
        // Cuts the name at its first dot, so "mpeg1.mpg" becomes "mpeg1.bmp".
        const std::string out = folder + "/" + std::string(kind).substr(0, std::string(kind).find('.')) + ".bmp";
        TImageBmp writer;
        if (!image || FAILED(writer.Save(*image, out.c_str()))) {
            std::fprintf(stderr, "no snapshot of %s\n", kind);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

// The fixed counts keep the library from calling a function again and again to find a count of its
// own, which would start the slow outside tools many more times.
BENCHMARK(BM_MaterialProbe)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfprobeProbe)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Snapshot)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegSnapshot)->Iterations(3)->Unit(benchmark::kMillisecond);

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-material-probe-bench [--emit DIR] [--big] [--benchmark_...]\n";

int main(int argc, char** argv)
{
    // A status of 0 or more means the program is to end with it; a negative one lets it go on.
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--emit", "--big", "--benchmark_*"});
        status >= 0)
        return status;
    av_log_set_level(AV_LOG_QUIET);
    std::string emitFolder;
    bool big = false;
    // Collects what is left for the benchmark library, which expects the program name first;
    // --emit and --big are taken out here.
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--emit") == 0 && i + 1 < argc)
            emitFolder = argv[++i];
        else if (std::strcmp(argv[i], "--big") == 0)
            big = true;
        else
            rest.push_back(argv[i]);
    }
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, so the string must be
    // writable and afterwards holds the real folder name.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/discaro-material-probe-XXXXXX";
    if (!::mkdtemp(templ.data())) return 1;
    TestSupport::RemoveOnInterrupt(templ);
    g_folder = templ;
    // From here on a failure sets `result` instead of returning, so that control still reaches the
    // removal of the folder at the end.
    int result = 0;
    if (!makeMedia()) {
        std::fprintf(stderr, "ffmpeg or sox failed to make the media\n");
        result = 1;
    } else if (!emitFolder.empty()) {
        result = emit(emitFolder);
    } else {
        makeProbeFiles();
        // When the big file cannot be made, its two benchmarks are not registered and the others
        // run as usual. Registering has to come before RunSpecifiedBenchmarks.
        if (big && makeBig()) {
            benchmark::RegisterBenchmark("BM_BigProgramStream", BM_BigProgramStream)
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("BM_FfprobeBig", BM_FfprobeBig)->Iterations(3)->Unit(benchmark::kMillisecond);
        }
        int count = static_cast<int>(rest.size());
        benchmark::Initialize(&count, rest.data());
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        auto ratio = [](const char* ours, const char* theirs, double target) {
            // Looks with count first because operator[] would insert a missing name as 0. A filter
            // on the command line can leave either side out, and then nothing is printed.
            if (!g_seconds.count(ours) || !g_seconds.count(theirs) || g_seconds[theirs] <= 0) return;
            // For example 1.2 s against 4.0 s gives 0.300, within a target of 0.5. A missed target
            // is only printed; the exit status stays as it was.
            const double r = g_seconds[ours] / g_seconds[theirs];
            std::printf("%-10s ratio %.3f (target %.1f or less)%s\n", ours, r, target, r <= target ? "" : "  MISSED");
        };
        ratio("probe", "ffprobe", 0.5);
        ratio("snapshot", "ffmpeg-snapshot", 0.5);
        ratio("big", "ffprobe-big", 1.0);
    }
    std::filesystem::remove_all(g_folder);
    return result;
}
