#pragma once
// What the model's material lookups reach (MaterialStocker.h): the store of
// real materials (MaterialStore.h) or a test's own cache.
#include "KeelformExport.h"
#include "Material.h"
#include "Utility/LFile.h"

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
    // The same for a file whose picture is known to read whole to width x
    // height, which then need not be read now; this one reads it as
    // GetMaterialPicture does.
    virtual MaterialPicture* GetMaterialPictureOfSize(const LFile& file, int width, int height);
    // Forgets every cached media object so that no file stays open.
    virtual void Clear() = 0;
};

} // namespace Varnis
