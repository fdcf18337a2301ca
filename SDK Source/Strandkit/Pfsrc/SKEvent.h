#pragma once
// Typed event sources and listeners. Delivery is synchronous on the firing
// thread. The plain source calls the live list in order; the safe source
// guards its list with its monitor, delivers a snapshot in order, and gives up
// the firing thread's holds on the source for the delivery (fireEventLocked
// keeps them). A listener removed from the safe source by
// removeListenerAndWait gets no call from another thread after it returns.
#include <algorithm>
#include <atomic>
#include <vector>

#include "SKDelivery.h"
#include "SKSync.h"

template <class Event>
class SK_HIDDEN SKEventListener {
public:
    virtual ~SKEventListener() = default;
    virtual bool isSafe() { return false; }
    virtual void update(const Event& event) = 0;
};

template <class Event>
class SK_HIDDEN SKSafeEventListener : public SKEventListener<Event>, public virtual SKSyncObject {
public:
    bool isSafe() override { return true; }
    // Runs update under the listener's own monitor.
    virtual void safeUpdate(const Event& event)
    {
        SKSynchronized hold(this);
        this->update(event);
    }
};

template <class Event>
class SK_HIDDEN SKEventSource {
public:
    using Listener = SKEventListener<Event>;

    SKEventSource() = default;
    SKEventSource(const SKEventSource&) = delete;
    SKEventSource& operator=(const SKEventSource&) = delete;

    // Empties the list; listeners are not deleted.
    virtual ~SKEventSource() = default;

    // The same listener may be added twice and is then called twice.
    virtual void addListener(Listener* listener)
    {
        if (listener) listeners.push_back(listener);
    }

    virtual void removeListener(Listener* listener)
    {
        auto it = std::find(listeners.begin(), listeners.end(), listener);
        if (listener && it != listeners.end()) listeners.erase(it);
    }

    virtual void removeAllListeners() { listeners.clear(); }

    virtual bool containsListener(Listener* listener)
    {
        return listener && std::find(listeners.begin(), listeners.end(), listener) != listeners.end();
    }

    // Deletes every listener, last added first, each once even when it was
    // added twice, and empties the list so no entry is left dangling.
    virtual void destroyListeners()
    {
        std::vector<Listener*> doomed;
        doomed.swap(listeners);
        deleteEach(doomed);
    }

    virtual int countListeners() { return static_cast<int>(listeners.size()); }

    virtual void fireEvent(const Event& event)
    {
        for (size_t i = 0; i < listeners.size(); ++i) listeners[i]->update(event);
    }

protected:
    static void deleteEach(const std::vector<Listener*>& doomed)
    {
        for (size_t i = doomed.size(); i-- > 0;) {
            Listener* l = doomed[i];
            if (std::find(doomed.begin() + static_cast<std::ptrdiff_t>(i) + 1, doomed.end(), l) == doomed.end())
                delete l;
        }
    }

    std::vector<Listener*> listeners;
};

template <class Event>
class SK_HIDDEN SKSafeEventSource : public SKEventSource<Event>, public virtual SKSyncObject {
public:
    using Listener = SKEventListener<Event>;
    using Base = SKEventSource<Event>;

    ~SKSafeEventSource() override
    {
        SKSynchronized hold(this);
        this->listeners.clear();
        recount();
    }

    void addListener(Listener* listener) override
    {
        SKSynchronized hold(this);
        Base::addListener(listener);
        recount();
    }

    void removeListener(Listener* listener) override
    {
        SKSynchronized hold(this);
        Base::removeListener(listener);
        recount();
    }

    // Removes the listener and returns once no delivery on another thread
    // still owes it a call, so its owner may delete it. Call it holding
    // nothing a listener's update may wait for.
    void removeListenerAndWait(Listener* listener)
    {
        removeListener(listener);
        waitForListener(listener);
    }

    // The waiting half alone, for an owner that removes under a lock a
    // delivery may need and waits once it has given that lock up.
    void waitForListener(Listener* listener) { ledger.waitSettled(listener); }

    void removeAllListeners() override
    {
        SKSynchronized hold(this);
        Base::removeAllListeners();
        recount();
    }

    bool containsListener(Listener* listener) override
    {
        SKSynchronized hold(this);
        return Base::containsListener(listener);
    }

    void destroyListeners() override
    {
        std::vector<Listener*> doomed;
        {
            SKSynchronized hold(this);
            doomed.swap(this->listeners);
            recount();
        }
        ledger.waitSettled(nullptr);
        Base::deleteEach(doomed);
    }

    int countListeners() override
    {
        SKSynchronized hold(this);
        return Base::countListeners();
    }

    // Listeners added during a delivery get the next event; a listener removed
    // during a delivery still gets this one (removeListenerAndWait, from
    // another thread, returns after that call). Without listeners nothing is
    // taken: an event fired while another thread holds the monitor does not
    // wait for it.
    void fireEvent(const Event& event) override
    {
        if (count.load(std::memory_order_acquire) == 0) return;
        std::vector<Listener*> snapshot = takeSnapshot();
        SKSynchronized release(this, true);
        deliver(snapshot, event);
    }

    virtual void fireEventLocked(const Event& event)
    {
        if (count.load(std::memory_order_acquire) == 0) return;
        deliver(takeSnapshot(), event);
    }

private:
    // Under the monitor, after every change of the list.
    void recount() { count.store(this->listeners.size(), std::memory_order_release); }

    // The list's length, readable without the monitor.
    std::atomic<size_t> count{0};
    SKDeliveryLedger ledger;

    std::vector<Listener*> takeSnapshot()
    {
        SKSynchronized hold(this);
        std::vector<Listener*> snapshot(this->listeners);
        ledger.owe(snapshot);
        return snapshot;
    }

    void deliver(const std::vector<Listener*>& snapshot, const Event& event)
    {
        SKDeliveryGuard<Listener> guard(ledger, snapshot);
        for (Listener* l : snapshot) {
            if (l->isSafe())
                static_cast<SKSafeEventListener<Event>*>(l)->safeUpdate(event);
            else
                l->update(event);
            guard.step();
        }
    }
};
