#pragma once
// A person at an X server, for tests of programs on the SDL back end: real
// pointer and key events through the XTest extension, and what the desktop
// (the server and its window manager) knows of the windows. Each object
// holds its own connection; use it on one thread.
#include <functional>
#include <string>
#include <vector>

#include "User/User.h"

namespace Discaro::User::Testing {

class XPerson {
public:
    XPerson(); // the display of $DISPLAY
    ~XPerson();
    XPerson(const XPerson&) = delete;
    XPerson& operator=(const XPerson&) = delete;

    bool Ready() const { return display_ != nullptr; }

    // A point of the layer's screen (a top-level's window rectangle and a
    // point in it) on the X root, where the window manager really put it.
    POINT OnScreen(HWND top, POINT layerPoint);
    // The centre of a window of the layer, on the X root.
    POINT CentreOf(HWND window);
    void MoveTo(POINT root);
    void Click(POINT root, int button = 1);
    void Key(const char* keysym); // "Return", "Escape", "n", ...
    void Hold(const char* keysym, bool down); // "Shift_L" held over clicks
    void Sync();

    // A pixel of the screen as the X server shows it, 0x00RRGGBB.
    unsigned long PixelAt(POINT root);
    unsigned long Focus();
    void SetFocus(unsigned long window);
    void Raise(unsigned long window);
    bool Viewable(unsigned long window);
    bool OverrideRedirect(unsigned long window);
    unsigned long TransientFor(unsigned long window);
    // The names of an atom-list property (_NET_WM_WINDOW_TYPE, _NET_WM_STATE).
    std::vector<std::string> AtomNames(unsigned long window, const char* property);
    // A text property (_NET_WM_NAME, WM_NAME) in UTF-8: a STRING's Latin-1
    // converted, a UTF8_STRING as it is; empty when the window has none.
    std::string Text(unsigned long window, const char* property);
    // Whether `upper` is stacked above `lower` (their frames under a window
    // manager).
    bool StackedAbove(unsigned long upper, unsigned long lower);
    bool WindowManagerRunning();

private:
    unsigned long FrameOf(unsigned long window);
    void* display_ = nullptr;
};

// An event sent to a window (a client message, as SDL wakes its thread) on
// a connection of its own, the server's answer awaited. An X error it meets
// goes to the process's handler: an XPerson's handler drops every error, so
// a test of the program's handler makes no XPerson in its process.
void SendClientMessage(unsigned long window);

// Waits for a condition, looking every 10 ms; false when `seconds` ran out.
bool WaitFor(const std::function<bool()>& condition, double seconds = 10);

} // namespace Discaro::User::Testing
