#pragma once
// A window handle that refuses windows that are not usable: every use checks
// that the window is enabled, which a handle of no window, a destroyed
// window and a disabled window (an owner during a modal dialog) all fail.
#include "Exceptions.h"
#include "UtilityExport.h"
#include "WindowSeam.h"

namespace Varnis {

class UTILITY_API LWindow {
public:
    // Both throw InvalidWindowException "LWindow::checkValidWindow".
    LWindow(HWND window);
    LWindow(const LWindow& other);

    HWND GetHwnd() const;
    // The client rectangle; InvalidWindowException "LWindow::GetRect" when refused.
    RECT GetRect();
    // The caller releases the context; InvalidWindowException "LWindow::GetDC".
    HDC GetDC() const;

private:
    void checkValidWindow(HWND window) const;

    HWND m_hwnd;
};

} // namespace Varnis
