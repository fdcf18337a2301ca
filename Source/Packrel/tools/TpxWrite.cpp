// discaro-tpxwrite <in.ts> <template> [--split-size N] [--split-mode M] [--start-ex F]
// The transport stream pushed through the TS transform and file writer into
// capture files; prints each kept file with its index and recording date.
#include "Packrel/TpxWriteGraph.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base/ProgramUsage.h"

// Returns 0 when the run went through, 1 when it failed or raised an error or overflow event, and
// 2 for an argument the loop cannot use.
int main(int argc, char** argv)
{
    constexpr char kUsage[] = "usage: discaro-tpxwrite <in.ts> <template> [--split-size N] [--split-mode M] "
                              "[--start-ex F]\n";
    // Asked before the arguments are counted, so that a request for help alone is not treated as
    // wrong usage.
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (argc < 3 || Discaro::ProgramUsage::HasUnknownOption(argc, argv, {"--split-size", "--split-mode", "--start-ex"}))
        return Discaro::ProgramUsage::Wrong(kUsage);
    TpxWriteOptions options;
    options.fileTemplate = argv[2];
    for (int i = 3; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--split-size") == 0 && hasValue) {
            // Base 0 lets the number be written in hexadecimal too: 0x100000 is 1,048,576. A
            // leading 0 means octal, and text that is no number gives 0. The increment steps over
            // the value so the loop does not read it as an option.
            options.splitSize = std::strtoull(argv[++i], nullptr, 0);
        } else if (std::strcmp(argv[i], "--split-mode") == 0 && hasValue) {
            options.splitMode = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 0));
        } else if (std::strcmp(argv[i], "--start-ex") == 0 && hasValue) {
            options.startFlags = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 0));
        } else {
            // A listed option that comes last, without its value, ends here as well.
            std::fprintf(stderr, "discaro-tpxwrite: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    const TpxWriteResult r = RunTpxWrite(argv[1], options);
    if (FAILED(r.hr) || FAILED(r.startHr)) {
        std::fprintf(stderr, "discaro-tpxwrite: failed (0x%08x, start 0x%08x)\n", static_cast<unsigned>(r.hr),
                     static_cast<unsigned>(r.startHr));
        return 1;
    }
    int status = 0;
    for (const TpxWriteEvent& e : r.events) {
        if (e.code == EC_TSWRITER_FILE_DONE) {
            // The dash stays in the output when the file has no recording date.
            char date[32] = "-";
            if (e.hasDate) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &e.date);
            std::printf("%s\t%u\t%s\n", e.name.c_str(), e.fileIndex, date);
        } else if (e.code == EC_TSWRITER_ERROR || e.code == EC_TSWRITER_OVERFLOW) {
            std::fprintf(stderr, "discaro-tpxwrite: event 0x%lx (0x%lx, %ld)\n", static_cast<long>(e.code),
                         static_cast<long>(e.param1), static_cast<long>(e.param2));
            // The loop goes on, so files finished after the event are still printed.
            status = 1;
        }
    }
    return status;
}
