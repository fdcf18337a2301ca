#pragma once
// What the SDL back end tells an X server beyond what SDL says: each
// window's role for the window manager (a dialog transient for its owner, a
// modal one, a tooltip that never takes a click), raising and the input
// focus. Kept apart from the layer's headers, whose names Xlib's macros
// would meet. `display` is SDL's Display, used on the SDL thread only.
#include <string>

namespace user::x11 {

enum class Role { Own, Dialog, Tooltip, Menu };

// Before the window is first mapped.
void Describe(void* display, unsigned long window, Role role, unsigned long owner, bool modal);
// The title window lists and title bars show (_NET_WM_NAME, WM_NAME), from
// UTF-8 text. Xlib's own text conversions go by the process's locale, which
// the programs leave at "C": there they drop or garble what is not Latin-1.
void SetTitle(void* display, unsigned long window, const std::string& utf8);
void Raise(void* display, unsigned long window);
unsigned long FocusedWindow(void* display);
void SetFocusedWindow(void* display, unsigned long window);
// Whether the keyboard has no window: the focus is None, the pointer's
// (PointerRoot) or the root's.
bool FocusLost(void* display);
// The connection's socket, to wait on beside other things.
int ConnectionOf(void* display);
// Whether Xlib holds events read already (while a call awaited its answer),
// which the socket no longer shows.
bool EventsQueued(void* display);
// The depth of the X screen's root window (bits a pixel), asked on a
// connection of its own; 0 without an X server.
int RootDepth();
// From now on an X error of an event sent to a window that is gone (SDL's
// wake of its waiting thread, sent to a window closed meanwhile) is
// dropped; every other error goes on to the handler there was before.
void DropSendsToGoneWindows();
// From now on a lost connection to the X server (the server ended) met on
// the calling thread runs lost() there and then keeps that thread waiting
// for good instead of ending the process from it: the program ends from its
// own thread, after its windows. Met on any other thread, Xlib's own
// handling (the process ends) stays;
// lost() returns false when nobody took the loss: Xlib's handling then.
void ParkOnLostConnection(bool (*lost)());

} // namespace user::x11
