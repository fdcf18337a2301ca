// discaro-fake-tv: the TV recording software's side of the live link, on
// loopback, for tests and the benchmark. It answers the connection
// sequence from its options, streams a given file as the live stream at a
// set rate, and can refuse, lose or guard the stream on cue. Every command
// line it receives is logged as "c<connection> <line>"; with --transcript
// the reply to each command is kept for a replay by another server.
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cctype>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "VhExLive/ExLivePass.h"

namespace {

// Both times count from the moment GetReserveList is answered, not from program start, since
// LocalTime reads the clock on every call.
struct Reservation {
    int number;
    int startMinutes; // from now
    int endMinutes;
    std::string name;
};

// The streamer compares afterBytes with the bytes sent on the current stream, so the count starts
// again with each new stream.
struct Cue {
    int value = -1; // -1: none
    std::uint64_t afterBytes = 0;
};

struct Options {
    std::string portFile;
    std::string log;
    bool refuseInitialize = false;
    bool checkPass = true;
    int functions = 0x20;
    int input = 2; // -1: not reported
    int inputs = 0x3; // the inputs that may be selected, as bits
    std::string recSpec = "NTSC H:2:8000000:D1 S:2:4000000:D1 L:2:2000000:HalfD1"; // empty: not reported
    std::vector<Reservation> reservations;
    std::string refuseLive; // the word of "NG" answering "ExLive"
    std::string stream;
    std::uint64_t rate = 0; // bit/s; 0 full speed
    std::uint64_t streamBytes = 0; // 0: until stopped
    std::string transcript; // folder of the replies to each command; empty: none
    Cue copyGuard;
    Cue liveLost;
};

// Filled by main before the first connection is accepted and only read after that, so the
// connection and streamer threads use it without a lock.
Options g;
std::mutex g_logLock;
std::atomic<int> g_connections{0};
// Incremented before use, so the first stream is number 1 and 0 stays free to mean "no stream" in
// m_liveNumber.
std::atomic<int> g_liveNumbers{0};

// Ends the process with status 2 when there is a problem to name, and 0 when help was asked for.
[[noreturn]] void Usage(const char* problem)
{
    if (problem) std::fprintf(stderr, "discaro-fake-tv: %s\n", problem);
    std::fprintf(stderr,
                 "usage: discaro-fake-tv --port-file FILE [--log FILE] [--refuse-initialize] [--any-pass]\n"
                 "  [--functions N] [--input N] [--inputs BITS] [--recspec TEXT|none] [--reserve N:FROM:TO:NAME]...\n"
                 "  [--refuse-live WORD] [--stream FILE] [--rate BITS_PER_S] [--stream-bytes N]\n"
                 "  [--copy-guard KIND@BYTES] [--live-lost N@BYTES] [--transcript DIR]\n"
                 "Listens on a free loopback port, writes it to FILE, and serves until ended.\n");
    std::exit(problem ? 2 : 0);
}

// "2@1000000" gives value 2 after 1000000 bytes. A negative value parses too, but works like no
// cue, because the streamer tests for value >= 0.
Cue ParseCue(const char* text)
{
    Cue c;
    unsigned long long bytes = 0;
    if (std::sscanf(text, "%d@%llu", &c.value, &bytes) != 2) Usage("a cue is VALUE@BYTES");
    c.afterBytes = bytes;
    return c;
}

void Log(int connection, const std::string& line)
{
    if (g.log.empty()) return;
    std::lock_guard<std::mutex> held(g_logLock);
    // The temporary stream is closed at the end of the statement, so the line is in the file
    // before the command is handled: a test that has read a reply can already find its command in
    // the log.
    std::ofstream(g.log, std::ios::app) << 'c' << connection << ' ' << line << '\n';
}

// send may take only part of the data, so the loop goes on from where it stopped. False means the
// peer can no longer be written to; part of the data may have gone out by then.
bool WriteAll(int fd, const char* data, std::size_t count)
{
    while (count > 0) {
        const ssize_t n = ::send(fd, data, count, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string LocalTime(int minutesFromNow)
{
    const std::time_t t = std::time(nullptr) + std::time_t(minutesFromNow) * 60;
    std::tm parts{};
    localtime_r(&t, &parts);
    char text[64];
    // Month, day, hour and minute are not padded with zeros: five past nine on 7 March 2025
    // becomes "2025/3/7,9:5".
    std::snprintf(text, sizeof text, "%d/%d/%d,%d:%d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                  parts.tm_hour, parts.tm_min);
    return text;
}

// One command connection: replies go out under its lock, because the
// streamer speaks on it too (copy guard, lost stream, end of encoding).
class Connection {
public:
    Connection(int fd, int index) : m_fd(fd), m_index(index) { }
    ~Connection()
    {
        // The streamer uses m_fd and this object's members, so it must be joined before the socket
        // is closed; a std::thread destroyed while still joinable would also end the process.
        StopStream();
        ::close(m_fd);
    }

    void Serve();

private:
    void Say(const std::string& text)
    {
        // The lock keeps a reply and a streamer's notice from mixing, and keeps m_said in the
        // order of sending. A failed write is not reported here: Serve finds out at its next recv.
        std::lock_guard<std::mutex> held(m_sendLock);
        WriteAll(m_fd, text.data(), text.size());
        if (m_recording) m_said += text;
    }
    // What a command was answered with, into the transcript folder under a
    // file named after the command (letters and digits kept, others '_').
    void Record(const std::string& line)
    {
        // Recording ends under the send lock, so a notice from the streamer lands either wholly in
        // this command's transcript or not in it at all.
        std::lock_guard<std::mutex> held(m_sendLock);
        if (!m_recording) return;
        m_recording = false;
        std::string name = line;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        // "SelectInput 2" is kept as SelectInput_2. The same command given again replaces the
        // earlier file, and the folder must exist already, as opening the file does not create it.
        std::ofstream(g.transcript + "/" + name, std::ios::binary | std::ios::trunc) << m_said;
    }
    void Handle(const std::string& line);
    void StartStream();
    void StopStream();
    void Stream(int listener);

    int m_fd;
    int m_index;
    std::mutex m_sendLock;
    // Number of the stream last started on this connection, 0 when there is none. Only the
    // connection's own thread touches it.
    int m_liveNumber = 0;
    std::thread m_streamer;
    // Set by the connection's thread and read by the streamer before each chunk.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ended{false}; // the streamer already said "EncodeEnd"
    bool m_recording = false; // under m_sendLock
    std::string m_said;       // under m_sendLock
};

void Connection::Serve()
{
    // Kept across recv calls, because one command may arrive in several pieces and one piece may
    // hold several commands. Text without a final newline is dropped when the connection ends.
    std::string line;
    char bytes[4096];
    for (;;) {
        const ssize_t n = ::recv(m_fd, bytes, sizeof bytes, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) {
            if (bytes[i] != '\n') {
                line += bytes[i];
                continue;
            }
            Log(m_index, line);
            {
                // Recording starts just before the command is handled, so notices sent between two
                // commands stay out of the transcripts.
                std::lock_guard<std::mutex> held(m_sendLock);
                m_said.clear();
                m_recording = !g.transcript.empty();
            }
            Handle(line);
            Record(line);
            line.clear();
        }
    }
}

// Replies end with a line holding only "."; the streamer's notices and "EncodeEnd" have no such
// line. A command that matches no branch gets no answer, though it is logged and, with a
// transcript folder, leaves an empty file.
void Connection::Handle(const std::string& line)
{
    char pass[64];
    int number;
    char quality;
    if (std::sscanf(line.c_str(), "Initialize P=%63s", pass) == 1) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        ::getpeername(m_fd, reinterpret_cast<sockaddr*>(&peer), &size);
        // Sixteen hexadecimal digits and the terminating zero. The value is computed from the
        // client's address as this socket sees it and compared as text, so leading zeros and lower
        // case matter.
        char expected[17];
        std::snprintf(expected, sizeof expected, "%016llx",
                      static_cast<unsigned long long>(VhExLiveWire::PassValue(peer.sin_addr.s_addr, "")));
        const bool good = !g.refuseInitialize && (!g.checkPass || expected == std::string(pass));
        Say(good ? "Initialize OK\n.\n" : "NG E100\n.\n");
    } else if (line == "GetFunction") {
        Say("Function:" + std::to_string(g.functions) + "\n.\n");
    } else if (line == "QueryInput") {
        Say((g.input >= 0 ? "Input:" + std::to_string(g.input) + "\n" : std::string()) + ".\n");
    } else if (line == "QueryRecSpec") {
        Say((g.recSpec.empty() ? std::string() : "RecSpec " + g.recSpec + "\n") + ".\n");
    } else if (line == "GetReserveList") {
        std::string text;
        for (const Reservation& r : g.reservations)
            text += "reserve-list:1 " + std::to_string(r.number) + " S=" + LocalTime(r.startMinutes) +
                    " E=" + LocalTime(r.endMinutes) + " N=" + r.name + "\n";
        Say(text + ".\n");
    } else if (std::sscanf(line.c_str(), "SelectInput %d", &number) == 1) {
        // One shared bit is enough: with inputs 0x3, the numbers 1, 2 and 3 are accepted and 4 is
        // not. A refusal is the bare "." without "OK".
        Say(number > 0 && (g.inputs & number) ? "OK\n.\n" : ".\n");
    } else if (std::sscanf(line.c_str(), "ExLiveStop %d", &number) == 1) {
        // The test for 0 is needed because "ExLiveStop 0" would otherwise match the idle state and
        // be accepted.
        if (number != m_liveNumber || m_liveNumber == 0) {
            Say("NG E009\n.\n");
            return;
        }
        // The client reads the OK first, then whatever the streamer still says while it is being
        // joined, and "EncodeEnd" last.
        Say("ExLive:OK\n.\n");
        StopStream();
        // The exchange lets "EncodeEnd" out once per stream: if the streamer already said it after
        // a lost stream, it is not repeated here.
        if (!m_ended.exchange(true)) Say("ExLive:EncodeEnd\n");
        // Cleared only now, so a stream that was lost or ran to its end by itself can still be
        // stopped by its number.
        m_liveNumber = 0;
    } else if (std::sscanf(line.c_str(), "ExLive %c", &quality) == 1 && line.size() == 8) {
        if (!g.refuseLive.empty()) {
            Say("NG " + g.refuseLive + "\n.\n");
            return;
        }
        StartStream();
    }
}

void Connection::StartStream()
{
    // The earlier streamer must be joined first: assigning to a joinable std::thread ends the
    // process, and the flags reset below are shared with it.
    StopStream();
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof where;
    // Port 0 lets the system choose a free port, which getsockname then reads back. The socket
    // listens before the reply names the port, so the client can connect as soon as it reads it.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&where), size) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&where), &size) != 0) {
        if (listener >= 0) ::close(listener);
        Say("NG E003\n.\n");
        return;
    }
    m_liveNumber = ++g_liveNumbers;
    m_stop = false;
    m_ended = false;
    Say("ExLive:LIVE " + std::to_string(m_liveNumber) + " " + std::to_string(ntohs(where.sin_port)) + "\n.\n");
    // The thread takes over the listener and closes it; nothing here may use it after this point.
    m_streamer = std::thread([this, listener] { Stream(listener); });
}

void Connection::StopStream()
{
    m_stop = true;
    // After the join the streamer sends nothing more. Without a streamer this does nothing, so it
    // can be called at any time from the connection's thread.
    if (m_streamer.joinable()) m_streamer.join();
}

void Connection::Stream(int listener)
{
    pollfd p{listener, POLLIN, 0};
    // The wait ends after ten seconds, so a client that never connects cannot hold up the join in
    // StopStream for good. In that case the thread ends without a notice.
    const int ready = ::poll(&p, 1, 10000);
    const int out = ready > 0 ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    ::close(listener);
    if (out < 0) return;
    std::vector<char> data;
    if (!g.stream.empty()) {
        std::ifstream in(g.stream, std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Stands in for a file that is not given, empty or unreadable; the remainder taken below also
    // needs a size other than zero.
    if (data.empty()) data.assign(65536, '\0');
    const auto began = std::chrono::steady_clock::now();
    std::uint64_t sent = 0;
    std::size_t at = 0;
    bool guarded = false;
    bool lost = false;
    while (!m_stop && (g.streamBytes == 0 || sent < g.streamBytes)) {
        // Chunks stop at the end of the data and the file then starts over: 100000 bytes go out as
        // 65536, 34464, 65536 and so on.
        std::size_t chunk = std::min<std::size_t>(65536, data.size() - at);
        // Trims the last chunk so that exactly streamBytes are sent. Reaching that count closes
        // the stream without a notice; "EncodeEnd" then waits for ExLiveStop.
        if (g.streamBytes) chunk = std::min<std::uint64_t>(chunk, g.streamBytes - sent);
        if (!WriteAll(out, data.data() + at, chunk)) break;
        sent += chunk;
        at = (at + chunk) % data.size();
        // Tested after each chunk, so the notice can come late: with full chunks, a cue at 100000
        // bytes fires at 131072. If both cues fall due on the same chunk, this one is sent first.
        if (!guarded && g.copyGuard.value >= 0 && sent >= g.copyGuard.afterBytes) {
            guarded = true;
            Say("Live:DetectCopyGuard " + std::to_string(g.copyGuard.value) + "\n");
        }
        if (!lost && g.liveLost.value >= 0 && sent >= g.liveLost.afterBytes) {
            lost = true;
            break;
        }
        if (g.rate) {
            // The due time is counted from the start of the stream, so a late chunk is made up for
            // and delays do not add up. At 8000000 bit/s the first 65536 bytes are due after 65536
            // microseconds.
            const auto due = began + std::chrono::microseconds(sent * 8 * 1000000 / g.rate);
            std::this_thread::sleep_until(due);
        }
    }
    ::shutdown(out, SHUT_WR);
    ::close(out);
    // The notices follow the closing of the stream socket, so the data has ended before the client
    // is told of the loss.
    if (lost) {
        Say("LiveLost:" + std::to_string(g.liveLost.value) + "\n");
        if (!m_ended.exchange(true)) Say("ExLive:EncodeEnd\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") Usage(nullptr);
        if (a == "--refuse-initialize") {
            g.refuseInitialize = true;
            continue;
        }
        if (a == "--any-pass") {
            g.checkPass = false;
            continue;
        }
        // The options without a value are dealt with above, so everything from here on takes the
        // next argument.
        if (i + 1 >= argc) Usage(("missing value of " + a).c_str());
        const char* v = argv[++i];
        if (a == "--port-file") g.portFile = v;
        else if (a == "--log") g.log = v;
        else if (a == "--functions") g.functions = std::atoi(v);
        else if (a == "--input") g.input = std::atoi(v);
        else if (a == "--inputs") g.inputs = std::atoi(v);
        else if (a == "--recspec") g.recSpec = std::string(v) == "none" ? std::string() : v;
        else if (a == "--reserve") {
            Reservation r;
            char name[256] = {};
            // "1:60:90:News" is reservation 1, from 60 to 90 minutes from now. %255s stops at
            // white space, so a name cannot contain any.
            if (std::sscanf(v, "%d:%d:%d:%255s", &r.number, &r.startMinutes, &r.endMinutes, name) != 4)
                Usage("a reservation is NUMBER:FROM:TO:NAME (minutes from now)");
            r.name = name;
            g.reservations.push_back(r);
        } else if (a == "--refuse-live") g.refuseLive = v;
        else if (a == "--stream") g.stream = v;
        else if (a == "--transcript") g.transcript = v;
        else if (a == "--rate") g.rate = std::strtoull(v, nullptr, 10);
        else if (a == "--stream-bytes") g.streamBytes = std::strtoull(v, nullptr, 10);
        else if (a == "--copy-guard") g.copyGuard = ParseCue(v);
        else if (a == "--live-lost") g.liveLost = ParseCue(v);
        else Usage(("unknown option " + a).c_str());
    }
    if (g.portFile.empty()) Usage("--port-file is needed");
    std::signal(SIGPIPE, SIG_IGN);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof where;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&where), size) != 0 ||
        ::listen(listener, 8) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&where), &size) != 0) {
        std::perror("discaro-fake-tv: listen");
        return 1;
    }
    {
        // Written whole under another name first, so a reader never sees half.
        const std::string partial = g.portFile + ".partial";
        // The stream is closed, and so flushed, at the end of this statement, before the rename.
        // The socket already listens, so whoever sees the port file can connect at once.
        std::ofstream(partial) << ntohs(where.sin_port) << '\n';
        std::rename(partial.c_str(), g.portFile.c_str());
    }
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        const int index = g_connections++;
        // The Connection lives on its thread's stack: when Serve returns, its destructor stops the
        // streamer and closes the socket. The thread can be detached since main never returns to
        // clean up after it.
        std::thread([fd, index] {
            Connection c(fd, index);
            c.Serve();
        }).detach();
    }
}
