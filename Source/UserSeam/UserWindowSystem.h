#pragma once
// The windowing layer's answer to the class library's window questions
// (Utility's WindowSeam): GUI programs install it once at start-up.
#include "Utility/WindowSeam.h"

namespace Varnis {

// Installs the windowing layer as the process's window system (again, if
// something else was installed since) and returns it; it lives as long as
// the process.
ILWindowSystem& InstallUserWindowSystem();

} // namespace Varnis
