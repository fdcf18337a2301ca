#pragma once
// A still picture file with an 80 x 60 thumbnail of the picture turned by
// the glyph's angle (see ILGlyphPicture). The thumbnail is made when it is
// first asked for: a project opens with a hundred stills whose thumbnails
// only some screens show.
#include <memory>
#include <mutex>
#include <utility>

#include "GlyphMaterial.h"
#include "ILGlyphPicture.h"

namespace Varnis {

class KEELFORM_API GlyphPicture : public GlyphMaterial, public virtual ILGlyphPicture {
public:
    // Throws std::bad_cast for a material that is not a picture's, and
    // NullPointerException "MaterialPicture::GetThumbnailImage" for a
    // picture material without a thumbnail.
    explicit GlyphPicture(MaterialPicture* material);
    ~GlyphPicture() override;

    // ILGlyph
    void Accept(ILGlyphVisitor& visitor) override;
    // A new angle gives a new thumbnail, made when next asked for.
    void SetAngle(int angle) override;

    // ILGlyphPicture
    int GetPictureWidth() override;
    int GetPictureHeight() override;
    TImage* LoadImage() override;
    ILGlyphPicture* Clone() override;

    // GlyphMaterial
    bool IsVideo() const override;

    // Made here when there is none for the current angle; throws
    // OutOfMemoryException "GlyphPicture::createThumbnailImage" when it
    // cannot be made (and tries again at the next call). The image stays
    // valid until the angle changes.
    TImage& GetThumbnailImage() const;
    // std::bad_cast when the material is not a picture material.
    MaterialPicture& GetMaterialPicture() const;
    // The smallest frame of the aspect (kind 1: 16:9, else 4:3) that holds
    // the picture, and the picture's offset inside it.
    void CalculateFitRect(int aspectKind, int& x, int& y, int& width, int& height);
    static std::pair<int, int> GetAspectPair(int aspectKind);

private:
    // Under m_thumbnailLock.
    void createThumbnailImage() const;

    mutable std::mutex m_thumbnailLock;
    mutable std::unique_ptr<TImage> m_thumbnail;
};

} // namespace Varnis
