#pragma once
// The few window-system questions the class library asks (is a window
// usable, its client rectangle, its device context). The windowing layer
// installs its answer here at start-up; tests install a fake. With nothing
// installed no handle names a usable window.
#include "UtilityExport.h"
#include "Base/WinTypes.h"

struct HDC__;
typedef HDC__* HDC;

namespace Varnis {

class UTILITY_API ILWindowSystem {
public:
    // False for a handle that names no window and for a disabled window.
    virtual bool IsWindowEnabled(HWND window) = 0;
    virtual bool GetClientRect(HWND window, RECT& rect) = 0;
    // Null when the window gives no device context.
    virtual HDC GetDC(HWND window) = 0;
    virtual ~ILWindowSystem();
};

// Null removes the installed system. The caller keeps ownership.
UTILITY_API void SetWindowSystem(ILWindowSystem* system);
UTILITY_API ILWindowSystem* GetWindowSystem();

} // namespace Varnis
