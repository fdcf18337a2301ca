// The camcorder watch and the automatic-mode program it starts, both real
// programs (headless), over one simulated camcorder on the shared bus: the
// camcorder's status byte is stepped as the camcorder's own buttons would
// step it, the watch starts the program with "/AUTOSTART" and relays the
// camcorder's commands, the program writes a disc to a "stdio:" unit and
// closes itself when the camcorder ends the work. What the watch shows the
// camcorder is read from the camcorder's AV/C log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AutomaticRoad.h"
#include "Base/testing/TempDir.h"
#include "TapeDriver/SimBus.h"
#include "Utility/testing/SettingsTestSupport.h"

extern char** environ;

namespace {

using namespace DcaroARoad;
using namespace std::chrono_literals;
using Discaro::TapeDriver::SimBusDevice;
using SteadyClock = std::chrono::steady_clock;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The application log's UTF-16 text as far as it is ASCII.
std::string Ascii(const std::string& utf16)
{
    std::string text;
    for (std::size_t i = 0; i + 1 < utf16.size(); i += 2)
        if (utf16[i + 1] == 0 && utf16[i] != 0 && utf16[i] != '\r') text += utf16[i];
    return text;
}

class DcaroACollaboration : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterCamcorderPlugins(); }

    void SetUp() override
    {
        d = dir.path();
        tape = Tape();
        ASSERT_FALSE(tape.empty()) << "no tape";
        disc = d + "/disc.iso";
        // The installation and the user's settings, in the stores the
        // programs inherit.
        Settings(d, disc);
        for (const char* folder : {"/simbus", "/config", "/tmp"}) ::mkdir((d + folder).c_str(), 0700);
        // The program the watch starts: the automatic-mode program, its
        // arguments, process id and exit status kept beside it.
        const std::string wrapper = d + "/dcaro-a";
        std::ofstream(wrapper) << "#!/bin/sh\n"
                               << "echo \"$@\" > " << Quote(d + "/dcaro-a.arguments") << "\n"
                               << Quote(DISCARO_DCARO_A) << " \"$@\" > " << Quote(d + "/dcaro-a.out") << " 2>&1 &\n"
                               << "echo $! > " << Quote(d + "/dcaro-a.pid") << "\n"
                               << "wait $!\n"
                               << "echo $? > " << Quote(d + "/dcaro-a.exit") << "\n";
        ::chmod(wrapper.c_str(), 0755);
        ASSERT_TRUE(SettingsTest::PutText(Discaro::Registry::Store(Discaro::Registry::Hive::LocalMachine),
                                          u"Software\\Tervane\\Discaro\\1.3\\General", u"AutoAppPath",
                                          Discaro::Text::Utf8ToUtf16(wrapper)));
        // A camcorder switched to playback with the tape in, idle (16): the
        // maker's status answer the watch probes for.
        camcorder.identity.kind = Discaro::TapeDriver::DeviceKind::Deck;
        camcorder.identity.model = "Sim Camcorder";
        camcorder.identity.eui64 = 0x0080450000A0700Dull;
        camcorder.identity.system = Discaro::TapeDriver::StreamKind::Dv525;
        camcorder.tape = tape;
        camcorder.avcLog = d + "/avc.log";
        Camera(16);
    }

    void TearDown() override
    {
        // A program that did not end is ended (the watch reaps it).
        const std::string program = ReadFile(d + "/dcaro-a.pid");
        if (!program.empty() && ReadFile(d + "/dcaro-a.exit").empty()) ::kill(std::atoi(program.c_str()), SIGKILL);
        if (tray > 0) {
            ::kill(tray, SIGTERM);
            int status = 0;
            ::waitpid(tray, &status, 0);
        }
    }

    void Camera(int status)
    {
        camcorder.cameraStatus = status;
        ASSERT_TRUE(Discaro::TapeDriver::WriteSimBusDevice(d + "/simbus", "camcorder", camcorder));
    }

    // The camcorder watch, headless, in its own session of the suite.
    void StartTray()
    {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const auto at = entry.find('=');
            if (at != std::string::npos) env[entry.substr(0, at)] = entry.substr(at + 1);
        }
        env["DISCARO_UI_BACKEND"] = "headless";
        env["DISCARO_IPC_SCOPE"] = d;
        env["DISCARO_SIMBUS"] = d + "/simbus";
        env["XDG_CONFIG_HOME"] = d + "/config";
        env["TMPDIR"] = d + "/tmp";
        std::vector<std::string> entries;
        for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (std::string& entry : entries) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = DISCARO_QDPATSVR;
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, (d + "/qdpatsvr.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        ASSERT_EQ(::posix_spawn(&tray, program.c_str(), &files, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&files);
    }

    // The host statuses the watch showed the camcorder, in order (two hex
    // digits each), from the AV/C log's end lines.
    std::vector<std::string> Hosts()
    {
        std::vector<std::string> hosts;
        std::istringstream lines(ReadFile(d + "/avc.log"));
        for (std::string line; std::getline(lines, line);) {
            const auto at = line.find(" end host ");
            if (at != std::string::npos) hosts.push_back(line.substr(at + 10, 2));
        }
        return hosts;
    }
    // Waits until the watch shows `host` after the first `from` exchanges;
    // the number of exchanges up to and with it, 0 when it did not come.
    std::size_t WaitForHost(const std::string& host, std::size_t from, std::chrono::seconds limit)
    {
        const auto end = SteadyClock::now() + limit;
        for (;;) {
            const std::vector<std::string> hosts = Hosts();
            for (std::size_t i = from; i < hosts.size(); ++i)
                if (hosts[i] == host) return i + 1;
            if (SteadyClock::now() > end) return 0;
            std::this_thread::sleep_for(100ms);
        }
    }
    std::size_t Exchanges() { return Hosts().size(); }
    // Two exchanges after now: the camcorder's new status has been seen.
    void SeenTwice()
    {
        const std::size_t now = Exchanges();
        const auto end = SteadyClock::now() + 10s;
        while (Exchanges() < now + 2 && SteadyClock::now() < end) std::this_thread::sleep_for(100ms);
    }
    std::string Log() { return Ascii(ReadFile(d + "/tmp/QDPLOG.txt")); }
    // What the programs said, the application log's end only.
    std::string Diagnostics()
    {
        std::string log = Log();
        if (log.size() > 6000) log = "..." + log.substr(log.size() - 6000);
        return "\nhosts " + ::testing::PrintToString(Hosts()) + "\nqdpatsvr: " + ReadFile(d + "/qdpatsvr.out") +
            "\ndcaro-a: " + ReadFile(d + "/dcaro-a.out") + "\nlog: " + log;
    }

    TestSupport::TempDir dir;
    std::string d;
    std::string tape;
    std::string disc;
    SimBusDevice camcorder;
    pid_t tray = -1;
};

TEST_F(DcaroACollaboration, TheCamcorderStartsTheProgramWhichWritesADiscAndClosesOnItsEnd)
{
    StartTray();
    // Found: the watch shows its first host status (0).
    std::size_t at = WaitForHost("00", 0, 30s);
    ASSERT_NE(at, 0u) << "the watch did not take the camcorder" << Diagnostics();
    // The camcorder's reset (0) with no program: the watch shows 16, ready
    // to start one.
    Camera(0);
    at = WaitForHost("10", at, 30s);
    ASSERT_NE(at, 0u) << "the watch never showed 16" << Diagnostics();
    Camera(16);
    SeenTwice();
    // The camcorder's button: the watch starts the program, which sends
    // its start once it sees the camcorder ready (17; the 240 of the
    // starting program may be gone before the next exchange).
    Camera(17);
    at = WaitForHost("11", at, 60s);
    ASSERT_NE(at, 0u) << "the program did not start or sent no start" << Diagnostics();
    EXPECT_EQ(ReadFile(d + "/dcaro-a.arguments"), "/AUTOSTART\n");
    // The camcorder asks for the run: command 0, the program's start.
    Camera(19);
    // The disc written: the program's write stage waits for the user's
    // choice (its log's entry into that state). The watch learns of it only
    // when the writer reported the writing's steps: a small image written
    // at once goes from its first writing step straight to "done", whose
    // step number the sender takes for the same step, and sends nothing.
    const auto until = SteadyClock::now() + 600s;
    while (Log().find("OnEnter State(303), Event(3103)") == std::string::npos && SteadyClock::now() < until)
        std::this_thread::sleep_for(200ms);
    ASSERT_NE(Log().find("OnEnter State(303), Event(3103)"), std::string::npos) << "no disc was written"
                                                                                 << Diagnostics();
    at = Exchanges();
    // The camcorder ends the work: command 4; the program closes and the
    // watch shows 16 again.
    Camera(254);
    at = WaitForHost("10", at, 60s);
    EXPECT_NE(at, 0u) << "the watch did not go back to 16" << Diagnostics();
    const auto end = SteadyClock::now() + 30s;
    while (ReadFile(d + "/dcaro-a.exit").empty() && SteadyClock::now() < end) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ReadFile(d + "/dcaro-a.exit"), "0\n") << Diagnostics();
    // It closed on the collaboration's end, not by a failure of its own:
    // either the end the camcorder's link reports (1055, the screen's 56) or
    // the tray's command 4 (1054), whose abort may end the run before the
    // link's end is heard.
    const std::string log = Log();
    EXPECT_TRUE(log.find("Event(1055)") != std::string::npos || log.find("Event(1054)") != std::string::npos)
        << Diagnostics();
    JudgeDisc(ImageFolder(d), disc);
}

} // namespace
