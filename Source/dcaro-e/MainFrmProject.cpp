// The frame's project commands: New, Open, Save, Save As, the question
// before a modified project is dropped, loading behind the progress
// dialog, and what a loaded project changes on the screens.
#include <filesystem>

#include "VarnisShell/AppHelpers.h"
#include "Utility/LString.h"
#include "WidgetKit/VarnisMessageBox.h"
#include "MainFrm.h"
#include "Pfsrc/SKThread.h"
#include "ProjectFileDialog.h"
#include "ProjectProcessDialog.h"
#include "ShellBoxes.h"
#include "ShellIds.h"
#include "Utility/Exceptions.h"
#include "VarnisApp.h"
#include "WidgetKit/RegisteredMessages.h"
#include "Workara/ILWorkara.h"

namespace Varnis {

using namespace ShellIds;
using Result = WorkaraCommandResultId;
using Step = WorkaraCommandStepId;

namespace {

const char16_t kGeneralKey[] = u"Tervane\\Discaro\\1.3\\General";
const char16_t kImportFolder[] = u"ProjectImportFolder";

// A message id no one posts: a look at the queue for it serves only what
// other threads send.
constexpr UINT kNeverPosted = 0xBFFF;

std::u16string ImportFolder()
{
    LString folder;
    if (!LoadRegistryString(LString(kGeneralKey), LString(kImportFolder), folder)) return {};
    return folder.str();
}

void RememberImportFolder(const std::u16string& path)
{
    const std::filesystem::path parent = std::filesystem::path(Utf16ToUtf8(path)).parent_path();
    SaveRegistryString(LString(kGeneralKey), LString(kImportFolder), LString(Utf8ToUtf16(parent.string()).c_str()));
}

FileChoice ProjectChoice(bool save)
{
    FileChoice choice;
    choice.save = save;
    choice.flags = save ? OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT
                        : OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    choice.defaultExtension = u"qdp";
    if (save) choice.proposedName = Shell::LoadShellString(kUntitledProject);
    choice.filter = Shell::LoadShellString(kProjectFilter);
    choice.initialFolder = ImportFolder();
    return choice;
}

} // namespace

ProjectProcessDialog::ProjectProcessDialog() : VarnisDialog(kLoadProgressTemplate, nullptr) { }

void CMainFrame::ProjectObserver::update(SKObservable* source, void* argument)
{
    if (!dynamic_cast<ILWorkaraObservable*>(source) || !argument) return;
    const auto* result = static_cast<const LWorkaraCommandResult*>(argument);
    {
        std::lock_guard<std::mutex> hold(m_frame.m_missingLock);
        m_frame.m_missingFiles = result->GetMissingFiles();
    }
    m_frame.m_lastProjectResult.store(result->GetResult());
    m_frame.m_lastProjectStep.store(result->GetStep());
    if (m_frame.m_loadDialogExists.load()) ::PostMessageW(m_frame.m_hWnd, WM_VARNIS_LOAD_PROJECT_END, 0, 0);
}

void CMainFrame::JoinCommand(SKThread* thread)
{
    // A package that notifies by a synchronous send while it runs would
    // otherwise wait for this thread forever; posted messages stay queued.
    while (thread->join(20) == SKThread::JOIN_TIMEOUT) {
        MSG m;
        ::PeekMessageW(&m, nullptr, kNeverPosted, kNeverPosted, PM_NOREMOVE);
    }
}

// A request that answers no thread ran nothing (the package records it
// for later): nothing failed.
void CMainFrame::NoCommandThread()
{
    m_lastProjectResult.store(Result::SCCEEDED);
}

void CMainFrame::CommitContentTitle()
{
    AbstractView* start = m_views[kStepStart];
    if (m_step != kStepStart || !start) return;
    const StepViewEntry* entry = StepViewTable::Find(kStartView);
    if (entry && entry->commitContentTitle) entry->commitContentTitle(*start);
}

int CMainFrame::QuerySaveModified()
{
    CommitContentTitle();
    if (!m_facade.IsModified()) return IDNO;
    std::u16string name = m_facade.GetProjectFileName().str();
    if (name.empty()) name = Shell::LoadShellString(kUntitledProject);
    const int answer = Shell::YesNoCancelWithText(m_hWnd, kSaveQuestion, Shell::FormatShellString(kSaveQuestion, name));
    if (answer != IDYES) return answer;
    if (!m_facade.HasProjectPath()) return SaveProjectAs();
    OnProjectSave();
    // A save that did not succeed keeps the caller from dropping the
    // project the user wanted kept.
    return m_lastProjectResult.load() == Result::SCCEEDED ? IDYES : IDCANCEL;
}

void CMainFrame::ShowSaveResult()
{
    UINT warning = 0;
    switch (m_lastProjectResult.load()) {
    case Result::SCCEEDED: return;
    case Result::WRITE_ACCESS_DENIED: warning = kWriteDenied; break;
    case Result::LOCATION_CAPACITY_FULL: warning = kSaveLocationFull; break;
    case Result::PROJECT_DATA_WRITE_ERROR: warning = kProjectWriteError; break;
    default: warning = kSaveFailed; break;
    }
    Shell::Warning(m_hWnd, warning);
}

void CMainFrame::ShowSaveException(bool fileOpen, bool fileError)
{
    // The save counts as failed for whoever asked.
    m_lastProjectResult.store(Result::UNKNOWN_ERROR);
    Shell::Warning(m_hWnd, fileOpen || !fileError ? kSaveFailed : kWriteDenied);
}

void CMainFrame::OnProjectNew()
{
    if (QuerySaveModified() == IDCANCEL) return;
    m_facade.AddProjectObserver(&m_projectObserver);
    m_lastProjectResult.store(Result::UNKNOWN_ERROR);
    try {
        if (SKThread* thread = m_facade.NewProject()) {
            JoinCommand(thread);
            ShowSaveResult();
            UpdateDocumentTitle();
            RefreshStartScreen();
            ::PostMessageW(m_hWnd, WM_VARNIS_START_VIEW, 1, 0);
        }
    } catch (...) {
        m_facade.RemoveProjectObservers();
        throw;
    }
    m_facade.RemoveProjectObservers();
}

void CMainFrame::OnProjectOpen()
{
    if (QuerySaveModified() == IDCANCEL) return;
    FileChoice choice = ProjectChoice(false);
    if (RunFileChoice(choice) != IDOK) return;
    LoadProject(LString(choice.chosen));
    RememberImportFolder(choice.chosen);
}

void CMainFrame::OnProjectSave()
{
    if (!m_facade.HasProjectPath()) {
        SaveProjectAs();
        return;
    }
    m_lastProjectResult.store(Result::UNKNOWN_ERROR);
    try {
        CommitContentTitle();
        m_facade.AddProjectObserver(&m_projectObserver);
        if (SKThread* thread = m_facade.SaveProject()) {
            JoinCommand(thread);
            ShowSaveResult();
        } else {
            NoCommandThread();
        }
    } catch (const FileOpenErrorException&) {
        ShowSaveException(true, true);
    } catch (const FileErrorException&) {
        ShowSaveException(false, true);
    } catch (...) {
        ShowSaveException(false, false);
    }
    m_facade.RemoveProjectObservers();
}

int CMainFrame::SaveProjectAs()
{
    FileChoice choice = ProjectChoice(true);
    if (RunFileChoice(choice) != IDOK) return IDCANCEL;
    RememberImportFolder(choice.chosen);
    return SaveProjectTo(choice.chosen);
}

std::u16string CMainFrame::KeepProjectUnasked()
{
    CommitContentTitle();
    if (!m_facade.IsModified()) return {};
    if (m_facade.HasProjectPath()) {
        OnProjectSave();
        return m_lastProjectResult.load() == Result::SCCEEDED ? m_facade.GetProjectFileName().str() : u"";
    }
    // The chooser's proposal, numbered past the files already there: a file
    // the user has is never replaced unasked.
    const FileChoice choice = ProjectChoice(true);
    std::u16string path;
    for (int n = 1; n < 1000; ++n) {
        const std::u16string name =
            n == 1 ? choice.proposedName : choice.proposedName + u" " + Utf8ToUtf16(std::to_string(n));
        if (CheckFileChoice(choice, name, path) == 0) break;
        path.clear();
    }
    if (path.empty() || SaveProjectTo(path) != IDOK) return {};
    return path;
}

int CMainFrame::SaveProjectTo(const std::u16string& path)
{
    m_lastProjectResult.store(Result::UNKNOWN_ERROR);
    int answer = IDOK;
    try {
        CommitContentTitle();
        m_facade.AddProjectObserver(&m_projectObserver);
        if (SKThread* thread = m_facade.SaveProjectAs(LString(path))) {
            JoinCommand(thread);
            ShowSaveResult();
            UpdateDocumentTitle();
        } else {
            NoCommandThread();
        }
    } catch (const FileOpenErrorException&) {
        ShowSaveException(true, true);
        answer = IDCANCEL;
    } catch (const FileErrorException&) {
        ShowSaveException(false, true);
        answer = IDCANCEL;
    } catch (...) {
        ShowSaveException(false, false);
        answer = IDCANCEL;
    }
    m_facade.RemoveProjectObservers();
    // A save that did not succeed must not let New, Open or close drop the
    // project.
    if (answer == IDOK && m_lastProjectResult.load() != Result::SCCEEDED) answer = IDCANCEL;
    return answer;
}

void CMainFrame::LoadProject(const LString& path)
{
    m_facade.AddProjectObserver(&m_projectObserver);
    m_lastProjectResult.store(Result::UNKNOWN_ERROR);
    m_lastProjectStep.store(Step::STARTING_STATE);
    try {
        m_loadDialogExists.store(false);
        delete m_loadDialog;
        m_loadDialog = new ProjectProcessDialog();
        m_loadDialogExists.store(true);
        if (SKThread* thread = m_facade.LoadProject(path)) {
            // The package's report ends the dialog; the thread is the
            // frame's to join (the package never touches it again).
            m_loadDialog->DoModal();
            JoinCommand(thread);
            m_loadDialogExists.store(false);
            delete m_loadDialog;
            m_loadDialog = nullptr;
            ShowLoadResult();
            UpdateDocumentTitle();
        }
    } catch (const FileOpenErrorException&) {
        Shell::Warning(m_hWnd, kLoadFailed);
    } catch (const FileReadErrorException&) {
        // The package parses the file as the request is made: damaged data
        // is told as the load's own report of it would be.
        Shell::Warning(m_hWnd, kProjectUnreadable);
    } catch (const FileErrorException&) {
        Shell::Warning(m_hWnd, kReadDenied);
    } catch (...) {
        Shell::Warning(m_hWnd, kLoadFailed);
    }
    m_loadDialogExists.store(false);
    delete m_loadDialog;
    m_loadDialog = nullptr;
    m_facade.RemoveProjectObservers();
}

LRESULT CMainFrame::OnLoadProjectEnd(WPARAM wParam, LPARAM)
{
    if (m_loadDialog) m_loadDialog->EndDialog(static_cast<int>(wParam));
    return 0;
}

void CMainFrame::ShowLoadResult()
{
    switch (m_lastProjectResult.load()) {
    case Result::SCCEEDED: ApplyLoadedProject(); return;
    case Result::LINKED_DATA_NOT_FOUND: {
        ApplyLoadedProject();
        // The person is told which files to put back, one a line.
        std::u16string names;
        {
            std::lock_guard<std::mutex> hold(m_missingLock);
            for (const LString& file : m_missingFiles) names += u"\n" + file.str();
        }
        Shell::WarningWithText(m_hWnd, kMediaMissing, Shell::FormatShellString(kMediaMissing, names));
        return;
    }
    case Result::READ_ACCESS_DENIED: Shell::Warning(m_hWnd, kReadDenied); return;
    case Result::PROJECT_DATA_READ_ERROR:
    case Result::ILLEGAL_PROJECT_DATA_FORMAT: Shell::Warning(m_hWnd, kProjectUnreadable); return;
    default: Shell::Warning(m_hWnd, kLoadFailed); return;
    }
}

void CMainFrame::ApplyLoadedProject()
{
    if (m_facade.IsMpeg1Mode())
        m_facade.SetMpeg1Mode();
    else
        m_facade.SetMpeg2Mode();
    RefreshViews();
    // The second step of a pair is enabled by its first screen as it shows
    // its tray; a project opened before that screen was ever shown (a new
    // run opening it at the writer) would keep Edit movies and Edit stills
    // disabled over cuts and stills it holds.
    m_bar.SetEnabledFlag(kMovieEditButton, m_facade.HasCuts());
    m_bar.SetEnabledFlag(kStillEditButton, m_facade.HasStills());
    OpenSavedStep();
}

void CMainFrame::RefreshViews()
{
    RefreshStartScreen();
    for (int step : {kStepCapture, kStepMovieEdit, kStepStillImport, kStepStillEdit, kStepWrite, kStepDvdMenu}) {
        AbstractView* view = m_views[step];
        const StepViewEntry* entry = StepViewTable::Find(GetStepViewId(step));
        if (!view || !entry || !entry->refreshProject) continue;
        if (step == kStepWrite || step == kStepDvdMenu) {
            // A title menu that cannot be selected now is selected when the
            // screen is next shown.
            try {
                entry->refreshProject(*view);
            } catch (...) {
            }
        } else {
            entry->refreshProject(*view);
        }
    }
}

void CMainFrame::RefreshStartScreen()
{
    AbstractView* start = m_views[kStepStart];
    const StepViewEntry* entry = StepViewTable::Find(kStartView);
    if (!start || !entry) return;
    if (entry->refreshProject) entry->refreshProject(*start);
    if (m_step == kStepStart && entry->refreshThemePreview) entry->refreshThemePreview(*start);
}

void CMainFrame::OpenSavedStep()
{
    switch (m_lastProjectStep.load()) {
    case Step::CAPTURING_MOVIE_STATE: ::PostMessageW(m_hWnd, WM_VARNIS_VIDEO_CAPTURING_VIEW, 0, 0); break;
    case Step::IMPORTING_STILL_STATE: ::PostMessageW(m_hWnd, WM_VARNIS_STILL_IMPORT_VIEW, 0, 0); break;
    case Step::WRITING_DVD_STATE:
        m_resumeWriting = true;
        ::PostMessageW(m_hWnd, WM_VARNIS_DVD_WRITER_VIEW, 0, 0);
        break;
    default: ::PostMessageW(m_hWnd, WM_VARNIS_START_VIEW, 1, 0); break;
    }
}

void CMainFrame::UpdateDocumentTitle()
{
    std::u16string name = m_facade.GetProjectFileName().str();
    if (name.empty()) name = Shell::LoadShellString(kUntitledProject);
    if (m_currentView && m_currentView->GetDocument()) m_currentView->GetDocument()->SetTitle(name.c_str());
    if (CView* active = GetActiveView(); active && active->GetDocument()) active->GetDocument()->SetTitle(name.c_str());
    // The caption's looks are kept drawn: they are drawn anew with the title.
    m_captionPainter.DropCache();
    if (m_hWnd) ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

LRESULT CMainFrame::OnInitProject(WPARAM, LPARAM)
{
    const LString& project = ShellApp() ? ShellApp()->GetProjectFileArgument() : LString();
    if (!project.IsEmpty()) {
        LoadProject(project);
        return 0;
    }
    UpdateDocumentTitle();
    // With the animation the capsule waits until the start step has come in.
    if (IsAnimationEnabled())
        SetTimer(195, 500);
    else
        StartCommandLineCapsule();
    return 0;
}

void CMainFrame::OnProjectSaveAs()
{
    SaveProjectAs();
}
LRESULT CMainFrame::OnProjectNewMessage(WPARAM, LPARAM)
{
    OnProjectNew();
    return 0;
}
LRESULT CMainFrame::OnProjectOpenMessage(WPARAM, LPARAM)
{
    OnProjectOpen();
    return 0;
}
LRESULT CMainFrame::OnProjectSaveMessage(WPARAM, LPARAM)
{
    OnProjectSave();
    return 0;
}

} // namespace Varnis
