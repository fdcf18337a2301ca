// Every build watches the user's stop channel, named within the IPC scope
// (Ipc/SharedMemoryChannel.h). CTest runs each case as a process of its own,
// side by side with the run's other cases: each process narrows the run's
// scope to itself, so a stop sent by one case reaches only its own builds,
// and the watchers of two cases' builds never pair with each other while a
// stopping peer waits. The processes a case starts inherit its scope; the
// channel's segment goes with the case.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Ipc/SharedMemoryChannel.h"

namespace {

class OwnStopChannel : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* run = std::getenv("DISCARO_IPC_SCOPE");
        const std::string scope = std::string(run ? run : "") + "/case-" + std::to_string(::getpid());
        ::setenv("DISCARO_IPC_SCOPE", scope.c_str(), 1);
    }
    void TearDown() override { Discaro::Ipc::RemoveChannel(Discaro::Ipc::kStopChannelName); }
};

const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new OwnStopChannel);

} // namespace
