// PrepackBench: the video analysis (scan, pack plan, index) of one 200 MB
// MPEG-2 stream, with the production report sink (every unit trace filed
// with the error-report object) and with none, against a libavcodec
// mpegvideo parser pass over the same file (64 KiB reads, no decoding).
// Warm cache: the file is read once before the runs. Counters: bytes/s and
// the peak resident size, which must not grow with the stream.
//
// The stream is $DISCARO_PREPACK_BENCH_STREAM, else made once with ffmpeg as
// $TMPDIR/discaro-prepack-bench.m2v.
//
// Also the AC-3 analysis of a 400 MB stream (ten seconds of ffmpeg's AC-3,
// 448 kbit/s, repeated; $TMPDIR/discaro-prepack-bench.ac3) against the
// libavcodec ac3 parser over the same file: the analysis reads the seven
// header bytes of a frame and skips its body.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "Com/ErrorReporter.h"
#include "MirelStager/ComReportSink.h"
#include "MirelStager/PrePackEngine.h"
#include "Base/testing/BenchProgram.h"

namespace {

// The static is initialised on the first call only, so the stream is looked for, and if need be
// made, once per process; the later benchmarks get the same path. A path from the environment is
// returned as given, without the size check.
std::string StreamPath()
{
    static const std::string path = [] {
        if (const char* given = std::getenv("DISCARO_PREPACK_BENCH_STREAM")) return std::string(given);
        const char* tmp = std::getenv("TMPDIR");
        std::string made = std::string(tmp ? tmp : "/tmp") + "/discaro-prepack-bench.m2v";
        struct stat st { };
        // 180 seconds at 9 Mbit/s come to about 202 MB, so a file under 190 MB is taken for an
        // unfinished one and made again.
        if (::stat(made.c_str(), &st) != 0 || st.st_size < 190 * 1000 * 1000) {
            const std::string command =
                "ffmpeg -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 -t 180 -c:v mpeg2video -aspect 4:3 "
                "-b:v 9M -minrate 9M -maxrate 9M -bufsize 1835k -g 12 -bf 2 -flags +cgop -sc_threshold 1000000000 "
                "-f mpeg2video '" +
                made + "' </dev/null";
            // A failure is only printed; the path is returned all the same.
            if (TestSupport::RunCommand(command) != 0) std::fprintf(stderr, "could not make %s\n", made.c_str());
        }
        return made;
    }();
    return path;
}

// Makes a short piece with ffmpeg and writes it over and over into the large file, which is much
// quicker than encoding the whole length. As in StreamPath, the static keeps this to once per
// process.
std::string Ac3Path()
{
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = tmp ? tmp : "/tmp";
        std::string made = base + "/discaro-prepack-bench.ac3";
        struct stat st { };
        // The loop below stops only at 400 MB or more, so a shorter file was not finished and is
        // written anew.
        if (::stat(made.c_str(), &st) == 0 && st.st_size >= 400 * 1000 * 1000) return made;
        const std::string piece = base + "/discaro-prepack-bench-piece.ac3";
        const std::string command = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 "
                                    "-ac 6 -b:a 448k -c:a ac3 -f ac3 '" +
            piece + "' </dev/null";
        if (TestSupport::RunCommand(command) != 0) std::fprintf(stderr, "could not make %s\n", piece.c_str());
        // The piece is held whole in memory: ten seconds at 448 kbit/s are about 560 kB.
        std::vector<char> bytes;
        if (FILE* in = std::fopen(piece.c_str(), "rb")) {
            char buffer[65536];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
            std::fclose(in);
        }
        if (FILE* out = std::fopen(made.c_str(), "wb")) {
            std::uint64_t written = 0;
            // Whole pieces are written until the total reaches 400 MB, a little over 700 of them.
            // The test for an empty piece is needed for the loop to end: without bytes to add,
            // written would stay at 0.
            while (!bytes.empty() && written < 400ull * 1000 * 1000) {
                std::fwrite(bytes.data(), 1, bytes.size(), out);
                written += bytes.size();
            }
            std::fclose(out);
        }
        return made;
    }();
    return path;
}

// Reads the file to its end so that the timed runs find it in the page cache, and returns the
// bytes read, which the callers use as the size of one pass. A file that cannot be opened counts
// as 0.
std::uint64_t WarmUp(const std::string& path)
{
    std::vector<char> buffer(1 << 20);
    std::uint64_t total = 0;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return 0;
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) total += static_cast<std::uint64_t>(n);
    ::close(fd);
    return total;
}

double PeakResidentMiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, so 204800 becomes 200 MiB. It is the peak of the whole process
    // so far and never falls between benchmarks.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The error-report object's sink of the production path, minus the line it
// would write to the debug output.
class CountingSink final : public Discaro::Com::ErrorReportSink {
public:
    HRESULT OnReport(const Discaro::Com::ErrorReport&) override
    {
        ++reports;
        return S_OK;
    }
    // Atomic, so the count holds even if reports come in from more than one thread.
    std::atomic<long> reports{0};
};

// The timed body shared by both video analysis benchmarks, which differ only in the sink. Finding
// the stream and warming the cache come before the loop and are not timed. The sink is set for the
// whole process and must outlive the loop.
void Analyse(benchmark::State& state, MirelStager::ReportSink* sink)
{
    const std::string path = StreamPath();
    const std::uint64_t size = WarmUp(path);
    MirelStager::SetReportSink(sink);
    for (auto _ : state) {
        // A fresh engine for each pass, so nothing is carried over from the last one; its
        // construction and destruction are part of the time.
        MirelStager::CPrePackEngine engine;
        engine.SetFile(path);
        engine.Identify();
        engine.PrePack(nullptr);
        benchmark::DoNotOptimize(engine.Video().GetNumberGop());
    }
    // The sink is a local of the caller, so it is taken out before that returns.
    MirelStager::SetReportSink(nullptr);
    state.SetBytesProcessed(static_cast<std::int64_t>(size) * state.iterations());
    state.counters["peak_rss_MiB"] = PeakResidentMiB();
}

void BM_AnalysisWithoutSink(benchmark::State& state)
{
    // A sink that wants no unit traces: nothing is built for them.
    class Quiet final : public MirelStager::ReportSink {
    public:
        void File(const MirelStager::ReportEntry&) override { }
        bool WantsUnitTraces() const override { return false; }
    } quiet;
    Analyse(state, &quiet);
}

void BM_AnalysisWithProductionSink(benchmark::State& state)
{
    CountingSink reports;
    // Two sinks are chained: the engine files with the ComReportSink below, whose reports end in
    // this counter. The sink that was set before is put back after the runs.
    Discaro::Com::ErrorReportSink* previous = Discaro::Com::SetErrorReportSink(&reports);
    MirelStager::ComReportSink sink;
    Analyse(state, &sink);
    Discaro::Com::SetErrorReportSink(previous);
    // Reports per pass, not in all: 3 passes with 3000 reports show 1000.
    state.counters["reports"] = static_cast<double>(reports.reports.load()) / static_cast<double>(state.iterations());
}

void BM_LibavcodecParserPass(benchmark::State& state)
{
    const std::string path = StreamPath();
    const std::uint64_t size = WarmUp(path);
    // libavcodec parsers may read past the end of their input, so the buffer has padding behind
    // the 64 KiB. The vector zeroes it, and the reads below stop short of it.
    std::vector<std::uint8_t> chunk(64 * 1024 + AV_INPUT_BUFFER_PADDING_SIZE);
    for (auto _ : state) {
        // Context and parser are made and freed within each pass, as the engine is in Analyse, so
        // both sides are timed with their setup.
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
        const int fd = ::open(path.c_str(), O_RDONLY);
        long frames = 0;
        ssize_t n;
        while ((n = ::read(fd, chunk.data(), 64 * 1024)) > 0) {
            const std::uint8_t* data = chunk.data();
            int left = static_cast<int>(n);
            // One call may take only part of the input, and outSize is above 0 only when a frame
            // is complete. If 20000 of 65536 bytes are used, the next call starts there with 45536
            // left.
            while (left > 0) {
                std::uint8_t* out = nullptr;
                int outSize = 0;
                const int used =
                    av_parser_parse2(parser, context, &out, &outSize, data, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
                data += used;
                left -= used;
                if (outSize > 0) ++frames;
            }
        }
        std::uint8_t* out = nullptr;
        int outSize = 0;
        // Empty input tells the parser that the stream has ended, so that it hands out the last
        // picture, which no following start code closes.
        av_parser_parse2(parser, context, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (outSize > 0) ++frames;
        ::close(fd);
        av_parser_close(parser);
        avcodec_free_context(&context);
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(size) * state.iterations());
    state.counters["peak_rss_MiB"] = PeakResidentMiB();
}

// The same steps as Analyse, but on the AC-3 stream and with the result taken from the engine's
// audio side.
void BM_Ac3Analysis(benchmark::State& state)
{
    const std::string path = Ac3Path();
    const std::uint64_t size = WarmUp(path);
    class Quiet final : public MirelStager::ReportSink {
    public:
        void File(const MirelStager::ReportEntry&) override { }
    } quiet;
    // Set after the warm-up and cleared after the loop, since quiet lives only as long as this
    // function.
    MirelStager::SetReportSink(&quiet);
    for (auto _ : state) {
        MirelStager::CPrePackEngine engine;
        engine.SetFile(path);
        engine.Identify();
        engine.PrePack(nullptr);
        benchmark::DoNotOptimize(engine.Audio().Header().frameCount.value);
    }
    MirelStager::SetReportSink(nullptr);
    state.SetBytesProcessed(static_cast<std::int64_t>(size) * state.iterations());
    state.counters["peak_rss_MiB"] = PeakResidentMiB();
}

// The counterpart of BM_Ac3Analysis: the parser is given every byte of the file, frame bodies
// included, in reads of 64 KiB.
void BM_LibavcodecAc3ParserPass(benchmark::State& state)
{
    const std::string path = Ac3Path();
    const std::uint64_t size = WarmUp(path);
    std::vector<std::uint8_t> chunk(64 * 1024 + AV_INPUT_BUFFER_PADDING_SIZE);
    for (auto _ : state) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AC3);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_AC3);
        const int fd = ::open(path.c_str(), O_RDONLY);
        long frames = 0;
        ssize_t n;
        while ((n = ::read(fd, chunk.data(), 64 * 1024)) > 0) {
            const std::uint8_t* data = chunk.data();
            int left = static_cast<int>(n);
            while (left > 0) {
                std::uint8_t* out = nullptr;
                int outSize = 0;
                const int used =
                    av_parser_parse2(parser, context, &out, &outSize, data, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
                data += used;
                left -= used;
                if (outSize > 0) ++frames;
            }
        }
        ::close(fd);
        av_parser_close(parser);
        avcodec_free_context(&context);
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(size) * state.iterations());
    state.counters["peak_rss_MiB"] = PeakResidentMiB();
}

} // namespace

// Benchmarks run in the order registered here. As the peak resident size belongs to the process,
// each figure includes what the earlier ones reached; run one alone with a filter to see its own.
// Each is repeated for at least two seconds.
BENCHMARK(BM_LibavcodecAc3ParserPass)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Ac3Analysis)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LibavcodecParserPass)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AnalysisWithoutSink)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AnalysisWithProductionSink)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-prepack-bench [--benchmark_...]\n";

int main(int argc, char** argv)
{
    // A status of 0 or more ends the program with that code before any benchmark runs; a negative
    // one means go on.
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--benchmark_*"}); status >= 0)
        return status;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
