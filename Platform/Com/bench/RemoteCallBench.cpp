// What a call to a local server costs, and what the server's read of its
// client's stop flag costs (the build asks it between every step). Runs in
// throw-away settings hives and runtime folder of its own.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "Base/testing/InterruptCleanup.h"
#include "../tests/local/RemoteTestInterfaces.h"
#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/LocalServer.h"
#include "Com/Object.h"
#include "Registry/Registry.h"
#include "Base/testing/BenchProgram.h"

using namespace ComRemoteTest;
using Discaro::Com::Ptr;

namespace {

// The client's callback, which the server calls while it polls. It does no work and answers that
// there is no stop, so the time measured is mostly that of the call itself.
class Sink : public ITestSink, public Discaro::Com::ObjectRoot {
public:
    HRESULT Notify(LONG) override { return S_OK; }
    HRESULT get_Stop(VARIANT_BOOL* flag) override
    {
        *flag = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Text(BSTR) override { return S_OK; }

protected:
    void* GetInterface(REFIID iid) override { return iid == IID_ITestSink ? static_cast<ITestSink*>(this) : nullptr; }
};

// Holds what the benchmarks share: the temporary folder, the server's object and the callback
// passed to it.
struct World {
    std::string folder;
    Ptr<IRemoteThing> thing;
    Ptr<ITestSink> sink;

    World()
    {
        // mkdtemp writes the chosen name into the pattern, so this has to be a writable array.
        char pattern[] = "/tmp/discaro-combench-XXXXXX";
        folder = ::mkdtemp(pattern);
        TestSupport::RemoveOnInterrupt(folder);
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        ::setenv(Discaro::Registry::USER_HIVE_ENV, (folder + "/user.sqlite").c_str(), 1);
        ::setenv(Discaro::Registry::MACHINE_HIVE_ENV, (folder + "/machine.sqlite").c_str(), 1);
        ::setenv("DISCARO_TEST_IDLE_MS", "200", 1);
        // The environment is set before the registry and COM are first used here, so that they
        // find the temporary hives and folder.
        DeclareTestInterfaces();
        const std::u16string key =
            u"Software\\Classes\\CLSID\\" + Discaro::Com::GuidToString(CLSID_RemoteThing) + u"\\LocalServer32";
        const std::u16string path = Discaro::Text::Utf8ToUtf16(DISCARO_TEST_LOCAL_SERVER);
        std::string bytes;
        // The value is stored as UTF-16 bytes, low byte first: a slash, 0x002F, becomes 2F 00. The
        // two zero bytes after the loop end the string.
        for (char16_t c : path) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8));
        }
        bytes.append(2, '\0');
        Discaro::Registry::Store(Discaro::Registry::Hive::CurrentUser)
            .SetValue(key, u"", Discaro::Registry::REG_SZ, bytes.data(), bytes.size());
        // The result is not checked here; if no server can be reached, thing stays empty and the
        // benchmarks report it.
        CoCreateInstance(CLSID_RemoteThing, nullptr, CLSCTX_LOCAL_SERVER, IID_IRemoteThing, thing.OutVoid());
        Discaro::Com::CreateObject<Sink>(nullptr, IID_ITestSink, sink.OutVoid());
    }
    ~World()
    {
        // The object is released first, then the connections are dropped, and only then is the
        // runtime folder removed from under them.
        thing.Reset();
        Discaro::Com::Testing::DropLocalServerConnections();
        // Takes the error, so that a failed removal does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

World& TheWorld()
{
    // Built on first use and then shared, so the set-up stays outside the timed loops and is done
    // once for both benchmarks.
    static World world;
    return world;
}

void BM_CallToServer(benchmark::State& state)
{
    IRemoteThing* thing = TheWorld().thing.Get();
    if (!thing) {
        state.SkipWithError("no server");
        return;
    }
    LONG sum = 0;
    for (auto _ : state) {
        thing->Add(1, 2, &sum);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_CallToServer);

// The server asks the client's callback for its stop flag 100 times per
// iteration; the time per item is one get_Stop across the processes.
void BM_ServerReadsStopFlag(benchmark::State& state)
{
    World& world = TheWorld();
    if (!world.thing) {
        state.SkipWithError("no server");
        return;
    }
    LONG stops = 0;
    for (auto _ : state) {
        world.thing->PollStop(world.sink.Get(), 100, &stops);
        benchmark::DoNotOptimize(stops);
    }
    // Has to match the count given to PollStop: 50 iterations are 5000 items.
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_ServerReadsStopFlag);

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-com-bench [--benchmark_...]\n";

int main(int argc, char** argv)
{
    // A status of zero or more ends the program here, before a World exists.
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--benchmark_*"}); status >= 0)
        return status;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
