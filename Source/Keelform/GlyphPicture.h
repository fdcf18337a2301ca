#pragma once
// A still picture file with an 80 x 60 thumbnail of the picture turned by
// the glyph's angle (see ILGlyphPicture).
#include <memory>
#include <utility>

#include "GlyphMaterial.h"
#include "ILGlyphPicture.h"

namespace Varnis {

class KEELFORM_API GlyphPicture : public GlyphMaterial, public virtual ILGlyphPicture {
public:
    // Throws what building the thumbnail throws.
    explicit GlyphPicture(MaterialPicture* material);
    ~GlyphPicture() override;

    // ILGlyph
    void Accept(ILGlyphVisitor& visitor) override;
    // Rebuilds the thumbnail when the angle changes; a failed rebuild throws
    // and the glyph keeps the new angle.
    void SetAngle(int angle) override;

    // ILGlyphPicture
    int GetPictureWidth() override;
    int GetPictureHeight() override;
    TImage* LoadImage() override;
    ILGlyphPicture* Clone() override;

    // GlyphMaterial
    bool IsVideo() const override;

    // NullPointerException "GlyphPicture::GetThumbnailImage" when the last
    // build failed before the picture was made.
    TImage& GetThumbnailImage() const;
    // std::bad_cast when the material is not a picture material.
    MaterialPicture& GetMaterialPicture() const;
    // The smallest frame of the aspect (kind 1: 16:9, else 4:3) that holds
    // the picture, and the picture's offset inside it.
    void CalculateFitRect(int aspectKind, int& x, int& y, int& width, int& height);
    static std::pair<int, int> GetAspectPair(int aspectKind);

private:
    void createThumbnailImage();

    std::unique_ptr<TImage> m_thumbnail;
};

} // namespace Varnis
