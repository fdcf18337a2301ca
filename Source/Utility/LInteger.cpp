/*
 * Reads a decimal text into a 32-bit value and writes it back, plain or zero-padded. The text
 * constructor converts the leading number, then, for a value other than 0, checks that its digits
 * and sign account for the whole length.
 */
#include "LInteger.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace Varnis {

namespace {

bool IsBlank(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// The leading number of text as the C conversion reads it (blanks, a sign,
// digits). A number that does not fit in 32 bits gives nothing: such a text
// is refused rather than taken as a clamped value.
bool ConvertLeading(const std::u16string& text, std::int32_t& value)
{
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool minus = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) minus = text[i++] == u'-';
    std::int64_t n = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        n = n * 10 + (text[i] - u'0');
        // Tested at each digit, so n cannot overflow on a long text. 2147483648 passes because a
        // minus may still make it valid; without one the later test refuses it.
        if (n > 2147483648LL) return false;
    }
    if (minus) n = -n;
    if (n > 2147483647LL) return false;
    value = static_cast<std::int32_t>(n);
    return true;
}

} // namespace

LInteger::LInteger(int value) : m_value(value)
{ }

LInteger::LInteger(const LString& text) : m_value(0)
{
    const std::u16string& t = text.str();
    const int length = static_cast<int>(t.size());
    const int negative = t.rfind(u'-') == 0 ? 1 : 0;
    if (length > negative + 10) throw IllegalArgumentException("LInteger::LInteger(LString)");
    if (!ConvertLeading(t, m_value)) throw IllegalArgumentException("LInteger::LInteger(LString)");
    if (m_value != 0) {
        // "-12" has 2 digits plus a sign, matching length 3; "012" has 2 against 3 and is refused,
        // as is "+5".
        if (GetNumericBeam() + negative != length) throw IllegalArgumentException("LInteger::LInteger(LString)");
    } else if (t.rfind(u'0') != 0) {
        throw IllegalArgumentException("LInteger::LInteger(LString)");
    }
}

LString LInteger::ToString() const
{
    LString s;
    s.Format(u"%d", m_value);
    return s;
}

LString LInteger::ToFixedBeamString(int width) const
{
    // snprintf takes a negative width as left alignment, so it is raised to 0. Width 4 turns -7
    // into "-007".
    if (width < 0) width = 0;
    if (width > 29) width = 29;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%0*d", width, static_cast<int>(m_value));
    std::u16string out;
    for (const char* p = buf; *p; ++p) out.push_back(static_cast<char16_t>(*p));
    return LString(out);
}

int LInteger::GetNumericBeam() const
{
    // Widened first, as the absolute value of -2147483648 does not fit in 32 bits.
    std::int64_t n = m_value < 0 ? -static_cast<std::int64_t>(m_value) : m_value;
    int digits = 0;
    while (n > 0) {
        ++digits;
        n /= 10;
    }
    return digits;
}

int LInteger::ToNumeric() const
{
    return m_value;
}

} // namespace Varnis
