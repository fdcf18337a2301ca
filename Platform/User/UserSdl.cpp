// The real-window back end over SDL2: a borderless window per shown
// top-level, its store copied 1:1 to the window's surface. Every SDL call
// is made on one thread of ours; other threads hand it commands and wake it
// through an eventfd it waits on beside the X connection.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Base/Utf8.h"
#include "User/DropFiles.h"
#include "UserInternal.h"
#include "UserX11.h"

namespace user {

namespace {

int KeyToVirtual(SDL_Keycode key)
{
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + (key - SDLK_F1);
    switch (key) {
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_TAB: return VK_TAB;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    default: return 0;
    }
}

// UTF-8 text of SDL (typed text, dropped paths) as UTF-16.
std::u16string FromUtf8(const char* utf8)
{
    std::u16string text;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    while (*s) {
        char32_t c = *s++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more) c &= (0x3F >> more);
        while (more-- > 0 && (*s & 0xC0) == 0x80) c = (c << 6) | (*s++ & 0x3F);
        if (c >= 0x10000) {
            c -= 0x10000;
            text += static_cast<char16_t>(0xD800 + (c >> 10));
            text += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            text += static_cast<char16_t>(c);
        }
    }
    return text;
}

int ButtonToVirtual(Uint8 button)
{
    switch (button) {
    case SDL_BUTTON_LEFT: return VK_LBUTTON;
    case SDL_BUTTON_RIGHT: return VK_RBUTTON;
    case SDL_BUTTON_MIDDLE: return VK_MBUTTON;
    default: return 0;
    }
}

// A top-level's pixels, 0x00RRGGBB, rows of width.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

class SdlBackend final : public Backend {
public:
    SdlBackend()
    {
        std::unique_lock<std::mutex> hold(lock_);
        thread_ = std::thread([this] { Run(); });
        thread_.detach();
        started_.wait(hold, [this] { return initialised_; });
        // The display's libraries end with the process, after its exit
        // handlers: the SDL thread must be done with them by then. The
        // thread set theSdl before it said it was initialised; set again
        // here it would be written while the thread's lost-connection
        // handler may read it.
        if (ready_) std::atexit([] { theSdl->Stop(); });
    }

    // Ends the SDL thread after the commands already given, the windows
    // with it; nothing is shown afterwards.
    void Stop()
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (!ready_) return;
        ready_ = false;
        stopping_ = true;
        hold.unlock();
        Wake();
        hold.lock();
        stoppedChanged_.wait_for(hold, std::chrono::seconds(5), [this] { return stopped_; });
    }

    // The X server went away (on this thread): nothing is shown or
    // answered any more, and whoever waits for this thread stops waiting;
    // the program's handler ends it.
    bool Lost()
    {
        std::vector<std::function<void()>> dropped;
        {
            std::lock_guard<std::mutex> hold(lock_);
            ready_ = false;
            stopped_ = true;
            flushDone_ = flushAsked_;
            dropped.swap(commands_);
        }
        stoppedChanged_.notify_all();
        flushed_.notify_all();
        return DisplayLost();
    }

    bool Ready() override
    {
        std::lock_guard<std::mutex> hold(lock_);
        return ready_;
    }

    void Shown(HWND top, const RECT& rect, bool shown) override
    {
        std::shared_ptr<const Frame> frame = shown ? Snapshot(top) : nullptr;
        Command([=, this] {
            if (frame) frames_[top] = frame;
            SDL_Window* window = WindowOf(top);
            const Placement placement = PlacementOf(top);
            if (!window && shown) {
                Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
                const bool titled = Titled(placement.role);
                std::string title;
                {
                    Guard held(TableLock());
                    auto w = Find(top);
                    if (w && (w->exStyle & WS_EX_TOPMOST)) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
                    if (w && (w->exStyle & WS_EX_TOOLWINDOW)) flags |= SDL_WINDOW_SKIP_TASKBAR;
                    if (w && titled) title = Discaro::Text::Utf16ToUtf8(w->text, U'\uFFFD');
                }
                // Tooltips and pop-up menus are override-redirect windows:
                // no window manager places, decorates or focuses them.
                if (placement.role == x11::Role::Tooltip) flags |= SDL_WINDOW_TOOLTIP;
                if (placement.role == x11::Role::Menu) flags |= SDL_WINDOW_POPUP_MENU;
                window = SDL_CreateWindow(nullptr, rect.left, rect.top,
                                          std::max(1, static_cast<int>(rect.right - rect.left)),
                                          std::max(1, static_cast<int>(rect.bottom - rect.top)), flags);
                if (!window) return;
                windows_[top] = window;
                ids_[SDL_GetWindowID(window)] = top;
                roles_[top] = placement.role;
                owners_[top] = placement.owner;
                const Native native = NativeOf(window);
                if (!display_) display_ = native.display;
                x11::Describe(native.display, native.window, placement.role, NativeOf(WindowOf(placement.owner)).window,
                              placement.modal);
                if (titled) ShowTitle(window, title);
            }
            if (!window) return;
            if (shown) {
                // Without a window manager SDL gives every window it maps
                // the focus; a tooltip or a menu leaves it where it was.
                const Native native = NativeOf(window);
                const bool keepFocus = placement.role == x11::Role::Tooltip || placement.role == x11::Role::Menu;
                const unsigned long focus = keepFocus ? x11::FocusedWindow(native.display) : 0;
                SDL_ShowWindow(window);
                if (keepFocus && focus > 1 && x11::FocusedWindow(native.display) != focus)
                    x11::SetFocusedWindow(native.display, focus);
                dirty_.insert(top);
            } else {
                const Native native = NativeOf(window);
                const bool focused = x11::FocusedWindow(native.display) == native.window;
                SDL_HideWindow(window);
                exposed_.erase(top);
                if (focused) FocusAfter(owners_[top]);
            }
        });
    }

    void Moved(HWND top, const RECT& rect) override
    {
        std::shared_ptr<const Frame> frame = Snapshot(top);
        Command([=, this] {
            if (frame) frames_[top] = frame;
            if (SDL_Window* window = WindowOf(top)) {
                SDL_SetWindowPosition(window, rect.left, rect.top);
                SDL_SetWindowSize(window, std::max(1, static_cast<int>(rect.right - rect.left)),
                                  std::max(1, static_cast<int>(rect.bottom - rect.top)));
                dirty_.insert(top);
            }
        });
    }

    void Raised(HWND top) override
    {
        Command([=, this] {
            SDL_Window* window = WindowOf(top);
            if (!window || !(SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN)) return;
            const x11::Role role = roles_[top];
            if (role == x11::Role::Tooltip || role == x11::Role::Menu) {
                const Native native = NativeOf(window);
                x11::Raise(native.display, native.window);
            } else {
                SDL_RaiseWindow(window);
            }
        });
    }

    void Retitled(HWND top, const std::u16string& text) override
    {
        Command([top, title = Discaro::Text::Utf16ToUtf8(text, U'\uFFFD'), this] {
            SDL_Window* window = WindowOf(top);
            if (window && Titled(roles_[top])) ShowTitle(window, title);
        });
    }

    int ScreenDepth() override
    {
        std::lock_guard<std::mutex> hold(lock_);
        return depth_;
    }

    void Destroyed(HWND top) override
    {
        Command([=, this] {
            if (SDL_Window* window = WindowOf(top)) {
                const Native native = NativeOf(window);
                const bool focused = native.window && x11::FocusedWindow(native.display) == native.window;
                ids_.erase(SDL_GetWindowID(window));
                roles_.erase(top);
                windows_.erase(top);
                frames_.erase(top);
                dirty_.erase(top);
                exposed_.erase(top);
                SDL_DestroyWindow(window);
                if (focused) FocusAfter(owners_[top]);
                owners_.erase(top);
            }
        });
    }

    void AllowScreenSaver(bool allowed) override
    {
        Command([allowed] {
            if (allowed) SDL_EnableScreenSaver();
            else SDL_DisableScreenSaver();
        });
    }

    void Present(HWND top) override
    {
        std::shared_ptr<const Frame> frame = Snapshot(top);
        if (!frame) return;
        Command([=, this] {
            frames_[top] = frame;
            dirty_.insert(top);
        });
    }

    unsigned long NativeWindow(HWND top)
    {
        struct Answer {
            std::mutex lock;
            std::condition_variable done;
            bool ready = false;
            unsigned long id = 0;
        };
        auto answer = std::make_shared<Answer>();
        if (!Ready()) return 0;
        Command([answer, top, this] {
            const unsigned long id = NativeOf(WindowOf(top)).window;
            std::lock_guard<std::mutex> hold(answer->lock);
            answer->id = id;
            answer->ready = true;
            answer->done.notify_all();
        });
        std::unique_lock<std::mutex> hold(answer->lock);
        answer->done.wait_for(hold, std::chrono::seconds(5), [&] { return answer->ready; });
        return answer->id;
    }

    SIZE ScreenSize() override
    {
        std::lock_guard<std::mutex> hold(lock_);
        return screen_;
    }

    // Waits until every shown window has been exposed and shows its store.
    void Flush()
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (!ready_) return;
        const unsigned long long ticket = ++flushAsked_;
        hold.unlock();
        Wake();
        hold.lock();
        flushed_.wait_for(hold, std::chrono::seconds(5), [&] { return flushDone_ >= ticket; });
    }

private:
    void Command(std::function<void()> command)
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (!ready_) return;
            commands_.push_back(std::move(command));
        }
        Wake();
    }

    // Never through SDL: an event pushed while SDL's thread waits makes
    // SDL wake it with an X event sent on a second connection, from the
    // pushing thread, and once the server is gone that thread would meet
    // the loss there (Xlib's exit) instead of the SDL thread's orderly end.
    void Wake()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
    }

    // Waits up to `ms` for work: X events (on the connection, or already
    // read into Xlib's or SDL's queue by a call of ours, which the socket no
    // longer shows) or a wake. SDL is only ever polled, so it never waits
    // with a window to be woken through.
    void WaitForWork(int ms)
    {
        if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || (display_ && x11::EventsQueued(display_))) return;
        pollfd waits[2] = {{wakeFd_, POLLIN, 0}, {display_ ? x11::ConnectionOf(display_) : -1, POLLIN, 0}};
        if (poll(waits, 2, ms) > 0 && (waits[0].revents & POLLIN)) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t taken = read(wakeFd_, &count, sizeof count);
        }
    }

    struct Placement {
        x11::Role role = x11::Role::Own;
        HWND owner = nullptr; // its top-level
        bool modal = false;
    };

    // What a top-level is to a window manager: a tooltip, a pop-up (a menu,
    // a drop-down list, a calendar: topmost tool windows without a
    // caption), a dialog of its owner (modal while the owner is disabled),
    // or a window of its own.
    static Placement PlacementOf(HWND top)
    {
        Placement p;
        Guard held(TableLock());
        auto w = Find(top);
        if (!w) return p;
        const std::u16string name = w->windowClass ? w->windowClass->name : std::u16string();
        HWND owner = w->owner;
        for (auto o = Find(owner); o && o->parent; o = Find(o->parent)) owner = o->parent;
        p.owner = owner;
        if (name == u"tooltips_class32") {
            p.role = x11::Role::Tooltip;
        } else if (name == u"#32768" || name == u"ComboLBox" ||
                   ((w->exStyle & WS_EX_TOOLWINDOW) && (w->exStyle & WS_EX_TOPMOST) && (w->style & WS_CAPTION) != WS_CAPTION)) {
            p.role = x11::Role::Menu;
        } else if (owner) {
            p.role = x11::Role::Dialog;
            auto o = Find(owner);
            p.modal = o && (o->style & WS_DISABLED);
        }
        return p;
    }

    // Whether the desktop shows the window's caption as its title (window
    // lists, a window manager's title bar); tooltips and menus have none.
    static bool Titled(x11::Role role) { return role != x11::Role::Tooltip && role != x11::Role::Menu; }

    struct Native {
        void* display = nullptr;
        unsigned long window = 0;
    };

    // On X written by us: SDL's way there goes through Xlib's conversions
    // of the process's locale (x11::SetTitle).
    static void ShowTitle(SDL_Window* window, const std::string& title)
    {
        const Native native = NativeOf(window);
        if (native.display)
            x11::SetTitle(native.display, native.window, title);
        else
            SDL_SetWindowTitle(window, title.c_str());
    }

    static Native NativeOf(SDL_Window* window)
    {
        Native native;
        if (!window) return native;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
            native.display = info.info.x11.display;
            native.window = static_cast<unsigned long>(info.info.x11.window);
        }
        return native;
    }

    // A window that had the keyboard went away. Without a window manager
    // X leaves the focus nowhere, and a window manager may leave it to the
    // pointer: the layer's active window (the owner a closed modal box was
    // over, or the box still open over it) would take no keys until a
    // person set the focus again. It gets the keyboard back, unless the
    // focus went somewhere already.
    void FocusAfter(HWND owner)
    {
        SDL_Window* window = nullptr;
        for (HWND top : {GetForegroundWindow(), owner}) {
            window = WindowOf(top);
            if (window && (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN)) break;
            window = nullptr;
        }
        if (!window) return;
        const Native native = NativeOf(window);
        if (x11::FocusLost(native.display)) x11::SetFocusedWindow(native.display, native.window);
    }

    SDL_Window* WindowOf(HWND top)
    {
        auto it = windows_.find(top);
        return it == windows_.end() ? nullptr : it->second;
    }

    // The store's pixels as a painter left them. Taken on the thread that
    // painted, after its drawing, under the window's drawing lock: the store
    // is drawn into without the table's lock, so this thread never reads the
    // store itself.
    static std::shared_ptr<const Frame> Snapshot(HWND top)
    {
        auto frame = std::make_shared<Frame>();
        auto w = Find(top);
        if (!w) return nullptr;
        std::lock_guard<std::recursive_mutex> drawing(w->drawing);
        Guard held(TableLock());
        if (!w->store || !w->store->bits) return nullptr;
        const Store& store = *w->store;
        frame->width = store.width;
        frame->height = store.height;
        frame->pixels.resize(static_cast<std::size_t>(store.width) * static_cast<std::size_t>(store.height));
        for (int y = 0; y < store.height; ++y)
            std::memcpy(frame->pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(store.width),
                        store.bits + static_cast<std::size_t>(y) * store.stride, static_cast<std::size_t>(store.width) * 4);
        return frame;
    }

    void CopyStore(HWND top)
    {
        SDL_Window* window = WindowOf(top);
        if (!window) return;
        auto shown = frames_.find(top);
        if (shown == frames_.end()) return;
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (!surface) return;
        const Frame& store = *shown->second;
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        const int rows = std::min(surface->h, store.height), columns = std::min(surface->w, store.width);
        const bool same = surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0x00FF0000u &&
            surface->format->Gmask == 0x0000FF00u && surface->format->Bmask == 0x000000FFu;
        for (int y = 0; y < rows; ++y) {
            const std::uint32_t* from = store.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(store.width);
            auto* to = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::size_t>(y) * surface->pitch;
            if (same) {
                std::memcpy(to, from, static_cast<std::size_t>(columns) * 4);
            } else {
                for (int x = 0; x < columns; ++x) {
                    const std::uint32_t p = from[x];
                    const Uint32 mapped = SDL_MapRGB(surface->format, static_cast<Uint8>(p >> 16),
                                                     static_cast<Uint8>(p >> 8), static_cast<Uint8>(p));
                    std::memcpy(to + x * surface->format->BytesPerPixel, &mapped, surface->format->BytesPerPixel);
                }
            }
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        int alpha = -1;
        {
            Guard held(TableLock());
            auto w = Find(top);
            if (w && (w->exStyle & WS_EX_LAYERED)) alpha = w->layeredAlpha;
        }
        // Without a compositor the opacity cannot be set; the window then
        // shows opaque, which is all such a desktop can do.
        if (alpha >= 0) SDL_SetWindowOpacity(window, static_cast<float>(alpha) / 255.0f);
        SDL_UpdateWindowSurface(window);
    }

    HWND TopOf(Uint32 windowId)
    {
        auto it = ids_.find(windowId);
        return it == ids_.end() ? nullptr : it->second;
    }

    POINT ToScreen(Uint32 windowId, int x, int y)
    {
        RECT r{};
        if (HWND top = TopOf(windowId)) GetWindowRect(top, &r);
        return POINT{r.left + x, r.top + y};
    }

    void Handle(const SDL_Event& event)
    {
        switch (event.type) {
        case SDL_MOUSEMOTION: {
            const POINT p = ToScreen(event.motion.windowID, event.motion.x, event.motion.y);
            Discaro::User::InjectMouseMove(p.x, p.y);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int button = ButtonToVirtual(event.button.button);
            if (!button) break;
            const POINT p = ToScreen(event.button.windowID, event.button.x, event.button.y);
            Discaro::User::InjectMouseMove(p.x, p.y);
            Discaro::User::InjectButton(p.x, p.y, button, event.type == SDL_MOUSEBUTTONDOWN);
            break;
        }
        case SDL_MOUSEWHEEL: {
            const POINT p = CursorPoint();
            Discaro::User::InjectWheel(p.x, p.y, event.wheel.y * WHEEL_DELTA);
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (const int key = KeyToVirtual(event.key.keysym.sym))
                Discaro::User::InjectKey(key, event.type == SDL_KEYDOWN);
            break;
        case SDL_TEXTINPUT: {
            const std::u16string text = FromUtf8(event.text.text);
            Discaro::User::InjectText(text);
            break;
        }
        case SDL_DROPBEGIN: dropped_.clear(); break;
        case SDL_DROPFILE:
            if (event.drop.file) {
                dropped_.push_back(FromUtf8(event.drop.file));
                SDL_free(event.drop.file);
            }
            break;
        case SDL_DROPCOMPLETE:
            // The files of one drop arrive one by one; the window under the
            // pointer gets them together.
            Discaro::User::DropFilesAt(CursorPoint(), dropped_);
            dropped_.clear();
            break;
        case SDL_WINDOWEVENT:
            if (HWND top = TopOf(event.window.windowID)) {
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    // The window manager's close is the window's own close.
                    PostMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);
                } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN) {
                    exposed_.insert(top);
                    dirty_.insert(top);
                }
            }
            break;
        default: break;
        }
    }

    // Whether SDL's video reached a display. When it cannot open the
    // display (none there, or a server that dropped the connection while it
    // was being made) SDL goes on to its next driver, and the last one,
    // "offscreen", needs none: the program would run with windows nobody
    // can see. Such a start has no display.
    static bool OnADisplay()
    {
        const char* driver = SDL_GetCurrentVideoDriver();
        return driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
    }

    void Run()
    {
        // A write to a server that is gone fails (EPIPE) on this thread, the
        // only one that speaks to X, instead of ending the process by
        // SIGPIPE: the loss then reaches the program's handler.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        // Window surfaces without a GL context (nothing of GL's to tear down
        // at exit), and the process's signals left to the program.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // A click that gives a window the focus is still a click: SDL would
        // drop it, so a box whose owner had the focus ignored its first
        // click on OK. Whether it activates is the layer's to decide
        // (WM_MOUSEACTIVATE).
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        // Xlib's handlers are in place before SDL opens its connections.
        theSdl = this;
        x11::DropSendsToGoneWindows();
        x11::ParkOnLostConnection([] { return theSdl->Lost(); });
        wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        const bool ok = wakeFd_ >= 0 && SDL_Init(SDL_INIT_VIDEO) == 0 && OnADisplay();
        SDL_Rect bounds{0, 0, 1024, 768};
        if (ok) SDL_GetDisplayBounds(0, &bounds);
        bool ready = false; // ready_ itself may be cleared by Stop meanwhile
        {
            std::lock_guard<std::mutex> hold(lock_);
            initialised_ = true;
            ready = ready_ = ok;
            screen_ = SIZE{bounds.w, bounds.h};
            if (const int depth = ok ? x11::RootDepth() : 0) depth_ = depth;
        }
        started_.notify_all();
        if (!ready) {
            // The failed start's error text lives in this thread's SDL data,
            // which SDL frees only for threads it made.
            SDL_TLSCleanup();
            return;
        }
        unsigned long long flushStarted = 0;
        Uint32 flushSince = 0;
        for (;;) {
            WaitForWork(50);
            SDL_Event event;
            while (SDL_PollEvent(&event)) Handle(event);
            std::vector<std::function<void()>> commands;
            unsigned long long asked;
            bool stopping;
            {
                std::lock_guard<std::mutex> hold(lock_);
                commands.swap(commands_);
                asked = flushAsked_;
                stopping = stopping_;
            }
            for (auto& command : commands) command();
            if (stopping) {
                // SDL itself stays initialised: SDL_Quit would drop a D-Bus
                // connection whose library state SDL 2.26 cannot shut down.
                for (auto& [top, window] : windows_) SDL_DestroyWindow(window);
                windows_.clear();
                // SDL keeps per-thread data it frees itself only for threads
                // it made.
                SDL_TLSCleanup();
                {
                    std::lock_guard<std::mutex> hold(lock_);
                    stopped_ = true;
                }
                stoppedChanged_.notify_all();
                return;
            }
            for (HWND top : dirty_) CopyStore(top);
            dirty_.clear();
            if (asked > flushStarted) {
                flushStarted = asked;
                flushSince = SDL_GetTicks();
            }
            if (flushStarted > flushDoneLocal_) {
                bool allExposed = true;
                for (auto& [top, window] : windows_)
                    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) && !exposed_.count(top)) allExposed = false;
                if (allExposed || SDL_GetTicks() - flushSince > 3000) {
                    for (auto& [top, window] : windows_) CopyStore(top);
                    flushDoneLocal_ = flushStarted;
                    {
                        std::lock_guard<std::mutex> hold(lock_);
                        flushDone_ = flushStarted;
                    }
                    flushed_.notify_all();
                }
            }
        }
    }

    static inline SdlBackend* theSdl = nullptr;

    std::mutex lock_;
    std::condition_variable started_;
    std::condition_variable stoppedChanged_;
    bool stopping_ = false;
    bool stopped_ = false;
    std::condition_variable flushed_;
    std::thread thread_;
    bool initialised_ = false;
    bool ready_ = false;
    int wakeFd_ = -1; // kept for the process's life: other threads may still wake
    SIZE screen_{1024, 768};
    int depth_ = 24;
    std::vector<std::function<void()>> commands_;
    unsigned long long flushAsked_ = 0;
    unsigned long long flushDone_ = 0;
    // SDL thread only.
    unsigned long long flushDoneLocal_ = 0;
    void* display_ = nullptr; // SDL's X connection, known once it made a window
    std::map<HWND, SDL_Window*> windows_;
    std::map<HWND, std::shared_ptr<const Frame>> frames_; // what each window shows
    std::map<Uint32, HWND> ids_;
    std::map<HWND, x11::Role> roles_;
    std::map<HWND, HWND> owners_; // each window's owning top-level as it was made
    std::set<HWND> dirty_;
    std::set<HWND> exposed_;
    std::vector<std::u16string> dropped_; // the files of the drop under way
};

} // namespace

Backend* MakeSdlBackend()
{
    return new SdlBackend;
}

unsigned long NativeWindowOfTop(HWND top)
{
    if (auto* sdl = dynamic_cast<SdlBackend*>(&TheBackend())) return sdl->NativeWindow(top);
    return 0;
}

void FlushBackend()
{
    if (auto* sdl = dynamic_cast<SdlBackend*>(&TheBackend())) sdl->Flush();
}

} // namespace user

void Discaro::User::FlushScreen()
{
    user::FlushBackend();
}

unsigned long Discaro::User::NativeWindowOf(HWND top)
{
    return user::NativeWindowOfTop(top);
}
