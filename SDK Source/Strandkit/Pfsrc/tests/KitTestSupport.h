#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "Pfsrc/SKSync.h"
#include "Pfsrc/SKThread.h"

// Polls until the condition holds; it only waits for another thread to reach
// a known point, it never judges time.
template <class F>
void waitUntil(F condition)
{
    while (!condition()) SKThread::sleep(1);
}

// Death tests fork from processes that run threads: re-execute instead.
inline void useThreadsafeDeathTests()
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
}

// Runs the action in a forked child with standard error captured; answers
// what the child wrote and whether it ended by abort.
inline std::string stderrOfChild(const std::function<void()>& action, bool* aborted)
{
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDERR_FILENO);
        action();
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    *aborted = WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
    return out;
}

// A thread that runs a function.
class FunctionThread : public SKThread {
public:
    explicit FunctionThread(std::function<void()> body)
        : SKThread(SKThread::DEFAULT_STACK_SIZE), fn(std::move(body)) { }
    void run() override { fn(); }

private:
    std::function<void()> fn;
};

// A monitor, or a class built on one, whose entry state the test can read
// under its entry lock.
template <class Monitored>
class Watched : public Monitored {
public:
    using Monitored::Monitored;
    int owner()
    {
        this->entryLock.lock();
        int o = this->monitorOwner;
        this->entryLock.unlock();
        return o;
    }
    int waiting()
    {
        this->entryLock.lock();
        int w = this->waiters;
        this->entryLock.unlock();
        return w;
    }
};
