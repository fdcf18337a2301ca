#pragma once
// The movie package's observable list. Observers recognise the package by
// this class (a run-time checked cast): its type information is exported
// with an out-of-line destructor.
#include "CutlaneExport.h"
#include "Pfsrc/SKObservable.h"

namespace Varnis {

class CUTLANE_API ILCutlaneObservable : public SKObservable {
public:
    ~ILCutlaneObservable() override;
};

} // namespace Varnis
