// How fast a 30 s NTSC motion menu is made, drawing and encoding timed
// apart: 900 frames of a menu page drawn on the menu canvas, and the same
// 900 raw BGR24 frames encoded through the encoder library, against
// `ffmpeg -threads 1` encoding them with the same codec, rate, size, aspect
// and frame rate in the same run; target ratio for encoding 1.2 or less.
//   discaro-motion-menu-bench [--emit DIR] [benchmark options]
// --emit DIR writes the menu video the motion-menu manager makes into DIR
// and exits.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Encovia/Encovia.h"
#include "Keelform/GlyphMenu.h"
#include "Keelform/NullDvdStructManager.h"
#include "Motionry/ILDvdMenuCreateManager.h"
#include "Pictorin/ILCanvas.h"
#include "Taskry/ILTaskryManager.h"
#include "Utility/LUnique.h"
#include "Utility/testing/BenchRun.h"
#include "Base/testing/BenchProgram.h"

using namespace Varnis;
using namespace BenchRun;

namespace {

// 30 s at 30000/1001 frames a second is 899.1, rounded up. The ffmpeg command in main makes the
// same number.
constexpr int kFrames = 900;
// 1036800 bytes a frame, so all 900 take 933120000 bytes of memory.
constexpr std::size_t kFrameBytes = 720 * 480 * 3;

std::string g_folder;
// Filled in main before the benchmarks run and only read afterwards.
std::vector<unsigned char> g_frames; // kFrames raw frames

// Says it moves, so the manager draws it frame by frame. Prepackaging is the worker's last call on
// a menu, made after the image is attached, so done also means that the video can be fetched. It
// is atomic because the worker sets it while emit polls it.
class BenchMenu : public GlyphMenu {
public:
    BenchMenu() : GlyphMenu(0, 0) { }
    bool IsMotionMenu() override { return true; }
    void PrepackageMenuImage() override { done.store(true); }
    std::atomic<bool> done{false};
};

// Makes the same three canvas calls for each frame as the worker does, without an encoder. Only
// the frame loop is timed, not the making of the canvas.
void BM_Draw(benchmark::State& state)
{
    double total = 0;
    BenchMenu menu;
    ILCanvas* canvas = CreateCanvas();
    canvas->Create(720, 480, 1.0f, 1.0f, -1, -1, 24);
    canvas->SetRootGlyph(&menu);
    std::vector<unsigned char> frame(kFrameBytes);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            canvas->Invalidate(nullptr);
            canvas->DrawSnapShotByFrame(i);
            canvas->CopyBits(frame.data());
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    canvas->Release();
    Record(state, "draw", total);
}

struct Feed {
    int next = 0;
    std::atomic<int> end{0};
};

// The encoder's callback: copies the next stored frame, or stores the event that ended the
// encoding for BM_Encovia to see. End events must be non-zero, as 0 means still running.
int feed(int event, void* context, unsigned char* frame, unsigned char*, unsigned char* last)
{
    auto* f = static_cast<Feed*>(context);
    if (event != ENCOVIA_EVENT_FRAME) {
        f->end.store(event);
        return 0;
    }
    std::memcpy(frame, g_frames.data() + static_cast<std::size_t>(f->next) * kFrameBytes, kFrameBytes);
    // The flag goes up together with the last frame, index 899, not in a further call.
    if (++f->next == kFrames && last) *last = 1;
    return 0;
}

// Times the encoder's whole life, from creation to Destroy, because ffmpeg's time covers its whole
// process too.
void BM_Encovia(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CEncovia* encoder = MpegVideoEncoderCreate();
        Feed f;
        // The values the worker uses for an NTSC 4:3 menu; if those change, these must follow or
        // the benchmark measures something else.
        const EncoviaParameters p{3, 7620000, 720, 480, 0, 1};
        const std::string out = g_folder + "/ours.m2v";
        if (encoder->Setup(&p, out.c_str(), feed, &f, 2) != 0 || encoder->Start() != 0) state.SkipWithError("setup");
        while (f.end.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        // Destroyed before f goes out of scope, as the encoder was given a pointer to it. Each
        // iteration has a new Feed and so begins at frame 0.
        encoder->Destroy(1);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record(state, "encode", total);
}

// The time includes starting the process and reading the raw frames from disk, whereas BM_Encovia
// takes them from memory.
void BM_Ffmpeg(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Shell("ffmpeg -nostdin -y -loglevel error -threads 1 -f rawvideo -pix_fmt bgr24 -s 720x480 -r 30000/1001 -i '" +
              g_folder + "/frames.raw' -c:v mpeg2video -b:v 7620000 -aspect 4:3 -f mpeg2video '" + g_folder +
              "/ffmpeg.m2v'");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record(state, "ffmpeg", total);
}

int emit(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    std::unique_ptr<ILTaskryManager> taskry(CreateTaskryManager());
    NullDvdStructManager structure;
    std::unique_ptr<ILDvdMenuCreateManager> manager(CreateDvdMenuCreateManager(*taskry, structure));
    BenchMenu menu;
    manager->CreateDvdMenu(&menu, 30000);
    while (!menu.done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Ends the worker while the menu still exists: menu is declared after manager and so is
    // destroyed before it. The video is already attached by now, so the cancel does not drop it.
    manager->CancelCreateDvdMenu();
    std::filesystem::copy_file(menu.GetMenuImageFile().GetPathName().GetMBCSString(), folder + "/motion-menu.m2v",
                               std::filesystem::copy_options::overwrite_existing);
    return 0;
}

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-motion-menu-bench [--emit DIR] [--benchmark_...]\n";

int main(int argc, char** argv)
{
    // A status of 0 or more ends the program with that status; a negative one means go on.
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--emit", "--benchmark_*"});
        status >= 0)
        return status;
    Arguments arguments = ParseArguments(argc, argv);
    g_folder = MakeFolder("motion-menu");
    if (g_folder.empty()) return 1;

    int result = 0;
    if (!arguments.emitFolder.empty()) {
        result = emit(arguments.emitFolder);
    } else if (!Shell("ffmpeg -nostdin -y -loglevel error -f lavfi -i \"testsrc2=size=720x480:rate=30000/1001\" "
                      "-frames:v 900 -pix_fmt bgr24 -f rawvideo '" +
                      g_folder + "/frames.raw'")) {
        std::fprintf(stderr, "ffmpeg failed to make the frames\n");
        result = 1;
    } else {
        std::ifstream in(g_folder + "/frames.raw", std::ios::binary);
        g_frames.resize(kFrameBytes * kFrames);
        in.read(reinterpret_cast<char*>(g_frames.data()), static_cast<std::streamsize>(g_frames.size()));
        benchmark::RegisterBenchmark("BM_Draw", BM_Draw)->Iterations(2)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_Encovia", BM_Encovia)->Iterations(2)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_Ffmpeg", BM_Ffmpeg)->Iterations(2)->Unit(benchmark::kMillisecond);
        RunBenchmarks(arguments);
        auto& seconds = Seconds();
        // There is no ratio without a time for ffmpeg, as when its benchmark was filtered out.
        if (seconds["ffmpeg"] > 0) {
            // 11 s against ffmpeg's 10 s is 1.1 and meets the target; 13 s is 1.3 and prints
            // MISSED. A miss does not change the exit status.
            const double r = seconds["encode"] / seconds["ffmpeg"];
            std::printf("motion-menu encoding ratio %.3f (target 1.2 or less)%s; drawing %.3f s\n", r,
                        r <= 1.2 ? "" : "  MISSED", seconds["draw"]);
        }
    }
    // Reached after the emit, the failure and the benchmark path alike, so the large raw file
    // never stays behind on a normal return.
    std::filesystem::remove_all(g_folder);
    return result;
}
