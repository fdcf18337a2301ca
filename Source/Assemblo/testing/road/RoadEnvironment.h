#pragma once
// The road test's environment (RoadEnvironment.cpp): every process of a road
// test has settings stores and a runtime folder of its own, with the servers
// the road calls registered there.
#include <memory>
#include <string>

#include "Base/testing/TempDir.h"

namespace Road {

// Settings stores and a runtime folder for a second program of the road
// that runs beside the ones the test starts in its own, as another user's
// would: the settings it writes, its build server and its stop channel are
// its own. The servers are registered there as in the test's stores. When
// it goes, the build servers started under it go too.
class SecondSettings {
public:
    SecondSettings();
    ~SecondSettings();
    SecondSettings(const SecondSettings&) = delete;
    SecondSettings& operator=(const SecondSettings&) = delete;

    // Empty when a registration failed; its output then.
    const std::string& Failure() const { return m_failure; }
    // The settings (NAME='VALUE' ...) to put before a shell command.
    const std::string& Environment() const { return m_environment; }

private:
    std::unique_ptr<TestSupport::TempDir> m_dir;
    std::string m_environment;
    std::string m_failure;
};

} // namespace Road
