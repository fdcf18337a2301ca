// Pixel formats: raw values in rows of any depth, colours, nearest palette
// entries, and ternary raster operations.
#include <cstring>

#include "GdiInternal.h"

namespace gdi {

// Pixels below 8 bits are packed with the leftmost one in the high bits of its byte; wider ones
// are stored low byte first. The caller must keep x inside the row, as nothing here checks it.
std::uint32_t readRawAt(int bpp, const std::uint8_t* row, int x)
{
    switch (bpp) {
    // For x = 10 this reads byte 1 and shifts by 5, the third bit from the left.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 2: return (row[x >> 2] >> (6 - 2 * (x & 3))) & 3;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    case 8: return row[x];
    case 16: {
        const std::uint8_t* p = row + 2 * x;
        return p[0] | (p[1] << 8);
    }
    case 24: {
        const std::uint8_t* p = row + 3 * x;
        return p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
    }
    default: {
        const std::uint8_t* p = row + 4 * x;
        // The casts come before the shifts because a byte promotes to signed int, where a shift by
        // 24 would reach the sign bit.
        return p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    }
}

// The inverse of readRawAt. Depths below 8 bits read the byte, clear the pixel's own bits and put
// the new ones in, so neighbours in the same byte survive; surplus high bits of v are dropped.
void writeRawAt(int bpp, std::uint8_t* row, int x, std::uint32_t v)
{
    switch (bpp) {
    case 1: {
        int shift = 7 - (x & 7);
        row[x >> 3] = static_cast<std::uint8_t>((row[x >> 3] & ~(1 << shift)) | ((v & 1) << shift));
        break;
    }
    case 2: {
        int shift = 6 - 2 * (x & 3);
        row[x >> 2] = static_cast<std::uint8_t>((row[x >> 2] & ~(3 << shift)) | ((v & 3) << shift));
        break;
    }
    case 4: {
        int shift = (x & 1) ? 0 : 4;
        row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & ~(15 << shift)) | ((v & 15) << shift));
        break;
    }
    case 8: row[x] = static_cast<std::uint8_t>(v); break;
    case 16:
        row[2 * x] = static_cast<std::uint8_t>(v);
        row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
        break;
    case 24:
        row[3 * x] = static_cast<std::uint8_t>(v);
        row[3 * x + 1] = static_cast<std::uint8_t>(v >> 8);
        row[3 * x + 2] = static_cast<std::uint8_t>(v >> 16);
        break;
    default:
        row[4 * x] = static_cast<std::uint8_t>(v);
        row[4 * x + 1] = static_cast<std::uint8_t>(v >> 8);
        row[4 * x + 2] = static_cast<std::uint8_t>(v >> 16);
        row[4 * x + 3] = static_cast<std::uint8_t>(v >> 24);
        break;
    }
}

std::uint32_t rawMask(int bpp)
{
    // Shifting a 32-bit value by 32 is undefined, so full depth is a case of its own.
    return bpp >= 32 ? 0xFFFFFFFFu : ((1u << bpp) - 1);
}

Rgb decode(const Bitmap& bm, std::uint32_t raw)
{
    if (bm.bpp <= 8) {
        // An index past the end of the colour table reads as black.
        if (raw >= bm.colours.size()) return Rgb{0, 0, 0};
        const RGBQUAD& q = bm.colours[raw];
        return Rgb{q.rgbRed, q.rgbGreen, q.rgbBlue};
    }
    if (bm.bpp == 16) {
        // 5-5-5: each five-bit value is widened by repeating its top bits,
        // so full intensity stays 255.
        auto widen = [](std::uint32_t v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); };
        // For example 16 widens to 128 | 4 = 132, and 31 to 248 | 7 = 255.
        return Rgb{widen((raw >> 10) & 31), widen((raw >> 5) & 31), widen(raw & 31)};
    }
    return Rgb{static_cast<std::uint8_t>(raw >> 16), static_cast<std::uint8_t>(raw >> 8),
               static_cast<std::uint8_t>(raw)};
}

std::uint32_t encode(const Bitmap& bm, Rgb c)
{
    // An empty colour table gives index 0.
    if (bm.bpp <= 8) {
        // Nearest entry by squared distance; the lowest index wins a tie.
        std::uint32_t best = 0;
        // Minus one means no entry has been measured yet, so the first entry is taken whatever its
        // distance.
        long bestDistance = -1;
        for (std::uint32_t i = 0; i < bm.colours.size(); ++i) {
            const RGBQUAD& q = bm.colours[i];
            long dr = static_cast<long>(q.rgbRed) - c.r;
            long dg = static_cast<long>(q.rgbGreen) - c.g;
            long db = static_cast<long>(q.rgbBlue) - c.b;
            long d = dr * dr + dg * dg + db * db;
            if (bestDistance < 0 || d < bestDistance) {
                bestDistance = d;
                best = i;
                if (d == 0) break;
            }
        }
        return best;
    }
    // The low three bits of each channel are lost: 200 is stored as 25, which decode widens to
    // 206.
    if (bm.bpp == 16) return ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
    return c.b | (c.g << 8) | (static_cast<std::uint32_t>(c.r) << 16);
}

Converter::Converter(const Bitmap& from, const Bitmap& to) : from_(from), to_(to)
{
    // Above 8 bits equal depth is enough, since no colour table takes part; at 8 bits and below
    // the raw values are indices and mean the same only with equal tables.
    identity_ = from.bpp == to.bpp &&
        (from.bpp > 8 ||
         (from.colours.size() == to.colours.size() &&
          std::memcmp(from.colours.data(), to.colours.data(), from.colours.size() * sizeof(RGBQUAD)) == 0));
    // Colour tables compare with their reserved bytes; treat tables that
    // differ only there as equal.
    if (!identity_ && from.bpp == to.bpp && from.bpp <= 8 && from.colours.size() == to.colours.size()) {
        bool same = true;
        for (std::size_t i = 0; same && i < from.colours.size(); ++i)
            same = from.colours[i].rgbRed == to.colours[i].rgbRed &&
                from.colours[i].rgbGreen == to.colours[i].rgbGreen && from.colours[i].rgbBlue == to.colours[i].rgbBlue;
        identity_ = same;
    }
}

// Remembers the last conversion, so a run of equal pixels costs one palette search. The cached_
// flag is needed because the first raw value could equal whatever lastIn_ holds.
std::uint32_t Converter::operator()(std::uint32_t raw)
{
    if (identity_) return raw;
    if (cached_ && raw == lastIn_) return lastOut_;
    lastIn_ = raw;
    lastOut_ = encode(to_, decode(from_, raw));
    cached_ = true;
    return lastOut_;
}

// Bit i of the code is the result where pattern, source and destination bits spell i as 4p + 2s +
// d. Code 0x66 has bits 1, 2, 5 and 6 set, which is s XOR d. The result may have bits above the
// pixel depth, so it needs masking before it is compared as a raw value.
std::uint32_t applyRop(DWORD rop, std::uint32_t p, std::uint32_t s, std::uint32_t d)
{
    unsigned code = (rop >> 16) & 0xFF;
    switch (code) {
    case 0xCC: return s;
    case 0xF0: return p;
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFFu;
    default: break;
    }
    std::uint32_t result = 0;
    for (int i = 0; i < 8; ++i) {
        if (!((code >> i) & 1)) continue;
        result |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return result;
}

namespace {
// An input matters if flipping its bit in the index changes some entry of the table. For 0xCC,
// entries 0 and 2 differ, so the source counts; entries 0 and 1, 2 and 3 and so on are equal, so
// the destination does not.
bool dependsOn(DWORD rop, int bit)
{
    unsigned code = (rop >> 16) & 0xFF;
    for (int i = 0; i < 8; ++i)
        if (((code >> i) & 1) != ((code >> (i ^ bit)) & 1)) return true;
    return false;
}
} // namespace

bool ropUsesSource(DWORD rop)
{
    return dependsOn(rop, 2);
}
bool ropUsesDest(DWORD rop)
{
    return dependsOn(rop, 1);
}
bool ropUsesPattern(DWORD rop)
{
    return dependsOn(rop, 4);
}

} // namespace gdi
