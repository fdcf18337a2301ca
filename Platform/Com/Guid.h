#pragma once
// GUIDs: class, interface and category ids, their registry text
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braced, upper-case) and
// comparison. Ids are written in code with MakeGuid("...") from the same text
// without braces, checked when compiled.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "Base/WinTypes.h"
#include "Com/ComExport.h"

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

typedef GUID IID;
typedef GUID CLSID;
typedef GUID CATID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
typedef const CATID& REFCATID;

inline bool operator==(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool operator!=(const GUID& a, const GUID& b)
{
    return !(a == b);
}
inline bool IsEqualGUID(REFGUID a, REFGUID b)
{
    return a == b;
}
inline bool IsEqualIID(REFIID a, REFIID b)
{
    return a == b;
}
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b)
{
    return a == b;
}

namespace Discaro::Com {

namespace Detail {
consteval std::uint32_t HexDigit(char c)
{
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
    throw "not a hexadecimal digit"; // stops compilation
}
consteval std::uint32_t Hex(const char* s, int from, int count)
{
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 4) | HexDigit(s[from + i]);
    return v;
}
} // namespace Detail

// "B83029D1-1A63-11D3-B304-00C04FB15845" -> the GUID, at compile time.
template <std::size_t N>
consteval GUID MakeGuid(const char (&s)[N])
{
    static_assert(N == 37, "a GUID text has 36 characters");
    if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') throw "misplaced dash";
    GUID g{};
    g.Data1 = Detail::Hex(s, 0, 8);
    g.Data2 = static_cast<std::uint16_t>(Detail::Hex(s, 9, 4));
    g.Data3 = static_cast<std::uint16_t>(Detail::Hex(s, 14, 4));
    g.Data4[0] = static_cast<std::uint8_t>(Detail::Hex(s, 19, 2));
    g.Data4[1] = static_cast<std::uint8_t>(Detail::Hex(s, 21, 2));
    for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<std::uint8_t>(Detail::Hex(s, 24 + 2 * i, 2));
    return g;
}

inline constexpr GUID NullGuid{};

inline bool IsNullGuid(REFGUID g)
{
    return g == NullGuid;
}

// The registry text, braced and upper-case.
COM_API std::u16string GuidToString(REFGUID g);
COM_API std::string GuidToUtf8(REFGUID g);
// Accepts the braced registry text in either letter case; nothing else.
COM_API std::optional<GUID> ParseGuid(std::u16string_view text);

// Orders GUIDs for maps.
struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

} // namespace Discaro::Com

inline constexpr GUID GUID_NULL{};
inline constexpr IID IID_NULL{};
inline constexpr CLSID CLSID_NULL{};

// The Windows spellings: a 39-unit buffer holds the text and its terminator.
// Returns the units written with the terminator, 0 when the buffer is short.
extern "C" COM_API int StringFromGUID2(REFGUID g, char16_t* buffer, int size);
extern "C" COM_API HRESULT CLSIDFromString(const char16_t* text, CLSID* out);
extern "C" COM_API HRESULT IIDFromString(const char16_t* text, IID* out);
