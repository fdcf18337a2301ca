/*
 * Declares a chooser dialog that owns a scrolling list, and a list that owns its picture tiles.
 * Commands such as select all run down as direct calls, and a changed selection is reported back
 * up as a posted message. The caller builds the dialog on a folder, runs it modally and reads the
 * chosen files before the dialog object is destroyed.
 */
#pragma once
// The picture chooser of one folder: a resizable modal dialog with a tile
// per still of the folder (oldest first), select all / none, the count of
// the selected, and an import button that hands the selected files back in
// tile order.
#include <vector>

#include "Mfc/AfxDialog.h"
#include "Mfc/AfxFrame.h"
#include "StillImportTile.h"
#include "User/Controls.h"
#include "Utility/LFile.h"
#include "Utility/LFileList.h"
#include "Utility/LFolder.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/Indicators.h"
#include "WidgetKit/ScrollBarPainter.h"
#include "WidgetKit/TImageFactory.h"
#include "WidgetKit/VarnisDialog.h"

namespace Varnis {

// One picture of the chooser (template 170).
class StillImportFileDialog : public StillImportTile {
    DECLARE_MESSAGE_MAP()
public:
    explicit StillImportFileDialog(const LFile& file);
    BOOL CreateTile(CWnd* list);
    const LFile& GetFile() const { return m_file; }
    const std::u16string& GetToolTipText() const { return m_toolTipText; }
    // Whether the tile holds a picture to draw (after its first paint).
    bool HasPicture() const { return m_picture && m_picture->IsValid(); }
    BOOL PreTranslateMessage(MSG* message) override;

protected:
    BOOL OnInitDialog() override;
    void OnDestroy();
    void OnPaint();
    // Reports the background as erased, because OnPaint fills the whole client area itself;
    // erasing first would only add flicker.
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnLButtonDown(UINT flags, CPoint point);

private:
    void UpdateToolTip();
    CWnd* Dialog() const;

    // A copy, so the tile does not depend on the listing it was made from.
    LFile m_file;
    TImageFactory::Picture m_picture;
    bool m_pictureAsked = false;
    CToolTip m_toolTip;
    std::u16string m_toolTipText;
    HACCEL m_accelerators = nullptr;
};

class StillImportFileList : public StillImportTileList {
    DECLARE_MESSAGE_MAP()
public:
    StillImportFileList();
    ~StillImportFileList() override;
    void OnInitialUpdate() override;

    void SelectAll();
    void DeselectAll();
    void CollectSelected(LFileList& list) const;
    int GetSelectedCount() const;
    int GetCount() const { return static_cast<int>(m_items.size()); }
    // Gives null for an index outside the list, negative ones included. The list keeps ownership
    // of the tile.
    StillImportFileDialog* GetTile(int i) const
    {
        return i >= 0 && i < GetCount() ? m_items[static_cast<std::size_t>(i)] : nullptr;
    }
    void LayOut();

protected:
    void OnSize(UINT kind, int cx, int cy);
    // Activates the list and lets the click through, so the same click also reaches the tile.
    int OnMouseActivate(CWnd*, UINT, UINT) { return MA_ACTIVATE; }
    void OnDestroy();
    LRESULT OnMakeFileList(WPARAM folder, LPARAM);

private:
    void PostUpdateCount();

    // Owned by the list, in picture-date order; a tile's position here is also its place in the
    // grid.
    std::vector<StillImportFileDialog*> m_items;
    VarnisScrollBarPainter m_scrollPainter;
};

class StillImportAllViewDialog final : public VarnisDialog {
    DECLARE_MESSAGE_MAP()
public:
    StillImportAllViewDialog(const LFolder& folder, CWnd* parent);
    ~StillImportAllViewDialog() override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* message) override;
    // Refers to a member, so a caller that needs the files for longer must copy them.
    const LFileList& GetChosenFiles() const { return m_chosen; }
    StillImportFileList& GetFileList() { return *m_list; }

protected:
    void OnSelectAll();
    void OnDeselectAll();
    void OnImport();
    LRESULT OnUpdateCount(WPARAM, LPARAM);
    void OnSize(UINT kind, int cx, int cy);
    void OnGetMinMaxInfo(MINMAXINFO* info);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);

private:
    void LayOut();
    void Enable(int id, bool on);

    RoundButton m_cancel;
    RoundButton m_deselect;
    RoundButton m_select;
    RoundButton m_import;
    StillImportFileList* m_list;
    LFileList m_chosen;
    // Held by reference, and its address is posted to the list, so the caller's folder must
    // outlive the dialog.
    const LFolder& m_folder;
    HBRUSH m_brush;
    HACCEL m_accelerators = nullptr;
};

} // namespace Varnis
