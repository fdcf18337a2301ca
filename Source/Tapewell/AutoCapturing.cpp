/*
 * Runs one unattended tape capture on a detached thread: rewind if asked, capture until no stream
 * comes for long enough, wait for open files, then report how it ended. The observer, called from
 * other threads, turns deck codes, timer ticks and capture events into Win32 events and a stored
 * error, and the run thread sleeps on those events. The abort event also serves errors and the
 * time limit; m_aborted alone marks a requested abort. The object must be owned by a shared_ptr
 * before Start, and the observer is detached before the end is reported.
 */
#include "AutoCapturing.h"

#include <thread>

#include "CapturingHost.h"
#include "Com/Com.h"
#include "TapewellSettings.h"
#include "TapewellThread.h"
#include "TapewellWaitableTimer.h"
#include "VideoDeviceController.h"

using Varnis::LCapturingEvent;

namespace {

constexpr DWORD kPlayTimeoutMs = 10000;
constexpr DWORD kStopTimeoutMs = 10000;
constexpr DWORD kRewindStartTimeoutMs = 3000;
constexpr DWORD kAbortStopTimeoutMs = 2000;
constexpr DWORD kFileWaitMs = 1000;
// Ten waits of 1000 ms bound the wait for unfinished files to about ten seconds.
constexpr int kFileWaits = 10;
constexpr std::uint32_t kProgressMarginMs = 10000;

} // namespace

// ---------------------------------------------------------------- observer

AutoCapturingObserver::AutoCapturingObserver(CapturingHost& manager, int is625, AutoCapturingEvents& events)
    : m_maxRecordingMs(Tapewell::MaxRecordingMinutes() * 60000u),
      m_progressTotal(0),
      m_manager(manager),
      m_events(events),
      m_is625(is625)
{
    // With no recorded duration the total stays 0, and then there is no timer, no progress and no
    // time limit. Otherwise, for example, 60000 ms with the deck not playing gives 60000 + 2 +
    // 10000 = 70002.
    const std::uint32_t recorded = manager.RecordedDuration();
    if (recorded != 0)
        m_progressTotal = recorded + (manager.GetTransportState() != kStatePlay ? 2u : 0u) + kProgressMarginMs;
}

// The event is set last, so the run thread wakes after the capture and the deck have been told to
// stop.
void AutoCapturingObserver::StopCapturing()
{
    m_manager.StopCapture();
    m_manager.Stop();
    SetEvent(m_events.abort.m_hEvent);
}

// With keepFirst an error that is already stored wins, and nothing is stopped again. Without it
// the new error replaces the old one: a removed device overrides an earlier button press, but not
// the other way round.
void AutoCapturingObserver::EndWith(std::int32_t error, bool keepFirst)
{
    std::int32_t none = kNoError;
    if (keepFirst) {
        if (!m_error.compare_exchange_strong(none, error)) return;
    } else {
        m_error = error;
    }
    StopCapturing();
}

namespace {

// Counts a delivery for the time it runs.
struct Delivery {
    explicit Delivery(std::atomic<int>& count) : m_count(count) { ++m_count; }
    ~Delivery() { --m_count; }
    std::atomic<int>& m_count;
};

} // namespace

// The flag is set before the count is read, while a delivery raises the count before it reads the
// flag, so one of the two sides sees the other. Calling this from inside a delivery would wait for
// itself forever.
void AutoCapturingObserver::Close()
{
    m_closed = true;
    // A list hands out its observers before it calls them, so a delivery
    // may have begun before the removal; it is short.
    while (m_delivering.load() != 0) std::this_thread::yield();
}

void AutoCapturingObserver::update(SKObservable* source, void* argument)
{
    Delivery delivery(m_delivering);
    if (!argument || m_closed) return;
    // The source decides what the argument points to: elapsed milliseconds from the timer, a
    // device code otherwise. The null check keeps a call without a source from matching while no
    // timer is set.
    if (source && source == m_timer.load())
        OnTick(*static_cast<std::uint32_t*>(argument));
    else
        OnCode(*static_cast<std::int32_t*>(argument));
}

void AutoCapturingObserver::OnCode(std::int32_t code)
{
    switch (code) {
    case 1: EndWith(Varnis::TAPEWELL_ERROR_DEVICE_REMOVED, false); break;
    case 2: {
        const int state = m_manager.GetTransportState();
        if (state == kStateStop) {
            SetEvent(m_events.deckStopped.m_hEvent);
        } else {
            // The event follows the deck's present state, so a stop from before playback does not
            // end the capture later.
            ResetEvent(m_events.deckStopped.m_hEvent);
            if (state != kStatePlay && state != kStateRewind && state != kStateUnknown) {
                // Someone pressed a button on the deck: one error, once.
                EndWith(Varnis::TAPEWELL_ERROR_TRANSPORT_LEFT_PLAY, true);
                return;
            }
        }
        SetEvent(m_events.stateChanged.m_hEvent);
        break;
    }
    case 5: SetEvent(m_events.streamStarted.m_hEvent); break;
    case 6: SetEvent(m_events.streamStopped.m_hEvent); break;
    case 7:
    case 8:
        // With is625 set, code 7 makes both sides true and ends the run, while code 8 gives false
        // against true and passes. With is625 at 0 it is the reverse.
        if ((code == 7) == (m_is625 != 0)) EndWith(Varnis::TAPEWELL_ERROR_OTHER_VIDEO_SYSTEM, false);
        break;
    default: break;
    }
}

void AutoCapturingObserver::OnTick(std::uint32_t elapsedMs)
{
    if (m_progressTotal == 0) return;
    if (!m_aborting) m_manager.ReportProgress(elapsedMs, m_progressTotal);
    // The limit stops the capture once; later ticks only report.
    if (m_maxRecordingMs != 0 && m_maxRecordingMs <= elapsedMs && !m_limitReached.exchange(true)) StopCapturing();
}

void AutoCapturingObserver::update(const LCapturingEvent& event)
{
    Delivery delivery(m_delivering);
    if (m_closed) return;
    switch (event.GetEventID()) {
    case Varnis::TAPEWELL_EVENT_FILE_STARTED: ++m_filesInProgress; break;
    case Varnis::TAPEWELL_EVENT_FILE_CAPTURED:
        // Lowered before the event is set, so the thread it wakes reads the new count.
        --m_filesInProgress;
        SetEvent(m_events.fileCompleted.m_hEvent);
        break;
    case Varnis::TAPEWELL_EVENT_ERROR: EndWith(event.GetCapturingError(), false); break;
    default: break;
    }
}

// ---------------------------------------------------------------- thread

AutoCapturing::AutoCapturing(CapturingHost& manager, int is625)
    : m_manager(manager), m_observer(manager, is625, m_events)
{
    // Codes and capture events come by two separate registrations, and Detach has to undo both.
    // The destructor does not do it; a failed Start or the end of Run does.
    m_manager.AddObserverBoth(&m_observer);
    m_manager.AddInternalListener(&m_observer);
}

AutoCapturing::~AutoCapturing() = default;

void AutoCapturing::Detach()
{
    m_manager.RemoveInternalListener(&m_observer);
    m_manager.RemoveObserverBoth(&m_observer);
    m_observer.Close();
}

// The lambda's shared pointer keeps this object alive until Run returns. If no thread starts, the
// observer is detached and m_finished is set, so that a waiter is not left hanging; the false
// result is then the sole report.
bool AutoCapturing::Start(bool rewindFirst)
{
    m_aborted = false;
    m_rewindFirst = rewindFirst;
    auto self = shared_from_this();
    if (Tapewell::StartDetachedThread([self] { self->Run(); })) return true;
    Detach();
    SetEvent(m_finished.m_hEvent);
    return false;
}

// A tolerated value of 0 lets the deck pass through other states on the way. Otherwise a known
// state that is neither target nor tolerated gives kOtherState, as when the deck plays during a
// rewind. The timeout starts anew after a state change, so it limits a quiet spell and not the
// whole wait.
int AutoCapturing::WaitForState(int target, DWORD timeoutMs, int tolerated)
{
    // Reset before the first look: a change reported in between would
    // otherwise be lost and the wait run into its timeout.
    ResetEvent(m_events.stateChanged.m_hEvent);
    if (m_manager.GetTransportState() == target) return kReached;
    const HANDLE waits[2] = {m_events.abort.m_hEvent, m_events.stateChanged.m_hEvent};
    for (;;) {
        const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, timeoutMs);
        if (woke == WAIT_OBJECT_0) return kAborted;
        if (woke == WAIT_TIMEOUT) return kTimeout;
        if (woke != WAIT_OBJECT_0 + 1) continue;
        // Reset before the state is read, so a change after the reading signals again.
        ResetEvent(m_events.stateChanged.m_hEvent);
        const int state = m_manager.GetTransportState();
        if (state == target) return kReached;
        if (tolerated != 0 && state != kStateUnknown && state != tolerated) return kOtherState;
    }
}

bool AutoCapturing::PrepareTape()
{
    if (m_manager.IsConnected()) {
        m_manager.Stop();
        WaitForState(kStateStop, kStopTimeoutMs, 0);
    }
    m_manager.Rewind();
    // A timeout is not a failure: if the deck still stands at stop, the next wait succeeds at once
    // and the tape counts as rewound.
    if (WaitForState(kStateRewind, kRewindStartTimeoutMs, 0) == kAborted) return false;
    // An abort stops the deck too: reaching stop then is no success.
    return WaitForState(kStateStop, INFINITE, kStateRewind) == kReached && !m_aborted;
}

// Returns 0 when the tape stayed blank for NoRecordDuration, 1 on an abort or when play was not
// reached, and 2 when the deck stopped. If several events are set, the lowest index wins, so an
// abort goes before a stopped deck.
int AutoCapturing::CaptureUntilBlank()
{
    if (WaitForState(kStatePlay, kPlayTimeoutMs, 0) != kReached) return 1;
    ResetEvent(m_events.streamStopped.m_hEvent);
    const HANDLE running[3] = {m_events.abort.m_hEvent, m_events.deckStopped.m_hEvent,
                               m_events.streamStopped.m_hEvent};
    const HANDLE blank[3] = {m_events.abort.m_hEvent, m_events.deckStopped.m_hEvent,
                             m_events.streamStarted.m_hEvent};
    for (;;) {
        DWORD woke = WaitForMultipleObjects(3, running, FALSE, INFINITE);
        if (woke == WAIT_OBJECT_0) return 1;
        if (woke == WAIT_OBJECT_0 + 1) return 2;
        if (woke != WAIT_OBJECT_0 + 2) continue;
        ResetEvent(m_events.streamStarted.m_hEvent);
        woke = WaitForMultipleObjects(3, blank, FALSE, Tapewell::NoRecordDuration());
        if (woke == WAIT_TIMEOUT) return 0;
        if (woke == WAIT_OBJECT_0) return 1;
        if (woke == WAIT_OBJECT_0 + 1) return 2;
        // The stream came back: the gap was part of the tape.
    }
}

void AutoCapturing::Run()
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        // Nothing ran: leave no trace, but let the manager forget the run.
        Detach();
        m_manager.ForgetAutoCapturing(this);
        SetEvent(m_finished.m_hEvent);
        return;
    }
    if (m_rewindFirst && !PrepareTape()) {
        Finish(m_aborted ? 1 : 2);
    } else {
        TapewellWaitableTimer* timer = nullptr;
        if (m_observer.ProgressTotal() != 0) {
            try {
                timer = new TapewellWaitableTimer(1000, &m_observer);
            } catch (...) {
                timer = nullptr; // no progress, and no limit, without a timer
            }
        }
        // The observer must know the timer before it starts, or the first tick would be read as a
        // device code. For the same reason the timer is stopped below before the pointer is
        // cleared.
        m_observer.SetTimer(timer);
        m_manager.StartCaptureWith(true);
        if (timer) timer->Start();
        const int result = CaptureUntilBlank();
        m_manager.StopCapture();
        // The event is not reset before each wait: a file completed between
        // the count's check and the wait would be missed. A stale signal
        // only makes the loop look at the count once more.
        for (int i = 0; i < kFileWaits && m_observer.FilesInProgress() != 0; ++i)
            WaitForSingleObject(m_events.fileCompleted.m_hEvent, kFileWaitMs);
        if (timer) timer->Stop();
        m_observer.SetTimer(nullptr);
        m_manager.Stop();
        Finish(m_aborted ? 1 : result);
    }
    CoUninitialize();
}

void AutoCapturing::Finish(int result)
{
    // Detached first, so the stored error can no longer change while the cause is chosen. A run
    // ended by the time limit has result 1, no abort and no error, and so reports
    // CAPTURING_COMPLETE_EARLY without an error.
    Detach();
    auto cause = LCapturingEvent::CAPTURING_COMPLETE_NORMAL;
    if (result != 0) {
        if (m_aborted) {
            cause = LCapturingEvent::CAPTURING_COMPLETE_ABORTED;
        } else {
            if (const std::int32_t error = m_observer.Error(); error != AutoCapturingObserver::kNoError)
                m_manager.ReportCaptureError(error);
            cause = LCapturingEvent::CAPTURING_COMPLETE_EARLY;
        }
    }
    m_manager.EndAutoCapturing(this, cause);
    // Set last, so whoever waits for it finds the manager already told of the end.
    SetEvent(m_finished.m_hEvent);
}

void AutoCapturing::Abort()
{
    // Must be set before the deck stops: the run thread may wake from that stop alone and then has
    // to report an abort. The event below is set even if the deck does not stop within two
    // seconds.
    m_aborted = true;
    m_observer.SetAborting();
    m_manager.StopCapture();
    m_manager.Stop();
    WaitForState(kStateStop, kAbortStopTimeoutMs, 0);
    SetEvent(m_events.abort.m_hEvent);
}
