// Plug-in "ptSparkle.dll": four wipes, two pushes, box in and box out, a
// circle and a dissolve. The second picture covers the first by rectangles
// copied with the image toolkit's blend at its full level.
#include "EffectKit.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

using EffectKit::CopyRect;
using EffectKit::MoveRect;
using EffectKit::Part;

int Rows(const TImage& p)
{
    return p.GetHeight() < 0 ? -p.GetHeight() : p.GetHeight();
}

bool WipeFromLeft(TImage& out, TImage&, TImage& to, int t, int d)
{
    return CopyRect(out, to, 0, 0, Part(out.GetWidth(), t, d), Rows(out));
}

bool WipeFromRight(TImage& out, TImage&, TImage& to, int t, int d)
{
    const int w = Part(out.GetWidth(), t, d);
    return CopyRect(out, to, out.GetWidth() - w, 0, w, Rows(out));
}

bool WipeFromTop(TImage& out, TImage&, TImage& to, int t, int d)
{
    return CopyRect(out, to, 0, 0, out.GetWidth(), Part(Rows(out), t, d));
}

bool WipeFromBottom(TImage& out, TImage&, TImage& to, int t, int d)
{
    const int h = Part(Rows(out), t, d);
    return CopyRect(out, to, 0, Rows(out) - h, out.GetWidth(), h);
}

// The second picture pushes the first out to the left.
bool PushLeft(TImage& out, TImage& from, TImage& to, int t, int d)
{
    const int W = out.GetWidth(), H = Rows(out);
    const int o = Part(W, t, d);
    return MoveRect(out, 0, 0, from, o, 0, W - o, H) && MoveRect(out, W - o, 0, to, 0, 0, o, H);
}

// The second picture pushes the first out at the top.
bool PushUp(TImage& out, TImage& from, TImage& to, int t, int d)
{
    const int W = out.GetWidth(), H = Rows(out);
    const int o = Part(H, t, d);
    return MoveRect(out, 0, 0, from, 0, o, W, H - o) && MoveRect(out, 0, H - o, to, 0, 0, W, o);
}

// The first picture shrinks to nothing in a centred box.
bool BoxIn(TImage& out, TImage& from, TImage& to, int t, int d)
{
    const int W = out.GetWidth(), H = Rows(out);
    const int w = W - Part(W, t, d), h = H - Part(H, t, d);
    return CopyRect(out, to, 0, 0, W, H) && CopyRect(out, from, (W - w) / 2, (H - h) / 2, w, h);
}

// The second picture grows from the centre in a box.
bool BoxOut(TImage& out, TImage&, TImage& to, int t, int d)
{
    const int W = out.GetWidth(), H = Rows(out);
    const int w = Part(W, t, d), h = Part(H, t, d);
    return CopyRect(out, to, (W - w) / 2, (H - h) / 2, w, h);
}

// The second picture grows from the centre in a circle that reaches the
// corners at the end.
bool Circle(TImage& out, TImage&, TImage& to, int t, int d)
{
    const int W = out.GetWidth(), H = Rows(out);
    const double cx = W / 2.0, cy = H / 2.0;
    const double r = std::sqrt(cx * cx + cy * cy) * t / d;
    for (int y = 0; y < H; ++y) {
        const double dy = y + 0.5 - cy;
        if (std::fabs(dy) >= r) continue;
        const double half = std::sqrt(r * r - dy * dy);
        const int x0 = std::max(0, static_cast<int>(std::floor(cx - half)));
        const int x1 = std::min(W, static_cast<int>(std::ceil(cx + half)));
        if (!CopyRect(out, to, x0, y, x1 - x0, 1)) return false;
    }
    return true;
}

// Cells of 8 x 8 pixels turn over in one fixed random order.
bool Dissolve(TImage& out, TImage&, TImage& to, int t, int d)
{
    constexpr int kCell = 8;
    const int W = out.GetWidth(), H = Rows(out);
    const int columns = (W + kCell - 1) / kCell, rows = (H + kCell - 1) / kCell;
    std::vector<int> order(static_cast<std::size_t>(columns) * rows);
    std::iota(order.begin(), order.end(), 0);
    std::uint32_t seed = 0x2545F491u;
    for (std::size_t i = order.size(); i > 1; --i) {
        seed = seed * 1664525u + 1013904223u;
        std::swap(order[i - 1], order[(seed >> 8) % i]);
    }
    const int shown = Part(static_cast<int>(order.size()), t, d);
    for (int i = 0; i < shown; ++i) {
        const int x = order[static_cast<std::size_t>(i)] % columns * kCell;
        const int y = order[static_cast<std::size_t>(i)] / columns * kCell;
        if (!CopyRect(out, to, x, y, std::min(kCell, W - x), std::min(kCell, H - y))) return false;
    }
    return true;
}

const EffectKit::Paint kEffects[] = {WipeFromLeft, WipeFromRight, WipeFromTop, WipeFromBottom, PushLeft,
                                     PushUp,       BoxIn,         BoxOut,      Circle,         Dissolve};

} // namespace

EFFECT_KIT_EXPORT TransitionEffect* Create(int index)
{
    if (index < 0 || index >= static_cast<int>(sizeof kEffects / sizeof kEffects[0])) return nullptr;
    return EffectKit::MakeEffect(kEffects[index]);
}
