// How fast stills become one-picture MPEG-2 streams: 100 different 720 x 480
// BMPs through MpegEncoder, against `ffmpeg -threads 1` encoding each of them
// intra-only with the same codec, bit rate, size, aspect and frame rate in
// the same run; target ratio 1.25 or less.
//   discaro-still-encode [--emit DIR] [benchmark options]
// --emit DIR writes one still's .m2v and its exported DCF00001.JPG into DIR
// and exits.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Keelform/ExifToolAdapter.h"
#include "Keelform/MpegEncoder.h"
#include "Utility/LUnique.h"

using namespace Varnis;

namespace {

std::string g_folder;
std::vector<std::string> g_pictures;
std::map<std::string, double> g_seconds;

bool shell(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

LString wide(const std::string& text)
{
    LString s;
    s.SetMBCSString(text.c_str());
    return s;
}

void record(benchmark::State& state, const std::string& name, double seconds)
{
    g_seconds[name] = seconds / static_cast<double>(state.iterations());
}

void BM_MpegEncoder(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& picture : g_pictures) {
            MpegEncoder encoder(LFile(wide(picture)), 7620000);
            LFile out;
            if (!encoder.Encode(out)) state.SkipWithError("encoding failed");
            out.SetFileRemovedAfterDestroy(true);
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    record(state, "ours", total);
}

void BM_Ffmpeg(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& picture : g_pictures)
            shell("ffmpeg -nostdin -y -loglevel error -threads 1 -i '" + picture +
                  "' -c:v mpeg2video -b:v 7620000 -g 1 -intra -s 720x480 -aspect 4:3 -r 30000/1001 -frames:v 1 "
                  "-f mpeg2video '" +
                  g_folder + "/ffmpeg.m2v'");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    record(state, "ffmpeg", total);
}

int emit(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    MpegEncoder encoder(LFile(wide(g_pictures.front())), 7620000);
    LFile out;
    if (!encoder.Encode(out)) return 1;
    std::filesystem::copy_file(out.GetPathName().GetMBCSString(), folder + "/still.m2v",
                               std::filesystem::copy_options::overwrite_existing);
    out.SetFileRemovedAfterDestroy(true);
    try {
        ExifToolAdapter adapter(wide(folder + "/DCF00001.JPG"));
        adapter.SetPixelSize(720, 480);
        adapter.SetPhotoDateTime(1058207405);
        ExifToolDIBAdapter dib;
        adapter.WtiteImageData(dib.GetDib(LFile(wide(g_pictures.front()))));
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

int main(int argc, char** argv)
{
    std::string emitFolder;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--emit") == 0 && i + 1 < argc)
            emitFolder = argv[++i];
        else
            rest.push_back(argv[i]);
    }
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/discaro-still-encode-XXXXXX";
    if (!::mkdtemp(templ.data())) return 1;
    g_folder = templ;
    // Settings of the run's own, so the user's store is never touched.
    ::setenv("DISCARO_REGISTRY_USER", (g_folder + "/user.sqlite").c_str(), 1);
    ::setenv("DISCARO_REGISTRY_MACHINE", (g_folder + "/machine.sqlite").c_str(), 1);
    LUnique* settings = LUnique::GetInstance();
    std::filesystem::create_directories(g_folder + "/work");
    settings->SetWorkFolder(LFolder(wide(g_folder + "/work")));
    settings->SetVideoSystemToNTSC();
    settings->SetVideoAspectRatioToNormal();

    int result = 0;
    if (!shell("ffmpeg -nostdin -y -loglevel error -f lavfi -i \"testsrc2=size=720x480:rate=30000/1001\" -frames:v 100 "
               "-pix_fmt bgr24 '" +
               g_folder + "/still%03d.bmp'")) {
        std::fprintf(stderr, "ffmpeg failed to make the pictures\n");
        result = 1;
    } else {
        for (int i = 1; i <= 100; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/still%03d.bmp", i);
            g_pictures.push_back(g_folder + name);
        }
        if (!emitFolder.empty()) {
            result = emit(emitFolder);
        } else {
            benchmark::RegisterBenchmark("BM_MpegEncoder", BM_MpegEncoder)
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("BM_Ffmpeg", BM_Ffmpeg)->Iterations(3)->Unit(benchmark::kMillisecond);
            int count = static_cast<int>(rest.size());
            benchmark::Initialize(&count, rest.data());
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            if (g_seconds["ffmpeg"] > 0) {
                const double r = g_seconds["ours"] / g_seconds["ffmpeg"];
                std::printf("still encoding ratio %.3f (target 1.25 or less)%s\n", r, r <= 1.25 ? "" : "  MISSED");
            }
        }
    }
    std::filesystem::remove_all(g_folder);
    return result;
}
