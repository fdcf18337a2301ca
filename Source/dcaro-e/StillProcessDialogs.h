#pragma once
// The modal progress boxes of long still-list work: the base shows "done of
// total" while the still package works on its own thread and ends when the
// package reports the end; the rotate box turns the selected stills; the
// import box adds picture files and reports what could not be added.
// None can be closed by the user.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"
#include "Pfsrc/SKObservable.h"
#include "Utility/LFileList.h"
#include "WidgetKit/VarnisDialog.h"
#include "WidgetKit/VarnisProgressCtrl.h"

namespace Varnis {

class AbstractStillFacade;
class StillEditFacade;

class StillProcessDialog : public VarnisDialog, public SKObserver {
    DECLARE_MESSAGE_MAP()
public:
    // The format takes the done count and the total, in this order.
    StillProcessDialog(const std::u16string& format, int total, CWnd* parent);
    BOOL OnInitDialog() override;
    void SetTotal(int n);
    void SetProgress(int n);
    // Any thread.
    void update(SKObservable* source, void* argument) override;
    virtual void OnEndProcess();
    int GetTotal() const { return m_total; }
    // Every progress shown, in order (the tests read it).
    const std::vector<int>& GetShownProgress() const { return m_shown; }
    const std::u16string& GetProgressText() const { return m_text; }

protected:
    void OnOK() override { }
    void OnCancel() override { }
    LRESULT OnEndProcessMessage(WPARAM, LPARAM);
    LRESULT OnProgressMessage(WPARAM n, LPARAM);
    // Starts a package command whose work reports from a thread of the
    // package. The command's own result comes on this thread during the
    // call and is not the work's end; the work's results may come before
    // the call returns, so the dialog must be attached already. A command
    // that fails at once reports nothing more and ends the dialog.
    template <class Call>
    void RunCommand(Call call)
    {
        m_caller = std::this_thread::get_id();
        m_inCall = true;
        call();
        m_inCall = false;
    }
    // True for a result that is the command's own (and handled here).
    bool TakeOwnResult(void* argument);

    std::u16string m_format;
    int m_total;

private:
    CStatic m_textControl;
    Varnis3StateProgressCtrl m_bar;
    std::u16string m_text;
    std::vector<int> m_shown;
    std::atomic<bool> m_inCall{false};
    std::thread::id m_caller;
};

// Turns the selected stills by a quarter turn.
class StillRotateProcessDialog final : public StillProcessDialog {
public:
    StillRotateProcessDialog(StillEditFacade& facade, int count, bool positive, CWnd* parent);
    ~StillRotateProcessDialog() override;
    BOOL OnInitDialog() override;
    void OnEndProcess() override;
    int GetEndCount() const { return m_ends; }

private:
    StillEditFacade& m_facade;
    bool m_positive;
    int m_ends = 0;
};

// Adds picture files as stills, asks about each that is already there and
// reports unreadable files, files over the limit and a full disk.
class StillImportProcessDialog final : public StillProcessDialog {
    DECLARE_MESSAGE_MAP()
public:
    StillImportProcessDialog(AbstractStillFacade& facade, const LFileList& files, CWnd* parent);
    ~StillImportProcessDialog() override;
    BOOL OnInitDialog() override;
    void update(SKObservable* source, void* argument) override;
    void OnEndProcess() override;
    // How many package commands the dialog started (one, or two with
    // confirmed duplicates).
    int GetCommandCount() const { return m_commands; }

protected:
    LRESULT OnReadError(WPARAM files, LPARAM);
    LRESULT OnDuplicateError(WPARAM files, LPARAM);
    LRESULT OnLimitError(WPARAM files, LPARAM);
    LRESULT OnDiskFull(WPARAM, LPARAM);

private:
    AbstractStillFacade& m_facade;
    LFileList m_files;
    int m_commands = 0;
    bool m_ended = false;
};

} // namespace Varnis
