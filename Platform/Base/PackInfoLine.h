#pragma once
// The work files' number lines: a line per pack (pack.info) or per access
// unit, read many times over by the multiplexer's stages and the bit
// generator. ScanNumbers reads them as sscanf with the same format does:
// the same values in the same places and the same count, with the outputs
// past the count left as they were. sscanf's cost per line showed in every
// build, so the plain lines the stages write (hex and decimal digits between
// blanks) are read here, and anything else is handed to sscanf itself.
// Blanks are the six bytes sscanf skips, so a line read with its LF (or
// CR LF) stays plain. ScanPackInfoLine is the pack.info line's format.
//
// The writers' side: PutHex and PutDecimal give printf's "%0*x" and "%*d" of
// one number, for the stages that write a line per pack.
#include <cstddef>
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

// The leading numbers of text for a format of "%d", "%ld", "%x", "%lx" and
// "%hx" fields between single blanks, each stored as sscanf stores it;
// the count, or -1 when the format or the line is not that plain (sscanf
// must decide then: prefixes, signs on hex, long fields, other bytes).
template <std::size_t N>
int ScanPlainNumbers(const char* text, const char* format, long (&values)[N])
{
    // Field kinds: 'd' decimal (at most 9 digits, so that an int holds it),
    // 'x' hex of at most 8 digits, 'h' hex of at most 4.
    char kinds[N];
    std::size_t fields = 0;
    for (const char* f = format; *f != '\0'; ++fields) {
        if (fields == N || *f++ != '%') return -1;
        char size = '\0';
        if (*f == 'l' || *f == 'h') size = *f++;
        if (*f == 'd' && size != 'h')
            kinds[fields] = 'd';
        else if (*f == 'x')
            kinds[fields] = size == 'h' ? 'h' : 'x';
        else
            return -1;
        ++f;
        if (*f == ' ')
            ++f;
        else if (*f != '\0')
            return -1;
    }
    const char* p = text;
    std::size_t count = 0;
    for (; count < fields; ++count) {
        while (IsPackInfoBlank(*p)) ++p;
        if (*p == '\0') break;
        int digits = 0;
        if (kinds[count] == 'd') {
            const bool negative = *p == '-';
            if (negative) ++p;
            long value = 0;
            // Digits past the tenth are only counted: the line goes to sscanf
            // then, and the value must not overflow on the way.
            for (; *p >= '0' && *p <= '9'; ++p, ++digits)
                if (digits < 10) value = value * 10 + (*p - '0');
            // Ten digits may overflow an int: sscanf decides what then.
            if (digits == 0 || digits > 9) return -1;
            values[count] = negative ? -value : value;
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
            if (digits == 0 || digits > (kinds[count] == 'h' ? 4 : 8)) return -1;
            values[count] = static_cast<long>(value);
        }
        // A field must end at a blank or the end ("0x", signs, other bytes).
        if (!IsPackInfoBlank(*p) && *p != '\0') return -1;
    }
    // Nothing read: sscanf's answer (EOF) is its own.
    return count == 0 ? -1 : static_cast<int>(count);
}

// sscanf(text, format, out...) for the plain formats above: the lines the
// stages write (a line per pack or access unit, sscanf's cost showed in
// every build) are read by ScanPlainNumbers, anything else by sscanf itself.
// The same values in the same places and the same count, with the outputs
// past the count left as they were.
template <typename... T>
int ScanNumbers(const char* text, const char* format, T*... out)
{
    long values[sizeof...(T)];
    const int count = ScanPlainNumbers(text, format, values);
    if (count < 0) return std::sscanf(text, format, out...);
    int i = 0;
    ((i < count ? static_cast<void>(*out = static_cast<T>(values[i])) : static_cast<void>(0), ++i), ...);
    return count;
}

inline int ScanPackInfoLine(const char* text, unsigned long* scr, unsigned short* ext, int* kind, int* number,
                            int* size, unsigned long* pts, unsigned long* dts)
{
    return ScanNumbers(text, "%lx %hx %d %d %d %lx %lx", scr, ext, kind, number, size, pts, dts);
}

} // namespace Discaro::Text
