// The component server as the build calls it: registered into the test's
// hives, made by either ProgID, its methods called through the interface and
// by name, the stage result as the method result, the error information,
// and the object that receives the messages.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <string>

#include "Base/testing/TempDir.h"
#include "Com/Com.h"
#include "Com/ErrorInfo.h"
#include "Com/Object.h"
#include "MirelStager/RecordingMirelCall.h"
#include "Velmora/IVobCore.h"

using Discaro::Com::Ptr;

namespace {

constexpr HRESULT REPORTED = static_cast<HRESULT>(0x8004FFE0);

class VelmoraComServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TestSupport::TempDir();
        ::setenv("DISCARO_REGISTRY_USER", (*dir_ / "user.sqlite").c_str(), 1);
        ::setenv("DISCARO_REGISTRY_MACHINE", (*dir_ / "machine.sqlite").c_str(), 1);
        module_ = ::dlopen(DISCARO_VELMORA_MODULE, RTLD_NOW);
        ASSERT_NE(nullptr, module_) << ::dlerror();
        auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(module_, "DllRegisterServer"));
        ASSERT_NE(nullptr, reg);
        ASSERT_EQ(S_OK, reg());
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    static Ptr<IVobCore> Make(const char16_t* progId)
    {
        CLSID clsid{};
        EXPECT_EQ(S_OK, CLSIDFromProgID(progId, &clsid));
        Ptr<IVobCore> core;
        EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVobCore, core.OutVoid()));
        return core;
    }

    static TestSupport::TempDir* dir_;
    static void* module_;
};

TestSupport::TempDir* VelmoraComServer::dir_ = nullptr;
void* VelmoraComServer::module_ = nullptr;

TEST_F(VelmoraComServer, MadeByEitherProgIdAndCalledThroughTheInterface)
{
    for (const char16_t* progId : {u"Velmora.Velmora.1", u"Velmora.Velmora"}) {
        // The object holds the callback until it goes: the callback lives longer.
        RecordingMirelCall call;
        Ptr<IVobCore> core = Make(progId);
        ASSERT_TRUE(core);
        TestSupport::TempDir work;
        const std::u16string path(work.path().begin(), work.path().end());
        Discaro::Com::Bstr b(path);
        // No contents.info: the stage reports and the method fails.
        EXPECT_EQ(REPORTED, core->defCell(&call, 0, b.Get()));
        ASSERT_EQ(3u, call.prints.size());
        EXPECT_EQ("<DefCell>Start...</DefCell>", call.prints[0]);
        EXPECT_EQ("<DefCell>Cell configuration...\n</DefCell>", call.prints[1]);
        EXPECT_NE(std::string::npos, call.prints[2].find("<DefCell>Error: Failed to open ")) << call.prints[2];
        EXPECT_EQ("def_cell             1.12\n", TestSupport::ReadFile(work / "mux.history"));
        EXPECT_NE(std::string::npos, TestSupport::ReadFile(work / "mux_error.log").find("Module:def_cell Error: "));

        Ptr<ISupportErrorInfo> support;
        ASSERT_EQ(S_OK, core->QueryInterface(IID_ISupportErrorInfo, support.OutVoid()));
        EXPECT_EQ(S_OK, support->InterfaceSupportsErrorInfo(IID_IVobCore));
        EXPECT_EQ(S_FALSE, support->InterfaceSupportsErrorInfo(IID_IDispatch));
        IErrorInfo* info = nullptr;
        ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
        GUID guid{};
        info->GetGUID(&guid);
        EXPECT_EQ(CLSID_VobCore, guid);
        info->Release();
    }
}

TEST_F(VelmoraComServer, MethodsByNameWithTheirDispatchIds)
{
    RecordingMirelCall call;
    Ptr<IVobCore> core = Make(u"Velmora.Velmora");
    ASSERT_TRUE(core);
    struct Case {
        const char16_t* name;
        DISPID id;
    };
    const Case cases[] = {{u"defCell", 1},   {u"sch", 2},       {u"PreProc", 4}, {u"RevPi", 8},
                          {u"CellInfo", 13}, {u"SetVOBUs", 14}, {u"max_br", 16}, {u"LeadVOB", 17}};
    for (const Case& c : cases) {
        LPOLESTR names[1] = {const_cast<LPOLESTR>(c.name)};
        DISPID id = 0;
        EXPECT_EQ(S_OK, core->GetIDsOfNames(IID_NULL, names, 1, 0, &id)) << static_cast<int>(c.id);
        EXPECT_EQ(c.id, id);
    }

    TestSupport::TempDir work;
    // Arguments last-first: the working path, lStop, the callback.
    VARIANT args[3];
    args[0] = Discaro::Com::MakeBstr(std::u16string(work.path().begin(), work.path().end()) + u",-v");
    args[1] = Discaro::Com::MakeI4(1);
    args[2] = Discaro::Com::MakeUnknown(&call);
    DISPPARAMS params{args, nullptr, 3, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    EXPECT_EQ(DISP_E_EXCEPTION, core->Invoke(6, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &exception, nullptr));
    EXPECT_EQ(REPORTED, exception.scode);
    ASSERT_FALSE(call.prints.empty());
    EXPECT_EQ("<SetFlags>Start...</SetFlags>", call.prints.front());
    EXPECT_EQ("<SetFlags>Set Flags...\n</SetFlags>", call.prints[1]);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrHelpFile);
    for (VARIANT& v : args) VariantClear(&v);
    VariantClear(&result);

    // No callback at all (an empty argument): the stage still runs.
    TestSupport::WriteFile(work / "packinfo.list.RR", "1\n");
    args[0] = Discaro::Com::MakeBstr(std::u16string(work.path().begin(), work.path().end()));
    args[1] = Discaro::Com::MakeI4(0);
    VariantInit(&args[2]);
    exception = EXCEPINFO{};
    core->Invoke(8, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &exception, nullptr);
    EXPECT_EQ(REPORTED, exception.scode); // no contents.info, but it ran
    EXPECT_NE(std::string::npos, TestSupport::ReadFile(work / "mux.history").find("rev_pi"));
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrHelpFile);
    for (VARIANT& v : args) VariantClear(&v);
    VariantClear(&result);
}

TEST_F(VelmoraComServer, MessagesGoToTheObjectMadeLast)
{
    RecordingMirelCall a;
    RecordingMirelCall b;
    Ptr<IVobCore> first = Make(u"Velmora.Velmora");
    Ptr<IVobCore> second = Make(u"Velmora.Velmora");
    TestSupport::TempDir work;
    const std::u16string path(work.path().begin(), work.path().end());
    Discaro::Com::Bstr p(path);
    b.stopFlag = VARIANT_FALSE;
    second->RevAUI(&b, 0, p.Get());
    // The stage text of a call on the first object reaches the second
    // object's callback; only the start text is the first object's own.
    first->RevPi(&a, 0, p.Get());
    ASSERT_EQ(1u, a.prints.size());
    EXPECT_EQ("<RevPi>Start...</RevPi>", a.prints[0]);
    bool reached = false;
    for (const std::string& text : b.prints) reached = reached || text == "<RevAUI>Reversing pack.info...\n</RevAUI>";
    EXPECT_TRUE(reached);
    // The callback is held until the next method or the end of the object.
    EXPECT_EQ(2u, a.References());
    first.Reset();
    EXPECT_EQ(1u, a.References());
}

} // namespace
