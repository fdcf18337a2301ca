/*
 * Keeps glyph pointers in the order they were added, duplicates included, and does not delete the
 * glyphs.
 */
#include "SelectedGlyphList.h"

namespace Varnis {

SelectedGlyphList::~SelectedGlyphList() = default;

std::uint32_t SelectedGlyphList::GetCount() const
{
    return static_cast<std::uint32_t>(m_glyphs.size());
}

ILGlyph* SelectedGlyphList::GetGlyph(std::uint32_t index) const
{
    // Past the end the answer is null, not an exception.
    if (index >= m_glyphs.size()) return nullptr;
    return m_glyphs[index];
}

void SelectedGlyphList::Clear()
{
    m_glyphs.clear();
}

void SelectedGlyphList::Add(ILGlyph* glyph)
{
    m_glyphs.push_back(glyph);
}

} // namespace Varnis
