#pragma once
// The plain record with which the producer and the menu operations create or
// restyle a menu text. Strings are zero-terminated UTF-16, owned by the
// caller; a null string counts as empty. The maker sets size to the size it
// fills in (normally sizeof the record); the factory refuses a record that
// declares 95 bytes or less.
#include <cstdint>

#include "KeelformExport.h"

namespace Varnis {

struct TextPropertyRecord {
    std::uint32_t size = 0;
    const char16_t* text = nullptr;
    const char16_t* promptText = nullptr;
    const char16_t* singleByteFontFace = nullptr;
    const char16_t* multiByteFontFace = nullptr;
    std::int32_t fontSize = 0;
    std::uint32_t textColor = 0;
    std::uint8_t bold = 0;
    std::uint8_t italic = 0;
    std::uint32_t alignment = 0;
    std::uint32_t unused1 = 0; // the producer's; not read by the model
    std::uint8_t autoSize = 0;
    std::uint8_t shade = 0;
    std::int32_t shadeOffsetX = 0;
    std::int32_t shadeOffsetY = 0;
    std::uint32_t shadeColor = 0;
    std::int32_t edgeWidth = 0;
    std::uint32_t edgeColor = 0;
    std::int32_t outerEdgeWidth = 0;
    std::uint32_t outerEdgeColor = 0;
    std::int32_t gradationMode = 0;
    std::uint32_t gradationColor1 = 0;
    std::uint32_t gradationColor2 = 0;
    std::uint32_t unused2[5] = {0, 0, 0, 0, 0}; // the producer's; not read by the model
};

// The smallest size the factory accepts.
inline constexpr std::uint32_t TEXT_PROPERTY_RECORD_MINIMUM_SIZE = 96;

} // namespace Varnis
