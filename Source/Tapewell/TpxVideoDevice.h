#pragma once
// The capture package's device for Tapex (MPEG-2 transport-stream)
// camcorders and decks, over the Tapex plug-in's device object: ten
// transport states, a receive object writing the plug-in's capture files,
// the hidden window that turns the plug-in's events into device calls, and
// the cassette-memory read in place of a tape scan. No batch capture.
#include <atomic>
#include <memory>
#include <mutex>

#include "DvTransport.h"
#include "DvVideoDevice.h"
#include "LTimecode.h"
#include "MemoryInCassette.h"
#include "TapewellMessageReceiver.h"
#include "VideoCassette.h"
#include "PluginVideoDevice.h"
#include "VideoDevice.h"
#include "VideoDeviceController.h"

class TpxVideoDevice;

// The Tapex states: their command rows (play, stop, fast forward, rewind,
// pause, and never a step) and capture starts.
class TpxStopState final : public DvTableState {
public:
    TpxStopState() : DvTableState(kStateStop, {1, 3, 7, 6, 0, 0, 0}, Start::ReceiveThenPlay) { }
};
class TpxPlayState final : public DvTableState {
public:
    TpxPlayState() : DvTableState(kStatePlay, {0, 3, 8, 10, 2, 0, 0}, Start::Receive) { }
};
class TpxPauseState final : public DvTableState {
public:
    TpxPauseState() : DvTableState(kStatePause, {1, 3, 8, 10, 1, 0, 0}, Start::ReceiveThenPlay) { }
};
class TpxFastForwardState final : public DvTableState {
public:
    TpxFastForwardState() : DvTableState(kStateFastForward, {1, 3, 0, 6, 0, 0, 0}, Start::Refuse) { }
};
class TpxRewindState final : public DvTableState {
public:
    TpxRewindState() : DvTableState(kStateRewind, {1, 3, 7, 0, 0, 0, 0}, Start::Refuse) { }
};
class TpxPlayFastestForwardState final : public DvTableState {
public:
    TpxPlayFastestForwardState() : DvTableState(kStatePlayFastestForward, {1, 3, 0, 10, 2, 0, 0}, Start::Refuse) { }
};
class TpxPlayFastestReverseState final : public DvTableState {
public:
    TpxPlayFastestReverseState() : DvTableState(kStatePlayFastestReverse, {1, 3, 8, 0, 2, 0, 0}, Start::Refuse) { }
};
class TpxRecordState final : public DvTableState {
public:
    TpxRecordState() : DvTableState(kStateRecord, {}, Start::Refuse) { }
};
class TpxRecordPauseState final : public DvTableState {
public:
    TpxRecordPauseState() : DvTableState(kStateRecordPause, {}, Start::Receive) { }
};
class TpxUnknownState final : public DvTableState {
public:
    TpxUnknownState() : DvTableState(kStateUnknown, {}, Start::ManualOnly) { }
};

// Capture into the plug-in's transport-stream files through IBasicReceive.
class TpxVideoDeviceReceive final : public VideoReceive {
public:
    // Varnis::InstantiationException "TpxVideoDeviceReceive::TpxVideoDeviceReceive"
    // without IBasicReceive, when the plug-in refuses the system's format or
    // cannot build its capture graph.
    TpxVideoDeviceReceive(IBasicDevice* plugin, int is625);
    ~TpxVideoDeviceReceive() override;
    TpxVideoDeviceReceive(const TpxVideoDeviceReceive&) = delete;
    TpxVideoDeviceReceive& operator=(const TpxVideoDeviceReceive&) = delete;

    bool Start(bool automatic, bool dateStop) override;
    void StopCapture() override;
    void SetCaptureFolder(const Varnis::LFolder& folder);

private:
    IBasicReceive* m_basic;
    std::unique_ptr<Varnis::LFolder> m_folder;
};

// The current state, the device mode and the cassette, written on the
// message window's thread and read by the manager's callers.
class TpxTransportContext {
public:
    // Varnis::InstantiationException from the controller or the receive
    // object.
    TpxTransportContext(IBasicDevice* plugin, int is625);
    ~TpxTransportContext();
    TpxTransportContext(const TpxTransportContext&) = delete;
    TpxTransportContext& operator=(const TpxTransportContext&) = delete;

    void Play() { Current().Play(*m_controller); }
    void Stop() { Current().Stop(*m_controller); }
    void FastForward() { Current().FastForward(*m_controller); }
    void Rewind() { Current().Rewind(*m_controller); }
    void Pause() { Current().Pause(*m_controller); }
    int GetStateId() { return Current().GetStateId(); }

    void RefreshTransportState() { m_current = &StateFor(m_controller->GetTransportState()); }
    void RefreshMediumState() { m_cassette.SetCassetteState(m_controller->GetMediumState()); }
    void RefreshDeviceKind() { m_deviceKind = m_controller->GetDeviceKind(); }
    int GetMediumState() const { return m_cassette.GetCassetteState(); }
    int GetDeviceKind() const { return m_deviceKind.load(); }
    // The ATN under the head; false when it cannot be read.
    bool ReadAtn(std::uint32_t& atn);

    bool StartCapture(bool automatic, bool dateStop)
    {
        return Current().StartCapture(automatic, dateStop, *m_controller, m_receive.get(), true);
    }
    void ReadTimecode(Varnis::LTimecode& timecode);
    TpxVideoDeviceReceive& Receive() { return *m_receive; }
    void SetRecordedDuration(std::uint32_t ms) { m_cassette.SetRecordedDuration(ms); }
    std::uint32_t GetRecordedDuration() const { return m_cassette.GetRecordedDuration(); }

    VideoDeviceState& StateFor(int id);

private:
    VideoDeviceState& Current() { return *m_current.load(); }

    std::unique_ptr<VideoDeviceController> m_controller;
    std::unique_ptr<TpxVideoDeviceReceive> m_receive;
    std::atomic<VideoDeviceState*> m_current;
    TpxStopState m_stop;
    TpxPlayState m_play;
    TpxPauseState m_pause;
    TpxFastForwardState m_fastForward;
    TpxRewindState m_rewind;
    TpxPlayFastestForwardState m_playFastestForward;
    TpxPlayFastestReverseState m_playFastestReverse;
    TpxRecordState m_record;
    TpxRecordPauseState m_recordPause;
    TpxUnknownState m_unknown;
    std::atomic<int> m_deviceKind{0};
    VideoCassette m_cassette;
};

// The hidden window registered with the plug-in for device events.
class TpxVideoDeviceMessageReceiver {
public:
    // Varnis::InstantiationException
    // "TpxVideoDeviceMessageReceiver::TpxVideoDeviceMessageReceiver".
    TpxVideoDeviceMessageReceiver(IBasicDevice** plugin, TpxVideoDevice* device);
    ~TpxVideoDeviceMessageReceiver();
    TpxVideoDeviceMessageReceiver(const TpxVideoDeviceMessageReceiver&) = delete;
    TpxVideoDeviceMessageReceiver& operator=(const TpxVideoDeviceMessageReceiver&) = delete;

private:
    static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnEvent(HWND window, std::uint32_t code, LPARAM lParam);
    void OnPosted(WPARAM code, LPARAM lParam);

    IBasicDevice** m_plugin;
    TpxVideoDevice* m_device;
    DWORD m_cookie;
    std::unique_ptr<TapewellMessageReceiver> m_receiver;
};

class TpxVideoDevice final : public PluginVideoDevice {
public:
    // Varnis::InstantiationException "TpxVideoDevice::TpxVideoDevice" when
    // the moniker does not bind.
    explicit TpxVideoDevice(IMoniker* moniker);
    ~TpxVideoDevice() override;
    TpxVideoDevice(const TpxVideoDevice&) = delete;
    TpxVideoDevice& operator=(const TpxVideoDevice&) = delete;

    bool Open(int is625, int wide, bool preview) override;
    void Play() override;
    void Stop() override;
    void Pause() override;
    void FastForward() override;
    void Rewind() override;
    void SetCaptureFolder(const Varnis::LFolder& folder) override;
    int GetTransportState() override;
    int GetMediumState() override;
    int GetDeviceKind() override;
    void StartCapture(bool automatic) override;
    void StopCapture() override;
    void OnCaptureError(std::int32_t error) override;
    void OnTransportStateChanged() override;
    void OnMediumStateChanged() override;
    void OnDeviceKindChanged() override;
    void OnStreamRunningChanged(bool running) override;
    void OnFileCaptured(const Varnis::LString& path, const long& recordingDate) override;
    void GetTimecode(Varnis::LTimecode& timecode) override;
    bool ScanTape(bool wholeTape) override;
    void ScanAbort() override;
    void OnScanCompleted() override;
    std::uint32_t GetRecordedDuration() override;
    int GetDeviceType() override;

    // The preview's decoding for a "DecodeProperty" value (missing: 0).
    static LONG DecodeProperty(std::uint32_t setting);

private:
    TpxTransportContext* Context() { return static_cast<TpxTransportContext*>(m_common.context); }
    // The cassette memory's records; the cleaning and blank flags.
    void ReadMemory(MemoryInCassette& memory, bool& cleaning, bool& blank);
    void Teardown();

    std::recursive_mutex m_flagLock; // the capture flags
    bool m_capturing = false;
    bool m_automatic = false;
    std::recursive_mutex m_scanLock; // the cassette-memory read
    bool m_reading = false;
    std::uint32_t m_readFrom = 0;
};
