#include "Launch.h"

#include <spawn.h>
#include <sys/wait.h>

#include <mutex>
#include <thread>

extern char** environ;

namespace Discaro::Shell {

namespace {
std::mutex g_lock;
std::string g_program = "xdg-open";
} // namespace

bool OpenWithDefaultApplication(const std::string& path)
{
    if (path.empty()) return false;
    std::string program;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        program = g_program;
    }
    // "--" would be taken as a file by the opener; a path starting with "-"
    // is made relative to the current folder instead.
    std::string argument = path[0] == '-' ? "./" + path : path;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    // The opener returns once it has handed over; reaping it keeps no zombie.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return true;
}

void SetOpenProgram(const std::string& program)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_program = program.empty() ? "xdg-open" : program;
}

} // namespace Discaro::Shell
