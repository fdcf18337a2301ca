#pragma once
// The selected glyphs of a composite's subtree in tree order: the composite
// first when selected, then its descendants depth-first in child order. The
// composite owns the list and refills it on each request.
#include <cstdint>

#include "ILGlyphFwd.h"
#include "KeelformExport.h"

namespace Varnis {

class KEELFORM_API ILSelectedGlyphList {
public:
    virtual std::uint32_t GetCount() const = 0;
    // Null for an index at or past the end.
    virtual ILGlyph* GetGlyph(std::uint32_t index) const = 0;

protected:
    ~ILSelectedGlyphList() = default;
};

} // namespace Varnis
