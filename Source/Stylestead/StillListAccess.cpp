/*
 * Passes chapter counting and the walk over stills straight to the list, so two Iterations over
 * one list move the same cursor, and constructing the second restarts the first.
 */
#include "StillListAccess.h"

#include "Keelform/ILGlyphStill.h"
#include "Keelform/ILGlyphStillList.h"

namespace Varnis::StillListAccess {

std::uint32_t CountChapters(ILGlyphStillList& list, std::uint32_t first, std::uint32_t count)
{
    return list.CountChapters(first, count);
}

Iteration::Iteration(ILGlyphStillList& list) : m_list(list)
{
    m_list.ResetStillIterator();
}

bool Iteration::HasCurrentStill() const
{
    return m_list.HasCurrentStill();
}

ILGlyphStill* Iteration::GetCurrentStill() const
{
    return m_list.GetCurrentStill();
}

void Iteration::NextStill()
{
    m_list.NextStill();
}

} // namespace Varnis::StillListAccess
