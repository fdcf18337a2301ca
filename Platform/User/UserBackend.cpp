// Choosing the back end, the headless one (scripted input, composed
// screen), injected input and pictures of the screen.
#include <png.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "Events/Clock.h"
#include "UserInternal.h"

namespace user {

namespace {

using Discaro::User::BackendKind;

// SetHeadlessScreen keeps the width and height at 1 or more and the depth within 1 to 32, so code
// dividing by them or sizing buffers from them meets no zero.
int gHeadlessWidth = 1024;
int gHeadlessHeight = 768;
int gHeadlessDepth = 32;

// The window notifications do nothing here because no real screen has to follow them: RenderToPng
// asks ComposeScreen for the pixels when a picture is wanted.
class HeadlessBackend final : public Backend {
public:
    bool Ready() override { return true; }
    void Shown(HWND, const RECT&, bool) override { }
    void Moved(HWND, const RECT&) override { }
    void Destroyed(HWND) override { }
    void Present(HWND) override { }
    SIZE ScreenSize() override { return SIZE{gHeadlessWidth, gHeadlessHeight}; }
    int ScreenDepth() override { return gHeadlessDepth; }
};

// Matches the variable exactly, including case. Any other value falls through to the display test,
// where a variable set to an empty string counts as unset. With DISCARO_UI_BACKEND=SDL and neither
// display variable set, the result is Headless.
BackendKind Choose()
{
    const char* asked = std::getenv("DISCARO_UI_BACKEND");
    if (asked && std::strcmp(asked, "headless") == 0) return BackendKind::Headless;
    if (asked && std::strcmp(asked, "sdl") == 0) return BackendKind::Sdl;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (display && *display) || (wayland && *wayland) ? BackendKind::Sdl : BackendKind::Headless;
}

// One entry of the script. Input uses raw, Wait uses wait, waiting and until, and Call uses call.
// A wait's end time is unknown when it is scripted, so until means something only once waiting is
// true.
struct Step {
    enum Kind { Input, Wait, Call } kind = Input;
    RawInput raw;
    DWORD wait = 0;
    bool waiting = false;
    std::uint64_t until = 0;
    std::function<void()> call;
};

// Callers hold TableLock around each use. The queue is allocated at first use and not freed, so it
// stays usable while static objects are being destroyed at exit.
std::deque<Step>& Script()
{
    static auto* script = new std::deque<Step>;
    return *script;
}

std::function<void(const std::string&)>& FailureHandler()
{
    static auto* handler = new std::function<void(const std::string&)>;
    return *handler;
}

// The key argument has a different meaning for each kind: the wheel delta for Wheel, a UTF-16 unit
// for Char and a virtual key for Key.
void AddInput(RawInput::Kind kind, int x, int y, int button, bool down, int key)
{
    Step step;
    step.raw.kind = kind;
    step.raw.point = POINT{x, y};
    step.raw.button = button;
    step.raw.down = down;
    step.raw.key = key;
    Guard held(TableLock());
    Script().push_back(step);
}

} // namespace

Backend& TheBackend()
{
    static Backend* backend = [] () -> Backend* {
        if (Choose() == BackendKind::Sdl) return MakeSdlBackend();
        return new HeadlessBackend;
    }();
    return *backend;
}

int ScreenWidth()
{
    return TheBackend().ScreenSize().cx;
}

int ScreenHeight()
{
    return TheBackend().ScreenSize().cy;
}

// True means a step was used up, including a wait that has just run out. False means another back
// end is in use, the script is empty, or the wait at the front is still running.
bool TakeScriptedStep()
{
    if (Discaro::User::CurrentBackend() != BackendKind::Headless) return false;
    Step step;
    {
        Guard held(TableLock());
        if (Script().empty()) return false;
        Step& front = Script().front();
        if (front.kind == Step::Wait) {
            // The loop keeps running (timers, paints) while the clock moves
            // on to the end of the wait.
            const std::uint64_t now = Discaro::Events::Clock::Now();
            // The first look at a wait starts it, so its time counts from when it reaches the
            // front. With the clock at 1000 and a wait of 250, until becomes 1250, and calls
            // return false until the clock reaches that.
            if (!front.waiting) {
                front.waiting = true;
                front.until = now + front.wait;
            }
            if (now < front.until) return false;
            Script().pop_front();
            return true;
        }
        // The step leaves the queue before it runs, and runs after the lock is released. A
        // scripted call may therefore add steps or enter a loop that takes the next one, without
        // meeting itself again at the front.
        step = std::move(front);
        Script().pop_front();
    }
    switch (step.kind) {
    case Step::Input: QueueInput(step.raw); break;
    case Step::Wait: break;
    case Step::Call: step.call(); break;
    }
    return true;
}

// UINT64_MAX means that no wait is at the front, either because the script is empty or because a
// step is ready to take. For a wait not yet started this only computes an end and leaves the step
// unchanged; TakeScriptedStep fixes the real one.
std::uint64_t ScriptDeadline()
{
    Guard held(TableLock());
    if (Script().empty() || Script().front().kind != Step::Wait) return UINT64_MAX;
    const Step& front = Script().front();
    return front.waiting ? front.until : Discaro::Events::Clock::Now() + front.wait;
}

void IdleFailure(const char* loop)
{
    std::function<void(const std::string&)> handler;
    {
        Guard held(TableLock());
        // Copied so that the handler runs without the lock held and may itself replace the
        // handler.
        handler = FailureHandler();
    }
    if (handler)
        handler(loop);
    else
        std::fprintf(stderr, "the %s went idle with nothing scripted or due\n", loop);
}

namespace {
std::mutex gDisplayLostLock;
std::function<void()> gDisplayLost;
std::atomic<bool> gDisplayGone{false};
} // namespace

bool DisplayLost()
{
    // Set before the handler is looked up, so DisplayGone is already true while the handler runs,
    // and also when there is none and false is returned.
    gDisplayGone = true;
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> hold(gDisplayLostLock);
        handler = gDisplayLost;
    }
    if (!handler) return false;
    handler();
    return true;
}

} // namespace user

using namespace user;

namespace Discaro::User {

BackendKind CurrentBackend()
{
    static const BackendKind kind = Choose();
    return kind;
}

bool BackendReady()
{
    return TheBackend().Ready();
}

void SetHeadlessScreen(int width, int height, int depth)
{
    Guard held(TableLock());
    gHeadlessWidth = std::max(1, width);
    gHeadlessHeight = std::max(1, height);
    gHeadlessDepth = std::clamp(depth, 1, 32);
}

bool WriteRgbPng(const std::string& path, const std::uint32_t* pixels, int stride, int width, int height)
{
    FILE* file = std::fopen(path.c_str(), "wbe");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, which then returns nonzero, so
    // creation failures and later write errors share this cleanup. The null tests come first
    // because png_jmpbuf needs a valid structure.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* line = pixels + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            // The top byte is dropped: 0x00336699 becomes the bytes 33, 66, 99 in hexadecimal.
            row[x * 3] = static_cast<png_byte>(line[x] >> 16);
            row[x * 3 + 1] = static_cast<png_byte>(line[x] >> 8);
            row[x * 3 + 2] = static_cast<png_byte>(line[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may reach the disk only at the close, so a failure there, such as a full disk,
    // also counts as a failed write.
    return std::fclose(file) == 0;
}

bool RenderToPng(HWND window, const std::string& path)
{
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    ComposeScreen(pixels, width, height);
    RECT area{0, 0, width, height};
    if (window) {
        if (!GetWindowRect(window, &area)) return false;
        // Clips the window to the composed screen, so the pointer passed below stays inside the
        // pixels. A window wholly outside leaves an empty area and returns false before a file is
        // created.
        area.left = std::max<LONG>(area.left, 0);
        area.top = std::max<LONG>(area.top, 0);
        area.right = std::min<LONG>(area.right, width);
        area.bottom = std::min<LONG>(area.bottom, height);
        if (area.left >= area.right || area.top >= area.bottom) return false;
    }
    // The stride remains the full screen width even for a part of it. On a 1024 x 768 screen, a
    // window from (-20, 10) to (300, 200) starts at pixel 10 * 1024 + 0 = 10240 and gives a 300 x
    // 190 picture.
    return WriteRgbPng(path, pixels.data() + static_cast<std::size_t>(area.top) * width + area.left, width,
                       area.right - area.left, area.bottom - area.top);
}

void ScriptMouseMove(int x, int y)
{
    AddInput(RawInput::Move, x, y, 0, false, 0);
}

void ScriptButtonDown(int x, int y, int button)
{
    AddInput(RawInput::Button, x, y, button, true, 0);
}

void ScriptButtonUp(int x, int y, int button)
{
    AddInput(RawInput::Button, x, y, button, false, 0);
}

void ScriptClick(int x, int y, int button)
{
    ScriptMouseMove(x, y);
    ScriptButtonDown(x, y, button);
    ScriptButtonUp(x, y, button);
}

void ScriptDrag(POINT from, POINT to, int steps)
{
    ScriptMouseMove(from.x, from.y);
    ScriptButtonDown(from.x, from.y);
    steps = std::max(1, steps);
    // Multiplying before dividing keeps the moves even and makes the last one land exactly on the
    // target. From x = 0 to 10 in 4 steps the moves go to 2, 5, 7 and 10.
    for (int i = 1; i <= steps; ++i)
        ScriptMouseMove(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
    ScriptButtonUp(to.x, to.y);
}

void ScriptWheel(int x, int y, int delta)
{
    AddInput(RawInput::Wheel, x, y, 0, false, delta);
}

void ScriptKey(int virtualKey)
{
    ScriptKeyDown(virtualKey);
    ScriptKeyUp(virtualKey);
}

void ScriptKeyDown(int virtualKey)
{
    AddInput(RawInput::Key, 0, 0, 0, true, virtualKey);
}

void ScriptKeyUp(int virtualKey)
{
    AddInput(RawInput::Key, 0, 0, 0, false, virtualKey);
}

void ScriptText(const std::u16string& text)
{
    // Each UTF-16 unit becomes its own step, so a character outside the basic plane arrives as
    // two.
    for (char16_t c : text) AddInput(RawInput::Char, 0, 0, 0, false, c);
}

void ScriptWait(DWORD milliseconds)
{
    Step step;
    step.kind = Step::Wait;
    step.wait = milliseconds;
    Guard held(TableLock());
    Script().push_back(std::move(step));
}

void ScriptCall(std::function<void()> call)
{
    Step step;
    step.kind = Step::Call;
    step.call = std::move(call);
    Guard held(TableLock());
    Script().push_back(std::move(step));
}

bool RunScriptStep()
{
    return TakeScriptedStep();
}

bool ScriptEmpty()
{
    Guard held(TableLock());
    return Script().empty();
}

void ClearScript()
{
    Guard held(TableLock());
    // This also drops a wait that is already running. A step that TakeScriptedStep has taken out
    // is not affected.
    Script().clear();
}

void SetDisplayLostHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> hold(gDisplayLostLock);
    gDisplayLost = std::move(handler);
}

bool DisplayGone()
{
    return gDisplayGone;
}

void SetIdleFailureHandler(std::function<void(const std::string& loop)> handler)
{
    Guard held(TableLock());
    FailureHandler() = std::move(handler);
}

namespace {
// Unlike AddInput, this bypasses the script: the input goes straight to QueueInput, whichever back
// end is in use, and does not wait behind scripted steps.
void Inject(RawInput::Kind kind, int x, int y, int button, bool down, int key)
{
    RawInput raw;
    raw.kind = kind;
    raw.point = POINT{x, y};
    raw.button = button;
    raw.down = down;
    raw.key = key;
    QueueInput(raw);
}
} // namespace

void InjectMouseMove(int x, int y)
{
    Inject(RawInput::Move, x, y, 0, false, 0);
}

void InjectButton(int x, int y, int button, bool down)
{
    Inject(RawInput::Button, x, y, button, down, 0);
}

void InjectWheel(int x, int y, int delta)
{
    Inject(RawInput::Wheel, x, y, 0, false, delta);
}

void InjectKey(int virtualKey, bool down)
{
    Inject(RawInput::Key, 0, 0, 0, down, virtualKey);
}

void InjectText(const std::u16string& text)
{
    for (char16_t c : text) Inject(RawInput::Char, 0, 0, 0, false, c);
}

} // namespace Discaro::User
