#pragma once
// The fake TV program run for a test: started with its options, its port
// handed to the live link, ended with the test.
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "User/User.h"
#include "VhExLive/VhExLive.h"

namespace VhExLiveTestSupport {

inline std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs this thread's loop (which watches the link's sockets) until done()
// holds or `seconds` pass; `take` may claim a message before it is
// dispatched. A ticker keeps the loop from resting, so the time is seen.
inline bool PumpUntil(const std::function<bool()>& done, int seconds,
                      const std::function<bool(MSG&)>& take = nullptr)
{
    std::atomic<bool> running{true};
    const DWORD self = GetCurrentThreadId();
    std::thread ticker([&] {
        while (running) {
            PostThreadMessageW(self, WM_NULL, 0, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    MSG m;
    while (!(done && done()) && std::chrono::steady_clock::now() < deadline && GetMessageW(&m, nullptr, 0, 0) > 0) {
        if (take && take(m)) continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    running = false;
    ticker.join();
    return done && done();
}

// Runs argv[0] (looked up on PATH) with the arguments as a child that goes
// with its parent, however the parent ends; its process id.
inline pid_t SpawnChild(std::vector<std::string> argv)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        std::vector<char*> pointers;
        for (auto& a : argv) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        ::execvp(pointers[0], pointers.data());
        _exit(127);
    }
    return pid;
}

class FakeTv {
public:
    FakeTv() = default;
    FakeTv(const FakeTv&) = delete;
    FakeTv& operator=(const FakeTv&) = delete;
    ~FakeTv() { Stop(); }

    // Starts `program` logging into `folder`/tv.log and points the link at
    // it; false when it did not come up.
    bool Start(const std::string& program, const std::string& folder, std::vector<std::string> options)
    {
        Stop();
        const std::string portFile = folder + "/tv.port";
        log = folder + "/tv.log";
        std::filesystem::remove(portFile);
        std::filesystem::remove(log);
        options.insert(options.begin(), {program, "--port-file", portFile, "--log", log});
        m_pid = SpawnChild(options);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(portFile) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!std::filesystem::exists(portFile)) return false;
        VhExLiveTesting::SetPort(static_cast<unsigned>(std::stoi(Slurp(portFile))));
        return true;
    }
    void Stop()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        VhExLiveTesting::SetPort(0);
    }
    // How often the program received the whole line (with its "c<n> ").
    int Logged(const std::string& line) const
    {
        const std::string text = Slurp(log);
        int n = 0;
        for (std::size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1))
            if (at == 0 || text[at - 1] == '\n') ++n;
        return n;
    }
    // How often `what` occurs anywhere in the log.
    int Mentions(const std::string& what) const
    {
        const std::string text = Slurp(log);
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    std::string log;

private:
    pid_t m_pid = -1;
};

} // namespace VhExLiveTestSupport
