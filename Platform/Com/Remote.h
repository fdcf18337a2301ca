#pragma once
// Interfaces between processes. A call on a proxy travels to the process
// that owns the object as {request id, object, dispatch id, VARIANTs}; the
// owner performs it through the interface's dispatch table (or the object's
// own IDispatch for dual interfaces) and answers {request id, HRESULT,
// VARIANT}. An interface pointer inside a VARIANT travels as a reference to
// an object of the sender, which the receiver reaches through a proxy.
//
// An interface crosses processes once it is declared on both sides:
//   class MirelCallProxy final : public Discaro::Com::ProxyOf<IMirelCall> {
//   public:
//       using ProxyOf::ProxyOf;
//       HRESULT Print(BSTR text) override
//       { VARIANT a[] = {ArgBstr(text)}; return Call(3, DISPATCH_METHOD, a, 1); }
//       ...
//   };
//   static Discaro::Com::RemoteInterface s_mirel(IID_IMirelCall, &kMirelCallDispatch,
//                                                &Discaro::Com::CreateProxy<MirelCallProxy>);
// IUnknown, IClassFactory and IDispatch are declared by the layer itself.
#include <atomic>
#include <memory>

#include "Com/Bstr.h"
#include "Com/ComExport.h"
#include "Com/Dispatch.h"
#include "Com/Unknown.h"
#include "Com/Variant.h"

namespace Discaro::Com {

class RemoteConnection; // one link between two processes (private)

// What a proxy holds: its connection and the object id there.
struct RemoteRef {
    std::shared_ptr<RemoteConnection> connection;
    std::uint32_t object = 0;
    IID iid{};
};

// The common part of every proxy: its own reference count, the wire
// reference it gives back when the count reaches 0, and the call.
class COM_API RemoteProxy {
public:
    explicit RemoteProxy(RemoteRef ref);
    virtual ~RemoteProxy();
    RemoteProxy(const RemoteProxy&) = delete;
    RemoteProxy& operator=(const RemoteProxy&) = delete;

    // Performs method id of the remote interface. args are in declaration
    // order (first first) and stay owned by the caller, who clears them;
    // result (may be null) receives the returned value. A failure of the
    // link is RPC_E_DISCONNECTED, now and for every later call.
    HRESULT Call(DISPID id, WORD flags, VARIANT* args, UINT count, VARIANT* result = nullptr);
    // The same for a notification whose result nobody reads (a line of a
    // build's progress): sent without waiting for the other side. The object
    // performs the posted calls of one thread in the order they were made,
    // and before any later call of that thread; only a failure of the link
    // is reported.
    HRESULT Post(DISPID id, WORD flags, VARIANT* args, UINT count);

    // Argument builders that neither copy nor own: the VARIANT borrows the
    // text or the pointer for the duration of Call, so callers never clear them.
    static VARIANT ArgBstr(BSTR text);
    static VARIANT ArgI4(LONG value);
    static VARIANT ArgBool(VARIANT_BOOL value);
    static VARIANT ArgUnknown(IUnknown* object);

    const RemoteRef& Ref() const { return m_ref; }

    // IDispatch of a proxy of a dual interface: names and calls go to the
    // object's own IDispatch.
    HRESULT RemoteGetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, DISPID* ids);
    HRESULT RemoteInvoke(DISPID id, REFIID iid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception);

protected:
    // IUnknown of a proxy: self is the proxy's own interface pointer.
    HRESULT ProxyQueryInterface(IUnknown* self, REFIID iid, void** out);
    ULONG ProxyAddRef();
    ULONG ProxyRelease();

private:
    RemoteRef m_ref;
    std::atomic<ULONG> m_refs{1};
};

// Binds the proxy's IUnknown to RemoteProxy for an interface I.
template <class I>
class ProxyOf : public I, public RemoteProxy {
public:
    explicit ProxyOf(RemoteRef ref) : RemoteProxy(std::move(ref)) { }
    HRESULT QueryInterface(REFIID iid, void** out) override { return ProxyQueryInterface(this, iid, out); }
    ULONG AddRef() override { return ProxyAddRef(); }
    ULONG Release() override { return ProxyRelease(); }
};

// Makes a proxy with one reference, answering the interface it was made for.
using ProxyFactory = IUnknown* (*)(RemoteRef ref);
template <class P>
IUnknown* CreateProxy(RemoteRef ref)
{
    return new P(std::move(ref));
}

// Declares how interface iid crosses processes. table: how calls reach the
// real object (null: through the object's IDispatch::Invoke, for dual
// interfaces); proxy: how the receiving side calls it (null: it cannot be
// received). A later declaration of the same iid replaces an earlier one.
COM_API void DeclareRemoteInterface(REFIID iid, const DispatchTable* table, ProxyFactory proxy);
COM_API void WithdrawRemoteInterface(REFIID iid);

// A declaration for the lifetime of a static object.
class COM_API RemoteInterface {
public:
    RemoteInterface(REFIID iid, const DispatchTable* table, ProxyFactory proxy);
    ~RemoteInterface();
    RemoteInterface(const RemoteInterface&) = delete;
    RemoteInterface& operator=(const RemoteInterface&) = delete;

private:
    IID m_iid;
};

// True for an interface pointer that is a proxy of another process's object.
COM_API bool IsProxy(IUnknown* object);

namespace Testing {
// How long a link may stall in the middle of a frame before it is ended (30 s).
COM_API void SetLinkStallWait(unsigned milliseconds);
} // namespace Testing

} // namespace Discaro::Com
