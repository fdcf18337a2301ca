#pragma once
// The implementation side of objects: a reference-counting root with
// aggregation, the final class that answers IUnknown for every interface of
// the object, creation helpers and a class factory.
//
//   class Thing : public IThing, public Discaro::Com::ObjectRoot {
//   public:
//       static constexpr bool Aggregatable = true;   // default false
//   protected:
//       void* GetInterface(REFIID iid) override
//       { return iid == IID_IThing ? static_cast<IThing*>(this) : nullptr; }
//   };
//   Discaro::Com::CreateObject<Thing>(outer, iid, out);
//
// The object's identity (the IUnknown that QueryInterface hands out) is its
// inner, non-delegating unknown. The IUnknown methods of its other interfaces
// go to the controlling unknown: the outer object when aggregated, else the
// inner one, so every interface of an aggregated object counts on the outer.
#include <atomic>
#include <new>
#include <utility>

#include "Com/Unknown.h"

namespace Discaro::Com {

class COM_API ObjectRoot {
public:
    // Classes that may be aggregated say so by hiding this with true.
    static constexpr bool Aggregatable = false;

    ObjectRoot(const ObjectRoot&) = delete;
    ObjectRoot& operator=(const ObjectRoot&) = delete;

    // The non-delegating unknown: the identity of the object.
    IUnknown* InnerUnknown() { return &m_inner; }
    // The outer object when aggregated, else the inner unknown.
    IUnknown* ControllingUnknown() const { return m_controlling; }
    bool IsAggregated() const { return m_controlling != &m_inner; }

    HRESULT OuterQueryInterface(REFIID iid, void** out) { return m_controlling->QueryInterface(iid, out); }
    ULONG OuterAddRef() { return m_controlling->AddRef(); }
    ULONG OuterRelease() { return m_controlling->Release(); }

    // Creation's last steps (FinalConstruct, the first QueryInterface) on a
    // new object whose count is 0; the object is gone when this fails.
    static HRESULT Finish(ObjectRoot* object, REFIID iid, void** out);

protected:
    ObjectRoot();
    virtual ~ObjectRoot();

    // The class's interfaces other than IUnknown: a pointer to the interface
    // for iid, or null. The root adds the reference.
    virtual void* GetInterface(REFIID iid) = 0;
    // Runs once with a reference held, before the object is handed out.
    virtual HRESULT FinalConstruct() { return S_OK; }
    // Runs when the last reference goes, before the destructor.
    virtual void FinalRelease() { }

    void SetOuter(IUnknown* outer) { m_controlling = outer ? outer : &m_inner; }

private:
    class Inner final : public IUnknown {
    public:
        explicit Inner(ObjectRoot* root) : m_root(root) { }
        ~Inner() override;
        HRESULT QueryInterface(REFIID iid, void** out) override;
        ULONG AddRef() override;
        ULONG Release() override;

    private:
        ObjectRoot* m_root;
    };

    Inner m_inner;
    IUnknown* m_controlling;
    std::atomic<ULONG> m_refs{0};
};

// The most derived class of every object: one IUnknown answer for all its
// interfaces.
template <class T>
class Object final : public T {
public:
    template <class... A>
    explicit Object(IUnknown* outer, A&&... args) : T(std::forward<A>(args)...)
    {
        this->SetOuter(outer);
    }
    HRESULT QueryInterface(REFIID iid, void** out) override { return this->OuterQueryInterface(iid, out); }
    ULONG AddRef() override { return this->OuterAddRef(); }
    ULONG Release() override { return this->OuterRelease(); }
};

// Checks shared by every creation: null out, aggregation asked of a class
// that refuses it, or aggregation asking for anything but IUnknown.
COM_API HRESULT CheckCreation(IUnknown* outer, bool aggregatable, REFIID iid, void** out);

template <class T, class... A>
HRESULT CreateObject(IUnknown* outer, REFIID iid, void** out, A&&... args)
{
    const HRESULT hr = CheckCreation(outer, T::Aggregatable, iid, out);
    if (FAILED(hr)) return hr;
    ObjectRoot* object = new (std::nothrow) Object<T>(outer, std::forward<A>(args)...);
    if (!object) return E_OUTOFMEMORY;
    return ObjectRoot::Finish(object, iid, out);
}

// A module's count of LockServer locks.
class COM_API ModuleLock {
public:
    void Lock() { m_count.fetch_add(1, std::memory_order_relaxed); }
    void Unlock() { m_count.fetch_sub(1, std::memory_order_relaxed); }
    long Count() const { return m_count.load(std::memory_order_relaxed); }

private:
    std::atomic<long> m_count{0};
};

using CreateFunction = HRESULT (*)(IUnknown* outer, REFIID iid, void** out);

// A class factory over a creation function (CreateObject<T> fits).
COM_API HRESULT CreateClassFactory(CreateFunction create, ModuleLock* lock, REFIID iid, void** out);

// Releases in its destructor; the smallest owner of an interface pointer.
// Taking over a reference asks nothing but Release of I, so objects that are
// released but never shared (no AddRef) are held by it as well.
template <class I>
class Ptr {
public:
    Ptr() = default;
    explicit Ptr(I* p) noexcept : m_p(p) { }
    Ptr(I* p, bool addRef) : m_p(p)
    {
        if (m_p && addRef) m_p->AddRef();
    }
    Ptr(const Ptr& o) : m_p(o.m_p)
    {
        if (m_p) m_p->AddRef();
    }
    Ptr(Ptr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    Ptr& operator=(Ptr o) noexcept
    {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~Ptr()
    {
        if (m_p) m_p->Release();
    }
    I* Get() const { return m_p; }
    I* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For out-parameters: releases what is held.
    I** Out()
    {
        Reset();
        return &m_p;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    I* Detach()
    {
        I* p = m_p;
        m_p = nullptr;
        return p;
    }
    void Reset()
    {
        if (m_p) m_p->Release();
        m_p = nullptr;
    }

private:
    I* m_p = nullptr;
};

} // namespace Discaro::Com
