// CString and the geometry classes.
#include "Mfc/AfxValues.h"

#include <algorithm>
#include <cstdarg>

#include "Mfc/AfxResourceHandle.h"
#include "Resource/Resource.h"
#include "Base/TextFormat.h"

namespace {

// Shifts only A to Z, so 'A' (65) becomes 'a' (97). Accented and other letters pass unchanged,
// which makes CompareNoCase treat É and é as different.
char16_t Lower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

char16_t Upper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

bool IsSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

} // namespace

// Orders by UTF-16 code unit, not by any language's rules. Callers should use just the sign of the
// result; null compares as empty text.
int CString::Compare(const char16_t* other) const
{
    return m_text.compare(other ? other : u"");
}

// The first differing unit decides after lowering: "abc" against "ABD" gives -1 at the third. If
// one text is a prefix of the other, the shorter sorts first.
int CString::CompareNoCase(const char16_t* other) const
{
    const std::u16string b = other ? other : u"";
    const std::size_t n = std::min(m_text.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = Lower(m_text[i]), y = Lower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return m_text.size() == b.size() ? 0 : (m_text.size() < b.size() ? -1 : 1);
}

CString CString::Left(int count) const
{
    return CString(m_text.substr(0, static_cast<std::size_t>(std::clamp(count, 0, GetLength()))));
}

CString CString::Right(int count) const
{
    // For "hello" and a count of 2, the copy starts at 5 - 2 = 3 and gives "lo". Counts below zero
    // or past the length are clamped.
    const int n = std::clamp(count, 0, GetLength());
    return CString(m_text.substr(static_cast<std::size_t>(GetLength() - n)));
}

CString CString::Mid(int first, int count) const
{
    first = std::clamp(first, 0, GetLength());
    const int available = GetLength() - first;
    // A negative count means the rest of the text. Mid(3, 10) on "hello" has 2 characters
    // available and returns "lo".
    const int n = count < 0 ? available : std::min(count, available);
    return CString(m_text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(n)));
}

int CString::Find(char16_t c, int start) const
{
    if (start < 0 || start >= GetLength()) return -1;
    const auto at = m_text.find(c, static_cast<std::size_t>(start));
    return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const char16_t* text, int start) const
{
    // Here a start equal to the length is allowed, unlike in the character search, so an empty
    // text can be found at the very end.
    if (!text || start < 0 || start > GetLength()) return -1;
    const auto at = m_text.find(text, static_cast<std::size_t>(start));
    return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char16_t c) const
{
    const auto at = m_text.rfind(c);
    return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::Replace(const char16_t* from, const char16_t* to)
{
    // Both arguments are copied first, so they may point into this string's own buffer while it is
    // being changed.
    const std::u16string a = from ? from : u"", b = to ? to : u"";
    if (a.empty()) return 0;
    int count = 0;
    // The search resumes after the inserted text, so a replacement containing the searched text is
    // not replaced again: "aa" with "a" replaced by "aa" ends as "aaaa" with a count of 2.
    for (std::size_t at = m_text.find(a); at != std::u16string::npos; at = m_text.find(a, at + b.size())) {
        m_text.replace(at, a.size(), b);
        ++count;
    }
    return count;
}

int CString::Remove(char16_t c)
{
    const auto before = m_text.size();
    m_text.erase(std::remove(m_text.begin(), m_text.end(), c), m_text.end());
    return static_cast<int>(before - m_text.size());
}

int CString::Insert(int index, const char16_t* text)
{
    m_text.insert(static_cast<std::size_t>(std::clamp(index, 0, GetLength())), text ? text : u"");
    return GetLength();
}

int CString::Delete(int index, int count)
{
    // A count reaching past the end removes up to the end; an index outside the text changes
    // nothing. The new length is returned either way.
    if (index >= 0 && index < GetLength() && count > 0)
        m_text.erase(static_cast<std::size_t>(index), static_cast<std::size_t>(count));
    return GetLength();
}

CString& CString::TrimLeft()
{
    std::size_t i = 0;
    while (i < m_text.size() && IsSpace(m_text[i])) ++i;
    m_text.erase(0, i);
    return *this;
}

CString& CString::TrimRight()
{
    while (!m_text.empty() && IsSpace(m_text.back())) m_text.pop_back();
    return *this;
}

CString& CString::MakeUpper()
{
    for (auto& c : m_text) c = Upper(c);
    return *this;
}

CString& CString::MakeLower()
{
    for (auto& c : m_text) c = Lower(c);
    return *this;
}

void CString::Format(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    // The text is fully formatted before it is assigned, so the arguments may point at this
    // string's own characters.
    m_text = Discaro::Text::FormatV(format, args);
    va_end(args);
}

void CString::AppendFormat(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    m_text += Discaro::Text::FormatV(format, args);
    va_end(args);
}

BOOL CString::LoadString(UINT id)
{
    char16_t buffer[1024];
    const int n = LoadStringW(AfxGetResourceHandle(), id, buffer, 1024);
    // A length of zero counts as not found, so the old text is kept in that case too.
    if (n <= 0) return FALSE;
    m_text.assign(buffer, static_cast<std::size_t>(n));
    return TRUE;
}

// Grows but does not shrink, filling the added part with nulls. GetLength counts that padding
// until ReleaseBuffer is called, and the pointer is good only until the string next changes size.
char16_t* CString::GetBuffer(int minimum)
{
    if (GetLength() < minimum) m_text.resize(static_cast<std::size_t>(minimum));
    return m_text.data();
}

void CString::ReleaseBuffer(int length)
{
    // After GetBuffer(10) and writing "abc" with its null, the length goes from 10 to 3. With no
    // null present it stays as it is. An explicit length is used unchecked against the buffer and
    // may lengthen the text with nulls.
    if (length < 0) {
        const auto end = m_text.find(u'\0');
        if (end != std::u16string::npos) m_text.resize(end);
    } else {
        m_text.resize(static_cast<std::size_t>(length));
    }
}

void CRect::NormalizeRect()
{
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
}

bool CRect::IntersectRect(const RECT& a, const RECT& b)
{
    // Built apart from this rectangle, so either argument may be this rectangle itself.
    // (0,0,10,10) with (5,5,20,20) gives (5,5,10,10); rectangles that merely share an edge give
    // zero width and count as not meeting.
    const CRect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                  std::min(a.bottom, b.bottom));
    if (r.IsRectEmpty()) {
        SetRectEmpty();
        return false;
    }
    *this = r;
    return true;
}

bool CRect::UnionRect(const RECT& a, const RECT& b)
{
    // The copies are taken before this rectangle is written, as it may be one of the arguments. If
    // both are empty, the result has b's coordinates and the return is false.
    const CRect ra(a), rb(b);
    if (ra.IsRectEmpty()) *this = rb;
    else if (rb.IsRectEmpty()) *this = ra;
    else
        *this = CRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                      std::max(a.bottom, b.bottom));
    return !IsRectEmpty();
}
