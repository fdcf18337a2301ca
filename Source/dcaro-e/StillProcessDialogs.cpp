/*
 * Shows the progress of a running still command and closes once its results say that the work is
 * over. Results reach update on the thread that notifies, so it just reads them and posts
 * messages; the handlers then change the controls and end the dialog on its own thread. The
 * derived dialogs attach themselves as observers and then start their command through RunCommand,
 * which marks the result delivered inside the call. The import dialog holds its end back while
 * there are refused files to report, and may start a second command for the duplicates the user
 * confirms.
 */
#include "StillProcessDialogs.h"

#include "MovieEditRules.h"
#include "Photarch/LStillListCommandResult.h"
#include "ScreenFramework.h"
#include "ShellBoxes.h"
#include "StillEditBoxes.h"
#include "StillEditFacade.h"
#include "WidgetKit/RegisteredMessages.h"
#include "WidgetKit/VarnisMessageBox.h"

namespace Varnis {

namespace {

constexpr UINT kTemplate = 913;
constexpr UINT kProgressMessage = WM_USER + 20;

// The source is checked first, because the argument is a bare pointer whose type depends on who
// sends it. It goes through LCommandResult, since dynamic_cast cannot start from a void pointer.
// Null means the notification is not for these dialogs.
LStillListCommandResult* StillResult(SKObservable* source, void* argument)
{
    if (!dynamic_cast<AbstractStillFacade*>(source) || !argument) return nullptr;
    return dynamic_cast<LStillListCommandResult*>(static_cast<LCommandResult*>(argument));
}

// A file in one of these lists means that the user still has to be told something, so a completed
// result with refused files does not end the dialog by itself.
bool NothingRefused(const LStillListCommandResult& result)
{
    return result.GetErrorStillList().GetCount() == 0 && result.GetDuplicationStillList().GetCount() == 0 &&
           result.GetLimitExceededStillList().GetCount() == 0;
}

// A null path becomes an empty string, because building a std::u16string from a null pointer is
// undefined.
std::u16string PathOf(const LFile& file)
{
    const char16_t* path = file.GetPathName().GetString();
    return path ? path : u"";
}

} // namespace

// ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(StillProcessDialog, VarnisDialog)
    ON_REGISTERED_MESSAGE(WM_VARNIS_PROGRESS_END_PROCESS, OnEndProcessMessage)
    ON_MESSAGE(kProgressMessage, OnProgressMessage)
END_MESSAGE_MAP()

StillProcessDialog::StillProcessDialog(const std::u16string& format, int total, CWnd* parent)
    : VarnisDialog(kTemplate, parent), m_format(format), m_total(total)
{
}

BOOL StillProcessDialog::OnInitDialog()
{
    VarnisDialog::OnInitDialog();
    m_textControl.SubclassDlgItem(1373, this);
    m_bar.SubclassDlgItem(1372, this);
    if (m_bar.m_hWnd) {
        CRect bar;
        m_bar.GetWindowRect(&bar);
        ScreenToClient(&bar);
        m_bar.MoveWindow(bar.left, bar.top, bar.Width(), 12);
        m_bar.SetCompletedState();
    }
    // Comes after the subclassing, since it sends the range to the bar and writes the first text,
    // with zero done, into the text control.
    SetTotal(m_total);
    return TRUE;
}

// The total is stored before SetProgress runs, because the text is formatted from m_total. Calling
// it again restarts the display at zero, which the second import command relies on.
void StillProcessDialog::SetTotal(int n)
{
    m_total = n;
    if (m_bar.m_hWnd) m_bar.SendMessage(PBM_SETRANGE32, 0, n);
    SetProgress(0);
}

void StillProcessDialog::SetProgress(int n)
{
    m_text = MovieEdit::FormatText(m_format.c_str(), n, m_total);
    m_shown.push_back(n);
    if (m_textControl.m_hWnd) m_textControl.SetWindowText(m_text.c_str());
    if (m_bar.m_hWnd) m_bar.SendMessage(PBM_SETPOS, static_cast<WPARAM>(n), 0);
}

// The order of the two tests matters: RunCommand writes m_caller before it sets the atomic flag,
// so a package thread reads m_caller after it has seen the flag set. A failure posts the end
// instead of closing at once, because the command call is still on the stack.
bool StillProcessDialog::TakeOwnResult(void* argument)
{
    if (!m_inCall || std::this_thread::get_id() != m_caller) return false;
    auto* result = argument ? dynamic_cast<LStillListCommandResult*>(static_cast<LCommandResult*>(argument)) : nullptr;
    if (result && m_hWnd &&
        (result->GetResult() == StillListFailed || result->GetState() == StillListFailedState))
        ::PostMessageW(m_hWnd, WM_VARNIS_PROGRESS_END_PROCESS, 0, 0);
    return true;
}

// Progress and the end are posted, not sent, so the package's thread does not wait for the dialog.
// A completed result with a full disk or refused files posts no end here.
void StillProcessDialog::update(SKObservable* source, void* argument)
{
    LStillListCommandResult* result = StillResult(source, argument);
    if (!result || !m_hWnd || TakeOwnResult(argument)) return;
    if (result->GetCommandID() != CommandAddNewStill && result->GetCommandID() != CommandRotatePictures) return;
    if (result->GetState() == StillListInProgress) {
        ::PostMessageW(m_hWnd, kProgressMessage, result->GetProgress(), 0);
    } else if (result->GetState() == StillListCompleted && result->GetResult() != StillListDiskFull &&
               NothingRefused(*result)) {
        ::PostMessageW(m_hWnd, WM_VARNIS_PROGRESS_END_PROCESS, 0, 0);
    }
}

LRESULT StillProcessDialog::OnProgressMessage(WPARAM n, LPARAM)
{
    SetProgress(static_cast<int>(n));
    return 0;
}

LRESULT StillProcessDialog::OnEndProcessMessage(WPARAM, LPARAM)
{
    OnEndProcess();
    return 0;
}

void StillProcessDialog::OnEndProcess()
{
    EndDialog(IDOK);
}

// ---------------------------------------------------------------------------

StillRotateProcessDialog::StillRotateProcessDialog(StillEditFacade& facade, int count, bool positive, CWnd* parent)
    : StillProcessDialog(Shell::LoadShellString(11006), count, parent), m_facade(facade), m_positive(positive)
{
}

// Detaches here too, for a dialog that goes away without having passed through OnEndProcess.
StillRotateProcessDialog::~StillRotateProcessDialog()
{
    m_facade.deleteObserver(this);
}

BOOL StillRotateProcessDialog::OnInitDialog()
{
    StillProcessDialog::OnInitDialog();
    ShowWindow(SW_SHOW);
    // Attached before the call: the rotation thread may report before the
    // call returns, and none of its results may be missed.
    m_facade.addObserver(this);
    // The sign carries the direction and 900 stands for the quarter turn.
    RunCommand([this] { m_facade.RotatePictures(m_positive ? 900 : -900); });
    return TRUE;
}

void StillRotateProcessDialog::OnEndProcess()
{
    ++m_ends;
    m_facade.deleteObserver(this);
    EndDialog(IDOK);
}

// ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(StillImportProcessDialog, StillProcessDialog)
    ON_REGISTERED_MESSAGE(WM_VARNIS_STILL_READ_ERROR, OnReadError)
    ON_REGISTERED_MESSAGE(WM_VARNIS_STILL_DUPLICATE_ERROR, OnDuplicateError)
    ON_REGISTERED_MESSAGE(WM_VARNIS_STILL_LIMIT_MAX_ERROR, OnLimitError)
    ON_REGISTERED_MESSAGE(WM_VARNIS_STILL_DISK_FULL_ERROR, OnDiskFull)
END_MESSAGE_MAP()

StillImportProcessDialog::StillImportProcessDialog(AbstractStillFacade& facade, const LFileList& files, CWnd* parent)
    : StillProcessDialog(Shell::LoadShellString(11005), static_cast<int>(files.GetCount()), parent),
      m_facade(facade), m_files(files)
{
}

StillImportProcessDialog::~StillImportProcessDialog()
{
    m_facade.deleteObserver(this);
}

BOOL StillImportProcessDialog::OnInitDialog()
{
    StillProcessDialog::OnInitDialog();
    ShowWindow(SW_SHOW);
    m_facade.addObserver(this);
    ++m_commands;
    // The command gets a pointer to the member list, not to the caller's, so the list lives as
    // long as the dialog.
    RunCommand([this] { m_facade.AddNewStill(&m_files); });
    return TRUE;
}

// The own result is filtered out before the base sees it. The base posts the end when nothing was
// refused; otherwise the messages below lead to the end after their boxes. A full disk is reported
// alone and the lists are skipped.
void StillImportProcessDialog::update(SKObservable* source, void* argument)
{
    LStillListCommandResult* result = StillResult(source, argument);
    if (!result || !m_hWnd || TakeOwnResult(argument)) return;
    StillProcessDialog::update(source, argument);
    if (result->GetCommandID() != CommandAddNewStill) return;
    if (result->GetState() == StillListFailedState && result->GetResult() == StillListDiskFull) {
        ::PostMessageW(m_hWnd, WM_VARNIS_STILL_DISK_FULL_ERROR, 0, 0);
        return;
    }
    const std::pair<const LFileList*, UINT> reports[] = {
        {&result->GetErrorStillList(), WM_VARNIS_STILL_READ_ERROR},
        {&result->GetDuplicationStillList(), WM_VARNIS_STILL_DUPLICATE_ERROR},
        {&result->GetLimitExceededStillList(), WM_VARNIS_STILL_LIMIT_MAX_ERROR}};
    // Each message carries its own heap copy, since the result belongs to the notifier and may be
    // gone when the message is handled. The handler that receives the pointer frees it.
    for (const auto& [list, message] : reports)
        if (list->GetCount() > 0)
            ::PostMessageW(m_hWnd, message, reinterpret_cast<WPARAM>(new LFileList(*list)), 0);
}

LRESULT StillImportProcessDialog::OnReadError(WPARAM wParam, LPARAM)
{
    std::unique_ptr<LFileList> files(reinterpret_cast<LFileList*>(wParam));
    std::u16string text = Shell::LoadShellString(12006) + u"\n\n";
    for (std::uint32_t i = 0; files && i < files->GetCount(); ++i) text += PathOf(files->GetFile(i)) + u"\n";
    StillEditBoxes::Information(12006, text, this);
    PostMessage(WM_VARNIS_PROGRESS_END_PROCESS, 0, 0);
    return 0;
}

LRESULT StillImportProcessDialog::OnLimitError(WPARAM wParam, LPARAM)
{
    delete reinterpret_cast<LFileList*>(wParam);
    StillEditBoxes::Information(20089, Shell::LoadShellString(20089), this);
    PostMessage(WM_VARNIS_PROGRESS_END_PROCESS, 0, 0);
    return 0;
}

LRESULT StillImportProcessDialog::OnDiskFull(WPARAM, LPARAM)
{
    StillEditBoxes::Information(12032, Shell::LoadShellString(12032), this);
    PostMessage(WM_VARNIS_PROGRESS_END_PROCESS, 0, 0);
    return 0;
}

// The member list is reused for the confirmed files. Yes takes one file, 11 takes this one and the
// rest, No skips one, and another answer stops the questions but keeps what was confirmed. With
// four duplicates answered Yes, No, 11, files 0, 2 and 3 are added and the new total is 3.
LRESULT StillImportProcessDialog::OnDuplicateError(WPARAM wParam, LPARAM)
{
    std::unique_ptr<LFileList> duplicates(reinterpret_cast<LFileList*>(wParam));
    m_files.Clear();
    const std::uint32_t n = duplicates ? duplicates->GetCount() : 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const LFile& file = duplicates->GetFile(i);
        const INT_PTR answer =
            StillEditBoxes::AskDuplicate(Shell::FormatShellString(12016, PathOf(file)), this);
        if (answer == IDYES) {
            m_files.AddFile(file);
        } else if (answer == 11) {
            for (std::uint32_t j = i; j < n; ++j) m_files.AddFile(duplicates->GetFile(j));
            break;
        } else if (answer != IDNO) {
            break;
        }
    }
    if (m_files.GetCount() > 0) {
        SetTotal(static_cast<int>(m_files.GetCount()));
        ++m_commands;
        RunCommand([this] { m_facade.AddNewStillWithoutDuplicateCheck(&m_files); });
    } else {
        PostMessage(WM_VARNIS_PROGRESS_END_PROCESS, 0, 0);
    }
    return 0;
}

// Several reports can each post an end, so the flag lets the first one close the dialog and the
// later ones do nothing.
void StillImportProcessDialog::OnEndProcess()
{
    if (m_ended) return;
    m_ended = true;
    m_facade.deleteObserver(this);
    EndDialog(IDOK);
}

} // namespace Varnis
