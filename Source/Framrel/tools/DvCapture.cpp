// discaro-dvcapture: a DV capture without a camcorder. A push source replays
// a DV file (at full speed, or in real time as a tape plays) through the DV
// scan filter into the raw DV writer, which records it into numbered files;
// the writer's events and, with --scan, the scan's scenes are printed.
//
//   discaro-dvcapture IN.dv PATTERN [--scan] [--mpeg2 MODE RATE] [--split F]
//                     [--accept F] [--range S E] [--max-size BYTES] [--realtime]
//
// PATTERN  file names with one integer conversion for the file index
//          ("cap/clip%02d.dv"); a '%' of the folder is written "%%"
// --scan   only scan: no recording, the scene list is printed
// --mpeg2  MPEG-2 output, encoding mode and video bit rate
// --split, --accept, --range  the writer's split conditions, accept flags and
//          ATN range (numbers in C notation: 0x2000005 works)
#include "CaptureGraph.h"

#include "Base/Utf8.h"
#include "Framrel/IRawDvWriter.h"
#include "Sweepo/IDvScan.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "Base/ProgramUsage.h"

namespace {

constexpr char kUsage[] =
    "usage: discaro-dvcapture IN.dv PATTERN [--scan] [--mpeg2 MODE RATE] [--split F] [--accept F] "
    "[--range S E] [--max-size BYTES] [--realtime]\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

bool Number(const char* text, DWORD* value)
{
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (!end || *end || v > 0xFFFFFFFFull) return false;
    *value = static_cast<DWORD>(v);
    return true;
}

// One line per event.
void PrintEvent(LONG code, LONG_PTR p1, LONG_PTR p2, std::uint32_t frameBytes)
{
    switch (code) {
    case EC_RAWDV_FILE_STARTED: std::printf("started\n"); break;
    case EC_RAWDV_FILE_DONE: {
        const auto* info = reinterpret_cast<const RawDvFileDoneInfo*>(p2);
        const std::string path = Discaro::Text::Utf16ToUtf8(reinterpret_cast<const char16_t*>(p1), U'?');
        struct stat st { };
        const long long size = ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
        char date[32] = "none";
        if (info->date) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", info->date);
        std::printf("done %u %s bytes %lld frames %lld date %s\n", info->fileIndex, path.c_str(), size,
                    frameBytes && size >= 0 ? size / frameBytes : -1, date);
        break;
    }
    case EC_RAWDV_STATUS: std::printf("status 0x%04lX %ld\n", static_cast<long>(p1), static_cast<long>(p2)); break;
    case EC_RAWDV_FRAMES_DROPPED: std::printf("dropped %ld %ld\n", static_cast<long>(p1), static_cast<long>(p2)); break;
    case EC_RAWDV_BUFFER_FULL: std::printf("buffer-full %ld\n", static_cast<long>(p1)); break;
    case EC_RAWDV_VIDEO_SYSTEM: std::printf("system %ld\n", static_cast<long>(p1)); break;
    case EC_RAWDV_ASPECT: std::printf("aspect %ld\n", static_cast<long>(p1)); break;
    case EC_RAWDV_STOPPED: std::printf("stopped 0x%04lX\n", static_cast<long>(p1)); break;
    case EC_RAWDV_ATN: std::printf("atn 0x%04lX %ld\n", static_cast<long>(p1), static_cast<long>(p2)); break;
    case EC_DVSCAN_EARLIER_DATE: std::printf("earlier-date\n"); break;
    default: break;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (argc < 3) return Usage();
    CaptureOptions o;
    o.input = argv[1];
    o.pattern = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--scan") {
            o.scanOnly = true;
        } else if (arg == "--realtime") {
            o.realTime = true;
        } else if (arg == "--mpeg2" && i + 2 < argc) {
            o.mpeg2 = true;
            if (!Number(argv[++i], &o.mode) || !Number(argv[++i], &o.videoRate)) return Usage();
        } else if (arg == "--split" && i + 1 < argc) {
            if (!Number(argv[++i], &o.split)) return Usage();
        } else if (arg == "--accept" && i + 1 < argc) {
            if (!Number(argv[++i], &o.accept)) return Usage();
        } else if (arg == "--range" && i + 2 < argc) {
            if (!Number(argv[++i], &o.start) || !Number(argv[++i], &o.end)) return Usage();
            o.setRange = true;
        } else if (arg == "--max-size" && i + 1 < argc) {
            char* stop = nullptr;
            o.maxSize = std::strtoull(argv[++i], &stop, 0);
            if (!stop || *stop || o.maxSize == 0) return Usage();
        } else {
            return Usage();
        }
    }
    std::uint32_t frameBytes = 0;
    bool pal = false;
    std::vector<CaptureScene> scenes;
    const int result = RunCapture(
        o,
        [&](LONG code, LONG_PTR p1, LONG_PTR p2) {
            frameBytes = o.mpeg2 ? 0 : (pal ? 144000 : 120000);
            PrintEvent(code, p1, p2, frameBytes);
        },
        o.scanOnly ? &scenes : nullptr, &pal);
    for (const CaptureScene& s : scenes) std::printf("scene %u %u %d\n", s.start, s.end, s.trackFormat);
    std::fflush(stdout);
    return result;
}
