#pragma once
// The still package's observable list. Observers recognise the package by
// this class (a run-time checked cast): its type information is exported
// with an out-of-line destructor.
#include "PhotarchExport.h"
#include "Pfsrc/SKObservable.h"

namespace Varnis {

class PHOTARCH_API ILPhotarchObservable : public SKObservable {
public:
    ~ILPhotarchObservable() override;
};

} // namespace Varnis
