// discaro-tsdemux <in.ts> <video.m2v> <audio.mp2> [--push]
// The transport stream through the TS splitter into the two elementary
// streams, pulled from File Source (Async.) or pushed in 65,536-byte samples.
#include "Demuxa/TsDemuxGraph.h"

#include <cstdio>
#include <cstring>

#include "Base/ProgramUsage.h"

int main(int argc, char** argv)
{
    constexpr char kUsage[] = "usage: discaro-tsdemux <in.ts> <video.m2v> <audio.mp2> [--push]\n";
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    // argv[0] is the program's own name, so three paths make argc 4; with fewer, or with a switch
    // other than --push, the usage text is all that happens.
    if (argc < 4 || Discaro::ProgramUsage::HasUnknownOption(argc, argv, {"--push"}))
        return Discaro::ProgramUsage::Wrong(kUsage);
    TsDemuxOptions options;
    // The three paths hold places 1 to 3, so switches are read from place 4 on. A fourth plain
    // word ends here with exit code 2, before any graph is built.
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--push") == 0) {
            options.push = true;
        } else {
            std::fprintf(stderr, "discaro-tsdemux: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    const TsDemuxResult r = RunTsDemux(argv[1], argv[2], argv[3], options);
    // A good HRESULT is not enough: the run must also have ended with EC_COMPLETE. Any other event
    // code gives exit code 1.
    if (FAILED(r.hr) || r.code != EC_COMPLETE) {
        std::fprintf(stderr, "discaro-tsdemux: failed (0x%08x, event %ld)\n", static_cast<unsigned>(r.hr),
                     static_cast<long>(r.code));
        return 1;
    }
    std::printf("video %lld bytes in %lld samples, audio %lld bytes in %lld samples\n",
                static_cast<long long>(r.videoBytes), static_cast<long long>(r.videoSamples),
                static_cast<long long>(r.audioBytes), static_cast<long long>(r.audioSamples));
    return 0;
}
