/*
 * Passes the class library's window questions on to the windowing API through one object, made at
 * the first install and registered again at each later one.
 */
#include "UserWindowSystem.h"

#include "User/User.h"

namespace Varnis {

namespace {

class UserWindowSystem final : public ILWindowSystem {
public:
    bool IsWindowEnabled(HWND window) override { return ::IsWindow(window) && ::IsWindowEnabled(window); }
    bool GetClientRect(HWND window, RECT& rect) override { return ::GetClientRect(window, &rect) != FALSE; }
    // A plain ::GetDC(nullptr) would hand out the screen's context, so null ends in nullptr here.
    HDC GetDC(HWND window) override { return window && ::IsWindow(window) ? ::GetDC(window) : nullptr; }
};

} // namespace

ILWindowSystem& InstallUserWindowSystem()
{
    static UserWindowSystem* system = new UserWindowSystem;
    SetWindowSystem(system);
    return *system;
}

} // namespace Varnis
