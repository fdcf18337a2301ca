/*
 * Defines the size constants and the comparison and text operations of a width and height pair.
 */
#include "LResolution.h"

namespace Varnis {

// The constructor is not constexpr, so a static object in another source file cannot rely on these
// being set while it is itself initialised.
const LResolution LResolution::NTSC_FULL_D1(720, 480);
const LResolution LResolution::NTSC_CROPPED_D1(704, 480);
const LResolution LResolution::NTSC_HALF_D1(352, 480);
const LResolution LResolution::NTSC_SVCD(480, 480);
const LResolution LResolution::NTSC_SIF(352, 240);
const LResolution LResolution::PAL_FULL_D1(720, 576);
const LResolution LResolution::PAL_CROPPED_D1(704, 576);
const LResolution LResolution::PAL_HALF_D1(352, 576);
const LResolution LResolution::PAL_SVCD(480, 576);
const LResolution LResolution::PAL_SIF(352, 288);

LResolution::LResolution(std::uint32_t width, std::uint32_t height) : m_width(width), m_height(height)
{ }

bool LResolution::operator==(const LResolution& other) const
{
    return m_width == other.m_width && m_height == other.m_height;
}

bool LResolution::operator!=(const LResolution& other) const
{
    return !(*this == other);
}

bool LResolution::operator<(const LResolution& other) const
{
    // 720x480 against 352x576 answers true here and in operator> too, so neither suits std::sort
    // or a std::map key.
    return m_width < other.m_width || m_height < other.m_height;
}

bool LResolution::operator>(const LResolution& other) const
{
    return m_width > other.m_width || m_height > other.m_height;
}

LString LResolution::ToString() const
{
    LString text;
    text.Format(u"%ux%u", static_cast<unsigned int>(m_width), static_cast<unsigned int>(m_height));
    return text;
}

} // namespace Varnis
