// The server module as a host meets it: classes made by ProgID, methods by
// dispatch id, events through the connection point.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "Base/testing/TempDir.h"
#include "Com/Bstr.h"
#include "Com/Com.h"
#include "Com/ConnectionPoint.h"
#include "Com/Object.h"
#include "Com/ObjectSafety.h"
#include "Glimvue/GlimvueIds.h"
#include "User/User.h"
#include "User/testing/Headless.h"

namespace {

// A host's event sink: what each Invoke brought, arguments as they lie.
class RecordingDispatch : public IDispatch {
public:
    // One event as received. Automation passes arguments last to first, so kinds and values run in
    // the reverse of the event's declared order.
    struct Call {
        DISPID id;
        LCID locale;
        WORD flags;
        std::vector<VARTYPE> kinds;
        std::vector<long> values; // VT_I4 and VT_I2
        std::u16string text;
        bool nullText = false;
    };
    std::vector<Call> calls;

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        // The event interface has to be answered too, because a connection point asks a sink for
        // it when the sink is advised.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID__IPreviewEvents) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    // Never deletes: the sinks are local variables of the test, and the count starts at 1 for that
    // owner.
    ULONG Release() override { return --m_refs; }
    HRESULT GetTypeInfoCount(UINT* count) override { return Discaro::Com::NoTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return Discaro::Com::NoTypeInfo(info); }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID locale, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        Call call{id, locale, flags, {}, {}, {}, false};
        for (UINT i = 0; i < params->cArgs; ++i) {
            const VARIANT& v = params->rgvarg[i];
            call.kinds.push_back(v.vt);
            if (v.vt == VT_I4) call.values.push_back(v.lVal);
            if (v.vt == VT_I2) call.values.push_back(v.iVal);
            if (v.vt == VT_BSTR) {
                call.nullText = v.bstrVal == nullptr;
                call.text = std::u16string(Discaro::Com::BstrView(v.bstrVal));
            }
        }
        calls.push_back(call);
        return S_OK;
    }
    ULONG m_refs = 1;
};

// Calls a method by dispatch id with the arguments in their declared order. It takes over the
// arguments and clears them whatever the outcome; the result belongs to the caller.
HRESULT Call(IDispatch* object, DISPID id, std::vector<VARIANT> args, VARIANT* result, WORD flags = DISPATCH_METHOD)
{
    // Invoke expects the last argument first. The copy is shallow and shares its strings with
    // args, so only args is cleared below; clearing both would free each string twice.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, UINT(reversed.size()), 0};
    // Initialises without freeing, so a caller that reuses a result holding a string has to clear
    // it first.
    VariantInit(result);
    const HRESULT hr = object->Invoke(id, IID_NULL, 0x400, flags, &params, result, nullptr, nullptr);
    for (VARIANT& v : args) VariantClear(&v);
    return hr;
}

// Loads and registers the module once for the suite. The registry variables are set before the
// load, so that registration writes to the temporary stores and the ProgID lookups in Make read
// from the same ones. Objects are made afresh in each test, but the stores are shared between
// tests.
class GlimvueControlServer : public Discaro::User::Testing::HeadlessTest {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TestSupport::TempDir;
        ::setenv("DISCARO_REGISTRY_USER", (s_dir->path() + "/user.sqlite").c_str(), 1);
        ::setenv("DISCARO_REGISTRY_MACHINE", (s_dir->path() + "/machine.sqlite").c_str(), 1);
        // Stays loaded after the set-up, since the tests go on to create objects from the module.
        void* module = ::dlopen(GLIMVUE_MODULE, RTLD_NOW);
        ASSERT_NE(module, nullptr) << ::dlerror();
        auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(module, "DllRegisterServer"));
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), S_OK);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    // Hands the caller one reference to release. The checks in here do not stop the test, so a
    // failure can return null and the callers assert on it.
    static IDispatch* Make(const char16_t* progId)
    {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        IDispatch* object = nullptr;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&object)),
                  S_OK);
        return object;
    }
    static TestSupport::TempDir* s_dir;
};
TestSupport::TempDir* GlimvueControlServer::s_dir = nullptr;

TEST_F(GlimvueControlServer, PreviewByProgIdFiresThroughItsConnectionPoint)
{
    // The versioned and the version-independent ProgID must both lead to a working control.
    for (const char16_t* progId : {u"GlimvueControl.Glimvue.1", u"GlimvueControl.Glimvue"}) {
        IDispatch* preview = Make(progId);
        ASSERT_NE(preview, nullptr);
        IConnectionPointContainer* container = nullptr;
        ASSERT_EQ(preview->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
        IConnectionPoint* point = nullptr;
        ASSERT_EQ(container->FindConnectionPoint(DIID__IPreviewEvents, &point), S_OK);
        // Connected by address and living on the stack, both sinks have to be disconnected before
        // this round of the loop ends.
        RecordingDispatch first, second;
        DWORD c1 = 0, c2 = 0;
        ASSERT_EQ(point->Advise(&first, &c1), S_OK);
        ASSERT_EQ(point->Advise(&second, &c2), S_OK);

        IPreviewHost* host = nullptr;
        ASSERT_EQ(preview->QueryInterface(IID_IPreviewHost, reinterpret_cast<void**>(&host)), S_OK);
        HWND parent = CreateWindowExW(0, u"Static", u"host", WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(host->SetParentWindow(parent, 0, 0, 320, 240), S_OK);
        // Making the window fires event 6 before any method is called, so the later counts start
        // from one call, not from zero.
        ASSERT_EQ(first.calls.size(), 1u) << "the recent folder arrives when the window is made";
        EXPECT_EQ(first.calls[0].id, 6);

        VARIANT result;
        ASSERT_EQ(Call(preview, 18, {}, &result, DISPATCH_PROPERTYGET), S_OK);
        EXPECT_EQ(result.lVal, 0);
        VARIANT nullPath{};
        nullPath.vt = VT_BSTR;
        nullPath.bstrVal = nullptr;
        // The missing path is reported twice over: S_FALSE with 0 as the result for the caller,
        // and event 12 with the message for the sinks.
        ASSERT_EQ(Call(preview, 1, {nullPath}, &result), S_FALSE);
        EXPECT_EQ(result.lVal, 0);
        ASSERT_EQ(first.calls.size(), 2u);
        const RecordingDispatch::Call& error = first.calls[1];
        EXPECT_EQ(error.id, 12);
        EXPECT_EQ(error.locale, 0x400u);
        EXPECT_EQ(error.flags, DISPATCH_METHOD);
        EXPECT_EQ(error.text, u"No preview folder was given.");
        // The second sink has also had two calls, event 6 and event 12, so one sink does not use
        // up an event meant for both.
        EXPECT_EQ(second.calls.size(), 2u) << "every sink, in connection order";

        // CancelFullScreen fires with no values; then SetVolume without a graph.
        ASSERT_EQ(Call(preview, 48, {}, &result), S_OK);
        EXPECT_EQ(first.calls.back().id, 17);
        ASSERT_EQ(Call(preview, 6, {Discaro::Com::MakeI4(100)}, &result), S_FALSE);
        // Scan speeds are reals: a fraction is taken, by value or as text, and
        // a whole number still converts; without a graph the scan is refused.
        for (DISPID scan : {13, 14}) {
            EXPECT_EQ(Call(preview, scan, {Discaro::Com::MakeR8(1.5)}, &result), S_FALSE) << scan;
            EXPECT_EQ(Call(preview, scan, {Discaro::Com::MakeBstr(u"0.5")}, &result), S_FALSE) << scan;
            EXPECT_EQ(Call(preview, scan, {Discaro::Com::MakeI4(2)}, &result), S_FALSE) << scan;
            // Text that is no number fails while the argument is converted, which gives a type
            // mismatch; the S_FALSE above comes from a scan that was reached with a usable speed.
            EXPECT_EQ(Call(preview, scan, {Discaro::Com::MakeBstr(u"fast")}, &result), DISP_E_TYPEMISMATCH) << scan;
        }

        EXPECT_EQ(point->Unadvise(c1), S_OK);
        // A cookie is good for one disconnection; using it again finds no connection.
        EXPECT_EQ(point->Unadvise(c1), CONNECT_E_NOCONNECTION);
        IObjectSafety* safety = nullptr;
        ASSERT_EQ(preview->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety)), S_OK);
        // The control refuses to declare itself safe for untrusted callers, and a host that asks
        // for this option gets an error.
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                                    INTERFACESAFE_FOR_UNTRUSTED_CALLER),
                  E_FAIL);
        safety->Release();
        // The last sink is disconnected before the control is released and before the sink itself
        // goes out of scope.
        ASSERT_EQ(point->Unadvise(c2), S_OK);
        point->Release();
        container->Release();
        host->Release();
        preview->Release();
        // The parent goes last, after the control hosted in it has been released.
        DestroyWindow(parent);
    }
}

TEST_F(GlimvueControlServer, RecentListByProgIdOverDispatch)
{
    IDispatch* recent = Make(u"MIRELPLAYER.PreviewRecent.1");
    ASSERT_NE(recent, nullptr);
    VARIANT result;
    // Id 1 stores a folder, id 2 gives the most recent one back and id 4 is the length of the
    // list.
    ASSERT_EQ(Call(recent, 1, {Discaro::Com::MakeBstr(u"/media/disc")}, &result), S_OK);
    ASSERT_EQ(Call(recent, 2, {}, &result), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(Discaro::Com::BstrView(result.bstrVal), u"/media/disc");
    // The returned string is the caller's, and the next Call would overwrite the pointer without
    // freeing it.
    VariantClear(&result);
    ASSERT_EQ(Call(recent, 4, {}, &result, DISPATCH_PROPERTYGET), S_OK);
    // The suite shares one user store, so the count of 1 relies on the other test leaving no
    // folder in the list.
    EXPECT_EQ(result.lVal, 1);
    recent->Release();
}

} // namespace
