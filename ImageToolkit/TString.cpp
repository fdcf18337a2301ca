/*
 * Provides a narrow and a wide string class, both able to load their text from the calling
 * thread's current resource module. TString objects share a counted TStringData block; a copy only
 * adds a reference, and the writing methods call makeUnique first so that other holders keep their
 * text. TWideString shares nothing: each change builds a new buffer through assign, which also
 * drops the cached narrow form. Lengths and positions count bytes in the first class and UTF-16
 * units in the second.
 */
#include "TString.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TResourceModule.h"
#include "Base/Utf8.h"

namespace {

// String id of the current resource module, in a buffer grown until the text
// fits with room to spare (a full buffer may hold a cut text); length is the
// loader's answer, 0 for a missing string.
template <class Char>
std::vector<Char> loadResourceString(int (*load)(HMODULE, UINT, Char*, int), UINT id, int& length)
{
    int size = 256;
    std::vector<Char> buffer(size);
    length = load(TResourceModule::Get(), id, buffer.data(), size);
    // An answer of 255 in a buffer of 256 leaves a gap of 1 and may be a cut text, so the load is
    // repeated with 512; an answer of 254 is accepted.
    while (size - length < 2) {
        size += 256;
        buffer.assign(size, 0);
        length = load(TResourceModule::Get(), id, buffer.data(), size);
    }
    return buffer;
}

} // namespace

// ---- TStringData ---------------------------------------------------------

TStringData* TStringData::Create(const char* text)
{
    auto* d = new TStringData;
    if (!text) text = "";
    d->Assign(text, static_cast<int>(std::strlen(text)));
    return d;
}

// The block comes from realloc, so it must go back through free, not delete.
TStringData::~TStringData()
{
    std::free(m_text);
}

void TStringData::Reserve(int length)
{
    // Capacity comes in steps of 64 bytes and shrinks when less than half
    // of a block above 128 bytes would be used.
    int wanted = (length / 64 + 1) * 64;
    // The wanted size has room for the terminator: length 63 gives 64, length 64 gives 128. A
    // block of 256 shrinks when 64 is wanted, but one of 128 stays. realloc keeps the old text, on
    // which Append relies.
    if (!m_text || m_capacity < wanted || (wanted < m_capacity / 2 && m_capacity > 128)) {
        char* grown = static_cast<char*>(std::realloc(m_text, wanted));
        if (!grown) std::abort(); // the toolkit reports no allocation failures
        if (!m_text) grown[0] = 0;
        m_text = grown;
        m_capacity = wanted;
    }
}

void TStringData::Assign(const char* text, int length)
{
    // The text may lie inside this buffer; keep it safe across the realloc.
    std::string copy(text, length);
    Reserve(length);
    std::memcpy(m_text, copy.data(), length);
    m_text[length] = 0;
    m_length = length;
}

void TStringData::Append(const char* text, int length)
{
    std::string copy(text, length); // appending our own text works
    Reserve(m_length + length);
    std::memcpy(m_text + m_length, copy.data(), length);
    m_length += length;
    m_text[m_length] = 0;
}

TStringData* TStringData::Clone() const
{
    auto* d = new TStringData;
    d->Assign(m_text, m_length);
    return d;
}

// The last release deletes the object, so the count is taken into a local first; the member cannot
// be read afterwards.
int TStringData::Release()
{
    int left = --m_refs;
    if (left == 0) delete this;
    return left;
}

// ---- TString -------------------------------------------------------------

TString::TString() : m_data(TStringData::Create(""))
{ }
TString::TString(const char* text) : m_data(TStringData::Create(text))
{ }
TString::TString(const TString& other) : m_data(other.m_data)
{
    m_data->AddRef();
}
TString::TString(UINT id, const char* defaultText) : m_data(TStringData::Create(""))
{
    LoadString(id, defaultText);
}
TString::~TString()
{
    m_data->Release();
}

// Must run before any write to the text. If two strings share a block and one is appended to, that
// one moves to a clone and the other keeps the old block unchanged.
void TString::makeUnique()
{
    if (m_data->GetRefCount() != 1) {
        TStringData* own = m_data->Clone();
        m_data->Release();
        m_data = own;
    }
}

TString& TString::operator=(const TString& other)
{
    // Comparing the blocks covers self-assignment as well as two strings that already share one.
    if (other.m_data != m_data) {
        other.m_data->AddRef();
        m_data->Release();
        m_data = other.m_data;
    }
    return *this;
}

TString& TString::operator=(const char* text)
{
    if (!text) text = "";
    // A text inside our own buffer survives makeUnique (a shared buffer
    // stays alive with its other owners) and Assign copies it first.
    makeUnique();
    m_data->Assign(text, static_cast<int>(std::strlen(text)));
    return *this;
}

TString& TString::operator+=(const char* text)
{
    // A null text appends nothing, whereas assigning null empties the string.
    if (!text) return *this;
    makeUnique();
    m_data->Append(text, static_cast<int>(std::strlen(text)));
    return *this;
}

// The result is reduced to -1, 0 or 1, and null counts as empty. CompareNoCase passes on the value
// of strcasecmp, of which only the sign has a meaning.
int TString::Compare(const char* text) const
{
    int r = std::strcmp(GetBuffer(), text ? text : "");
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int TString::CompareNoCase(const char* text) const
{
    return strcasecmp(GetBuffer(), text ? text : "");
}

int TString::Find(char c) const
{
    // strchr also matches the terminator, so searching for the character 0 gives the length of the
    // text, not -1.
    const char* p = std::strchr(GetBuffer(), c);
    return p ? static_cast<int>(p - GetBuffer()) : -1;
}

int TString::Find(const char* text) const
{
    if (!text) return -1;
    const char* p = std::strstr(GetBuffer(), text);
    return p ? static_cast<int>(p - GetBuffer()) : -1;
}

int TString::ReverseFind(char c) const
{
    const char* p = std::strrchr(GetBuffer(), c);
    return p ? static_cast<int>(p - GetBuffer()) : -1;
}

int TString::LoadString(UINT id, const char* defaultText)
{
    int length = 0;
    const std::vector<char> buffer = loadResourceString(LoadStringA, id, length);
    // The default also replaces a string that exists but is empty, since both report length 0.
    if (length == 0 && defaultText)
        *this = defaultText;
    else
        *this = buffer.data();
    return GetLength();
}

TString TString::Left(int n) const
{
    if (n < 0) n = 0;
    if (n >= GetLength()) return *this;
    // The temporary supplies the terminator that the middle of the buffer lacks. When n covers the
    // whole text, the line above returns a copy sharing the block.
    return TString(std::string(GetBuffer(), n).c_str());
}

TString TString::Right(int n) const
{
    if (n < 0) n = 0;
    if (n >= GetLength()) return *this;
    // The tail is already terminated: for "abcdef" and n = 2 it starts at offset 6 - 2 = 4 and
    // gives "ef".
    return TString(GetBuffer() + GetLength() - n);
}

bool operator<(const TString& a, const TString& b)
{
    return a.Compare(b.GetBuffer()) < 0;
}
bool operator<(const TString& a, const char* b)
{
    return a.Compare(b) < 0;
}
bool operator<(const char* a, const TString& b)
{
    // Operands are swapped, so the test is turned round: a is less than b when b compares greater
    // than a.
    return b.Compare(a) > 0;
}
TString operator+(const TString& a, const TString& b)
{
    // r shares the block of a until the append splits them, so a keeps its text.
    TString r(a);
    r += b.GetBuffer();
    return r;
}
TString operator+(const TString& a, const char* b)
{
    TString r(a);
    r += b;
    return r;
}
TString operator+(const char* a, const TString& b)
{
    TString r(a);
    r += b.GetBuffer();
    return r;
}

// ---- wide-text helpers ---------------------------------------------------

namespace {

int wideLength(const char16_t* s)
{
    int n = 0;
    while (s[n]) ++n;
    return n;
}

// Folds only the letters A to Z, by adding 32: 'A' (65) becomes 'a' (97). Accented and other
// letters still compare as different.
char16_t foldAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

} // namespace

// ---- TWideString ---------------------------------------------------------

TWideString::TWideString() : m_text(nullptr), m_length(0), m_narrow(nullptr)
{
    // Even an empty string owns a buffer of one unit, so m_text is not null after construction and
    // the methods read it without a check.
    assign(u"", 0);
}

TWideString::TWideString(const char16_t* text) : m_text(nullptr), m_length(0), m_narrow(nullptr)
{
    if (!text) text = u"";
    assign(text, wideLength(text));
}

TWideString::TWideString(const TWideString& other) : m_text(nullptr), m_length(0), m_narrow(nullptr)
{
    assign(other.m_text, other.m_length);
}

TWideString::TWideString(UINT id, const char16_t* defaultText) : m_text(nullptr), m_length(0), m_narrow(nullptr)
{
    assign(u"", 0);
    LoadString(id, defaultText);
}

TWideString::TWideString(const char* narrow) : m_text(nullptr), m_length(0), m_narrow(nullptr)
{
    std::u16string w = Discaro::Text::Utf8ToUtf16(narrow ? narrow : "");
    assign(w.data(), static_cast<int>(w.size()));
}

TWideString::~TWideString()
{
    delete[] m_text;
    delete[] m_narrow;
}

// The new buffer is filled before the old one is freed, so text may point into this string. Any
// pointer obtained from GetNarrow becomes invalid here, because the cached form belongs to the old
// text.
void TWideString::assign(const char16_t* text, int length)
{
    auto* fresh = new char16_t[length + 1];
    std::memcpy(fresh, text, length * sizeof(char16_t));
    fresh[length] = 0;
    delete[] m_text;
    delete[] m_narrow;
    m_narrow = nullptr;
    m_text = fresh;
    m_length = length;
}

TWideString& TWideString::operator=(const TWideString& other)
{
    if (&other != this) assign(other.m_text, other.m_length);
    return *this;
}

TWideString& TWideString::operator=(const char16_t* text)
{
    // Null leaves the text as it was, unlike TString, where it empties the string.
    if (text) assign(text, wideLength(text));
    return *this;
}

TWideString& TWideString::operator=(const char* narrow)
{
    if (narrow) {
        std::u16string w = Discaro::Text::Utf8ToUtf16(narrow);
        assign(w.data(), static_cast<int>(w.size()));
    }
    return *this;
}

void TWideString::Append(const char16_t* text)
{
    if (!text) return;
    // Joining in a separate string lets text point into this string's own buffer.
    std::u16string joined(m_text, m_length);
    joined += text;
    assign(joined.data(), static_cast<int>(joined.size()));
}

// Returns the difference of the first unequal units, not just a sign: "ab" against "ad" gives 98 -
// 100 = -2. The loop stops at the end of the own text, and a shorter argument ends it through the
// mismatch with its terminator.
int TWideString::Compare(const char16_t* text) const
{
    if (!text) text = u"";
    const char16_t* a = m_text;
    while (*a && *a == *text) ++a, ++text;
    return static_cast<int>(*a) - static_cast<int>(*text);
}

int TWideString::CompareNoCase(const char16_t* text) const
{
    if (!text) text = u"";
    const char16_t* a = m_text;
    while (*a && foldAscii(*a) == foldAscii(*text)) ++a, ++text;
    return static_cast<int>(foldAscii(*a)) - static_cast<int>(foldAscii(*text));
}

int TWideString::Find(char16_t c) const
{
    // The search ends before the terminator, so looking for 0 does not find it, unlike in TString.
    for (int i = 0; i < m_length; ++i)
        if (m_text[i] == c) return i;
    return -1;
}

int TWideString::Find(const char16_t* text) const
{
    if (!text) return -1;
    std::u16string_view hay(m_text, m_length);
    // An empty text is found at position 0.
    std::size_t at = hay.find(text);
    return at == std::u16string_view::npos ? -1 : static_cast<int>(at);
}

int TWideString::ReverseFind(char16_t c) const
{
    for (int i = m_length - 1; i >= 0; --i)
        if (m_text[i] == c) return i;
    return -1;
}

int TWideString::LoadString(UINT id, const char16_t* defaultText)
{
    int length = 0;
    const std::vector<char16_t> buffer = loadResourceString(LoadStringW, id, length);
    // With no default, a missing string leaves this one empty. A loaded text is taken by its
    // reported length, not up to the first zero as in TString.
    if (length == 0 && defaultText)
        *this = defaultText;
    else
        assign(buffer.data(), length);
    return m_length;
}

TWideString TWideString::Left(int n) const
{
    if (n < 0) n = 0;
    if (n >= m_length) return *this;
    return TWideString(std::u16string(m_text, n).c_str());
}

TWideString TWideString::Right(int n) const
{
    if (n < 0) n = 0;
    if (n >= m_length) return *this;
    return TWideString(m_text + m_length - n);
}

// Converts anew on each call and frees the previous result, so the pointer holds only until the
// next call, a change of the text or the end of the object. Callers must not delete it.
const char* TWideString::GetNarrow()
{
    std::string narrow = Discaro::Text::Utf16ToUtf8(std::u16string_view(m_text, m_length), 0xFFFD);
    delete[] m_narrow;
    m_narrow = new char[narrow.size() + 1];
    std::memcpy(m_narrow, narrow.c_str(), narrow.size() + 1);
    return m_narrow;
}

bool operator<(const TWideString& a, const TWideString& b)
{
    return a.Compare(b.GetText()) < 0;
}
bool operator<(const TWideString& a, const char16_t* b)
{
    return a.Compare(b) < 0;
}
bool operator<(const char16_t* a, const TWideString& b)
{
    return b.Compare(a) > 0;
}
TWideString operator+(const TWideString& a, const TWideString& b)
{
    // r has its own buffer from the start, so appending to it cannot affect a.
    TWideString r(a);
    r.Append(b.GetText());
    return r;
}
TWideString operator+(const TWideString& a, const char16_t* b)
{
    TWideString r(a);
    r.Append(b);
    return r;
}
TWideString operator+(const char16_t* a, const TWideString& b)
{
    TWideString r(a);
    r.Append(b.GetText());
    return r;
}
