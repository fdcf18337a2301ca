// The local server the tests start: serves CLSID_RemoteThing. Its idle time
// comes from DISCARO_TEST_IDLE_MS so that lifetime tests need not wait 5 s.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "RemoteTestInterfaces.h"
#include "Base/Utf8.h"
#include "Com/LocalServer.h"
#include "Com/Object.h"
#include "Com/Remote.h"

using namespace ComRemoteTest;
using Discaro::Com::Ptr;

namespace {

// The served object. A remote call enters through a row of kThingDispatch and ends in one of the
// typed methods below; late-bound calls through Invoke use the same table.
class Thing : public IRemoteThing, public Discaro::Com::ObjectRoot {
public:
    // Tells the kept sink that the object is going. The body runs before the members are
    // destroyed, so m_kept still holds its reference here; the result is dropped because a
    // destructor has nobody to report it to.
    ~Thing() override
    {
        if (m_kept) {
            Discaro::Com::Bstr text(u"gone");
            m_kept->Text(text.Get());
        }
    }
    HRESULT GetTypeInfoCount(UINT* count) override { return Discaro::Com::NoTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return Discaro::Com::NoTypeInfo(info); }
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        return Discaro::Com::DispatchGetIDsOfNames(kThingDispatch, iid, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                   UINT* argError) override
    {
        // The cast picks the IRemoteThing base before the pointer becomes void*, which is what
        // Detail::Thing casts back to.
        return Discaro::Com::DispatchInvoke(kThingDispatch, static_cast<IRemoteThing*>(this), id, iid, flags, params,
                                            result, exception, argError);
    }
    HRESULT Add(LONG a, LONG b, LONG* sum) override
    {
        *sum = a + b;
        return S_OK;
    }
    // Adds an exclamation mark, so "ab" comes back as "ab!" and the caller can tell a real answer
    // from its own text. The new string belongs to the caller.
    HRESULT Echo(BSTR text, BSTR* back) override
    {
        *back = Discaro::Com::AllocBstr(std::u16string(Discaro::Com::BstrView(text)) + u"!");
        return S_OK;
    }
    HRESULT Notify(IUnknown* sink, LONG count) override
    {
        Ptr<ITestSink> s;
        // A missing sink and one without ITestSink give the same error, before any call is made.
        if (!sink || FAILED(sink->QueryInterface(IID_ITestSink, s.OutVoid()))) return E_NOINTERFACE;
        // Counts from 1: a count of 3 sends 1, 2 and 3, and a count of 0 sends nothing and
        // succeeds. The first failure ends the run.
        for (LONG i = 1; i <= count; ++i) {
            const HRESULT hr = s->Notify(i);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }
    // Two threads with each = 3 send 0, 1, 2 and 1000, 1001, 1002 in any interleaving. The values
    // name their thread only while each is at most 1000.
    HRESULT NotifyFromThreads(IUnknown* sink, LONG threads, LONG each) override
    {
        Ptr<ITestSink> s;
        if (!sink || FAILED(sink->QueryInterface(IID_ITestSink, s.OutVoid()))) return E_NOINTERFACE;
        std::vector<std::thread> workers;
        // One slot for each thread, so the workers need no lock. A thread goes on after a failure,
        // and its last failure stays in the slot.
        std::vector<HRESULT> results(static_cast<std::size_t>(threads), S_OK);
        std::atomic<LONG> finished{0};
        for (LONG t = 0; t < threads; ++t) {
            // t is copied because the loop changes it while the worker runs. The rest is taken by
            // reference, which holds because the threads are joined before these locals go.
            workers.emplace_back([&, t] {
                for (LONG i = 0; i < each; ++i) {
                    const HRESULT hr = s->Notify(t * 1000 + i);
                    if (FAILED(hr)) results[static_cast<std::size_t>(t)] = hr;
                }
                ++finished;
            });
        }
        // As the build server waits for its workers: taking the loop's
        // messages, so that calls made meanwhile (a callback calling back)
        // are served.
        while (finished.load() < threads) {
            // Sleeps only when there was no message, so waiting messages are taken one after
            // another without delay.
            if (Discaro::Com::PeekLoopMessage() == Discaro::Com::LoopMessage::None)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // All workers have counted themselves by now, yet each must still be joined: destroying a
        // joinable std::thread ends the process.
        for (auto& w : workers) w.join();
        // Returns the failure of the lowest thread number, not the earliest in time.
        for (HRESULT hr : results)
            if (FAILED(hr)) return hr;
        return S_OK;
    }
    HRESULT Fail(LONG code) override { return code; }
    HRESULT get_Pid(LONG* pid) override
    {
        *pid = static_cast<LONG>(::getpid());
        return S_OK;
    }
    HRESULT Hang() override
    {
        // pause() returns after a signal handler has run, so the loop is needed to keep the call
        // blocked.
        for (;;) ::pause();
    }
    HRESULT WaitForClose(LONG* seen) override
    {
        for (;;) {
            const auto m = Discaro::Com::PeekLoopMessage();
            if (m == Discaro::Com::LoopMessage::Close) {
                *seen = 1;
                return S_OK;
            }
            if (m == Discaro::Com::LoopMessage::Quit) {
                *seen = 2;
                return S_OK;
            }
            // Other messages are passed over at once; the loop rests only when there was none,
            // which keeps it from using a whole processor.
            if (m == Discaro::Com::LoopMessage::None) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    HRESULT PollStop(IUnknown* sink, LONG count, LONG* stops) override
    {
        Ptr<ITestSink> s;
        if (!sink || FAILED(sink->QueryInterface(IID_ITestSink, s.OutVoid()))) return E_NOINTERFACE;
        *stops = 0;
        for (LONG i = 0; i < count; ++i) {
            VARIANT_BOOL stop = VARIANT_FALSE;
            const HRESULT hr = s->get_Stop(&stop);
            if (FAILED(hr)) return hr;
            // Counts exact VARIANT_TRUE answers: true, false, true makes 2. A failed get_Stop ends
            // the polling with that error.
            if (stop == VARIANT_TRUE) ++*stops;
        }
        return S_OK;
    }
    HRESULT KeepSink(IUnknown* sink) override
    {
        // The old sink is let go first, so it is lost even when the new one is null or lacks
        // ITestSink. In those cases the destructor has nobody to tell.
        m_kept.Reset();
        return sink ? sink->QueryInterface(IID_ITestSink, m_kept.OutVoid()) : E_POINTER;
    }
    HRESULT put_Label(BSTR text) override
    {
        // Makes its own copy, since an incoming BSTR belongs to the caller and may be freed after
        // the call.
        m_label = std::u16string(Discaro::Com::BstrView(text));
        return S_OK;
    }
    HRESULT get_Label(BSTR* text) override
    {
        *text = Discaro::Com::AllocBstr(m_label);
        return S_OK;
    }

    HRESULT UseMirelCall(IUnknown* callback, LONG* stop) override
    {
        Ptr<IMirelCall> call;
        if (!callback || FAILED(callback->QueryInterface(IID_IMirelCall, call.OutVoid()))) return E_NOINTERFACE;
        Discaro::Com::Bstr e(u"e"), line(u"line \u65e5"), r(u"r"), f(u"f"), st(u"s"), n(u"n");
        // A braced list is evaluated from left to right, so the calls go out in the order written.
        // All of them are made even when one fails; the loop below then returns the first failure
        // in the list.
        const HRESULT results[] = {
            call->Error(2, e.Get()),
            call->Progress(50),
            call->Print(line.Get()),
            call->Save(nullptr),
            call->Createfile(r.Get(), f.Get()),
            call->set_Stop(VARIANT_TRUE),
            S_OK,
            call->Status(st.Get()),
            call->Clear(),
            call->put_SaveFileName(n.Get()),
            call->PlayAnimation(3),
            call->StopAnimation(),
        };
        for (HRESULT hr : results)
            if (FAILED(hr)) return hr;
        // Asked separately, as its answer is returned and not just its HRESULT. VARIANT_TRUE
        // widens to -1 in *stop.
        VARIANT_BOOL flag = VARIANT_FALSE;
        const HRESULT hr = call->get_Stop(&flag);
        *stop = flag;
        return hr;
    }

    HRESULT ReportFromThreads(IUnknown* callback, LONG threads, LONG each) override
    {
        Ptr<IMirelCall> call;
        if (!callback || FAILED(callback->QueryInterface(IID_IMirelCall, call.OutVoid()))) return E_NOINTERFACE;
        std::vector<std::thread> workers;
        // One shared value instead of a slot per thread: the last failure stored wins, and the
        // workers carry on regardless.
        std::atomic<HRESULT> failure{S_OK};
        std::atomic<LONG> finished{0};
        for (LONG t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (LONG i = 0; i < each; ++i) {
                    // Thread 2 at i = 5 reports progress 2005 and prints "2 5", so each line can
                    // be matched to its number.
                    Discaro::Com::Bstr line(Discaro::Text::Utf8ToUtf16(std::to_string(t) + " " + std::to_string(i)));
                    const HRESULT progress = call->Progress(static_cast<INT>(t * 1000 + i));
                    const HRESULT print = call->Print(line.Get());
                    if (FAILED(progress) || FAILED(print)) failure.store(FAILED(progress) ? progress : print);
                }
                ++finished;
            });
        }
        // Waits as NotifyFromThreads does, taking messages so that calls arriving meanwhile are
        // served.
        while (finished.load() < threads) {
            if (Discaro::Com::PeekLoopMessage() == Discaro::Com::LoopMessage::None)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (auto& w : workers) w.join();
        return failure.load();
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        // IRemoteThing derives from IDispatch, so one pointer answers both ids. The cast matters
        // because the return type is void*, which would otherwise carry the address of the whole
        // object.
        if (iid == IID_IRemoteThing || iid == IID_IDispatch) return static_cast<IRemoteThing*>(this);
        return nullptr;
    }

private:
    // Empty until KeepSink succeeds; the reference then lasts until the next KeepSink or the end
    // of the object.
    Ptr<ITestSink> m_kept;
    std::u16string m_label;
};

// The build server's interface as a small stand-in: advice prints the folder
// and the caption and answers a stop as the real server does.
HRESULT FakeAdvice(void* object, Discaro::Com::DispatchCall& call);
// Declared ahead because the table needs the functions, the class needs the table, and the
// functions are defined after the class.
HRESULT FakeForce(void* object, Discaro::Com::DispatchCall& call);
constexpr VARTYPE kAdviceKinds[] = {VT_UNKNOWN, VT_BSTR, VT_BSTR};
constexpr Discaro::Com::DispatchMember kFakeMembers[] = {
    {u"advice", 1, DISPATCH_METHOD, kAdviceKinds, 3, 3, &FakeAdvice},
    {u"Force", 2, DISPATCH_PROPERTYGET, nullptr, 0, 0, &FakeForce},
};
constexpr Discaro::Com::DispatchTable kFakeTable{kFakeMembers, 2};

// BuildServerProxy's interface is declared without a dispatch table, so remote calls arrive
// through Invoke here and go by kFakeTable to FakeAdvice or FakeForce.
class FakeDvdBuild : public Ovenry::IDVDBuild, public Discaro::Com::ObjectRoot {
public:
    HRESULT GetTypeInfoCount(UINT* count) override { return Discaro::Com::NoTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return Discaro::Com::NoTypeInfo(info); }
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        return Discaro::Com::DispatchGetIDsOfNames(kFakeTable, iid, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                   UINT* argError) override
    {
        return Discaro::Com::DispatchInvoke(kFakeTable, static_cast<Ovenry::IDVDBuild*>(this), id, iid, flags, params,
                                            result, exception, argError);
    }
    HRESULT advice(IMirelCall* call, BSTR folder, BSTR caption) override
    {
        // Null also when FakeAdvice was given an object without IMirelCall.
        if (!call) return E_FAIL;
        call->Print(folder);
        call->Print(caption);
        VARIANT_BOOL stop = VARIANT_FALSE;
        // A failed call leaves the flag false and so counts as no stop. The code returned for a
        // stop has its top bit set, so FAILED is true for it.
        call->get_Stop(&stop);
        return stop == VARIANT_TRUE ? static_cast<HRESULT>(0xC0A00001) : S_OK;
    }
    HRESULT get_Force(LONG* value) override
    {
        *value = 7;
        return S_OK;
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        if (iid == Ovenry::IID_IDVDBuild || iid == IID_IDispatch) return static_cast<Ovenry::IDVDBuild*>(this);
        return nullptr;
    }
};

HRESULT FakeAdvice(void* object, Discaro::Com::DispatchCall& call)
{
    Ptr<IMirelCall> callback;
    // The argument is only an IUnknown. If it is null or the query fails, callback stays empty and
    // advice answers E_FAIL.
    if (call.Arg(0).punkVal) call.Arg(0).punkVal->QueryInterface(IID_IMirelCall, callback.OutVoid());
    return static_cast<Ovenry::IDVDBuild*>(object)->advice(callback.Get(), call.Arg(1).bstrVal, call.Arg(2).bstrVal);
}

HRESULT FakeForce(void* object, Discaro::Com::DispatchCall& call)
{
    LONG value = 0;
    const HRESULT hr = static_cast<Ovenry::IDVDBuild*>(object)->get_Force(&value);
    *call.result = Discaro::Com::MakeI4(value);
    return hr;
}

// DISCARO_TEST_LEAVING_FILE: once idle, the server makes this file and
// stays DISCARO_TEST_LEAVING_MS still taking clients before it stops.
void PauseAsItLeaves()
{
    const char* file = std::getenv("DISCARO_TEST_LEAVING_FILE");
    const char* pause = std::getenv("DISCARO_TEST_LEAVING_MS");
    if (!file) return;
    // Opened for writing and closed at once: the file's existence is the signal, and it is there
    // before the pause starts.
    std::FILE* marker = std::fopen(file, "w");
    if (marker) std::fclose(marker);
    // Without a pause setting the wait is 0 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(pause ? std::atoi(pause) : 0));
}

} // namespace

int main()
{
    // Comes before RunLocalServer, as do the settings and the hook below, because main does
    // nothing more once serving has begun.
    DeclareTestInterfaces();
    Discaro::Com::LocalServerOptions options;
    if (const char* idle = std::getenv("DISCARO_TEST_IDLE_MS")) options.idleMilliseconds = std::atoi(idle);
    Discaro::Com::Testing::SetLocalServerLeavingHook(&PauseAsItLeaves);
    if (const char* stall = std::getenv("DISCARO_TEST_STALL_MS")) Discaro::Com::Testing::SetLinkStallWait(std::atoi(stall));
    // Each class id is paired with the function that creates its object. The count passed to
    // RunLocalServer is written by hand and must follow the number of rows.
    static const Discaro::Com::LocalServerClass kClasses[] = {
        {CLSID_RemoteThing, &Discaro::Com::CreateObject<Thing>},
        {CLSID_FakeDvdBuild, &Discaro::Com::CreateObject<FakeDvdBuild>},
    };
    return Discaro::Com::RunLocalServer(kClasses, 2, options);
}
