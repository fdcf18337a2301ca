#pragma once
// The driver set-up helper: starts the burning engine's driver set-up
// program from its own folder, on the systems that need it after the driver
// guard has run and been stopped.
#include <string>

namespace DriverSetup {

// What the system says of itself; the classes of the table below.
struct SystemVersion {
    enum Platform { WIN32S, WIN95_FAMILY, NT_FAMILY, OTHER } platform;
    unsigned major;
    unsigned minor;
};
// 0 NT 3.51, 1 NT 4, 2 NT 5, 3 95 family before 4.10, 4 95 family from
// 4.10, 5 anything else; no version (null) is 5. Linux gives no version.
int ClassifySystem(const SystemVersion* version);

inline constexpr const char* GUARD_PROGRAM = "ezSP_Px.exe";
inline constexpr const char* SETUP_PROGRAM = "pxsetup.exe";

struct Timings {
    int guardWaitMs = 6000;
    int guardSettleMs = 3000;
    int setupWaitMs = 6000;
};

// Runs the set-up for a system class with the programs of folder (started
// by absolute path, never found through the search path or the current
// folder). Answers the exit code, always 1.
int Run(int systemClass, const std::string& folder, const Timings& timings = Timings());

// The folder of the running program.
std::string OwnFolder();

} // namespace DriverSetup
