#pragma once
// Where everything of the start screen goes, in the two layouts: the
// normal one (1018 x 610) and the compact one (794 x 451). Each rectangle is
// in pixels of the window it is given to.
#include "Base/WinTypes.h"

namespace Varnis {

struct StartPanelRects {
    RECT title, themeDialog, contentDialog, stepDialog, taskListHost;
};
struct StartThemeControlRects {
    RECT titleLabel, titleBox, preview, categoryLabel, categoryBox, samples, muteBox;
};
struct StartThemeFrameRects {
    RECT preview, samples;
};
struct StartContentControlRects {
    RECT heading, movieBox, high, normal, longTime, stillBox, album, slideShow, both;
};
struct StartContentFrameRects {
    RECT moviePicture, stillPicture, movieFrame, stillFrame;
};
struct StartStepControlRects {
    RECT next, dvdIndicator, hddIndicator, label1115, label1116, usageText;
};
struct StartStepFrameRects {
    RECT leftStrip, bottomStrip, line;
};

class AbstractStartRectBuilder {
public:
    virtual ~AbstractStartRectBuilder() = default;
    virtual void GetViewRect(RECT& rect) const = 0;
    virtual void GetPanelRects(StartPanelRects& rects) const = 0;
    // The bar behind the right column; answers its bottom.
    virtual int GetSeparatorRect(RECT& rect) const = 0;
    virtual void GetThemeDialogControlRects(StartThemeControlRects& rects) const = 0;
    virtual void GetThemeDialogFrameRects(StartThemeFrameRects& rects) const = 0;
    virtual void GetContentDialogControlRects(StartContentControlRects& rects) const = 0;
    virtual void GetContentDialogFrameRects(StartContentFrameRects& rects) const = 0;
    virtual void GetStepDialogControlRects(StartStepControlRects& rects) const = 0;
    virtual void GetStepDialogFrameRects(StartStepFrameRects& rects) const = 0;
    virtual void Unused() const { }
};

struct StartLayout;

// A builder that hands out the rows of one layout's table.
class StartTableRectBuilder : public AbstractStartRectBuilder {
public:
    void GetViewRect(RECT& rect) const override;
    void GetPanelRects(StartPanelRects& rects) const override;
    int GetSeparatorRect(RECT& rect) const override;
    void GetThemeDialogControlRects(StartThemeControlRects& rects) const override;
    void GetThemeDialogFrameRects(StartThemeFrameRects& rects) const override;
    void GetContentDialogControlRects(StartContentControlRects& rects) const override;
    void GetContentDialogFrameRects(StartContentFrameRects& rects) const override;
    void GetStepDialogControlRects(StartStepControlRects& rects) const override;
    void GetStepDialogFrameRects(StartStepFrameRects& rects) const override;

protected:
    explicit StartTableRectBuilder(const StartLayout& layout) : m_layout(layout) { }

private:
    const StartLayout& m_layout;
};

class StartNormalRectBuilder final : public StartTableRectBuilder {
public:
    StartNormalRectBuilder();
};

class StartC1RectBuilder final : public StartTableRectBuilder {
public:
    StartC1RectBuilder();
};

} // namespace Varnis
