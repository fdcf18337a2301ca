// The capture screen's view: the mediator of the control panel, the worker
// commands, the camcorder connection, and the relay of capture events and
// device notifications to the user-interface thread.
#include "User/Controls.h"
#include "Com/Object.h"
#include "VarnisShell/AppHelpers.h"
#include "MainFrm.h"
#include "MovieEditRules.h"
#include "NetworkImport.h"
#include "OrvelleImportProgressDialog.h"
#include "Orvelle/ILOrvelle.h"
#include "MovieEditView.h"
#include "ShellBoxes.h"
#include "ShellIds.h"
#include "Tapewell/LTimecode.h"
#include "TapewellView.h"
#include "Cutlane/LMovieCommandResult.h"
#include "Keelform/ILGlyphCutList.h"
#include "Utility/Exceptions.h"
#include "Utility/LFile.h"
#include "Utility/LFolder.h"
#include "Utility/LRect.h"
#include "Utility/LUnique.h"
#include "Utility/LVidhaven.h"
#include "Utility/LWindow.h"
#include "Utility/WindowSeam.h"
#include "VarnisApp.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/KitHost.h"
#include "WidgetKit/RegisteredMessages.h"
#include "WidgetKit/VarnisMessageBox.h"

namespace Varnis {

namespace {

using namespace Tapewell;

constexpr UINT kAccelerators = 832;
const char16_t* const kGeneralKey = u"Tervane\\Discaro\\1.3\\General";
// The camcorder buttons that SwitchSource shows and hides as one group.
constexpr int kTransportIds[7] = {kPlay, kFastForward, kRewind, kStepForward, kStepReverse, kStop, kPause};

// The hook is a static inside a function, so it is constructed at its first use and SetBoxHook may
// run before a view exists.
TapewellView::BoxHook& BoxHookSlot()
{
    static TapewellView::BoxHook hook;
    return hook;
}

// The constructor needs the mode before a layout is set, and falls back to the kit's own setting
// when there is no shell application.
int LayoutMode()
{
    return ShellApp() ? ShellApp()->GetLayoutMode() : ::KitLayoutMode();
}

// Accepts a missing control and one without a window, so callers can pass the result of a lookup
// straight in.
void ShowControl(CWnd* control, bool show)
{
    if (control && control->m_hWnd) control->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

} // namespace

IMPLEMENT_DYNAMIC(TapewellView, AbstractView)

BEGIN_MESSAGE_MAP(TapewellView, AbstractView)
    ON_WM_ERASEBKGND()
    ON_WM_DESTROY()
    ON_WM_TIMER()
    ON_MESSAGE(WM_NCPAINT, OnNcPaintMessage)
    ON_MESSAGE(WM_USER + 1, OnUpdateControlsMessage)
    ON_MESSAGE(WM_USER + 2, OnHandOver)
    ON_MESSAGE(WM_USER + 3, OnRefresh)
    ON_MESSAGE(WM_USER + 5, OnScrollToEnd)
    ON_MESSAGE(WM_USER + 8, OnCaptureError)
    ON_MESSAGE(WM_USER + 13, OnCutTrayRefresh)
    ON_MESSAGE(WM_USER + 15, OnCleaningTape)
    ON_MESSAGE(WM_USER + 16, OnCaptureComplete)
    ON_MESSAGE(WM_USER + 17, OnFramesDropped)
    ON_MESSAGE(WM_USER + 18, OnOtherVideoSystem)
    ON_REGISTERED_MESSAGE(WM_VARNIS_VIDEO_CAPTURING_PLAY, OnPlay)
    ON_REGISTERED_MESSAGE(WM_VARNIS_VIDEO_CAPTURING_PAUSE, OnPause)
    ON_REGISTERED_MESSAGE(WM_VARNIS_VIDEO_CAPTURING_STOP, OnStop)
    ON_REGISTERED_MESSAGE(WM_VARNIS_VIDEO_CAPTURING_FASTFORWARD, OnFastForward)
    ON_REGISTERED_MESSAGE(WM_VARNIS_VIDEO_CAPTURING_REWIND, OnRewind)
    ON_REGISTERED_MESSAGE(WM_VARNIS_VIDEO_CAPTURING_STEPFORWARD, OnStepForward)
    ON_REGISTERED_MESSAGE(WM_VARNIS_VIDEO_CAPTURING_STEPREVERSE, OnStepReverse)
    ON_REGISTERED_MESSAGE(WM_VARNIS_VIDEO_CAPTURING_MANUAL_CAPTURE, OnManualCapture)
    ON_REGISTERED_MESSAGE(WM_VARNIS_VIDEO_CAPTURING_MANUAL_CAPTURE_STOP, OnManualCaptureStop)
    ON_REGISTERED_MESSAGE(WM_VARNIS_VIDEO_CAPTURING_AUTO_CAPTURE, OnAutoCapture)
    ON_REGISTERED_MESSAGE(WM_VARNIS_VIDEO_CAPTURING_AUTO_CAPTURE_STOP, OnAutoCaptureStop)
    ON_REGISTERED_MESSAGE(WM_VARNIS_VIDEO_CAPTURING_AUTO_CAPTURE_RADIO, OnCaptureRadio)
    ON_REGISTERED_MESSAGE(WM_VARNIS_VIDEO_CAPTURING_MANUAL_CAPTURE_RADIO, OnCaptureRadio)
    ON_REGISTERED_MESSAGE(WM_VARNIS_SELECT_DEVICE_LANEX, OnSelectLanex)
    ON_REGISTERED_MESSAGE(WM_VARNIS_SELECT_DEVICE_ANALOG, OnSelectAnalog)
    ON_REGISTERED_MESSAGE(WM_VARNIS_CHANGE_SETTINGS, OnChangeSettings)
    ON_REGISTERED_MESSAGE(WM_VARNIS_CALCULATE_DVD_CAPACITY, OnCalculateCapacity)
    ON_MESSAGE(WM_USER + 4, OnUpdateClipTaskList)
    ON_MESSAGE(WM_USER + 7, OnShowErrorFiles)
    ON_REGISTERED_MESSAGE(WM_VARNIS_VIDEO_CAPTURING_FILE_OPEN, OnFileOpen)
    ON_REGISTERED_MESSAGE(WM_VARNIS_VIDEO_CAPTURING_NETWORK_FILE_OPEN, OnNetworkOpen)
    ON_REGISTERED_MESSAGE(WM_VARNIS_DROPPED_FILES, OnDroppedFiles)
    ON_REGISTERED_MESSAGE(WM_VARNIS_ORVELLE_DROPPED, OnCapsulesDropped)
    ON_REGISTERED_MESSAGE(WM_VARNIS_SEND_VIDEO_CAPSULE, OnSendCapsule)
    ON_MESSAGE(WM_USER + 6, OnRequestCapsules)
    ON_MESSAGE(WM_USER + 30, OnCapsuleFinished)
    ON_REGISTERED_MESSAGE(WM_VARNIS_VIDEO_CAPTURING_CHAPTER_CHANGE_STATE, OnChapterChangeState)
    ON_REGISTERED_MESSAGE(WM_VARNIS_VIDEO_CAPTURING_REMOVE_CHAPTER, OnRemoveChapter)
    ON_REGISTERED_MESSAGE(WM_VARNIS_VIDEO_CAPTURING_RESTORE_CHAPTER, OnRestoreChapter)
    ON_REGISTERED_MESSAGE(WM_VARNIS_MOVIE_TRASHBOX_OPEN, OnTrashboxOpen)
    ON_MESSAGE(WM_USER + 10, OnTvLinkReady)
    ON_MESSAGE(WM_USER + 11, OnOpenTvLink)
    ON_MESSAGE(WM_USER + 12, OnTvInputConfirmed)
    ON_MESSAGE(WM_USER + 14, OnTvRecordingFailed)
    ON_MESSAGE(WM_USER + 20, OnTvReservationNear)
    ON_REGISTERED_MESSAGE(WM_VARNIS_VIDEO_CAPTURING_VIDEO1_RADIO, OnVideo1Radio)
    ON_REGISTERED_MESSAGE(WM_VARNIS_VIDEO_CAPTURING_VIDEO2_RADIO, OnVideo2Radio)
END_MESSAGE_MAP()

TapewellView::TapewellView(ILHubward* hub)
    : AbstractView(130), m_title(true), m_facade(hub), m_control(this),
      m_materialList(new TapewellMaterialTasklistView), m_clipList(new TapewellClipTasklistView),
      m_materialHost(m_materialList, m_materialList->GetStyle(), 0, this),
      m_clipHost(m_clipList, m_clipList->GetStyle(), 0, this), m_edit(this), m_step(this),
      m_compact(LayoutMode() == 1), m_worker([this](int command) { PerformCommand(command); },
                                             [this] {
                                                 // Both are called without asking which device is
                                                 // connected: DisconnectDevice compares the device
                                                 // kind first, so at most one of them does something.
                                                 DisconnectDvDevice();
                                                 DisconnectTapexDevice();
                                             })
{
    m_step.SetFacade(&m_facade);
}

TapewellView::~TapewellView()
{
    m_facade.deleteObserver(this);
}

void TapewellView::SetBoxHook(BoxHook hook)
{
    BoxHookSlot() = std::move(hook);
}

// Kind 0 is a warning, 1 an information, 2 a question with OK and Cancel, 3 an error. A ready text
// is shown for warnings alone; the other kinds load their string. With a hook set no box opens,
// and the hook gets the loaded string when no text was passed.
INT_PTR TapewellView::Box(int kind, UINT stringId, const std::u16string& text)
{
    if (BoxHookSlot()) return BoxHookSlot()(kind, stringId, text.empty() ? Shell::LoadShellString(stringId) : text);
    if (kind == 2) return VarnisMessageBox::OkCancelInformation(stringId, this);
    if (kind == 1) return VarnisMessageBox::Information(stringId);
    if (kind == 3) return VarnisMessageBox::Error(stringId);
    if (!text.empty()) return VarnisMessageBox::Warning(CString(text));
    return VarnisMessageBox::Warning(stringId);
}

// Posting works from the worker and the notification threads as well. Without a window the message
// is dropped, so nothing may depend on one posted before the view is created.
void TapewellView::PostSelf(UINT message)
{
    if (m_hWnd) PostMessage(message, 0, 0);
}

void TapewellView::OnInitialUpdate()
{
    AbstractView::OnInitialUpdate();
    LOGFONTW description{};
    if (HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT, 0, 0)))
        ::GetObjectW(font, sizeof(description), &description);
    else
        ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(description), &description);
    // The sign of the height survives the scaling: -11 becomes -22 in the normal layout and -16 in
    // the compact one, where -33 / 2 is cut toward zero.
    description.lfHeight = m_compact ? description.lfHeight * 3 / 2 : description.lfHeight * 2;
    description.lfWeight = FW_NORMAL;
    description.lfQuality = ANTIALIASED_QUALITY;
    m_titleFont.CreateFontIndirect(&description);
    m_title.SubclassDlgItem(1048, this);
    if (m_title.m_hWnd) m_title.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_titleFont.m_hObject), TRUE);
    m_bitmaps.Make();
    MakeCaptions();
    m_accelerator = LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kAccelerators));
    // Posted, so that the initial update is finished before the link is opened; a failed attempt
    // sleeps before it tries again.
    PostSelf(WM_USER + 11);
}

// A mode other than 0 or 1 keeps the present builder. The three panels get the same builder, so
// they must be set together.
void TapewellView::SetLayoutMode(int mode)
{
    if (mode == 0) m_builder = &m_normalBuilder;
    if (mode == 1) m_builder = &m_compactBuilder;
    m_control.SetRectBuilder(m_builder);
    m_edit.SetRectBuilder(m_builder);
    m_step.SetRectBuilder(m_builder);
}

// The view comes before its panels. OnDestroy sends its terminating visitor along this path while
// the panels' windows still exist.
void TapewellView::Accept(AbstractTapewellVisitor& visitor)
{
    visitor.VisitView(*this);
    m_control.Accept(visitor);
    visitor.VisitMaterialTaskList(*m_materialList);
    visitor.VisitClipTaskList(*m_clipList);
    visitor.VisitEditPanel(m_edit);
    visitor.VisitStepPanel(m_step);
}

// The active flag and the observer are set before the source is entered, because update ignores an
// arriving device while the step is inactive. On the way out the source is left first and the flag
// falls last.
void TapewellView::ActivateStep(bool active)
{
    if (active) {
        m_active = true;
        m_facade.addObserver(this);
        EnterSource();
        PostSelf(WM_USER + 3);
        UpdateCutTray(true, true);
        m_step.WatchDiskSpace(true);
        return;
    }
    LeaveSource();
    m_facade.deleteObserver(this);
    m_step.WatchDiskSpace(false);
    m_active = false;
}

// ---------------------------------------------------------------------------
// Input source.

void TapewellView::EnterSource()
{
    // The video system is read again on each entry, since the setting may have changed while the
    // step was away and ConnectDevice works from this copy. An analog page whose TV system no
    // longer matches gives way to the camcorder page. With no page chosen yet, nothing is started.
    m_ntsc = LUnique::GetInstance()->IsVideoSystemNTSC();
    if (m_inputSource == 0)
        RunCommand(12);
    else if (m_inputSource == 1 && m_ntsc != m_tvNtsc)
        SendMessage(WM_VARNIS_SELECT_DEVICE_LANEX, 0, 0);
}

// Only the camcorder page has a device connection to give up; the device flag is cleared for
// either page.
void TapewellView::LeaveSource()
{
    if (m_inputSource == 0) RunCommand(13);
    m_deviceFlag = false;
}

void TapewellView::SwitchSource(int page)
{
    // Page 0 is the camcorder, 1 the analog input, and -1 means that no page was shown yet. The
    // old page's controls are hidden before m_inputSource changes and the new page's are shown
    // after it, so a control used by both ends up visible.
    const int old = m_inputSource;
    if (old == 1)
        for (int id : {kVideo1, kVideo2, kInputGroup}) ShowControl(m_control.Control(id), false);
    // The camcorder's controls also go when the analog page is the first
    // page shown (the template shows them).
    if (old == 0 || (old == -1 && page == 1)) {
        for (int id : kTransportIds) ShowControl(m_control.Control(id), false);
        ShowControl(m_control.Control(kAutoCapture), false);
        ShowControl(m_control.Control(kManualCapture), true);
        for (int id : {kConnectionPicture, kRewindFirst, kManualRadio, kAutoRadio, kAutoCaption, kTimecode,
                       kCassettePicture})
            ShowControl(m_control.Control(id), false);
        if (old == 0) RunCommand(13);
    }
    m_inputSource = page;
    CStatic& transport = m_control.GetTransportPicture();
    if (page == 1) {
        m_deviceKind = 1;
        for (int id : {kVideo1, kVideo2, kInputGroup}) ShowControl(m_control.Control(id), true);
        if (m_builder) {
            // The analog page has its own place for the transport picture, the last of these four
            // rectangles; the others are not needed here.
            std::array<RECT, 4> analog{};
            m_builder->GetAnalogInputRects(analog);
            if (transport.m_hWnd)
                transport.MoveWindow(analog[3].left, analog[3].top, analog[3].right - analog[3].left,
                                     analog[3].bottom - analog[3].top);
        }
        ShowControl(&transport, true);
    } else if (page == 0) {
        m_deviceKind = -1;
        for (int id : kTransportIds) ShowControl(m_control.Control(id), true);
        // The analog page always shows the manual button, so coming back has to restore the
        // automatic one when its radio button is still checked.
        if (m_control.GetAutoRadio().m_hWnd && m_control.GetAutoRadio().GetCheck() == BST_CHECKED) {
            ShowControl(m_control.Control(kAutoCapture), true);
            ShowControl(m_control.Control(kManualCapture), false);
        }
        for (int id : {kTimecode, kCassettePicture, kTransportPicture, kConnectionPicture, kRewindFirst,
                       kManualRadio, kAutoRadio, kAutoCaption})
            ShowControl(m_control.Control(id), true);
        if (m_builder && transport.m_hWnd) {
            std::array<RECT, 23> r{};
            m_builder->GetPanelControlRects(r);
            // Puts the transport picture back to its camcorder place, since the analog page may
            // have moved it.
            transport.MoveWindow(r[17].left, r[17].top, r[17].right - r[17].left, r[17].bottom - r[17].top);
        }
        RunCommand(12);
    }
    if (m_control.m_hWnd) m_control.Invalidate(TRUE);
    PostSelf(WM_USER + 1);
}

// Does nothing on the camcorder page, so other handlers can send this message as a way back
// without checking first. The tab is set before the controls are switched.
LRESULT TapewellView::OnSelectLanex(WPARAM, LPARAM)
{
    if (m_inputSource != 0) {
        m_control.SetDevicePage(0);
        SwitchSource(0);
    }
    return 0;
}

// Without an open link to the TV software there is nothing to record from, so the request turns
// into one for the camcorder page.
LRESULT TapewellView::OnSelectAnalog(WPARAM, LPARAM)
{
    if (!m_tvLinkOpen) {
        SendMessage(WM_VARNIS_SELECT_DEVICE_LANEX, 0, 0);
    } else if (m_inputSource != 1) {
        m_control.SetDevicePage(1);
        SwitchSource(1);
        WarnOfReservation();
    }
    return 0;
}

// Leaving and entering again makes the new settings count: on the camcorder page the worker gets a
// disconnect and then a connect. On the analog page EnterSource compares the video systems anew.
LRESULT TapewellView::OnChangeSettings(WPARAM, LPARAM)
{
    LeaveSource();
    EnterSource();
    PostSelf(WM_USER + 3);
    return 0;
}

// ---------------------------------------------------------------------------
// The mediator.

Tapewell::PanelState TapewellView::GetPanelState() const
{
    // A copy of the state from which MediatePanel decides about the controls, so the rules need no
    // access to the view. The automatic radio counts as not selected while it has no window.
    PanelState s;
    s.connected = m_connected;
    s.transport = m_transport;
    s.cassette = m_cassette;
    s.deviceMode = m_deviceMode;
    s.manualRunning = m_manualRunning;
    s.autoRunning = m_autoRunning;
    s.deviceFlag = m_deviceFlag;
    s.deviceKind = m_deviceKind;
    s.inputSource = m_inputSource;
    s.analogAllowed = m_analogAllowed;
    auto& radio = const_cast<TapewellControlDialog&>(m_control).GetAutoRadio();
    s.autoRadioSelected = radio.m_hWnd && radio.GetCheck() == BST_CHECKED;
    return s;
}

// In a change, 1 means yes, 0 no and -1 leave as it is: {kManualStop, 0, -1} disables the button
// and keeps its visibility. With viaColleagues a colleague is switched through its own Enable;
// without it the window is switched directly.
void TapewellView::ApplyChanges(const std::vector<ControlChange>& changes, bool viaColleagues)
{
    for (const ControlChange& change : changes) {
        CWnd* control = m_control.Control(change.id);
        if (!control || !control->m_hWnd) continue;
        if (change.enable >= 0) {
            if (auto* colleague = dynamic_cast<AbstractColleague*>(control); colleague && viaColleagues)
                colleague->Enable(change.enable == 1);
            else
                control->EnableWindow(change.enable == 1);
        }
        if (change.show >= 0) control->ShowWindow(change.show == 1 ? SW_SHOW : SW_HIDE);
        if (change.id == kAutoCaption && change.show == 1) control->Invalidate(TRUE);
    }
}

// Which colleague changed does not matter, as the whole panel is worked out again from the current
// state.
void TapewellView::ColleagueChanged(AbstractColleague*)
{
    ApplyChanges(MediatePanel(GetPanelState()), true);
}

// Controls that are no colleagues fail the cast and are passed over, so the list may name both
// sorts.
void TapewellView::CreateColleagues()
{
    for (int id : {kManualCapture, kAutoCapture, kManualStop, kAutoStop, kFileOpen, kNetworkOpen, kPlay, kFastForward,
                   kRewind, kStepForward, kStepReverse, kStop, kPause, kRewindFirst, kAutoRadio, kManualRadio})
        if (auto* colleague = dynamic_cast<AbstractColleague*>(m_control.Control(id))) colleague->SetMediator(this);
    m_transportColleagues = {&m_control.GetPlayButton(), &m_control.GetFastForwardButton(),
                             &m_control.GetRewindButton()};
}

void TapewellView::UpdateControls()
{
    // One button can speak for the panel, because ColleagueChanged ignores its sender. The outside
    // rules are applied at the end of this method, after the mediator's, so they have the last
    // word on a control that both change.
    m_control.GetPlayButton().Changed();
    const bool capturing = IsCaptureRunning();
    if (auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd()); frame && frame->GetStepBar().m_hWnd)
        frame->GetStepBar().EnableWindow(!capturing);
    for (CWnd* panel : {static_cast<CWnd*>(&m_materialHost), static_cast<CWnd*>(&m_clipHost),
                        static_cast<CWnd*>(&m_step), static_cast<CWnd*>(&m_edit)})
        if (panel->m_hWnd) panel->EnableWindow(!capturing);
    OutsideState outside;
    outside.capturing = capturing;
    outside.page = m_control.GetDevicePage();
    outside.tvKnown = m_tvLinkOpen;
    // Packs the inputs into the same bits that OnTvLinkReady unpacks: with inputs 1 and 2 present
    // the value is 0x06, and the alternative form of input 1 adds 0x10.
    outside.inputFlags = (m_input1 ? 0x02 : 0) | (m_input2 ? 0x04 : 0) | (m_input1Alternative ? 0x10 : 0);
    outside.tvSystemMatches = m_ntsc == m_tvNtsc;
    ApplyChanges(OutsideControls(outside), false);
}

LRESULT TapewellView::OnUpdateControlsMessage(WPARAM, LPARAM)
{
    UpdateControls();
    return 0;
}

// Serves both radio buttons. The update is posted, so it reads the check state after this message
// has been handled.
LRESULT TapewellView::OnCaptureRadio(WPARAM, LPARAM)
{
    PostSelf(WM_USER + 1);
    return 0;
}

// ---------------------------------------------------------------------------
// Transport and capture.

LRESULT TapewellView::OnTransport(UINT command)
{
    // The number is one of PerformCommand's, where 1 to 7 are the transport commands.
    RunCommand(static_cast<int>(command));
    return 0;
}

// On the camcorder page the capture is handed to the worker and marked as running at once. On the
// analog page this is just the first half: the input is selected, and OnTvInputConfirmed starts
// the recording and sets m_manualRunning.
LRESULT TapewellView::OnManualCapture(WPARAM, LPARAM)
{
    if (m_manualRunning) return 0;
    if (m_facade.IsMpeg1Mode()) {
        Box(0, 20039);
        return 0;
    }
    if (m_inputSource != 0) {
        // The recording starts once the TV software confirms the input.
        if (m_analogStartPending) return 0;
        // Must be set before the input is selected, because OnTvInputConfirmed ignores a
        // confirmation that finds no pending start. It also blocks a second press in the meantime.
        m_analogStartPending = true;
        // A first radio button that is missing or not checked means the second input.
        const bool first = m_control.Control(kVideo1) && m_control.Control(kVideo1)->m_hWnd &&
            m_control.Control(kVideo1)->SendMessage(BM_GETCHECK, 0, 0) == BST_CHECKED;
        first ? OnVideo1Radio(0, 0) : OnVideo2Radio(0, 0);
        return 0;
    }
    RunCommand(10);
    m_manualRunning = true;
    UpdateControls();
    return 0;
}

// An analog recording stays marked as running after this call, with its stop button disabled,
// until the TV software reports the end. A camcorder capture ends here, and the hand-over posted
// below does nothing yet if its last file has not arrived; that file's event posts it again.
LRESULT TapewellView::OnManualCaptureStop(WPARAM, LPARAM)
{
    if (!m_manualRunning) return 0;
    if (m_inputSource != 0) {
        m_facade.StopLive();
        ApplyChanges({{kManualStop, 0, -1}}, true);
        return 0;
    }
    RunCommand(11);
    m_manualRunning = false;
    PostSelf(WM_USER + 2);
    PostSelf(WM_USER + 3);
    return 0;
}

LRESULT TapewellView::OnAutoCapture(WPARAM, LPARAM)
{
    if (m_autoRunning) return 0;
    if (m_facade.IsMpeg1Mode()) {
        Box(0, 20039);
        return 0;
    }
    {
        // The counters are cleared before the worker gets its command, so that a file started by
        // the new capture cannot be counted and then wiped out.
        std::lock_guard<std::mutex> hold(m_captureLock);
        m_startedCount = 0;
        m_captured.Clear();
    }
    // This device kind has its tape scanned first. The capture is marked as running during the
    // scan, and the tape information event starts it or, for a cleaning tape, takes the mark back.
    if (m_deviceKind == 2) {
        RunCommand(14);
        m_autoRunning = true;
        return 0;
    }
    RunCommand(8);
    m_autoRunning = true;
    UpdateControls();
    return 0;
}

// The files are not handed over here: with the mark gone, the next captured file posts the
// hand-over itself.
LRESULT TapewellView::OnAutoCaptureStop(WPARAM, LPARAM)
{
    if (!m_autoRunning) return 0;
    RunCommand(9);
    m_autoRunning = false;
    UpdateControls();
    return 0;
}

// ---------------------------------------------------------------------------
// The worker.

bool TapewellView::StartWorker()
{
    return m_worker.Start();
}

void TapewellView::RunCommand(int command)
{
    m_worker.Run(command);
}

void TapewellView::StopWorker()
{
    m_worker.Stop();
}

// Runs before a capture starts, so folder and format follow the settings of that moment.
// m_mpegInUse records the choice because dropped frames are acted on just for such captures. The
// rewind setting is read for automatic captures, and a missing value or one other than 1 means no
// rewind.
void TapewellView::PrepareCapture(bool automatic, bool& rewindFirst)
{
    m_facade.SetCaptureFolder(LUnique::GetInstance()->GetCaptureFolder());
    if (LUnique::GetInstance()->ShouldUseMpegCaptureWhenEditMode()) {
        m_facade.SetMpegCapture(true, m_facade.GetMovieBitRate());
        m_mpegInUse = true;
    } else {
        m_facade.SetMpegCapture(false, 0);
        m_mpegInUse = false;
    }
    if (automatic) {
        DWORD value = 0;
        rewindFirst = LoadRegistryDword(LString(kGeneralKey), LString(u"FirstRewind"), value) && value == 1;
    }
}

// Runs as the worker's callback. Commands that return directly post no refresh: the device reports
// a transport change through update, and the tape scan answers with an event. The others change
// the connection or the capture and end in the refresh at the bottom.
void TapewellView::PerformCommand(int command)
{
    bool rewindFirst = false;
    switch (command) {
    case 1: m_facade.Play(); return;
    case 2: m_facade.Pause(); return;
    case 3: m_facade.Stop(); return;
    case 4: m_facade.FastForward(); return;
    case 5: m_facade.Rewind(); return;
    case 6: m_facade.StepForward(); return;
    case 7: m_facade.StepReverse(); return;
    case 8:
        PrepareCapture(true, rewindFirst);
        m_facade.StartAutoCapturing(rewindFirst);
        break;
    case 9: m_facade.StopAutoCapturing(); break;
    case 10:
        PrepareCapture(false, rewindFirst);
        m_facade.StartCapture();
        break;
    case 11: m_facade.StopCapture(); break;
    case 12:
        // The order gives the first device type precedence, since ConnectDevice returns at once
        // when something is connected. The states are read after both attempts, so they belong to
        // the device that won.
        ConnectDvDevice();
        ConnectTapexDevice();
        RefreshDeviceStates();
        break;
    case 13:
        DisconnectDvDevice();
        DisconnectTapexDevice();
        RefreshDeviceStates();
        break;
    case 14: m_facade.ScanTape(true); return;
    default: return;
    }
    PostSelf(WM_USER + 3);
}

// The worker and the notification thread can both come here, so the lock covers the test and the
// attempt together. It also covers the preview window and rectangle, which NotePreviewArea writes.
// The device type is what the package is asked for, while the kind is what the view remembers:
// type 1 is kept as kind 2, because kind 1 is the analog page.
void TapewellView::ConnectDevice(int deviceType, int kind)
{
    std::lock_guard hold(m_connectLock);
    if (m_connected) return;
    const LFolder folder = LUnique::GetInstance()->GetCaptureFolder();
    // Without the windowing layer's seam a window is no place for the
    // device's picture: the device then shows none.
    std::unique_ptr<LWindow> window;
    if (m_previewWindow && GetWindowSystem()) {
        try {
            window = std::make_unique<LWindow>(m_previewWindow);
        } catch (const InvalidWindowException&) {
        }
    }
    const LRect rect(m_previewRect);
    // The rectangle is passed along with a window only, as it has no meaning without one.
    const LRect* area = window ? &rect : nullptr;
    const bool pal = !m_ntsc;
    // The wide picture is asked for with device type 0 alone, and then when the project's aspect
    // ratio is not the normal one.
    const bool wide = deviceType == 0 && !LUnique::GetInstance()->IsVideoAspectRatioNormal();
    SKObserver* observer = this;
    m_connected = m_facade.Connect(folder, window.get(), area, deviceType, pal, wide, observer);
    if (m_connected) {
        m_deviceKind = kind;
        // The listener is added after a successful connect and taken off in DisconnectDevice, so
        // the two must stay paired.
        m_facade.AddCapturingEventListener(this);
        return;
    }
    // Asked once more in the other system only to tell the user why.
    if (m_facade.Connect(folder, window.get(), area, deviceType, !pal, wide, observer)) {
        // This connection was just a test, so it is given up at once and m_connected stays false.
        m_facade.Disconnect();
        PostSelf(WM_USER + 18);
    }
}

void TapewellView::ConnectDvDevice()
{
    ConnectDevice(0, 0);
}

void TapewellView::ConnectTapexDevice()
{
    ConnectDevice(1, 2);
}

// A call for a kind that is not connected returns without effect, which lets callers disconnect
// both kinds in a row. The listener goes before the device does.
void TapewellView::DisconnectDevice(int kind)
{
    std::lock_guard hold(m_connectLock);
    if (m_deviceKind != kind || !m_connected) return;
    m_connected = false;
    m_facade.RemoveCapturingEventListener(this);
    m_facade.Disconnect();
    m_deviceKind = -1;
}

void TapewellView::DisconnectDvDevice()
{
    DisconnectDevice(0);
}

void TapewellView::DisconnectTapexDevice()
{
    DisconnectDevice(2);
}

// Without a device the three states fall back to zero, so the panel does not keep showing those of
// the last one.
void TapewellView::RefreshDeviceStates()
{
    if (m_connected) {
        m_transport = m_facade.GetTransportState();
        m_cassette = m_facade.GetCassetteState();
        m_deviceMode = m_facade.GetDeviceMode();
    } else {
        m_transport = 0;
        m_cassette = 0;
        m_deviceMode = 0;
    }
}

// ---------------------------------------------------------------------------
// What the capture package reports, on its threads.

void TapewellView::update(const LCapturingEvent& event)
{
    OnCapturingEvent(event);
}

// The lock is needed for reading too, because capture events change the count on another thread.
int TapewellView::GetStartedCount() const
{
    std::lock_guard<std::mutex> hold(m_captureLock);
    return m_startedCount;
}

std::size_t TapewellView::GetCapturedCount() const
{
    std::lock_guard<std::mutex> hold(m_captureLock);
    return m_captured.GetCount();
}

// Comes on the capture package's threads, so it records what happened and leaves the windows
// alone: each visible effect is posted to the view. Once the view is closing, events are dropped.
void TapewellView::OnCapturingEvent(const LCapturingEvent& event)
{
    if (m_closing) return;
    switch (event.GetEventID()) {
    case TAPEWELL_EVENT_FILE_STARTED: {
        bool first = false;
        {
            std::lock_guard<std::mutex> hold(m_captureLock);
            // The test and the increment share one lock, so just one file can be the first of a
            // capture.
            first = m_startedCount == 0;
            ++m_startedCount;
        }
        if (first) {
            // The clock starts with the first file, not with the button. The tick is stored before
            // the flag, since OnTimer reads the tick as soon as it sees the flag.
            m_captureStartTick = GetTickCount();
            m_captureCounting = true;
        }
        if (first) PostSelf(WM_USER + 5);
        break;
    }
    case TAPEWELL_EVENT_FILE_CAPTURED: {
        {
            std::lock_guard<std::mutex> hold(m_captureLock);
            m_captured.AddVideoSource(
                LVideoSource(LFile(event.GetCapturedFilename()), event.GetRecordingDate(), false));
        }
        // While the capture runs, finished files are collected. A file that arrives after the stop
        // posts the hand-over, as the one posted by the stop may have come too early.
        if (!IsCaptureRunning()) PostSelf(WM_USER + 2);
        break;
    }
    case TAPEWELL_EVENT_ERROR:
        // The marks fall before the messages go out, so the refresh already sees a stopped
        // capture. The hand-over must be posted ahead of the error box: OnHandOver looks at the
        // error to disconnect a removed device, and OnCaptureError clears it.
        m_manualRunning = false;
        m_autoRunning = false;
        m_captureError = event.GetCapturingError();
        m_errorPending = true;
        PostSelf(WM_USER + 3);
        PostSelf(WM_USER + 2);
        PostSelf(WM_USER + 8);
        break;
    case TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE: {
        {
            std::lock_guard<std::mutex> hold(m_captureLock);
            if (static_cast<int>(m_captured.GetCount()) != m_startedCount) return;
        }
        m_autoRunning = false;
        // Stored before the messages are posted, because OnCaptureComplete reads it. The hand-over
        // goes first, so the files are on their way before the box opens.
        m_completeCause = event.GetCapturingCompleteCause();
        PostSelf(WM_USER + 2);
        PostSelf(WM_USER + 3);
        PostSelf(WM_USER + 16);
        break;
    }
    case TAPEWELL_EVENT_TAPE_INFORMATION:
        // The answer to the tape scan. A cleaning tape ends the attempt with a warning; with
        // another tape the real capture starts now, and the controls are updated because
        // OnAutoCapture left them alone for this device.
        if (event.IsCleaningTape()) {
            m_autoRunning = false;
            PostSelf(WM_USER + 15);
        } else {
            RunCommand(8);
            m_autoRunning = true;
            PostSelf(WM_USER + 1);
        }
        break;
    case TAPEWELL_EVENT_FRAMES_DROPPED: {
        if (!m_mpegInUse) return;
        // Many of these events may follow one another. The first one stops the capture and clears
        // its mark; later ones find nothing running, so the refresh and the warning are posted
        // once.
        bool ran = false;
        if (m_autoRunning) {
            RunCommand(9);
            m_autoRunning = false;
            ran = true;
        } else if (m_manualRunning) {
            RunCommand(11);
            m_manualRunning = false;
            ran = true;
        }
        if (ran) {
            PostSelf(WM_USER + 3);
            PostSelf(WM_USER + 17);
        }
        break;
    }
    default: break;
    }
}

void TapewellView::update(SKObservable* source, void* argument)
{
    if (!argument || m_closing) return;
    // The source decides how the argument is read: package sources send a command result, the
    // others a 32-bit number. The test has to come before the cast, or one would be read as the
    // other.
    if (m_facade.IsPackageSource(source)) {
        if (!m_facade.IsMovieSource(source)) {
            if (m_facade.IsCapsuleSource(source)) PostFinishedCapsule(m_hWnd, WM_USER + 30, argument);
            if (m_facade.IsLiveSource(source))
                if (auto* live = dynamic_cast<LVhExLiveResult*>(static_cast<LCommandResult*>(argument)))
                    OnLiveResult(live->GetCode(), live->GetValue());
            return;
        }
        if (auto* movie = dynamic_cast<LMovieCommandResult*>(static_cast<LCommandResult*>(argument)))
            OnMovieResult(*movie);
        return;
    }
    // 0 is a device that arrived and 1 one that left; 2, 3 and 4 each fetch a single changed
    // state; 5 and 6 set and clear the device flag. An unknown number posts no refresh.
    switch (*static_cast<const std::int32_t*>(argument)) {
    case 0:
        if (!m_active || m_inputSource == 1) return;
        ConnectDvDevice();
        ConnectTapexDevice();
        RefreshDeviceStates();
        break;
    case 1:
        // A device that goes away during a capture is left to the capture's own error event, whose
        // hand-over first collects the files and then disconnects.
        if (!m_active || IsCaptureRunning()) return;
        DisconnectDvDevice();
        DisconnectTapexDevice();
        RefreshDeviceStates();
        break;
    case 2: m_transport = m_facade.GetTransportState(); break;
    case 3: m_cassette = m_facade.GetCassetteState(); break;
    case 4: m_deviceMode = m_facade.GetDeviceMode(); break;
    case 5: m_deviceFlag = true; break;
    case 6: m_deviceFlag = false; break;
    default: return;
    }
    PostSelf(WM_USER + 3);
}

// ---------------------------------------------------------------------------
// The relay's messages, on the user-interface thread.

LRESULT TapewellView::OnHandOver(WPARAM, LPARAM)
{
    std::unique_ptr<LVideoSourceList> sources;
    {
        std::lock_guard<std::mutex> hold(m_captureLock);
        // Files are handed over as one complete group. With 3 started and 2 captured nothing
        // happens, and the third file's event posts this message again. The list is copied and
        // cleared under the lock, but added outside it, since AddSources may open a box.
        if (static_cast<int>(m_captured.GetCount()) != m_startedCount) return 0;
        sources = std::make_unique<LVideoSourceList>(m_captured);
        m_captured.Clear();
        m_startedCount = 0;
    }
    // Comes before the test for an empty list, so a removed device is disconnected even when it
    // left no files.
    if (m_errorPending && m_captureError == TAPEWELL_ERROR_DEVICE_REMOVED) RunCommand(13);
    if (sources->GetCount() == 0) return 0;
    // The kind must be set before AddSources, which treats captured files differently; the later
    // error report uses it as well.
    m_importKind = kImportCaptured;
    AddSources(*sources);
    return 0;
}

LRESULT TapewellView::OnRefresh(WPARAM, LPARAM)
{
    // The timecode timer follows the connection; the worker and the
    // notification threads only post.
    if (m_connected && !m_timerRunning && m_hWnd) {
        // m_timerRunning keeps the timer started and stopped in pairs, however many refreshes are
        // posted.
        SetTimer(m_timerId, 200, nullptr);
        m_timerRunning = true;
    } else if (!m_connected && m_timerRunning) {
        KillTimer(m_timerId);
        m_timerRunning = false;
    }
    UpdateDevicePictures();
    UpdateCassettePicture();
    UpdateTransportPicture();
    UpdateTimecode();
    UpdateControls();
    return 0;
}

LRESULT TapewellView::OnScrollToEnd(WPARAM, LPARAM)
{
    UpdateCutTray(false, true);
    return 0;
}

// An error without a text opens no box. The error is cleared after the box has closed.
LRESULT TapewellView::OnCaptureError(WPARAM, LPARAM)
{
    if (const UINT text = CaptureErrorString(m_captureError)) Box(0, text);
    m_errorPending = false;
    m_captureError = 0;
    return 0;
}

LRESULT TapewellView::OnCutTrayRefresh(WPARAM wParam, LPARAM lParam)
{
    // The board is set just while OnMovieResult waits for this message. Of five cuts the one at
    // index 4 is selected and the anchor becomes 5, the count. The selection is made before the
    // tray is refreshed, so the new state is shown in one go.
    if (ILGlyphCutList* board = m_selectBoard) {
        const std::uint32_t count = board->GetChildCount();
        if (MovieChapterTray* tray = m_edit.GetChapterTray(); tray && count > 0) {
            tray->DeselectAll(false);
            if (ILGlyph* last = board->GetChildAt(count - 1)) last->SetSelected(true);
            tray->SetShiftAnchor(static_cast<int>(count));
        }
    }
    UpdateCutTray(wParam != 0, lParam != 0);
    return 0;
}

LRESULT TapewellView::OnCleaningTape(WPARAM, LPARAM)
{
    Box(0, 30025);
    return 0;
}

// A capture that ended for another cause gets no box here.
LRESULT TapewellView::OnCaptureComplete(WPARAM, LPARAM)
{
    if (m_completeCause == LCapturingEvent::CAPTURING_COMPLETE_NORMAL) Box(1, 20030);
    return 0;
}

LRESULT TapewellView::OnFramesDropped(WPARAM, LPARAM)
{
    // Switches the setting off as well, so the next PrepareCapture no longer chooses the MPEG
    // capture that lost the frames.
    LUnique::GetInstance()->UseMpegCaptureWhenEditMode(false);
    Box(0, 30026);
    return 0;
}

LRESULT TapewellView::OnOtherVideoSystem(WPARAM, LPARAM)
{
    // The text is chosen by the system the view works in; the device answered in the other one.
    Box(0, m_ntsc ? 21027 : 21028);
    return 0;
}

LRESULT TapewellView::OnCalculateCapacity(WPARAM, LPARAM)
{
    // The disc indicator shows the fill as the movie edit screen's does.
    unsigned long used = 0;
    // Called for the size it writes to used; whether the project fits is not looked at here.
    m_facade.FitsOnDisc(used);
    const auto capacity = static_cast<std::uint32_t>(m_facade.GetDiscCapacity());
    if (m_step.GetDvdIndicator().m_hWnd)
        m_step.GetDvdIndicator().SetState(
            static_cast<int>(MovieEdit::CapacityLevel(static_cast<std::uint32_t>(used), capacity)));
    return 0;
}

// ---------------------------------------------------------------------------
// Pictures and texts of the panel.

void TapewellView::SetDevicePicture(CStatic& picture, CBitmap* bitmap)
{
    // The same bitmap is not set twice, so the frequent refreshes do not repaint the picture.
    // Without a bitmap the old one stays.
    if (!picture.m_hWnd || !bitmap) return;
    const auto handle = static_cast<HBITMAP>(bitmap->m_hObject);
    if (picture.GetBitmap() != handle) picture.SetBitmap(handle);
}

void TapewellView::UpdateDevicePictures()
{
    SetDevicePicture(m_control.GetConnectionPicture(), m_bitmaps.GetConnectionBitmap(m_connected));
    const bool normal = !m_builder || !m_builder->IsCompact();
    if (m_inputSource == 1) {
        // On the analog page a setup picture takes the place of the preview as long as the
        // settled-area test fails.
        if (m_deviceKind == 1 && !LVidhaven::IsSettledArea()) {
            m_previewPicture = 36004;
            SetDevicePicture(m_control.GetPreview(), m_bitmaps.GetTvSetupBitmap(normal));
            return;
        }
        m_previewPicture = normal ? 789 : 790;
        SetDevicePicture(m_control.GetPreview(), m_bitmaps.GetPreviewBitmap(true, normal));
        return;
    }
    m_previewPicture = TapewellPanelBitmaps::PreviewKind(m_connected, m_cassette != 2, m_deviceFlag);
    CBitmap* picture = m_previewPicture == 20028   ? m_bitmaps.GetPreviewBitmap(false, normal)
                       : m_previewPicture == 20027 ? m_bitmaps.GetNoCassetteBitmap(normal)
                                                   : m_bitmaps.GetPreviewBitmap(true, normal);
    // PreviewKind is not told the layout, so it answers 789 for both. The remembered number is
    // corrected here, after the bitmap has been chosen.
    if (m_previewPicture == 789 && !normal) m_previewPicture = 790;
    SetDevicePicture(m_control.GetPreview(), picture);
}

void TapewellView::UpdateCassettePicture()
{
    SetDevicePicture(m_control.GetCassettePicture(), m_bitmaps.GetCassetteBitmap(m_cassette == 1));
}

// During a capture the caption bitmap covers the device's transport state, which comes back with
// the first refresh after the end.
void TapewellView::UpdateTransportPicture()
{
    if (!IsCaptureRunning())
        SetDevicePicture(m_control.GetTransportPicture(), m_bitmaps.GetTransportBitmap(m_transport));
    else
        SetDevicePicture(m_control.GetTransportPicture(),
                         m_inputSource == 0 ? &m_camcorderCaption : &m_analogCaption);
}

void TapewellView::MakeCaptions()
{
    LOGFONTW description{};
    if (HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT, 0, 0)))
        ::GetObjectW(font, sizeof(description), &description);
    else
        ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(description), &description);
    const std::u16string text = Shell::LoadShellString(21006);
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    // The font description is shared by both calls, so a size reduced for the first caption holds
    // for the second too. That is why the measuring call must come first. A bitmap that cannot be
    // loaded leaves its caption empty.
    const auto caption = [&](UINT id, CBitmap& out, RECT (*area)(const BITMAP&), bool measure) {
        HBITMAP source = ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id));
        if (!source) return;
        BITMAP info{};
        ::GetObjectW(source, sizeof(info), &info);
        // The text area depends on the bitmap's size: for one of 100 by 20 the first caption
        // writes from 16 to 97 across and 3 to 17 down, while the second starts at 3.
        RECT rect = area(info);
        HFONT font = ::CreateFontIndirectW(&description);
        HGDIOBJ oldFont = ::SelectObject(memory, font);
        if (measure) {
            // Measuring overwrites the rectangle it is given, so it works on a copy and the
            // drawing area stays as it was.
            RECT measured = rect;
            ::DrawTextW(memory, text.c_str(), -1, &measured,
                        DT_CALCRECT | DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_BOTTOM);
            // Too wide: one step smaller, for both captions.
            if (measured.right > rect.right) {
                // One step toward zero makes the font smaller for either sign: -12 becomes -11 and
                // 12 becomes 11.
                description.lfHeight += description.lfHeight < 0 ? 1 : -1;
                ::SelectObject(memory, oldFont);
                ::DeleteObject(font);
                font = ::CreateFontIndirectW(&description);
                oldFont = ::SelectObject(memory, font);
            }
        }
        // Made to match the screen and not the memory context, which starts with a one-colour
        // bitmap and would pass that format on.
        HBITMAP copy = ::CreateCompatibleBitmap(screen, info.bmWidth, info.bmHeight);
        HDC from = ::CreateCompatibleDC(screen);
        HGDIOBJ oldFrom = ::SelectObject(from, source);
        HGDIOBJ oldCopy = ::SelectObject(memory, copy);
        ::BitBlt(memory, 0, 0, info.bmWidth, info.bmHeight, from, 0, 0, SRCCOPY);
        ::SetTextColor(memory, 0xC65CFF);
        ::SetBkColor(memory, 0xF5F4D8);
        ::SetBkMode(memory, TRANSPARENT);
        ::DrawTextW(memory, text.c_str(), -1, &rect, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_BOTTOM);
        ::SelectObject(memory, oldCopy);
        ::SelectObject(memory, oldFont);
        ::DeleteObject(font);
        ::SelectObject(from, oldFrom);
        ::DeleteDC(from);
        ::DeleteObject(source);
        // The CBitmap owns the copy from here on. It was selected out of the memory context
        // before, as the next caption uses the same context.
        out.Attach(copy);
    };
    caption(830, m_camcorderCaption,
            [](const BITMAP& b) { return RECT{16, 3, static_cast<LONG>(b.bmWidth) - 3, static_cast<LONG>(b.bmHeight) - 3}; },
            true);
    caption(831, m_analogCaption,
            [](const BITMAP& b) { return RECT{3, 3, static_cast<LONG>(b.bmWidth) - 3, static_cast<LONG>(b.bmHeight) - 3}; },
            false);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
}

// Without a connection the text of a fresh timecode is shown. The text is compared with the
// present one first, because the timer calls this several times a second and rewriting it would
// flicker.
void TapewellView::UpdateTimecode()
{
    LTimecode timecode;
    if (m_connected) m_facade.GetTimecode(timecode);
    CStatic& text = m_control.GetTimecodeText();
    if (!text.m_hWnd) return;
    const char16_t* wanted = timecode.GetTimecodeString().GetString();
    char16_t current[64] = {};
    ::GetWindowTextW(text.m_hWnd, current, 64);
    if (std::u16string(current) != (wanted ? wanted : u"")) ::SetWindowTextW(text.m_hWnd, wanted ? wanted : u"");
}

// The common refresh after the project changed: it brings the tray, the captured time and the
// buttons up to date. Without a story board it reports to the main window that there is nothing to
// edit, and stops.
void TapewellView::UpdateCutTray(bool forceRefresh, bool autoScroll)
{
    PostSelf(WM_USER + 4);
    CWnd* main = AfxGetMainWnd();
    ILGlyphCutList* board = m_facade.GetStoryBoard();
    if (!board) {
        if (main) main->PostMessage(WM_VARNIS_ENABLE_MOVIE_EDIT, 0, 0);
        return;
    }
    MovieChapterTray* tray = m_edit.GetChapterTray();
    if (tray && tray->m_hWnd) {
        tray->SetCutList(board, forceRefresh, autoScroll);
        tray->SetMissingCuts(ProjectMissingCuts(m_facade.GetHubward()));
    }
    std::uint64_t total = 0;
    std::uint32_t cuts = 0;
    ForEachCut(board, [&](std::uint32_t, ILGlyphCut& cut) {
        total += cut.GetDuration();
        ++cuts;
        return true;
    });
    // Kept as the base to which OnTimer adds the time of a running capture.
    m_totalPlayTime = total;
    ShowCapturedTime(total);
    if (main) main->PostMessage(WM_VARNIS_ENABLE_MOVIE_EDIT, cuts > 0 ? 1 : 0, 0);
    const bool content =
        m_facade.WillCreateMovieTitle() || m_facade.WillCreateStillTitle() || m_facade.WillCreateSlideShow();
    CWnd& next = m_step.GetNextButton();
    // The button's own state serves as the memory of the last answer, so the main window hears
    // about the writer just when it changes.
    if (next.m_hWnd && (next.IsWindowEnabled() != FALSE) != content) {
        next.EnableWindow(content);
        if (main) main->PostMessage(WM_VARNIS_ENABLE_DVD_WRITER, content ? 1 : 0, 0);
    }
}

// The worker needs the window and its area when it connects. They are noted here under the
// connection lock, so ConnectDevice need not ask the control.
void TapewellView::NotePreviewArea()
{
    StimulateTopWindowStatic& preview = m_control.GetPreview();
    if (!preview.m_hWnd) return;
    std::lock_guard hold(m_connectLock);
    m_previewWindow = preview.m_hWnd;
    preview.GetClientRect(&m_previewRect);
}

void TapewellView::OnTimer(UINT_PTR id)
{
    if (id == m_timerId) {
        UpdateTimecode();
        // The captured time moves while the capture runs; its files' cuts
        // set it when they arrive.
        if (m_captureCounting && !IsCaptureRunning()) m_captureCounting = false;
        // With 60000 ms of cuts and 3500 ms since the first file, 63500 is passed on and shown as
        // 63 seconds.
        if (m_captureCounting) ShowCapturedTime(m_totalPlayTime + (GetTickCount() - m_captureStartTick.load()));
    }
    Default();
}

void TapewellView::ShowCapturedTime(std::uint64_t milliseconds)
{
    if (!m_edit.m_hWnd) return;
    // Cut down to whole seconds, 63500 becoming 63000, so the text changes once a second although
    // the timer runs faster. The comparison below then skips the calls in between.
    const std::int64_t wholeSeconds = static_cast<std::int64_t>(milliseconds / 1000) * 1000;
    const std::u16string text =
        MovieEdit::TimeText(Shell::LoadShellString(21005), MovieEdit::SplitLength(wholeSeconds, 100));
    char16_t current[64] = {};
    if (HWND label = ::GetDlgItem(m_edit.m_hWnd, 1088)) ::GetWindowTextW(label, current, 64);
    if (text != current) m_edit.SetDlgItemText(1088, text.c_str());
}

// ---------------------------------------------------------------------------
// Imports: hand-overs to the movie package and what its results show.

void TapewellView::AddSources(const LVideoSourceList& sources)
{
    const std::uint32_t count = sources.GetCount();
    if (count == 0) return;
    // Only an empty project can still choose its format. The question comes up when every file has
    // format 4 or 5; a single other file ends the loop and no question is asked.
    if (m_facade.IsEmpty()) {
        bool allMpeg1 = true;
        for (std::uint32_t i = 0; i < count && allMpeg1; ++i) {
            const int format = m_facade.GetVideoFormatOfFile(sources.GetVideoSource(i));
            allMpeg1 = format == 4 || format == 5;
        }
        if (allMpeg1) {
            // Cancel gives up the whole import, not just the change of mode.
            if (Box(2, 20091) != IDOK) return;
            m_facade.SetMpeg1Mode();
        }
    }
    if (m_importKind == kImportCaptured) {
        // Captured files belong to the project: they go with their last cut.
        for (std::uint32_t i = 0; i < count; ++i) {
            LFile file = sources.GetVideoSource(i).GetSourceFile();
            file.SetFileRemovedAfterDestroy(true);
        }
        m_facade.CreateCutsWithSuperChapter(sources);
    } else {
        m_facade.CreateCutsWithoutDuplicateCheck(sources);
    }
    // If the project is still empty after the import, the MPEG-1 mode chosen above is not kept,
    // provided the facade allows the change.
    if (m_facade.IsEmpty() && m_facade.IsMpeg1OrvelleAllowed()) m_facade.SetMpeg2Mode();
}

void TapewellView::OnMovieResult(LMovieCommandResult& result)
{
    // The table decides which command results concern the tray and whether the new cut is to be
    // selected. Results without a story board are ignored.
    const MovieResultRow row = RowForMovieResult(result.commandId);
    if (!row.handled || !result.storyBoard || !m_hWnd) return;
    const LPARAM flag = row.flag ? 1 : 0;
    if (result.resultCode != 0) {
        {
            std::lock_guard<std::mutex> hold(m_errorLock);
            result.errorFiles.Copy(m_errorFiles);
            m_errorListPending = true;
        }
        // The notifying thread waits until the tray shows the new board.
        SendMessage(WM_USER + 13, 0, flag);
        // Posted and not sent, because the report opens boxes and the notifying thread should not
        // wait until the user closes them.
        PostMessage(WM_USER + 7, 0, 0);
        return;
    }
    // The tray is the user-interface thread's: the new cut is selected
    // there, while this thread waits.
    m_selectBoard = row.selectLast ? result.storyBoard : nullptr;
    // The view uses the board pointer just during this call and drops it right after, so it does
    // not hold on to an object of the result.
    SendMessage(WM_USER + 13, 0, flag);
    m_selectBoard = nullptr;
}

LRESULT TapewellView::OnFileOpen(WPARAM, LPARAM)
{
    // The chooser asks this for a path; a format of 0 means that the file is not taken as a movie.
    const LVideoSourceList sources = ChooseMovieSources(this, [this](const std::u16string& path) {
        return m_facade.GetVideoFormatOfFile(LVideoSource(LFile(LString(path.c_str())), false)) != 0;
    });
    if (sources.GetCount() == 0) return 0;
    m_importKind = kImportFiles;
    AddSources(sources);
    return 0;
}

LRESULT TapewellView::OnNetworkOpen(WPARAM, LPARAM)
{
    const NetworkImport::Outcome outcome =
        NetworkImport::RunImport(this, NetworkImport::RequiredKind(m_facade.IsMpeg1Mode(), m_facade.IsEmpty()));
    // Both conditions are tested, since the import may end without asking for its sources to be
    // added.
    if (!outcome.addSources || outcome.sources.GetCount() == 0) return 0;
    m_importKind = kImportNetwork;
    AddSources(outcome.sources);
    return 0;
}

LRESULT TapewellView::OnDroppedFiles(WPARAM wParam, LPARAM)
{
    auto drop = reinterpret_cast<HDROP>(wParam);
    if (!drop) return 0;
    // An empty list needs no test here, as AddSources returns for a count of zero.
    const LVideoSourceList sources = TakeDroppedSources(drop);
    m_importKind = kImportFiles;
    AddSources(sources);
    return 0;
}

LRESULT TapewellView::OnCapsulesDropped(WPARAM, LPARAM)
{
    if (MovieChapterTray* tray = m_edit.GetChapterTray()) {
        // The numbers are moved out of the drop target, so a later drop does not bring them again.
        // The import is posted, which lets this message return before a question or a progress box
        // opens.
        std::list<std::uint32_t>& dropped = tray->GetDropTarget().GetDroppedCapsules();
        m_capsules.insert(m_capsules.end(), dropped.begin(), dropped.end());
        dropped.clear();
    }
    ::SetForegroundWindow(m_hWnd);
    PostSelf(WM_USER + 6);
    return 0;
}

LRESULT TapewellView::OnSendCapsule(WPARAM, LPARAM text)
{
    // Joins the way of the dropped capsules: the numbers are added to the same list and the same
    // message starts the import.
    TakeCapsuleText(text, m_capsules);
    PostSelf(WM_USER + 6);
    return 0;
}

LRESULT TapewellView::OnRequestCapsules(WPARAM, LPARAM)
{
    // The same question as in AddSources, asked here before capsules are requested: the format
    // must be 1 for each number in the list.
    if (!m_capsules.empty() && m_facade.IsEmpty()) {
        bool allMpeg1 = true;
        for (std::uint32_t number : m_capsules)
            if (m_facade.GetOrvelleFormat(number) != 1) {
                allMpeg1 = false;
                break;
            }
        if (allMpeg1) {
            if (Box(2, 20091) != IDOK) {
                // The list has to be emptied on Cancel, or the refused capsules would be requested
                // together with the next ones.
                m_capsules.clear();
                return 0;
            }
            m_facade.SetMpeg1Mode();
        }
    }
    ImportCapsuleBatch(m_capsules, this,
                       {[this](unsigned long number) { m_facade.RequestOrvelle(number); },
                        [this] { m_facade.CancelAllOrvelle(); },
                        [this](SKObserver* box) { m_facade.addObserver(box); },
                        [this](SKObserver* box) { m_facade.deleteObserver(box); }});
    if (m_facade.IsEmpty() && m_facade.IsMpeg1OrvelleAllowed()) m_facade.SetMpeg2Mode();
    return 0;
}

LRESULT TapewellView::OnCapsuleFinished(WPARAM capsule, LPARAM)
{
    // The message carries a bare interface pointer, which the smart pointer holds until the cut is
    // made. Capsules still queued when the window goes are released in OnDestroy.
    const Discaro::Com::Ptr<ILOrvelle> finished(reinterpret_cast<ILOrvelle*>(capsule));
    if (!finished) return 0;
    m_importKind = kImportCapsule;
    m_facade.CreateCutFromOrvelle(finished.Get());
    return 0;
}

LRESULT TapewellView::OnShowErrorFiles(WPARAM, LPARAM)
{
    // One report at a time: a second one waits in no queue, its files join
    // the next result's.
    static bool reportFree = true;
    if (!reportFree) return 0;
    reportFree = false;
    std::vector<std::pair<int, std::u16string>> entries;
    {
        std::lock_guard<std::mutex> hold(m_errorLock);
        // The entries are taken under the lock and shown without it, so the notifying thread can
        // store new errors while a box is open.
        entries = TakeErrorEntries(m_errorFiles);
        m_errorListPending = false;
    }
    ImportReportContext context;
    // The wording depends on how the files came in, on whether cuts exist in the story board or
    // the trash box, and on the project's picture settings.
    context.kind = m_importKind;
    context.cutsExist = CountCuts(m_facade.GetStoryBoard()) > 0 || CountCuts(m_facade.GetTrashBox()) > 0;
    context.normalAspect = LUnique::GetInstance()->IsVideoAspectRatioNormal();
    context.ntsc = LUnique::GetInstance()->IsVideoSystemNTSC();
    for (const MovieEdit::ReportBox& box : PlanImportReport(entries, context))
        Box(0, box.stringId, box.plain ? std::u16string() : ReportText(box.stringId, box.names));
    reportFree = true;
    return 0;
}

LRESULT TapewellView::OnUpdateClipTaskList(WPARAM, LPARAM)
{
    ILGlyphCutList* board = m_facade.GetStoryBoard();
    bool selected = false;
    ForEachCut(board, [&](std::uint32_t, ILGlyphCut& cut) {
        selected = cut.IsSelected();
        // Returning false ends the walk, so it stops at the first selected cut; one is enough to
        // enable the button.
        return !selected;
    });
    const bool trashHolds = CountCuts(m_facade.GetTrashBox()) > 0;
    const bool cuts = CountCuts(board) > 0;
    const auto enable = [this](int id, bool on) {
        if (CWnd* button = m_clipList->GetDlgItem(id); button && button->m_hWnd) button->EnableWindow(on);
    };
    // The first button needs a selected cut, the second a cut in the trash box, and the last two a
    // cut in the story board.
    enable(1170, selected);
    enable(1171, trashHolds);
    enable(1172, cuts);
    enable(1173, cuts);
    m_edit.GetTrashbox().SetEmpty(!trashHolds);
    m_clipList->Arrange(false);
    return 0;
}

LRESULT TapewellView::OnChapterChangeState(WPARAM, LPARAM)
{
    PostSelf(WM_USER + 4);
    return 0;
}

LRESULT TapewellView::OnRemoveChapter(WPARAM, LPARAM)
{
    if (!m_facade.GetStoryBoard()) return 0;
    m_facade.RemoveCut();
    // The focus goes back to the tray, so the keyboard keeps working on the cuts after the
    // command.
    if (MovieChapterTray* tray = m_edit.GetChapterTray(); tray && tray->m_hWnd) tray->SetFocus();
    return 0;
}

LRESULT TapewellView::OnRestoreChapter(WPARAM, LPARAM)
{
    if (!m_facade.GetTrashBox()) return 0;
    m_facade.RestoreCut();
    if (MovieChapterTray* tray = m_edit.GetChapterTray(); tray && tray->m_hWnd) tray->SetFocus();
    return 0;
}

LRESULT TapewellView::OnTrashboxOpen(WPARAM, LPARAM)
{
    // The pointer is set for as long as the dialog is open, and OnCommand reads it to hold back
    // the cut key. The restore is posted, so it runs after the dialog has been deleted.
    m_trashDialog = new MovieTrashboxDialog(m_facade.GetTrashBox(), this);
    if (m_trashDialog->DoModal() == IDOK) PostSelf(WM_VARNIS_VIDEO_CAPTURING_RESTORE_CHAPTER);
    delete m_trashDialog;
    m_trashDialog = nullptr;
    return 0;
}

// ---------------------------------------------------------------------------
// Accelerators, painting, the end.

BOOL TapewellView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    HWND main = AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : nullptr;
    // Keys become the registered messages of the map above, so a key and a button share one
    // handler and its checks. The project commands go to the main window instead.
    const auto post = [this](UINT message) {
        PostMessage(message, 0, 0);
        return TRUE;
    };
    switch (LOWORD(wParam)) {
    case 32787: return post(WM_VARNIS_VIDEO_CAPTURING_PLAY);
    case 32789: return post(WM_VARNIS_VIDEO_CAPTURING_PAUSE);
    case 32788: return post(WM_VARNIS_VIDEO_CAPTURING_STOP);
    case 32791: return post(WM_VARNIS_VIDEO_CAPTURING_REWIND);
    case 32790: return post(WM_VARNIS_VIDEO_CAPTURING_FASTFORWARD);
    case 32792: return post(WM_VARNIS_VIDEO_CAPTURING_STEPFORWARD);
    case 32793: return post(WM_VARNIS_VIDEO_CAPTURING_STEPREVERSE);
    case 57635:
        // The cut key waits while the trash box is open.
        if (!m_trashDialog) PostMessage(WM_VARNIS_VIDEO_CAPTURING_REMOVE_CHAPTER, 0, 0);
        return TRUE;
    case 32786: ShowHtmlHelp(main, 0, 0); return TRUE;
    case 32783:
        if (main) ::SendMessageW(main, WM_VARNIS_PROJECT_NEW, 0, 0);
        return TRUE;
    case 32784:
        if (main) ::SendMessageW(main, WM_VARNIS_PROJECT_OPEN, 0, 0);
        return TRUE;
    case 32785:
        if (main) ::SendMessageW(main, WM_VARNIS_PROJECT_SAVE, 0, 0);
        return TRUE;
    default: return AbstractView::OnCommand(wParam, lParam);
    }
}

BOOL TapewellView::OnEraseBkgnd(CDC* dc)
{
    // Without a builder the rectangles stay empty and the separator line is not drawn.
    std::array<RECT, 2> separators{};
    if (m_builder) m_builder->GetSeparatorRects(separators);
    m_chrome.PaintBackground(*this, dc, separators[0]);
    if (m_builder)
        DrawHorizontalThreePartBitmap(dc, separators[1], BitmapFactory::GetBitmap(300), BitmapFactory::GetBitmap(301),
                                      BitmapFactory::GetBitmap(299));
    return FALSE;
}

LRESULT TapewellView::OnNcPaintMessage(WPARAM, LPARAM)
{
    m_chrome.PaintFrame(*this, m_step);
    return 0;
}

void TapewellView::OnDestroy()
{
    // The worker stops first, because it could otherwise open a new connection while the rest is
    // being taken down.
    StopWorker();
    {
        // A capture event being delivered holds the listener's monitor, a
        // device notification the connection lock: both are waited for.
        SKSynchronized delivery(static_cast<SKSyncObject*>(this));
        std::lock_guard connection(m_connectLock);
        // Set while both locks are held, so a delivery under way has finished and a later one
        // finds the flag and returns.
        m_closing = true;
    }
    m_facade.deleteObserver(this);
    // Their pointers exist just in the messages, so they must be fetched while the window still
    // has its queue.
    ReleaseQueuedCapsules(m_hWnd, WM_USER + 30);
    TapewellTerminateVisitor terminate;
    Accept(terminate);
    if (m_timerRunning) KillTimer(m_timerId);
    m_timerRunning = false;
    // The panels are destroyed after the visitor has been through them, since it needs them alive.
    for (CWnd* panel : {static_cast<CWnd*>(&m_control), static_cast<CWnd*>(&m_edit), static_cast<CWnd*>(&m_step),
                        static_cast<CWnd*>(&m_materialHost), static_cast<CWnd*>(&m_clipHost)})
        if (panel->m_hWnd) panel->DestroyWindow();
    if (m_tvLinkOpen) {
        m_tvLinkOpen = false;
        m_facade.DisconnectLiveLink();
    }
    AbstractView::OnDestroy();
}

// ---------------------------------------------------------------------------
// The analog page: the TV software records, the link hands the file over.

void TapewellView::RetryTvLink()
{
    // Allows one further attempt: the first call counts up, waits half a second and posts the open
    // message, and a call that finds the count at 1 returns.
    if (m_tvRetries != 0) return;
    ++m_tvRetries;
    Sleep(500);
    PostSelf(WM_USER + 11);
}

LRESULT TapewellView::OnOpenTvLink(WPARAM, LPARAM)
{
    if (m_facade.ConnectLiveLink() == 0)
        m_tvLinkOpen = true;
    else
        RetryTvLink();
    return 0;
}

void TapewellView::OnLiveResult(unsigned code, int value)
{
    // The codes follow a recording: 1 answers the link, 13 confirms the input, 14 reports the
    // start, 15 the end of the recording and 16 the end of its file. Code 6 with -6 brings the
    // reservation warning.
    switch (code) {
    case 1:
        if (value == 0)
            PostSelf(WM_USER + 10);
        else
            RetryTvLink();
        break;
    case 6:
        if (value == -6) PostSelf(WM_USER + 20);
        break;
    case 13: PostSelf(WM_USER + 12); break;
    case 14:
        if (value == 0) {
            // OnTvInputConfirmed left the stop button disabled, so a recording can be stopped only
            // after its start was reported.
            ApplyChanges({{kManualStop, 1, -1}}, true);
            PostSelf(WM_USER + 5);
        } else if (value == -4) {
            UpdateCutTray(false, true);
            m_facade.StopLive();
            Box(3, 20029);
        } else if (value == -1 || value == -2 || value == -3 || value == -9999) {
            // The recording did not start, so the mark set in OnTvInputConfirmed is taken back
            // before the controls are updated.
            m_manualRunning = false;
            UpdateTransportPicture();
            UpdateControls();
            Box(0, 20059);
        }
        break;
    case 15: {
        if (m_manualRunning) {
            m_manualRunning = false;
            UpdateTransportPicture();
            UpdateControls();
        }
        // The button stays disabled until code 16 arrives, so no new recording begins while the
        // last file is being finished.
        ApplyChanges({{kManualCapture, 0, -1}}, true);
        // A failed stream's file is already gone: nothing to hand over.
        const LString path = m_facade.GetLiveFilePath();
        std::lock_guard<std::mutex> hold(m_captureLock);
        m_captured.Clear();
        m_startedCount = 0;
        if (!path.IsEmpty()) {
            LFile file(path);
            file.SetFileRemovedAfterDestroy(true);
            m_captured.AddVideoSource(LVideoSource(file, false));
            // One started and one captured file satisfy the test in OnHandOver. The hand-over
            // itself is posted with code 16, when the file is complete.
            m_startedCount = 1;
        }
        if (value != 0) PostSelf(WM_USER + 14);
        break;
    }
    case 16:
        if (value != 0) {
            // The file had a hole or could not be ended: it is deleted and
            // nothing of it may reach the project.
            std::lock_guard<std::mutex> hold(m_captureLock);
            m_captured.Clear();
            m_startedCount = 0;
            PostSelf(WM_USER + 14);
        } else {
            // The file noted with code 15 is now complete and goes the same way into the project
            // as a camcorder file.
            PostSelf(WM_USER + 2);
        }
        PostSelf(WM_USER + 3);
        ApplyChanges({{kManualCapture, 1, -1}}, true);
        break;
    default: break;
    }
}

LRESULT TapewellView::OnTvLinkReady(WPARAM, LPARAM)
{
    // Starts with the present value, which stays if the query does not write one.
    bool ntsc = m_tvNtsc;
    int rate = 0;
    int format = 0;
    m_facade.QueryLiveRecordingSpec(1, &rate, &format, &ntsc);
    m_tvNtsc = ntsc;
    const int input = m_facade.GetLiveInput();
    // A negative answer is an error and must be sorted out first: -1 has every bit set and would
    // look like all inputs present.
    m_input1 = input >= 0 && (input & 0x02);
    m_input2 = input >= 0 && (input & 0x04);
    m_input1Alternative = input >= 0 && (input & 0x10);
    if (!LVidhaven::IsSettledArea()) {
        // The analog tab is still shown in this case; its page then displays the setup picture.
        m_analogAllowed = false;
    } else if (!m_input1 && !m_input2 && !m_input1Alternative) {
        m_analogAllowed = false;
        // A link without an input is of no use. It is closed, the flag first, and opened once more
        // if the retry is still unused.
        if (m_tvLinkOpen) {
            m_tvLinkOpen = false;
            m_facade.DisconnectLiveLink();
        }
        RetryTvLink();
        return 0;
    } else {
        m_analogAllowed = true;
        DWORD stored = 2;
        // The default is set again after a failed read, so the choice below does not depend on
        // what the call left in the variable.
        if (!LoadRegistryDword(LString(u"Tervane\\Discaro\\1.3\\Tapewell"), LString(u"CurrentAnalogVideoInput"),
                               stored))
            stored = 2;
        const bool first = m_input1 || m_input1Alternative;
        // Checks one radio button, clears the other and posts the message of a click, so the input
        // is selected by the same handler.
        auto choose = [&](bool second) {
            CWnd* on = m_control.Control(second ? kVideo2 : kVideo1);
            CWnd* off = m_control.Control(second ? kVideo1 : kVideo2);
            if (on && on->m_hWnd) on->SendMessage(BM_SETCHECK, BST_CHECKED, 0);
            if (off && off->m_hWnd) off->SendMessage(BM_SETCHECK, BST_UNCHECKED, 0);
            if (m_hWnd)
                PostMessage(second ? WM_VARNIS_VIDEO_CAPTURING_VIDEO2_RADIO : WM_VARNIS_VIDEO_CAPTURING_VIDEO1_RADIO,
                            0, 0);
        };
        // The stored input wins if it is present, otherwise the other one is taken: with 2 stored
        // and just input 1 there, the first is chosen. A stored value other than 1 or 2 chooses
        // neither.
        if (stored == 2 && m_input2)
            choose(true);
        else if (stored == 2 && first)
            choose(false);
        else if (stored == 1 && first)
            choose(false);
        else if (stored == 1 && m_input2)
            choose(true);
    }
    ApplyChanges({{kManualCapture, 1, -1}, {kAnalogTab, -1, 1}}, true);
    m_facade.SetLiveMonitorWindow(m_control.GetPreview().m_hWnd);
    // Sent after m_tvNtsc was updated, so EnterSource compares the project's video system with the
    // one just read.
    SendMessage(WM_VARNIS_CHANGE_SETTINGS, 0, 0);
    WarnOfReservation();
    return 0;
}

void TapewellView::WarnOfReservation()
{
    if (m_analogAllowed && m_facade.CheckLiveRecording(2, 120) > 0) Box(0, 20095);
}

LRESULT TapewellView::OnVideo1Radio(WPARAM, LPARAM)
{
    // The numbers are the bits of GetLiveInput: 16 is 0x10, the alternative form of input 1, and 2
    // is its normal one. The confirmation comes back as code 13.
    m_facade.SelectLiveInput(m_input1Alternative ? 16 : 2);
    return 0;
}

LRESULT TapewellView::OnVideo2Radio(WPARAM, LPARAM)
{
    m_facade.SelectLiveInput(4);
    return 0;
}

LRESULT TapewellView::OnTvInputConfirmed(WPARAM, LPARAM)
{
    // A confirmation also follows when the user merely changes the input, and that must not start
    // a recording.
    if (!m_analogStartPending) return 0;
    m_analogStartPending = false;
    const int quality = m_facade.GetMovieQuality();
    // The length follows the movie quality: 0 gives 60 minutes, 1 gives 90, 2 gives 120, and
    // another quality leaves it at 0.
    const int minutes = quality == 0 ? 60 : quality == 1 ? 90 : quality == 2 ? 120 : 0;
    int recorderQuality = 0;
    LMovieFormat format;
    const int planned = m_facade.PlanLiveRecording(recorderQuality, format, minutes);
    if (planned == -2 || planned == -3 || planned == -5 || planned == -100 || planned == -9999) {
        // With these answers the analog page cannot be used. The view changes to the camcorder
        // page first and then hides the tab, so the user is not left on a hidden page.
        SendMessage(WM_VARNIS_SELECT_DEVICE_LANEX, 0, 0);
        ApplyChanges({{kAnalogTab, -1, 0}}, false);
        Box(0, 20094);
        return 0;
    }
    if (planned == -9000) {
        Box(0, LVidhaven::GetVersion() > u"5.5" ? 36005 : 36004);
        return 0;
    }
    // The running mark is set after a successful start only, so a failed one leaves nothing to
    // undo.
    if (m_facade.StartLive(recorderQuality, minutes) != 0) return 0;
    m_manualRunning = true;
    UpdateTransportPicture();
    UpdateControls();
    // Comes after UpdateControls, which may enable the button for a running capture. It stays
    // disabled until code 14 reports the start.
    ApplyChanges({{kManualStop, 0, -1}}, true);
    return 0;
}

// An open box keeps handling messages, so a second warning could arrive on top of the first. It is
// dropped, not kept for later, and the guard is shared by both warnings that use it.
void TapewellView::GuardedWarning(UINT stringId)
{
    if (m_messageGuard) return;
    m_messageGuard = true;
    Box(0, stringId);
    m_messageGuard = false;
}

LRESULT TapewellView::OnTvRecordingFailed(WPARAM, LPARAM)
{
    GuardedWarning(20099);
    return 0;
}

LRESULT TapewellView::OnTvReservationNear(WPARAM, LPARAM)
{
    GuardedWarning(20096);
    return 0;
}

bool RegisterCaptureScreen()
{
    // Gives the shell the capture screen as a set of functions on AbstractView. The casts in them
    // hold as long as each function receives a view made by this entry, because they are not
    // checked at run time.
    StepViewEntry entry =
        MakeStepViewEntry<TapewellView, TapewellInitializeVisitor, TapewellToolTipVisitor, TapewellModeChangeVisitor>();
    entry.isCaptureRunning = [](AbstractView& view) { return static_cast<TapewellView&>(view).IsCaptureRunning(); };
    entry.hasEnoughWorkFolderSpace = [](AbstractView& view) {
        return static_cast<TapewellView&>(view).GetFacade().HasEnoughWorkFolderSpace();
    };
    entry.startCutConversion = [](AbstractView& view) {
        static_cast<TapewellView&>(view).GetFacade().StartCutConversion();
    };
    entry.stopCutConversion = [](AbstractView& view) {
        static_cast<TapewellView&>(view).GetFacade().StopCutConversion();
    };
    entry.refreshProject = [](AbstractView& view) { static_cast<TapewellView&>(view).UpdateCutTray(true, true); };
    StepViewTable::Register(ShellIds::kCaptureView, std::move(entry));
    return true;
}

} // namespace Varnis
