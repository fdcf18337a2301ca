#pragma once
// The demonstration page: a 640 x 480 popup whose client is 0x00C08040,
// with a push button (id 1001) at 20,20-120,50, text, a band of blended
// colours and an elliptic child. Shared by discaro-uidemo and the bench.
#include <functional>

#include "User/User.h"

namespace demo {

constexpr int kButtonId = 1001;
constexpr COLORREF kPageColour = 0x00C08040;

// Each WM_COMMAND the page gets, by control id.
HWND CreatePage(int x, int y, const std::function<void(int id)>& onCommand);

} // namespace demo
