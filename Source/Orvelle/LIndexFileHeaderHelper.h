#pragma once
// The header of a capsule's index data (the ".ssx" file beside its MPEG
// file) and the test whether a recording was made in the recorder format
// that needs MPEG regulation.
#include <cstdint>

#include "OrvelleExport.h"

namespace Varnis {

class LFile;

// Little-endian fields; the rest of the 328 bytes is not interpreted.
struct _SsxHeader {
    static constexpr std::uint32_t SIZE = 328;
    static constexpr std::uint32_t RECORD_SIZE = 7220;
    unsigned char bytes[SIZE];

    bool HasSignature() const;
    std::uint32_t GetRecordCount() const;
    std::uint8_t GetFormat() const;
    std::uint32_t GetRate() const;
};

struct ORVELLE_API LIndexFileHeaderHelper {
    LIndexFileHeaderHelper& operator=(const LIndexFileHeaderHelper&);

    static bool IsYARROW(const _SsxHeader& header);
    // Reads the ".ssx" file beside an ".mpg" file; false for anything else,
    // and for a missing, short or foreign index file.
    static bool IsYARROW(const LFile& file);
};

} // namespace Varnis
