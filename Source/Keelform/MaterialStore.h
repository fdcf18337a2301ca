#pragma once
// The material cache the model uses unless a test installs another: one
// entry per path (exact, case-sensitive UTF-16 text) and material class,
// holding no reference of its own, so an entry lives exactly as long as its
// material. Also the media-object ring that keeps the last ten MPEG media
// objects open for snapshots.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "Material.h"
#include "MaterialCache.h"
#include "Utility/LFile.h"

class IQltMediaObject;

namespace Varnis {

class KEELFORM_API MaterialStore : public MaterialCache {
public:
    enum Kind { VIDEO, AUDIO, PICTURE };

    MaterialStore() = default;
    ~MaterialStore() override; // frees its entries without touching the materials

    MaterialVideo* GetMaterialVideo(const LFile& file, int system, int aspect, int validate) override;
    MaterialAudio* GetMaterialAudio(const LFile& file) override;
    MaterialPicture* GetMaterialPicture(const LFile& file) override;
    MaterialPicture* GetMaterialPictureOfSize(const LFile& file, int width, int height) override;
    void Clear() override;

    // False when an entry of the material's class exists for the path.
    bool Add(const std::u16string& path, Material* material);
    // The material of that class for the path, or null; takes no reference.
    Material* Find(const std::u16string& path, Kind kind);
    void Remove(Material* material);
    std::size_t Count();

    // The process-wide default, installed in MaterialStocker until a test
    // installs another cache.
    static MaterialStore& Default();

    // Drops one reference of a material this store holds, taking it out and
    // deleting it at the last one (under the store's lock, so a lookup never
    // hands out a material being deleted).
    void ReleaseMaterial(Material* material);

private:
    template <class M, class Make>
    M* lookup(const LFile& file, Kind kind, Make make);

    std::recursive_mutex m_lock;
    std::multimap<std::u16string, Material*> m_entries;
};

// The ring of the last ten MPEG media objects opened.
class KEELFORM_API MediaObjectCache {
public:
    static constexpr int SLOTS = 10;
    // The file's media object with one reference for the caller, or null
    // when the library cannot open it. Only MPEG-1 and MPEG-2 program
    // streams enter the ring; the eleventh releases the oldest.
    static IQltMediaObject* Get(const LFile& file);
    static void Clear();
    // How many slots hold an object (for tests).
    static int Occupied();
};

// Whether a media object's file can go onto a DVD as it is.
class KEELFORM_API DvdVideoChecker {
public:
    explicit DvdVideoChecker(IQltMediaObject* media); // takes a reference
    ~DvdVideoChecker();
    DvdVideoChecker(const DvdVideoChecker&) = delete;
    DvdVideoChecker& operator=(const DvdVideoChecker&) = delete;
    bool IsSupported();

private:
    IQltMediaObject* m_media;
};

} // namespace Varnis
