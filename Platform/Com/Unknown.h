#pragma once
// IUnknown and IClassFactory. Interfaces are plain abstract classes whose
// methods are called through their virtual tables; no object is ever deleted
// through an interface pointer, only released.
#include "Base/WinTypes.h"
#include "Com/ComExport.h"
#include "Com/Guid.h"

inline constexpr IID IID_IUnknown = Discaro::Com::MakeGuid("00000000-0000-0000-C000-000000000046");
inline constexpr IID IID_IClassFactory = Discaro::Com::MakeGuid("00000001-0000-0000-C000-000000000046");

struct DISCARO_COM_INTERFACE IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Out of line in the layer: the one place IUnknown's type information
    // and virtual table live, whichever module derives from it.
    virtual ~IUnknown();
};
typedef IUnknown* LPUNKNOWN;

struct DISCARO_COM_INTERFACE IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};
