#pragma once
// Automatic whole-tape capture: optionally rewind, play, capture everything
// recorded and stop by itself once the tape shows no recorded signal for
// longer than "NoRecordDuration". Runs on a thread of its own and drives the
// device only through the manager; its observer learns what happens from
// the device's notifications and internal capture events.
#include <atomic>
#include <cstdint>
#include <memory>

#include "LCapturingEvent.h"
#include "Pfsrc/SKEvent.h"
#include "Pfsrc/SKObservable.h"
#include "TapewellAutoEvent.h"

class CapturingHost;

// The six events the run and its observer share.
struct AutoCapturingEvents {
    TapewellAutoEvent abort{true, false};
    TapewellAutoEvent stateChanged{true, true};
    TapewellAutoEvent streamStarted{false, false};
    TapewellAutoEvent streamStopped{false, false};
    TapewellAutoEvent fileCompleted{false, false};
    TapewellAutoEvent deckStopped{false, false};
};

class AutoCapturingObserver final : public SKObserver, public SKSafeEventListener<Varnis::LCapturingEvent> {
public:
    AutoCapturingObserver(CapturingHost& manager, int is625, AutoCapturingEvents& events);

    // A timer tick (the argument points to the elapsed ms) or a
    // notification code.
    void update(SKObservable* source, void* argument) override;
    void update(const Varnis::LCapturingEvent& event) override;

    // Stops the capture and the deck and ends the run's waits.
    void StopCapturing();
    // After the observer left every list: waits for deliveries under way
    // and ignores any that still arrive.
    void Close();
    void SetTimer(SKObservable* timer) { m_timer = timer; }
    void SetAborting() { m_aborting = true; }
    // kNoError, or the error that ended the run (0, a failure of no
    // particular kind, is one too).
    static constexpr std::int32_t kNoError = -1;
    std::int32_t Error() const { return m_error.load(); }
    std::int32_t FilesInProgress() const { return m_filesInProgress.load(); }
    std::uint32_t ProgressTotal() const { return m_progressTotal; }

private:
    void OnCode(std::int32_t code);
    void OnTick(std::uint32_t elapsedMs);
    // Records the error unless one is already there, then stops.
    void EndWith(std::int32_t error, bool keepFirst);

    std::atomic<std::int32_t> m_filesInProgress{0};
    std::atomic<std::int32_t> m_error{kNoError};
    std::uint32_t m_maxRecordingMs;
    std::uint32_t m_progressTotal;
    std::atomic<bool> m_aborting{false};
    std::atomic<bool> m_limitReached{false};
    CapturingHost& m_manager;
    AutoCapturingEvents& m_events;
    int m_is625;
    std::atomic<SKObservable*> m_timer{nullptr};
    std::atomic<bool> m_closed{false};
    std::atomic<int> m_delivering{0};
};

class AutoCapturing final : public std::enable_shared_from_this<AutoCapturing> {
public:
    // Puts the observer on the manager's and the device's lists and the
    // listener on the device's internal source.
    AutoCapturing(CapturingHost& manager, int is625);
    ~AutoCapturing();
    AutoCapturing(const AutoCapturing&) = delete;
    AutoCapturing& operator=(const AutoCapturing&) = delete;

    // False when the thread cannot be made (the observer is then taken off
    // again).
    bool Start(bool rewindFirst);
    // From another thread: stops capture and deck, waits up to 2 s for the
    // deck to stop and ends the run's waits. Returns before the run ends.
    void Abort();
    // Set when the run made its last call into the manager.
    HANDLE Finished() const { return m_finished.m_hEvent; }

    // Outcomes of WaitForState.
    enum Wait { kReached = 0, kTimeout = 1, kAborted = 2, kOtherState = 3 };
    int WaitForState(int target, DWORD timeoutMs, int tolerated);

private:
    void Run();
    bool PrepareTape();
    int CaptureUntilBlank();
    void Finish(int result);
    void Detach();

    CapturingHost& m_manager;
    AutoCapturingEvents m_events;
    bool m_rewindFirst = true;
    AutoCapturingObserver m_observer;
    std::atomic<bool> m_aborted{false};
    TapewellAutoEvent m_finished{true, false};
};
