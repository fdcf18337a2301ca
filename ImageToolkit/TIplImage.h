#pragma once
// Geometric transforms of pictures in place: a TIplImage is a view (header
// and optional region of interest) over a picture's own pixel memory, with
// the origin at the bottom-left, so rows count upward as a bottom-up DIB
// stores them. The transforms read a source view and write a destination
// view, only inside the destination's region of interest; coordinates are
// pixel edges (pixel x covers x to x + 1), so a quadrangle of a picture's own
// corners (0, 0), (width, 0), (width, height), (0, height) is the identity.
// Nothing throws; each transform answers whether it ran.
#include "Gdi/Gdi.h"

class TImage;

enum TIplInterpolation { kIplNearest = 0, kIplLinear = 1, kIplCubic = 2, kIplSuperSample = 3 };

struct IplROI {
    int coi = 0;
    int xOffset = 0;
    int yOffset = 0;
    int width = 0;
    int height = 0;
};

struct IplImage {
    int nChannels = 0;
    int alphaChannel = 0;
    int depth = 8; // bits per channel, unsigned
    char colorModel[4] = {};
    char channelSeq[4] = {};
    int dataOrder = 0; // pixel-interleaved
    int origin = 1; // bottom-left
    int align = 4;
    int width = 0;
    int height = 0;
    IplROI* roi = nullptr;
    int widthStep = 0;
    BYTE* imageData = nullptr;
    BYTE* imageDataOrigin = nullptr;
};

class TIplImage {
public:
    TIplImage() = default;
    explicit TIplImage(TImage& picture);
    TIplImage(const BITMAPINFOHEADER* info, void* pixels);
    ~TIplImage();
    TIplImage(const TIplImage&) = delete;
    TIplImage& operator=(const TIplImage&) = delete;

    // 8, 24 and 32 bits per pixel; false (and no header) for anything else.
    bool Attach(TImage& picture);
    bool Attach(const BITMAPINFOHEADER* info, void* pixels);
    bool SetRoi(const RECT& rect);
    bool SetRoi(int x, int y, int width, int height);
    void Release();
    IplImage* GetHeader() const { return m_header; }
    IplROI* GetRoi() const { return m_roi; }

    // Scale by the two views' sizes: the destination has the wanted size.
    static bool Resize(TIplImage& source, TIplImage& dest, int interpolation);
    static bool Resize(TImage& source, TImage& dest, int interpolation);
    static bool Decimate(TIplImage& source, TIplImage& dest, int interpolation);
    static bool Decimate(TImage& source, TImage& dest, int interpolation);
    // Turned by the angle (degrees, counter-clockwise with y up) about the
    // destination's centre, then moved by the offsets; cubic sampling.
    static bool Rotate(TIplImage& source, TIplImage& dest, double angle, double xOffset, int yOffset);
    static bool Rotate(TImage& source, TImage& dest, double angle, double xOffset, int yOffset);
    // The source rectangle onto a quadrangle of the destination, its corners
    // in the order (left, bottom), (right, bottom), (right, top), (left, top)
    // of the source.
    static bool WarpPerspective(TIplImage& source, TIplImage& dest, const double quad[4][2], int interpolation);
    static bool WarpPerspective(TImage& source, TImage& dest, const double quad[4][2], int interpolation);
    static bool WarpBilinear(TIplImage& source, TIplImage& dest, const double quad[4][2], int interpolation);
    static bool WarpBilinear(TImage& source, TImage& dest, const double quad[4][2], int interpolation);
    // dest = (c[0][0] x + c[0][1] y + c[0][2], c[1][0] x + c[1][1] y + c[1][2]).
    static bool WarpAffine(TIplImage& source, TIplImage& dest, const double coeffs[2][3], int interpolation);
    static bool WarpAffine(TImage& source, TImage& dest, const double coeffs[2][3], int interpolation);

private:
    IplImage* m_header = nullptr;
    IplROI* m_roi = nullptr;
};
