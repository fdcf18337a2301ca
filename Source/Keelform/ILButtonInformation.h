#pragma once
// The DVDML generator's button element, told the ids of its neighbour
// buttons as they are numbered.
#include "DvdmlId.h"
#include "KeelformExport.h"

namespace Varnis {

class KEELFORM_API ILButtonInformation {
public:
    virtual void SetUpperButtonId(DvdmlId id) = 0;
    virtual void SetLowerButtonId(DvdmlId id) = 0;
    virtual void SetLeftButtonId(DvdmlId id) = 0;
    virtual void SetRightButtonId(DvdmlId id) = 0;

protected:
    virtual ~ILButtonInformation() = default;
};

} // namespace Varnis
