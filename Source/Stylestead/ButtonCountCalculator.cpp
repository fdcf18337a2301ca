/*
 * Works out how many buttons each group gets, either by dividing a total evenly or by counting the
 * chapters in successive blocks of a still list. The constructors fill m_counts once, and
 * GetButtonCountAt then only checks the index and reads it.
 */
#include "ButtonCountCalculator.h"

#include "StillListAccess.h"
#include "Keelform/ILGlyphStillList.h"
#include "Utility/Exceptions.h"

namespace Varnis {

ButtonCountCalculator::ButtonCountCalculator(std::uint32_t groups, std::uint32_t buttons)
{
    // Also keeps the division below from dividing by zero.
    if (groups == 0) throw IllegalArgumentException("ButtonCountCalculator::ButtonCountCalculator");
    m_counts.assign(groups, buttons / groups);
    // The first group takes the whole remainder: 11 buttons in 3 groups give 5, 3, 3.
    m_counts[0] += buttons % groups;
}

ButtonCountCalculator::~ButtonCountCalculator() = default;

std::uint32_t ButtonCountCalculator::GetButtonCountAt(std::uint32_t index) const
{
    if (index >= m_counts.size()) throw ArrayIndexOutOfBoundsException("ButtonCountCalculator::GetButtonCountAt");
    return m_counts[index];
}

StillMenuButtonCountCalculator::StillMenuButtonCountCalculator(std::uint32_t groups, std::uint32_t stills,
                                                               ILGlyphStillList& list)
    : ButtonCountCalculator(groups, 0)
{
    const std::uint32_t block = list.GetMaxStillCount();
    std::uint32_t first = 0, remaining = stills;
    for (std::uint32_t& count : m_counts) {
        if (block < remaining) {
            count = StillListAccess::CountChapters(list, first, block);
            first += block;
            remaining -= block;
        } else {
            // With 25 stills and blocks of 10, the ranges are 0 to 9, 10 to 19 and 20 to 24; a
            // fourth group would ask for 0 stills.
            count = StillListAccess::CountChapters(list, first, remaining);
            remaining = 0;
        }
    }
}

StillMenuButtonCountCalculator::~StillMenuButtonCountCalculator() = default;

} // namespace Varnis
