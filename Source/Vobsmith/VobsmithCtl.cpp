// The bit generator's component server: class VobsmithCtl with IVobsmithCtl
// (also by name), its class factory and registration. Each calling thread
// runs in its own context, so the class may be used from any thread.
#include <atomic>

#include "BitgenContext.h"
#include "Com/Object.h"
#include "Com/Registration.h"
#include "IVobsmithCtl.h"

namespace Vobsmith {

namespace {

Discaro::Com::ModuleLock g_lock;
// Counts living CVobsmithCtl objects across threads, hence atomic. The entries at the end of the
// file read it together with the lock count.
std::atomic<long> g_objects{0};

// Both ways of calling doit end here: the interface method directly, and the call by name through
// InvokeDoit.
HRESULT RunDoit(IMirelCall* call, LONG stop, BSTR param)
{
    // The option string is changed in place (commas become blanks), as the
    // caller's own buffer would be.
    std::u16string text(Discaro::Com::BstrView(param));
    const HRESULT hr = BitgenContext::ForThisThread().Run(call, stop, text);
    // Only a text of unchanged length goes back, since the caller's BSTR is overwritten unit by
    // unit and its length stays as it is: "0,0" can come back as "0 0", while a text that grew or
    // shrank leaves the BSTR untouched. A null param is skipped.
    if (param != nullptr && text.size() == SysStringLen(param))
        for (UINT i = 0; i < text.size(); ++i) param[i] = text[i];
    return hr;
}

class CVobsmithCtl : public IVobsmithCtl, public Discaro::Com::ObjectRoot {
public:
    CVobsmithCtl() { g_objects.fetch_add(1); }
    ~CVobsmithCtl() override { g_objects.fetch_sub(1); }

    HRESULT GetTypeInfoCount(UINT* count) override { return Discaro::Com::NoTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return Discaro::Com::NoTypeInfo(info); }
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                   UINT* argError) override;

    HRESULT doit(IMirelCall* pCall, LONG lStop, BSTR bParam) override { return RunDoit(pCall, lStop, bParam); }

protected:
    // One pointer answers both identifiers because IVobsmithCtl also carries the IDispatch
    // methods. Other identifiers get null.
    void* GetInterface(REFIID iid) override
    {
        if (iid == IID_IVobsmithCtl || iid == IID_IDispatch) return static_cast<IVobsmithCtl*>(this);
        return nullptr;
    }
};

// Handler behind kMembers. object must be the CVobsmithCtl pointer that Invoke passes as this: the
// cast back from void adjusts nothing, so a pointer to one of the bases could be off.
HRESULT InvokeDoit(void* object, Discaro::Com::DispatchCall& c)
{
    Discaro::Com::Ptr<IMirelCall> call;
    if (FAILED(MirelCallArgument(c.Arg(0), call))) return E_NOINTERFACE;
    const HRESULT hr = static_cast<CVobsmithCtl*>(object)->doit(call.Get(), c.Arg(1).lVal, c.Arg(2).bstrVal);
    // The HRESULT of doit is reported twice, as the call's VT_I4 result for callers by name and as
    // the return value.
    c.result->vt = VT_I4;
    c.result->lVal = hr;
    return hr;
}

// Types of the arguments in the order InvokeDoit reads them; its lVal and bstrVal rely on the
// second and third entries. The first stays a VARIANT so that MirelCallArgument can extract the
// interface from it.
constexpr VARTYPE kArgs[] = {VT_VARIANT, VT_I4, VT_BSTR};
const Discaro::Com::DispatchMember kMembers[] = {{u"doit", 1, DISPATCH_METHOD, kArgs, 3, 3, &InvokeDoit}};
const Discaro::Com::DispatchTable kTable{kMembers, 1};

HRESULT CVobsmithCtl::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    return Discaro::Com::DispatchGetIDsOfNames(kTable, iid, names, count, ids);
}

HRESULT CVobsmithCtl::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                             EXCEPINFO* exception, UINT* argError)
{
    return Discaro::Com::DispatchInvoke(kTable, this, id, iid, flags, params, result, exception, argError);
}

// Registering and unregistering both take their identifiers from this one record, so they stay in
// step.
const Discaro::Com::ClassInfo kClass{CLSID_VobsmithCtl,
                                     u"VobsmithCtl Class",
                                     PROGID_VobsmithCtl1,
                                     PROGID_VobsmithCtl,
                                     u"Both",
                                     true,
                                     &LIBID_VobsmithLib,
                                     nullptr,
                                     0};

} // namespace

} // namespace Vobsmith

using namespace Vobsmith;

namespace {

const Discaro::Com::ServerClass kServerClasses[] = {{&CLSID_VobsmithCtl, &Discaro::Com::CreateObject<CVobsmithCtl>}};

} // namespace

// The third argument holds only while no object lives and no lock is held; testing one count alone
// would miss the other kind of use.
DISCARO_COM_SERVER_ENTRIES(kServerClasses, g_lock, g_objects.load() == 0 && g_lock.Count() == 0,
                           Discaro::Com::RegisterClasses(&kClass, &kClass, 1),
                           Discaro::Com::UnregisterClasses(&kClass, 1))
