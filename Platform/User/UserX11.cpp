#include "UserX11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <unistd.h>

#include <thread>

namespace user::x11 {

namespace {

Display* D(void* display)
{
    return static_cast<Display*>(display);
}

void SetAtoms(Display* d, ::Window w, const char* property, const char* value)
{
    const Atom atom = XInternAtom(d, value, False);
    XChangeProperty(d, w, XInternAtom(d, property, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&atom), 1);
}

XErrorHandler gBefore = nullptr;

// SDL wakes its waiting thread from any thread that hands it an event by
// sending an X event to one of its windows, and the window it picked may be
// destroyed by the time the server reads the request. Xlib's default
// handler would end the program on the BadWindow; the thread is awake
// anyway. So would a focus given to a window that stopped being viewable
// meanwhile (BadMatch): the focus then stays where it was.
int OnError(Display* d, XErrorEvent* e)
{
    if (e->error_code == BadWindow && e->request_code == X_SendEvent) return 0;
    if ((e->error_code == BadMatch || e->error_code == BadWindow) && e->request_code == X_SetInputFocus) return 0;
    return gBefore ? gBefore(d, e) : 0;
}

XIOErrorHandler gIoBefore = nullptr;
bool (*gLost)() = nullptr;
std::thread::id gParkedThread;

// Xlib ends the process once this returns (exit on the thread that met the
// loss, while the program's own thread may still be inside a dialog), so
// the back end's thread never returns from here.
int OnIoError(Display* d)
{
    if (std::this_thread::get_id() != gParkedThread || !gLost()) return gIoBefore ? gIoBefore(d) : 0;
    for (;;) ::pause();
}

} // namespace

void Describe(void* display, unsigned long window, Role role, unsigned long owner, bool modal)
{
    Display* d = D(display);
    if (!d || !window) return;
    if (owner) XSetTransientForHint(d, window, owner);
    switch (role) {
    case Role::Own: break;
    case Role::Dialog:
        SetAtoms(d, window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG");
        if (modal) SetAtoms(d, window, "_NET_WM_STATE", "_NET_WM_STATE_MODAL");
        break;
    case Role::Tooltip:
        // No input region: a click falls through to the window beneath, as
        // the layer's own hit test lets it through (HTTRANSPARENT).
        XShapeCombineRectangles(d, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
        break;
    case Role::Menu: break;
    }
    // A tooltip never takes the focus either.
    if (role == Role::Tooltip) {
        XWMHints* hints = XGetWMHints(d, window);
        if (!hints) hints = XAllocWMHints();
        if (hints) {
            hints->flags |= InputHint;
            hints->input = False;
            XSetWMHints(d, window, hints);
            XFree(hints);
        }
    }
    XFlush(d);
}

void SetTitle(void* display, unsigned long window, const std::string& utf8)
{
    Display* d = D(display);
    if (!d || !window) return;
    const Atom utf8String = XInternAtom(d, "UTF8_STRING", False);
    XChangeProperty(d, window, XInternAtom(d, "_NET_WM_NAME", False), utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
    // WM_NAME as a STRING is Latin-1; a desktop that reads it (one without
    // _NET_WM_NAME) takes UTF8_STRING for text beyond that.
    std::string latin1;
    bool fits = true;
    for (std::size_t i = 0; i < utf8.size() && fits; ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            latin1 += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            latin1 += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        } else {
            fits = false;
        }
    }
    const std::string& name = fits ? latin1 : utf8;
    XChangeProperty(d, window, XA_WM_NAME, fits ? XA_STRING : utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name.data()), static_cast<int>(name.size()));
    XFlush(d);
}

void Raise(void* display, unsigned long window)
{
    if (!display || !window) return;
    XRaiseWindow(D(display), window);
    XFlush(D(display));
}

unsigned long FocusedWindow(void* display)
{
    if (!display) return 0;
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(D(display), &focus, &revert);
    return focus;
}

void SetFocusedWindow(void* display, unsigned long window)
{
    if (!display || !window) return;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(D(display), window, &a) || a.map_state != IsViewable) return;
    XSetInputFocus(D(display), window, RevertToParent, CurrentTime);
    XFlush(D(display));
}

bool FocusLost(void* display)
{
    Display* d = D(display);
    if (!d) return false;
    const unsigned long focus = FocusedWindow(display);
    return focus == None || focus == PointerRoot || focus == DefaultRootWindow(d);
}

int ConnectionOf(void* display)
{
    return display ? ConnectionNumber(D(display)) : -1;
}

bool EventsQueued(void* display)
{
    return display && XEventsQueued(D(display), QueuedAlready) > 0;
}

int RootDepth()
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 0;
    const int depth = DefaultDepth(d, DefaultScreen(d));
    XCloseDisplay(d);
    return depth;
}

void DropSendsToGoneWindows()
{
    const XErrorHandler before = XSetErrorHandler(OnError);
    if (before != OnError) gBefore = before;
}

void ParkOnLostConnection(bool (*lost)())
{
    gLost = lost;
    gParkedThread = std::this_thread::get_id();
    const XIOErrorHandler before = XSetIOErrorHandler(OnIoError);
    if (before != OnIoError) gIoBefore = before;
}

} // namespace user::x11
