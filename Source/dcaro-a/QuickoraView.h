#pragma once
// The automatic-mode program's one screen: it decides what happens between
// the user's start and the written disc — the readiness checks, the start
// of the automatic-mode manager, the modal progress and work-finish
// dialogs, a message box for every error the manager reports (whose answer
// goes back to it as abort, continue or overwrite), the camcorder's
// commands the manager relays, and a two-second refresh of the error
// panels from the manager's status.
//
// Threads: statuses and command results come on the manager's event
// thread. The status and the last result are copied under a lock and read
// as snapshots; a result is queued with its capacity list and announced by
// one posted message; the busy flag (an error handler shows boxes) is
// atomic and drops results that arrive meanwhile.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Mfc/AfxFormView.h"
#include "Pfsrc/SKObservable.h"
#include "QuickoraBoxes.h"
#include "QuickoraCommandResultQueue.h"
#include "QuickoraFacade.h"
#include "QuickoraPanelSlots.h"
#include "QuickoraRectBuilder.h"
#include "QuickoraThemeDialog.h"
#include "Utility/LHardDiskCapacityList.h"
#include "WidgetKit/Indicators.h"

class TaskListArrangementView;
class TaskListControl;
class TaskListTemplateDialog;

namespace Varnis {

// What the screen keeps of the manager's status.
struct QuickoraStatusCopy {
    bool writerAvailable = false;
    bool driveFound = false;
    std::int32_t mediaState = 0;
    bool camcorderConnected = false;
    std::int32_t cassetteState = 0;
    bool playbackMode = false;
    bool transport = false;
};

QuickoraPanelLines DecidePanelLines(const QuickoraStatusCopy& status, bool analogLinked);

class QuickoraErrorPanels;

class CVarnisQuickoraView : public CFormView, public SKObserver {
    DECLARE_DYNCREATE(CVarnisQuickoraView)
    DECLARE_MESSAGE_MAP()
public:
    CVarnisQuickoraView();
    ~CVarnisQuickoraView() override;

    void OnInitialUpdate() override;
    void update(SKObservable* source, void* argument) override;

    QuickoraFacade& Facade() { return m_facade; }
    QuickoraStatusCopy LastStatus() const;
    // The manager's status within 20000 ms (the last copy otherwise).
    bool RequestStatusAndWait();
    bool IsWriterReady();
    void RefreshErrorPanels();
    const QuickoraPanelLines& PanelLines() const { return m_panels; }
    // The disc checks before a run (first run) or for another disc; the
    // user's cancel of a disc box sets userCancelled.
    bool CheckMediaReady(bool firstRun, bool& userCancelled);
    bool CheckReadyToStart(bool& userCancelled);
    bool IsBusy() const { return m_busy.load(); }
    bool IsLiveLinked() const { return m_liveLinked; }
    int Source() const { return m_source; }
    Quickora::DialogTerminator& Terminator() { return m_terminator; }
    ViewTitleText& TitleText1() { return m_title1; }
    ViewTitleText& TitleText2() { return m_title2; }
    QuickoraThemeDialog& ControlPanel() { return m_panel; }
    QuickoraErrorPanelSlot& DiscErrorSlot() { return m_discErrors; }
    QuickoraErrorPanelSlot& CamcorderErrorSlot() { return m_camcorderErrors; }
    // The builder chosen at the initial update (null before it).
    const AbstractQuickoraRectBuilder* RectBuilder() const { return m_builder; }
    // How long a status is waited for (tests shorten it).
    static void SetStatusWaitMs(unsigned ms);

protected:
    BOOL OnEraseBkgnd(CDC* dc);
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    LRESULT OnStart(WPARAM source, LPARAM);
    LRESULT OnAuthoringDialogClose(WPARAM, LPARAM);
    LRESULT OnEjectMedia(WPARAM, LPARAM);
    LRESULT OnIgnored(WPARAM, LPARAM) { return 0; }
    LRESULT OnDetailSetting(WPARAM, LPARAM);
    LRESULT OnRequestStatusMessage(WPARAM, LPARAM);
    LRESULT OnRefreshPanelsMessage(WPARAM, LPARAM);
    LRESULT OnCommandResult(WPARAM, LPARAM);
    LRESULT OnSessionChange(WPARAM, LPARAM) { return 0; }
    LRESULT OnRecordedFile(WPARAM, LPARAM);
    LRESULT OnCheckTvInputs(WPARAM, LPARAM);
    LRESULT OnConnectLiveLink(WPARAM, LPARAM);
    LRESULT OnCamcorderRadio(WPARAM, LPARAM);
    LRESULT OnAnalogRadio(WPARAM, LPARAM);
    LRESULT OnVideo1Radio(WPARAM, LPARAM);
    LRESULT OnVideo2Radio(WPARAM, LPARAM);
    LRESULT OnUserStopAnalog(WPARAM, LPARAM);
    LRESULT OnUserCancelAnalog(WPARAM, LPARAM);

private:
    struct QueuedResult {
        QuickoraCommandResultRecord record;
        std::vector<LHardDiskCapacity> capacities;
    };
    bool PopResult(QueuedResult& out);
    bool IsCollaboration() const;
    void ShowCaptureError(const QueuedResult& result);
    void ShowImportError(const QueuedResult& result);
    void ShowTranslateError(const QueuedResult& result);
    void ShowWriteError(const QueuedResult& result);
    // Runs one error handler's boxes with the busy flag held; false when
    // another handler already holds it.
    bool RunBusy(const std::function<void()>& boxes);
    // The box patterns.
    void AbortAfterWarning(UINT stringId);
    void AbortAfterWarningText(UINT stringId, const CString& text);
    void AskContinue(UINT stringId);
    void WaitForDisc(UINT stringId);
    void RetryToContinue(UINT stringId);
    void RetryToOverwrite(UINT stringId);
    // The 32001 question: true when the user confirmed the abort.
    bool ConfirmAbort();
    // The box until it is answered the way that goes on (then the
    // manager's call) or the abort is confirmed.
    void AskUntilAnswered(const std::function<bool()>& box, void (QuickoraFacade::*onYes)());
    void ShowShortages(const QueuedResult& result, bool capture);
    void RunLoop();
    // The live link's results (user-interface thread).
    void OnLiveResult(unsigned code, int value);
    // False when the analog check refused the start (its box shown).
    bool StartAnalog();
    void DeleteRecordedFile();
    // The panel's camcorder or analog look.
    void SourceLook(bool analog);
    // The camcorder look with the analog radio disabled and 36001.
    void RefuseAnalog();
    bool RunProgressDialog(bool anotherDisc);
    void CloseProgram();
    LString ReadTitle();
    bool PanelChecked(UINT id, bool fallback);
    CWnd* PanelControl(UINT id);
    // The screen, then the control panel, then the error panels.
    void Apply(AbstractQuickoraVisitor& visitor);

    ViewTitleText m_title1;
    ViewTitleText m_title2;
    QuickoraFacade m_facade;
    QuickoraNormalRectBuilder m_normalBuilder;
    QuickoraC1RectBuilder m_compactBuilder;
    const AbstractQuickoraRectBuilder* m_builder = nullptr;
    QuickoraThemeDialog m_panel{&m_facade};
    QuickoraErrorPanelSlot m_discErrors;
    QuickoraErrorPanelSlot m_camcorderErrors;
    std::unique_ptr<QuickoraErrorPanels> m_errorPanels;
    CBitmap* m_divider[3];
    CFont m_titleFont;
    mutable std::mutex m_lock; // the status copy, the last result, the queue
    HANDLE m_statusEvent = nullptr; // auto-reset: a status arrived
    std::uint64_t m_statusCount = 0;
    QuickoraStatusCopy m_status;
    QuickoraCommandResultRecord m_lastResult;
    std::vector<LHardDiskCapacity> m_lastCapacities;
    QuickoraCommandResultQueue m_queue;
    std::deque<std::vector<LHardDiskCapacity>> m_queuedCapacities;
    std::atomic<bool> m_busy{false};
    bool m_liveLinked = false;
    // The analog run: the stream file, cancelled, stream trouble, and the
    // one reconnect the TV-input check may ask for.
    LString m_recordedFile;
    bool m_analogCancelled = false;
    bool m_streamTrouble = false;
    int m_reconnects = 0;
    QuickoraPanelLines m_panels;
    int m_source = -1;
    Quickora::DialogTerminator m_terminator;
    bool m_timerRunning = false;
};

} // namespace Varnis
