#pragma once
// The producer's observable list. Observers recognise the producer by this
// class (a run-time checked cast): its type information is exported with an
// out-of-line destructor. The argument of its notifications is an
// LAuthorlyCommandResult, passed as its LCommandResult base.
#include "AuthorlyResultsExport.h"
#include "Pfsrc/SKObservable.h"

namespace Varnis {

class AUTHORLY_RESULTS_API ILAuthorlyObservable : public SKObservable {
public:
    ~ILAuthorlyObservable() override;
};

} // namespace Varnis
