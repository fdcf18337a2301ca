#pragma once
// The concrete effect text: paints the laid-out text into a picture as
// glyph outline paths, pass by pass: a shade (-1, recording the shade
// outlines), the shade painted and the true outlines recorded (0), edge 1,
// edge 2 (over edge 1), the body, solid or a 33-step gradient inside the
// glyphs (3), and freeing the outlines (4). Texts under 32 pixels are painted
// two or three times larger into a 32-bit picture, smoothed, shrunk and
// alpha-blended onto the target.
#include "TTextEffect.h"

class TImage;

class TTextEffectPainter : public TTextEffect {
public:
    TTextEffectPainter() = default;
    ~TTextEffectPainter() override;

    int GetPassCount() override { return 5; }
    bool BeginPass(int pass) override;
    void EndPass(int pass) override;
    void DrawRun(int pass, int x, int y, TTextRun& run) override;
    void GetEdgeWidth(int size, int which, int* width) override;

    void SetEdge1(int width, COLORREF colour);
    void SetEdge2(int width, COLORREF colour);
    void SetRelativeEdge1(int perMille, COLORREF colour);
    void SetRelativeEdge2(int perMille, COLORREF colour);
    void SetGradient(int mode, COLORREF a, COLORREF b);

    // Paints into the picture, clipped by its DC's clip and the turned box;
    // false when there is nothing to paint.
    bool Render(TImage& target);
    // A rectangle of picture pixels that holds every pixel Render reads or
    // writes with the box as it stands: the turned box's bounds, widened.
    RECT Reach() const;
    // The pixels the last Render read or wrote, a rectangle of the picture
    // within the reach: those around the ink when the text is painted larger
    // and blended, the clip otherwise; empty when it painted nothing. What
    // lies there is all the painting depends on.
    RECT Touched() const { return m_touched; }
    int GetSupersamplingFactor() const { return m_factor; }

private:
    struct Edge {
        HPEN pen = nullptr;
        COLORREF colour = 0;
        int width = 0;
        int relative = 0;
    };
    void SetEdge(Edge& edge, int width, int relative, COLORREF colour);
    void Replay(const TTextRun& run);
    void Record(TTextRun& run, int x, int y);
    void PaintGradient();
    void DeletePassObjects();
    // Smooths, shrinks and blends the supersampled picture around its ink.
    void BlendInk(TImage& target, TImage& big, int left, int top, int w, int h, const RECT& ink);

    Edge m_edges[2];
    int m_gradientMode = 0;
    HRGN m_gradientClip = nullptr;
    COLORREF m_gradientA = 0;
    COLORREF m_gradientB = 0;
    // Pen and brush of passes 0 and 3, and the clip saved around pass 3.
    HPEN m_passPen = nullptr;
    HBRUSH m_passBrush = nullptr;
    HRGN m_savedClip = nullptr;
    bool m_hadClip = false;
    RECT m_touched{};
};
