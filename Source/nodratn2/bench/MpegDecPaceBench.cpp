// discaro-mpegdec-pace-bench [--gigabyte] [FOLDER]
// The decoder driver as a whole process against libmpeg2's mpeg2dec: wall
// time and peak resident size of `discaro-mpegdec IN /dev/null` and
// `mpeg2dec -o null IN`, run in turn five times each, medians, with the
// load average before and after. The stream (120 s of PAL at 8 Mbit/s with
// film grain) is made with ffmpeg into FOLDER (default
// /tmp/discaro-mpegdec-pace) once; --gigabyte also times it repeated to 1 GB.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/ProgramUsage.h"

namespace {

struct Sample {
    double seconds = 0;
    long peakKib = 0;
    bool ok = false;
};

// The child is forked, not spawned: a spawned child shares this process's
// memory until it runs the decoder, and would report this process's peak
// as its own.
Sample RunOnce(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Sample sample;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return sample;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return sample;
    sample.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sample.peakKib = usage.ru_maxrss;
    sample.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return sample;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string Load()
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3) return "?";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %.1f %.1f", load[0], load[1], load[2]);
    return text;
}

// The two decoders in turn, five rounds; false when either failed.
bool Compare(const std::string& decoder, const std::string& stream)
{
    std::printf("%s (%.0f MB), load before %s\n", stream.c_str(), double(std::filesystem::file_size(stream)) / 1e6,
                Load().c_str());
    std::vector<double> ours, theirs;
    long oursPeak = 0, theirsPeak = 0;
    for (int round = 0; round < 5; ++round) {
        const Sample a = RunOnce({decoder, stream, "/dev/null"});
        const Sample b = RunOnce({"mpeg2dec", "-o", "null", stream});
        if (!a.ok || !b.ok) {
            std::fprintf(stderr, "a decoder failed on %s\n", stream.c_str());
            return false;
        }
        ours.push_back(a.seconds);
        theirs.push_back(b.seconds);
        oursPeak = std::max(oursPeak, a.peakKib);
        theirsPeak = std::max(theirsPeak, b.peakKib);
    }
    const double a = Median(ours), b = Median(theirs);
    std::printf("  discaro-mpegdec   %.3f s  peak %.1f MB\n", a, double(oursPeak) / 1024);
    std::printf("  mpeg2dec -o null  %.3f s  peak %.1f MB\n", b, double(theirsPeak) / 1024);
    std::printf("  pace %.2fx mpeg2dec's (above 1 is faster), load after %s\n", b / a, Load().c_str());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    constexpr const char* kUsage = "usage: discaro-mpegdec-pace-bench [--gigabyte] [FOLDER]\n"
                                   "Times discaro-mpegdec against mpeg2dec -o null as whole processes on a\n"
                                   "120 s stream made into FOLDER (default /tmp/discaro-mpegdec-pace), and with\n"
                                   "--gigabyte on it repeated to 1 GB: medians of 5, peak memory, load.\n";
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (Discaro::ProgramUsage::HasUnknownOption(argc, argv, {"--gigabyte"}))
        return Discaro::ProgramUsage::Wrong(kUsage);
    bool gigabyte = false;
    std::string folder = "/tmp/discaro-mpegdec-pace";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--gigabyte")
            gigabyte = true;
        else
            folder = a;
    }
    std::filesystem::create_directories(folder);
    const std::string decoder = (std::filesystem::path(argv[0]).parent_path() / "discaro-mpegdec").string();
    const std::string stream = folder + "/pal-120s.m2v";
    if (!std::filesystem::exists(stream)) {
        const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i "
                                 "'testsrc2=size=720x576:rate=25:duration=120,noise=alls=10:allf=t' -c:v mpeg2video "
                                 "-b:v 8M -maxrate 9M -bufsize 1835k -g 12 -bf 2 -f mpeg2video '" +
            stream + ".part' && mv '" + stream + ".part' '" + stream + "'";
        if (std::system(make.c_str()) != 0) {
            std::fprintf(stderr, "cannot make %s\n", stream.c_str());
            return 1;
        }
    }
    if (!Compare(decoder, stream)) return 1;
    if (!gigabyte) return 0;
    const std::string big = folder + "/pal-1gb.m2v";
    if (!std::filesystem::exists(big)) {
        // Copied a block at a time: this process stays small, and so the
        // peak its children report is their own.
        std::ofstream out(big + ".part", std::ios::binary);
        std::vector<char> block(1 << 20);
        for (std::uint64_t written = 0; written < (std::uint64_t(1) << 30);) {
            std::ifstream in(stream, std::ios::binary);
            while (in.read(block.data(), std::streamsize(block.size())) || in.gcount() > 0) {
                out.write(block.data(), in.gcount());
                written += std::uint64_t(in.gcount());
            }
        }
        out.close();
        std::filesystem::rename(big + ".part", big);
    }
    return Compare(decoder, big) ? 0 : 1;
}
