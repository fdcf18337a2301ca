#include "LDebug.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "Base/UniqueFd.h"
#include "FileInternal.h"
#include "FileLogHook.h"
#include "LDebugInternal.h"
#include "LFile.h"

namespace Varnis {

namespace {

constexpr std::size_t MESSAGE_UNITS = 1023;
constexpr std::size_t LINE_UNITS = 1045;

std::uint32_t TickCount()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    const std::uint64_t ms =
        static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms); // wraps like a 32-bit tick count
}

std::uint32_t ThreadId()
{
    return static_cast<std::uint32_t>(syscall(SYS_gettid));
}

// Per-call buffers: concurrent callers never share one.
std::u16string MakeLine(const char16_t* format, va_list args)
{
    std::u16string message = FormatTextV(format, args);
    const std::size_t nul = message.find(u'\0');
    if (nul != std::u16string::npos) message.resize(nul);
    if (message.size() > MESSAGE_UNITS) message.resize(MESSAGE_UNITS);
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%10lu: %08X: ", static_cast<unsigned long>(TickCount()), ThreadId());
    std::u16string line;
    for (const char* p = prefix; *p; ++p) line.push_back(static_cast<char16_t>(*p));
    line += message;
    if (line.size() > LINE_UNITS) line.resize(LINE_UNITS);
    return line;
}

std::string ToFileBytes(const std::u16string& line)
{
    std::string bytes;
    bytes.reserve(line.size() * 2 + 16);
    char16_t previous = 0;
    for (char16_t c : line) {
        if (c == u'\n' && previous != u'\r') {
            bytes.push_back('\r');
            bytes.push_back('\0');
        }
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
        previous = c;
    }
    return bytes;
}

// The log lives in a folder others may reach: a link or a pipe planted
// under its name must not turn a line into a write elsewhere (or a wait), so
// the name is never followed, only a regular file is written, and a new log
// is made by this program alone, readable by the user only.
Discaro::UniqueFd OpenLog(const std::string& path)
{
    constexpr int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    for (int attempt = 0; attempt < 4; ++attempt) {
        Discaro::UniqueFd fd(open(path.c_str(), flags));
        if (!fd && errno == ENOENT) {
            fd.reset(open(path.c_str(), flags | O_CREAT | O_EXCL, 0600));
            if (!fd && errno == EEXIST) continue; // made by another writer meanwhile
        }
        if (!fd) return fd;
        struct stat st;
        if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Discaro::UniqueFd();
        return fd;
    }
    return Discaro::UniqueFd();
}

// One write() on an O_APPEND descriptor, so that lines of other threads and
// programs land whole between ours.
void AppendToFile(const std::string& path, const std::string& bytes)
{
    const Discaro::UniqueFd fd = OpenLog(path);
    if (fd) FileInternal::WriteAll(fd.get(), bytes.data(), bytes.size());
}

// The log path, asked of the settings object once per process.
std::mutex g_fetch;
std::atomic<bool> g_fetched{false};
// Written once under g_fetch, read after g_fetched; never destroyed, since a
// detached thread may still log while the process exits.
std::string& g_logPath = *new std::string;
thread_local bool t_fetching = false;

bool LogPath(std::string& path)
{
    if (!g_fetched.load(std::memory_order_acquire)) {
        // A line logged while the settings object is being made (a file
        // failure during its construction) is dropped, not waited for.
        if (t_fetching) return false;
        // The settings object is asked without holding g_fetch: its creation
        // takes its own lock and may log, and a thread that logs from inside
        // that creation must not wait for a thread that waits for it. Two
        // threads may ask at once; both get the same answer.
        t_fetching = true;
        std::string fetched;
        bool answered = false;
        try {
            fetched = ApplicationLogPath();
            answered = true;
        } catch (...) {
            // The settings cannot be made now; ask again at the next line.
        }
        t_fetching = false;
        if (!answered) return false;
        std::lock_guard<std::mutex> lock(g_fetch);
        if (!g_fetched.load(std::memory_order_relaxed)) {
            g_logPath = std::move(fetched);
            g_fetched.store(true, std::memory_order_release);
        }
    }
    if (g_logPath.empty()) return false;
    path = g_logPath;
    return true;
}

void LogFileFailureLine(const LString& line)
{
    LFILE_LOG(u"%s", line.GetString());
}

} // namespace

// Installed when the settings or the log are first used rather than when
// the library loads: a program (or test) that never touches the settings
// must not create them, and with them the user's settings store and log,
// merely because a file operation failed.
void InstallApplicationLogHook()
{
    static std::once_flag once;
    std::call_once(once, [] { SetFileLogHook(&LogFileFailureLine); });
}

void LFILE_LOG(const char16_t* format, ...)
{
    InstallApplicationLogHook();
    std::string path;
    if (!LogPath(path)) return;
    va_list args;
    va_start(args, format);
    const std::u16string line = MakeLine(format, args);
    va_end(args);
    AppendToFile(path, ToFileBytes(line));
}

void LDebug2File(const LString& path, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::u16string line = MakeLine(format, args);
    va_end(args);
    AppendToFile(Utf16ToUtf8(path.str()), ToFileBytes(line));
}

void LDebugOut(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::u16string line = MakeLine(format, args);
    va_end(args);
    const std::string text = Utf16ToUtf8(line);
    ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
}

} // namespace Varnis
