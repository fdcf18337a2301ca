#pragma once
// The visitors a canvas sends over its root to redraw the dirty rectangle,
// and the drawers they share, one per drawable glyph kind. Private to the
// library.
#include <memory>

#include "ImageToolkit/TTextEffectPainter.h"
#include "Keelform/ILGlyphVisitor.h"

class TImage;

namespace Varnis {

class Canvas;

int MulDiv(int number, int numerator, int denominator); // rounds halves away from zero
// Turns p about (cx, cy) by the angle (tenths of a degree, counter-clockwise
// on the screen), rounding to the nearest point.
void RotatePoint(POINT& p, int cx, int cy, int angle);
// Corners (left, top), (right, top), (right, bottom), (left, bottom), turned.
void RotatedCorners(const RECT& r, int cx, int cy, int angle, POINT out[4]);

class GlyphEffectTextDrawer {
public:
    explicit GlyphEffectTextDrawer(Canvas& canvas) : m_canvas(canvas) { }
    virtual ~GlyphEffectTextDrawer() = default;
    virtual void ApplyText(ILGlyphEffectText* glyph);
    virtual bool ShouldDraw(ILGlyphEffectText* glyph);
    bool Draw(ILGlyphEffectText* glyph);
    TTextEffectPainter& GetPainter() { return m_painter; }

protected:
    void Configure(ILGlyphEffectText* glyph);
    bool Render();
    Canvas& m_canvas;
    TTextEffectPainter m_painter;
    ILGlyphEffectText* m_glyph = nullptr; // the one being drawn
};

// The editing view: a text not written yet shows its default text.
class ForEditorGlyphEffectTextDrawer : public GlyphEffectTextDrawer {
public:
    using GlyphEffectTextDrawer::GlyphEffectTextDrawer;
    void ApplyText(ILGlyphEffectText* glyph) override;
    bool ShouldDraw(ILGlyphEffectText* glyph) override;
};

class PictureDrawer {
public:
    explicit PictureDrawer(Canvas& canvas) : m_canvas(canvas) { }
    void Draw(ILGlyphPicture* glyph);

private:
    Canvas& m_canvas;
    std::unique_ptr<TImage> m_picture;
};

class StillDrawer {
public:
    explicit StillDrawer(Canvas& canvas) : m_canvas(canvas) { }
    void Draw(ILGlyphStill* glyph);

private:
    Canvas& m_canvas;
    std::unique_ptr<TImage> m_picture;
};

class CutDrawer {
public:
    explicit CutDrawer(Canvas& canvas) : m_canvas(canvas) { }
    void Draw(ILGlyphCut* glyph);

private:
    Canvas& m_canvas;
};

class VideoDrawer {
public:
    explicit VideoDrawer(Canvas& canvas) : m_canvas(canvas) { }
    // Frame n after the chain's remembered thumbnail frame.
    void DrawByFrame(ILGlyphVideo* glyph, int frame);
    // Time (ms) after the chain's remembered thumbnail time.
    void DrawByTime(ILGlyphVideo* glyph, int time);

private:
    // Draws the picture into the glyph's box; the picture stays the caller's.
    void Put(ILGlyphVideo* glyph, TImage* picture);
    Canvas& m_canvas;
};

class DrawGlyphVisitor : public ILGlyphVisitor {
public:
    explicit DrawGlyphVisitor(Canvas& canvas);
    void VisitEffectText(ILGlyphEffectText* glyph) override;
    void VisitPicture(ILGlyphPicture* glyph) override;
    void VisitStill(ILGlyphStill* glyph) override;
    void VisitCut(ILGlyphCut* glyph) override;
    void VisitVideo(ILGlyphVideo* glyph) override;

protected:
    DrawGlyphVisitor(Canvas& canvas, std::unique_ptr<GlyphEffectTextDrawer> texts);
    std::unique_ptr<GlyphEffectTextDrawer> m_texts;
    PictureDrawer m_pictures;
    StillDrawer m_stills;
    CutDrawer m_cuts;
    VideoDrawer m_videos;
};

class SnapShotDrawVisitor : public DrawGlyphVisitor {
public:
    SnapShotDrawVisitor(Canvas& canvas, int time);
    void VisitVideo(ILGlyphVideo* glyph) override;

protected:
    int m_time;
};

class SnapShotByFrameDrawVisitor : public SnapShotDrawVisitor {
public:
    SnapShotByFrameDrawVisitor(Canvas& canvas, int frame);
    void VisitVideo(ILGlyphVideo* glyph) override;

private:
    int m_frame;
};

} // namespace Varnis
