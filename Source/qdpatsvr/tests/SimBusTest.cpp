// The camcorder watch against other processes over the shared simulated
// camcorder (DISCARO_SIMBUS): a fake automatic-mode program holding the GUI
// lock with a collaboration link that refuses the tray's commands, and a
// capture process sending its own AV/C commands under the AV/C lock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Base/testing/ScopedEnv.h"
#include "Capvault/testing/AvcLog.h"
#include "Com/Com.h"
#include "TapeDriver/SimBus.h"
#include "TapeDriver/TapeBus.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "qdpatsvr/CamWatching.h"

using namespace Qdpatsvr;
using namespace Discaro::TapeDriver;
using namespace std::chrono_literals;

namespace {

// A peer process; its "ready" line is awaited.
class Peer {
public:
    explicit Peer(const std::string& arguments)
    {
        m_pipe = ::popen((std::string(QDPATSVR_PEER) + " " + arguments).c_str(), "r");
        char line[64] = {};
        m_ready = m_pipe && std::fgets(line, sizeof line, m_pipe) && std::string(line) == "ready\n";
    }
    ~Peer() { Wait(); }
    bool Ready() const { return m_ready; }
    int Wait()
    {
        if (!m_pipe) return m_status;
        m_status = ::pclose(m_pipe);
        m_pipe = nullptr;
        return m_status;
    }

private:
    std::FILE* m_pipe = nullptr;
    bool m_ready = false;
    int m_status = -1;
};

struct LogLine {
    long pid;
    std::string opcode;
    std::string what;
};

std::vector<LogLine> ReadLog(const std::string& path)
{
    std::vector<LogLine> lines;
    std::ifstream in(path);
    for (std::string text; std::getline(in, text);) {
        std::istringstream words(text);
        LogLine l;
        words >> l.pid >> l.opcode;
        std::getline(words >> std::ws, l.what);
        lines.push_back(l);
    }
    return lines;
}

// A process's bus watches the folder the variable names at the bus's first
// use, for the rest of the process, as a program started with the variable
// does. So the tests of this program share one folder, named before any
// test runs (the watching tests use the bus too); each test takes its
// descriptors out again and waits until the bus has unplugged them.
struct SharedSimBusFolder {
    SharedSimBusFolder() : path(SettingsTest::MakeTempFolder("qdpatsvr-simbus"))
    {
        ::setenv(kSimBusEnv, path.c_str(), 1);
    }
    ~SharedSimBusFolder()
    {
        if (::getpid() != owner) return; // a forked child leaves it to its parent
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    const std::string path;
    const pid_t owner = ::getpid();
};
const SharedSimBusFolder g_simBus;

class QdpatsvrSimBus : public ::testing::Test {
protected:
    QdpatsvrSimBus()
    {
        camcorder.identity.model = "Sim Camcorder";
        camcorder.identity.eui64 = 0x0000dca000000001ull;
        camcorder.cameraStatus = 19;
        camcorder.avcLog = log;
        camcorder.avcAnswerMs = 5;
        EXPECT_TRUE(WriteSimBusDevice(folder, "camcorder", camcorder));
        EXPECT_TRUE(WaitFor([] { return TapeBus::Instance().Devices().size() == 1; }));
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    }
    ~QdpatsvrSimBus() override
    {
        CoUninitialize();
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            std::filesystem::remove(entry.path(), error);
        EXPECT_TRUE(WaitFor([] { return TapeBus::Instance().Devices().empty(); }));
    }

    template <class Pred>
    static bool WaitFor(Pred pred, std::chrono::milliseconds limit = 10000ms)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    std::vector<std::string> Hosts()
    {
        std::vector<std::string> hosts;
        for (const LogLine& l : ReadLog(log))
            if (l.pid == ::getpid() && l.what.rfind("end host ", 0) == 0) hosts.push_back(l.what.substr(9));
        return hosts;
    }

    SettingsTest::ScopedHives hives{"qdpatsvr-simbus"};
    TestSupport::ScopedEnv scope{"DISCARO_IPC_SCOPE", hives.root};
    const std::string folder = g_simBus.path;
    const std::string log = hives.root + "/avc.log";
    SimBusDevice camcorder;
};

TEST_F(QdpatsvrSimBus, DescriptorsPlugUnplugAndChangeTheCamera)
{
    ASSERT_EQ(TapeBus::Instance().Devices().size(), 1u);
    const auto device = TapeBus::Instance().Devices().front();
    EXPECT_EQ(device->Identity().eui64, camcorder.identity.eui64);
    SimBusDevice second = camcorder;
    second.identity.eui64 = 2;
    ASSERT_TRUE(WriteSimBusDevice(folder, "second", second));
    EXPECT_TRUE(WaitFor([] { return TapeBus::Instance().Devices().size() == 2; }));
    // A rewrite changes what the camera answers.
    camcorder.cameraStatus = 65;
    ASSERT_TRUE(WriteSimBusDevice(folder, "camcorder", camcorder));
    BYTE status[14] = {0x01, 0x20, 0x00, 0x00, 0xDC, 0xA0, 0x02, 0x04, 0x02, 0x03, 0x01, 0x10, 0x00, 0xFF};
    EXPECT_TRUE(WaitFor([&] {
        BYTE frame[14];
        std::memcpy(frame, status, sizeof frame);
        LONG length = sizeof frame;
        return SUCCEEDED(device->AvcCommand(frame, &length)) && frame[0] == 0x0C && frame[13] == 65;
    }));
    ::unlink((folder + "/second").c_str());
    EXPECT_TRUE(WaitFor([] { return TapeBus::Instance().Devices().size() == 1; }));
}

TEST_F(QdpatsvrSimBus, RefusalsOfTheAutomaticProgramShowTheCamera224)
{
    Peer program("program 6");
    ASSERT_TRUE(program.Ready());
    CamWatchingManager manager(nullptr, ReadTraySettings(), 100);
    manager.Start();
    ASSERT_TRUE(manager.HasDevice());
    // 19 sends command 0, which the program's link refuses: its reply (code
    // 255) sets link state 16, and the camera sees 224 from then on.
    EXPECT_TRUE(WaitFor([&] {
        const auto h = Hosts();
        return !h.empty() && h.back() == "e0";
    })) << ::testing::PrintToString(Hosts());
    EXPECT_EQ(manager.Mediator().LinkState(), 16);
    EXPECT_TRUE(manager.IsBusy()) << "a GUI program runs and the link is not idle";
    const auto before = Hosts();
    EXPECT_EQ(before.front(), "00");
    manager.Stop();
}

TEST_F(QdpatsvrSimBus, TheWatchersAvcNeverMeetsACaptureProcesssCommand)
{
    CamWatchingManager manager(nullptr, ReadTraySettings(), 10);
    manager.Start();
    ASSERT_TRUE(manager.HasDevice());
    {
        Peer capture("capture 150");
        ASSERT_TRUE(capture.Ready());
        EXPECT_EQ(capture.Wait(), 0);
    }
    manager.Stop();
    // Every command runs alone on the bus: between a begin and its end no
    // other process's command begins.
    const AvcLogCheck check = CheckAvcLog(log);
    EXPECT_TRUE(check.overlaps.empty()) << ::testing::PrintToString(check.overlaps);
    EXPECT_EQ(check.pids.size(), 2u) << "both sent commands";
    EXPECT_GT(Hosts().size(), 5u) << "the watcher exchanged all along";
}

} // namespace
