#pragma once
// A rectangle in the layout of RECT, so that it can be handed out as one.
#include "UtilityExport.h"
#include "Base/WinTypes.h"

namespace Varnis {

class UTILITY_API LRect {
public:
    LRect();
    // The last two arguments are a size, not a corner.
    LRect(int x, int y, int width, int height);
    LRect(const RECT& rect);

    void SetRect(int x, int y, int width, int height);
    void SetRect(const RECT& rect);
    // Swaps top and bottom, then left and right, where they are reversed.
    void NormalizeRect();
    const RECT& GetRect() const;

private:
    RECT m_rect;
};

} // namespace Varnis
