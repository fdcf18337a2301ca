#pragma once
// What a screen asks of the frame's step bar, through this declaration
// rather than the frame's header (MainFrm.h): the frame makes the screens.
// Defined with the frame (MainFrm.cpp).
#include "Mfc/Afx.h"

namespace Varnis {

// Whether main is the frame and its step bar offers capturing (the capture
// button has a window and is enabled).
bool FrameOffersCapture(CWnd* main);

} // namespace Varnis
