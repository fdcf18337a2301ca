// From the packages' notifications to the automatic mode's events: capture
// events, device notifications and movie results through the capture
// handler; conversion, producer, multiplexer and still results through the
// translate handler's observers; each from a fake package's own thread. And
// which events the translator keeps out of the state machine.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/testing/TempDir.h"
#include "Brevant/CaptureEventHandler.h"
#include "Brevant/EventTranslator.h"
#include "Brevant/TranslateEventHandler.h"
#include "Brevant/testing/FakePackages.h"
#include "Brevant/testing/Recorders.h"
#include "Utility/testing/SettingsTestSupport.h"

using namespace BrevantTest;
using namespace Quickora;
using Varnis::LCapturingEvent;

namespace {

// A namespace-scope object, so the hives are set up during static initialization, before a test
// body runs, and stay until the process ends.
SettingsTest::ScopedHives g_hives("brevant");

// What the capture handler reads of its stage.
class StageView : public CaptureStageView {
public:
    bool IsBatchMode() const override { return batch; }
    bool HasCapturedMaterial() const override { return material; }
    // The tests set these two fields directly. The handler takes the view by reference and asks it
    // at each notification, so a change made after the handler is built still counts:
    // StagePostingOperations flips material between two calls and gets 1207, then 1208.
    bool batch = false;
    bool material = false;
};

// The event expected of a notification, or none.
struct Expected {
    // The order here is id, error, value, count, index. The Row tuples further down put value
    // before error, so numbers can't be copied from one table to the other unchanged.
    std::int32_t id;
    std::int32_t error = 0;
    std::int32_t value = 0;
    // Count and index default to 1, which is also what the 1008 rows expect although their handler
    // was set to 3 and 2: the abort event doesn't take the handler's task position.
    std::uint32_t count = 1;
    std::uint32_t index = 1;
};

// Wants either no event at all or exactly one that matches in five fields. Text, date, thread and
// the like are left to the caller.
void Check(const std::vector<SeenEvent>& seen, const std::optional<Expected>& want, const std::string& name)
{
    if (!want) {
        // The message after << is evaluated only when the expectation fails, so front() isn't
        // called on an empty vector.
        EXPECT_TRUE(seen.empty()) << name << ": got " << seen.front().id;
        return;
    }
    // A failed ASSERT returns from Check alone; the calling test goes on with whatever was seen,
    // so it has to test for an empty list before it reads seen[0].
    ASSERT_EQ(seen.size(), 1u) << name;
    EXPECT_EQ(seen[0].id, want->id) << name;
    EXPECT_EQ(seen[0].error, want->error) << name;
    EXPECT_EQ(seen[0].value, want->value) << name;
    EXPECT_EQ(seen[0].count, want->count) << name;
    EXPECT_EQ(seen[0].index, want->index) << name;
}

LCapturingEvent Kind(Varnis::_LTapewellEvent kind, LCapturingEvent::CAPTURING_COMPLETE_CAUSE cause)
{
    LCapturingEvent event(kind);
    event.SetCapturingCompleteCause(cause);
    return event;
}

LCapturingEvent Error(int error)
{
    // The cast picks the constructor for errors over the one for event kinds, and lets a case pass
    // a bare number such as 9, which the table uses as an unlisted error.
    return LCapturingEvent(static_cast<Varnis::_LTapewellError>(error));
}

class QuickoraTranslate : public ::testing::Test {
protected:
    void SetUp() override { UseWorkFolder(m_work.path()); }
    TestSupport::TempDir m_work;
};

} // namespace

// Each row sends one capture event through the fake device and expects at most one event back. The
// handler is new for each row, so no state runs from one case into the next.
TEST_F(QuickoraTranslate, CaptureEventsBecomeCaptureStageEvents)
{
    using C = LCapturingEvent;
    struct Case {
        const char* name;
        LCapturingEvent event;
        // Goes into the stage view. It decides the event for error 2: 1208 with material, since
        // the run can still use it, and 1207 without; both carry error 3.
        bool material;
        std::optional<Expected> want;
    };
    // Progress is a percentage held to 99: 150 of 100 gives 99, and a total of 0 gives 0, with no
    // division by it. Errors 5, 7, 8 and the unlisted 9 all end as error 1. When a tape event has
    // both the cleaning and the blank flag set, cleaning decides, giving 11 and not 12.
    const Case cases[] = {
        {"cleaning tape", C(60000u, true, false, false), false, Expected{1207, 11, 0, 3, 2}},
        {"cleaning wins over blank", C(60000u, true, true, false), true, Expected{1207, 11, 0, 3, 2}},
        {"blank tape", C(0u, false, true, false), false, Expected{1207, 12, 0, 3, 2}},
        {"a file started", C(Varnis::TAPEWELL_EVENT_FILE_STARTED), true, std::nullopt},
        {"a file captured", C(Varnis::LString(u"/cap/a.dv"), 1234L, false), false, Expected{1206, 0, 0, 3, 2}},
        {"date went back", Error(3), true, std::nullopt},
        {"transport left play, material", Error(2), true, Expected{1208, 3, 0, 3, 2}},
        {"transport left play, nothing yet", Error(2), false, Expected{1207, 3, 0, 3, 2}},
        {"error 0", Error(0), false, Expected{1207, 0, 0, 3, 2}},
        {"error 1", Error(1), false, Expected{1207, 4, 0, 3, 2}},
        {"error 4", Error(4), false, Expected{1207, 5, 0, 3, 2}},
        {"error 5", Error(5), false, Expected{1207, 1, 0, 3, 2}},
        {"error 6", Error(6), false, Expected{1207, 2, 0, 3, 2}},
        {"error 7", Error(7), false, Expected{1207, 1, 0, 3, 2}},
        {"error 8", Error(8), false, Expected{1207, 1, 0, 3, 2}},
        {"an unlisted error", Error(9), false, Expected{1207, 1, 0, 3, 2}},
        {"capture complete, aborted", Kind(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE, C::CAPTURING_COMPLETE_ABORTED),
         false, Expected{1008, 0, 0, 1, 1}},
        {"capture complete, early", Kind(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE, C::CAPTURING_COMPLETE_EARLY),
         false, Expected{1205, 0, 0, 3, 2}},
        {"batch piece, aborted", Kind(Varnis::TAPEWELL_EVENT_BATCH_PIECE_CAPTURED, C::CAPTURING_COMPLETE_ABORTED), false,
         Expected{1008, 0, 0, 1, 1}},
        {"batch piece", Kind(Varnis::TAPEWELL_EVENT_BATCH_PIECE_CAPTURED, C::CAPTURING_COMPLETE_NORMAL), false,
         Expected{1205, 0, 0, 3, 2}},
        {"scan end", C(65000u, 6u, false), false, Expected{1106, 0, 0, 3, 2}},
        {"progress", C(150u, 100u), false, Expected{1204, 0, 99, 3, 2}},
        {"progress of nothing", C(5u, 0u), false, Expected{1204, 0, 0, 3, 2}},
        {"frames dropped", C(Varnis::TAPEWELL_EVENT_FRAMES_DROPPED), false, Expected{1209, 0, 0, 3, 2}},
    };
    FakeVideoDeviceManager device;
    for (const Case& c : cases) {
        StageView view;
        view.material = c.material;
        CaptureEventHandler handler(view);
        // 3 and 2 differ from the default of 1, so an event that carries the handler's task
        // position can be told from one that doesn't.
        handler.SetTaskCount(3);
        handler.SetTaskIndex(2);
        EventRecorder recorder;
        handler.AddObserver(&recorder);
        device.AddCapturingEventListener(&handler);
        device.Fire(c.event);
        // The event is delivered on the device's own thread. Without waiting for that thread the
        // recorder could be read before the event arrived, and a case expecting none would pass
        // for the wrong reason.
        device.thread.Drain();
        // The device outlives this pass of the loop and the handler doesn't, so the handler has to
        // be taken off before it is destroyed.
        device.RemoveCapturingEventListener(&handler);
        const std::vector<SeenEvent> seen = recorder.Events();
        Check(seen, c.want, c.name);
        // Covers the cases that want no event as well as a failed Check; the lines below index
        // seen[0].
        if (seen.empty()) continue;
        // The handler passes the event on within the notification, on the package's thread, with
        // no thread of its own in between.
        EXPECT_EQ(seen[0].thread, device.thread.Id()) << c.name;
        EXPECT_EQ(seen[0].capture, seen[0].id != 1008) << c.name;
        if (seen[0].id == 1206) {
            EXPECT_EQ(seen[0].text, u"/cap/a.dv");
            EXPECT_EQ(seen[0].date, 1234);
        }
        if (seen[0].id == 1106) {
            EXPECT_EQ(seen[0].recordTime, 65000u);
        }
    }
}

// Eight notifications leave four events. Ids() is one flat list, so the test fixes the number and
// order of the events, but a change in which word produces which event shows only if it alters
// that list.
TEST_F(QuickoraTranslate, DeviceNotificationsByTheirFirstWord)
{
    FakeVideoDeviceManager device;
    StageView view;
    CaptureEventHandler handler(view);
    EventRecorder recorder;
    handler.AddObserver(&recorder);
    device.AddObserver(&handler);
    for (std::int32_t kind : {0, 1, 2, 3, 4, 5, 9, -1}) device.NotifyDevice(kind);
    device.thread.Drain();
    EXPECT_EQ(recorder.Ids(), (std::vector<std::int32_t>{1103, 1104, 1020, 1020}));
}

TEST_F(QuickoraTranslate, MovieResultsBecomeCutEvents)
{
    struct Case {
        const char* name;
        // For command 14, value1 is the progress and value2 tells whether more conversions follow:
        // code 3 with value2 1 gives 1302, with value2 0 it gives 1303.
        std::int32_t command, code, value1, value2;
        std::vector<ErrorFile> files;
        bool batch;
        std::optional<Expected> want;
        std::u16string text;
        // Null means the log isn't looked at for this case, not that the handler has to stay
        // silent.
        const char* log; // the handler's line, or null
    };
    // An ended conversion moves the index before the event is made, but the log line still has the
    // old one: "ConvertEnd 1/3" goes with index 2. The file list counts only with result code 10;
    // code 1 with the same file gives nothing. A file with code 0 outranks another with 7, so the
    // two-file case reports error 6 and the path of the first. The short file in a batch comes out
    // with index 3, equal to the count, from a handler that started at 1.
    const Case cases[] = {
        {"conversion started", 14, 1, 40, 1, {}, false, Expected{1302, 0, 40, 3, 1}, u"", nullptr},
        {"conversion running", 14, 2, 50, 1, {}, false, Expected{1302, 0, 50, 3, 1}, u"", nullptr},
        {"one ended, more follow", 14, 3, 100, 1, {}, false, Expected{1302, 0, 100, 3, 2}, u"",
         "CaptureEventHandler::createEventFromCutlane ConvertEnd 1/3."},
        {"the last ended", 14, 3, 100, 0, {}, false, Expected{1303, 0, 100, 3, 2}, u"", nullptr},
        {"conversion error", 14, 5, 0, 0, {}, false, Expected{1305, 17, 0, 3, 1}, u"", nullptr},
        {"conversion aborted", 14, 4, 0, 0, {}, false, std::nullopt, u"", nullptr},
        {"disconnected", 14, 17, 0, 0, {}, false, std::nullopt, u"", nullptr},
        {"a cut made", 1, 0, 0, 0, {}, false, Expected{1250, 0, 0, 3, 1}, u"", nullptr},
        {"a cut made with converting", 2, 0, 0, 0, {}, false, std::nullopt, u"", nullptr},
        {"refused without files", 1, 10, 0, 0, {}, false, std::nullopt, u"", nullptr},
        {"another failure", 1, 1, 0, 0, {{u"/m/a.dv", 0}}, false, std::nullopt, u"", nullptr},
        {"file not found decides", 1, 10, 0, 0, {{u"/m/a.dv", 0}, {u"/m/b.dv", 7}}, false, Expected{1305, 6, 0, 3, 1},
         u"/m/a.dv", "CaptureEventHandler::createEventFromCutlane file not found /m/a.dv"},
        {"too short", 1, 10, 0, 0, {{u"/m/s.dv", 5}}, false, Expected{1250, 0, 0, 3, 1}, u"",
         "CaptureEventHandler::createEventFromCutlane Short Duration Error 1/3."},
        {"too short in a batch", 1, 10, 0, 0, {{u"/m/s.dv", 6}}, true, Expected{1303, 0, 0, 3, 3}, u"", nullptr},
        {"illegal aspect", 1, 10, 0, 0, {{u"/m/w.dv", 7}}, false, Expected{1306, 8, 0, 3, 1}, u"/m/w.dv",
         "CaptureEventHandler::createEventFromCutlane Illegal Aspect Error 1/3."},
        {"illegal video mode", 1, 10, 0, 0, {{u"/m/p.dv", 8}}, false, Expected{1305, 7, 0, 3, 1}, u"/m/p.dv",
         "CaptureEventHandler::createEventFromCutlane illegal video mode /m/p.dv"},
        {"too many cuts", 1, 10, 0, 0, {{u"/m/x.dv", 11}}, false, Expected{1306, 13, 0, 3, 1}, u"/m/x.dv",
         "CaptureEventHandler::createEventFromCutlane Too Manu Cuts Error 1/3."},
        {"another file error", 1, 10, 0, 0, {{u"/m/y.dv", 3}}, false, std::nullopt, u"", nullptr},
    };
    FakeCutlane movies;
    for (const Case& c : cases) {
        StageView view;
        view.batch = c.batch;
        CaptureEventHandler handler(view);
        // Only the count is set; the index stays at its start of 1, which is why most rows expect
        // 3 and 1.
        handler.SetTaskCount(3);
        EventRecorder recorder;
        handler.AddObserver(&recorder);
        movies.AddObserver(&handler);
        // Made anew before each notification, so the lines compared below belong to this case
        // alone.
        const LogRecorder log;
        movies.Notify(c.command, c.code, c.value1, c.value2, c.files);
        movies.thread.Drain();
        movies.RemoveObserver(&handler);
        const std::vector<SeenEvent> seen = recorder.Events();
        Check(seen, c.want, c.name);
        if (!seen.empty()) {
            EXPECT_EQ(seen[0].text, c.text) << c.name;
            EXPECT_EQ(seen[0].thread, movies.thread.Id()) << c.name;
        }
        const std::vector<std::string> lines = log.Lines("CaptureEventHandler");
        if (c.log != nullptr) {
            EXPECT_EQ(lines, std::vector<std::string>{c.log}) << c.name;
        }
    }
}

// The stage calls these operations itself, so no package thread takes part and the recorder can be
// read at once, without a drain. The order of the calls matters, as the expected list and the
// indices 4 and 5 below follow it.
TEST_F(QuickoraTranslate, StagePostingOperations)
{
    StageView view;
    CaptureEventHandler handler(view);
    EventRecorder recorder;
    handler.AddObserver(&recorder);
    const LogRecorder log;
    handler.PostEvent(1200);
    handler.PostCaptureFailedEvent();
    // From here on there is material. It turns the next capture failure into 1208, but
    // PostCaptureErrorEvent and PostShortageEvent still give 1207.
    view.material = true;
    handler.PostCaptureFailedEvent();
    handler.PostCaptureErrorEvent(15);
    Varnis::LHardDiskCapacityList shortages;
    // A single default entry is enough: the test checks only that the list travels with the event,
    // as a count of 1.
    shortages.AddHardDiskCapacity(Varnis::LHardDiskCapacity{});
    handler.PostShortageEvent(shortages);
    handler.PostRecordingTooLongEvent(777);
    handler.SendAbortedEvent();
    const std::vector<SeenEvent> seen = recorder.Events();
    std::vector<std::pair<std::int32_t, std::int32_t>> got;
    for (const SeenEvent& e : seen) got.emplace_back(e.id, e.error);
    EXPECT_EQ(got, (std::vector<std::pair<std::int32_t, std::int32_t>>{
                       {1200, 0}, {1207, 3}, {1208, 3}, {1207, 15}, {1207, 9}, {1208, 14}, {1008, 0}}));
    EXPECT_EQ(seen[4].shortages, 1u);
    EXPECT_EQ(seen[5].date, 777);
    EXPECT_EQ(log.Lines("EventHandler"),
              std::vector<std::string>{"EventHandler::SendAbortedEvent QUICKORA_ABORTED notified."});
}

// The translate handler's observers, each fed by its fake package; the
// events carry the observer's task index as it stood.
class QuickoraTranslateObservers : public QuickoraTranslate {
protected:
    void SetUp() override
    {
        // The base call sets the work folder; an override that left it out would run the observers
        // without one.
        QuickoraTranslate::SetUp();
        m_handler.AddObserver(&m_recorder);
    }
    // Returns the events since the test began as id, value, error, count, index, and checks on the
    // way that each is a translate event delivered on the given thread. Nothing is cleared, so a
    // second call would return the earlier events again.
    std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t>> Seen(
        std::thread::id thread)
    {
        std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t>> out;
        for (const SeenEvent& e : m_recorder.Events()) {
            EXPECT_TRUE(e.translate) << e.id;
            EXPECT_EQ(e.thread, thread) << e.id;
            out.emplace_back(e.id, e.value, e.error, e.count, e.index);
        }
        return out;
    }
    TranslateEventHandler m_handler;
    EventRecorder m_recorder;
};

using Row = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t>;
using Rows = std::vector<Row>;

// Here the handler counts the ends itself. Value2 is 1 in each notification, yet the third end of
// three becomes 2002, unlike in the capture handler, where value2 decides. Until then an end gives
// 2001 and raises the index: 1, 2, 3. The abort code 4 and command 1 leave no event.
TEST_F(QuickoraTranslateObservers, MovieConversionsCountToTheirEnd)
{
    FakeCutlane movies;
    m_handler.AttachCutlaneObserver(movies);
    m_handler.SetMovieTaskCount(3);
    for (auto [code, value] : {std::pair{1, 10}, {3, 100}, {2, 20}, {3, 100}, {3, 100}, {4, 0}})
        movies.Notify(14, code, value, 1);
    movies.Notify(1, 0);
    movies.thread.Drain();
    // {value, error, count, index}: the third end of three is the last.
    EXPECT_EQ(Seen(movies.thread.Id()),
              (Rows{{2001, 10, 0, 3, 1}, {2001, 100, 0, 3, 2}, {2001, 20, 0, 3, 2}, {2001, 100, 0, 3, 3},
                    {2002, 100, 0, 3, 3}}));

    TranslateEventHandler other;
    EventRecorder failures;
    other.AddObserver(&failures);
    // Detached before the second handler is attached, so the notifications below reach only that
    // one and its count starts from the beginning.
    m_handler.DetachCutlaneObserver(movies);
    other.AttachCutlaneObserver(movies);
    other.SetMovieTaskCount(4);
    movies.Notify(14, 3, 100, 1);
    // One of four has ended, so the index is 2 and the value is (2 - 1) * 100 / 4 = 25; the
    // progress of 0 in the notification isn't used. Code 17 yields 2003 with error 32 here, while
    // the capture handler ignores it.
    movies.Notify(14, 5, 0, 0);
    movies.Notify(14, 17, 0, 0);
    movies.thread.Drain();
    std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>> got;
    for (const SeenEvent& e : failures.Events()) got.emplace_back(e.id, e.value, e.error);
    // The error at the second of four: a quarter was done.
    EXPECT_EQ(got, (std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>>{
                       {2001, 100, 0}, {2003, 25, 17}, {2003, 25, 32}}));
    other.DetachCutlaneObserver(movies);
}

TEST_F(QuickoraTranslateObservers, ProducerResults)
{
    FakeAuthorly producer;
    m_handler.AttachAuthorlyObserver(producer);
    struct Case {
        // Current and total become index and count, in the opposite order from the rows: {22, 5,
        // 40, 2, 3} gives 2301 with count 3 and index 2. Only command 22 uses them; events of
        // commands 7 and 8 stay at 1 and 1. Four of the seventeen notifications, among them
        // command 5, leave no event.
        std::int32_t command, kind, progress, current, total;
    } cases[] = {
        {7, 0, 0, 0, 0},   {7, 3, 0, 0, 0},   {7, 1, 0, 0, 0},   {8, 10, 5, 0, 0},  {8, 11, 50, 0, 0},
        {8, 12, 100, 0, 0}, {8, 13, 60, 0, 0}, {8, 14, 70, 0, 0}, {8, 15, 80, 0, 0}, {8, 9, 0, 0, 0},
        {22, 4, 0, 1, 3},  {22, 5, 40, 2, 3}, {22, 6, 100, 3, 3}, {22, 7, 30, 2, 4}, {22, 8, 20, 1, 4},
        {22, 9, 0, 4, 5},  {5, 0, 0, 0, 0},
    };
    for (const Case& c : cases) producer.Notify(c.command, c.kind, c.progress, c.current, c.total);
    producer.thread.Drain();
    EXPECT_EQ(Seen(producer.thread.Id()),
              (Rows{{2400, 100, 0, 1, 1},
                    {2003, 100, 22, 1, 1},
                    {2200, 5, 0, 1, 1},
                    {2201, 50, 0, 1, 1},
                    {2202, 100, 0, 1, 1},
                    {2003, 60, 19, 1, 1},
                    {2003, 70, 2, 1, 1},
                    {1008, 80, 0, 1, 1},
                    {2300, 0, 0, 3, 1},
                    {2301, 40, 0, 3, 2},
                    {2302, 100, 0, 3, 3},
                    {2003, 30, 20, 4, 2},
                    {2003, 20, 2, 4, 1}}));
    m_handler.DetachAuthorlyObserver(producer);
}

TEST_F(QuickoraTranslateObservers, MultiplexerStepsOfAnImageAndAPreview)
{
    FakeAuthorly producer;
    m_handler.AttachOvenryObserver(producer);
    // Sets the count to 6. The step then decides the index; it isn't counted up by events.
    m_handler.PrepareImageBuildTasks();
    // The value is twice the step, so each event can be traced to its step. The values 4 and 28
    // don't appear in the rows: steps 2 and 14 give no event when they succeed.
    for (int step = 1; step <= 15; ++step) producer.NotifyMux(step, 0, step * 2);
    // The failure carries value 0, not the 40 passed in, and leaves the index at 6 although step 9
    // alone belongs to index 4. Step 2, silent on success, is reported as well when it fails.
    producer.NotifyMux(9, 3, 40); // a failure, whatever the step
    producer.NotifyMux(2, 7);
    producer.NotifyMux(11, 5); // stopped
    producer.thread.Drain();
    EXPECT_EQ(Seen(producer.thread.Id()),
              (Rows{{2500, 2, 0, 6, 1},  {2501, 6, 0, 6, 1},  {2502, 8, 0, 6, 1},  {2503, 10, 0, 6, 1},
                    {2504, 12, 0, 6, 2}, {2505, 14, 0, 6, 3}, {2506, 16, 0, 6, 4}, {2507, 18, 0, 6, 4},
                    {2508, 20, 0, 6, 4}, {2509, 22, 0, 6, 5}, {2510, 24, 0, 6, 5}, {2511, 26, 0, 6, 5},
                    {2512, 30, 0, 6, 6}, {2003, 0, 21, 6, 6}, {2003, 0, 21, 6, 6}, {1008, 0, 0, 6, 6}}));

    EventRecorder preview;
    TranslateEventHandler other;
    other.AddObserver(&preview);
    m_handler.DetachOvenryObserver(producer);
    other.AttachOvenryObserver(producer);
    // A preview counts as a single task, so its events carry 1 and 1. Three steps are sent and two
    // events come back.
    other.PreparePreviewBuildTasks();
    for (int step : {16, 17, 18}) producer.NotifyMux(step, 0, 100);
    producer.thread.Drain();
    std::vector<std::tuple<std::int32_t, std::uint32_t, std::uint32_t>> got;
    for (const SeenEvent& e : preview.Events()) got.emplace_back(e.id, e.count, e.index);
    EXPECT_EQ(got, (std::vector<std::tuple<std::int32_t, std::uint32_t, std::uint32_t>>{{2600, 1, 1}, {2601, 1, 1}}));
    other.DetachOvenryObserver(producer);
}

TEST_F(QuickoraTranslateObservers, StillEncodingResults)
{
    FakePhotarch stills;
    m_handler.AttachPhotarchObserver(stills);
    const LogRecorder log;
    // The value is ten times the state, which ties each row to its state: 30 is the stop (1008)
    // and 40 the error. State 5 leaves no event.
    for (int state = 0; state <= 5; ++state) stills.Notify(12, state, static_cast<std::uint32_t>(state * 10));
    // A command other than 12 is ignored, even with state 0, which would otherwise give 2100.
    stills.Notify(8, 0, 0);
    stills.thread.Drain();
    EXPECT_EQ(Seen(stills.thread.Id()), (Rows{{2100, 0, 0, 1, 1},
                                             {2101, 10, 0, 1, 1},
                                             {2102, 20, 0, 1, 1},
                                             {1008, 30, 0, 1, 1},
                                             {2003, 40, 18, 1, 1}}));
    EXPECT_EQ(log.Lines("PhotarchObserver"),
              (std::vector<std::string>{"PhotarchObserver::createEventFromPhotarch Convert End 1 / 1",
                                        "PhotarchObserver::createEventFromPhotarch Convert Error"}));
    m_handler.DetachPhotarchObserver(stills);
}

TEST_F(QuickoraTranslateObservers, HandlersOwnEvents)
{
    // Both publish calls deliver on the caller's thread, so Seen is given the test's own thread
    // and nothing has to be drained.
    m_handler.PublishMovieSourcesDone();
    m_handler.PublishWorkFolderFull();
    EXPECT_EQ(Seen(std::this_thread::get_id()), (Rows{{2002, 0, 0, 1, 1}, {2003, 0, 2, 1, 1}}));
}

// Package to manager: a fake producer's and a fake multiplexer's reports
// reach the manager's observers as results with the events' numbers, and
// only what is not progress reaches the state machine.
TEST_F(QuickoraTranslate, PackageReportsReachTheManagersObservers)
{
    // The two recorders are declared before the stage and so outlive it; its event thread may
    // report to them until the stage is gone.
    DispatchRecorder dispatch;
    ResultRecorder results;
    auto stage = std::make_unique<TestTopStage>();
    auto* state = new RecordingState(1, stage.get(), dispatch);
    stage->addMainState(state);
    stage->SetCurrentState(state);
    stage->AddObserver(&results);
    // Started last, once the state and the observer are in place, so the first event already finds
    // both.
    stage->StartEventThread();
    TranslateEventHandler translate;
    translate.AddObserver(stage->GetEventHandler());
    FakeAuthorly producer;
    translate.AttachAuthorlyObserver(producer);
    translate.AttachOvenryObserver(producer);
    translate.PrepareImageBuildTasks();
    producer.Notify(22, 5, 40, 2, 3);
    // Step 9 comes without the steps before it and still has index 4, as the index follows from
    // the step.
    producer.NotifyMux(9, 0, 50);
    producer.NotifyMux(10, 0, 100);
    producer.thread.Drain();
    // The drain covers only the producer's thread. The stage handles events on its own, so the
    // results have to be waited for separately.
    ASSERT_TRUE(results.WaitFor(3));
    std::vector<std::tuple<std::int32_t, std::int32_t, std::uint32_t, std::uint32_t>> got;
    for (const LQuickoraCommandResult& r : results.Results()) got.emplace_back(r.code, r.value, r.taskCount, r.taskIndex);
    EXPECT_EQ(got, (std::vector<std::tuple<std::int32_t, std::int32_t, std::uint32_t, std::uint32_t>>{
                       {24, 40, 3, 2}, {33, 50, 6, 4}, {34, 100, 6, 4}}));
    // Both lines belong to the one event 2508. 2301 and 2507 reached the observers as results 24
    // and 33 but were kept from the state.
    ASSERT_TRUE(dispatch.WaitFor(2));
    EXPECT_EQ(dispatch.Lines(), (std::vector<std::string>{"event 1 2508", "none 1 2508"}));
    translate.DetachAuthorlyObserver(producer);
    translate.DetachOvenryObserver(producer);
}

TEST(QuickoraTranslateTranslator, ProgressEventsStayOutOfTheStateMachine)
{
    // Static because a local class can't use the automatic variables of the function around it,
    // and the destructor below counts here.
    static std::atomic<int> deleted{0};
    class Counted : public EventQuickora {
    public:
        explicit Counted(std::int32_t eventId) : EventQuickora(eventId, 0) { }
        ~Counted() override { ++deleted; }
    };
    EventTranslator translator;
    EXPECT_EQ(translator.Translate(nullptr), nullptr);
    for (std::int32_t id : {1204, 1302, 2001, 2101, 2201, 2301, 2502, 2507, 2510, 3101, 3102}) {
        deleted = 0;
        // The translator takes over a progress event: it returns null and deletes the object,
        // exactly once. A caller mustn't touch the pointer after a null return.
        EXPECT_EQ(translator.Translate(new Counted(id)), nullptr) << id;
        EXPECT_EQ(deleted, 1) << id;
    }
    for (std::int32_t id : {2503, 1303, 2002, 2511, 1008, 3103}) {
        // On the stack on purpose: an event that passes comes back as the same pointer and stays
        // the caller's, so a delete in the translator would break here. Neighbouring numbers
        // differ, 2502 being held back and 2503 let through, so this isn't decided by range.
        Counted event(id);
        EXPECT_EQ(translator.Translate(&event), &event) << id;
    }
}
