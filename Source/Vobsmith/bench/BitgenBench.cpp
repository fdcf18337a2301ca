// BitgenBench [--size MB] [--dir DIR] [--emit DIR]: one title domain of an
// MPEG-2 stream with AC-3 (ffmpeg's test pattern, 8 Mbit/s, 448 kbit/s; SIZE
// MB together, 1024 unless given) composed by doit, and in the same run:
//   cp of the VOB bytes on the same disk (goal: doit at most 1.3 times cp),
//   mplex -f 8 of the same two streams (goal: doit no slower),
//   the peak resident size of doit on a quarter of the plan and on all of
//   it (goal: flat), and four such domains composed one after the other and
//   on four threads at once.
// The working folder is a plan of our own over the real streams: one
// navigation pack per 200 sectors, video and AC-3 packs in the streams' byte
// proportion, the whole video stream one access unit (it opens with its
// sequence header), every AC-3 frame one unit. The streams are made once in
// DIR (default $TMPDIR) and kept.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/Utf8.h"
#include "Vobsmith/BitgenContext.h"
#include "Base/testing/BenchProgram.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int AC3_FRAME = 1792; // 448 kbit/s at 48 kHz
constexpr int VOBU_SECTORS = 200;

int Run(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::uint64_t FileSize(const std::string& path)
{
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    return ec ? 0 : n;
}

void Write(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void MakeStreams(const std::string& dir, int megabytes)
{
    const std::string video = dir + "/bench.m2v";
    const std::string audio = dir + "/bench.ac3";
    const double seconds = megabytes * 8.0 * 1000 * 1000 / (8000000.0 + 448000.0) * 1.048576;
    // Streams of another size from an earlier run are made again.
    const double made = static_cast<double>(FileSize(video) + FileSize(audio));
    const double wanted = megabytes * 1048576.0;
    if (made > 0.9 * wanted && made < 1.1 * wanted) return;
    const std::string t = std::to_string(static_cast<int>(seconds));
    Run({"ffmpeg",   "-v",    "error",    "-y",
         "-f",       "lavfi", "-i",       "testsrc=size=720x480:rate=30000/1001",
         "-t",       t,       "-c:v",     "mpeg2video",
         "-b:v",     "8M",    "-minrate", "8M",
         "-maxrate", "8M",    "-bufsize", "1835k",
         "-g",       "15",    "-f",       "mpeg2video",
         video});
    Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", t, "-ac",
         "2", "-c:a", "ac3", "-b:a", "448k", "-f", "ac3", audio});
}

// A working folder whose plan takes `fraction` of the streams.
std::uint64_t MakeFolder(const std::string& w, const std::string& video, const std::string& audio, double fraction)
{
    const std::uint64_t videoBytes = static_cast<std::uint64_t>(FileSize(video) * fraction);
    const std::uint64_t frames = static_cast<std::uint64_t>(FileSize(audio) / AC3_FRAME * fraction);
    const std::uint64_t audioBytes = frames * AC3_FRAME;

    std::string plan;
    std::string navi;
    std::uint64_t sector = 0;
    std::uint64_t videoLeft = videoBytes;
    std::uint64_t audioLeft = audioBytes;
    bool videoFirst = true;
    bool audioFirst = true;
    char line[128];
    auto putNavi = [&](int cell) {
        std::snprintf(line, sizeof line, "%llx 0 10 %d 0\n", static_cast<unsigned long long>(sector * 600), cell);
        plan += line;
        std::string r(560, '\0');
        const std::uint32_t lbn = static_cast<std::uint32_t>(sector);
        std::memcpy(&r[4], &lbn, 4);
        navi += r;
        ++sector;
    };
    // One packet of a stream: its line, for `left` bytes still to carry.
    auto putPacket = [&](int kind, bool& first, std::uint64_t& left) {
        const int header = 9 + (first ? 3 : 0);
        const int sub = kind == 2 ? 4 : 0;
        const std::uint64_t room = static_cast<std::uint64_t>(2034 - header - sub);
        const std::uint64_t take = left < room ? left : room;
        // The room left is header stuffing up to 7 bytes, a padding packet beyond.
        const int size = static_cast<int>(room - take);
        std::snprintf(line, sizeof line, "%llx 0 %d 0 %d\n", static_cast<unsigned long long>(sector * 600), kind, size);
        plan += line;
        left -= take;
        first = false;
        ++sector;
    };
    putNavi(1);
    while (videoLeft > 0 || audioLeft > 0) {
        if (sector % VOBU_SECTORS == 0) putNavi(0);
        // Audio in the streams' proportion, video otherwise.
        const bool audioTurn = audioLeft > 0 &&
            (videoLeft == 0 || (audioBytes - audioLeft) * videoBytes <= (videoBytes - videoLeft) * audioBytes);
        if (audioTurn)
            putPacket(2, audioFirst, audioLeft);
        else
            putPacket(0, videoFirst, videoLeft);
    }
    Write(w + "/VOB1/pack.info", plan);
    Write(w + "/VOB1/BITGEN/navi.dat", navi);
    Write(w + "/INFO/contents.info", "NUM_PGCS 1\nNUM_ENCS 1\nNUM_VOBS 1\nSECTOR_HEADER 0\nSCRAMBLE 0\n");
    Write(w + "/INFO/es.globals", "0 0 NTSC MPEG2\n2 0 448\n");
    std::string cell = "CELL 1\n0\n";
    for (int i = 0; i < 41; ++i) cell += "0\n";
    Write(w + "/INFO/vob01.info", cell);
    Write(w + "/packinfo.list", std::to_string(sector) + "\n");
    Write(w + "/vob_struct.info", "1\n");
    Write(w + "/interleave.info", "1 0 " + std::to_string(sector) + "\n");
    Write(w + "/VOB1/aui.list", "0 0 video.aui\n2 0 ac3.aui\n");
    Write(w + "/VOB1/video.aui", "0 0 0 " + std::to_string(videoBytes) + " 0 0\n");
    Write(w + "/ENC/ENC1/Video.0.eaui", "0 00000000 00000000 " + std::to_string(videoBytes) + " 0 0\r\n");
    std::string units;
    std::string eaui;
    for (std::uint64_t i = 0; i < frames; ++i) {
        units += "0 0 0 1792\n";
        std::snprintf(line, sizeof line, "0 %08llx %08llx     1792\r\n", static_cast<unsigned long long>(i * 2880),
                      static_cast<unsigned long long>((i + 1) * 2880));
        eaui += line;
    }
    Write(w + "/VOB1/ac3.aui", units);
    Write(w + "/ENC/ENC1/AC3.0.eaui", eaui);
    Write(w + "/VOB1/es.list", "0 1 0 0 0 1 " + video + "\n0 1 2 0 0 " + std::to_string(frames) + " " + audio + "\n");
    fs::create_directories(w + "/out");
    return sector;
}

HRESULT Doit(const std::string& w)
{
    std::u16string options = Discaro::Text::Utf8ToUtf16("0,0,0,0,8,8,0," + w + ",0,0," + w + "/out/VTS_01_1.VOB");
    return Vobsmith::BitgenContext::ForThisThread().Run(nullptr, 0, options);
}

// doit in a child process of its own, so that its peak resident size is its
// own and not that of the plans this program built: that peak in KiB.
long DoitPeakKiB(const std::string& w)
{
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(Doit(w) == 0 ? 0 : 1);
    int status = 0;
    struct rusage usage { };
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return -1;
    return usage.ru_maxrss;
}

std::uint64_t VobBytes(const std::string& w)
{
    std::uint64_t n = 0;
    for (int d = 1; d <= 9; ++d) n += FileSize(w + "/out/VTS_01_" + std::to_string(d) + ".VOB");
    return n;
}

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-bitgen-bench [--size MB] [--dir DIR] [--emit DIR]\n";

int main(int argc, char** argv)
{
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--size", "--dir", "--emit"});
        status >= 0)
        return status;
    int megabytes = 1024;
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp ? tmp : "/tmp";
    std::string emit;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--size") == 0) megabytes = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
        if (std::strcmp(argv[i], "--emit") == 0) emit = argv[i + 1];
    }
    dir += "/discaro-bitgen-bench";
    fs::create_directories(dir);
    MakeStreams(dir, megabytes);
    const std::string video = dir + "/bench.m2v";
    const std::string audio = dir + "/bench.ac3";
    std::string report;
    char text[256];

    const std::string quarter = dir + "/quarter";
    const std::string whole = dir + "/whole";
    fs::remove_all(quarter);
    fs::remove_all(whole);
    MakeFolder(quarter, video, audio, 0.25);
    const std::uint64_t sectors = MakeFolder(whole, video, audio, 1.0);
    // Warm the page cache for every contender alike.
    Run({"sh", "-c", "cat \"$0\" \"$1\" > /dev/null", video, audio});

    const long quarterPeak = DoitPeakKiB(quarter);
    const long wholePeak = DoitPeakKiB(whole);
    auto start = Clock::now();
    const HRESULT hr = Doit(whole);
    const double doit = Seconds(start);
    const std::uint64_t bytes = VobBytes(whole);
    std::snprintf(text, sizeof text, "doit: %08x, %llu sectors, %llu bytes, %.2f s, %.1f MB/s\n",
                  static_cast<unsigned>(hr), static_cast<unsigned long long>(sectors),
                  static_cast<unsigned long long>(bytes), doit, bytes / doit / 1e6);
    report += text;

    start = Clock::now();
    Run({"cp", whole + "/out/VTS_01_1.VOB", dir + "/copy.vob"});
    const double cp = Seconds(start);
    fs::remove(dir + "/copy.vob");
    std::snprintf(text, sizeof text, "cp of the first VOB file: %.2f s; doit/cp per byte %.2f (goal <= 1.3)\n", cp,
                  (doit / static_cast<double>(bytes)) /
                      (cp / static_cast<double>(FileSize(whole + "/out/VTS_01_1.VOB"))));
    report += text;

    start = Clock::now();
    const int mplexStatus = Run({"mplex", "-v", "0", "-f", "8", "-o", dir + "/mplex%d.vob", video, audio});
    const double mplex = Seconds(start);
    std::snprintf(text, sizeof text, "mplex -f 8: status %d, %.2f s; doit/mplex %.2f (goal <= 1.0)\n", mplexStatus,
                  mplex, doit / mplex);
    report += text;
    for (int i = 0; i < 10; ++i) fs::remove(dir + "/mplex" + std::to_string(i) + ".vob");

    std::snprintf(text, sizeof text, "peak resident: %ld KiB on a quarter, %ld KiB on the whole (goal: flat)\n",
                  quarterPeak, wholePeak);
    report += text;

    // Four domains: the quarter plan four times.
    std::vector<std::string> four;
    for (int i = 0; i < 4; ++i) {
        four.push_back(dir + "/domain" + std::to_string(i));
        fs::remove_all(four.back());
        MakeFolder(four.back(), video, audio, 0.25);
    }
    start = Clock::now();
    for (const std::string& w : four) Doit(w);
    const double sequence = Seconds(start);
    start = Clock::now();
    std::vector<std::thread> threads;
    for (const std::string& w : four) threads.emplace_back([w] { Doit(w); });
    for (std::thread& t : threads) t.join();
    const double parallel = Seconds(start);
    std::snprintf(text, sizeof text, "four quarter domains: %.2f s in sequence, %.2f s at once\n", sequence, parallel);
    report += text;

    std::fputs(report.c_str(), stdout);
    if (!emit.empty()) Write(emit + "/BitgenBench.txt", report);
    for (const std::string& w : four) fs::remove_all(w);
    fs::remove_all(quarter);
    fs::remove_all(whole);
    return hr == 0 ? 0 : 1;
}
