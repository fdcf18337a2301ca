/*
 * Implements the reference counting, identity and creation behind objects and class factories. An
 * object's count lives in its root and is changed through the inner unknown, which answers
 * IUnknown itself and asks the derived class's GetInterface for the rest. CheckCreation has to
 * pass before construction; Finish then carries the new object from count 0 to its first caller.
 */
#include "Com/Object.h"

IUnknown::~IUnknown() = default;

namespace Discaro::Com {

namespace {

class ClassFactory final : public IClassFactory {
public:
    ClassFactory(CreateFunction create, ModuleLock* lock) : m_create(create), m_lock(lock) { }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override
    {
        const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override { return m_create(outer, iid, out); }
    HRESULT LockServer(BOOL lock) override
    {
        // The lock is borrowed, so it must outlive the factory; with a null lock the call succeeds
        // and counts nothing.
        if (m_lock) {
            if (lock)
                m_lock->Lock();
            else
                m_lock->Unlock();
        }
        return S_OK;
    }

private:
    ~ClassFactory() override = default;

    CreateFunction m_create;
    ModuleLock* m_lock;
    std::atomic<ULONG> m_refs{0};
};

} // namespace

ObjectRoot::ObjectRoot() : m_inner(this), m_controlling(&m_inner)
{ }

ObjectRoot::~ObjectRoot() = default;

ObjectRoot::Inner::~Inner() = default;

HRESULT ObjectRoot::Inner::QueryInterface(REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown) {
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    void* found = m_root->GetInterface(iid);
    if (!found) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The interface's own AddRef reaches the controlling unknown, as the
    // caller's Release later will.
    static_cast<IUnknown*>(found)->AddRef();
    *out = found;
    return S_OK;
}

ULONG ObjectRoot::Inner::AddRef()
{
    return m_root->m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG ObjectRoot::Inner::Release()
{
    const ULONG left = m_root->m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        // The inner unknown is a member of the root and dies with it, so the root's address is
        // copied first; after the delete only the local count is read.
        ObjectRoot* root = m_root;
        // A guard count keeps FinalRelease's own AddRef/Release pairs from
        // reaching 0 and destroying the object a second time.
        root->m_refs.store(0x40000000, std::memory_order_relaxed);
        root->FinalRelease();
        delete root;
    }
    return left;
}

HRESULT ObjectRoot::Finish(ObjectRoot* object, REFIID iid, void** out)
{
    IUnknown* inner = object->InnerUnknown();
    // The count goes from 0 to 1 here, to 2 on a successful query, and back to 1 for the caller.
    // If either step fails, the Release reaches 0 and deletes the object, so FinalRelease also
    // runs after a failed FinalConstruct.
    inner->AddRef();
    HRESULT hr = object->FinalConstruct();
    if (SUCCEEDED(hr)) hr = inner->QueryInterface(iid, out);
    inner->Release();
    return hr;
}

HRESULT CheckCreation(IUnknown* outer, bool aggregatable, REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    // Another interface would count on the outer object, leaving the inner count at 1 for Finish's
    // Release to bring to 0, which would destroy the object just handed out.
    if (outer && (!aggregatable || iid != IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    return S_OK;
}

HRESULT CreateClassFactory(CreateFunction create, ModuleLock* lock, REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!create) return E_INVALIDARG;
    auto* factory = new (std::nothrow) ClassFactory(create, lock);
    if (!factory) return E_OUTOFMEMORY;
    factory->AddRef();
    // For an unsupported iid this adds no reference, so the Release below deletes the factory.
    const HRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    return hr;
}

} // namespace Discaro::Com
