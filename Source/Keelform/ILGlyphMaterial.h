#pragma once
// A glyph that stands for a media file: a video clip, an audio clip or a
// picture.
#include "ILGlyph.h"
#include "Utility/LFile.h"

namespace Varnis {

class KEELFORM_API ILGlyphMaterial : public virtual ILGlyph {
public:
    // The file the glyph currently stands for: the converted file once a
    // clip has taken one over, else the source.
    virtual const LFile& GetFile() = 0;
    ~ILGlyphMaterial() override = default;
};

} // namespace Varnis
