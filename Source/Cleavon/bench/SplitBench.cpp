// discaro-split-bench: one warm-cache run of the splitter's and the track
// separator's byte paths against dd and sox, and of a tape-format
// conversion against ffmpeg at the same rate and thread count.
//
//   discaro-split-bench [--dir DIR] [--pcm-mb N] [--tpx-seconds S] [--rate BPS] [--emit DIR]
//
// Goals: the PCM split at least 0.8x dd's speed (bs=1M); the separation no
// slower than sox's "remix 1 1"; ConvertTpx within 1.1x ffmpeg's
// -target ntsc-dvd wall time.
#include "Chanfold/ILChanfold.h"
#include "Cleavon/ILCleavon.h"

#include "Pfsrc/SKObservable.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>
#include "Base/testing/BenchProgram.h"

using namespace Varnis;

namespace {

// The steady clock keeps a change of the system time out of the result. For an external tool the
// time includes starting its shell.
double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The redirections follow the command, so a tool's own output never mixes with the report.
int Shell(const std::string& command)
{
    return TestSupport::RunCommand(command + " >/dev/null 2>&1");
}

// Each byte of the path becomes one UTF-16 unit, which fits ASCII paths.
LFile FileAt(const std::string& path)
{
    return LFile(LString(std::u16string(path.begin(), path.end()).c_str()));
}

// One observer serves both the splitter and the separator. ok stays false until a successful
// ending notice arrives, so a job that was refused or never ended counts as failed.
class Outcome final : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        // The pointer arrives as void, so it must first become the common base; only then can
        // dynamic_cast tell the two result types apart.
        auto* base = static_cast<LCommandResult*>(argument);
        // Types 0 and 1 are skipped, so progress cannot touch ok. An aborted job also ends with
        // type 2, but its code 5 makes it a failure here.
        if (const auto* r = dynamic_cast<const LCleavonResult*>(base); r && r->m_type >= 2)
            ok = r->m_type == 2 && r->m_code == 0;
        if (const auto* r = dynamic_cast<const LPcmSeparationResult*>(base); r && r->m_type >= 2) ok = r->m_type == 2;
    }
    bool ok = false;
};

// The observer lives on this stack frame, so Release must come before the return: after it the
// splitter calls no observer. A refused start skips the wait and gives false.
bool Split(const std::function<bool(ILCleavon&)>& start)
{
    ILCleavon* splitter = CreateCleavon();
    Outcome outcome;
    splitter->AddObserver(&outcome);
    const bool started = start(*splitter);
    if (started) splitter->WaitForFinish();
    splitter->Release();
    return started && outcome.ok;
}

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] =
    "usage: discaro-split-bench [--dir DIR] [--pcm-mb MB] [--tpx-seconds S] [--rate BPS] [--emit DIR]\n";

// Missed goals and failed jobs show only in the report; the exit code is still 0 once the
// measurements have run.
int main(int argc, char** argv)
{
    // A status of 0 or more ends the program with that exit code; a negative one lets the run go
    // on.
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage,
                                                       {"--dir", "--pcm-mb", "--tpx-seconds", "--rate", "--emit"});
        status >= 0)
        return status;
    std::string parent;
    std::string emit;
    long pcmMb = 2048;
    int tpxSeconds = 60;
    unsigned long rate = 6000000;
    // Arguments are read as pairs of option and value; a repeated option keeps its last value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--dir")
            parent = argv[i + 1];
        else if (key == "--pcm-mb")
            pcmMb = std::atol(argv[i + 1]);
        else if (key == "--tpx-seconds")
            tpxSeconds = std::atoi(argv[i + 1]);
        else if (key == "--rate")
            rate = std::strtoul(argv[i + 1], nullptr, 10);
        else if (key == "--emit")
            emit = argv[i + 1];
    }
    // The run's files (gigabytes) go with it, stopped or not.
    const TestSupport::BenchFolder run("discaro-split-bench", parent);
    const std::string& dir = run.path();
    if (dir.empty()) {
        std::fprintf(stderr, "discaro-split-bench: no folder for the run\n");
        return 1;
    }
    std::ostringstream report;

    // ---- PCM: 48 kHz stereo raw samples.
    const std::string pcm = dir + "/in.pcm";
    {
        // The shifted term varies the pattern, which would otherwise repeat every 256 bytes. Every
        // mebibyte of the file is this same block.
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 31) ^ (i >> 7));
        std::ofstream out(pcm, std::ios::binary);
        for (long m = 0; m < pcmMb; ++m) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    // Reading the input once fills the page cache, so dd, which runs first, does not pay for the
    // disk alone.
    Shell("cat '" + pcm + "' > /dev/null");
    // The end is included, hence the minus one. For 2048 MiB, 2147483648 / 192 gives 11184810
    // whole milliseconds, so the last is 11184809 and the split copies 128 bytes less than dd. The
    // size must be at least 1 MiB, or the subtraction wraps.
    const unsigned long lastMs = static_cast<unsigned long>(pcmMb * 1048576LL / 192) - 1; // 192 bytes a millisecond
    const std::string out = dir + "/out.pcm";
    const double dd = Seconds([&] { Shell("dd if='" + pcm + "' of='" + out + "' bs=1M"); });
    // Each contender then creates its output anew instead of truncating the previous one.
    std::filesystem::remove(out);
    bool ok = true;
    const double split =
        Seconds([&] { ok = Split([&](ILCleavon& s) { return s.Split(FileAt(pcm), true, 0, lastMs, FileAt(out)); }); });
    std::filesystem::remove(out);
    report << "pcm split " << pcmMb << " MiB: dd " << dd << " s, split " << split << " s, speed " << dd / split
           << "x dd (goal >= 0.8)" << (ok ? "" : " FAILED") << "\n";

    const double sox = Seconds(
        [&] { Shell("sox -t raw -r 48000 -e signed -b 16 -c 2 '" + pcm + "' -t raw '" + out + "' remix 1 1"); });
    std::filesystem::remove(out);
    // The time covers making and releasing the separator as well as its job, as it does for the
    // splitter.
    const double separate = Seconds([&] {
        ILChanfold* separator = CreateChanfold();
        Outcome outcome;
        separator->AddObserver(&outcome);
        if (separator->SeparateFirstTrack(FileAt(pcm), FileAt(out), 16)) separator->WaitForFinish();
        separator->Release();
        ok = outcome.ok;
    });
    std::filesystem::remove(out);
    // The large input goes before the tape-format files are made, which keeps the peak disk use
    // down.
    std::filesystem::remove(pcm);
    report << "track separation: sox " << sox << " s, separation " << separate << " s, speed " << sox / separate
           << "x sox (goal >= 1)" << (ok ? "" : " FAILED") << "\n";

    // ---- Tape format: a transport stream behind three null packets.
    const std::string ts = dir + "/in.ts", tpx = dir + "/in.tpx";
    // The noise gives the encoder detail that changes with every frame, and 12 Mbit/s lies above
    // the default target rate.
    Shell(
        "ffmpeg -nostdin -y -f lavfi -i 'testsrc2=size=720x480:rate=30000/1001:duration=" + std::to_string(tpxSeconds) +
        ",noise=alls=20:allf=t' -f lavfi -i 'sine=frequency=440:sample_rate=48000:duration=" +
        std::to_string(tpxSeconds) + "' -c:v mpeg2video -b:v 12M -c:a mp2 -ar 48000 -f mpegts '" + ts + "'");
    {
        std::string null(188, '\xFF');
        null[0] = 0x47;
        // The low five bits here and the 0xFF left in the next byte form packet identifier 0x1FFF,
        // which marks a null packet.
        null[1] = 0x1F;
        null[3] = 0x10;
        std::ifstream in(ts, std::ios::binary);
        std::ofstream o(tpx, std::ios::binary);
        o << null << null << null << in.rdbuf();
    }
    Shell("cat '" + tpx + "' > /dev/null");
    const std::string mpg = dir + "/out.mpg";
    // The first thread option limits decoding, the second encoding.
    const double ffmpeg = Seconds([&] {
        Shell("ffmpeg -nostdin -y -threads 1 -i '" + tpx + "' -threads 1 -target ntsc-dvd -b:v " +
              std::to_string(rate) + " '" + mpg + "'");
    });
    std::filesystem::remove(mpg);
    // A rate below CLEAVON_MIN_TPX_BITRATE is refused and reported as FAILED. One above
    // CLEAVON_MAX_TPX_BITRATE is lowered for this side only, so the times compare like with like
    // just between the two.
    const double convert =
        Seconds([&] { ok = Split([&](ILCleavon& s) { return s.ConvertTpx(FileAt(tpx), FileAt(mpg), rate); }); });
    std::filesystem::remove(mpg);
    std::filesystem::remove(ts);
    std::filesystem::remove(tpx);
    // This ratio is our time over the tool's, so lower is better, unlike the two speed ratios
    // above.
    report << "ConvertTpx " << tpxSeconds << " s at " << rate << ": ffmpeg " << ffmpeg << " s, ours " << convert
           << " s, " << convert / ffmpeg << "x ffmpeg's time (goal <= 1.1)" << (ok ? "" : " FAILED") << "\n";

    std::fputs(report.str().c_str(), stdout);
    if (!emit.empty()) {
        std::filesystem::create_directories(emit);
        std::ofstream(emit + "/splitbench.txt") << report.str();
    }
    return 0;
}
