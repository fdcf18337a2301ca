#include "LString.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "Base/Utf8.h"
#include "CollationInternal.h"

namespace Varnis {

const std::uint32_t LString::STRING_NOT_FOUND = 0xFFFFFFFFu;

namespace {

std::u16string FromText(const char16_t* text)
{
    return text ? std::u16string(text) : std::u16string();
}

char16_t FoldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

template <class Fold>
int CompareFolded(const std::u16string& a, const std::u16string& b, Fold fold)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int ca = fold(a[i]);
        const int cb = fold(b[i]);
        if (ca != cb) return ca - cb;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -static_cast<int>(fold(b[n])) : static_cast<int>(fold(a[n]));
}

void AppendNarrow(std::u16string& out, const char* s)
{
    while (*s) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*s++)));
}

constexpr int FIELD_LIMIT = 1023;

// A width or precision written in digits, at most FIELD_LIMIT.
int ReadField(const char16_t*& p)
{
    int value = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) value = std::min(value * 10 + (*p - u'0'), FIELD_LIMIT);
    return value;
}

// The small printf of UTF-16 text. Supports flags "-0+ #", width and precision
// (numbers or '*'), length h/hh/l/ll/z/I/I32/I64 and the conversions
// d i u x X o c s p % and f e g. %s takes a char16_t text, %hs a narrow UTF-8
// text. The format texts come from a platform where long is 32 bits, so a
// single 'l' reads a 32-bit value (int32_t/uint32_t); 64-bit values use "ll"
// or "I64".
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
        if (!conv) break;
        ++p;
        char buf[512];
        switch (conv) {
        case u'd':
        case u'i': {
            long long v = (longs >= 2) ? va_arg(args, long long) : sizeFlag ? va_arg(args, long) : va_arg(args, int);
            // "h" and "hh" print the value as the short or char it was before promotion.
            if (shorts == 1 && longs == 0 && !sizeFlag) v = static_cast<short>(v);
            if (shorts >= 2 && longs == 0 && !sizeFlag) v = static_cast<signed char>(v);
            std::snprintf(buf, sizeof buf, (spec + "lld").c_str(), v);
            AppendNarrow(out, buf);
            break;
        }
        case u'u':
        case u'x':
        case u'X':
        case u'o': {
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
            if (width > 1) s = left ? s + std::u16string(width - 1, u' ') : std::u16string(width - 1, u' ') + s;
            out += s;
            break;
        }
        case u's':
        case u'S': {
            std::u16string s;
            if (shortFlag || conv == u'S') {
                const char* t = va_arg(args, const char*);
                s = t ? Utf8ToUtf16(t) : u"(null)";
            } else {
                const char16_t* t = va_arg(args, const char16_t*);
                s = t ? std::u16string(t) : u"(null)";
            }
            if (precision >= 0 && s.size() > static_cast<size_t>(precision)) s.resize(precision);
            if (width > 0 && s.size() < static_cast<size_t>(width)) {
                std::u16string fill(width - s.size(), pad == '0' && !left ? u'0' : u' ');
                s = left ? s + std::u16string(width - s.size(), u' ') : fill + s;
            }
            out += s;
            break;
        }
        default:
            out.push_back(u'%');
            out.push_back(conv);
            break;
        }
        if (out.size() > 4096) break;
    }
    return out;
}

} // namespace

std::u16string FormatTextV(const char16_t* format, va_list args)
{
    return FormatV(format ? format : u"", args);
}

std::u16string Utf8ToUtf16(const std::string& text)
{
    return Discaro::Text::Utf8ToUtf16(text);
}

std::string Utf16ToUtf8(const std::u16string& text)
{
    return Discaro::Text::Utf16ToUtf8(text, u'?');
}

LString::LString() = default;
LString::LString(const char16_t* text) : m_text(FromText(text))
{ }
LString::LString(const LString& other) : m_text(other.m_text)
{ }
LString::LString(const std::u16string& text) : m_text(text)
{ }
LString::~LString() = default;

LString& LString::operator=(const LString& other)
{
    if (this != &other) {
        m_text = other.m_text;
        m_mbcs = other.m_mbcs;
    }
    return *this;
}

bool LString::IsEmpty() const
{
    return m_text.empty();
}
int LString::GetLength() const
{
    return static_cast<int>(m_text.size());
}
const char16_t* LString::GetString() const
{
    return m_text.c_str();
}
const char16_t* LString::GetUnicodeString() const
{
    return m_text.c_str();
}

void LString::Erase()
{
    m_text.clear();
}
void LString::SetString(const char16_t* text)
{
    m_text = FromText(text);
}
void LString::SetString(const LString& text)
{
    if (this != &text) m_text = text.m_text;
}
void LString::Append(const char16_t* text)
{
    if (text) m_text.append(text);
}
void LString::Append(const LString& text)
{
    m_text.append(text.m_text);
}
void LString::AppendCharactor(char16_t unit)
{
    m_text.push_back(unit);
}

void LString::Insert(std::uint32_t position, const char16_t* text)
{
    if (position > m_text.size()) throw StringIndexOutOfBoundsException("LString::Insert");
    try {
        m_text.insert(position, FromText(text));
    } catch (...) {
        throw StringIndexOutOfBoundsException("LString::Insert");
    }
}

void LString::Format(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::u16string result = FormatV(format ? format : u"", args);
    va_end(args);
    if (result.size() > 1023) result.resize(1023);
    m_text = std::move(result);
}

std::uint32_t LString::Find(const LString& pattern, std::uint32_t start) const
{
    const std::u16string pat(pattern.m_text.c_str()); // up to the first NUL
    const size_t m = pat.size();
    const size_t n = m_text.size();
    if (m == 0) return start <= n ? start : STRING_NOT_FOUND;
    if (start >= n || n - start < m) return STRING_NOT_FOUND;
    const size_t pos = m_text.find(pat, start);
    return pos == std::u16string::npos ? STRING_NOT_FOUND : static_cast<std::uint32_t>(pos);
}

std::uint32_t LString::Rfind(const LString& pattern, std::uint32_t start) const
{
    const std::u16string pat(pattern.m_text.c_str());
    const size_t m = pat.size();
    const size_t n = m_text.size();
    if (m == 0) return static_cast<std::uint32_t>(std::min<size_t>(start, n));
    if (n < m) return STRING_NOT_FOUND;
    const size_t from = std::min<size_t>(start, n - m);
    const size_t pos = m_text.rfind(pat, from);
    return pos == std::u16string::npos ? STRING_NOT_FOUND : static_cast<std::uint32_t>(pos);
}

LString LString::SubString(std::uint32_t position, std::uint32_t count) const
{
    if (position > m_text.size()) throw std::out_of_range("basic_string::substr");
    return LString(m_text.substr(position, count));
}

bool LString::operator==(const LString& other) const
{
    return m_text == other.m_text;
}
bool LString::operator==(const char16_t* other) const
{
    return m_text == FromText(other);
}
bool LString::operator!=(const LString& other) const
{
    return !(*this == other);
}
bool LString::operator!=(const char16_t* other) const
{
    return !(*this == other);
}
bool LString::operator>(const LString& other) const
{
    return m_text.compare(other.m_text) > 0;
}
bool LString::operator>(const char16_t* other) const
{
    return m_text.compare(FromText(other)) > 0;
}

int LString::CompareWithNoCase(const LString& other)
{
    return CompareFolded(std::u16string(m_text.c_str()), std::u16string(other.m_text.c_str()), FoldAscii);
}

int LString::CompareShellStringNoCase(const LString& other) const
{
    return CompareFileNamesNoCase(std::u16string(m_text.c_str()), std::u16string(other.m_text.c_str()));
}

const char* LString::GetMBCSString() const
{
    m_mbcs = Utf16ToUtf8(std::u16string(m_text.c_str()));
    return m_mbcs.c_str();
}

std::uint32_t LString::GetMBCSByteSize() const
{
    GetMBCSString();
    return static_cast<std::uint32_t>(m_mbcs.size());
}

void LString::SetMBCSString(const char* text)
{
    if (!text) throw SystemApiErrorException("LString::SetMBCSString");
    m_text = Utf8ToUtf16(text);
}

LStringArray::LStringArray() : m_items(new (std::nothrow) std::vector<LString>())
{
    if (!m_items) throw OutOfMemoryException("LStringArray::LStringArray");
}

LStringArray::~LStringArray()
{
    delete m_items;
}

LStringArray::LStringArray(const LStringArray& other) : m_items(new std::vector<LString>(*other.m_items))
{ }

LStringArray& LStringArray::operator=(const LStringArray& other)
{
    if (this != &other) *m_items = *other.m_items;
    return *this;
}

void LStringArray::AddString(const char16_t* text)
{
    m_items->emplace_back(text);
}
void LStringArray::AddString(const LString& text)
{
    m_items->push_back(text);
}
std::uint32_t LStringArray::GetCount() const
{
    return static_cast<std::uint32_t>(m_items->size());
}

const LString& LStringArray::GetString(std::uint32_t index) const
{
    if (m_items->empty() || index >= m_items->size()) throw ArrayIndexOutOfBoundsException("LStringArray::GetString");
    return (*m_items)[index];
}

void LStringArray::Clear()
{
    m_items->clear();
}

} // namespace Varnis
