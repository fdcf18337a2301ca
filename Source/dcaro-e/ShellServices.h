#pragma once
// What the frame, the screens and the panels ask of the running
// application, through these declarations rather than the application's
// header (VarnisApp.h): the application makes the frame, which makes the
// screens. Defined with the application (VarnisApp.cpp).
#include "User/User.h"

namespace Varnis {

class ILHubward;

// The layout the application chose (0 normal, 1 compact); `outside` when
// no application object runs (a screen made by a test).
int ShellLayoutMode(int outside = 0);
// The application's hub; null outside the program.
ILHubward* ShellHubward();
// The application's accelerators on (1) or off (0) while a modal step of
// the frame runs; nothing outside the program.
void SetShellAcceleratorsEnabled(int enabled);

// The frame's private message that brings it to the front (a later start
// of the program asks for it).
inline constexpr UINT kRaiseFrameMessage = WM_USER + 0x310;

} // namespace Varnis
