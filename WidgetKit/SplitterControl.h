#pragma once
// A thin static between two panes that the user drags with the left
// button. While dragging an inverted double line on the screen shows where
// the bar would go; on release the bar moves there and its owner (else its
// parent) is sent WM_NOTIFY with code SPN_SIZED and the distance moved, so
// that it can resize the panes with ChangeWidth.
#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"
#include "Mfc/AfxGdi.h"

// WM_NOTIFY code of a finished drag.
#define SPN_SIZED (WM_USER + 1)

struct SPC_NMHDR {
    NMHDR hdr;
    int delta; // end minus start along the bar's axis; positive is right or down
};

class CSplitterControl : public CStatic {
    DECLARE_DYNAMIC(CSplitterControl)
    DECLARE_MESSAGE_MAP()
public:
    enum Orientation { kVertical = 1, kHorizontal = 2 };
    enum Side { kRightEdge = 1, kLeftEdge = 2 };

    CSplitterControl() = default;

    // Vertical (moves left and right) when the rectangle is narrower than
    // high. Until a range is given the bar cannot move.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // In the parent's client coordinates, along the bar's axis.
    void SetRange(int minimum, int maximum);
    // Around `reference`, or around the bar's current centre when negative.
    void SetRelativeRange(int before, int after, int reference = -1);
    // Moves the right (kRightEdge) or left (kLeftEdge, by -delta) edge of a
    // window in its parent's client coordinates.
    static void ChangeWidth(CWnd* window, int delta, DWORD side = kRightEdge);

    int GetOrientation() const { return m_orientation; }
    int GetMinimum() const { return m_minimum; }
    int GetMaximum() const { return m_maximum; }
    bool IsDragging() const { return m_dragging; }

    // Two one-pixel lines at -1 and +1 of the point, over the bar's length,
    // NOT-XOR with a 0xC8C8C8 pen: drawing twice restores the screen.
    virtual void DrawTrackLine(CDC* dc, int x, int y);

protected:
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);

private:
    void drawTrackLineOnScreen();
    int centreAlongAxis(const RECT& rect) const;

    bool m_dragging = false;
    int m_orientation = kHorizontal;
    int m_trackX = 0;
    int m_trackY = 0;
    int m_minimum = -1;
    int m_maximum = -1;
    int m_start = 0;
};
