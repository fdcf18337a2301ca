// The state machine: dispatch through states and nested stages, the table
// rules, and the event thread with its queue: one event at a time from many
// posting threads, its own posts never waiting, the end event, exceptions
// in states, and what is deleted when.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Base/testing/TempDir.h"
#include "Brevant/testing/Recorders.h"
#include "Utility/LUnique.h"
#include "Utility/testing/SettingsTestSupport.h"

using namespace BrevantTest;
using namespace Quickora;
using namespace std::chrono_literals;

namespace {

SettingsTest::ScopedHives g_hives("brevant");

// An event that counts its deletions.
std::atomic<int> g_deleted{0};
class CountedEvent : public EventQuickora {
public:
    explicit CountedEvent(std::int32_t eventId) : EventQuickora(eventId, 0) { }
    ~CountedEvent() override { ++g_deleted; }
};

bool Refuse(LStage&)
{
    return false;
}

bool Fails(LStage&)
{
    return false;
}

class QuickoraFramework : public ::testing::Test {
protected:
    void SetUp() override { UseWorkFolder(m_work.path()); }

    RecordingState* AddState(StageBaseVarnis& stage, std::int32_t stateId)
    {
        auto* state = new RecordingState(stateId, &stage, m_dispatch);
        EXPECT_TRUE(stage.AddState(state));
        return state;
    }

    TestSupport::TempDir m_work;
    DispatchRecorder m_dispatch;
};

} // namespace

TEST_F(QuickoraFramework, TransitRunsEventThenGuardExitActionEnter)
{
    struct Case {
        const char* name;
        // Builds the transitions of states 1 and 2 for event 50.
        void (*wire)(RecordingState& one, RecordingState& two);
        std::vector<std::string> dispatch;
        std::vector<std::string> log;
        std::int32_t after;
    };
    const std::string onEvent = "LStage::Transit   OnEvent State(1), Event(50)";
    const Case cases[] = {
        {"no transition", [](RecordingState&, RecordingState&) {}, {"event 1 50", "none 1 50"}, {onEvent}, 1},
        {"refusing guard", [](RecordingState& one, RecordingState& two) { one.AddTransition(50, &two, &Refuse); },
         {"event 1 50"}, {onEvent}, 1},
        {"to another state", [](RecordingState& one, RecordingState& two) { one.AddTransition(50, &two); },
         {"event 1 50", "exit 1 <- 50", "enter 2 <- 50"},
         {onEvent, "LStage::Transit   OnExit State(1), Event(50)", "LStage::Transit   OnEnter State(2), Event(50)"}, 2},
        {"to itself", [](RecordingState& one, RecordingState&) { one.AddTransition(50, &one); },
         {"event 1 50", "exit 1 <- 50", "enter 1 <- 50"},
         {onEvent, "LStage::Transit   OnExit State(1), Event(50)", "LStage::Transit   OnEnter State(1), Event(50)"}, 1},
        {"action false takes the second target",
         [](RecordingState& one, RecordingState& two) { one.AddTransition(50, &Fails, &one, &two); },
         {"event 1 50", "exit 1 <- 50", "enter 2 <- 50"},
         {onEvent, "LStage::Transit   OnExit State(1), Event(50)", "LStage::Transit   OnEnter State(2), Event(50)"}, 2},
        {"a second transition replaces the first",
         [](RecordingState& one, RecordingState& two) {
             one.AddTransition(50, &two);
             one.AddTransition(50, &one, &Refuse);
         },
         {"event 1 50"}, {onEvent}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DispatchRecorder dispatch;
        StageBaseVarnis stage(nullptr);
        auto* one = new RecordingState(1, &stage, dispatch);
        auto* two = new RecordingState(2, &stage, dispatch);
        stage.AddState(one);
        stage.AddState(two);
        c.wire(*one, *two);
        stage.SetCurrentState(one);
        const LogRecorder log;
        EventQuickora event(50, 0);
        stage.Transit(&event);
        EXPECT_EQ(dispatch.Lines(), c.dispatch);
        EXPECT_EQ(log.Lines("LStage::Transit"), c.log);
        EXPECT_EQ(stage.GetCurrentState()->GetId(), c.after);
        // The event lives only while it is dispatched.
        EXPECT_EQ(stage.GetCurrentEvent(), nullptr);
        stage.SetCurrentState(nullptr); // ignored
        EXPECT_EQ(stage.GetCurrentState()->GetId(), c.after);
    }
}

TEST_F(QuickoraFramework, StateTableRefusesNullAndDuplicateIds)
{
    StageBaseVarnis stage(nullptr);
    RecordingState* first = AddState(stage, 7);
    EXPECT_FALSE(stage.AddState(nullptr));
    auto* twin = new RecordingState(7, &stage, m_dispatch);
    EXPECT_FALSE(stage.AddState(twin));
    EXPECT_EQ(stage.GetState(7), first);
    EXPECT_EQ(stage.GetState(8), nullptr);
    delete twin;

    // A top stage deletes what it cannot enter and says so.
    TestTopStage top;
    top.addMainState(new RecordingState(3, &top, m_dispatch));
    try {
        top.addMainState(new RecordingState(3, &top, m_dispatch));
        ADD_FAILURE() << "no exception";
    } catch (const Varnis::OutOfMemoryException& e) {
        EXPECT_STREQ(e.what(), "StageTopMainBase::addMainState");
    }
    try {
        RecordingState orphan(1, nullptr, m_dispatch);
        ADD_FAILURE() << "no exception";
    } catch (const Varnis::NullPointerException& e) {
        EXPECT_STREQ(e.what(), "BaseVarnisState::BaseVarnisState");
    }
}

// Two levels of nesting: the innermost stage reacts first, its owner's
// transition comes after; a sub-stage entered again starts without an event.
TEST_F(QuickoraFramework, NestedStagesReactBeforeTheirOwners)
{
    StageBaseVarnis top(nullptr);
    RecordingState* outer = AddState(top, 1);
    RecordingState* outerNext = AddState(top, 2);
    auto* middle = new RecordingSubStage(outer);
    outer->Nest(middle);
    RecordingState* mid = AddState(*middle, 10);
    auto* inner = new RecordingSubStage(mid);
    mid->Nest(inner);
    RecordingState* in = AddState(*inner, 100);
    RecordingState* inNext = AddState(*inner, 101);
    in->AddTransition(1001, inNext);
    outer->AddTransition(1001, outerNext);
    inner->firstState = 100;
    middle->firstState = 10;
    top.Start(outer);
    middle->Begin();
    inner->Begin();
    EXPECT_EQ(m_dispatch.Lines(),
              (std::vector<std::string>{"enter 1 <- none", "enter 10 <- none", "enter 100 <- none"}));

    EventQuickora status(1001, 0);
    top.Transit(&status);
    EXPECT_EQ(m_dispatch.Lines(),
              (std::vector<std::string>{"enter 1 <- none", "enter 10 <- none", "enter 100 <- none", "event 1 1001",
                                        "event 10 1001", "event 100 1001", "exit 100 <- 1001", "enter 101 <- 1001",
                                        "none 10 1001", "exit 1 <- 1001", "enter 2 <- 1001"}));
    EXPECT_EQ(inner->GetCurrentState(), inNext);

    // Entered again after it has dispatched: no event in sight.
    inner->Begin();
    EXPECT_EQ(m_dispatch.Lines().back(), "enter 100 <- none");
    EXPECT_EQ(inner->GetCurrentEvent(), nullptr);
}

TEST(QuickoraFrameworkTaskIndex, IncrementRaisesTheCountWithTheIndex)
{
    struct Case {
        std::uint32_t count, index, countAfter, indexAfter;
    } cases[] = {{3, 3, 4, 4}, {5, 2, 5, 3}, {1, 1, 2, 2}, {0, 0, 1, 1}};
    for (const Case& c : cases) {
        TaskIndex task(c.count, c.index);
        task.Increment();
        EXPECT_EQ(task.GetCount(), c.countAfter) << c.count << "/" << c.index;
        EXPECT_EQ(task.GetIndex(), c.indexAfter) << c.count << "/" << c.index;
    }
    TaskIndex fresh;
    EXPECT_EQ(fresh.GetCount(), 1u);
    EXPECT_EQ(fresh.GetIndex(), 1u);
}

// What a counting state saw; it outlives the stage.
struct Tally {
    std::atomic<int> seen{0};
    bool overlapped = false;
    bool outOfOrder = false;
    int last[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    std::set<std::thread::id> threads;
    std::atomic<bool> inside{false};
};

// Counts events; notes two dispatches that overlap and a poster whose
// events come out of order (each poster's ids are its number times 10000
// plus a rising sequence).
class CountingState : public BaseVarnisState {
public:
    CountingState(std::int32_t stateId, StageBaseVarnis* stage, Tally& tally)
        : BaseVarnisState(stateId, stage), m_tally(tally)
    {
    }
    void OnEvent(LStage& stage) override
    {
        if (m_tally.inside.exchange(true)) m_tally.overlapped = true;
        m_tally.threads.insert(std::this_thread::get_id());
        const std::int32_t id = stage.GetCurrentEvent()->id;
        const int poster = id / 10000, sequence = id % 10000;
        if (poster < 8) {
            if (sequence != m_tally.last[poster] + 1) m_tally.outOfOrder = true;
            m_tally.last[poster] = sequence;
        }
        ++m_tally.seen;
        m_tally.inside = false;
    }

private:
    Tally& m_tally;
};

TEST_F(QuickoraFramework, PostsFromEightThreadsRunOneAtATimeOnTheEventThread)
{
    constexpr int kPerThread = 500;
    Tally tally;
    g_deleted = 0;
    auto stage = std::make_unique<TestTopStage>();
    auto* state = new CountingState(1, stage.get(), tally);
    stage->addMainState(state);
    stage->Start(state);
    stage->StartEventThread();
    std::vector<std::thread> posters;
    for (int p = 0; p < 8; ++p)
        posters.emplace_back([&, p] {
            for (int i = 0; i < kPerThread; ++i) stage->Post(new CountedEvent(p * 10000 + i));
        });
    for (std::thread& t : posters) t.join();
    // The end event follows everything posted before it.
    stage.reset();
    EXPECT_EQ(tally.seen, 8 * kPerThread);
    EXPECT_EQ(g_deleted, 8 * kPerThread);
    EXPECT_FALSE(tally.overlapped);
    EXPECT_FALSE(tally.outOfOrder);
    ASSERT_EQ(tally.threads.size(), 1u);
    EXPECT_NE(*tally.threads.begin(), std::this_thread::get_id());
}

// A state that posts far more events than the queue holds, from the event
// thread itself: nothing waits, and they run in the order posted, behind
// what was queued before them.
TEST_F(QuickoraFramework, EventThreadFillingItsOwnQueueGoesOn)
{
    Tally tally;
    auto stage = std::make_unique<TestTopStage>();
    auto* poster = new RecordingState(1, stage.get(), m_dispatch);
    auto* counter = new CountingState(2, stage.get(), tally);
    for (int i = 0; i < 450; ++i) poster->postOnEnter.push_back(70000 + i);
    counter->AddTransition(80099, poster);
    poster->AddTransition(80100, counter);
    stage->addMainState(poster);
    stage->addMainState(counter);
    stage->SetCurrentState(counter);
    stage->Post(new EventQuickora(80099, 0));
    stage->Post(new EventQuickora(80100, 0));
    stage->Post(new EventQuickora(80001, 0));
    stage->StartEventThread();
    // The end event would go behind what is queued when it is posted.
    for (int i = 0; i < 1000 && tally.seen < 2 + 450; ++i) std::this_thread::sleep_for(10ms);
    stage.reset();
    // The counter sees 80099, then (back from the poster) 80001 and the 450.
    EXPECT_EQ(tally.seen, 2 + 450);
    EXPECT_FALSE(tally.outOfOrder);
    EXPECT_EQ(tally.last[7], 449);
}

TEST_F(QuickoraFramework, EndEventStopsTheThreadAndWhatFollowsIsOnlyDeleted)
{
    g_deleted = 0;
    auto stage = std::make_unique<TestTopStage>();
    RecordingState* state = new RecordingState(1, stage.get(), m_dispatch);
    stage->addMainState(state);
    stage->SetCurrentState(state);
    stage->Post(nullptr); // ignored
    stage->Post(new CountedEvent(5));
    stage->Post(new CountedEvent(1007));
    stage->Post(new CountedEvent(6));
    stage->StartEventThread();
    stage.reset();
    EXPECT_EQ(m_dispatch.Lines(), (std::vector<std::string>{"event 1 5", "none 1 5", "exit 1 <- none"}));
    EXPECT_EQ(g_deleted, 3);
}

// The thread has ended and the queue is full: the destructor's end event
// must not wait for room nobody will make.
TEST_F(QuickoraFramework, EndedThreadWithAFullQueueIsDestroyedWithoutWaiting)
{
    g_deleted = 0;
    {
        TestTopStage stage;
        RecordingState* state = new RecordingState(1, &stage, m_dispatch);
        stage.addMainState(state);
        stage.SetCurrentState(state);
        stage.StartEventThread();
        stage.Post(new CountedEvent(1007));
        for (int i = 0; i < QuickoraEventQueue::CAPACITY; ++i) stage.Post(new CountedEvent(i));
    }
    EXPECT_EQ(g_deleted, 1 + QuickoraEventQueue::CAPACITY);
    EXPECT_EQ(m_dispatch.Lines(), std::vector<std::string>{"exit 1 <- none"});
}

TEST_F(QuickoraFramework, StageNeverStartedDeletesWhatWasPostedWithoutWaiting)
{
    g_deleted = 0;
    {
        TestTopStage stage;
        for (int i = 0; i < 5; ++i) stage.Post(new CountedEvent(i));
    }
    EXPECT_EQ(g_deleted, 5);
}

TEST_F(QuickoraFramework, StateThatThrowsLosesItsEventNotTheThread)
{
    g_deleted = 0;
    const LogRecorder log;
    auto stage = std::make_unique<TestTopStage>();
    auto* state = new RecordingState(4, stage.get(), m_dispatch);
    state->throwOn = 66;
    stage->addMainState(state);
    stage->SetCurrentState(state);
    stage->StartEventThread();
    stage->Post(new CountedEvent(66));
    stage->Post(new CountedEvent(67));
    stage.reset();
    EXPECT_EQ(m_dispatch.Lines(),
              (std::vector<std::string>{"event 4 66", "event 4 67", "none 4 67", "exit 4 <- none"}));
    EXPECT_EQ(g_deleted, 2);
    EXPECT_EQ(log.Lines("EventTransactionThread"),
              std::vector<std::string>{"EventTransactionThread::run State(4), Event(66) threw RecordingState::OnEvent"});
}

TEST_F(QuickoraFramework, ImageFoldersAreFreeNamesInTheDvdImageFolder)
{
    TestTopStage stage;
    const std::string image = Varnis::Utf16ToUtf8(stage.GetImageFolder()->GetPath().str());
    const std::string dvd = Varnis::Utf16ToUtf8(Varnis::LUnique::GetInstance()->GetDvdImageFolder().GetPath().str());
    const std::filesystem::path path(image);
    EXPECT_TRUE(std::filesystem::equivalent(path.parent_path(), dvd)) << image;
    EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex("Img[0-9A-Fa-f]{6}"))) << image;
    EXPECT_EQ(Varnis::Utf16ToUtf8(stage.GetCameraFolder()->GetPath().str()), image + "/DCIM/100CNDCF");
    stage.CreateImageFolders();
    EXPECT_NE(Varnis::Utf16ToUtf8(stage.GetImageFolder()->GetPath().str()), image);
}

// Settings where no DVD image folder was ever set (a process with fresh
// stores, before any work folder is chosen): there is no place for an image,
// and an empty name must not become a folder at the top of the file system.
TEST(QuickoraFrameworkFresh, NoImageFoldersWithoutADvdImageFolder)
{
    EXPECT_FRESH_PROCESS([](SettingsTest::ScopedHives&) {
        CHILD_CHECK(Varnis::LUnique::GetInstance()->GetDvdImageFolder().GetPath().IsEmpty());
        const LogRecorder log;
        TestTopStage stage;
        CHILD_CHECK(stage.GetImageFolder() == nullptr);
        CHILD_CHECK(stage.GetCameraFolder() == nullptr);
        stage.CreateImageFolders();
        CHILD_CHECK(stage.GetImageFolder() == nullptr);
        CHILD_CHECK(stage.GetCameraFolder() == nullptr);
        const std::string why =
            "StageTopMainBase::CreateImageFolders no image folder: the DVD image folder is not set";
        CHILD_CHECK(log.Lines("StageTopMainBase::CreateImageFolders") == std::vector<std::string>(2, why));
        return true;
    });
}
