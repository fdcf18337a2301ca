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
#include <type_traits>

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

// printf's "%*d" (or "%*lu" of an unsigned value): at least width
// characters, blanks in front of the sign.
template <typename I>
char* PutDecimal(char* out, I value, int width)
{
    using U = std::make_unsigned_t<I>;
    char digits[24];
    int n = 0;
    bool negative = false;
    if constexpr (std::is_signed_v<I>) negative = value < 0;
    U magnitude = negative ? U(0) - static_cast<U>(value) : static_cast<U>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) digits[n++] = '-';
    for (int i = n; i < width; ++i) *out++ = ' ';
    while (n > 0) *out++ = digits[--n];
    return out;
}

inline bool IsPackInfoBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A format of "%d", "%ld", "%hd", "%x", "%lx" and "%hx" fields between
// single blanks, read when compiled: its fields' kinds are 'd' (decimal, at
// most 9 digits, so that an int holds it), 's' (decimal of at most 4 digits,
// so that a short holds it), 'x' (hex of at most 8 digits) and 'h' (hex of
// at most 4); fields is -1 for any other format.
template <std::size_t L>
struct NumberFormat {
    char text[L] = {};
    char kinds[L] = {};
    int fields = 0;

    constexpr NumberFormat(const char (&format)[L])
    {
        for (std::size_t i = 0; i < L; ++i) text[i] = format[i];
        for (std::size_t i = 0; i + 1 < L && fields >= 0;) {
            if (format[i++] != '%') {
                fields = -1;
                break;
            }
            char size = '\0';
            if (format[i] == 'l' || format[i] == 'h') size = format[i++];
            if (format[i] == 'd')
                kinds[fields] = size == 'h' ? 's' : 'd';
            else if (format[i] == 'x')
                kinds[fields] = size == 'h' ? 'h' : 'x';
            else
                fields = -1;
            if (fields < 0) break;
            ++fields;
            ++i;
            if (format[i] == ' ')
                ++i;
            else if (format[i] != '\0')
                fields = -1;
        }
    }
};

// The leading numbers of text by the kinds of a NumberFormat: the count, or
// -1 when the line is not plain (sscanf must decide then: prefixes, signs on
// hex, long fields, other bytes).
inline int ScanPlainNumbers(const char* text, const char* kinds, int fields, long* values)
{
    const char* p = text;
    int count = 0;
    for (; count < fields; ++count) {
        while (IsPackInfoBlank(*p)) ++p;
        if (*p == '\0') break;
        int digits = 0;
        if (kinds[count] == 'd' || kinds[count] == 's') {
            const bool negative = *p == '-';
            if (negative) ++p;
            long value = 0;
            // Ten digits may overflow an int, five a short: sscanf decides
            // what then.
            const int most = kinds[count] == 's' ? 4 : 9;
            for (; static_cast<unsigned>(*p - '0') < 10 && digits <= most; ++p, ++digits)
                value = value * 10 + (*p - '0');
            if (digits == 0 || digits > most) return -1;
            values[count] = negative ? -value : value;
        } else {
            const int most = kinds[count] == 'h' ? 4 : 8;
            unsigned long value = 0;
            for (; digits <= most; ++p, ++digits) {
                const unsigned c = static_cast<unsigned char>(*p);
                unsigned nibble;
                if (c - '0' < 10)
                    nibble = c - '0';
                else if ((c | 0x20) - 'a' < 6)
                    nibble = (c | 0x20) - 'a' + 10;
                else
                    break;
                value = (value << 4) | nibble;
            }
            if (digits == 0 || digits > most) return -1;
            values[count] = static_cast<long>(value);
        }
        // A field must end at a blank or the end ("0x", signs, other bytes).
        if (!IsPackInfoBlank(*p) && *p != '\0') return -1;
    }
    // Nothing read: sscanf's answer (EOF) is its own.
    return count == 0 ? -1 : count;
}

// sscanf(text, F, out...) for a plain format F: the lines the stages write
// (a line per pack or access unit; sscanf's cost showed in every build) are
// read by ScanPlainNumbers, anything else by sscanf itself. The same values
// in the same places and the same count, with the outputs past the count
// left as they were.
template <NumberFormat F, typename... T>
int ScanNumbers(const char* text, T*... out)
{
    static_assert(F.fields == static_cast<int>(sizeof...(T)), "a plain format with a field per output");
    long values[sizeof...(T)];
    const int count = ScanPlainNumbers(text, F.kinds, F.fields, values);
    if (count < 0) return std::sscanf(text, F.text, out...);
    int i = 0;
    ((i < count ? static_cast<void>(*out = static_cast<T>(values[i])) : static_cast<void>(0), ++i), ...);
    return count;
}

inline int ScanPackInfoLine(const char* text, unsigned long* scr, unsigned short* ext, int* kind, int* number,
                            int* size, unsigned long* pts, unsigned long* dts)
{
    return ScanNumbers<"%lx %hx %d %d %d %lx %lx">(text, scr, ext, kind, number, size, pts, dts);
}

} // namespace Discaro::Text
