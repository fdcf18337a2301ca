/*
 * Drives the automatic screen, from the status checks through the run to the error boxes. The
 * facade reports through update, which stores a status and wakes its waiter, passes live capture
 * results on at once, and queues command results for the window to handle from a posted message. A
 * start request goes through the readiness checks, starts the camcorder or analog path and then
 * stays in RunLoop until the run is over. The status, the last result and the queues are shared
 * under m_lock, while m_busy keeps a second error handler from opening boxes over the first.
 */
#include "QuickoraView.h"

#include <utility>


#include "Brevant/QuickoraResults.h"
#include "Events/WinEvent.h"
#include "Power/Power.h"
#include "QuickoraServices.h"
#include "QuickoraErrorPanels.h"
#include "QuickoraIds.h"
#include "QuickoraMessages.h"
#include "QuickoraProgressDialog.h"
#include "QuickoraSettingDialog.h"
#include "QuickoraVisitors.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "Utility/LFolder.h"
#include "Utility/LFile.h"
#include "Utility/LUnique.h"
#include "Utility/LVidhaven.h"
#include "VarnisAPI.h"
#include "WorkFinishDialog.h"

namespace Varnis {

using namespace QuickoraIds;
using Quickora::BoxKind;

namespace {

constexpr UINT_PTR kStatusTimer = 1;
constexpr UINT kStatusPeriod = 2000;
constexpr UINT kTvLinkUnavailable = 36001;
constexpr UINT kReservationConflict = 36000;
constexpr UINT kStreamTrouble = 36003;
constexpr UINT kCopyGuardError = 30003;
constexpr UINT kUnexpectedError = 35000;

// 36005 for the TV software after version 5.5, 36004 before.
UINT TvSoftwareNotSetUpString()
{
    return LVidhaven::GetVersion().CompareWithNoCase(LString(u"5.5")) > 0 ? 36005 : 36004;
}
// Longest wait for one status answer in milliseconds: 20 seconds unless SetStatusWaitMs changes
// it.
std::atomic<unsigned> g_statusWaitMs{20000};

ILHubward* AppHub()
{
    return QuickoraHubward();
}

bool NoCheck()
{
    return QuickoraNoCheck();
}

// Posted, so callers such as OnInitialUpdate and the result handlers finish before the main window
// starts to close.
void PostClose()
{
    if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
}

// A shortage's megabytes in whole gigabytes, rounded up.
std::uint64_t GigabytesUp(std::uint64_t megabytes)
{
    // For example 2048 MB gives 2 and 2049 MB gives 3.
    return megabytes / 1024 + (megabytes % 1024 != 0 ? 1 : 0);
}

} // namespace

// The first matching condition decides the camcorder line, so with no camcorder connected the tape
// state no longer matters and 10027 is shown. With the analog link in use the camcorder is not
// looked at, but a missing drive is still reported.
QuickoraPanelLines DecidePanelLines(const QuickoraStatusCopy& status, bool analogLinked)
{
    QuickoraPanelLines lines;
    lines.discHost = !status.driveFound;
    if (analogLinked) return lines;
    if (!status.camcorderConnected)
        lines.camcorderLine = 10027;
    else if (!status.playbackMode)
        lines.camcorderLine = 10029;
    else if (status.cassetteState == 1)
        lines.camcorderLine = 10026;
    else if (status.transport)
        lines.camcorderLine = 10030;
    lines.camcorderHost = lines.camcorderLine != 0;
    return lines;
}

IMPLEMENT_DYNCREATE(CVarnisQuickoraView, CFormView)

BEGIN_MESSAGE_MAP(CVarnisQuickoraView, CFormView)
ON_WM_ERASEBKGND()
ON_WM_TIMER()
ON_WM_DESTROY()
ON_REGISTERED_MESSAGE(WM_VARNISQUICKORA_START, OnStart)
ON_REGISTERED_MESSAGE(WM_VARNISQUICKORA_AUTHORINGDIALOG_CLOSE, OnAuthoringDialogClose)
ON_REGISTERED_MESSAGE(WM_VARNISQUICKORA_EJECTMEDIA, OnEjectMedia)
ON_REGISTERED_MESSAGE(WM_VARNISQUICKORA_MUTE, OnIgnored)
ON_REGISTERED_MESSAGE(WM_VARNISQUICKORA_DETAIL_SETTING, OnDetailSetting)
ON_MESSAGE(kRequestStatusMessage, OnRequestStatusMessage)
ON_MESSAGE(kRefreshPanelsMessage, OnRefreshPanelsMessage)
ON_MESSAGE(kCommandResultMessage, OnCommandResult)
ON_MESSAGE(0x02B1, OnSessionChange) // WM_WTSSESSION_CHANGE
ON_MESSAGE(kRecordedFileMessage, OnRecordedFile)
ON_MESSAGE(kCheckTvInputsMessage, OnCheckTvInputs)
ON_MESSAGE(kConnectLiveLinkMessage, OnConnectLiveLink)
ON_REGISTERED_MESSAGE(WM_VARNISQUICKORA_LANEX_RADIO, OnCamcorderRadio)
ON_REGISTERED_MESSAGE(WM_VARNISQUICKORA_ANALOG_RADIO, OnAnalogRadio)
ON_REGISTERED_MESSAGE(WM_VARNISQUICKORA_VIDEO1_RADIO, OnVideo1Radio)
ON_REGISTERED_MESSAGE(WM_VARNISQUICKORA_VIDEO2_RADIO, OnVideo2Radio)
ON_REGISTERED_MESSAGE(WM_VARNISQUICKORA_USER_STOP_ANALOG_CAPTURING, OnUserStopAnalog)
ON_REGISTERED_MESSAGE(WM_VARNISQUICKORA_USER_CANCEL_ANALOG_CAPTURING, OnUserCancelAnalog)
END_MESSAGE_MAP()

CVarnisQuickoraView::CVarnisQuickoraView() : CFormView(kScreenTemplate), m_facade(AppHub())
{
    // An auto-reset event, created before the view registers as an observer because update signals
    // it.
    m_statusEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_facade.addObserver(this);
    m_divider[0] = BitmapFactory::GetBitmap(kDividerTop);
    m_divider[1] = BitmapFactory::GetBitmap(kDividerMiddle);
    m_divider[2] = BitmapFactory::GetBitmap(kDividerBottom);
    m_errorPanels = std::make_unique<QuickoraErrorPanels>(m_discErrors, m_camcorderErrors);
}

CVarnisQuickoraView::~CVarnisQuickoraView()
{
    // Unregister before closing the event, since update would otherwise signal a closed handle.
    m_facade.deleteObserver(this);
    if (m_statusEvent) CloseHandle(m_statusEvent);
}

void CVarnisQuickoraView::SetStatusWaitMs(unsigned ms)
{
    g_statusWaitMs = ms;
}

bool CVarnisQuickoraView::IsCollaboration() const
{
    return LUnique::GetInstance()->IsCamcorderCollaborationMode();
}

void CVarnisQuickoraView::OnInitialUpdate()
{
    CFormView::OnInitialUpdate();
    if (auto* frame = dynamic_cast<CFrameWnd*>(GetParent())) frame->RecalcLayout();
    m_title1.SubclassDlgItem(kTitleText1, this);
    m_title2.SubclassDlgItem(kTitleText2, this);
    // The builder has to be chosen before the initialize visitor uses it and before the panel
    // receives it for painting.
    const bool compact = QuickoraLayoutMode() == 1;
    m_builder = compact ? static_cast<const AbstractQuickoraRectBuilder*>(&m_compactBuilder) : &m_normalBuilder;
    QuickoraInitializeVisitor initialize(*m_builder);
    Apply(initialize);
    m_panel.SetRectBuilder(m_builder);
    // The first title in the screen's font at twice its height, smoothed.
    LOGFONTW font{};
    HFONT screenFont = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT, 0, 0));
    if (screenFont && GetObjectW(screenFont, sizeof font, &font) && m_title1.m_hWnd) {
        // Doubling keeps the sign, so a height of -12 becomes -24 and still means character
        // height.
        font.lfHeight *= 2;
        font.lfWeight = FW_NORMAL;
        font.lfQuality = ANTIALIASED_QUALITY;
        if (m_titleFont.CreateFontIndirect(&font))
            m_title1.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_titleFont.m_hObject), TRUE);
    }
    // With checks switched off the status request is skipped; otherwise this blocks until an
    // answer comes or the wait runs out. The live link is posted, so connecting starts after the
    // view is set up, and it is left out in collaboration mode.
    if (NoCheck() || IsWriterReady()) {
        SetTimer(kStatusTimer, kStatusPeriod, nullptr);
        m_timerRunning = true;
        if (!IsCollaboration()) PostMessage(kConnectLiveLinkMessage, 0, 0);
    } else {
        // No writer: the program closes without a word.
        PostClose();
    }
}

BOOL CVarnisQuickoraView::OnEraseBkgnd(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    CBrush body, foot, line;
    body.CreateSolidBrush(RGB(128, 130, 135));
    foot.CreateSolidBrush(RGB(192, 194, 204));
    line.CreateSolidBrush(RGB(229, 229, 229));
    dc->FillRect(&client, &body);
    CRect bottom(client.left, client.bottom - 7, client.right, client.bottom);
    dc->FillRect(&bottom, &foot);
    CRect above(client.left, client.bottom - 8, client.right, client.bottom - 7);
    dc->FillRect(&above, &line);
    if (m_builder) {
        RECT divider;
        m_builder->GetDividerRect(divider);
        DrawVerticalThreePartBitmap(dc, divider, m_divider[0], m_divider[1], m_divider[2]);
    }
    return TRUE;
}

// ---- Status and panels -------------------------------------------------------------------

QuickoraStatusCopy CVarnisQuickoraView::LastStatus() const
{
    // Returns a copy made under the lock, because update may replace the status from another
    // thread.
    std::lock_guard<std::mutex> hold(m_lock);
    return m_status;
}

bool CVarnisQuickoraView::RequestStatusAndWait()
{
    std::uint64_t before;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The count is read before the request goes out; read afterwards, a quick answer would
        // already be included and the wait would run to its deadline.
        before = m_statusCount;
    }
    m_facade.RequestStatus();
    // Only a status that came after this request counts.
    const std::uint64_t deadline = GetTickCount64() + g_statusWaitMs.load();
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_statusCount != before) return true;
        }
        const std::uint64_t now = GetTickCount64();
        if (now >= deadline) return false;
        // A wake-up proves nothing by itself, as the event may still be set from an earlier
        // status, so the loop checks the count again and waits for the time that is left. No
        // messages are pumped here: the answer must come on another thread or within
        // RequestStatus.
        WaitForSingleObject(m_statusEvent, static_cast<DWORD>(deadline - now));
    }
}

bool CVarnisQuickoraView::IsWriterReady()
{
    return RequestStatusAndWait() && LastStatus().writerAvailable;
}

void CVarnisQuickoraView::RefreshErrorPanels()
{
    // Both conditions are needed: a live link with the camcorder radio chosen still shows the
    // camcorder's errors.
    const bool analogLinked = m_liveLinked && PanelChecked(kAnalogRadio, false);
    m_panels = DecidePanelLines(LastStatus(), analogLinked);
    m_errorPanels->Show(m_panels, analogLinked);
}

LRESULT CVarnisQuickoraView::OnRequestStatusMessage(WPARAM, LPARAM)
{
    RequestStatusAndWait();
    return 0;
}

LRESULT CVarnisQuickoraView::OnRefreshPanelsMessage(WPARAM, LPARAM)
{
    RefreshErrorPanels();
    return 0;
}

void CVarnisQuickoraView::OnTimer(UINT_PTR id)
{
    if (id != kStatusTimer) return;
    // Posted in this order so that the panels are drawn from the status just fetched.
    PostMessage(kRequestStatusMessage, 0, 0);
    PostMessage(kRefreshPanelsMessage, 0, 0);
}

// WM_DESTROY reaches a parent before its child windows go, so the terminate visitor can still work
// with the controls. The timer is stopped first so that no further status requests are posted.
void CVarnisQuickoraView::OnDestroy()
{
    KillTimer(kStatusTimer);
    m_timerRunning = false;
    if (m_liveLinked) {
        m_facade.Disconnect();
        m_liveLinked = false;
    }
    QuickoraTerminateVisitor terminate;
    Apply(terminate);
    CFormView::OnDestroy();
}

void CVarnisQuickoraView::Apply(AbstractQuickoraVisitor& visitor)
{
    visitor.VisitView(*this);
    m_panel.Accept(visitor);
    // The error panels are visited just while they exist; the view and the control panel are
    // visited on each pass.
    if (m_discErrors.panel) visitor.VisitDvdErrorList(*m_discErrors.panel);
    if (m_camcorderErrors.panel) visitor.VisitDvErrorList(*m_camcorderErrors.panel);
}

// ---- Notifications ---------------------------------------------------------------------------

void CVarnisQuickoraView::update(SKObservable*, void* argument)
{
    if (!argument) return;
    auto* base = static_cast<LCommandResult*>(argument);
    if (const auto* status = dynamic_cast<const ::Quickora::LQuickoraStatus*>(base)) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // Filled by position, so the order must match the fields of QuickoraStatusCopy. The
            // count rises under the same lock, which means a waiter that sees the new count also
            // reads the new status.
            m_status = {status->writerAvailable, status->driveFound,   status->discState,
                        status->camcorderConnected, status->cassetteState, status->playbackMode,
                        status->recording};
            ++m_statusCount;
        }
        SetEvent(m_statusEvent);
        return;
    }
    if (const auto* live = dynamic_cast<const LVhExLiveResult*>(base)) {
        OnLiveResult(live->GetCode(), live->GetValue());
        return;
    }
    const auto* result = dynamic_cast<const LQuickoraCommandResult*>(base);
    if (!result) return;
    // Copied now because the window handles the result later, when the notifier's object may be
    // gone.
    std::vector<LHardDiskCapacity> capacities;
    for (unsigned i = 0; i < result->capacityList.GetListCount(); ++i)
        capacities.push_back(result->capacityList.GetHardDiskCapacity(i));
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The last result is recorded even when the busy test below drops it from the queue.
        m_lastResult = MakeRecord(*result);
        m_lastCapacities = capacities;
        // Results that come while an error handler shows its boxes are dropped.
        if (m_busy.load() || !m_hWnd) return;
        // Record and capacities are pushed under one lock, so the two queues stay in step and
        // PopResult can take their fronts as a pair.
        m_queue.Push(*result);
        m_queuedCapacities.push_back(std::move(capacities));
    }
    PostMessage(kCommandResultMessage, 0, 0);
}

bool CVarnisQuickoraView::PopResult(QueuedResult& out)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_queue.Pop(out.record)) return false;
    if (!m_queuedCapacities.empty()) {
        out.capacities = std::move(m_queuedCapacities.front());
        m_queuedCapacities.pop_front();
    }
    return true;
}

LRESULT CVarnisQuickoraView::OnCommandResult(WPARAM, LPARAM)
{
    QueuedResult result;
    // Each queued result posts one message and each message takes one result; an empty queue is
    // simply ignored.
    if (!PopResult(result)) return 0;
    const std::int32_t error = result.record.errorCode;
    switch (result.record.resultCode) {
    case 7:
    case 8:
        if (error != 0) ShowCaptureError(result);
        break;
    case 12:
        if (error != 0) ShowImportError(result);
        break;
    case 16:
        if (error != 0) ShowTranslateError(result);
        break;
    case 48:
        if (error != 0) ShowWriteError(result);
        break;
    case 41:
    // No box is opened for these codes: the answer goes to the terminator that CheckMediaReady and
    // WaitForDisc hand to their boxes.
    case 55: m_terminator.Terminate(IDNO); break;
    case 53: m_terminator.Terminate(IDYES); break;
    // The 0 asks for a camcorder run, as the panel's own start message does.
    case 52: PostMessage(WM_VARNISQUICKORA_START, 0, 0); break;
    case 56: PostClose(); break;
    default: break;
    }
    return 0;
}

// ---- Error boxes -------------------------------------------------------------------------------

bool CVarnisQuickoraView::RunBusy(const std::function<void()>& boxes)
{
    bool expected = false;
    // Lets one handler through at a time. The boxes run their own message loops, so another result
    // can be handled meanwhile; its handler gets false here and shows nothing. In collaboration
    // mode the camcorder is answered first, before a box waits for the user.
    if (!m_busy.compare_exchange_strong(expected, true)) return false;
    if (IsCollaboration()) m_facade.ReplyToCamcorder();
    boxes();
    m_busy = false;
    return true;
}

// False means the user wants to go on, and AskUntilAnswered then shows its question again.
bool CVarnisQuickoraView::ConfirmAbort()
{
    if (Quickora::YesNo(kAbortQuestion) != IDYES) return false;
    m_facade.Abort();
    return true;
}

void CVarnisQuickoraView::AbortAfterWarning(UINT stringId)
{
    if (Quickora::Warning(stringId) == IDOK) m_facade.Abort();
}

void CVarnisQuickoraView::AbortAfterWarningText(UINT stringId, const CString& text)
{
    if (Quickora::WarningText(stringId, text) == IDOK) m_facade.Abort();
}

// Leaves the loop in one of two ways: the box is accepted and onYes runs, or the user confirms the
// abort. Declining both brings the first box back, so the waiting run gets an answer before this
// returns.
void CVarnisQuickoraView::AskUntilAnswered(const std::function<bool()>& box, void (QuickoraFacade::*onYes)())
{
    for (;;) {
        if (box()) {
            (m_facade.*onYes)();
            return;
        }
        if (ConfirmAbort()) return;
    }
}

void CVarnisQuickoraView::AskContinue(UINT stringId)
{
    AskUntilAnswered([&] { return Quickora::YesNo(stringId) == IDYES; }, &QuickoraFacade::Continue);
}

void CVarnisQuickoraView::WaitForDisc(UINT stringId)
{
    AskUntilAnswered([&] { return Quickora::Cancel(stringId, this, true, &m_terminator) == IDOK; },
                     &QuickoraFacade::Continue);
}

void CVarnisQuickoraView::RetryToContinue(UINT stringId)
{
    AskUntilAnswered([&] { return Quickora::OkCancel(stringId) == IDOK; }, &QuickoraFacade::Continue);
}

// Differs from RetryToContinue in the answer it gives: acceptance calls Overwrite, not Continue.
void CVarnisQuickoraView::RetryToOverwrite(UINT stringId)
{
    AskUntilAnswered([&] { return Quickora::OkCancel(stringId) == IDOK; }, &QuickoraFacade::Overwrite);
}

// Shows one box for each shortage in the list; an empty list shows none. Capture runs name the
// folder that is short, while import and translate runs use two general texts.
void CVarnisQuickoraView::ShowShortages(const QueuedResult& result, bool capture)
{
    for (const LHardDiskCapacity& shortage : result.capacities) {
        UINT id = 0;
        if (capture) {
            switch (shortage.shortageType) {
            case SHORTAGE_CAPTURE_FOLDER: id = kShortCaptureFile; break;
            case SHORTAGE_WORK_FOLDER: id = kShortWorkFiles; break;
            case SHORTAGE_SAME_DRIVE: id = kShortBoth; break;
            default: id = kCaptureFailed; break;
            }
        } else {
            id = shortage.shortageType == SHORTAGE_CAPTURE_FOLDER ? kImportShortWork : kImportShortOther;
        }
        // These three texts take a number. A requirement of 5000 MB is shown as 5, since 5000 /
        // 1024 is 4 with a remainder.
        if (id == kShortCaptureFile || id == kShortWorkFiles || id == kShortBoth) {
            CString text;
            text.Format(Quickora::LoadQuickoraString(id).GetString(),
                        static_cast<unsigned long long>(GigabytesUp(shortage.requiredMegabytes)));
            AbortAfterWarningText(id, text);
        } else {
            AbortAfterWarning(id);
        }
    }
}

void CVarnisQuickoraView::ShowCaptureError(const QueuedResult& result)
{
    // Result code 8 marks a capture that is stopping. Errors 4 and 5 can then be answered with
    // Continue, whereas during the capture they lead to an abort.
    const bool stopping = result.record.resultCode == 8;
    bool closeAfter = false;
    RunBusy([&] {
        switch (result.record.errorCode) {
        case 2:
        case 7: ShowShortages(result, true); break;
        case 3: AbortAfterWarning(kDiskWriteError); break;
        case 4:
            if (stopping)
                AskContinue(kModeChangedContinue);
            else
                AbortAfterWarning(kModeChanged);
            break;
        case 5:
            if (stopping)
                AskContinue(kStreamChangedContinue);
            else
                AbortAfterWarning(kStreamChanged);
            break;
        case 6: AbortAfterWarning(kCopyGuard); break;
        case 8: AbortAfterWarning(kTapeError); break;
        case 9: AbortAfterWarning(kCaptureError9); break;
        case 10: AbortAfterWarning(kCaptureError10); break;
        case 11: AskContinue(kCaptureError11); break;
        case 12:
            AbortAfterWarning(kFramesDropped);
            closeAfter = IsCollaboration();
            break;
        case 18: AbortAfterWarning(kTooShort); break;
        default: AbortAfterWarning(kCaptureFailed); break;
        }
    });
    // Done outside RunBusy, after the box has closed and the busy flag is clear. It applies to
    // error 12 in collaboration mode.
    if (closeAfter) PostClose();
}

void CVarnisQuickoraView::ShowImportError(const QueuedResult& result)
{
    RunBusy([&] {
        switch (result.record.errorCode) {
        case 2:
        case 7: ShowShortages(result, false); break;
        case 3: AbortAfterWarning(kImportDiskWriteError); break;
        case 14: AbortAfterWarning(kFileNotSupported); break;
        // Errors 16 and 17 let the user carry on through Continue; the other import errors end in
        // an abort.
        case 16: AskContinue(kImportStreamChanged); break;
        case 17: AskContinue(kTooManyCuts); break;
        default: AbortAfterWarning(kCaptureFailed); break;
        }
    });
}

void CVarnisQuickoraView::ShowTranslateError(const QueuedResult& result)
{
    RunBusy([&] {
        switch (result.record.errorCode) {
        case 2:
        case 7: ShowShortages(result, false); break;
        case 3: AbortAfterWarning(kImportDiskWriteError); break;
        case 14: AbortAfterWarning(kFileNotSupported); break;
        case 15: AbortAfterWarning(kConversionError); break;
        case 21: AbortAfterWarning(kMultiplexError); break;
        case 23: AbortAfterWarning(kDvdmlError); break;
        default: AbortAfterWarning(kTranslateFailed); break;
        }
    });
}

void CVarnisQuickoraView::ShowWriteError(const QueuedResult& result)
{
    // Errors that a different disc can cure wait for one and then continue. Error 27 offers a
    // retry, 30 asks before overwriting, and unknown codes abort.
    RunBusy([&] {
        switch (result.record.errorCode) {
        case 24: WaitForDisc(kWritingError); break;
        case 25: WaitForDisc(kFormatError); break;
        case 27: RetryToContinue(kDriveNotFound); break;
        case 28: WaitForDisc(kNoDisc); break;
        case 29: WaitForDisc(kNotRewritable); break;
        case 30: RetryToOverwrite(kOverwriteDisc); break;
        case 31: WaitForDisc(kClosedDisc); break;
        default: AbortAfterWarning(kWriteFailed); break;
        }
    });
}

// ---- Readiness -----------------------------------------------------------------------------------

bool CVarnisQuickoraView::CheckMediaReady(bool firstRun, bool& userCancelled)
{
    for (;;) {
        // Before a run starts, the error panels are brought up to date, and an open one refuses
        // the start. Between discs this step is skipped, and success must instead release the
        // waiting run through Continue or Overwrite.
        if (firstRun) {
            RequestStatusAndWait();
            RefreshErrorPanels();
            if (m_panels.discHost || m_panels.camcorderHost) {
                if (IsCollaboration()) m_facade.ReplyToCamcorder();
                Quickora::Warning(kErrorPanelShowing, this, &m_terminator);
                return false;
            }
        }
        SYSTEM_POWER_STATUS power{};
        // An ACLineStatus of 1 means mains power. Battery (0) and unknown (255) are both refused,
        // while a failed query lets the check pass.
        if (GetSystemPowerStatus(&power) && power.ACLineStatus != 1) {
            if (IsCollaboration()) m_facade.ReplyToCamcorder();
            Quickora::Warning(kNotOnMains);
            return false;
        }
        // Asked again on each pass, since the user may have changed the disc while a box was open.
        RequestStatusAndWait();
        int state = LastStatus().mediaState;
        m_facade.ReportDiscState(state);
        if (state == 2) {
            if (!firstRun) m_facade.Continue();
            return true;
        }
        if (state == 3) {
            const INT_PTR answer = Quickora::YesNo(kOverwriteDisc, this, true, &m_terminator);
            if (answer == IDYES) {
                if (!firstRun) m_facade.Overwrite();
                return true;
            }
            if (answer == IDOK) continue; // a disc went in or out
            // A refused overwrite is treated like an empty drive, so state 3 answered with No goes
            // on to the question for state 1.
            state = 1;
        }
        UINT question = 0;
        switch (state) {
        case 1:
            m_facade.ReportDiscState(1);
            question = kNoDisc;
            break;
        case 4: question = kNotRewritable; break;
        case 5: question = kClosedDisc; break;
        default: return false;
        }
        const INT_PTR answer = Quickora::Cancel(question, this, true, &m_terminator);
        if (answer == IDOK) continue;
        // Set for a real cancel alone. OnStart uses it to tell a user who gave up from a check
        // that failed, and in collaboration mode it closes the program.
        if (answer == IDCANCEL) userCancelled = true;
        return false;
    }
}

bool CVarnisQuickoraView::CheckReadyToStart(bool& userCancelled)
{
    if (!CheckMediaReady(true, userCancelled)) return false;
    LUnique* unique = LUnique::GetInstance();
    const LFolder capture = unique->GetCaptureFolder();
    const LFolder work = unique->GetWorkFolder();
    std::uint32_t gigabytes = 0;
    // What counts here is that the free space can be read; the amount is not compared.
    if (!VarnisAPI::GetFreeSpaceGigabytes(capture, gigabytes)) return false;
    if (!VarnisAPI::GetFreeSpaceGigabytes(work, gigabytes)) return false;
    return VarnisAPI::HasDrive(capture.GetPath()) && VarnisAPI::HasDrive(work.GetPath());
}

// ---- Runs ------------------------------------------------------------------------------------------

CWnd* CVarnisQuickoraView::PanelControl(UINT id)
{
    if (!m_hWnd) return nullptr;
    // The view's own controls come first, then those one level down in each child window. This is
    // how the control panel's controls are found by id from here, and the first match wins.
    if (HWND own = ::GetDlgItem(m_hWnd, static_cast<int>(id))) return CWnd::FromHandle(own);
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        if (HWND inner = ::GetDlgItem(child, static_cast<int>(id))) return CWnd::FromHandle(inner);
    return nullptr;
}

bool CVarnisQuickoraView::PanelChecked(UINT id, bool fallback)
{
    CWnd* control = PanelControl(id);
    // The fallback answers when the control does not exist, as before the window is made.
    return control ? control->SendMessage(BM_GETCHECK, 0, 0) == BST_CHECKED : fallback;
}

LString CVarnisQuickoraView::ReadTitle()
{
    CString title;
    if (CWnd* edit = PanelControl(kTitleEdit)) edit->GetWindowText(title);
    return LString(title.GetString());
}

void CVarnisQuickoraView::CloseProgram()
{
    PostClose();
}

LRESULT CVarnisQuickoraView::OnStart(WPARAM source, LPARAM)
{
    // A theme being chosen gives way to the run.
    m_panel.CloseThemeSelection();
    // No status polling during a run. The ways out of this method start the timer again, except
    // the one that closes the program.
    KillTimer(kStatusTimer);
    m_timerRunning = false;
    // A value other than 1 counts as the camcorder.
    m_source = static_cast<int>(source) == 1 ? 1 : 0;
    auto restartTimer = [this] {
        SetTimer(kStatusTimer, kStatusPeriod, nullptr);
        m_timerRunning = true;
    };
    if (!NoCheck()) {
        bool userCancelled = false;
        if (!CheckReadyToStart(userCancelled)) {
            if (IsCollaboration() && userCancelled)
                CloseProgram();
            else
                restartTimer();
            return 0;
        }
    }
    if (IsCollaboration())
        if (CWnd* start = PanelControl(kStartButton)) start->EnableWindow(FALSE);
    const LString title = ReadTitle();
    if (m_source == 0) {
        // The preview and the music are stopped before the run starts; RefreshTheme brings them
        // back after RunLoop. The analog path does the same inside StartAnalog, once its checks
        // have passed.
        m_panel.GetPreview().Close();
        StopThemeMusic();
        if (PanelChecked(kTapeScanCheck, true))
            m_facade.Start(title);
        else
            m_facade.StartPlain(title);
    } else if (!StartAnalog()) {
        restartTimer();
        return 0;
    }
    RunLoop();
    m_panel.RefreshTheme();
    restartTimer();
    return 0;
}

bool CVarnisQuickoraView::StartAnalog()
{
    const int minutes = static_cast<int>(m_panel.GetCaptureMinutes());
    int quality = 0;
    std::uint64_t required = 0;
    // The check asks for five minutes more than will be recorded: for 60 minutes it tests 65,
    // while StartExLive below still gets 60.
    const int r = m_facade.CheckAnalogCapture(quality, minutes + 5, required);
    switch (r) {
    case -2: case -3: case -5: case -100: case -9999:
        RefuseAnalog();
        return false;
    case -9100: case -9101: case -9102: {
        const UINT id = r == -9100 ? kShortCaptureFile : r == -9101 ? kShortWorkFiles : kShortBoth;
        CString text;
        // Rounded up in steps of 1000: 4000 gives 4 and 4500 gives 5.
        text.Format(Quickora::LoadQuickoraString(id).GetString(),
                    static_cast<unsigned long long>(required / 1000 + (required % 1000 != 0 ? 1 : 0)));
        Quickora::WarningText(id, text, this);
        return false;
    }
    case -9000:
        Quickora::Warning(TvSoftwareNotSetUpString(), this);
        return false;
    default: break;
    }
    if (r >= 1) {
        Quickora::Warning(kReservationConflict, this);
        return false;
    }
    // 0, or -4: the link's own room verdict is overruled by the check above.
    m_panel.GetPreview().Close();
    StopThemeMusic();
    // Cleared before the start, because the results of this recording read it to decide whether
    // the file is kept.
    m_analogCancelled = false;
    m_facade.StartExLive(quality, minutes);
    return true;
}

// Shows one source's controls, hides the other's and sets both radio buttons itself, so it works
// for a click and for a message posted by the panel alike.
void CVarnisQuickoraView::SourceLook(bool analog)
{
    for (UINT id : {10060u, 10059u, 10058u, 10057u, 10054u, 10055u, 10053u, 10056u, 10061u})
        if (CWnd* control = PanelControl(id)) control->ShowWindow(analog ? SW_SHOW : SW_HIDE);
    if (CWnd* check = PanelControl(kTapeScanCheck)) check->ShowWindow(analog ? SW_HIDE : SW_SHOW);
    CWnd* off = PanelControl(analog ? kCamcorderRadio : kAnalogRadio);
    CWnd* on = PanelControl(analog ? kAnalogRadio : kCamcorderRadio);
    if (off) off->SendMessage(BM_SETCHECK, BST_UNCHECKED, 0);
    if (on) {
        on->SendMessage(BM_SETCHECK, BST_CHECKED, 0);
        on->SetFocus();
    }
}

// Returns to the camcorder look first and then disables the analog radio, so the disabled button
// is not the chosen one.
void CVarnisQuickoraView::RefuseAnalog()
{
    SourceLook(false);
    if (CWnd* analog = PanelControl(kAnalogRadio)) analog->EnableWindow(FALSE);
    Quickora::Warning(kTvLinkUnavailable);
}

LRESULT CVarnisQuickoraView::OnCamcorderRadio(WPARAM, LPARAM)
{
    SourceLook(false);
    return 0;
}

LRESULT CVarnisQuickoraView::OnAnalogRadio(WPARAM, LPARAM)
{
    SourceLook(true);
    if (!LVidhaven::IsSettledArea()) {
        Quickora::Warning(TvSoftwareNotSetUpString(), this);
        SourceLook(false);
        return 0;
    }
    const QuickoraSourceFlags& flags = m_panel.GetSourceFlags();
    // No input known yet: ask the link now. If it still finds none, SetCaptureSources posts the
    // camcorder message and the look switches back.
    if (!flags.inputA && !flags.inputB && !flags.inputC) OnCheckTvInputs(0, 0);
    return 0;
}

void CVarnisQuickoraView::DeleteRecordedFile()
{
    if (!m_recordedFile.IsEmpty()) {
        LFile file(m_recordedFile);
        // The file is removed when this local object is destroyed at the end of the block, before
        // Abort is called.
        file.SetFileRemovedAfterDestroy(true);
    }
    m_facade.Abort();
    m_analogCancelled = false;
}

// Code 1 answers the connection, 6 and 15 deliver the file path, 14 reports failures and 16 ends
// the recording. The path and the trouble flag are kept as members because the decision about the
// file falls later, at code 16.
void CVarnisQuickoraView::OnLiveResult(unsigned code, int value)
{
    switch (code) {
    case 1:
        if (value == 0) {
            PostMessage(kCheckTvInputsMessage, 0, 0);
        } else if (value == -1 || value == -9999) {
            RefuseAnalog();
            m_facade.StopExLive();
            m_facade.Abort();
            m_analogCancelled = true;
        }
        break;
    case 6:
    case 15:
        m_recordedFile = m_facade.GetExLiveFilePath();
        if (value != 0) m_streamTrouble = true;
        break;
    case 14:
        if (value == -4 || value == -1 || value == -2 || value == -3 || value == -9999) {
            Quickora::Error(value == -4 ? kCopyGuardError : kUnexpectedError);
            m_facade.StopExLive();
            m_facade.Abort();
            m_analogCancelled = true;
        }
        break;
    case 16: {
        // Read and cleared in one step, so trouble in this recording does not count against the
        // next.
        const bool trouble = std::exchange(m_streamTrouble, false);
        // A finished recording is deleted if it was cancelled or had trouble, and otherwise passed
        // on by a posted message. With -200 a cancelled run is aborted without deleting a file.
        if (value == 0) {
            if (m_analogCancelled) {
                DeleteRecordedFile();
            } else if (trouble) {
                Quickora::Warning(kStreamTrouble);
                DeleteRecordedFile();
            } else {
                PostMessage(kRecordedFileMessage, 0, 0);
            }
        } else if (value == -200) {
            if (m_analogCancelled) {
                m_facade.Abort();
                m_analogCancelled = false;
            } else {
                PostMessage(kRecordedFileMessage, 0, 0);
            }
        }
        break;
    }
    default: break;
    }
}

LRESULT CVarnisQuickoraView::OnRecordedFile(WPARAM, LPARAM)
{
    m_facade.StartFromFile(ReadTitle(), m_recordedFile);
    // The run has the file now. Forgetting the path keeps a later DeleteRecordedFile from removing
    // it.
    m_recordedFile = LString();
    return 0;
}

LRESULT CVarnisQuickoraView::OnCheckTvInputs(WPARAM, LPARAM)
{
    const int input = m_facade.GetInput();
    QuickoraSourceFlags flags;
    // The inputs are separate bits: a value of 20 is 4 + 16 and sets inputB and inputC.
    flags.inputA = (input & 2) != 0;
    flags.inputB = (input & 4) != 0;
    flags.inputC = (input & 16) != 0;
    // Analog also counts as possible while the area is not settled, even with no input found;
    // OnAnalogRadio then shows the set-up warning if the user picks it.
    if (flags.inputA || flags.inputB || flags.inputC || !LVidhaven::IsSettledArea()) {
        flags.analogPossible = true;
        m_panel.SetCaptureSources(flags);
        return 0;
    }
    m_facade.Disconnect();
    m_liveLinked = false;
    m_panel.SetCaptureSources(flags);
    // One further attempt after half a second. The counter is not reset here, so a second empty
    // answer leaves the link closed.
    if (m_reconnects < 1) {
        ++m_reconnects;
        Sleep(500);
        PostMessage(kConnectLiveLinkMessage, 0, 0);
    }
    return 0;
}

LRESULT CVarnisQuickoraView::OnConnectLiveLink(WPARAM, LPARAM)
{
    if (IsCollaboration())
        m_liveLinked = false;
    else if (m_facade.Connect() == 0)
        m_liveLinked = true;
    return 0;
}

LRESULT CVarnisQuickoraView::OnVideo1Radio(WPARAM, LPARAM)
{
    // Uses the same bits that OnCheckTvInputs reads. If inputs A and C are both present, C is
    // selected.
    m_facade.SelectInput(m_panel.GetSourceFlags().inputC ? 16 : 2);
    return 0;
}

LRESULT CVarnisQuickoraView::OnVideo2Radio(WPARAM, LPARAM)
{
    m_facade.SelectInput(4);
    return 0;
}

LRESULT CVarnisQuickoraView::OnUserStopAnalog(WPARAM, LPARAM)
{
    // What was captured so far goes on to the manager.
    m_facade.StopExLive();
    return 0;
}

LRESULT CVarnisQuickoraView::OnUserCancelAnalog(WPARAM, LPARAM)
{
    // Set before the stop, so that the closing result of the recording is seen as cancelled and
    // not sent on to the disc.
    m_analogCancelled = true;
    m_facade.StopExLive();
    m_facade.Abort();
    return 0;
}

bool CVarnisQuickoraView::RunProgressDialog(bool anotherDisc)
{
    AuthoringDialog progress(anotherDisc, PanelChecked(kAnalogRadio, false),
                             static_cast<int>(m_panel.GetCaptureMinutes()), nullptr);
    progress.SetNotifyWindow(this);
    m_facade.addObserver(&progress);
    const INT_PTR result = progress.DoModal();
    // The dialog is a local object, so the observer is removed with the waiting call: no
    // notification may still be running in it when it goes out of scope.
    m_facade.deleteObserverAndWait(&progress);
    return result == IDOK;
}

void CVarnisQuickoraView::RunLoop()
{
    bool anotherDisc = false;
    while (RunProgressDialog(anotherDisc)) {
        bool again = false;
        // The finish dialog returns until the user ends the run or a usable disc is in. IDCANCEL
        // is the answer that asks for another disc; CheckMediaReady then releases the waiting run
        // itself, and the outer loop opens a new progress dialog with anotherDisc set. If no disc
        // is ready, the finish dialog comes back.
        for (;;) {
            WorkFinishDialog finish(nullptr);
            finish.SetNotifyWindow(this);
            m_facade.addObserver(&finish);
            const INT_PTR answer = finish.DoModal();
            m_facade.deleteObserverAndWait(&finish);
            if (answer != IDCANCEL) {
                m_facade.Abort(); // the waiting manager ends the run
                break;
            }
            bool cancelled = false;
            if (CheckMediaReady(false, cancelled)) {
                again = true;
                break;
            }
        }
        if (!again) return;
        anotherDisc = true;
    }
}

LRESULT CVarnisQuickoraView::OnAuthoringDialogClose(WPARAM, LPARAM)
{
    m_facade.Abort();
    return 0;
}

LRESULT CVarnisQuickoraView::OnDetailSetting(WPARAM, LPARAM)
{
    RunQuickoraSettings(m_facade);
    return 0;
}

LRESULT CVarnisQuickoraView::OnEjectMedia(WPARAM, LPARAM)
{
    m_facade.Eject();
    return 0;
}

} // namespace Varnis
