#pragma once
// A small child window that lets the user pick a colour: a drop-down list
// of seven palettes over a grid of 64 cells, with a white and a black cell
// beside it. Pointing at a cell hooks its corners, pressing frames it, and
// each release after a press on a cell sends the cell's colour to the owner
// with the registered message "WM_COLORWND_FINALANSWER" (wParam 0, lParam
// the COLORREF), synchronously. The frame and the hooks are drawn straight
// on the window and are gone after a repaint.
#include <vector>

#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"
#include "Mfc/AfxGdi.h"
#include "WidgetKit/VarnisComboBox.h"

class MColorWndLite : public CWnd {
    DECLARE_DYNAMIC(MColorWndLite)
    DECLARE_MESSAGE_MAP()
public:
    struct Cell {
        RECT rect;
        COLORREF colour;
    };
    static constexpr int kPaletteCount = 7;
    static constexpr int kGridCells = 64;
    static constexpr UINT kComboId = 1055;
    static constexpr UINT_PTR kHoverTimer = 1;

    explicit MColorWndLite(CWnd* owner = nullptr);
    ~MColorWndLite() override;

    // The drop-down list's font (not owned); before Create.
    void SetComboFont(CFont* font) { m_comboFont = font; }
    BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    // 0, or E_FAIL (nothing changed) outside 0 to 6.
    HRESULT SetPalette(int index);

    int GetPalette() const { return m_palette; }
    int GetSelectedCell() const { return m_selected; }
    int GetHoveredCell() const { return m_hovered; }
    COLORREF GetChosenColour() const { return m_chosen; }
    const std::vector<Cell>& GetCells() const { return m_cells; }
    // The cell under a client point, in list order; -1 for none.
    int HitTest(POINT point) const;
    VarnisComboBox& GetComboBox() { return m_combo; }

    // The message the answer is sent with.
    static UINT FinalAnswerMessage();
    // The colours of one palette, row by row (COLORREF).
    static const COLORREF* PaletteColours(int index);

protected:
    int OnCreate(CREATESTRUCTW* cs);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return FALSE; }
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnTimer(UINT_PTR id);
    BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
    void OnPaletteChange();

private:
    void drawFrame(const RECT& grown, COLORREF colour);
    void drawHooks(const RECT& grown, COLORREF colour);
    void removeHooks(int cell);
    static RECT grown(const RECT& rect, int by);

    VarnisComboBox m_combo;
    CFont* m_comboFont = nullptr;
    CWnd* m_owner;
    COLORREF m_chosen = 0;
    COLORREF m_background = RGB(235, 235, 235);
    int m_palette = 0;
    int m_selected = -1;
    int m_hovered = -1;
    RECT m_selectionFrame{-5, -5, -5, -5};
    bool m_pressing = false;
    UINT_PTR m_timer = 0;
    bool m_overCell = false;
    HCURSOR m_cellCursor = nullptr;
    std::vector<Cell> m_cells;
};
