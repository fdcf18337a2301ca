/*
 * Holds text as UTF-16 units in m_text and searches, compares, formats and converts it;
 * LStringArray keeps a list of such strings on the heap. Equality, ordering and copying take in
 * the whole text, while the case-blind comparisons, the search patterns and the UTF-8 form stop at
 * the first NUL. The UTF-8 form lives in m_mbcs and is rebuilt on request, so changes to m_text
 * need not update it.
 */
#include "LString.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "Base/TextFormat.h"
#include "Base/Utf8.h"
#include "CollationInternal.h"

namespace Varnis {

const std::uint32_t LString::STRING_NOT_FOUND = 0xFFFFFFFFu;

namespace {

std::u16string FromText(const char16_t* text)
{
    // A null pointer is taken as the empty text, since std::u16string cannot be built from one.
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
    // The shorter text sorts first, and the size of the result is the other's first extra unit:
    // "ab" against "abC" gives -99 with FoldAscii. The callers cut at the first NUL, so that unit
    // is not 0.
    return a.size() < b.size() ? -static_cast<int>(fold(b[n])) : static_cast<int>(fold(a[n]));
}

} // namespace

std::u16string FormatTextV(const char16_t* format, va_list args)
{
    return Discaro::Text::FormatV(format ? format : u"", args);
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
void LString::SetString(std::u16string&& text)
{
    m_text = std::move(text);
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
    // A position equal to the length is allowed and appends.
    if (position > m_text.size()) throw StringIndexOutOfBoundsException("LString::Insert");
    try {
        // FromText copies first, so text may point into this string. A failed allocation is
        // reported under the same exception as a bad position.
        m_text.insert(position, FromText(text));
    } catch (...) {
        throw StringIndexOutOfBoundsException("LString::Insert");
    }
}

void LString::Format(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    // Built apart from m_text, so arguments may point into this string's own text.
    std::u16string result = Discaro::Text::FormatV(format ? format : u"", args);
    va_end(args);
    if (result.size() > 1023) result.resize(1023);
    m_text = std::move(result);
}

std::uint32_t LString::Find(const LString& pattern, std::uint32_t start) const
{
    const std::u16string pat(pattern.m_text.c_str()); // up to the first NUL
    const size_t m = pat.size();
    const size_t n = m_text.size();
    // An empty pattern matches at start, up to and including the end of the text.
    if (m == 0) return start <= n ? start : STRING_NOT_FOUND;
    // start is tested first, as n - start would wrap if start were larger.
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
    // No later than the last place where the pattern still fits. For "ab" in "abcab" a large start
    // becomes 3 and finds 3; start 2 finds 0.
    const size_t from = std::min<size_t>(start, n - m);
    const size_t pos = m_text.rfind(pat, from);
    return pos == std::u16string::npos ? STRING_NOT_FOUND : static_cast<std::uint32_t>(pos);
}

LString LString::SubString(std::uint32_t position, std::uint32_t count) const
{
    // A position equal to the length gives an empty text, and a count past the end is cut there.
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
    // Compares unit values, so case matters and no locale is involved: "a" is greater than "B".
    return m_text.compare(other.m_text) > 0;
}
bool LString::operator>(const char16_t* other) const
{
    return m_text.compare(FromText(other)) > 0;
}

// Folds only A to Z; other letters must match exactly.
int LString::CompareWithNoCase(const LString& other)
{
    return CompareFolded(std::u16string(m_text.c_str()), std::u16string(other.m_text.c_str()), FoldAscii);
}

int LString::CompareShellStringNoCase(const LString& other) const
{
    return CompareFileNamesNoCase(std::u16string(m_text.c_str()), std::u16string(other.m_text.c_str()));
}

// The pointer refers to m_mbcs and holds at most until the next GetMBCSString, GetMBCSByteSize or
// assignment on this string.
const char* LString::GetMBCSString() const
{
    // Up to the first null unit, as a C string ends.
    m_mbcs = Discaro::Text::Utf16ToUtf8(std::u16string_view(m_text.c_str()), u'?');
    return m_mbcs.c_str();
}

std::uint32_t LString::GetMBCSByteSize() const
{
    // Refreshes m_mbcs, which may be out of date. The closing NUL is not counted.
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
    // Fails here rather than later: the other methods use m_items without a null test.
    if (!m_items) throw OutOfMemoryException("LStringArray::LStringArray");
}

LStringArray::~LStringArray()
{
    delete m_items;
}

// Copies the strings into a vector of its own, as each array deletes the one it points to.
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
    // The reference holds at most until the list grows, is assigned or is cleared.
    return (*m_items)[index];
}

void LStringArray::Clear()
{
    m_items->clear();
}

} // namespace Varnis
