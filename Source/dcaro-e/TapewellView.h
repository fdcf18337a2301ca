#pragma once
// The capture screen (step 130): the view, its transport control panel,
// its edit and step panels, the two task lists, the rectangle builders of
// both layouts, the panel pictures and the four visitors the frame and the
// view apply. The view is the mediator of the control panel's controls and
// hands every camcorder call to its worker; the capture package reports on
// its own threads, where the view only stores values and posts to itself.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Events/ClockLock.h"
#include "Mfc/AfxCtrl.h"
#include "Mfc/AfxDialog.h"
#include "Mfc/AfxGdi.h"
#include "MovieChapterTray.h"
#include "Utility/LErrorFileList.h"
#include "Pfsrc/SKEvent.h"
#include "ScreenFramework.h"
#include "ScreenPanels.h"
#include "StepViewChrome.h"
#include "Tapewell/LCapturingEvent.h"
#include "TapewellFacade.h"
#include "TapewellRules.h"
#include "TapewellWorker.h"
#include "User/Controls.h"
#include "Utility/LVideoSource.h"
#include "WidgetKit/Colleague.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/Indicators.h"
#include "WidgetKit/TaskList.h"
#include "WidgetKit/TaskListTemplateDialog.h"
#include "WidgetKit/VarnisEdit.h"

namespace Varnis {

class LMovieCommandResult;

// The rectangles of one layout (left, top, right, bottom in the client of
// the window holding the control).
class AbstractTapewellRectBuilder {
public:
    virtual ~AbstractTapewellRectBuilder() = default;
    virtual void GetViewSize(RECT& size) const = 0;
    virtual void GetScreenRects(std::array<RECT, 6>& rects) const = 0;
    virtual void GetSeparatorRects(std::array<RECT, 2>& rects) const = 0;
    virtual void GetPanelControlRects(std::array<RECT, 23>& rects) const = 0;
    virtual void GetPanelPaintRects(std::array<RECT, 3>& rects) const = 0;
    virtual void GetAnalogInputRects(std::array<RECT, 4>& rects) const = 0;
    virtual void GetAnalogSidePanelRect(RECT& rect) const = 0;
    virtual void GetEditPanelRects(std::array<RECT, 4>& rects) const = 0;
    virtual void GetEditPanelPaintRects(std::array<RECT, 2>& rects) const = 0;
    virtual void GetStepPanelRects(std::array<RECT, 7>& rects) const = 0;
    virtual void GetStepPanelPaintRects(std::array<RECT, 3>& rects) const = 0;
    virtual bool IsCompact() const = 0;
};

struct TapewellRects {
    RECT viewSize;
    RECT screen[6];
    RECT separators[2];
    RECT panelControls[23];
    RECT panelPaint[3];
    RECT analogInputs[4];
    RECT analogSidePanel;
    RECT editPanel[4];
    RECT editPanelPaint[2];
    RECT stepPanel[7];
    RECT stepPanelPaint[3];
};

class TapewellTableRectBuilder : public AbstractTapewellRectBuilder {
public:
    TapewellTableRectBuilder(const TapewellRects& rects, bool compact) : m_rects(rects), m_compact(compact) { }
    void GetViewSize(RECT& size) const override;
    void GetScreenRects(std::array<RECT, 6>& rects) const override;
    void GetSeparatorRects(std::array<RECT, 2>& rects) const override;
    void GetPanelControlRects(std::array<RECT, 23>& rects) const override;
    void GetPanelPaintRects(std::array<RECT, 3>& rects) const override;
    void GetAnalogInputRects(std::array<RECT, 4>& rects) const override;
    void GetAnalogSidePanelRect(RECT& rect) const override;
    void GetEditPanelRects(std::array<RECT, 4>& rects) const override;
    void GetEditPanelPaintRects(std::array<RECT, 2>& rects) const override;
    void GetStepPanelRects(std::array<RECT, 7>& rects) const override;
    void GetStepPanelPaintRects(std::array<RECT, 3>& rects) const override;
    bool IsCompact() const override { return m_compact; }

private:
    const TapewellRects& m_rects;
    bool m_compact;
};

class TapewellNormalRectBuilder final : public TapewellTableRectBuilder {
public:
    TapewellNormalRectBuilder();
};

class TapewellC1RectBuilder final : public TapewellTableRectBuilder {
public:
    TapewellC1RectBuilder();
};

// The state and preview pictures. The shared ones come from the bitmap
// cache; the six captioned previews (no camcorder, no cassette, TV software
// not set up; each layout) are its own.
class TapewellPanelBitmaps {
public:
    TapewellPanelBitmaps();
    ~TapewellPanelBitmaps();
    TapewellPanelBitmaps(const TapewellPanelBitmaps&) = delete;
    TapewellPanelBitmaps& operator=(const TapewellPanelBitmaps&) = delete;
    // Made on first use (the resource module must be loaded by then).
    void Make();
    CBitmap* GetConnectionBitmap(bool connected) const;
    CBitmap* GetCassetteBitmap(bool cassetteIn) const;
    CBitmap* GetTransportBitmap(int state) const;
    CBitmap* GetPreviewBitmap(bool devicePresent, bool normalLayout) const;
    CBitmap* GetNoCassetteBitmap(bool normalLayout) const;
    CBitmap* GetTvSetupBitmap(bool normalLayout) const;
    // Which picture the preview shows: 789/790 plain, or a caption id.
    static UINT PreviewKind(bool connected, bool cassetteIn, bool deviceFlag);

private:
    CBitmap* Captioned(UINT backgroundId, UINT stringId, bool center);
    std::array<CBitmap*, 6> m_own{}; // no camcorder, no cassette, TV setup; normal then compact
    bool m_made = false;
};

class TapewellView;
class AbstractTapewellVisitor;

// The transport control panel (template 135).
class TapewellControlDialog : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit TapewellControlDialog(CWnd* parent);
    ~TapewellControlDialog() override;
    void SetRectBuilder(const AbstractTapewellRectBuilder* builder) { m_builder = builder; }
    const AbstractTapewellRectBuilder* GetRectBuilder() const { return m_builder; }
    void SetDevicePage(int page);
    int GetDevicePage() const { return m_page; }
    void Accept(AbstractTapewellVisitor& visitor);

    CStatic& GetAutoCaption() { return m_autoCaption; }
    ColleagueHotButton& GetManualStopButton() { return m_manualStop; }
    ColleagueHotButton& GetAutoStopButton() { return m_autoStop; }
    ColleagueVarnisRadioButton& GetVideo1Radio() { return m_video1; }
    ColleagueVarnisRadioButton& GetVideo2Radio() { return m_video2; }
    GroupBox& GetInputGroup() { return m_inputGroup; }
    ColleagueVarnisCheckBox& GetCheckBox() { return m_rewindFirst; }
    ColleagueVarnisRadioButton& GetManualRadio() { return m_manualRadio; }
    ColleagueVarnisRadioButton& GetAutoRadio() { return m_autoRadio; }
    ColleagueKubomiButton& GetAnalogTab() { return m_analogTab; }
    CStatic& GetCassettePicture() { return m_cassette; }
    CStatic& GetTransportPicture() { return m_transport; }
    CStatic& GetConnectionPicture() { return m_connection; }
    CStatic& GetTimecodeText() { return m_timecode; }
    ColleagueHotIcon& GetStopButton() { return m_stop; }
    ColleagueHotIcon& GetStepReverseButton() { return m_stepReverse; }
    ColleagueHotIcon& GetStepForwardButton() { return m_stepForward; }
    ColleagueHotIcon& GetRewindButton() { return m_rewind; }
    ColleagueHotIcon& GetPlayButton() { return m_play; }
    ColleagueHotIcon& GetPauseButton() { return m_pause; }
    StimulateTopWindowStatic& GetPreview() { return m_preview; }
    ColleagueHotButton& GetManualCaptureButton() { return m_manualCapture; }
    ColleagueHotButton& GetFileOpenButton() { return m_fileOpen; }
    ColleagueHotButton& GetNetworkOpenButton() { return m_networkOpen; }
    ColleagueHotIcon& GetFastForwardButton() { return m_fastForward; }
    ColleagueKubomiButton& GetLanexTab() { return m_lanexTab; }
    ColleagueHotButton& GetAutoCaptureButton() { return m_autoCapture; }
    CToolTip& GetToolTip() { return m_toolTip; }
    // The control of an id, or null.
    CWnd* Control(int id);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override { }
    void OnCancel() override { }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);

private:
    CStatic m_autoCaption;
    ColleagueHotButton m_manualStop;
    ColleagueHotButton m_autoStop;
    ColleagueVarnisRadioButton m_video1;
    ColleagueVarnisRadioButton m_video2;
    GroupBox m_inputGroup;
    ColleagueVarnisCheckBox m_rewindFirst;
    ColleagueVarnisRadioButton m_manualRadio;
    ColleagueVarnisRadioButton m_autoRadio;
    ColleagueKubomiButton m_analogTab;
    CStatic m_cassette;
    CStatic m_transport;
    CStatic m_connection;
    CStatic m_timecode;
    ColleagueHotIcon m_stop;
    ColleagueHotIcon m_stepReverse;
    ColleagueHotIcon m_stepForward;
    ColleagueHotIcon m_rewind;
    ColleagueHotIcon m_play;
    ColleagueHotIcon m_pause;
    StimulateTopWindowStatic m_preview;
    ColleagueHotButton m_manualCapture;
    ColleagueHotButton m_fileOpen;
    ColleagueHotButton m_networkOpen;
    ColleagueHotIcon m_fastForward;
    ColleagueKubomiButton m_lanexTab;
    ColleagueHotButton m_autoCapture;
    const AbstractTapewellRectBuilder* m_builder = nullptr;
    int m_page = 0;
    bool m_compact;
    CToolTip m_toolTip;
    HBRUSH m_brush;
};

// The edit panel (template 140): the chapter tray and the trash box.
class TapewellEditDialog : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit TapewellEditDialog(CWnd* parent);
    ~TapewellEditDialog() override;
    void SetRectBuilder(const AbstractTapewellRectBuilder* builder) { m_builder = builder; }
    MovieChapterTray* GetChapterTray() const { return m_tray; }
    MovieTrashboxStatic& GetTrashbox() { return m_trashbox; }
    CToolTip& GetToolTip() { return m_toolTip; }
    BOOL DestroyWindow() override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override { }
    void OnCancel() override { }
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);

private:
    MovieTrashboxStatic m_trashbox;
    MovieChapterTray* m_tray;
    CToolTip m_toolTip;
    const AbstractTapewellRectBuilder* m_builder = nullptr;
    HBRUSH m_brush;
};

// The step panel (template 139): back, next, disc and disk indicators,
// disk watch on timer 1002.
class TapewellStepDialog : public ScreenStepDialog {
public:
    explicit TapewellStepDialog(CWnd* parent);
    void SetRectBuilder(const AbstractTapewellRectBuilder* builder) { m_builder = builder; }
    void SetFacade(TapewellFacade* facade);

private:
    const AbstractTapewellRectBuilder* m_builder = nullptr;
};

class TapewellMaterialTasklistView : public MaterialTasklistView {
public:
    TapewellMaterialTasklistView();
};

class TapewellClipTasklistView : public TaskListArrangementView {
    DECLARE_MESSAGE_MAP()
public:
    TapewellClipTasklistView();
    void AddButtons();

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    TaskListExecutableButton m_remove;
    TaskListExecutableButton m_trash;
    TaskListHelpButton m_help1;
    TaskListHelpButton m_help2;
};

class AbstractTapewellVisitor {
public:
    virtual ~AbstractTapewellVisitor() = default;
    virtual void VisitView(TapewellView&) { }
    virtual void VisitControlPanel(TapewellControlDialog&) { }
    virtual void VisitStepPanel(TapewellStepDialog&) { }
    virtual void VisitEditPanel(TapewellEditDialog&) { }
    virtual void VisitMaterialTaskList(TapewellMaterialTasklistView&) { }
    virtual void VisitClipTaskList(TapewellClipTasklistView&) { }
};

class TapewellInitializeVisitor final : public AbstractTapewellVisitor {
public:
    explicit TapewellInitializeVisitor(const AbstractTapewellRectBuilder* builder) : m_builder(builder) { }
    void VisitView(TapewellView& view) override;
    void VisitControlPanel(TapewellControlDialog& panel) override;
    void VisitStepPanel(TapewellStepDialog& panel) override;
    void VisitEditPanel(TapewellEditDialog& panel) override;
    void VisitMaterialTaskList(TapewellMaterialTasklistView& list) override;
    void VisitClipTaskList(TapewellClipTasklistView& list) override;

private:
    const AbstractTapewellRectBuilder* m_builder;
    TapewellView* m_view = nullptr;
};

class TapewellModeChangeVisitor final : public AbstractTapewellVisitor {
public:
    explicit TapewellModeChangeVisitor(const AbstractTapewellRectBuilder* builder) : m_builder(builder) { }
    void VisitView(TapewellView& view) override;

private:
    const AbstractTapewellRectBuilder* m_builder;
};

class TapewellToolTipVisitor final : public AbstractTapewellVisitor {
public:
    void VisitControlPanel(TapewellControlDialog& panel) override;
    void VisitStepPanel(TapewellStepDialog& panel) override;
    void VisitEditPanel(TapewellEditDialog& panel) override;
};

class TapewellTerminateVisitor final : public AbstractTapewellVisitor {
public:
    void VisitControlPanel(TapewellControlDialog& panel) override;
};

class TapewellView : public AbstractView,
                     public SKObserver,
                     public SKSafeEventListener<LCapturingEvent>,
                     public AbstractMediator {
    DECLARE_DYNAMIC(TapewellView)
    DECLARE_MESSAGE_MAP()
public:
    explicit TapewellView(ILHubward* hub);
    ~TapewellView() override;

    void OnInitialUpdate() override;
    void ActivateStep(bool active) override;
    void SetLayoutMode(int mode);
    const AbstractTapewellRectBuilder* GetRectBuilder() const { return m_builder; }
    void Accept(AbstractTapewellVisitor& visitor);
    bool IsCaptureRunning() const { return m_manualRunning || m_autoRunning; }
    TapewellFacade& GetFacade() { return m_facade; }

    // Device notifications and the packages' results (their threads).
    void update(SKObservable* source, void* argument) override;
    // Capture events (the capture package's event thread).
    void update(const LCapturingEvent& event) override;
    void OnCapturingEvent(const LCapturingEvent& event);

    void ColleagueChanged(AbstractColleague* colleague) override;
    void CreateColleagues() override;

    // The worker: commands 1 to 14 (see the command table in the source).
    bool StartWorker();
    void RunCommand(int command);
    void StopWorker();
    void ConnectDvDevice();
    void ConnectTapexDevice();
    void DisconnectDvDevice();
    void DisconnectTapexDevice();
    void RefreshDeviceStates();

    void EnterSource();
    void LeaveSource();
    void SwitchSource(int page);
    void UpdateControls();
    void UpdateDevicePictures();
    void UpdateCassettePicture();
    void UpdateTransportPicture();
    void UpdateTimecode();
    void UpdateCutTray(bool forceRefresh, bool autoScroll);
    // Text 1088: a time in whole seconds.
    void ShowCapturedTime(std::uint64_t milliseconds);
    // Takes the preview area's window and rectangle for the connections.
    void NotePreviewArea();

    TapewellControlDialog& GetControlPanel() { return m_control; }
    TapewellEditDialog& GetEditPanel() { return m_edit; }
    TapewellStepDialog& GetStepPanel() { return m_step; }
    TapewellMaterialTasklistView& GetMaterialTaskList() { return *m_materialList; }
    TapewellClipTasklistView& GetClipTaskList() { return *m_clipList; }
    TaskListTemplateDialog& GetMaterialHost() { return m_materialHost; }
    TaskListTemplateDialog& GetClipHost() { return m_clipHost; }
    ViewTitleText& GetTitleText() { return m_title; }
    TapewellPanelBitmaps& GetPanelBitmaps() { return m_bitmaps; }

    // What the screen holds (the tests read them).
    bool IsConnected() const { return m_connected; }
    int GetConnectedDeviceKind() const { return m_deviceKind; }
    int GetInputSource() const { return m_inputSource; }
    int GetTransportState() const { return m_transport; }
    bool IsManualCaptureRunning() const { return m_manualRunning; }
    bool IsAutoCaptureRunning() const { return m_autoRunning; }
    int GetStartedCount() const;
    std::size_t GetCapturedCount() const;
    Tapewell::PanelState GetPanelState() const;
    bool IsTvLinkOpen() const { return m_tvLinkOpen; }
    bool IsAnalogCaptureAllowed() const { return m_analogAllowed; }
    // The picture the preview shows: 789/790 plain or 20028, 20027, 36004.
    UINT GetPreviewPicture() const { return m_previewPicture; }

    // Message boxes go through this (tests answer them): kind 0 warning,
    // 1 information, 2 an OK/Cancel question, 3 error; text is the whole
    // message.
    using BoxHook = std::function<INT_PTR(int kind, UINT stringId, const std::u16string& text)>;
    static void SetBoxHook(BoxHook hook);

    // Hands sources to the movie package as the import kind says.
    void AddSources(const LVideoSourceList& sources);
    void SetImportKind(int kind) { m_importKind = kind; }
    int GetImportKind() const { return m_importKind; }
    // The story board's whole length, as the edit panel shows it.
    std::uint64_t GetTotalPlayTime() const { return m_totalPlayTime; }

protected:
    BOOL OnEraseBkgnd(CDC* dc);
    LRESULT OnNcPaintMessage(WPARAM, LPARAM);
    void OnDestroy();
    void OnTimer(UINT_PTR id);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    LRESULT OnTransport(UINT message);
    LRESULT OnPlay(WPARAM, LPARAM) { return OnTransport(1); }
    LRESULT OnPause(WPARAM, LPARAM) { return OnTransport(2); }
    LRESULT OnStop(WPARAM, LPARAM) { return OnTransport(3); }
    LRESULT OnFastForward(WPARAM, LPARAM) { return OnTransport(4); }
    LRESULT OnRewind(WPARAM, LPARAM) { return OnTransport(5); }
    LRESULT OnStepForward(WPARAM, LPARAM) { return OnTransport(6); }
    LRESULT OnStepReverse(WPARAM, LPARAM) { return OnTransport(7); }
    LRESULT OnManualCapture(WPARAM, LPARAM);
    LRESULT OnManualCaptureStop(WPARAM, LPARAM);
    LRESULT OnAutoCapture(WPARAM, LPARAM);
    LRESULT OnAutoCaptureStop(WPARAM, LPARAM);
    LRESULT OnCaptureRadio(WPARAM, LPARAM);
    LRESULT OnSelectLanex(WPARAM, LPARAM);
    LRESULT OnSelectAnalog(WPARAM, LPARAM);
    LRESULT OnChangeSettings(WPARAM, LPARAM);
    LRESULT OnCalculateCapacity(WPARAM, LPARAM);
    LRESULT OnUpdateControlsMessage(WPARAM, LPARAM);
    LRESULT OnHandOver(WPARAM, LPARAM);
    LRESULT OnRefresh(WPARAM, LPARAM);
    LRESULT OnScrollToEnd(WPARAM, LPARAM);
    LRESULT OnCaptureError(WPARAM, LPARAM);
    LRESULT OnCutTrayRefresh(WPARAM, LPARAM);
    LRESULT OnCleaningTape(WPARAM, LPARAM);
    LRESULT OnCaptureComplete(WPARAM, LPARAM);
    LRESULT OnFramesDropped(WPARAM, LPARAM);
    LRESULT OnOtherVideoSystem(WPARAM, LPARAM);
    LRESULT OnFileOpen(WPARAM, LPARAM);
    LRESULT OnNetworkOpen(WPARAM, LPARAM);
    LRESULT OnDroppedFiles(WPARAM, LPARAM);
    LRESULT OnCapsulesDropped(WPARAM, LPARAM);
    LRESULT OnSendCapsule(WPARAM, LPARAM text);
    LRESULT OnRequestCapsules(WPARAM, LPARAM);
    LRESULT OnCapsuleFinished(WPARAM capsule, LPARAM);
    LRESULT OnShowErrorFiles(WPARAM, LPARAM);
    LRESULT OnUpdateClipTaskList(WPARAM, LPARAM);
    LRESULT OnChapterChangeState(WPARAM, LPARAM);
    LRESULT OnRemoveChapter(WPARAM, LPARAM);
    LRESULT OnRestoreChapter(WPARAM, LPARAM);
    LRESULT OnTrashboxOpen(WPARAM, LPARAM);
    // The analog page through the TV software's live link.
    LRESULT OnOpenTvLink(WPARAM, LPARAM);
    LRESULT OnTvLinkReady(WPARAM, LPARAM);
    LRESULT OnTvInputConfirmed(WPARAM, LPARAM);
    LRESULT OnTvRecordingFailed(WPARAM, LPARAM);
    LRESULT OnTvReservationNear(WPARAM, LPARAM);
    LRESULT OnVideo1Radio(WPARAM, LPARAM);
    LRESULT OnVideo2Radio(WPARAM, LPARAM);

private:
    void PerformCommand(int command);
    void PrepareCapture(bool automatic, bool& rewindFirst);
    void ConnectDevice(int deviceType, int kind);
    void DisconnectDevice(int kind);
    // The mediator's changes go through the colleagues' Enable, the others
    // straight to the windows.
    void ApplyChanges(const std::vector<Tapewell::ControlChange>& changes, bool viaColleagues);
    INT_PTR Box(int kind, UINT stringId, const std::u16string& text = {});
    // A movie package result (its thread): selection, errors, tray refresh.
    void OnMovieResult(LMovieCommandResult& result);
    void SetDevicePicture(CStatic& picture, CBitmap* bitmap);
    void PostSelf(UINT message);
    void MakeCaptions();
    // A live link result (user-interface thread).
    void OnLiveResult(unsigned code, int value);
    // The one retry of opening the TV link, shared by every path.
    void RetryTvLink();
    void WarnOfReservation();
    // One of the guarded warnings (20099, 20096) at a time.
    void GuardedWarning(UINT stringId);

    ViewTitleText m_title;
    TapewellFacade m_facade;
    std::atomic<bool> m_connected{false};
    std::atomic<int> m_cassette{0};
    std::atomic<int> m_transport{0};
    std::atomic<int> m_deviceMode{0};
    TapewellPanelBitmaps m_bitmaps;
    UINT_PTR m_timerId = 1;
    bool m_timerRunning = false;
    std::atomic<bool> m_manualRunning{false};
    std::atomic<bool> m_autoRunning{false};
    std::atomic<bool> m_mpegInUse{false};
    std::atomic<bool> m_deviceFlag{false};
    std::atomic<bool> m_ntsc{true};
    TapewellControlDialog m_control;
    TapewellMaterialTasklistView* m_materialList;
    TapewellClipTasklistView* m_clipList;
    TaskListTemplateDialog m_materialHost;
    TaskListTemplateDialog m_clipHost;
    TapewellEditDialog m_edit;
    TapewellStepDialog m_step;
    const AbstractTapewellRectBuilder* m_builder = nullptr;
    TapewellNormalRectBuilder m_normalBuilder;
    TapewellC1RectBuilder m_compactBuilder;
    CFont m_titleFont;
    std::vector<AbstractColleague*> m_transportColleagues;
    // Started count and captured sources: the event thread writes them, the
    // user-interface thread hands them over.
    mutable std::mutex m_captureLock;
    int m_startedCount = 0;
    LVideoSourceList m_captured;
    bool m_compact;
    // What the transport picture shows while a capture runs.
    CBitmap m_camcorderCaption;
    CBitmap m_analogCaption;
    std::atomic<bool> m_errorPending{false};
    std::atomic<int> m_captureError{0};
    std::atomic<int> m_deviceKind{0};
    std::atomic<int> m_inputSource{-1};
    std::atomic<int> m_completeCause{0};
    // Set once the window goes: late reports from the package's threads
    // change nothing.
    std::atomic<bool> m_closing{false};
    // Shown while the step is the active screen (package threads read it).
    std::atomic<bool> m_active{false};
    // The preview area as the device manager takes it (set on this thread).
    HWND m_previewWindow = nullptr;
    RECT m_previewRect{};
    // Connection steps come from the worker and from device notifications.
    // A disconnect holds it while the device's workers stop on their own
    // time, so a notification waiting for it must not stand a virtual clock
    // still.
    Discaro::Events::ClockLock<std::recursive_mutex> m_connectLock;
    UINT m_previewPicture = 20028;
    bool m_tvNtsc = true;
    // The TV software's side (user-interface thread only).
    bool m_tvLinkOpen = false;
    bool m_analogAllowed = false;
    bool m_input1 = false;
    bool m_input2 = false;
    bool m_input1Alternative = false;
    bool m_analogStartPending = false;
    int m_tvRetries = 0;
    bool m_messageGuard = false;
    StepViewChrome m_chrome;
    // Imports: the origin of the last hand-over, and the refused files the
    // movie package's thread copies for the report.
    std::atomic<int> m_importKind{0};
    std::mutex m_errorLock;
    LErrorFileList m_errorFiles;
    bool m_errorListPending = false;
    MovieTrashboxDialog* m_trashDialog = nullptr;
    std::uint64_t m_totalPlayTime = 0;
    // When the running capture's first file began (clock ms; the event
    // thread writes it): the captured time counts on from the story
    // board's total while the capture runs.
    std::atomic<DWORD> m_captureStartTick{0};
    std::atomic<bool> m_captureCounting{false};
    // Capsule numbers sent or dropped, waiting for their requests (this
    // thread only).
    std::vector<std::uint32_t> m_capsules;
    // The board whose last cut the tray refresh under way selects.
    std::atomic<ILGlyphCutList*> m_selectBoard{nullptr};
    // Last member: ended first, so a command under way finishes while every
    // other member still lives.
    TapewellWorker m_worker;
};

// Adds the capture screen to the frame's step-view table.
bool RegisterCaptureScreen();

} // namespace Varnis
