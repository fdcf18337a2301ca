// Monitor lock/unlock and queue throughput of the kit against the standard
// library, so that regressions show; at the end each pair prints the ratio
// of the kit's time to the standard one's. Not a test.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "Pfsrc/SKQueue.h"
#include "Pfsrc/SKSync.h"
#include "Base/testing/BenchProgram.h"

namespace {

// One lock shared by every thread of the run: the kit's monitor and the
// standard recursive mutex measured by the same loop.
template <class Lock>
void BM_LockUnlock(benchmark::State& state)
{
    static Lock* lock = nullptr;
    if (state.thread_index() == 0) lock = new Lock;
    for (auto _ : state) {
        lock->lock();
        lock->unlock();
    }
    if (state.thread_index() == 0) {
        delete lock;
        lock = nullptr;
    }
}
BENCHMARK_TEMPLATE(BM_LockUnlock, SKSyncObject)->Threads(1)->Threads(4);
BENCHMARK_TEMPLATE(BM_LockUnlock, std::recursive_mutex)->Threads(1)->Threads(4);

void BM_MonitorNested(benchmark::State& state)
{
    SKSyncObject monitor;
    monitor.lock();
    for (auto _ : state) {
        SKSynchronized hold(&monitor);
        benchmark::ClobberMemory();
    }
    monitor.unlock();
}
BENCHMARK(BM_MonitorNested);

void BM_RecursiveMutexNested(benchmark::State& state)
{
    std::recursive_mutex mutex;
    mutex.lock();
    for (auto _ : state) {
        std::lock_guard<std::recursive_mutex> hold(mutex);
        benchmark::ClobberMemory();
    }
    mutex.unlock();
}
BENCHMARK(BM_RecursiveMutexNested);

// A bounded queue of copied messages built the plain way, for comparison;
// it is called as the kit's queue is (no time-out: it waits for ever).
class StdQueue {
public:
    StdQueue(size_t slotCount, size_t messageLength) : capacity(slotCount), length(messageLength) { }
    void send(const void* message, size_t n)
    {
        std::unique_lock<std::mutex> hold(mutex);
        notFull.wait(hold, [&] { return slots.size() < capacity; });
        slots.emplace_back(static_cast<const char*>(message), static_cast<const char*>(message) + n);
        notEmpty.notify_one();
    }
    size_t receive(void* buffer, size_t, int)
    {
        std::unique_lock<std::mutex> hold(mutex);
        notEmpty.wait(hold, [&] { return !slots.empty(); });
        std::vector<char> m = std::move(slots.front());
        slots.pop_front();
        notFull.notify_one();
        hold.unlock();
        std::memcpy(buffer, m.data(), m.size());
        return m.size();
    }

private:
    std::mutex mutex;
    std::condition_variable notEmpty, notFull;
    std::deque<std::vector<char>> slots;
    size_t capacity, length;
};

constexpr int kMessages = 20000;
constexpr int kLength = 64;

template <class Queue>
void BM_QueueThroughput(benchmark::State& state)
{
    const int capacity = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Queue queue(capacity, kLength);
        std::thread producer([&] {
            char message[kLength] = {1};
            for (int i = 0; i < kMessages; ++i) queue.send(message, kLength);
        });
        char buffer[kLength];
        for (int i = 0; i < kMessages; ++i) benchmark::DoNotOptimize(queue.receive(buffer, kLength, SK_INFINITE));
        producer.join();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK_TEMPLATE(BM_QueueThroughput, SKQueue)->Arg(1)->Arg(64)->UseRealTime();
BENCHMARK_TEMPLATE(BM_QueueThroughput, StdQueue)->Arg(1)->Arg(64)->UseRealTime();

// Prints as usual and keeps each run's time per iteration, to set the kit's
// runs beside their standard counterparts.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }

    void PrintRatios() const
    {
        static const std::pair<const char*, const char*> kits[] = {
            {"SKSyncObject", "std::recursive_mutex"},
            {"BM_MonitorNested", "BM_RecursiveMutexNested"},
            {"SKQueue", "StdQueue"},
        };
        std::printf("\nkit time / standard time:\n");
        for (const auto& [name, time] : times)
            for (const auto& [kit, standard] : kits) {
                const auto at = name.find(kit);
                if (at == std::string::npos) continue;
                std::string peer = name;
                peer.replace(at, std::strlen(kit), standard);
                const auto other = times.find(peer);
                if (other != times.end() && other->second > 0)
                    std::printf("  %-40s %.2f\n", name.c_str(), time / other->second);
            }
    }

private:
    std::map<std::string, double> times;
};

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-strandkit-bench [--benchmark_...]\n";

int main(int argc, char** argv)
{
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--benchmark_*"}); status >= 0)
        return status;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
