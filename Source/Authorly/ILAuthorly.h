#pragma once
// The DVD producer. Interface only: the producer itself is not built yet;
// this header holds what callers use so far and grows with the package.
// Its observers receive LAuthorlyCommandResult notifications from an
// ILAuthorlyObservable; the observers of its DVDML multiplexer (made on
// first use) receive LDvdmlMuxResult ones; both on the packages' threads.
#include "AuthorlyExport.h"

class SKObserver;

namespace Varnis {

class AUTHORLY_API ILAuthorly {
public:
    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;
    virtual void AddDvdmlMuxObserver(SKObserver* observer) = 0;
    virtual void RemoveDvdmlMuxObserver(SKObserver* observer) = 0;

protected:
    ILAuthorly() = default;
    ILAuthorly(const ILAuthorly&) = default;
    ILAuthorly& operator=(const ILAuthorly&) = default;
    virtual ~ILAuthorly() = default;
};

} // namespace Varnis
