#pragma once
// The movie edit screen (step 131): the view, its player panel, its step
// panel, the two task lists, the rectangle builders of both layouts and the
// visitors the frame applies. The view works only through its facade; the
// packages notify on their own threads and the view marshals to its window.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"
#include "Mfc/AfxDialog.h"
#include "Mfc/AfxGdi.h"
#include "MovieChapterTray.h"
#include "MovieEditFacade.h"
#include "MovieEditRules.h"
#include "MovieOpenFileDialog.h"
#include "ScreenFramework.h"
#include "ScreenPanels.h"
#include "Keelform/ILGlyphCut.h"
#include "User/DropFiles.h"
#include "Utility/LErrorFileList.h"
#include "Utility/LVideoSource.h"
#include "WidgetKit/Colleague.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/Indicators.h"
#include "WidgetKit/TaskList.h"
#include "WidgetKit/TaskListTemplateDialog.h"
#include "WidgetKit/VarnisSliderSpin.h"

namespace Varnis {

class LVideoSourceList;

// The rectangles of one layout.
class AbstractMovieEditRectBuilder {
public:
    virtual ~AbstractMovieEditRectBuilder() = default;
    virtual void GetViewSize(RECT& size) const = 0;
    virtual void GetViewLayout(std::array<RECT, 5>& rects) const = 0;
    virtual void GetViewStrip(RECT& strip) const = 0;
    virtual void GetPanelLayout(std::array<RECT, 16>& rects) const = 0;
    virtual void GetPanelPaint(std::array<RECT, 7>& rects) const = 0;
    virtual void GetStepLayout(std::array<RECT, 7>& rects) const = 0;
    virtual void GetStepPaint(std::array<RECT, 3>& rects) const = 0;
};

// The rectangles of one layout, as tables.
struct MovieEditRects {
    RECT viewSize;
    RECT viewLayout[5];
    RECT viewStrip;
    RECT panelLayout[16];
    RECT panelPaint[7];
    RECT stepLayout[7];
    RECT stepPaint[3];
};

class MovieEditTableRectBuilder : public AbstractMovieEditRectBuilder {
public:
    explicit MovieEditTableRectBuilder(const MovieEditRects& rects) : m_rects(rects) { }
    void GetViewSize(RECT& size) const override;
    void GetViewLayout(std::array<RECT, 5>& rects) const override;
    void GetViewStrip(RECT& strip) const override;
    void GetPanelLayout(std::array<RECT, 16>& rects) const override;
    void GetPanelPaint(std::array<RECT, 7>& rects) const override;
    void GetStepLayout(std::array<RECT, 7>& rects) const override;
    void GetStepPaint(std::array<RECT, 3>& rects) const override;

private:
    const MovieEditRects& m_rects;
};

class MovieEditNormalRectBuilder final : public MovieEditTableRectBuilder {
public:
    MovieEditNormalRectBuilder();
};

class MovieEditC1RectBuilder final : public MovieEditTableRectBuilder {
public:
    MovieEditC1RectBuilder();
};

class MovieEditView;

// The player panel (template 137).
class MovieEditEditDialog : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit MovieEditEditDialog(CWnd* parent);
    ~MovieEditEditDialog() override;
    void SetRectBuilder(const AbstractMovieEditRectBuilder* builder) { m_builder = builder; }
    MovieChapterTray* GetChapterTray() const { return m_tray; }
    MovieTrashboxStatic& GetTrashbox() { return m_trashbox; }
    VarnisSliderCtrl& GetSlider() { return m_slider; }
    CStatic& GetVideoWindow() { return m_video; }
    CToolTip& GetToolTip() { return m_toolTip; }
    UINT GetVideoWindowBitmap() const { return m_compact ? 790 : 789; }
    // Moves the controls, makes the tray and the video window (initialise
    // visitor).
    void Initialize(const AbstractMovieEditRectBuilder& builder, MovieEditFacade& facade);
    BOOL DestroyWindow() override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override { }
    void OnCancel() override { }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnHScroll(UINT code, UINT position, CWnd* bar);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);

private:
    ColleagueHotButton m_fileButton;
    ColleagueHotButton m_networkButton;
    MovieTrashboxStatic m_trashbox;
    CStatic m_cutNumber;
    ColleagueHotButton m_divideButton;
    CStatic m_totalTime;
    CStatic m_position;
    VarnisSliderCtrl m_slider;
    ColleagueHotIcon m_stepBack;
    ColleagueHotIcon m_stepForward;
    ColleagueHotIcon m_returnToTop;
    ColleagueHotIcon m_playPause;
    ColleagueIconButton m_playAll;
    MovieChapterTray* m_tray;
    StimulateTopWindowStatic m_video;
    CToolTip m_toolTip;
    const AbstractMovieEditRectBuilder* m_builder = nullptr;
    bool m_compact;
    HBRUSH m_brush;
};

// The step panel (template 147).
class MovieEditStepDialog : public ScreenStepDialog {
public:
    explicit MovieEditStepDialog(CWnd* parent);
    void SetRectBuilder(const AbstractMovieEditRectBuilder* builder) { m_builder = builder; }
    void Activate(bool active) { WatchDiskSpace(active); }
    void Initialize(const AbstractMovieEditRectBuilder& builder);
    // The facade the next button asks (the view's).
    void SetFacade(MovieEditFacade* facade);

private:
    const AbstractMovieEditRectBuilder* m_builder = nullptr;
};

class MovieEditMaterialTasklistView : public MaterialTasklistView {
public:
    MovieEditMaterialTasklistView();
};

class MovieEditClipTasklistView : public TaskListArrangementView {
    DECLARE_MESSAGE_MAP()
public:
    MovieEditClipTasklistView();
    void AddButtons();
    TaskListButton* GetButton(int id);

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    TaskListExecutableButton m_trash;
    TaskListExecutableButton m_remove;
    TaskListHelpButton m_help1;
    TaskListHelpButton m_help2;
    TaskListExecutableButton m_combine;
};

class AbstractMovieEditVisitor {
public:
    virtual ~AbstractMovieEditVisitor() = default;
    virtual void VisitView(MovieEditView&) { }
    virtual void VisitEditDialog(MovieEditEditDialog&) { }
    virtual void VisitStepDialog(MovieEditStepDialog&) { }
    virtual void VisitMaterialTasklist(MovieEditMaterialTasklistView&) { }
    virtual void VisitClipTasklist(MovieEditClipTasklistView&) { }
};

class MovieEditInitializeVisitor final : public AbstractMovieEditVisitor {
public:
    explicit MovieEditInitializeVisitor(const AbstractMovieEditRectBuilder* builder) : m_builder(builder) { }
    void VisitView(MovieEditView& view) override;
    void VisitEditDialog(MovieEditEditDialog& panel) override;
    void VisitStepDialog(MovieEditStepDialog& panel) override;
    void VisitMaterialTasklist(MovieEditMaterialTasklistView& list) override;
    void VisitClipTasklist(MovieEditClipTasklistView& list) override;

private:
    const AbstractMovieEditRectBuilder* m_builder;
    MovieEditView* m_view = nullptr;
};

class MovieEditModeChangeVisitor final : public AbstractMovieEditVisitor {
public:
    explicit MovieEditModeChangeVisitor(const AbstractMovieEditRectBuilder* builder) : m_builder(builder) { }
    void VisitView(MovieEditView& view) override;

private:
    const AbstractMovieEditRectBuilder* m_builder;
};

class MovieEditToolTipVisitor final : public AbstractMovieEditVisitor {
public:
    void VisitEditDialog(MovieEditEditDialog& panel) override;
    void VisitStepDialog(MovieEditStepDialog& panel) override;
};

class MovieEditView : public AbstractView, public SKObserver {
    DECLARE_DYNAMIC(MovieEditView)
    DECLARE_MESSAGE_MAP()
public:
    explicit MovieEditView(ILHubward* hub);
    ~MovieEditView() override;

    void OnInitialUpdate() override;
    void ActivateStep(bool active) override;
    void SetLayoutMode(int mode);
    const AbstractMovieEditRectBuilder* GetRectBuilder() const { return m_builder; }
    void Accept(AbstractMovieEditVisitor& visitor);
    void update(SKObservable* source, void* argument) override;

    MovieEditFacade& GetFacade() { return m_facade; }
    MovieEditEditDialog& GetEditDialog() { return m_editDialog; }
    MovieEditStepDialog& GetStepDialog() { return m_stepDialog; }
    ViewTitleText& GetTitleText() { return m_title; }
    MovieEditMaterialTasklistView& GetMaterialTasklist() { return *m_materialList; }
    MovieEditClipTasklistView& GetClipTasklist() { return *m_clipList; }
    TaskListTemplateDialog& GetMaterialHost() { return m_materialHost; }
    TaskListTemplateDialog& GetClipHost() { return m_clipHost; }

    // What the view shows and decides (the tests read them).
    int GetPlayerState() const { return m_playerState; }
    PlayerProgress GetProgress() const;
    std::int64_t GetSelectedLength() const { return m_selectedLength; }
    const std::vector<std::pair<int, std::uint32_t>>& GetPlayTable() const { return m_playTable; }
    int GetOperationKind() const { return m_operationKind; }

    // Message boxes go through this (tests answer them): kind 0 warning,
    // 1 yes/no; returns IDOK/IDYES/IDNO.
    using BoxHook = std::function<INT_PTR(int kind, UINT stringId, const std::u16string& text)>;
    static void SetBoxHook(BoxHook hook);
    // The open-file dialog: the chosen paths, in order (empty: cancelled).
    using FileChooser = std::function<std::vector<std::u16string>(CWnd* owner, const std::u16string& initialFolder)>;
    static void SetFileChooser(FileChooser chooser);

    void UpdateCutTray(bool forceRefresh, bool autoScroll);
    void RefreshPlayList();
    void UpdateTotalTimeDisplay(ILGlyphComposite* board);
    void UpdatePositionDisplay();
    void UpdatePlayerControls();
    void UpdateTaskList();
    void ImportVideoSources(const LVideoSourceList& sources);
    void ReportMovieErrors();
    void ReportPlayerErrors();

protected:
    BOOL OnEraseBkgnd(CDC* dc);
    void OnNcPaint();
    LRESULT OnNcPaintMessage(WPARAM, LPARAM);
    void OnDestroy();
    LRESULT OnUpdateTaskList(WPARAM, LPARAM);
    LRESULT OnUpdatePlayerControls(WPARAM, LPARAM);
    LRESULT OnUpdatePosition(WPARAM, LPARAM);
    LRESULT OnReportMovieErrors(WPARAM, LPARAM);
    LRESULT OnReportPlayerErrors(WPARAM, LPARAM);
    LRESULT OnUpdateCutTray(WPARAM, LPARAM);
    LRESULT OnPlayPause(WPARAM, LPARAM);
    LRESULT OnStepForward(WPARAM, LPARAM);
    LRESULT OnStepReverse(WPARAM, LPARAM);
    LRESULT OnReturnToTop(WPARAM, LPARAM);
    LRESULT OnPlayAll(WPARAM, LPARAM);
    LRESULT OnDivide(WPARAM, LPARAM);
    LRESULT OnMoveTo(WPARAM, LPARAM);
    LRESULT OnCombine(WPARAM, LPARAM);
    LRESULT OnCombineNext(WPARAM, LPARAM);
    LRESULT OnTrashboxOpen(WPARAM, LPARAM);
    LRESULT OnRemoveChapter(WPARAM, LPARAM);
    LRESULT OnRestoreChapter(WPARAM, LPARAM);
    LRESULT OnChapterChangeState(WPARAM, LPARAM);
    LRESULT OnSliderMove(WPARAM, LPARAM);
    LRESULT OnStopPreview(WPARAM, LPARAM);
    LRESULT OnCalculateCapacity(WPARAM, LPARAM);
    LRESULT OnFileOpen(WPARAM, LPARAM);
    LRESULT OnNetworkOpen(WPARAM, LPARAM);
    LRESULT OnDroppedFiles(WPARAM, LPARAM);
    LRESULT OnCapsulesDropped(WPARAM, LPARAM);
    LRESULT OnSendCapsule(WPARAM, LPARAM text);
    LRESULT OnRequestCapsules(WPARAM, LPARAM);
    LRESULT OnCapsuleFinished(WPARAM capsule, LPARAM);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void PauseIfPlaying();
    void SetTextIfChanged(int controlId, const std::u16string& text);
    INT_PTR Box(int kind, UINT stringId, const std::u16string& text = {});

    ViewTitleText m_title;
    MovieEditFacade m_facade;
    const AbstractMovieEditRectBuilder* m_builder = nullptr;
    MovieEditNormalRectBuilder m_normalBuilder;
    MovieEditC1RectBuilder m_compactBuilder;
    MovieEditEditDialog m_editDialog;
    MovieEditMaterialTasklistView* m_materialList;
    MovieEditClipTasklistView* m_clipList;
    TaskListTemplateDialog m_materialHost;
    TaskListTemplateDialog m_clipHost;
    MovieEditStepDialog m_stepDialog;
    CFont m_titleFont;

    std::atomic<int> m_playerState{0}; // written by the player's end notice too
    // The window the package threads' notifications go to: they never read
    // m_hWnd, which the user-interface thread clears as the window goes.
    std::atomic<HWND> m_notifyTarget{nullptr};
    mutable std::mutex m_pendingLock; // progress and the two error lists
    PlayerProgress m_progress;
    std::int64_t m_selectedLength = 0;
    std::vector<std::pair<int, std::uint32_t>> m_playTable;
    std::vector<std::uint32_t> m_capsuleQueue; // user-interface thread only
    LErrorFileList m_movieErrors;
    LErrorFileList m_playerErrors;
    bool m_movieErrorsPending = false;
    bool m_playerErrorsPending = false;
    MovieTrashboxDialog* m_trashDialog = nullptr;
    int m_operationKind = MovieEdit::kOperationNone;
    int m_lastResultCode = 0;
};

// Pieces both material screens import with.
// The cuts of a composite up to the first child that is not a cut.
template <class Fn>
void ForEachCut(ILGlyphComposite* list, Fn&& fn)
{
    if (!list) return;
    const std::uint32_t n = list->GetChildCount();
    for (std::uint32_t i = 0; i < n; ++i) {
        auto* cut = dynamic_cast<ILGlyphCut*>(list->GetChildAt(i));
        if (!cut) return;
        if (!fn(i, *cut)) return;
    }
}

std::uint32_t CountCuts(ILGlyphComposite* list);
// The files picked in the movie file dialog (or the tests' chooser), from
// the folder "MovieImportFolder" names, which then names the last one's;
// the dialog lists only the files `taken` accepts.
LVideoSourceList ChooseMovieSources(CWnd* owner, const MovieOpenFileDialog::Taken& taken);
// The files of a drop, in order; the drop is released.
LVideoSourceList TakeDroppedSources(HDROP drop);
// {code, file name} of every entry with a file; the list is emptied.
std::vector<std::pair<int, std::u16string>> TakeErrorEntries(LErrorFileList& errors);
// A report string with the file names as its argument.
std::u16string ReportText(UINT stringId, const std::u16string& names);

// Adds the movie edit screen to the frame's step-view table.
void RegisterMovieEditScreen();

} // namespace Varnis
