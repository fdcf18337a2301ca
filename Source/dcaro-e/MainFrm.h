#pragma once
// The program's one top-level window: the step-guide bar under the caption
// and below it exactly one of the seven step views, each made on first use
// (through the step-view table) and kept until the frame goes. Steps switch
// on the bar's commands and on the registered messages the screens post.
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "Mfc/AfxFrame.h"
#include "ScreenFramework.h"
#include "WidgetKit/CaptionPainter.h"
#include "WidgetKit/DriveWatch.h"
#include "WidgetKit/StepGuideDialogBar.h"
#include "MainFrmFacade.h"

#ifndef WM_QUERYENDSESSION
#define WM_QUERYENDSESSION 0x0011
#endif
#ifndef WM_POWERBROADCAST
#define WM_POWERBROADCAST 0x0218
#endif

namespace Varnis {

// Hands a recorder capsule's path on (wParam non-zero: the receiver frees
// lParam, a UTF-16 text, with delete[]).
extern UINT WM_VARNIS_SEND_VIDEO_CAPSULE;

class ILHubward;
class ProjectProcessDialog;

// The steps in the frame's order.
enum MainFrameStep : int {
    kStepStart = 0,
    kStepCapture = 1,
    kStepMovieEdit = 2,
    kStepStillImport = 3,
    kStepStillEdit = 4,
    kStepWrite = 5,
    kStepDvdMenu = 6,
    kStepNone = 100,
};

// The widget kit's step-guide bar as the frame drives it: buttons by their
// command ids, and the highlighted and active states the frame last set
// (the kit's buttons keep theirs to themselves).
class StepGuideBar : public CStepGuideDialogBar {
public:
    // Template 103, docked at the top, control id 100, 63 pixels high.
    BOOL Create(CFrameWnd* frame);
    CWnd* GetButton(UINT id) const { return GetDlgItem(static_cast<int>(id)); }
    void SetHighlighted(UINT id, bool on);
    void SetActive(UINT id, bool on);
    bool IsHighlighted(UINT id) const;
    bool IsActive(UINT id) const;
    // The enable flag of a button that has one.
    void SetEnabledFlag(UINT id, bool on);

private:
    NaviButton2* PairButton(UINT id);
    std::map<UINT, bool> m_highlighted;
    std::map<UINT, bool> m_active;
};

class CMainFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CMainFrame)
    DECLARE_MESSAGE_MAP()
public:
    CMainFrame();
    ~CMainFrame() override;

    static const char16_t* WindowClassName();
    // 1024 x (caption + 679) in mode 0, 800 x (caption + 520) in mode 1.
    static CSize GetFrameSize(int layoutMode);

    CWnd* CreateStepView(UINT viewId, ILHubward* hub);
    void ActivateStepView(AbstractView* view);
    void ShowStartStep(bool warn);
    void ShowCaptureStep();
    void ShowMovieEditStep();
    void ShowStillImportStep();
    void ShowStillEditStep();
    void ShowWriteStep(bool visited);
    void ShowDvdMenuStep();
    void ChangeLayout(int mode);
    AbstractView* GetCurrentStepView() const { return m_currentView; }
    int GetCurrentStep() const { return m_step; }
    AbstractView* GetStepView(int step) const { return m_views[step]; }
    bool IsSwitching() const { return m_switching; }
    void SetSwitching(bool on) { m_switching = on; }
    // "ActivateAnimation" is 1 (read at every call).
    bool IsAnimationEnabled() const;
    bool ConfirmQualityChange();
    StepGuideBar& GetStepBar() { return m_bar; }
    MainFrmFacade& GetFacade() { return m_facade; }
    int GetAcceleratorDenials() const { return m_denyCount; }

    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;

    // ---- Project commands (MainFrmProject.cpp) ----
    void OnProjectNew();
    void OnProjectOpen();
    void OnProjectSave();
    // IDOK, or IDCANCEL when the chooser was cancelled or the save threw.
    int SaveProjectAs();
    // The Save As after the choice: IDOK, or IDCANCEL when it failed.
    int SaveProjectTo(const std::u16string& path);
    // What a Yes to the save question keeps, kept without asking (nobody
    // can answer any more): a project never saved goes where the chooser
    // proposes, under a name no file has yet. The path saved to, or empty
    // when nothing needed saving or the save failed.
    std::u16string KeepProjectUnasked();
    // IDYES, IDNO, IDOK (saved through Save As) or IDCANCEL: callers stop
    // only on IDCANCEL.
    int QuerySaveModified();
    void LoadProject(const LString& path);
    void UpdateDocumentTitle();
    void CommitContentTitle();
    int GetLastProjectResult() const { return m_lastProjectResult.load(); }
    bool IsResumingWriting() const { return m_resumeWriting; }
    ProjectProcessDialog* GetLoadDialog() const { return m_loadDialog; }
    // The view id (and template) of a step.
    static UINT GetStepViewId(int step);
    // Delivers the capsule the command line named (MainFrmCommands.cpp).
    void StartCommandLineCapsule();

protected:
    LRESULT OnInitProject(WPARAM, LPARAM);
    LRESULT OnLoadProjectEnd(WPARAM wParam, LPARAM);
    LRESULT OnProjectNewMessage(WPARAM, LPARAM);
    LRESULT OnProjectOpenMessage(WPARAM, LPARAM);
    LRESULT OnProjectSaveMessage(WPARAM, LPARAM);
    void OnProjectSaveAs();

private:
    // The project package's reports: stores the result and step, and ends
    // a load's wait (runs on the package's thread).
    class ProjectObserver final : public SKObserver {
    public:
        explicit ProjectObserver(CMainFrame& frame) : m_frame(frame) { }
        void update(SKObservable* source, void* argument) override;

    private:
        CMainFrame& m_frame;
    };
    // Waits for a New or Save command's thread, serving only what other
    // threads send meanwhile.
    static void JoinCommand(SKThread* thread);
    void NoCommandThread();
    void ShowSaveResult();
    void ShowLoadResult();
    void ShowSaveException(bool fileOpen, bool fileError);
    void ApplyLoadedProject();
    void RefreshViews();
    void RefreshStartScreen();
    void OpenSavedStep();
    ProjectObserver m_projectObserver{*this};
    ProjectProcessDialog* m_loadDialog = nullptr;
    // Whether a load dialog exists, as the package's thread may read it.
    std::atomic<bool> m_loadDialogExists{false};
    std::atomic<int> m_lastProjectResult{0};
    std::atomic<int> m_lastProjectStep{0};
    // The media files the last load did not find, as the package named them.
    std::mutex m_missingLock;
    std::vector<LString> m_missingFiles;
    // ---- end of the project commands ----

    // ---- Frame commands and system events (MainFrmCommands.cpp) ----
public:
    // The outside movie editor's folder, when a version at or above "3.3"
    // is installed.
    static bool FindMovieEditor(std::u16string& folder);
    // The pop-up menu as shown: menu 723 without the editor's commands.
    static HMENU MakePopupMenu();
    bool HasMovieEditorProcess() const { return m_editor > 0; }
    // SIGINT becomes WM_CLOSE, SIGTERM and SIGHUP WM_QUERYENDSESSION, all
    // on the frame's own thread.
    void ListenForSignals();
    void StopListeningForSignals();

protected:
    void OnShowMenu();
    void OnSettings();
    void OnAbout();
    void OnExit();
    void OnClose();
    LRESULT OnQueryEndSession(WPARAM, LPARAM);
    LRESULT OnPowerBroadcast(WPARAM event, LPARAM);
    LRESULT OnHelpMessage(WPARAM, LPARAM);
    LRESULT OnSendCapsule(WPARAM owned, LPARAM path);
    LRESULT OnSignal(WPARAM, LPARAM);
    LRESULT OnDisplayLost(WPARAM, LPARAM);
    void OnTimer(UINT_PTR id);
    void OnLaunchMovieEditor();
    void OnEditorCommand() { }
    void OnUpdateLaunchMovieEditor(CCmdUI* ui);
    void OnUpdateMovieEditorCommand(CCmdUI* ui);

private:
    void SendCommandLineCapsule();
    void EndCommands();
    int m_editor = 0; // the editor's process id while it runs
    int m_signalPipe[2] = {-1, -1};
    // ---- end of the frame commands ----

    // ---- Step transition animation (MainFrmTransition.cpp) ----
public:
    struct TransitionStep {
        int dx = 0;
        int dy = 0;
        int bitmapId = 0;
        int increment = 0;
        bool operator==(const TransitionStep&) const = default;
    };
    void QueueStartTransition();
    void QueueCaptureTransition();
    void QueueMovieEditTransition();
    void QueueStillImportTransition();
    void QueueStillEditTransition();
    void QueueWriteTransition();
    void QueueDvdMenuTransition();
    bool PopTransitionStep();
    const std::deque<TransitionStep>& GetTransitionQueue() const { return m_transitions; }
    void ClearTransitionQueue() { m_transitions.clear(); }
    bool IsTransitionRunning() const { return m_transitionRunning; }
    // "Before", "Beta" and "After" while they exist.
    HWND GetTransitionWindow(const char16_t* name) const;
    int GetTransitionProgress() const { return m_progress; }

private:
    void QueueTransition(int target);
    // Starts the transition before the views are exchanged; false when
    // there is nothing to play.
    bool BeginTransition();
    HWND CreateLayeredPopup(const char16_t* name, POINT at);
    void CreateBackdropWindow();
    void CreateBeforeWindow();
    void CreateAfterWindow();
    void SlideOutTick();
    void SlideInTick();
    void EndTransition();
    bool OnTransitionTimer(UINT_PTR id);
    CRect StepViewScreenRect() const;
    std::deque<TransitionStep> m_transitions;
    TransitionStep m_transition;
    int m_progress = 0;
    HWND m_before = nullptr;
    HWND m_beta = nullptr;
    HWND m_after = nullptr;
    HDC m_memoryDc = nullptr;
    HBITMAP m_memoryBitmap = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
    bool m_transitionRunning = false;
    bool m_slidingIn = false;
    // ---- end of the step transition ----

protected:
    int OnCreate(CREATESTRUCTW* cs);
    void OnDestroy();
    void OnGetMinMaxInfo(MINMAXINFO* info);
    LRESULT OnStartView(WPARAM wParam, LPARAM);
    LRESULT OnCaptureView(WPARAM, LPARAM);
    LRESULT OnMovieEditView(WPARAM, LPARAM);
    LRESULT OnStillImportView(WPARAM, LPARAM);
    LRESULT OnStillEditView(WPARAM, LPARAM);
    LRESULT OnWriterView(WPARAM wParam, LPARAM);
    LRESULT OnDvdMenuView(WPARAM, LPARAM);
    LRESULT OnEnableStart(WPARAM wParam, LPARAM);
    LRESULT OnEnableCapture(WPARAM wParam, LPARAM);
    LRESULT OnEnableMovieEdit(WPARAM wParam, LPARAM);
    LRESULT OnEnableStillImport(WPARAM wParam, LPARAM);
    LRESULT OnEnableStillEdit(WPARAM wParam, LPARAM);
    LRESULT OnEnableWriter(WPARAM wParam, LPARAM);
    LRESULT OnEnableMenu(WPARAM wParam, LPARAM);
    LRESULT OnDenyAccelerator(WPARAM, LPARAM);
    LRESULT OnRaise(WPARAM, LPARAM);
    // The caption painter's request: the caption's background, icon,
    // buttons and title into its bitmap; lParam null drops the font.
    LRESULT OnPaintCaption(WPARAM active, LPARAM request);
    void OnNcPaint();
    LRESULT OnAcceptAccelerator(WPARAM, LPARAM);
    void OnStartCommand();
    void OnCaptureCommand();
    void OnMovieEditCommand();
    void OnStillImportCommand();
    void OnStillEditCommand();
    void OnWriteCommand();
    void OnDvdMenuCommand();
    void OnHelp();

private:
    // The common skeleton of a switch after its checks.
    struct SwitchPlan;
    void Switch(int target, const SwitchPlan& plan);
    AbstractView* EnsureView(int step, bool& created);
    void CollapseStepPair(int pair);
    void ExpandPairAtFirst(int pair);
    void ExpandPairAtSecond(int pair);
    void PlacePair(int pair, int firstHeight, int secondHeight);
    void StartCutConversion(int step);
    void StartCutConversionFromCapture();
    void StartCutConversionFromWriter();
    static int PairOf(int step);

    AbstractView* m_views[7] = {};
    StepGuideBar m_bar;
    int m_step = kStepNone;
    bool m_resumeWriting = false;
    AbstractView* m_currentView = nullptr;
    MainFrmFacade m_facade;
    bool m_switching = false;
    int m_denyCount = 0;
    // Refuses the removal of a drive while the program runs.
    LDenyStorageRemoval m_storageGuard;
    TaviCapPainter m_captionPainter;
    CFont m_captionFont;
};

} // namespace Varnis
