/*
 * Forwards each material lookup to the cache in force, which is either an installed one or the
 * default store. The choice is made anew on each call from one atomic pointer, so swapping caches
 * affects later lookups but not materials already handed out. An installed cache must outlive its
 * time in use, since the pointer does not own it.
 */
#include "MaterialStocker.h"

#include <atomic>

#include "MaterialStore.h"

namespace Varnis {

namespace {
std::atomic<MaterialCache*> g_cache{nullptr};

// The installed cache, or the store of real materials when none is.
MaterialCache* current()
{
    MaterialCache* cache = g_cache.load();
    return cache ? cache : &MaterialStore::Default();
}
} // namespace

Material::~Material() = default;
MaterialVideo::~MaterialVideo() = default;
MaterialAudio::~MaterialAudio() = default;
MaterialPicture::~MaterialPicture() = default;
MaterialCache::~MaterialCache() = default;

void MaterialPicture::RequireThumbnailImage()
{
    GetThumbnailImage();
}

MaterialPicture* MaterialCache::GetMaterialPictureOfSize(const LFile& file, int, int)
{
    return GetMaterialPicture(file);
}

MaterialVideo* MaterialStocker::GetMaterialVideo(const LFile& file, int first, int second, int flag)
{
    return current()->GetMaterialVideo(file, first, second, flag);
}

MaterialAudio* MaterialStocker::GetMaterialAudio(const LFile& file)
{
    return current()->GetMaterialAudio(file);
}

MaterialPicture* MaterialStocker::GetMaterialPicture(const LFile& file)
{
    return current()->GetMaterialPicture(file);
}

MaterialPicture* MaterialStocker::GetMaterialPictureOfSize(const LFile& file, int width, int height)
{
    return current()->GetMaterialPictureOfSize(file, width, height);
}

void MaterialStocker::Clear()
{
    current()->Clear();
}

MaterialCache* MaterialStocker::SetCache(MaterialCache* cache)
{
    // The default store is kept as null, so handing back what SetCache or GetCache answered
    // restores the earlier state exactly.
    MaterialCache* previous = g_cache.exchange(cache == &MaterialStore::Default() ? nullptr : cache);
    return previous ? previous : &MaterialStore::Default();
}

MaterialCache* MaterialStocker::GetCache()
{
    return current();
}

} // namespace Varnis
