#pragma once
// Shared by the file, folder and XML file tests: a fresh folder per test, a
// capture of the file-failure log, a volume query with figures the test
// chooses, exception checks, and a way to run a check without root's
// privileges.
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include "Utility/FileLogHook.h"
#include "Utility/LString.h"
#include "Base/testing/TempDir.h"
#include "FileSystem/VolumeQuery.h"

namespace FileTest {

// The shared fresh folder, with its paths as the library's strings.
class TempDir : public TestSupport::TempDir {
public:
    using TestSupport::TempDir::TempDir;
    Varnis::LString L(const std::string& name = "") const
    {
        return Varnis::LString(Varnis::Utf8ToUtf16(name.empty() ? path() : path() + "/" + name));
    }
};

using TestSupport::EntriesIn;
using TestSupport::ReadFile;
using TestSupport::WriteFile;

inline Varnis::LString L(const std::string& text)
{
    return Varnis::LString(Varnis::Utf8ToUtf16(text));
}

inline std::string N(const Varnis::LString& text)
{
    return Varnis::Utf16ToUtf8(text.str());
}

inline bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The text of the E that action threw, or what happened instead.
template <class E>
std::string ThrownText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const E& e) {
        return e.what();
    } catch (...) {
        return "other exception";
    }
    return "nothing thrown";
}

// Expects call to throw exactly Expected, with text.
template <class Expected>
void ExpectThrow(const std::function<void()>& call, const char* text)
{
    try {
        call();
        ADD_FAILURE() << "no exception, expected " << text;
    } catch (const std::exception& e) {
        EXPECT_EQ(typeid(e), typeid(Expected)) << e.what();
        EXPECT_STREQ(e.what(), text);
    }
}

// Collects the lines given to the file-failure log while it lives.
class LogCapture {
public:
    LogCapture()
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
        Varnis::SetFileLogHook(&LogCapture::hook);
    }
    ~LogCapture() { Varnis::SetFileLogHook(nullptr); }
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(mutex());
        return lines();
    }
    int Count(const std::string& text) const
    {
        int n = 0;
        for (const std::string& line : Lines()) n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> l;
        return l;
    }
    static void hook(const Varnis::LString& line)
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back(N(line));
    }
};

// A volume with the figures a test sets; installed while it lives.
class FakeVolume : public Discaro::FileSystem::VolumeQuery {
public:
    FakeVolume() { Discaro::FileSystem::SetVolumeQuery(this); }
    ~FakeVolume() override { Discaro::FileSystem::SetVolumeQuery(nullptr); }
    // Asked from the threads of the packages under test too.
    bool GetSpace(const std::string& path, Discaro::FileSystem::VolumeSpace& space) const override
    {
        {
            std::lock_guard<std::mutex> hold(m_asked);
            m_lastPath = path;
        }
        if (!readable) return false;
        space.availableBytes = available;
        space.totalBytes = total;
        return true;
    }
    bool CanHoldLargeFiles(const std::string&) const override { return largeFiles; }
    bool IsSameVolume(const std::string&, const std::string&) const override { return true; }

    bool readable = true;
    bool largeFiles = true;
    std::uint64_t available = 0;
    std::uint64_t total = 0;

    std::string LastPath() const
    {
        std::lock_guard<std::mutex> hold(m_asked);
        return m_lastPath;
    }

private:
    mutable std::mutex m_asked;
    mutable std::string m_lastPath;
};

// Runs check in a child that has given up root (CI runs as root, which
// ignores permission bits); true when the check returned true there.
inline bool AsUnprivileged(const std::function<bool()>& check)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0) {
            const struct passwd* nobody = ::getpwnam("nobody");
            const uid_t uid = nobody ? nobody->pw_uid : 65534;
            const gid_t gid = nobody ? nobody->pw_gid : 65534;
            if (::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
        }
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace FileTest
