// discaro-tsbench [--size MB] [--input FILE] [--write-mb MB]
// One run, warm cache: a transport stream of the given size (ffmpeg's two
// programs, repeated) through discaro-tsdemux's graph pulled and pushed,
// against ffmpeg copying the same elementary streams to /dev/null; then the
// TS writer fed in real time at 100 Mbit/s, counting dropped packets.
#include "Demuxa/TsDemuxGraph.h"
#include "Packrel/TpxWriteGraph.h"

#include "Base/testing/TempDir.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

double Seconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Shell(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

} // namespace

int main(int argc, char** argv)
{
    long long sizeMb = 1024, writeMb = 250;
    std::string input;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc)
            sizeMb = std::atoll(argv[++i]);
        else if (std::strcmp(argv[i], "--input") == 0 && i + 1 < argc)
            input = argv[++i];
        else if (std::strcmp(argv[i], "--write-mb") == 0 && i + 1 < argc)
            writeMb = std::atoll(argv[++i]);
        else {
            std::fprintf(stderr, "usage: discaro-tsbench [--size MB] [--input FILE] [--write-mb MB]\n");
            return 2;
        }
    }
    TestSupport::TempDir dir;
    if (input.empty()) {
        const std::string piece = dir / "piece.ts";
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
        for (long long written = 0; written < sizeMb * 1000000; written += static_cast<long long>(bytes.size()))
            out << bytes;
    }
    // Warm the cache.
    Shell("cat '" + input + "' > /dev/null");

    auto start = std::chrono::steady_clock::now();
    Shell("ffmpeg -nostdin -y -i '" + input +
          "' -map 0:v:0 -c copy -f mpeg2video /dev/null -map 0:a:0 -c copy -f mp2 /dev/null");
    const double ffmpeg = Seconds(start);
    std::printf("ffmpeg -c copy          %8.2f s\n", ffmpeg);
    for (bool push : {false, true}) {
        TsDemuxOptions options;
        options.push = push;
        start = std::chrono::steady_clock::now();
        const TsDemuxResult r = RunTsDemux(input, "/dev/null", "/dev/null", options);
        const double t = Seconds(start);
        std::printf("discaro-tsdemux %-6s %8.2f s  %.2fx ffmpeg  (%lld video, %lld audio bytes, hr 0x%08x)\n",
                    push ? "push" : "pull", t, t / ffmpeg, static_cast<long long>(r.videoBytes),
                    static_cast<long long>(r.audioBytes), static_cast<unsigned>(r.hr));
    }

    // The writer at 100 Mbit/s: 18,800-byte samples every 1.504 ms.
    const std::string writeInput = dir / "write.ts";
    {
        std::ifstream in(input, std::ios::binary);
        std::ofstream out(writeInput, std::ios::binary);
        std::vector<char> chunk(1 << 20);
        for (long long left = writeMb * 1000000 / 188 * 188; left > 0 && in;) {
            in.read(chunk.data(), static_cast<std::streamsize>(std::min<long long>(left, 1 << 20)));
            out.write(chunk.data(), in.gcount());
            left -= in.gcount();
        }
    }
    TpxWriteOptions options;
    options.fileTemplate = dir / "cap%03d.tpx";
    options.sampleBytes = 188 * 100;
    options.sampleDuration = 15040;
    start = std::chrono::steady_clock::now();
    const TpxWriteResult w = RunTpxWrite(writeInput, options);
    long long dropped = 0;
    for (const TpxWriteEvent& e : w.events)
        if (e.code == EC_TSWRITER_OVERFLOW) dropped += e.param2;
    std::printf(
        "writer at 100 Mbit/s    %8.2f s for %lld MB: %zu files, %lld packets dropped (hr 0x%08x, start 0x%08x)\n",
        Seconds(start), writeMb, w.files.size(), dropped, static_cast<unsigned>(w.hr),
        static_cast<unsigned>(w.startHr));
    if (FAILED(w.hr) || FAILED(w.startHr)) return 1;
    return dropped == 0 ? 0 : 1;
}
