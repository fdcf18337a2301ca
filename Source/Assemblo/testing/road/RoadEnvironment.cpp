// Every process of the road test gets settings stores and a runtime folder
// of its own (the build server it starts and the registrations it makes
// stay with it) and registers the component servers the road calls, as the
// set-up does on an installed system.
#include "RoadEnvironment.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "../ServerPids.h"
#include "Base/testing/ScopedEnv.h"
#include "Base/testing/TempDir.h"
#include "Ipc/SharedMemoryChannel.h"
#include "RoadMedia.h"

namespace {

// The settings (NAME='VALUE' ...) of stores and a runtime folder in d.
std::string SettingsIn(const std::string& d)
{
    std::filesystem::create_directories(d + "/run");
    ::chmod((d + "/run").c_str(), 0700);
    return "DISCARO_REGISTRY_USER='" + d + "/user.sqlite' DISCARO_REGISTRY_MACHINE='" + d +
        "/machine.sqlite' XDG_RUNTIME_DIR='" + d + "/run'";
}

// Registers the servers the road calls, with the settings before each
// command; empty, or what the failed registration printed.
std::string RegisterServers(const std::string& settings)
{
    for (const char* module : {DISCARO_VELMORA_MODULE, DISCARO_VOBSMITH_MODULE, DISCARO_BUILDSTEPS_MODULE,
                               DISCARO_ORBISANT_MODULE, DISCARO_VERIFIER_MODULE, DISCARO_PREPACK_MODULE}) {
        int status = 0;
        const std::string out =
            Road::Shell(settings + " '" + std::string(DISCARO_REGSVR) + "' --user '" + module + "'", &status);
        if (status != 0) return std::string(module) + "\n" + out;
    }
    int status = 0;
    const std::string out = Road::Shell(settings + " '" + std::string(DISCARO_ASSEMBLO) + "' -RegServer", &status);
    return status == 0 ? std::string() : "-RegServer\n" + out;
}

// A build server started under the runtime folder leaves by itself some
// seconds after its last client; it is not waited for. The builds' stop
// channel is named with the folder's secret: its segment goes before the
// folder does.
void EndServers(const std::string& runtime)
{
    for (pid_t pid : AssembloTest::ServerPids(DISCARO_ASSEMBLO, runtime)) ::kill(pid, SIGKILL);
    const TestSupport::ScopedEnv folder("XDG_RUNTIME_DIR", runtime);
    Discaro::Ipc::RemoveChannel(Discaro::Ipc::kStopChannelName);
}

class RoadEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_dir = std::make_unique<TestSupport::TempDir>();
        const std::string d = m_dir->path();
        SettingsIn(d);
        ::setenv("DISCARO_REGISTRY_USER", (d + "/user.sqlite").c_str(), 1);
        ::setenv("DISCARO_REGISTRY_MACHINE", (d + "/machine.sqlite").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (d + "/run").c_str(), 1);
        const std::string failure = RegisterServers("");
        ASSERT_EQ("", failure);
    }
    void TearDown() override
    {
        EndServers(m_dir->path() + "/run");
        m_dir.reset();
    }

private:
    std::unique_ptr<TestSupport::TempDir> m_dir;
};

const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new RoadEnvironment);

} // namespace

namespace Road {

SecondSettings::SecondSettings() : m_dir(std::make_unique<TestSupport::TempDir>())
{
    m_environment = SettingsIn(m_dir->path());
    m_failure = RegisterServers(m_environment);
}

SecondSettings::~SecondSettings()
{
    EndServers(m_dir->path() + "/run");
}

} // namespace Road
