// How fast the DVDML of a full disc is generated, against xmllint parsing
// and rewriting the same document in the same run:
//   disc:     99 chapters, 99 stills, a slide show of 20 cells, a top menu
//             and full chapter and still menus (6 buttons a page, previous
//             and next page buttons, a sub-picture on every page);
//   generate: ILTagwright::GenerateDvdml of that disc, walk, write and save;
//   xmllint:  `xmllint --output` reading that document and writing it again.
// Target: our time over xmllint's, 2.0 or less.
//   discaro-dvdml-bench [--emit DIR] [benchmark options]
// --emit DIR writes that document into DIR and exits.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "../tests/FullDisc.h"
#include "Base/testing/BenchProgram.h"

using namespace TagwrightFakes;
namespace fs = std::filesystem;

namespace {

std::unique_ptr<DiscFixture> g_disc;
std::map<std::string, double> g_seconds;

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Generate(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ILTagwright* generator = CreateTagwright(g_disc->manager);
        const bool ok = generator->GenerateDvdml(U16(g_disc->Path()));
        generator->Release();
        total += Seconds(start);
        if (!ok) state.SkipWithError("generation failed");
    }
    g_seconds["generate"] = total / double(state.iterations());
}

void BM_Xmllint(benchmark::State& state)
{
    const std::string command =
        "xmllint --output '" + g_disc->Path() + ".lint' '" + g_disc->Path() + "' >/dev/null 2>&1";
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int status = TestSupport::RunCommand(command);
        total += Seconds(start);
        if (status != 0) state.SkipWithError("xmllint failed");
    }
    g_seconds["xmllint"] = total / double(state.iterations());
}

BENCHMARK(BM_Generate)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xmllint)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-dvdml-bench [--emit DIR] [--benchmark_...]\n";

int main(int argc, char** argv)
{
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--emit", "--benchmark_*"});
        status >= 0)
        return status;
    int status = 0;
    try {
        g_disc = std::make_unique<DiscFixture>();
        BuildFullDisc(*g_disc);
        if (argc >= 3 && std::strcmp(argv[1], "--emit") == 0) {
            fs::create_directories(argv[2]);
            const fs::path target = fs::path(argv[2]) / "dvdml.xml";
            ILTagwright* generator = CreateTagwright(g_disc->manager);
            const bool ok = generator->GenerateDvdml(U16(target.string()));
            generator->Release();
            if (ok)
                std::printf("%s\n", target.c_str());
            else
                status = 1;
        } else {
            // The document xmllint reads.
            ILTagwright* generator = CreateTagwright(g_disc->manager);
            const bool ok = generator->GenerateDvdml(U16(g_disc->Path()));
            generator->Release();
            if (!ok) {
                std::fprintf(stderr, "could not generate the document\n");
                status = 1;
            } else {
                benchmark::Initialize(&argc, argv);
                benchmark::RunSpecifiedBenchmarks();
                benchmark::Shutdown();
                if (g_seconds.count("generate") && g_seconds["xmllint"] > 0) {
                    const double ratio = g_seconds["generate"] / g_seconds["xmllint"];
                    std::printf("generate %.2f ms against xmllint %.2f ms, ratio %.3f (target 2.0 or less)%s\n",
                                g_seconds["generate"] * 1000, g_seconds["xmllint"] * 1000, ratio,
                                ratio <= 2.0 ? "" : "  MISSED");
                }
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 1;
    }
    g_disc.reset();
    return status;
}
