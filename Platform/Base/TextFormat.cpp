/*
 * Expands a printf-style UTF-16 format into a UTF-16 string. The format is walked once: plain
 * units are copied, and a percent sign starts a parse of flags, width, precision and length that
 * settles which type is taken from the arguments. Numbers go through snprintf with a rebuilt
 * narrow spec and are then widened; characters and strings are padded here. Arguments are taken in
 * format order, so their types must match what the parse expects.
 */
#include "TextFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Utf8.h"

namespace Discaro::Text {

namespace {

// The step through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
void AppendNarrow(std::u16string& out, const char* s)
{
    while (*s) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*s++)));
}

constexpr int FIELD_LIMIT = 1023;

// A width or precision written in digits, at most FIELD_LIMIT.
int ReadField(const char16_t*& p)
{
    int value = 0;
    // Clamping at each digit keeps the product from overflowing while all digits are still
    // consumed: 99999 runs 9, 99, 999, 1023, 1023. With no digit the result is 0, so a bare "."
    // means precision 0.
    for (; *p >= u'0' && *p <= u'9'; ++p) value = std::min(value * 10 + (*p - u'0'), FIELD_LIMIT);
    return value;
}

} // namespace

std::u16string FormatV(const char16_t* format, va_list args)
{
    std::u16string out;
    const char16_t* p = format;
    while (*p) {
        if (*p != u'%') {
            out.push_back(*p++);
            continue;
        }
        ++p;
        if (*p == u'%') {
            out.push_back(u'%');
            ++p;
            continue;
        }
        // The spec collects what snprintf will see. A star is replaced by its number, since its
        // argument is taken here.
        std::string spec = "%";
        bool left = false;
        char pad = ' ';
        while (*p == u'-' || *p == u'0' || *p == u'+' || *p == u' ' || *p == u'#') {
            if (*p == u'-') left = true;
            if (*p == u'0') pad = '0';
            spec.push_back(static_cast<char>(*p++));
        }
        // No result is longer than FIELD_LIMIT units, so no field needs to
        // be: a width or precision beyond it (or INT_MIN, whose negation
        // overflows) is taken as the limit before anything is allocated.
        int width = -1;
        if (*p == u'*') {
            const long long given = va_arg(args, int);
            if (given < 0) left = true;
            width = static_cast<int>(std::min<long long>(given < 0 ? -given : given, FIELD_LIMIT));
            ++p;
        } else if (*p >= u'0' && *p <= u'9') {
            width = ReadField(p);
        }
        if (width >= 0) {
            // A negative star width means left-aligned, so the flag is added unless the format had
            // it: "%*d" with -6 becomes "%-6".
            if (left && spec.find('-') == std::string::npos) spec.push_back('-');
            spec += std::to_string(width);
        }
        int precision = -1;
        if (*p == u'.') {
            ++p;
            if (*p == u'*') {
                // A negative precision counts as none, as in printf.
                const int given = va_arg(args, int);
                precision = given < 0 ? -1 : std::min(given, FIELD_LIMIT);
                ++p;
            } else {
                precision = ReadField(p);
            }
            if (precision >= 0) spec += "." + std::to_string(precision);
        }
        int longs = 0;
        int shorts = 0;
        bool shortFlag = false;
        bool sizeFlag = false;
        // A single l does not widen: "%ld" takes an int, matching the 32-bit long of Windows.
        // "%lld" and "%I64d" take a long long, "%zd" and "%Id" a long.
        while (*p == u'l' || *p == u'h' || *p == u'z' || *p == u'I') {
            if (*p == u'l')
                ++longs;
            else if (*p == u'h') {
                shortFlag = true;
                ++shorts;
            } else if (*p == u'z')
                sizeFlag = true;
            else if (p[1] == u'6' && p[2] == u'4') {
                longs = 2;
                p += 2;
            } // "I64": a 64-bit value
            else if (p[1] == u'3' && p[2] == u'2') {
                longs = 0;
                p += 2;
            } // "I32": a 32-bit value
            else
                sizeFlag = true; // "I": pointer-sized
            ++p;
        }
        const char16_t conv = *p;
        // A format that ends inside a conversion drops the unfinished part, and p never passes the
        // terminator: "abc%5" gives "abc".
        if (!conv) break;
        ++p;
        char buf[512];
        switch (conv) {
        case u'd':
        case u'i': {
            long long v = (longs >= 2) ? va_arg(args, long long) : sizeFlag ? va_arg(args, long) : va_arg(args, int);
            // "h" and "hh" print the value as the short or char it was before promotion.
            if (shorts == 1 && longs == 0 && !sizeFlag) v = static_cast<short>(v);
            // Only the low byte counts for "hh": 300 is printed as 44.
            if (shorts >= 2 && longs == 0 && !sizeFlag) v = static_cast<signed char>(v);
            // The value is already widened to long long, so one length modifier serves all the
            // sizes.
            std::snprintf(buf, sizeof buf, (spec + "lld").c_str(), v);
            AppendNarrow(out, buf);
            break;
        }
        case u'u':
        case u'x':
        case u'X':
        case u'o': {
            // Reading an unsigned int first keeps -1 under "%x" at ffffffff instead of sixteen
            // digits.
            unsigned long long v = (longs >= 2) ? va_arg(args, unsigned long long)
                : sizeFlag                      ? va_arg(args, unsigned long)
                                                : va_arg(args, unsigned int);
            if (shorts == 1 && longs == 0 && !sizeFlag) v = static_cast<unsigned short>(v);
            if (shorts >= 2 && longs == 0 && !sizeFlag) v = static_cast<unsigned char>(v);
            std::snprintf(buf, sizeof buf, (spec + "ll" + static_cast<char>(conv)).c_str(), v);
            AppendNarrow(out, buf);
            break;
        }
        case u'p': {
            std::snprintf(buf, sizeof buf, (spec + "p").c_str(), va_arg(args, void*));
            AppendNarrow(out, buf);
            break;
        }
        case u'f':
        case u'F':
        case u'e':
        case u'E':
        case u'g':
        case u'G': {
            std::snprintf(buf, sizeof buf, (spec + static_cast<char>(conv)).c_str(), va_arg(args, double));
            AppendNarrow(out, buf);
            break;
        }
        case u'c':
        case u'C': {
            std::u16string s(1, static_cast<char16_t>(va_arg(args, int)));
            // The zero flag is ignored for characters; "%3c" puts two blanks in front.
            if (width > 1) s = left ? s + std::u16string(width - 1, u' ') : std::u16string(width - 1, u' ') + s;
            out += s;
            break;
        }
        case u's':
        case u'S': {
            std::u16string s;
            // "%hs" and "%S" take a UTF-8 string, other forms a UTF-16 one. Either may be null.
            if (shortFlag || conv == u'S') {
                const char* t = va_arg(args, const char*);
                s = t ? Utf8ToUtf16(t) : u"(null)";
            } else {
                const char16_t* t = va_arg(args, const char16_t*);
                s = t ? std::u16string(t) : u"(null)";
            }
            // Precision cuts before width pads, both counted in UTF-16 units: "%5.3s" of "abcdef"
            // gives two blanks and "abc".
            if (precision >= 0 && s.size() > static_cast<size_t>(precision)) s.resize(precision);
            if (width > 0 && s.size() < static_cast<size_t>(width)) {
                std::u16string fill(width - s.size(), pad == '0' && !left ? u'0' : u' ');
                s = left ? s + std::u16string(width - s.size(), u' ') : fill + s;
            }
            out += s;
            break;
        }
        default:
            // An unknown conversion is echoed without its flags or width and takes no argument for
            // itself: "%5q" gives "%q".
            out.push_back(u'%');
            out.push_back(conv);
            break;
        }
        if (out.size() > 4096) break;
    }
    return out;
}

} // namespace Discaro::Text
