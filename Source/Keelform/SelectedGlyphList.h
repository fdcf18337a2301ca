#pragma once
// The list a composite refills with the selected glyphs of its subtree. The
// glyphs belong to the tree, not to the list.
#include <vector>

#include "ILSelectedGlyphList.h"

namespace Varnis {

class KEELFORM_API SelectedGlyphList : public ILSelectedGlyphList {
public:
    SelectedGlyphList() = default;
    virtual ~SelectedGlyphList();

    std::uint32_t GetCount() const override;
    ILGlyph* GetGlyph(std::uint32_t index) const override;

    // Empties the list, keeping its storage for the next fill.
    void Clear();
    void Add(ILGlyph* glyph);

private:
    std::vector<ILGlyph*> m_glyphs; // not owned
};

} // namespace Varnis
