#pragma once
// The rectangles of the still import screen's layouts, as the view and its
// browse panel both place their controls by them.
#include "Base/WinTypes.h"

namespace Varnis {

// Rectangles of one layout (left, top, right, bottom).
struct StillImportRects {
    RECT view;
    RECT title, browse, edit, step, taskList; // view coordinates
    RECT verticalBar, horizontalBar;
    RECT pathArea, folderList, browseButtons[4]; // 1051, 1052, 1053, 1054
    RECT folderListEdges[3]; // left, bottom, right
    RECT tray, trayFrame; // edit-panel coordinates
    RECT stepControls[7]; // 1031, 1040, 1097, 1096, 1115, 1116, 1117
    RECT stepPaint[3]; // side panel, bottom band, separator line
};

class AbstractStillImportRectBuilder {
public:
    virtual ~AbstractStillImportRectBuilder() = default;
    virtual void GetViewRect(RECT& view) const = 0;
    // Title, browse, edit, step, task-list host.
    virtual void GetViewRects(RECT (&rects)[5]) const = 0;
    // Vertical bar, horizontal bar.
    virtual void GetViewBars(RECT (&bars)[2]) const = 0;
    // Path area, folder list, 1051, 1052, 1053, 1054.
    virtual void GetBrowseRects(RECT (&rects)[6]) const = 0;
    virtual void GetBrowseFrameRects(RECT (&edges)[3]) const = 0;
    virtual void GetTrayRect(RECT& tray) const = 0;
    virtual void GetTrayFrameRect(RECT& frame) const = 0;
    virtual void GetStepRects(RECT (&rects)[7]) const = 0;
    virtual void GetStepPaintRects(RECT (&rects)[3]) const = 0;
};

} // namespace Varnis
