// The component server as the build calls it: registered into the test's
// hives, made by either ProgID, doit through the interface and by name, the
// stop event passed as its id, and runs on several threads at once, each
// with its own run context.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <thread>

#include "ComposeFixture.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "Events/EventIds.h"
#include "Vobsmith/IVobsmithCtl.h"

using Discaro::Com::Ptr;
using namespace VobsmithTest;

namespace {

// Registration happens once for the whole suite, and the tests then share the registered module.
// Each test makes its own component object and working folders, so none depends on what another
// has left.
class VobsmithComServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The folder is made before the two variables that name files in it, and both are set
        // before the module is loaded, so that registration writes to these files and not to the
        // user's own.
        dir_ = new TestSupport::TempDir();
        ::setenv("DISCARO_REGISTRY_USER", (*dir_ / "user.sqlite").c_str(), 1);
        ::setenv("DISCARO_REGISTRY_MACHINE", (*dir_ / "machine.sqlite").c_str(), 1);
        // RTLD_NOW resolves the functions at once, so a missing symbol fails here with the text of
        // dlerror and not in the middle of a later call.
        void* module = ::dlopen(DISCARO_VOBSMITH_MODULE, RTLD_NOW);
        ASSERT_NE(nullptr, module) << ::dlerror();
        auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(module, "DllRegisterServer"));
        ASSERT_NE(nullptr, reg);
        ASSERT_EQ(S_OK, reg());
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    // The checks are expectations because gtest's ASSERT macros need a function that returns void.
    // After a failure the pointer may be empty, so callers test it before use.
    static Ptr<IVobsmithCtl> Make(const char16_t* progId)
    {
        CLSID clsid{};
        EXPECT_EQ(S_OK, CLSIDFromProgID(progId, &clsid));
        EXPECT_EQ(CLSID_VobsmithCtl, clsid);
        Ptr<IVobsmithCtl> ctl;
        EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVobsmithCtl, ctl.OutVoid()));
        return ctl;
    }

    static TestSupport::TempDir* dir_;
};

TestSupport::TempDir* VobsmithComServer::dir_ = nullptr;

TEST_F(VobsmithComServer, DoitThroughTheInterface)
{
    for (const char16_t* progId : {u"Vobsmith.VobsmithCtl.1", u"Vobsmith.VobsmithCtl"}) {
        TestSupport::TempDir work;
        WorkingFolder folder(work.path());
        // WorkingFolder writes the inputs only; the folder its Options() names for the VOB is made
        // by the test.
        std::filesystem::create_directories(work / "out");
        Ptr<IVobsmithCtl> ctl = Make(progId);
        ASSERT_TRUE(ctl);
        RecordingCall call;
        Discaro::Com::Bstr options(Discaro::Text::Utf8ToUtf16(folder.Options()));
        EXPECT_EQ(S_OK, ctl->doit(&call, 0, options.Get()));
        // The option string comes back with its commas made blanks.
        EXPECT_EQ(std::u16string::npos, options.View().find(u','));
        // One sector of 2048 bytes for each of the eight packs, 16384 in all.
        EXPECT_EQ(8u * 2048, std::filesystem::file_size(work / "out/VTS_01_1.VOB"));
        EXPECT_EQ("<Bitgen>Bitgen finished " + work.path() + "</Bitgen>", call.Texts("Print").back());
    }
}

TEST_F(VobsmithComServer, DoitByNameWithAStopEvent)
{
    Ptr<IVobsmithCtl> ctl = Make(u"Vobsmith.VobsmithCtl");
    ASSERT_TRUE(ctl);
    LPOLESTR names[1] = {const_cast<LPOLESTR>(u"doit")};
    DISPID id = 0;
    ASSERT_EQ(S_OK, ctl->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
    EXPECT_EQ(1, id);

    TestSupport::TempDir work;
    WorkingFolder folder(work.path());
    std::filesystem::create_directories(work / "out");
    // Manual reset and signalled from the start: the stop is already asked for when the run
    // begins, and waiting on the event does not clear it.
    HANDLE stop = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    RecordingCall call;
    VARIANT args[3];
    // Invoke takes its arguments last first, so args[0] is the option string and args[2] the
    // callback, the reverse of the call to doit.
    args[0] = Discaro::Com::MakeBstr(Discaro::Text::Utf8ToUtf16(folder.Options()));
    args[1] = Discaro::Com::MakeI4(EventToId(stop));
    args[2] = Discaro::Com::MakeUnknown(&call);
    DISPPARAMS params{args, nullptr, 3, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    const HRESULT hr = ctl->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &exception, nullptr);
    // A failing run may come back as an exception, with its code in scode, or as the plain result
    // value; either way the code must be the same.
    const HRESULT run = hr == DISP_E_EXCEPTION ? exception.scode : result.lVal;
    EXPECT_EQ(static_cast<HRESULT>(0xC0A00001), run);
    // One pack is written before the stop ends the run: 2048 bytes in place of 16384.
    EXPECT_EQ(2048u, std::filesystem::file_size(work / "out/VTS_01_1.VOB"));
    EXPECT_TRUE(call.stopSet);
    // The caller owns these strings. The structure was zeroed above and SysFreeString accepts
    // null, so this also holds when no exception came back.
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrHelpFile);
    for (VARIANT& v : args) VariantClear(&v);
    VariantClear(&result);
    ReleaseEventId(EventToId(stop));
    CloseHandle(stop);
}

TEST_F(VobsmithComServer, DomainsComposedOnSeveralThreadsAtOnce)
{
    Ptr<IVobsmithCtl> ctl = Make(u"Vobsmith.VobsmithCtl");
    ASSERT_TRUE(ctl);
    constexpr int N = 4;
    std::vector<std::unique_ptr<TestSupport::TempDir>> dirs;
    std::vector<std::unique_ptr<WorkingFolder>> folders;
    for (int i = 0; i < N; ++i) {
        dirs.push_back(std::make_unique<TestSupport::TempDir>());
        folders.push_back(std::make_unique<WorkingFolder>(dirs.back()->path()));
        std::filesystem::create_directories(*dirs.back() / "out");
    }
    // Each thread writes only the element of its own index, so no lock is needed, and the array is
    // read after the joins.
    HRESULT results[N];
    std::vector<std::thread> threads;
    // The index is captured by value, since the loop changes it while the threads run; the
    // component object is shared by reference.
    for (int i = 0; i < N; ++i)
        threads.emplace_back([&, i] {
            RecordingCall call;
            Discaro::Com::Bstr options(Discaro::Text::Utf8ToUtf16(folders[i]->Options()));
            results[i] = ctl->doit(&call, 0, options.Get());
        });
    for (std::thread& t : threads) t.join();
    // The folders differ in their path alone, so the VOBs must be equal byte for byte; a
    // difference would mean that one run had disturbed another.
    const std::string first = TestSupport::ReadFile(*dirs[0] / "out/VTS_01_1.VOB");
    EXPECT_EQ(8u * 2048, first.size());
    for (int i = 0; i < N; ++i) {
        EXPECT_EQ(S_OK, results[i]) << i;
        EXPECT_EQ(first, TestSupport::ReadFile(*dirs[i] / "out/VTS_01_1.VOB")) << i;
    }
}

} // namespace
