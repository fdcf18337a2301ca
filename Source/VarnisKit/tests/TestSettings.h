/*
 * Redirects the registry hives and TMPDIR through environment variables, which ScopedHives derives
 * from one new folder and puts back when it ends. PutDword and PutText then write raw value bytes
 * into the stores that User and Machine open, and InChild carries the result of a forked function
 * back as an exit status. A child inherits the environment as it stands at the fork, so hives it
 * is to share with the test must be set up first.
 */
#pragma once
// Settings stores of the test's own: both hives and the temporary folder
// point into a fresh folder while an object of ScopedHives lives, and work
// that creates the settings object runs in a child process, so that every
// case starts from a settings object of its own.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "Registry.h"

namespace TestSettings {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive this object, as a string literal does.
    const char* m_name;
    // No value means the variable was not set, which the destructor keeps apart from one set to an
    // empty text.
    std::optional<std::string> m_old;
};

inline std::string MakeTempFolder()
{
    std::string pattern = "/tmp/varniskit-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    return pattern;
}

class ScopedHives {
public:
    ScopedHives()
        : root(MakeTempFolder()),
          m_user(Discaro::Registry::USER_HIVE_ENV, root + "/user/registry.sqlite"),
          m_machine(Discaro::Registry::MACHINE_HIVE_ENV, root + "/machine/registry.sqlite"),
          m_tmp("TMPDIR", root + "/tmp")
    {
        std::filesystem::create_directories(root + "/tmp");
    }
    ~ScopedHives()
    {
        // With an error code the removal does not throw file system errors, which would end the
        // program if they left a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    Discaro::Registry::Store User() const { return Discaro::Registry::Store(Discaro::Registry::Hive::CurrentUser); }
    Discaro::Registry::Store Machine() const { return Discaro::Registry::Store(Discaro::Registry::Hive::LocalMachine); }

    // Must stay declared before the ScopedEnv members, whose values are built from it.
    const std::string root;

private:
    ScopedEnv m_user;
    ScopedEnv m_machine;
    ScopedEnv m_tmp;
};

inline bool PutDword(const Discaro::Registry::Store& store, std::u16string_view key, std::u16string_view name,
                     std::uint32_t value)
{
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
    const std::uint8_t bytes[4] = {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                                   std::uint8_t(value >> 24)};
    return store.SetValue(key, name, Discaro::Registry::REG_DWORD, bytes, 4);
}

inline bool PutText(const Discaro::Registry::Store& store, std::u16string_view key, std::u16string_view name,
                    std::u16string_view text)
{
    // UTF-16 with the low byte first and a two-byte terminator: u"Ab" becomes 41 00 62 00 00 00,
    // six bytes.
    std::string bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    bytes.append(2, '\0');
    return store.SetValue(key, name, Discaro::Registry::REG_SZ, bytes.data(), bytes.size());
}

// True when fn, run in a child process, returned true.
template <class Fn>
bool InChild(Fn fn)
{
    // Output still buffered at the fork would be written by both processes.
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
        // _exit runs no static destructors, so a ScopedHives at namespace scope does not delete
        // the parent's folder from the child; it flushes nothing either, hence the flush before
        // it.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace TestSettings

// A check inside InChild: reports, and makes the child fail.
#define CHILD_CHECK(cond)                                                                  \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            return false;                                                                  \
        }                                                                                  \
    } while (0)
