/*
 * Drives an X server the way a user would, with XTest pointer and key events, and asks the server
 * about focus, stacking, pixels and window properties. Points in the layer's coordinates are first
 * turned into root coordinates, which the pointer methods and the pixel reading take. Input
 * methods end with XSync, so the server has handled the events on return, though the program under
 * test may not have; WaitFor bridges that gap by polling. Without a display, queries give empty,
 * zero or false results and actions do nothing.
 */
#include "XPerson.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "User/UserBackend.h"

namespace Discaro::User::Testing {

namespace {

// The header keeps the connection as void*, which spares its users Xlib's macros; this casts it
// back.
Display* D(void* display)
{
    return static_cast<Display*>(display);
}

// An X error (a window gone between two looks) is an answer, not an end.
int IgnoreErrors(Display*, XErrorEvent*)
{
    // Xlib ignores the value. Returning at all lets the failed call report the failure through its
    // own result, which the methods below check.
    return 0;
}

} // namespace

XPerson::XPerson()
{
    // The handler is process-wide and is not put back by the destructor, so it outlasts this
    // object.
    XSetErrorHandler(IgnoreErrors);
    display_ = XOpenDisplay(nullptr);
}

XPerson::~XPerson()
{
    if (display_) XCloseDisplay(D(display_));
}

// Makes the point relative to the window's corner in the layer, then has the server translate it
// from the native window to the root. With the corner at (100, 50), the point (130, 70) is (30,
// 20) inside; if the native window really sits at (104, 75), the result is (134, 95). Without a
// display or native window the point comes back unchanged.
POINT XPerson::OnScreen(HWND top, POINT layerPoint)
{
    RECT r{};
    GetWindowRect(top, &r);
    const unsigned long native = NativeWindowOf(top);
    if (!display_ || !native) return layerPoint;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(D(display_), native, DefaultRootWindow(D(display_)), layerPoint.x - r.left,
                          layerPoint.y - r.top, &x, &y, &child);
    return POINT{x, y};
}

POINT XPerson::CentreOf(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    // The translation goes through the top-level ancestor, so `window` may be a child.
    return OnScreen(GetAncestor(window, GA_ROOT), POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

void XPerson::MoveTo(POINT root)
{
    if (!display_) return;
    // Screen -1 means the screen the pointer is on already.
    XTestFakeMotionEvent(D(display_), -1, root.x, root.y, CurrentTime);
    XSync(D(display_), False);
}

void XPerson::Click(POINT root, int button)
{
    if (!display_) return;
    // A button event carries no position and lands wherever the pointer is, so the move has to
    // come first.
    MoveTo(root);
    XTestFakeButtonEvent(D(display_), static_cast<unsigned>(button), True, CurrentTime);
    XTestFakeButtonEvent(D(display_), static_cast<unsigned>(button), False, CurrentTime);
    XSync(D(display_), False);
}

// Sends the bare key without modifiers: "A" presses the same key as "a". For the capital, put
// Hold("Shift_L", true) and Hold("Shift_L", false) around it.
void XPerson::Key(const char* keysym)
{
    if (!display_) return;
    const KeyCode code = XKeysymToKeycode(D(display_), XStringToKeysym(keysym));
    XTestFakeKeyEvent(D(display_), code, True, CurrentTime);
    XTestFakeKeyEvent(D(display_), code, False, CurrentTime);
    XSync(D(display_), False);
}

// Each press needs a matching call with `down` false, or later clicks and keys are still modified.
void XPerson::Hold(const char* keysym, bool down)
{
    if (!display_) return;
    XTestFakeKeyEvent(D(display_), XKeysymToKeycode(D(display_), XStringToKeysym(keysym)), down ? True : False,
                      CurrentTime);
    XSync(D(display_), False);
}

void XPerson::Sync()
{
    if (display_) XSync(D(display_), False);
}

unsigned long XPerson::PixelAt(POINT root)
{
    if (!display_) return 0;
    // Reads from the root, so the pixel includes whatever window covers that point. A point off
    // the screen gives a null image and thus 0, the same answer as black.
    XImage* image = XGetImage(D(display_), DefaultRootWindow(D(display_)), root.x, root.y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

// Besides a window this can be 0 (None) or 1 (PointerRoot), when no particular window has the
// focus.
unsigned long XPerson::Focus()
{
    if (!display_) return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(D(display_), &focus, &revert);
    return focus;
}

void XPerson::SetFocus(unsigned long window)
{
    if (!display_) return;
    XSetInputFocus(D(display_), window, RevertToParent, CurrentTime);
    XSync(D(display_), False);
}

void XPerson::Raise(unsigned long window)
{
    if (!display_) return;
    // Stacking order holds among siblings. Under a reparenting window manager the window sits
    // inside a frame, so the frame is what must be raised.
    XRaiseWindow(D(display_), FrameOf(window));
    XSync(D(display_), False);
}

bool XPerson::Viewable(unsigned long window)
{
    XWindowAttributes a{};
    // IsViewable needs every ancestor mapped too, so a mapped window inside an unmapped frame
    // gives false.
    return display_ && XGetWindowAttributes(D(display_), window, &a) && a.map_state == IsViewable;
}

bool XPerson::OverrideRedirect(unsigned long window)
{
    XWindowAttributes a{};
    return display_ && XGetWindowAttributes(D(display_), window, &a) && a.override_redirect;
}

unsigned long XPerson::TransientFor(unsigned long window)
{
    Window owner = 0;
    if (!display_ || !XGetTransientForHint(D(display_), window, &owner)) return 0;
    return owner;
}

std::vector<std::string> XPerson::AtomNames(unsigned long window, const char* property)
{
    std::vector<std::string> names;
    if (!display_) return names;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 64 atoms are read. A property of another type
    // succeeds with a count of 0 and yields no names.
    if (XGetWindowProperty(D(display_), window, XInternAtom(D(display_), property, False), 0, 64, False, XA_ATOM,
                           &type, &format, &count, &after, &data) != Success)
        return names;
    if (data && format == 32) {
        // Xlib hands format 32 data over as an array of longs, 8 bytes each on 64-bit systems.
        // Reading it as 32-bit integers would give wrong atoms.
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            char* name = XGetAtomName(D(display_), atoms[i]);
            if (name) {
                names.emplace_back(name);
                XFree(name);
            }
        }
    }
    if (data) XFree(data);
    return names;
}

std::string XPerson::Text(unsigned long window, const char* property)
{
    std::string text;
    if (!display_) return text;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // 1024 units of 4 bytes: text beyond 4096 bytes is cut off.
    if (XGetWindowProperty(D(display_), window, XInternAtom(D(display_), property, False), 0, 1024, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) != Success)
        return text;
    if (data && format == 8) {
        if (type == XA_STRING) {
            for (unsigned long i = 0; i < count; ++i) {
                const unsigned char c = data[i];
                if (c < 0x80) {
                    text += static_cast<char>(c);
                } else {
                    // Latin-1 from 0x80 up becomes two UTF-8 bytes: 0xE9 gives 0xC0 | 3 = 0xC3 and
                    // 0x80 | 0x29 = 0xA9.
                    text += static_cast<char>(0xC0 | (c >> 6));
                    text += static_cast<char>(0x80 | (c & 0x3F));
                }
            }
        } else {
            text.assign(reinterpret_cast<const char*>(data), count);
        }
    }
    if (data) XFree(data);
    return text;
}

// Climbs until the parent is the root, which gives the window itself when nothing has reparented
// it. If a query fails on the way, the window passed in is returned. Callers check `display_`
// first, as this does not.
unsigned long XPerson::FrameOf(unsigned long window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window w = window;
    for (;;) {
        if (!XQueryTree(D(display_), w, &root, &parent, &children, &count)) return window;
        if (children) XFree(children);
        if (parent == root || parent == 0) return w;
        w = parent;
    }
}

bool XPerson::StackedAbove(unsigned long upper, unsigned long lower)
{
    if (!display_) return false;
    const Window a = FrameOf(upper), b = FrameOf(lower);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(D(display_), DefaultRootWindow(D(display_)), &root, &parent, &children, &count)) return false;
    std::vector<Window> order(children, children + count); // bottom first
    if (children) XFree(children);
    const auto ia = std::find(order.begin(), order.end(), a), ib = std::find(order.begin(), order.end(), b);
    // Later in the list means higher on the screen. Two windows within one frame compare equal, so
    // the answer is false.
    return ia != order.end() && ib != order.end() && ia > ib;
}

bool XPerson::WindowManagerRunning()
{
    if (!display_) return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Looks for the property by which an EWMH window manager announces itself on the root; one
    // window ID must be there.
    const bool found = XGetWindowProperty(D(display_), DefaultRootWindow(D(display_)),
                                          XInternAtom(D(display_), "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                                          XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        count == 1;
    if (data) XFree(data);
    return found;
}

// Looks before checking the time, so a condition that already holds succeeds even with 0 seconds.
// The time is real, not the virtual clock's, and the calling thread sleeps between looks.
bool WaitFor(const std::function<bool()>& condition, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void SendClientMessage(unsigned long window)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.format = 32;
    // With no event mask the server delivers to the client that created the window. The XSync
    // after it brings back any error for a vanished window before the connection closes.
    XSendEvent(d, window, False, NoEventMask, &event);
    XSync(d, False);
    XCloseDisplay(d);
}

} // namespace Discaro::User::Testing
