#pragma once
// Settings tests run against stores of their own: both hives and the
// temporary folder are pointed at a fresh folder, and put back afterwards.
// Shared by the test programs of Utility and of the libraries above it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "Base/testing/ScopedEnv.h"
#include "Registry/Registry.h"

namespace SettingsTest {

using TestSupport::ScopedEnv;

// The run's temporary folder: TMPDIR as the first stores of a test found it
// (the test environment's, removed when the run ends with whatever a test
// that died left there), before they pointed TMPDIR into their own folder.
// Stores hand it on to the programs started within them (death tests
// among them); empty without one.
inline constexpr const char* kRunTmpdirEnv = "DISCARO_RUN_TMPDIR";

inline std::string RunTempFolder()
{
    const char* tmp = std::getenv(kRunTmpdirEnv);
    if (!tmp) tmp = std::getenv("TMPDIR");
    return tmp && tmp[0] == '/' ? std::string(tmp) : std::string();
}

// A fresh folder in the run's temporary folder, else in /tmp. Folders of
// stores within stores stand side by side there, and below the run's folder
// the name leaves the tag out: the stores' runtime folder puts sockets four
// folders further down, and a socket's whole path must stay within 107 bytes.
inline std::string MakeTempFolder(const char* tag)
{
    if (const std::string run = RunTempFolder(); !run.empty()) {
        std::string pattern = run + "/discaro-XXXXXX";
        if (mkdtemp(pattern.data())) return pattern;
    }
    std::string pattern = std::string("/tmp/discaro-") + tag + "-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
}

// Fresh user and machine hives and a temporary folder, all under one folder.
// A test program also keeps one at namespace scope, so that no test, not even
// one that sets up no stores, reaches the real hives.
class ScopedHives {
public:
    explicit ScopedHives(const char* tag = "settings")
        : root(MakeTempFolder(tag)),
          tmp(root + "/tmp"),
          m_owner(getpid()),
          m_run(kRunTmpdirEnv, RunTempFolder()),
          m_user(Discaro::Registry::USER_HIVE_ENV, root + "/user/registry.sqlite"),
          m_machine(Discaro::Registry::MACHINE_HIVE_ENV, root + "/machine/registry.sqlite"),
          m_tmpdir("TMPDIR", tmp)
    {
        std::filesystem::create_directories(tmp);
    }
    ~ScopedHives()
    {
        if (getpid() != m_owner) return; // a forked child leaves the folder to its parent
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    Discaro::Registry::Store User() const { return Discaro::Registry::Store(Discaro::Registry::Hive::CurrentUser); }
    Discaro::Registry::Store Machine() const { return Discaro::Registry::Store(Discaro::Registry::Hive::LocalMachine); }

    const std::string root;
    const std::string tmp;

private:
    pid_t m_owner;
    ScopedEnv m_run;
    ScopedEnv m_user;
    ScopedEnv m_machine;
    ScopedEnv m_tmpdir;
};

inline bool PutDword(const Discaro::Registry::Store& s, std::u16string_view key, std::u16string_view name,
                     std::uint32_t v)
{
    const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    return s.SetValue(key, name, Discaro::Registry::REG_DWORD, b, 4);
}

// Raw UTF-16LE bytes of text, with a NUL when terminated.
inline std::vector<std::uint8_t> Utf16Bytes(std::u16string_view text, bool terminated = true)
{
    std::vector<std::uint8_t> out;
    for (char16_t c : text) {
        out.push_back(std::uint8_t(c & 0xFF));
        out.push_back(std::uint8_t(c >> 8));
    }
    if (terminated) out.insert(out.end(), {0, 0});
    return out;
}

inline bool PutText(const Discaro::Registry::Store& s, std::u16string_view key, std::u16string_view name,
                    std::u16string_view text)
{
    const auto bytes = Utf16Bytes(text);
    return s.SetValue(key, name, Discaro::Registry::REG_SZ, bytes.data(), bytes.size());
}

inline std::optional<std::uint32_t> GetDword(const Discaro::Registry::Store& s, std::u16string_view key,
                                             std::u16string_view name)
{
    auto v = s.GetValue(key, name);
    if (!v || v->type != Discaro::Registry::REG_DWORD || v->data.size() != 4) return std::nullopt;
    return std::uint32_t(v->data[0]) | std::uint32_t(v->data[1]) << 8 | std::uint32_t(v->data[2]) << 16 |
        std::uint32_t(v->data[3]) << 24;
}

// Runs fn in a forked child (a process of its own: a fresh settings object
// and log state); true when fn returned true. Checks inside report on stderr.
template <class Fn>
bool InChild(Fn fn)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        bool ok = false;
        try {
            ok = fn();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child threw: %s\n", e.what());
        }
        std::fflush(nullptr);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// For use as the statement of EXPECT_EXIT with the "threadsafe" death-test
// style, which runs the test again in a newly started process: fn gets fresh
// stores in a process where no settings object or log state exists yet.
template <class Fn>
[[noreturn]] void RunFresh(Fn fn)
{
    bool ok = false;
    {
        ScopedHives hives;
        try {
            ok = fn(hives);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "threw: %s\n", e.what());
        }
    }
    std::fflush(nullptr);
    std::exit(ok ? 0 : 1);
}

} // namespace SettingsTest

#define EXPECT_FRESH_PROCESS(...)                                                                                      \
    do {                                                                                                               \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                                \
        EXPECT_EXIT(SettingsTest::RunFresh(__VA_ARGS__), ::testing::ExitedWithCode(0), "");                            \
    } while (0)

// A check inside InChild: reports and makes the child fail.
#define CHILD_CHECK(cond)                                                                                              \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                              \
            return false;                                                                                              \
        }                                                                                                              \
    } while (0)
