#pragma once
// Folders a long-running program (a benchmark) removes when it is stopped by
// SIGINT, SIGTERM or SIGHUP: a run broken off by hand leaves no gigabyte
// behind in the temporary folder. The handler only wakes a thread of its
// own; that thread starts a remover and ends the program as the signal
// would. The remover waits until the program is gone (no thread of it can
// make a file any more) and removes the folders, trying again while
// commands the program started still write into them.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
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
// Set by the handler: the program is on its way out.
inline std::atomic<int>& Stopping()
{
    static std::atomic<int> signal{0};
    return signal;
}
extern "C" inline void OnStop(int signal)
{
    Stopping().store(signal);
    const unsigned char number = static_cast<unsigned char>(signal);
    ssize_t ignored = ::write(WakeFd(), &number, 1);
    (void)ignored;
}

constexpr char kRemover[] = "n=0; while [ $n -lt 100 ]; do rm -rf -- \"$@\"; left=; "
                            "for f; do [ -e \"$f\" ] && left=1; done; [ -z \"$left\" ] && exit 0; "
                            "n=$((n + 1)); sleep 0.1; done";

// Runs on the woken thread: everything the forked remover needs is made
// before the fork, which then calls only what is safe in it.
inline void StopAndRemove(int number)
{
    std::vector<std::string> folders;
    {
        std::lock_guard<std::mutex> hold(Lock());
        folders = Folders();
    }
    std::vector<const char*> argv = {"sh", "-c", kRemover, "sh"};
    for (const std::string& f : folders) argv.push_back(f.c_str());
    argv.push_back(nullptr);
    int gone[2];
    if (!folders.empty() && ::pipe2(gone, O_CLOEXEC) == 0) {
        const pid_t remover = ::fork();
        if (remover == 0) {
            // Out of the program's process group, which a terminal may
            // still be stopping; on once the program has let go of the pipe.
            ::setsid();
            ::close(gone[1]);
            char byte = 0;
            while (::read(gone[0], &byte, 1) != 0) { }
            ::execv("/bin/sh", const_cast<char* const*>(argv.data()));
            ::_exit(127);
        }
        ::close(gone[0]);
        // The write end goes with this process.
    }
    ::signal(number, SIG_DFL);
    // This thread holds the signals blocked (see RemoveOnInterrupt).
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, number);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(number);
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
        // The woken thread never takes the signals itself: a runtime that
        // runs a handler only once the interrupted call returns (the thread
        // checker's) would leave its read waiting for the handler's byte.
        sigset_t stops, before;
        sigemptyset(&stops);
        for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, s);
        ::pthread_sigmask(SIG_BLOCK, &stops, &before);
        std::thread([reader = fds[0]] {
            unsigned char number = 0;
            while (::read(reader, &number, 1) != 1) { }
            StopAndRemove(number);
        }).detach();
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        struct sigaction action { };
        action.sa_handler = &OnStop;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
    });
}

// Runs a command through /bin/sh and answers its status as std::system
// does, save that the program's own handling of SIGINT and SIGQUIT stays in
// force meanwhile. std::system ignores both while its command runs, so a
// Ctrl-C (which reaches the whole process group) ended the command and the
// program went on with its next step, its next gigabytes included.
inline int RunCommand(const std::string& command)
{
    char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command.c_str()),
                          nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // A Ctrl-C reached the program before its command died of it, but the
    // handler may run on another thread, or (under a runtime that defers
    // signals, as the thread checker does) only at the program's next call:
    // a command ended by SIGINT gives the program's own copy a moment.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT && InterruptCleanupDetail::WakeFd() >= 0)
        for (int i = 0; i < 2000 && InterruptCleanupDetail::Stopping().load() == 0; ++i) ::usleep(1000);
    // Stopped with its command: nothing after it may start while the
    // handler's thread ends the program.
    if (InterruptCleanupDetail::Stopping().load() != 0)
        for (;;) ::pause();
    return status;
}

} // namespace TestSupport
