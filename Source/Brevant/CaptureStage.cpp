/*
 * Runs a capture, from a camcorder or an imported file to an edited story board, as a state
 * machine nested in the top stage's capture state. The states mostly start work on StageCapture
 * when entered; it drives the device manager and the movie package, whose results come back
 * through the event handler as events that the transition table maps to the next state. Captured
 * files wait in a queue between capturing and cut creation, with an atomic count beside it. Begin
 * connects the camcorder and enters the first state, and End detaches the handler again. Aborted
 * and failed runs return to the waiting state, where the run's flags are cleared and the user's
 * video settings are put back.
 */
#include "CaptureStage.h"

#include <exception>
#include <new>

#include "AutomaticTopStage.h"
#include "Authorly/ILAuthorly.h"
#include "Cutlane/ILCutlane.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphCutList.h"
#include "Liaisor/ILLiaisor.h"
#include "Pfsrc/SKThread.h"
#include "QuickoraResults.h"
#include "Tapewell/ILVideoDeviceManager.h"
#include "Utility/Exceptions.h"
#include "Utility/LDebug.h"
#include "Utility/LFile.h"
#include "Utility/LRegistry.h"
#include "Utility/LUnique.h"

namespace Quickora {

namespace {

// The event handler writes many of these ids as plain numbers, so a changed value has to be
// changed there as well.
constexpr std::int32_t EVENT_STATUS = 1001;
constexpr std::int32_t EVENT_ABORT = 1002;
constexpr std::int32_t EVENT_CONTINUE = 1003;
constexpr std::int32_t EVENT_RUN_STARTED = 1006;
constexpr std::int32_t EVENT_ABORTED = 1008;
constexpr std::int32_t EVENT_CAMCORDER_CHANGED = 1020;
constexpr std::int32_t EVENT_CAMCORDER_READY = 1021;
constexpr std::int32_t EVENT_CAMCORDER_NOT_READY = 1022;
constexpr std::int32_t EVENT_TRAY_END = 1054;
constexpr std::int32_t EVENT_START = 1100;
constexpr std::int32_t EVENT_START_PLAIN = 1101;
constexpr std::int32_t EVENT_START_FROM_FILE = 1102;
constexpr std::int32_t EVENT_CONNECTED = 1103;
constexpr std::int32_t EVENT_DISCONNECTED = 1104;
constexpr std::int32_t EVENT_SCANNING = 1105;
constexpr std::int32_t EVENT_SCAN_END = 1106;
constexpr std::int32_t EVENT_CAPTURE_ALL = 1200;
constexpr std::int32_t EVENT_CAPTURE_BATCH = 1201;
constexpr std::int32_t EVENT_CAPTURE_MPEG = 1202;
constexpr std::int32_t EVENT_CAPTURING = 1203;
constexpr std::int32_t EVENT_CAPTURE_COMPLETE = 1205;
constexpr std::int32_t EVENT_FILE_CAPTURED = 1206;
constexpr std::int32_t EVENT_NO_MATERIAL = 1207;
constexpr std::int32_t EVENT_CAPTURE_FAILED = 1208;
constexpr std::int32_t EVENT_MPEG_FAILED = 1209;
constexpr std::int32_t EVENT_CUT_CREATED = 1250;
constexpr std::int32_t EVENT_GO_IMPORT = 1300;
constexpr std::int32_t EVENT_IMPORT_STARTED = 1301;
constexpr std::int32_t EVENT_CONVERTED = 1303;
constexpr std::int32_t EVENT_BATCH_NEXT = 1304;
constexpr std::int32_t EVENT_IMPORT_FAILED = 1305;
constexpr std::int32_t EVENT_IMPORT_REFUSED = 1306;
constexpr std::int32_t EVENT_CAPTURE_DONE = 1307;

constexpr std::int32_t ERROR_CAPTURE_FAILED = 3;
constexpr std::int32_t ERROR_NO_RECORDING = 10;
constexpr std::int32_t ERROR_MPEG_FAILED = 15;

constexpr int LINK_TIMEOUT_MS = 2000;
constexpr char16_t kGeneralKey[] = u"Tervane\\Discaro\\1.3\\General";

// Atomic because the watcher threads read it while the setter may store from another thread.
std::atomic<std::int64_t> g_readyTimeoutMs{15000};

// Gives 0 when the stage has no current event; no id above is 0, so the states' comparisons then
// simply fail.
std::int32_t EventId(const LStage& stage)
{
    return stage.GetCurrentEvent() == nullptr ? 0 : stage.GetCurrentEvent()->id;
}

// The downcast is unchecked. It relies on these states being registered with a StageCapture, as
// its constructor does.
StageCapture& CaptureOf(LStage& stage)
{
    return static_cast<StageCapture&>(stage);
}

// A DWORD of the suite's General settings, or none.
void WriteGeneral(const char16_t* name, std::uint32_t value)
{
    try {
        Varnis::LRegistry registry{Varnis::LString(kGeneralKey)};
        registry.Save(Varnis::LString(name), value);
    } catch (...) {
        // A store that cannot be written keeps what it has.
    }
}

// On false the value means nothing; callers use it only after true, or keep the result beside it.
bool ReadGeneral(const char16_t* name, std::uint32_t& value)
{
    try {
        Varnis::LRegistry registry{Varnis::LString(kGeneralKey)};
        return registry.Load(Varnis::LString(name), value);
    } catch (...) {
        // A key that cannot be opened is a setting left at its default.
        return false;
    }
}

// A file the capture package reports: flagged, so that it is deleted once
// nothing holds it any more.
Varnis::LVideoSource CapturedSource(const EventCapture& event)
{
    Varnis::LFile file(event.text);
    file.SetFileRemovedAfterDestroy(true);
    return Varnis::LVideoSource(file, event.recordingDate, false);
}

// The scan-end decision from the capture type on (Scanning after the scan,
// ScanError on continue).
void DecideAndStartCapture(StageCapture& capture, std::uint32_t ms)
{
    Varnis::LHardDiskCapacityList shortages;
    std::int32_t type = capture.DecideCaptureType(ms, shortages);
    // DecideCaptureType gives -1 when no device profile is held. The error posted is 1207, so the
    // run ends in waiting.
    if (type < 0) {
        // The camcorder went during the scan: nothing to capture from.
        capture.Handler().PostCaptureErrorEvent(ERROR_CAPTURE_FAILED);
        return;
    }
    // A stored 1 turns direct or MPEG capture into batch capture. Lack of space is exempt, because
    // the shortage must still be reported instead of a capture being started.
    std::uint32_t alwaysBatch = 0;
    if (type != Varnis::CAPTURE_TYPE_NO_SPACE && ReadGeneral(u"QuickoraAlwaysBatchCapture", alwaysBatch) &&
        alwaysBatch == 1)
        type = Varnis::CAPTURE_TYPE_BATCH;
    switch (type) {
    case Varnis::CAPTURE_TYPE_DIRECT:
        Varnis::LFILE_LOG(u"ScanningState::handleScanEndEvent Direct Capture Started.\n");
        capture.Handler().PostEvent(EVENT_CAPTURE_ALL);
        break;
    case Varnis::CAPTURE_TYPE_BATCH:
        Varnis::LFILE_LOG(u"ScanningState::handleScanEndEvent Batch Capture Started.\n");
        // The batch has to be open before 1201 is posted, since that event enters the capturing
        // state, which at once asks for the next batch item.
        capture.Devices().StartBatchCapturing(300);
        capture.Handler().PostEvent(EVENT_CAPTURE_BATCH);
        break;
    case Varnis::CAPTURE_TYPE_MPEG:
        Varnis::LFILE_LOG(u"ScanningState::handleScanEndEvent Mpeg Capture Started.\n");
        capture.Handler().PostEvent(EVENT_CAPTURE_MPEG);
        break;
    case Varnis::CAPTURE_TYPE_NO_SPACE:
        Varnis::LFILE_LOG(u"ScanningState::handleScanEndEvent Disk free space is not enough.\n");
        capture.Handler().PostShortageEvent(shortages);
        break;
    default:
        break;
    }
}

// A state whose only event of its own is the abort, answered with 1008.
class AbortableState : public BaseVarnisState {
public:
    AbortableState(std::int32_t id, StageCapture* stage) : BaseVarnisState(id, stage) { }
    void OnEvent(LStage& stage) override
    {
        if (EventId(stage) == EVENT_ABORT) CaptureOf(stage).Handler().SendAbortedEvent();
    }
};

// The idle state between runs. It undoes what the last run changed and accepts the start events.
class WaitCapturingState : public BaseVarnisState {
public:
    explicit WaitCapturingState(StageCapture* stage) : BaseVarnisState(CAPTURE_WAIT, stage) { }
    void OnEnter(LStage& stage) override
    {
        StageCapture& capture = CaptureOf(stage);
        // Between runs the user's settings hold, and a new project takes them.
        capture.RestoreUserVideoFormat();
        capture.ClearRunFlags();
        capture.Producer().Clear();
        // The entering event tells how the last run ended. A camcorder that was not ready, missing
        // material and a failed import are answered to the tray program; an abort is not.
        const std::int32_t entering = EventId(stage);
        if (entering == EVENT_CAMCORDER_NOT_READY || entering == EVENT_NO_MATERIAL || entering == EVENT_IMPORT_FAILED)
            capture.Top().ReplyToCamcorder();
    }
    void OnEvent(LStage& stage) override
    {
        StageCapture& capture = CaptureOf(stage);
        switch (EventId(stage)) {
        case EVENT_ABORT: capture.Handler().SendAbortedEvent(); break;
        case EVENT_START:
        case EVENT_START_PLAIN:
            // A tape run: whatever a file run before set, the run ends in DV
            // editing.
            capture.SetFileImport(false);
            // 1006 only announces the run. The move to scanning comes from the transition on the
            // start event itself.
            capture.Handler().PostEvent(EVENT_RUN_STARTED);
            break;
        case EVENT_CONNECTED: capture.ConnectCamcorder(); break;
        case EVENT_DISCONNECTED: capture.DisconnectCamcorder(); break;
        case EVENT_FILE_CAPTURED:
            // Not wanted now: the file goes at once.
            if (auto* event = dynamic_cast<EventCapture*>(stage.GetCurrentEvent()); event != nullptr) {
                Varnis::LFile file(event->text);
                file.SetFileRemovedAfterDestroy(true);
            }
            break;
        default: break;
        }
    }
};

// Measures the recording before anything is captured; the scanned length then decides between an
// error and one of the capture types.
class ScanningState : public BaseVarnisState {
public:
    explicit ScanningState(StageCapture* stage) : BaseVarnisState(CAPTURE_SCANNING, stage) { }
    void OnEnter(LStage& stage) override
    {
        const std::int32_t entering = EventId(stage);
        if (entering != EVENT_START && entering != EVENT_START_PLAIN) return;
        StageCapture& capture = CaptureOf(stage);
        // 1100 scans with the start flag set, 1101 without it. The stage keeps the flag for the
        // later automatic capture.
        capture.StartScan(entering == EVENT_START);
        capture.Handler().PostEvent(EVENT_SCANNING);
    }
    void OnEvent(LStage& stage) override
    {
        StageCapture& capture = CaptureOf(stage);
        if (EventId(stage) == EVENT_ABORT) {
            capture.AbortScan();
        } else if (EventId(stage) == EVENT_SCAN_END) {
            // The scanned length in milliseconds arrives as the event's record time; an event of
            // another class carries none and is ignored.
            if (auto* event = dynamic_cast<EventCapture*>(stage.GetCurrentEvent()); event != nullptr)
                handleScanEndEvent(capture, event->recordTime);
        }
    }

private:
    static void handleScanEndEvent(StageCapture& capture, std::uint32_t scanTime)
    {
        Varnis::LFILE_LOG(u"ScanningState::handleScanEndEvent Scan Time : %d\n", static_cast<int>(scanTime));
        // An empty tape posts 1207 with error 10, which leads back to waiting.
        if (scanTime == 0) {
            capture.Handler().PostCaptureErrorEvent(ERROR_NO_RECORDING);
            return;
        }
        // The comparison is strict, so a recording of just the allowed length is captured. With
        // the default limit of 7500000 ms, a scan of 7500001 ms goes to the scan error state.
        if (StageCapture::GetMaxRecordingTime() < scanTime) {
            capture.Handler().PostRecordingTooLongEvent(scanTime);
            return;
        }
        DecideAndStartCapture(capture, scanTime);
    }
};

// Entered when the recording is longer than allowed. A continue decides as though the tape had
// just the allowed length, so format and disk space are worked out for the limit and not for the
// whole tape.
class ScanErrorState : public BaseVarnisState {
public:
    explicit ScanErrorState(StageCapture* stage) : BaseVarnisState(CAPTURE_SCAN_ERROR, stage) { }
    void OnEvent(LStage& stage) override
    {
        StageCapture& capture = CaptureOf(stage);
        if (EventId(stage) == EVENT_ABORT)
            capture.Handler().SendAbortedEvent();
        else if (EventId(stage) == EVENT_CONTINUE)
            DecideAndStartCapture(capture, StageCapture::GetMaxRecordingTime());
    }
};

// What the three capturing states share: the camcorder's removal and the
// captured files.
void CapturingEvent(StageCapture& capture, LStage& stage)
{
    // On a removed camcorder, the files already queued decide what follows: with material the
    // failure event is 1208 and leads to the error state, without it 1207 and back to waiting.
    switch (EventId(stage)) {
    case EVENT_ABORTED: capture.DisposeCapturedFiles(); break;
    case EVENT_DISCONNECTED: capture.Handler().PostCaptureFailedEvent(); break;
    case EVENT_FILE_CAPTURED:
        if (auto* event = dynamic_cast<EventCapture*>(stage.GetCurrentEvent()); event != nullptr)
            capture.AddCapturedFile(CapturedSource(*event));
        break;
    default: break;
    }
}

class CapturingAllState : public BaseVarnisState {
public:
    explicit CapturingAllState(StageCapture* stage, std::int32_t id = CAPTURE_CAPTURING_ALL)
        : BaseVarnisState(id, stage)
    {
    }
    void OnEnter(LStage& stage) override { CaptureOf(stage).StartAutoCapture(); }
    void OnEvent(LStage& stage) override
    {
        StageCapture& capture = CaptureOf(stage);
        // The abort only asks the device manager to stop. 1008 follows when the handler receives a
        // completion whose cause is an abort, and that event disposes of the files and leaves the
        // state.
        if (EventId(stage) == EVENT_ABORT)
            capture.Devices().StopAutoCapturing();
        else
            CapturingEvent(capture, stage);
    }
};

// Differs from the whole capture only in 1209. No transition exists for that id; AbortMpegCapture
// answers it with 1207, which does leave the state.
class MpegDirectCapturingState : public CapturingAllState {
public:
    explicit MpegDirectCapturingState(StageCapture* stage) : CapturingAllState(stage, CAPTURE_MPEG_DIRECT) { }
    void OnEvent(LStage& stage) override
    {
        if (EventId(stage) == EVENT_MPEG_FAILED)
            CaptureOf(stage).AbortMpegCapture();
        else
            CapturingAllState::OnEvent(stage);
    }
};

// Captures one piece of a batch on each entry. The batch goes round from here through the captured
// and importing states and back, until no piece is left.
class CapturingState : public BaseVarnisState {
public:
    explicit CapturingState(StageCapture* stage) : BaseVarnisState(CAPTURE_CAPTURING, stage) { }
    void OnEnter(LStage& stage) override { CaptureOf(stage).StartBatchItem(); }
    // Set on exit, when the files of the piece are in the queue and can be counted for the import
    // that follows.
    void OnExit(LStage& stage) override { CaptureOf(stage).SetCapturedFileCountToEventHandler(); }
    void OnEvent(LStage& stage) override
    {
        StageCapture& capture = CaptureOf(stage);
        if (EventId(stage) == EVENT_ABORT)
            capture.Devices().StopBatchCapturing();
        else
            CapturingEvent(capture, stage);
    }
};

// The hub of the batch loop: it takes one file from the queue on each entry, and returns to
// capturing when the queue is empty.
class BatchCapturedState : public AbortableState {
public:
    explicit BatchCapturedState(StageCapture* stage) : AbortableState(CAPTURE_BATCH_CAPTURED, stage) { }
    void OnEnter(LStage& stage) override
    {
        StageCapture& capture = CaptureOf(stage);
        capture.Handler().PostEvent(EVENT_IMPORT_STARTED);
        try {
            // The importing state is entered by an event and not by a call, so the file is left
            // for it in the stage's current source. An empty queue throws, which here only means
            // that the next piece is due.
            capture.CurrentSource() = capture.PopCapturedFile();
        } catch (const Varnis::NoSuchElementException&) {
            capture.Handler().PostEvent(EVENT_BATCH_NEXT);
            return;
        }
        capture.Handler().PostEvent(EVENT_GO_IMPORT);
    }
};

// Creates and converts the cut of one file. When the conversion ends, 1303 returns to the captured
// state for the next file.
class BatchImportingState : public BaseVarnisState {
public:
    explicit BatchImportingState(StageCapture* stage) : BaseVarnisState(CAPTURE_BATCH_IMPORTING, stage) { }
    void OnEnter(LStage& stage) override
    {
        StageCapture& capture = CaptureOf(stage);
        const Varnis::LVideoSource source = capture.CurrentSource();
        Varnis::LFILE_LOG(u"BatchImportingState::OnEnter ImportFile : %s\n",
                          source.GetSourceFile().GetPathName().GetString());
        capture.ApplyVideoFormat(source.GetSourceFile());
        capture.CreateCutAndConvert(source);
        // The stage lets go of the source, since a captured file is deleted only once nothing
        // holds it and this copy would keep it alive.
        capture.CurrentSource() = Varnis::LVideoSource();
    }
    void OnEvent(LStage& stage) override
    {
        StageCapture& capture = CaptureOf(stage);
        if (EventId(stage) == EVENT_ABORT) {
            // The batch stays open while a piece is imported, so an abort has to stop it along
            // with the conversion.
            capture.Devices().StopBatchCapturing();
            capture.StopCutConversion();
        } else if (EventId(stage) == EVENT_ABORTED) {
            capture.DisposeCapturedFiles();
        }
    }
};

// Makes one cut on each entry. The handler posts 1250 for a finished cut, and that event's
// transition enters this state again for the next file. With two files it is entered three times:
// two pops, then an empty queue and 1300 to the conversion.
class CreatingCutState : public AbortableState {
public:
    explicit CreatingCutState(StageCapture* stage) : AbortableState(CAPTURE_CREATING_CUT, stage) { }
    void OnEnter(LStage& stage) override
    {
        StageCapture& capture = CaptureOf(stage);
        // The start of the import is reported on the first entry only, not when 1250 brings the
        // state back for a further file.
        const std::int32_t entering = EventId(stage);
        if (entering == EVENT_CAPTURE_COMPLETE || entering == EVENT_START_FROM_FILE)
            capture.Handler().PostEvent(EVENT_IMPORT_STARTED);
        Varnis::LVideoSource source;
        try {
            source = capture.PopCapturedFile();
        } catch (const Varnis::NoSuchElementException&) {
            // The queue is empty here, so the answer depends on the story board. If no file became
            // a cut, for example because all were too short, the run ends as one without a
            // recording.
            if (capture.HasCapturedMaterial())
                capture.Handler().PostEvent(EVENT_GO_IMPORT);
            else
                capture.Handler().PostCaptureErrorEvent(ERROR_NO_RECORDING);
            return;
        }
        capture.ApplyVideoFormat(source.GetSourceFile());
        capture.CreateCut(source);
    }
};

// Converts the cuts that are already on the story board in one go; the batch path converts file by
// file instead.
class ImportingState : public BaseVarnisState {
public:
    explicit ImportingState(StageCapture* stage) : BaseVarnisState(CAPTURE_IMPORTING, stage) { }
    void OnEnter(LStage& stage) override
    {
        StageCapture& capture = CaptureOf(stage);
        // The count must be in place before the conversion starts, because the handler advances
        // the task index as cuts finish.
        capture.SetCutsCountToEventHandler();
        capture.Movies().StartCutConversion();
    }
    void OnEvent(LStage& stage) override
    {
        StageCapture& capture = CaptureOf(stage);
        if (EventId(stage) == EVENT_ABORT)
            capture.CancelImport();
        else if (EventId(stage) == EVENT_IMPORT_FAILED)
            capture.StopCutConversion();
    }
};

// Drops the files still queued on entry. A continue therefore goes on with the cuts already made:
// to the conversion, or in a batch straight to editing.
class ImportingErrorState : public AbortableState {
public:
    explicit ImportingErrorState(StageCapture* stage) : AbortableState(CAPTURE_IMPORTING_ERROR, stage) { }
    void OnEnter(LStage& stage) override { CaptureOf(stage).DisposeCapturedFiles(); }
};

// Keeps the captured files while a choice is pending, because a continue turns them into cuts.
// Only the abort disposes of them, before it posts 1008.
class CapturingErrorState : public BaseVarnisState {
public:
    explicit CapturingErrorState(StageCapture* stage) : BaseVarnisState(CAPTURE_CAPTURING_ERROR, stage) { }
    void OnEvent(LStage& stage) override
    {
        if (EventId(stage) != EVENT_ABORT) return;
        StageCapture& capture = CaptureOf(stage);
        capture.DisposeCapturedFiles();
        capture.Handler().SendAbortedEvent();
    }
};

// The editing runs whole inside OnEnter and ends by posting 1307, which leads to the end state.
// Runs from tape come here.
class DvEditingState : public AbortableState {
public:
    explicit DvEditingState(StageCapture* stage) : AbortableState(CAPTURE_DV_EDITING, stage) { }
    void OnEnter(LStage& stage) override { CaptureOf(stage).EditMovieWhenDvMode(); }
};

// The counterpart for runs started from a file: long material is divided and each cut gets a
// chapter mark.
class AnalogEditingState : public AbortableState {
public:
    explicit AnalogEditingState(StageCapture* stage) : AbortableState(CAPTURE_ANALOG_EDITING, stage) { }
    void OnEnter(LStage& stage) override { CaptureOf(stage).EditMovieWhenAnalogMode(); }
};

// No transition leaves this state, and events are ignored, the abort included; the next Begin
// starts the stage afresh.
class CapturingEndState : public BaseVarnisState {
public:
    explicit CapturingEndState(StageCapture* stage) : BaseVarnisState(CAPTURE_END, stage) { }
    void OnEvent(LStage&) override { }
};

// The first state in camcorder collaboration mode. It is left when the camcorder is ready, on an
// abort or a removal, or when the watcher's time runs out.
class WaitingCamcorderReadyState : public BaseVarnisState {
public:
    explicit WaitingCamcorderReadyState(StageCapture* stage)
        : BaseVarnisState(CAPTURE_WAIT_CAMCORDER_READY, stage)
    {
    }
    void OnEnter(LStage& stage) override { CaptureOf(stage).StartCamcorderWait(); }
    void OnExit(LStage& stage) override
    {
        StageCapture& capture = CaptureOf(stage);
        // Ended before anything is sent, so that a time-out can no longer post 1022 for a wait
        // that is already over.
        capture.EndCamcorderWait();
        Varnis::ILLiaisor* link = capture.Link();
        if (link == nullptr) return;
        // Ready sends a start and forgets the last disc state, so that the next report goes out.
        // Other ways of leaving get a reply with code 0.
        if (EventId(stage) == EVENT_CAMCORDER_READY) {
            link->SendStart(LINK_TIMEOUT_MS);
            capture.Top().ResetDiscState();
            return;
        }
        try {
            link->SendReply(0, LINK_TIMEOUT_MS);
        } catch (const std::exception&) {
            // Nobody to tell: the run goes on to wait for a start.
        }
    }
    void OnEvent(LStage& stage) override
    {
        StageCapture& capture = CaptureOf(stage);
        switch (EventId(stage)) {
        case EVENT_ABORT:
        // A camcorder removed during the wait counts as an abort, not as a failed capture.
        case EVENT_DISCONNECTED: capture.Handler().SendAbortedEvent(); break;
        case EVENT_CAMCORDER_CHANGED: {
            LQuickoraStatus status;
            // A change notification does not say what changed, so the full status is read. Ready
            // means connected, in playback mode and not recording.
            capture.FillStatus(status);
            if (status.camcorderConnected && status.playbackMode && !status.recording)
                capture.Handler().PostEvent(EVENT_CAMCORDER_READY);
            break;
        }
        case EVENT_CONNECTED: capture.ConnectCamcorder(); break;
        default: break;
        }
    }
};

// Waits for the end of the readiness wait; on time-out publishes 1022 while
// the stage still exists. Detached: it deletes itself.
class CamcorderStatusWatcher : public SKThread {
public:
    explicit CamcorderStatusWatcher(std::shared_ptr<CamcorderWait> wait)
        : SKThread(16384), m_wait(std::move(wait))
    {
    }
    void run() override
    {
        // Read once per wait, so a later change of the time-out does not affect a watcher already
        // waiting.
        const auto limit = std::chrono::milliseconds(g_readyTimeoutMs.load());
        std::unique_lock<std::mutex> hold(m_wait->lock);
        // The predicate covers both a wake-up without a signal and a wait that ended before this
        // thread got here: done is then already true and the thread returns at once.
        if (m_wait->signalled.wait_for(hold, limit, [&] { return m_wait->done; })) return;
        // Held while publishing, so that the stage cannot go meanwhile.
        if (m_wait->handler != nullptr) m_wait->handler->PostEvent(EVENT_CAMCORDER_NOT_READY);
    }

private:
    // Shared with the stage, so the lock and the flag outlive a stage that is destroyed while the
    // thread still sleeps.
    std::shared_ptr<CamcorderWait> m_wait;
};

} // namespace

// ---------------------------------------------------------------------------

void ConnectedDvDevice::GetAdequateMovieFormat(std::uint32_t ms, Varnis::LMovieFormat& format)
{
    Varnis::LFILE_LOG(u"ConnectedDvDevice::GetAdequateMovieFormat\n");
    Varnis::LAdequateMovieFormatCalculator::GetAdequateMovieFormat(ms, format);
}

Varnis::CAPTURE_TYPE ConnectedDvDevice::GetCaptureType(std::uint32_t ms, Varnis::LHardDiskCapacityList& list)
{
    Varnis::LFILE_LOG(u"ConnectedDvDevice::GetCaptureType\n");
    return Varnis::LCaptureTypeCalculator::GetCaptureType(ms, list);
}

// Same role as the DV class above, with the Tpx calculators giving the answers; the stage sees
// only the common base.
void ConnectedTapexDevice::GetAdequateMovieFormat(std::uint32_t ms, Varnis::LMovieFormat& format)
{
    Varnis::LFILE_LOG(u"ConnectedTapexDevice::GetAdequateMovieFormat\n");
    Varnis::LTpxAdequateMovieFormatCalculator::GetAdequateMovieFormat(ms, format);
}

Varnis::CAPTURE_TYPE ConnectedTapexDevice::GetCaptureType(std::uint32_t ms, Varnis::LHardDiskCapacityList& list)
{
    Varnis::LFILE_LOG(u"ConnectedTapexDevice::GetCaptureType\n");
    return Varnis::LTpxCaptureTypeCalculator::GetCaptureType(ms, list);
}

// Makes up to four attempts: kind 0 with is625 false, then true, then kind 1 in the same order.
// The first connection decides the profile's class. The caller deletes the result; null means that
// nothing connected or that memory ran out.
ConnectedVideoDevice* CreateConnectedDevice(Varnis::ILVideoDeviceManager& devices, SKObserver* observer)
{
    const Varnis::LFolder& folder = Varnis::LUnique::GetInstance()->GetCaptureFolder();
    for (int kind = 0; kind <= 1; ++kind) {
        for (const bool is625 : {false, true}) {
            if (!devices.Connect(folder, nullptr, nullptr, kind, is625, true, observer)) continue;
            if (kind == 0) return new (std::nothrow) ConnectedDvDevice();
            return new (std::nothrow) ConnectedTapexDevice();
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------

StageCapture::StageCapture(BaseVarnisState* owner, Varnis::ILVideoDeviceManager& devices, Varnis::ILCutlane& movies,
                           Varnis::ILAuthorly& producer, Varnis::ILLiaisor* link)
    : StageBaseVarnis(owner), m_devices(devices), m_movies(movies), m_producer(producer), m_link(link),
      m_wait(std::make_shared<CamcorderWait>())
{
    // A failed allocation of a state is turned into OutOfMemoryException, while one thrown by
    // addCaptureState passes unchanged.
    try {
        addCaptureState(new WaitingCamcorderReadyState(this));
        addCaptureState(new WaitCapturingState(this));
        addCaptureState(new ScanningState(this));
        addCaptureState(new ImportingState(this));
        addCaptureState(new BatchCapturedState(this));
        addCaptureState(new BatchImportingState(this));
        addCaptureState(new CapturingEndState(this));
        addCaptureState(new CapturingErrorState(this));
        addCaptureState(new CapturingAllState(this));
        addCaptureState(new CapturingState(this));
        addCaptureState(new CreatingCutState(this));
        addCaptureState(new ImportingErrorState(this));
        addCaptureState(new DvEditingState(this));
        addCaptureState(new AnalogEditingState(this));
        addCaptureState(new ScanErrorState(this));
        addCaptureState(new MpegDirectCapturingState(this));
    } catch (const Varnis::OutOfMemoryException&) {
        throw;
    } catch (...) {
        throw Varnis::OutOfMemoryException("StageCapture::addCaptureState");
    }
    m_handler = new (std::nothrow) CaptureEventHandler(*this);
    if (m_handler == nullptr) throw Varnis::OutOfMemoryException("StageCapture::StageCapture");
    SetEventHandler(m_handler);
    m_wait->done = true; // no wait runs yet
    // Comes last because the table looks up each state by id, so all of them must be registered.
    addTransitions();
}

StageCapture::~StageCapture()
{
    // The states' exits use the members below (the readiness wait among
    // them): they run while those exist.
    LeaveForGood();
    {
        // The watcher posts while holding this lock. Taking it here waits out a post in progress,
        // and afterwards the watcher finds the wait done and no handler.
        std::lock_guard<std::mutex> hold(m_wait->lock);
        m_wait->done = true;
        m_wait->handler = nullptr;
    }
    m_wait->signalled.notify_all();
    delete m_profile;
    RestoreUserVideoFormat();
}

void StageCapture::addCaptureState(BaseVarnisState* state)
{
    // A refused state has not passed to the stage, so it is deleted here before the throw.
    if (!AddState(state)) {
        delete state;
        throw Varnis::OutOfMemoryException("StageCapture::addCaptureState");
    }
}

namespace {

bool IsFileImportRun(LStage& stage)
{
    return CaptureOf(stage).IsFileImport();
}

bool IsBatchRun(LStage& stage)
{
    return CaptureOf(stage).IsBatchMode();
}

} // namespace

// A direct tape run goes from waiting by 1100 to scanning, 1200 to capturing, 1205 to cut
// creation, 1250 back into it for each file, 1300 to importing, 1303 to editing and 1307 to the
// end. A batch run goes by 1201 to capturing, 1205 to captured, 1300 to importing and 1303 back to
// captured. 1304 has two meanings: from the captured state it asks for the next piece, from the
// capturing state it says that none is left and leads to editing.
void StageCapture::addTransitions()
{
    struct Row {
        std::int32_t from;
        std::int32_t event;
        std::int32_t to;
    };
    static constexpr Row kRows[] = {
        {CAPTURE_WAIT_CAMCORDER_READY, EVENT_CAMCORDER_READY, CAPTURE_WAIT},
        {CAPTURE_WAIT_CAMCORDER_READY, EVENT_ABORTED, CAPTURE_WAIT},
        {CAPTURE_WAIT_CAMCORDER_READY, EVENT_CAMCORDER_NOT_READY, CAPTURE_WAIT},
        {CAPTURE_WAIT, EVENT_START, CAPTURE_SCANNING},
        {CAPTURE_WAIT, EVENT_START_PLAIN, CAPTURE_SCANNING},
        {CAPTURE_WAIT, EVENT_START_FROM_FILE, CAPTURE_CREATING_CUT},
        {CAPTURE_SCANNING, EVENT_CAPTURE_ALL, CAPTURE_CAPTURING_ALL},
        {CAPTURE_SCANNING, EVENT_CAPTURE_BATCH, CAPTURE_CAPTURING},
        {CAPTURE_SCANNING, EVENT_CAPTURE_MPEG, CAPTURE_MPEG_DIRECT},
        {CAPTURE_SCANNING, EVENT_ABORTED, CAPTURE_WAIT},
        {CAPTURE_SCANNING, EVENT_NO_MATERIAL, CAPTURE_WAIT},
        {CAPTURE_SCANNING, EVENT_CAPTURE_FAILED, CAPTURE_SCAN_ERROR},
        {CAPTURE_SCAN_ERROR, EVENT_CAPTURE_ALL, CAPTURE_CAPTURING_ALL},
        {CAPTURE_SCAN_ERROR, EVENT_CAPTURE_BATCH, CAPTURE_CAPTURING},
        {CAPTURE_SCAN_ERROR, EVENT_CAPTURE_MPEG, CAPTURE_MPEG_DIRECT},
        {CAPTURE_SCAN_ERROR, EVENT_ABORTED, CAPTURE_WAIT},
        {CAPTURE_CAPTURING_ALL, EVENT_CAPTURE_COMPLETE, CAPTURE_CREATING_CUT},
        {CAPTURE_CAPTURING_ALL, EVENT_ABORTED, CAPTURE_WAIT},
        {CAPTURE_CAPTURING_ALL, EVENT_NO_MATERIAL, CAPTURE_WAIT},
        {CAPTURE_CAPTURING_ALL, EVENT_CAPTURE_FAILED, CAPTURE_CAPTURING_ERROR},
        {CAPTURE_CAPTURING_ERROR, EVENT_CONTINUE, CAPTURE_CREATING_CUT},
        {CAPTURE_CAPTURING_ERROR, EVENT_ABORTED, CAPTURE_WAIT},
        {CAPTURE_CREATING_CUT, EVENT_CUT_CREATED, CAPTURE_CREATING_CUT},
        {CAPTURE_CREATING_CUT, EVENT_NO_MATERIAL, CAPTURE_WAIT},
        {CAPTURE_CREATING_CUT, EVENT_IMPORT_FAILED, CAPTURE_WAIT},
        {CAPTURE_CREATING_CUT, EVENT_ABORTED, CAPTURE_WAIT},
        {CAPTURE_CREATING_CUT, EVENT_IMPORT_REFUSED, CAPTURE_IMPORTING_ERROR},
        {CAPTURE_CREATING_CUT, EVENT_GO_IMPORT, CAPTURE_IMPORTING},
        {CAPTURE_IMPORTING, EVENT_IMPORT_FAILED, CAPTURE_WAIT},
        {CAPTURE_IMPORTING, EVENT_ABORTED, CAPTURE_WAIT},
        {CAPTURE_IMPORTING_ERROR, EVENT_ABORTED, CAPTURE_WAIT},
        {CAPTURE_CAPTURING, EVENT_CAPTURE_COMPLETE, CAPTURE_BATCH_CAPTURED},
        {CAPTURE_CAPTURING, EVENT_ABORTED, CAPTURE_WAIT},
        // A piece that fails, or a camcorder gone, ends the batch as it ends a
        // whole capture: no batch is left to answer an abort.
        {CAPTURE_CAPTURING, EVENT_NO_MATERIAL, CAPTURE_WAIT},
        {CAPTURE_CAPTURING, EVENT_CAPTURE_FAILED, CAPTURE_CAPTURING_ERROR},
        {CAPTURE_BATCH_CAPTURED, EVENT_GO_IMPORT, CAPTURE_BATCH_IMPORTING},
        {CAPTURE_BATCH_CAPTURED, EVENT_BATCH_NEXT, CAPTURE_CAPTURING},
        {CAPTURE_BATCH_CAPTURED, EVENT_ABORTED, CAPTURE_WAIT},
        {CAPTURE_BATCH_IMPORTING, EVENT_CONVERTED, CAPTURE_BATCH_CAPTURED},
        {CAPTURE_BATCH_IMPORTING, EVENT_IMPORT_FAILED, CAPTURE_WAIT},
        {CAPTURE_BATCH_IMPORTING, EVENT_ABORTED, CAPTURE_WAIT},
        {CAPTURE_BATCH_IMPORTING, EVENT_IMPORT_REFUSED, CAPTURE_IMPORTING_ERROR},
        {CAPTURE_MPEG_DIRECT, EVENT_CAPTURE_COMPLETE, CAPTURE_CREATING_CUT},
        {CAPTURE_MPEG_DIRECT, EVENT_ABORTED, CAPTURE_WAIT},
        {CAPTURE_MPEG_DIRECT, EVENT_NO_MATERIAL, CAPTURE_WAIT},
        {CAPTURE_MPEG_DIRECT, EVENT_CAPTURE_FAILED, CAPTURE_CAPTURING_ERROR},
        {CAPTURE_DV_EDITING, EVENT_CAPTURE_DONE, CAPTURE_END},
        {CAPTURE_DV_EDITING, EVENT_ABORTED, CAPTURE_WAIT},
        {CAPTURE_ANALOG_EDITING, EVENT_CAPTURE_DONE, CAPTURE_END},
        {CAPTURE_ANALOG_EDITING, EVENT_ABORTED, CAPTURE_WAIT},
    };
    // Several rows may share a state and event only through the two-way form below, where a
    // predicate on the stage is asked.
    for (const Row& row : kRows) GetState(row.from)->AddTransition(row.event, GetState(row.to));
    // Two-way: the file-import flag, or the batch-mode flag, picks the target.
    GetState(CAPTURE_IMPORTING)
        ->AddTransition(EVENT_CONVERTED, &IsFileImportRun, GetState(CAPTURE_ANALOG_EDITING),
                        GetState(CAPTURE_DV_EDITING));
    GetState(CAPTURE_CAPTURING)
        ->AddTransition(EVENT_BATCH_NEXT, &IsFileImportRun, GetState(CAPTURE_ANALOG_EDITING),
                        GetState(CAPTURE_DV_EDITING));
    GetState(CAPTURE_IMPORTING_ERROR)
        ->AddTransition(EVENT_CONTINUE, &IsBatchRun, GetState(CAPTURE_DV_EDITING), GetState(CAPTURE_IMPORTING));
}

// The cast is to a reference, so an owner whose stage is not an AutomaticTopStage gives
// std::bad_cast and not a null to test for.
AutomaticTopStage& StageCapture::Top()
{
    return dynamic_cast<AutomaticTopStage&>(*GetOwnerState()->GetStage());
}

void StageCapture::Begin()
{
    // A profile left from the previous run must go first, because ConnectCamcorder returns at once
    // while one is held.
    delete m_profile;
    m_profile = nullptr;
    ConnectCamcorder();
    m_devices.AddObserver(m_handler);
    const bool collaboration = Varnis::LUnique::GetInstance()->IsCamcorderCollaborationMode();
    Start(GetState(collaboration ? CAPTURE_WAIT_CAMCORDER_READY : CAPTURE_WAIT));
    m_movies.AddObserver(m_handler);
    m_movies.AttachObservers();
}

void StageCapture::End()
{
    // The handler is taken off before the disconnect, so that what the disconnect itself reports
    // does not come back as events of a stage that has ended.
    m_devices.RemoveObserver(m_handler);
    m_devices.RemoveCapturingEventListener(m_handler);
    m_devices.Disconnect();
    m_movies.DetachObservers();
    m_movies.RemoveObserver(m_handler);
}

// The profile stands for the connection: without one, fixed values are filled in and the device
// manager is not asked. With one, medium states 0, 1 and 2 become 2, 0 and 1, and any other leaves
// the record's cassette state as the caller passed it. Transport states 4 and 5 count as
// recording.
void StageCapture::FillStatus(LQuickoraStatus& status)
{
    if (m_profile == nullptr) {
        status.camcorderConnected = false;
        status.cassetteState = 1;
        status.playbackMode = false;
        status.recording = false;
        return;
    }
    status.camcorderConnected = true;
    switch (m_devices.GetMediumState()) {
    case 0: status.cassetteState = 2; break;
    case 1: status.cassetteState = 0; break;
    case 2: status.cassetteState = 1; break;
    default: break;
    }
    status.playbackMode = m_devices.GetDeviceKind() == 1;
    const int transport = m_devices.GetTransportState();
    status.recording = transport == 4 || transport == 5;
}

// Also called by the handler on the packages' threads, which is why the file count is kept as an
// atomic beside the queue.
bool StageCapture::HasCapturedMaterial() const
{
    return CapturedFileCount() + m_movies.GetStoryBoardCutCount() != 0;
}

// May be called repeatedly: while a profile is held nothing happens, and after a failed attempt
// the next call tries again.
void StageCapture::ConnectCamcorder()
{
    if (m_profile != nullptr) return;
    m_profile = CreateConnectedDevice(m_devices, m_handler);
    if (m_profile != nullptr) m_devices.AddCapturingEventListener(m_handler);
}

// Drops only the profile, which makes the status read as not connected and lets the next
// ConnectCamcorder try anew. The device manager's own disconnect is left to End.
void StageCapture::DisconnectCamcorder()
{
    delete m_profile;
    m_profile = nullptr;
}

void StageCapture::StartScan(bool startFlag)
{
    // One task from the start of the count, so that the scan's progress is not measured against
    // the total of an earlier run.
    m_handler->SetTaskCount(1);
    m_handler->ResetTaskIndex();
    m_startFlag = startFlag;
    m_devices.ScanTape(startFlag);
}

void StageCapture::AbortScan()
{
    m_devices.ScanAbort();
    // Posted right here; a stopped capture instead waits for the package to report the abort.
    m_handler->SendAbortedEvent();
}

void StageCapture::StartAutoCapture()
{
    m_handler->SetTaskCount(1);
    m_handler->ResetTaskIndex();
    m_devices.SetCaptureFolder(Varnis::LUnique::GetInstance()->GetCaptureFolder());
    // A refused start posts 1208 or 1207, depending on whether material exists.
    if (m_devices.StartAutoCapturing(m_startFlag))
        m_handler->PostEvent(EVENT_CAPTURING);
    else
        m_handler->PostCaptureFailedEvent();
}

void StageCapture::StartBatchItem()
{
    // Stays set until the waiting state clears it. The handler reads it to skip short files, and
    // it sends a continue after an import error to editing.
    m_batchMode = true;
    m_handler->SetTaskCount(1);
    m_handler->ResetTaskIndex();
    m_devices.SetCaptureFolder(Varnis::LUnique::GetInstance()->GetCaptureFolder());
    // 0 means the piece is being captured, 1 that it failed, and 2 that the batch has no more
    // pieces, which ends the loop.
    switch (m_devices.CaptureNextBatchItem()) {
    case 0: m_handler->PostEvent(EVENT_CAPTURING); break;
    case 1: m_handler->PostCaptureFailedEvent(); break;
    case 2: m_handler->PostEvent(EVENT_BATCH_NEXT); break;
    default: break;
    }
}

// Sets up the run as well as choosing: the format computed for the length goes to the story board,
// and the device manager is switched to MPEG mode with that format's bit rate or back to mode 0.
// Returns -1 without a connected device; the list receives what the space calculation reports.
std::int32_t StageCapture::DecideCaptureType(std::uint32_t ms, Varnis::LHardDiskCapacityList& list)
{
    if (m_profile == nullptr) return -1;
    Varnis::LMovieFormat format;
    m_profile->GetAdequateMovieFormat(ms, format);
    m_movies.SetStoryBoardEncodeSetting(format);
    const Varnis::CAPTURE_TYPE type = m_profile->GetCaptureType(ms, list);
    if (type == Varnis::CAPTURE_TYPE_MPEG)
        m_devices.SetCaptureMode(1, format.bitRate);
    else
        m_devices.SetCaptureMode(0, 0);
    return type;
}

// The setting is in minutes, the result in milliseconds with five minutes added: 120 minutes give
// 7200000 + 300000 = 7500000, which is also the default when nothing is stored.
std::uint32_t StageCapture::GetMaxRecordingTime()
{
    std::uint32_t minutes = 0;
    if (!ReadGeneral(u"MaxRecordingTime", minutes)) return 7500000;
    return minutes * 60000u + 300000u;
}

void StageCapture::ApplyVideoFormat(const Varnis::LFile& file)
{
    // One file decides for the run. The flag is set only after both aspect and system were
    // recognised; a file that fails either test leaves the decision open for the next one.
    if (m_formatApplied) return;
    // The producer's setters write the user's settings too: the run's format
    // holds for the run, the user's come back after it.
    if (!m_userFormat) {
        // Read only while nothing is kept. A second file would otherwise find the run's own values
        // in the store and take them for the user's.
        UserVideoFormat kept;
        kept.hasMode = ReadGeneral(u"VideoMode", kept.mode);
        kept.hasAspect = ReadGeneral(u"VideoAspectRatio", kept.aspect);
        m_userFormat = kept;
    }
    if (m_producer.IsNormalVideoFile(file))
        m_producer.SetVideoAspectRatioToNormal();
    else if (m_producer.IsWideVideoFile(file))
        m_producer.SetVideoAspectRatioToWide();
    else
        return;
    if (m_producer.IsNtscVideoFile(file))
        m_producer.SetVideoSystemToNTSC();
    else if (m_producer.IsPalVideoFile(file))
        m_producer.SetVideoSystemToPAL();
    else
        return;
    m_formatApplied = true;
}

void StageCapture::CreateCut(const Varnis::LVideoSource& source)
{
    // A new cut is made only after a running conversion has ended.
    m_movies.WaitForCutConversion();
    m_movies.CreateCut(source);
    Varnis::LFILE_LOG(u"StageCapture::CreateCut Quickora creates %d cuts.\n",
                      static_cast<int>(m_movies.GetStoryBoardCutCount()));
}

void StageCapture::CreateCutAndConvert(const Varnis::LVideoSource& source)
{
    m_movies.WaitForCutConversion();
    m_movies.CreateCutWithConverting(source);
    Varnis::LFILE_LOG(u"StageCapture::CreateCutAndConvert Quickora creates %d cuts.\n",
                      static_cast<int>(m_movies.GetStoryBoardCutCount()));
}

// Waits after the stop request, so callers can go on to post or dispose knowing that the
// conversion has ended.
void StageCapture::StopCutConversion()
{
    m_movies.StopCutConversion();
    m_movies.WaitForCutConversion();
}

void StageCapture::CancelImport()
{
    StopCutConversion();
    // 1008 comes after the stop, since it takes the stage to waiting, where the project is
    // cleared.
    m_handler->SendAbortedEvent();
}

void StageCapture::AbortMpegCapture()
{
    m_devices.StopAutoCapturing();
    DisposeCapturedFiles();
    Varnis::LUnique::GetInstance()->UseMpegCaptureWhenAutomaticMode(false);
    // Posts 1207 whatever was captured, so a failed MPEG capture returns to waiting and offers no
    // continue. The files are already disposed of by then.
    m_handler->PostCaptureErrorEvent(ERROR_MPEG_FAILED);
}

void StageCapture::SetCapturedFileCountToEventHandler()
{
    Varnis::LFILE_LOG(u"StageCapture::SetCapturedFileCountToEventHandler Quickora captured %d files.\n",
                      static_cast<int>(CapturedFileCount()));
    // Two tasks for each file, so 3 files give 6. The handler's double increment for a short file
    // depends on this factor.
    m_handler->SetTaskCount(2 * CapturedFileCount());
}

void StageCapture::SetCutsCountToEventHandler()
{
    const std::uint32_t cuts = m_movies.GetStoryBoardCutCount();
    Varnis::LFILE_LOG(u"StageCapture::SetCutsCountToEventHandler Quickora create %d cuts.\n", static_cast<int>(cuts));
    // The same factor applies to cuts: 5 cuts give 10 tasks.
    m_handler->SetTaskCount(2 * cuts);
}

void StageCapture::EditMovieWhenDvMode()
{
    Varnis::LFILE_LOG(u"StageCapture::EditMovieWhenDvMode Remain %d Files.\n", static_cast<int>(CapturedFileCount()));
    // Tape material is only regrouped into chapters at the configured interval; the cuts
    // themselves are not divided here.
    m_movies.RearrangeSuperChapters(static_cast<int>(Varnis::LUnique::GetInstance()->GetSuperChapterTimeInterval()));
    m_handler->PostEvent(EVENT_CAPTURE_DONE);
}

void StageCapture::EditMovieWhenAnalogMode()
{
    Varnis::LFILE_LOG(u"StageCapture::EditMovieWhenAnalogMode Remain %d Files.\n",
                      static_cast<int>(CapturedFileCount()));
    Varnis::ILGlyphCutList* board = m_movies.GetStoryBoard();
    const std::uint32_t count = m_movies.GetStoryBoardCutCount();
    // An empty story board has nothing to divide or mark.
    if (board != nullptr && count != 0) {
        Varnis::ILGlyphCut* last = board->GetCut(count - 1);
        // Cuts 600000 ms off the front of the last cut while more than 630000 ms remain. 1500000
        // ms becomes 600000, 600000 and 300000; 1230000 ms becomes 600000 and 630000, where it
        // stops. The margin keeps the final piece longer than 30000 ms.
        while (last != nullptr && last->GetDuration() > 630000) {
            m_movies.DivideCut(m_movies.GetStoryBoardCutCount() - 1, 600000);
            // Each division adds a cut at the end, so both the count and the last cut are fetched
            // again.
            last = board->GetCut(m_movies.GetStoryBoardCutCount() - 1);
        }
        // Counted again, because the number taken before the loop misses the cuts that the
        // division added.
        const std::uint32_t cuts = m_movies.GetStoryBoardCutCount();
        for (std::uint32_t i = 0; i < cuts; ++i)
            if (Varnis::ILGlyphCut* cut = board->GetCut(i); cut != nullptr) cut->SetChapter(true);
    }
    m_handler->PostEvent(EVENT_CAPTURE_DONE);
}

void StageCapture::AddCapturedFile(const Varnis::LVideoSource& source)
{
    m_captured.AddVideoSource(source);
    // The count is republished after each change of the queue, so that readers on other threads
    // need not touch the queue itself.
    m_capturedCount.store(m_captured.GetCount(), std::memory_order_relaxed);
}

Varnis::LVideoSource StageCapture::PopCapturedFile()
{
    // Throws NoSuchElementException on an empty queue, which the cut-creating and batch states use
    // as their end condition; the count is then left as it was.
    Varnis::LVideoSource source = m_captured.PopFront();
    m_capturedCount.store(m_captured.GetCount(), std::memory_order_relaxed);
    return source;
}

void StageCapture::DisposeCapturedFiles()
{
    m_captured.Dispose();
    m_capturedCount.store(0, std::memory_order_relaxed);
}

void StageCapture::RestoreUserVideoFormat()
{
    // Nothing was kept if no file's format was applied. The reset at the end makes a second call
    // do nothing, so both the waiting state and the destructor can call this.
    if (!m_userFormat) return;
    // An absent system reads as NTSC; the aspect is always stored.
    WriteGeneral(u"VideoMode", m_userFormat->hasMode ? m_userFormat->mode : 0u);
    if (m_userFormat->hasAspect) WriteGeneral(u"VideoAspectRatio", m_userFormat->aspect);
    m_userFormat.reset();
}

// The file-import flag is not cleared here: it is set before the start event of a file run is
// posted, and a start from tape resets it.
void StageCapture::ClearRunFlags()
{
    m_startFlag = true;
    m_formatApplied = false;
    m_batchMode = false;
}

void StageCapture::StartCamcorderWait()
{
    // An earlier wait is ended first. Each wait then gets its own block, so an old watcher sees
    // only its own finished wait and cannot post for the new one.
    EndCamcorderWait();
    auto wait = std::make_shared<CamcorderWait>();
    wait->handler = m_handler;
    auto* watcher = new (std::nothrow) CamcorderStatusWatcher(wait);
    // Without a watcher the state still works but has no time-out; it then waits for the
    // camcorder, an abort or a removal.
    if (watcher == nullptr) return;
    m_wait = wait;
    // Must precede start: nobody joins the thread, and it deletes itself.
    watcher->setJoinable(false);
    watcher->start();
}

void StageCapture::EndCamcorderWait()
{
    {
        // Since the watcher posts under this lock, no time-out of this wait can be posted once the
        // block below has been left. Ending a finished wait again does no harm.
        std::lock_guard<std::mutex> hold(m_wait->lock);
        m_wait->done = true;
        m_wait->handler = nullptr;
    }
    m_wait->signalled.notify_all();
}

void StageCapture::SetCamcorderReadyTimeoutForTesting(std::chrono::milliseconds timeout)
{
    g_readyTimeoutMs.store(timeout.count());
}

// ---------------------------------------------------------------------------

CaptureState::CaptureState(StageBaseVarnis* stage, Varnis::ILVideoDeviceManager& devices, Varnis::ILCutlane& movies,
                           Varnis::ILAuthorly& producer, Varnis::ILLiaisor& link)
    : BaseVarnisState(AUTOMATIC_CAPTURE, stage)
{
    // Any failure while building the stage leaves as OutOfMemoryException with this constructor's
    // name.
    try {
        m_capture = new StageCapture(this, devices, movies, producer, &link);
    } catch (...) {
        throw Varnis::OutOfMemoryException("CaptureState::CaptureState");
    }
    SetSubStage(m_capture);
}

CaptureState::~CaptureState() = default;

void CaptureState::OnEnter(LStage& stage)
{
    // Begin has to come first, as it enters the sub-stage's first state. The event that brought
    // the top stage here is then offered to the sub-stage too, so a start event also starts the
    // run inside.
    m_capture->Begin();
    if (LEvent* event = stage.GetCurrentEvent(); event != nullptr) m_capture->Transit(event);
}

void CaptureState::OnExit(LStage&)
{
    m_capture->End();
}

void CaptureState::OnEvent(LStage& stage)
{
    BaseVarnisState::OnEvent(stage);
    AutomaticTopStage& top = dynamic_cast<AutomaticTopStage&>(*GetStage());
    switch (EventId(stage)) {
    case EVENT_STATUS: top.ResendStatus(); break;
    case EVENT_TRAY_END: top.EndForCamcorder(); break;
    case EVENT_START:
    case EVENT_START_PLAIN:
    case EVENT_START_FROM_FILE:
        // The text of a start event is the disc's title. A start event of another class has none,
        // and the title stays as it was.
        if (auto* start = dynamic_cast<EventCapture*>(stage.GetCurrentEvent()); start != nullptr)
            top.SetTitle(start->text);
        break;
    default: break;
    }
}

void CaptureState::AddImportedFile(const Varnis::LFile& file)
{
    // The flag sends the run to the analog editing state after the conversion. Unlike a file from
    // the capture package, this one is not flagged for deletion here, as it belongs to the user.
    m_capture->SetFileImport(true);
    m_capture->AddCapturedFile(Varnis::LVideoSource(file, false));
}

} // namespace Quickora
