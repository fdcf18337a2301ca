#pragma once
// A tree whose item labels the program paints itself in its own font and
// selection colours, over large (32 x 32) pictures drawn by the control.
// CVarnisCustomTreeCtrl is the network-import dialog's tree of servers and
// containers.
#include <memory>
#include <vector>

#include "WidgetKit/CustomHeader.h"
#include "WidgetKit/ScrollBarPainter.h"

class CCustomTreeCtrl : public CTreeCtrl {
    DECLARE_MESSAGE_MAP()
public:
    CCustomTreeCtrl();
    ~CCustomTreeCtrl() override;

    void AddBitmap(UINT id);
    void SetFont(const char16_t* face, int size);
    void SetSelectedTextColor(COLORREF colour) { m_selectedText = colour; }
    void SetSelectedBkColor(COLORREF colour) { m_selectedBackground = colour; }
    // Whether one of the visible items (the visible count + 1 from the
    // first) is the drop target.
    bool IsDropTargetVisible() const;

protected:
    void OnPaint();

    std::vector<std::unique_ptr<CBitmap>> m_bitmaps;
    std::unique_ptr<CImageList> m_images;
    CFont m_font;
    COLORREF m_selectedText = 0xFFFFFF;
    COLORREF m_selectedBackground = 0xC56A31;
};

class CVarnisCustomTreeCtrl : public CCustomTreeCtrl {
    DECLARE_MESSAGE_MAP()
public:
    bool Initialize();

protected:
    void OnSize(UINT type, int cx, int cy);

    VarnisScrollBarPainter m_scrollBars;
    BYTE m_scrollBarsInstalled = 0;
};
