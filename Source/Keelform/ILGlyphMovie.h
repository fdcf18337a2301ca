#pragma once
// One movie of a cut: a video clip and an audio clip of one source that
// play together.
#include "ILGlyph.h"

namespace Varnis {

class KEELFORM_API ILGlyphMovie : public virtual ILGlyph {
public:
    // Non-zero: the source carries two languages.
    virtual void SetBilingual(int bilingual) = 0;
    virtual bool IsBilingual() = 0;

protected:
    ~ILGlyphMovie() override = default;
};

} // namespace Varnis
