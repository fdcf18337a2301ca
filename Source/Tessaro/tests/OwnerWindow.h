#pragma once
// What a test sees of a window of the windowing layer, kept apart from the
// media graph's headers (their picture structures are the drawing layer's
// too).
#include "Base/WinTypes.h"

namespace TessaroGraphTesting {

HWND FirstChild(HWND owner);
// Whether the window itself is shown (its owner may not be).
bool Shown(HWND window);
SIZE Size(HWND window);

} // namespace TessaroGraphTesting
