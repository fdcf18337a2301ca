/*
 * Exercises apartment counting, the table of classes registered in this process, the hook for
 * local servers and task memory. A ProcessClass registers when built and revokes when destroyed,
 * so the nested blocks decide which class CoCreateInstance finds. The table and the hook belong to
 * the whole process, so tests must leave both as they found them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Com/Com.h"
#include "TestObjects.h"

using namespace ComTest;
using Discaro::Com::Ptr;

TEST(Apartments, InitialisationIsCountedPerThreadAndCanBeFailedOnce)
{
    // The count belongs to the thread, so a new thread is sure to start from zero whatever the
    // test runner's thread has done.
    std::thread([] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        // S_FALSE means already initialised, but it still counts and needs its own CoUninitialize.
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        CoUninitialize();
        CoUninitialize();
        Discaro::Com::Testing::FailNextCoInitialize(E_OUTOFMEMORY);
        EXPECT_EQ(CoInitialize(nullptr), E_OUTOFMEMORY);
        // The injected failure is used up by the call before and counted nothing, so one
        // CoUninitialize balances this.
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        CoUninitialize();
    }).join();
}

TEST(ProcessClasses, RegisteredRevokedAndNewestWins)
{
    // Compared as a difference, so counters alive elsewhere do not matter.
    const int live = g_liveCounters.load();
    {
        Discaro::Com::ProcessClass registration(CLSID_Counter, &Discaro::Com::CreateObject<Counter>);
        ASSERT_TRUE(registration.Registered());
        Ptr<ICounter> counter;
        ASSERT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_ALL, IID_ICounter, counter.OutVoid()), S_OK);
        EXPECT_EQ(counter->Next(), 1);
        // The local-server context alone does not see an in-process class.
        Ptr<ICounter> remote;
        EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_LOCAL_SERVER, IID_ICounter, remote.OutVoid()),
                  REGDB_E_CLASSNOTREG);
        // A newer registration answers first; revoking it uncovers the older.
        {
            Discaro::Com::ProcessClass plain(CLSID_Counter, &Discaro::Com::CreateObject<Plain>);
            Ptr<IOther> other;
            // The newest registration is final: its object lacks IOther, and the older class,
            // which has it, is not tried instead.
            EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_INPROC_SERVER, IID_IOther, other.OutVoid()),
                      E_NOINTERFACE);
        }
        Ptr<IOther> other;
        EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_INPROC_SERVER, IID_IOther, other.OutVoid()), S_OK);
    }
    EXPECT_EQ(g_liveCounters.load(), live);
    Ptr<ICounter> gone;
    EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_ALL, IID_ICounter, gone.OutVoid()), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoRevokeClassObject(123456), CO_E_OBJNOTREG);
}

TEST(ProcessClasses, AggregationThroughCreateInstance)
{
    Discaro::Com::ProcessClass registration(CLSID_Counter, &Discaro::Com::CreateObject<Counter>);
    // Starts non-null to show that a refused creation clears the caller's pointer.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_Counter,
                               reinterpret_cast<IUnknown*>(&registration) /* never called: refused first */, CLSCTX_ALL,
                               IID_ICounter, &out),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
}

namespace {
// Stands in for starting a server process: it returns a class factory made here, and refuses other
// class ids as an unregistered class would be.
HRESULT FakeLocalServer(REFCLSID clsid, REFIID iid, void** out)
{
    if (clsid != CLSID_Counter) return REGDB_E_CLASSNOTREG;
    return Discaro::Com::CreateClassFactory(&Discaro::Com::CreateObject<Counter>, nullptr, iid, out);
}
} // namespace

TEST(LocalServerSeam, AskedOnlyForLocalRequestsNothingElseAnswers)
{
    Ptr<ICounter> counter;
    EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_LOCAL_SERVER, IID_ICounter, counter.OutVoid()),
              REGDB_E_CLASSNOTREG);
    Discaro::Com::SetLocalServerActivator(&FakeLocalServer);
    // With the hook installed, an in-process request still fails: the hook is not consulted for
    // it.
    EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter, counter.OutVoid()),
              REGDB_E_CLASSNOTREG);
    // CLSCTX_ALL includes the local server, and no in-process class is registered, so the hook
    // answers.
    EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_ALL, IID_ICounter, counter.OutVoid()), S_OK);
    Discaro::Com::SetLocalServerActivator(nullptr);
}

TEST(TaskMemory, AllocReallocFree)
{
    auto* p = static_cast<char*>(CoTaskMemAlloc(4));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "abc", 4);
    // Growing may move the block, so the old pointer must not be used again; the four bytes
    // written, terminator included, move along.
    p = static_cast<char*>(CoTaskMemRealloc(p, 4096));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "abc");
    CoTaskMemFree(p);
    CoTaskMemFree(nullptr);
}

// One class stays registered while another thread keeps adding and revoking a newer one. Three
// threads make 300 objects each, and all 900 creations must succeed whichever registration they
// meet.
TEST(ProcessClasses, RegisterRevokeAndCreateAtOnce)
{
    Discaro::Com::ProcessClass base(CLSID_Counter, &Discaro::Com::CreateObject<Counter>);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread churn([&] {
        while (!stop.load()) {
            Discaro::Com::ProcessClass extra(CLSID_Counter, &Discaro::Com::CreateObject<Counter>);
        }
    });
    std::vector<std::thread> creators;
    for (int t = 0; t < 3; ++t) {
        creators.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                Ptr<ICounter> counter;
                if (FAILED(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter,
                                            counter.OutVoid())))
                    ++failures;
                else
                    counter->Next();
            }
        });
    }
    for (auto& t : creators) t.join();
    // Set only after the creators are done, so registrations keep changing for as long as they
    // run.
    stop = true;
    churn.join();
    EXPECT_EQ(failures.load(), 0) << "the steady registration answers whenever the other is revoked";
}
