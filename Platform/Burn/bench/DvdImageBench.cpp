// discaro-dvdimage-bench [--emit DIR] [--megabytes N]: the bridge image of a
// VIDEO_TS of about N MB (1024 unless told) against genisoimage and xorriso
// making their DVD-Video images of the same folder, with wall time and peak
// memory of each; then the write into a "stdio:" file through the writer
// manager (discaro-burn) against cdrskin writing a ready image. Each program
// runs once to warm the page cache and once measured. The media are made once
// (ffmpeg, dvdauthor) and kept in the work folder.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "Base/testing/BenchProgram.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Measure {
    double seconds = 0;
    long maxRssKb = 0;
    int status = -1;
};

// Runs a program with its arguments (no shell), stdout and stderr to log.
Measure Spawn(const std::vector<std::string>& args, const std::string& log)
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    Measure m;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return m;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.maxRssKb = usage.ru_maxrss;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m;
}

// Warm run, then the measured one; the output is removed after each.
Measure Twice(const std::vector<std::string>& args, const std::string& output, const std::string& log)
{
    Spawn(args, log);
    fs::remove(output);
    Measure m = Spawn(args, log);
    fs::remove(output);
    return m;
}

std::string Self()
{
    return fs::read_symlink("/proc/self/exe").parent_path();
}

bool MakeDvd(const std::string& work, const std::string& name, int repeats, const std::string& log)
{
    const std::string dvd = work + "/" + name;
    if (fs::exists(dvd + "/.done")) return true;
    // Noise keeps the encoder at its rate: about 10 MB a clip.
    const std::string clip = work + "/clip.mpg";
    if (!fs::exists(clip))
        Spawn({"ffmpeg",   "-loglevel",
               "error",    "-y",
               "-f",       "lavfi",
               "-i",       "testsrc=size=720x480:rate=30000/1001",
               "-f",       "lavfi",
               "-i",       "sine=frequency=440:sample_rate=48000",
               "-vf",      "noise=alls=60:allf=t",
               "-t",       "10",
               "-target",  "ntsc-dvd",
               "-b:v",     "8000k",
               "-minrate", "8000k",
               "-maxrate", "8000k",
               "-bufsize", "1835k",
               clip},
              log);
    // The clip again and again, copied into one stream.
    const std::string list = work + "/" + name + ".txt";
    std::ofstream concat(list);
    for (int i = 0; i < repeats; ++i) concat << "file '" << clip << "'\n";
    concat.close();
    const std::string mpg = work + "/" + name + ".mpg";
    if (Spawn({"ffmpeg", "-loglevel", "error", "-y", "-f", "concat", "-safe", "0", "-i", list, "-c", "copy", "-f",
               "dvd", mpg},
              log)
            .status != 0)
        return false;
    fs::remove_all(dvd);
    std::ofstream xml(work + "/" + name + ".xml");
    xml << "<dvdauthor dest=\"" << dvd << "\"><vmgm/><titleset><titles><pgc><vob file=\"" << mpg
        << "\"/></pgc></titles></titleset></dvdauthor>\n";
    xml.close();
    setenv("VIDEO_FORMAT", "NTSC", 1);
    const bool made = Spawn({"dvdauthor", "-x", work + "/" + name + ".xml"}, log).status == 0;
    fs::remove(mpg);
    if (!made) return false;
    std::ofstream(dvd + "/.done") << "1";
    return true;
}

std::uintmax_t TreeBytes(const std::string& folder)
{
    std::uintmax_t sum = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && e.path().filename() != ".done") sum += e.file_size();
    return sum;
}

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-dvdimage-bench [--emit DIR] [--megabytes N]\n";

int main(int argc, char** argv)
{
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--emit", "--megabytes"}); status >= 0)
        return status;
    std::string emit;
    int megabytes = 1024;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--emit" && i + 1 < argc)
            emit = argv[++i];
        else if (a == "--megabytes" && i + 1 < argc)
            megabytes = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: discaro-dvdimage-bench [--emit DIR] [--megabytes N]\n");
            return 2;
        }
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::string work = (emit.empty() ? std::string(tmp && *tmp ? tmp : "/tmp") : emit) + "/dvdimagebench";
    fs::create_directories(work);
    const std::string log = work + "/tools.log";
    if (!std::getenv("DISCARO_REGISTRY_USER")) setenv("DISCARO_REGISTRY_USER", (work + "/user.sqlite").c_str(), 1);
    if (!std::getenv("DISCARO_REGISTRY_MACHINE"))
        setenv("DISCARO_REGISTRY_MACHINE", (work + "/machine.sqlite").c_str(), 1);

    // About 10 MB a clip.
    const int repeats = std::max(1, megabytes / 10);
    if (!MakeDvd(work, "small", 1, log) || !MakeDvd(work, "big", repeats, log)) {
        std::fprintf(stderr, "ffmpeg or dvdauthor failed; see %s\n", log.c_str());
        return 1;
    }
    const std::string big = work + "/big", small = work + "/small";
    const std::string out = work + "/out.iso";
    const double mb = double(TreeBytes(big)) / 1048576.0;

    std::ostringstream report;
    char line[256];
    std::snprintf(line, sizeof line, "VIDEO_TS of %.0f MB\n%-34s %9s %9s %12s\n", mb, "program", "seconds", "MB/s",
                  "peak RSS KB");
    report << line;
    auto row = [&](const char* name, const Measure& m) {
        std::snprintf(line, sizeof line, "%-34s %9.2f %9.1f %12ld%s\n", name, m.seconds, mb / m.seconds, m.maxRssKb,
                      m.status == 0 ? "" : "  (failed)");
        report << line;
    };

    const Measure ours = Twice({Self() + "/discaro-mkdvdimage", big, out, "BENCH"}, out, log);
    const Measure oursSmall = Twice({Self() + "/discaro-mkdvdimage", small, out, "BENCH"}, out, log);
    const Measure geniso =
        Twice({"genisoimage", "-quiet", "-dvd-video", "-udf", "-V", "BENCH", "-o", out, big}, out, log);
    // This xorriso's mkisofs emulation has no -dvd-video; it still lays the
    // same files out (ISO 9660 only).
    Measure xorr =
        Twice({"xorriso", "-as", "mkisofs", "-quiet", "-dvd-video", "-V", "BENCH", "-o", out, big}, out, log);
    const char* xorrName = "xorriso -as mkisofs -dvd-video";
    if (xorr.status != 0) {
        xorr = Twice({"xorriso", "-as", "mkisofs", "-quiet", "-V", "BENCH", "-o", out, big}, out, log);
        xorrName = "xorriso -as mkisofs (ISO only)";
    }
    row("discaro-mkdvdimage", ours);
    row("discaro-mkdvdimage (10 MB folder)", oursSmall);
    row("genisoimage -dvd-video -udf", geniso);
    row(xorrName, xorr);
    std::snprintf(line, sizeof line, "time ratio against genisoimage: %.2f (target <= 1.0)\n",
                  ours.seconds / geniso.seconds);
    report << line;
    std::snprintf(line, sizeof line, "peak RSS, big over small folder: %.2f (flat is about 1)\n",
                  double(ours.maxRssKb) / double(std::max(1L, oursSmall.maxRssKb)));
    report << line;

    // The write: image built and streamed by the writer, against cdrskin
    // writing an image made beforehand.
    const std::string ready = work + "/ready.iso";
    Spawn({Self() + "/discaro-mkdvdimage", big, ready, "BENCH"}, log);
    const Measure burn = Twice({Self() + "/discaro-burn", "stdio:" + out, big, "BENCH"}, out, log);
    // cdrskin refuses pseudo-drives to root: as root it runs as nobody,
    // writing into a folder of nobody's. Should that fail too, xorriso's
    // cdrecord emulation drives the same libburn path.
    Measure cdr;
    if (::geteuid() == 0) {
        const std::string folder = work + "/cdr";
        fs::create_directories(folder);
        if (::chown(folder.c_str(), 65534, 65534) == 0)
            cdr = Twice({"runuser", "-u", "nobody", "--", "cdrskin", "--allow_emulated_drives", "-sao",
                         "dev=stdio:" + folder + "/out.iso", ready},
                        folder + "/out.iso", log);
    } else {
        cdr = Twice({"cdrskin", "--allow_emulated_drives", "-sao", "dev=stdio:" + out, ready}, out, log);
    }
    const char* peer = "cdrskin dev=stdio: (ready image)";
    if (cdr.status != 0) {
        cdr = Twice({"xorriso", "-as", "cdrecord", "-sao", "dev=stdio:" + out, ready}, out, log);
        peer = "xorriso -as cdrecord (ready image)";
    }
    fs::remove(ready);
    row("discaro-burn stdio: (builds too)", burn);
    row(peer, cdr);

    std::fputs(report.str().c_str(), stdout);
    if (!emit.empty()) std::ofstream(emit + "/dvdimagebench.txt") << report.str();
    return 0;
}
