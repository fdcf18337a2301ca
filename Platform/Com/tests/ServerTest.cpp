/*
 * Takes a built test server module through registration, lookup, creation, calls by name and
 * unregistration, and checks which modules are turned away. RunRegSvr or a direct WriteText fills
 * a hive, the Com functions read the class's InprocServer32 path from there, and the tests judge
 * the returned HRESULT, the hive's keys and the number of loaded modules. So a hive must be filled
 * before a class is created. Because modules stay in the process, that number is compared with one
 * taken just before, not with a constant.
 */
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "Base/WinError.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "Com/Registration.h"
#include "ComTestSupport.h"
#include "TestObjects.h"
#include "server/TestServer.h"

using namespace ComTest;
using Discaro::Com::BstrView;
using Discaro::Com::GuidToString;
using Discaro::Com::MakeBstr;
using Discaro::Com::Ptr;

namespace {

// Resolves links and dots, because registration stores the resolved path and the expected value
// must match it. A path that cannot be resolved gives an empty string, which then shows up as a
// failed comparison.
std::string RealPath(const char* path)
{
    char resolved[PATH_MAX];
    return realpath(path, resolved) ? resolved : "";
}

const std::u16string SERVER_KEY = ClassKey(GuidToString(CLSID_TestServer));

class Server : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so each one gets its own TestHives; its dir
    // also holds the scratch modules the tests write.
    TestHives hives;
};

} // namespace

TEST_F(Server, RegistersIntoTheChosenHiveWithEveryKey)
{
    ASSERT_EQ(RunRegSvr({"--user", DISCARO_TEST_SERVER}), 0);
    const auto user = hives.User();
    EXPECT_FALSE(hives.Machine().KeyExists(SERVER_KEY));
    const std::u16string path = Discaro::Text::Utf8ToUtf16(RealPath(DISCARO_TEST_SERVER));
    // An empty name means the key's default value. InprocServer32 appears twice, once for the path
    // and once for its named ThreadingModel value.
    struct Expected {
        std::u16string key;
        std::u16string name;
        std::u16string value;
    } values[] = {
        {SERVER_KEY, u"", u"Discaro component test server"},
        {SERVER_KEY + u"\\ProgID", u"", TEST_PROGID},
        {SERVER_KEY + u"\\VersionIndependentProgID", u"", TEST_VI_PROGID},
        {SERVER_KEY + u"\\InprocServer32", u"", path},
        {SERVER_KEY + u"\\InprocServer32", u"ThreadingModel", u"Both"},
        {SERVER_KEY + u"\\TypeLib", u"", GuidToString(LIBID_TestServer)},
        {u"Software\\Classes\\Discaro.ComTest.1\\CLSID", u"", GuidToString(CLSID_TestServer)},
        {u"Software\\Classes\\Discaro.ComTest\\CLSID", u"", GuidToString(CLSID_TestServer)},
        {u"Software\\Classes\\Discaro.ComTest\\CurVer", u"", TEST_PROGID},
    };
    for (const Expected& e : values) {
        const auto text = ReadText(user, e.key, e.name);
        ASSERT_TRUE(text) << Discaro::Text::Utf16ToUtf8(e.key, '?');
        EXPECT_EQ(*text, e.value) << Discaro::Text::Utf16ToUtf8(e.key, '?');
    }
    EXPECT_TRUE(user.KeyExists(SERVER_KEY + u"\\Programmable"));
    EXPECT_TRUE(user.KeyExists(SERVER_KEY + u"\\Implemented Categories\\" + GuidToString(CATID_TestPlugins)));

    // Without --user the machine hive is written.
    ASSERT_EQ(RunRegSvr({DISCARO_TEST_SERVER}), 0);
    EXPECT_TRUE(hives.Machine().KeyExists(SERVER_KEY + u"\\InprocServer32"));
}

TEST_F(Server, MadeByClassIdAndBothProgIdsListedAndCalledByName)
{
    ASSERT_EQ(RunRegSvr({"--machine", DISCARO_TEST_SERVER}), 0);

    // The lower-case spelling shows that ProgIDs are found without regard to case.
    for (const char16_t* progId : {TEST_PROGID, TEST_VI_PROGID, u"discaro.comtest"}) {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_TestServer);
        Ptr<ITestServer> made;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_ITestServer, made.OutVoid()), S_OK);
        EXPECT_TRUE(made);
    }
    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_TestServer, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), TEST_PROGID);
    // ProgIDFromCLSID hands the string over to the caller, who frees it with the COM allocator.
    CoTaskMemFree(progId);

    EXPECT_EQ(Discaro::Com::ClassesInCategory(CATID_TestPlugins), std::vector<CLSID>{CLSID_TestServer});
    EXPECT_TRUE(Discaro::Com::ClassesInCategory(LIBID_TestServer).empty());

    Ptr<IDispatch> dispatch;
    ASSERT_EQ(CoCreateInstance(CLSID_TestServer, nullptr, 0x17, IID_IDispatch, dispatch.OutVoid()), S_OK);
    std::u16string name = u"describe";
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0x400, &id), S_OK);

    // The arguments sit in reverse, so "s", "3", "abc" is a call with abc first, 3 second and s
    // third, answered by abc:3/s. The text 3 is turned into a number on the way, while three
    // cannot be, and the call fails with that argument's index in rgvarg, 1, as argErr.
    struct Case {
        const char* what;
        std::vector<VARIANT> rgvarg; // last argument first
        HRESULT hr;
        const char16_t* result;
        UINT argErr;
    } cases[] = {
        {"reversed and coerced", {MakeBstr(u"s"), MakeBstr(u"3"), MakeBstr(u"abc")}, S_OK, u"abc:3/s", 99},
        {"optional left off", {Discaro::Com::MakeI4(3), MakeBstr(u"abc")}, S_OK, u"abc:3", 99},
        {"optional passed as missing",
         {Discaro::Com::MakeMissing(), Discaro::Com::MakeI4(3), MakeBstr(u"abc")},
         S_OK,
         u"abc:3",
         99},
        {"wrong kind", {MakeBstr(u"s"), MakeBstr(u"three"), MakeBstr(u"abc")}, DISP_E_TYPEMISMATCH, nullptr, 1},
    };
    for (Case& c : cases) {
        DISPPARAMS params{c.rgvarg.data(), nullptr, static_cast<UINT>(c.rgvarg.size()), 0};
        Discaro::Com::Variant result;
        // 99 is no index a case here could give, so finding it afterwards proves that Invoke left
        // argErr alone.
        UINT argErr = 99;
        EXPECT_EQ(dispatch->Invoke(id, IID_NULL, 0x800, DISPATCH_METHOD, &params, &result, nullptr, &argErr), c.hr)
            << c.what;
        EXPECT_EQ(argErr, c.argErr) << c.what;
        if (c.result) {
            EXPECT_EQ(result.Get().vt, VT_BSTR) << c.what;
            EXPECT_EQ(BstrView(result.Get().bstrVal), c.result) << c.what;
        }
        // The test made these BSTRs and still owns them after Invoke, which only borrows its
        // arguments.
        for (VARIANT& v : c.rgvarg) VariantClear(&v);
    }

    // The interface's type information is the same on both sides of dlopen.
    IUnknown* unknown = dispatch.Get();
    // dynamic_cast compares type information, which the module and this program each carry; if the
    // two did not count as one type, the cast would give null although the object has the
    // interface. It takes no reference, so the result is valid only while dispatch holds the
    // object.
    auto* server = dynamic_cast<ITestServer*>(unknown);
    ASSERT_NE(server, nullptr);
    EXPECT_GE(server->LiveObjects(), 1);
}

TEST_F(Server, AggregatedCreationOnlyForIUnknown)
{
    ASSERT_EQ(RunRegSvr({DISCARO_TEST_SERVER}), 0);
    Ptr<IDispatch> outer;
    ASSERT_EQ(CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, outer.OutVoid()), S_OK);
    Ptr<IUnknown> inner;
    // Under an outer object only the inner's own IUnknown may be asked for, since its other
    // interfaces hand their reference counting to the outer. Here another test server object plays
    // the outer.
    EXPECT_EQ(CoCreateInstance(CLSID_TestServer, outer.Get(), CLSCTX_INPROC_SERVER, IID_IUnknown, inner.OutVoid()),
              S_OK);
    Ptr<ITestServer> refused;
    EXPECT_EQ(CoCreateInstance(CLSID_TestServer, outer.Get(), CLSCTX_INPROC_SERVER, IID_ITestServer, refused.OutVoid()),
              CLASS_E_NOAGGREGATION);
    EXPECT_FALSE(refused);
}

TEST_F(Server, UnregistrationLeavesTheClsidRootAndOtherClasses)
{
    ASSERT_EQ(RunRegSvr({"--user", DISCARO_TEST_SERVER}), 0);
    const auto user = hives.User();
    const std::u16string other = ClassKey(u"{00000000-0000-0000-0000-000000000001}");
    ASSERT_TRUE(WriteText(user, other, u"", u"another class"));
    // A ProgID of the same spelling that names another class survives.
    ASSERT_TRUE(WriteText(user, u"Software\\Classes\\Discaro.ComTest.1\\CLSID", u"",
                          u"{00000000-0000-0000-0000-000000000001}"));

    ASSERT_EQ(RunRegSvr({"-u", "--user", DISCARO_TEST_SERVER}), 0);
    EXPECT_TRUE(user.KeyExists(u"Software\\Classes\\CLSID"));
    EXPECT_TRUE(user.KeyExists(other));
    EXPECT_FALSE(user.KeyExists(SERVER_KEY));
    // The version-independent ProgID still named this class and goes, while the versioned one was
    // pointed elsewhere above and stays: what counts is the CLSID value under the ProgID, not its
    // spelling.
    EXPECT_FALSE(user.KeyExists(u"Software\\Classes\\Discaro.ComTest"));
    EXPECT_TRUE(user.KeyExists(u"Software\\Classes\\Discaro.ComTest.1"));
    Ptr<IUnknown> gone;
    EXPECT_EQ(CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_ALL, IID_IUnknown, gone.OutVoid()),
              REGDB_E_CLASSNOTREG);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(TEST_VI_PROGID, &clsid), CO_E_CLASSSTRING);
    // Unregistering what is not there is no failure.
    EXPECT_EQ(RunRegSvr({"-u", "--user", DISCARO_TEST_SERVER}), 0);
}

TEST_F(Server, BadRegistrationsFailWithCodesAndLoadNothing)
{
    const std::string garbage = TestSupport::WriteFile(hives.dir / "garbage.so", std::string(4096, '\x7f') + "ELF?");
    // A usable server in the current folder must not be found by a relative name.
    const std::string here = hives.dir / "here";
    std::filesystem::create_directory(here);
    std::filesystem::copy_file(DISCARO_TEST_SERVER, here + "/srv.so");
    const std::string oldCwd = std::filesystem::current_path();
    // Only with this folder current does a bare srv.so name a real module, so the refusal cannot
    // come from a missing file. The current folder belongs to the whole process and is put back
    // after the loop.
    ASSERT_EQ(chdir(here.c_str()), 0);

    // The codes tell the causes apart: CO_E_DLLNOTFOUND for a path that is empty, relative or a
    // folder, wrapped Win32 errors for a file that is missing or no module, CO_E_ERRORINDLL for a
    // module without the entry point.
    struct Case {
        const char* what;
        std::string path;
        HRESULT hr;
    } cases[] = {
        {"empty", "", CO_E_DLLNOTFOUND},
        {"relative", "srv.so", CO_E_DLLNOTFOUND},
        {"folder", hives.dir.path(), CO_E_DLLNOTFOUND},
        {"dangling", hives.dir / "gone.so", HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
        {"garbage", garbage, HRESULT_FROM_WIN32(ERROR_BAD_FORMAT)},
        {"no entry point", DISCARO_TEST_NO_ENTRY, CO_E_ERRORINDLL},
    };
    const auto user = hives.User();
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteText(user, SERVER_KEY + u"\\InprocServer32", u"", Discaro::Text::Utf8ToUtf16(c.path)));
        const std::size_t loaded = Discaro::Com::Testing::LoadedModuleCount();
        // Loading alone meets the same refusals; a module without the entry
        // point loads, as nothing is asked of it.
        EXPECT_EQ(Discaro::Com::LoadClassModule(CLSID_TestServer), c.hr == CO_E_ERRORINDLL ? S_OK : c.hr) << c.what;
        Ptr<IUnknown> object;
        EXPECT_EQ(CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.OutVoid()),
                  c.hr)
            << c.what;
        EXPECT_FALSE(object) << c.what;
        if (c.hr != CO_E_ERRORINDLL) {
            EXPECT_EQ(Discaro::Com::Testing::LoadedModuleCount(), loaded) << c.what;
        }
    }
    ASSERT_EQ(chdir(oldCwd.c_str()), 0);

    // A module that serves other classes only.
    const CLSID stranger = Discaro::Com::MakeGuid("7A3E0C51-4D2B-4F8A-9C16-3B5E8D2A7FFF");
    ASSERT_TRUE(WriteText(user, ClassKey(GuidToString(stranger)) + u"\\InprocServer32", u"",
                          Discaro::Text::Utf8ToUtf16(RealPath(DISCARO_TEST_SERVER))));
    Ptr<IUnknown> object;
    // The path is good and the module loads; the refusal concerns the class alone and differs from
    // REGDB_E_CLASSNOTREG, which means that no hive names the class.
    EXPECT_EQ(CoCreateInstance(stranger, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.OutVoid()),
              CLASS_E_CLASSNOTAVAILABLE);

    // The user hive is asked first, even when the machine hive would serve.
    ASSERT_EQ(RunRegSvr({"--machine", DISCARO_TEST_SERVER}), 0);
    ASSERT_TRUE(
        WriteText(user, SERVER_KEY + u"\\InprocServer32", u"", Discaro::Text::Utf8ToUtf16(hives.dir / "gone.so")));
    // There is no falling back: a broken user entry is reported as it is. Once its key is deleted
    // below, the same call reaches the machine entry and succeeds.
    EXPECT_EQ(CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.OutVoid()),
              HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    ASSERT_TRUE(user.DeleteTree(SERVER_KEY));
    EXPECT_EQ(Discaro::Com::LoadClassModule(CLSID_TestServer), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.OutVoid()), S_OK);
    EXPECT_EQ(Discaro::Com::LoadClassModule(Discaro::Com::MakeGuid("7A3E0C51-4D2B-4F8A-9C16-3B5E8D2A7FFE")),
              REGDB_E_CLASSNOTREG);
}

TEST_F(Server, ModulesOthersCouldReplaceAreNeitherLoadedNorRegistered)
{
    namespace fs = std::filesystem;
    const bool root = ::geteuid() == 0;
    constexpr uid_t other = 65534; // nobody
    // Each case gets a folder of its own: a module once loaded stays loaded.
    int n = 0;
    auto folder = [&](mode_t mode, uid_t owner) {
        const std::string dir = hives.dir / ("m" + std::to_string(n++));
        fs::create_directory(dir);
        // The mode a new folder gets passes through the umask, so the exact bits, write for group
        // and others among them, are set afterwards.
        EXPECT_EQ(::chmod(dir.c_str(), mode), 0);
        if (owner != ::geteuid()) {
            EXPECT_EQ(::chown(dir.c_str(), owner, owner), 0);
        }
        return dir;
    };
    auto module = [&](const std::string& dir, mode_t mode, uid_t owner) {
        const std::string path = dir + "/srv.so";
        fs::copy_file(DISCARO_TEST_SERVER, path);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        if (owner != ::geteuid()) {
            EXPECT_EQ(::lchown(path.c_str(), owner, owner), 0);
        }
        return path;
    };
    const uid_t me = ::geteuid();
    struct Case {
        const char* what;
        std::string path;
        bool loads;
    };
    // In an ordinary folder that others may write, they can rename a file over the module,
    // whatever the module's own mode. The sticky bit limits that to root and the owner of the file
    // or folder, which is why 01777 is accepted where 0777 is refused.
    std::vector<Case> cases = {
        {"own module, own folder", module(folder(0755, me), 0755, me), true},
        {"module its group may write", module(folder(0755, me), 0775, me), false},
        {"folder others may write", module(folder(0777, me), 0755, me), false},
        {"sticky folder, own module", module(folder(01777, me), 0755, me), true},
    };
    {
        // The target would load if it were named directly; the link is what others could swap for
        // one to their own module. So the link's folder counts as well as the target's.
        const std::string target = module(folder(0755, me), 0755, me);
        const std::string link = folder(0777, me) + "/link.so";
        fs::create_symlink(target, link);
        cases.push_back({"link in a folder others may write", link, false});
    }
    if (root) {
        cases.push_back({"another user's module", module(folder(0755, me), 0755, other), false});
        cases.push_back({"another user's folder", module(folder(0755, other), 0755, me), false});
        cases.push_back({"sticky folder, another user's module", module(folder(01777, me), 0755, other), false});
    }
    const auto user = hives.User();
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteText(user, SERVER_KEY + u"\\InprocServer32", u"", Discaro::Text::Utf8ToUtf16(c.path)));
        const std::size_t loaded = Discaro::Com::Testing::LoadedModuleCount();
        Ptr<IUnknown> object;
        EXPECT_EQ(CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.OutVoid()),
                  c.loads ? S_OK : E_ACCESSDENIED)
            << c.what;
        if (!c.loads) {
            EXPECT_EQ(Discaro::Com::Testing::LoadedModuleCount(), loaded) << c.what;
        }
        // Registering follows the same rule as loading: status 1 for each path that creation
        // refused.
        EXPECT_EQ(RunRegSvr({"--user", c.path}), c.loads ? 0 : 1) << c.what;
    }
    // The cases above have run by now, without the three that need root; only the rest is skipped.
    if (!root) GTEST_SKIP() << "the other-user cases need root to hand files to another user";

    // Root registered a module from a folder everybody may write; another
    // user, in a process of its own, puts their file in its place.
    const std::string shared = folder(0777, me);
    const std::string registered = module(shared, 0755, me);
    // rename needs write access to both folders, the one it takes from and the one it puts into,
    // so this file lies in a writable folder as well.
    const std::string theirs = module(folder(0777, me), 0755, other);
    ASSERT_EQ(::chmod(hives.dir.path().c_str(), 0755), 0); // the other user must reach both folders
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user id is given up, the process may no longer change its
        // group.
        const bool dropped = ::setgid(other) == 0 && ::setuid(other) == 0;
        // _exit leaves without running destructors or exit handlers, as the hives and the test
        // results belong to the parent process.
        _exit(dropped && ::rename(theirs.c_str(), registered.c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(WriteText(user, SERVER_KEY + u"\\InprocServer32", u"", Discaro::Text::Utf8ToUtf16(registered)));
    const std::size_t loaded = Discaro::Com::Testing::LoadedModuleCount();
    Ptr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.OutVoid()),
              E_ACCESSDENIED);
    EXPECT_EQ(Discaro::Com::Testing::LoadedModuleCount(), loaded);
}

TEST_F(Server, RegSvrExitStatus)
{
    const std::string garbage = TestSupport::WriteFile(hives.dir / "garbage.so", "not a module");
    // Status 0 means that the modules were registered, 1 that at least one was not, 2 that the
    // command line itself was wrong, as with no module or an unknown option. A good module before
    // a bad one does not save the run.
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{}, 2},
        {{"--bogus", DISCARO_TEST_SERVER}, 2},
        {{garbage}, 1},
        {{DISCARO_TEST_NO_ENTRY}, 1},
        {{hives.dir / "missing.so"}, 1},
        {{"ComTestServer.so"}, 1},
        {{DISCARO_TEST_SERVER, garbage}, 1},
        {{"--user", DISCARO_TEST_SERVER}, 0},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(RunRegSvr(c.args), c.status) << line;
    }
}

TEST_F(Server, ConcurrentCreationAndCounting)
{
    ASSERT_EQ(RunRegSvr({"--user", DISCARO_TEST_SERVER}), 0);
    Ptr<ITestServer> shared;
    ASSERT_EQ(CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_ALL, IID_ITestServer, shared.OutVoid()), S_OK);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The lambda borrows shared and failures by reference, which holds because the threads are
        // joined before either goes out of scope.
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                // object and again end with each round, and AddRef and Release pair up, so 4
                // threads times 50 rounds must leave both counts below at 1.
                Ptr<IDispatch> object;
                if (FAILED(CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_ALL, IID_IDispatch, object.OutVoid())))
                    ++failures;
                shared->AddRef();
                Ptr<IDispatch> again;
                if (FAILED(shared->QueryInterface(IID_IDispatch, again.OutVoid()))) ++failures;
                shared->Release();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(shared->LiveObjects(), 1) << "every object made by the threads is gone";
    EXPECT_EQ(RefCount(shared.Get()), 1u);
}
