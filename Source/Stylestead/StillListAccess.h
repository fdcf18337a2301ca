#pragma once
// What the menu builders need of the still list beyond its interface's
// child access: the chapter stills of a range and a walk over the list's
// own child iteration. Private to the theme package.
#include <cstdint>

#include "StylesteadExport.h"

namespace Varnis {

class ILGlyphStill;
class ILGlyphStillList;

namespace StillListAccess {

// The stills with the chapter flag among the children first to
// first + count - 1 (clipped to the list).
STYLESTEAD_API std::uint32_t CountChapters(ILGlyphStillList& list, std::uint32_t first, std::uint32_t count);

// The list's child iteration, from its first child; children that are not
// stills are passed over.
class STYLESTEAD_API Iteration {
public:
    explicit Iteration(ILGlyphStillList& list);
    bool HasCurrentStill() const { return m_current != nullptr; }
    ILGlyphStill* GetCurrentStill() const { return m_current; }
    void NextStill();

private:
    ILGlyphStillList& m_list;
    ILGlyphStill* m_current = nullptr;
};

} // namespace StillListAccess
} // namespace Varnis
