// How fast stills become one-picture MPEG-2 streams: 100 different 720 x 480
// BMPs through MpegEncoder, against `ffmpeg -threads 1` encoding each of them
// intra-only with the same codec, bit rate, size, aspect and frame rate in
// the same run; target ratio 1.25 or less.
//   discaro-still-encode-bench [--emit DIR] [benchmark options]
// --emit DIR writes one still's .m2v and its exported DCF00001.JPG into DIR
// and exits.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Keelform/ExifToolAdapter.h"
#include "Keelform/MpegEncoder.h"
#include "Utility/LUnique.h"
#include "Utility/testing/BenchRun.h"
#include "Base/testing/BenchProgram.h"

using namespace Varnis;
using namespace BenchRun;

namespace {

// Set once by main and used by each benchmark. The pictures and ffmpeg's output lie in it, so the
// removal at the end of main clears both.
std::string g_folder;
// Filled by main before a benchmark or emit runs; emit calls front() on it and so needs at least
// one entry.
std::vector<std::string> g_pictures;

void BM_MpegEncoder(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& picture : g_pictures) {
            // A new encoder for each picture, inside the timed span, so its set-up counts just as
            // ffmpeg's process start does on the other side. The bit rate equals the -b:v 7620000
            // given there.
            MpegEncoder encoder(LFile(Wide(picture)), 7620000);
            LFile out;
            if (!encoder.Encode(out)) state.SkipWithError("encoding failed");
            // Without this each pass would leave another 100 streams behind.
            out.SetFileRemovedAfterDestroy(true);
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record(state, "ours", total);
}

// Starts one ffmpeg process per picture, and the start-up is part of the measured time. All of
// them write the same ffmpeg.m2v, which -y lets the next one replace.
void BM_Ffmpeg(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& picture : g_pictures)
            Shell("ffmpeg -nostdin -y -loglevel error -threads 1 -i '" + picture +
                  "' -c:v mpeg2video -b:v 7620000 -g 1 -intra -s 720x480 -aspect 4:3 -r 30000/1001 -frames:v 1 "
                  "-f mpeg2video '" +
                  g_folder + "/ffmpeg.m2v'");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record(state, "ffmpeg", total);
}

int emit(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    MpegEncoder encoder(LFile(Wide(g_pictures.front())), 7620000);
    LFile out;
    if (!encoder.Encode(out)) return 1;
    // The copy has to be made while the encoder's own output still exists, so it comes before that
    // output is marked for removal.
    std::filesystem::copy_file(out.GetPathName().GetMBCSString(), folder + "/still.m2v",
                               std::filesystem::copy_options::overwrite_existing);
    out.SetFileRemovedAfterDestroy(true);
    try {
        ExifToolAdapter adapter(Wide(folder + "/DCF00001.JPG"));
        adapter.SetPixelSize(720, 480);
        adapter.SetPhotoDateTime(1058207405);
        ExifToolDIBAdapter dib;
        adapter.WtiteImageData(dib.GetDib(LFile(Wide(g_pictures.front()))));
        // The picture is written and closed first; the orientation is then set in a second opening
        // of the finished JPEG.
        adapter.Close();
        adapter.Open();
        adapter.SetOrientation(0);
        adapter.Close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "export failed: %s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-still-encode-bench [--emit DIR] [--benchmark_...]\n";

int main(int argc, char** argv)
{
    // A status of 0 or more is the exit code to end with; a negative one means the arguments are
    // fine and the run goes on.
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--emit", "--benchmark_*"});
        status >= 0)
        return status;
    Arguments arguments = ParseArguments(argc, argv);
    g_folder = MakeFolder("still-encode");
    if (g_folder.empty()) return 1;
    // Both settings come before the first encoding, to agree with the 720x480, 4:3 and 30000/1001
    // in the ffmpeg command.
    LUnique::GetInstance()->SetVideoSystemToNTSC();
    LUnique::GetInstance()->SetVideoAspectRatioToNormal();

    int result = 0;
    if (!Shell("ffmpeg -nostdin -y -loglevel error -f lavfi -i \"testsrc2=size=720x480:rate=30000/1001\" -frames:v 100 "
               "-pix_fmt bgr24 '" +
               g_folder + "/still%03d.bmp'")) {
        std::fprintf(stderr, "ffmpeg failed to make the pictures\n");
        result = 1;
    } else {
        // ffmpeg numbers its image files from 1, so the names run from still001.bmp to
        // still100.bmp.
        for (int i = 1; i <= 100; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/still%03d.bmp", i);
            g_pictures.push_back(g_folder + name);
        }
        if (!arguments.emitFolder.empty()) {
            result = emit(arguments.emitFolder);
        } else {
            benchmark::RegisterBenchmark("BM_MpegEncoder", BM_MpegEncoder)
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("BM_Ffmpeg", BM_Ffmpeg)->Iterations(3)->Unit(benchmark::kMillisecond);
            RunBenchmarks(arguments);
            auto& seconds = Seconds();
            // Guards the division. With 5 s against 4 s the ratio is 1.250 and passes; 6 s against
            // 4 s gives 1.500 and prints MISSED, which leaves the exit code at 0.
            if (seconds["ffmpeg"] > 0) {
                const double r = seconds["ours"] / seconds["ffmpeg"];
                std::printf("still encoding ratio %.3f (target 1.25 or less)%s\n", r, r <= 1.25 ? "" : "  MISSED");
            }
        }
    }
    std::filesystem::remove_all(g_folder);
    return result;
}
