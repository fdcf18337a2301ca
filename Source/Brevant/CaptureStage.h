#pragma once
// The capture phase of an automatic run: waits for a start (or, started by
// the tray program, for the camcorder to be ready), scans the tape, decides
// how to capture it (whole tape as DV, scene by scene in a batch, or as
// MPEG), captures through the device manager, turns every captured or
// imported file into a cut, has the cuts converted and arranges the story
// board; then 1307 hands the run to the translate stage.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "CaptureEventHandler.h"
#include "StageBase.h"
#include "Utility/LVideoSource.h"
#include "VarnisKit/LCaptureTypeCalculator.h"
#include "VarnisKit/LMovieFormat.h"

namespace Varnis {
class ILAuthorly;
class ILCutlane;
class ILLiaisor;
class ILVideoDeviceManager;
class LFile;
} // namespace Varnis

namespace Quickora {

class AutomaticTopStage;

enum CaptureStateId : std::int32_t {
    CAPTURE_WAIT = 100,
    CAPTURE_SCANNING = 101,
    CAPTURE_SCAN_ERROR = 102,
    CAPTURE_CAPTURING = 103,
    CAPTURE_IMPORTING = 104,
    CAPTURE_CREATING_CUT = 105,
    CAPTURE_IMPORTING_ERROR = 106,
    CAPTURE_END = 107,
    CAPTURE_CAPTURING_ERROR = 108,
    CAPTURE_CAPTURING_ALL = 109,
    CAPTURE_BATCH_CAPTURED = 111,
    CAPTURE_BATCH_IMPORTING = 112,
    CAPTURE_DV_EDITING = 113,
    CAPTURE_ANALOG_EDITING = 114,
    CAPTURE_WAIT_CAMCORDER_READY = 115,
    CAPTURE_MPEG_DIRECT = 116,
};

// What kind of camcorder is connected decides the movie format and the
// capture type for a recording's length.
class ConnectedVideoDevice {
public:
    virtual ~ConnectedVideoDevice() = default;
    virtual void GetAdequateMovieFormat(std::uint32_t ms, Varnis::LMovieFormat& format) = 0;
    virtual Varnis::CAPTURE_TYPE GetCaptureType(std::uint32_t ms, Varnis::LHardDiskCapacityList& list) = 0;
};

class ConnectedDvDevice : public ConnectedVideoDevice {
public:
    void GetAdequateMovieFormat(std::uint32_t ms, Varnis::LMovieFormat& format) override;
    Varnis::CAPTURE_TYPE GetCaptureType(std::uint32_t ms, Varnis::LHardDiskCapacityList& list) override;
};

class ConnectedTapexDevice : public ConnectedVideoDevice {
public:
    void GetAdequateMovieFormat(std::uint32_t ms, Varnis::LMovieFormat& format) override;
    Varnis::CAPTURE_TYPE GetCaptureType(std::uint32_t ms, Varnis::LHardDiskCapacityList& list) override;
};

// Tries DV 525, DV 625, Tapex 525, Tapex 625 lines, each wide, with the
// settings' capture folder and the observer; the first that connects
// decides. Null when none does.
ConnectedVideoDevice* CreateConnectedDevice(Varnis::ILVideoDeviceManager& devices, SKObserver* observer);

// What the camcorder-readiness watcher and the state that starts it share:
// the watcher may outlive both the state's wait and the stage.
struct CamcorderWait {
    std::mutex lock;
    std::condition_variable signalled;
    bool done = false; // the state was left, or the stage is going
    CaptureEventHandler* handler = nullptr; // under lock; null once the stage goes
};

class StageCapture : public StageBaseVarnis, public CaptureStageView {
public:
    // OutOfMemoryException "StageCapture::addCaptureState" for a refused
    // state, "StageCapture::StageCapture" for the handler.
    StageCapture(BaseVarnisState* owner, Varnis::ILVideoDeviceManager& devices, Varnis::ILCutlane& movies,
                 Varnis::ILAuthorly& producer, Varnis::ILLiaisor* link);
    // No readiness watcher reaches the handler afterwards.
    ~StageCapture() override;

    void Begin() override;
    void End() override;
    void FillStatus(LQuickoraStatus& status) override;

    bool IsBatchMode() const override { return m_batchMode.load(std::memory_order_relaxed); }
    bool HasCapturedMaterial() const override;

    Varnis::ILVideoDeviceManager& Devices() { return m_devices; }
    Varnis::ILCutlane& Movies() { return m_movies; }
    Varnis::ILAuthorly& Producer() { return m_producer; }
    Varnis::ILLiaisor* Link() { return m_link; }
    CaptureEventHandler& Handler() { return *m_handler; }
    AutomaticTopStage& Top();

    void ConnectCamcorder();
    void DisconnectCamcorder();
    bool IsCamcorderConnected() const { return m_profile != nullptr; }
    void StartScan(bool startFlag);
    void AbortScan();
    void StartAutoCapture();
    void StartBatchItem();
    // The capture type for a recording of ms, the movie format set and the
    // MPEG capture mode switched as it needs; -1 without a camcorder.
    std::int32_t DecideCaptureType(std::uint32_t ms, Varnis::LHardDiskCapacityList& list);
    static std::uint32_t GetMaxRecordingTime();
    void ApplyVideoFormat(const Varnis::LFile& file);
    // The user's video system and aspect ratio as they were before the run's
    // format was applied (nothing when it was not).
    void RestoreUserVideoFormat();
    void CreateCut(const Varnis::LVideoSource& source);
    void CreateCutAndConvert(const Varnis::LVideoSource& source);
    void StopCutConversion();
    void CancelImport();
    void AbortMpegCapture();
    void SetCapturedFileCountToEventHandler();
    void SetCutsCountToEventHandler();
    void EditMovieWhenDvMode();
    void EditMovieWhenAnalogMode();

    // The captured (or imported) files still to become cuts, first in first
    // out.
    void AddCapturedFile(const Varnis::LVideoSource& source);
    // NoSuchElementException when none is left.
    Varnis::LVideoSource PopCapturedFile();
    void DisposeCapturedFiles();
    std::uint32_t CapturedFileCount() const { return m_capturedCount.load(std::memory_order_relaxed); }
    Varnis::LVideoSource& CurrentSource() { return m_current; }

    // Per-run flags.
    void ClearRunFlags();
    void SetFileImport(bool on) { m_fileImport = on; }
    bool IsFileImport() const { return m_fileImport; }
    bool StartFlag() const { return m_startFlag; }

    // The readiness watch of a run started by the tray program: a detached
    // watcher publishes 1022 unless EndCamcorderWait comes first.
    void StartCamcorderWait();
    void EndCamcorderWait();
    // 15000 ms; tests shorten it.
    static void SetCamcorderReadyTimeoutForTesting(std::chrono::milliseconds timeout);

private:
    void addCaptureState(BaseVarnisState* state);
    void addTransitions();

    Varnis::ILVideoDeviceManager& m_devices;
    Varnis::ILCutlane& m_movies;
    Varnis::ILAuthorly& m_producer;
    ConnectedVideoDevice* m_profile = nullptr; // owned
    bool m_startFlag = true;
    Varnis::LVideoSourceList m_captured;
    std::atomic<std::uint32_t> m_capturedCount{0};
    Varnis::LVideoSource m_current;
    bool m_fileImport = false;
    bool m_formatApplied = false;
    struct UserVideoFormat {
        bool hasMode = false, hasAspect = false;
        std::uint32_t mode = 0, aspect = 0;
    };
    std::optional<UserVideoFormat> m_userFormat;
    std::atomic<bool> m_batchMode{false};
    Varnis::ILLiaisor* m_link; // not owned
    CaptureEventHandler* m_handler; // owned through the base
    std::shared_ptr<CamcorderWait> m_wait;
};

class CaptureState : public BaseVarnisState {
public:
    // OutOfMemoryException "CaptureState::CaptureState".
    CaptureState(StageBaseVarnis* stage, Varnis::ILVideoDeviceManager& devices, Varnis::ILCutlane& movies,
                 Varnis::ILAuthorly& producer, Varnis::ILLiaisor& link);
    ~CaptureState() override;

    void OnEnter(LStage& stage) override;
    void OnExit(LStage& stage) override;
    // The sub-stage first; then the tray program's command 4, the status
    // request and the run's title from the start events.
    void OnEvent(LStage& stage) override;

    // The file of a run started from a file, kept (not flagged).
    void AddImportedFile(const Varnis::LFile& file);
    StageCapture& Capture() { return *m_capture; }

private:
    StageCapture* m_capture; // owned through the base
};

} // namespace Quickora
