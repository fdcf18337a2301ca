#pragma once
// What the frame, the view and the progress dialog ask of the running
// application, through these declarations rather than the application's
// header (QuickoraApp.h): the application makes the frame and the view.
// Defined with the application (QuickoraApp.cpp).

namespace Varnis {

class ILHubward;

// The layout the application chose (0 normal, 1 compact); 0 when no
// application object runs (a panel made by a test).
int QuickoraLayoutMode();
// The application's hub; null outside the program.
ILHubward* QuickoraHubward();
// Whether the program was started not to check the disc drive and the
// work folder; false outside the program.
bool QuickoraNoCheck();

} // namespace Varnis
