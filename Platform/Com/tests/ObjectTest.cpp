/*
 * Checks GUID text in both directions and the lifetime rules of objects made by CreateObject:
 * identity, reference counts, aggregation, failed construction and class factories. Counts are
 * read through RefCount or Outer::Refs, while the global g_liveCounters shows whether a Counter
 * was really destroyed. That global is shared between tests, so they compare it with a value taken
 * beforehand rather than with zero. Outer plays the controlling object: it owns an inner Counter
 * whose interfaces count on Outer.
 */
#include <gtest/gtest.h>

#include "Com/Guid.h"
#include "Com/Object.h"
#include "TestObjects.h"

using namespace ComTest;
using Discaro::Com::CreateObject;
using Discaro::Com::Ptr;

TEST(Guid, RegistryTextRoundTripsAndIsUpperCase)
{
    constexpr GUID id = Discaro::Com::MakeGuid("b83029d1-1a63-11d3-b304-00c04fb15845");
    EXPECT_EQ(Discaro::Com::GuidToString(id), u"{B83029D1-1A63-11D3-B304-00C04FB15845}");
    const auto back = Discaro::Com::ParseGuid(u"{b83029d1-1A63-11d3-B304-00c04fb15845}");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, id);
    // Two braces, 32 digits and 4 hyphens make 38 characters, and the terminator makes 39. A size
    // of 38 is therefore one too small and gives 0.
    char16_t buffer[39];
    EXPECT_EQ(StringFromGUID2(id, buffer, 39), 39);
    EXPECT_EQ(std::u16string(buffer), u"{B83029D1-1A63-11D3-B304-00C04FB15845}");
    EXPECT_EQ(StringFromGUID2(id, buffer, 38), 0);
}

TEST(Guid, MalformedTextsAreRefused)
{
    // In turn: empty, no braces, one digit short, a plus sign in place of a hyphen, a letter that
    // is no hex digit, and a hyphen moved two places. The last has the right length and the right
    // digits, so only a check of each position refuses it.
    for (const char16_t* text : {u"", u"B83029D1-1A63-11D3-B304-00C04FB15845", u"{B83029D1-1A63-11D3-B304-00C04FB1584}",
                                 u"{B83029D1+1A63-11D3-B304-00C04FB15845}", u"{B83029D1-1A63-11D3-B304-00C04FB1584G}",
                                 u"{B83029D1-1A63-11D3-B30400-C04FB15845}"}) {
        EXPECT_FALSE(Discaro::Com::ParseGuid(text))
            << std::string(text, text + std::char_traits<char16_t>::length(text));
        CLSID out;
        EXPECT_EQ(CLSIDFromString(text, &out), CO_E_CLASSSTRING);
    }
}

TEST(Object, IdentityAndCountsAcrossInterfaces)
{
    ICounter* counter = nullptr;
    ASSERT_EQ(CreateObject<Counter>(nullptr, IID_ICounter, reinterpret_cast<void**>(&counter)), S_OK);
    EXPECT_EQ(RefCount(counter), 1u);
    IOther* other = nullptr;
    ASSERT_EQ(counter->QueryInterface(IID_IOther, reinterpret_cast<void**>(&other)), S_OK);
    EXPECT_EQ(other->Answer(), 42);
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    ASSERT_EQ(counter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a)), S_OK);
    ASSERT_EQ(other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b)), S_OK);
    EXPECT_EQ(a, b) << "one identity whichever interface is asked";
    // One reference each for counter, other, a and b, all on the same object.
    EXPECT_EQ(RefCount(counter), 4u);
    // Starts non-null so that the null afterwards proves QueryInterface cleared it on failure.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(a->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(a->QueryInterface(IID_ICounter, nullptr), E_POINTER);
    a->Release();
    b->Release();
    other->Release();
    // Taken while the object is still alive with one reference left, so the last Release must
    // lower it by exactly one.
    const int before = g_liveCounters.load();
    EXPECT_EQ(counter->Release(), 0u);
    EXPECT_EQ(g_liveCounters.load(), before - 1);
}

// An outer object that aggregates a Counter and hands out its interfaces.
class Outer : public IUnknown {
public:
    // Asks for IUnknown because an aggregated object is refused for any other interface, see
    // CreationChecks. The pointer received is the inner object's own IUnknown, and Outer holds it
    // until its last Release.
    Outer() { EXPECT_EQ(CreateObject<Counter>(this, IID_IUnknown, reinterpret_cast<void**>(&m_inner)), S_OK); }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        // Only the identity is answered here; a query for it through an inner interface must end
        // up here too, or the object would have two identities.
        if (iid == IID_IUnknown) {
            *out = this;
            AddRef();
            return S_OK;
        }
        // No AddRef here: the inner object adds the reference itself, and for ICounter that lands
        // on this object's count.
        return m_inner->QueryInterface(iid, out);
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        if (--m_refs == 0) {
            // The inner object goes first, while the outer object it was created with still
            // exists.
            m_inner->Release();
            m_inner = nullptr;
            delete this;
            return 0;
        }
        return m_refs;
    }
    ULONG Refs() const { return m_refs; }

private:
    // The creator's reference. It is set before the constructor body runs, so the inner object is
    // created while the count is already 1.
    ULONG m_refs = 1;
    IUnknown* m_inner = nullptr;
};

TEST(Object, AggregatedInterfacesCountOnTheOuterObject)
{
    const int before = g_liveCounters.load();
    auto* outer = new Outer;
    ICounter* counter = nullptr;
    ASSERT_EQ(outer->QueryInterface(IID_ICounter, reinterpret_cast<void**>(&counter)), S_OK);
    // The creator's reference and the one held through counter.
    EXPECT_EQ(outer->Refs(), 2u);
    IUnknown* identity = nullptr;
    ASSERT_EQ(counter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(outer)) << "the inner object answers with the outer identity";
    EXPECT_EQ(outer->Refs(), 3u);
    identity->Release();
    counter->Release();
    EXPECT_EQ(outer->Refs(), 1u);
    // Releasing ICounter only lowered the outer count; the inner Counter lives on until Outer lets
    // go of it.
    EXPECT_EQ(g_liveCounters.load(), before + 1);
    outer->Release();
    EXPECT_EQ(g_liveCounters.load(), before);
}

TEST(Object, CreationChecks)
{
    Outer* outer = new Outer;
    // The aggregatable flag picks the class created: Counter when true, Plain when false. With an
    // outer object, creation succeeds only for an aggregatable class asked for IUnknown; without
    // one, ICounter may be asked for directly.
    struct Case {
        const char* name;
        IUnknown* outer;
        bool aggregatable;
        IID iid;
        HRESULT expected;
    } cases[] = {
        {"aggregatable, IUnknown", outer, true, IID_IUnknown, S_OK},
        {"aggregatable, other interface", outer, true, IID_ICounter, CLASS_E_NOAGGREGATION},
        {"not aggregatable", outer, false, IID_IUnknown, CLASS_E_NOAGGREGATION},
        {"no outer", nullptr, false, IID_ICounter, S_OK},
    };
    for (const Case& c : cases) {
        void* out = nullptr;
        const HRESULT hr =
            c.aggregatable ? CreateObject<Counter>(c.outer, c.iid, &out) : CreateObject<Plain>(c.outer, c.iid, &out);
        EXPECT_EQ(hr, c.expected) << c.name;
        EXPECT_EQ(out != nullptr, SUCCEEDED(c.expected)) << c.name;
        // In the aggregated case this is a second inner object, apart from the one Outer made for
        // itself, so it must be released here.
        if (out) static_cast<IUnknown*>(out)->Release();
    }
    EXPECT_EQ(CreateObject<Counter>(nullptr, IID_ICounter, nullptr), E_POINTER);
    outer->Release();
}

class FailingConstruct : public ICounter, public Discaro::Com::ObjectRoot {
public:
    static inline int destroyed = 0;
    ~FailingConstruct() override { ++destroyed; }
    LONG Next() override { return 0; }

protected:
    // Fails after the C++ constructor has finished, so the destructor has to run for the object to
    // be cleaned up.
    HRESULT FinalConstruct() override { return E_OUTOFMEMORY; }
    void* GetInterface(REFIID iid) override { return iid == IID_ICounter ? static_cast<ICounter*>(this) : nullptr; }
};

TEST(Object, FailedFinalConstructDestroysTheObject)
{
    // Non-null at first, to show that a failed creation clears the result as well.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateObject<FailingConstruct>(nullptr, IID_ICounter, &out), E_OUTOFMEMORY);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(FailingConstruct::destroyed, 1);
}

TEST(Object, ClassFactoryCreatesAndCountsLocks)
{
    // Declared before the factory, which is given its address, so that it is destroyed after it.
    Discaro::Com::ModuleLock lock;
    Ptr<IClassFactory> factory;
    ASSERT_EQ(Discaro::Com::CreateClassFactory(&CreateObject<Counter>, &lock, IID_IClassFactory, factory.OutVoid()),
              S_OK);
    Ptr<ICounter> counter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ICounter, counter.OutVoid()), S_OK);
    EXPECT_EQ(counter->Next(), 1);
    factory->LockServer(TRUE);
    EXPECT_EQ(lock.Count(), 1);
    factory->LockServer(FALSE);
    EXPECT_EQ(lock.Count(), 0);
}
