/*
 * Lets an object send events to listeners it knows only as IDispatch. A listener joins through
 * Advise, which returns a cookie, is called by each later Fire, and leaves by passing that cookie
 * to Unadvise. The connection point has no reference count of its own: it lives inside its owner
 * and counts on the owner's behalf. The sink list has no lock, so calls on one point must not
 * overlap between threads.
 */
#pragma once
// Outgoing interfaces: IConnectionPointContainer and IConnectionPoint, and
// a small container of connection points that keeps its sinks in
// connection order. Enumerations are not offered.
#include <utility>
#include <vector>

#include "Com/Dispatch.h"
#include "Com/Unknown.h"

#define CONNECT_E_NOCONNECTION ((HRESULT)0x80040200L)
#define CONNECT_E_CANNOTCONNECT ((HRESULT)0x80040202L)

struct IConnectionPointContainer;
struct IEnumConnections;
struct IEnumConnectionPoints;

inline constexpr IID IID_IConnectionPoint = Discaro::Com::MakeGuid("B196B286-BAB4-101A-B69C-00AA00341D07");
inline constexpr IID IID_IConnectionPointContainer = Discaro::Com::MakeGuid("B196B284-BAB4-101A-B69C-00AA00341D07");

// The order of the virtual functions is the binary layout that other modules call through, so they
// must not be reordered.
struct DISCARO_COM_INTERFACE IConnectionPoint : IUnknown {
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;
};

struct DISCARO_COM_INTERFACE IConnectionPointContainer : IUnknown {
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
    virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;
};

namespace Discaro::Com {

// One dispatch-only outgoing interface of an object: the object forwards
// its IUnknown here (`owner`), sinks are held as IDispatch in connection
// order, and Fire calls each with Invoke.
class DispatchConnectionPoint final : public IConnectionPoint {
public:
    // Both pointers are borrowed. A counted reference to the owner would keep it alive for good,
    // since the point lives as long as the owner does.
    DispatchConnectionPoint(IID iid, IUnknown* owner, IConnectionPointContainer* container)
        : m_iid(iid), m_owner(owner), m_container(container)
    {
    }
    ~DispatchConnectionPoint() override
    {
        for (auto& s : m_sinks) s.second->Release();
    }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
            *out = static_cast<IConnectionPoint*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // A client holding only this point thereby keeps the whole owner alive.
    ULONG AddRef() override { return m_owner->AddRef(); }
    ULONG Release() override { return m_owner->Release(); }

    HRESULT GetConnectionInterface(IID* iid) override
    {
        if (!iid) return E_POINTER;
        *iid = m_iid;
        return S_OK;
    }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override
    {
        if (!container) return E_POINTER;
        *container = m_container;
        m_container->AddRef();
        return S_OK;
    }
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override
    {
        if (!sink || !cookie) return E_POINTER;
        IDispatch* dispatch = nullptr;
        // A sink may answer to the event interface's own id or just to IDispatch. Whichever query
        // succeeds supplies the reference that the list keeps until Unadvise or destruction.
        if (FAILED(sink->QueryInterface(m_iid, reinterpret_cast<void**>(&dispatch))) &&
            FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
            return CONNECT_E_CANNOTCONNECT;
        // Duplicates are not looked for: a sink advised twice gets two cookies and is called twice
        // per event.
        m_sinks.emplace_back(m_next, dispatch);
        *cookie = m_next++;
        return S_OK;
    }
    HRESULT Unadvise(DWORD cookie) override
    {
        for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it)
            if (it->first == cookie) {
                IDispatch* sink = it->second;
                // Removed before the release, because the sink's end may call back into this point
                // and change the list under the iterator.
                m_sinks.erase(it);
                sink->Release();
                return S_OK;
            }
        return CONNECT_E_NOCONNECTION;
    }
    HRESULT EnumConnections(IEnumConnections** connections) override
    {
        if (connections) *connections = nullptr;
        return E_NOTIMPL;
    }

    // Calls every sink, in connection order, with `args` in declaration
    // order (reversed here into DISPPARAMS); the sinks' results are ignored.
    void Fire(DISPID id, std::vector<VARIANT> args)
    {
        // A shallow copy, so both vectors share the same strings and objects and just one of them
        // may be cleared. Arguments {a, b, c} reach the sink as {c, b, a}.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, UINT(reversed.size()), 0};
        // Sinks may advise or unadvise while being called, so the loop runs over a snapshot. A
        // sink added meanwhile first hears the next event; one removed meanwhile still gets this
        // one.
        std::vector<std::pair<DWORD, IDispatch*>> sinks = m_sinks;
        // All references are taken before the first call, since one sink's handler may disconnect
        // another that is still waiting in the snapshot.
        for (auto& s : sinks) s.second->AddRef();
        for (auto& s : sinks) {
            s.second->Invoke(id, IID_NULL, 0x400, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
            s.second->Release();
        }
        // Fire owns the contents of the arguments: callers hand them over and must not clear them
        // again.
        for (VARIANT& v : args) VariantClear(&v);
    }

private:
    IID m_iid;
    IUnknown* m_owner;
    IConnectionPointContainer* m_container;
    std::vector<std::pair<DWORD, IDispatch*>> m_sinks;
    DWORD m_next = 1;
};

} // namespace Discaro::Com
