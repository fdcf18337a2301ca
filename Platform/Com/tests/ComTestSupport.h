/*
 * TestHives points the two hive variables at files in a temporary folder, and RunRegSvr hands its
 * environment to the child, so a test and the program it starts work on the same data. WriteText
 * and ReadText convert between UTF-16 text and the stored bytes of a string value, and ClassKey
 * gives the path where a class id is kept.
 */
#pragma once
// Hives of a test's own and a way to run discaro-regsvr against them.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Base/testing/ScopedEnv.h"
#include "Base/testing/TempDir.h"
#include "Base/Utf8.h"
#include "Registry/Registry.h"

extern char** environ;

namespace ComTest {

using TestSupport::ScopedEnv;

// Both hives of the settings store in a fresh folder for one test.
class TestHives {
public:
    TestHives()
        : m_user(Discaro::Registry::USER_HIVE_ENV, dir / "user.sqlite"),
          m_machine(Discaro::Registry::MACHINE_HIVE_ENV, dir / "machine.sqlite")
    { }
    Discaro::Registry::Store User() const { return Discaro::Registry::Store(Discaro::Registry::Hive::CurrentUser); }
    Discaro::Registry::Store Machine() const { return Discaro::Registry::Store(Discaro::Registry::Hive::LocalMachine); }

    // Must stay declared before the two variables: members are built in this order, and their
    // initialisers already use its path.
    TestSupport::TempDir dir;

private:
    ScopedEnv m_user;
    ScopedEnv m_machine;
};

// Runs discaro-regsvr with args (the hives of the environment); its exit status.
inline int RunRegSvr(const std::vector<std::string>& args)
{
    // Holds bare pointers into program and copies, so neither may change until the child has been
    // started.
    std::vector<char*> argv;
    std::string program = DISCARO_REGSVR;
    argv.push_back(program.data());
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // -1 covers a failed start and a child ended by a signal; exit statuses run from 0 to 255, so
    // the two cannot be confused.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool WriteText(const Discaro::Registry::Store& store, std::u16string_view key, std::u16string_view name,
                      std::u16string_view text)
{
    // Low byte first, then a two-byte terminator that counts towards the size: "AB" is stored as
    // 41 00 42 00 00 00, six bytes.
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    bytes.append(2, '\0');
    return store.SetValue(key, name, Discaro::Registry::REG_SZ, bytes.data(), bytes.size());
}

inline std::optional<std::u16string> ReadText(const Discaro::Registry::Store& store, std::u16string_view key,
                                              std::u16string_view name)
{
    const auto v = store.GetValue(key, name);
    if (!v || v->type != Discaro::Registry::REG_SZ) return std::nullopt;
    std::u16string text;
    // Takes whole pairs only, so an odd last byte is dropped. One terminator is then removed if
    // present; zeros inside the text stay.
    for (std::size_t i = 0; i + 1 < v->data.size(); i += 2)
        text.push_back(static_cast<char16_t>(v->data[i] | (v->data[i + 1] << 8)));
    if (!text.empty() && text.back() == 0) text.pop_back();
    return text;
}

inline std::u16string ClassKey(const std::u16string& clsid)
{
    return u"Software\\Classes\\CLSID\\" + clsid;
}

} // namespace ComTest
