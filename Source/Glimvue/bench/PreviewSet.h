#pragma once
// What the preview benchmarks share: shell and /proc helpers and the set
// they measure, a preview of about N MB (one clip of noise in one title)
// with its materialised copy, made once in a folder of the caller's.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace GlimvueBench {

namespace fs = std::filesystem;

inline bool Shell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline long StatusKiB(const char* field)
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// The set: a clip long enough for about `megabytes` of VOB, its title
// widened from the generated three seconds to the whole clip.
inline bool MakeSet(const std::string& dir, int megabytes)
{
    if (fs::exists(dir + "/materialised/VIDEO_TS/VTS_01_1.VOB")) return true;
    fs::create_directories(dir + "/run");
    fs::permissions(dir + "/run", fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    const int seconds = megabytes; // 8 Mbit/s of pictures and 192 kbit/s of sound
    char end[32];
    std::snprintf(end, sizeof end, "%02d:%02d:%02d:00", seconds / 3600, seconds / 60 % 60, seconds % 60);
    const std::string d = "'" + dir + "'";
    // Noise keeps the encoder at its bit rate.
    if (!Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=720x480:rate=30000/1001:duration=" +
               std::to_string(seconds + 1) +
               ",noise=alls=30:allf=t -c:v mpeg2video -aspect 4:3 -g 15 -bf 2 -b:v 8M -maxrate 9M -bufsize 1835k -f mpeg2video " + d +
               "/title.m2v </dev/null && ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=" +
               std::to_string(seconds + 1) + ":sample_rate=48000 -ac 2 -c:a ac3 -b:a 192k " + d +
               "/title.ac3 </dev/null"))
        return false;
    if (!Shell("mkdir -p " + d + "/short && '" + std::string(DISCARO_TITLE_DVDML) + "' --title " + d + "/title.m2v " +
               d + "/title.ac3 " + d + "/short/title.dvdml >/dev/null 2>&1 && '" + std::string(DISCARO_IFOML) +
               "' --preview " + d + "/short/title.dvdml " + d + "/short >/dev/null 2>&1"))
        return false;
    std::string dvdml = ReadText(dir + "/short/title.dvdml");
    int widened = 0;
    for (std::size_t at; (at = dvdml.find("In=\"00:00:02:00\" Out=\"00:00:03:00\"")) != std::string::npos; ++widened)
        dvdml.replace(at, 34, "In=\"00:00:02:00\" Out=\"" + std::string(end) + "\"");
    if (widened == 0) return false;
    std::ofstream(dir + "/long.dvdml") << dvdml;
    return Shell("'" + std::string(DISCARO_IFOML) + "' --preview " + d + "/long.dvdml " + d +
                 "/preview >/dev/null 2>&1") &&
        Shell("'" + std::string(DISCARO_MATERIALISE) + "' " + d + "/preview " + d + "/materialised");
}

// The command line both take ([--megabytes N] [--emit DIR]); false after
// printing the usage of `program`.
inline bool ReadArguments(int argc, char** argv, const char* program, int& megabytes, std::string& emit)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--megabytes" && i + 1 < argc)
            megabytes = std::atoi(argv[++i]);
        else if (a == "--emit" && i + 1 < argc)
            emit = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--megabytes N] [--emit DIR]\n", program);
            return false;
        }
    }
    return true;
}

// The set's folder in $TMPDIR, with the settings stores of the run in it.
inline std::string SetFolder(int megabytes)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir =
        std::string(tmp != nullptr ? tmp : "/tmp") + "/discaro-vobserve-bench-" + std::to_string(megabytes);
    fs::create_directories(dir);
    ::setenv("DISCARO_REGISTRY_USER", (dir + "/user.sqlite").c_str(), 1);
    ::setenv("DISCARO_REGISTRY_MACHINE", (dir + "/machine.sqlite").c_str(), 1);
    return dir;
}

} // namespace GlimvueBench
