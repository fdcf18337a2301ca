// discaro-theme-preview-bench [SAMPLE.mpg] [SECONDS]: loops a theme's sample
// movie in a headless 320 x 240 theme preview for SECONDS (60) of movie
// time and, in the same run, has ffmpeg decode and scale the same frames
// (the movie looped as often); prints both processor times and their ratio,
// then the processor time of two seconds after the preview has stopped.
// Goal: ratio at most 1.5, the stopped preview near 0.
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"
#include "Utility/LFile.h"
#include "dcaro-e/ThemePreview.h"
#include "Base/testing/BenchProgram.h"

namespace {

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double SelfCpu()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

double ChildrenCpu()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

int CountFrames(const std::string& movie)
{
    const std::string command = "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                "stream=nb_read_frames -of csv=p=0 '" + movie + "'";
    FILE* pipe = popen(command.c_str(), "r");
    int frames = 0;
    if (!pipe || std::fscanf(pipe, "%d", &frames) != 1) frames = 0;
    if (pipe) pclose(pipe);
    return frames;
}

void Pump()
{
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-theme-preview-bench [MOVIE [SECONDS]]\n";

int main(int argc, char** argv)
{
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage); status >= 0) return status;
    setenv("DISCARO_UI_BACKEND", "headless", 0);
    setenv("DISCARO_SOUND_BACKEND", "recorder", 0);
    const std::string movie = argc > 1 ? argv[1] : DISCARO_THEME_SAMPLE;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 60.0;
    const int perPass = CountFrames(movie);
    if (perPass <= 0) {
        std::fprintf(stderr, "no frames in %s (is ffprobe there?)\n", movie.c_str());
        return 2;
    }
    const long wanted = static_cast<long>(seconds * 30000.0 / 1001.0 + 0.5);
    const long passes = (wanted + perPass - 1) / perPass;

    CWnd host;
    host.CreateEx(0, nullptr, u"preview bench", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr);
    Varnis::ThemePreviewMonitor monitor;
    monitor.Create(u"Static", u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, CRect(0, 0, 320, 240), &host, 1019);
    const std::u16string path(movie.begin(), movie.end());
    const double before = SelfCpu();
    if (!monitor.Open(Varnis::LFile(path.c_str())) || !monitor.Play()) {
        std::fprintf(stderr, "the preview cannot play %s\n", movie.c_str());
        return 2;
    }
    // Waits for messages as the program's own loop does (a poll would wake
    // the thread far more often than pictures arrive).
    while (monitor.FramesShown() < passes * perPass) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        Pump();
    }
    const double preview = SelfCpu() - before;
    const long shown = static_cast<long>(monitor.FramesShown());
    monitor.StopAndRelease();
    Pump();
    const double idleStart = SelfCpu();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Pump();
    const double idle = SelfCpu() - idleStart;

    const double childBefore = ChildrenCpu();
    const std::string command = "ffmpeg -nostdin -v error -stream_loop " + std::to_string(passes - 1) + " -i '" +
                                movie + "' -vf scale=320:240 -f rawvideo -y /dev/null";
    const int status = TestSupport::RunCommand(command);
    const double ffmpeg = ChildrenCpu() - childBefore;
    if (status != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return 2;
    }
    std::printf("movie            %s (%d frames a pass, %ld passes)\n", movie.c_str(), perPass, passes);
    std::printf("preview          %.3f s processor for %ld frames shown\n", preview, shown);
    std::printf("ffmpeg           %.3f s processor for the same frames\n", ffmpeg);
    std::printf("ratio            %.2f (goal <= 1.5)\n", ffmpeg > 0 ? preview / ffmpeg : 0.0);
    std::printf("stopped, 2 s     %.3f s processor\n", idle);
    monitor.DestroyWindow();
    host.DestroyWindow();
    return 0;
}
