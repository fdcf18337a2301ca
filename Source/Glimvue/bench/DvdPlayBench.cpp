// discaro-dvdplay-bench [--megabytes N] [--emit DIR]: the title of a preview
// of about N MB (1024 by default) played headless at full speed through the
// preview control (Open, Play, every picture and sound decoded by the
// player's decoders, to PlayComplete) against `ffmpeg -threads 1 -i` of its
// materialised VOB to null, with a warm cache. Goals: <= 1.2 x ffmpeg's
// time, and a flat resident size (the peak during play against after Open).
//
// The set is discaro-vobserve-bench's, made once in
// $TMPDIR/discaro-vobserve-bench-N.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "Base/Utf8.h"
#include "Glimvue/Preview.h"
#include "MediaGraph/DvdDecoders.h"
#include "PreviewSet.h"
#include "User/User.h"
#include "Base/testing/BenchProgram.h"

using namespace GlimvueBench;
using Clock = std::chrono::steady_clock;

namespace {

class EndWatch : public Glimvue::IPreviewEventSink {
public:
    bool ended = false;
    void Invoke(const Glimvue::PreviewEvent& e) override { ended = ended || e.id == Glimvue::kEvPlayComplete; }
};

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-dvdplay-bench [--megabytes N] [--emit DIR]\n";

int main(int argc, char** argv)
{
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--megabytes", "--emit"}); status >= 0)
        return status;
    int megabytes = 1024;
    std::string emit;
    if (!ReadArguments(argc, argv, "discaro-dvdplay-bench", megabytes, emit)) return 2;
    const std::string dir = SetFolder(megabytes);
    ::setenv("DISCARO_UI_BACKEND", "headless", 1);
    if (!MakeSet(dir, megabytes)) {
        std::fprintf(stderr, "discaro-dvdplay-bench: the preview could not be made in %s\n", dir.c_str());
        return 1;
    }
    const std::string vob = dir + "/materialised/VIDEO_TS/VTS_01_1.VOB";
    Shell("cat '" + vob + "' > /dev/null");

    // ffmpeg, one thread, pictures and sound decoded to null.
    auto start = Clock::now();
    if (!Shell("ffmpeg -v error -threads 1 -i '" + vob + "' -f null - </dev/null")) return 1;
    const double ffmpegSeconds = std::chrono::duration<double>(Clock::now() - start).count();

    long pictures = 0;
    std::size_t samples = 0;
    Discaro::MediaGraph::Dvd::Decoders decoders([&](const AVFrame&) { ++pictures; },
                                                [&](const std::int16_t*, std::size_t n, int, int) { samples += n; });
    HWND host = CreateWindowExW(0, u"Static", u"host", WS_VISIBLE, 0, 0, 720, 480, nullptr, nullptr, nullptr, nullptr);
    Glimvue::CPreview preview;
    preview.SetNavigatorFactory(Glimvue::PlayerNavigatorFactory(&decoders, nullptr));
    EndWatch watch;
    preview.Advise(&watch);
    if (!preview.CreateControlWindow(host, 0, 0, 720, 480)) return 1;
    long res = 0;
    const std::u16string folder = Discaro::Text::Utf8ToUtf16(dir + "/preview");
    if (preview.Open(folder.c_str(), &res) != S_OK || res != 1) {
        std::fprintf(stderr, "discaro-dvdplay-bench: Open failed\n");
        return 1;
    }
    const long rssOpen = StatusKiB("VmRSS:");
    start = Clock::now();
    preview.Play();
    while (!watch.ended) {
        MSG m;
        bool any = false;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&m);
            any = true;
        }
        if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double playSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long peak = StatusKiB("VmHWM:");
    const double ratio = playSeconds / ffmpegSeconds;

    char report[1024];
    std::snprintf(report, sizeof report,
                  "title: %ld pictures, %zu samples\n"
                  "ffmpeg -threads 1 to null: %.3f s\n"
                  "the control at full speed: %.3f s = %.2f x ffmpeg (goal <= 1.2)\n"
                  "resident: %ld KiB after Open, peak %ld KiB\n",
                  pictures, samples, ffmpegSeconds, playSeconds, ratio, rssOpen, peak);
    std::fputs(report, stdout);
    if (!emit.empty()) {
        fs::create_directories(emit);
        std::ofstream(emit + "/dvdplay-bench.txt") << report;
    }
    preview.DestroyControlWindow();
    return ratio <= 1.2 ? 0 : 1;
}
