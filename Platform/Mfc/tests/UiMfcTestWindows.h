#pragma once
// Windows for tests whose own file cannot include the windowing headers
// (the media graph's format records clash with the drawing layer's).
#include <vector>

#include "Base/WinTypes.h"

namespace uimfc {

// A window whose object records the lParam of every `message` it gets.
HWND MakeRecordingWindow(UINT message, std::vector<LPARAM>* received);
// Dispatches what is queued for this thread; returns how many.
int DispatchQueued();
void DestroyTestWindow(HWND window);
void UseHeadless();

} // namespace uimfc
