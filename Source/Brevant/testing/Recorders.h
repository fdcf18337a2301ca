#pragma once
// What the tests of the automatic-mode manager watch: the events a handler
// publishes, the results the manager's observers get, the status records
// the tray program is sent, the states' callbacks on the event thread and
// the lines of the application log.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Liaisor/ILLiaisor.h"
#include "Pfsrc/SKObservable.h"
#include "Brevant/ProgressReporting.h"
#include "Brevant/QuickoraResults.h"
#include "Brevant/StageBase.h"
#include "Stylestead/ILDvdThemeManager.h"

namespace BrevantTest {

using namespace std::chrono_literals;

// What one published event carried.
struct SeenEvent {
    std::int32_t id = 0;
    std::int32_t value = 0;
    std::int32_t error = 0;
    std::uint32_t count = 0;
    std::uint32_t index = 0;
    std::u16string text;
    std::int64_t date = 0;
    std::uint32_t recordTime = 0;
    unsigned shortages = 0;
    bool translate = false; // an EventTranslate
    bool capture = false; // an EventCapture
    std::thread::id thread;
};

// A theme manager with no categories that keeps a content title; tests
// override what their stage asks of it.
class BlankThemes : public Varnis::ILDvdThemeManager {
public:
    void Clear() override { }
    void Release() override { }
    const Varnis::LStringArray& GetThemeCategoryNameList() const override { return m_names; }
    Varnis::ILThemeCategory* GetThemeCategory(unsigned) override { return nullptr; }
    Varnis::ILThemeCategory* GetThemeCategory(unsigned) const override { return nullptr; }
    bool SetActiveThemeCategoryIndex(unsigned) override { return false; }
    unsigned GetActiveThemeCategoryIndex() const override { return 0; }
    bool GenerateMenu(const Varnis::LString&) override { return false; }
    void SetContentTitle(const Varnis::LString& title) override { m_title = title; }
    const Varnis::LString& GetContentTitle() const override { return m_title; }
    bool IsModified() const override { return false; }
    void ClearModified() override { }

private:
    Varnis::LStringArray m_names;
    Varnis::LString m_title;
};

// Takes over and records every event a handler publishes.
class EventRecorder : public SKObserver {
public:
    void update(SKObservable* source, void* argument) override;
    // False when fewer than n arrived in time.
    bool WaitFor(std::size_t n, std::chrono::milliseconds limit = 10s);
    std::vector<SeenEvent> Events();
    std::vector<std::int32_t> Ids();

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<SeenEvent> m_events;
};

// Copies the manager's command results and counts its status records.
class ResultRecorder : public SKObserver {
public:
    void update(SKObservable* source, void* argument) override;
    bool WaitFor(std::size_t n, std::chrono::milliseconds limit = 10s);
    std::vector<LQuickoraCommandResult> Results();
    std::vector<Quickora::LQuickoraStatus> Statuses();

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<LQuickoraCommandResult> m_results;
    std::vector<Quickora::LQuickoraStatus> m_statuses;
};

// The camcorder link: records each status record and answers as told.
class RecordingLiaisor : public Varnis::ILLiaisor {
public:
    struct Sent {
        int code, value1, value2, value3;
        bool flag;
        int timeoutMs;
        bool operator==(const Sent&) const = default;
    };
    int SendStatus(int code, int value1, int value2, int value3, bool flag, int timeoutMs) override;
    // The rest of the link is not used by the manager's reporting.
    void Release() override { }
    void AddObserver(SKObserver*) override { }
    void RemoveObserver(SKObserver*) override { }
    int Open() override { return 0; }
    void Close() override { }
    void SendStart(int) override { }
    void SendEnd(int) override { }
    int SendCode(int, int) override { return 0; }
    int SendReply(int, int) override { return 0; }
    std::vector<Sent> SentRecords();
    void Answer(int result);

private:
    std::mutex m_lock;
    std::vector<Sent> m_sent;
    int m_answer = 0;
};

// States' callbacks as they happen: "enter 2 <- 1003", "exit 1", "event 1
// 1003", "none 1 1003" (no transition), each with the thread it ran on.
class DispatchRecorder {
public:
    void Record(const std::string& line);
    std::vector<std::string> Lines();
    std::set<std::thread::id> Threads();
    bool WaitFor(std::size_t n, std::chrono::milliseconds limit = 10s);

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<std::string> m_lines;
    std::set<std::thread::id> m_threads;
};

// A state that records its callbacks; on entry it may post follow-up
// events, and on one event id it may throw.
class RecordingState : public Quickora::BaseVarnisState {
public:
    RecordingState(std::int32_t stateId, Quickora::StageBaseVarnis* stage, DispatchRecorder& recorder)
        : BaseVarnisState(stateId, stage), m_recorder(recorder)
    {
    }
    void OnEnter(Quickora::LStage& stage) override;
    void OnExit(Quickora::LStage& stage) override;
    void OnEvent(Quickora::LStage& stage) override;
    void OnNoTransition(Quickora::LStage& stage) override;

    // Events this state posts each time it is entered.
    std::vector<std::int32_t> postOnEnter;
    std::int32_t throwOn = -1;
    // Gives this state a sub-stage (taken over).
    void Nest(Quickora::StageBaseVarnis* subStage) { SetSubStage(subStage); }

private:
    std::string EventText(Quickora::LStage& stage) const;
    DispatchRecorder& m_recorder;
};

// A nested stage of recording states; Begin enters its first state.
class RecordingSubStage : public Quickora::StageBaseVarnis {
public:
    RecordingSubStage(Quickora::BaseVarnisState* owner, Quickora::EventHandler* handler = nullptr);
    void Begin() override;
    std::int32_t firstState = -1;
};

// A top stage with the progress handler; RetryTranslation answers true the
// given number of times.
class TestTopStage : public Quickora::StageTopMainBase {
public:
    explicit TestTopStage(Varnis::ILLiaisor* link = nullptr, Quickora::EventTranslator* translator = nullptr);
    bool RetryTranslation() override;
    Quickora::VarnisProgressEventHandler& Progress();
    int retries = 0;
    int retryQuestions = 0;
};

// The application log's lines written since construction, each without its
// tick and thread columns.
class LogRecorder {
public:
    LogRecorder();
    std::vector<std::string> Lines() const;
    // The lines that begin with the prefix.
    std::vector<std::string> Lines(const std::string& prefix) const;

private:
    std::string m_path;
    std::uintmax_t m_mark = 0;
};

// Polls every 2 ms until done answers true; false when the limit passes.
// A loaded machine (a whole run at full parallelism) can be slow to get there.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s);

// Points the settings' work folder (and with it the DVD image folder) at a
// folder of the test's own.
void UseWorkFolder(const std::string& path);

// In a fresh process: stores a work folder under the hives' root and no DVD
// image folder, and answers whether the program then sees none.
bool StoreWorkFolderWithoutDvdImageFolder(const std::string& root);

} // namespace BrevantTest
