#pragma once
// The project's still list as other packages hold it: a composite whose
// children are the still pictures of the still title. Its own operations
// belong to the media-materials package, which implements it; those other
// packages already call are declared here.
#include <cstdint>

#include "ILGlyphComposite.h"

namespace Varnis {

class ILGlyphStill;

class KEELFORM_API ILGlyphStillList : public virtual ILGlyphComposite {
public:
    // The stills one still-menu group holds.
    virtual std::uint32_t GetMaxStillCount() = 0;
    // The child at the index (which must be less than the child count).
    virtual ILGlyphStill* GetStillAt(std::uint32_t index) = 0;

protected:
    ~ILGlyphStillList() override = default;
};

} // namespace Varnis
