#pragma once
// A still picture file: a menu background, a button picture or the picture
// of a still. Sizes are those of the picture turned by the glyph's angle.
#include "ILGlyphMaterial.h"

class TImage;

namespace Varnis {

class KEELFORM_API ILGlyphPicture : public virtual ILGlyphMaterial {
public:
    // 1 when the glyph holds no picture material.
    virtual int GetPictureWidth() = 0;
    virtual int GetPictureHeight() = 0;
    // A new full-size picture owned by the caller, or null.
    virtual TImage* LoadImage() = 0;
    // A new picture glyph on the same material, owned by the caller.
    virtual ILGlyphPicture* Clone() = 0;

protected:
    ~ILGlyphPicture() override = default;
};

} // namespace Varnis
