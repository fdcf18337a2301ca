#pragma once
// The base of every screen facade of both GUI programs: it observes the
// packages and hands every notification on to its own observers (the
// view), with the same argument, on the thread that raised it; the view
// copies what it needs and posts to its window.
//
// Packages notify on their own threads while the view's thread attaches
// and detaches itself and its dialogs, so the list is guarded: each
// notification goes to a snapshot of it, in the order of attachment, with
// the guard given up during the calls.
#include <mutex>

#include "Pfsrc/SKDelivery.h"
#include "Pfsrc/SKObservable.h"

namespace Varnis {

class ILHubward;

class AbstractFacade : public SKObserver, public SKObservable {
public:
    explicit AbstractFacade(ILHubward* hub) : m_hub(hub) { }
    ~AbstractFacade() override = default;
    void update(SKObservable* source, void* argument) override;
    ILHubward* GetHubward() const { return m_hub; }

    void addObserver(SKObserver* o) override;
    void deleteObserver(SKObserver* o) override;
    // Detaches `o` and returns once no notification on another thread still
    // owes it a call, so an observer on the caller's stack may go. Call it
    // holding nothing an observer's update may wait for.
    void deleteObserverAndWait(SKObserver* o);
    void deleteObservers() override;
    using SKObservable::notifyObservers;
    void notifyObservers(void* argument) override;
    bool hasChanged() override;
    int countObservers() override;
    void destroyObservers() override;
    bool containsObserver(SKObserver* o) override;
    void setChanged() override;
    void clearChanged() override;

protected:
    ILHubward* m_hub;

private:
    void Deliver(bool changedNow, void* argument);

    std::mutex m_listLock;
    SKDeliveryLedger m_owed;
};

} // namespace Varnis
