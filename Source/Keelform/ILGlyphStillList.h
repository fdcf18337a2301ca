#pragma once
// The project's still list as other packages hold it: a composite whose
// children are the still pictures of the still title. Its own operations
// belong to the media-materials package, which implements it.
#include "ILGlyphComposite.h"

namespace Varnis {

class KEELFORM_API ILGlyphStillList : public virtual ILGlyphComposite {
protected:
    ~ILGlyphStillList() override = default;
};

} // namespace Varnis
