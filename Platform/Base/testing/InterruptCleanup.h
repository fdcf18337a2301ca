#pragma once
// Folders a long-running program (a benchmark) removes when it is stopped by
// SIGINT, SIGTERM or SIGHUP, before it ends as the signal would end it: a
// run broken off by hand leaves no gigabyte behind in the temporary folder.
// The handler only wakes a thread of its own, which removes the folders.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

namespace InterruptCleanupDetail {

inline std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}
inline std::vector<std::string>& Folders()
{
    static std::vector<std::string> folders;
    return folders;
}
inline int& WakeFd()
{
    static int fd = -1;
    return fd;
}
extern "C" inline void OnStop(int signal)
{
    const unsigned char number = static_cast<unsigned char>(signal);
    ssize_t ignored = ::write(WakeFd(), &number, 1);
    (void)ignored;
}

} // namespace InterruptCleanupDetail

inline void RemoveOnInterrupt(const std::string& folder)
{
    using namespace InterruptCleanupDetail;
    {
        std::lock_guard<std::mutex> hold(Lock());
        Folders().push_back(folder);
    }
    static std::once_flag once;
    std::call_once(once, [] {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        WakeFd() = fds[1];
        std::thread([reader = fds[0]] {
            unsigned char number = 0;
            while (::read(reader, &number, 1) != 1) { }
            {
                std::lock_guard<std::mutex> hold(Lock());
                // Other threads, and programs this one started, may still
                // write into a folder while it goes: try again until it has.
                for (const std::string& f : Folders()) {
                    std::error_code ignored;
                    for (int attempt = 0; attempt < 100; ++attempt) {
                        std::filesystem::remove_all(f, ignored);
                        if (!std::filesystem::exists(f, ignored)) break;
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                }
            }
            ::signal(number, SIG_DFL);
            ::raise(number);
        }).detach();
        struct sigaction action { };
        action.sa_handler = &OnStop;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
    });
}

} // namespace TestSupport
