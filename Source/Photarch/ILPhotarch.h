#pragma once
// The still package. Interface only: the package's implementation is not
// built yet; this header holds what callers use so far and grows with the
// package. Its observers receive LStillListCommandResult notifications from
// an ILPhotarchObservable, on the package's threads.
#include "PhotarchExport.h"

class SKObserver;

namespace Varnis {

class PHOTARCH_API ILPhotarch {
public:
    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;

protected:
    ILPhotarch() = default;
    ILPhotarch(const ILPhotarch&) = default;
    ILPhotarch& operator=(const ILPhotarch&) = default;
    virtual ~ILPhotarch() = default;
};

} // namespace Varnis
