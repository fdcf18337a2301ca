// The preview renderer's window: a child of the owner that paints the newest
// picture over itself. Pictures arrive on the streaming thread; the window
// hears of each by a posted message and paints on its own thread.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "RenderWindowInternal.h"
#include "User/User.h"

namespace Discaro::Media {

namespace {

constexpr char16_t kClassName[] = u"DiscaroPreviewVideo";
constexpr UINT kNewFrame = WM_APP + 0x51;

// The scaler's vector loops read and write whole blocks past a row's last
// pixel: its rows start on 64-byte bounds and each buffer ends in slack.
constexpr int kRowAlign = 64;
constexpr std::size_t kSlack = 64;

int AlignedRow(int bytes) { return (bytes + kRowAlign - 1) / kRowAlign * kRowAlign; }

class PreviewWindow;

PreviewWindow* WindowOf(HWND window)
{
    return reinterpret_cast<PreviewWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// A thread with a message loop of its own, for a window whose owner lives
// on another thread than the one that makes it (a plug-in's graph worker,
// which runs no loop): the window's messages, sent by the owner's thread or
// posted with each picture, need a loop behind them.
class WindowThread {
public:
    WindowThread() : m_quit(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Start start{this, ready};
        m_thread = CreateThread(nullptr, 0, &WindowThread::Main, &start, 0, &m_id);
        if (m_thread) WaitForSingleObject(ready, INFINITE);
        CloseHandle(ready);
    }
    ~WindowThread()
    {
        SetEvent(m_quit);
        if (m_thread) {
            WaitForSingleObject(m_thread, INFINITE);
            CloseHandle(m_thread);
        }
        CloseHandle(m_quit);
    }
    bool Started() const { return m_thread != nullptr; }

    // Runs the call on the thread and waits for it.
    void Run(const std::function<void()>& call)
    {
        Task task{&call, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        if (PostThreadMessageW(m_id, kRunTask, 0, reinterpret_cast<LPARAM>(&task)))
            WaitForSingleObject(task.done, INFINITE);
        CloseHandle(task.done);
    }

private:
    static constexpr UINT kRunTask = WM_APP + 0x52;
    struct Task {
        const std::function<void()>* call;
        HANDLE done;
    };
    struct Start {
        WindowThread* self;
        HANDLE ready;
    };

    static DWORD Main(void* argument)
    {
        const Start start = *static_cast<Start*>(argument);
        MSG msg{};
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); // the queue, before anyone posts
        SetEvent(start.ready);
        HANDLE quit = start.self->m_quit;
        for (;;) {
            if (MsgWaitForMultipleObjects(1, &quit, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0) break;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (!msg.hwnd && msg.message == kRunTask) {
                    auto* task = reinterpret_cast<Task*>(msg.lParam);
                    (*task->call)();
                    SetEvent(task->done);
                    continue;
                }
                DispatchMessageW(&msg);
            }
        }
        return 0;
    }

    HANDLE m_quit;
    HANDLE m_thread = nullptr;
    DWORD m_id = 0;
};

class PreviewWindow final : public PreviewWindowOps {
public:
    ~PreviewWindow() override
    {
        OnWindowThread([this] { DestroyOwn(); });
        m_thread.reset();
        sws_freeContext(m_scaler);
        sws_freeContext(m_converter);
    }

    bool SetOwner(HWND owner) override
    {
        // The same owner again keeps the window (and what it shows).
        if (owner && owner == m_owner && m_window) return true;
        OnWindowThread([this] { DestroyOwn(); });
        m_owner = owner;
        if (!owner) return true;
        RegisterClassOnce();
        if (!m_thread && GetWindowThreadProcessId(owner, nullptr) != GetCurrentThreadId()) {
            m_thread = std::make_unique<WindowThread>();
            if (!m_thread->Started()) m_thread.reset();
        }
        OnWindowThread([this, owner] {
            // No notice to the owner: its thread may be waiting for the graph
            // whose worker makes the window.
            m_window = CreateWindowExW(WS_EX_NOPARENTNOTIFY, kClassName, u"", static_cast<DWORD>(m_style | WS_CHILD),
                                       m_left, m_top, m_width, m_height, owner, nullptr, nullptr, nullptr);
            if (!m_window) return;
            SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            if (m_visible) ShowWindow(m_window, SW_SHOWNA);
        });
        return m_window != nullptr;
    }
    HWND GetOwner() const override { return m_owner; }
    void SetStyle(LONG style) override
    {
        m_style = style;
        // The style names no visibility: the window keeps its own.
        const DWORD visible = m_visible ? WS_VISIBLE : 0;
        OnWindowThread([&] {
            if (m_window && m_owner)
                SetWindowLongPtrW(m_window, GWL_STYLE,
                                  static_cast<LONG_PTR>(static_cast<DWORD>(style & ~WS_VISIBLE) | WS_CHILD | visible));
        });
    }
    LONG GetStyle() const override { return m_style; }
    void SetPosition(LONG left, LONG top, LONG width, LONG height) override
    {
        m_left = left;
        m_top = top;
        {
            std::lock_guard<std::mutex> hold(m_frameLock);
            m_width = width;
            m_height = height;
        }
        OnWindowThread([&] {
            if (m_window) MoveWindow(m_window, left, top, width, height, TRUE);
        });
    }
    void GetPosition(LONG& left, LONG& top, LONG& width, LONG& height) const override
    {
        left = m_left;
        top = m_top;
        width = m_width;
        height = m_height;
    }
    void SetVisible(bool visible) override
    {
        m_visible = visible;
        OnWindowThread([&] {
            if (m_window) ShowWindow(m_window, visible ? SW_SHOWNA : SW_HIDE);
        });
    }
    bool IsVisible() const override { return m_visible; }
    void SetDrain(HWND drain) override { m_drain = drain; }
    void ShowForeground() override
    {
        OnWindowThread([this] {
            if (!m_window && !m_owner) {
                RegisterClassOnce();
                m_window = CreateWindowExW(0, kClassName, u"", WS_POPUP | WS_CLIPSIBLINGS, m_left, m_top, m_width,
                                           m_height, nullptr, nullptr, nullptr, nullptr);
                if (!m_window) return;
                SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
                if (m_visible) ShowWindow(m_window, SW_SHOWNA);
            }
            if (m_window) SetForegroundWindow(m_window);
        });
    }

    void ShowFrame(const PreviewPicture& picture) override
    {
        if (picture.layout == PreviewPicture::Layout::Bgrx) {
            std::lock_guard<std::mutex> hold(m_frameLock);
            const BYTE* bits = picture.planes[0];
            m_frame.assign(bits, bits + static_cast<std::size_t>(picture.width) * picture.height * 4);
            m_frameWidth = picture.width;
            m_frameHeight = picture.height;
            m_frameStride = picture.width;
        } else if (!ScaleToWindow(picture)) {
            return;
        }
        // One notice waits at a time: a loop that falls behind paints the
        // newest picture once rather than a queue of them.
        HWND window = m_window;
        if (window && !m_noticePending.exchange(true)) PostMessageW(window, kNewFrame, 0, 0);
    }

    // The planar picture scaled, then converted, into the spare buffer at the
    // window's size and swapped in: painting it is a plain copy, and the paint
    // never waits for a conversion. Scaling the planes first and converting
    // the small result is several times faster than the scaler's own packed
    // 32-bit output.
    bool ScaleToWindow(const PreviewPicture& picture)
    {
        std::lock_guard<std::mutex> converting(m_scaleLock);
        int width = 0, height = 0;
        {
            std::lock_guard<std::mutex> hold(m_frameLock);
            width = m_width > 0 ? m_width : picture.width;
            height = m_height > 0 ? m_height : picture.height;
        }
        // The scaler reads four planes' pointers and strides.
        const std::uint8_t* source[4] = {picture.planes[0], picture.planes[1], picture.planes[2], nullptr};
        int sourceStrides[4] = {picture.strides[0], picture.strides[1], picture.strides[2], 0};
        if (width != picture.width || height != picture.height) {
            // The preview's own scaler: the back ends' is tuned for encoding,
            // at several times the cost.
            m_scaler = sws_getCachedContext(m_scaler, picture.width, picture.height, AV_PIX_FMT_YUV420P, width, height,
                                            AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
            const int lumaStride = AlignedRow(width), chromaStride = AlignedRow((width + 1) / 2);
            const std::size_t lumaBytes = static_cast<std::size_t>(lumaStride) * height;
            const std::size_t chromaBytes = static_cast<std::size_t>(chromaStride) * ((height + 1) / 2);
            m_scaled.resize(lumaBytes + 2 * chromaBytes + kSlack);
            std::uint8_t* scaled[4] = {m_scaled.data(), m_scaled.data() + lumaBytes,
                                       m_scaled.data() + lumaBytes + chromaBytes, nullptr};
            const int scaledStrides[4] = {lumaStride, chromaStride, chromaStride, 0};
            if (!m_scaler ||
                sws_scale(m_scaler, source, sourceStrides, 0, picture.height, scaled, scaledStrides) <= 0)
                return false;
            for (int i = 0; i < 4; ++i) {
                source[i] = scaled[i];
                sourceStrides[i] = scaledStrides[i];
            }
        }
        m_converter = sws_getCachedContext(m_converter, width, height, AV_PIX_FMT_YUV420P, width, height,
                                           AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        const int stride = AlignedRow(width * 4);
        m_spare.resize(static_cast<std::size_t>(stride) * height + kSlack);
        std::uint8_t* planes[4] = {m_spare.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {stride, 0, 0, 0};
        if (!m_converter || sws_scale(m_converter, source, sourceStrides, 0, height, planes, strides) <= 0) return false;
        std::lock_guard<std::mutex> hold(m_frameLock);
        std::swap(m_frame, m_spare);
        m_frameWidth = width;
        m_frameHeight = height;
        m_frameStride = stride / 4;
        return true;
    }

    void Paint(HWND window)
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT client;
        GetClientRect(window, &client);
        std::lock_guard<std::mutex> hold(m_frameLock);
        if (m_frame.empty()) {
            FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        } else {
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            info.bmiHeader.biWidth = m_frameStride;
            info.bmiHeader.biHeight = -m_frameHeight;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = BI_RGB;
            SetStretchBltMode(dc, COLORONCOLOR);
            StretchDIBits(dc, 0, 0, client.right, client.bottom, 0, 0, m_frameWidth, m_frameHeight, m_frame.data(),
                          &info, DIB_RGB_COLORS, SRCCOPY);
        }
        EndPaint(window, &ps);
    }

private:
    template <class Call>
    void OnWindowThread(Call&& call)
    {
        if (m_thread)
            m_thread->Run(std::function<void()>(std::forward<Call>(call)));
        else
            call();
    }
    // On the window's thread.
    void DestroyOwn()
    {
        if (!m_window) return;
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
        m_window = nullptr;
    }

    static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        PreviewWindow* self = WindowOf(window);
        switch (message) {
        case kNewFrame:
            if (self) self->m_noticePending = false;
            InvalidateRect(window, nullptr, FALSE);
            return 0;
        case WM_ERASEBKGND: return 1;
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_KEYDOWN:
            if (HWND drain = self ? self->m_drain.load() : nullptr) {
                PostMessageW(drain, message, wParam, lParam);
                return 0;
            }
            break;
        case WM_PAINT:
            if (self) {
                self->Paint(window);
                return 0;
            }
            break;
        default: break;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    static void RegisterClassOnce()
    {
        static const bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &Procedure;
            wc.lpszClassName = kClassName;
            return RegisterClassExW(&wc) != 0;
        }();
        (void)registered;
    }

    std::unique_ptr<WindowThread> m_thread; // when the owner is another thread's
    HWND m_owner = nullptr;
    std::atomic<HWND> m_window{nullptr};
    std::atomic<HWND> m_drain{nullptr};
    LONG m_style = WS_CHILD;
    LONG m_left = 0, m_top = 0, m_width = 0, m_height = 0;
    bool m_visible = true;
    std::atomic<bool> m_noticePending{false};
    std::mutex m_frameLock; // the frame and the window's size
    std::vector<BYTE> m_frame;
    int m_frameWidth = 0, m_frameHeight = 0;
    int m_frameStride = 0; // pixels
    std::mutex m_scaleLock; // the scalers and the buffers below
    SwsContext* m_scaler = nullptr;
    SwsContext* m_converter = nullptr;
    std::vector<std::uint8_t> m_scaled; // planar, at the window's size
    std::vector<BYTE> m_spare;
};

} // namespace

PreviewWindowOps* MakePreviewWindow() { return new PreviewWindow; }

} // namespace Discaro::Media
