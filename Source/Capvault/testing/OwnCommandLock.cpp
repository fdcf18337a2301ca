// The AV/C command lock is a named object of the user's (AvcLockName.h), a
// camcorder's exclusive hold is a lock file in the user's runtime folder
// (PluginShared.h), and the camcorder plug-ins are found through the user's
// settings store. CTest runs each case as a process of its own, side by side
// with the run's other cases, whose simulated camcorders bear the same
// identities: each process narrows the run's IPC scope to itself and takes a
// runtime folder of its own, so that its lock and its holds are met only by
// its own threads and the processes it starts, and settings stores of its
// own, so that a case registering, unregistering or configuring a plug-in
// changes nothing another case is using. The processes a case starts
// inherit all of them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "Base/testing/TempDir.h"

namespace {

class OwnCommandLock : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* run = std::getenv("DISCARO_IPC_SCOPE");
        const std::string scope = std::string(run ? run : "") + "/case-" + std::to_string(::getpid());
        ::setenv("DISCARO_IPC_SCOPE", scope.c_str(), 1);
        m_stores = std::make_unique<TestSupport::TempDir>();
        ::setenv("DISCARO_REGISTRY_USER", (m_stores->path() + "/user.sqlite").c_str(), 1);
        ::setenv("DISCARO_REGISTRY_MACHINE", (m_stores->path() + "/machine.sqlite").c_str(), 1);
        const std::string runtime = m_stores->path() + "/run";
        ::mkdir(runtime.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    void TearDown() override { m_stores.reset(); }

private:
    std::unique_ptr<TestSupport::TempDir> m_stores;
};

const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new OwnCommandLock);

} // namespace
