#pragma once
// UTF-8 <-> UTF-16, the one conversion every layer uses: the system code page
// is UTF-8, the suite's text is UTF-16. A byte that does not begin a
// well-formed sequence becomes U+DC80..U+DCFF and goes back to the same byte,
// so any byte string (a file name, above all) survives the round trip.
#include <string>
#include <string_view>

namespace Discaro::Text {

// Appends the UTF-8 form of a code point up to U+10FFFF.
inline void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Replaces out with the UTF-16 form of text; false when some byte was not
// well-formed UTF-8 and had to be carried as U+DC80..U+DCFF.
inline bool DecodeUtf8(std::string_view text, std::u16string& out)
{
    // Never more units than bytes: the units are written in place and the
    // text cut to what was written (no growth checks per unit, which cost
    // more than the conversion for the short texts of names and paths).
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    out.resize(n);
    char16_t* to = out.data();
    bool clean = true;
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            *to++ = c;
            ++i;
            continue;
        }
        char32_t cp = 0;
        std::size_t len = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F;
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F;
            len = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07;
            len = 4;
        }
        bool ok = len > 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if (ok && len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok && len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ok = false;
        if (!ok) {
            *to++ = static_cast<char16_t>(0xDC00 + c); // c is 0x80..0xFF here
            clean = false;
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *to++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *to++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            *to++ = static_cast<char16_t>(cp);
        }
        i += len;
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    if (out.capacity() - out.size() > 4096) out.shrink_to_fit();
    return clean;
}

inline std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    DecodeUtf8(text, out);
    return out;
}

// Escaped bytes come back as they were; any other unpaired surrogate has no
// UTF-8 form and is written as loneSurrogate instead.
inline std::string Utf16ToUtf8(std::u16string_view text, char32_t loneSurrogate)
{
    // Written in place as DecodeUtf8 does: at most three bytes a unit (a
    // pair's four bytes are two units'), or four where loneSurrogate takes
    // four; what was not needed goes again when it is much.
    const std::size_t n = text.size();
    std::string out(n * (loneSurrogate >= 0x10000 ? 4 : 3), '\0');
    char* to = out.data();
    const auto put = [&to](char32_t c) {
        if (c < 0x80) {
            *to++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *to++ = static_cast<char>(0xC0 | (c >> 6));
            *to++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *to++ = static_cast<char>(0xE0 | (c >> 12));
            *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *to++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *to++ = static_cast<char>(0xF0 | (c >> 18));
            *to++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *to++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    for (std::size_t i = 0; i < n; ++i) {
        char32_t cp = text[i];
        if (cp < 0x80) {
            *to++ = static_cast<char>(cp);
            continue;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xDC80 && cp <= 0xDCFF) {
            *to++ = static_cast<char>(cp - 0xDC00);
            continue;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = loneSurrogate;
        }
        put(cp);
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    if (out.capacity() - out.size() > 4096) out.shrink_to_fit();
    return out;
}

} // namespace Discaro::Text
