/*
 * Clears, copies and converts VARIANTs. VariantChangeType sends numeric targets through AsNumber
 * or AsReal, which read text with ParseNumber and ParseReal, and it builds text with NumberText
 * and RealText. VariantCopy and VariantChangeType both complete the result in a local VARIANT,
 * then clear the destination and move the result in bitwise, so a failure leaves the destination
 * as it was. VariantClear acts on vt, so a VARIANT must go through VariantInit or a builder before
 * its first use as a destination.
 */
#include "Com/Variant.h"

#include <charconv>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

char16_t Upper(char16_t c)
{
    // Only a to z are folded, which is enough for comparing with True and False; other characters
    // must match exactly.
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

std::u16string_view Trim(std::u16string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Decimal text to a number; overflow is reported apart from a malformed text.
HRESULT ParseNumber(std::u16string_view text, std::int64_t& value)
{
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    if (text.empty()) return DISP_E_TYPEMISMATCH;
    std::int64_t v = 0;
    bool overflow = false;
    // The scan goes on after an overflow so that a bad character further on still makes the text
    // malformed: twenty nines followed by x is a type mismatch, not an overflow.
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return DISP_E_TYPEMISMATCH;
        // Keeps v * 10 + 9 within INT64_MAX, so neither this step nor the later negation can wrap.
        if (v > (INT64_MAX - 9) / 10)
            overflow = true;
        else
            v = v * 10 + (c - u'0');
    }
    if (overflow) return DISP_E_OVERFLOW;
    value = negative ? -v : v;
    return S_OK;
}

// A real rounded half to even, as automation rounds it to a whole number.
HRESULT RoundReal(double real, std::int64_t& value)
{
    // nearbyint follows the current rounding mode, half to even by default: 2.5 gives 2 and 3.5
    // gives 4.
    const double rounded = std::nearbyint(real);
    // 2^63 is the first double past the range; NaN fails both tests.
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) return DISP_E_OVERFLOW;
    value = static_cast<std::int64_t>(rounded);
    return S_OK;
}

// Decimal text with an optional fraction and exponent to a real.
HRESULT ParseReal(std::u16string_view text, double& value)
{
    text = Trim(text);
    // from_chars takes a leading minus but not a plus.
    if (!text.empty() && text.front() == u'+') text.remove_prefix(1);
    if (text.empty() || text.size() > 64) return DISP_E_TYPEMISMATCH;
    std::string narrow;
    for (char16_t c : text) {
        // Digits, point, sign and exponent only: no "inf" or "nan" texts.
        if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E'))
            return DISP_E_TYPEMISMATCH;
        narrow.push_back(static_cast<char>(c));
    }
    // from_chars ignores the locale, so the decimal sign is a point everywhere. It stops at the
    // first character that does not fit, hence the check of end: 1.5.2 stops at the second point
    // and is a mismatch, while 1e999 is an overflow.
    const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    if (error == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
    if (error != std::errc() || end != narrow.data() + narrow.size()) return DISP_E_TYPEMISMATCH;
    return S_OK;
}

// The source as a 64-bit number, when it has one.
HRESULT AsNumber(const VARIANT& src, std::int64_t& value)
{
    switch (src.vt) {
    case VT_EMPTY: value = 0; return S_OK;
    case VT_R8: return RoundReal(src.dblVal, value);
    case VT_I2: value = src.iVal; return S_OK;
    case VT_I4: value = src.lVal; return S_OK;
    // Whatever non-zero value is stored, true counts as -1, the value of VARIANT_TRUE.
    case VT_BOOL: value = src.boolVal ? -1 : 0; return S_OK;
    case VT_BSTR: {
        const std::u16string_view text = Discaro::Com::BstrView(src.bstrVal);
        if (EqualsNoCase(Trim(text), u"True")) {
            value = -1;
            return S_OK;
        }
        if (EqualsNoCase(Trim(text), u"False")) {
            value = 0;
            return S_OK;
        }
        // Whole numbers only: the text 1.5 converts to R8 but not to I4.
        return ParseNumber(text, value);
    }
    default: return DISP_E_TYPEMISMATCH;
    }
}

// The source as a real, when it has one.
HRESULT AsReal(const VARIANT& src, double& value)
{
    switch (src.vt) {
    case VT_R8: value = src.dblVal; return S_OK;
    case VT_BSTR: {
        const std::u16string_view text = Discaro::Com::BstrView(src.bstrVal);
        const HRESULT hr = ParseReal(text, value);
        // Only a mismatch goes on to AsNumber, where True becomes -1; an overflow such as 1e999 is
        // final.
        if (hr != DISP_E_TYPEMISMATCH) return hr;
        break; // perhaps "True" or "False"
    }
    default: break;
    }
    std::int64_t n = 0;
    const HRESULT hr = AsNumber(src, n);
    if (FAILED(hr)) return hr;
    value = static_cast<double>(n);
    return S_OK;
}

// The shortest text that reads back as the same real.
std::u16string RealText(double v)
{
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so 32 are enough.
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v);
    std::u16string text;
    for (const char* c = buffer; error == std::errc() && c != end; ++c) text.push_back(*c == 'e' ? u'E' : char16_t(*c));
    return text;
}

std::u16string NumberText(std::int64_t v)
{
    const std::string narrow = std::to_string(v);
    return std::u16string(narrow.begin(), narrow.end());
}

} // namespace

// Overwrites without freeing, so it is for fresh storage or for contents already released; a BSTR
// still owned by the VARIANT would leak.
void VariantInit(VARIANT* v)
{
    if (!v) return;
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    v->reserved = 0;
}

HRESULT VariantClear(VARIANT* v)
{
    if (!v) return E_INVALIDARG;
    switch (v->vt) {
    case VT_BSTR: SysFreeString(v->bstrVal); break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        if (v->punkVal) v->punkVal->Release();
        break;
    default:
        // An unknown kind is refused and left untouched, as nothing tells what it owns.
        if (!Discaro::Com::IsKnownVariantKind(v->vt)) return DISP_E_BADVARTYPE;
        break;
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dst, const VARIANT* src)
{
    if (!dst || !src) return E_INVALIDARG;
    if (!Discaro::Com::IsKnownVariantKind(src->vt)) return DISP_E_BADVARTYPE;
    if (dst == src) return S_OK;
    VARIANT copy = *src;
    if (src->vt == VT_BSTR && src->bstrVal) {
        // Copied by length, so zero characters inside the text survive.
        copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal) {
        src->punkVal->AddRef();
    }
    // dst is cleared only now that the copy holds its own reference: releasing the old content
    // could otherwise destroy the object src points to.
    const HRESULT hr = VariantClear(dst);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *dst = copy;
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, WORD flags, VARTYPE vt)
{
    if (!dst || !src) return E_INVALIDARG;
    if (!Discaro::Com::IsKnownVariantKind(src->vt) || !Discaro::Com::IsKnownVariantKind(vt)) return DISP_E_BADVARTYPE;
    VARIANT out;
    VariantInit(&out);
    // The same kind is a plain copy, so NULL and ERROR convert to themselves although the switch
    // below refuses them as targets.
    if (src->vt == vt) {
        const HRESULT hr = VariantCopy(&out, src);
        if (FAILED(hr)) return hr;
    } else {
        switch (vt) {
        case VT_EMPTY:
            if (src->vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
            break;
        case VT_NULL:
        case VT_ERROR: return DISP_E_TYPEMISMATCH;
        case VT_I2:
        case VT_I4: {
            std::int64_t n = 0;
            const HRESULT hr = AsNumber(*src, n);
            if (FAILED(hr)) return hr;
            if (vt == VT_I2) {
                // 40000 fits I4 but not I2, whose largest value is 32767.
                if (n < INT16_MIN || n > INT16_MAX) return DISP_E_OVERFLOW;
                out.iVal = static_cast<std::int16_t>(n);
            } else {
                if (n < INT32_MIN || n > INT32_MAX) return DISP_E_OVERFLOW;
                out.lVal = static_cast<LONG>(n);
            }
            out.vt = vt;
            break;
        }
        case VT_R8: {
            double real = 0;
            const HRESULT hr = AsReal(*src, real);
            if (FAILED(hr)) return hr;
            out.vt = VT_R8;
            out.dblVal = real;
            break;
        }
        case VT_BOOL: {
            // Any real but zero is true, however close to zero.
            std::int64_t n = 0;
            // A real skips AsNumber, which would round 0.25 to 0 and make it false.
            const HRESULT hr = src->vt == VT_R8 ? S_OK : AsNumber(*src, n);
            if (FAILED(hr)) return hr;
            out.vt = VT_BOOL;
            out.boolVal = (src->vt == VT_R8 ? src->dblVal != 0 : n != 0) ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        }
        case VT_BSTR: {
            std::u16string text;
            switch (src->vt) {
            case VT_EMPTY: break;
            case VT_I2: text = NumberText(src->iVal); break;
            case VT_I4: text = NumberText(src->lVal); break;
            case VT_R8: text = RealText(src->dblVal); break;
            case VT_BOOL:
                if (flags & VARIANT_ALPHABOOL)
                    text = src->boolVal ? u"True" : u"False";
                else
                    text = src->boolVal ? u"-1" : u"0";
                break;
            default: return DISP_E_TYPEMISMATCH;
            }
            out.vt = VT_BSTR;
            out.bstrVal = Discaro::Com::AllocBstr(text);
            if (!out.bstrVal) return E_OUTOFMEMORY;
            break;
        }
        case VT_UNKNOWN:
        case VT_DISPATCH: {
            if (src->vt != VT_UNKNOWN && src->vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
            out.vt = vt;
            out.punkVal = nullptr;
            // A null interface converts to null. An object without the wanted interface is a
            // mismatch, whatever error QueryInterface gave.
            if (src->punkVal) {
                if (vt == VT_UNKNOWN) {
                    HRESULT hr = src->punkVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&out.punkVal));
                    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
                } else {
                    HRESULT hr = src->punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&out.pdispVal));
                    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
                }
            }
            break;
        }
        default: return DISP_E_BADVARTYPE;
        }
    }
    // out owns its content by now, so src may be dst. Clearing fails when dst has an unknown kind,
    // and out is then freed; otherwise the plain assignment passes its ownership on.
    const HRESULT hr = VariantClear(dst);
    if (FAILED(hr)) {
        VariantClear(&out);
        return hr;
    }
    *dst = out;
    return S_OK;
}

namespace Discaro::Com {

VARIANT MakeBstr(std::u16string_view text)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    // A failed allocation shows only as a null bstrVal; vt is VT_BSTR either way.
    v.bstrVal = AllocBstr(text);
    return v;
}

VARIANT MakeUnknown(IUnknown* unknown)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UNKNOWN;
    v.punkVal = unknown;
    if (unknown) unknown->AddRef();
    return v;
}

} // namespace Discaro::Com

bool Discaro::Com::IsKnownVariantKind(VARTYPE vt)
{
    // VariantClear, VariantCopy and VariantChangeType all refuse kinds outside this list. A kind
    // added here also needs a case in the conversion, and in clearing and copying if it owns
    // something.
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R8:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN: return true;
    default: return false;
    }
}
