#pragma once
// How the windowing layer meets a screen: the headless back end (off-screen
// stores, scripted input, virtual clock) or SDL2. Chosen once per process by
// DISCARO_UI_BACKEND=headless|sdl, else SDL2 when DISPLAY or WAYLAND_DISPLAY
// is set, else headless.
#include <functional>
#include <string>
#include <vector>

#include "User.h"

namespace Discaro::User {

enum class BackendKind { Headless, Sdl };

// The back end in use (chosen at the first call that needs one).
USER_API BackendKind CurrentBackend();
// False when SDL2 was asked for and no display could be opened; the caller
// (a program) then ends with exit code 2.
USER_API bool BackendReady();
// Run on the back end's own thread when the display goes away while the
// program runs (the X server ended): the program ends itself from there,
// on its own thread, after its windows; the back end shows nothing more and
// waits for no answer from the screen. Without a handler the process ends
// at once with status 1, from the back end's thread.
USER_API void SetDisplayLostHandler(std::function<void()> handler);
// Whether the display went away while the program ran. From then on no
// one can answer a window: a modal loop (a dialog, a box, a menu, a drag)
// started afterwards ends at once as if cancelled, before it shows.
USER_API bool DisplayGone();
// How many message loops the calling thread is inside, its own outermost
// one counted.
USER_API int LoopDepth();
// Ends every loop the calling thread is inside but its outermost one, each
// as if cancelled, innermost first, after the message it is handling. For
// a program ending while a box waits for an answer nobody can give: the
// handler asking posts its end again, to be taken by the outermost loop.
USER_API void EndModalLoops();
// For a handler that must run from the calling thread's outermost loop (a
// program ending while a box may be up): true there; otherwise the loops
// inside it end (EndModalLoops), `message` is posted to `window` again for
// the outermost loop to take, and false comes back.
USER_API bool AtOutermostLoop(HWND window, UINT message);
// Whether the calling thread's current loop is to end now (EndModalLoops
// asked and it is not the outermost): for the modal loops of other layers.
USER_API bool ModalLoopEnding();
// Returns once what has been painted is on the screen (every shown window
// exposed and showing its store); at once for the headless back end.
USER_API void FlushScreen();
// The native window that shows a top-level on the SDL back end (an X
// window's id under X), 0 when it has none (the headless back end, a
// window never shown): for tests that look at what the desktop sees.
USER_API unsigned long NativeWindowOf(HWND top);
// The screen size of the headless back end (1024 x 768 x 32 by default);
// set before the first window is made. The depth is what device contexts
// of the screen report (a real screen's is the X server's).
USER_API void SetHeadlessScreen(int width, int height, int depth = 32);
// The pixels of the screen as last composed (top-level stores, back to
// front, over the desktop colour), as a PNG file; the window's area only
// when a window is given.
USER_API bool RenderToPng(HWND window, const std::string& path);
// Writes 0x00RRGGBB pixels (`stride` pixels a row) as an RGB PNG.
USER_API bool WriteRgbPng(const std::string& path, const std::uint32_t* pixels, int stride, int width, int height);

// Names the loop in idle failures ("message loop", "move loop", ...).
class USER_API LoopScope {
public:
    explicit LoopScope(const char* name);
    ~LoopScope();
    LoopScope(const LoopScope&) = delete;
    LoopScope& operator=(const LoopScope&) = delete;
};

// The message beeps asked for so far (types), for tests.
USER_API std::vector<UINT> RecordedBeeps();

// Scripted input of the headless back end. Steps are taken one at a time,
// each when a loop goes idle; a loop going idle with nothing scripted, no
// timer or watched descriptor of its thread, and no other taking-part
// thread busy or due, is reported to the idle-failure handler (naming the
// loop) and then ends as if WM_QUIT came.
USER_API void ScriptMouseMove(int x, int y);
USER_API void ScriptButtonDown(int x, int y, int button = VK_LBUTTON);
USER_API void ScriptButtonUp(int x, int y, int button = VK_LBUTTON);
USER_API void ScriptClick(int x, int y, int button = VK_LBUTTON);
// Press at `from`, `steps` even moves, release at `to`.
USER_API void ScriptDrag(POINT from, POINT to, int steps = 4);
USER_API void ScriptWheel(int x, int y, int delta);
USER_API void ScriptKey(int virtualKey); // down, then up
USER_API void ScriptKeyDown(int virtualKey);
USER_API void ScriptKeyUp(int virtualKey);
USER_API void ScriptText(const std::u16string& text);
// Lets the clock run on by this much before the next step.
USER_API void ScriptWait(DWORD milliseconds);
// Runs a function on the scripted thread when its turn comes.
USER_API void ScriptCall(std::function<void()> call);
USER_API bool ScriptEmpty();
// Takes the next step now, as an idle loop would; false when none is due.
USER_API bool RunScriptStep();
USER_API void ClearScript();
// Null restores the default (a line on stderr).
USER_API void SetIdleFailureHandler(std::function<void(const std::string& loop)> handler);

// Feeding input as a real screen would (the SDL back end, tests of
// routing): queued to the thread of the window under the point, the
// capture or the foreground window, and routed when that thread takes it.
USER_API void InjectMouseMove(int x, int y);
USER_API void InjectButton(int x, int y, int button, bool down);
USER_API void InjectWheel(int x, int y, int delta);
USER_API void InjectKey(int virtualKey, bool down);
USER_API void InjectText(const std::u16string& text);

} // namespace Discaro::User
