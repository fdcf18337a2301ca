// discaro-mediadump <in> <outdir>: every stream of a media file through the
// media graph into a file per pin; prints "<pin> <file> <samples> <bytes>"
// per pin and ends with 0 when the graph completed, 1 when it aborted, 2
// when it could not be built.
#include "MediaGraph/MediaDump.h"

#include "Com/Com.h"

#include <cstdio>

extern "C" {
#include <libavutil/log.h>

#include "Base/ProgramUsage.h"
}

int main(int argc, char** argv)
{
    constexpr char kUsage[] = "usage: discaro-mediadump <in> <outdir>\n";
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (argc != 3 || Discaro::ProgramUsage::HasUnknownOption(argc, argv)) return Discaro::ProgramUsage::Wrong(kUsage);
    av_log_set_level(AV_LOG_ERROR);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const DumpResult result = DumpMedia(argv[1], argv[2]);
    for (const DumpedPin& pin : result.pins)
        std::printf("%s %s %lld %lld\n", pin.pin.c_str(), pin.file.c_str(), static_cast<long long>(pin.samples),
                    static_cast<long long>(pin.bytes));
    CoUninitialize();
    if (FAILED(result.hr)) {
        std::fprintf(stderr, "discaro-mediadump: failed with 0x%08X\n", static_cast<unsigned>(result.hr));
        return 2;
    }
    return result.code == EC_COMPLETE ? 0 : 1;
}
