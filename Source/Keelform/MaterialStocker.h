#pragma once
// The process-wide material cache. The model asks for materials through the
// static operations; by default they reach the store of real materials
// (MaterialStore), and a test can install a cache of its own (SetCache).
#include "KeelformExport.h"
#include "Utility/LFile.h"
#include "Material.h"

namespace Varnis {

class KEELFORM_API MaterialCache {
public:
    MaterialCache() = default;
    MaterialCache(const MaterialCache&) = delete;
    MaterialCache& operator=(const MaterialCache&) = delete;
    virtual ~MaterialCache();

    // Each answers the cached material of the file with one reference taken
    // for the caller, analysing and storing it when absent. Video analysis
    // failures are thrown; audio and picture lookups answer null instead.
    virtual MaterialVideo* GetMaterialVideo(const LFile& file, int first, int second, int flag) = 0;
    virtual MaterialAudio* GetMaterialAudio(const LFile& file) = 0;
    virtual MaterialPicture* GetMaterialPicture(const LFile& file) = 0;
    // Forgets every cached media object so that no file stays open.
    virtual void Clear() = 0;
};

class KEELFORM_API MaterialStocker {
public:
    // first and second are the required video system (0 NTSC, 1 PAL, other
    // values any) and aspect (0 4:3, 1 16:9, 2 either); a nonzero flag
    // validates the file against them.
    static MaterialVideo* GetMaterialVideo(const LFile& file, int first, int second, int flag);
    static MaterialAudio* GetMaterialAudio(const LFile& file);
    static MaterialPicture* GetMaterialPicture(const LFile& file);
    static void Clear();

    // Installs the cache (not owned; null puts the default store back) and
    // answers the one in use before.
    static MaterialCache* SetCache(MaterialCache* cache);
    static MaterialCache* GetCache();
};

} // namespace Varnis
