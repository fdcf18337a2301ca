#pragma once
// The strip of cut thumbnails shared by the capture screen (kind 0), the
// movie edit screen (kind 1) and the trash box (kind 2); its items, the
// move-to and combine buttons between them, the trash-box picture and
// dialog, and the drop targets that carry dragged cuts and recorder
// capsules.
//
// A dragged cut travels as "CF_VARNIS_MOVIE" holding a random token of this
// process, never an address: a target accepts the drag only when the token
// is the one of the drag in progress, and the ghost picture comes from the
// process-local drag state.
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "User/Controls.h"
#include "User/DragDrop.h"
#include "Mfc/AfxCtrl.h"
#include "Mfc/AfxDialog.h"
#include "Mfc/AfxFrame.h"
#include "Mfc/AfxGdi.h"
#include "WidgetKit/Colleague.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/Indicators.h"
#include "WidgetKit/ScrollBarPainter.h"
#include "WidgetKit/VarnisDialog.h"
#include "WidgetKit/VarnisSliderSpin.h"
#include "Workara/ILWorkara.h"

class TImage;

namespace Varnis {

class ILGlyphComposite;
class ILGlyphCut;
class ILHubward;

// The cuts the project package kept for movies missing at the last load
// (none without a package).
std::vector<LMissingCut> ProjectMissingCuts(ILHubward* hub);

// The process-local state of one kind of drag: its format carries a random
// token of this process, and the ghost picture stays here.
class LocalDrag {
public:
    explicit LocalDrag(const char16_t* formatName);
    UINT Format();
    // A data object offering the format with this drag's token; the picture
    // (may be null) is what targets draw as the ghost.
    IDataObject* Begin(TImage* picture);
    void End();
    // True when the data offers the format and carries the token of the drag
    // in progress.
    bool IsOurs(IDataObject* data);
    TImage* Picture() const { return m_active ? m_picture : nullptr; }

private:
    const char16_t* m_formatName;
    UINT m_format = 0;
    std::uint64_t m_token = 0;
    TImage* m_picture = nullptr;
    bool m_active = false;
};

// The process-local state of a dragged cut.
namespace MovieCutDrag {
UINT Format();
// A data object offering "CF_VARNIS_MOVIE" with this drag's token; the
// picture (may be null) is what targets draw as the ghost.
IDataObject* Begin(TImage* picture);
void End();
// True when the data offers the format and carries the token of the drag
// in progress.
bool IsOurs(IDataObject* data);
TImage* Picture();
} // namespace MovieCutDrag

// The items' drop source: a drag ends on the button's release and is
// cancelled by Escape.
class LeftButtonDropSource final : public IDropSource {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT QueryContinueDrag(BOOL escape, DWORD keyState) override;
    HRESULT GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

// An embedded drop target (the owner outlives its registration).
class EmbeddedDropTarget : public IDropTarget {
public:
    virtual ~EmbeddedDropTarget();
    BOOL Register(CWnd* window);
    void Revoke();
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

protected:
    HWND m_window = nullptr;
};

// Sends the message family of its window for a dragged cut.
class CutMessageDropTarget : public EmbeddedDropTarget {
public:
    struct Messages {
        UINT enter, over, leave, drop;
    };
    explicit CutMessageDropTarget(Messages messages) : m_messages(messages) { }
    HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
    HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
    HRESULT DragLeave() override;
    HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;

private:
    Messages m_messages;
    bool m_offered = false;
};

class MovieEditMoveToButton : public ColleagueHotIcon {
    DECLARE_MESSAGE_MAP()
public:
    MovieEditMoveToButton();
    ~MovieEditMoveToButton() override;
    BOOL RegisterDropTarget() { return m_target.Register(this); }
    void RevokeDropTarget() { m_target.Revoke(); }
    IDropTarget* GetDropTarget() { return &m_target; }

protected:
    LRESULT OnDragEnter(WPARAM, LPARAM);
    LRESULT OnDragLeave(WPARAM, LPARAM);
    LRESULT OnDrop(WPARAM, LPARAM);

private:
    CutMessageDropTarget m_target;
};

class MovieEditCombineButton : public ColleagueHotIcon {
public:
    MovieEditCombineButton();
};

class MovieTrashboxStatic : public CStatic {
    DECLARE_MESSAGE_MAP()
public:
    MovieTrashboxStatic();
    ~MovieTrashboxStatic() override;
    BOOL RegisterDropTarget();
    void RevokeDropTarget() { m_target.Revoke(); }
    IDropTarget* GetDropTarget() { return &m_target; }
    void SetEmpty(bool empty);
    bool IsEmpty() const { return m_empty; }
    // The bitmap id shown now (for the tests and the screens' checks).
    UINT GetShownBitmapId() const { return m_shown; }

protected:
    LRESULT OnDragEnter(WPARAM, LPARAM);
    LRESULT OnDragLeave(WPARAM, LPARAM);
    LRESULT OnDrop(WPARAM, LPARAM);
    void OnLButtonDblClk(UINT flags, CPoint point);

private:
    void Show(UINT id);
    bool m_empty = true;
    UINT m_shown = 0;
    CutMessageDropTarget m_target;
};

// One item of the tray (template 162).
class TapewellChapterDialog : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    TapewellChapterDialog(int kind, bool live, int number, CWnd* parent = nullptr);
    ~TapewellChapterDialog() override;
    BOOL CreateItem(CWnd* tray);
    void SetChapter(ILGlyphCut* cut, int number, bool force);
    // The item of a cut whose movie is missing: no picture, no selection,
    // no drag; it names the file and says "Missing".
    void SetMissing(const LMissingCut& cut);
    bool IsMissing() const { return m_missing; }
    const std::u16string& GetMissingFile() const { return m_missingFile; }
    bool IsSelected() const { return m_selected; }
    void UpdateSelection();
    void EnableControls(bool enable);
    ILGlyphCut* GetCut() const { return m_cut; }
    // How often a thumbnail was decoded (the benchmark's check).
    static std::uint64_t DecodeCount();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override { }
    void OnCancel() override { }
    LRESULT OnReloadThumbnail(WPARAM, LPARAM);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnLButtonDown(UINT flags, CPoint point);
    void OnHScroll(UINT code, UINT position, CWnd* bar);
    void OnTimer(UINT_PTR id);
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);
    void OnDestroy();

private:
    void WriteLength(std::uint32_t ms);
    void ReportPress(WPARAM flags);
    void StartDrag();
    VarnisSliderCtrl m_slider;
    CStatic m_numberText;
    CStatic m_lengthText;
    ILGlyphCut* m_cut = nullptr;
    std::uint32_t m_position = 0;
    std::unique_ptr<TImage> m_thumbnail;
    int m_number;
    std::uint32_t m_length = 0;
    int m_kind;
    UINT m_normalBitmap;
    UINT m_selectedBitmap;
    HBRUSH m_brush = nullptr;
    bool m_selected = false;
    bool m_live;
    DWORD m_startTick = 0;
    bool m_missing = false;
    std::u16string m_missingFile;
};

class MovieChapterTray;

// Paints the ghost of a dragged cut and takes recorder capsules.
class MovieChapterTrayDropTarget : public EmbeddedDropTarget {
public:
    MovieChapterTrayDropTarget();
    HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
    HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
    HRESULT DragLeave() override;
    HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
    std::list<std::uint32_t>& GetDroppedCapsules() { return m_capsules; }
    const RECT& GetGhostRect() const { return m_ghost; }

private:
    bool ReadCapsules(IDataObject* data);
    void PaintGhost(POINTL screenPoint);
    RECT m_ghost{};
    UINT m_formats[5];
    bool m_cutOffered = false;
    bool m_capsulesOffered = false;
    std::list<std::uint32_t> m_capsules;
};

class MovieChapterTray : public CScrollView {
    DECLARE_MESSAGE_MAP()
public:
    enum Kind { kCapture = 0, kMovieEdit = 1, kTrashBox = 2 };
    explicit MovieChapterTray(int kind);
    ~MovieChapterTray() override;
    BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                void* context = nullptr) override;
    void OnInitialUpdate() override;
    void OnDraw(CDC*) override { }

    void SetCutList(ILGlyphComposite* list, bool forceRefresh, bool autoScroll);
    // The kept cuts of missing movies, shown after the story board's cuts
    // (they take part in no selection, move or combination).
    void SetMissingCuts(const std::vector<LMissingCut>& cuts);
    std::size_t GetMissingItemCount() const { return m_missingItems.size(); }
    TapewellChapterDialog* GetMissingItem(std::size_t i) const
    {
        return i < m_missingItems.size() ? m_missingItems[i] : nullptr;
    }
    bool AddCapturingItem();
    bool SelectAll(bool refresh);
    bool DeselectAll(bool refresh);
    bool SelectItem(int index, bool refresh);
    bool ToggleItem(int index, bool refresh);
    bool SelectRange(int first, int last, bool refresh);
    void RefreshSelection();
    void SetShiftAnchor(int number) { m_anchor = number; }
    int GetShiftAnchor() const { return m_anchor; }
    MovieChapterTrayDropTarget& GetDropTarget() { return m_dropTarget; }
    int GetKind() const { return m_kind; }
    std::size_t GetItemCount() const { return m_items.size(); }
    TapewellChapterDialog* GetItem(std::size_t i) const { return i < m_items.size() ? m_items[i] : nullptr; }
    const std::vector<MovieEditMoveToButton*>& GetMoveToButtons() const { return m_moveTo; }
    const std::vector<MovieEditCombineButton*>& GetCombineButtons() const { return m_combine; }

protected:
    void PostNcDestroy() override;
    void OnLButtonDown(UINT flags, CPoint point);
    BOOL OnEraseBkgnd(CDC* dc);
    LRESULT OnDropFiles(WPARAM, LPARAM);
    LRESULT OnMouseActivate(WPARAM, LPARAM);
    LRESULT OnItemClicked(WPARAM flags, LPARAM number);
    LRESULT OnCapsulesDropped(WPARAM, LPARAM);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnDestroy();

private:
    ILGlyphCut* CutAt(int index) const;
    int CutCount() const;
    bool SetEvery(bool selected, bool refresh);
    CWnd* Owner() const;
    void PostChangeNotice();
    void RebuildItems(bool force);
    void RebuildButtons();
    bool CreateItem(int index, bool capturing);
    bool CreateMoveToButton(int k);
    bool CreateCombineButton(int k);
    void UpdateScrollSizes();
    void UpdateMovieEditExtent();
    void PlaceMissingItems();
    void Place(CWnd* window, int left, int top, int right, int bottom);

    VarnisScrollBarPainter m_scrollPainter;
    ILGlyphComposite* m_list = nullptr;
    std::vector<TapewellChapterDialog*> m_items;
    std::vector<TapewellChapterDialog*> m_missingItems;
    std::vector<LMissingCut> m_missingCuts;
    std::vector<MovieEditMoveToButton*> m_moveTo;
    std::vector<MovieEditCombineButton*> m_combine;
    RECT m_clientRect{};
    int m_kind;
    int m_itemHeight = 101;
    int m_itemTop = 5;
    int m_anchor = 0;
    bool m_compact = false;
    MovieChapterTrayDropTarget m_dropTarget;
    CToolTip m_toolTip;
    bool m_autoScroll = true;
};

// The modal trash box (template 583).
class MovieTrashboxDialog : public VarnisDialog {
    DECLARE_MESSAGE_MAP()
public:
    MovieTrashboxDialog(ILGlyphComposite* trash, CWnd* parent);
    ~MovieTrashboxDialog() override;
    void UpdateButtons();
    MovieChapterTray* GetTray() const { return m_tray; }

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnSelectAll();
    void OnDeselectAll();
    LRESULT OnChangeState(WPARAM, LPARAM);
    void OnPaint();
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);

private:
    CStatic m_picture;
    RectButton m_selectAll;
    RectButton m_deselectAll;
    RectButton m_ok;
    RectButton m_cancel;
    MovieChapterTray* m_tray = nullptr;
    ILGlyphComposite* m_trash;
    HBRUSH m_brush;
};

} // namespace Varnis
