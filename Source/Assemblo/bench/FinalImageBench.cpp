// FinalImageBench: the whole build of a one-title project (the tests'
// three-chapter DVDML over longer streams, derived by discaro-ifoml) through
// discaro-build against mplex -f 8 plus dvdauthor -o DIR -t of the same
// streams, in one run. Prints the wall times, their ratio (ours / theirs, to
// stay at or below 1.0) and the build's peak resident set.
//
//   FinalImageBench [--emit DIR] [MB...]     (default sizes: 100 400)
//
// Streams are made once per size with ffmpeg (NTSC MPEG-2 at 8 Mbit/s and
// AC-3) in DIR (default: a folder below $TMPDIR, removed at the end).
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int Run(const std::string& command)
{
    return std::system(command.c_str());
}

std::string Capture(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

double Seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

std::string TimeCode(long seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld:00", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

// The three-chapter DVDML of the tests over streams of `seconds`: its title
// cells end at a third, two thirds and the whole of the streams.
std::string Dvdml(const std::string& media, long seconds)
{
    std::ifstream in(DISCARO_ASSEMBLO_TESTDATA "/movie-three-chapters.xml");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const long third = seconds / 3;
    const std::pair<std::string, std::string> swaps[] = {
        {"In=\"00:00:01:00\"", "In=\"" + TimeCode(third) + "\""},
        {"Out=\"00:00:02:00\"", "Out=\"" + TimeCode(2 * third) + "\""},
        {"In=\"00:00:02:00\"", "In=\"" + TimeCode(2 * third) + "\""},
        {"Out=\"00:00:03:00\"", "Out=\"" + TimeCode(3 * third) + "\""},
        {"@MEDIA@", media},
    };
    for (const auto& [from, to] : swaps)
        for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    // The title's first cell ends where the second starts; the menu's cell
    // (also 0 to 1 s) stays as it is.
    const std::string first = "<VU ID=\"VU.0\" In=\"00:00:00:00\" Out=\"00:00:01:00\"";
    if (const std::size_t at = text.find(first); at != std::string::npos)
        text.replace(at, first.size(), "<VU ID=\"VU.0\" In=\"00:00:00:00\" Out=\"" + TimeCode(third) + "\"");
    const std::string firstAudio = "<AU ID=\"AU.0\" In=\"00:00:00:00\" Out=\"00:00:01:00\"";
    if (const std::size_t at = text.find(firstAudio); at != std::string::npos)
        text.replace(at, firstAudio.size(), "<AU ID=\"AU.0\" In=\"00:00:00:00\" Out=\"" + TimeCode(third) + "\"");
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    std::string emit;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--emit" && i + 1 < argc)
            emit = argv[++i];
        else
            sizes.push_back(std::atoi(a.c_str()));
    }
    if (sizes.empty()) sizes = {100, 400};
    const bool keep = !emit.empty();
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = keep ? emit : std::string(tmp && *tmp ? tmp : "/tmp") + "/final-image-bench";
    std::filesystem::create_directories(dir);
    const std::string tool = DISCARO_BUILD_TOOL;

    for (int mb : sizes) {
        // 8 Mbit/s of video: mb megabytes last mb seconds (whole thirds).
        const int seconds = mb - mb % 3;
        const std::string base = dir + "/s" + std::to_string(mb);
        std::filesystem::create_directories(base + "/media");
        const std::string video = base + "/media/title.m2v", audio = base + "/media/title.ac3";
        if (!std::filesystem::exists(video) &&
            Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=" +
                std::to_string(seconds) +
                " -c:v mpeg2video -aspect 4:3 -g 15 -bf 0 -b:v 8M -minrate 8M -maxrate 8M -bufsize 1835k "
                "-sc_threshold 1000000000 -f mpeg2video '" +
                video + "' && ffmpeg -v error -y -f lavfi -i sine=d=" + std::to_string(seconds) +
                ":sample_rate=48000 -ac 2 -c:a ac3 -b:a 192k '" + audio + "'") != 0) {
            std::fprintf(stderr, "ffmpeg failed\n");
            return 1;
        }
        std::ofstream(base + "/dvdml.xml") << Dvdml(base + "/media", seconds);
        std::filesystem::remove_all(base + "/ours");
        std::filesystem::create_directories(base + "/ours");
        if (Run("'" DISCARO_IFOML_TOOL "' '" + base + "/dvdml.xml' '" + base + "/ours' >/dev/null 2>&1") != 0) {
            std::fprintf(stderr, "the IFOML derivation failed\n");
            return 1;
        }
        const auto ours = Clock::now();
        const std::string log = Capture("/usr/bin/time -f 'peak %M' '" + tool + "' '" + base + "/ours' 2>&1");
        const double oursSeconds = Seconds(ours);
        long peak = 0;
        if (const std::size_t at = log.rfind("peak "); at != std::string::npos) peak = std::atol(log.c_str() + at + 5);

        std::filesystem::remove_all(base + "/theirs");
        const auto theirs = Clock::now();
        Run("mplex -v 0 -f 8 -o '" + base + "/theirs.mpg' '" + video + "' '" + audio +
            "' && VIDEO_FORMAT=NTSC dvdauthor -o '" + base + "/theirs' -t '" + base +
            "/theirs.mpg' >/dev/null 2>&1 && VIDEO_FORMAT=NTSC dvdauthor -o '" + base + "/theirs' -T >/dev/null 2>&1");
        const double theirsSeconds = Seconds(theirs);

        std::printf("%d MB: build %.2f s, mplex + dvdauthor %.2f s, ratio %.2f, peak RSS %ld KiB%s\n", mb, oursSeconds,
                    theirsSeconds, oursSeconds / theirsSeconds, peak,
                    log.find("result 00000000") == std::string::npos ? " (BUILD FAILED)" : "");
        if (keep) std::ofstream(base + "/build.log") << log;
    }
    if (!keep) std::filesystem::remove_all(dir);
    return 0;
}
