#pragma once
// Every position of the DVD menu screen, for the normal and the compact
// ("C1") layout. Rectangles are left, top, right, bottom in the parent's
// client coordinates.
#include "Base/WinTypes.h"
#include "BurnellRectBuilder.h"

namespace Varnis {

// The edit dialog takes its menu panel and page bar as a MenuPanelRectSource.
class AbstractDvdMenuRectBuilder : public MenuPanelRectSource {
public:
    // Indices into the arrays the builders fill.
    enum Panel { kTitleText, kEditDialog, kStepDialog, kTaskList, kPanelCount };
    enum StepControl { kWriterButton, kDiscIndicator, kDiskIndicator, kFreeSpaceText, kStatic1115, kStatic1116,
                       kStepControlCount };
    enum StepFrame { kLeftEdge, kBottomEdge, kLine, kStepFrameCount };
    // The edit dialog's controls, in the order they are moved (page text and
    // menu window last).
    enum EditControl { kTitleGroup, kMovieGroup, kStill1Group, kStill2Group, kStill3Group, kTheme, kMusic,
                       kTextProperties, kSlideShow, kSuperChapters, kPreview, kWrite, kPreviousPage, kNextPage,
                       kPageText, kMenuWindow, kEditControlCount };
    enum MenuPanel { kMenuPanel, kPageBar, kMenuPanelCount };

    ~AbstractDvdMenuRectBuilder() override = default;
    virtual void GetViewRect(RECT& view) const = 0;
    virtual void GetPanelRects(RECT (&rects)[kPanelCount]) const = 0;
    virtual void GetSeparatorRect(RECT& separator) const = 0;
    virtual void GetStepDialogControlRects(RECT (&rects)[kStepControlCount]) const = 0;
    virtual void GetStepDialogFrameRects(RECT (&rects)[kStepFrameCount]) const = 0;
    virtual void GetEditDialogRects(RECT (&rects)[kEditControlCount]) const = 0;
};

// The control ids of the edit dialog in EditControl order.
extern const UINT kDvdMenuEditControlIds[AbstractDvdMenuRectBuilder::kEditControlCount];
// The control ids of the step dialog in StepControl order.
extern const UINT kDvdMenuStepControlIds[AbstractDvdMenuRectBuilder::kStepControlCount];

struct DvdMenuLayoutTable;

// A builder over one layout's table of rectangles.
class DvdMenuTableRectBuilder : public AbstractDvdMenuRectBuilder {
public:
    void GetViewRect(RECT& view) const override;
    void GetPanelRects(RECT (&rects)[kPanelCount]) const override;
    void GetSeparatorRect(RECT& separator) const override;
    void GetStepDialogControlRects(RECT (&rects)[kStepControlCount]) const override;
    void GetStepDialogFrameRects(RECT (&rects)[kStepFrameCount]) const override;
    void GetEditDialogRects(RECT (&rects)[kEditControlCount]) const override;
    // [0] the menu panel, [1] the page bar; the bar's bottom.
    int GetMenuPanelRects(RECT rects[2]) const override;

protected:
    explicit DvdMenuTableRectBuilder(const DvdMenuLayoutTable& table) : m_table(table) { }

private:
    const DvdMenuLayoutTable& m_table;
};

class DvdMenuNormalRectBuilder final : public DvdMenuTableRectBuilder {
public:
    DvdMenuNormalRectBuilder();
};

class DvdMenuC1RectBuilder final : public DvdMenuTableRectBuilder {
public:
    DvdMenuC1RectBuilder();
};

} // namespace Varnis
