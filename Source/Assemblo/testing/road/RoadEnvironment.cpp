// Every process of the road test gets settings stores and a runtime folder
// of its own (the build server it starts and the registrations it makes
// stay with it) and registers the component servers the road calls, as the
// set-up does on an installed system.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "../ServerPids.h"
#include "Base/testing/TempDir.h"
#include "Ipc/SharedMemoryChannel.h"
#include "RoadMedia.h"

namespace {

class RoadEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_dir = std::make_unique<TestSupport::TempDir>();
        const std::string d = m_dir->path();
        ::setenv("DISCARO_REGISTRY_USER", (d + "/user.sqlite").c_str(), 1);
        ::setenv("DISCARO_REGISTRY_MACHINE", (d + "/machine.sqlite").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (d + "/run").c_str(), 1);
        std::filesystem::create_directories(d + "/run");
        ::chmod((d + "/run").c_str(), 0700);
        for (const char* module : {DISCARO_VELMORA_MODULE, DISCARO_VOBSMITH_MODULE, DISCARO_BUILDSTEPS_MODULE,
                                   DISCARO_ORBISANT_MODULE, DISCARO_VERIFIER_MODULE, DISCARO_PREPACK_MODULE}) {
            int status = 0;
            const std::string out =
                Road::Shell(("'" + std::string(DISCARO_REGSVR) + "' --user '") + module + "'", &status);
            ASSERT_EQ(0, status) << module << "\n" << out;
        }
        int status = 0;
        const std::string out = Road::Shell("'" + std::string(DISCARO_ASSEMBLO) + "' -RegServer", &status);
        ASSERT_EQ(0, status) << out;
    }
    void TearDown() override
    {
        // A build server started by this process leaves by itself some
        // seconds after its last client; do not wait for it.
        for (pid_t pid : AssembloTest::ServerPids(DISCARO_ASSEMBLO, m_dir->path() + "/run")) ::kill(pid, SIGKILL);
        // The builds' stop channel is named with the runtime folder's
        // secret: its segment goes before the folder does.
        Discaro::Ipc::RemoveChannel(Discaro::Ipc::kStopChannelName);
        m_dir.reset();
    }

private:
    std::unique_ptr<TestSupport::TempDir> m_dir;
};

const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new RoadEnvironment);

} // namespace
