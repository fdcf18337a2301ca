/*
 * Turns each event that reaches a top stage's handler into up to three messages. The handler's
 * update first deals with two special failures, then NotifyProgress sends a progress status over
 * the link and publishes a command result to the observers, and last the translator's event, if
 * there is one, is posted to the stage. Constant tables map event ids to result codes and to steps
 * with a percent range. The last status the link accepted is shared by the whole process and
 * decides whether the next one is worth sending.
 */
#include "ProgressReporting.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "EventTranslator.h"
#include "Liaisor/ILLiaisor.h"
#include "StageBase.h"

namespace Quickora {

namespace {

struct CodeEntry {
    std::int32_t eventId;
    std::int32_t code;
};

// Event ids of the events the GUI programs know, and their result codes.
// 2510 has none (code 36 is never produced); nothing makes a 2000.
constexpr CodeEntry kResultCodes[] = {
    {1008, 1},  {1105, 2},  {1106, 3},  {1203, 4},  {1204, 5},  {1205, 6},  {1207, 7},  {1208, 8},
    {1301, 9},  {1302, 10}, {1304, 11}, {1305, 12}, {1306, 12}, {2000, 13}, {2001, 14}, {2002, 15},
    {2003, 16}, {2100, 17}, {2101, 18}, {2102, 19}, {2200, 20}, {2201, 21}, {2202, 22}, {2300, 23},
    {2301, 24}, {2302, 25}, {2500, 26}, {2501, 27}, {2502, 28}, {2503, 29}, {2504, 30}, {2505, 31},
    {2506, 32}, {2507, 33}, {2508, 34}, {2509, 35}, {2511, 37}, {2512, 38}, {2600, 39}, {2601, 40},
    {1054, 41}, {3000, 42}, {3001, 43}, {3100, 44}, {3101, 45}, {3102, 46}, {3103, 47}, {3104, 48},
    {3500, 49}, {3501, 50}, {3502, 51}, {1050, 52}, {1051, 53}, {1052, 54}, {1053, 55}, {1055, 56},
};

// Event error codes 0 to 32 and the result's error codes; any other gives 1
// (result error 3 is never produced).
constexpr std::array<std::int32_t, 33> kErrorCodes = {0,  1,  2,  4,  5,  6,  13, 14, 16, 7,  8,
                                                      9,  10, 17, 11, 12, 18, 15, 19, 20, 22, 21,
                                                      23, 24, 25, 26, 27, 28, 31, 29, 30, 32, 33};

// One event's place in its table: the step it belongs to and the percent range its value is spread
// over. The flag is handed to the link as it stands.
struct StepEntry {
    std::int32_t eventId;
    std::uint8_t phase, low, high;
    bool flag;
};

// Lies above every percentage, so in Send the end of a step counts as a rise even after 100, while
// a second end of the same step is dropped.
constexpr std::uint8_t END = 255;

constexpr StepEntry kCaptureSteps[] = {
    {1100, 1, 0, 0, true},     {1101, 1, 0, 0, true},     {1105, 2, 0, 0, true},     {1106, 2, END, END, true},
    {1200, 3, 0, 0, true},     {1201, 3, 0, 0, true},     {1202, 3, 0, 0, true},     {1203, 3, 0, 0, true},
    {1204, 3, 0, 100, true},   {1205, 3, END, END, true}, {1301, 4, 0, 0, true},     {1302, 4, 0, 100, true},
    {1303, 4, 100, 100, true}, {1304, 4, END, END, true},
};
constexpr StepEntry kTranslateSteps[] = {
    {2000, 1, 0, 0, true},     {2001, 1, 0, 100, true},   {2002, 1, END, END, true}, {2100, 2, 0, 0, true},
    {2101, 2, 0, 100, true},   {2102, 2, END, END, true}, {2200, 3, 0, 0, true},     {2201, 3, 0, 100, true},
    {2202, 3, END, END, true}, {2300, 4, 0, 0, true},     {2301, 4, 0, 100, true},   {2302, 4, 100, 100, true},
    {2400, 4, END, END, true}, {2500, 5, 0, 0, false},    {2501, 5, 0, 0, true},     {2502, 5, 0, 100, true},
    {2503, 5, END, END, true}, {2504, 6, 0, 0, true},     {2505, 6, END, END, true}, {2506, 7, 0, 0, true},
    {2507, 7, 0, 100, true},   {2508, 7, END, END, true}, {2509, 8, 0, 0, true},     {2510, 8, 0, 100, true},
    {2511, 8, 100, 100, true}, {2512, 8, END, END, true},
};
// 3101 both moves and ends its step: for the last task its value gives 0 to 99, and a value of 100
// gives END.
constexpr StepEntry kWriteSteps[] = {
    {3000, 1, 0, 0, true},
    {3001, 1, END, END, true},
    {3100, 2, 0, 0, true},
    {3101, 2, 0, END, true},
};
constexpr StepEntry kDoneSteps[] = {
    {3102, 1, 0, 100, false},
    {3103, 2, 0, 0, true},
};

struct StepTable {
    std::int32_t statusCode; // 0: the entries carry their own
    const StepEntry* begin;
    const StepEntry* end;
};

constexpr StepTable kStepTables[] = {
    {4, std::begin(kCaptureSteps), std::end(kCaptureSteps)},
    {5, std::begin(kTranslateSteps), std::end(kTranslateSteps)},
    {6, std::begin(kWriteSteps), std::end(kWriteSteps)},
    {0, std::begin(kDoneSteps), std::end(kDoneSteps)},
};

// The disc-done table's two entries have status codes of their own.
std::int32_t DoneStatusCode(std::int32_t eventId)
{
    // Called only for ids found in kDoneSteps, so the 8 belongs to 3103.
    return eventId == 3102 ? 7 : 8;
}

// Changed only by a status the link accepted; never reset.
std::mutex g_lastSentLock;
// Phase 0 stands in no table, so the first status of the process differs in phase and goes out
// even at 0 percent.
ProgressEventSender::Status g_lastSent{4, 1, 0, 0, true};

} // namespace

// ---------------------------------------------------------------------------

bool ProgressEventSender::Lookup(std::int32_t eventId, Entry& entry, std::int32_t* steps)
{
    // The entry and steps are written only on a hit; when no table holds the id both stay as the
    // caller passed them.
    for (const StepTable& table : kStepTables) {
        const StepEntry* found =
            std::find_if(table.begin, table.end, [eventId](const StepEntry& e) { return e.eventId == eventId; });
        if (found == table.end) continue;
        entry.statusCode = table.statusCode != 0 ? table.statusCode : DoneStatusCode(eventId);
        entry.phase = found->phase;
        entry.low = found->low;
        entry.high = found->high;
        entry.flag = found->flag;
        // Counts steps by phase, not by entries: the capture table has 14 entries, but its highest
        // id, 1304, has phase 4, so steps is 4.
        if (steps != nullptr) {
            // The phase of the entry with the highest event id.
            const StepEntry* last = std::max_element(
                table.begin, table.end, [](const StepEntry& a, const StepEntry& b) { return a.eventId < b.eventId; });
            *steps = last->phase;
        }
        return true;
    }
    return false;
}

std::uint8_t ProgressEventSender::Percent(const EventQuickora& event, const Entry& entry)
{
    // An index of 0 counts as the first item, so that nothing divides by 0.
    const std::uint32_t index = std::max(event.taskIndex.GetIndex(), 1u);
    // A count below the index is raised to it, so the index never lies past the end: index 3 of 2
    // is taken as 3 of 3, the last task.
    const std::uint32_t n = std::max(event.taskIndex.GetCount(), index);
    const std::uint32_t v = std::min(static_cast<std::uint32_t>(event.value), 100u);
    // Only the last task may end the step. An end event of an earlier task falls through and gives
    // 100 instead.
    if (index == n) {
        if (entry.low == END) return END;
        if (entry.high == END && v == 100) return END;
    }
    // Spreads the value over all tasks, each with an equal share: value 50 in task 2 of 4 gives
    // (50 + 100) / 4 = 37, which a range of 0 to 100 leaves at 37.
    const std::uint32_t overall = (v + 100u * (index - 1)) / n;
    if (entry.low == END) return 100;
    // An upper bound of END becomes 100 here, and low is held at or below high so that the
    // unsigned difference cannot wrap.
    const std::uint32_t high = std::min<std::uint32_t>(entry.high, 100u);
    const std::uint32_t low = std::min<std::uint32_t>(entry.low, high);
    const std::uint32_t r = low + (high - low) * overall / 100u;
    return static_cast<std::uint8_t>(std::min(r, 100u));
}

bool ProgressEventSender::Send(Varnis::ILLiaisor& link, const EventQuickora& event)
{
    Entry entry;
    std::int32_t steps = 0;
    if (!Lookup(event.id, entry, &steps)) return false;
    const Status status{entry.statusCode, steps, entry.phase, Percent(event, entry), entry.flag};
    // The comparison, the send and the record of what was sent are one step:
    // two threads' reports of one step never pass each other.
    std::lock_guard<std::mutex> hold(g_lastSentLock);
    // With 37 sent last for this phase, 42 is held back, 47 goes out, and so does 100 from any
    // lower value. Another phase number skips both tests, so a new step may start again at 0.
    if (status.phase == g_lastSent.phase) {
        if (status.percent <= g_lastSent.percent) return false;
        if (status.percent < 100 && status.percent - g_lastSent.percent < 10) return false;
    }
    // A refused status is not recorded, so the next event is still measured against the last one
    // the link accepted.
    if (link.SendStatus(status.statusCode, status.steps, status.phase, status.percent, status.flag, 500) != 0)
        return false;
    g_lastSent = status;
    return true;
}

ProgressEventSender::Status ProgressEventSender::LastSent()
{
    std::lock_guard<std::mutex> hold(g_lastSentLock);
    return g_lastSent;
}

// ---------------------------------------------------------------------------

VarnisProgressEventHandler::VarnisProgressEventHandler(StageTopMainBase* stage, Varnis::ILLiaisor* link,
                                                       EventTranslator* translator)
    : m_stage(stage), m_translator(translator != nullptr ? translator : new EventTranslator), m_link(link)
{
}

VarnisProgressEventHandler::~VarnisProgressEventHandler()
{
    delete m_translator;
}

std::int32_t VarnisProgressEventHandler::ResultCodeOf(std::int32_t eventId)
{
    // Several events may share a code, as 1305 and 1306 share 12, so a code does not lead back to
    // one event. No entry uses 0, which leaves it free to mean none.
    for (const CodeEntry& e : kResultCodes)
        if (e.eventId == eventId) return e.code;
    return 0;
}

std::int32_t VarnisProgressEventHandler::ErrorCodeOf(std::int32_t eventError)
{
    // Checked before the cast to an unsigned index: -1 and 33 both give 1, while 17 is looked up
    // and gives 15.
    if (eventError < 0 || eventError >= static_cast<std::int32_t>(kErrorCodes.size())) return 1;
    return kErrorCodes[static_cast<std::size_t>(eventError)];
}

void VarnisProgressEventHandler::update(SKObservable*, void* argument)
{
    auto* event = static_cast<EventQuickora*>(argument);
    if (event == nullptr) return;
    if (event->id == 1207 && event->errorCode == 9) {
        if (const auto* capture = dynamic_cast<const EventCapture*>(event)) {
            std::lock_guard<std::recursive_mutex> hold(m_resultLock);
            // Stored before NotifyProgress publishes m_result, so that the observers find the
            // shortages in the result of this same event.
            m_result.capacityList = capture->capacityList;
        }
    }
    // If the stage declines the retry, or there is no stage, the event goes on below as an
    // ordinary failure.
    if (event->id == 2003 && event->errorCode == 21 && m_stage != nullptr && m_stage->RetryTranslation()) {
        // Retried: reported to nobody.
        delete event;
        return;
    }
    // Comes before the translation because the event is handed to the translator next and is not
    // touched here afterwards.
    NotifyProgress(*event);
    LEvent* posted = m_translator->Translate(event);
    if (posted == nullptr) return;
    if (m_stage != nullptr)
        m_stage->Post(posted);
    else
        delete posted;
}

void VarnisProgressEventHandler::NotifyProgress(const EventQuickora& event)
{
    const std::int32_t code = ResultCodeOf(event.id);
    // An event without a result code stops here, even one the step tables hold, such as 1100:
    // neither the link nor the observers hear of it.
    if (code == 0) return;
    if (m_link != nullptr) ProgressEventSender::Send(*m_link, event);
    std::lock_guard<std::recursive_mutex> hold(m_resultLock);
    m_result.code = code;
    m_result.errorCode = ErrorCodeOf(event.errorCode);
    m_result.value = event.value;
    m_result.taskCount = event.taskIndex.GetCount();
    m_result.taskIndex = event.taskIndex.GetIndex();
    // Observers get the address of the one m_result, which the next event overwrites. The cast
    // gives them the same base type that PublishStatus passes.
    Observable().Publish(static_cast<Varnis::LCommandResult*>(&m_result));
}

void VarnisProgressEventHandler::PublishStatus(LQuickoraStatus& status)
{
    // The lock NotifyProgress uses, so a status and a result from two threads go out one after the
    // other. It is recursive, so a call from within a notification on the same thread does not
    // block.
    std::lock_guard<std::recursive_mutex> hold(m_resultLock);
    Observable().Publish(static_cast<Varnis::LCommandResult*>(&status));
}

} // namespace Quickora
