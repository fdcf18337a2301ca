// The glyph factory's creators of cuts, cut lists, stills, still lists and
// slide shows.
#include <memory>
#include <new>
#include <utility>

#include "GlyphCut.h"
#include "GlyphCutList.h"
#include "GlyphFactory.h"
#include "GlyphMovie.h"
#include "ModelHold.h"
#include "Utility/LVideoSource.h"
#include "StillGlyphs.h"

namespace Varnis {

namespace {

constexpr int SOURCE_OPENING = 2;

// Appends the still and starts its conversion (a still of saved values
// only owes it while the list holds conversions); a still that fails on the
// way leaves the list again before it is deleted, so that the list never
// holds a deleted glyph.
GlyphStill* adoptStill(GlyphStillList* list, GlyphStill* made, bool saved)
{
    std::unique_ptr<GlyphStill> still(made);
    if (!still) return nullptr;
    // The import thread appends while a screen may be reading the list;
    // the conversion starts outside the lock (a restart joins a thread).
    try {
        {
            ModelHold hold(list->GetStructManager());
            list->AddLastChild(still.get());
        }
        if (saved && list->IsHoldingConversions())
            still->QueueConversion();
        else
            still->StartConversion();
    } catch (...) {
        ModelHold hold(list->GetStructManager());
        if (still->GetParentGlyph() == list) list->DetachChild(still.get());
        return nullptr;
    }
    return still.release();
}

// What the still package's factory makes; null without the package or when
// making fails.
template <class Make>
auto fromStillFactory(Make make) -> decltype(make(std::declval<StillGlyphFactory&>()))
{
    StillGlyphFactory* factory = StillGlyphFactory::Get();
    if (!factory) return nullptr;
    try {
        return make(*factory);
    } catch (...) {
        return nullptr;
    }
}

} // namespace

GlyphCut* CreateGlyphCut(const LVideoSource& source, int first, int second, const LMpegState& state, bool bilingual)
{
    std::unique_ptr<GlyphMovie> movie(CreateGlyphMovie(source.GetSourceFile(), first, second, state, bilingual));
    if (!movie) return nullptr;
    auto cut = std::make_unique<GlyphCut>();
    cut->AddMovie(movie.get());
    movie.release();
    cut->SetRecordingDateTime(source.GetRecordingDate());
    return cut.release();
}

GlyphCut* CreateGlyphCutFromSource(const LVideoSource& source, const LMpegState& state, bool bilingual)
{
    // The file's errors end here: a file that gives no cut gives null.
    try {
        return CreateGlyphCut(source, SOURCE_OPENING, SOURCE_OPENING, state, bilingual);
    } catch (...) {
        return nullptr;
    }
}

GlyphCutList* CreateGlyphCutList()
{
    try {
        return new GlyphCutList;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

GlyphStill* CreateGlyphStill(GlyphStillList* list, const LFile& copy, const LFile& original)
{
    if (!list) return nullptr;
    return adoptStill(
        list, fromStillFactory([&](StillGlyphFactory& factory) { return factory.CreateStill(copy, original); }), false);
}

GlyphStill* CreateGlyphStillFromValues(GlyphStillList* list, const LString& originalSource, std::int32_t photoDateTime,
                                       std::uint64_t originalSourceSize, const LString& copyPath)
{
    if (!list) return nullptr;
    // The copy is read as the still is made: one that is not there gives no
    // still, and its path is never made.
    return adoptStill(list, fromStillFactory([&](StillGlyphFactory& factory) {
                          return factory.CreateStill(originalSource, photoDateTime, originalSourceSize,
                                                     LFile::Named(copyPath));
                      }),
                      true);
}

GlyphStillList* CreateGlyphStillList(ILDvdStructManager& manager)
{
    return fromStillFactory([&](StillGlyphFactory& factory) { return factory.CreateStillList(manager); });
}

GlyphSlideShow* CreateGlyphSlideShow(ILDvdStructManager& manager)
{
    return fromStillFactory([&](StillGlyphFactory& factory) { return factory.CreateSlideShow(manager); });
}

} // namespace Varnis
