// The VOB scheduler's component server: class VobCore with IVobCore (also by
// name) and ISupportErrorInfo, its class factory and registration.
#include <atomic>

#include "Com/ErrorInfo.h"
#include "Com/Object.h"
#include "Com/Registration.h"
#include "IVobCore.h"
#include "VobMessageRouter.h"
#include "VobStageRunner.h"

namespace Velmora {

namespace {

// Server locks taken by clients. Together with g_objects this decides whether the module is idle,
// and either count above zero keeps it in use.
Discaro::Com::ModuleLock g_lock;
std::atomic<long> g_objects{0};

// Each scheduling method takes the same three arguments and ends in Run, which picks a row of
// kVobMethods by index. Calls through the interface arrive by the VOB_METHOD bodies and calls by
// name arrive by Invoke and InvokeStage, so both routes run the same stage in the same way.
class CVobCore : public IVobCore, public ISupportErrorInfo, public Discaro::Com::ObjectRoot {
public:
    CVobCore()
    {
        const std::lock_guard<std::recursive_mutex> hold(RunnerLock());
        // The object made last becomes the receiver of messages. The lock makes a new object wait
        // until a method running on another thread has ended, so the receiver does not change in
        // the middle of a stage.
        SetCurrentVobCore(&state_);
        g_objects.fetch_add(1);
    }
    ~CVobCore() override
    {
        // Whichever object goes, no object receives messages until the next
        // one is made.
        const std::lock_guard<std::recursive_mutex> hold(RunnerLock());
        SetCurrentVobCore(nullptr);
        // The callback is released while the lock is still held, because that release can call out
        // of this module. RunnerLock is recursive, so such a call may come back in on the same
        // thread.
        state_.SetCallback(nullptr);
        g_objects.fetch_sub(1);
    }

    HRESULT GetTypeInfoCount(UINT* count) override { return Discaro::Com::NoTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return Discaro::Com::NoTypeInfo(info); }
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                   UINT* argError) override;

    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override { return iid == IID_IVobCore ? S_OK : S_FALSE; }

    // The index is not checked, so it must be 0 to 16. The callers in this file pass constants
    // from that range.
    HRESULT Run(int index, IMirelCall* call, BSTR path)
    {
        const VobMethod& m = kVobMethods[index];
        return RunMethod(state_, call, m.tag, m.entry, path);
    }

// The index is the method's row in kVobMethods and must agree with the table's order. LeadVOB
// passes 16, for instance, and row 16 holds its tag and entry. The unnamed LONG is accepted for
// the interface's sake and not used.
#define VOB_METHOD(name, index)                                                                                        \
    HRESULT name(IMirelCall* pCall, LONG, BSTR WorkingPath) override                                                   \
    {                                                                                                                  \
        return Run(index, pCall, WorkingPath);                                                                         \
    }
    VOB_METHOD(defCell, 0)
    VOB_METHOD(sch, 1)
    VOB_METHOD(PreAngle, 2)
    VOB_METHOD(PreProc, 3)
    VOB_METHOD(BuildUpAUI, 4)
    VOB_METHOD(SetFlags, 5)
    VOB_METHOD(RevAUI, 6)
    VOB_METHOD(RevPi, 7)
    VOB_METHOD(PostAngle, 8)
    VOB_METHOD(InterLeave, 9)
    VOB_METHOD(MkVobui, 10)
    VOB_METHOD(PciDsi, 11)
    VOB_METHOD(CellInfo, 12)
    VOB_METHOD(SetVOBUs, 13)
    VOB_METHOD(AllocAUI, 14)
    VOB_METHOD(max_br, 15)
    VOB_METHOD(LeadVOB, 16)
#undef VOB_METHOD

protected:
    // The casts are needed because the two interface bases lie at different addresses within the
    // object, and a void pointer cannot be adjusted afterwards. IDispatch is answered with the
    // IVobCore base.
    void* GetInterface(REFIID iid) override
    {
        if (iid == IID_IVobCore || iid == IID_IDispatch) return static_cast<IVobCore*>(this);
        if (iid == IID_ISupportErrorInfo) return static_cast<ISupportErrorInfo*>(this);
        return nullptr;
    }

private:
    VobCoreState state_;
};

// One instance exists for each table row. The object pointer must be the CVobCore pointer that
// Invoke passes as this, since a cast from void does no adjustment. Argument 1 is ignored, as in
// the interface methods.
template <int Index>
HRESULT InvokeStage(void* object, Discaro::Com::DispatchCall& c)
{
    Discaro::Com::Ptr<IMirelCall> call;
    if (FAILED(MirelCallArgument(c.Arg(0), call))) return E_NOINTERFACE;
    const HRESULT hr = static_cast<CVobCore*>(object)->Run(Index, call.Get(), c.Arg(2).bstrVal);
    c.result->vt = VT_I4;
    c.result->lVal = hr;
    return hr;
}

constexpr VARTYPE kArgs[] = {VT_VARIANT, VT_I4, VT_BSTR};

// The dispatch id is the row plus one, which matches the dispid column of kVobMethods: row 0 is id
// 1 and row 16 is id 17. The name stays null until Table fills it.
#define VOB_MEMBER(index)                                                                                              \
    {                                                                                                                  \
        nullptr, index + 1, DISPATCH_METHOD, kArgs, 3, 3, &InvokeStage<index>                                          \
    }
Discaro::Com::DispatchMember g_members[] = {
    VOB_MEMBER(0),  VOB_MEMBER(1),  VOB_MEMBER(2),  VOB_MEMBER(3),  VOB_MEMBER(4),  VOB_MEMBER(5),
    VOB_MEMBER(6),  VOB_MEMBER(7),  VOB_MEMBER(8),  VOB_MEMBER(9),  VOB_MEMBER(10), VOB_MEMBER(11),
    VOB_MEMBER(12), VOB_MEMBER(13), VOB_MEMBER(14), VOB_MEMBER(15), VOB_MEMBER(16),
};
#undef VOB_MEMBER

// The names are copied from kVobMethods once, on first use, so that they are written in one place
// only. Name lookup and invocation both go through this function, so neither sees a null name.
const Discaro::Com::DispatchTable& Table()
{
    static const Discaro::Com::DispatchTable table = [] {
        for (int i = 0; i < 17; ++i) g_members[i].name = kVobMethods[i].name;
        return Discaro::Com::DispatchTable{g_members, 17};
    }();
    return table;
}

HRESULT CVobCore::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    return Discaro::Com::DispatchGetIDsOfNames(Table(), iid, names, count, ids);
}

// A stage's result is the method's result, also when it is a failure code:
// by name the caller gets it as the invocation's result, as it does through
// the interface.
HRESULT CVobCore::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* exception, UINT* argError)
{
    return Discaro::Com::DispatchInvoke(Table(), this, id, iid, flags, params, result, exception, argError);
}

const Discaro::Com::ClassInfo kClass{CLSID_VobCore,
                                     u"Velmora Class",
                                     PROGID_VobCore1,
                                     PROGID_VobCore,
                                     u"Both",
                                     true,
                                     &LIBID_TervaneVelmoraLib,
                                     nullptr,
                                     0};

} // namespace

} // namespace Velmora

using namespace Velmora;

namespace {

const Discaro::Com::ServerClass kServerClasses[] = {{&CLSID_VobCore, &Discaro::Com::CreateObject<CVobCore>}};

} // namespace

DISCARO_COM_SERVER_ENTRIES(kServerClasses, g_lock, g_objects.load() == 0 && g_lock.Count() == 0,
                           Discaro::Com::RegisterClasses(&kClass, &kClass, 1),
                           Discaro::Com::UnregisterClasses(&kClass, 1))
