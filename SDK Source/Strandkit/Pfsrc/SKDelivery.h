#pragma once
// The calls a safe source's deliveries still owe, per target and thread. A
// listener or observer removed from a safe source is often deleted by its
// owner as soon as the removal returns, while another thread may be about to
// call it from a snapshot taken earlier: a waiting removal (and the
// destroying calls, which delete the targets) waits for those calls.
// Calls owed by the removing thread itself (a removal from inside a
// delivery) are not waited for.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "SKPlatform.h"

class SK_HIDDEN SKDeliveryLedger {
public:
    // Under the source's monitor, right after the snapshot is taken, so a
    // removal either sees these entries or the snapshot lacks its target.
    template <class T>
    void owe(const std::vector<T*>& snapshot)
    {
        if (snapshot.empty()) return;
        const int self = sk_thread_self();
        std::lock_guard<std::mutex> hold(lock);
        for (T* target : snapshot) pending.push_back({target, self});
    }

    // One call to target made (or abandoned) by this thread.
    void paid(const void* target)
    {
        const int self = sk_thread_self();
        {
            std::lock_guard<std::mutex> hold(lock);
            auto it = std::find_if(pending.begin(), pending.end(),
                                   [&](const Entry& e) { return e.target == target && e.thread == self; });
            if (it != pending.end()) pending.erase(it);
        }
        settled.notify_all();
    }

    // Pays every call of the snapshot from index `from` on: the deliveries'
    // guard for a call that threw.
    template <class T>
    void paidFrom(const std::vector<T*>& snapshot, size_t from)
    {
        for (size_t i = from; i < snapshot.size(); ++i) paid(snapshot[i]);
    }

    // Returns once no other thread owes a call to target (null: to anyone).
    // Call it without holding what a delivery may need.
    void waitSettled(const void* target)
    {
        const int self = sk_thread_self();
        std::unique_lock<std::mutex> hold(lock);
        settled.wait(hold, [&] {
            return std::none_of(pending.begin(), pending.end(), [&](const Entry& e) {
                return e.thread != self && (target == nullptr || e.target == target);
            });
        });
    }

    // waitSettled for at most `milliseconds`: whether it settled. For a
    // waiter that must serve something a delivery waits for meanwhile.
    bool waitSettledFor(const void* target, int milliseconds)
    {
        const int self = sk_thread_self();
        std::unique_lock<std::mutex> hold(lock);
        return settled.wait_for(hold, std::chrono::milliseconds(milliseconds), [&] {
            return std::none_of(pending.begin(), pending.end(), [&](const Entry& e) {
                return e.thread != self && (target == nullptr || e.target == target);
            });
        });
    }

private:
    struct Entry {
        const void* target;
        int thread;
    };
    std::mutex lock;
    std::condition_variable settled;
    std::vector<Entry> pending;
};

// Pays what a delivery still owes when it ends early by an exception.
template <class T>
class SK_HIDDEN SKDeliveryGuard {
public:
    SKDeliveryGuard(SKDeliveryLedger& owed, const std::vector<T*>& calls) : ledger(owed), snapshot(calls) { }
    ~SKDeliveryGuard() { ledger.paidFrom(snapshot, next); }
    SKDeliveryGuard(const SKDeliveryGuard&) = delete;
    SKDeliveryGuard& operator=(const SKDeliveryGuard&) = delete;

    // The call at `next` is over.
    void step() { ledger.paid(snapshot[next++]); }

private:
    SKDeliveryLedger& ledger;
    const std::vector<T*>& snapshot;
    size_t next = 0;
};
