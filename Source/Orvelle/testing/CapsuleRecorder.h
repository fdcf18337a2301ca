/*
 * Turns the manager's callbacks into a record that a test thread can wait on and read. The
 * notifying thread runs update, which appends to m_seen, counts final reports and wakes the
 * waiters, all under m_lock. The test thread blocks in WaitFinals or WaitHeld, then reads copies.
 * For a hold, set holdAtProgress before the request, then call WaitHeld, act, and call Release.
 */
#pragma once
// An observer of the capsule manager for tests: copies every report, keeps
// completed capsules when asked, and can hold the worker at its first
// progress report until released.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "Orvelle/ILOrvelle.h"
#include "Orvelle/LOrvelleAsyncProperty.h"
#include "Pfsrc/SKObservable.h"

namespace Varnis::Testing {

struct Seen {
    int status;
    unsigned long value;
    unsigned long number;
    std::string name;
};

// Copies every notification; keeps completed capsules when asked; can hold
// the worker at its first progress notice until released.
class Recorder : public SKObserver {
public:
    ~Recorder() override
    {
        // Gives back the reference taken in update; a test that releases kept capsules itself must
        // also clear the list.
        for (ILOrvelle* c : kept) c->Release();
    }
    void update(SKObservable*, void* argument) override
    {
        const auto& p = *static_cast<const LOrvelleAsyncProperty*>(argument);
        std::unique_lock<std::mutex> hold(m_lock);
        m_seen.push_back({p.GetStatusCode(), p.GetValue(), p.GetCapsuleNo(),
                          Discaro::Text::Utf16ToUtf8(p.GetCapsuleName().str(), u'?')});
        if (p.GetStatusCode() == LOrvelleAsyncProperty::STATUS_COMPLETED) {
            ILOrvelle& capsule = p.GetSource();
            sources.push_back(&capsule);
            if (keep) {
                capsule.AddRef();
                kept.push_back(&capsule);
            }
        }
        // Errors count as final too, so a refused request also satisfies WaitFinals.
        if (p.GetStatusCode() >= LOrvelleAsyncProperty::STATUS_COMPLETED) ++m_finals;
        m_changed.notify_all();
        if (holdAtProgress && p.GetStatusCode() == LOrvelleAsyncProperty::STATUS_PROGRESS) {
            // Cleared first, so only one report is held. The wait below gives up m_lock, which
            // lets the test read and call Release meanwhile.
            holdAtProgress = false;
            m_held = true;
            m_changed.notify_all();
            m_changed.wait(hold, [&] { return !m_held; });
        }
    }
    bool WaitFinals(int count)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        // The count covers the recorder's whole life, not the reports since the last call.
        return m_changed.wait_for(hold, std::chrono::seconds(60), [&] { return m_finals >= count; });
    }
    bool WaitHeld()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(60), [&] { return m_held; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_held = false;
        m_changed.notify_all();
    }
    std::vector<Seen> Seen_()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_seen;
    }
    std::vector<std::pair<int, unsigned long>> Statuses()
    {
        std::vector<std::pair<int, unsigned long>> out;
        for (const Seen& s : Seen_()) out.emplace_back(s.status, s.value);
        return out;
    }

    bool keep = false;
    bool holdAtProgress = false;
    std::vector<ILOrvelle*> kept;
    // Plain pointers without a reference, valid only while something else keeps the capsule.
    std::vector<ILOrvelle*> sources;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Seen> m_seen;
    int m_finals = 0;
    bool m_held = false;
};

} // namespace Varnis::Testing
