/*
 * Exercises the kit's observer lists and typed event sources, each in a plain and a safe form.
 * Most tests register small recording targets, trigger a round and compare the log with the exact
 * expected order. Targets can run a hook from inside their update, which lets a test change the
 * list, read the monitor's owner or block in the middle of a round. The later tests add threads to
 * check when the monitor is given up and when a removal has to wait for a running call.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KitTestSupport.h"
#include "Pfsrc/SKEvent.h"
#include "Pfsrc/SKObservable.h"

namespace {

struct Log {
    std::vector<std::string> calls;
};

// Logs its name, with "*" added when the notification carried an argument, so "A*" also proves
// that the argument arrived.
class Named : public SKObserver {
public:
    Named(Log& into, std::string own) : log(into), name(std::move(own)) { }
    void update(SKObservable*, void* argument) override
    {
        log.calls.push_back(name + (argument ? "*" : ""));
        // The hook runs after the entry is logged, so a call is on record even if the hook blocks
        // or takes this observer off the list.
        if (onUpdate) onUpdate();
    }
    std::function<void()> onUpdate;

private:
    Log& log;
    std::string name;
};

class SafeNamed : public SKSafeObserver {
public:
    SafeNamed(Log& into, std::string own) : log(into), name(std::move(own)) { }
    void update(SKObservable*, void*) override
    {
        log.calls.push_back(name);
        if (onUpdate) onUpdate();
    }
    std::function<void()> onUpdate;

private:
    Log& log;
    std::string name;
};

TEST(Observable, PlainCallsInOrderAddedSafeCallsLastAddedFirst)
{
    Log plainLog, safeLog;
    Named a(plainLog, "A"), b(plainLog, "B"), c(plainLog, "C");
    SKObservable plain;
    for (SKObserver* o : {static_cast<SKObserver*>(&a), static_cast<SKObserver*>(&b), static_cast<SKObserver*>(&c)})
        plain.addObserver(o);
    // Without the changed flag notifyObservers calls nobody.
    plain.setChanged();
    int argument = 0;
    plain.notifyObservers(&argument);
    EXPECT_EQ((std::vector<std::string>{"A*", "B*", "C*"}), plainLog.calls);

    Named sa(safeLog, "A"), sc(safeLog, "C");
    SafeNamed sb(safeLog, "B"); // a safe observer is entered through safeUpdate
    // The safe list mixes plain and safe observers on purpose: both kinds must take their turn in
    // the same reversed order.
    SKSafeObservable safe;
    safe.addObserver(&sa);
    safe.addObserver(&sb);
    safe.addObserver(&sc);
    safe.setChanged();
    safe.notifyObservers();
    EXPECT_EQ((std::vector<std::string>{"C", "B", "A"}), safeLog.calls);
}

TEST(Observable, ListRefusesNullAndDuplicates)
{
    Log log;
    Named a(log, "A"), b(log, "B");
    SKObservable plain;
    SKSafeObservable safe;
    // Both lists run through the base class, so one body checks the plain and the safe overrides
    // alike.
    for (SKObservable* list : {&plain, static_cast<SKObservable*>(&safe)}) {
        list->addObserver(&a);
        list->addObserver(&a);
        list->addObserver(nullptr);
        // Of the three additions only the first counts: the second is a duplicate and the third is
        // null.
        EXPECT_EQ(1, list->countObservers());
        EXPECT_TRUE(list->containsObserver(&a));
        EXPECT_FALSE(list->containsObserver(nullptr));
        // Removing an observer that was never added, or null, must leave the count at 1.
        list->deleteObserver(&b);
        list->deleteObserver(nullptr);
        EXPECT_EQ(1, list->countObservers());
        list->addObserver(&b);
        list->deleteObserver(&a);
        EXPECT_FALSE(list->containsObserver(&a));
        EXPECT_TRUE(list->containsObserver(&b));
        list->deleteObservers();
        EXPECT_EQ(0, list->countObservers());
        EXPECT_TRUE(list->isObservable());
    }
}

TEST(Observable, ANotificationConsumesTheChangedFlag)
{
    Log log;
    Named a(log, "A");
    SKObservable plain;
    SKSafeObservable safe;
    for (SKObservable* list : {&plain, static_cast<SKObservable*>(&safe)}) {
        log.calls.clear();
        list->addObserver(&a);
        // Nothing has been marked as changed yet, so this round must stay silent.
        list->notifyObservers();
        EXPECT_TRUE(log.calls.empty());
        list->setChanged();
        EXPECT_TRUE(list->hasChanged());
        list->notifyObservers();
        // The first round used up the flag, so this second one adds no entry and the log stays at
        // one.
        list->notifyObservers();
        EXPECT_EQ(1u, log.calls.size());
        EXPECT_FALSE(list->hasChanged());
        // clearChanged withdraws the mark before any round sees it, so the count is still 1
        // afterwards.
        list->setChanged();
        list->clearChanged();
        list->notifyObservers();
        EXPECT_EQ(1u, log.calls.size());
    }
}

TEST(Observable, SafeObserverLeavingDuringARoundIsCalledOnce)
{
    Log log;
    SKSafeObservable safe;
    Named a(log, "A");
    SafeNamed leaver(log, "L");
    // The observer removes itself from within its own update, while the round that called it is
    // still under way.
    leaver.onUpdate = [&] { safe.deleteObserver(&leaver); };
    safe.addObserver(&leaver);
    safe.addObserver(&a);
    safe.setChanged();
    safe.notifyObservers();
    safe.setChanged();
    safe.notifyObservers();
    // The list is L, A and is called from the back: round one logs A then L, which leaves, and
    // round two logs only A.
    EXPECT_EQ((std::vector<std::string>{"A", "L", "A"}), log.calls);
}

// An observable whose monitor holder the test can see.
using WatchedObservable = Watched<SKSafeObservable>;

TEST(Observable, SafeNotificationGivesUpTheCallersHoldsLockedKeepsThem)
{
    for (bool locked : {false, true}) {
        WatchedObservable safe;
        Log log;
        Named o(log, "O");
        int ownerDuringUpdate = 0;
        o.onUpdate = [&] { ownerDuringUpdate = safe.owner(); };
        safe.addObserver(&o);
        // Two holds, so that the round has to give up and restore the full depth and not just one
        // level.
        safe.lock();
        safe.lock();
        safe.setChanged();
        if (locked)
            safe.notifyObserversLocked();
        else
            safe.notifyObservers();
        // While observers run, notifyObservers leaves the monitor without an owner, and the locked
        // form leaves it with the calling thread.
        EXPECT_EQ(locked ? SKThread::currentThreadId() : SKThread::None, ownerDuringUpdate);
        // unlockAll reports the number of holds it released, which must equal the two lock calls;
        // it also frees the monitor before the observable is destroyed.
        EXPECT_EQ(2, safe.unlockAll()) << "holds come back after the round";
    }
}

TEST(Observable, AnotherThreadEntersWhileObserversRun)
{
    WatchedObservable safe;
    Log log;
    Named o(log, "O");
    std::atomic<bool> otherEntered{false};
    // The round cannot end until the other thread has been joined, and that thread needs the
    // monitor. If notifyObservers kept the caller's holds, the two would wait for each other for
    // ever.
    o.onUpdate = [&] {
        SKThread* other = new FunctionThread([&] {
            safe.setChanged(); // takes the monitor
            otherEntered = true;
        });
        other->start();
        // join also deletes the thread object, so nothing else has to free it.
        other->join();
    };
    safe.addObserver(&o);
    // Held twice, since giving up a single level would still keep the other thread out.
    SKSynchronized outer(&safe);
    SKSynchronized inner(&safe);
    safe.setChanged();
    safe.notifyObservers();
    EXPECT_TRUE(otherEntered.load());
}

TEST(Observable, DestroyObserversDeletesLastFirstAndEmptiesTheList)
{
    // Static because the member functions of a local class cannot use the automatic variables of
    // the enclosing function; the entries are therefore cleared before each use.
    static std::vector<std::string> deleted;
    deleted.clear();
    struct Doomed : SKObserver {
        std::string name;
        SKObservable* list;
        Doomed(std::string n, SKObservable* l) : name(std::move(n)), list(l) { }
        ~Doomed() override
        {
            deleted.push_back(name);
            // Each destructor calls back into the list that is destroying it, so destroyObservers
            // must cope with removals while it works.
            list->deleteObserver(this);
        }
        void update(SKObservable*, void*) override { }
    };
    SKObservable plain;
    SKSafeObservable safe;
    for (SKObservable* list : {&plain, static_cast<SKObservable*>(&safe)}) {
        deleted.clear();
        for (const char* n : {"A", "B", "C"}) list->addObserver(new Doomed(n, list));
        list->destroyObservers();
        EXPECT_EQ((std::vector<std::string>{"C", "B", "A"}), deleted);
        EXPECT_EQ(0, list->countObservers());
    }
}

// ---------------------------------------------------------------------------
// Typed event sources.

struct Event {
    int value;
};

// Logs its name and the value of every event it is given.
template <class Base>
class Recording : public Base {
public:
    // The base is a template parameter so that plain and safe listeners share the same recording
    // code.
    Recording(std::vector<std::string>& into, std::string own) : log(into), name(std::move(own)) { }
    void update(const Event& e) override
    {
        log.push_back(name + std::to_string(e.value));
        if (onUpdate) onUpdate();
    }
    std::function<void()> onUpdate;

private:
    std::vector<std::string>& log;
    std::string name;
};

using Listener = Recording<SKEventListener<Event>>;
using SafeListener = Recording<SKSafeEventListener<Event>>;

using WatchedSource = Watched<SKSafeEventSource<Event>>;

TEST(EventSource, DeliversInOrderAddedAndAcceptsTwins)
{
    std::vector<std::string> log;
    Listener a(log, "A");
    SafeListener b(log, "B");
    SKEventSource<Event> plain;
    WatchedSource safe;
    // Unlike the observer lists above, both kinds of source deliver in the order added and accept
    // the same listener twice.
    for (SKEventSource<Event>* source : {&plain, static_cast<SKEventSource<Event>*>(&safe)}) {
        log.clear();
        source->addListener(&a);
        source->addListener(&b);
        source->addListener(&a);
        source->addListener(nullptr);
        // The two entries for A count separately and null is ignored, which makes 3.
        EXPECT_EQ(3, source->countListeners());
        source->fireEvent(Event{1});
        EXPECT_EQ((std::vector<std::string>{"A1", "B1", "A1"}), log);
        source->removeListener(&a);
        // One removal takes out one entry only, so the twin is still found until the second call.
        EXPECT_TRUE(source->containsListener(&a));
        source->removeListener(&a);
        EXPECT_FALSE(source->containsListener(&a));
        EXPECT_FALSE(source->containsListener(nullptr));
        source->removeAllListeners();
        EXPECT_EQ(0, source->countListeners());
    }
}

TEST(EventSource, SafeSnapshotAndHolds)
{
    for (bool locked : {false, true}) {
        std::vector<std::string> log;
        WatchedSource safe;
        Listener late(log, "late");
        SafeListener first(log, "F");
        Listener second(log, "S");
        int ownerDuringUpdate = 0;
        first.onUpdate = [&] {
            // Keeps the owner seen during the first event. The second event goes through fireEvent
            // in both passes and would otherwise overwrite what the locked form showed.
            if (ownerDuringUpdate == 0) ownerDuringUpdate = safe.owner();
            safe.addListener(&late); // gets the next event
            safe.removeListener(&second); // still gets this one
        };
        safe.addListener(&first);
        safe.addListener(&second);
        SKSynchronized outer(&safe);
        if (locked)
            safe.fireEventLocked(Event{1});
        else
            safe.fireEvent(Event{1});
        safe.fireEvent(Event{2});
        // Event 1 goes to the snapshot F, S although F removes S and adds late during it. Event 2
        // finds F, late; the second entry for late that F adds then would only get a third event.
        EXPECT_EQ((std::vector<std::string>{"F1", "S1", "F2", "late2"}), log);
        EXPECT_EQ(locked ? SKThread::currentThreadId() : SKThread::None, ownerDuringUpdate);
        // The outer hold is back in place once both rounds are over.
        EXPECT_EQ(SKThread::currentThreadId(), safe.owner());
    }
}

// Firing with nobody listening must not wait for another thread that holds
// the source: the holder gives the monitor up only after the firing thread
// is through (or after a long time, so that a fault fails instead of hanging).
TEST(EventSource, SafeSourceWithoutListenersFiresWhileAnotherThreadHoldsIt)
{
    for (bool locked : {false, true}) {
        WatchedSource safe;
        std::mutex lock;
        std::condition_variable changed;
        bool held = false, fired = false, timedOut = false;
        SKThread* holder = new FunctionThread([&] {
            // The monitor is taken before held is set, so the firing thread starts only when the
            // source is really occupied.
            SKSynchronized hold(&safe);
            std::unique_lock<std::mutex> state(lock);
            held = true;
            changed.notify_all();
            // Waiting releases the standard mutex but not the monitor, which stays held until
            // fired is set or 30 seconds pass.
            timedOut = !changed.wait_for(state, std::chrono::seconds(30), [&] { return fired; });
        });
        holder->start();
        {
            std::unique_lock<std::mutex> state(lock);
            changed.wait(state, [&] { return held; });
        }
        if (locked)
            safe.fireEventLocked(Event{1});
        else
            safe.fireEvent(Event{1});
        {
            // Setting the flag under the mutex keeps the holder from missing the wake-up between
            // its check and its wait.
            std::lock_guard<std::mutex> state(lock);
            fired = true;
        }
        changed.notify_all();
        // The join returns the exit code 0 and comes before timedOut is read, so the holder has
        // finished writing it.
        EXPECT_EQ(0, holder->join());
        EXPECT_FALSE(timedOut) << (locked ? "fireEventLocked" : "fireEvent") << " waited for the monitor";
    }
}

TEST(EventSource, DestroyListenersDeletesEachOnceLastAddedFirst)
{
    static std::vector<std::string> deleted;
    deleted.clear();
    struct Doomed : SKEventListener<Event> {
        std::string name;
        explicit Doomed(std::string n) : name(std::move(n)) { }
        ~Doomed() override { deleted.push_back(name); }
        void update(const Event&) override { }
    };
    WatchedSource safe;
    Doomed* a = new Doomed("A");
    safe.addListener(a);
    safe.addListener(new Doomed("B"));
    safe.addListener(a);
    safe.destroyListeners();
    // The list is A, B, A. Going from the back deletes A, then B, and the remaining entry for A
    // must be skipped because that object is already gone.
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), deleted);
    EXPECT_EQ(0, safe.countListeners());
}

// A call in flight on another thread when its target is removed: the
// waiting removal returns only after that call, so the owner may delete the
// target at once. Both safe lists.
TEST(SafeLists, RemovalFromAnotherThreadWaitsForTheCallInFlight)
{
    // Lets the test stop a call halfway: entered says that the call has begun, open lets it go on,
    // and order records what finished first. The mutex guards all three.
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        bool entered = false, open = false;
        std::vector<std::string> order;
        Log calls;
        std::vector<std::string> events;
        // Runs inside the target's update. It notes the end of the call before update returns, so
        // a removal that truly waits can only be noted after it.
        void Hold()
        {
            std::unique_lock<std::mutex> g(lock);
            entered = true;
            changed.notify_all();
            changed.wait(g, [&] { return open; });
            order.push_back("call over");
        }
        void Note(const char* what)
        {
            std::lock_guard<std::mutex> g(lock);
            order.push_back(what);
        }
    };
    struct Case {
        const char* name;
        std::function<void(Gate&, std::function<void()>&, std::function<void()>&)> make;
    };
    // make: wires a target that runs gate.Hold() into a fresh list and sets
    // fire and remove.
    const auto observable = [](bool all) {
        return [all](Gate& gate, std::function<void()>& fire, std::function<void()>& remove) {
            // fire and remove each keep a shared pointer, so the list outlives this function and
            // lasts while either closure does.
            auto list = std::make_shared<SKSafeObservable>();
            // Destroyed by the list, or removed and then deleted by its owner.
            Named* target = new Named(gate.calls, "T");
            target->onUpdate = [&gate] { gate.Hold(); };
            list->addObserver(target);
            fire = [list] {
                list->setChanged();
                list->notifyObservers();
            };
            remove = [list, target, all] {
                // destroyObservers deletes the target itself, so only the other branch may delete
                // it; doing both would free it twice.
                if (all) {
                    list->destroyObservers();
                } else {
                    list->deleteObserverAndWait(target);
                    // Deleting straight after the return is exactly what the wait has to make
                    // possible, since the target's update was still running when the removal
                    // began.
                    delete target;
                }
            };
        };
    };
    const auto source = [](bool all) {
        return [all](Gate& gate, std::function<void()>& fire, std::function<void()>& remove) {
            auto list = std::make_shared<SKSafeEventSource<Event>>();
            Listener* target = new Listener(gate.events, "T");
            target->onUpdate = [&gate] { gate.Hold(); };
            list->addListener(target);
            fire = [list] { list->fireEvent(Event{1}); };
            // Same split of ownership as for the observable: the source deletes the target, or the
            // caller does after the waiting removal.
            remove = [list, target, all] {
                if (all) {
                    list->destroyListeners();
                } else {
                    list->removeListenerAndWait(target);
                    delete target;
                }
            };
        };
    };
    const Case cases[] = {{"deleteObserverAndWait", observable(false)},
                          {"destroyObservers", observable(true)},
                          {"removeListenerAndWait", source(false)},
                          {"destroyListeners", source(true)}};
    for (const Case& c : cases) {
        // Declared before the closures and threads that refer to it, and both threads are joined
        // before it goes out of scope.
        Gate gate;
        std::function<void()> fire, remove;
        c.make(gate, fire, remove);
        std::thread firing(fire);
        {
            std::unique_lock<std::mutex> g(gate.lock);
            // The removal starts only once the target is inside its update; earlier, it could take
            // the target out before any call was in flight.
            gate.changed.wait(g, [&] { return gate.entered; });
        }
        std::thread removing([&] {
            remove();
            gate.Note("removed");
        });
        // Time for a removal that does not wait to return first.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        {
            std::lock_guard<std::mutex> g(gate.lock);
            // A removal that returned early would already have noted "removed" by now, which puts
            // it ahead of "call over" in the order.
            gate.open = true;
        }
        gate.changed.notify_all();
        removing.join();
        firing.join();
        // Both threads are joined, so the order can be read without the gate's lock.
        EXPECT_EQ((std::vector<std::string>{"call over", "removed"}), gate.order) << c.name;
    }
}

} // namespace
