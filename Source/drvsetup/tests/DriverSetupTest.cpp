// The driver set-up helper with fake programs that write what ran into a log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Base/testing/TempDir.h"
#include "drvsetup/DriverSetup.h"

namespace {

using DriverSetup::SystemVersion;

class BurnellDriverSetup : public ::testing::Test {
protected:
    BurnellDriverSetup()
    {
        std::filesystem::create_directories(dir / "helper");
        std::filesystem::create_directories(dir / "elsewhere");
    }
    // A program that logs its name, then lives for seconds.
    void Fake(const std::string& folder, const std::string& name, const std::string& tag, int seconds = 0)
    {
        const std::string path = dir / (folder + "/" + name);
        // exec replaces the shell, so the pid written just before is that of the sleep itself and
        // a test can signal it. With seconds at 0 the script ends after its two writes. The log is
        // appended to, so its lines keep the order in which the fakes ran.
        std::ofstream(path) << "#!/bin/sh\necho " << tag << " >> '" << (dir / "log") << "'\necho $$ > '"
                            << (dir / (tag + ".pid")) << "'\n"
                            << (seconds ? "exec /bin/sleep " + std::to_string(seconds) + "\n" : "");
        ::chmod(path.c_str(), 0755);
    }
    std::string Log() { return TestSupport::ReadFile(dir / "log"); }
    pid_t Pid(const std::string& tag) { return std::stoi(TestSupport::ReadFile(dir / (tag + ".pid"))); }

    TestSupport::TempDir dir;
};

TEST_F(BurnellDriverSetup, SystemClasses)
{
    // Several pairs sit on the borders: NT 3.51 gives 0 but 3.50 gives 5, and in the 95 family 4.0
    // gives 3 but 4.10 gives 4.
    const struct {
        SystemVersion version;
        int expected;
    } cases[] = {
        {{SystemVersion::NT_FAMILY, 3, 51}, 0},    {{SystemVersion::NT_FAMILY, 3, 50}, 5},
        {{SystemVersion::NT_FAMILY, 4, 0}, 1},     {{SystemVersion::NT_FAMILY, 5, 1}, 2},
        {{SystemVersion::NT_FAMILY, 6, 0}, 5},     {{SystemVersion::WIN95_FAMILY, 4, 0}, 3},
        {{SystemVersion::WIN95_FAMILY, 4, 10}, 4}, {{SystemVersion::WIN95_FAMILY, 4, 90}, 4},
        {{SystemVersion::WIN32S, 3, 1}, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DriverSetup::ClassifySystem(&c.version), c.expected) << c.version.major << "." << c.version.minor;
    EXPECT_EQ(DriverSetup::ClassifySystem(nullptr), 5);
}

// The program itself, copied beside the fakes: only the set-up program runs,
// from the helper's folder, and one that outlives the wait is left running.
TEST_F(BurnellDriverSetup, TheProgramStartsOnlyTheSetUpFromItsOwnFolderAndLeavesItRunning)
{
    const std::string built = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "drvsetup";
    std::filesystem::copy_file(built, dir / "helper/drvsetup");
    Fake("helper", DriverSetup::GUARD_PROGRAM, "guard");
    // 7 s outlasts the default set-up wait of 6000 ms, so the program returns while this fake has
    // about a second left to live.
    Fake("helper", DriverSetup::SETUP_PROGRAM, "setup", 7);
    // Runs only if the lookup went by the current folder or PATH, both of which the child points
    // at elsewhere; its own tag would then show in the log.
    Fake("elsewhere", DriverSetup::SETUP_PROGRAM, "current-folder");

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The codes 99 and 98 differ from the program's 1, so a failed chdir or exec shows in the
        // exit code check. _exit skips the exit handlers copied from the test process.
        if (::chdir((dir / "elsewhere").c_str()) != 0) ::_exit(99);
        ::setenv("PATH", (dir / "elsewhere").c_str(), 1);
        ::execl((dir / "helper/drvsetup").c_str(), "drvsetup", "ignored", static_cast<char*>(nullptr));
        ::_exit(98);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(Log(), "setup\n");
    EXPECT_GE(waited, std::chrono::milliseconds(5900));
    const pid_t sleeper = Pid("setup");
    EXPECT_EQ(::kill(sleeper, 0), 0) << "the set-up program is left running";
    ::kill(sleeper, SIGKILL);
}

TEST_F(BurnellDriverSetup, OnNtFiveTheGuardRunsFirstAndIsStoppedWhenItLingers)
{
    // The guard gets 300 ms of its 30 s, then 50 ms pass before the set-up starts.
    const DriverSetup::Timings quick{300, 50, 2000};
    Fake("helper", DriverSetup::GUARD_PROGRAM, "guard", 30);
    Fake("helper", DriverSetup::SETUP_PROGRAM, "setup");
    EXPECT_EQ(DriverSetup::Run(2, dir / "helper", quick), 1);
    EXPECT_EQ(Log(), "guard\nsetup\n");
    // The guard is a child of this process, and a killed child that nobody reaped would still
    // answer signal 0, so this also shows that Run reaped it.
    EXPECT_NE(::kill(Pid("guard"), 0), 0) << "the lingering guard was stopped";
}

TEST_F(BurnellDriverSetup, GuardAndSetUpOnlyWhereTheClassSaysAndNoSetUpWithoutTheGuard)
{
    const DriverSetup::Timings quick{300, 10, 2000};
    Fake("helper", DriverSetup::SETUP_PROGRAM, "setup");
    // The guard is not there yet, so Start fails and Run returns before it reaches the set-up
    // program.
    EXPECT_EQ(DriverSetup::Run(2, dir / "helper", quick), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "log")) << "no guard, no set-up";

    Fake("helper", DriverSetup::GUARD_PROGRAM, "guard");
    for (int systemClass : {0, 1, 3, 4, 5}) {
        // The fakes append, so lines from the round before would spoil the exact comparison.
        std::filesystem::remove(dir / "log");
        EXPECT_EQ(DriverSetup::Run(systemClass, dir / "helper", quick), 1);
        EXPECT_EQ(Log(), "setup\n") << systemClass;
    }
    std::filesystem::remove(dir / "log");
    EXPECT_EQ(DriverSetup::Run(2, dir / "helper", quick), 1);
    EXPECT_EQ(Log(), "guard\nsetup\n");
}

} // namespace
