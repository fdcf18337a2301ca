// Proxies, the interface declarations and the link between two processes.
#include "Com/Remote.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "RemoteConnection.h"
#include "Com/Object.h"
#include "Com/Variant.h"

namespace Discaro::Com {

namespace {

// What this process knows of one interface. Without a table, Stub performs its method calls
// through the object's IDispatch; without a proxy factory, Import falls back to a plain IUnknown
// proxy.
struct Declaration {
    const DispatchTable* table;
    ProxyFactory proxy;
};

// The layer's own interfaces -------------------------------------------------

class UnknownProxy final : public ProxyOf<IUnknown> {
public:
    using ProxyOf::ProxyOf;
};

// Stands in for a class object of the other process. The ids passed to Call (1 and 2) must match
// those in kClassFactoryMembers, which the receiving side looks up.
class ClassFactoryProxy final : public ProxyOf<IClassFactory> {
public:
    using ProxyOf::ProxyOf;
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION; // an object cannot be aggregated across processes
        // An IID is no variant kind, so it travels as text and InvokeCreateInstance parses it
        // back.
        Bstr text(GuidToString(iid));
        VARIANT args[] = {ArgBstr(text.Get())};
        Variant made;
        HRESULT hr = Call(1, DISPATCH_METHOD, args, 1, &made);
        if (FAILED(hr)) return hr;
        if (made.Get().vt != VT_UNKNOWN || !made.Get().punkVal) return E_UNEXPECTED;
        // The new object comes back as plain IUnknown, since that is how ToWire sends a VT_UNKNOWN
        // result. The interface the caller wants therefore takes this query, a second round trip
        // unless iid is IID_IUnknown itself.
        return made.Get().punkVal->QueryInterface(iid, out);
    }
    HRESULT LockServer(BOOL lock) override
    {
        VARIANT args[] = {ArgBool(lock ? VARIANT_TRUE : VARIANT_FALSE)};
        return Call(2, DISPATCH_METHOD, args, 1);
    }
};

class DispatchProxy final : public ProxyOf<IDispatch> {
public:
    using ProxyOf::ProxyOf;
    HRESULT GetTypeInfoCount(UINT* count) override { return NoTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return NoTypeInfo(info); }
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        return RemoteGetIDsOfNames(iid, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                   UINT*) override
    {
        return RemoteInvoke(id, iid, flags, params, result, exception);
    }
};

// The class object's calls as a table, performed on the real factory.
HRESULT InvokeCreateInstance(void* object, DispatchCall& call)
{
    // Reverses ClassFactoryProxy's GuidToString; a text that is no GUID is refused before the
    // factory is called.
    const auto iid = ParseGuid(BstrView(call.Arg(0).bstrVal));
    if (!iid) return E_INVALIDARG;
    void* made = nullptr;
    const HRESULT hr = static_cast<IClassFactory*>(object)->CreateInstance(nullptr, *iid, &made);
    if (FAILED(hr)) return hr;
    if (!made) return E_UNEXPECTED;
    call.result->vt = VT_UNKNOWN;
    call.result->punkVal = static_cast<IUnknown*>(made); // the reference moves into the result
    return hr;
}

HRESULT InvokeLockServer(void* object, DispatchCall& call)
{
    return static_cast<IClassFactory*>(object)->LockServer(call.Arg(0).boolVal != VARIANT_FALSE);
}

constexpr VARTYPE kBstrKind[] = {VT_BSTR};
constexpr VARTYPE kBoolKind[] = {VT_BOOL};
// Ids and argument kinds are a contract with ClassFactoryProxy in the other process; a change here
// needs the same change there.
constexpr DispatchMember kClassFactoryMembers[] = {
    {u"CreateInstance", 1, DISPATCH_METHOD, kBstrKind, 1, 1, &InvokeCreateInstance},
    {u"LockServer", 2, DISPATCH_METHOD, kBoolKind, 1, 1, &InvokeLockServer},
};
// The 2 is the length of kClassFactoryMembers and has to follow it when a member is added.
constexpr DispatchTable kClassFactoryTable{kClassFactoryMembers, 2};

// The process-wide map from interface id to declaration, guarded by its lock and seeded with the
// three interfaces this layer handles itself.
struct Declarations {
    std::mutex lock;
    std::map<IID, Declaration, GuidLess> byIid;
    Declarations()
    {
        byIid[IID_IUnknown] = {nullptr, &CreateProxy<UnknownProxy>};
        byIid[IID_IClassFactory] = {&kClassFactoryTable, &CreateProxy<ClassFactoryProxy>};
        byIid[IID_IDispatch] = {nullptr, &CreateProxy<DispatchProxy>};
    }
};

// Built on first use, so that a RemoteInterface that is a static object of another source file can
// declare itself whatever the order of static initialisation.
Declarations& TheDeclarations()
{
    static Declarations* d = new Declarations; // outlives the static objects that withdraw
    return *d;
}

// Copies the entry out, so that the lock is not held while a proxy is made or a call is performed,
// either of which may come back here.
bool FindDeclaration(REFIID iid, Declaration& out)
{
    Declarations& d = TheDeclarations();
    std::lock_guard<std::mutex> guard(d.lock);
    auto it = d.byIid.find(iid);
    if (it == d.byIid.end()) return false;
    out = it->second;
    return true;
}

// SysFreeString accepts null, so fields that were never filled need no test. The reset leaves no
// dangling pointers behind.
void ClearException(EXCEPINFO& e)
{
    SysFreeString(e.bstrSource);
    SysFreeString(e.bstrDescription);
    SysFreeString(e.bstrHelpFile);
    e = EXCEPINFO{};
}

// Performs a method or a dispatch call on the real interface pointer.
HRESULT Stub(void* itf, REFIID iid, const Wire::Message& m, std::vector<VARIANT>& args, VARIANT* result, SCODE* scode)
{
    // The wire carries arguments in call order, while DISPPARAMS wants the last one first: f(a, b,
    // c) arrives as {a, b, c} and is passed on as {c, b, a}.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend()); // borrowed, cleared by the caller
    // A property put has to name its new value DISPID_PROPERTYPUT. The value comes last on the
    // wire, so after the reversal it is at index 0, where the single named argument belongs.
    DISPID named = DISPID_PROPERTYPUT;
    const bool put = (m.flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    DISPPARAMS params{reversed.data(), put ? &named : nullptr, static_cast<UINT>(reversed.size()), put ? 1u : 0u};
    EXCEPINFO exception{};
    UINT argError = 0;
    HRESULT hr;
    Declaration declaration{};
    // The table's functions cast the bare pointer back to the interface type. That holds because
    // an export keeps the pointer together with the iid it was obtained for.
    if (m.mode == Wire::Mode::Method && FindDeclaration(iid, declaration) && declaration.table) {
        hr = DispatchInvoke(*declaration.table, itf, m.dispid, IID_NULL, m.flags, &params, result, &exception,
                            &argError);
    } else {
        IDispatch* dispatch = nullptr;
        hr = static_cast<IUnknown*>(itf)->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
        if (SUCCEEDED(hr) && dispatch) {
            hr = dispatch->Invoke(m.dispid, IID_NULL, 0, m.flags, &params, result, &exception, &argError);
            dispatch->Release();
        } else {
            // A method call on an interface with neither a table nor IDispatch cannot be
            // performed; an Invoke reports the query's own result instead.
            hr = m.mode == Wire::Mode::Method ? E_NOINTERFACE : hr;
        }
    }
    if (hr == DISP_E_EXCEPTION) {
        *scode = exception.scode;
        // A method's caller gets the method's own failure, as a direct call would.
        if (m.mode == Wire::Mode::Method) hr = exception.scode ? exception.scode : E_FAIL;
    }
    // Only the scode crosses the link, so strings the object put into the exception end here.
    ClearException(exception);
    return hr;
}

// Clears the arguments on every way out of Perform. Perform also clears them earlier by hand;
// VariantClear leaves VT_EMPTY, so the second pass does nothing.
struct Clear {
    std::vector<VARIANT>& values;
    ~Clear()
    {
        for (VARIANT& v : values) VariantClear(&v);
    }
};

} // namespace

// Declarations ---------------------------------------------------------------

void DeclareRemoteInterface(REFIID iid, const DispatchTable* table, ProxyFactory proxy)
{
    Declarations& d = TheDeclarations();
    std::lock_guard<std::mutex> guard(d.lock);
    // Declaring an iid again replaces the earlier entry. Declarations are not counted: one
    // withdrawal removes the iid however often it was declared.
    d.byIid[iid] = Declaration{table, proxy};
}

void WithdrawRemoteInterface(REFIID iid)
{
    Declarations& d = TheDeclarations();
    std::lock_guard<std::mutex> guard(d.lock);
    d.byIid.erase(iid);
}

// Ties the declaration to this object's lifetime, so the table and the factory must stay valid at
// least as long as it does.
RemoteInterface::RemoteInterface(REFIID iid, const DispatchTable* table, ProxyFactory proxy) : m_iid(iid)
{
    DeclareRemoteInterface(iid, table, proxy);
}

RemoteInterface::~RemoteInterface()
{
    WithdrawRemoteInterface(m_iid);
}

// A cross cast from the interface to the RemoteProxy base that a proxy also derives from; null is
// not a proxy.
bool IsProxy(IUnknown* object)
{
    return object && dynamic_cast<RemoteProxy*>(object) != nullptr;
}

// Proxies --------------------------------------------------------------------

RemoteProxy::RemoteProxy(RemoteRef ref) : m_ref(std::move(ref))
{ }

RemoteProxy::~RemoteProxy() = default;

// Takes the arguments in call order, not reversed as in DISPPARAMS, and only borrows them. The
// result is initialised first, so the caller may clear it after a failure too.
HRESULT RemoteProxy::Call(DISPID id, WORD flags, VARIANT* args, UINT count, VARIANT* result)
{
    if (result) VariantInit(result);
    return m_ref.connection->Call(m_ref.object, Wire::Mode::Method, flags, id, IID_NULL, args, count, result);
}

// Returns once the frame is sent: S_OK says nothing about how the method ended, and its result is
// lost.
HRESULT RemoteProxy::Post(DISPID id, WORD flags, VARIANT* args, UINT count)
{
    return m_ref.connection->PostCall(m_ref.object, flags, id, args, count);
}

// The variant borrows the text and must not be cleared; the caller's Bstr keeps ownership.
// ArgUnknown borrows its object in the same way.
VARIANT RemoteProxy::ArgBstr(BSTR text)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = text;
    return v;
}

VARIANT RemoteProxy::ArgI4(LONG value)
{
    return MakeI4(value);
}

VARIANT RemoteProxy::ArgBool(VARIANT_BOOL value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = value;
    return v;
}

VARIANT RemoteProxy::ArgUnknown(IUnknown* object)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UNKNOWN;
    v.punkVal = object;
    return v;
}

// self is the interface pointer of the concrete proxy, which this base cannot name. The proxy's
// own interface and IUnknown are answered here; others are asked of the real object.
HRESULT RemoteProxy::ProxyQueryInterface(IUnknown* self, REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == m_ref.iid) {
        ProxyAddRef();
        *out = self;
        return S_OK;
    }
    Declaration declaration{};
    // An interface without a proxy factory here could not be called anyway, so it is refused
    // without a round trip.
    if (!FindDeclaration(iid, declaration) || !declaration.proxy) return E_NOINTERFACE;
    Variant found;
    const HRESULT hr = m_ref.connection->Call(m_ref.object, Wire::Mode::QueryInterface, 0, 0, iid, nullptr, 0, &found);
    if (FAILED(hr)) return hr;
    if (found.Get().vt != VT_UNKNOWN || !found.Get().punkVal) return E_NOINTERFACE;
    *out = found.Get().punkVal; // a proxy made for iid
    // Moves the reference to the caller: emptied like this, the Variant has nothing left to
    // release.
    found.Get().vt = VT_EMPTY;
    return S_OK;
}

HRESULT RemoteProxy::RemoteGetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, DISPID* ids)
{
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids || count == 0) return E_INVALIDARG;
    // Filled in before anything can fail, so that a caller never reads stale ids.
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (!names[0]) return DISP_E_UNKNOWNNAME;
    Bstr name(names[0]);
    VARIANT args[] = {ArgBstr(name.Get())};
    Variant id;
    const HRESULT hr = m_ref.connection->Call(m_ref.object, Wire::Mode::GetIDsOfNames, 0, 0, IID_NULL, args, 1, &id);
    if (FAILED(hr)) return hr;
    if (id.Get().vt != VT_I4) return E_UNEXPECTED;
    ids[0] = id.Get().lVal;
    // Only the member name is resolved, not names of parameters. With count 2, ids[0] gets the
    // member's id, ids[1] stays DISPID_UNKNOWN, and the result is DISP_E_UNKNOWNNAME.
    return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT RemoteProxy::RemoteInvoke(DISPID id, REFIID iid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                  EXCEPINFO* exception)
{
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!params || (params->cArgs && !params->rgvarg)) return E_INVALIDARG;
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    // Names of arguments do not travel: Stub rebuilds the one for a property put from the flags.
    // Any other named argument would lose its meaning on the way, so it is refused here.
    if (params->cNamedArgs > (put ? 1u : 0u)) return DISP_E_NONAMEDARGS;
    if (params->cNamedArgs == 1 && (!params->rgdispidNamedArgs || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
        return DISP_E_NONAMEDARGS;
    // Turns the arguments into call order for the wire: of three, args[0] takes rgvarg[2] and
    // args[2] takes rgvarg[0]. Stub turns them back.
    std::vector<VARIANT> args(params->cArgs);
    for (UINT i = 0; i < params->cArgs; ++i) args[i] = params->rgvarg[params->cArgs - 1 - i]; // borrowed
    if (result) VariantInit(result);
    SCODE scode = 0;
    const HRESULT hr = m_ref.connection->Call(m_ref.object, Wire::Mode::Invoke, flags, id, IID_NULL, args.data(),
                                              params->cArgs, result, &scode);
    if (hr == DISP_E_EXCEPTION && exception) {
        *exception = EXCEPINFO{};
        // The code is all that came over the link; source, description and help file stay null.
        exception->scode = scode;
    }
    return hr;
}

ULONG RemoteProxy::ProxyAddRef()
{
    // Relaxed is enough, since whoever adds a reference already holds one.
    return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG RemoteProxy::ProxyRelease()
{
    // Acquire and release order makes what other threads did with the proxy visible to the one
    // that deletes it.
    const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        // A proxy stands for exactly one reference counted by the peer's ExportInterface, so it
        // gives back one. This comes before the delete, which ends m_ref.
        m_ref.connection->SendRelease(m_ref.object, 1);
        delete this;
    }
    return left;
}

// The link ---------------------------------------------------------------------

struct RemoteConnection::Pending {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    // Set by Fail together with done: the link ended first and reply holds nothing.
    bool failed = false;
    // The waiter runs the serving loop instead of sleeping on changed, so whoever sets done must
    // also call WakeServingThread.
    bool servingWaiter = false;
    Wire::Message reply;
};

RemoteConnection::RemoteConnection(UniqueFd socket, Post post, RootHandler root, ExportCounter counter)
    : m_socket(std::move(socket)), m_post(std::move(post)), m_root(std::move(root)), m_counter(std::move(counter))
{ }

RemoteConnection::~RemoteConnection()
{
    // Exports left here belong to a link whose reader never ran.
    for (auto& [id, e] : m_exports) static_cast<IUnknown*>(e.itf)->Release();
}

// Not part of the constructor, because shared_from_this needs an existing shared owner. The
// detached thread holds a reference of its own, so the link lives at least until its reader ends.
bool RemoteConnection::Start()
{
    try {
        std::thread([self = shared_from_this()] { self->ReaderMain(); }).detach();
        return true;
    } catch (const std::system_error&) {
        // Without a thread the link is marked both dead and ended, so that calls are refused and
        // WaitReaderEnd does not sit out its time.
        Fail();
        std::lock_guard<std::mutex> guard(m_lock);
        m_readerEnded = true;
        m_readerEnd.notify_all();
        return false;
    }
}

// Only wakes the reader, which then closes the descriptor and lets the exports go; WaitReaderEnd
// waits for that.
void RemoteConnection::Shutdown()
{
    Fail();
}

bool RemoteConnection::Alive() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_dead;
}

// False means the time ran out. With a post function, true means that dropping the exports has
// been posted, not that it has been done.
bool RemoteConnection::WaitReaderEnd(unsigned ms)
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_readerEnd.wait_for(guard, std::chrono::milliseconds(ms), [&] { return m_readerEnded; });
}

void RemoteConnection::ReaderMain()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Lets Call recognise a call made from inside Perform on this thread, which has to read
        // its own reply.
        m_readerThread = std::this_thread::get_id();
    }
    while (ReadOne()) { }
    Fail();
    {
        // The descriptor goes with the link, not with the last owner of the
        // link's object, which may be long after.
        std::lock_guard<std::mutex> writing(m_writeLock);
        // Both locks are needed: the write lock keeps SendFrame off the descriptor and the close
        // lock keeps Fail off it, since its number may be reused once closed. Fail ran above, so a
        // blocked send has ended and the write lock comes free.
        std::lock_guard<std::mutex> closing(m_closeLock);
        m_socket.reset();
    }
    if (m_post) {
        // Exported objects are released where their calls are performed, not on the reader's
        // thread.
        m_post([self = shared_from_this()] { self->DropExports(); });
    } else {
        DropExports();
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_readerEnded = true;
    m_readerEnd.notify_all();
}

namespace {
// A peer may be silent between frames for as long as it likes; one that
// stops in the middle of a frame holds a thread and a buffer, and is let go.
std::atomic<unsigned> g_stallMilliseconds{30000};
// What the serving loop has still to perform of one link, at most; a peer
// sending faster than its calls are performed is let go.
constexpr std::size_t kMaxQueuedBytes = 4 * std::size_t(Wire::kMaxBody);
} // namespace

namespace Testing {
void SetLinkStallWait(unsigned milliseconds)
{
    g_stallMilliseconds = milliseconds;
}
} // namespace Testing

// Reads exactly size bytes. With midFrame false the first byte may take forever; from then on each
// further piece must arrive within the stall time, which starts anew with every piece. End of
// file, an error or a time-out gives false, which ends the link.
bool RemoteConnection::ReadExact(void* buffer, std::size_t size, bool midFrame)
{
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (size) {
        if (midFrame) {
            pollfd ready{m_socket.get(), POLLIN, 0};
            const int r = ::poll(&ready, 1, static_cast<int>(g_stallMilliseconds.load()));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
        }
        const ssize_t n = ::recv(m_socket.get(), p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        midFrame = true;
    }
    return true;
}

bool RemoteConnection::ReadOne()
{
    std::uint8_t head[4];
    if (!ReadExact(head, 4, false)) return false;
    // Little-endian: the bytes 00 01 00 00 give 256. The last byte is widened before its shift, as
    // a value of 128 or more would overflow a signed int.
    const std::uint32_t size = head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<std::uint32_t>(head[3]) << 24);
    if (size == 0 || size > Wire::kMaxBody) return false;
    // The buffer grows with what has arrived, never with what a length
    // only announces.
    std::vector<std::uint8_t> body;
    while (body.size() < size) {
        const std::size_t at = body.size();
        // Starts with 64 KiB and then at most doubles. A body of 300 KiB is read up to 64, 128,
        // 256 and finally 300 KiB.
        body.resize(at + std::min<std::size_t>(size - at, std::max<std::size_t>(at, 64 * 1024)));
        if (!ReadExact(body.data() + at, body.size() - at, true)) return false;
    }
    Wire::Message m;
    if (!Wire::Decode(body.data(), size, m)) return false; // a peer that speaks otherwise is dropped
    switch (m.type) {
    case Wire::Type::Reply: {
        std::shared_ptr<Pending> p;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            auto it = m_pending.find(m.request);
            if (it == m_pending.end()) return true; // a reply nobody waits for any more
            p = it->second;
        }
        bool serving;
        {
            std::lock_guard<std::mutex> guard(p->lock);
            p->reply = std::move(m);
            p->done = true;
            serving = p->servingWaiter;
        }
        p->changed.notify_all();
        // A waiter in the serving loop does not sleep on changed, so the notification alone would
        // not reach it.
        if (serving) WakeServingThread();
        return true;
    }
    case Wire::Type::Call:
        if (m_post) {
            // fetch_add returns the count before this call, so size is added again to test the new
            // total. The posted function takes the same size off before it performs the call.
            if (m_queued.fetch_add(size) + size > kMaxQueuedBytes) return false;
            m_post([self = shared_from_this(), m = std::move(m), size]() mutable {
                self->m_queued.fetch_sub(size);
                self->Perform(std::move(m));
            });
        } else {
            Perform(std::move(m));
        }
        return true;
    case Wire::Type::Release:
        if (m_post) {
            // Takes the same way as the calls, so that with posts run in order it does not
            // overtake a queued call on the same object.
            m_post([self = shared_from_this(), object = m.object, count = m.count] { self->Released(object, count); });
        } else {
            Released(m.object, m.count);
        }
        return true;
    }
    return false;
}

// Holds the lock for the whole frame, because send may take only a part and frames of two threads
// must not mix. It does not end the link on failure; its callers then call Fail.
bool RemoteConnection::SendFrame(const std::vector<std::uint8_t>& frame)
{
    std::lock_guard<std::mutex> guard(m_writeLock);
    if (!m_socket) return false;
    const std::uint8_t* p = frame.data();
    std::size_t left = frame.size();
    while (left) {
        // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE and could end
        // the process.
        const ssize_t n = ::send(m_socket.get(), p, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Ends the link once; later calls return at the m_dead test. Call registers its Pending under the
// same lock after testing m_dead, so each waiter is either in the copied list and woken, or
// refused.
void RemoteConnection::Fail()
{
    std::vector<std::shared_ptr<Pending>> waiting;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_dead) return;
        m_dead = true;
        for (auto& [id, p] : m_pending) waiting.push_back(p);
    }
    {
        // Not the write lock: a writer may be blocked in a send that only
        // this shutdown ends.
        std::lock_guard<std::mutex> guard(m_closeLock);
        if (m_socket) ::shutdown(m_socket.get(), SHUT_RDWR); // the reader wakes with an end of file
    }
    bool serving = false;
    for (auto& p : waiting) {
        {
            std::lock_guard<std::mutex> guard(p->lock);
            p->failed = true;
            p->done = true;
            serving = serving || p->servingWaiter;
        }
        p->changed.notify_all();
    }
    if (serving) WakeServingThread();
}

HRESULT RemoteConnection::EncodeCall(std::uint32_t object, Wire::Mode mode, WORD flags, DISPID id, REFIID iid,
                                     const VARIANT* args, UINT count, Wire::Message& m)
{
    if (count > Wire::kMaxValues || (count && !args)) return E_INVALIDARG;
    // Kinds and the state of the link are checked before any conversion, because ToWire exports
    // interfaces and so counts references for the peer.
    for (UINT i = 0; i < count; ++i)
        if (!IsKnownVariantKind(args[i].vt)) return DISP_E_BADVARTYPE;
    if (!Alive()) return RPC_E_DISCONNECTED;

    m.type = Wire::Type::Call;
    m.object = object;
    m.mode = mode;
    m.flags = flags;
    m.dispid = id;
    m.iid = iid;
    m.values.resize(count);
    for (UINT i = 0; i < count; ++i) {
        const HRESULT hr = ToWire(args[i], m.values[i]);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT RemoteConnection::PostCall(std::uint32_t object, WORD flags, DISPID id, const VARIANT* args, UINT count)
{
    Wire::Message m;
    const HRESULT hr = EncodeCall(object, Wire::Mode::Method, flags, id, IID_NULL, args, count, m);
    if (FAILED(hr)) return hr;
    m.request = 0; // calls that wait are numbered from 1
    const std::vector<std::uint8_t> frame = Wire::Encode(m);
    // The first four bytes are the length itself and do not count towards the body's limit.
    if (frame.size() - 4 > Wire::kMaxBody) return E_INVALIDARG; // the other side would drop the link for it
    if (!SendFrame(frame)) {
        Fail();
        return RPC_E_DISCONNECTED;
    }
    return S_OK;
}

// Sends a call and waits for its reply in one of three ways: the reader reads on itself, the
// serving thread keeps serving, and any other thread sleeps until ReadOne or Fail sets done.
HRESULT RemoteConnection::Call(std::uint32_t object, Wire::Mode mode, WORD flags, DISPID id, REFIID iid,
                               const VARIANT* args, UINT count, VARIANT* result, SCODE* scode)
{
    if (result) VariantInit(result);
    Wire::Message m;
    if (const HRESULT hr = EncodeCall(object, mode, flags, id, iid, args, count, m); FAILED(hr)) return hr;

    // Shared, since ReadOne or Fail may still hold it after this call has taken it out of
    // m_pending.
    auto p = std::make_shared<Pending>();
    // Has to be set before the entry goes into m_pending, where the reader can find it.
    p->servingWaiter = OnServingThread();
    bool reader;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Tested again although EncodeCall did: the link may have ended since, and an entry added
        // after Fail would never be woken.
        if (m_dead) return RPC_E_DISCONNECTED;
        m.request = m_nextRequest++;
        // When the numbers wrap round to 0 they go on at 1, as request 0 marks a posted call.
        if (m_nextRequest == 0) m_nextRequest = 1;
        m_pending[m.request] = p;
        reader = std::this_thread::get_id() == m_readerThread;
    }
    const std::vector<std::uint8_t> frame = Wire::Encode(m);
    if (frame.size() - 4 > Wire::kMaxBody) {
        // The other side would drop the link for it.
        std::lock_guard<std::mutex> guard(m_lock);
        m_pending.erase(m.request);
        return E_INVALIDARG;
    }
    // Needs no return here: Fail marks this entry done and failed, so the wait below ends at once.
    if (!SendFrame(frame)) Fail();

    if (reader) {
        // The reader itself calls (a callback calling back): it reads on
        // until its own reply is in, performing what arrives meanwhile.
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(p->lock);
                if (p->done) break;
            }
            if (!ReadOne()) {
                Fail();
                break;
            }
        }
    } else if (p->servingWaiter) {
        // Sleeping here could lock up both processes: a callback the peer makes to perform this
        // call is posted to this very thread.
        ServeWhileWaiting([&] {
            std::lock_guard<std::mutex> guard(p->lock);
            return p->done;
        });
    } else {
        std::unique_lock<std::mutex> guard(p->lock);
        p->changed.wait(guard, [&] { return p->done; });
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_pending.erase(m.request);
    }
    std::lock_guard<std::mutex> guard(p->lock);
    if (p->failed) return RPC_E_DISCONNECTED;
    if (scode) *scode = p->reply.scode;
    if (!p->reply.values.empty() && p->reply.values[0].vt != VT_EMPTY) {
        VARIANT value;
        VariantInit(&value);
        // Done even if the caller wants no result. The value may carry an interface for which the
        // peer has counted a reference; making the proxy and clearing it sends the release.
        const HRESULT hr = FromWire(p->reply.values[0], value);
        if (FAILED(hr)) return hr;
        if (result) {
            *result = value;
        } else {
            VariantClear(&value);
        }
    }
    return p->reply.hr;
}

void RemoteConnection::SendRelease(std::uint32_t object, std::uint32_t count)
{
    // On a dead link nothing has to be given back, as the peer drops all its exports when its own
    // reader ends.
    if (!Alive()) return;
    Wire::Message m;
    m.type = Wire::Type::Release;
    m.object = object;
    m.count = count;
    if (!SendFrame(Wire::Encode(m))) Fail();
}

// Takes over one reference the peer has counted for object: the proxy gives it back when it ends,
// or this function does if none could be made.
HRESULT RemoteConnection::Import(std::uint32_t object, REFIID iid, void** out)
{
    *out = nullptr;
    Declaration declaration{};
    RemoteRef ref{shared_from_this(), object, iid};
    if (!FindDeclaration(iid, declaration) || !declaration.proxy) {
        // Not declared here: the object is still reachable by QueryInterface.
        ref.iid = IID_IUnknown;
        declaration.proxy = &CreateProxy<UnknownProxy>;
    }
    IUnknown* proxy = declaration.proxy(std::move(ref));
    if (!proxy) {
        SendRelease(object, 1);
        return E_OUTOFMEMORY;
    }
    *out = proxy;
    return S_OK;
}

// Counts one more reference for the peer and returns the object's id. An interface sent twice
// keeps its id with refs 2 and a single AddRef; the peer's two proxies release one each, and the
// second release removes the entry. The counter follows the peer's references, not the entries.
std::uint32_t RemoteConnection::ExportInterface(IUnknown* itf, REFIID iid)
{
    std::uint32_t id = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto& [key, e] : m_exports) {
            // The iid belongs to the key because Stub picks the method table by it: one object
            // exported under two interfaces has two ids.
            if (e.itf == itf && e.iid == iid) {
                ++e.refs;
                id = key;
                break;
            }
        }
        if (!id) {
            id = m_nextObject++;
            // Id 0 is kept free: it means a null interface in a value and the root in a call.
            if (m_nextObject == 0) m_nextObject = 1;
            itf->AddRef();
            m_exports[id] = Export{itf, iid, 1};
        }
    }
    if (m_counter) m_counter(1);
    return id;
}

void RemoteConnection::Released(std::uint32_t object, std::uint32_t count)
{
    IUnknown* gone = nullptr;
    long dropped = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_exports.find(object);
        if (it == m_exports.end()) return; // a stray or repeated release changes nothing
        // Capped at what the peer holds: a release of 5 with refs 2 drops 2, so the counter is
        // never lowered by more than it was raised.
        dropped = std::min(count, it->second.refs);
        it->second.refs -= static_cast<std::uint32_t>(dropped);
        if (it->second.refs == 0) {
            gone = it->second.itf;
            m_exports.erase(it);
        }
    }
    if (gone) gone->Release(); // outside the lock: the object's end may call out
    if (m_counter && dropped) m_counter(-dropped);
}

void RemoteConnection::DropExports()
{
    std::map<std::uint32_t, Export> exports;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The map is emptied under the lock but released outside it, as an object's end may call
        // back into the link. A second run finds nothing.
        exports.swap(m_exports);
    }
    long dropped = 0;
    for (auto& [id, e] : exports) {
        dropped += e.refs;
        e.itf->Release();
    }
    if (m_counter && dropped) m_counter(-dropped);
}

HRESULT RemoteConnection::ToWire(const VARIANT& v, Wire::Value& out)
{
    out = Wire::Value{};
    out.vt = v.vt;
    switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL: return S_OK;
    case VT_I2: out.number = v.iVal; return S_OK;
    case VT_BOOL: out.number = v.boolVal; return S_OK;
    case VT_I4: out.number = v.lVal; return S_OK;
    case VT_R8: out.real = v.dblVal; return S_OK;
    case VT_ERROR: out.number = v.scode; return S_OK;
    case VT_BSTR:
        // Null and empty text are told apart, so that the other side can restore a null BSTR as
        // null.
        out.nullText = v.bstrVal == nullptr;
        out.text = std::u16string(BstrView(v.bstrVal));
        return S_OK;
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        // object stays 0, which FromWire reads as a null interface.
        if (!v.punkVal) return S_OK;
        const IID& iid = v.vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch;
        IUnknown* itf = nullptr;
        // Querying gives the pointer that belongs to iid, whichever interface the variant held, so
        // that ExportInterface can find an object it already knows.
        const HRESULT hr = v.punkVal->QueryInterface(iid, reinterpret_cast<void**>(&itf));
        if (FAILED(hr) || !itf) return FAILED(hr) ? hr : E_NOINTERFACE;
        out.object = ExportInterface(itf, iid);
        out.iid = iid;
        itf->Release();
        return S_OK;
    }
    default: return DISP_E_BADVARTYPE;
    }
}

HRESULT RemoteConnection::FromWire(const Wire::Value& v, VARIANT& out)
{
    VariantInit(&out);
    switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL: out.vt = v.vt; return S_OK;
    case VT_I2:
        out.vt = VT_I2;
        out.iVal = static_cast<std::int16_t>(v.number);
        return S_OK;
    case VT_BOOL:
        out.vt = VT_BOOL;
        out.boolVal = static_cast<VARIANT_BOOL>(v.number);
        return S_OK;
    case VT_I4:
        out.vt = VT_I4;
        out.lVal = v.number;
        return S_OK;
    case VT_R8:
        out.vt = VT_R8;
        out.dblVal = v.real;
        return S_OK;
    case VT_ERROR:
        out.vt = VT_ERROR;
        out.scode = v.number;
        return S_OK;
    case VT_BSTR:
        out.vt = VT_BSTR;
        if (v.nullText) {
            out.bstrVal = nullptr;
            return S_OK;
        }
        out.bstrVal = AllocBstr(v.text);
        // A null result for empty text is accepted, since a null BSTR counts as empty text; for
        // other text it means memory ran out.
        return out.bstrVal || v.text.empty() ? S_OK : E_OUTOFMEMORY;
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        out.vt = v.vt;
        out.punkVal = nullptr;
        if (!v.object) return S_OK;
        void* proxy = nullptr;
        const IID& iid = v.vt == VT_DISPATCH ? IID_IDispatch : v.iid;
        const HRESULT hr = Import(v.object, iid, &proxy);
        if (FAILED(hr)) {
            out.vt = VT_EMPTY;
            return hr;
        }
        out.punkVal = static_cast<IUnknown*>(proxy);
        return S_OK;
    }
    default: return DISP_E_BADVARTYPE;
    }
}

void RemoteConnection::Perform(Wire::Message m)
{
    std::vector<VARIANT> args(m.values.size());
    for (VARIANT& v : args) VariantInit(&v);
    Clear clearArgs{args};
    VARIANT result;
    VariantInit(&result);
    SCODE scode = 0;
    IUnknown* typed = nullptr; // an interface to hand back for a specific iid
    IID typedIid = IID_NULL;
    HRESULT hr = S_OK;
    // Stops at the first value that cannot be converted. The rest stay VT_EMPTY from the
    // initialisation, so clearing them all is still correct.
    for (std::size_t i = 0; i < args.size() && SUCCEEDED(hr); ++i) hr = FromWire(m.values[i], args[i]);

    if (SUCCEEDED(hr)) {
        if (m.object == 0) {
            if (m.mode == Wire::Mode::GetClassObject && m_root) {
                hr = m_root(m, &result);
                if (SUCCEEDED(hr) && result.vt == VT_UNKNOWN && result.punkVal) {
                    // The class object moves out of result, so that it is answered as
                    // IClassFactory; ToWire would send it as plain IUnknown and the client would
                    // get no factory proxy.
                    typed = result.punkVal;
                    typedIid = IID_IClassFactory;
                    result.vt = VT_EMPTY;
                }
            } else {
                hr = E_NOINTERFACE;
            }
        } else {
            IUnknown* itf = nullptr;
            IID iid{};
            {
                std::lock_guard<std::mutex> guard(m_lock);
                auto it = m_exports.find(m.object);
                if (it != m_exports.end()) {
                    itf = it->second.itf;
                    iid = it->second.iid;
                    // Taken under the lock: the call may run code that lets a release of this
                    // export through, and the object must last until the call is over.
                    itf->AddRef();
                }
            }
            if (!itf) {
                hr = RPC_E_DISCONNECTED; // the object is gone for this client
            } else {
                switch (m.mode) {
                case Wire::Mode::Method:
                case Wire::Mode::Invoke: hr = Stub(itf, iid, m, args, &result, &scode); break;
                case Wire::Mode::QueryInterface: {
                    void* found = nullptr;
                    hr = itf->QueryInterface(m.iid, &found);
                    if (SUCCEEDED(hr) && found) {
                        typed = static_cast<IUnknown*>(found);
                        typedIid = m.iid;
                    } else if (SUCCEEDED(hr)) {
                        hr = E_NOINTERFACE;
                    }
                    break;
                }
                case Wire::Mode::GetIDsOfNames: {
                    IDispatch* dispatch = nullptr;
                    hr = itf->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
                    if (SUCCEEDED(hr) && dispatch) {
                        LPOLESTR name = args.empty() || args[0].vt != VT_BSTR ? nullptr : args[0].bstrVal;
                        DISPID id = DISPID_UNKNOWN;
                        hr = name ? dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id) : DISP_E_UNKNOWNNAME;
                        if (SUCCEEDED(hr)) result = MakeI4(id);
                        dispatch->Release();
                    }
                    break;
                }
                case Wire::Mode::GetClassObject: hr = E_NOINTERFACE; break;
                }
                itf->Release();
            }
        }
    }

    // The call's own references to the caller's objects (proxies made for
    // its arguments) go back before the answer: once its call returns, a
    // caller may end the objects it lent for the call (a tool's callback
    // lives on its stack).
    for (VARIANT& v : args) VariantClear(&v);
    Wire::Message reply;
    reply.type = Wire::Type::Reply;
    reply.request = m.request;
    reply.hr = hr;
    reply.scode = scode;
    reply.values.resize(1);
    if (m.request == 0) {
        // Posted: nobody waits for an answer, nor takes an interface it
        // would have carried.
        if (typed) typed->Release();
        VariantClear(&result);
        return;
    }
    if (typed) {
        reply.values[0].vt = VT_UNKNOWN;
        reply.values[0].object = ExportInterface(typed, typedIid);
        reply.values[0].iid = typedIid;
        typed->Release();
    } else if (FAILED(ToWire(result, reply.values[0]))) {
        // A result that cannot be sent is left out. It turns success into a failure, but a failure
        // the call itself reported is kept.
        reply.values[0] = Wire::Value{};
        if (SUCCEEDED(reply.hr)) reply.hr = DISP_E_BADVARTYPE;
    }
    VariantClear(&result);
    std::vector<std::uint8_t> frame = Wire::Encode(reply);
    if (frame.size() - 4 > Wire::kMaxBody) {
        // A result too large for the link fails the call instead of the link.
        reply.hr = E_OUTOFMEMORY;
        reply.values[0] = Wire::Value{};
        frame = Wire::Encode(reply);
    }
    if (!SendFrame(frame)) Fail();
}

} // namespace Discaro::Com
