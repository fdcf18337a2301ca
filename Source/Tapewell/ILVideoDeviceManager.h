#pragma once
// The capture package's device manager, the one object through which the
// rest of the suite drives a camcorder. Interface only: the manager itself
// is not built yet; this header holds what callers use so far and grows
// with the package. Observers receive a pointer to a 32-bit notification
// code (0 a camcorder arrived, 1 it was removed, 2 transport state, 3
// cassette state, 4 device kind changed, ...); capture-event listeners
// receive LCapturingEvent values on the package's threads.
#include "LCapturingEvent.h"
#include "Pfsrc/SKEvent.h"
#include "TapewellExport.h"

class SKObserver;

namespace Varnis {

class TAPEWELL_API ILVideoDeviceManager {
public:
    ILVideoDeviceManager();
    ILVideoDeviceManager(const ILVideoDeviceManager& other);
    ILVideoDeviceManager& operator=(const ILVideoDeviceManager& other);
    virtual ~ILVideoDeviceManager();

    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;
    virtual void AddCapturingEventListener(SKSafeEventListener<LCapturingEvent>* listener) = 0;
    virtual void RemoveCapturingEventListener(SKSafeEventListener<LCapturingEvent>* listener) = 0;
};

} // namespace Varnis
