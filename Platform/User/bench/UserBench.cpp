// discaro-user-bench [--emit DIR]: the windowing layer against bare
// equivalents, best of several runs each:
// - 10,000 messages posted and dispatched through one thread's queue against
//   the same records handed through a locked std::deque (target: at most 2x);
// - a full repaint of the demonstration page (erase, text, blends, button,
//   elliptic child) against pixman_image_fill_rectangles over 640 x 480
//   (target: at most 8x).
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "DemoPage.h"
#include "User/UserBackend.h"
#include "Base/testing/BenchProgram.h"

namespace {

// Keeps the shortest of the runs rather than their mean, since other work on the machine can only
// lengthen a run. With `runs` at 0 the body is not called and the result is 1e9.
double BestSeconds(int runs, const std::function<void()>& body)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Sum of the wParams that CountingProc received. Each message carries 1, so 15 runs of 10,000
// bring it to 150,000; main's exit code checks that it moved at all.
long gDispatched = 0;

// Does next to no work on WM_USER, so the timing is that of posting and dispatching. Everything
// else, the messages of window creation included, goes on to DefWindowProcW.
LRESULT CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER) {
        gDispatched += static_cast<long>(wParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-user-bench [--emit DIR]\n";

int main(int argc, char** argv)
{
    // A status of 0 or more ends the program with that exit code; a negative one means the run
    // goes on.
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--emit"}); status >= 0) return status;
    std::string emit;
    for (int i = 1; i < argc; ++i) {
        // `--emit` counts only with a value after it, so a trailing `--emit` falls through to the
        // usage text and exit code 1.
        if (std::string(argv[i]) == "--emit" && i + 1 < argc) {
            emit = argv[++i];
        } else {
            std::fprintf(stderr, "usage: discaro-user-bench [--emit DIR]\n");
            return 1;
        }
    }
    // Overwrites any value from outside, and comes before the first window call.
    setenv("DISCARO_UI_BACKEND", "headless", 1);
    constexpr int kMessages = 10000;
    constexpr int kRuns = 15;

    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = CountingProc;
    c.lpszClassName = u"BenchCounter";
    RegisterClassExW(&c);
    HWND counter = CreateWindowExW(0, u"BenchCounter", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    const double queue = BestSeconds(kRuns, [&] {
        for (int i = 0; i < kMessages; ++i) PostMessageW(counter, WM_USER, 1, i);
        MSG m;
        // Takes exactly as many messages as were posted instead of looping until the queue is
        // empty, because GetMessageW blocks on an empty queue.
        for (int i = 0; i < kMessages; ++i) {
            GetMessageW(&m, nullptr, 0, 0);
            DispatchMessageW(&m);
        }
    });
    std::mutex lock;
    std::deque<MSG> handOff;
    long handed = 0;
    const double deque = BestSeconds(kRuns, [&] {
        // Fills the deque completely before emptying it, the same pattern as the message loop
        // above, and takes the lock once per record in each direction.
        for (int i = 0; i < kMessages; ++i) {
            std::lock_guard<std::mutex> held(lock);
            handOff.push_back(MSG{counter, WM_USER, 1, i, 0, POINT{0, 0}});
        }
        for (int i = 0; i < kMessages; ++i) {
            MSG m;
            {
                std::lock_guard<std::mutex> held(lock);
                m = handOff.front();
                handOff.pop_front();
            }
            handed += static_cast<long>(m.wParam);
        }
    });

    HWND page = demo::CreatePage(0, 0, nullptr);
    const double repaint = BestSeconds(kRuns, [&] {
        // RDW_UPDATENOW has the painting done inside the call; without it the timing would cover
        // little more than marking the page invalid.
        RedrawWindow(page, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    });
    std::vector<std::uint32_t> pixels(640 * 480);
    // The stride is in bytes, 640 * 4 = 2560. The image only borrows `pixels`, so the vector has
    // to outlive it.
    pixman_image_t* image = pixman_image_create_bits(PIXMAN_x8r8g8b8, 640, 480, pixels.data(), 640 * 4);
    const pixman_color_t colour{0x4040, 0x8080, 0xC0C0, 0xFFFF};
    const pixman_rectangle16_t all{0, 0, 640, 480};
    const double fill = BestSeconds(kRuns * 10, [&] { pixman_image_fill_rectangles(PIXMAN_OP_SRC, image, &colour, 1, &all); });
    pixman_image_unref(image);

    std::ostringstream report;
    report << "messages: " << kMessages << " posted and dispatched " << queue * 1e3 << " ms, locked deque " << deque * 1e3
           << " ms, ratio " << queue / deque << " (target <= 2)\n";
    report << "repaint: demo page " << repaint * 1e3 << " ms, pixman fill 640x480 " << fill * 1e3 << " ms, ratio "
           << repaint / fill << " (target <= 8)\n";
    std::fputs(report.str().c_str(), stdout);
    if (!emit.empty()) std::ofstream(emit + "/user-bench.txt") << report.str();
    // The exit code tells only whether both message paths carried something. A ratio over its
    // target is printed and still exits with 0.
    return gDispatched > 0 && handed > 0 ? 0 : 1;
}
