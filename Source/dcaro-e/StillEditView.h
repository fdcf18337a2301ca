/*
 * Lays out and runs a wizard screen made of a view and two child panels. The view holds both
 * rectangle tables' builders, the facade and the panels as members, and m_builder points at the
 * layout in use. Work that touches view and panels alike is written as a visitor with one hook per
 * window class, passed in through the Accept methods. Notifications enter through update, and the
 * view's message handlers do the window work. The panels borrow their builder, so it has to be set
 * before anything reads rectangles through it.
 */
#pragma once
// The still edit screen (step 133): the view, its edit panel with the still
// tray, the sort box, the step panel, the rectangle builders of both
// layouts and the visitors the frame applies. The view works only through
// its facade; the still package notifies on its own threads and the view
// posts to its window.
#include <array>
#include <atomic>
#include <functional>

#include "Mfc/AfxDialog.h"
#include "Mfc/AfxGdi.h"
#include "ScreenFramework.h"
#include "StillChapterTray.h"
#include "StillEditFacade.h"
#include "StepViewChrome.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/Indicators.h"
#include "WidgetKit/VarnisDialog.h"
#include "WidgetKit/VarnisRadioCheck.h"

namespace Varnis {

// The rectangles of one layout.
class AbstractStillEditRectBuilder {
public:
    virtual ~AbstractStillEditRectBuilder() = default;
    virtual void GetViewRect(RECT& view) const = 0;
    // Title, edit panel, step panel, and a fourth this screen does not use.
    virtual void GetPanelRects(std::array<RECT, 4>& rects) const = 0;
    virtual void GetSeparatorRect(RECT& strip) const = 0;
    // The tray, then 1072, 1073, 1074, 1075, 1076, 1077, 1078, 1092, 1377,
    // 1378, 1379, 1095 and 1200.
    virtual void GetEditDialogRects(std::array<RECT, 14>& rects) const = 0;
    // The tray frame and the outline around the create options.
    virtual void GetEditDialogFrameRects(std::array<RECT, 2>& rects) const = 0;
    // 1031, 1040, 1097, 1096, 1115, 1116, 1117.
    virtual void GetStepDialogControlRects(std::array<RECT, 7>& rects) const = 0;
    // Left strip, bottom strip, separator line.
    virtual void GetStepDialogFrameRects(std::array<RECT, 3>& rects) const = 0;
    // Has a body, unlike the getters above, so a concrete builder need not override it.
    virtual void Reserved() const { }
};

// One layout as plain data, with array sizes equal to those of the builder's getters. It is an
// aggregate: a table initialised with too few entries still compiles, and the left-out rectangles
// become all zero.
struct StillEditRects {
    // A RECT holds edges, not a size: {10, 20, 110, 50} is 100 wide and 30 high.
    RECT view;
    // The fourth entry is unused but still takes its place, so a table written without inner
    // braces must fill it or every later value shifts.
    RECT panels[4];
    RECT separator;
    // Same order as GetEditDialogRects: index 0 is the tray, 1 is control 1072, 8 is 1092 and 13
    // is 1200. Reordering a table moves the wrong controls without any error.
    RECT edit[14];
    RECT editFrames[2];
    // Index 0 is control 1031 and index 6 is 1117.
    RECT step[7];
    RECT stepFrames[3];
};

class StillEditTableRectBuilder : public AbstractStillEditRectBuilder {
public:
    // Keeps a reference and copies nothing, so the table must outlive the builder; a temporary
    // passed here would dangle.
    explicit StillEditTableRectBuilder(const StillEditRects& rects) : m_rects(rects) { }
    void GetViewRect(RECT& view) const override;
    void GetPanelRects(std::array<RECT, 4>& rects) const override;
    void GetSeparatorRect(RECT& strip) const override;
    void GetEditDialogRects(std::array<RECT, 14>& rects) const override;
    void GetEditDialogFrameRects(std::array<RECT, 2>& rects) const override;
    void GetStepDialogControlRects(std::array<RECT, 7>& rects) const override;
    void GetStepDialogFrameRects(std::array<RECT, 3>& rects) const override;

private:
    const StillEditRects& m_rects;
};

class StillEditNormalRectBuilder final : public StillEditTableRectBuilder {
public:
    // Takes no table, so the constructor itself has to give the base one that lives at least as
    // long as this object.
    StillEditNormalRectBuilder();
};

class StillEditC1RectBuilder final : public StillEditTableRectBuilder {
public:
    StillEditC1RectBuilder();
};

// The panels are declared before these two classes but name them only by reference, so forward
// declarations are enough.
class StillEditView;
class AbstractStillEditVisitor;

// The edit panel (template 154).
class StillEditEditDialog : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit StillEditEditDialog(CWnd* parent);
    ~StillEditEditDialog() override;
    // Only stores the pointer; no control moves until something reads the rectangles.
    void SetRectBuilder(const AbstractStillEditRectBuilder* builder) { m_builder = builder; }
    StillChapterTray* GetChapterTray() const { return m_tray; }
    CToolTip& GetToolTip() { return m_toolTip; }
    void Accept(AbstractStillEditVisitor& visitor);
    void SelectStill(unsigned flags, int index);
    void SelectAll(bool select);
    void UpdateCounter();
    void UpdateControls();
    void Refresh(bool active);
    void ShowCreateOptions();
    BOOL PreTranslateMessage(MSG* message) override;
    // Makes the tray and places the controls (initialise visitor).
    void Initialize(const AbstractStillEditRectBuilder& builder);

protected:
    BOOL OnInitDialog() override;
    // Empty on purpose: CDialog's version ends the dialog, so pressing Enter would hide a panel
    // that has to stay on the screen. OnCancel does the same for Escape.
    void OnOK() override { }
    void OnCancel() override { }
    // The low word of wParam is the control id and the high word the notification code. A click on
    // button 1072 has code BN_CLICKED, which is 0, so wParam is simply 1072.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnPaint();
    // TRUE tells Windows the background is done, which avoids flicker but leaves OnPaint to cover
    // every exposed pixel.
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    // Windows uses the returned brush after the call and does not free it, so it must not be a
    // local object.
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);

private:
    StillEditFacade* Facade() const;
    void PostToView(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    void Enable(int id, bool on);
    bool Checked(int id) const;
    void SetChecked(int id, bool on);
    void Turn(bool positive);
    void Delete();
    void Sort();

    VarnisRadioButton m_album;
    VarnisRadioButton m_slideShow;
    VarnisRadioButton m_both;
    VarnisCheckBox m_original;
    RectButton m_slideShowSettings;
    RectButton m_selectAll;
    RectButton m_clear;
    HotIcon m_turnPositive;
    HotIcon m_turnNegative;
    RectButton m_magnify;
    RectButton m_sort;
    RectButton m_delete;
    CStatic m_counter;
    StillChapterTray* m_tray;
    CToolTip m_toolTip;
    // Borrowed, and null until SetRectBuilder is called.
    const AbstractStillEditRectBuilder* m_builder = nullptr;
    HBRUSH m_brush;
};

// Asks for the sort order (template 751).
class StillEditSortDialog final : public VarnisDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit StillEditSortDialog(CWnd* parent);
    BOOL OnInitDialog() override;
    // Reads a stored flag, not the radio buttons, so it still answers after the modal run has
    // destroyed the window.
    bool IsSortByDate() const { return m_byDate; }

protected:
    void OnOK() override;

private:
    RoundButton m_ok;
    RoundButton m_cancel;
    VarnisRadioButton m_date;
    VarnisRadioButton m_name;
    bool m_byDate = true;
};

// The step panel (template 152).
class StillEditStepDialog : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit StillEditStepDialog(CWnd* parent);
    ~StillEditStepDialog() override;
    void SetRectBuilder(const AbstractStillEditRectBuilder* builder) { m_builder = builder; }
    void Accept(AbstractStillEditVisitor& visitor);
    void SetActive(bool active);
    RoundButton& GetBackButton() { return m_back; }
    RoundButton& GetNextButton() { return m_next; }
    DvdIndicator& GetDvdIndicator() { return m_disc; }
    HddIndicator& GetHddIndicator() { return m_disk; }
    CToolTip& GetToolTipCtrl() { return m_toolTip; }
    void Initialize(const AbstractStillEditRectBuilder& builder);

protected:
    BOOL OnInitDialog() override;
    // Keeps Enter from closing the panel, as in the edit panel.
    void OnOK() override { }
    void OnCancel() override { }
    void OnBack();
    void OnNext();
    void OnTimer(UINT_PTR id);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);

private:
    HddIndicator m_disk;
    DvdIndicator m_disc;
    RoundButton m_back;
    RoundButton m_next;
    CToolTip m_toolTip;
    const AbstractStillEditRectBuilder* m_builder = nullptr;
    HBRUSH m_brush;
};

// The hooks are empty, not pure, so a visitor overrides only those for the windows it changes and
// can be passed to the others without effect.
class AbstractStillEditVisitor {
public:
    virtual ~AbstractStillEditVisitor() = default;
    virtual void VisitView(StillEditView&) { }
    virtual void VisitEditDialog(StillEditEditDialog&) { }
    virtual void VisitStepDialog(StillEditStepDialog&) { }
    virtual void Reserved() { }
};

class StillEditInitializeVisitor final : public AbstractStillEditVisitor {
public:
    explicit StillEditInitializeVisitor(const AbstractStillEditRectBuilder* builder) : m_builder(builder) { }
    void VisitView(StillEditView& view) override;
    void VisitEditDialog(StillEditEditDialog& panel) override;
    void VisitStepDialog(StillEditStepDialog& panel) override;

private:
    const AbstractStillEditRectBuilder* m_builder;
};

// Overrides the view hook alone, so any change to the panels has to be started from the view.
class StillEditModeChangeVisitor final : public AbstractStillEditVisitor {
public:
    explicit StillEditModeChangeVisitor(const AbstractStillEditRectBuilder* builder) : m_builder(builder) { }
    void VisitView(StillEditView& view) override;

private:
    const AbstractStillEditRectBuilder* m_builder;
};

class StillEditToolTipVisitor final : public AbstractStillEditVisitor {
public:
    void VisitEditDialog(StillEditEditDialog& panel) override;
    void VisitStepDialog(StillEditStepDialog& panel) override;
};

// The MFC base must stay first in the list, because message maps rely on the window class being
// the leading base.
class StillEditView : public AbstractView, public SKObserver {
    // Gives run-time type checks but no creation by class name, which suits a constructor that
    // needs the hub.
    DECLARE_DYNAMIC(StillEditView)
    DECLARE_MESSAGE_MAP()
public:
    explicit StillEditView(ILHubward* hub);
    ~StillEditView() override;

    void OnInitialUpdate() override;
    void ActivateStep(bool active) override;
    void SetLayoutMode(int mode);
    // Null until a layout has been chosen.
    const AbstractStillEditRectBuilder* GetRectBuilder() const { return m_builder; }
    void Accept(AbstractStillEditVisitor& visitor);
    // Can run on a notifying thread, so it must not touch controls or the plain members, which
    // belong to the window's thread.
    void update(SKObservable* source, void* argument) override;

    StillEditFacade& GetFacade() { return m_facade; }
    StillEditEditDialog& GetEditDialog() { return m_editDialog; }
    StillEditStepDialog& GetStepDialog() { return m_stepDialog; }
    ViewTitleText& GetTitleText() { return m_title; }
    void UpdateStillTray();
    void UpdateNextButton();
    bool IsDateChanged() const { return m_dateChanged; }
    // How often the tray was refreshed (the tests count them).
    int GetTrayRefreshCount() const { return m_trayRefreshes; }

    // Every modal dialog of the screen runs through this (tests answer
    // them); null runs them.
    using ModalHook = std::function<INT_PTR(VarnisDialog&)>;
    // Static, so one hook serves all views and stays set until replaced; a test should set it back
    // to null when done.
    static void SetModalHook(ModalHook hook);
    static INT_PTR RunModal(VarnisDialog& dialog);

protected:
    BOOL OnEraseBkgnd(CDC* dc);
    LRESULT OnNcPaintMessage(WPARAM, LPARAM);
    void OnDestroy();
    void OnShowWindow(BOOL show, UINT status);
    // This and the similar handlers below run on the thread that owns the window, even for
    // messages posted from another one, so they may use controls and unguarded members.
    LRESULT OnSetStillList(WPARAM, LPARAM);
    LRESULT OnSelect(WPARAM, LPARAM);
    LRESULT OnSelectAll(WPARAM, LPARAM);
    LRESULT OnTurn(WPARAM, LPARAM);
    LRESULT OnSort(WPARAM, LPARAM);
    LRESULT OnDelete(WPARAM, LPARAM);
    LRESULT OnMagnify(WPARAM, LPARAM);
    LRESULT OnUpdate(WPARAM, LPARAM);
    LRESULT OnSetPictureDate(WPARAM, LPARAM);
    LRESULT OnSetCreateAlbum(WPARAM, LPARAM);
    LRESULT OnSetCreateSlideShow(WPARAM, LPARAM);
    LRESULT OnSetCreateOriginal(WPARAM, LPARAM);
    LRESULT OnAddNewStill(WPARAM, LPARAM);
    LRESULT OnSettingSlideShow(WPARAM, LPARAM);
    LRESULT OnTrayDrop(WPARAM, LPARAM);
    LRESULT OnCalculateDvdCapacity(WPARAM, LPARAM);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    ViewTitleText m_title;
    StillEditFacade m_facade;
    const AbstractStillEditRectBuilder* m_builder = nullptr;
    // Both builders are declared before the panels. Members are destroyed in reverse order, so the
    // panels go first and never hold a pointer to a dead builder; keep this order.
    StillEditNormalRectBuilder m_normalBuilder;
    StillEditC1RectBuilder m_compactBuilder;
    StillEditEditDialog m_editDialog;
    StillEditStepDialog m_stepDialog;
    CFont m_titleFont;
    StepViewChrome m_chrome;
    bool m_dateChanged = false;
    // Whether the window is shown, for the notifying threads.
    std::atomic<bool> m_shown{false};
    // A plain int, unlike the atomic above, so it should be changed and read on the window's
    // thread only.
    int m_trayRefreshes = 0;
};

// Adds the still edit screen to the frame's step-view table.
void RegisterStillEditScreen();

} // namespace Varnis
