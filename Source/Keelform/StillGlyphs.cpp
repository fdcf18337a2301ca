#include "StillGlyphs.h"

#include "ILGlyphStill.h"

#include <atomic>

namespace Varnis {

namespace {
std::atomic<StillGlyphFactory*> g_factory{nullptr};
} // namespace

GlyphStill::~GlyphStill() = default;
GlyphStillList::~GlyphStillList() = default;

std::uint32_t GlyphStillList::GetMaxStillCount()
{
    return 99;
}

ILGlyphStill* GlyphStillList::GetStillAt(std::uint32_t index)
{
    return dynamic_cast<ILGlyphStill*>(GetChildGlyph(index));
}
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
