// Progress reporting: which events become command results and with which
// codes, the status records the tray program is sent, the retried
// translation failure and the capacity list the observers keep seeing.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/testing/TempDir.h"
#include "Brevant/testing/Recorders.h"
#include "Utility/testing/SettingsTestSupport.h"

using namespace BrevantTest;
using namespace Quickora;

namespace {

SettingsTest::ScopedHives g_hives("brevant");

// The result codes of the events the GUI programs know, as they read them.
const std::map<std::int32_t, std::int32_t> kExpectedCodes = {
    {1008, 1},  {1105, 2},  {1106, 3},  {1203, 4},  {1204, 5},  {1205, 6},  {1207, 7},  {1208, 8},  {1301, 9},
    {1302, 10}, {1304, 11}, {1305, 12}, {1306, 12}, {2000, 13}, {2001, 14}, {2002, 15}, {2003, 16}, {2100, 17},
    {2101, 18}, {2102, 19}, {2200, 20}, {2201, 21}, {2202, 22}, {2300, 23}, {2301, 24}, {2302, 25}, {2500, 26},
    {2501, 27}, {2502, 28}, {2503, 29}, {2504, 30}, {2505, 31}, {2506, 32}, {2507, 33}, {2508, 34}, {2509, 35},
    {2511, 37}, {2512, 38}, {2600, 39}, {2601, 40}, {1054, 41}, {3000, 42}, {3001, 43}, {3100, 44}, {3101, 45},
    {3102, 46}, {3103, 47}, {3104, 48}, {3500, 49}, {3501, 50}, {3502, 51}, {1050, 52}, {1051, 53}, {1052, 54},
    {1053, 55}, {1055, 56},
};

// Tests keep their stage in a local variable, so it is destroyed before the fixture's members.
// That order matters: the recording state holds a reference to m_dispatch and the stage an
// observer pointer to m_results.
class QuickoraProgress : public ::testing::Test {
protected:
    // Must come before a stage is built, because a top stage already picks its image folder under
    // the DVD image folder in its constructor.
    void SetUp() override { UseWorkFolder(m_work.path()); }

    // A top stage whose one state records what reaches the state machine.
    std::unique_ptr<TestTopStage> MakeStage(Varnis::ILLiaisor* link = nullptr)
    {
        auto stage = std::make_unique<TestTopStage>(link);
        // The stage takes over the state through addMainState, so nothing here deletes it.
        auto* state = new RecordingState(1, stage.get(), m_dispatch);
        stage->addMainState(state);
        // Unlike Start, SetCurrentState does not call OnEnter, so the recorded lines begin with
        // the first event and no "enter 1" line comes before it.
        stage->SetCurrentState(state);
        // Stages made in the same test share m_results, so its counts run on from one stage to the
        // next.
        stage->AddObserver(&m_results);
        // What is posted needs a taker: the queue holds 200.
        stage->StartEventThread();
        return stage;
    }

    // The event ids that reached the state machine.
    std::vector<std::int32_t> Dispatched()
    {
        std::vector<std::int32_t> ids;
        // An event without a transition leaves two lines, such as "event 1 1303" and "none 1
        // 1303". The prefix test keeps the first kind, and since "event 1 " is 8 characters long,
        // substr(8) leaves "1303". The state id 1 in the prefix must match the one given in
        // MakeStage.
        for (const std::string& line : m_dispatch.Lines())
            if (line.rfind("event 1 ", 0) == 0) ids.push_back(std::stoi(line.substr(8)));
        return ids;
    }

    TestSupport::TempDir m_work;
    DispatchRecorder m_dispatch;
    ResultRecorder m_results;
};

// The caller gets a bare pointer and hands it to the handler's update, which takes the event over;
// the tests never delete one afterwards.
EventQuickora* Event(std::int32_t id, std::int32_t value = 0, std::int32_t error = 0, TaskIndex task = {})
{
    // Mind the order: this helper takes the error before the task, while the constructor takes the
    // task before the error.
    return new EventQuickora(id, value, task, error);
}

} // namespace

TEST_F(QuickoraProgress, EveryKnownEventGivesItsResultCodeAndOthersNone)
{
    std::unique_ptr<TestTopStage> stage = MakeStage();
    VarnisProgressEventHandler& handler = stage->Progress();
    std::vector<std::int32_t> expected;
    // The range covers every id in kExpectedCodes, the lowest being 1008 and the highest 3502, and
    // the ids between them check that an unlisted event gives no result.
    for (std::int32_t id = 1000; id < 3600; ++id) {
        if (id == 1007) continue; // ends the event thread
        // The value differs from id to id while the task stays at 7 and 3, so the loop over the
        // results can check the task numbers without knowing which event each came from.
        handler.update(nullptr, Event(id, id % 100, 0, TaskIndex(7, 3)));
        const auto it = kExpectedCodes.find(id);
        if (it != kExpectedCodes.end()) expected.push_back(it->second);
    }
    // Read without waiting: the test counts on update telling the observers before it returns.
    // Since ids rise through the loop, comparing the vectors checks the order of the results as
    // well as their codes.
    std::vector<std::int32_t> codes;
    for (const LQuickoraCommandResult& r : m_results.Results()) {
        codes.push_back(r.code);
        EXPECT_EQ(r.taskCount, 7u);
        EXPECT_EQ(r.taskIndex, 3u);
    }
    EXPECT_EQ(codes, expected);
    // The value travels: 2511 (code 37) carries 11.
    for (const LQuickoraCommandResult& r : m_results.Results()) {
        if (r.code == 37) {
            EXPECT_EQ(r.value, 11);
        }
    }
}

TEST_F(QuickoraProgress, ErrorCodesAreMappedAndUnknownOnesGiveOne)
{
    // Indexed by the event's error, with the result's error code as the entry: error 3 gives 4,
    // error 9 gives 7 and error 17 gives 15. The 33 entries cover errors 0 to 32, and the number 3
    // is not among them.
    const std::vector<std::int32_t> table = {0,  1,  2,  4,  5,  6,  13, 14, 16, 7,  8,  9,  10, 17, 11, 12, 18,
                                             15, 19, 20, 22, 21, 23, 24, 25, 26, 27, 28, 31, 29, 30, 32, 33};
    std::unique_ptr<TestTopStage> stage = MakeStage();
    // Error 21 is left out here; WhatIsReportedAndWhatIsPosted sees it come through as 21. The
    // values 33, 40 and -1 lie outside the table on either side.
    std::vector<std::int32_t> errors = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                        17, 18, 19, 20, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 40, -1};
    for (std::int32_t error : errors) stage->Progress().update(nullptr, Event(1207, 0, error));
    const std::vector<LQuickoraCommandResult> results = m_results.Results();
    ASSERT_EQ(results.size(), errors.size());
    for (std::size_t i = 0; i < errors.size(); ++i) {
        const std::int32_t e = errors[i];
        // The range check comes first, so -1 is never cast to a huge index; whatever falls outside
        // expects 1.
        const std::int32_t want = e >= 0 && e < 33 ? table[static_cast<std::size_t>(e)] : 1;
        EXPECT_EQ(results[i].errorCode, want) << "event error " << e;
        EXPECT_NE(results[i].errorCode, 3) << "result error 3 is never produced";
    }
}

// Reported events and the state machine: progress only reported, unknown
// ids only posted, 2003 with error 21 swallowed while the stage retries.
TEST_F(QuickoraProgress, WhatIsReportedAndWhatIsPosted)
{
    std::unique_ptr<TestTopStage> stage = MakeStage();
    // RetryTranslation will answer true twice, so of the three 2003 events with error 21 the first
    // two vanish and the third is both reported and posted.
    stage->retries = 2;
    VarnisProgressEventHandler& handler = stage->Progress();
    // These five cover the three ways: 1303 and 2400 have no result code and are just posted, 1302
    // and 2502 are just reported, and 2503 goes both ways.
    for (std::int32_t id : {1303, 2400, 1302, 2502, 2503}) handler.update(nullptr, Event(id));
    for (int i = 0; i < 3; ++i) handler.update(nullptr, Event(2003, 40, 21));
    // With another error the stage is not asked about a retry, which is why retryQuestions stays
    // at 3. Error 17 reaches the observers as 15.
    handler.update(nullptr, Event(2003, 0, 17));
    handler.update(nullptr, Event(9999));
    // Each event is seen by the state and finds no transition: two lines.
    ASSERT_TRUE(m_dispatch.WaitFor(12));
    // Ends the event thread without being dispatched, so it adds no "event 1 1007" line. Posted
    // after the wait, it cannot cut off the six events the test wants to see.
    stage->Post(new EventQuickora(1007, 0));
    std::vector<std::int32_t> codes, errors;
    for (const LQuickoraCommandResult& r : m_results.Results()) {
        codes.push_back(r.code);
        errors.push_back(r.errorCode);
    }
    // In order: 1302, 2502, 2503, the third 2003 with error 21, and the 2003 with error 17.
    EXPECT_EQ(codes, (std::vector<std::int32_t>{10, 28, 29, 16, 16}));
    EXPECT_EQ(errors, (std::vector<std::int32_t>{0, 0, 0, 21, 15}));
    EXPECT_EQ(stage->retryQuestions, 3);
    // 1302 and 2502 are progress: reported only.
    EXPECT_EQ(Dispatched(), (std::vector<std::int32_t>{1303, 2400, 2503, 2003, 2003, 9999}));
}

TEST_F(QuickoraProgress, CapacityListOfA1207With9StaysWithTheResults)
{
    std::unique_ptr<TestTopStage> stage = MakeStage();
    // Builds a 1207 with error 9 and n records asking for 100, 101 and so on megabytes; the number
    // of records tells one list from another in the checks below.
    const auto shortage = [](unsigned n) {
        auto* event = new EventCapture(1207, Varnis::LString(), 0, 0, 0, TaskIndex(), 9);
        for (unsigned i = 0; i < n; ++i) {
            Varnis::LHardDiskCapacity record;
            record.requiredMegabytes = 100 + i;
            event->capacityList.AddHardDiskCapacity(record);
        }
        return event;
    };
    VarnisProgressEventHandler& handler = stage->Progress();
    handler.update(nullptr, shortage(2));
    // Carries no list of its own, yet its result must still show the two records of the event
    // before it.
    handler.update(nullptr, Event(1105));
    // Another error code leaves the list alone; a new 1207/9 replaces it.
    auto* other = new EventCapture(1207, Varnis::LString(), 0, 0, 0, TaskIndex(), 10);
    Varnis::LHardDiskCapacity record;
    other->capacityList.AddHardDiskCapacity(record);
    handler.update(nullptr, other);
    handler.update(nullptr, shortage(1));
    handler.update(nullptr, Event(1106));
    std::vector<unsigned> counts;
    for (const LQuickoraCommandResult& r : m_results.Results()) counts.push_back(r.capacityList.GetListCount());
    // One count per event sent: the first shortage, 1105, the 1207 with error 10 whose single
    // record is not taken up, the second shortage, and 1106.
    EXPECT_EQ(counts, (std::vector<unsigned>{2, 2, 2, 1, 1}));
    EXPECT_EQ(m_results.Results()[3].capacityList.GetHardDiskCapacity(0).requiredMegabytes, 100u);
}

TEST(QuickoraProgressSender, PercentOverTheItemsOfAStep)
{
    // Where low and high differ, the expected percent is ((index - 1) * 100 + value) / count,
    // rounded down: item 2 of 4 at 50 gives 150 / 4 = 37. An index past the count stands in for
    // it, so index 5 of 2 at 0 gives 400 / 5 = 80. The end mark 255 appears just on the last item;
    // before it, an entry fixed at 255 gives 100.
    struct Case {
        const char* name;
        std::uint8_t low, high;
        std::uint32_t count, index;
        std::int32_t value;
        int percent;
    } cases[] = {
        {"second of four at half", 0, 100, 4, 2, 50, 37},
        {"last of four done", 0, 100, 4, 4, 100, 100},
        {"end of step on the last item", 0, 255, 1, 1, 100, 255},
        {"end of step before the last item", 0, 255, 2, 1, 100, 50},
        {"an entry at the step's end", 255, 255, 3, 1, 0, 100},
        {"the same on the last item", 255, 255, 3, 3, 0, 255},
        {"a fixed part", 100, 100, 1, 1, 7, 100},
        {"a value above 100 counts as 100", 0, 100, 2, 1, 250, 50},
        {"a negative value counts as 100", 0, 100, 2, 1, -5, 50},
        {"an index past the count", 0, 100, 2, 5, 0, 80},
        {"no count and no index", 0, 100, 0, 0, 40, 40},
    };
    for (const Case& c : cases) {
        ProgressEventSender::Entry entry;
        entry.low = c.low;
        entry.high = c.high;
        const EventQuickora event(1, c.value, TaskIndex(c.count, c.index), 0);
        EXPECT_EQ(ProgressEventSender::Percent(event, entry), c.percent) << c.name;
    }
}

TEST(QuickoraProgressSender, TablesGiveCodeStepsPhaseAndFlag)
{
    // Code, steps, phase and flag are the parts of a status record that depend on the event id
    // alone; the percent is worked out separately.
    struct Case {
        std::int32_t event;
        std::int32_t code, steps, phase;
        bool flag;
    } cases[] = {
        {1100, 4, 4, 1, true}, {1304, 4, 4, 4, true}, {2500, 5, 8, 5, false}, {2400, 5, 8, 4, true},
        {2512, 5, 8, 8, true}, {3000, 6, 2, 1, true}, {3101, 6, 2, 2, true}, {3102, 7, 2, 1, false},
        {3103, 8, 2, 2, true},
    };
    for (const Case& c : cases) {
        ProgressEventSender::Entry entry;
        std::int32_t steps = 0;
        ASSERT_TRUE(ProgressEventSender::Lookup(c.event, entry, &steps)) << c.event;
        EXPECT_EQ(entry.statusCode, c.code) << c.event;
        EXPECT_EQ(steps, c.steps) << c.event;
        EXPECT_EQ(entry.phase, c.phase) << c.event;
        EXPECT_EQ(entry.flag, c.flag) << c.event;
    }
    ProgressEventSender::Entry entry;
    // These ids all have result codes, so a command result does not imply a status record. The
    // call also shows that the steps pointer may be left out.
    for (std::int32_t none : {1008, 1207, 2003, 2600, 3104, 3500}) EXPECT_FALSE(ProgressEventSender::Lookup(none, entry));
}

// The status records of one process in order: each case sends an event and
// says whether the tray program got a record, and which. lastSent is shared
// by the process, so the cases run as one sequence.
TEST(QuickoraProgressSender, WithinAStepOnlyRisesOfTenOrAnEndGoOut)
{
    // Keeps every record it is given, including those it refuses, so the checks compare growth
    // from case to case.
    RecordingLiaisor link;
    using Sent = RecordingLiaisor::Sent;
    // Each case is judged against the phase and percent last accepted, so inserting, removing or
    // moving one changes what later cases expect. The record holds code, steps, phase, percent,
    // flag and timeout. After 31 is accepted, 38 is held back as a rise of 7. The refused 50
    // leaves phase 4 at 0, so the same event goes out again. Event 1105 is held back after 3103
    // although their codes differ, because phase 2 and percent 0 are the same.
    struct Case {
        const char* name;
        std::int32_t event, value;
        TaskIndex task;
        int answer;
        // Says whether the link is called at all, not whether it accepts; a refused record still
        // counts as sent.
        bool sent;
        Sent record;
    } cases[] = {
        {"a new step", 1204, 20, {}, 0, true, {4, 4, 3, 20, true, 500}},
        {"a rise of 11", 1204, 31, {}, 0, true, {4, 4, 3, 31, true, 500}},
        {"a rise of 7", 1204, 38, {}, 0, false, {}},
        {"the same", 1204, 31, {}, 0, false, {}},
        {"100 after less than 10", 1204, 100, {}, 0, true, {4, 4, 3, 100, true, 500}},
        {"lower, but another step", 1301, 0, {}, 0, true, {4, 4, 4, 0, true, 500}},
        {"refused by the link", 1302, 50, {}, 258, true, {4, 4, 4, 50, true, 500}},
        {"compared with the last accepted", 1302, 50, {}, 0, true, {4, 4, 4, 50, true, 500}},
        {"the writing table's step 2", 3103, 0, {}, 0, true, {8, 2, 2, 0, true, 500}},
        {"step 2 of another table at 0: the same step", 1105, 0, {}, 0, false, {}},
        {"its end", 1106, 0, {}, 0, true, {4, 4, 2, 255, true, 500}},
        {"an event of no table", 1008, 0, {}, 0, false, {}},
    };
    std::size_t records = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link.Answer(c.answer);
        const EventQuickora event(c.event, c.value, c.task, 0);
        const bool accepted = ProgressEventSender::Send(link, event);
        // Send answers true just when a record went out and the link returned 0, so held back and
        // refused look alike to the caller.
        EXPECT_EQ(accepted, c.sent && c.answer == 0);
        const std::vector<Sent> sent = link.SentRecords();
        ASSERT_EQ(sent.size(), records + (c.sent ? 1 : 0));
        if (c.sent) {
            EXPECT_EQ(sent.back(), c.record);
        }
        records = sent.size();
    }
    // The closing 1008 belongs to no table and leaves the last accepted record, the end of phase 2
    // from 1106, in place.
    const ProgressEventSender::Status last = ProgressEventSender::LastSent();
    EXPECT_EQ(last.phase, 2);
    EXPECT_EQ(last.percent, 255);
}

TEST_F(QuickoraProgress, HandlerSendsOnlyWhatHasAResultAndALink)
{
    // Declared before the stage so that it outlives it, as the stage keeps a pointer to the link.
    RecordingLiaisor link;
    std::unique_ptr<TestTopStage> stage = MakeStage(&link);
    // 1303 and 2400 have entries in the sender's tables but no result code.
    for (std::int32_t id : {1303, 2400, 1105, 1203}) stage->Progress().update(nullptr, Event(id));
    std::vector<int> phases;
    for (const RecordingLiaisor::Sent& s : link.SentRecords()) phases.push_back(s.value2);
    // Both events have the value 0, but 1203 is in another phase than 1105, so it goes out without
    // a rise.
    EXPECT_EQ(phases, (std::vector<int>{2, 3}));
    EXPECT_EQ(m_results.Results().size(), 2u);

    // The edit mode gives no link: the observers are told all the same.
    std::unique_ptr<TestTopStage> plain = MakeStage(nullptr);
    plain->Progress().update(nullptr, Event(3000));
    // Two results from the first stage and one from this stage, both observed by the same
    // recorder.
    EXPECT_EQ(m_results.Results().size(), 3u);
}

// Results from several publishing threads: every observer call sees one
// event's numbers together, never a mix of two.
TEST_F(QuickoraProgress, ResultsOfConcurrentPublishersAreWhole)
{
    class Checker : public SKObserver {
    public:
        void update(SKObservable*, void* argument) override
        {
            // A void pointer carries no type for dynamic_cast to work on, so it is turned back
            // into the base result first; an argument of another result type is then skipped.
            const auto* r = dynamic_cast<LQuickoraCommandResult*>(static_cast<Varnis::LCommandResult*>(argument));
            if (r == nullptr) return;
            // A publisher sets value and index to n and the count to 2n, for instance 1000, 1000
            // and 2000. Since no two events share an n, a number taken from another event breaks
            // one of the two equations.
            if (static_cast<std::uint32_t>(r->value) != r->taskIndex || r->taskCount != r->taskIndex * 2) ++torn;
            ++seen;
        }
        // Atomic because the publishing threads may be in update at the same time.
        std::atomic<int> torn{0};
        std::atomic<int> seen{0};
    } checker;
    std::unique_ptr<TestTopStage> stage = MakeStage();
    stage->AddObserver(&checker);
    VarnisProgressEventHandler& handler = stage->Progress();
    std::vector<std::thread> threads;
    for (std::uint32_t t = 1; t <= 4; ++t)
        threads.emplace_back([&, t] {
            for (std::uint32_t i = 0; i < 500; ++i) {
                // Thread t uses t * 1000 to t * 1000 + 499, so the ranges of the four threads do
                // not overlap.
                const std::uint32_t n = t * 1000 + i;
                handler.update(nullptr, Event(2501, static_cast<std::int32_t>(n), 0, TaskIndex(2 * n, n)));
            }
        });
    // After the joins every update has returned, so all 4 * 500 results must have been counted.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(checker.seen, 2000);
    EXPECT_EQ(checker.torn, 0);
}
