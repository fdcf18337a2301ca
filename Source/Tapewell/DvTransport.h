#pragma once
// The DV transport: one state object per transport mode the plug-in reports,
// each deciding which command a button sends, and the context that holds the
// current one. A command never changes the current state; only the plug-in's
// report does (RefreshTransportState), so what the screen shows agrees with
// the deck.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "DvVideoDeviceReceive.h"
#include "LTimecode.h"
#include "VideoCassette.h"
#include "VideoDeviceController.h"
#include "VideoDeviceState.h"

// A DV state: its row of the command table (0 sends nothing) in the order
// play, stop, fast forward, rewind, pause, step forward, step reverse, and
// how it starts a capture.
class DvTableState : public VideoDeviceState {
public:
    // ManualOnly: refuses an automatic start, starts a manual one.
    enum class Start { Refuse, ReceiveThenPlay, PlayThenReceive, Receive, OnlyWithStream, ManualOnly };

    void Play(VideoDeviceController& controller) override;
    void Stop(VideoDeviceController& controller) override;
    void FastForward(VideoDeviceController& controller) override;
    void Rewind(VideoDeviceController& controller) override;
    void Pause(VideoDeviceController& controller) override;
    void StepForward(VideoDeviceController& controller) override;
    void StepReverse(VideoDeviceController& controller) override;
    bool StartCapture(bool automatic, bool dateStop, VideoDeviceController& controller, VideoReceive* receive,
                      bool streamRunning) override;
    void StopCapture(VideoReceive* receive) override;
    int GetStateId() override { return m_id; }

protected:
    DvTableState(int id, std::array<std::uint8_t, 7> row, Start start) : m_id(id), m_row(row), m_start(start) { }

private:
    void Send(VideoDeviceController& controller, int button);

    int m_id;
    std::array<std::uint8_t, 7> m_row;
    Start m_start;
};

class StopState final : public DvTableState {
public:
    StopState() : DvTableState(kStateStop, {1, 3, 7, 6, 0, 0, 0}, Start::ReceiveThenPlay) { }
};
class PlayState final : public DvTableState {
public:
    PlayState() : DvTableState(kStatePlay, {0, 3, 8, 10, 2, 2, 2}, Start::Receive) { }
};
class PauseState final : public DvTableState {
public:
    PauseState() : DvTableState(kStatePause, {1, 3, 8, 10, 1, 12, 13}, Start::PlayThenReceive) { }
};
class FastForwardState final : public DvTableState {
public:
    FastForwardState() : DvTableState(kStateFastForward, {1, 3, 0, 6, 0, 0, 0}, Start::Refuse) { }
};
class RewindState final : public DvTableState {
public:
    RewindState() : DvTableState(kStateRewind, {1, 3, 7, 0, 0, 0, 0}, Start::Refuse) { }
};
class PlayFastestForwardState final : public DvTableState {
public:
    PlayFastestForwardState() : DvTableState(kStatePlayFastestForward, {1, 3, 0, 10, 2, 0, 10}, Start::Refuse) { }
};
class PlayFastestReverseState final : public DvTableState {
public:
    PlayFastestReverseState() : DvTableState(kStatePlayFastestReverse, {1, 3, 8, 0, 2, 8, 0}, Start::Refuse) { }
};
class PlaySlowestForwardState final : public DvTableState {
public:
    PlaySlowestForwardState() : DvTableState(kStatePlaySlowestForward, {1, 3, 8, 10, 2, 0, 11}, Start::Refuse) { }
};
class PlaySlowestReverseState final : public DvTableState {
public:
    PlaySlowestReverseState() : DvTableState(kStatePlaySlowestReverse, {1, 3, 8, 10, 2, 9, 0}, Start::Refuse) { }
};
class PlayReverseState final : public DvTableState {
public:
    PlayReverseState() : DvTableState(kStateReversePlay, {1, 3, 8, 10, 2, 0, 0}, Start::Refuse) { }
};
class RecordState final : public DvTableState {
public:
    RecordState() : DvTableState(kStateRecord, {}, Start::Receive) { }
};
class RecordPauseState final : public DvTableState {
public:
    RecordPauseState() : DvTableState(kStateRecordPause, {}, Start::Receive) { }
};
class UnknownState final : public DvTableState {
public:
    UnknownState() : DvTableState(kStateUnknown, {}, Start::OnlyWithStream) { }
};

// One per opened DV device. The current state, the device kind and the flags
// are written by the device's message thread and read by the manager's
// callers without a lock of their own; they are atomics so that a race is a
// choice between the old and the new value, never a torn one.
class DvTransportContext {
public:
    // Varnis::InstantiationException from the controller or the receive
    // object.
    DvTransportContext(IBasicDevice* plugin, int is625);
    ~DvTransportContext();
    DvTransportContext(const DvTransportContext&) = delete;
    DvTransportContext& operator=(const DvTransportContext&) = delete;

    void Play() { Current().Play(*m_controller); }
    void Stop() { Current().Stop(*m_controller); }
    void FastForward() { Current().FastForward(*m_controller); }
    void Rewind() { Current().Rewind(*m_controller); }
    void Pause() { Current().Pause(*m_controller); }
    void StepForward() { Current().StepForward(*m_controller); }
    void StepReverse() { Current().StepReverse(*m_controller); }
    int GetStateId() { return Current().GetStateId(); }

    void RefreshTransportState();
    void RefreshMediumState();
    void RefreshDeviceKind();
    int GetMediumState() const { return m_cassette.GetCassetteState(); }
    int GetDeviceKind() const { return m_deviceKind.load(); }

    bool StartCapture(bool automatic, bool dateStop);
    void StopCapture();
    bool IsCapturing() const { return m_capturing.load(); }
    bool IsAutomatic() const { return m_automatic.load(); }
    void SetStreamRunning(bool running) { m_streamRunning = running; }
    void ReadTimecode(Varnis::LTimecode& timecode);

    DvVideoDeviceReceive& Receive() { return *m_receive; }
    bool StartBatchMode(bool dateStop);
    void AbortBatchPiece();

    void SetScanResults(std::uint32_t durationMs, const std::vector<ScanSegment>& segments)
    {
        m_cassette.SetScanResults(durationMs, segments);
    }
    std::uint32_t GetRecordedDuration() const { return m_cassette.GetRecordedDuration(); }
    std::vector<ScanSegment>& GetScanResults() { return m_cassette.GetScanResults(); }

    // The state for a state id (unknown for an id without a class).
    VideoDeviceState& StateFor(int id);

private:
    VideoDeviceState& Current() { return *m_current.load(); }

    std::unique_ptr<VideoDeviceController> m_controller;
    std::unique_ptr<DvVideoDeviceReceive> m_receive;
    std::atomic<VideoDeviceState*> m_current;
    StopState m_stop;
    PlayState m_play;
    PauseState m_pause;
    FastForwardState m_fastForward;
    RewindState m_rewind;
    PlayFastestForwardState m_playFastestForward;
    PlayFastestReverseState m_playFastestReverse;
    PlaySlowestForwardState m_playSlowestForward;
    PlaySlowestReverseState m_playSlowestReverse;
    PlayReverseState m_playReverse;
    RecordState m_record;
    RecordPauseState m_recordPause;
    UnknownState m_unknown;
    std::atomic<int> m_deviceKind{0};
    std::atomic<bool> m_capturing{false};
    std::atomic<bool> m_automatic{false};
    std::atomic<bool> m_streamRunning{false};
    VideoCassette m_cassette;
};
