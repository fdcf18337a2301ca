/*
 * Runs a child program with its standard output on a pipe and hands that output to a test line by
 * line. Next does all the reading: it cuts whole lines from m_pending and records them in m_lines,
 * and WaitFor and Finish loop over it. A line taken by one caller is therefore not returned to
 * another, though Texts still lists it. m_status stays negative until Finish has reaped the child,
 * which tells Kill and the destructor whether the pid may still be signalled.
 */
#include "PeerProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace Signalry::Testing {

PeerProcess::PeerProcess(const std::vector<std::string>& arguments)
{
    int fds[2];
    if (::pipe(fds) != 0) return;
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    // execv needs the closing null pointer; the others borrow from arguments, which outlives the
    // call.
    argv.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // With the parent's write end closed, read can report the end once the child's copy is gone.
    m_out = fds[0];
}

PeerProcess::~PeerProcess()
{
    if (m_pid > 0 && m_status < 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) ::close(m_out);
}

std::string PeerProcess::Next(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const auto newline = m_pending.find('\n');
        if (newline != std::string::npos) {
            std::string line = m_pending.substr(0, newline);
            m_pending.erase(0, newline + 1);
            Clock::time_point at = Clock::now();
            // A stamped line ("@NS text", the peer's --stamps) carries the
            // time it was written on the same monotonic clock.
            if (line.size() > 1 && line[0] == '@') {
                const auto space = line.find(' ');
                char* end = nullptr;
                const long long ns = std::strtoll(line.c_str() + 1, &end, 10);
                // The digits must run right up to the space: "@12 open 0" becomes "open 0", while
                // "@x y" stays as it is.
                if (space != std::string::npos && end == line.c_str() + space) {
                    at = Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
                    line.erase(0, space + 1);
                }
            }
            m_lines.push_back({line, at});
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || m_out < 0) return "";
        pollfd p{m_out, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) return "";
        char buffer[512];
        const ssize_t n = ::read(m_out, buffer, sizeof buffer);
        // Text without a final newline stays in m_pending and is not returned.
        if (n <= 0) return "";
        m_pending.append(buffer, static_cast<std::size_t>(n));
    }
}

bool PeerProcess::WaitFor(const std::string& text, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        const std::string line =
            Next(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        if (line == text) return true;
        if (line.empty()) return false;
    }
    return false;
}

int PeerProcess::Finish()
{
    while (!Next(std::chrono::seconds(15)).empty()) { }
    if (m_status < 0 && m_pid > 0) {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        // Exit codes end at 255, so signals cannot collide with them: SIGKILL (9) gives 1009.
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
    return m_status;
}

void PeerProcess::Kill(int signal)
{
    if (m_pid > 0 && m_status < 0) ::kill(m_pid, signal);
}

std::vector<std::string> PeerProcess::Texts() const
{
    std::vector<std::string> texts;
    for (const Line& l : m_lines) texts.push_back(l.text);
    return texts;
}

std::string UniqueChannel(const char* tag)
{
    static std::atomic<int> counter{0};
    // The pid separates test processes running at once, the counter separates calls within one.
    return std::string(tag) + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

} // namespace Signalry::Testing
