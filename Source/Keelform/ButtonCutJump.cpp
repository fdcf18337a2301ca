// Whether a button's jump target is a cut of the story board: kept apart from
// the button so that the menu side needs nothing else of the cut kind.
#include "GlyphButton.h"
#include "GlyphCut.h"

namespace Varnis {

bool IsCutGlyph(const Glyph* glyph)
{
    return dynamic_cast<const GlyphCut*>(glyph) != nullptr;
}

} // namespace Varnis
