#pragma once
// The sub-picture of a menu page: the button highlight bitmap's file and the
// rectangle it covers. The theme package supplies implementations of its own.
#include "KeelformExport.h"
#include "Utility/LString.h"
#include "Base/WinTypes.h"

namespace Varnis {

class KEELFORM_API ILSubPicture {
public:
    virtual ~ILSubPicture() = default;
    virtual const LString& GetPath() const = 0;
    // left, top, right, bottom
    virtual const RECT& GetRect() const = 0;
};

} // namespace Varnis
