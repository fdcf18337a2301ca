#pragma once
// Variable-length code tables of MPEG-1/2 video, as lookups on a fixed-width
// peek, and the constant scan and matrix tables in the stored layout.
#include <cstdint>

namespace Nodratn2 {

struct VlcEntry {
    std::uint8_t length; // 0: no such code
    std::uint8_t value;
};

// Macroblock type flags.
enum MacroblockFlags : std::uint8_t {
    kMbIntra = 1,
    kMbPattern = 2,
    kMbBackward = 4,
    kMbForward = 8,
    kMbQuant = 16,
};

struct CoefficientEntry {
    std::uint8_t length; // without the sign bit
    std::uint8_t run;    // kRunEob, kRunEscape, kRunInvalid for the specials
    std::uint8_t level;
};
inline constexpr std::uint8_t kRunEob = 64;
inline constexpr std::uint8_t kRunEscape = 65;
inline constexpr std::uint8_t kRunInvalid = 66; // no such code

struct CoefficientTable {
    CoefficientEntry shortCodes[256]; // top 8 bits, codes not starting with six zeros
    CoefficientEntry longCodes[1024]; // the 10 bits after six zeros
};

struct Tables {
    VlcEntry addressIncrement[2048]; // 11 bits; value 34 escape, 35 stuffing
    VlcEntry macroblockType[4][64];  // by picture type, 6 bits
    VlcEntry codedBlockPattern[512]; // 9 bits
    VlcEntry motionCode[1024];       // 10 bits, magnitude (sign follows)
    VlcEntry dcSizeLuma[512];        // 9 bits
    VlcEntry dcSizeChroma[1024];     // 10 bits
    CoefficientTable coefficients[2]; // table zero (B-14), table one (B-15)
    std::uint8_t scan[2][64];         // zigzag, alternate: stored-layout positions
    std::uint8_t defaultIntra[64];    // stored layout
    std::uint8_t quantiserScale[2][32];
};

const Tables& GetTables();

} // namespace Nodratn2
