#pragma once
// The movie package: the story board's cuts and their conversion. Interface
// only: the package's implementation is not built yet; this header holds
// what callers use so far and grows with the package. Its observers receive
// LMovieCommandResult notifications from an ILCutlaneObservable, on the
// package's threads.
#include "CutlaneExport.h"

class SKObserver;

namespace Varnis {

class CUTLANE_API ILCutlane {
public:
    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;

protected:
    ILCutlane() = default;
    ILCutlane(const ILCutlane&) = default;
    ILCutlane& operator=(const ILCutlane&) = default;
    virtual ~ILCutlane() = default;
};

} // namespace Varnis
