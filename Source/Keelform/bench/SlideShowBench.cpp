// How fast a slide show makes its transition movies: 10 converted 720 x 480
// stills, 9 transitions of 2 s, a first generation against ffmpeg making
// each transition from the same two pictures (`-loop 1 -t 2` on both,
// `xfade=transition=fade:duration=2`, mpeg2video at 3670k, same size and
// frame rate) in the same run, target ratio 1.5 or less; and a second
// generation with unchanged pictures (every movie reused), target 2 % of the
// first or less.
//   discaro-slide-show-bench [--emit DIR] [benchmark options]
// --emit DIR writes the transition movies of a 3-still show into DIR and
// exits.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Keelform/NullDvdStructManager.h"
#include "Keelform/PhotoSlideShow.h"
#include "Keelform/PhotoStill.h"
#include "Keelform/StillGlyphs.h"
#include "Keelform/testing/DiscStillList.h"
#include "Utility/LUnique.h"
#include "Utility/testing/BenchRun.h"
#include "Base/testing/BenchProgram.h"

using namespace Varnis;
using namespace BenchRun;

namespace {

std::string g_folder;
std::vector<std::string> g_pictures; // the converted content pictures

using StillList = DiscStillList;

class Owner : public NullDvdStructManager {
public:
    ILGlyphStillList* GetGlyphStillList() override { return &stills; }
    StillList stills;
};

// An owner whose still list holds stills of the first count pictures, each
// converted (as the import leaves them).
std::unique_ptr<Owner> makeOwner(std::size_t count)
{
    auto owner = std::make_unique<Owner>();
    for (std::size_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/picture%02zu.bmp", i + 1);
        const LFile picture(Wide(g_folder + name));
        auto* still = new PhotoStill(picture, picture);
        owner->stills.AddLastChild(still);
        still->StartConversion();
    }
    owner->stills.WaitForConversions();
    return owner;
}

double generate(PhotoSlideShow& show, Owner& owner)
{
    const auto start = std::chrono::steady_clock::now();
    show.GenerateSlideShow(owner.stills);
    show.WaitForGeneration();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FirstGeneration(benchmark::State& state)
{
    auto owner = makeOwner(10);
    double total = 0;
    for (auto _ : state) {
        // A new show has no movies to reuse.
        PhotoSlideShow show(*owner);
        show.Initialize();
        total += generate(show, *owner);
        if (show.GetSlideCellAt(17) == nullptr) state.SkipWithError("a movie is missing");
    }
    Record(state, "first", total);
}

void BM_Regeneration(benchmark::State& state)
{
    auto owner = makeOwner(10);
    PhotoSlideShow show(*owner);
    show.Initialize();
    generate(show, *owner);
    double total = 0;
    for (auto _ : state) {
        total += generate(show, *owner);
        if (show.GetSlideCellAt(17) == nullptr) state.SkipWithError("a movie is missing");
    }
    Record(state, "again", total);
}

void BM_Ffmpeg(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i + 1 < 10; ++i)
            Shell("ffmpeg -nostdin -y -loglevel error -loop 1 -t 2 -framerate 30000/1001 -i '" + g_pictures[i] +
                  "' -loop 1 -t 2 -framerate 30000/1001 -i '" + g_pictures[i + 1] +
                  "' -filter_complex xfade=transition=fade:duration=2:offset=0 -c:v mpeg2video -b:v 3670k "
                  "-s 720x480 -r 30000/1001 -f mpeg2video '" +
                  g_folder + "/ffmpeg.m2v'");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record(state, "ffmpeg", total);
}

int emit(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    auto owner = makeOwner(3);
    PhotoSlideShow show(*owner);
    show.Initialize();
    generate(show, *owner);
    int written = 0;
    for (std::uint32_t cell : {1u, 3u}) {
        ILSlideCellWithOneCellOneVU* transition = show.GetSlideCellAt(cell);
        if (!transition) continue;
        const std::filesystem::path movie = transition->GetSlideUnit()->GetFile().GetPathName().GetMBCSString();
        std::filesystem::copy_file(movie, std::filesystem::path(folder) / movie.filename(),
                                   std::filesystem::copy_options::overwrite_existing);
        ++written;
    }
    return written == 2 ? 0 : 1;
}

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-slide-show-bench [--emit DIR] [--benchmark_...]\n";

int main(int argc, char** argv)
{
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--emit", "--benchmark_*"});
        status >= 0)
        return status;
    Arguments arguments = ParseArguments(argc, argv);
    g_folder = MakeFolder("slide-show");
    if (g_folder.empty()) return 1;
    LUnique::GetInstance()->SetVideoSystemToNTSC();
    LUnique::GetInstance()->SetVideoAspectRatioToNormal();

    int result = 0;
    // Ten different pictures: frames a second apart of a moving test pattern.
    if (!Shell("ffmpeg -nostdin -y -loglevel error -f lavfi -i \"testsrc2=size=720x480:rate=1\" -frames:v 10 "
               "-pix_fmt bgr24 '" +
               g_folder + "/picture%02d.bmp'")) {
        std::fprintf(stderr, "ffmpeg failed to make the pictures\n");
        result = 1;
    } else if (!arguments.emitFolder.empty()) {
        result = emit(arguments.emitFolder);
    } else {
        // ffmpeg gets the same pictures the transitions are made from.
        {
            auto owner = makeOwner(10);
            for (std::uint32_t i = 0; i < 10; ++i) {
                const std::string content = owner->stills.GetStillObjectAt(i)
                                                ->GetContentPictureGlyph()
                                                ->GetFile()
                                                .GetPathName()
                                                .GetMBCSString();
                const std::string copy = g_folder + "/content" + std::to_string(i) + ".bmp";
                std::filesystem::copy_file(content, copy);
                g_pictures.push_back(copy);
            }
        }
        benchmark::RegisterBenchmark("BM_FirstGeneration", BM_FirstGeneration)
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_Regeneration", BM_Regeneration)->Iterations(5)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_Ffmpeg", BM_Ffmpeg)->Iterations(2)->Unit(benchmark::kMillisecond);
        RunBenchmarks(arguments);
        auto& seconds = Seconds();
        if (seconds["ffmpeg"] > 0 && seconds["first"] > 0) {
            const double r = seconds["first"] / seconds["ffmpeg"];
            const double again = seconds["again"] / seconds["first"];
            std::printf("first generation ratio %.3f (target 1.5 or less)%s\n", r, r <= 1.5 ? "" : "  MISSED");
            std::printf("regeneration share %.4f (target 0.02 or less)%s\n", again, again <= 0.02 ? "" : "  MISSED");
        }
    }
    std::filesystem::remove_all(g_folder);
    return result;
}
