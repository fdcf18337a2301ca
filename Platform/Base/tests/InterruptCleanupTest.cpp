// A program stopped by a signal removes the folders it asked to have removed
// and still ends by that signal.
#include "Base/testing/InterruptCleanup.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Base/testing/TempDir.h"

namespace {

TEST(InterruptCleanup, AStoppedProgramLeavesNoRunFolder)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        TestSupport::TempDir dir;
        const std::string run = dir.path() + "/run", other = dir.path() + "/other", ready = dir.path() + "/ready";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::filesystem::create_directories(run + "/work");
            std::ofstream(run + "/work/big.dat") << std::string(1 << 16, 'x');
            std::filesystem::create_directories(other);
            TestSupport::RemoveOnInterrupt(run);
            TestSupport::RemoveOnInterrupt(other);
            std::ofstream(ready) << "ready";
            for (;;) ::pause();
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(std::filesystem::exists(run));
        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        // The remover starts once the program is gone.
        const auto removed = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((std::filesystem::exists(run) || std::filesystem::exists(other)) &&
               std::chrono::steady_clock::now() < removed)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(std::filesystem::exists(run));
        EXPECT_FALSE(std::filesystem::exists(other));
    }
}

// A Ctrl-C while the program waits for a command it started reaches both
// (a terminal signals the whole process group): the program stops too and
// does not go on to its next step.
TEST(InterruptCleanup, ACtrlCDuringACommandStopsTheProgramToo)
{
    TestSupport::TempDir dir;
    const std::string run = dir.path() + "/run", wentOn = dir.path() + "/went-on";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A process group of its own, as a job of a terminal.
        ::setpgid(0, 0);
        std::filesystem::create_directories(run);
        TestSupport::RemoveOnInterrupt(run);
        const int status = TestSupport::RunCommand("kill -s INT 0; sleep 30");
        std::ofstream(wentOn) << status;
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_FALSE(std::filesystem::exists(wentOn));
    const auto removed = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::filesystem::exists(run) && std::chrono::steady_clock::now() < removed)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(std::filesystem::exists(run));
}

TEST(InterruptCleanup, ACommandsStatusIsTheShellsAsSystemGivesIt)
{
    EXPECT_EQ(TestSupport::RunCommand("true"), 0);
    const int status = TestSupport::RunCommand("exit 3");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
}

} // namespace
