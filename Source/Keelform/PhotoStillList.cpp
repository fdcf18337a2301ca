/*
 * Answers the aspect questions by asking the structure manager's disc glyph on each call, so no
 * copy kept here can go stale. Encoding takes its format from the manager's story board and is
 * queued as a conversion task. Stills, lists and slide shows are created through one shared
 * factory pointer that starts at the built-in factory and can be swapped at run time.
 */
#include "PhotoStillList.h"

#include <atomic>

#include "Convertible.h"
#include "GlyphDvd.h"
#include "ILDvdStructManager.h"
#include "ILGlyphCutList.h"
#include "PhotoSlideShow.h"
#include "PhotoStill.h"
#include "Utility/Exceptions.h"

namespace Varnis {

namespace {

PhotoStillFactory g_photoStills;
std::atomic<StillGlyphFactory*> g_factory{&g_photoStills};

// A null disc glyph fails the cast too, so it raises the same exception as one of another class,
// under the caller's operation name.
const GlyphDvd& discOf(ILDvdStructManager& manager, const char* operation)
{
    const GlyphDvd* disc = dynamic_cast<const GlyphDvd*>(manager.GetGlyphDvd());
    if (!disc) throw NoSuchElementException(operation);
    return *disc;
}

} // namespace

PhotoStillList::~PhotoStillList()
{
    // The stills' conversions end before any part of the list goes.
    AbortConversions();
}

SIZE PhotoStillList::GetContentAspectRatio() const
{
    return discOf(m_manager, "GlyphStillList::GetContentAspectRatio").GetContentAspectRatio();
}

int PhotoStillList::GetContentAspect() const
{
    return discOf(m_manager, "GlyphStillList::GetContentAspect").GetContentAspect();
}

int PhotoStillList::GetMenuAspect() const
{
    return discOf(m_manager, "GlyphStillList::GetMenuAspect").GetMenuAspect();
}

FileConversionTask* PhotoStillList::EncodeToMpeg()
{
    ILGlyphCutList* storyBoard = m_manager.GetStoryBoard();
    const std::int32_t format = storyBoard ? storyBoard->GetVideoFormat() : 0;
    return Convertible::AddEncodeToMpegTask(this, static_cast<LVideoFormat>(format));
}

GlyphStill* PhotoStillFactory::CreateStill(const LFile& copy, const LFile& original)
{
    // The constructor takes the imported file first, the reverse of this method's order; both are
    // LFile, so a mix-up would compile unnoticed.
    return new PhotoStill(original, copy);
}

GlyphStill* PhotoStillFactory::CreateStill(const LString& originalSource, std::int32_t photoDateTime,
                                           std::uint64_t originalSourceSize, const LFile& copy)
{
    return new PhotoStill(originalSource, photoDateTime, originalSourceSize, copy);
}

GlyphStillList* PhotoStillFactory::CreateStillList(ILDvdStructManager& manager)
{
    return new PhotoStillList(manager);
}

GlyphSlideShow* PhotoStillFactory::CreateSlideShow(ILDvdStructManager& manager)
{
    return new PhotoSlideShow(manager);
}

StillGlyphFactory* StillGlyphFactory::Install(StillGlyphFactory* factory)
{
    // Hands back the previous pointer so that the caller can reinstall it; neither factory is
    // deleted here, and the built-in one is a static object.
    return g_factory.exchange(factory);
}

StillGlyphFactory* StillGlyphFactory::Get()
{
    return g_factory.load();
}

} // namespace Varnis
