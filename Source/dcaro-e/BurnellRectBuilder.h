#pragma once
// Where the DVD-writer screen's windows and controls stand, in the normal
// (1024 x 768) and the compact (800 x 600) layout.
#include "Base/WinTypes.h"

namespace Varnis {

// The menu preview's frame and the page bar under it; the edit dialogs of
// both last screens paint these (their builders answer them).
class MenuPanelRectSource {
public:
    virtual ~MenuPanelRectSource() = default;
    // [0] the preview frame, [1] the page bar; returns the bar's bottom.
    virtual int GetMenuPanelRects(RECT rects[2]) const = 0;
};

struct BurnellPanelRects {
    RECT title, editDialog, stepDialog, taskListHost;
};
struct BurnellStepControlRects {
    RECT roundButton, dvdIndicator, hddIndicator, static1115, static1116, usageText;
};
struct BurnellStepFrameRects {
    RECT leftStrip, bottomStrip, line;
};
struct BurnellEditControlRects {
    RECT groups[5]; // 1098, 1099, 1101, 1102, 1103
    RECT preview, write, previous, pageText, next, menuWindow;
};

class AbstractBurnellRectBuilder : public MenuPanelRectSource {
public:
    virtual void GetViewRect(RECT& rect) const = 0;
    virtual void GetPanelRects(BurnellPanelRects& rects) const = 0;
    // Returns the strip's bottom.
    virtual int GetSeparatorRect(RECT& rect) const = 0;
    virtual void GetStepDialogControlRects(BurnellStepControlRects& rects) const = 0;
    virtual void GetStepDialogFrameRects(BurnellStepFrameRects& rects) const = 0;
    virtual void GetEditDialogRects(BurnellEditControlRects& rects) const = 0;
};

// One builder's numbers.
struct BurnellLayout {
    RECT view;
    BurnellPanelRects panels;
    RECT separator;
    BurnellStepControlRects stepControls;
    BurnellStepFrameRects stepFrames;
    int groupLeft, groupWidth, groupHeight, groupTop; // group buttons, 7 apart
    RECT preview, write, previous, pageText, next, menuWindow;
    RECT menuFrame, pageBar;
};

class TableBurnellRectBuilder : public AbstractBurnellRectBuilder {
public:
    explicit TableBurnellRectBuilder(const BurnellLayout& layout) : m_layout(layout) { }
    void GetViewRect(RECT& rect) const override { rect = m_layout.view; }
    void GetPanelRects(BurnellPanelRects& rects) const override { rects = m_layout.panels; }
    int GetSeparatorRect(RECT& rect) const override;
    void GetStepDialogControlRects(BurnellStepControlRects& rects) const override { rects = m_layout.stepControls; }
    void GetStepDialogFrameRects(BurnellStepFrameRects& rects) const override { rects = m_layout.stepFrames; }
    void GetEditDialogRects(BurnellEditControlRects& rects) const override;
    int GetMenuPanelRects(RECT rects[2]) const override;

private:
    const BurnellLayout& m_layout;
};

class BurnellNormalRectBuilder final : public TableBurnellRectBuilder {
public:
    BurnellNormalRectBuilder();
};

class BurnellC1RectBuilder final : public TableBurnellRectBuilder {
public:
    BurnellC1RectBuilder();
};

} // namespace Varnis
