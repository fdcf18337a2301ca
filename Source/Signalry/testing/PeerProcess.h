#pragma once
// A discaro-signalry process run by a test: its output lines as they come,
// each with the time it was written where the peer stamps its lines
// (--stamps), else the time it was read.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace Signalry::Testing {

class PeerProcess {
public:
    using Clock = std::chrono::steady_clock;
    struct Line {
        std::string text;
        Clock::time_point at;
    };

    explicit PeerProcess(const std::vector<std::string>& arguments);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // The next line, or "" when none came within the limit (or the output
    // ended).
    std::string Next(std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Reads until the line arrives; false when it did not.
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // The exit code (or 1000 + signal), reading the rest of the output.
    int Finish();
    void Kill(int signal);
    // Every line read so far.
    const std::vector<Line>& Lines() const { return m_lines; }
    std::vector<std::string> Texts() const;

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_pending;
    std::vector<Line> m_lines;
    int m_status = -1;
};

// A channel name of the test's own.
std::string UniqueChannel(const char* tag);

} // namespace Signalry::Testing
