// Resampling speed, single thread, in target megapixels per second, beside
// libswscale on the same packed BGR pictures in the same run: its accurate
// full-chroma area path for reductions (the closest match to our exact
// area means) and bicubic for enlargement. At the end each size prints the
// ratio of our time to libswscale's (below 1.0: we are faster).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "ImageToolkit/Fit/ImageFit.h"
#include "Base/testing/BenchProgram.h"

namespace {

void Hashed(BYTE* bits, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        bits[i] = static_cast<BYTE>(static_cast<std::uint32_t>(i) * 2654435761u >> 24);
}

void SetRate(benchmark::State& state, int w, int h)
{
    state.counters["Mpixel"] =
        benchmark::Counter(static_cast<double>(w) * h / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void Resample(benchmark::State& state)
{
    const int sw = static_cast<int>(state.range(0)), sh = static_cast<int>(state.range(1));
    const int w = static_cast<int>(state.range(2)), h = static_cast<int>(state.range(3));
    TImage source, target;
    source.Create(sw, sh, 24);
    Hashed(source.GetBits(), static_cast<std::size_t>(source.GetStride()) * sh);
    target.Create(w, h, 24);
    for (auto _ : state) {
        ResampleImage(target, source);
        benchmark::DoNotOptimize(target.GetBits());
    }
    SetRate(state, w, h);
}

// The context is made once, as a program that scales many pictures would.
void Swscale(benchmark::State& state)
{
    const int sw = static_cast<int>(state.range(0)), sh = static_cast<int>(state.range(1));
    const int w = static_cast<int>(state.range(2)), h = static_cast<int>(state.range(3));
    const int sourceStride = (sw * 3 + 3) & ~3, targetStride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> source(static_cast<std::size_t>(sourceStride) * sh),
        target(static_cast<std::size_t>(targetStride) * h);
    Hashed(source.data(), source.size());
    const int flags = w < sw ? SWS_AREA | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP : SWS_BICUBIC;
    SwsContext* sws =
        sws_getContext(sw, sh, AV_PIX_FMT_BGR24, w, h, AV_PIX_FMT_BGR24, flags, nullptr, nullptr, nullptr);
    const uint8_t* in[1] = {source.data()};
    uint8_t* out[1] = {target.data()};
    for (auto _ : state) {
        sws_scale(sws, in, &sourceStride, 0, sh, out, &targetStride);
        benchmark::DoNotOptimize(target.data());
    }
    sws_freeContext(sws);
    SetRate(state, w, h);
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->Args({1920, 1080, 720, 480})->Args({3000, 2000, 720, 540})->Args({720, 480, 80, 60});
    b->Args({640, 480, 213, 160})->Args({640, 480, 320, 240})->Args({640, 480, 720, 540});
    b->Unit(benchmark::kMillisecond);
}

// Prints as usual and keeps each run's time per iteration by its sizes.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const std::string name = run.benchmark_name();
            const auto slash = name.find('/');
            auto& slot = name.compare(0, slash, "Resample") == 0 ? ours : theirs;
            slot[name.substr(slash)] = run.GetAdjustedRealTime();
        }
    }

    void PrintRatios() const
    {
        std::printf("\nour time / libswscale's time (single thread):\n");
        for (const auto& [sizes, time] : ours) {
            const auto other = theirs.find(sizes);
            if (other != theirs.end() && other->second > 0)
                std::printf("  %-24s %.2f\n", sizes.c_str(), time / other->second);
        }
    }

private:
    std::map<std::string, double> ours, theirs;
};

} // namespace

BENCHMARK(Swscale)->Apply(Sizes);
BENCHMARK(Resample)->Apply(Sizes);

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-resample-bench [--benchmark_...]\n";

int main(int argc, char** argv)
{
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--benchmark_*"}); status >= 0)
        return status;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
