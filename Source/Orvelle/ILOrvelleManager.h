#pragma once
// The recorder-capsule package's entry point. Requests import capsules by
// number, one after another on the package's worker thread; every step of a
// request reaches the observers as an LOrvelleAsyncProperty (valid only
// during the notification, on the worker thread). The two switches are
// process-wide and say which MPEG kinds may be imported at all.
#include "OrvelleExport.h"

class SKObserver;

namespace Varnis {

class ORVELLE_API ILOrvelleManager {
public:
    ILOrvelleManager() = default;
    ILOrvelleManager(const ILOrvelleManager&) = default;
    ILOrvelleManager& operator=(const ILOrvelleManager&) { return *this; }

    // Cancels what runs, stops the worker and deletes the manager.
    virtual void Release() = 0;
    // A null observer throws NullPointerException.
    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;
    // 0 unknown or not to be opened, 1 MPEG-1, 2 MPEG-2; blocks until known.
    virtual int GetFormat(unsigned long capsuleNo) = 0;
    // Queues an import; the answer comes through the observers.
    virtual void Request(unsigned long capsuleNo) = 0;
    // Drops the queued requests silently; the running one ends as aborted.
    virtual void CancelAll() = 0;
    virtual void SetMpeg1Allowed(bool allowed) = 0;
    virtual bool IsMpeg1Allowed() = 0;
    virtual void SetMpeg2Allowed(bool allowed) = 0;
    virtual bool IsMpeg2Allowed() = 0;

protected:
    virtual ~ILOrvelleManager() = default;
};

// A new manager whose worker waits for requests; null when none can be had.
ORVELLE_API ILOrvelleManager* CreateOrvelleManager();

} // namespace Varnis
