// Cuts and story boards made of the fake materials, for the tests of cuts,
// cut lists and the playing list. Clips use frames of 10 ms so that the
// millisecond lengths of the examples are whole frames.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "Keelform/testing/FakeMaterials.h"
#include "Keelform/GlyphCut.h"
#include "Keelform/GlyphCutList.h"
#include "Keelform/GlyphFactory.h"
#include "Utility/LVideoSource.h"

namespace KeelformFakes {

inline constexpr std::uint32_t TEN_MS_FRAME = 100000;

inline VideoSpec Clip(std::uint32_t ms, LVideoFormat format = VIDEO_FORMAT_MPEG2_PS)
{
    VideoSpec spec;
    spec.frameDuration = TEN_MS_FRAME;
    spec.duration = ms;
    spec.frameCount = ms / 10;
    spec.format = format;
    return spec;
}

inline AudioSpec Sound(std::uint32_t ms, LAudioFormat format = AUDIO_FORMAT_MPEG_TYPE1)
{
    AudioSpec spec;
    spec.duration = ms;
    spec.format = format;
    return spec;
}

// A new cut of one movie over the whole file name, which analyses to spec.
inline std::unique_ptr<GlyphCut> MakeCut(FakeMaterialsScope& scope, const std::string& name, const VideoSpec& spec,
                                         std::int64_t recorded = 1000000000, bool bilingual = false)
{
    const LFile file = scope.MovieFile(name, spec, Sound(spec.duration));
    return std::unique_ptr<GlyphCut>(
        CreateGlyphCut(LVideoSource(file, recorded, bilingual), 0, 0, LMpegState(), bilingual));
}

// One cut whose movies last the given milliseconds, each of a file of its
// own (name-0.mpg, name-1.mpg, ...), joined in order.
inline std::unique_ptr<GlyphCut> MakeCut(FakeMaterialsScope& scope, const std::string& name,
                                         std::initializer_list<std::uint32_t> lengths)
{
    std::unique_ptr<GlyphCut> cut;
    int n = 0;
    for (std::uint32_t ms : lengths) {
        auto next = MakeCut(scope, name + "-" + std::to_string(n++) + ".mpg", Clip(ms));
        if (!cut)
            cut = std::move(next);
        else
            cut->JoinCut(next.get());
    }
    return cut;
}

inline std::unique_ptr<GlyphCutList> MakeList()
{
    return std::unique_ptr<GlyphCutList>(CreateGlyphCutList());
}

// Every movie of the cut gets an image source over files of the scope.
inline void GiveImageSources(FakeMaterialsScope& scope, GlyphCut& cut, std::size_t bytes = 1000)
{
    for (std::uint32_t i = 0; i < cut.GetMovieCount(); ++i) {
        const std::string stem =
            "image-" + std::to_string(reinterpret_cast<std::uintptr_t>(&cut)) + "-" + std::to_string(i);
        cut.GetMovie(i)->SetDvdImageSource(
            new FakeDvdImageSource(scope.File(stem + ".ac3", bytes), scope.File(stem + ".b1", bytes),
                                   scope.File(stem + ".b2", bytes), scope.File(stem + ".m2v", bytes)));
    }
}

} // namespace KeelformFakes
