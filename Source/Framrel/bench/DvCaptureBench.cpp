// discaro-dvcapture-bench: the raw DV capture against its peers, one run.
//  - full speed: SIZE MB of DV through push source -> scan -> writer, wall
//    time against `ffmpeg -i in.dv -c copy -f dv out.dv` on the same volume
//    (goal: at most 1.0x ffmpeg's);
//  - 1x and 4x real time (3.6 MB/s of a tape, and four times that) for
//    SECONDS of video while dd writes another file beside it: frames dropped
//    for a full buffer (goal: none).
//
//   discaro-dvcapture-bench DIR [--size MB] [--seconds S] [--emit DIR]
// DIR is the volume under test (files are made and removed there).
#include "CaptureGraph.h"

#include "Framrel/IRawDvWriter.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include "Base/testing/BenchProgram.h"

namespace fs = std::filesystem;

namespace {

int Shell(const std::string& command)
{
    return TestSupport::RunCommand(command + " >/dev/null 2>&1");
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A tape of at least mb megabytes: one stamped recording repeated. The
// recording is 300 frames, whole five-frame sequences of 525/60 sound
// (1600 and 1602 samples), so that ffmpeg's DV muxer takes its seams: with
// 299 frames it stops at the first one, and the reference time is that of
// a failure.
bool MakeTape(const fs::path& dir, const std::string& dvstamp, long long mb, const fs::path& out)
{
    const fs::path raw = dir / "one.dv", stamped = dir / "stamped.dv";
    if (Shell("ffmpeg -nostdin -y -hide_banner -f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i "
              "sine=frequency=440:sample_rate=48000 -t 10.01 -ac 2 -target ntsc-dv '" +
              raw.string() + "'") != 0)
        return false;
    if (Shell("'" + dvstamp + "' '" + raw.string() + "' '" + stamped.string() +
              "' --atn 0 --date '2007-01-01 00:00:00'") != 0)
        return false;
    std::ifstream in(stamped, std::ios::binary);
    const std::string piece((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream tape(out, std::ios::binary | std::ios::trunc);
    for (long long written = 0; written < mb * 1000000; written += static_cast<long long>(piece.size()))
        tape.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    fs::remove(raw);
    fs::remove(stamped);
    return static_cast<bool>(tape);
}

struct Result {
    double seconds = 0;
    long long drops = 0, files = 0;
};

Result Capture(const fs::path& input, const fs::path& folder, bool realTime, double speed)
{
    CaptureOptions o;
    o.input = input.string();
    o.pattern = (folder / "cap%03d.dv").string();
    o.split = 0; // one file as long as the size limit allows
    o.realTime = realTime;
    o.speed = speed;
    Result r;
    const auto start = std::chrono::steady_clock::now();
    RunCapture(
        o,
        [&](LONG code, LONG_PTR, LONG_PTR) {
            if (code == EC_RAWDV_BUFFER_FULL) ++r.drops;
            if (code == EC_RAWDV_FILE_DONE) ++r.files;
        },
        nullptr, nullptr);
    r.seconds = Seconds(start);
    return r;
}

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-dvcapture-bench DIR [--size MB] [--seconds S] [--emit DIR]\n";

int main(int argc, char** argv)
{
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--size", "--seconds", "--emit"});
        status >= 0)
        return status;
    if (argc < 2) {
        std::cerr << "usage: discaro-dvcapture-bench DIR [--size MB] [--seconds S] [--emit DIR]\n";
        return 2;
    }
    // The run's files (gigabytes) go with it, stopped or not, on every way
    // out, a Ctrl-C during one of its commands included.
    const TestSupport::BenchFolder run("dvcapturebench", fs::absolute(argv[1]).string());
    if (run.path().empty()) {
        std::cerr << "no folder for the run in " << argv[1] << "\n";
        return 2;
    }
    const fs::path dir = run.path();
    long long mb = 2048, seconds = 30;
    std::string emit;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--size") mb = std::atoll(argv[i + 1]);
        if (arg == "--seconds") seconds = std::atoll(argv[i + 1]);
        if (arg == "--emit") emit = argv[i + 1];
    }
    const fs::path self = fs::read_symlink("/proc/self/exe").parent_path();
    const std::string dvstamp = (self / "discaro-dvstamp").string();
    const fs::path tape = dir / "tape.dv", shortTape = dir / "short.dv";
    if (!MakeTape(dir, dvstamp, mb, tape) || !MakeTape(dir, dvstamp, seconds * 36 / 10, shortTape)) {
        std::cerr << "the test tape cannot be made\n";
        return 1;
    }
    // Warm both readers the same way: the input comes from the page cache.
    Shell("cat '" + tape.string() + "' > /dev/null");

    const auto tapeBytes = static_cast<double>(fs::file_size(tape));
    const auto ffStart = std::chrono::steady_clock::now();
    const int ffStatus = Shell("ffmpeg -nostdin -y -v error -i '" + tape.string() + "' -c copy -f dv '" +
                               (dir / "ffmpeg.dv").string() + "'");
    const double ffmpeg = Seconds(ffStart);
    // The writer's bytes are on the volume when it ends; ffmpeg's are in the
    // page cache until they are synced.
    Shell("sync '" + (dir / "ffmpeg.dv").string() + "'");
    const double ffmpegSynced = Seconds(ffStart);
    std::error_code ec;
    const auto ffBytes = static_cast<double>(fs::file_size(dir / "ffmpeg.dv", ec));
    fs::remove(dir / "ffmpeg.dv");
    if (ffStatus != 0 || ec || ffBytes != tapeBytes) {
        std::cerr << "ffmpeg did not copy the whole tape (" << ffBytes << " of " << tapeBytes
                  << " bytes): no reference\n";
        fs::remove_all(dir);
        return 1;
    }

    fs::create_directories(dir / "full");
    const Result full = Capture(tape, dir / "full", false, 1.0);
    double written = 0;
    for (const auto& entry : fs::directory_iterator(dir / "full")) written += static_cast<double>(entry.file_size());
    fs::remove_all(dir / "full");
    // What the volume takes past the page cache in writes of the writer's
    // size (15 frames), one at a time: the most a writer of this design can
    // keep. A source that outruns it drops frames at full speed, as a
    // camcorder never does.
    const long long blocks = mb * 1000000 / 1798144; // 15 frames in whole 4096-byte sectors
    const auto ddStart = std::chrono::steady_clock::now();
    Shell("dd if=/dev/zero of='" + (dir / "direct.bin").string() + "' bs=1798144 count=" + std::to_string(blocks) +
          " oflag=direct");
    const double direct = static_cast<double>(blocks) * 1.798144 / Seconds(ddStart);
    fs::remove(dir / "direct.bin");

    Result paced[2];
    const double speeds[2] = {1.0, 4.0};
    for (int k = 0; k < 2; ++k) {
        fs::create_directories(dir / "paced");
        // A neighbour writing as fast as it can on the same volume.
        const pid_t dd = ::fork();
        if (dd == 0) {
            const std::string of = "of=" + (dir / "neighbour.bin").string();
            ::execlp("dd", "dd", "if=/dev/zero", of.c_str(), "bs=1M", "count=100000", "status=none",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        paced[k] = Capture(shortTape, dir / "paced", true, speeds[k]);
        if (dd > 0) {
            ::kill(dd, SIGTERM);
            ::waitpid(dd, nullptr, 0);
        }
        fs::remove(dir / "neighbour.bin");
        fs::remove_all(dir / "paced");
    }

    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    char report[2048];
    std::snprintf(report, sizeof report,
                  "full speed: %lld MB in %.2f s (ffmpeg -c copy %.2f s, ratio %.2f, goal <= 1.00; with its file "
                  "synced %.2f s, ratio %.2f), %lld frames dropped; %.0f of %.0f MB written at %.0f MB/s (dd "
                  "direct, same write size: %.0f MB/s)\n1x real time beside "
                  "dd: %lld frames dropped (goal 0)\n4x real time beside dd: %lld "
                  "frames dropped (goal 0)\nload average at the end: %s\n",
                  mb, full.seconds, ffmpeg, full.seconds / ffmpeg, ffmpegSynced, full.seconds / ffmpegSynced,
                  full.drops, written / 1e6, tapeBytes / 1e6, written / 1e6 / full.seconds, direct, paced[0].drops,
                  paced[1].drops, load.c_str());
    std::fputs(report, stdout);
    if (!emit.empty()) {
        fs::create_directories(emit);
        std::ofstream(fs::path(emit) / "dvcapturebench.txt") << report;
    }
    fs::remove_all(dir);
    return 0;
}
