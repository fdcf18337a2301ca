#pragma once
// Direct pixel operations on pictures: fast stretching, letterboxed fitting,
// eight-level blends, fades, depth change, upright turning by the camera's
// orientation, and two blurs. Rectangles count y from the picture's top.
#include "TImage.h"

class TEffectImage {
public:
    static HRESULT StretchCopy(TImage& dest, const RECT& rect, TImage& source);
    static HRESULT StretchCopy(TImage& dest, int x, int y, int width, int height, TImage& source);
    static HRESULT FitCopy(TImage& dest, const RECT& rect, TImage& source);
    static HRESULT FitCopy(TImage& dest, int x, int y, int width, int height, TImage& source);
    static HRESULT BlendStretch(TImage& dest, const RECT& rect, TImage& source, const RECT& sourceRect, int level);
    static HRESULT BlendStretch(TImage& dest, int x, int y, int width, int height, TImage& source, int sx, int sy,
                                int sw, int sh, int level);
    static HRESULT FadeToBlack(TImage& dest, TImage& source, int level);
    static HRESULT FadeToWhite(TImage& dest, TImage& source, int level);
    static HRESULT ConvertDepth(TImage& picture, int bitCount);
    static HRESULT ApplyOrientation(TImage& picture, int orientation);
    static HRESULT BoxBlur(TImage& picture, int radiusX, int radiusY);
    static HRESULT Smooth(TImage& picture);
};
