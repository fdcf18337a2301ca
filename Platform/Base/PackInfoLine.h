#pragma once
// The leading numbers of a pack.info line, read as
//   std::sscanf(text, "%lx %hx %d %d %d %lx %lx", ...)
// reads them: the same values in the same places and the same count, with
// the outputs past the count left as they were. The multiplexer's stages
// read a line per pack; sscanf's cost per line showed in every build, so
// the plain lines they write (hex and decimal digits between blanks) are
// read here, and anything else is handed to sscanf itself. Blanks are the
// six bytes sscanf skips, so a line read with its LF (or CR LF) stays plain.
//
// The writers' side: PutHex and PutDecimal give printf's "%0*x" and "%*d" of
// one number, for the stages that write a line per pack.
#include <cstdint>
#include <cstdio>

namespace Discaro::Text {

// printf's "%0*x": at least width digits, zeros in front. The end is returned.
inline char* PutHex(char* out, std::uint32_t value, int width)
{
    char digits[8];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value & 15];
        value >>= 4;
    } while (value != 0);
    for (int i = n; i < width; ++i) *out++ = '0';
    while (n > 0) *out++ = digits[--n];
    return out;
}

// printf's "%*d": at least width characters, blanks in front of the sign.
inline char* PutDecimal(char* out, int value, int width)
{
    char digits[12];
    int n = 0;
    std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[n++] = '-';
    for (int i = n; i < width; ++i) *out++ = ' ';
    while (n > 0) *out++ = digits[--n];
    return out;
}

inline bool IsPackInfoBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline int ScanPackInfoLine(const char* text, unsigned long* scr, unsigned short* ext, int* kind, int* number,
                            int* size, unsigned long* pts, unsigned long* dts)
{
    // Field kinds: 'x' %lx, 'h' %hx, 'd' %d.
    static constexpr char kKinds[7] = {'x', 'h', 'd', 'd', 'd', 'x', 'x'};
    unsigned long hex[7] = {};
    long decimal[7] = {};
    const char* p = text;
    int count = 0;
    bool plain = true;
    for (; count < 7; ++count) {
        while (IsPackInfoBlank(*p)) ++p;
        if (*p == '\0') break;
        int digits = 0;
        if (kKinds[count] == 'd') {
            const bool negative = *p == '-';
            if (negative) ++p;
            long value = 0;
            // Digits past the tenth are only counted: the line goes to sscanf
            // then, and the value must not overflow on the way.
            for (; *p >= '0' && *p <= '9'; ++p, ++digits)
                if (digits < 10) value = value * 10 + (*p - '0');
            // Ten digits may overflow an int: sscanf decides what then.
            plain = digits > 0 && digits <= 9;
            decimal[count] = negative ? -value : value;
        } else {
            unsigned long value = 0;
            for (;; ++p, ++digits) {
                const char c = *p;
                int nibble = -1;
                if (c >= '0' && c <= '9')
                    nibble = c - '0';
                else if (c >= 'a' && c <= 'f')
                    nibble = c - 'a' + 10;
                else if (c >= 'A' && c <= 'F')
                    nibble = c - 'A' + 10;
                if (nibble < 0) break;
                if (digits < 16) value = (value << 4) | static_cast<unsigned long>(nibble);
            }
            plain = digits > 0 && digits <= (kKinds[count] == 'h' ? 4 : 8);
            hex[count] = value;
        }
        // A field must end at a blank or the end ("0x", signs, other bytes).
        if (!plain || (!IsPackInfoBlank(*p) && *p != '\0')) {
            plain = false;
            break;
        }
    }
    if (!plain || count == 0)
        return std::sscanf(text, "%lx %hx %d %d %d %lx %lx", scr, ext, kind, number, size, pts, dts);
    if (count > 0) *scr = hex[0];
    if (count > 1) *ext = static_cast<unsigned short>(hex[1]);
    if (count > 2) *kind = static_cast<int>(decimal[2]);
    if (count > 3) *number = static_cast<int>(decimal[3]);
    if (count > 4) *size = static_cast<int>(decimal[4]);
    if (count > 5) *pts = hex[5];
    if (count > 6) *dts = hex[6];
    return count;
}

} // namespace Discaro::Text
