// discaro-simtape: makes simulated tapes and plays them.
//
//   discaro-simtape make TAPE SOURCE [--recordings N | --lengths S1,S2,...] [--blank-end S]
//                        [--rate BITS] [--minutes M1,M2,...]
//   discaro-simtape dump TAPE OUT
//
// make: SOURCE is a raw DV file or a camcorder transport stream. DV is
// stamped as discaro-dvstamp does (track numbers from 0, N recordings of
// equal length, or of the given lengths in seconds, each starting ten
// minutes after the last) into TAPE.media; a
// transport stream is copied in whole frame periods and gets a cassette
// memory naming its recordings, played at BITS per second (25 Mbit/s
// unless given); the memory dates recording k M_k minutes after the first
// date (ten minutes apart unless given; a later one may be dated earlier,
// as after a camcorder's clock was set back). TAPE is the index; S seconds
// of blank tape follow the last recording.
// dump: plays TAPE from its beginning to its end through the capture filter
// into OUT, on the virtual clock (as fast as the disk allows).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Base/ProgramUsage.h"
#include "Com/Com.h"
#include "Events/Clock.h"
#include "MediaGraph/TestFilters.h"
#include "MediaGraph/Uuids.h"
#include "TapeDriver/SimTape.h"
#include "TapeDriver/TapeCaptureFilter.h"

extern char** environ;

using namespace Discaro::TapeDriver;
using Discaro::Com::Ptr;

namespace {

constexpr char kUsage[] =
    "usage: discaro-simtape make TAPE SOURCE [--recordings N | --lengths S1,S2,...] [--blank-end S]\n"
    "                             [--rate BITS] [--minutes M1,M2,...]\n"
    "       discaro-simtape dump TAPE OUT\n";
// Recordings of made tapes start on this day, ten minutes apart.
constexpr char kFirstDate[] = "2024-06-01 10:00:00";

std::filesystem::path Self()
{
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec);
}

int RunProgram(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct MakeOptions {
    long recordings = 1;
    std::vector<double> lengths; // seconds
    double blankEnd = 0; // seconds
    std::uint32_t rate = 0; // bits per second of a transport-stream tape; 0: the deck's own
    std::vector<long> minutes; // memory dates after the first date
};

int Make(const std::string& tapePath, const std::string& source, const MakeOptions& options)
{
    const long recordings = options.recordings;
    const std::vector<double>& lengths = options.lengths;
    std::ifstream in(source, std::ios::binary);
    std::error_code ec;
    const auto sourceBytes = std::filesystem::file_size(source, ec);
    if (!in || ec) {
        std::cerr << "discaro-simtape: cannot read " << source << "\n";
        return 1;
    }
    BYTE head[192] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    SimTapeCassette tape;
    const std::filesystem::path index(tapePath);
    tape.media = index.parent_path() / (index.filename().string() + ".media");
    std::uint64_t frames = 0;
    if (head[0] == 0x47 && head[188] == 0x47) {
        tape.kind = StreamKind::Ts525;
        tape.frameBytes = StreamFrameBytes(tape.kind, options.rate);
        frames = sourceBytes / tape.frameBytes;
        std::vector<char> bytes(static_cast<std::size_t>(frames * tape.frameBytes));
        in.seekg(0);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::ofstream out(tape.media, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!in || !out) {
            std::cerr << "discaro-simtape: cannot copy " << source << "\n";
            return 1;
        }
    } else if (head[0] == 0x1F && (head[1] & 0xF0) == 0x00) {
        if (options.rate || !options.minutes.empty()) {
            std::cerr << "discaro-simtape: a DV tape has neither a rate of its own nor a cassette memory\n";
            return 1;
        }
        tape.kind = (head[3] & 0x80) ? StreamKind::Dv625 : StreamKind::Dv525;
        tape.frameBytes = StreamFrameBytes(tape.kind, 0);
        frames = sourceBytes / tape.frameBytes;
    } else {
        std::cerr << "discaro-simtape: " << source << " is neither DV nor a transport stream\n";
        return 1;
    }
    std::vector<std::uint64_t> starts;
    if (!lengths.empty()) {
        // Recordings of the given lengths from the source's start; what is left of it goes.
        std::uint64_t at = 0;
        for (double seconds : lengths) {
            starts.push_back(at);
            at += static_cast<std::uint64_t>(std::llround(seconds * 1000.0 / FramePeriodMs(tape.kind)));
        }
        if (at > frames || at == starts.back()) {
            std::cerr << "discaro-simtape: " << source << " is too short for the lengths given\n";
            return 1;
        }
        frames = at;
    } else {
        if (frames == 0 || recordings < 1 || static_cast<std::uint64_t>(recordings) > frames) {
            std::cerr << "discaro-simtape: " << source << " is too short for " << recordings << " recordings\n";
            return 1;
        }
        for (long r = 0; r < recordings; ++r) starts.push_back(frames * static_cast<std::uint64_t>(r) / recordings);
    }
    if (!options.minutes.empty() && options.minutes.size() != starts.size()) {
        std::cerr << "discaro-simtape: " << options.minutes.size() << " dates for " << starts.size()
                  << " recordings\n";
        return 1;
    }
    const std::uint32_t apf = AtnPerFrame(tape.kind);
    if (IsDv(tape.kind)) {
        std::vector<std::string> args = {(Self().parent_path() / "discaro-dvstamp").string(),
                                         source,
                                         tape.media.string(),
                                         "--atn",
                                         "0",
                                         "--date",
                                         kFirstDate,
                                         "--break-at"};
        for (auto s : starts) args.push_back(std::to_string(s));
        if (RunProgram(args) != 0) {
            std::cerr << "discaro-simtape: discaro-dvstamp failed\n";
            return 1;
        }
    }
    std::filesystem::resize_file(tape.media, frames * tape.frameBytes, ec);
    if (ec) {
        std::cerr << "discaro-simtape: cannot size " << tape.media << "\n";
        return 1;
    }
    std::vector<MemoryRecording> memory;
    for (std::size_t r = 0; r < starts.size(); ++r) {
        const std::uint64_t end = r + 1 < starts.size() ? starts[r + 1] : frames;
        TapeStretch s;
        s.startAtn = static_cast<std::uint32_t>(starts[r] * apf);
        s.endAtn = static_cast<std::uint32_t>(end * apf);
        s.recorded = true;
        s.firstFrame = starts[r];
        tape.stretches.push_back(s);
        memory.push_back({s.startAtn, s.endAtn});
    }
    const auto blankFrames =
        static_cast<std::uint64_t>(std::llround(options.blankEnd * 1000.0 / FramePeriodMs(tape.kind)));
    if (blankFrames) {
        TapeStretch b;
        b.startAtn = tape.EndAtn();
        b.endAtn = static_cast<std::uint32_t>(b.startAtn + blankFrames * apf);
        tape.stretches.push_back(b);
    }
    if (!IsDv(tape.kind)) {
        std::tm t{};
        strptime(kFirstDate, "%Y-%m-%d %H:%M:%S", &t);
        const std::time_t first = timegm(&t);
        for (std::size_t r = 0; r < options.minutes.size(); ++r) memory[r].date = first + 60 * options.minutes[r];
        tape.memory = MakeCassetteMemory(memory, 0x2024061, first);
    }
    std::string error;
    if (!SaveTape(tape, index, &error)) {
        std::cerr << "discaro-simtape: " << error << "\n";
        return 1;
    }
    return 0;
}

int Dump(const std::string& tapePath, const std::string& outPath)
{
    std::string error;
    auto tape = LoadTape(tapePath, &error);
    if (!tape) {
        std::cerr << "discaro-simtape: " << error << "\n";
        return 1;
    }
    Discaro::Events::Clock::UseVirtual(0);
    Discaro::Events::Clock::JoinThread();
    DeviceIdentity id;
    id.model = "SimTape";
    id.system = tape->kind;
    auto deck = std::make_shared<SimTapeDeck>(id);
    deck->Insert(tape);
    Ptr<IBaseFilter> sink;
    Ptr<IGraphBuilder> graph;
    Ptr<IFileSinkFilter> file;
    Ptr<IMediaControl> control;
    const std::u16string out16(outPath.begin(), outPath.end());
    if (FAILED(CreateCountingSink(sink.Out())) || FAILED(sink->QueryInterface(IID_IFileSinkFilter, file.OutVoid())) ||
        FAILED(file->SetFileName(out16.c_str(), nullptr)) || FAILED(BuildCaptureGraph(deck, sink.Get(), graph.Out())) ||
        FAILED(graph->QueryInterface(IID_IMediaControl, control.OutVoid())) || FAILED(control->Run())) {
        std::cerr << "discaro-simtape: cannot build the graph into " << outPath << "\n";
        return 1;
    }
    deck->SetMode(ED_MODE_PLAY);
    deck->WaitForMode(ED_MODE_PLAY, INFINITE);
    deck->WaitForMode(ED_MODE_STOP, INFINITE);
    control->Stop();
    Ptr<ICountingSink> counts;
    sink->QueryInterface(IID_ICountingSink, counts.OutVoid());
    SinkCounters c;
    if (counts) counts->GetCounters(&c);
    std::cout << c.samples << " samples, " << c.bytes << " bytes\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (argc < 4) return Discaro::ProgramUsage::Wrong(kUsage);
    const std::string command = argv[1];
    if (command == "dump" && argc == 4) return Dump(argv[2], argv[3]);
    if (command != "make") return Discaro::ProgramUsage::Wrong(kUsage);
    MakeOptions options;
    // A list of numbers parted by commas, each within [low, high].
    auto list = [](const char* at, double low, double high, auto&& take) {
        for (char* end = nullptr;; at = end + 1) {
            const double v = std::strtod(at, &end);
            if (end == at || !(v >= low && v <= high) || !take(v)) return false;
            if (*end == '\0') return true;
            if (*end != ',') return false;
        }
    };
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        char* end = nullptr;
        if (arg == "--recordings" && i + 1 < argc) {
            options.recordings = std::strtol(argv[++i], &end, 10);
            if (*end || options.recordings < 1 || options.recordings > 1000)
                return Discaro::ProgramUsage::Wrong(kUsage);
        } else if (arg == "--lengths" && i + 1 < argc) {
            if (!list(argv[++i], 1e-9, 36000, [&](double v) {
                    options.lengths.push_back(v);
                    return options.lengths.size() <= 1000;
                }))
                return Discaro::ProgramUsage::Wrong(kUsage);
        } else if (arg == "--blank-end" && i + 1 < argc) {
            options.blankEnd = std::strtod(argv[++i], &end);
            if (*end || options.blankEnd < 0 || options.blankEnd > 36000) return Discaro::ProgramUsage::Wrong(kUsage);
        } else if (arg == "--rate" && i + 1 < argc) {
            const long rate = std::strtol(argv[++i], &end, 10);
            // From a camcorder's lowest to above a deck's transport rate.
            if (*end || rate < 100000 || rate > 100000000) return Discaro::ProgramUsage::Wrong(kUsage);
            options.rate = static_cast<std::uint32_t>(rate);
        } else if (arg == "--minutes" && i + 1 < argc) {
            // Whole minutes within a century of the first date.
            if (!list(argv[++i], -52560000, 52560000, [&](double v) {
                    options.minutes.push_back(static_cast<long>(v));
                    return v == std::floor(v) && options.minutes.size() <= 1000;
                }))
                return Discaro::ProgramUsage::Wrong(kUsage);
        } else {
            return Discaro::ProgramUsage::Wrong(kUsage);
        }
    }
    return Make(argv[2], argv[3], options);
}
