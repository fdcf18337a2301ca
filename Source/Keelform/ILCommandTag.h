#pragma once
// A navigation command of the DVDML generator that waits for the id of its
// target. The generator owns the objects; the model only tells them the id.
#include "DvdmlId.h"
#include "KeelformExport.h"

namespace Varnis {

class KEELFORM_API ILCommandTag {
public:
    virtual void SetDvdmlId(DvdmlId id) = 0;

protected:
    virtual ~ILCommandTag() = default;
};

} // namespace Varnis
