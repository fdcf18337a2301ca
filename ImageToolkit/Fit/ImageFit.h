#pragma once
// Fitting a picture into a box of fixed size on black, and resampling a
// picture into a prepared target of another size: exact halves and thirds
// by block means, reductions by area on a common grid, enlargements by
// four-point (cubic Lagrange) interpolation in 16.16 fixed point.
#include "ImageToolkit/TImage.h"

HRESULT FitImageToBox(TImage& box, TImage& picture);
HRESULT ResampleImage(TImage& target, TImage& source);
HRESULT StretchImage(TImage& target, TImage& source);

// Workers. Each relies on the size relation under which ResampleImage24
// chose it. ResampleImage24 reports false when it could not make its
// intermediate picture; the target is then unchanged. The workers walk the
// source in its storage order and write a target stored the other way up
// (top-down against bottom-up) from its far end, so pictures stay upright.
bool ResampleImage24(TImage& source, TImage& target);
void ReduceImage24By3(TImage& source, TImage& target);
void ReduceWidth24(TImage& source, TImage& target);
void EnlargeWidth24(TImage& source, TImage& target);
void HalveHeight24(TImage& source, TImage& target);
void ReduceHeight24(TImage& source, TImage& target);
void EnlargeHeight24(TImage& source, TImage& target);
int GreatestCommonDivisor(int a, int b);

// One output position of an enlargement: the source index and the four
// weights (65536 is 1.0). Exposed for tests.
struct EnlargeTap {
    int index;
    double fraction;
    int weights[4];
};
EnlargeTap ComputeEnlargeTap(int position, int sourceLength, int targetLength);
