// The BITGEN workers: several at once, stopped by "close" on the server
// thread's loop or by a stop message on the channel, a step that ignores
// its stop, and the results the group keeps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "AssembloTestSupport.h"
#include "Base/testing/TempDir.h"
#include "BuildPlan.h"
#include "MessageLoop.h"
#include "StepWorkers.h"

using namespace AssembloTest;
using Assemblo::StepWorkerGroup;

namespace {

// Drives StepWorkerGroup with the test step and checks what the group reports when steps finish,
// are stopped, ignore their stop or cannot start. Each test creates workers that record into the
// shared Log(), ends them through the message loop, StopAll or a scripted channel, then reads the
// WaitResult after WaitForWorkers and Destroy. The fixture makes its own loop the current one and
// points the reporter at call_, so printed lines can be compared exactly.
class AssembloWorkers : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::make_unique<TestSupport::TempDir>();
        ::setenv("DISCARO_REGISTRY_USER", (*dir_ / "user.sqlite").c_str(), 1);
        ::setenv("DISCARO_REGISTRY_MACHINE", (*dir_ / "machine.sqlite").c_str(), 1);
        ::setenv("LC_ALL", "C", 1);
        // Runs after the registry variables are set, so the step is registered in this test's
        // temporary stores.
        RegisterTestStep();
        Log().Clear();
        reporter_.SetCallback(&call_);
        Assemblo::MessageLoop::SetCurrent(&loop_);
    }
    void TearDown() override
    {
        // loop_ dies with the fixture, so the current-loop pointer is cleared first.
        Assemblo::MessageLoop::SetCurrent(nullptr);
        Assemblo::SetStopChannelFactory(nullptr);
        // Puts back the grace that the hanging-step test shortens to 200.
        StepWorkerGroup::SetStopGrace(10000);
    }
    // Polls for up to 10 seconds (2000 times 5 ms) and then requires exactly n running steps. The
    // fatal assertion leaves only this helper; the calling test goes on.
    static void WaitRunning(int n)
    {
        for (int i = 0; i < 2000 && Log().running.load() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(n, Log().running.load());
    }

    std::unique_ptr<TestSupport::TempDir> dir_;
    TestCall call_;
    // Declared after call_, whose address it holds, so it is destroyed before call_.
    Assemblo::BuildReporter reporter_;
    Assemblo::MessageLoop loop_;
};

TEST_F(AssembloWorkers, FourAtOnceEndInAnyOrder)
{
    StepWorkerGroup group(reporter_);
    for (const char16_t* d : {u"a", u"b", u"c", u"d"})
        ASSERT_TRUE(group.CreateWorker(kTestProgId, u"Record", d, &call_));
    const StepWorkerGroup::WaitResult result = group.WaitForWorkers();
    group.Destroy();
    EXPECT_FALSE(result.interrupted);
    EXPECT_FALSE(result.failed);
    std::vector<std::string> calls = Log().Calls();
    // The workers finish in no fixed order, so the calls are sorted before the comparison.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ((std::vector<std::string>{"Record|a", "Record|b", "Record|c", "Record|d"}), calls);
    // Each worker had a stop event of its own.
    std::vector<LONG> ids = Log().stopIds;
    std::sort(ids.begin(), ids.end());
    // Sorting puts equal ids side by side; adjacent_find returns end only when no two neighbours
    // match, so every id is distinct.
    EXPECT_EQ(ids.end(), std::adjacent_find(ids.begin(), ids.end()));
}

TEST_F(AssembloWorkers, CloseOnTheLoopStopsEveryWorker)
{
    for (auto kind : {Assemblo::MessageLoop::Kind::Close, Assemblo::MessageLoop::Kind::Quit}) {
        // Empties the log for each kind, otherwise the second round would count 8 calls instead of
        // 4.
        Log().Clear();
        StepWorkerGroup group(reporter_);
        for (const char16_t* d : {u"a", u"b", u"c", u"d"})
            ASSERT_TRUE(group.CreateWorker(kTestProgId, u"WaitStop", d, &call_));
        // All four steps must already be waiting, so that the close meets running workers.
        WaitRunning(4);
        std::thread poster([&] { loop_.Post({kind, {}}); });
        const StepWorkerGroup::WaitResult result = group.WaitForWorkers();
        // The lambda refers to this round's kind, so the thread has to end before the round does.
        poster.join();
        group.Destroy();
        EXPECT_TRUE(result.interrupted);
        EXPECT_EQ(0, Log().running.load());
        EXPECT_EQ(4u, Log().Calls().size());
    }
}

TEST_F(AssembloWorkers, CallsPostedDuringTheWaitRun)
{
    StepWorkerGroup group(reporter_);
    ASSERT_TRUE(group.CreateWorker(kTestProgId, u"WaitStop", u"a", &call_));
    WaitRunning(1);
    bool ran = false;
    // Posted from the waiting thread itself, so the call stays queued until WaitForWorkers runs
    // the loop. Its StopAll is what lets the WaitStop step end; being no Close or Quit, it leaves
    // interrupted false.
    loop_.Post({Assemblo::MessageLoop::Kind::Call, [&] {
                    ran = true;
                    group.StopAll();
                }});
    const StepWorkerGroup::WaitResult result = group.WaitForWorkers();
    group.Destroy();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(result.interrupted);
    // A stopped step's result is kept: the stage must not go on as if done.
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(Assemblo::E_BUILD_STOPPED, result.failure);
}

TEST_F(AssembloWorkers, AStepThatIgnoresItsStopIsReportedNotKilled)
{
    StepWorkerGroup::SetStopGrace(200);
    {
        StepWorkerGroup group(reporter_);
        ASSERT_TRUE(group.CreateWorker(kTestProgId, u"Hang", u"a", &call_));
        // Waits up to 2 seconds for the step to log its call, so that the stop reaches a step
        // already inside Hang.
        for (int i = 0; i < 400 && Log().Calls().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        group.StopAll();
        const StepWorkerGroup::WaitResult result = group.WaitForWorkers();
        group.Destroy();
        EXPECT_TRUE(result.failed);
    }
    EXPECT_TRUE(Assemblo::ServerMustExit());
    const std::vector<std::string> prints = call_.Prints();
    ASSERT_EQ(1u, prints.size());
    // The text says 10 seconds even with the grace set to 200 here.
    EXPECT_NE(std::string::npos, prints[0].find("10 seconds"));
    // The step still runs on its own thread and ends when it ends.
    Log().release = true;
    // Gives the released step time to finish before the fixture destroys call_, which its worker
    // was given.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST_F(AssembloWorkers, WorkersThatCannotRun)
{
    StepWorkerGroup group(reporter_);
    // A null callback is refused at creation, whereas the unknown ProgID below is accepted and
    // shows up only as a failed result. Neither prints a line.
    EXPECT_FALSE(group.CreateWorker(kTestProgId, u"Record", u"a", nullptr));
    ASSERT_TRUE(group.CreateWorker(u"AssembloTest.Nothing", u"Record", u"b", &call_));
    StepWorkerGroup::WaitResult result = group.WaitForWorkers();
    group.Destroy();
    EXPECT_TRUE(result.failed);
    EXPECT_TRUE(call_.Prints().empty());

    // With the stop flag set, the worker says the build stopped.
    call_.stop = true;
    StepWorkerGroup second(reporter_);
    ASSERT_TRUE(second.CreateWorker(kTestProgId, u"Record", u"c", &call_));
    result = second.WaitForWorkers();
    second.Destroy();
    EXPECT_EQ(std::vector<std::string>{"Assemblo STOP Build!!"}, call_.Prints());
    EXPECT_EQ(Assemblo::E_BUILD_STOPPED, result.failure);
}

// A channel whose peer sends 1 on its first connection and 0 on its second.
struct ScriptedChannel : Assemblo::StopChannelEndpoint {
    // Static, so the counts add up over every endpoint Make hands out. Nothing resets them, and
    // the test below compares exact totals.
    static inline std::atomic<int> connections{0};
    static inline std::atomic<int> acknowledgements{0};
    static inline std::atomic<int> disconnects{0};
    // Which connection this endpoint holds, counted from 1; Receive picks its answer by it.
    int number = 0;
    bool Connect(const std::string& name, std::size_t capacity, unsigned) override
    {
        // A wrong name or capacity is refused without being counted, so the test's expected total
        // of 2 also checks both arguments.
        if (name != Assemblo::kStopChannelName || capacity != 256) return false;
        number = ++connections;
        return true;
    }
    int Send(const void* data, std::size_t length, unsigned) override
    {
        // Starts at 1 so that a message of any length but 4 is not counted as an acknowledgement.
        std::uint32_t value = 1;
        if (length == 4) std::memcpy(&value, data, 4);
        if (value == 0) ++acknowledgements;
        return 0;
    }
    int Receive(void* buffer, std::size_t length, unsigned) override
    {
        const std::uint32_t value = number >= 2 ? 0 : 1;
        if (length != 4) return 4;
        std::memcpy(buffer, &value, 4);
        return 0;
    }
    void Disconnect() override { ++disconnects; }
    static std::unique_ptr<Assemblo::StopChannelEndpoint> Make() { return std::make_unique<ScriptedChannel>(); }
};

TEST_F(AssembloWorkers, StopMessageOnTheChannel)
{
    Assemblo::SetStopChannelFactory(&ScriptedChannel::Make);
    StepWorkerGroup group(reporter_);
    ASSERT_TRUE(group.CreateWorker(kTestProgId, u"WaitStop", u"a", &call_));
    ASSERT_TRUE(group.CreateWorker(kTestProgId, u"WaitStop", u"b", &call_));
    WaitRunning(2);
    // Started only once both steps run, because the scripted peer answers without delay.
    group.StartWatcher();
    const StepWorkerGroup::WaitResult result = group.WaitForWorkers();
    group.Destroy();
    EXPECT_FALSE(result.interrupted);
    EXPECT_EQ(Assemblo::E_BUILD_STOPPED, result.failure);
    // The first connection delivers 1 and the second 0; a single 0 is sent back over the two, and
    // each is disconnected once.
    EXPECT_EQ(2, ScriptedChannel::connections.load());
    EXPECT_EQ(1, ScriptedChannel::acknowledgements.load());
    EXPECT_EQ(2, ScriptedChannel::disconnects.load());
}

} // namespace
