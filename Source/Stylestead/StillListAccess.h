#pragma once
// What the menu builders need of the still list: the chapter stills of a
// range and a walk over the list's own still cursor.
#include <cstdint>

#include "StylesteadExport.h"

namespace Varnis {

class ILGlyphStill;
class ILGlyphStillList;

namespace StillListAccess {

// The stills with the chapter flag among the children first to
// first + count - 1.
STYLESTEAD_API std::uint32_t CountChapters(ILGlyphStillList& list, std::uint32_t first, std::uint32_t count);

// The list's own cursor, restarted at its first still.
class STYLESTEAD_API Iteration {
public:
    explicit Iteration(ILGlyphStillList& list);
    bool HasCurrentStill() const;
    // Null for a child that is no still.
    ILGlyphStill* GetCurrentStill() const;
    void NextStill();

private:
    ILGlyphStillList& m_list;
};

} // namespace StillListAccess
} // namespace Varnis
