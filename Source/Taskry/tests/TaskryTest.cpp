/*
 * Checks, for the different commands, who receives the result, which thread does the work and when
 * the command is deleted. Traced commands write their run and their deletion into a Trace, while a
 * Recorder attached to the package's observable notes each notification with its thread. Where a
 * command has a thread of its own, the test waits on a semaphore of one of these before it reads
 * them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Taskry/ILTaskryManager.h"
#include "Pfsrc/SKObservable.h"
#include "Pfsrc/SKThread.h"

namespace {

// A package's observable: the command framework's face forwards to the
// kit's plain observer list.
class PackageObservable : public SKObservable, public ILCommandObservable {
public:
    void notifyObservers(void* result) override { SKObservable::notifyObservers(result); }
    void setChanged() override { SKObservable::setChanged(); }
};

struct Notification {
    void* result;
    int threadId;
};

// Records what reaches the package's observers. Notifications may come from
// command threads, so the record is guarded.
class Recorder : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        mutex.lock();
        seen.push_back({argument, SKThread::currentThreadId()});
        mutex.unlock();
        // Posted after the entry is stored and the lock released, so whoever returns from wait
        // finds the entry in snapshot.
        arrived.post();
    }
    std::vector<Notification> snapshot()
    {
        mutex.lock();
        auto copy = seen;
        mutex.unlock();
        return copy;
    }
    SKSemaphore arrived{0};

private:
    SKMutex mutex;
    std::vector<Notification> seen;
};

// The record of one or more commands. deleted gets one post per destroyed command, so a test waits
// once for each. The two thread ids keep only the latest command's values and are read under the
// mutex while threads may be running.
struct Trace {
    SKMutex mutex;
    std::vector<std::string> events;
    SKSemaphore deleted{0};
    int deletedOnThread = 0;
    int ranOnThread = 0;

    void add(const std::string& e)
    {
        mutex.lock();
        events.push_back(e);
        mutex.unlock();
    }
    std::vector<std::string> all()
    {
        mutex.lock();
        auto copy = events;
        mutex.unlock();
        return copy;
    }
};

// Puts the same logging on top of whichever command class is given as Base. A one-shot command
// named "p" leaves "p" when it runs and "~p" when it is deleted, so the event list shows both
// order and lifetime.
template <class Base>
class Traced : public Base {
public:
    Traced(ILCommandObservable& o, ILCommand::CommandType kind, Trace& into, std::string own, void* answer)
        : Base(o, kind), trace(into), name(std::move(own)), result(answer)
    { }
    ~Traced() override
    {
        trace.mutex.lock();
        trace.deletedOnThread = SKThread::currentThreadId();
        // Released before add, which takes the same mutex itself.
        trace.mutex.unlock();
        trace.add("~" + name);
        // Comes after the "~" entry, so a test that has waited for it sees the complete event
        // list.
        trace.deleted.post();
    }
    void* executeProcess() override
    {
        trace.mutex.lock();
        trace.ranOnThread = SKThread::currentThreadId();
        trace.mutex.unlock();
        trace.add(name);
        return result;
    }

private:
    Trace& trace;
    std::string name;
    void* result;
};

using Plain = Traced<ILCommand>;
using Accessor = Traced<ILAccessorCommand>;
using Threaded = Traced<ILThreadedCommand>;

// The destructor body deletes the manager while observable, recorder and trace still exist,
// because members go after it. Commands hold references to the observable and the trace, so a test
// that starts threads has to wait for them before it ends.
struct Fixture : ::testing::Test {
    ILTaskryManager* manager = Varnis::CreateTaskryManager();
    PackageObservable observable;
    Recorder recorder;
    Trace trace;
    int value = 42;

    Fixture() { observable.addObserver(&recorder); }
    ~Fixture() override { delete manager; }
};

using Commands = Fixture;

TEST_F(Commands, PlainCommandRunsNotifiesOnTheCallersThreadAndIsDeleted)
{
    void* result = manager->getTaskry().execute(new Plain(observable, ILCommand::ONE_SHOT, trace, "p", &value));
    EXPECT_EQ(&value, result);
    // No wait is needed: a plain command has run and been deleted by the time execute returns.
    EXPECT_EQ((std::vector<std::string>{"p", "~p"}), trace.all());
    auto seen = recorder.snapshot();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(&value, seen[0].result);
    EXPECT_EQ(SKThread::currentThreadId(), seen[0].threadId);
}

TEST_F(Commands, NullResultNotifiesNobody)
{
    EXPECT_EQ(nullptr, manager->getTaskry().execute(new Plain(observable, ILCommand::ONE_SHOT, trace, "p", nullptr)));
    EXPECT_EQ((std::vector<std::string>{"p", "~p"}), trace.all());
    EXPECT_TRUE(recorder.snapshot().empty());
}

TEST_F(Commands, AccessorAnswersTheCallerAndNoObserver)
{
    EXPECT_EQ(&value, manager->getTaskry().execute(new Accessor(observable, ILCommand::ONE_SHOT, trace, "a", &value)));
    EXPECT_EQ((std::vector<std::string>{"a", "~a"}), trace.all());
    EXPECT_TRUE(recorder.snapshot().empty());
}

TEST_F(Commands, ThreadedCommandRunsNotifiesAndIsDeletedOnItsOwnThread)
{
    Threaded* command = new Threaded(observable, ILCommand::ONE_SHOT, trace, "t", &value);
    // Called directly rather than through the processor, which would finalize at once and leave no
    // moment to see that the thread is still waiting.
    void* thread = command->Execute();
    ASSERT_NE(nullptr, thread);
    EXPECT_TRUE(trace.all().empty()) << "the thread waits for Finalize";
    // From here the command belongs to its thread, which deletes it; the pointer must not be used
    // again.
    command->Finalize();
    recorder.arrived.wait();
    trace.deleted.wait();
    auto seen = recorder.snapshot();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(&value, seen[0].result);
    EXPECT_NE(SKThread::currentThreadId(), seen[0].threadId);
    trace.mutex.lock();
    EXPECT_EQ(seen[0].threadId, trace.ranOnThread);
    EXPECT_EQ(seen[0].threadId, trace.deletedOnThread);
    trace.mutex.unlock();
    EXPECT_EQ((std::vector<std::string>{"t", "~t"}), trace.all());
}

TEST_F(Commands, ThreadedCommandThroughTheProcessorAnswersItsThread)
{
    void* result = manager->getTaskry().execute(new Threaded(observable, ILCommand::ONE_SHOT, trace, "t", &value));
    EXPECT_NE(nullptr, result);
    // The caller gets the thread object, not the command's result; &value reaches the observers
    // only.
    EXPECT_NE(&value, result);
    // Waiting for the deletion is enough, as the notification comes before it.
    trace.deleted.wait();
    EXPECT_EQ(1u, recorder.snapshot().size());
}

// Each command reports to its own package observable: a shared changed flag
// would let one notification consume another's.
TEST_F(Commands, ManyThreadedCommandsAtOnceEachNotifyOnce)
{
    struct Package {
        PackageObservable observable;
        Recorder recorder;
        Trace trace;
        Package() { observable.addObserver(&recorder); }
    };
    constexpr int kCommands = 40;
    // Held by pointer so that each Package stays in place while the vector grows; its observable
    // keeps the address of its recorder.
    std::vector<std::unique_ptr<Package>> packages;
    for (int i = 0; i < kCommands; ++i) packages.push_back(std::make_unique<Package>());
    for (auto& p : packages)
        manager->getTaskry().execute(new Threaded(p->observable, ILCommand::ONE_SHOT, p->trace, "t", &value));
    // Waiting starts only after all 40 commands have been handed over, so their threads can
    // overlap.
    for (auto& p : packages) {
        p->trace.deleted.wait();
        auto seen = p->recorder.snapshot();
        ASSERT_EQ(1u, seen.size());
        EXPECT_EQ(&value, seen[0].result);
    }
}

TEST_F(Commands, MacroRunsItsCommandsInOrderOnItsThreadAndNotifiesNothingItself)
{
    int a = 1, c = 3;
    MacroCommand* macro = new MacroCommand(observable);
    // setMacroCommand is not reached through ILTaskry, hence the cast; it holds because the
    // manager's macro processor is a MacroTaskry.
    MacroTaskry& recording = static_cast<MacroTaskry&>(manager->getMacroTaskry());
    recording.setMacroCommand(macro);
    ILCommandObservable& swallow = manager->getNullCommandObservable();
    EXPECT_EQ(nullptr, recording.execute(new Plain(observable, ILCommand::ONE_SHOT, trace, "plain", &a)));
    EXPECT_EQ(nullptr, recording.execute(new Accessor(observable, ILCommand::ONE_SHOT, trace, "accessor", &value)));
    EXPECT_EQ(nullptr, recording.execute(new Threaded(observable, ILCommand::ONE_SHOT, trace, "threaded", &c)));
    EXPECT_EQ(nullptr, recording.execute(new Plain(swallow, ILCommand::ONE_SHOT, trace, "swallowed", &value)));
    EXPECT_TRUE(trace.all().empty()) << "recorded commands run with the macro";

    EXPECT_NE(nullptr, manager->getTaskry().execute(macro));
    // The macro deletes its commands (first to last) when its thread is done.
    for (int i = 0; i < 4; ++i) trace.deleted.wait();
    // All four run before the first is deleted, so the names come first and the "~" entries follow
    // in the same order.
    EXPECT_EQ((std::vector<std::string>{"plain", "accessor", "threaded", "swallowed", "~plain", "~accessor",
                                        "~threaded", "~swallowed"}),
              trace.all());
    auto seen = recorder.snapshot();
    // Four commands give two notifications: the accessor reports to nobody and "swallowed" reports
    // to the null observable, which leaves a (1) and c (3).
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(&a, seen[0].result);
    EXPECT_EQ(&c, seen[1].result);
    // Inside a macro the threaded command runs on the macro's thread and not on one of its own.
    EXPECT_EQ(seen[0].threadId, seen[1].threadId);
    EXPECT_NE(SKThread::currentThreadId(), seen[0].threadId);
}

TEST_F(Commands, DeletingAMacroDeletesItsCommands)
{
    MacroCommand* macro = new MacroCommand(observable);
    macro->addCommand(new Plain(observable, ILCommand::ONE_SHOT, trace, "x", nullptr));
    macro->addCommand(new Accessor(observable, ILCommand::ONE_SHOT, trace, "y", nullptr));
    delete macro;
    // The list has no "x" or "y", so the commands were freed without being run.
    EXPECT_EQ((std::vector<std::string>{"~x", "~y"}), trace.all());
}

TEST_F(Commands, MacroProcessorWithoutARecordingLeavesTheCommandAlone)
{
    Plain* command = new Plain(observable, ILCommand::ONE_SHOT, trace, "p", &value);
    // A new manager has no macro set, so execute answers null and the command is still the test's
    // to delete.
    EXPECT_EQ(nullptr, manager->getMacroTaskry().execute(command));
    EXPECT_TRUE(trace.all().empty());
    delete command;
}

TEST_F(Commands, KeptCommandsLiveUntilAClearingCommand)
{
    // Each kept command has its own trace, so its deletion shows separately from the clearing
    // command's events.
    Trace kept1, kept2;
    ILTaskry& taskry = manager->getTaskry();
    taskry.execute(new Plain(observable, ILCommand::KEEP_IN_HISTORY, kept1, "k1", nullptr));
    taskry.execute(new Accessor(observable, ILCommand::KEEP_IN_HISTORY, kept2, "k2", nullptr));
    // Run at once but not deleted: there is no "~k1" until the clearing command comes.
    EXPECT_EQ((std::vector<std::string>{"k1"}), kept1.all());
    EXPECT_EQ((std::vector<std::string>{"k2"}), kept2.all());
    EXPECT_EQ(&value, taskry.execute(new Plain(observable, ILCommand::CLEAR_HISTORY, trace, "clear", &value)));
    EXPECT_EQ((std::vector<std::string>{"k1", "~k1"}), kept1.all());
    EXPECT_EQ((std::vector<std::string>{"k2", "~k2"}), kept2.all());
    EXPECT_EQ((std::vector<std::string>{"clear", "~clear"}), trace.all());
}

TEST_F(Commands, KeptThreadedCommandStartsInExecute)
{
    Trace kept;
    Threaded* command = new Threaded(observable, ILCommand::KEEP_IN_HISTORY, kept, "k", &value);
    // The cast relies on a threaded command's Execute answering its SKThread as the void pointer.
    SKThread* thread = static_cast<SKThread*>(manager->getTaskry().execute(command));
    recorder.arrived.wait();
    // The processor does not finalize a kept command, so its thread has to start without that
    // call.
    EXPECT_EQ((std::vector<std::string>{"k"}), kept.all());
    thread->join(); // the kept thread is joinable; the command stays kept
    // Comes after the join because clearing deletes the kept command, which its thread must have
    // finished using.
    manager->getTaskry().execute(new Plain(observable, ILCommand::CLEAR_HISTORY, trace, "clear", nullptr));
    EXPECT_EQ((std::vector<std::string>{"k", "~k"}), kept.all());
}

TEST_F(Commands, AnExceptionFromExecutePassesThroughAndTheCommandStays)
{
    // Overrides Execute itself, so the exception leaves the processor before it looks at the
    // command's type. The flag lives in the test and can be read whether or not the command still
    // exists.
    struct Throwing : ILCommand {
        bool& deleted;
        Throwing(ILCommandObservable& o, bool& d) : ILCommand(o, ONE_SHOT), deleted(d) { }
        ~Throwing() override { deleted = true; }
        void* Execute() override { throw Varnis::CommandExecutionException("Throwing::Execute"); }
        void* executeProcess() override { return nullptr; }
    };
    bool deleted = false;
    Throwing* command = new Throwing(observable, deleted);
    try {
        manager->getTaskry().execute(command);
        FAIL() << "no exception";
    } catch (const std::domain_error& e) {
        EXPECT_STREQ("Throwing::Execute", e.what());
    }
    // Although the command is one-shot, a throwing Execute leaves it undeleted and in the caller's
    // hands.
    EXPECT_FALSE(deleted);
    delete command;
}

TEST(TaskryManager, HandsOutTheSameObjectsEachTime)
{
    ILTaskryManager* manager = Varnis::CreateTaskryManager();
    EXPECT_EQ(&manager->getTaskry(), &manager->getTaskry());
    EXPECT_EQ(&manager->getMacroTaskry(), &manager->getMacroTaskry());
    EXPECT_NE(static_cast<void*>(&manager->getTaskry()), static_cast<void*>(&manager->getMacroTaskry()));
    EXPECT_EQ(&manager->getNullCommandObservable(), &manager->getNullCommandObservable());
    int x = 0;
    // The null observable has to accept reports with and without a result; the test only needs
    // these calls to return.
    manager->getNullCommandObservable().setChanged();
    manager->getNullCommandObservable().notifyObservers(&x);
    manager->getNullCommandObservable().notifyObservers(nullptr);
    delete manager;
}

} // namespace
