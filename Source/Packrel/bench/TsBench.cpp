// discaro-ts-bench [--size MB] [--input FILE] [--rounds N] [--write-mb MB]
// Warm cache: a transport stream of the given size (ffmpeg's two programs,
// repeated) through discaro-tsdemux pulled and pushed, against ffmpeg
// copying the same elementary streams to /dev/null, each a process of its
// own as a user starts it, in rounds whose order turns so that none always
// follows the same neighbour; the medians and the fastest tell, since the
// machine may be shared (its load is shown beside each round). Then the TS
// writer fed in real time at 100 Mbit/s, counting dropped packets.
#include "Packrel/TpxWriteGraph.h"

#include "Base/testing/TempDir.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>
#include "Base/testing/BenchProgram.h"

namespace {

// The steady clock is used so that a change of the system time cannot distort a measurement.
double Seconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The redirection is added to the command's text, so it covers only the last command of a chain.
// Callers treat 0 as success and quote file names themselves.
int Shell(const std::string& command)
{
    return TestSupport::RunCommand(command + " >/dev/null 2>&1");
}

std::string Load()
{
    // The first field is the average load of the last minute. If it cannot be read, the text is
    // empty and the round is printed without it.
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one;
}

// Takes a copy because it sorts. An even count averages the middle two: 3, 1, 2, 4 gives 2.5. The
// list must not be empty, which main ensures by running at least one round.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The folder of this program, where the driver is built beside it.
std::string OwnFolder()
{
    std::array<char, 4096> path{};
    // readlink does not terminate the text, so its result is used as the length. On failure it is
    // -1, which becomes an empty path here.
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    const std::string self(path.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    return self.substr(0, self.rfind('/'));
}

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-ts-bench [--size MB] [--input FILE] [--rounds N] [--write-mb MB]\n";

int main(int argc, char** argv)
{
    // A status of 0 or more ends the program with that exit code; a negative one means carry on.
    if (const int status =
            TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--size", "--input", "--rounds", "--write-mb"});
        status >= 0)
        return status;
    long long sizeMb = 1024, writeMb = 250, rounds = 7;
    std::string input;
    // Each option takes the following argument as its value by advancing i, so an option standing
    // last without one falls through to the usage text. Rounds are raised to at least 1, as the
    // medians need a value.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc)
            sizeMb = std::atoll(argv[++i]);
        else if (std::strcmp(argv[i], "--input") == 0 && i + 1 < argc)
            input = argv[++i];
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1LL, std::atoll(argv[++i]));
        else if (std::strcmp(argv[i], "--write-mb") == 0 && i + 1 < argc)
            writeMb = std::atoll(argv[++i]);
        else {
            std::fprintf(stderr, "usage: discaro-ts-bench [--size MB] [--input FILE] [--rounds N] [--write-mb MB]\n");
            return 2;
        }
    }
    // Holds the generated input and the captured files, so it has to live until main returns.
    TestSupport::TempDir dir;
    if (input.empty()) {
        const std::string piece = dir / "piece.ts";
        // Encodes 20 seconds once; both programs list the same video and audio streams.
        if (Shell("ffmpeg -nostdin -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i "
                  "sine=frequency=440:sample_rate=48000 -t 20 -map 0:v -map 1:a -c:v mpeg2video -b:v 8M -c:a mp2 "
                  "-b:a 256k -ac 2 -program title=A:st=0:st=1 -program title=B:st=0:st=1 -f mpegts '" +
                  piece + "'") != 0) {
            std::fprintf(stderr, "discaro-tsbench: ffmpeg failed\n");
            return 1;
        }
        std::ifstream in(piece, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        input = dir / "input.ts";
        std::ofstream out(input, std::ios::binary);
        // Whole copies are written until the size is reached, so the file may exceed it by up to
        // one piece. The stream closes at the end of this block, before anything reads the file.
        for (long long written = 0; written < sizeMb * 1000000; written += static_cast<long long>(bytes.size()))
            out << bytes;
    }
    // Warm the cache.
    Shell("cat '" + input + "' > /dev/null");

    const std::string driver = OwnFolder() + "/discaro-tsdemux";
    const std::array<std::string, 3> names{"ffmpeg -c copy", "discaro-tsdemux pull", "discaro-tsdemux push"};
    // In the order of names, with ffmpeg at index 0, which the ratios below rely on.
    const std::array<std::string, 3> commands{
        "ffmpeg -nostdin -y -i '" + input +
            "' -map 0:v:0 -c copy -f mpeg2video /dev/null -map 0:a:0 -c copy -f mp2 /dev/null",
        "'" + driver + "' '" + input + "' /dev/null /dev/null",
        "'" + driver + "' '" + input + "' /dev/null /dev/null --push"};
    std::array<std::vector<double>, 3> times;
    std::array<std::vector<double>, 3> ratios; // to the same round's ffmpeg
    for (long long round = 0; round < rounds; ++round) {
        std::printf("round %2lld  load %-5s", round + 1, Load().c_str());
        std::array<double, 3> t{};
        for (std::size_t k = 0; k < 3; ++k) {
            // Round 0 runs 0, 1, 2, the next 1, 2, 0 and the third 2, 0, 1. Results are stored
            // under which, not k, so the turning order does not mix them up.
            const std::size_t which = (k + static_cast<std::size_t>(round)) % 3;
            const auto start = std::chrono::steady_clock::now();
            if (Shell(commands[which]) != 0) {
                std::fprintf(stderr, "\ndiscaro-tsbench: %s failed\n", names[which].c_str());
                return 1;
            }
            t[which] = Seconds(start);
        }
        // A separate loop, because in some rounds ffmpeg runs last and t[0] is known only after
        // all three are done.
        for (std::size_t which = 0; which < 3; ++which) {
            times[which].push_back(t[which]);
            ratios[which].push_back(t[which] / t[0]);
        }
        std::printf("  ffmpeg %6.2f s  pull %6.2f s  push %6.2f s\n", t[0], t[1], t[2]);
    }
    const double ffmpegMedian = Median(times[0]);
    const double ffmpegFastest = *std::min_element(times[0].begin(), times[0].end());
    // Two ratios are shown: the median time against ffmpeg's median, and the median of the ratios
    // within each round. The second suffers less when load slows a whole round.
    for (std::size_t which = 0; which < 3; ++which) {
        const double median = Median(times[which]);
        const double fastest = *std::min_element(times[which].begin(), times[which].end());
        std::printf("%-22s median %6.2f s (%.2fx ffmpeg, median of rounds %.2fx)  fastest %6.2f s (%.2fx)\n",
                    names[which].c_str(), median, median / ffmpegMedian, Median(ratios[which]), fastest,
                    fastest / ffmpegFastest);
    }

    // The writer at 100 Mbit/s: 18,800-byte samples every 1.504 ms.
    const std::string writeInput = dir / "write.ts";
    {
        std::ifstream in(input, std::ios::binary);
        std::ofstream out(writeInput, std::ios::binary);
        std::vector<char> chunk(1 << 20);
        // The size is rounded down to whole 188-byte packets: 250 MB becomes 249,999,956 bytes. A
        // shorter input ends the loop early, and gcount makes sure its last partial chunk is still
        // written and no more.
        for (long long left = writeMb * 1000000 / 188 * 188; left > 0 && in;) {
            in.read(chunk.data(), static_cast<std::streamsize>(std::min<long long>(left, 1 << 20)));
            out.write(chunk.data(), in.gcount());
            left -= in.gcount();
        }
    }
    TpxWriteOptions options;
    options.fileTemplate = dir / "cap%03d.tpx";
    // 100 packets are 18,800 bytes or 150,400 bits, which take 1.504 ms at 100 Mbit/s. The
    // duration is in units of 100 ns, hence 15040; change both together to keep the rate.
    options.sampleBytes = 188 * 100;
    options.sampleDuration = 15040;
    const auto start = std::chrono::steady_clock::now();
    const TpxWriteResult w = RunTpxWrite(writeInput, options);
    // One run may raise several overflow events, so their packet counts are added up.
    long long dropped = 0;
    for (const TpxWriteEvent& e : w.events)
        if (e.code == EC_TSWRITER_OVERFLOW) dropped += e.param2;
    // At this rate 250 MB lasts about 20 s, so a much longer time means the feed fell behind.
    std::printf(
        "writer at 100 Mbit/s    %8.2f s for %lld MB: %zu files, %lld packets dropped (hr 0x%08x, start 0x%08x)\n",
        Seconds(start), writeMb, w.files.size(), dropped, static_cast<unsigned>(w.hr),
        static_cast<unsigned>(w.startHr));
    // Dropped packets fail the run just as an error does, so a script can rely on the exit code.
    // The demuxer's speed does not affect it.
    if (FAILED(w.hr) || FAILED(w.startHr)) return 1;
    return dropped == 0 ? 0 : 1;
}
