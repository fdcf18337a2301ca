// discaro-capsule-bench: a 1 GB remote capsule imported through the capsule
// store against dd (bs=1M) and cp of the same file, one run each after a
// first read has put the source in the page cache for all three. Goal: the
// import takes at most 1.5 times as long as dd.
//   discaro-capsule-bench [SIZE-MiB]
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <vector>
#include <string>

#include "Base/Utf8.h"
#include "Base/testing/Commands.h"
#include "Com/Registration.h"
#include "Orvelle/ILOrvelleManager.h"
#include "Orvelle/LOrvelleAsyncProperty.h"
#include "Pfsrc/SKObservable.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "Vidhaven/CapsuleStore.h"
#include "Base/testing/BenchProgram.h"

using namespace Varnis;

namespace {

// Turns the notifications that arrive on the manager's worker thread into a blocking wait for
// main. The done flag is not reset, so one object serves one request.
class Done : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        const auto& p = *static_cast<const LOrvelleAsyncProperty*>(argument);
        // Relies on the order of the status values: those below STATUS_COMPLETED are reports on
        // the way and must not end the wait.
        if (p.GetStatusCode() < LOrvelleAsyncProperty::STATUS_COMPLETED) return;
        std::lock_guard<std::mutex> hold(m_lock);
        m_ok = p.GetStatusCode() == LOrvelleAsyncProperty::STATUS_COMPLETED;
        if (!m_ok) std::fprintf(stderr, "discaro-capsule-bench: import failed: 0x%lX\n", p.GetValue());
        m_done = true;
        m_changed.notify_all();
    }
    bool Wait()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        // The condition covers an import that ends before the wait begins as well as spurious
        // wake-ups.
        m_changed.wait(hold, [&] { return m_done; });
        return m_ok;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_done = false;
    bool m_ok = false;
};

double Seconds(const std::function<bool()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    // A failed run ends the program, so a time that is returned belongs to a run that succeeded.
    if (!run()) {
        std::fprintf(stderr, "discaro-capsule-bench: a run failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-capsule-bench [MIB]\n";

int main(int argc, char** argv)
{
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage); status >= 0) return status;
    const unsigned mib = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 1024;
    const SettingsTest::ScopedHives hives("capsule-bench");
    const std::string store = hives.root + "/store", work = hives.root + "/work", out = hives.root + "/out";
    for (const std::string& d : {store, work, out}) std::filesystem::create_directories(d);
    // The name carries the capsule number: 1.mpg, 1.ssx and 1.info belong together, and the
    // request below asks for 1.
    const std::string source = store + "/1.mpg";
    {
        // Incompressible bytes, as a recording's are.
        std::ofstream data(source, std::ios::binary);
        // The fixed seed gives the same bytes on every run, which keeps runs comparable.
        std::mt19937_64 random(103);
        // 131072 words of 8 bytes make 1 MiB, so the loop writes one block for each MiB asked for.
        std::vector<std::uint64_t> block((1u << 20) / 8);
        for (unsigned i = 0; i < mib && data; ++i) {
            for (std::uint64_t& word : block) word = random();
            data.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
        // A full disk shows up here. The end of the block closes the stream, so the file is
        // complete before it is read.
        if (!data) return 1;
    }
    std::string header(328, '\0');
    // Everything else stays zero: the record count reads as 0 and the format byte 0 lies outside
    // the ranges that IsYARROW accepts.
    header.replace(0, 4, "SSix");
    std::ofstream(store + "/1.ssx", std::ios::binary) << header;
    std::ofstream(store + "/1.info") << "title=Bench\nmpeg=2\nlocal=0\ndurationMs=60000\n";
    Discaro::Com::SetRegistrationTarget(Discaro::Com::RegistrationTarget::User);
    if (Discaro::Vidhaven::RegisterCapsuleStore(DISCARO_CAPSULE_STORE) != S_OK) return 1;
    SettingsTest::PutText(hives.User(), Discaro::Vidhaven::STORE_KEY, Discaro::Vidhaven::STORE_FOLDER_VALUE,
                          Discaro::Text::Utf8ToUtf16(store));
    LUnique::GetInstance()->SetWorkFolder(LFolder(LString(Discaro::Text::Utf8ToUtf16(work))));

    TestSupport::Run("cat '" + source + "' > /dev/null"); // caches alike for all three
    const double dd = Seconds([&] {
        return TestSupport::Run("dd if='" + source + "' of='" + out + "/dd.mpg' bs=1M status=none") == 0;
    });
    const double cp = Seconds([&] { return TestSupport::Run("cp '" + source + "' '" + out + "/cp.mpg'") == 0; });
    ILOrvelleManager* manager = CreateOrvelleManager();
    Done done;
    manager->AddObserver(&done);
    // The worker connects to the store at its first request, so that cost is part of the measured
    // time, while creating the manager is not.
    const double import = Seconds([&] {
        manager->Request(1);
        return done.Wait();
    });
    // Taken off while it still exists. Release then waits for the worker, so no import is running
    // when the locals are destroyed.
    manager->RemoveObserver(&done);
    manager->Release();
    // An import of 1.2 s against 1.0 s for dd prints 1.20. The goal is just printed: missing it
    // does not change the exit status.
    std::printf("capsule of %u MiB: import %.3f s, dd %.3f s, cp %.3f s; import/dd %.2f (goal <= 1.5)\n", mib, import,
                dd, cp, import / dd);
    return 0;
}
