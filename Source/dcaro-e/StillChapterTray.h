#pragma once
// The grid of still thumbnails of the two still screens (kind 0 still
// import, kind 1 still edit), its item windows and the drop target that
// takes stills dragged inside the tray.
//
// A dragged still travels as "CF_VARNIS_STILL" holding a random token of
// this process, never an address: the tray accepts the drag only when the
// token is the one of the drag in progress, and the ghost picture comes
// from the process-local drag state.
#include <string>
#include <vector>

#include "Mfc/AfxDialog.h"
#include "Mfc/AfxFrame.h"
#include "MovieChapterTray.h"
#include "StillEditRules.h"
#include "WidgetKit/Indicators.h"
#include "WidgetKit/ScrollBarPainter.h"

class TImage;

namespace Varnis {

class ILGlyphStill;
class ILGlyphStillList;

// The drag of a still item.
LocalDrag& StillDrag();

// Refuses every drop over an item window.
class RefusingDropTarget final : public EmbeddedDropTarget {
public:
    HRESULT DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override;
    HRESULT DragOver(DWORD, POINTL, DWORD* effect) override;
    HRESULT DragLeave() override { return S_OK; }
    HRESULT Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override;
};

// One still of the tray (template 218): a passive picture in the import
// screen, a selectable and draggable one in the edit screen.
class StillImportChapterDialog : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit StillImportChapterDialog(bool interactive, CWnd* parent = nullptr);
    ~StillImportChapterDialog() override;
    BOOL CreateItem(CWnd* tray);
    void SetStill(ILGlyphStill* still);
    ILGlyphStill* GetStill() const { return m_still; }
    void SetSelected(bool selected);
    bool IsSelected() const;
    void ToggleSelected();
    void UpdateToolTip();
    // The tool tip's text ("" until the still has a date).
    const std::u16string& GetToolTipText() const { return m_toolTipText; }
    bool IsInteractive() const { return m_interactive; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override { }
    void OnCancel() override { }
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnDestroy();

private:
    // Item, tray, panel, view.
    CWnd* View() const;
    int IndexInList() const;
    void SendSelect(WPARAM code);
    void StartDrag();

    ILGlyphStill* m_still = nullptr;
    bool m_interactive;
    POINT m_picturePosition;
    CToolTip m_toolTip;
    std::u16string m_toolTipText;
    RefusingDropTarget m_dropTarget;
    bool m_dragArmed = false;
    POINT m_press{};
};

class StillChapterTray;

// Paints the ghost of a still dragged inside the tray and hands the drop
// point to the tray.
class StillChapterTrayDropTarget final : public EmbeddedDropTarget {
public:
    HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
    HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
    HRESULT DragLeave() override;
    HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
    const RECT& GetGhostRect() const { return m_ghost; }

private:
    void PaintGhost(const RECT& rect);
    RECT GhostAt(POINTL screenPoint) const;
    RECT m_ghost{};
    bool m_offered = false;
};

class StillChapterTray : public CScrollView {
    DECLARE_MESSAGE_MAP()
public:
    enum Kind { kStillImport = 0, kStillEdit = 1 };
    explicit StillChapterTray(int kind);
    ~StillChapterTray() override;
    void OnInitialUpdate() override;
    void OnDraw(CDC*) override { }

    void SetStillList(ILGlyphStillList* list);
    void SelectAll(bool select);
    void OnItemClicked(unsigned flags, int index);
    int GetSelectedCount() const;
    void RefreshToolTips();
    void SetItemSelected(int index, bool select);
    void SelectRange(bool select, int first, int end);
    void ToggleItem(int index);
    void SetAnchor(int index) { m_anchor = index; }
    int GetAnchor() const { return m_anchor; }
    int HitTestInsertPosition(POINT clientPoint) const;

    int GetKind() const { return m_kind; }
    const StillEdit::TrayGeometry& GetGeometry() const { return m_geometry; }
    std::size_t GetItemCount() const { return m_items.size(); }
    StillImportChapterDialog* GetItem(std::size_t i) const { return i < m_items.size() ? m_items[i] : nullptr; }
    StillChapterTrayDropTarget& GetDropTarget() { return m_dropTarget; }
    BOOL PreTranslateMessage(MSG* message) override;

protected:
    void PostNcDestroy() override;
    void OnLButtonDown(UINT flags, CPoint point);
    BOOL OnEraseBkgnd(CDC* dc);
    LRESULT OnDropFiles(WPARAM, LPARAM);
    LRESULT OnTrayDrop(WPARAM, LPARAM);
    void OnDestroy();

private:
    CWnd* Owner() const;
    void DestroyItems();

    VarnisScrollBarPainter m_scrollPainter;
    ILGlyphStillList* m_list = nullptr;
    int m_kind;
    StillEdit::TrayGeometry m_geometry;
    std::vector<StillImportChapterDialog*> m_items;
    int m_anchor = -1;
    StillChapterTrayDropTarget m_dropTarget;
};

} // namespace Varnis
