#pragma once
// The modal box shown while a batch of recorder capsules is imported: it
// counts the capsules, shows the current one's name and copy progress,
// reports failed capsules and closes itself when the batch is done. Both the
// capture screen and the movie edit screen run it; at most one exists, and
// capsules sent while it runs only raise its total.
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "Mfc/AfxDialog.h"
#include "Pfsrc/SKObservable.h"
#include "User/Controls.h"
#include "Utility/LString.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/VarnisDialog.h"
#include "WidgetKit/VarnisProgressCtrl.h"

namespace Varnis {

class OrvelleImportProgressDialog : public VarnisDialog, public SKObserver {
    DECLARE_MESSAGE_MAP()
public:
    OrvelleImportProgressDialog(int total, CWnd* owner);
    ~OrvelleImportProgressDialog() override;
    BOOL OnInitDialog() override;

    // More capsules joined the batch. User-interface thread.
    void AddCount(int n);
    // The capsule manager's reports, on its worker: copied and handed to the
    // user-interface thread, where all counting happens.
    void update(SKObservable* source, void* argument) override;

    int GetTotal() const { return m_total; }
    int GetDone() const { return m_done; }

    // The box whose modal run is in progress, or null.
    static OrvelleImportProgressDialog* Running();
    // Tests: called once the box is initialised, before its modal loop runs.
    static void SetShownHook(std::function<void(OrvelleImportProgressDialog&)> hook);

protected:
    void OnOK() override { }
    void OnDestroy();
    LRESULT OnReportFailure(WPARAM, LPARAM);
    LRESULT OnEnd(WPARAM result, LPARAM);
    LRESULT OnReport(WPARAM, LPARAM report);

private:
    struct Report {
        int status;
        unsigned long value;
        LString name;
    };
    void Apply(const Report& report);
    void ShowCounter();
    void Post(UINT message, WPARAM wParam);

    CStatic m_name;
    CStatic m_counter;
    Varnis3StateProgressCtrl m_bar;
    RectButton m_cancel;
    int m_total;
    int m_done = 0;
    unsigned long m_lastError = 0;
    LString m_failedName;
    // Reports reach the window by posted messages; those that come before
    // it exists wait here. Guarded: the worker writes, the box reads.
    std::mutex m_reportLock;
    HWND m_window = nullptr;
    bool m_closed = false;
    std::vector<Report> m_early;

};

// The capsule manager's operations an import batch needs (the screens'
// facades give them).
struct CapsuleBatchOps {
    std::function<void(unsigned long)> request;
    std::function<void()> cancelAll;
    std::function<void(SKObserver*)> addObserver;
    std::function<void(SKObserver*)> removeObserver;
};

// Requests every number in order and empties the list. While a box runs
// (this is its modal loop again) its total only grows; otherwise a box runs
// over the batch, registered with the screen's relay for its run, and a run
// that does not end with IDOK cancels every remaining request.
void ImportCapsuleBatch(std::vector<std::uint32_t>& numbers, CWnd* owner, const CapsuleBatchOps& ops);

// WM_VARNIS_SEND_VIDEO_CAPSULE's text (the frame's copy, freed here): its
// whole decimal numbers join the queue; any other token is dropped and
// logged, never taken as a capsule.
void TakeCapsuleText(LPARAM text, std::vector<std::uint32_t>& queue);
// For a capsule manager's report of a finished capsule: posts message with
// the capsule, holding one reference for the receiver. True when posted.
bool PostFinishedCapsule(HWND receiver, UINT message, void* argument);
// Releases the capsules still queued for a window that goes.
void ReleaseQueuedCapsules(HWND window, UINT message);

// The warning string for a failed capsule's code; 0 for codes told nowhere
// (aborted, not local, unknown).
UINT CapsuleErrorString(unsigned long code);

} // namespace Varnis
