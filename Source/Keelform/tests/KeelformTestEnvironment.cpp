// Every test of this program runs against settings stores and a temporary
// folder of its own, so that log lines of the model (written through the
// settings object) never reach the real hives or the user's log.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "Registry.h"

namespace {

class TestSettingsRoot {
public:
    TestSettingsRoot() : m_owner(getpid())
    {
        std::string pattern = "/tmp/discaro-keelform-tests-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        m_root = pattern;
        std::filesystem::create_directories(m_root + "/tmp");
        setenv(Discaro::Registry::USER_HIVE_ENV, (m_root + "/user/registry.sqlite").c_str(), 1);
        setenv(Discaro::Registry::MACHINE_HIVE_ENV, (m_root + "/machine/registry.sqlite").c_str(), 1);
        setenv("TMPDIR", (m_root + "/tmp").c_str(), 1);
    }
    ~TestSettingsRoot()
    {
        if (getpid() != m_owner) return;
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

private:
    pid_t m_owner;
    std::string m_root;
};

const TestSettingsRoot g_root;

} // namespace
