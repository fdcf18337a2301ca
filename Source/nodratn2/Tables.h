#pragma once
// Variable-length code tables of MPEG-1/2 video, as lookups on a fixed-width
// peek, and the constant scan and matrix tables in the stored layout.
#include <cstdint>

namespace Nodratn2 {

// Codes used by the decoder's lookups and by the tests' stream writer.
struct VlcCode {
    std::uint16_t bits;
    std::uint8_t length;
};

// Table B-1: increments 1 to 33.
inline constexpr VlcCode kIncrement[33] = {
    {0x1, 1}, {0x3, 3}, {0x2, 3}, {0x3, 4}, {0x2, 4}, {0x3, 5}, {0x2, 5}, {0x7, 7}, {0x6, 7}, {0xb, 8}, {0xa, 8},
    {0x9, 8}, {0x8, 8}, {0x7, 8}, {0x6, 8}, {0x17, 10}, {0x16, 10}, {0x15, 10}, {0x14, 10}, {0x13, 10}, {0x12, 10},
    {0x23, 11}, {0x22, 11}, {0x21, 11}, {0x20, 11}, {0x1f, 11}, {0x1e, 11}, {0x1d, 11}, {0x1c, 11}, {0x1b, 11},
    {0x1a, 11}, {0x19, 11}, {0x18, 11},
};
// Table B-10: motion_code magnitudes 0 to 16, before the sign bit.
inline constexpr VlcCode kMotion[17] = {
    {0x1, 1}, {0x1, 2}, {0x1, 3}, {0x1, 4}, {0x3, 6}, {0x5, 7}, {0x4, 7}, {0x3, 7}, {0xb, 9},
    {0xa, 9}, {0x9, 9}, {0x11, 10}, {0x10, 10}, {0xf, 10}, {0xe, 10}, {0xd, 10}, {0xc, 10},
};

// Tables B-12 and B-13: dct_dc_size 0 to 11.
inline constexpr VlcCode kDcLuma[12] = {{0x4, 3}, {0x0, 2}, {0x1, 2}, {0x5, 3}, {0x6, 3}, {0xe, 4},
                              {0x1e, 5}, {0x3e, 6}, {0x7e, 7}, {0xfe, 8}, {0x1fe, 9}, {0x1ff, 9}};
inline constexpr VlcCode kDcChroma[12] = {{0x0, 2}, {0x1, 2}, {0x2, 2}, {0x6, 3}, {0xe, 4}, {0x1e, 5},
                                {0x3e, 6}, {0x7e, 7}, {0xfe, 8}, {0x1fe, 9}, {0x3fe, 10}, {0x3ff, 10}};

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

// A coefficient code in four bytes, each read by its own load: loads are
// cheaper on the decoder's path than the shifts and masks of one word.
struct alignas(4) CoefficientEntry {
    std::uint8_t taken;      // bits of the code, with the sign of a run/level code
    std::uint8_t signPlace;  // run/level: the sign's place from the top (taken - 1); else the kind
    std::uint8_t runPlusOne; // run/level: run + 1; 0 for the others
    std::uint8_t twoLevelPlusOne;
};
static_assert(sizeof(CoefficientEntry) == 4);
inline constexpr std::uint8_t kCodeEob = 64;
inline constexpr std::uint8_t kCodeEscape = 65;
inline constexpr std::uint8_t kCodeInvalid = 66; // no such code (taken 0)

constexpr CoefficientEntry RunLevelCode(int run, int level, int length)
{
    return {static_cast<std::uint8_t>(length + 1), static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(run + 1),
            static_cast<std::uint8_t>(2 * level + 1)};
}

constexpr CoefficientEntry SpecialCode(std::uint8_t kind, int length)
{
    return {static_cast<std::uint8_t>(length), kind, 0, 0};
}

struct CoefficientTable {
    CoefficientEntry shortCodes[256]; // top 8 bits, codes not starting with six zeros
    CoefficientEntry longCodes[1024]; // the 10 bits after six zeros
};

struct Tables {
    VlcEntry addressIncrement[2048]; // 11 bits (not a DVD number); value 34 escape, 35 stuffing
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
