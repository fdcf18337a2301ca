#pragma once
// Skinned progress bars: the control computes the pieces (background,
// segments or bar, border) and a painter draws them. Varnis3StateProgressCtrl
// has three looks (running, stopped, completed) that differ only in the
// filled segment; its bars are horizontal and segmented.
// The controls' numbers before the class layer's fallback spellings of them.
#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"
#include "Mfc/AfxGdi.h"

class AbstractProgressPainter {
public:
    virtual ~AbstractProgressPainter() = default;
    // Every piece draws nothing unless a look overrides it.
    virtual void DrawBackground(CDC* dc, const RECT& rect);
    virtual void DrawFilledVerticalSegment(CDC* dc, const RECT& rect);
    virtual void DrawEmptyVerticalSegment(CDC* dc, const RECT& rect);
    virtual void DrawVerticalBar(CDC* dc, const RECT& rect);
    virtual void DrawFilledHorizontalSegment(CDC* dc, const RECT& rect);
    virtual void DrawEmptyHorizontalSegment(CDC* dc, const RECT& rect);
    virtual void DrawHorizontalBar(CDC* dc, const RECT& rect);
    virtual void DrawBorder(CDC* dc, const RECT& rect);
};

class VarnisProgressPainter : public AbstractProgressPainter {
public:
    VarnisProgressPainter(UINT leftCap, UINT rightCap, UINT emptySegment, UINT filledSegment);
    void DrawBackground(CDC* dc, const RECT& rect) override;
    void DrawFilledHorizontalSegment(CDC* dc, const RECT& rect) override;
    void DrawEmptyHorizontalSegment(CDC* dc, const RECT& rect) override;
    // The face colour over the whole window, the caps one pixel wide on
    // rows 1 to 10 at the left and right edges.
    void DrawBorder(CDC* dc, const RECT& rect) override;

private:
    CBitmap* m_leftCap;
    CBitmap* m_rightCap;
    CBitmap* m_empty;
    CBitmap* m_filled;
};

class AbstractProgressCtrl : public CProgressCtrl {
public:
    // The insets: left and right margin and the gap before each segment;
    // top and bottom margin.
    AbstractProgressCtrl(int horizontalInset, int verticalInset);
    void SetPainter(AbstractProgressPainter* painter) { m_painter = painter; }

    // The pieces of the client area for its size, style, range and position,
    // drawn into dc (exposed for the tests of the geometry).
    void DrawBar(CDC* dc, const RECT& client);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnPaint();
    void OnNcPaint();

    int m_horizontalInset;
    int m_verticalInset;
    AbstractProgressPainter* m_painter = nullptr;
};

class Varnis3StateProgressCtrl : public AbstractProgressCtrl {
public:
    enum State { kRunning = 0, kStopped = 1, kCompleted = 2 };
    Varnis3StateProgressCtrl();
    // Each switches the look once and puts the position back to 0; no call
    // returns to running.
    void SetStoppedState();
    void SetCompletedState();
    // The next look (running, stopped, completed; the completed look stays
    // on later steps), position 0.
    void StepState();
    // Back to the running look, position 0; nothing when already there.
    void ResetState();
    int GetState() const { return m_state; }

private:
    VarnisProgressPainter m_running, m_stopped, m_completed;
    int m_state = kRunning;
};
