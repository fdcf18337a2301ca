/*
 * Guards a window handle by asking the window system about it at construction, on copying and
 * again in each accessor, because a window accepted earlier may since have been disabled or
 * destroyed.
 */
#include "LWindow.h"

namespace Varnis {

LWindow::LWindow(HWND window) : m_hwnd(window)
{
    checkValidWindow(m_hwnd);
}

LWindow::LWindow(const LWindow& other) : m_hwnd(other.m_hwnd)
{
    checkValidWindow(m_hwnd);
}

void LWindow::checkValidWindow(HWND window) const
{
    ILWindowSystem* system = GetWindowSystem();
    // A null window system counts as an invalid window, so GetRect and GetDC make no null test
    // themselves.
    if (system == nullptr || !system->IsWindowEnabled(window)) {
        throw InvalidWindowException("LWindow::checkValidWindow");
    }
}

HWND LWindow::GetHwnd() const
{
    checkValidWindow(m_hwnd);
    return m_hwnd;
}

RECT LWindow::GetRect()
{
    checkValidWindow(m_hwnd);
    RECT rect{0, 0, 0, 0};
    if (!GetWindowSystem()->GetClientRect(m_hwnd, rect)) throw InvalidWindowException("LWindow::GetRect");
    return rect;
}

HDC LWindow::GetDC() const
{
    checkValidWindow(m_hwnd);
    HDC dc = GetWindowSystem()->GetDC(m_hwnd);
    if (dc == nullptr) throw InvalidWindowException("LWindow::GetDC");
    return dc;
}

} // namespace Varnis
