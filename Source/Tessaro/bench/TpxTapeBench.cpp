// discaro-tape-bench --ts: a simulated 100 Mbit/s transport-stream tape
// captured at 1x real time through the capture package, the Tapex plug-in
// and its capture graph (no preview) into .tpx files, against
// `ffmpeg -re -i tape.ts -c copy -f mpegts out.ts` on the same media: the
// CPU share (user + system over wall) of each (goal: ratio at most 1.0),
// and nothing dropped (the files past their headers are the tape).
//
//   discaro-tape-bench DIR --ts [--seconds S] [--emit DIR]
// DIR is the volume under test (files are made and removed there; about
// three times the tape's size, 750 MB a minute, at once).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Com/Com.h"
#include "Com/Registration.h"
#include "Events/WinEvent.h"
#include "Events/Clock.h"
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

constexpr std::uint32_t kRate = 100000000;
constexpr std::size_t kHeaderBytes = 564; // before a .tpx file's packets

// One recording of `seconds` at 100 Mbit/s in whole frame periods, and
// 15 s of blank after it.
std::shared_ptr<SimTapeCassette> MakeTape(const fs::path& dir, double seconds)
{
    const fs::path source = dir / "source.ts";
    if (Shell("ffmpeg -nostdin -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i "
              "sine=frequency=1000:sample_rate=48000 -t " +
              std::to_string(seconds) + " -c:v mpeg2video -b:v 15M -c:a mp2 -muxrate 100M -f mpegts '" +
              source.string() + "'") != 0)
        return {};
    auto tape = std::make_shared<SimTapeCassette>();
    tape->kind = StreamKind::Ts525;
    tape->frameBytes = StreamFrameBytes(tape->kind, kRate);
    tape->media = dir / "tape.ts";
    const std::uint64_t frames = fs::file_size(source) / tape->frameBytes;
    fs::rename(source, tape->media);
    fs::resize_file(tape->media, frames * tape->frameBytes);
    const std::uint32_t apf = AtnPerFrame(tape->kind);
    const auto end = static_cast<std::uint32_t>(frames * apf);
    tape->stretches.push_back({0, end, true, 0});
    tape->stretches.push_back({end, end + 15 * 30 * apf, false, 0});
    return frames ? tape : nullptr;
}

// Counts the files captured (signalling each) and hears of frames dropped.
class Listener : public SKSafeEventListener<LCapturingEvent> {
public:
    Listener() : captured(CreateEventW(nullptr, FALSE, FALSE, nullptr)) { }
    ~Listener() override { CloseHandle(captured); }
    void update(const LCapturingEvent& event) override
    {
        if (event.GetEventID() == Varnis::TAPEWELL_EVENT_FILE_CAPTURED) {
            ++files;
            SetEvent(captured);
        }
        if (event.GetEventID() == Varnis::TAPEWELL_EVENT_FRAMES_DROPPED) dropped = true;
    }
    const HANDLE captured;
    std::atomic<int> files{0};
    std::atomic<bool> dropped{false};
};

struct Result {
    bool ok = false, dropped = false;
    double wall = 0, cpu = 0;
    long long missing = 0; // bytes of the tape not in the files, or differing
    int files = 0;
};

// The bytes of the tape that the files, past their headers and in name
// order, do not hold: each file is found in the tape after its predecessor
// (a gap between them is lost bytes; a file that is not the tape's counts
// for nothing).
long long Missing(const fs::path& folder, const fs::path& media)
{
    std::vector<fs::path> files;
    for (const auto& f : fs::directory_iterator(folder)) files.push_back(f.path());
    std::sort(files.begin(), files.end());
    const auto total = static_cast<long long>(fs::file_size(media));
    const int fd = ::open(media.c_str(), O_RDONLY | O_CLOEXEC);
    void* mapped = fd >= 0 && total > 0
        ? ::mmap(nullptr, static_cast<std::size_t>(total), PROT_READ, MAP_PRIVATE, fd, 0)
        : MAP_FAILED;
    if (fd >= 0) ::close(fd);
    if (mapped == MAP_FAILED) return total;
    const auto* tape = static_cast<const char*>(mapped);
    long long same = 0, at = 0;
    std::vector<char> chunk(1 << 20);
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(kHeaderBytes));
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        std::streamsize n = in.gcount();
        if (n <= 0) continue;
        // Its first bytes (a few packets) place it.
        const std::size_t key = std::min<std::size_t>(static_cast<std::size_t>(n), 188 * 16);
        const void* found = ::memmem(tape + at, static_cast<std::size_t>(total - at), chunk.data(), key);
        if (!found) continue;
        long long pos = static_cast<const char*>(found) - tape;
        while (n > 0 && pos + n <= total && std::memcmp(tape + pos, chunk.data(), static_cast<std::size_t>(n)) == 0) {
            same += n;
            pos += n;
            in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            n = in.gcount();
        }
        at = pos;
    }
    ::munmap(mapped, static_cast<std::size_t>(total));
    return total - same;
}

// On this kind of machine the first writer of a stretch after memory lay
// free a while pays far more for its page cache than the next one does (a
// 750 MB file written, removed and written again: 1.4 s of system time, then
// 0.15 s). ffmpeg's run follows straight on the removal of the captured
// files; a file of the tape's size written and removed just before the
// capture gives the capture the same start.
void WarmPageCache(const fs::path& dir, std::uintmax_t bytes)
{
    const fs::path scratch = dir / "warm.bin";
    const int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::vector<char> chunk(1 << 20);
    for (std::uintmax_t done = 0; done < bytes;) {
        const ssize_t n = ::write(fd, chunk.data(), chunk.size());
        if (n <= 0) break;
        done += static_cast<std::uintmax_t>(n);
    }
    ::close(fd);
    fs::remove(scratch);
}

Result Capture(const std::shared_ptr<SimTapeCassette>& tape, const fs::path& folder)
{
    Result r;
    fs::create_directories(folder);
    DeviceIdentity id;
    id.kind = DeviceKind::Deck;
    id.model = "Bench TS Deck";
    id.eui64 = 0x0080450000000B02ull;
    id.system = tape->kind;
    id.opcr0Rate = kRate; // the capture filter's buffers hold the tape's periods
    id.unitModelText = "QKR-TPXDECK";
    const auto deck = std::make_shared<SimTapeDeck>(id);
    deck->Insert(tape);
    TapeBus::Instance().Plug(deck);
    Listener listener;
    if (Varnis::ILVideoDeviceManager* manager = Varnis::CreateVideoDeviceManager()) {
        const std::string f = folder.string();
        const Varnis::LFolder target(Varnis::LString(std::u16string(f.begin(), f.end()).c_str()));
        if (manager->Connect(target, nullptr, nullptr, 1, false, false, nullptr)) {
            for (int waited = 0; (manager->GetMediumState() == 0 || manager->GetTransportState() == 0) && waited < 100;
                 ++waited)
                Sleep(100);
            manager->AddCapturingEventListener(&listener);
            WarmPageCache(folder.parent_path(), fs::file_size(tape->media));
            const double cpu0 = CpuSeconds(RUSAGE_SELF);
            const auto start = std::chrono::steady_clock::now();
            // From the stop state the capture starts the deck playing; the
            // last file closes once the stream stops at the blank.
            r.ok = manager->StartCapture();
            const std::uint32_t end = tape->stretches.front().endAtn;
            r.ok = r.ok && deck->WaitForMode(ED_MODE_PLAY, 10000);
            // This thread's wake-ups are billed with the capture's: it
            // sleeps until the head is due at the recording's end, then
            // waits for the file.
            const double atnMs = AtnPerFrame(tape->kind) / FramePeriodMs(tape->kind);
            for (std::uint32_t head = deck->HeadAtn(); r.ok && head < end && deck->Mode() == ED_MODE_PLAY;
                 head = deck->HeadAtn())
                Sleep(static_cast<DWORD>(std::clamp((end - head) / atnMs, 10.0, 1000.0)));
            const int before = listener.files;
            const ULONGLONG deadline = GetTickCount64() + 30000;
            for (ULONGLONG now = GetTickCount64(); r.ok && listener.files == before && now < deadline;
                 now = GetTickCount64())
                WaitForSingleObject(listener.captured, static_cast<DWORD>(deadline - now));
            r.ok = r.ok && listener.files > before;
            r.wall = Since(start);
            r.cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
            manager->StopCapture();
            manager->RemoveCapturingEventListener(&listener);
            manager->Disconnect();
        }
        manager->Release();
    }
    TapeBus::Instance().Unplug(deck);
    r.dropped = listener.dropped;
    r.files = listener.files;
    r.missing = Missing(folder, tape->media);
    fs::remove_all(folder);
    return r;
}

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-tape-bench DIR --ts [--seconds S] [--emit DIR]\n";

int main(int argc, char** argv)
{
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--ts", "--seconds", "--emit"});
        status >= 0)
        return status;
    const char* usage = "usage: discaro-tape-bench DIR --ts [--seconds S] [--emit DIR]\n"
                        "(the DV tape's benchmark is discaro-dvtape-bench)\n";
    double seconds = 60;
    bool ts = false;
    std::string emit;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--ts") {
            ts = true;
        } else if (i + 1 < argc && arg == "--seconds") {
            seconds = std::atof(argv[++i]);
        } else if (i + 1 < argc && arg == "--emit") {
            emit = argv[++i];
        } else {
            ts = false;
            break;
        }
    }
    if (argc < 3 || !ts || seconds < 1 || seconds > 600) {
        std::cerr << usage;
        return 2;
    }
    const fs::path dir = fs::path(argv[1]) / "tapebench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    UseOwnStore((dir / "registry.sqlite").string());
    if (!Register(CAPTURE_FRAMEWORK_MODULE) || !Register(REXIL_MODULE) || !Register(TESSARO_MODULE)) {
        std::cerr << "discaro-tape-bench: cannot register the Tapex plug-in\n";
        return 1;
    }
    const auto tape = MakeTape(dir, seconds);
    if (!tape) {
        std::cerr << "discaro-tape-bench: cannot make the tape in " << dir << "\n";
        return 1;
    }
    const Result ours = Capture(tape, dir / "captured");
    const double childCpu0 = CpuSeconds(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    Shell("ffmpeg -nostdin -y -re -i '" + tape->media.string() + "' -c copy -f mpegts '" + (dir / "out.ts").string() +
          "'");
    const double ffmpegWall = Since(start), ffmpegCpu = CpuSeconds(RUSAGE_CHILDREN) - childCpu0;
    fs::remove(dir / "out.ts");

    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    const double share = ours.wall > 0 ? ours.cpu / ours.wall : 0, peer = ffmpegWall > 0 ? ffmpegCpu / ffmpegWall : 0;
    char report[768];
    std::snprintf(report, sizeof report,
                  "Tapex capture of a 100 Mbit/s tape, 1x real time, %.0f s: CPU %.2f%% (ffmpeg -re -c copy %.2f%%, "
                  "ratio %.2f, goal <= 1.00); %d files, %lld bytes of the tape missing from them, %s (goal 0, none)%s\n"
                  "load average at the end: %s\n",
                  seconds, share * 100, peer * 100, peer > 0 ? share / peer : 0, ours.files, ours.missing,
                  ours.dropped ? "frames reported dropped" : "no frames reported dropped",
                  ours.ok ? "" : " (the capture did not end as it should)", load.c_str());
    std::fputs(report, stdout);
    if (!emit.empty()) {
        fs::create_directories(emit);
        std::ofstream(fs::path(emit) / "tapebench-ts.txt") << report;
    }
    CoUninitialize();
    fs::remove_all(dir);
    return ours.ok && ours.missing == 0 && !ours.dropped ? 0 : 1;
}
