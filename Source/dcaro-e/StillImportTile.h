#pragma once
// What the folder tiles of the browse panel and the picture tiles of the
// chooser share: a dialog child with a selected flag that repaints only
// when the flag changes, and keys that do not close it; and what their
// lists share: a scrolled surface of one colour whose tiles go, last
// first, with the list.
#include <vector>

#include "Mfc/AfxDialog.h"
#include "Mfc/AfxFrame.h"
#include "Mfc/AfxGdi.h"

namespace Varnis {

class StillImportTile : public CDialog {
public:
    explicit StillImportTile(UINT templateId) : CDialog(templateId, nullptr) { }
    bool IsSelected() const { return m_selected; }
    void Select() { SetSelected(true); }
    void Deselect() { SetSelected(false); }

protected:
    void OnOK() override { }
    void OnCancel() override { }
    void SetSelected(bool selected)
    {
        if (m_selected == selected) return;
        m_selected = selected;
        if (m_hWnd) Invalidate(FALSE);
    }

    bool m_selected = false;
};

class StillImportTileList : public CScrollView {
    DECLARE_MESSAGE_MAP()
public:
    explicit StillImportTileList(COLORREF background) : m_background(background) { }
    void OnDraw(CDC* dc) override;

protected:
    // The panels and the dialog own their list.
    void PostNcDestroy() override { }
    BOOL OnEraseBkgnd(CDC* dc);

    template <class Tile>
    static void DestroyTiles(std::vector<Tile*>& tiles)
    {
        while (!tiles.empty()) {
            Tile* tile = tiles.back();
            tiles.pop_back();
            if (tile->m_hWnd) tile->DestroyWindow();
            delete tile;
        }
    }

private:
    COLORREF m_background;
};

} // namespace Varnis
