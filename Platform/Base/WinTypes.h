/*
 * Gives Linux code the Windows names for integers, handles, result codes and a few plain structs.
 * Errors travel as an HRESULT, which packs a severity in bit 31, a facility from bit 16 up and a
 * code in the low 16 bits; the macros further down build, split and test that one layout. The
 * guards look at macro names only, so the first definition a translation unit meets stands, and a
 * layer that brings its own must match it in value and layout.
 */
#pragma once
// Fixed-width stand-ins for the Windows value types. Linux is LP64, so every
// "32-bit" quantity is spelt with an exact-width type; BOOL stays an int.
// Other layers may repeat these typedefs: identical redeclarations are legal,
// and every macro is guarded.
#include <cstddef>
#include <cstdint>

typedef std::uint8_t BYTE;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
typedef std::uint32_t ULONG;
typedef std::uint32_t UINT;
typedef std::int32_t INT;
typedef std::int32_t BOOL;
// Signed on purpose: severity is the top bit, so a failure is a negative number, and SUCCEEDED and
// FAILED need only compare with zero.
typedef std::int32_t HRESULT;
typedef DWORD COLORREF;
typedef void* HANDLE;

#ifndef TRUE
// Just one of the nonzero values a BOOL can hold, so test a BOOL for being nonzero rather than for
// equality with TRUE.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#ifndef S_OK
#define S_OK ((HRESULT)0)
#endif
#ifndef S_FALSE
#define S_FALSE ((HRESULT)1)
#endif
#ifndef E_FAIL
// With a 64-bit long the bare literal is a positive number; the cast makes it the negative 32-bit
// value an HRESULT holds. Without it, comparing an HRESULT with the constant would never match.
#define E_FAIL ((HRESULT)0x80004005L)
#endif
#ifndef E_UNEXPECTED
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)
#endif
#ifndef E_ACCESSDENIED
#define E_ACCESSDENIED ((HRESULT)0x80070005L)
#endif
#ifndef E_OUTOFMEMORY
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG ((HRESULT)0x80070057L)
#endif

// Codes of the component layer and of the automation calls. Each is guarded so
// that a layer repeating one (with the same value) still compiles.
#ifndef E_NOTIMPL
#define E_NOTIMPL ((HRESULT)0x80004001L)
#endif
#ifndef E_NOINTERFACE
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#endif
#ifndef E_POINTER
#define E_POINTER ((HRESULT)0x80004003L)
#endif
#ifndef E_ABORT
#define E_ABORT ((HRESULT)0x80004004L)
#endif
#ifndef E_PENDING
#define E_PENDING ((HRESULT)0x8000000AL)
#endif
#ifndef E_HANDLE
#define E_HANDLE ((HRESULT)0x80070006L)
#endif
#ifndef CLASS_E_NOAGGREGATION
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#endif
#ifndef CLASS_E_CLASSNOTAVAILABLE
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#endif
#ifndef REGDB_E_READREGDB
#define REGDB_E_READREGDB ((HRESULT)0x80040150L)
#endif
#ifndef REGDB_E_WRITEREGDB
#define REGDB_E_WRITEREGDB ((HRESULT)0x80040151L)
#endif
#ifndef REGDB_E_KEYMISSING
#define REGDB_E_KEYMISSING ((HRESULT)0x80040152L)
#endif
#ifndef REGDB_E_CLASSNOTREG
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#endif
#ifndef REGDB_E_IIDNOTREG
#define REGDB_E_IIDNOTREG ((HRESULT)0x80040155L)
#endif
#ifndef SELFREG_E_TYPELIB
#define SELFREG_E_TYPELIB ((HRESULT)0x80040200L)
#endif
#ifndef SELFREG_E_CLASS
#define SELFREG_E_CLASS ((HRESULT)0x80040201L)
#endif
#ifndef CO_E_NOTINITIALIZED
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#endif
#ifndef CO_E_CLASSSTRING
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3L)
#endif
#ifndef CO_E_DLLNOTFOUND
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8L)
#endif
#ifndef CO_E_ERRORINDLL
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9L)
#endif
#ifndef CO_E_OBJNOTREG
#define CO_E_OBJNOTREG ((HRESULT)0x800401FBL)
#endif
#ifndef CO_E_OBJISREG
#define CO_E_OBJISREG ((HRESULT)0x800401FCL)
#endif
#ifndef RPC_E_CHANGED_MODE
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)
#endif
#ifndef RPC_E_CALL_REJECTED
#define RPC_E_CALL_REJECTED ((HRESULT)0x80010001L)
#endif
#ifndef RPC_E_DISCONNECTED
#define RPC_E_DISCONNECTED ((HRESULT)0x80010108L)
#endif
#ifndef DISP_E_UNKNOWNINTERFACE
// The DISP_E_ codes carry facility 2, not 7, so their low 16 bits are not Win32 error numbers.
#define DISP_E_UNKNOWNINTERFACE ((HRESULT)0x80020001L)
#endif
#ifndef DISP_E_MEMBERNOTFOUND
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003L)
#endif
#ifndef DISP_E_PARAMNOTFOUND
#define DISP_E_PARAMNOTFOUND ((HRESULT)0x80020004L)
#endif
#ifndef DISP_E_TYPEMISMATCH
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005L)
#endif
#ifndef DISP_E_UNKNOWNNAME
#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006L)
#endif
#ifndef DISP_E_NONAMEDARGS
#define DISP_E_NONAMEDARGS ((HRESULT)0x80020007L)
#endif
#ifndef DISP_E_BADVARTYPE
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008L)
#endif
#ifndef DISP_E_EXCEPTION
#define DISP_E_EXCEPTION ((HRESULT)0x80020009L)
#endif
#ifndef DISP_E_OVERFLOW
#define DISP_E_OVERFLOW ((HRESULT)0x8002000AL)
#endif
#ifndef DISP_E_BADINDEX
#define DISP_E_BADINDEX ((HRESULT)0x8002000BL)
#endif
#ifndef DISP_E_UNKNOWNLCID
#define DISP_E_UNKNOWNLCID ((HRESULT)0x8002000CL)
#endif
#ifndef DISP_E_BADPARAMCOUNT
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000EL)
#endif
#ifndef DISP_E_PARAMNOTOPTIONAL
#define DISP_E_PARAMNOTOPTIONAL ((HRESULT)0x8002000FL)
#endif

#ifndef FACILITY_WIN32
#define FACILITY_WIN32 7
#endif
#ifndef HRESULT_FROM_WIN32
// Zero and values that already carry a severity pass unchanged; any other
// number becomes a failure of the Win32 facility.
inline HRESULT DiscaroHresultFromWin32(std::uint32_t error)
{
    // Error 5 gives 0x5 | 0x70000 | 0x80000000 = 0x80070005, the same value as E_ACCESSDENIED. The
    // signed test lets 0x80070005 itself through, so converting twice does no harm. A positive
    // number above 0xFFFF keeps only its low 16 bits.
    return (HRESULT)error <= 0 ? (HRESULT)error
                               : (HRESULT)((error & 0x0000FFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}
// Going through a function evaluates x once, though the conversion uses it several times.
#define HRESULT_FROM_WIN32(x) DiscaroHresultFromWin32((std::uint32_t)(x))
#endif
#ifndef HRESULT_CODE
#define HRESULT_CODE(hr) ((hr)&0xFFFF)
// The mask also drops the sign bits that shifting a negative HRESULT brings in: 0x80070005 gives
// 7.
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1FFF)
#define HRESULT_SEVERITY(hr) ((((std::uint32_t)(hr)) >> 31) & 0x1)
// The parts are not masked, so a code above 0xFFFF would spill into the facility.
#define MAKE_HRESULT(sev, fac, code)                                                                                   \
    ((HRESULT)(((std::uint32_t)(sev) << 31) | ((std::uint32_t)(fac) << 16) | ((std::uint32_t)(code))))
#endif

#ifndef SUCCEEDED
// S_FALSE passes too; compare with S_OK where the two must be told apart.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#endif
#ifndef FAILED
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#endif

#ifndef DISCARO_WIN_RECT_DEFINED
#define DISCARO_WIN_RECT_DEFINED
// A struct, unlike a typedef, cannot be defined twice, hence the guard. It covers RECT, POINT and
// SIZE together, so a layer that sets it must supply all three; MSG below needs POINT.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
struct POINT {
    LONG x;
    LONG y;
};
struct SIZE {
    LONG cx;
    LONG cy;
};
#endif

#ifndef RGB
// Red sits in the lowest byte: RGB(255, 128, 0) is 0x000080FF. Each part is cut to a byte, so 256
// becomes 0.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)((c)&0xFF))
#define GetGValue(c) ((BYTE)(((c) >> 8) & 0xFF))
#define GetBValue(c) ((BYTE)(((c) >> 16) & 0xFF))
#endif

// Window-system value types, declared here once for every layer that passes
// them (drawing, media property pages, the windowing layer).
typedef std::intptr_t LONG_PTR;
typedef std::uintptr_t ULONG_PTR;
typedef std::uintptr_t DWORD_PTR;
typedef std::intptr_t INT_PTR;
typedef std::uintptr_t UINT_PTR;
// Pointer-sized, so a message can carry an address; passing one through UINT or LONG would cut it
// to 32 bits.
typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;
typedef std::intptr_t LRESULT;
typedef std::uint64_t ULONGLONG;
// Not wchar_t, which is 32 bits on Linux: literals for these types are written u"...", not L"...".
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef WORD ATOM;
// Declared but not defined here, which makes HWND a pointer type of its own: another kind of
// pointer does not convert to it without a cast, as it would to HANDLE.
struct HWND__;
typedef HWND__* HWND;

#ifndef DISCARO_WIN_MSG_DEFINED
#define DISCARO_WIN_MSG_DEFINED
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
#endif

// The logical-font description of the UI and the font classes (one
// definition for every layer that passes it).
#ifndef LF_FACESIZE
#define LF_FACESIZE 32
#endif
#ifndef DISCARO_WIN_LOGFONTW_DEFINED
#define DISCARO_WIN_LOGFONTW_DEFINED
struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    // Held inside the struct, so copying a LOGFONTW copies the name as well. The 32 units include
    // the terminating zero, leaving 31 for the name.
    WCHAR lfFaceName[LF_FACESIZE];
};
#endif
