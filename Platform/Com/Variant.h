#pragma once
// VARIANT with the kinds the suite's automation calls pass: EMPTY, NULL, I2,
// I4, R8, BOOL (VARIANT_TRUE is -1), BSTR, UNKNOWN, DISPATCH and ERROR (an
// omitted optional argument is VT_ERROR with DISP_E_PARAMNOTFOUND). A
// VARIANT owns its BSTR and holds a reference on its interface.
#include "Base/WinTypes.h"
#include "Com/Bstr.h"
#include "Com/ComExport.h"
#include "Com/Unknown.h"

// Declared here so that a VARIANT can ask an IUnknown for its IDispatch
// without the dispatch helpers, which pass VARIANTs.
struct IDispatch;
inline constexpr IID IID_IDispatch = Discaro::Com::MakeGuid("00020400-0000-0000-C000-000000000046");

typedef std::uint16_t VARTYPE;
typedef std::int16_t VARIANT_BOOL;
typedef LONG SCODE;

#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12, // only as an argument kind of a dispatch table: any kind
    VT_UNKNOWN = 13,
};

// VariantChangeType flags.
#define VARIANT_NOVALUEPROP 0x01
#define VARIANT_ALPHABOOL 0x02

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONG lVal;
        std::int16_t iVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        std::int64_t reserved; // keeps the 16-byte size
    };
};
typedef VARIANT VARIANTARG;

extern "C" {
COM_API void VariantInit(VARIANT* v);
// Frees the BSTR or releases the interface and leaves VT_EMPTY.
COM_API HRESULT VariantClear(VARIANT* v);
// Clears dst, then copies src (a new BSTR, one more reference).
COM_API HRESULT VariantCopy(VARIANT* dst, const VARIANT* src);
// Converts src to kind vt into dst (dst may be src). Text to number accepts
// an optional sign and decimal digits with blanks around them (to R8 also a
// fraction and an exponent); R8 to a whole number rounds half to even;
// text to BOOL
// also "True"/"False" in any letter case. BOOL to text is "-1"/"0", or
// "True"/"False" with VARIANT_ALPHABOOL. Out of range: DISP_E_OVERFLOW;
// anything else that does not convert: DISP_E_TYPEMISMATCH; a kind outside
// the list: DISP_E_BADVARTYPE. dst is unchanged on failure.
COM_API HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, WORD flags, VARTYPE vt);
}

namespace Discaro::Com {

// The VARIANT kinds this layer copies, clears and converts; a remote call
// carries no other.
COM_API bool IsKnownVariantKind(VARTYPE vt);

// Small builders for callers that fill argument arrays.
inline VARIANT MakeI4(LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}
inline VARIANT MakeR8(double value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}
inline VARIANT MakeBool(bool value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}
inline VARIANT MakeMissing()
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}
inline bool IsMissing(const VARIANT& v)
{
    return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND;
}
// Takes a new BSTR copy of text.
COM_API VARIANT MakeBstr(std::u16string_view text);
// Adds a reference.
COM_API VARIANT MakeUnknown(IUnknown* unknown);

// Owns one VARIANT (cleared in the destructor).
class Variant {
public:
    Variant() { VariantInit(&m_v); }
    explicit Variant(const VARIANT& v) { m_v = v; } // takes ownership
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(&m_v); }
    VARIANT* operator&() { return &m_v; }
    VARIANT& Get() { return m_v; }
    const VARIANT& Get() const { return m_v; }

private:
    VARIANT m_v;
};

} // namespace Discaro::Com
