#pragma once
// The menu canvas: a back-buffer picture into which a glyph tree of the DVD
// structure model (a menu, a story board or a still list) is drawn. Glyph
// coordinates are DVD units (a 720 x 480 or 720 x 576 page), converted to
// back-buffer pixels by the canvas's scale. Invalidated areas gather into
// one dirty rectangle; each draw redraws it and empties it.
//
// Not locked: one owner thread. The observer (GetObserver) redraws on the
// threads of the packages it is registered with, so an owner that registers
// it must not draw or paint meanwhile.
#include "Base/WinTypes.h"
#include "Gdi/Gdi.h"
#include "PictorinExport.h"

class TImage;
class SKObserver;

namespace Varnis {

class ILGlyph;
class ILGlyphComposite;
class LFile;
class LString;

class PICTORIN_API ILCanvas {
public:
    // Sizes from 1 to 100,000; a pixel size of -1 is the DVD size times the
    // scale (other values size only the back buffer). bitsPerPixel of the
    // back buffer. False when a size is out of range or no picture can be
    // made (the canvas keeps its sizes then).
    virtual bool Create(int dvdWidth, int dvdHeight, float scaleX, float scaleY, int pixelWidth, int pixelHeight,
                        int bitsPerPixel) = 0;
    virtual SKObserver* GetObserver() = 0;
    virtual void Release() = 0;
    virtual TImage* GetImage() = 0;
    // A rectangle in DVD units, or null for everything.
    virtual void Invalidate(const RECT* rect) = 0;
    virtual void Paint(HDC dc) = 0;
    virtual void SetRootGlyph(ILGlyphComposite* root) = 0; // not owned
    virtual ILGlyph* GetRootGlyph() = 0;
    // The three draws redraw the dirty rectangle: the editing view (empty
    // texts show their default text), a snapshot at a time in milliseconds,
    // and a snapshot at a frame number (motion menus). 0 when nothing was
    // dirty.
    virtual int Draw() = 0;
    virtual bool GetNextDirtyRect(RECT* rect) = 0;
    virtual int DrawSnapShot(int time) = 0;
    virtual int DrawSnapShotByFrame(int frame) = 0;
    // Stride x height bytes of back-buffer pixels, bottom row first.
    virtual void CopyBits(void* destination) = 0;
    // Writes the back buffer as a BMP file; a new LFile the caller owns, or
    // null.
    virtual LFile* SaveImage(const LString& path) = 0;

protected:
    ILCanvas();
    ILCanvas(const ILCanvas&);
    ILCanvas& operator=(const ILCanvas&);
    virtual ~ILCanvas();
};

// A new canvas (1 x 1 pixels until Create), or null when memory is short.
PICTORIN_API ILCanvas* CreateCanvas();

} // namespace Varnis
