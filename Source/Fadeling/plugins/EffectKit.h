#pragma once
// What our transition plug-ins share: one plug-in object per effect, which
// copies both pictures to 24 bits, lets the effect paint the frame over a
// copy of the first, and hands the frame out in the contract's 32-bit
// bottom-up layout. Effects paint with the image toolkit's blends.
#include "Fadeling/TransitionEffect.h"
#include "ImageToolkit/TImage.h"

namespace EffectKit {

// Paints the frame at time t of a transition of d milliseconds (0 <= t <= d,
// d >= 1) into out, which holds a copy of from; all three are 24-bit
// pictures of one size, and from and to are only read. False: no frame.
using Paint = bool (*)(TImage& out, TImage& from, TImage& to, int t, int d);

// A plug-in object for the effect; Dispose deletes it.
TransitionEffect* MakeEffect(Paint paint);

// Copies the rectangle (x, y from the top) of source to the same place in
// dest; nothing for an empty rectangle.
bool CopyRect(TImage& dest, TImage& source, int x, int y, int w, int h);
// Copies the rectangle of source at (sx, sy) to (dx, dy) of dest.
bool MoveRect(TImage& dest, int dx, int dy, TImage& source, int sx, int sy, int w, int h);
// The share of length that time t of d covers, rounded down.
int Part(int length, int t, int d);

} // namespace EffectKit

// The one export of a plug-in library.
#define EFFECT_KIT_EXPORT extern "C" __attribute__((visibility("default")))
