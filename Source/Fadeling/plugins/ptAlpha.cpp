// Plug-in "ptAlpha.dll": the crossfade and the fades through black and
// through white, in the eight levels of the image toolkit's blends.
#include "EffectKit.h"

#include "ImageToolkit/TEffectImage.h"

namespace {

// The blend level (0 = first picture, 8 = second) of time t, rounded.
int Level(int t, int d, int steps)
{
    const int level = static_cast<int>((static_cast<long long>(t) * steps + d / 2) / d);
    return level < 0 ? 0 : level > steps ? steps : level;
}

int Rows(const TImage& p)
{
    return p.GetHeight() < 0 ? -p.GetHeight() : p.GetHeight();
}

bool Crossfade(TImage& out, TImage&, TImage& to, int t, int d)
{
    const int level = Level(t, d, 8);
    if (level == 0) return true;
    return SUCCEEDED(
        TEffectImage::BlendStretch(out, 0, 0, out.GetWidth(), Rows(out), to, 0, 0, to.GetWidth(), Rows(to), level));
}

// Sixteen steps: the first picture darkens to black in eight, the second
// rises from black in eight.
bool ThroughBlack(TImage& out, TImage& from, TImage& to, int t, int d)
{
    const int step = Level(t, d, 16);
    return step <= 8 ? SUCCEEDED(TEffectImage::FadeToBlack(out, from, 8 - step))
                     : SUCCEEDED(TEffectImage::FadeToBlack(out, to, step - 8));
}

bool ThroughWhite(TImage& out, TImage& from, TImage& to, int t, int d)
{
    const int step = Level(t, d, 16);
    return step <= 8 ? SUCCEEDED(TEffectImage::FadeToWhite(out, from, step))
                     : SUCCEEDED(TEffectImage::FadeToWhite(out, to, 16 - step));
}

const EffectKit::Paint kEffects[] = {Crossfade, ThroughBlack, ThroughWhite};

} // namespace

EFFECT_KIT_EXPORT TransitionEffect* Create(int index)
{
    if (index < 0 || index >= static_cast<int>(sizeof kEffects / sizeof kEffects[0])) return nullptr;
    return EffectKit::MakeEffect(kEffects[index]);
}
