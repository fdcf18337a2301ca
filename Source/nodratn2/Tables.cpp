/*
 * Expands compact code lists into tables indexed directly by the next bits of the stream, so that
 * one load gives both a code's length and its meaning. Build spreads most lists over their lookup
 * arrays through Fill and sends the two coefficient lists through FillCoefficients, which splits
 * them by their leading zeros. It also turns the scans and the default matrix from row order to
 * the stored layout. GetTables runs Build once and hands out the same constant object from then
 * on.
 */
#include "Tables.h"

#include "Kernels.h"

namespace Nodratn2 {

namespace {

using Code = VlcCode;

// Table B-9: coded_block_pattern 0 to 63.
constexpr Code kPattern[64] = {
    {0x1, 9}, {0xb, 5}, {0x9, 5}, {0xd, 6}, {0xd, 4}, {0x17, 7}, {0x13, 7}, {0x1f, 8}, {0xc, 4}, {0x16, 7},
    {0x12, 7}, {0x1e, 8}, {0x13, 5}, {0x1b, 8}, {0x17, 8}, {0x13, 8}, {0xb, 4}, {0x15, 7}, {0x11, 7}, {0x1d, 8},
    {0x11, 5}, {0x19, 8}, {0x15, 8}, {0x11, 8}, {0xf, 6}, {0xf, 8}, {0xd, 8}, {0x3, 9}, {0xf, 5}, {0xb, 8},
    {0x7, 8}, {0x7, 9}, {0xa, 4}, {0x14, 7}, {0x10, 7}, {0x1c, 8}, {0xe, 6}, {0xe, 8}, {0xc, 8}, {0x2, 9},
    {0x10, 5}, {0x18, 8}, {0x14, 8}, {0x10, 8}, {0xe, 5}, {0xa, 8}, {0x6, 8}, {0x6, 9}, {0x12, 5}, {0x1a, 8},
    {0x16, 8}, {0x12, 8}, {0xd, 5}, {0x9, 8}, {0x5, 8}, {0x5, 9}, {0xc, 5}, {0x8, 8}, {0x4, 8}, {0x4, 9},
    {0x7, 3}, {0xa, 5}, {0x8, 5}, {0xc, 6},
};



// Tables B-2 to B-4: (code, length, flags).
struct TypeCode {
    // The code stands right-aligned in bits, so its leading zeros show only in length: {0x1, 3} is
    // 001.
    std::uint8_t bits, length, flags;
};
constexpr TypeCode kTypeI[] = {{0x1, 1, kMbIntra}, {0x1, 2, kMbIntra | kMbQuant}};
// An entry with kMbPattern but neither kMbForward nor kMbIntra is predicted with a zero vector,
// and no vector is coded for it.
constexpr TypeCode kTypeP[] = {
    {0x1, 1, kMbForward | kMbPattern}, {0x1, 2, kMbPattern}, {0x1, 3, kMbForward}, {0x3, 5, kMbIntra},
    {0x2, 5, kMbForward | kMbPattern | kMbQuant}, {0x1, 5, kMbPattern | kMbQuant}, {0x1, 6, kMbIntra | kMbQuant},
};
constexpr TypeCode kTypeB[] = {
    {0x2, 2, kMbForward | kMbBackward},
    {0x3, 2, kMbForward | kMbBackward | kMbPattern},
    {0x2, 3, kMbBackward},
    {0x3, 3, kMbBackward | kMbPattern},
    {0x2, 4, kMbForward},
    {0x3, 4, kMbForward | kMbPattern},
    {0x3, 5, kMbIntra},
    {0x2, 5, kMbForward | kMbBackward | kMbPattern | kMbQuant},
    {0x3, 6, kMbForward | kMbPattern | kMbQuant},
    {0x2, 6, kMbBackward | kMbPattern | kMbQuant},
    {0x1, 6, kMbIntra | kMbQuant},
};

// Tables B-14 and B-15 in the order of (run, level) below, then escape and
// end of block; codes without the sign bit.
constexpr Code kTableZero[113] = {
    {0x3, 2}, {0x4, 4}, {0x5, 5}, {0x6, 7}, {0x26, 8}, {0x21, 8}, {0xa, 10}, {0x1d, 12}, {0x18, 12}, {0x13, 12},
    {0x10, 12}, {0x1a, 13}, {0x19, 13}, {0x18, 13}, {0x17, 13}, {0x1f, 14}, {0x1e, 14}, {0x1d, 14}, {0x1c, 14},
    {0x1b, 14}, {0x1a, 14}, {0x19, 14}, {0x18, 14}, {0x17, 14}, {0x16, 14}, {0x15, 14}, {0x14, 14}, {0x13, 14},
    {0x12, 14}, {0x11, 14}, {0x10, 14}, {0x18, 15}, {0x17, 15}, {0x16, 15}, {0x15, 15}, {0x14, 15}, {0x13, 15},
    {0x12, 15}, {0x11, 15}, {0x10, 15}, {0x3, 3}, {0x6, 6}, {0x25, 8}, {0xc, 10}, {0x1b, 12}, {0x16, 13},
    {0x15, 13}, {0x1f, 15}, {0x1e, 15}, {0x1d, 15}, {0x1c, 15}, {0x1b, 15}, {0x1a, 15}, {0x19, 15}, {0x13, 16},
    {0x12, 16}, {0x11, 16}, {0x10, 16}, {0x5, 4}, {0x4, 7}, {0xb, 10}, {0x14, 12}, {0x14, 13}, {0x7, 5},
    {0x24, 8}, {0x1c, 12}, {0x13, 13}, {0x6, 5}, {0xf, 10}, {0x12, 12}, {0x7, 6}, {0x9, 10}, {0x12, 13},
    {0x5, 6}, {0x1e, 12}, {0x14, 16}, {0x4, 6}, {0x15, 12}, {0x7, 7}, {0x11, 12}, {0x5, 7}, {0x11, 13},
    {0x27, 8}, {0x10, 13}, {0x23, 8}, {0x1a, 16}, {0x22, 8}, {0x19, 16}, {0x20, 8}, {0x18, 16}, {0xe, 10},
    {0x17, 16}, {0xd, 10}, {0x16, 16}, {0x8, 10}, {0x15, 16}, {0x1f, 12}, {0x1a, 12}, {0x19, 12}, {0x17, 12},
    {0x16, 12}, {0x1f, 13}, {0x1e, 13}, {0x1d, 13}, {0x1c, 13}, {0x1b, 13}, {0x1f, 16}, {0x1e, 16}, {0x1d, 16},
    {0x1c, 16}, {0x1b, 16}, {0x1, 6}, {0x2, 2},
};
// Same order as kTableZero, so one index serves both lists: entry 40 is run 1 level 1 in each, 010
// here and 011 there.
constexpr Code kTableOne[113] = {
    {0x02, 2}, {0x06, 3}, {0x07, 4}, {0x1c, 5}, {0x1d, 5}, {0x05, 6}, {0x04, 6}, {0x7b, 7}, {0x7c, 7}, {0x23, 8},
    {0x22, 8}, {0xfa, 8}, {0xfb, 8}, {0xfe, 8}, {0xff, 8}, {0x1f, 14}, {0x1e, 14}, {0x1d, 14}, {0x1c, 14},
    {0x1b, 14}, {0x1a, 14}, {0x19, 14}, {0x18, 14}, {0x17, 14}, {0x16, 14}, {0x15, 14}, {0x14, 14}, {0x13, 14},
    {0x12, 14}, {0x11, 14}, {0x10, 14}, {0x18, 15}, {0x17, 15}, {0x16, 15}, {0x15, 15}, {0x14, 15}, {0x13, 15},
    {0x12, 15}, {0x11, 15}, {0x10, 15}, {0x02, 3}, {0x06, 5}, {0x79, 7}, {0x27, 8}, {0x20, 8}, {0x16, 13},
    {0x15, 13}, {0x1f, 15}, {0x1e, 15}, {0x1d, 15}, {0x1c, 15}, {0x1b, 15}, {0x1a, 15}, {0x19, 15}, {0x13, 16},
    {0x12, 16}, {0x11, 16}, {0x10, 16}, {0x05, 5}, {0x07, 7}, {0xfc, 8}, {0x0c, 10}, {0x14, 13}, {0x07, 5},
    {0x26, 8}, {0x1c, 12}, {0x13, 13}, {0x06, 6}, {0xfd, 8}, {0x12, 12}, {0x07, 6}, {0x04, 9}, {0x12, 13},
    {0x06, 7}, {0x1e, 12}, {0x14, 16}, {0x04, 7}, {0x15, 12}, {0x05, 7}, {0x11, 12}, {0x78, 7}, {0x11, 13},
    {0x7a, 7}, {0x10, 13}, {0x21, 8}, {0x1a, 16}, {0x25, 8}, {0x19, 16}, {0x24, 8}, {0x18, 16}, {0x05, 9},
    {0x17, 16}, {0x07, 9}, {0x16, 16}, {0x0d, 10}, {0x15, 16}, {0x1f, 12}, {0x1a, 12}, {0x19, 12}, {0x17, 12},
    {0x16, 12}, {0x1f, 13}, {0x1e, 13}, {0x1d, 13}, {0x1c, 13}, {0x1b, 13}, {0x1f, 16}, {0x1e, 16}, {0x1d, 16},
    {0x1c, 16}, {0x1b, 16}, {0x01, 6}, {0x06, 4},
};
// Levels per run, runs 0 to 31.
constexpr std::uint8_t kLevelsPerRun[32] = {40, 18, 5, 4, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                                            1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// Entry i is the row-order index (8 x row + column) of the i-th coefficient in the stream: entry 3
// is 16, so row 2, column 0.
constexpr std::uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                      12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                      35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                      58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
constexpr std::uint8_t kAlternate[64] = {0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,
                                         41, 33, 26, 18, 3,  11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,
                                         51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,
                                         53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};
// Written in row order, not in the scan order a matrix sent in the stream has, so Build places it
// without going through a scan.
constexpr std::uint8_t kDefaultIntra[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                                            19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                                            22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                                            26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
// The steps widen from 1 to 2, 4 and 8 at codes 8, 16 and 24; code 31 gives 112, against 62 on the
// linear scale.
constexpr std::uint8_t kNonLinearScale[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
                                              24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};

// Every peek whose leading bits are the code gets the entry.
template <typename Entry>
void Fill(Entry* table, int peekBits, std::uint32_t bits, int length, Entry entry)
{
    // length must not exceed peekBits, or the shift count turns negative. With 9 peeked bits the
    // pattern code {0xb, 5} leaves 4 free bits and fills slots 176 to 191.
    const int free = peekBits - length;
    const std::uint32_t first = bits << free;
    for (std::uint32_t i = 0; i < (1u << free); ++i) table[first + i] = entry;
}

void FillCoefficients(CoefficientTable& t, const Code* codes)
{
    // Unfilled slots need the invalid kind, since a zeroed entry would match none of the special
    // codes. Short slots 0 to 3, the peeks that start with six zeros, keep it.
    for (auto& e : t.shortCodes) e = SpecialCode(kCodeInvalid, 0);
    for (auto& e : t.longCodes) e = SpecialCode(kCodeInvalid, 0);
    // A code longer than 6 bits whose top six are zero is indexed by the rest: {0xa, 10} has 4
    // bits left and fills long slots 640 to 703. Its entry still counts the whole code, zeros
    // included. The other codes have at most 8 bits and fit the short table, though the sign of an
    // 8-bit code lies beyond the peek.
    auto put = [&](const Code& c, CoefficientEntry e) {
        if (c.length > 6 && (c.bits >> (c.length - 6)) == 0)
            Fill(t.longCodes, 10, c.bits, c.length - 6, e);
        else
            Fill(t.shortCodes, 8, c.bits, c.length, e);
    };
    // index runs on across all runs, 111 codes in total, so kLevelsPerRun and the order of both
    // lists must change together.
    int index = 0;
    for (int run = 0; run < 32; ++run)
        for (int level = 1; level <= kLevelsPerRun[run]; ++level, ++index)
            put(codes[index], RunLevelCode(run, level, codes[index].length));
    // With exactly six bits the escape code 000001 fails the long test and lands in short slots 4
    // to 7.
    put(codes[111], SpecialCode(kCodeEscape, codes[111].length));
    put(codes[112], SpecialCode(kCodeEob, codes[112].length));
}

Tables Build()
{
    // Zeroing gives each slot length 0, the mark for no such code; the fills below overwrite only
    // slots whose peek starts with a real code.
    Tables t{};
    for (int i = 0; i < 33; ++i)
        Fill(t.addressIncrement, 11, kIncrement[i].bits, kIncrement[i].length,
             VlcEntry{kIncrement[i].length, static_cast<std::uint8_t>(i + 1)});
    // Escape and stuffing use all 11 bits, so each takes a single slot; 34 and 35 lie outside the
    // real increments 1 to 33.
    Fill(t.addressIncrement, 11, 0x8, 11, VlcEntry{11, 34});
    Fill(t.addressIncrement, 11, 0xF, 11, VlcEntry{11, 35});
    // Rows 1, 2 and 3 are picture types I, P and B; row 0 stays empty, so a lookup there finds
    // length 0.
    for (const auto& c : kTypeI) Fill(t.macroblockType[1], 6, c.bits, c.length, VlcEntry{c.length, c.flags});
    for (const auto& c : kTypeP) Fill(t.macroblockType[2], 6, c.bits, c.length, VlcEntry{c.length, c.flags});
    for (const auto& c : kTypeB) Fill(t.macroblockType[3], 6, c.bits, c.length, VlcEntry{c.length, c.flags});
    for (int i = 0; i < 64; ++i)
        Fill(t.codedBlockPattern, 9, kPattern[i].bits, kPattern[i].length,
             VlcEntry{kPattern[i].length, static_cast<std::uint8_t>(i)});
    // The length leaves out the sign, so a reader takes one more bit after a nonzero magnitude;
    // magnitude 0 has no sign.
    for (int i = 0; i < 17; ++i)
        Fill(t.motionCode, 10, kMotion[i].bits, kMotion[i].length,
             VlcEntry{kMotion[i].length, static_cast<std::uint8_t>(i)});
    // Both size codes are complete: they fill all 512 and 1024 slots, so these two lookups never
    // give length 0.
    for (int i = 0; i < 12; ++i) {
        Fill(t.dcSizeLuma, 9, kDcLuma[i].bits, kDcLuma[i].length,
             VlcEntry{kDcLuma[i].length, static_cast<std::uint8_t>(i)});
        Fill(t.dcSizeChroma, 10, kDcChroma[i].bits, kDcChroma[i].length,
             VlcEntry{kDcChroma[i].length, static_cast<std::uint8_t>(i)});
    }
    FillCoefficients(t.coefficients[0], kTableZero);
    FillCoefficients(t.coefficients[1], kTableOne);
    // scan stores layout positions as values, while defaultIntra is itself indexed by layout
    // position. Both pass row, then column, so the two stay in step.
    for (int i = 0; i < 64; ++i) {
        const int z = kZigzag[i], a = kAlternate[i];
        t.scan[0][i] = static_cast<std::uint8_t>(LayoutPosition(z / 8, z % 8));
        t.scan[1][i] = static_cast<std::uint8_t>(LayoutPosition(a / 8, a % 8));
        t.defaultIntra[LayoutPosition(i / 8, i % 8)] = kDefaultIntra[i];
    }
    for (int i = 0; i < 32; ++i) {
        t.quantiserScale[0][i] = static_cast<std::uint8_t>(2 * i);
        t.quantiserScale[1][i] = kNonLinearScale[i];
    }
    return t;
}

} // namespace

const Tables& GetTables()
{
    // A local static is initialised once even when several threads make the first call together.
    static const Tables tables = Build();
    return tables;
}

} // namespace Nodratn2
