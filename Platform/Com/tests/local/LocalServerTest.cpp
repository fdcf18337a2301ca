// The local-server transport end to end: the test process is the client,
// discaro-comtestlocal the server it starts.
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../ComTestSupport.h"
#include "../TestObjects.h"
#include "RemoteTestInterfaces.h"
#include "Base/UniqueFd.h"
#include "Base/WinError.h"
#include "Com/Com.h"
#include "Com/ErrorInfo.h"
#include "Com/LocalServer.h"
#include "Com/Object.h"
#include "Com/Registration.h"
#include "RemoteWire.h"

using namespace ComRemoteTest;
using Discaro::Com::Bstr;
using Discaro::Com::Ptr;
using Clock = std::chrono::steady_clock;

#ifndef CO_E_SERVER_EXEC_FAILURE
#define CO_E_SERVER_EXEC_FAILURE ((HRESULT)0x80080005L)
#endif

namespace {

const std::string kServer = DISCARO_TEST_LOCAL_SERVER;

// The callback the server calls: counts, remembers and answers a stop flag.
class Sink : public ITestSink, public Discaro::Com::ObjectRoot {
public:
    HRESULT Notify(LONG value) override
    {
        // A callback may call the server back while the server waits for it.
        if (callBack) {
            LONG sum = 0;
            const HRESULT hr = callBack->Add(value, 1000, &sum);
            if (FAILED(hr)) return hr;
            value = sum;
        }
        std::lock_guard<std::mutex> guard(lock);
        values.push_back(value);
        threads.insert(std::this_thread::get_id());
        return S_OK;
    }
    HRESULT get_Stop(VARIANT_BOOL* flag) override
    {
        *flag = stop.load() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Text(BSTR text) override
    {
        std::lock_guard<std::mutex> guard(lock);
        texts.emplace_back(Discaro::Com::BstrView(text));
        return S_OK;
    }

    std::mutex lock;
    std::vector<LONG> values;
    std::set<std::thread::id> threads;
    std::vector<std::u16string> texts;
    std::atomic<bool> stop{false};
    IRemoteThing* callBack = nullptr;

protected:
    void* GetInterface(REFIID iid) override { return iid == IID_ITestSink ? static_cast<ITestSink*>(this) : nullptr; }
};

// The build callback as the build's caller implements it, recording.
class Recorder : public IMirelCall, public Discaro::Com::ObjectRoot {
public:
    HRESULT Error(INT level, BSTR text) override { return Add("Error " + std::to_string(level) + " " + U8(text)); }
    HRESULT Progress(INT value) override { return Add("Progress " + std::to_string(value)); }
    HRESULT Print(BSTR text) override { return Add("Print " + U8(text)); }
    HRESULT Save(BSTR name) override { return Add(name ? "Save " + U8(name) : "Save (omitted)"); }
    HRESULT Createfile(BSTR mode, BSTR name) override { return Add("Createfile " + U8(mode) + " " + U8(name)); }
    HRESULT set_Stop(VARIANT_BOOL flag) override
    {
        stop = flag;
        return Add("set_Stop " + std::to_string(flag));
    }
    HRESULT get_Stop(VARIANT_BOOL* flag) override
    {
        *flag = stop;
        return Add("get_Stop");
    }
    HRESULT Status(BSTR text) override { return Add("Status " + U8(text)); }
    HRESULT Clear() override { return Add("Clear"); }
    HRESULT put_SaveFileName(BSTR name) override { return Add("SaveFileName " + U8(name)); }
    HRESULT PlayAnimation(ULONG index) override { return Add("PlayAnimation " + std::to_string(index)); }
    HRESULT StopAnimation() override { return Add("StopAnimation"); }

    std::vector<std::string> calls;
    VARIANT_BOOL stop = VARIANT_FALSE;

protected:
    void* GetInterface(REFIID iid) override { return iid == IID_IMirelCall ? static_cast<IMirelCall*>(this) : nullptr; }

private:
    HRESULT Add(std::string text)
    {
        calls.push_back(std::move(text));
        return S_OK;
    }
    static std::string U8(BSTR text) { return Discaro::Text::Utf16ToUtf8(Discaro::Com::BstrView(text), 0xFFFD); }
};

Ptr<ITestSink> MakeSink(Sink*& raw)
{
    Ptr<ITestSink> sink;
    EXPECT_EQ(Discaro::Com::CreateObject<Sink>(nullptr, IID_ITestSink, sink.OutVoid()), S_OK);
    raw = static_cast<Sink*>(sink.Get());
    return sink;
}

bool ProcessGone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool WaitGone(pid_t pid, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (ProcessGone(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ProcessGone(pid);
}

// A raw connection to the server's socket, speaking for itself; closed when
// the connection is refused.
Discaro::UniqueFd ConnectTo(const std::string& path)
{
    Discaro::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), address.sun_path);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return Discaro::UniqueFd(-1);
    return fd;
}

// Reads one frame's body from fd; empty when the link ended.
std::vector<std::uint8_t> ReadBody(int fd)
{
    std::uint8_t head[4];
    if (::recv(fd, head, 4, MSG_WAITALL) != 4) return {};
    const std::uint32_t size = head[0] | (head[1] << 8) | (head[2] << 16) | (head[3] << 24);
    std::vector<std::uint8_t> body(size);
    if (size && ::recv(fd, body.data(), size, MSG_WAITALL) != static_cast<ssize_t>(size)) return {};
    return body;
}

using Discaro::Com::Wire::Message;
using Discaro::Com::Wire::Mode;
using Discaro::Com::Wire::Type;

// A peer on the server's socket that writes and reads the frames itself.
class RawPeer {
public:
    explicit RawPeer(const std::string& path) : m_fd(ConnectTo(path)) { }
    bool Connected() const { return m_fd.valid(); }
    void Send(const Message& m)
    {
        const auto frame = Discaro::Com::Wire::Encode(m);
        ASSERT_EQ(::send(m_fd.get(), frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    }
    // The next frame; false when the link ended or the frame is no message.
    bool Read(Message& m)
    {
        const auto body = ReadBody(m_fd.get());
        return !body.empty() && Discaro::Com::Wire::Decode(body.data(), body.size(), m);
    }

private:
    Discaro::UniqueFd m_fd;
};

Message CallFrame(std::uint32_t request, std::uint32_t object, Mode mode, DISPID id, const IID& iid)
{
    Message m;
    m.type = Type::Call;
    m.request = request;
    m.object = object;
    m.mode = mode;
    m.flags = DISPATCH_METHOD;
    m.dispid = id;
    m.iid = iid;
    return m;
}

class LocalServerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeclareTestInterfaces();
        Register(CLSID_RemoteThing, kServer);
        Register(CLSID_Unserved, kServer);
    }
    void TearDown() override
    {
        Discaro::Com::Testing::DropLocalServerConnections();
        // Servers of this test end on their own once their client has gone.
        for (pid_t pid : m_servers) WaitGone(pid, std::chrono::seconds(10));
    }

    void Register(REFCLSID clsid, const std::string& path)
    {
        const std::u16string key =
            u"Software\\Classes\\CLSID\\" + Discaro::Com::GuidToString(clsid) + u"\\LocalServer32";
        ASSERT_TRUE(ComTest::WriteText(hives.User(), key, u"", Discaro::Text::Utf8ToUtf16(path)));
    }

    Ptr<IRemoteThing> Create()
    {
        Ptr<IRemoteThing> thing;
        EXPECT_EQ(CoCreateInstance(CLSID_RemoteThing, nullptr, CLSCTX_LOCAL_SERVER, IID_IRemoteThing, thing.OutVoid()),
                  S_OK);
        if (thing) {
            LONG pid = 0;
            if (SUCCEEDED(thing->get_Pid(&pid))) Remember(pid);
        }
        return thing;
    }
    // The process that serves an object.
    static LONG PidOf(const Ptr<IRemoteThing>& thing)
    {
        LONG pid = 0;
        EXPECT_EQ(thing->get_Pid(&pid), S_OK);
        return pid;
    }
    void Remember(pid_t pid)
    {
        if (std::find(m_servers.begin(), m_servers.end(), pid) == m_servers.end()) m_servers.push_back(pid);
    }

    ComTest::TestHives hives;
    TestSupport::TempDir runtime;
    // A child client of FirstClientsOfSeveralProcessesStartOneServer keeps its parent's folder.
    ComTest::ScopedEnv runtimeEnv{
        "XDG_RUNTIME_DIR", std::getenv("DISCARO_TEST_PID_FILE") ? std::getenv("XDG_RUNTIME_DIR") : runtime.path()};
    ComTest::ScopedEnv idleEnv{"DISCARO_TEST_IDLE_MS", "300"};

private:
    std::vector<pid_t> m_servers;
};

using ComLocalServer = LocalServerFixture;
using ComAssemblo = LocalServerFixture;

TEST_F(ComLocalServer, CallsReachAnotherProcessAndComeBack)
{
    Ptr<IRemoteThing> thing = Create();
    ASSERT_TRUE(thing);
    EXPECT_TRUE(Discaro::Com::IsProxy(thing.Get()));
    LONG sum = 0;
    EXPECT_EQ(thing->Add(2, 3, &sum), S_OK);
    EXPECT_EQ(sum, 5);
    LONG pid = 0;
    ASSERT_EQ(thing->get_Pid(&pid), S_OK);
    EXPECT_NE(pid, static_cast<LONG>(::getpid()));

    // The server's socket sits in the private runtime folder.
    struct stat st;
    const std::string folder = runtime.path() + "/discaro/com";
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(Discaro::Com::LocalServerSocketPath(kServer).rfind(folder, 0), 0u);
}

TEST_F(ComLocalServer, TextsSurviveTheTripExactly)
{
    Ptr<IRemoteThing> thing = Create();
    ASSERT_TRUE(thing);
    const std::u16string cases[] = {u"",
                                    u"a",
                                    u"Ab\u00e9\u65e5\u672c",
                                    std::u16string(u"nul\0in", 6),
                                    u"\U0001F600 surrogate pair",
                                    std::u16string(70000, u'x')};
    for (const std::u16string& text : cases) {
        Bstr in(text);
        Bstr out;
        ASSERT_EQ(thing->Echo(in.Get(), out.Out()), S_OK);
        EXPECT_EQ(out.View(), text + u"!") << text.size();
    }
    // A null BSTR reads as empty text on the other side.
    Bstr out;
    ASSERT_EQ(thing->Echo(nullptr, out.Out()), S_OK);
    EXPECT_EQ(out.View(), u"!");
}

TEST_F(ComLocalServer, ATextTooLargeForTheLinkFailsTheCallNotTheLink)
{
    Ptr<IRemoteThing> thing = Create();
    ASSERT_TRUE(thing);
    Bstr huge(std::u16string(9u << 20, u'x')); // 18 MiB: more than one message may carry
    Bstr out;
    EXPECT_EQ(thing->Echo(huge.Get(), out.Out()), E_INVALIDARG);
    LONG sum = 0;
    EXPECT_EQ(thing->Add(1, 2, &sum), S_OK);
    EXPECT_EQ(sum, 3);
}

TEST_F(ComLocalServer, PropertiesAndDispatchCallsGoThroughTheServersTable)
{
    Ptr<IRemoteThing> thing = Create();
    ASSERT_TRUE(thing);
    Bstr label(u"Disc 1");
    ASSERT_EQ(thing->put_Label(label.Get()), S_OK);
    Bstr read;
    ASSERT_EQ(thing->get_Label(read.Out()), S_OK);
    EXPECT_EQ(read.View(), u"Disc 1");

    Ptr<IDispatch> dispatch;
    ASSERT_EQ(thing->QueryInterface(IID_IDispatch, dispatch.OutVoid()), S_OK);
    LPOLESTR name = const_cast<LPOLESTR>(u"add");
    DISPID id = 0;
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 1);
    name = const_cast<LPOLESTR>(u"NoSuchMember");
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), DISP_E_UNKNOWNNAME);

    // Arguments last first, coerced by the server's table ("40" to 40).
    VARIANT args[2] = {Discaro::Com::MakeBstr(u"40"), Discaro::Com::MakeI4(2)};
    DISPPARAMS params{args, nullptr, 2, 0};
    Discaro::Com::Variant result;
    ASSERT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.Get().vt, VT_I4);
    EXPECT_EQ(result.Get().lVal, 42);
    VariantClear(&args[0]);

    VARIANT put = Discaro::Com::MakeBstr(u"by name");
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS putParams{&put, &named, 1, 1};
    EXPECT_EQ(dispatch->Invoke(11, IID_NULL, 0, DISPATCH_PROPERTYPUT, &putParams, nullptr, nullptr, nullptr), S_OK);
    VariantClear(&put);
    ASSERT_EQ(thing->get_Label(read.Out()), S_OK);
    EXPECT_EQ(read.View(), u"by name");
}

TEST_F(ComLocalServer, FailureCodesComeBackAsTheMethodGaveThem)
{
    Ptr<IRemoteThing> thing = Create();
    ASSERT_TRUE(thing);
    const HRESULT codes[] = {
        S_OK, S_FALSE, E_FAIL, E_ACCESSDENIED, static_cast<HRESULT>(0xC0A00001), static_cast<HRESULT>(0xC0A00005)};
    for (HRESULT code : codes) EXPECT_EQ(thing->Fail(code), code) << std::hex << code;

    // Through IDispatch the failure is an exception carrying the code.
    Ptr<IDispatch> dispatch;
    ASSERT_EQ(thing->QueryInterface(IID_IDispatch, dispatch.OutVoid()), S_OK);
    VARIANT arg = Discaro::Com::MakeI4(static_cast<LONG>(0xC0A00001));
    DISPPARAMS params{&arg, nullptr, 1, 0};
    EXCEPINFO exception{};
    EXPECT_EQ(dispatch->Invoke(5, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &exception, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(exception.scode, static_cast<SCODE>(0xC0A00001));
}

TEST_F(ComLocalServer, CallbacksRunOnTheConnectionThreadDuringTheCall)
{
    Ptr<IRemoteThing> thing = Create();
    ASSERT_TRUE(thing);
    Sink* sink = nullptr;
    Ptr<ITestSink> held = MakeSink(sink);
    ASSERT_EQ(thing->Notify(held.Get(), 50), S_OK);
    std::vector<LONG> expected;
    for (LONG i = 1; i <= 50; ++i) expected.push_back(i);
    EXPECT_EQ(sink->values, expected);
    ASSERT_EQ(sink->threads.size(), 1u);
    EXPECT_NE(*sink->threads.begin(), std::this_thread::get_id());
}

TEST_F(ComLocalServer, CallsNestInBothDirections)
{
    Ptr<IRemoteThing> thing = Create();
    ASSERT_TRUE(thing);
    Sink* sink = nullptr;
    Ptr<ITestSink> held = MakeSink(sink);
    sink->callBack = thing.Get(); // each callback calls the server, which is inside Notify
    ASSERT_EQ(thing->Notify(held.Get(), 5), S_OK);
    EXPECT_EQ(sink->values, (std::vector<LONG>{1001, 1002, 1003, 1004, 1005}));
    // From several server threads at once too.
    sink->values.clear();
    ASSERT_EQ(thing->NotifyFromThreads(held.Get(), 3, 10), S_OK);
    EXPECT_EQ(sink->values.size(), 30u);
    sink->callBack = nullptr;
}

TEST_F(ComLocalServer, CallbacksFromSeveralServerThreadsAtOnceAllArrive)
{
    Ptr<IRemoteThing> thing = Create();
    ASSERT_TRUE(thing);
    Sink* sink = nullptr;
    Ptr<ITestSink> held = MakeSink(sink);
    ASSERT_EQ(thing->NotifyFromThreads(held.Get(), 4, 100), S_OK);
    std::multiset<LONG> got(sink->values.begin(), sink->values.end());
    std::multiset<LONG> expected;
    for (LONG t = 0; t < 4; ++t)
        for (LONG i = 0; i < 100; ++i) expected.insert(t * 1000 + i);
    EXPECT_EQ(got, expected);
}

TEST_F(ComLocalServer, TheStopFlagIsReadThroughTheCallback)
{
    Ptr<IRemoteThing> thing = Create();
    ASSERT_TRUE(thing);
    Sink* sink = nullptr;
    Ptr<ITestSink> held = MakeSink(sink);
    LONG stops = -1;
    ASSERT_EQ(thing->PollStop(held.Get(), 20, &stops), S_OK);
    EXPECT_EQ(stops, 0);
    sink->stop = true;
    ASSERT_EQ(thing->PollStop(held.Get(), 20, &stops), S_OK);
    EXPECT_EQ(stops, 20);
}

TEST_F(ComLocalServer, TheBuildCallbackCrossesWithEveryMethod)
{
    Ptr<IRemoteThing> thing = Create();
    ASSERT_TRUE(thing);
    Ptr<IMirelCall> callback;
    ASSERT_EQ(Discaro::Com::CreateObject<Recorder>(nullptr, IID_IMirelCall, callback.OutVoid()), S_OK);
    auto* recorder = static_cast<Recorder*>(callback.Get());
    LONG stop = 0;
    ASSERT_EQ(thing->UseMirelCall(callback.Get(), &stop), S_OK);
    EXPECT_EQ(stop, VARIANT_TRUE);
    const std::vector<std::string> expected = {
        "Error 2 e", "Progress 50", "Print line \xe6\x97\xa5", "Save (omitted)",  "Createfile r f", "set_Stop -1",
        "Status s",  "Clear",       "SaveFileName n",          "PlayAnimation 3", "StopAnimation",  "get_Stop",
    };
    EXPECT_EQ(recorder->calls, expected);
}

// Progress, Print and Status go without waiting for the callback. What the
// server's threads report still arrives whole before the answer of the call
// that made them report, each thread's lines in its order; and once the call
// has returned, the server holds nothing of the callback, so its lender may
// end it there (a tool's callback lives on its stack: a release that came
// after the answer reached an object already destroyed).
TEST_F(ComLocalServer, PostedReportsArriveInOrderBeforeTheAnswerAndNothingAfterIt)
{
    Ptr<IRemoteThing> thing = Create();
    ASSERT_TRUE(thing);
    Ptr<IMirelCall> callback;
    ASSERT_EQ(Discaro::Com::CreateObject<Recorder>(nullptr, IID_IMirelCall, callback.OutVoid()), S_OK);
    auto* recorder = static_cast<Recorder*>(callback.Get());
    constexpr LONG kThreads = 3, kEach = 200;
    ASSERT_EQ(thing->ReportFromThreads(callback.Get(), kThreads, kEach), S_OK);

    std::vector<LONG> next(kThreads, 0); // each thread's next i
    std::vector<int> pending(kThreads, -1); // a progress waiting for its line
    for (const std::string& call : recorder->calls) {
        int t = 0, i = 0;
        if (std::sscanf(call.c_str(), "Progress %d", &i) == 1) {
            t = i / 1000;
            ASSERT_TRUE(t < kThreads && pending[t] < 0 && i % 1000 == next[t]) << call;
            pending[t] = i % 1000;
        } else {
            ASSERT_EQ(std::sscanf(call.c_str(), "Print %d %d", &t, &i), 2) << call;
            ASSERT_TRUE(t >= 0 && t < kThreads && pending[t] == i) << call;
            pending[t] = -1;
            ++next[t];
        }
    }
    EXPECT_EQ(next, std::vector<LONG>(kThreads, kEach));

    // Only our own reference is left, now and after anything the server
    // sent before answering a later call.
    EXPECT_EQ(callback->AddRef(), 2u);
    callback->Release();
    const std::size_t heard = recorder->calls.size();
    LONG pid = 0;
    ASSERT_EQ(thing->get_Pid(&pid), S_OK);
    EXPECT_EQ(callback->AddRef(), 2u);
    callback->Release();
    EXPECT_EQ(recorder->calls.size(), heard);
}

TEST_F(ComLocalServer, TheBuildServersInterfaceCrossesWithItsCallback)
{
    Register(CLSID_FakeDvdBuild, kServer);
    Ptr<Ovenry::IDVDBuild> build;
    ASSERT_EQ(CoCreateInstance(CLSID_FakeDvdBuild, nullptr, CLSCTX_ALL, Ovenry::IID_IDVDBuild, build.OutVoid()), S_OK);
    Ptr<IMirelCall> callback;
    ASSERT_EQ(Discaro::Com::CreateObject<Recorder>(nullptr, IID_IMirelCall, callback.OutVoid()), S_OK);
    auto* recorder = static_cast<Recorder*>(callback.Get());
    Bstr folder(u"/projects/disc 1"), caption(u"");
    EXPECT_EQ(build->advice(callback.Get(), folder.Get(), caption.Get()), S_OK);
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"Print /projects/disc 1", "Print ", "get_Stop"}));
    recorder->stop = VARIANT_TRUE;
    EXPECT_EQ(build->advice(callback.Get(), folder.Get(), caption.Get()), static_cast<HRESULT>(0xC0A00001));
    LONG force = 0;
    EXPECT_EQ(build->get_Force(&force), S_OK);
    EXPECT_EQ(force, 7);
    // A null callback arrives as null.
    EXPECT_EQ(build->advice(nullptr, folder.Get(), caption.Get()), E_FAIL);
}

TEST_F(ComLocalServer, ThreadsOfOneClientShareOneServer)
{
    std::vector<std::thread> threads;
    std::mutex lock;
    std::set<LONG> pids;
    // Held until the connections are counted: a server with nothing held
    // ends after its short idle time, which a slow run outlasts.
    std::vector<Ptr<IRemoteThing>> kept;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            Ptr<IRemoteThing> thing;
            ASSERT_EQ(CoCreateInstance(CLSID_RemoteThing, nullptr, CLSCTX_ALL, IID_IRemoteThing, thing.OutVoid()),
                      S_OK);
            for (int i = 0; i < 20; ++i) {
                LONG sum = 0;
                ASSERT_EQ(thing->Add(i, t, &sum), S_OK);
                ASSERT_EQ(sum, i + t);
            }
            LONG pid = 0;
            ASSERT_EQ(thing->get_Pid(&pid), S_OK);
            std::lock_guard<std::mutex> guard(lock);
            pids.insert(pid);
            kept.push_back(std::move(thing));
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(pids.size(), 1u);
    Remember(*pids.begin());
    EXPECT_EQ(Discaro::Com::Testing::LocalServerConnectionCount(), 1u);
}

TEST_F(ComLocalServer, ActivationFailuresSayWhy)
{
    const std::string folder = runtime.path();
    const std::string script = folder + "/exits-at-once";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nexit 3\n";
    }
    ::chmod(script.c_str(), 0755);
    const CLSID unknown = Discaro::Com::MakeGuid("3C9E5A71-4D20-4B8E-A1F3-7E6D2C0B90FF");
    struct Case {
        const char* what;
        std::string path; // empty: not registered
        REFCLSID clsid;
        HRESULT expected;
    } cases[] = {
        {"not registered", "", unknown, REGDB_E_CLASSNOTREG},
        {"relative path", "bin/discaro-comtestlocal", unknown, CO_E_SERVER_EXEC_FAILURE},
        {"a folder", folder, unknown, CO_E_SERVER_EXEC_FAILURE},
        {"missing file", folder + "/none", unknown, CO_E_SERVER_EXEC_FAILURE},
        {"program that never serves", script, unknown, CO_E_SERVER_EXEC_FAILURE},
        {"class the program does not serve", kServer, CLSID_Unserved, REGDB_E_CLASSNOTREG},
    };
    for (const Case& c : cases) {
        if (!c.path.empty()) Register(c.clsid, c.path);
        Ptr<IUnknown> object;
        EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, object.OutVoid()), c.expected)
            << c.what;
        EXPECT_FALSE(object) << c.what;
    }
    // In-process contexts never start a program.
    Ptr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(CLSID_RemoteThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.OutVoid()),
              REGDB_E_CLASSNOTREG);
}

TEST_F(ComLocalServer, ALocalServerRegistersItsProgramPath)
{
    Discaro::Com::SetRegistrationTarget(Discaro::Com::RegistrationTarget::User);
    const CLSID clsid = Discaro::Com::MakeGuid("3C9E5A71-4D20-4B8E-A1F3-7E6D2C0B9003");
    const Discaro::Com::ClassInfo info{
        clsid, u"Thing Class", u"Test.Thing.1", u"Test.Thing", u"Apartment", true, nullptr, nullptr, 0};
    // The path is stored resolved: a link or dots name the program itself.
    const std::string dotted =
        runtime.path() + "/../" + std::filesystem::path(runtime.path()).filename().string() + "/link";
    ASSERT_EQ(::symlink(kServer.c_str(), (runtime.path() + "/link").c_str()), 0);
    ASSERT_EQ(Discaro::Com::RegisterLocalServerClasses(dotted, &info, 1), S_OK);
    const std::u16string key = u"Software\\Classes\\CLSID\\" + Discaro::Com::GuidToString(clsid);
    const auto local = ComTest::ReadText(hives.User(), key + u"\\LocalServer32", u"");
    ASSERT_TRUE(local);
    char resolved[PATH_MAX];
    ASSERT_TRUE(::realpath(kServer.c_str(), resolved));
    EXPECT_EQ(Discaro::Text::Utf16ToUtf8(*local, 0xFFFD), resolved);
    EXPECT_FALSE(hives.User().KeyExists(key + u"\\InprocServer32"));
    CLSID byName{};
    EXPECT_EQ(CLSIDFromProgID(u"Test.Thing", &byName), S_OK);
    EXPECT_EQ(byName, clsid);

    for (const std::string& bad : {std::string("bin/discaro-comtestlocal"), std::string(""), runtime.path() + "/none"})
        EXPECT_EQ(Discaro::Com::RegisterLocalServerClasses(bad, &info, 1), SELFREG_E_CLASS) << bad;
    EXPECT_EQ(Discaro::Com::UnregisterClasses(&info, 1), S_OK);
    EXPECT_FALSE(hives.User().KeyExists(key));
    Discaro::Com::SetRegistrationTarget(Discaro::Com::RegistrationTarget::Machine);
}

TEST_F(ComLocalServer, AFolderOthersMayEnterIsRefused)
{
    const std::string discaro = runtime.path() + "/discaro";
    ASSERT_EQ(::mkdir(discaro.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(discaro.c_str(), 0755), 0);
    Ptr<IRemoteThing> thing;
    EXPECT_EQ(CoCreateInstance(CLSID_RemoteThing, nullptr, CLSCTX_LOCAL_SERVER, IID_IRemoteThing, thing.OutVoid()),
              E_ACCESSDENIED);
    EXPECT_EQ(Discaro::Com::LocalServerSocketPath(kServer), "");
}

TEST_F(ComLocalServer, ADeadServerFailsEveryCallAndANewOneIsStarted)
{
    Ptr<IRemoteThing> thing = Create();
    ASSERT_TRUE(thing);
    LONG pid = 0;
    ASSERT_EQ(thing->get_Pid(&pid), S_OK);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(WaitGone(pid, std::chrono::seconds(5)));
    LONG sum = 0;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(thing->Add(1, 1, &sum), RPC_E_DISCONNECTED);
    Bstr out;
    EXPECT_EQ(thing->Echo(nullptr, out.Out()), RPC_E_DISCONNECTED);
    thing.Reset(); // releasing a proxy of a dead server is harmless

    Ptr<IRemoteThing> again = Create();
    ASSERT_TRUE(again);
    LONG newPid = 0;
    ASSERT_EQ(again->get_Pid(&newPid), S_OK);
    EXPECT_NE(newPid, pid);
}

TEST_F(ComAssemblo, AKilledServerEndsTheCallWithinTwoSeconds)
{
    Ptr<IRemoteThing> thing = Create();
    ASSERT_TRUE(thing);
    LONG pid = 0;
    ASSERT_EQ(thing->get_Pid(&pid), S_OK);
    std::atomic<HRESULT> result{S_OK};
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        result = thing->Hang();
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(returned.load());
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    const auto killed = Clock::now();
    while (!returned && Clock::now() - killed < std::chrono::seconds(2))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(returned.load());
    caller.join();
    EXPECT_EQ(result.load(), RPC_E_DISCONNECTED);
}

TEST_F(ComLocalServer, TheServerLeavesAfterItsLastClientAndServesWhoComesBefore)
{
    // Long enough that a busy machine still comes back within it.
    ComTest::ScopedEnv idle("DISCARO_TEST_IDLE_MS", "2000");
    Ptr<IRemoteThing> thing = Create();
    ASSERT_TRUE(thing);
    LONG pid = 0;
    ASSERT_EQ(thing->get_Pid(&pid), S_OK);
    thing.Reset();
    // Within the idle time the same process serves the next object.
    Ptr<IRemoteThing> next = Create();
    ASSERT_TRUE(next);
    LONG nextPid = 0;
    ASSERT_EQ(next->get_Pid(&nextPid), S_OK);
    EXPECT_EQ(nextPid, pid);
    // While an object is held the server stays, however long.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_FALSE(ProcessGone(pid));
    next.Reset();
    EXPECT_TRUE(WaitGone(pid, std::chrono::seconds(5)));
}

// A server that has decided to leave still serves whoever reached it before
// it stopped taking clients: this client over the link it kept, and another
// program over a link made while the server was deciding. Dropping them
// made each start a server of its own, and a client that met two leaving
// servers in turn failed its activation.
TEST_F(ComLocalServer, ClientsThatReachALeavingServerAreServedByIt)
{
    const std::string marker = runtime.path() + "/leaving";
    ComTest::ScopedEnv file("DISCARO_TEST_LEAVING_FILE", marker);
    ComTest::ScopedEnv pause("DISCARO_TEST_LEAVING_MS", "2000");
    Ptr<IRemoteThing> thing = Create();
    ASSERT_TRUE(thing);
    LONG pid = 0;
    ASSERT_EQ(thing->get_Pid(&pid), S_OK);
    thing.Reset();
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (::access(marker.c_str(), F_OK) != 0 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(::access(marker.c_str(), F_OK), 0) << "the server never became idle";

    RawPeer other(Discaro::Com::LocalServerSocketPath(kServer));
    ASSERT_TRUE(other.Connected());
    other.Send(CallFrame(1, 0, Mode::GetClassObject, 0, CLSID_RemoteThing));
    Ptr<IRemoteThing> again = Create();
    ASSERT_TRUE(again);
    LONG againPid = 0;
    ASSERT_EQ(again->get_Pid(&againPid), S_OK);
    EXPECT_EQ(againPid, pid);
    Message reply;
    ASSERT_TRUE(other.Read(reply)) << "the other program was dropped";
    EXPECT_EQ(reply.request, 1u);
    EXPECT_EQ(reply.hr, S_OK);
}

// A started server waits for the client that started it, and a client that
// has connected is heard before the server may leave, however slowly each
// comes (a busy machine): the idle time counts only once it has been.
TEST_F(ComLocalServer, AStartedServerWaitsForTheClientThatStartedIt)
{
    std::string program = kServer;
    char* argv[] = {program.data(), nullptr};
    pid_t server = 0;
    ASSERT_EQ(posix_spawn(&server, program.c_str(), nullptr, nullptr, argv, environ), 0);
    Remember(server);
    std::thread([server] { ::waitpid(server, nullptr, 0); }).detach(); // reaped, so that it can be seen gone
    std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // the idle time is 300 ms
    RawPeer peer(Discaro::Com::LocalServerSocketPath(kServer));
    ASSERT_TRUE(peer.Connected()) << "the server left before its first client came";
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    peer.Send(CallFrame(1, 0, Mode::GetClassObject, 0, CLSID_RemoteThing));
    Message reply;
    EXPECT_TRUE(peer.Read(reply)) << "the server left before its client spoke";
    EXPECT_EQ(reply.hr, S_OK);
}

// Runs program (no arguments) with the environment changed by sets
// ("NAME=value") and a stack size no thread can be given (several times the
// machine's memory), so that the system has no thread to spare for it: its
// wait status, or -1 when this machine would give such a stack.
int RunOutOfThreads(const std::string& program, const std::vector<std::string>& sets)
{
    std::ifstream overcommit("/proc/sys/vm/overcommit_memory");
    int mode = 0;
    if (overcommit >> mode && mode == 1) return -1; // any allocation is granted
    struct sysinfo info { };
    if (::sysinfo(&info) != 0) return -1;
    const rlim_t memory = (static_cast<rlim_t>(info.totalram) + info.totalswap) * info.mem_unit;
    rlimit stack{};
    ::getrlimit(RLIMIT_STACK, &stack);
    const rlim_t huge = std::max<rlim_t>(memory * 4, rlim_t(64) << 30);
    if (stack.rlim_max != RLIM_INFINITY && stack.rlim_max < huge) return -1;

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (std::none_of(sets.begin(), sets.end(), [&](const std::string& s) { return s.rfind(name + "=", 0) == 0; }))
            env.push_back(entry);
    }
    env.insert(env.end(), sets.begin(), sets.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit limited{huge, stack.rlim_max};
        if (::setrlimit(RLIMIT_STACK, &limited) != 0) ::_exit(90);
        ::execve(path.c_str(), argv, envp.data());
        ::_exit(91);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -2;
    return status;
}

// Out of threads (a busy machine's limit), a client's activation and a
// server's start fail with their status instead of ending the process with
// an escaped exception (SIGABRT).
TEST_F(ComLocalServer, WithoutAThreadToSpareActivationAndStartFailInsteadOfAborting)
{
    Ptr<IRemoteThing> thing = Create(); // a server started with room for threads
    ASSERT_TRUE(thing);
    TestSupport::TempDir elsewhere;
    ASSERT_EQ(::chmod(elsewhere.path().c_str(), 0700), 0);
    struct Case {
        const char* what;
        std::string program;
        std::vector<std::string> sets;
    } cases[] = {
        {"a client of the running server", DISCARO_TEST_LOCAL_CLIENT, {}},
        {"a server that would have to start", kServer, {"XDG_RUNTIME_DIR=" + elsewhere.path()}},
    };
    for (const Case& c : cases) {
        const int status = RunOutOfThreads(c.program, c.sets);
        if (status == -1) GTEST_SKIP() << "this machine grants any stack";
        ASSERT_TRUE(WIFEXITED(status)) << c.what << ": ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1) << c.what;
    }
    LONG sum = 0;
    EXPECT_EQ(thing->Add(1, 1, &sum), S_OK); // the server was not disturbed
}

TEST_F(ComAssemblo, TheServerLeavesAboutFiveSecondsAfterItsLastClient)
{
    ComTest::ScopedEnv defaultIdle("DISCARO_TEST_IDLE_MS", "5000");
    Ptr<IRemoteThing> thing = Create();
    ASSERT_TRUE(thing);
    LONG pid = 0;
    ASSERT_EQ(thing->get_Pid(&pid), S_OK);
    thing.Reset();
    const auto released = Clock::now();
    ASSERT_TRUE(WaitGone(pid, std::chrono::seconds(10)));
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - released).count();
    EXPECT_GE(after, 4500);
    EXPECT_LE(after, 8500);
}

TEST_F(ComLocalServer, AClientThatGoesAwayReleasesWhatItHeld)
{
    Ptr<IRemoteThing> thing = Create();
    ASSERT_TRUE(thing);
    LONG pid = 0;
    ASSERT_EQ(thing->get_Pid(&pid), S_OK);
    // The link breaks without a single Release: the server drops the
    // client's objects and leaves after its idle time.
    Discaro::Com::Testing::DropLocalServerConnections();
    EXPECT_TRUE(WaitGone(pid, std::chrono::seconds(5)));
}

TEST_F(ComLocalServer, ReferencesTheServerKeepsComeBackWhenItLetsGo)
{
    Ptr<IRemoteThing> thing = Create();
    ASSERT_TRUE(thing);
    Sink* sink = nullptr;
    Ptr<ITestSink> held = MakeSink(sink);
    const ULONG before = ComTest::RefCount(held.Get());
    ASSERT_EQ(thing->KeepSink(held.Get()), S_OK);
    EXPECT_GT(ComTest::RefCount(held.Get()), before);
    thing.Reset(); // the object calls the sink from its destructor, then lets it go
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (ComTest::RefCount(held.Get()) != before && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ComTest::RefCount(held.Get()), before);
    std::lock_guard<std::mutex> guard(sink->lock);
    EXPECT_EQ(sink->texts, std::vector<std::u16string>{u"gone"});
}

TEST_F(ComLocalServer, SigtermBecomesCloseOfTheServersLoop)
{
    Ptr<IRemoteThing> thing = Create();
    ASSERT_TRUE(thing);
    LONG pid = 0;
    ASSERT_EQ(thing->get_Pid(&pid), S_OK);
    std::atomic<LONG> seen{0};
    std::thread caller([&] {
        LONG s = 0;
        EXPECT_EQ(thing->WaitForClose(&s), S_OK);
        seen = s;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    caller.join();
    EXPECT_EQ(seen.load(), 1);
    // The close was taken by the waiting call; the server still serves.
    LONG sum = 0;
    EXPECT_EQ(thing->Add(1, 2, &sum), S_OK);
    // A second SIGTERM reaches the main loop, which ends the server.
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_TRUE(WaitGone(pid, std::chrono::seconds(5)));
    EXPECT_EQ(thing->Add(1, 2, &sum), RPC_E_DISCONNECTED);
}

TEST_F(ComLocalServer, APeerThatSpeaksGarbageIsDroppedAndOthersStayServed)
{
    Ptr<IRemoteThing> thing = Create();
    ASSERT_TRUE(thing);
    const std::string path = Discaro::Com::LocalServerSocketPath(kServer);
    const std::string garbage[] = {std::string("\x05\x00\x00\x00\x09zzzz", 9), std::string("\xff\xff\xff\x7f", 4),
                                   std::string("\x00\x00\x00\x00", 4)};
    for (const std::string& bytes : garbage) {
        Discaro::UniqueFd fd = ConnectTo(path);
        ASSERT_TRUE(fd.valid());
        ASSERT_EQ(::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        char byte;
        EXPECT_EQ(::recv(fd.get(), &byte, 1, 0), 0); // the server hung up
    }
    LONG sum = 0;
    EXPECT_EQ(thing->Add(20, 22, &sum), S_OK);
    EXPECT_EQ(sum, 42);
}

TEST_F(ComLocalServer, WellFormedNonsenseIsAnsweredNotObeyed)
{
    Ptr<IRemoteThing> thing = Create(); // starts the server
    ASSERT_TRUE(thing);
    const std::string path = Discaro::Com::LocalServerSocketPath(kServer);
    RawPeer peer(path);
    ASSERT_TRUE(peer.Connected());
    // Releases and replies nobody asked for change nothing.
    Message stray;
    stray.type = Type::Release;
    stray.object = 77;
    stray.count = 5;
    peer.Send(stray);
    stray.type = Type::Reply;
    stray.request = 9;
    stray.values.resize(1);
    peer.Send(stray);
    struct Case {
        const char* what;
        std::uint32_t object;
        Mode mode;
        IID iid;
        HRESULT expected;
    } cases[] = {
        {"an object never handed out", 77, Mode::Method, IID_NULL, RPC_E_DISCONNECTED},
        {"a class the server does not serve", 0, Mode::GetClassObject, CLSID_Unserved, REGDB_E_CLASSNOTREG},
        {"a method call on the root", 0, Mode::Method, IID_NULL, E_NOINTERFACE},
    };
    std::uint32_t request = 100;
    for (const Case& c : cases) {
        peer.Send(CallFrame(++request, c.object, c.mode, 0, c.iid));
        Message reply;
        ASSERT_TRUE(peer.Read(reply)) << c.what;
        EXPECT_EQ(reply.type, Type::Reply) << c.what;
        EXPECT_EQ(reply.request, request) << c.what;
        EXPECT_EQ(reply.hr, c.expected) << c.what;
    }
    // The real client was not disturbed.
    LONG sum = 0;
    EXPECT_EQ(thing->Add(2, 2, &sum), S_OK);
    EXPECT_EQ(sum, 4);
}

// On the wire, as a client sees it: the reports of a call come as posted
// calls (request 0) that want no answer, and the server gives back every
// reference to what the call lent it before it answers the call. A release
// after the answer reached a caller that had already ended what it lent.
TEST_F(ComLocalServer, ACallsReportsAndReleasesComeBeforeItsAnswer)
{
    Ptr<IRemoteThing> thing = Create(); // starts the server
    ASSERT_TRUE(thing);
    const std::string path = Discaro::Com::LocalServerSocketPath(kServer);
    RawPeer peer(path);
    ASSERT_TRUE(peer.Connected());
    Message reply;
    peer.Send(CallFrame(1, 0, Mode::GetClassObject, 0, CLSID_RemoteThing));
    ASSERT_TRUE(peer.Read(reply));
    ASSERT_EQ(reply.hr, S_OK);
    const std::uint32_t factory = reply.values[0].object;
    Message create = CallFrame(2, factory, Mode::Method, 1, IID_NULL);
    create.values.resize(1);
    create.values[0].vt = VT_BSTR;
    create.values[0].text = Discaro::Com::GuidToString(IID_IRemoteThing);
    peer.Send(create);
    ASSERT_TRUE(peer.Read(reply));
    ASSERT_EQ(reply.hr, S_OK);
    const std::uint32_t remoteThing = reply.values[0].object;

    // ReportFromThreads(our object 5, 1 thread, 2 each).
    Message report = CallFrame(3, remoteThing, Mode::Method, 13, IID_NULL);
    report.values.resize(3);
    report.values[0].vt = VT_UNKNOWN;
    report.values[0].object = 5;
    report.values[0].iid = IID_IUnknown;
    report.values[1].vt = VT_I4;
    report.values[1].number = 1;
    report.values[2].vt = VT_I4;
    report.values[2].number = 2;
    peer.Send(report);
    std::vector<DISPID> posted;
    std::map<std::uint32_t, std::uint32_t> released;
    for (;;) {
        Message m;
        ASSERT_TRUE(peer.Read(m));
        if (m.type == Type::Reply) {
            EXPECT_EQ(m.request, 3u);
            EXPECT_EQ(m.hr, S_OK);
            break;
        }
        if (m.type == Type::Release) {
            released[m.object] += m.count;
            continue;
        }
        if (m.mode == Mode::QueryInterface) {
            // Our object answers for the callback as object 6.
            ASSERT_EQ(m.object, 5u);
            ASSERT_EQ(m.iid, IID_IMirelCall);
            ASSERT_NE(m.request, 0u);
            Message answer;
            answer.type = Type::Reply;
            answer.request = m.request;
            answer.values.resize(1);
            answer.values[0].vt = VT_UNKNOWN;
            answer.values[0].object = 6;
            answer.values[0].iid = IID_IMirelCall;
            peer.Send(answer);
            continue;
        }
        EXPECT_EQ(m.object, 6u);
        EXPECT_EQ(m.request, 0u) << "dispatch id " << m.dispid << " waits for an answer";
        posted.push_back(m.dispid);
    }
    EXPECT_EQ(posted, (std::vector<DISPID>{2, 3, 2, 3})); // Progress, Print, Progress, Print
    EXPECT_EQ(released, (std::map<std::uint32_t, std::uint32_t>{{5, 1}, {6, 1}}));

    // The other way: the server performs a posted call in turn, answering
    // nothing, so the first frame back answers the call after it.
    Message put = CallFrame(0, remoteThing, Mode::Method, 11, IID_NULL);
    put.flags = DISPATCH_PROPERTYPUT;
    put.values.resize(1);
    put.values[0].vt = VT_BSTR;
    put.values[0].text = u"posted";
    peer.Send(put);
    Message get = CallFrame(4, remoteThing, Mode::Method, 11, IID_NULL);
    get.flags = DISPATCH_PROPERTYGET;
    peer.Send(get);
    ASSERT_TRUE(peer.Read(reply));
    EXPECT_EQ(reply.type, Type::Reply);
    EXPECT_EQ(reply.request, 4u);
    ASSERT_EQ(reply.values.size(), 1u);
    EXPECT_EQ(reply.values[0].text, u"posted");
}

TEST_F(ComLocalServer, AnotherUsersProcessIsNotServed)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    Ptr<IRemoteThing> thing = Create();
    ASSERT_TRUE(thing);
    const std::string path = Discaro::Com::LocalServerSocketPath(kServer);
    // Open the way for the other user, so that only the server's own check stands.
    const std::string com = runtime.path() + "/discaro/com";
    ASSERT_EQ(::chmod((runtime.path() + "/discaro").c_str(), 0711), 0);
    ASSERT_EQ(::chmod(com.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    const auto frame = Discaro::Com::Wire::Encode(CallFrame(1, 0, Mode::GetClassObject, 0, CLSID_RemoteThing));
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setuid(65534) != 0) ::_exit(2);
        const Discaro::UniqueFd fd = ConnectTo(path);
        if (!fd) ::_exit(3);
        ::send(fd.get(), frame.data(), frame.size(), MSG_NOSIGNAL);
        char byte;
        ::_exit(::recv(fd.get(), &byte, 1, 0) <= 0 ? 0 : 1); // 0: hung up (or reset) without an answer
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    LONG sum = 0;
    EXPECT_EQ(thing->Add(5, 5, &sum), S_OK);
}

// Hostile clients of the same user: links that end, links that hold, links
// that announce more than they send. The server must go on serving.
namespace {

// A listener of the test's own in the server's place.
Discaro::UniqueFd ListenAt(const std::string& path, int backlog, sockaddr_un& address)
{
    ::unlink(path.c_str());
    Discaro::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), address.sun_path);
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), backlog) != 0)
        return Discaro::UniqueFd(-1);
    return listener;
}

// A raw link whose reads give up after wait.
Discaro::UniqueFd WaitingLink(const std::string& path, std::chrono::milliseconds wait = std::chrono::seconds(5))
{
    Discaro::UniqueFd fd = ConnectTo(path);
    if (fd) {
        const timeval tv{static_cast<time_t>(wait.count() / 1000), static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    return fd;
}

bool HungUp(int fd)
{
    char byte;
    return ::recv(fd, &byte, 1, 0) == 0;
}

std::size_t OpenDescriptors(pid_t pid)
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) ++n;
    return n;
}

long ResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

} // namespace

TEST_F(ComLocalServer, EndedLinksGiveBackTheirDescriptorsAndALimitDoesNotEndTheServer)
{
    Ptr<IRemoteThing> thing = Create();
    ASSERT_TRUE(thing);
    const pid_t pid = PidOf(thing);
    const std::string path = Discaro::Com::LocalServerSocketPath(kServer);
    // A descriptor limit a little above what the server uses now.
    const rlimit limit{OpenDescriptors(pid) + 12, OpenDescriptors(pid) + 12};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0);
    // Many short links, each refused for a frame of no length.
    for (int i = 0; i < 200; ++i) {
        Discaro::UniqueFd fd = WaitingLink(path);
        ASSERT_TRUE(fd.valid()) << i;
        ASSERT_EQ(::send(fd.get(), "\0\0\0\0", 4, MSG_NOSIGNAL), 4);
        ASSERT_TRUE(HungUp(fd.get())) << "link " << i << " was not served";
    }
    EXPECT_LT(OpenDescriptors(pid), limit.rlim_cur);
    // Links held past the limit: those beyond it wait, and are served once
    // the others let go.
    std::vector<Discaro::UniqueFd> held;
    for (int i = 0; i < 30; ++i) held.push_back(WaitingLink(path));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    held.clear();
    RawPeer peer(path);
    ASSERT_TRUE(peer.Connected());
    peer.Send(CallFrame(1, 0, Mode::GetClassObject, 0, CLSID_Unserved));
    Message reply;
    ASSERT_TRUE(peer.Read(reply));
    EXPECT_EQ(reply.hr, REGDB_E_CLASSNOTREG);
    LONG sum = 0;
    EXPECT_EQ(thing->Add(1, 2, &sum), S_OK);
}

TEST_F(ComLocalServer, AnnouncedFramesCostWhatArrivesStalledLinksEndAndOneProcessHoldsFewLinks)
{
    ComTest::ScopedEnv stall("DISCARO_TEST_STALL_MS", "1000");
    Ptr<IRemoteThing> thing = Create();
    ASSERT_TRUE(thing);
    const pid_t pid = PidOf(thing);
    const std::string path = Discaro::Com::LocalServerSocketPath(kServer);

    // Forty frames announcing the largest body, one byte of each sent.
    const long before = ResidentKiB(pid);
    std::vector<Discaro::UniqueFd> links;
    const std::uint32_t size = Discaro::Com::Wire::kMaxBody;
    const std::uint8_t announce[5] = {std::uint8_t(size), std::uint8_t(size >> 8), std::uint8_t(size >> 16),
                                      std::uint8_t(size >> 24), 1};
    for (int i = 0; i < 40; ++i) {
        links.push_back(WaitingLink(path));
        ASSERT_TRUE(links.back().valid());
        ASSERT_EQ(::send(links.back().get(), announce, 5, MSG_NOSIGNAL), 5);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(ResidentKiB(pid) - before, 64 * 1024) << "KiB grown for 40 bytes";
    // Stalled mid-frame, each is hung up.
    for (auto& fd : links) EXPECT_TRUE(HungUp(fd.get()));
    links.clear();

    // One process's links beyond the cap are hung up at once; those before
    // it (the real client's among them) stay served.
    for (int i = 0; i < 70; ++i) {
        links.push_back(WaitingLink(path, std::chrono::milliseconds(i < 63 ? 50 : 5000)));
        ASSERT_TRUE(links.back().valid());
    }
    std::vector<int> refused;
    for (int i = 69; i >= 0; --i)
        if (HungUp(links[i].get())) refused.insert(refused.begin(), i);
    EXPECT_EQ(refused, (std::vector<int>{63, 64, 65, 66, 67, 68, 69}));
    LONG sum = 0;
    EXPECT_EQ(thing->Add(3, 4, &sum), S_OK);
}

TEST_F(ComLocalServer, AServerThatTakesNoLinksFailsTheActivationInTime)
{
    Discaro::Com::Testing::SetLocalServerAnswerWait(1000);
    const std::string path = Discaro::Com::LocalServerSocketPath(kServer);
    ASSERT_FALSE(path.empty());
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "its queue full" : "its queue open");
        // A listener that never takes a link: a stuck server.
        sockaddr_un address;
        const Discaro::UniqueFd listener = ListenAt(path, 0, address);
        ASSERT_TRUE(listener.valid());
        std::vector<Discaro::UniqueFd> queued;
        while (full) {
            Discaro::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) break;
            queued.push_back(std::move(fd));
        }
        const auto start = Clock::now();
        Ptr<IRemoteThing> thing;
        EXPECT_EQ(CoCreateInstance(CLSID_RemoteThing, nullptr, CLSCTX_LOCAL_SERVER, IID_IRemoteThing, thing.OutVoid()),
                  RPC_E_DISCONNECTED);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
        Ptr<IErrorInfo> info;
        ASSERT_EQ(GetErrorInfo(0, info.Out()), S_OK);
        Bstr text;
        ASSERT_EQ(info->GetDescription(text.Out()), S_OK);
        EXPECT_NE(std::u16string(text.Get()).find(u"did not answer within 1 s;"), std::u16string::npos);
        Discaro::Com::Testing::DropLocalServerConnections();
    }
    ::unlink(path.c_str());
    Discaro::Com::Testing::SetLocalServerAnswerWait(10000);
}

TEST_F(ComLocalServer, ASecondServerOfTheProgramLeavesTheFirstItsClients)
{
    Ptr<IRemoteThing> thing = Create();
    ASSERT_TRUE(thing);
    std::string program = kServer;
    char* argv[] = {program.data(), nullptr};
    pid_t second = 0;
    ASSERT_EQ(posix_spawn(&second, program.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    LONG sum = 0;
    EXPECT_EQ(thing->Add(1, 1, &sum), S_OK);
    // New clients still reach the first one.
    Ptr<IRemoteThing> other = Create();
    ASSERT_TRUE(other);
    LONG a = 0, b = 0;
    ASSERT_EQ(thing->get_Pid(&a), S_OK);
    ASSERT_EQ(other->get_Pid(&b), S_OK);
    EXPECT_EQ(a, b);
}

// A program's socket served by the test itself, answering each request with
// the bytes a case gives.
TEST_F(ComLocalServer, AServerThatAnswersNonsenseFailsTheCallNotTheClient)
{
    const std::string path = Discaro::Com::LocalServerSocketPath(kServer);
    ASSERT_FALSE(path.empty());
    Message wrongKind;
    wrongKind.type = Type::Reply;
    wrongKind.request = 1; // the client's first request
    wrongKind.values.resize(1);
    wrongKind.values[0].vt = VT_I4; // a class object must be an interface
    const auto wrong = Discaro::Com::Wire::Encode(wrongKind);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> answer;
        HRESULT expected;
    } cases[] = {
        {"garbage", {3, 0, 0, 0, 0x42, 0x42, 0x42}, RPC_E_DISCONNECTED},
        {"a length beyond any message", {0xFF, 0xFF, 0xFF, 0xFF}, RPC_E_DISCONNECTED},
        {"a well-formed answer of the wrong kind", wrong, E_UNEXPECTED},
    };
    for (const Case& c : cases) {
        Discaro::Com::Testing::DropLocalServerConnections();
        sockaddr_un address;
        Discaro::UniqueFd listener = ListenAt(path, 4, address);
        ASSERT_TRUE(listener.valid());
        std::thread fake([&] {
            // The client tries twice when the first link breaks.
            for (int attempt = 0; attempt < 2; ++attempt) {
                Discaro::UniqueFd client(::accept(listener.get(), nullptr, nullptr));
                if (!client) return;
                if (ReadBody(client.get()).empty()) return;
                ::send(client.get(), c.answer.data(), c.answer.size(), MSG_NOSIGNAL);
                if (c.expected == E_UNEXPECTED) {
                    // Wait for the client to let go, then end.
                    char byte;
                    while (::recv(client.get(), &byte, 1, 0) > 0) { }
                    return;
                }
            }
        });
        Ptr<IRemoteThing> thing;
        EXPECT_EQ(CoCreateInstance(CLSID_RemoteThing, nullptr, CLSCTX_LOCAL_SERVER, IID_IRemoteThing, thing.OutVoid()),
                  c.expected)
            << c.what;
        EXPECT_FALSE(thing) << c.what;
        Discaro::Com::Testing::DropLocalServerConnections();
        fake.join();
    }
    ::unlink(path.c_str());
}

TEST_F(ComLocalServer, QueryInterfaceCrossesOnlyForDeclaredAndOfferedInterfaces)
{
    Ptr<IRemoteThing> thing = Create();
    ASSERT_TRUE(thing);
    const IID undeclared = Discaro::Com::MakeGuid("3C9E5A71-4D20-4B8E-A1F3-7E6D2C0B91FF");
    Ptr<IUnknown> p;
    EXPECT_EQ(thing->QueryInterface(undeclared, p.OutVoid()), E_NOINTERFACE);
    EXPECT_EQ(thing->QueryInterface(IID_ITestSink, p.OutVoid()), E_NOINTERFACE); // declared, not offered
    EXPECT_FALSE(p);
    Ptr<IRemoteThing> again;
    ASSERT_EQ(thing->QueryInterface(IID_IRemoteThing, again.OutVoid()), S_OK);
    EXPECT_EQ(again.Get(), thing.Get());
    Ptr<IUnknown> unknown;
    ASSERT_EQ(thing->QueryInterface(IID_IUnknown, unknown.OutVoid()), S_OK);
    Ptr<IRemoteThing> back;
    ASSERT_EQ(unknown->QueryInterface(IID_IRemoteThing, back.OutVoid()), S_OK);
    LONG sum = 0;
    EXPECT_EQ(back->Add(3, 4, &sum), S_OK);
    EXPECT_EQ(sum, 7);
}

// Several client processes that start at once get one server.
TEST_F(ComLocalServer, FirstClientsOfSeveralProcessesStartOneServer)
{
    ComTest::ScopedEnv slow("DISCARO_TEST_IDLE_MS", "2000");
    std::string program = DISCARO_TEST_LOCAL_CLIENT;
    std::vector<pid_t> children;
    std::vector<int> outputs;
    for (int i = 0; i < 4; ++i) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        char* argv[] = {program.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        children.push_back(pid);
        outputs.push_back(fds[0]);
    }
    std::set<LONG> servers;
    for (std::size_t i = 0; i < children.size(); ++i) {
        std::string text;
        char buffer[64];
        ssize_t n;
        while ((n = ::read(outputs[i], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        ::close(outputs[i]);
        int status = 0;
        ASSERT_EQ(::waitpid(children[i], &status, 0), children[i]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        servers.insert(std::atol(text.c_str()));
    }
    EXPECT_EQ(servers.size(), 1u);
    for (LONG pid : servers) {
        EXPECT_GT(pid, 0);
        Remember(pid);
    }
}

} // namespace

TEST_F(ComLocalServer, TheServerInheritsNoneOfTheClientsDescriptors)
{
    // Opened without close-on-exec, as a careless caller's descriptors are.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    struct stat st;
    ASSERT_EQ(::fstat(ends[0], &st), 0);
    const std::string pipeName = "pipe:[" + std::to_string(st.st_ino) + "]";

    Ptr<IRemoteThing> thing = Create();
    ASSERT_TRUE(thing);
    const LONG pid = PidOf(thing);
    std::vector<std::string> held;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(fds)) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(entry.path(), ec);
        if (!ec) held.push_back(target.string());
    }
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_EQ(std::count(held.begin(), held.end(), pipeName), 0);
    EXPECT_FALSE(held.empty()); // the listing itself worked
}
