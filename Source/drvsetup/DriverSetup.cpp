/*
 * Starts up to two helper programs in order and waits for each only for a limited time. Run takes
 * a class from ClassifySystem and a folder from OwnFolder; only class 2 starts the guard, which
 * has to end or be killed before the set-up program starts.
 */
#include "DriverSetup.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

extern char** environ;

namespace DriverSetup {

namespace {

// A started program, or -1.
pid_t Start(const std::string& folder, const char* name)
{
    const std::string path = folder + "/" + name;
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    return pid;
}

// Waits up to ms for the program to end; true when it did (and was reaped).
bool WaitFor(pid_t pid, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // An error such as ECHILD means there is no child left to wait for, so it counts as ended;
        // EINTR just polls again.
        if (r == pid || (r < 0 && errno != EINTR)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

// Versions that match no branch fall through to 5, as NT 3.50 and NT 6.0 do.
int ClassifySystem(const SystemVersion* v)
{
    if (!v) return 5;
    if (v->platform == SystemVersion::NT_FAMILY) {
        if (v->major == 3 && v->minor >= 51) return 0;
        if (v->major == 4) return 1;
        if (v->major == 5) return 2;
    } else if (v->platform == SystemVersion::WIN95_FAMILY) {
        if (v->major < 4 || (v->major == 4 && v->minor < 10)) return 3;
        return 4;
    }
    return 5;
}

int Run(int systemClass, const std::string& folder, const Timings& timings)
{
    if (systemClass == 2) {
        const pid_t guard = Start(folder, GUARD_PROGRAM);
        if (guard < 0) return 1;
        if (!WaitFor(guard, timings.guardWaitMs)) {
            ::kill(guard, SIGKILL);
            // SIGKILL cannot be caught, so the long limit is not expected to be used up; this wait
            // reaps the guard, which would otherwise stay a zombie.
            WaitFor(guard, INT_MAX);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(timings.guardSettleMs));
    }
    const pid_t setup = Start(folder, SETUP_PROGRAM);
    // One that runs longer is left running.
    if (setup >= 0) WaitFor(setup, timings.setupWaitMs);
    return 1;
}

std::string OwnFolder()
{
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the count n.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string self(path, std::size_t(n));
    const std::size_t slash = self.rfind('/');
    return slash == 0 ? "/" : self.substr(0, slash);
}

} // namespace DriverSetup
