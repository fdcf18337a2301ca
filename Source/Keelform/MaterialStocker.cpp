#include "MaterialStocker.h"

#include <atomic>

namespace Varnis {

namespace {
std::atomic<MaterialCache*> g_cache{nullptr};
} // namespace

Material::~Material() = default;
MaterialVideo::~MaterialVideo() = default;
MaterialAudio::~MaterialAudio() = default;
MaterialPicture::~MaterialPicture() = default;
MaterialCache::~MaterialCache() = default;

MaterialVideo* MaterialStocker::GetMaterialVideo(const LFile& file, int first, int second, int flag)
{
    MaterialCache* cache = g_cache.load();
    return cache ? cache->GetMaterialVideo(file, first, second, flag) : nullptr;
}

MaterialAudio* MaterialStocker::GetMaterialAudio(const LFile& file)
{
    MaterialCache* cache = g_cache.load();
    return cache ? cache->GetMaterialAudio(file) : nullptr;
}

MaterialPicture* MaterialStocker::GetMaterialPicture(const LFile& file)
{
    MaterialCache* cache = g_cache.load();
    return cache ? cache->GetMaterialPicture(file) : nullptr;
}

void MaterialStocker::Clear()
{
    if (MaterialCache* cache = g_cache.load()) cache->Clear();
}

MaterialCache* MaterialStocker::SetCache(MaterialCache* cache)
{
    return g_cache.exchange(cache);
}

MaterialCache* MaterialStocker::GetCache()
{
    return g_cache.load();
}

} // namespace Varnis
