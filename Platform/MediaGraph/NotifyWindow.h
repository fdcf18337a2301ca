#pragma once
// How a graph reaches the window its owner named with SetNotifyWindow. The
// graph library does not load the windowing layer; the class layer installs
// the layer's PostMessageW here when it loads. With nothing installed no
// window exists to post to, and SetNotifyWindow refuses a window.
#include "Base/WinTypes.h"
#include "MediaGraph/MediaGraphExport.h"

typedef BOOL (*MediaGraphWindowPoster)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
MEDIAGRAPH_API void SetMediaGraphWindowPoster(MediaGraphWindowPoster poster);
