#pragma once
// Finding the build server processes a test started, so that it can end them.
#include <dirent.h>
#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace AssembloTest {

// The processes of the server program that carry this runtime folder in
// their environment (the ones a test started).
inline std::vector<pid_t> ServerPids(const std::string& server, const std::string& runtime)
{
    std::vector<pid_t> pids;
    const std::string program = std::filesystem::canonical(server).string();
    const std::string marker = "XDG_RUNTIME_DIR=" + runtime;
    DIR* proc = ::opendir("/proc");
    if (!proc) return pids;
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
        if (ec || exe.string() != program) continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
        const std::string environ((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (environ.find(std::string(1, '\0') + marker + std::string(1, '\0')) != std::string::npos ||
            environ.rfind(marker + std::string(1, '\0'), 0) == 0)
            pids.push_back(pid);
    }
    ::closedir(proc);
    return pids;
}

} // namespace AssembloTest
