#pragma once
// Monikers, bind contexts, the running object table and property bags: the
// part of them that device enumeration and the camcorder plug-ins use.
//
// A moniker here names one object by its display name and binds to it
// through a function of its maker; BindToStorage for IPropertyBag hands out
// the property bag it was made with. MkParseDisplayName asks the display-name
// parsers that libraries register for a prefix ("@device:" for the system's
// devices), then the running object table for an object registered under
// exactly that name.
//
// Property values are VT_I4 for numbers (a UINT property is its 32 bits in
// lVal) and VT_BSTR for texts.
#include <functional>
#include <string>
#include <vector>

#include "Com/ComExport.h"
#include "Com/Object.h"
#include "Com/Unknown.h"
#include "Com/Variant.h"

#ifndef MK_E_UNAVAILABLE
#define MK_E_UNAVAILABLE ((HRESULT)0x800401E3L)
#endif
#ifndef MK_E_SYNTAX
#define MK_E_SYNTAX ((HRESULT)0x800401E4L)
#endif
#ifndef MK_E_NOOBJECT
#define MK_E_NOOBJECT ((HRESULT)0x800401E5L)
#endif
#ifndef MK_E_NOSTORAGE
#define MK_E_NOSTORAGE ((HRESULT)0x800401EDL)
#endif
#ifndef E_BOUNDS
#define E_BOUNDS ((HRESULT)0x8000000BL)
#endif
#ifndef ROTFLAGS_REGISTRATIONKEEPSALIVE
#define ROTFLAGS_REGISTRATIONKEEPSALIVE 0x1
#endif

inline constexpr IID IID_IMoniker = Discaro::Com::MakeGuid("0000000F-0000-0000-C000-000000000046");
inline constexpr IID IID_IBindCtx = Discaro::Com::MakeGuid("0000000E-0000-0000-C000-000000000046");
inline constexpr IID IID_IEnumMoniker = Discaro::Com::MakeGuid("00000102-0000-0000-C000-000000000046");
inline constexpr IID IID_IRunningObjectTable = Discaro::Com::MakeGuid("00000010-0000-0000-C000-000000000046");
inline constexpr IID IID_IROTData = Discaro::Com::MakeGuid("F29F6BC0-5021-11CE-AA15-00006901293F");
inline constexpr IID IID_IPropertyBag = Discaro::Com::MakeGuid("55272A00-42CB-11CE-8135-00AA004BB851");
inline constexpr IID IID_IErrorLog = Discaro::Com::MakeGuid("3127CA40-446E-11CE-8135-00AA004BB851");

struct IMoniker;
struct IEnumMoniker;
struct IRunningObjectTable;

struct DISCARO_COM_INTERFACE IErrorLog : IUnknown {
    virtual HRESULT AddError(LPCOLESTR propertyName, void* exceptionInfo) = 0;
};

struct DISCARO_COM_INTERFACE IPropertyBag : IUnknown {
    // The caller's variant is empty or of the kind it wants; E_INVALIDARG for
    // an unknown name.
    virtual HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) = 0;
    virtual HRESULT Write(LPCOLESTR name, VARIANT* value) = 0;
};

struct DISCARO_COM_INTERFACE IBindCtx : IUnknown {
    virtual HRESULT GetRunningObjectTable(IRunningObjectTable** table) = 0;
    virtual HRESULT RegisterObjectParam(LPOLESTR key, IUnknown* object) = 0;
    virtual HRESULT GetObjectParam(LPOLESTR key, IUnknown** object) = 0;
    virtual HRESULT RevokeObjectParam(LPOLESTR key) = 0;
};

struct DISCARO_COM_INTERFACE IMoniker : IUnknown {
    virtual HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** out) = 0;
    virtual HRESULT BindToStorage(IBindCtx* context, IMoniker* left, REFIID iid, void** out) = 0;
    // S_OK when other names the same object (same display name).
    virtual HRESULT IsEqual(IMoniker* other) = 0;
    virtual HRESULT IsRunning(IBindCtx* context, IMoniker* left, IMoniker* newlyRunning) = 0;
    // CoTaskMem text.
    virtual HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR* name) = 0;
};

struct DISCARO_COM_INTERFACE IEnumMoniker : IUnknown {
    // S_OK when count monikers were given, S_FALSE when fewer.
    virtual HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMoniker** out) = 0;
};

struct DISCARO_COM_INTERFACE IROTData : IUnknown {
    // The bytes by which the table tells monikers apart.
    virtual HRESULT GetComparisonData(BYTE* data, ULONG size, ULONG* used) = 0;
};

struct DISCARO_COM_INTERFACE IRunningObjectTable : IUnknown {
    virtual HRESULT Register(DWORD flags, IUnknown* object, IMoniker* name, DWORD* cookie) = 0;
    virtual HRESULT Revoke(DWORD cookie) = 0;
    virtual HRESULT IsRunning(IMoniker* name) = 0;
    virtual HRESULT GetObject(IMoniker* name, IUnknown** object) = 0;
    virtual HRESULT EnumRunning(IEnumMoniker** out) = 0;
};

extern "C" {
COM_API HRESULT CreateBindCtx(DWORD reserved, IBindCtx** out);
// The process's one table.
COM_API HRESULT GetRunningObjectTable(DWORD reserved, IRunningObjectTable** out);
// MK_E_SYNTAX when no parser takes the name and nothing runs under it;
// *eaten is the number of characters taken (all of them on success).
COM_API HRESULT MkParseDisplayName(IBindCtx* context, LPCOLESTR name, ULONG* eaten, IMoniker** out);
}

namespace Discaro::Com {

// What a moniker of this layer is made from.
struct MonikerSpec {
    std::u16string displayName;
    // Binds the named object; the moniker answers MK_E_NOOBJECT without it.
    std::function<HRESULT(REFIID iid, void** out)> bind;
    // Handed out by BindToStorage(IID_IPropertyBag); may be null.
    Ptr<IPropertyBag> properties;
};
COM_API HRESULT CreateMoniker(MonikerSpec spec, IMoniker** out);

// An enumerator over a copy of the list (each moniker with a reference).
COM_API HRESULT CreateEnumMoniker(const std::vector<Ptr<IMoniker>>& monikers, IEnumMoniker** out);

// A property bag in memory holding copies of values (the caller keeps its
// own); Write adds or replaces.
using PropertyList = std::vector<std::pair<std::u16string, VARIANT>>;
COM_API HRESULT CreatePropertyBag(const PropertyList& values, IPropertyBag** out);

// A parser for display names that begin with prefix (compared without
// letter case). Registered for the life of the object.
using DisplayNameParser = std::function<HRESULT(IBindCtx* context, std::u16string_view name, IMoniker** out)>;
class COM_API DisplayNameParserRegistration {
public:
    DisplayNameParserRegistration(std::u16string prefix, DisplayNameParser parser);
    ~DisplayNameParserRegistration();
    DisplayNameParserRegistration(const DisplayNameParserRegistration&) = delete;
    DisplayNameParserRegistration& operator=(const DisplayNameParserRegistration&) = delete;

private:
    std::uint64_t m_id;
};

// The display name of a moniker as a string; empty when it has none.
COM_API std::u16string DisplayNameOf(IMoniker* moniker);

} // namespace Discaro::Com
