// Resampling speed of a VGA picture to the DVD frame size and to a
// thumbnail-like size, single thread, in target megapixels per second.
// `ffmpeg -i in.png -vf scale=720:540 ...` (libswscale) or ImageMagick's
// `-resize` on the same sizes are the comparison a user would make.
#include <benchmark/benchmark.h>

#include "ImageToolkit/Fit/ImageFit.h"

namespace {

void Resample(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    TImage source, target;
    source.Create(640, 480, 24);
    BYTE* bits = source.GetBits();
    for (int i = 0; i < source.GetStride() * 480; ++i)
        bits[i] = static_cast<BYTE>(i * 2654435761u >> 24);
    target.Create(w, h, 24);
    for (auto _ : state) {
        ResampleImage(target, source);
        benchmark::DoNotOptimize(target.GetBits());
    }
    state.counters["Mpixel"] = benchmark::Counter(
        static_cast<double>(w) * h / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(Resample)->Args({720, 540})->Args({213, 160})->Args({320, 240})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
