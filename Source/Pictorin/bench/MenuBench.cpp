// discaro-menu-bench [--emit DIR]: 300 motion-menu frames of the driver's
// menu (its video drawn as a still), each invalidated, drawn by frame and
// copied out, on one thread; then the same layout as an ffmpeg graph
// (pictures overlaid on the background colour, the texts by drawtext) to
// /dev/null with one thread. Prints both frame rates, by the clock and by
// processor time (user + system; what counts on a busy machine); fails when
// ours by processor time is below half of ffmpeg's. --emit keeps the inputs,
// the last frame and the figures in DIR.
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ImageToolkit/TImage.h"
#include "ImageToolkit/TImageBmp.h"
#include "Pictorin/ILCanvas.h"
#include "Pictorin/testing/MenuGlyphs.h"
#include "Utility/LFile.h"
#include "Utility/LString.h"
#include "Base/testing/BenchProgram.h"

namespace {

constexpr int kFrames = 300;

double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// User and system time of this process or of its waited-for children.
double processorSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    auto toSeconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

void save(TImage* picture, const std::string& path)
{
    picture->SaveTo(new TImageBmp, path.c_str(), true);
    delete picture;
}

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-menu-bench [--emit DIR]\n";

int main(int argc, char** argv)
{
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--emit"}); status >= 0) return status;
    std::string emit;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--emit") == 0 && i + 1 < argc)
            emit = argv[++i];
        else {
            std::fprintf(stderr, "usage: discaro-menu-bench [--emit DIR]\n");
            return 2;
        }
    }
    std::filesystem::path dir =
        emit.empty() ? std::filesystem::temp_directory_path() / "discaro-menu-bench" : std::filesystem::path(emit);
    std::filesystem::create_directories(dir);

    auto root = Varnis::Testing::MakeDriverMenu(dir.string());
    Varnis::ILCanvas* canvas = Varnis::CreateCanvas();
    if (!canvas || !canvas->Create(720, 480, 1.0f, 1.0f, -1, -1, 24)) return 1;
    canvas->SetRootGlyph(root.get());
    std::vector<unsigned char> pixels(static_cast<std::size_t>(canvas->GetImage()->GetStride()) * 480);
    auto start = std::chrono::steady_clock::now();
    double cpuStart = processorSeconds(RUSAGE_SELF);
    for (int n = 0; n < kFrames; ++n) {
        canvas->Invalidate(nullptr);
        // Frame 0 throughout: the video shows one picture, as a still.
        canvas->DrawSnapShotByFrame(0);
        canvas->CopyBits(pixels.data());
    }
    double ours = seconds(start);
    double oursCpu = processorSeconds(RUSAGE_SELF) - cpuStart;
    canvas->SaveImage(Varnis::LString(Varnis::Utf8ToUtf16((dir / "canvas-last.bmp").string())));
    canvas->Release();

    // The same layout for ffmpeg: the video's picture and the still as
    // files, looped once decoded.
    save(Varnis::Testing::MakeBars(200, 150, 10), (dir / "video.bmp").string());
    const std::string font = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
    std::string graph = "[1]loop=loop=-1:size=1[v];[2]loop=loop=-1:size=1[s];"
                        "[0][v]overlay=50:155[a];[a][s]overlay=280:170[b];"
                        "[b]drawtext=fontfile=" +
        font +
        ":text='Summer Holidays':fontsize=72:fontcolor=white:borderw=4:bordercolor=white:"
        "shadowx=3:shadowy=3:shadowcolor=0x1E1E3C:x=100:y=40,"
        "drawtext=fontfile=" +
        font +
        ":text='Chapter 1':fontsize=28:fontcolor=0xFFDC00:x=55:y=372,"
        "drawtext=fontfile=" +
        font +
        ":text='At the sea':fontsize=28:fontcolor=0xC80000:x=55:y=404,"
        "drawtext=fontfile=" +
        font + ":text='Play all':fontsize=14:fontcolor=0x000050:x=654:y=434";
    std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -filter_threads 1 "
                          "-filter_complex_threads 1 -f lavfi -i color=c=0xBCBEC8:s=720x480:r=30 -i '" +
        (dir / "video.bmp").string() + "' -i '" + (dir / "menu-still.bmp").string() + "' -filter_complex \"" + graph +
        "\" -frames:v " + std::to_string(kFrames) + " -f null /dev/null";
    start = std::chrono::steady_clock::now();
    double childStart = processorSeconds(RUSAGE_CHILDREN);
    int status = TestSupport::RunCommand(command);
    double theirs = seconds(start);
    double theirsCpu = processorSeconds(RUSAGE_CHILDREN) - childStart;
    if (status != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", command.c_str());
        return 1;
    }
    double oursFps = kFrames / ours, theirFps = kFrames / theirs;
    double oursCpuFps = kFrames / oursCpu, theirCpuFps = kFrames / theirsCpu;
    std::printf("canvas: %d frames in %.3f s (%.1f frames/s), processor %.3f s (%.1f frames/s)\n", kFrames, ours,
                oursFps, oursCpu, oursCpuFps);
    std::printf("ffmpeg: %d frames in %.3f s (%.1f frames/s), processor %.3f s (%.1f frames/s)\n", kFrames, theirs,
                theirFps, theirsCpu, theirCpuFps);
    std::printf("ratio by processor time: %.2f (at least 0.50 wanted); by the clock: %.2f\n", oursCpuFps / theirCpuFps,
                oursFps / theirFps);
    if (!emit.empty()) {
        std::ofstream out(dir / "figures.txt");
        out << "canvas_fps " << oursFps << "\nffmpeg_fps " << theirFps << "\ncanvas_cpu_fps " << oursCpuFps
            << "\nffmpeg_cpu_fps " << theirCpuFps << "\n";
    }
    return oursCpuFps >= theirCpuFps / 2 ? 0 : 1;
}
