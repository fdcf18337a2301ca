// Resampling speed of a VGA picture to the DVD frame size and to a
// thumbnail-like size, single thread, in target megapixels per second,
// beside libswscale on the same sizes (area averaging down, bicubic up),
// the comparison a user of ffmpeg's scaler would make.
#include <benchmark/benchmark.h>

#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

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

// libswscale from the same packed BGR rows, its context made once as a
// program that scales many pictures would.
void Swscale(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const int sourceStride = 640 * 3, targetStride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> source(static_cast<std::size_t>(sourceStride) * 480), target(static_cast<std::size_t>(targetStride) * h);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    const int flags = w * h < 640 * 480 ? SWS_AREA : SWS_BICUBIC;
    SwsContext* sws = sws_getContext(640, 480, AV_PIX_FMT_BGR24, w, h, AV_PIX_FMT_BGR24, flags, nullptr, nullptr, nullptr);
    const uint8_t* in[1] = {source.data()};
    uint8_t* out[1] = {target.data()};
    for (auto _ : state) {
        sws_scale(sws, in, &sourceStride, 0, 480, out, &targetStride);
        benchmark::DoNotOptimize(target.data());
    }
    sws_freeContext(sws);
    state.counters["Mpixel"] = benchmark::Counter(
        static_cast<double>(w) * h / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(Swscale)->Args({720, 540})->Args({213, 160})->Args({320, 240})->Unit(benchmark::kMillisecond);
BENCHMARK(Resample)->Args({720, 540})->Args({213, 160})->Args({320, 240})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
