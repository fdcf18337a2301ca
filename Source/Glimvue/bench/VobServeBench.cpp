// discaro-vobserve-bench [--megabytes N] [--emit DIR]: every VOB of a preview
// of about N MB (1024 by default) read through libdvdread's DVDReadBlocks
// from its placeholders, with the engine serving them, against the same
// VOBs read from the preview's materialised copy, in one run with a warm
// cache (each read once before the timed rounds; the best of three counts).
// Goals: placeholders <= 2.0 x the copy's time, >= 20 x the DVD rate
// (10.08 Mbit/s); CPU time per pack is reported, and the resident size
// must not grow with the VOB (the peak after the reads against before).
//
// The clips, the preview and its copy are made once, with ffmpeg,
// discaro-ifoml and discaro-materialise, in $TMPDIR/discaro-vobserve-bench-N.
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "Glimvue/FormatMixer.h"
#include "PreviewSet.h"
#include "Base/testing/BenchProgram.h"

namespace fs = std::filesystem;

namespace {

using namespace GlimvueBench;
using Clock = std::chrono::steady_clock;

double CpuSeconds()
{
    rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Pass {
    double seconds = 0;
    double cpu = 0;
    std::uint64_t blocks = 0;
    std::uint64_t sum = 0; // of every 8-byte word, to compare the two reads
};

// Every VOB of the disc (menus and titles of the manager and each title set)
// through DVDReadBlocks, 512 blocks at a time.
Pass ReadAll(const std::string& folder)
{
    Pass pass;
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    dvd_reader_t* dvd = DVDOpen(folder.c_str());
    if (dvd == nullptr) return pass;
    ifo_handle_t* vmg = ifoOpen(dvd, 0);
    const int sets = vmg != nullptr ? vmg->vmgi_mat->vmg_nr_of_title_sets : 0;
    if (vmg != nullptr) ifoClose(vmg);
    std::vector<unsigned char> buffer(512 * DVD_VIDEO_LB_LEN);
    for (int set = 0; set <= sets; ++set) {
        for (const dvd_read_domain_t domain : {DVD_READ_MENU_VOBS, DVD_READ_TITLE_VOBS}) {
            if (set == 0 && domain == DVD_READ_TITLE_VOBS) continue;
            dvd_file_t* file = DVDOpenFile(dvd, set, domain);
            if (file == nullptr) continue;
            const ssize_t size = DVDFileSize(file);
            for (ssize_t at = 0; at < size;) {
                const std::size_t want = static_cast<std::size_t>(std::min<ssize_t>(512, size - at));
                const ssize_t got = DVDReadBlocks(file, static_cast<int>(at), want, buffer.data());
                if (got <= 0) break;
                const auto* words = reinterpret_cast<const std::uint64_t*>(buffer.data());
                for (std::size_t i = 0; i < std::size_t(got) * DVD_VIDEO_LB_LEN / 8; ++i) pass.sum += words[i];
                pass.blocks += static_cast<std::uint64_t>(got);
                at += got;
            }
            DVDCloseFile(file);
        }
    }
    DVDClose(dvd);
    pass.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    pass.cpu = CpuSeconds() - cpu;
    return pass;
}

Pass Best(const std::string& folder)
{
    Pass best;
    for (int round = 0; round < 3; ++round) {
        const Pass p = ReadAll(folder);
        if (round == 0 || p.seconds < best.seconds) best = p;
    }
    return best;
}

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-vobserve-bench [--megabytes N] [--emit DIR]\n";

int main(int argc, char** argv)
{
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--megabytes", "--emit"}); status >= 0)
        return status;
    int megabytes = 1024;
    std::string emit;
    if (!ReadArguments(argc, argv, "discaro-vobserve-bench", megabytes, emit)) return 2;
    const std::string dir = SetFolder(megabytes);
    if (!MakeSet(dir, megabytes)) {
        std::fprintf(stderr, "discaro-vobserve-bench: the preview could not be made in %s\n", dir.c_str());
        return 1;
    }
    Glimvue::CFormatMixer* engine = Glimvue::CreateEngine();
    if (engine == nullptr ||
        !engine->Open(Discaro::Text::Utf8ToUtf16(dir + "/preview/"), reinterpret_cast<const void*>(&main))) {
        std::fprintf(stderr, "discaro-vobserve-bench: the engine could not be installed\n");
        return 1;
    }
    const std::string preview = dir + "/preview";
    const std::string copy = dir + "/materialised";
    // Warm both (page cache, the engine's open files), then measure.
    ReadAll(copy);
    ReadAll(preview);
    const long rssBefore = StatusKiB("VmRSS:");
    const Pass copied = Best(copy);
    const Pass served = Best(preview);
    const long peak = StatusKiB("VmHWM:");
    const long rssAfter = StatusKiB("VmRSS:");

    const double megabytesRead = double(served.blocks) * 2048 / 1e6;
    const double dvdRate = 10.08e6 / 8 / 1e6; // MB/s
    const double ratio = served.seconds / copied.seconds;
    const double times = megabytesRead / served.seconds / dvdRate;
    const bool same = served.blocks == copied.blocks && served.sum == copied.sum;
    char report[1024];
    std::snprintf(report, sizeof report,
                  "VOB bytes: %.1f MB (%llu packs), same as the copy: %s\n"
                  "materialised copy: %.3f s\n"
                  "placeholders:      %.3f s = %.2f x the copy (goal <= 2.0), %.0f x the DVD rate (goal >= 20)\n"
                  "CPU per pack:      %.2f us served, %.2f us copied\n"
                  "resident: %ld KiB before the timed reads, %ld KiB after, peak %ld KiB\n",
                  megabytesRead, static_cast<unsigned long long>(served.blocks), same ? "yes" : "NO", copied.seconds,
                  served.seconds, ratio, times, served.cpu / double(served.blocks) * 1e6,
                  copied.cpu / double(copied.blocks) * 1e6, rssBefore, rssAfter, peak);
    std::fputs(report, stdout);
    if (!emit.empty()) {
        fs::create_directories(emit);
        std::ofstream(emit + "/vobserve-bench.txt") << report;
    }
    engine->Uninstall();
    Glimvue::DestroyEngine();
    return same && ratio <= 2.0 && times >= 20 ? 0 : 1;
}
