// One side of a process channel from the command line, for tests and for a
// look by hand: opens the channel, sends each --send message in turn, then
// waits (at most 10 s) until --expect messages have arrived. Prints
// "open R", "sent R" for every send, "recv HEX" for every message and
// "recv fail" for a failed receive, one line each as it happens. With
// --stamps each line starts with "@NS ", the monotonic clock's time in
// nanoseconds when it was written, so a test can measure spacing without
// counting how late it read the line.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Pfsrc/SKObservable.h"
#include "Com/Object.h"
#include "Signalry/ILSignalry.h"
#include "Signalry/LReceivedData.h"

namespace {

// Returns 2 so that main can return the call itself; 1 is left for a run that failed.
int Usage(const char* why, std::FILE* to = stderr)
{
    std::fprintf(to,
                 "%s\nusage: discaro-signalry server|client NAME SIZE [--send HEX]... [--expect N] [--timeout MS] "
                 "[--stamps]\n",
                 why);
    return 2;
}

// Turns two digits of either case into one byte: "5a" gives 5 * 16 + 10 = 90. An odd length or any
// other character returns false, and out may then already hold the bytes before it. Empty text
// succeeds with no bytes, which is how an empty message is sent.
bool ParseHex(const char* text, std::vector<unsigned char>& out)
{
    const std::size_t n = std::strlen(text);
    if (n % 2 != 0) return false;
    for (std::size_t i = 0; i < n; i += 2) {
        unsigned value = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = text[i + k];
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return false;
            value = value * 16 + digit;
        }
        out.push_back(static_cast<unsigned char>(value));
    }
    return true;
}

// Set while main reads the options, before the channel exists, and only read after that.
bool g_stamps = false;

void Line(const std::string& text)
{
    if (g_stamps) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::printf("@%lld ", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    }
    std::printf("%s\n", text.c_str());
    // Output to a pipe is buffered in blocks, so without the flush a waiting test would not see
    // the line in time.
    std::fflush(stdout);
}

// Prints what the channel reports and counts the messages for main. The lock guards m_count, since
// update may run on another thread than the one blocked in WaitFor.
class Printer : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        const auto* data = static_cast<const Varnis::LReceivedData*>(argument);
        // A failed receive is printed but not counted, so it does not satisfy --expect.
        if (data == nullptr || data->GetData().empty()) {
            Line("recv fail");
        } else {
            std::string hex = "recv ";
            char two[3];
            for (unsigned char b : data->GetData()) {
                std::snprintf(two, sizeof two, "%02x", b);
                hex += two;
            }
            Line(hex);
            // Counting comes after printing: once WaitFor succeeds, the lines of the messages it
            // counted have been written.
            std::lock_guard<std::mutex> hold(m_lock);
            ++m_count;
            m_arrived.notify_all();
        }
    }
    bool WaitFor(int n)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        // The count is checked before sleeping, so messages that came while main was still sending
        // are included, and a spurious wake-up does no harm.
        return m_arrived.wait_for(hold, std::chrono::seconds(10), [&] { return m_count >= n; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
    int m_count = 0;
};

} // namespace

// Exits with 0 when the channel opened, every send returned 0 and the expected messages came, with
// 1 when one of these failed, and with 2 for bad arguments.
int main(int argc, char** argv)
{
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage("One side of a process channel.", stdout);
        return 0;
    }
    if (argc < 4) return Usage("too few arguments");
    const std::string side = argv[1];
    if (side != "server" && side != "client") return Usage("the side is server or client");
    const std::string name8 = argv[2];
    // Each byte becomes one UTF-16 unit without decoding, so only ASCII names carry over as
    // written.
    const std::u16string name(name8.begin(), name8.end());
    char* end = nullptr;
    const long size = std::strtol(argv[3], &end, 10);
    // Accepts 1 to 16777216. The check of end refuses trailing characters such as "16x", and empty
    // text parses as 0 and is refused too.
    if (*end != '\0' || size <= 0 || size > (1 << 24)) return Usage("bad SIZE");
    std::vector<std::vector<unsigned char>> sends;
    long expect = 0, timeout = 1000;
    for (int i = 4; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--stamps") {
            g_stamps = true;
            continue;
        }
        if (i + 1 >= argc) return Usage("an option without its value");
        const char* value = argv[++i];
        if (option == "--send") {
            sends.emplace_back();
            if (!ParseHex(value, sends.back())) return Usage("bad HEX");
        } else if (option == "--expect" || option == "--timeout") {
            const long n = std::strtol(value, &end, 10);
            if (*end != '\0' || n < 0) return Usage("bad number");
            (option == "--expect" ? expect : timeout) = n;
        } else {
            return Usage("unknown option");
        }
    }

    const Discaro::Com::Ptr<Varnis::ILSignalry> channel(Varnis::CreateCommunicator());
    if (!channel) return 1;
    Printer printer;
    // Observing starts before Open, so a message that arrives as soon as the channel is open is
    // not missed.
    channel->AddObserver(&printer);
    const int opened = channel->Open(side == "client" ? 1 : 0, name.c_str(), static_cast<int>(size));
    Line("open " + std::to_string(opened));
    bool ok = opened == 0;
    if (ok) {
        for (const auto& message : sends) {
            const int r = channel->Send(message.data(), static_cast<int>(message.size()), static_cast<int>(timeout));
            Line("sent " + std::to_string(r));
            // A failed send is remembered but does not stop the later ones.
            ok = ok && r == 0;
        }
        // WaitFor stands on the left of && so that the wait still happens after a failed send.
        if (expect > 0) ok = printer.WaitFor(static_cast<int>(expect)) && ok;
    }
    channel->Close();
    // printer is destroyed before channel, being declared later, so the channel must drop its
    // pointer first.
    channel->RemoveObserver(&printer);
    return ok ? 0 : 1;
}
