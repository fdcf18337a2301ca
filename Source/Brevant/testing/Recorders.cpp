/*
 * Captures what the tested code sends out, so that a test thread can wait for it and compare it.
 * The recorders copy incoming data under a mutex and hand out copies, and those with a WaitFor
 * also wake its callers on arrival. The recording states and stages write their transitions as
 * text lines into a DispatchRecorder, in the order they happen. The rest reads back the
 * application's log and prepares the work folder settings, both through the process-wide LUnique
 * instance.
 */
#include "Recorders.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Utility/LFile.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"
#include "Utility/testing/SettingsTestSupport.h"

namespace BrevantTest {

void EventRecorder::update(SKObservable*, void* argument)
{
    auto* event = static_cast<Quickora::EventQuickora*>(argument);
    SeenEvent seen;
    seen.id = event->id;
    seen.value = event->value;
    seen.error = event->errorCode;
    seen.count = event->taskIndex.GetCount();
    seen.index = event->taskIndex.GetIndex();
    seen.translate = dynamic_cast<Quickora::EventTranslate*>(event) != nullptr;
    if (const auto* capture = dynamic_cast<Quickora::EventCapture*>(event)) {
        seen.capture = true;
        seen.text = capture->text.str();
        seen.date = capture->recordingDate;
        seen.recordTime = capture->recordTime;
        seen.shortages = capture->capacityList.GetListCount();
    }
    seen.thread = std::this_thread::get_id();
    // The recorder owns the event it is given, so no other observer may touch it after this.
    // Everything needed has been read above.
    delete event;
    std::lock_guard<std::mutex> hold(m_lock);
    m_events.push_back(seen);
    m_arrived.notify_all();
}

bool EventRecorder::WaitFor(std::size_t n, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> hold(m_lock);
    // Counts all events held, not new ones. After three events WaitFor(3) returns at once, and
    // waiting for two more takes WaitFor(5).
    return m_arrived.wait_for(hold, limit, [&] { return m_events.size() >= n; });
}

std::vector<SeenEvent> EventRecorder::Events()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_events;
}

std::vector<std::int32_t> EventRecorder::Ids()
{
    std::vector<std::int32_t> ids;
    // Works on the copy from Events, which takes m_lock itself; holding that lock here would
    // deadlock.
    for (const SeenEvent& e : Events()) ids.push_back(e.id);
    return ids;
}

// ---------------------------------------------------------------------------

void ResultRecorder::update(SKObservable*, void* argument)
{
    // The sender keeps this object, so matching results are copied and nothing is deleted, unlike
    // in EventRecorder. Other result types are ignored.
    auto* base = static_cast<Varnis::LCommandResult*>(argument);
    std::lock_guard<std::mutex> hold(m_lock);
    if (const auto* result = dynamic_cast<LQuickoraCommandResult*>(base)) m_results.push_back(*result);
    if (const auto* status = dynamic_cast<Quickora::LQuickoraStatus*>(base)) m_statuses.push_back(*status);
    m_arrived.notify_all();
}

bool ResultRecorder::WaitFor(std::size_t n, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> hold(m_lock);
    // Statuses wake this wait but do not count towards n.
    return m_arrived.wait_for(hold, limit, [&] { return m_results.size() >= n; });
}

std::vector<LQuickoraCommandResult> ResultRecorder::Results()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_results;
}

std::vector<Quickora::LQuickoraStatus> ResultRecorder::Statuses()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_statuses;
}

// ---------------------------------------------------------------------------

int RecordingLiaisor::SendStatus(int code, int value1, int value2, int value3, bool flag, int timeoutMs)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // The timeout is only recorded; the call answers immediately.
    m_sent.push_back({code, value1, value2, value3, flag, timeoutMs});
    return m_answer;
}

std::vector<RecordingLiaisor::Sent> RecordingLiaisor::SentRecords()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sent;
}

void RecordingLiaisor::Answer(int result)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_answer = result;
}

// ---------------------------------------------------------------------------

void DispatchRecorder::Record(const std::string& line)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_lines.push_back(line);
    // A set, so a size of 1 shows that all lines came from one thread.
    m_threads.insert(std::this_thread::get_id());
    m_arrived.notify_all();
}

std::vector<std::string> DispatchRecorder::Lines()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lines;
}

std::set<std::thread::id> DispatchRecorder::Threads()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_threads;
}

bool DispatchRecorder::WaitFor(std::size_t n, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> hold(m_lock);
    return m_arrived.wait_for(hold, limit, [&] { return m_lines.size() >= n; });
}

// ---------------------------------------------------------------------------

std::string RecordingState::EventText(Quickora::LStage& stage) const
{
    const Quickora::LEvent* event = stage.GetCurrentEvent();
    return event != nullptr ? std::to_string(event->id) : std::string("none");
}

void RecordingState::OnEnter(Quickora::LStage& stage)
{
    m_recorder.Record("enter " + std::to_string(GetId()) + " <- " + EventText(stage));
    // Posted after the line is recorded, so "enter" precedes anything these events cause.
    for (std::int32_t id : postOnEnter) PostEvent(new Quickora::EventQuickora(id, 0));
}

void RecordingState::OnExit(Quickora::LStage& stage)
{
    m_recorder.Record("exit " + std::to_string(GetId()) + " <- " + EventText(stage));
}

void RecordingState::OnEvent(Quickora::LStage& stage)
{
    // Recorded before the throw below, so the failing event still leaves a line. State 3 with
    // event 7 gives "event 3 7".
    m_recorder.Record("event " + std::to_string(GetId()) + " " + EventText(stage));
    if (stage.GetCurrentEvent() != nullptr && stage.GetCurrentEvent()->id == throwOn)
        throw Varnis::IllegalStateException("RecordingState::OnEvent");
    BaseVarnisState::OnEvent(stage);
}

void RecordingState::OnNoTransition(Quickora::LStage& stage)
{
    m_recorder.Record("none " + std::to_string(GetId()) + " " + EventText(stage));
}

RecordingSubStage::RecordingSubStage(Quickora::BaseVarnisState* owner, Quickora::EventHandler* handler)
    : StageBaseVarnis(owner)
{
    if (handler != nullptr) SetEventHandler(handler);
}

void RecordingSubStage::Begin()
{
    // firstState is read here rather than in the constructor, so a test can set it after
    // construction.
    Start(GetState(firstState));
}

// ---------------------------------------------------------------------------

TestTopStage::TestTopStage(Varnis::ILLiaisor* link, Quickora::EventTranslator* translator)
{
    SetEventHandler(new Quickora::VarnisProgressEventHandler(this, link, translator));
}

bool TestTopStage::RetryTranslation()
{
    // Refused questions count too: with retries at 2, three calls give true, true, false and leave
    // retryQuestions at 3.
    ++retryQuestions;
    if (retries <= 0) return false;
    --retries;
    return true;
}

Quickora::VarnisProgressEventHandler& TestTopStage::Progress()
{
    // The unchecked cast relies on the handler installed by the constructor; a handler of another
    // type must not replace it.
    return *static_cast<Quickora::VarnisProgressEventHandler*>(GetEventHandler());
}

// ---------------------------------------------------------------------------

namespace {

std::string LogPath()
{
    const Varnis::LFile* log = Varnis::LUnique::GetInstance()->GetLogFile();
    return log != nullptr ? Varnis::Utf16ToUtf8(log->GetPathName().str()) : std::string();
}

} // namespace

LogRecorder::LogRecorder() : m_path(LogPath())
{
    std::error_code ec;
    m_mark = m_path.empty() ? 0 : std::filesystem::file_size(m_path, ec);
    // A log that does not exist yet makes file_size fail with a huge value, so reading then starts
    // at 0.
    if (ec) m_mark = 0;
}

std::vector<std::string> LogRecorder::Lines() const
{
    std::vector<std::string> lines;
    if (m_path.empty()) return lines;
    std::ifstream in(m_path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(m_mark));
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string units;
    // Joins two bytes, low one first: 41 00 becomes 0x0041, "A". The unsigned casts prevent sign
    // extension, and an odd last byte is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              static_cast<unsigned char>(bytes[i + 1]) << 8));
    const std::string text = Varnis::Utf16ToUtf8(units);
    // "%10lu: %08X: " precedes each message.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        // The prefix takes 10 + 2 + 8 + 2 = 22 characters. Shorter lines are kept whole.
        lines.push_back(line.size() >= 22 ? line.substr(22) : line);
        at = end + 2;
    }
    return lines;
}

std::vector<std::string> LogRecorder::Lines(const std::string& prefix) const
{
    std::vector<std::string> matching;
    // Searching backwards from position 0 can match only at the start of the message.
    for (const std::string& line : Lines())
        if (line.rfind(prefix, 0) == 0) matching.push_back(line);
    return matching;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is checked before the deadline, so it is tried at least once even with a limit
    // of zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void UseWorkFolder(const std::string& path)
{
    // Changes the process-wide instance, so the folder stays in effect for later tests.
    Varnis::LUnique::GetInstance()->SetWorkFolder(Varnis::LFolder(Varnis::LString(Varnis::Utf8ToUtf16(path))));
}

bool StoreWorkFolderWithoutDvdImageFolder(const std::string& root)
{
    const std::string work = root + "/work";
    std::filesystem::create_directories(work);
    const Discaro::Registry::Store user(Discaro::Registry::Hive::CurrentUser);
    // Stores first, then checks that no DVD image folder is set. This does not clear one, so an
    // existing setting makes the result false.
    return SettingsTest::PutText(user, u"Software\\Tervane\\Discaro\\1.3", u"WorkFolder", Varnis::Utf8ToUtf16(work)) &&
        Varnis::LUnique::GetInstance()->GetDvdImageFolder().GetPath().IsEmpty();
}

} // namespace BrevantTest
