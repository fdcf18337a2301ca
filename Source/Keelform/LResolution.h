#pragma once
// A picture size in pixels, with the DVD and video-CD sizes as constants.
#include <cstdint>

#include "KeelformExport.h"
#include "Utility/LString.h"

namespace Varnis {

class KEELFORM_API LResolution {
public:
    static const LResolution NTSC_FULL_D1;
    static const LResolution NTSC_CROPPED_D1;
    static const LResolution NTSC_HALF_D1;
    static const LResolution NTSC_SVCD;
    static const LResolution NTSC_SIF;
    static const LResolution PAL_FULL_D1;
    static const LResolution PAL_CROPPED_D1;
    static const LResolution PAL_HALF_D1;
    static const LResolution PAL_SVCD;
    static const LResolution PAL_SIF;

    LResolution() = default;
    LResolution(std::uint32_t width, std::uint32_t height);
    LResolution(const LResolution& other) = default;
    LResolution& operator=(const LResolution& other) = default;
    ~LResolution() = default;

    std::uint32_t GetWidth() const { return m_width; }
    std::uint32_t GetHeight() const { return m_height; }

    bool operator==(const LResolution& other) const;
    bool operator!=(const LResolution& other) const;
    // Not an ordering: each answers true when either dimension compares so,
    // so two sizes can each be smaller and larger than the other.
    bool operator<(const LResolution& other) const;
    bool operator>(const LResolution& other) const;

    // "720x480"
    LString ToString() const;

private:
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
};

} // namespace Varnis
