#pragma once
// The process-wide material cache. The model asks for materials through the
// static operations; by default they reach the store of real materials
// (MaterialStore), and a test can install a cache of its own (SetCache).
#include "KeelformExport.h"
#include "MaterialCache.h"
#include "Utility/LFile.h"

namespace Varnis {

class KEELFORM_API MaterialStocker {
public:
    // first and second are the required video system (0 NTSC, 1 PAL, other
    // values any) and aspect (0 4:3, 1 16:9, 2 either); a nonzero flag
    // validates the file against them.
    static MaterialVideo* GetMaterialVideo(const LFile& file, int first, int second, int flag);
    static MaterialAudio* GetMaterialAudio(const LFile& file);
    static MaterialPicture* GetMaterialPicture(const LFile& file);
    // See MaterialCache::GetMaterialPictureOfSize.
    static MaterialPicture* GetMaterialPictureOfSize(const LFile& file, int width, int height);
    static void Clear();

    // Installs the cache (not owned; null puts the default store back) and
    // answers the one in use before.
    static MaterialCache* SetCache(MaterialCache* cache);
    static MaterialCache* GetCache();
};

} // namespace Varnis
