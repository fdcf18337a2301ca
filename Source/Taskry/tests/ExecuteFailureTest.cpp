/*
 * Makes one allocation fail inside a threaded command's Execute and checks that the failure
 * surfaces as a CommandExecutionException that is also a std::domain_error. The replaced operator
 * new and the test share one flag, which the test sets just before the call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "Taskry/ILCommand.h"

// Allocation failure is made on demand by replacing the global allocator of
// this test program (sanitizers bring their own allocator, so the test is left
// out under them).
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<bool> failNextAllocation{false};
} // namespace

void* operator new(std::size_t size)
{
    // The exchange clears the flag as it reads it, so a single allocation fails and those made
    // while the exception is handled succeed.
    if (failNextAllocation.exchange(false)) throw std::bad_alloc();
    // malloc(0) may answer null, which would look like exhausted memory, so an empty request takes
    // one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#endif

namespace {

struct Quiet final : ILCommandObservable {
    void notifyObservers(void*) override { }
    void setChanged() override { }
};

struct Work : ILThreadedCommand {
    explicit Work(ILCommandObservable& o) : ILThreadedCommand(o, ONE_SHOT) { }
    void* executeProcess() override { return nullptr; }
};

TEST(ThreadedCommand, NoThreadMeansCommandExecutionException)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs the program's own allocator";
#else
    Quiet quiet;
    Work* work = new Work(quiet);
    // Set only after the command exists, or its own new would fail instead.
    failNextAllocation = true;
    try {
        work->Execute();
        FAIL() << "no exception";
    } catch (const Varnis::CommandExecutionException& e) {
        EXPECT_STREQ("ILThreadedCommand::Execute", e.what());
        const std::domain_error& asDomainError = e;
        EXPECT_STREQ("ILThreadedCommand::Execute", asDomainError.what());
    }
    delete work;
#endif
}

} // namespace
