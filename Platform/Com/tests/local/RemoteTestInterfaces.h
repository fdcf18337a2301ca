/*
 * Carries COM calls between two processes by member id. On the calling side a proxy packs its
 * arguments into VARIANTs in declared order and sends them with an id and a flag. On the serving
 * side of the two test interfaces, the table row for that id and flag names a function that
 * unpacks the arguments, calls the real object and packs the answer. Ids, flags, argument order
 * and result types must agree between proxies and tables, and the compiler checks none of this.
 * DeclareTestInterfaces ties each interface id to its proxy and table, so it runs before any
 * remote call.
 */
#pragma once
// The interfaces the local-server tests pass between the test and its server
// program: a dual interface served by the program and a plain callback
// interface served by the test. Both sides include this header and declare
// both interfaces, as real clients and servers do.
#include "Com/Dispatch.h"
#include "Com/Remote.h"
#include "MirelStager/MirelCallRemote.h"
#include "Ovenry/OutsideObjects.h"

namespace ComRemoteTest {

inline constexpr CLSID CLSID_RemoteThing = Discaro::Com::MakeGuid("3C9E5A71-4D20-4B8E-A1F3-7E6D2C0B9001");
// A stand-in of the build server's class, served by the test program.
inline constexpr CLSID CLSID_FakeDvdBuild = Discaro::Com::MakeGuid("3C9E5A71-4D20-4B8E-A1F3-7E6D2C0B9004");
// Left out of the class table that the test server hands to RunLocalServer, so that a request for
// a class nobody there serves can be tried.
inline constexpr CLSID CLSID_Unserved = Discaro::Com::MakeGuid("3C9E5A71-4D20-4B8E-A1F3-7E6D2C0B9002");
inline constexpr IID IID_IRemoteThing = Discaro::Com::MakeGuid("3C9E5A71-4D20-4B8E-A1F3-7E6D2C0B9101");
inline constexpr IID IID_ITestSink = Discaro::Com::MakeGuid("3C9E5A71-4D20-4B8E-A1F3-7E6D2C0B9102");

// Calls back into the test.
struct DISCARO_COM_INTERFACE ITestSink : IUnknown {
    virtual HRESULT Notify(LONG value) = 0; // 1
    // Answers a VARIANT_BOOL, where true is -1 and not 1. It is named like a property getter but
    // travels as a plain method, in the table as well as in SinkProxy.
    virtual HRESULT get_Stop(VARIANT_BOOL* stop) = 0; // 2
    virtual HRESULT Text(BSTR text) = 0; // 3
};

// The number after each method is its dispatch id. The same number stands in kThingMembers and in
// the Call of ThingProxy, so a new or renumbered method has to be changed in all three places.
struct DISCARO_COM_INTERFACE IRemoteThing : IDispatch {
    virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0; // 1
    virtual HRESULT Echo(BSTR text, BSTR* back) = 0; // 2
    // Calls sink->Notify(1..count) on the calling thread.
    virtual HRESULT Notify(IUnknown* sink, LONG count) = 0; // 3
    // Calls sink->Notify(thread * 1000 + i) from `threads` threads at once.
    virtual HRESULT NotifyFromThreads(IUnknown* sink, LONG threads, LONG each) = 0; // 4
    // The code comes back as the HRESULT itself, so a negative value is a failure to the caller
    // and zero or a positive value is a success.
    virtual HRESULT Fail(LONG code) = 0; // 5
    virtual HRESULT get_Pid(LONG* pid) = 0; // 6
    // Blocks for good (until the process is killed).
    virtual HRESULT Hang() = 0; // 7
    // Takes the loop's messages until "close" (1) or "quit" (2) comes.
    virtual HRESULT WaitForClose(LONG* seen) = 0; // 8
    // Asks the sink for its stop flag count times; the number of true answers.
    virtual HRESULT PollStop(IUnknown* sink, LONG count, LONG* stops) = 0; // 9
    // Keeps the sink and calls sink->Text(text) when the object goes.
    virtual HRESULT KeepSink(IUnknown* sink) = 0; // 10
    // The setter and the getter share id 11, as COM properties do; only the flag,
    // DISPATCH_PROPERTYPUT or DISPATCH_PROPERTYGET, tells them apart.
    virtual HRESULT put_Label(BSTR text) = 0; // 11 (property put)
    virtual HRESULT get_Label(BSTR* text) = 0; // 11 (property get)
    // Calls every method of the build callback (IMirelCall) once, in slot
    // order, and answers what its get_Stop gave.
    virtual HRESULT UseMirelCall(IUnknown* callback, LONG* stop) = 0; // 12
    // From `threads` threads at once, each i < each: callback->Progress(
    // thread * 1000 + i), then callback->Print("thread i"); returns once all
    // threads have ended, as the build server does with its workers.
    virtual HRESULT ReportFromThreads(IUnknown* callback, LONG threads, LONG each) = 0; // 13
};

namespace Detail {

using Discaro::Com::DispatchCall;
// A cast from void* adjusts nothing, so the pointer given to DispatchInvoke must already be an
// IRemoteThing*. An object with several bases has to convert itself first, as Thing::Invoke does,
// or the call would go through the wrong vtable.
inline IRemoteThing* Thing(void* o)
{
    return static_cast<IRemoteThing*>(o);
}
// The same rule holds here: the void* must have been made from an ITestSink*.
inline ITestSink* Sink(void* o)
{
    return static_cast<ITestSink*>(o);
}

// The pattern of the functions below: Arg(0) is the first declared parameter, the out value lives
// in a local, and the result is written only on success. Add(2, 3) thus leaves a VT_I4 of 5 in the
// result, while a failed call leaves the result as it was.
inline HRESULT ThingAdd(void* o, DispatchCall& c)
{
    LONG sum = 0;
    const HRESULT hr = Thing(o)->Add(c.Arg(0).lVal, c.Arg(1).lVal, &sum);
    if (SUCCEEDED(hr)) *c.result = Discaro::Com::MakeI4(sum);
    return hr;
}
inline HRESULT ThingEcho(void* o, DispatchCall& c)
{
    BSTR back = nullptr;
    const HRESULT hr = Thing(o)->Echo(c.Arg(0).bstrVal, &back);
    if (SUCCEEDED(hr)) {
        // The string itself moves into the result without a copy, so it must not be freed here; it
        // now belongs to whoever clears the result.
        c.result->vt = VT_BSTR;
        c.result->bstrVal = back;
    }
    return hr;
}
inline HRESULT ThingNotify(void* o, DispatchCall& c)
{
    return Thing(o)->Notify(c.Arg(0).punkVal, c.Arg(1).lVal);
}
inline HRESULT ThingNotifyFromThreads(void* o, DispatchCall& c)
{
    return Thing(o)->NotifyFromThreads(c.Arg(0).punkVal, c.Arg(1).lVal, c.Arg(2).lVal);
}
inline HRESULT ThingFail(void* o, DispatchCall& c)
{
    return Thing(o)->Fail(c.Arg(0).lVal);
}
inline HRESULT ThingPid(void* o, DispatchCall& c)
{
    LONG pid = 0;
    const HRESULT hr = Thing(o)->get_Pid(&pid);
    if (SUCCEEDED(hr)) *c.result = Discaro::Com::MakeI4(pid);
    return hr;
}
inline HRESULT ThingHang(void* o, DispatchCall&)
{
    return Thing(o)->Hang();
}
inline HRESULT ThingWaitForClose(void* o, DispatchCall& c)
{
    LONG seen = 0;
    const HRESULT hr = Thing(o)->WaitForClose(&seen);
    if (SUCCEEDED(hr)) *c.result = Discaro::Com::MakeI4(seen);
    return hr;
}
inline HRESULT ThingPollStop(void* o, DispatchCall& c)
{
    // PollStop may fail halfway with a partial count in this local. As the result is set only on
    // success, that count does not reach the caller.
    LONG stops = 0;
    const HRESULT hr = Thing(o)->PollStop(c.Arg(0).punkVal, c.Arg(1).lVal, &stops);
    if (SUCCEEDED(hr)) *c.result = Discaro::Com::MakeI4(stops);
    return hr;
}
inline HRESULT ThingKeepSink(void* o, DispatchCall& c)
{
    return Thing(o)->KeepSink(c.Arg(0).punkVal);
}
inline HRESULT ThingPutLabel(void* o, DispatchCall& c)
{
    return Thing(o)->put_Label(c.Arg(0).bstrVal);
}
inline HRESULT ThingGetLabel(void* o, DispatchCall& c)
{
    BSTR text = nullptr;
    const HRESULT hr = Thing(o)->get_Label(&text);
    if (SUCCEEDED(hr)) {
        // Ownership of the string passes to the result, as in ThingEcho.
        c.result->vt = VT_BSTR;
        c.result->bstrVal = text;
    }
    return hr;
}

inline HRESULT ThingUseMirelCall(void* o, DispatchCall& c)
{
    // The flag arrives as a VARIANT_BOOL widened to LONG, so a true answer goes back as -1.
    LONG stop = 0;
    const HRESULT hr = Thing(o)->UseMirelCall(c.Arg(0).punkVal, &stop);
    if (SUCCEEDED(hr)) *c.result = Discaro::Com::MakeI4(stop);
    return hr;
}

inline HRESULT ThingReportFromThreads(void* o, DispatchCall& c)
{
    return Thing(o)->ReportFromThreads(c.Arg(0).punkVal, c.Arg(1).lVal, c.Arg(2).lVal);
}

// Argument types in declared order, shared by the members with the same signature. The functions
// above read lVal, bstrVal or punkVal without looking at vt, so each list must match the fields
// its functions read.
inline constexpr VARTYPE kI4I4[] = {VT_I4, VT_I4};
inline constexpr VARTYPE kBstr[] = {VT_BSTR};
inline constexpr VARTYPE kUnkI4[] = {VT_UNKNOWN, VT_I4};
inline constexpr VARTYPE kUnkI4I4[] = {VT_UNKNOWN, VT_I4, VT_I4};
inline constexpr VARTYPE kI4[] = {VT_I4};
inline constexpr VARTYPE kUnk[] = {VT_UNKNOWN};

// Both counts in a row equal the length of its type list, and members without arguments have a
// null list and zeros. Properties are listed under their bare names, Pid and Label, without the
// get_ or put_ of the C++ method. Label has two rows with one id, one for each flag.
inline constexpr Discaro::Com::DispatchMember kThingMembers[] = {
    {u"Add", 1, DISPATCH_METHOD, kI4I4, 2, 2, &ThingAdd},
    {u"Echo", 2, DISPATCH_METHOD, kBstr, 1, 1, &ThingEcho},
    {u"Notify", 3, DISPATCH_METHOD, kUnkI4, 2, 2, &ThingNotify},
    {u"NotifyFromThreads", 4, DISPATCH_METHOD, kUnkI4I4, 3, 3, &ThingNotifyFromThreads},
    {u"Fail", 5, DISPATCH_METHOD, kI4, 1, 1, &ThingFail},
    {u"Pid", 6, DISPATCH_PROPERTYGET, nullptr, 0, 0, &ThingPid},
    {u"Hang", 7, DISPATCH_METHOD, nullptr, 0, 0, &ThingHang},
    {u"WaitForClose", 8, DISPATCH_METHOD, nullptr, 0, 0, &ThingWaitForClose},
    {u"PollStop", 9, DISPATCH_METHOD, kUnkI4, 2, 2, &ThingPollStop},
    {u"KeepSink", 10, DISPATCH_METHOD, kUnk, 1, 1, &ThingKeepSink},
    {u"Label", 11, DISPATCH_PROPERTYPUT, kBstr, 1, 1, &ThingPutLabel},
    {u"Label", 11, DISPATCH_PROPERTYGET, nullptr, 0, 0, &ThingGetLabel},
    {u"UseMirelCall", 12, DISPATCH_METHOD, kUnk, 1, 1, &ThingUseMirelCall},
    {u"ReportFromThreads", 13, DISPATCH_METHOD, kUnkI4I4, 3, 3, &ThingReportFromThreads},
};

inline HRESULT SinkNotify(void* o, DispatchCall& c)
{
    return Sink(o)->Notify(c.Arg(0).lVal);
}
inline HRESULT SinkGetStop(void* o, DispatchCall& c)
{
    VARIANT_BOOL stop = VARIANT_FALSE;
    const HRESULT hr = Sink(o)->get_Stop(&stop);
    // Whatever is not VARIANT_FALSE counts as true here, so a sink that sets 1 and one that sets
    // -1 give the same answer.
    if (SUCCEEDED(hr)) *c.result = Discaro::Com::MakeBool(stop != VARIANT_FALSE);
    return hr;
}
inline HRESULT SinkText(void* o, DispatchCall& c)
{
    return Sink(o)->Text(c.Arg(0).bstrVal);
}
inline constexpr Discaro::Com::DispatchMember kSinkMembers[] = {
    {u"Notify", 1, DISPATCH_METHOD, kI4, 1, 1, &SinkNotify},
    {u"get_Stop", 2, DISPATCH_METHOD, nullptr, 0, 0, &SinkGetStop},
    {u"Text", 3, DISPATCH_METHOD, kBstr, 1, 1, &SinkText},
};

} // namespace Detail

// The row count is written by hand: ids 1 to 13 make 14 rows because Label has two. It must grow
// with the array, or the last rows lie outside the table.
inline constexpr Discaro::Com::DispatchTable kThingDispatch{Detail::kThingMembers, 14};
inline constexpr Discaro::Com::DispatchTable kSinkDispatch{Detail::kSinkMembers, 3};

// The calling side of IRemoteThing. Each typed method skips name lookup and sends its fixed id,
// while GetIDsOfNames and Invoke pass on the requests of late-bound callers.
class ThingProxy final : public Discaro::Com::ProxyOf<IRemoteThing> {
public:
    using ProxyOf::ProxyOf;
    HRESULT GetTypeInfoCount(UINT* count) override { return Discaro::Com::NoTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return Discaro::Com::NoTypeInfo(info); }
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        return RemoteGetIDsOfNames(iid, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                   UINT*) override
    {
        return RemoteInvoke(id, iid, flags, params, result, exception);
    }
    HRESULT Add(LONG a, LONG b, LONG* sum) override
    {
        VARIANT args[] = {ArgI4(a), ArgI4(b)};
        Discaro::Com::Variant r;
        const HRESULT hr = Call(1, DISPATCH_METHOD, args, 2, &r);
        // The out value is written only on success, so after a failure the caller's variable keeps
        // what it had. The field read has to be the one ThingAdd fills, lVal for MakeI4.
        if (SUCCEEDED(hr)) *sum = r.Get().lVal;
        return hr;
    }
    HRESULT Echo(BSTR text, BSTR* back) override
    {
        VARIANT args[] = {ArgBstr(text)};
        // A plain VARIANT, because its string is handed on to the caller, who then has to free it.
        VARIANT r;
        const HRESULT hr = Call(2, DISPATCH_METHOD, args, 1, &r);
        *back = SUCCEEDED(hr) && r.vt == VT_BSTR ? r.bstrVal : nullptr;
        // Clears the result only when no string was handed over, such as on failure or for an
        // answer of another type. Clearing it after a hand-over would free the string the caller
        // now holds.
        if (!*back) VariantClear(&r);
        return hr;
    }
    HRESULT Notify(IUnknown* sink, LONG count) override
    {
        VARIANT args[] = {ArgUnknown(sink), ArgI4(count)};
        return Call(3, DISPATCH_METHOD, args, 2);
    }
    HRESULT NotifyFromThreads(IUnknown* sink, LONG threads, LONG each) override
    {
        VARIANT args[] = {ArgUnknown(sink), ArgI4(threads), ArgI4(each)};
        return Call(4, DISPATCH_METHOD, args, 3);
    }
    HRESULT Fail(LONG code) override
    {
        VARIANT args[] = {ArgI4(code)};
        return Call(5, DISPATCH_METHOD, args, 1);
    }
    HRESULT get_Pid(LONG* pid) override
    {
        Discaro::Com::Variant r;
        // The flag must be the one in the table's row for id 6, a property get; the getters of Pid
        // and Label differ in this from the methods.
        const HRESULT hr = Call(6, DISPATCH_PROPERTYGET, nullptr, 0, &r);
        if (SUCCEEDED(hr)) *pid = r.Get().lVal;
        return hr;
    }
    HRESULT Hang() override { return Call(7, DISPATCH_METHOD, nullptr, 0); }
    HRESULT WaitForClose(LONG* seen) override
    {
        Discaro::Com::Variant r;
        const HRESULT hr = Call(8, DISPATCH_METHOD, nullptr, 0, &r);
        if (SUCCEEDED(hr)) *seen = r.Get().lVal;
        return hr;
    }
    HRESULT PollStop(IUnknown* sink, LONG count, LONG* stops) override
    {
        VARIANT args[] = {ArgUnknown(sink), ArgI4(count)};
        Discaro::Com::Variant r;
        const HRESULT hr = Call(9, DISPATCH_METHOD, args, 2, &r);
        if (SUCCEEDED(hr)) *stops = r.Get().lVal;
        return hr;
    }
    HRESULT KeepSink(IUnknown* sink) override
    {
        VARIANT args[] = {ArgUnknown(sink)};
        return Call(10, DISPATCH_METHOD, args, 1);
    }
    HRESULT put_Label(BSTR text) override
    {
        VARIANT args[] = {ArgBstr(text)};
        // With the property-put flag id 11 reaches ThingPutLabel; with the get flag the same id
        // reaches ThingGetLabel.
        return Call(11, DISPATCH_PROPERTYPUT, args, 1);
    }
    HRESULT get_Label(BSTR* text) override
    {
        // The string is passed on or cleared by the same rule as in Echo.
        VARIANT r;
        const HRESULT hr = Call(11, DISPATCH_PROPERTYGET, nullptr, 0, &r);
        *text = SUCCEEDED(hr) && r.vt == VT_BSTR ? r.bstrVal : nullptr;
        if (!*text) VariantClear(&r);
        return hr;
    }
    HRESULT UseMirelCall(IUnknown* callback, LONG* stop) override
    {
        VARIANT args[] = {ArgUnknown(callback)};
        Discaro::Com::Variant r;
        const HRESULT hr = Call(12, DISPATCH_METHOD, args, 1, &r);
        if (SUCCEEDED(hr)) *stop = r.Get().lVal;
        return hr;
    }
    HRESULT ReportFromThreads(IUnknown* callback, LONG threads, LONG each) override
    {
        VARIANT args[] = {ArgUnknown(callback), ArgI4(threads), ArgI4(each)};
        return Call(13, DISPATCH_METHOD, args, 3);
    }
};

// The way back: the server calls the test's sink through this class, for example when
// Thing::Notify calls Notify on the sink it was given. ITestSink has no IDispatch of its own, so
// kSinkDispatch does the work on the test's side.
class SinkProxy final : public Discaro::Com::ProxyOf<ITestSink> {
public:
    using ProxyOf::ProxyOf;
    HRESULT Notify(LONG value) override
    {
        VARIANT args[] = {ArgI4(value)};
        return Call(1, DISPATCH_METHOD, args, 1);
    }
    HRESULT get_Stop(VARIANT_BOOL* stop) override
    {
        Discaro::Com::Variant r;
        // Sent as a method and not as a property get, since the row for get_Stop in kSinkMembers
        // is marked DISPATCH_METHOD.
        const HRESULT hr = Call(2, DISPATCH_METHOD, nullptr, 0, &r);
        if (SUCCEEDED(hr)) *stop = r.Get().boolVal;
        return hr;
    }
    HRESULT Text(BSTR text) override
    {
        VARIANT args[] = {ArgBstr(text)};
        return Call(3, DISPATCH_METHOD, args, 1);
    }
};

// The build server's interface, dual: declared without a table, so that the
// server performs its calls through the object's own IDispatch.
class BuildServerProxy final : public Discaro::Com::ProxyOf<Ovenry::IDVDBuild> {
public:
    using ProxyOf::ProxyOf;
    HRESULT GetTypeInfoCount(UINT* count) override { return Discaro::Com::NoTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return Discaro::Com::NoTypeInfo(info); }
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        return RemoteGetIDsOfNames(iid, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                   UINT*) override
    {
        return RemoteInvoke(id, iid, flags, params, result, exception);
    }
    HRESULT advice(IMirelCall* pCall, BSTR bzProjFolder, BSTR bzCaption) override
    {
        // The callback travels as a plain IUnknown, so the serving side has to query it for
        // IID_IMirelCall before use, as FakeAdvice does.
        VARIANT args[] = {ArgUnknown(pCall), ArgBstr(bzProjFolder), ArgBstr(bzCaption)};
        return Call(1, DISPATCH_METHOD, args, 3);
    }
    HRESULT get_Force(LONG* pVal) override
    {
        Discaro::Com::Variant value;
        const HRESULT hr = Call(2, DISPATCH_PROPERTYGET, nullptr, 0, &value);
        if (SUCCEEDED(hr)) *pVal = value.Get().lVal;
        return hr;
    }
};

// Both sides call this once.
inline void DeclareTestInterfaces()
{
    // The table serves incoming calls and the creator makes the proxy for outgoing ones. Both
    // processes declare both, because calls run from test to server and, through the sinks, back
    // again.
    Discaro::Com::DeclareRemoteInterface(IID_IRemoteThing, &kThingDispatch, &Discaro::Com::CreateProxy<ThingProxy>);
    Discaro::Com::DeclareRemoteInterface(IID_ITestSink, &kSinkDispatch, &Discaro::Com::CreateProxy<SinkProxy>);
    // Without a table, the object must handle the ids 1 and 2 that BuildServerProxy sends in its
    // own Invoke.
    Discaro::Com::DeclareRemoteInterface(Ovenry::IID_IDVDBuild, nullptr, &Discaro::Com::CreateProxy<BuildServerProxy>);
    DeclareMirelCallRemote();
}

} // namespace ComRemoteTest
