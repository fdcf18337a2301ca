// The build server as its own program, reached through the component
// layer's local servers: a build whose lines come back through the
// callback's proxy, a stop from a third process over the stop channel,
// "close" (SIGTERM) during BITGEN, a killed server, and the server leaving
// some seconds after its last client.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "AssembloTestSupport.h"
#include "BuildReporter.h"
#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "DVDBuildRemote.h"
#include "Ipc/SharedMemoryChannel.h"

using namespace AssembloTest;
using Clock = std::chrono::steady_clock;

namespace {

// A callback that notes when a line arrives.
class WatchingCall : public TestCall {
public:
    std::atomic<bool> bitgen{false};
    HRESULT Print(BSTR text) override
    {
        if (U8(Discaro::Com::BstrView(text)) == "Bitgen") bitgen = true;
        return TestCall::Print(text);
    }
};

class AssembloServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::make_unique<TestSupport::TempDir>();
        d_ = dir_->path();
        runtime_ = d_ + "/run";
        std::filesystem::create_directories(runtime_);
        ::chmod(runtime_.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        ::setenv("DISCARO_REGISTRY_USER", (d_ + "/user.sqlite").c_str(), 1);
        ::setenv("DISCARO_REGISTRY_MACHINE", (d_ + "/machine.sqlite").c_str(), 1);
        ::setenv("LC_ALL", "C", 1);
        for (const char* module :
             {DISCARO_VELMORA_MODULE, DISCARO_VOBSMITH_MODULE, DISCARO_BUILDSTEPS_MODULE, DISCARO_TESTSTEP_MODULE})
            ASSERT_EQ(0, TestSupport::Run(("'" + std::string(DISCARO_REGSVR) + "' --user '") + module + "'")) << module;
        ASSERT_EQ(0, TestSupport::Run("'" + std::string(DISCARO_ASSEMBLO) + "' -RegServer"));
        DeclareDVDBuildRemote();
    }
    void TearDown() override
    {
        for (pid_t pid : ServerPids(DISCARO_ASSEMBLO, runtime_)) ::kill(pid, SIGKILL);
        // The builds' stop channel, named with the runtime folder's secret.
        Discaro::Ipc::RemoveChannel(Discaro::Ipc::kStopChannelName);
    }
    void UseTemplate(const std::string& text)
    {
        std::filesystem::create_directories(d_ + "/xml");
        TestSupport::WriteFile(d_ + "/xml/DVDBuildTemplete.XML", text);
        ASSERT_TRUE(WriteSetting(u"Software\\Tervane\\Discaro\\1.3\\Multiplexer", u"Xml",
                                 Discaro::Text::Utf8ToUtf16(d_ + "/xml")));
    }
    std::string Project(const std::string& name, const std::string& ifoml)
    {
        const std::string p = d_ + "/" + name;
        std::filesystem::create_directories(p);
        TestSupport::WriteFile(p + "/ifoml.xml", ifoml);
        return p;
    }
    static HRESULT Advice(IDVDBuild* build, IMirelCall* call, const std::string& project)
    {
        Discaro::Com::Bstr folder(Discaro::Text::Utf8ToUtf16(project)), caption(u"");
        return build->advice(call, folder.Get(), caption.Get());
    }
    Discaro::Com::Ptr<IDVDBuild> Server()
    {
        Discaro::Com::Ptr<IDVDBuild> build;
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_DVDBuild, nullptr, CLSCTX_LOCAL_SERVER, IID_IDVDBuild, build.OutVoid()));
        return build;
    }
    // A BITGEN step per domain that waits for its stop.
    void UseWaitingPlan()
    {
        UseTemplate(R"(<?xml version="1.0"?><BUILD LABEL="Test Plan"><PLANS/><BITGENS ORDER="seq"/>)"
                    R"(<BITGEN PROGID="AssembloTest.Step" METHOD="WaitStop" LABEL="Bitgen"/></BUILD>)");
    }
    // The server gives its references to a callback back after advice has
    // returned, so a callback lives as long as the test program.
    static WatchingCall& NewCall()
    {
        static std::vector<std::unique_ptr<WatchingCall>>* calls = new std::vector<std::unique_ptr<WatchingCall>>();
        calls->push_back(std::make_unique<WatchingCall>());
        return *calls->back();
    }
    static bool WaitFor(const std::atomic<bool>& flag, int ms)
    {
        for (int i = 0; i < ms / 10 && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return flag;
    }

    std::unique_ptr<TestSupport::TempDir> dir_;
    std::string d_, runtime_;
};

TEST_F(AssembloServer, BuildsStopsAndEnds)
{
    // A build through the program: the lines come back through the proxy.
    ASSERT_EQ(0,
              TestSupport::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25:duration=1 -c:v "
                               "mpeg2video -aspect 4:3 -b:v 4M -maxrate 8M -bufsize 1835k -g 12 -bf 2 -flags +cgop "
                               "-sc_threshold 1000000000 -f mpeg2video '" +
                               d_ + "/v.m2v'"));
    ASSERT_EQ(0,
              TestSupport::Run("ffmpeg -v error -y -f lavfi -i sine=d=1:sample_rate=48000 -ac 2 -c:a ac3 '" + d_ +
                               "/a.ac3'"));
    ASSERT_TRUE(UsePlanWithoutComposite(DISCARO_TEMPLATE_FOLDER_U, d_ + "/xml"));
    const std::string title = Project(
        "title",
        R"(<?xml version="1.0"?><DVD><VTS><VTSI><VTS_PGCIT><VTS_PGCI><PGC_PGMAP><EN_CN value="01"/>)"
        R"(</PGC_PGMAP><C_POSIT><C_POSI><C_VOB_IDN value="0001"/><C_IDN value="01"/></C_POSI></C_POSIT>)"
        R"(</VTS_PGCI></VTS_PGCIT></VTSI><VTSTT_VOBS><VOB_BLK><VOB><CELL><V><VU><Source value=")" +
            d_ + R"(/v.m2v"/><In value="00000040"/><Out value="00000058"/></VU></V><A Stream="0"><AU><Source value=")" +
            d_ + R"(/a.ac3"/></AU></A></CELL></VOB></VOB_BLK></VTSTT_VOBS></VTS></DVD>)");
    {
        Discaro::Com::Ptr<IDVDBuild> build = Server();
        ASSERT_TRUE(build);
        EXPECT_TRUE(Discaro::Com::IsProxy(build.Get()));
        WatchingCall& call = NewCall();
        const HRESULT hr = Advice(build.Get(), &call, title);
        std::string lines;
        for (const std::string& s : call.Prints()) lines += s + "\n";
        ASSERT_EQ(S_OK, hr) << lines;
        EXPECT_EQ("DVD Multiplexer/Builder Done", call.Prints().back());
        EXPECT_TRUE(std::filesystem::exists(title + "/VIDEO_TS/VTS_01_1.VOB"));
        LONG force = -1;
        EXPECT_EQ(S_OK, build->get_Force(&force));
        EXPECT_EQ(0, force);
    }

    // A third process stops the waiting BITGEN step over the stop channel;
    // its stop is the build's result.
    UseWaitingPlan();
    const std::string waiting = Project("wait", R"(<DVD><VTS><VTSTT_VOBS/></VTS></DVD>)");
    {
        Discaro::Com::Ptr<IDVDBuild> build = Server();
        ASSERT_TRUE(build);
        WatchingCall& call = NewCall();
        auto result = std::async(std::launch::async, [&] { return Advice(build.Get(), &call, waiting); });
        ASSERT_TRUE(WaitFor(call.bitgen, 20000));
        bool stopped = false;
        for (int i = 0; i < 20 && !stopped; ++i)
            stopped = TestSupport::Run("'" + std::string(DISCARO_STOP_TOOL) + "'") == 0;
        EXPECT_TRUE(stopped);
        EXPECT_EQ(static_cast<HRESULT>(0xC0A00001L), result.get());
    }

    // "close" (SIGTERM) while the step waits: the stage is interrupted.
    {
        Discaro::Com::Ptr<IDVDBuild> build = Server();
        ASSERT_TRUE(build);
        WatchingCall& call = NewCall();
        auto result = std::async(std::launch::async, [&] { return Advice(build.Get(), &call, waiting); });
        ASSERT_TRUE(WaitFor(call.bitgen, 20000));
        const std::vector<pid_t> pids = ServerPids(DISCARO_ASSEMBLO, runtime_);
        ASSERT_EQ(1u, pids.size());
        ::kill(pids[0], SIGTERM);
        EXPECT_EQ(static_cast<HRESULT>(0xC0A00005L), result.get());
    }

    // A killed server ends the call at once.
    {
        Discaro::Com::Ptr<IDVDBuild> build = Server();
        ASSERT_TRUE(build);
        WatchingCall& call = NewCall();
        auto result = std::async(std::launch::async, [&] { return Advice(build.Get(), &call, waiting); });
        ASSERT_TRUE(WaitFor(call.bitgen, 20000));
        const std::vector<pid_t> pids = ServerPids(DISCARO_ASSEMBLO, runtime_);
        ASSERT_EQ(1u, pids.size());
        const auto killed = Clock::now();
        ::kill(pids[0], SIGKILL);
        EXPECT_EQ(RPC_E_DISCONNECTED, result.get());
        EXPECT_LT(Clock::now() - killed, std::chrono::seconds(2));
    }

    // The server leaves some seconds after its last client.
    {
        Discaro::Com::Ptr<IDVDBuild> build = Server();
        ASSERT_TRUE(build);
        LONG force = -1;
        EXPECT_EQ(S_OK, build->get_Force(&force));
    }
    ASSERT_EQ(1u, ServerPids(DISCARO_ASSEMBLO, runtime_).size());
    const auto released = Clock::now();
    while (!ServerPids(DISCARO_ASSEMBLO, runtime_).empty() && Clock::now() - released < std::chrono::seconds(15))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(ServerPids(DISCARO_ASSEMBLO, runtime_).empty());
    EXPECT_GE(Clock::now() - released, std::chrono::seconds(3));
}

// Building and testing leave the machine's settings store alone: a second
// checkout's build would otherwise point every registration at its tree.
// Only seeding registers the servers there.
TEST_F(AssembloServer, OnlySeedingRegistersIntoTheMachineStore)
{
    const std::string make = "make -n -s -C '" + std::string(DISCARO_SOURCE_DIR) + "' BUILD='" + d_ + "/build' JOBS=1 ";
    for (const char* goal : {"build", "test"}) {
        int status = -1;
        const std::string recipe = TestSupport::Output(make + goal + " 2>&1", &status);
        EXPECT_EQ(0, status) << recipe;
        EXPECT_EQ(std::string::npos, recipe.find("register-servers")) << goal << ":\n" << recipe;
        EXPECT_EQ(std::string::npos, recipe.find("-RegServer")) << goal << ":\n" << recipe;
    }
    const std::string seed = TestSupport::Output(make + "seed 2>&1");
    EXPECT_NE(std::string::npos, seed.find("register-servers")) << seed;
}

// The set-up's registration step lists the program and has it register
// itself into the machine hive, where a client of a fresh user finds it.
TEST_F(AssembloServer, TheSetUpRegistersTheProgram)
{
    const std::string line = "local:" + std::string(DISCARO_ASSEMBLO);
    const std::string listed = TestSupport::ReadFile(DISCARO_SERVER_LIST);
    EXPECT_NE(std::string::npos, ("\n" + listed).find("\n" + line + "\n")) << listed;

    // A build folder that lists only the program, run through the script.
    const std::string folder = d_ + "/build";
    std::filesystem::create_directories(folder);
    TestSupport::WriteFile(folder + "/com-servers.txt", line + "\n");
    ::setenv("DISCARO_REGISTRY_USER", (d_ + "/fresh-user.sqlite").c_str(), 1);
    ::setenv("DISCARO_REGISTRY_MACHINE", (d_ + "/fresh-machine.sqlite").c_str(), 1);
    ASSERT_EQ(0, TestSupport::Run("bash '" + std::string(DISCARO_REGISTER_SCRIPT) + "' '" + folder + "' >/dev/null"));
    CLSID clsid{};
    ASSERT_EQ(S_OK, CLSIDFromProgID(PROGID_DVDBuild1, &clsid));
    EXPECT_TRUE(clsid == CLSID_DVDBuild);
    Discaro::Com::Ptr<IDVDBuild> build = Server();
    ASSERT_TRUE(build);
    LONG force = -1;
    EXPECT_EQ(S_OK, build->get_Force(&force));
}

} // namespace

// The server loads the steps' modules as it starts, before any call, so
// that its first client's build finds them loaded.
TEST_F(AssembloServer, LoadsTheStepModulesBeforeTheFirstCall)
{
    Discaro::Com::Ptr<IDVDBuild> build = Server();
    ASSERT_TRUE(build);
    const std::vector<pid_t> pids = ServerPids(DISCARO_ASSEMBLO, runtime_);
    ASSERT_EQ(1u, pids.size());
    std::vector<std::string> missing;
    for (const auto until = Clock::now() + std::chrono::seconds(20);;) {
        const std::string maps = TestSupport::ReadFile("/proc/" + std::to_string(pids[0]) + "/maps");
        missing.clear();
        for (const char* module : {DISCARO_VELMORA_MODULE, DISCARO_VOBSMITH_MODULE, DISCARO_BUILDSTEPS_MODULE}) {
            const std::string path = std::filesystem::canonical(module).string();
            if (maps.find(path) == std::string::npos) missing.push_back(path);
        }
        if (missing.empty() || Clock::now() > until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(missing.empty()) << "not loaded: " << missing.front();
}

// A step whose module cannot be loaded fails the build with the same report
// in a server that loaded (or tried to load) it at its start as in one
// that made the class for the first time at the build.
TEST_F(AssembloServer, AStepModuleThatCannotLoadIsReportedByTheBuild)
{
    const std::string broken = d_ + "/Broken.so";
    TestSupport::WriteFile(broken, "not a module\n");
    const std::u16string clsid = u"{6D1B0C57-3F7E-4E55-9A51-1E0D2C4B7A10}";
    ASSERT_TRUE(WriteSetting(u"Software\\Classes\\AssembloTest.Broken\\CLSID", u"", clsid));
    ASSERT_TRUE(WriteSetting(u"Software\\Classes\\CLSID\\" + clsid + u"\\InprocServer32", u"",
                             Discaro::Text::Utf8ToUtf16(broken)));
    UseTemplate(R"(<?xml version="1.0"?><BUILD LABEL="Test Plan"><PLANS>)"
                R"(<COM PROGID="AssembloTest.Broken" METHOD="Run" LABEL="Broken step"/></PLANS>)"
                R"(<BITGENS ORDER="seq"/></BUILD>)");
    const std::string project = Project("broken", R"(<DVD><VTS><VTSTT_VOBS/></VTS></DVD>)");
    Discaro::Com::Ptr<IDVDBuild> build = Server();
    ASSERT_TRUE(build);
    WatchingCall& first = NewCall();
    EXPECT_EQ(E_FAIL, Advice(build.Get(), &first, project));
    const std::vector<std::string> expected = {"Test Plan Start...", "Broken step",
                                               U8(Assemblo::LoadMessage(Assemblo::IDS_PLAN_FAILED))};
    EXPECT_EQ(expected, first.Prints());
    WatchingCall& again = NewCall();
    EXPECT_EQ(E_FAIL, Advice(build.Get(), &again, project));
    EXPECT_EQ(first.Prints(), again.Prints());
}
