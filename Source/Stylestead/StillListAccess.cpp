#include "StillListAccess.h"

#include "Keelform/ILGlyphStill.h"
#include "Keelform/ILGlyphStillList.h"

namespace Varnis::StillListAccess {

std::uint32_t CountChapters(ILGlyphStillList& list, std::uint32_t first, std::uint32_t count)
{
    const std::uint32_t children = list.GetChildCount();
    std::uint32_t chapters = 0;
    for (std::uint32_t i = first; i < children && i - first < count; ++i) {
        ILGlyphStill* still = dynamic_cast<ILGlyphStill*>(list.GetChildAt(i));
        if (still && still->IsChapter()) ++chapters;
    }
    return chapters;
}

Iteration::Iteration(ILGlyphStillList& list) : m_list(list)
{
    m_list.ResetChildIterator();
    NextStill();
}

void Iteration::NextStill()
{
    m_current = nullptr;
    while (ILGlyph* child = m_list.GetNextChild()) {
        m_current = dynamic_cast<ILGlyphStill*>(child);
        if (m_current) return;
    }
}

} // namespace Varnis::StillListAccess
