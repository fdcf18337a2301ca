#pragma once
// The project's slide show as other packages hold it. Its own operations
// belong to the media-materials package, which implements it.
#include "ILGlyphComposite.h"

namespace Varnis {

class KEELFORM_API ILGlyphSlideShow : public virtual ILGlyphComposite {
protected:
    ~ILGlyphSlideShow() override = default;
};

} // namespace Varnis
