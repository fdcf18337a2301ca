#pragma once
// How many buttons each menu group of one kind gets.
#include <cstdint>
#include <vector>

#include "StylesteadExport.h"

namespace Varnis {

class ILGlyphStillList;

// Shares the buttons out evenly; the first group takes the remainder.
// IllegalArgumentException "ButtonCountCalculator::ButtonCountCalculator"
// for zero groups.
class STYLESTEAD_API ButtonCountCalculator {
public:
    ButtonCountCalculator(std::uint32_t groups, std::uint32_t buttons);
    virtual ~ButtonCountCalculator();
    // ArrayIndexOutOfBoundsException "ButtonCountCalculator::GetButtonCountAt"
    // at or past the group count.
    std::uint32_t GetButtonCountAt(std::uint32_t index) const;

protected:
    std::vector<std::uint32_t> m_counts;
};

// Still menu group i covers the still list's block of GetMaxStillCount
// stills from i times that; its buttons are the chapter stills among them.
class STYLESTEAD_API StillMenuButtonCountCalculator : public ButtonCountCalculator {
public:
    StillMenuButtonCountCalculator(std::uint32_t groups, std::uint32_t stills, ILGlyphStillList& list);
    ~StillMenuButtonCountCalculator() override;
};

} // namespace Varnis
