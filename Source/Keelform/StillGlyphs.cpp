#include "StillGlyphs.h"

#include <atomic>

namespace Varnis {

namespace {
std::atomic<StillGlyphFactory*> g_factory{nullptr};
} // namespace

GlyphStill::~GlyphStill() = default;
GlyphStillList::~GlyphStillList() = default;
GlyphSlideShow::~GlyphSlideShow() = default;
StillGlyphFactory::~StillGlyphFactory() = default;

StillGlyphFactory* StillGlyphFactory::Install(StillGlyphFactory* factory)
{
    return g_factory.exchange(factory);
}

StillGlyphFactory* StillGlyphFactory::Get()
{
    return g_factory.load();
}

} // namespace Varnis
