// discaro-dvtape-bench: a simulated PAL tape captured through the DV plug-in's
// capture graph (no preview) by the capture package, against its peers.
//  - 1x real time: one recording of SECONDS played by the simulated deck
//    while a neighbour writes another file beside it, against
//    `ffmpeg -re -i tape.dv -c copy -f dv out.dv` on the same media: the CPU
//    share (user + system over wall) of each (goal: ratio at most 1.5) and
//    the frames the capture lost (goal: none); then the tape at 4x real
//    time beside the same writer (goal: nothing lost);
//  - SIZE MB on the virtual clock (as fast as the disk takes it): wall time
//    against discaro-dvcapture's full-speed capture of the same media (goal:
//    at most 1.1x), three rounds in turns after one read of the media.
// With --auto the tape goes through the automatic whole-tape capture
// (StartAutoCapturing) instead of a capture started on the playing deck.
//
//   discaro-dvtape-bench DIR [--seconds S] [--size MB] [--auto] [--emit DIR]
// DIR is the volume under test (files are made and removed there).
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "Com/Com.h"
#include "Com/Registration.h"
#include "Events/Clock.h"
#include "Events/WinEvent.h"
#include "Pfsrc/SKEvent.h"
#include "Registry/Registry.h"
#include "Tapewell/ILVideoDeviceManager.h"
#include "TapeDriver/SimTape.h"
#include "TapeDriver/TapeBus.h"
#include "Tapewell/bench/TapeBenchSupport.h"
#include "Base/testing/BenchProgram.h"

namespace fs = std::filesystem;
using namespace Discaro::TapeDriver;
using Varnis::LCapturingEvent;
using namespace TapeBench;

namespace {

// A tape of one PAL recording of `seconds` and 15 s of blank after it.
bool MakeTape(const fs::path& dir, double seconds, const fs::path& index)
{
    const fs::path ten = dir / "ten.dv", looped = dir / "looped.dv";
    const bool made = Shell("ffmpeg -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
                            "sine=frequency=1000:sample_rate=48000 -t 10 -ac 2 -target pal-dv '" +
                            ten.string() + "'") == 0 &&
        Shell("ffmpeg -nostdin -y -stream_loop " + std::to_string(static_cast<long>(seconds / 10) + 1) + " -i '" +
              ten.string() + "' -c copy -f dv '" + looped.string() + "'") == 0 &&
        Shell("'" + std::string(DISCARO_SIMTAPE) + "' make '" + index.string() + "' '" + looped.string() +
              "' --lengths " + std::to_string(seconds) + " --blank-end 15") == 0;
    fs::remove(ten);
    fs::remove(looped);
    return made;
}

// Signals the first file captured and the automatic capture's end.
class Listener : public SKSafeEventListener<LCapturingEvent> {
public:
    Listener() : m_heard(CreateEventW(nullptr, TRUE, FALSE, nullptr)) { }
    ~Listener() override { CloseHandle(m_heard); }
    void Expect(Varnis::_LTapewellEvent kind)
    {
        m_kind = kind;
        ResetEvent(m_heard);
    }
    void update(const LCapturingEvent& event) override
    {
        if (event.GetEventID() == m_kind) SetEvent(m_heard);
    }
    bool Wait(DWORD limitMs) { return WaitForSingleObject(m_heard, limitMs) == WAIT_OBJECT_0; }

private:
    std::atomic<Varnis::_LTapewellEvent> m_kind{Varnis::TAPEWELL_EVENT_FILE_CAPTURED};
    HANDLE m_heard;
};

struct Result {
    bool ok = false;
    double wall = 0, cpu = 0;
    long long lost = 0; // frames of the recording not in the files
};

// The tape through the capture package into folder, from the deck's start
// to the recording's file closing (or the automatic capture's end).
Result Capture(const fs::path& index, const fs::path& folder, bool virtualClock, bool automatic, double pace = 1)
{
    Result r;
    std::string error;
    const auto tape = LoadTape(index, &error);
    if (!tape) return r;
    fs::create_directories(folder);
    if (virtualClock) Discaro::Events::Clock::UseVirtual(0);
    Discaro::Events::Clock::JoinThread();
    SimTapeTiming timing;
    timing.pace = pace;
    const auto deck = PlugDeck(tape, "Bench Deck", 0x0080450000000B01ull, timing);
    Listener listener;
    if (Varnis::ILVideoDeviceManager* manager = Varnis::CreateVideoDeviceManager()) {
        const std::string f = folder.string();
        const Varnis::LFolder target(Varnis::LString(std::u16string(f.begin(), f.end()).c_str()));
        if (manager->Connect(target, nullptr, nullptr, 0, true, false, nullptr)) {
            for (int waited = 0; (manager->GetMediumState() == 0 || manager->GetTransportState() == 0) && waited < 100;
                 ++waited)
                Sleep(100);
            manager->AddCapturingEventListener(&listener);
            const DWORD limit = 4u * 3600u * 1000u;
            const double cpu0 = CpuSeconds(RUSAGE_SELF);
            const auto start = std::chrono::steady_clock::now();
            if (automatic) {
                listener.Expect(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE);
                r.ok = manager->StartAutoCapturing(false) && listener.Wait(limit);
            } else {
                listener.Expect(Varnis::TAPEWELL_EVENT_FILE_CAPTURED);
                // From the stop state the capture starts the deck playing.
                r.ok = manager->StartCapture() && listener.Wait(limit);
                manager->StopCapture();
            }
            r.wall = Since(start);
            r.cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
            manager->StopAutoCapturing();
            manager->RemoveCapturingEventListener(&listener);
            manager->Disconnect();
        }
        manager->Release();
    }
    TapeBus::Instance().Unplug(deck);
    Discaro::Events::Clock::LeaveThread();
    if (virtualClock) Discaro::Events::Clock::UseReal();
    std::uintmax_t bytes = 0;
    for (const auto& file : fs::directory_iterator(folder)) bytes += file.file_size();
    const auto media = fs::file_size(tape->media);
    r.lost = static_cast<long long>(media / tape->frameBytes) - static_cast<long long>(bytes / tape->frameBytes);
    fs::remove_all(folder);
    return r;
}

// A neighbour writing as fast as it can on the same volume: one GiB
// written over and over, so that it never fills the volume.
pid_t StartNeighbour(const fs::path& file)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        static char block[1 << 20];
        for (int written = 0; fd >= 0; written = (written + 1) % 1024) {
            if (written == 0) ::lseek(fd, 0, SEEK_SET);
            if (::write(fd, block, sizeof block) < 0) break;
        }
        ::_exit(fd >= 0 ? 0 : 127);
    }
    return child;
}

void StopNeighbour(pid_t child, const fs::path& file)
{
    if (child > 0) {
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
    }
    fs::remove(file);
}

// Reads a file once, so that the runs after it find it in the page cache.
void ReadThrough(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    static char block[1 << 20];
    while (in.read(block, sizeof block)) { }
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-dvtape-bench DIR [--seconds S] [--size MB] [--auto] [--emit DIR]\n";

int main(int argc, char** argv)
{
    if (const int status =
            TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--seconds", "--size", "--auto", "--emit"});
        status >= 0)
        return status;
    const char* usage = "usage: discaro-dvtape-bench DIR [--seconds S] [--size MB] [--auto] [--emit DIR]\n";
    if (argc < 2) {
        std::cerr << usage;
        return 2;
    }
    double seconds = 120;
    long long mb = 2000;
    bool automatic = false;
    std::string emit;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--auto") {
            automatic = true;
        } else if (i + 1 < argc && arg == "--seconds") {
            seconds = std::atof(argv[++i]);
        } else if (i + 1 < argc && arg == "--size") {
            mb = std::atoll(argv[++i]);
        } else if (i + 1 < argc && arg == "--emit") {
            emit = argv[++i];
        } else {
            std::cerr << usage;
            return 2;
        }
    }
    if (seconds < 1 || mb < 10) {
        std::cerr << usage;
        return 2;
    }
    const fs::path dir = fs::path(argv[1]) / "dvtapebench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    UseOwnStore((dir / "registry.sqlite").string());
    if (!Register(CAPTURE_FRAMEWORK_MODULE) || !Register(DOVETTA_MODULE)) {
        std::cerr << "discaro-dvtape-bench: cannot register the DV plug-in\n";
        return 1;
    }
    const fs::path shortTape = dir / "short", longTape = dir / "long";
    if (!MakeTape(dir, seconds, shortTape) || !MakeTape(dir, static_cast<double>(mb) * 1e6 / 144000 / 25, longTape)) {
        std::cerr << "discaro-dvtape-bench: cannot make the tapes in " << dir << "\n";
        return 1;
    }

    // 1x real time, dd beside it, then ffmpeg on the same media.
    const fs::path neighbour = dir / "neighbour.bin";
    const pid_t neighbourPid = StartNeighbour(neighbour);
    const Result paced = Capture(shortTape, dir / "paced", false, automatic);
    // The same tape at 4x real time, still beside the writer: nothing lost.
    const Result fourfold = Capture(shortTape, dir / "fourfold", false, automatic, 4);
    StopNeighbour(neighbourPid, neighbour);
    const double childCpu0 = CpuSeconds(RUSAGE_CHILDREN);
    auto start = std::chrono::steady_clock::now();
    Shell("ffmpeg -nostdin -y -re -i '" + (dir / "short.media").string() + "' -c copy -f dv '" +
          (dir / "ffmpeg.dv").string() + "'");
    const double ffmpegWall = Since(start);
    const double ffmpegCpu = CpuSeconds(RUSAGE_CHILDREN) - childCpu0;
    fs::remove(dir / "ffmpeg.dv");

    // The long tape on the virtual clock against discaro-dvcapture at full
    // speed, in turns after one read of the media, so that neither side
    // alone meets a cold page cache or the other's writes still settling:
    // the medians of kRounds.
    ReadThrough(dir / "long.media");
    constexpr int kRounds = 3;
    std::vector<double> oursWalls, peerWalls;
    Result fast;
    fast.ok = true;
    for (int round = 0; round < kRounds; ++round) {
        const Result one = Capture(longTape, dir / "fast", true, automatic);
        fast.ok = fast.ok && one.ok;
        fast.lost = std::max(fast.lost, one.lost);
        oursWalls.push_back(one.wall);
        fs::create_directories(dir / "peer");
        start = std::chrono::steady_clock::now();
        Shell("'" + std::string(DISCARO_DVCAPTURE) + "' '" + (dir / "long.media").string() + "' '" +
              (dir / "peer").string() + "/clip%02d.dv'");
        peerWalls.push_back(Since(start));
        fs::remove_all(dir / "peer");
    }
    fast.wall = Median(oursWalls);
    const double peerWall = Median(peerWalls);

    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    const double ours = paced.wall > 0 ? paced.cpu / paced.wall : 0, theirs = ffmpegWall > 0 ? ffmpegCpu / ffmpegWall : 0;
    char report[1024];
    std::snprintf(report, sizeof report,
                  "%s capture, 1x real time beside a writer, %.0f s: CPU %.2f%% (ffmpeg -re -c copy %.2f%%, ratio %.2f, "
                  "goal <= 1.50), %lld frames lost (goal 0)%s\n"
                  "4x real time beside the writer: %.2f s, %lld frames lost (goal 0)%s\n"
                  "virtual clock, %lld MB, medians of %d in turns: %.2f s (discaro-dvcapture %.2f s, ratio %.2f, goal "
                  "<= 1.10), %lld frames lost%s\nload average at the end: %s\n",
                  automatic ? "automatic" : "manual", seconds, ours * 100, theirs * 100, theirs > 0 ? ours / theirs : 0,
                  paced.lost, paced.ok ? "" : " (the capture did not end as it should)", fourfold.wall, fourfold.lost,
                  fourfold.ok ? "" : " (the capture did not end as it should)", mb, kRounds, fast.wall, peerWall,
                  peerWall > 0 ? fast.wall / peerWall : 0, fast.lost, fast.ok ? "" : " (the capture did not end as it should)",
                  load.c_str());
    std::fputs(report, stdout);
    if (!emit.empty()) {
        fs::create_directories(emit);
        std::ofstream(fs::path(emit) / (automatic ? "dvtapebench-auto.txt" : "dvtapebench.txt")) << report;
    }
    CoUninitialize();
    fs::remove_all(dir);
    return paced.ok && fourfold.ok && fast.ok ? 0 : 1;
}
