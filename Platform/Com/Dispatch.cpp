/*
 * Implements late-bound calls from a table of members, so an object need only supply the table and
 * its invoke functions. DispatchGetIDsOfNames turns a name into an id; DispatchInvoke finds the
 * entry for that id and call kind, converts the arguments to the declared types in declaration
 * order, and runs it. The converted arguments are temporary copies, cleared when the call returns.
 */
#include "Com/Dispatch.h"

#include <exception>
#include <vector>

namespace Discaro::Com {

namespace {

// Folds ASCII letters only, so the outcome doesn't depend on a locale.
char16_t Fold(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

bool SameName(const char16_t* a, const char16_t* b)
{
    for (;; ++a, ++b) {
        // Also stops at the end of the shorter name, as its zero differs from the other's
        // character, so neither is read past its terminator.
        if (Fold(*a) != Fold(*b)) return false;
        if (!*a) return true;
    }
}

// The member answering id for the kinds in flags; a caller may allow a
// method and a property read in one call.
const DispatchMember* FindMember(const DispatchTable& table, DISPID id, WORD flags, bool& idKnown)
{
    idKnown = false;
    for (std::size_t i = 0; i < table.count; ++i) {
        const DispatchMember& m = table.members[i];
        if (m.id != id) continue;
        idKnown = true;
        // A property's read and write entries can share an id, so the search goes on after a kind
        // mismatch. If flags allow several kinds, the first fitting entry in table order wins.
        if (m.kind & flags) return &m;
    }
    return nullptr;
}

// Clears the converted arguments on every way out of DispatchInvoke, including a failure halfway
// through.
struct ArgumentList {
    std::vector<VARIANT> values;
    ~ArgumentList()
    {
        for (VARIANT& v : values) VariantClear(&v);
    }
};

void FillException(EXCEPINFO* exception, HRESULT code)
{
    if (!exception) return;
    *exception = EXCEPINFO{};
    exception->scode = code;
}

} // namespace

HRESULT DispatchGetIDsOfNames(const DispatchTable& table, REFIID iid, LPOLESTR* names, UINT count, DISPID* ids)
{
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids || count == 0) return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (!names[0]) return DISP_E_UNKNOWNNAME;
    for (std::size_t i = 0; i < table.count; ++i) {
        if (SameName(table.members[i].name, names[0])) {
            ids[0] = table.members[i].id;
            // Parameter names are not resolved: with two names and a known member, ids[0] is set,
            // ids[1] stays DISPID_UNKNOWN and the call reports failure.
            return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

HRESULT DispatchInvoke(const DispatchTable& table, void* object, DISPID id, REFIID iid, WORD flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* exception, UINT* argError)
{
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!params) return E_INVALIDARG;
    if (params->cArgs && !params->rgvarg) return E_INVALIDARG;
    bool idKnown = false;
    const DispatchMember* member = FindMember(table, id, flags, idKnown);
    if (!member) return DISP_E_MEMBERNOTFOUND;

    // A property put names its value argument; nothing else takes names.
    UINT named = params->cNamedArgs;
    if (member->kind == DISPATCH_PROPERTYPUT) {
        if (named != 1 || !params->rgdispidNamedArgs || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return named == 0 ? DISP_E_PARAMNOTFOUND : DISP_E_NONAMEDARGS;
    } else if (named != 0) {
        return DISP_E_NONAMEDARGS;
    }

    const UINT given = params->cArgs;
    if (given > member->argCount || given < member->requiredCount) return DISP_E_BADPARAMCOUNT;

    ArgumentList args;
    args.values.resize(member->argCount);
    // Every slot is made empty up front, so that an early return can clear those not yet filled.
    for (VARIANT& v : args.values) VariantInit(&v);
    for (UINT i = 0; i < member->argCount; ++i) {
        if (i >= given) {
            args.values[i] = MakeMissing();
            continue;
        }
        // With three arguments given, declared argument 0 is at position 2. Errors report this
        // position, not the declared index.
        const UINT position = given - 1 - i; // rgvarg holds the last argument first
        const VARIANT& src = params->rgvarg[position];
        if (IsMissing(src)) {
            if (i < member->requiredCount) {
                if (argError) *argError = position;
                return DISP_E_PARAMNOTOPTIONAL;
            }
            args.values[i] = MakeMissing();
            continue;
        }
        const VARTYPE want = member->argKinds[i];
        const HRESULT hr =
            want == VT_VARIANT ? VariantCopy(&args.values[i], &src) : VariantChangeType(&args.values[i], &src, 0, want);
        if (FAILED(hr)) {
            if (argError) *argError = position;
            return hr == E_OUTOFMEMORY ? hr : DISP_E_TYPEMISMATCH;
        }
    }

    // Gives the member somewhere to write when the caller wants no result.
    VARIANT local;
    VariantInit(&local);
    VARIANT* out = result ? result : &local;
    // Initialised, not cleared: whatever the caller's variant held before is overwritten without
    // being freed.
    if (result) VariantInit(result);
    DispatchCall call{args.values.data(), member->argCount, out};
    HRESULT hr;
    try {
        hr = member->invoke(object, call);
    } catch (...) {
        // C++ exceptions must not cross the interface into a caller that may not be C++.
        hr = E_FAIL;
    }
    VariantClear(&local);
    // The member's own code goes into scode and the caller sees DISP_E_EXCEPTION. Success codes
    // such as S_FALSE pass through unchanged.
    if (FAILED(hr)) {
        if (result) VariantClear(result);
        FillException(exception, hr);
        return DISP_E_EXCEPTION;
    }
    return hr;
}

} // namespace Discaro::Com
