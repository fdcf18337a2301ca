#pragma once
// The browse panel of the still import screen: the path area (a folder, or
// the memory-card mode), the folder list of tiles (the folder and each
// immediate sub-folder holding stills, with a name, a count and up to four
// thumbnails), and the buttons that choose a folder, scan the memory cards,
// open the picture chooser and import a whole folder. The folder last
// chosen is kept in the settings store.
#include <memory>
#include <vector>

#include "Mfc/AfxDialog.h"
#include "Mfc/AfxGdi.h"
#include "StillImportTile.h"
#include "Mfc/AfxFrame.h"
#include "User/Controls.h"
#include "Utility/LFolder.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/Indicators.h"
#include "WidgetKit/ScrollBarPainter.h"
#include "WidgetKit/TImageFactory.h"

namespace Varnis {

class AbstractStillImportRectBuilder;

class StillImportPathArea : public CStatic {
    DECLARE_MESSAGE_MAP()
public:
    StillImportPathArea();
    // The text, with the folder icon (true) or the memory-card icon.
    void SetPath(const CString& text, bool folder);
    bool ShowsFolder() const { return m_folder; }

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }

private:
    bool m_folder = true;
};

// One tile of the folder list (template 163).
class StillImportFolderDialog : public StillImportTile {
    DECLARE_MESSAGE_MAP()
public:
    StillImportFolderDialog(const LFolder& folder, int index, bool compact);
    BOOL CreateTile(CWnd* list);
    const LFolder& GetFolder() const { return m_folder; }
    int GetIndex() const { return m_index; }
    int GetPictureCount() const { return m_count; }
    // The paths whose pictures are held for the thumbnails, in cell order
    // (loaded at the first paint; the tests read them).
    const std::vector<LString>& GetThumbnailPaths() const { return m_thumbnailPaths; }

protected:
    BOOL OnInitDialog() override;
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);

private:
    void LoadThumbnails();

    LFolder m_folder;
    TImageFactory::Picture m_pictures[4];
    std::vector<LString> m_thumbnailPaths;
    int m_count = 0;
    int m_index;
    bool m_compact;
};

class StillImportFolderList : public StillImportTileList {
    DECLARE_MESSAGE_MAP()
public:
    StillImportFolderList();
    ~StillImportFolderList() override;
    void OnInitialUpdate() override;

    void AddFolder(const CString& path, bool replace);
    void Clear();
    // The folder of the first selected tile, or null.
    const LFolder* GetSelectedFolder() const;
    std::size_t GetTileCount() const { return m_items.size(); }
    StillImportFolderDialog* GetTile(std::size_t i) const { return i < m_items.size() ? m_items[i] : nullptr; }

protected:
    LRESULT OnFolderSelect(WPARAM index, LPARAM);
    void OnDestroy();

private:
    std::vector<StillImportFolderDialog*> m_items;
    VarnisScrollBarPainter m_scrollPainter;
    bool m_compact;
};

// The browse panel (template 149).
class StillImportBrowseDialog : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit StillImportBrowseDialog(CWnd* parent);
    ~StillImportBrowseDialog() override;
    void SetRectBuilder(const AbstractStillImportRectBuilder* builder) { m_builder = builder; }
    // Activation re-reads the folder shown, or rescans the memory cards.
    void Activate(bool active);
    // Moves the controls and makes the folder list (initialise visitor).
    void Initialize(const AbstractStillImportRectBuilder& builder);
    StillImportPathArea& GetPathArea() { return m_pathArea; }
    StillImportFolderList& GetFolderList() { return *m_folderList; }
    CToolTip& GetToolTip() { return m_toolTip; }

    void ChooseFolder(); // 1051
    void ScanMemoryCards(); // 1052
    void ShowChooser(); // 1053
    void ImportAll(); // 1054

protected:
    BOOL OnInitDialog() override;
    void OnOK() override { }
    void OnCancel() override { }
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    LRESULT OnSetFolder(WPARAM any, LPARAM);
    LRESULT OnShowChooser(WPARAM, LPARAM);
    void PostToView(LFileList* files);

private:
    StillImportPathArea m_pathArea;
    DefaultButton m_importAll;
    RectButton m_browse;
    RectButton m_memoryCards;
    RoundButton m_allView;
    StillImportFolderList* m_folderList;
    const AbstractStillImportRectBuilder* m_builder = nullptr;
    CToolTip m_toolTip;
};

} // namespace Varnis
