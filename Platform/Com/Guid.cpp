/*
 * Converts GUIDs to their braced registry text and back. Every text is 38 characters long with
 * each group at a fixed place, so GuidToString writes the groups in order and ParseGuid reads them
 * by index. The exported functions at the end wrap these two for callers with raw buffers and
 * HRESULTs.
 */
#include "Com/Guid.h"

namespace Discaro::Com {

namespace {

void AppendHex(std::u16string& out, std::uint32_t value, int digits)
{
    static const char16_t HEX[] = u"0123456789ABCDEF";
    // Takes the highest digit first and keeps leading zeros: 0x1A with 4 digits is shifted by 12,
    // 8, 4 and 0 and gives 001A.
    for (int i = digits - 1; i >= 0; --i) out.push_back(HEX[(value >> (4 * i)) & 0xF]);
}

int DigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// The caller must have checked that text reaches from + digits. On failure value holds the digits
// read so far, so it must not be used.
bool ReadHex(std::u16string_view text, std::size_t from, int digits, std::uint32_t& value)
{
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = DigitValue(text[from + i]);
        if (d < 0) return false;
        value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    return true;
}

} // namespace

std::u16string GuidToString(REFGUID g)
{
    std::u16string out;
    out.reserve(38);
    out.push_back(u'{');
    AppendHex(out, g.Data1, 8);
    out.push_back(u'-');
    AppendHex(out, g.Data2, 4);
    out.push_back(u'-');
    AppendHex(out, g.Data3, 4);
    out.push_back(u'-');
    // Data4 is written byte by byte in memory order; its first two bytes form the fourth group, so
    // B3 and 04 give B304.
    AppendHex(out, g.Data4[0], 2);
    AppendHex(out, g.Data4[1], 2);
    out.push_back(u'-');
    for (int i = 2; i < 8; ++i) AppendHex(out, g.Data4[i], 2);
    out.push_back(u'}');
    return out;
}

std::string GuidToUtf8(REFGUID g)
{
    const std::u16string text = GuidToString(g);
    return std::string(text.begin(), text.end()); // ASCII only
}

std::optional<GUID> ParseGuid(std::u16string_view text)
{
    // The length is tested first, because every fixed index below relies on it.
    if (text.size() != 38 || text.front() != u'{' || text.back() != u'}') return std::nullopt;
    if (text[9] != u'-' || text[14] != u'-' || text[19] != u'-' || text[24] != u'-') return std::nullopt;
    GUID g{};
    std::uint32_t v = 0;
    if (!ReadHex(text, 1, 8, v)) return std::nullopt;
    g.Data1 = v;
    if (!ReadHex(text, 10, 4, v)) return std::nullopt;
    g.Data2 = static_cast<std::uint16_t>(v);
    if (!ReadHex(text, 15, 4, v)) return std::nullopt;
    g.Data3 = static_cast<std::uint16_t>(v);
    for (int i = 0; i < 2; ++i) {
        if (!ReadHex(text, 20 + 2 * i, 2, v)) return std::nullopt;
        g.Data4[i] = static_cast<std::uint8_t>(v);
    }
    for (int i = 0; i < 6; ++i) {
        // The last group starts after the dash at 24: its six bytes are read at 25, 27 and so on
        // to 35, just before the brace at 37.
        if (!ReadHex(text, 25 + 2 * i, 2, v)) return std::nullopt;
        g.Data4[2 + i] = static_cast<std::uint8_t>(v);
    }
    return g;
}

} // namespace Discaro::Com

int StringFromGUID2(REFGUID g, char16_t* buffer, int size)
{
    // size counts char16_t units, not bytes: 38 for the text and one for the terminator.
    if (!buffer || size < 39) return 0;
    const std::u16string text = Discaro::Com::GuidToString(g);
    std::memcpy(buffer, text.data(), 38 * sizeof(char16_t));
    buffer[38] = 0;
    return 39;
}

HRESULT CLSIDFromString(const char16_t* text, CLSID* out)
{
    if (!out) return E_INVALIDARG;
    if (!text) {
        *out = CLSID_NULL;
        return S_OK; // a missing text is the null class id, as the system has it
    }
    const auto g = Discaro::Com::ParseGuid(text);
    if (!g) {
        *out = CLSID_NULL;
        return CO_E_CLASSSTRING;
    }
    *out = *g;
    return S_OK;
}

// Differs from CLSIDFromString in the code for unreadable text, E_INVALIDARG here; in both, *out
// is then the null id.
HRESULT IIDFromString(const char16_t* text, IID* out)
{
    if (!out) return E_INVALIDARG;
    if (!text) {
        *out = IID_NULL;
        return S_OK;
    }
    const auto g = Discaro::Com::ParseGuid(text);
    if (!g) {
        *out = IID_NULL;
        return E_INVALIDARG;
    }
    *out = *g;
    return S_OK;
}
