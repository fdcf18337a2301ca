/*
 * Runs a modal progress box over a batch of capsule requests, carrying reports from the manager's
 * worker to the window as posted messages. ImportCapsuleBatch registers the box as an observer,
 * sends the requests and enters the modal loop. There update's heap copies come back through
 * OnReport to Apply, which does the counting. Failures and the end are posted once more, so
 * warnings and closing happen in later messages. The free functions at the end hand capsule text
 * and finished capsules between windows, with ownership travelling in the message.
 */
#include "OrvelleImportProgressDialog.h"
#include "Com/Object.h"

#include <cstdio>
#include <memory>

#include "Base/Utf8.h"

#include "MovieEditRules.h"
#include "NetworkImportDialogs.h"
#include "Orvelle/ILOrvelle.h"
#include "Orvelle/LOrvelleAsyncProperty.h"
#include "ShellBoxes.h"
#include "Utility/LCommandResult.h"

namespace Varnis {

namespace {

constexpr int kNameText = 1229;
constexpr int kCounterText = 1228;
constexpr int kBar = 1227;
// Private messages: a failure to report, the end, a report from the worker.
constexpr UINT kReportFailure = WM_USER + 1;
constexpr UINT kEnd = WM_USER + 2;
constexpr UINT kReport = WM_USER + 3;

// Points at a box on ImportCapsuleBatch's stack, so it has to be cleared before that function's
// frame goes.
OrvelleImportProgressDialog* g_running = nullptr;

std::function<void(OrvelleImportProgressDialog&)>& ShownHook()
{
    static std::function<void(OrvelleImportProgressDialog&)> hook;
    return hook;
}

} // namespace

UINT CapsuleErrorString(unsigned long code)
{
    using P = LOrvelleAsyncProperty;
    if (code == P::VCR_ERROR_UNSUPPORTED) return 20056;
    if (code == P::VCR_ERROR_NO_MOVIE) return 20052;
    if (code == P::VCR_ERROR_RECORDING) return 20053;
    if (code == P::VCR_ERROR_OPEN_FAILED || code == P::VCR_ERROR_RESTRICTED || code == P::VCR_ERROR_RESERVED)
        return 20051;
    if (code == P::VCR_ERROR_DISK_FULL || code == P::VCR_ERROR_COINITIALIZE || code == P::VCR_ERROR_WRITE_FAULT ||
        code == P::VCR_ERROR_CANNOT_MAKE)
        return 20054;
    if (code == P::VCR_ERROR_INVALID_DATA || code == P::VCR_ERROR_ILLEGAL_STATE) return 20055;
    if (code == P::VCR_ERROR_DENIED_MPEG1) return 20009;
    if (code == P::VCR_ERROR_DENIED_MPEG2) return 20010;
    // A zero makes OnReportFailure skip the warning; the capsule still counts as done.
    return 0;
}

BEGIN_MESSAGE_MAP(OrvelleImportProgressDialog, VarnisDialog)
    ON_MESSAGE(kReportFailure, OnReportFailure)
    ON_MESSAGE(kEnd, OnEnd)
    ON_MESSAGE(kReport, OnReport)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

OrvelleImportProgressDialog::OrvelleImportProgressDialog(int total, CWnd* owner)
    : VarnisDialog(885, owner), m_total(total)
{
}

OrvelleImportProgressDialog::~OrvelleImportProgressDialog()
{
    // Covers an exit by exception, where ImportCapsuleBatch does not reach its own reset.
    if (g_running == this) g_running = nullptr;
}

OrvelleImportProgressDialog* OrvelleImportProgressDialog::Running()
{
    return g_running;
}

void OrvelleImportProgressDialog::SetShownHook(std::function<void(OrvelleImportProgressDialog&)> hook)
{
    ShownHook() = std::move(hook);
}

BOOL OrvelleImportProgressDialog::OnInitDialog()
{
    VarnisDialog::OnInitDialog();
    m_name.SubclassDlgItem(kNameText, this);
    m_counter.SubclassDlgItem(kCounterText, this);
    m_cancel.SubclassDlgItem(IDCANCEL, this);
    SubclassBoxBar(m_bar, *this, kBar);
    ShowCounter();
    if (m_name.m_hWnd) m_name.SetWindowText(u"");
    std::vector<Report> early;
    {
        // Publishing the window and taking the early reports under one lock means a report is
        // either in `early` or posted to the window, never lost between the two. Posted ones wait
        // for the message loop, so the early ones are applied first and the order holds. The
        // controls are subclassed above because Apply writes to them.
        std::lock_guard<std::mutex> hold(m_reportLock);
        m_window = m_hWnd;
        early.swap(m_early);
    }
    for (const Report& report : early) Apply(report);
    if (ShownHook()) ShownHook()(*this);
    return TRUE;
}

void OrvelleImportProgressDialog::ShowCounter()
{
    // The number shown is that of the capsule in work, one past those finished: with 0 of 3 done
    // it is 1, and when 2 more join after all 3 are done it is 4 of 5.
    if (m_counter.m_hWnd)
        m_counter.SetWindowText(
            MovieEdit::FormatText(Shell::LoadShellString(21007).c_str(), m_done + 1, m_total).c_str());
}

void OrvelleImportProgressDialog::AddCount(int n)
{
    m_total += n;
    ShowCounter();
}

void OrvelleImportProgressDialog::Post(UINT message, WPARAM wParam)
{
    if (m_hWnd) PostMessage(message, wParam, 0);
}

void OrvelleImportProgressDialog::update(SKObservable*, void* argument)
{
    if (!argument) return;
    // The cast from void* is only valid if the sender passed an LCommandResult pointer; the
    // dynamic cast then filters out results of other kinds.
    const auto* property = dynamic_cast<const LOrvelleAsyncProperty*>(static_cast<const LCommandResult*>(argument));
    if (!property) return;
    // The property lives only during the notification: the box gets a copy.
    Report report{property->GetStatusCode(), property->GetValue(), property->GetCapsuleName()};
    // Held until the post is through, so OnDestroy cannot close the window between the test of
    // m_window and PostMessageW.
    std::lock_guard<std::mutex> hold(m_reportLock);
    if (m_closed) return;
    if (!m_window) {
        m_early.push_back(std::move(report));
        return;
    }
    auto copy = std::make_unique<Report>(std::move(report));
    // Ownership passes to the message only when the post succeeds; otherwise `copy` frees the
    // report here.
    if (::PostMessageW(m_window, kReport, 0, reinterpret_cast<LPARAM>(copy.get()))) copy.release();
}

LRESULT OrvelleImportProgressDialog::OnReport(WPARAM, LPARAM report)
{
    const std::unique_ptr<Report> taken(reinterpret_cast<Report*>(report));
    if (taken) Apply(*taken);
    return 0;
}

void OrvelleImportProgressDialog::Apply(const Report& report)
{
    using P = LOrvelleAsyncProperty;
    const std::u16string line = Shell::FormatShellString(21008, report.name.str());
    switch (report.status) {
    case P::STATUS_STARTED:
        if (m_cancel.m_hWnd) m_cancel.EnableWindow(TRUE);
        ShowCounter();
        if (m_name.m_hWnd) m_name.SetWindowText(line.c_str());
        if (m_bar.m_hWnd) m_bar.SendMessage(PBM_SETPOS, 0, 0);
        break;
    case P::STATUS_PROGRESS:
        if (m_bar.m_hWnd) m_bar.SendMessage(PBM_SETPOS, report.value, 0);
        if (m_name.m_hWnd) m_name.SetWindowText(line.c_str());
        break;
    case P::STATUS_COMPLETED:
        if (m_bar.m_hWnd) m_bar.SendMessage(PBM_SETPOS, 100, 0);
        // With a total of 2, the second finished capsule makes 2 == 2 and posts the end. Cancel is
        // disabled first, as nothing is left to cancel.
        if (++m_done == m_total) {
            if (m_cancel.m_hWnd) m_cancel.EnableWindow(FALSE);
            Post(kEnd, IDOK);
        }
        break;
    case P::STATUS_ERROR:
        // A failed capsule counts as done too, but the end is not tested here: OnReportFailure
        // does that after the warning has been shown.
        ++m_done;
        m_lastError = report.value;
        m_failedName = report.name;
        Post(kReportFailure, 0);
        break;
    default: break;
    }
}

LRESULT OrvelleImportProgressDialog::OnReportFailure(WPARAM, LPARAM)
{
    if (const UINT id = CapsuleErrorString(m_lastError)) {
        // The two MPEG strings end in a list of names, one a line.
        const bool listed = id == 20009 || id == 20010;
        if (m_failedName.IsEmpty())
            Shell::Warning(nullptr, id);
        else
            Shell::WarningWithText(nullptr, id, (listed ? u"\n" : u"") + m_failedName.str());
    }
    m_lastError = 0;
    m_failedName = LString();
    // Reached when the last capsule to finish is a failed one: IDCANCEL then makes
    // ImportCapsuleBatch call cancelAll. A failure earlier in the batch does not end the box, and
    // if the last capsule completes the result is IDOK.
    if (m_done == m_total) {
        if (m_cancel.m_hWnd) m_cancel.EnableWindow(FALSE);
        EndDialog(IDCANCEL);
    }
    return 0;
}

LRESULT OrvelleImportProgressDialog::OnEnd(WPARAM result, LPARAM)
{
    // Capsules that joined after the batch's last one finished keep the box.
    if (result == IDOK && m_done < m_total) {
        // Apply disabled the button when the count looked complete. If 2 of 2 were done and
        // AddCount(1) ran before this message, the count is now 2 of 3 and cancelling makes sense
        // again.
        if (m_cancel.m_hWnd) m_cancel.EnableWindow(TRUE);
        return 0;
    }
    EndDialog(static_cast<int>(result));
    return 0;
}

void OrvelleImportProgressDialog::OnDestroy()
{
    {
        // Must come before the queue is emptied: once m_closed is set under the lock, update posts
        // nothing more, so the loop below cannot miss a late report.
        std::lock_guard<std::mutex> hold(m_reportLock);
        m_window = nullptr;
        // Tells a closed box from one not yet open. Both have a null m_window, but before opening
        // reports are kept in m_early, while after closing they are dropped.
        m_closed = true;
    }
    // Reports still queued for the window go with it.
    MSG m;
    while (::PeekMessageW(&m, m_hWnd, kReport, kReport, PM_REMOVE)) delete reinterpret_cast<Report*>(m.lParam);
    VarnisDialog::OnDestroy();
}

void ImportCapsuleBatch(std::vector<std::uint32_t>& numbers, CWnd* owner, const CapsuleBatchOps& ops)
{
    // Taken first, because requestAll empties the list.
    const int count = static_cast<int>(numbers.size());
    const auto requestAll = [&] {
        for (std::uint32_t number : numbers) ops.request(number);
        numbers.clear();
    };
    if (OrvelleImportProgressDialog* running = OrvelleImportProgressDialog::Running()) {
        requestAll();
        running->AddCount(count);
        return;
    }
    // A box over nothing would wait for ever.
    if (count == 0) return;
    OrvelleImportProgressDialog box(count, owner);
    g_running = &box;
    // The box hears the manager before the first request: a capsule that
    // is at hand may be finished before the box's window exists.
    ops.addObserver(&box);
    requestAll();
    // Any other result, be it the user's cancel or a failure on the last capsule, drops the
    // requests still open.
    if (box.DoModal() != IDOK) ops.cancelAll();
    // The box lives on this stack frame, so the manager has to forget it before the function
    // returns. Reports arriving between the window's end and this call are dropped by m_closed.
    ops.removeObserver(&box);
    g_running = nullptr;
}

void TakeCapsuleText(LPARAM text, std::vector<std::uint32_t>& queue)
{
    // Takes over the buffer at once, so it is freed on every path out. Numbers are appended,
    // leaving those already queued in place.
    const std::unique_ptr<char16_t[]> owned(reinterpret_cast<char16_t*>(text));
    if (!owned) return;
    std::vector<std::u16string> rejected;
    for (std::uint32_t number : MovieEdit::ParseCapsuleText(owned.get(), &rejected)) queue.push_back(number);
    for (const std::u16string& token : rejected)
        std::fprintf(stderr, "dcaro-e: not a capsule number, dropped: %s\n",
                     Discaro::Text::Utf16ToUtf8(token, u'?').c_str());
}

bool PostFinishedCapsule(HWND receiver, UINT message, void* argument)
{
    const auto* property = dynamic_cast<const LOrvelleAsyncProperty*>(static_cast<const LCommandResult*>(argument));
    if (!property || property->GetStatusCode() != LOrvelleAsyncProperty::STATUS_COMPLETED) return false;
    // The worker releases its own reference right after the notification.
    Discaro::Com::Ptr<ILOrvelle> capsule(&property->GetSource(), true);
    // A null receiver is refused here because PostMessageW would accept it and post to the calling
    // thread's own queue, where no window would release the capsule. On failure the smart pointer
    // gives its reference back.
    if (!receiver || !::PostMessageW(receiver, message, reinterpret_cast<WPARAM>(capsule.Get()), 0)) return false;
    capsule.Detach(); // the message holds it now
    return true;
}

void ReleaseQueuedCapsules(HWND window, UINT message)
{
    MSG m;
    // The test of `window` matters: with a null handle PeekMessageW would also take messages meant
    // for the thread's other windows. `message` must be the one given to PostFinishedCapsule,
    // since wParam is read as a capsule pointer.
    while (window && ::PeekMessageW(&m, window, message, message, PM_REMOVE)) {
        // The message held a reference of its own.
        const Discaro::Com::Ptr<ILOrvelle> queued(reinterpret_cast<ILOrvelle*>(m.wParam));
    }
}

} // namespace Varnis
