// MuxBench: the preview multiplex of one title (MPEG-2 and AC-3, a chapter
// every 10 s) against dvdauthor on the same streams and against reading and
// writing the same bytes.
//   (a) both clips prepacked afresh, then every VOB set multiplexed (a child
//       process, so its peak resident size is its own);
//   (b) dvdauthor -o DIR -t on the program stream ffmpeg makes from the same
//       streams (the stream is made before the clock starts);
//   (c) the clips read and written once.
// Goals: (a)/(b) <= 1.0, (a) <= 2 x (c), peak resident size of (a) under
// 64 MB; on a larger set (DISCARO_MUX_BENCH_MB=400) it grows by at most 64
// bytes a pack.
//
// The set is made once by ffmpeg in $TMPDIR/discaro-mux-bench-<MB>.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "MuxSimpleDisc.h"
#include "Orbisant/DVDMuxer.h"
#include "Orbisant/cVMGI.h"
#include "Base/testing/BenchProgram.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

bool Shell(const std::string& command)
{
    return TestSupport::RunCommand(command) == 0;
}

// The prepacker's server, loaded and registered as a session of the suite
// does once: with the codec libraries behind it the load alone takes a
// quarter of a second or more on a busy machine, which no multiplex pays.
bool LoadPrepacker(const std::string& dir)
{
    ::setenv("DISCARO_REGISTRY_USER", (dir + "/user.sqlite").c_str(), 1);
    ::setenv("DISCARO_REGISTRY_MACHINE", (dir + "/machine.sqlite").c_str(), 1);
    void* module = ::dlopen(DISCARO_PREPACK_MODULE, RTLD_NOW);
    auto reg = module != nullptr ? reinterpret_cast<HRESULT (*)()>(::dlsym(module, "DllRegisterServer")) : nullptr;
    return reg != nullptr && SUCCEEDED(reg());
}

// Runs body in a child once the child has loaded the prepacker; the body's
// wall time, the load's, and the child's peak resident size in KiB.
double InChild(int (*body)(const std::string&), const std::string& dir, long& peakKiB, double& loadSeconds)
{
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const auto forked = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        const char loaded = LoadPrepacker(dir) ? 1 : 0;
        if (::write(ready[1], &loaded, 1) != 1 || !loaded) ::_exit(1);
        ::close(ready[1]);
        ::_exit(body(dir));
    }
    ::close(ready[1]);
    char loaded = 0;
    if (::read(ready[0], &loaded, 1) != 1 || !loaded) std::fprintf(stderr, "the prepacker does not load\n");
    ::close(ready[0]);
    const auto start = Clock::now();
    loadSeconds = std::chrono::duration<double>(start - forked).count();
    int status = 0;
    struct rusage usage { };
    ::wait4(pid, &status, 0, &usage);
    peakKiB = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "child failed\n");
    return Seconds(start);
}

int Multiplex(const std::string& dir)
{
    MuxTest::SimpleDisc disc;
    disc.video = Discaro::Text::Utf8ToUtf16(dir + "/title.m2v");
    disc.audio = Discaro::Text::Utf8ToUtf16(dir + "/title.ac3");
    struct stat st { };
    ::stat((dir + "/title.m2v").c_str(), &st);
    disc.cellFrames = 250;
    disc.chapters = std::atoi(std::getenv("DISCARO_MUX_BENCH_CHAPTERS"));
    try {
        Orbisant::CDVD dvd;
        for (const IfoTest::FillOp& op : disc.Calls()) IfoTest::Apply(dvd, op);
        dvd.CreatePreview(Discaro::Text::Utf8ToUtf16(dir + "/preview"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "multiplex: %s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-mux-bench (DISCARO_MUX_BENCH_MB: megabytes, 100)\n";

int main(int argc, char** argv)
{
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage); status >= 0) return status;
    const char* mbText = std::getenv("DISCARO_MUX_BENCH_MB");
    const int mb = mbText != nullptr ? std::atoi(mbText) : 100;
    // 8 Mbit/s of video and 448 kbit/s of AC-3: about 1 MB a second.
    const int seconds = mb / 10 * 10;
    const std::string tmp = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
    const std::string dir = tmp + "/discaro-mux-bench-" + std::to_string(mb);
    std::filesystem::create_directories(dir);
    if (!std::filesystem::exists(dir + "/title.ac3")) {
        const std::string t = std::to_string(seconds);
        if (!Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t " + t +
                   " -c:v mpeg2video -aspect 4:3 -g 25 -bf 2 -flags +cgop -sc_threshold 1000000000 -b:v 8M "
                   "-maxrate 8M -minrate 8M -bufsize 1835k -f mpeg2video " +
                   dir + "/title.m2v </dev/null") ||
            !Shell("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t " + t +
                   " -ac 2 -c:a ac3 -b:a 448k -f ac3 " + dir + "/title.ac3 </dev/null")) {
            std::fprintf(stderr, "ffmpeg failed\n");
            return 1;
        }
    }
    ::setenv("DISCARO_MUX_BENCH_CHAPTERS", std::to_string(seconds / 10).c_str(), 1);

    // (a), prepacked afresh: the prepacker's files beside the clips go first.
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".pvf" || ext == ".ipf") std::filesystem::remove(e.path());
    }
    std::filesystem::remove_all(dir + "/preview");
    long peak = 0;
    double load = 0, loadAgain = 0;
    const double a = InChild(Multiplex, dir, peak, load);
    // The multiplex alone: the index files are loaded this time.
    std::filesystem::remove_all(dir + "/preview");
    long peakLoaded = 0;
    const double multiplexOnly = InChild(Multiplex, dir, peakLoaded, loadAgain);
    std::uintmax_t packs = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir + "/preview"))
        if (e.path().filename() == "packtable.tbl") packs += e.file_size() / 10;

    // (b)
    Shell("ffmpeg -v error -y -i " + dir + "/title.m2v -i " + dir + "/title.ac3 -c copy -f dvd " + dir +
          "/title.mpg </dev/null");
    std::filesystem::remove_all(dir + "/dvdauthor");
    const auto bStart = Clock::now();
    Shell("VIDEO_FORMAT=PAL dvdauthor -o " + dir + "/dvdauthor -t " + dir + "/title.mpg >/dev/null 2>&1");
    const double b = Seconds(bStart);

    // (c)
    const auto cStart = Clock::now();
    Shell("cat " + dir + "/title.m2v " + dir + "/title.ac3 > " + dir + "/copy.bin");
    const double c = Seconds(cStart);
    std::filesystem::remove(dir + "/copy.bin");

    std::printf("set %d MB, %ju packs\n", mb, packs);
    std::printf("(a) prepack + multiplex  %.3f s, peak resident %.1f MB (the prepacker's load before it: %.3f s)\n", a,
                peak / 1024.0, load);
    std::printf("    of it the multiplex  %.3f s (index files loaded)\n", multiplexOnly);
    std::printf("(b) dvdauthor -t         %.3f s\n", b);
    std::printf("(c) read and write       %.3f s\n", c);
    std::printf("(a)/(b) = %.2f (goal <= 1.0), (a)/(c) = %.2f (goal <= 2.0)\n", a / b, a / c);
    return 0;
}
