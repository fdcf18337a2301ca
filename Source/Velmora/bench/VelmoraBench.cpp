// VelmoraBench: the planning stages PreProc to CellInfo on one MPEG-2 +
// AC-3 title, each stage timed through discaro-velmora, against mplex -f 8
// multiplexing the same streams in the same run; and the peak resident size
// of every stage for a 250 MB and a 1 GB title, which must be the same.
//
// The streams are made once with ffmpeg in $DISCARO_VELMORA_BENCH_DIR (else
// $TMPDIR/discaro-velmora-bench): 8 Mbit/s MPEG-2 (noise keeps the rate up)
// of 250 s and 1000 s with
// 448 kbit/s AC-3. Run by hand; goal: stages / mplex <= 1.0.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "Base/testing/BenchProgram.h"

// Runs external programs one at a time as child processes and takes the wall time and peak memory
// of each. Every command goes through Run: ffmpeg makes missing streams, the tool builds a new
// work folder per title length, and the stages then work on that folder in list order. mplex
// follows on the same two streams, so its time can divide the stage total. Peaks are kept by stage
// position and printed side by side at the end.
extern char** environ;

namespace {

struct Result {
    // Stays -1 when the child could not be started or was ended by a signal, so a test against 0
    // catches both.
    int status = -1;
    double seconds = 0;
    long peakKiB = 0;
};

// Looks the program up on PATH and blocks until it ends, so children never overlap and their times
// can be added up.
Result Run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // posix_spawnp finds the end of the argument list by this null. The pointers before it stay
    // good because args outlives the call.
    argv.push_back(nullptr);
    Result r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is dropped; error text from a child still goes where the bench's own
    // does.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 01, 0);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return r;
    struct rusage usage { };
    int status = 0;
    // wait4 reports the usage of this one child. RUSAGE_CHILDREN would give the largest child so
    // far, hiding the peak of a small stage that follows a big one.
    wait4(pid, &status, 0, &usage);
    posix_spawn_file_actions_destroy(&actions);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.peakKiB = usage.ru_maxrss;
    return r;
}

bool Exists(const std::string& path)
{
    struct stat st { };
    // A zero-length file counts as missing, so Make creates it again.
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

void Make(const std::string& dir, int seconds)
{
    const std::string video = dir + "/v" + std::to_string(seconds) + ".m2v";
    const std::string audio = dir + "/a" + std::to_string(seconds) + ".ac3";
    if (!Exists(video))
        Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
             "testsrc=size=720x480:rate=30000/1001:duration=" + std::to_string(seconds) + ",noise=alls=12:allf=t",
             "-c:v", "mpeg2video", "-aspect", "4:3", "-b:v", "8M", "-minrate", "8M", "-maxrate", "8M", "-bufsize",
             "1835k", "-g", "15", "-bf", "2", "-f", "mpeg2video", video});
    if (!Exists(audio))
        Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
             "sine=f=440:sample_rate=48000:duration=" + std::to_string(seconds), "-ac", "2", "-c:a", "ac3", "-b:a",
             "448k", audio});
}

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-velmora-bench (DISCARO_VELMORA_BENCH_DIR: the media folder)\n";

int main(int argc, char** argv)
{
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage); status >= 0) return status;
    const char* given = std::getenv("DISCARO_VELMORA_BENCH_DIR");
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = given ? given : std::string(tmp ? tmp : "/tmp") + "/discaro-velmora-bench";
    Run({"mkdir", "-p", dir});
    const std::string tool = DISCARO_VELMORA_TOOL;
    const char* stages[] = {"PreProc", "max_br",     "BuildUpAUI", "SetFlags", "RevAUI",  "sch",
                            "RevPi",   "InterLeave", "MkVobui",    "PciDsi",   "CellInfo"};
    std::vector<long> peaks[2];
    int index = 0;
    // At 8 Mbit/s, 250 s of video is 2000 Mbit, or 250 MB, and 1000 s is 1 GB. Memory that grows
    // with the title shows as a larger second peak.
    for (int seconds : {250, 1000}) {
        Make(dir, seconds);
        const std::string video = dir + "/v" + std::to_string(seconds) + ".m2v";
        const std::string audio = dir + "/a" + std::to_string(seconds) + ".ac3";
        const std::string work = dir + "/work" + std::to_string(seconds);
        Run({"rm", "-rf", work});
        // defCell runs here, outside the timing, so neither it nor the fixture counts towards the
        // stage total.
        if (Run({tool, "fixture", video, audio, work}).status != 0 || Run({tool, "run", "defCell", work}).status != 0) {
            std::fprintf(stderr, "fixture failed for %d s\n", seconds);
            return 1;
        }
        double total = 0;
        std::printf("%d s title (%s)\n", seconds, video.c_str());
        for (const char* stage : stages) {
            const Result r = Run({tool, "run", stage, work});
            if (r.status != 0) {
                std::fprintf(stderr, "%s failed\n", stage);
                return 1;
            }
            total += r.seconds;
            peaks[index].push_back(r.peakKiB);
            std::printf("  %-12s %8.2f s  peak %8ld KiB\n", stage, r.seconds, r.peakKiB);
        }
        const Result m = Run({"mplex", "-v", "0", "-f", "8", "-o", work + "/ref.mpg", video, audio});
        // Stages of 12 s against 15 s for mplex print 0.80. Without a measured mplex time the
        // ratio prints as 0.00.
        std::printf("  stages %.2f s, mplex -f 8 %.2f s, ratio %.2f (goal <= 1.0)\n", total, m.seconds,
                    m.seconds > 0 ? total / m.seconds : 0.0);
        ++index;
    }
    std::printf("peak resident size per stage, 250 s against 1000 s:\n");
    for (std::size_t i = 0; i < peaks[0].size() && i < peaks[1].size(); ++i)
        std::printf("  %-12s %8ld %8ld KiB\n", stages[i], peaks[0][i], peaks[1][i]);
    return 0;
}
