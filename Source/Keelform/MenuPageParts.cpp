/*
 * Climbs the parent chain from a glyph; the search starts above it, so the glyph itself is never
 * asked.
 */
#include "MenuPageParts.h"

#include "Glyph.h"

namespace Varnis {

void DestroyOwningMenuImage(Glyph* glyph)
{
    if (!glyph) return;
    for (Glyph* parent = glyph->GetParentGlyph(); parent != nullptr; parent = parent->GetParentGlyph()) {
        if (auto* page = dynamic_cast<MenuImageHolder*>(parent)) {
            page->DestroyMenuImage();
            return;
        }
    }
}

} // namespace Varnis
