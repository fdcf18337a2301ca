/*
 * Holds one process-wide factory pointer, through which creators are made; until one is installed,
 * creation yields null.
 */
#include "DvdImageSource.h"

#include <atomic>

namespace Varnis {

namespace {
std::atomic<DvdImageSourcesCreator::Factory> g_factory{nullptr};
} // namespace

DvdImageSource::~DvdImageSource() = default;
DvdImageSourcesCreator::~DvdImageSourcesCreator() = default;

DvdImageSourcesCreator* DvdImageSourcesCreator::Create(ILDvdStructManager& manager, GlyphCutList& storyBoard)
{
    // Read once into a local, so a concurrent SetFactory(nullptr) cannot slip between the test and
    // the call.
    const Factory factory = g_factory.load();
    return factory ? factory(manager, storyBoard) : nullptr;
}

DvdImageSourcesCreator::Factory DvdImageSourcesCreator::SetFactory(Factory factory)
{
    return g_factory.exchange(factory);
}

} // namespace Varnis
