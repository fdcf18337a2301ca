// Every test of this program runs with settings stores and a temporary
// folder of its own, so that nothing reaches the real hives even when a test
// touches the settings without setting up stores itself.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "Registry.h"

namespace {

class TestRoot {
public:
    TestRoot() : m_owner(getpid())
    {
        std::string pattern = "/tmp/varniskit-tests-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        m_root = pattern;
        std::filesystem::create_directories(m_root + "/tmp");
        setenv(Discaro::Registry::USER_HIVE_ENV, (m_root + "/user/registry.sqlite").c_str(), 1);
        setenv(Discaro::Registry::MACHINE_HIVE_ENV, (m_root + "/machine/registry.sqlite").c_str(), 1);
        setenv("TMPDIR", (m_root + "/tmp").c_str(), 1);
    }
    ~TestRoot()
    {
        if (getpid() != m_owner) {
            return; // a forked child leaves the folder to its parent
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

private:
    pid_t m_owner;
    std::string m_root;
};

const TestRoot g_root;

} // namespace
