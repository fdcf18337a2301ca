#pragma once
// Elementary streams encoded by ffmpeg once per test run and copied into a
// folder of the program's own: MPEG-2 video without B-frames (so each
// picture's time stamp is its position) and MPEG-1 Layer II audio at 48 kHz.
// The video by one encoding thread: ffmpeg's encoder codes a slice band per
// thread, a thread per core by default, so the streams' bytes (and the
// sizes of files cut from them) would follow the machine's number of cores.
#include "Base/testing/Commands.h"
#include "Base/testing/RunFixture.h"
#include "Base/testing/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace EsFixtures {

inline TestSupport::TempDir& Folder()
{
    static TestSupport::TempDir dir;
    return dir;
}

using TestSupport::Run;

// The file name made by command (its output written as @OUT) once per test
// run, keyed by the command; copied here, so a case may change its copy.
inline bool MakeShared(const std::string& name, const std::string& command, const std::string& path)
{
    char key[32];
    std::snprintf(key, sizeof key, "%016zx", std::hash<std::string>{}(command));
    const std::string shared = TestSupport::RunFixture("es-" + name + "-" + key, [&](const std::string& dir) {
        std::string line = command;
        line.replace(line.find("@OUT"), 4, "'" + dir + "/" + name + "'");
        return Run(line) == 0;
    });
    std::error_code ec;
    return !shared.empty() &&
        std::filesystem::copy_file(shared + "/" + name, path, std::filesystem::copy_options::overwrite_existing, ec) &&
        !ec;
}

// A video stream: size, aspect ("4:3", "16:9"), seconds; made once.
inline std::string Video(int width, int height, const std::string& aspect, double seconds)
{
    static std::mutex lock;
    static std::map<std::string, std::string> made;
    const std::string key = std::to_string(width) + "x" + std::to_string(height) + "-" + aspect.substr(0, 2) + "-" +
        std::to_string(static_cast<int>(seconds * 10));
    std::lock_guard<std::mutex> guard(lock);
    auto it = made.find(key);
    if (it != made.end()) return it->second;
    const std::string path = Folder() / (key + ".m2v");
    const std::string command = "ffmpeg -nostdin -y -hide_banner -f lavfi -i testsrc=size=" + std::to_string(width) +
        "x" + std::to_string(height) + ":rate=30000/1001 -t " + std::to_string(seconds) +
        " -c:v mpeg2video -bf 0 -g 15 -b:v 4M -threads 1 -aspect " + aspect + " -f mpeg2video @OUT";
    if (!MakeShared(key + ".m2v", command, path)) return {};
    made[key] = path;
    return path;
}

// An audio stream: sampling rate, channels, seconds; made once.
inline std::string Audio(int rate, int channels, double seconds)
{
    static std::mutex lock;
    static std::map<std::string, std::string> made;
    const std::string key =
        std::to_string(rate) + "-" + std::to_string(channels) + "-" + std::to_string(static_cast<int>(seconds * 10));
    std::lock_guard<std::mutex> guard(lock);
    auto it = made.find(key);
    if (it != made.end()) return it->second;
    const std::string path = Folder() / (key + ".mp2");
    const std::string command =
        "ffmpeg -nostdin -y -hide_banner -f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(rate) + " -t " +
        std::to_string(seconds) + " -ac " + std::to_string(channels) + " -c:a mp2 -b:a " +
        (channels == 1 ? "128k" : "256k") + " -f mp2 @OUT";
    if (!MakeShared(key + ".mp2", command, path)) return {};
    made[key] = path;
    return path;
}

} // namespace EsFixtures
