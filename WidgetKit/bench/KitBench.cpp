// discaro-kit-bench: the widget kit against its peers, in one run.
//  - screen: the gallery's `screen` page (1024 x 768) repainted in full,
//    headless, against pixman filling the same area as often (ratio <= 16;
//    both in the processor time of this thread);
//  - thumbnails: TImageFactory::GetImage over JPEGs of 4000 x 3000 against
//    `vipsthumbnail --size 80x60` over the same files in one process
//    (ratio <= 1.2), and the black bars of pictures of other shapes against
//    `convert -thumbnail 80x60 -background black -gravity center -extent
//    80x60` (within 1 pixel).
// The pictures are made once per run by ImageMagick in a folder of the run
// (removed at the end, also when interrupted).
#include <pixman.h>
#include <spawn.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/testing/InterruptCleanup.h"
#include "Base/testing/TempDir.h"
#include "Base/ProgramUsage.h"
#include "ImageToolkit/TImagePng.h"
#include "Mfc/Afx.h"
#include "User/UserBackend.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitHost.h"
#include "WidgetKit/KitResourceIds.h"
#include "WidgetKit/TImageFactory.h"
#include "../gallery/ScreenPage.h"

// Main runs three comparisons in turn: full repaints against pixman fills, thumbnail times, and
// the black bars of the shaped pictures. The kit is called inside this process, while ImageMagick
// and vipsthumbnail run as child processes through Run. Repaints and fills are totals of thread
// processor time over the same number of rounds; thumbnails take the best wall-clock time of three
// rounds. MakePictures fills the PictureSet that the later steps share, so it must come before
// them. Each outcome is combined into one verdict: exit code 0 when every goal is met, 3 when one
// is missed, 1 when the pictures or vipsthumbnail fail.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The screen and the fills run on this thread alone: its processor time
// leaves out the waits a shared machine adds to the clock's.
double ThreadSeconds()
{
    // This clock counts the calling thread only, so a value has meaning only as the difference of
    // two calls made on the same thread.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Runs a program with its arguments (no shell); true when it exits 0.
bool Run(const std::vector<std::string>& arguments)
{
    // The pointers borrow the strings of arguments, which must stay unchanged until the spawn. The
    // const_cast only satisfies the C signature; the closing null pointer marks the end of the
    // list.
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Searches PATH for the program and returns an error number instead of setting errno. The
    // child inherits this process's environment and standard streams.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // Waiting here makes a clock read around Run cover the child's whole life, start-up included.
    if (waitpid(pid, &status, 0) != pid) return false;
    // A child ended by a signal has no exit status, so WIFEXITED is tested first and such an end
    // counts as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Varnis::LString Path(const std::string& path)
{
    Varnis::LString s;
    s.SetMBCSString(path.c_str());
    return s;
}

// ---- Thumbnails -------------------------------------------------------------

struct PictureSet {
    // Both thumbnail programs are timed over these same files.
    std::vector<std::string> timed; // 4000 x 3000
    std::vector<std::string> shapes; // other proportions, for the bars
};

// Stops at the first picture convert cannot make and returns false, leaving the set partly filled.
// Failures of the file copies are thrown as exceptions instead.
bool MakePictures(const std::string& dir, int count, PictureSet& set)
{
    // A few distinct sources, copied: every file is decoded in full either way.
    const char* sources[][2] = {{"plasma:fractal", "1"}, {"plasma:fractal", "2"}, {"gradient:#3050a0-#e0c060", "3"},
                                {"plasma:fractal", "4"}};
    std::vector<std::string> bases;
    for (const auto& s : sources) {
        const std::string base = dir + "/base" + s[1] + ".jpg";
        // The second entry of a source is both its seed and its file suffix, so "2" gives
        // base2.jpg. Size and seed are settings that convert must read before the source they
        // apply to.
        if (!Run({"convert", "-size", "4000x3000", "-seed", s[1], s[0], "-attenuate", "0.2", "+noise", "Gaussian",
                  "-quality", "90", base}))
            return false;
        bases.push_back(base);
    }
    for (int i = 0; i < count; ++i) {
        // The width in %03d is a minimum: 7 gives /p007.jpg and 1000 gives /p1000.jpg. Even the
        // longest int fits in the 32 bytes.
        char name[32];
        std::snprintf(name, sizeof name, "/p%03d.jpg", i);
        const std::string path = dir + name;
        // The sources are taken in rotation: with four of them, picture 5 copies bases[1], and 200
        // pictures use each source 50 times.
        std::filesystem::copy_file(bases[static_cast<std::size_t>(i) % bases.size()], path);
        set.timed.push_back(path);
    }
    // Chosen to give bars on different sides. 4000x2250 fits 80x60 as 80x45 and leaves 15 rows
    // above and below; 3000x4000 fits as 45x60 and leaves 35 columns. Such odd remainders cannot
    // be halved evenly, which is why CompareBars allows a difference of one pixel.
    const char* shapes[] = {"4000x2250", "3000x4000", "3000x3000", "4000x1000", "960x1280"};
    for (const char* size : shapes) {
        const std::string path = dir + "/shape-" + size + ".jpg";
        if (!Run({"convert", "-size", size, "-seed", "7", "plasma:fractal", "-quality", "90", path})) return false;
        set.shapes.push_back(path);
    }
    return true;
}

// Reads each file once before timing, so that the program measured first does not alone pay for
// bringing the files into the system's file cache.
void WarmUp(const std::vector<std::string>& files)
{
    std::vector<char> buffer(1 << 20);
    for (const std::string& f : files) {
        std::ifstream in(f, std::ios::binary);
        // The last, shorter read still delivers its bytes but sets the fail state, which ends the
        // loop.
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) { }
    }
}

double TimeOurs(const std::vector<std::string>& files)
{
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        // Releasing comes before the clock starts, so its cost stays out of the round.
        TImageFactory::ReleaseAll();
        const auto start = Clock::now();
        for (const std::string& f : files)
            if (!TImageFactory::GetImage(Path(f))) std::fprintf(stderr, "discaro-kit-bench: no thumbnail of %s\n", f.c_str());
        best = std::min(best, Seconds(Clock::now() - start));
    }
    return best;
}

// Returns -1 as soon as one run fails; main treats any result not above zero as failure.
double TimeVips(const std::vector<std::string>& files, const std::string& out)
{
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        // vipsthumbnail replaces %s by the input's base name, so p007.jpg becomes p007.png, and
        // later rounds write the same names again. All files go into one command, so a round pays
        // for program start-up once.
        std::vector<std::string> command = {"vipsthumbnail", "--size", "80x60", "-o", out + "/%s.png"};
        command.insert(command.end(), files.begin(), files.end());
        const auto start = Clock::now();
        if (!Run(command)) return -1;
        best = std::min(best, Seconds(Clock::now() - start));
    }
    return best;
}

// The rows and columns of a thumbnail that are black bars (every pixel
// nearly black), as top, bottom, left, right counts.
struct Bars {
    int top = 0, bottom = 0, left = 0, right = 0;
};

// Each side is counted inwards on its own until a line holds a brighter pixel. An entirely black
// picture therefore gives h for top and bottom and w for left and right.
template <typename Pixel>
Bars FindBars(int w, int h, Pixel pixel)
{
    // Expects pixels packed as 0xRRGGBB. Each channel must be below 12: (11, 11, 11) is dark, (12,
    // 0, 0) is not.
    auto dark = [&](int x, int y) {
        const std::uint32_t p = pixel(x, y);
        return (p >> 16 & 0xFF) < 12 && (p >> 8 & 0xFF) < 12 && (p & 0xFF) < 12;
    };
    auto rowDark = [&](int y) {
        for (int x = 0; x < w; ++x)
            if (!dark(x, y)) return false;
        return true;
    };
    auto columnDark = [&](int x) {
        for (int y = 0; y < h; ++y)
            if (!dark(x, y)) return false;
        return true;
    };
    Bars b;
    while (b.top < h && rowDark(b.top)) ++b.top;
    while (b.bottom < h && rowDark(h - 1 - b.bottom)) ++b.bottom;
    while (b.left < w && columnDark(b.left)) ++b.left;
    while (b.right < w && columnDark(w - 1 - b.right)) ++b.right;
    return b;
}

// A missing thumbnail on either side ends the comparison at once, while a mere difference is
// remembered and the remaining shapes are still printed.
bool CompareBars(const PictureSet& set, const std::string& dir)
{
    bool agree = true;
    for (const std::string& path : set.shapes) {
        auto ours = TImageFactory::GetImage(Path(path));
        const std::string theirs = dir + "/bars.png";
        if (!ours || !Run({"convert", path, "-thumbnail", "80x60", "-background", "black", "-gravity", "center",
                           "-extent", "80x60", theirs})) {
            std::printf("bars %s: no thumbnail\n", path.c_str());
            return false;
        }
        HDC dc = ours->GetDC();
        const Bars a = FindBars(80, 60, [&](int x, int y) {
            // A COLORREF keeps red in its low byte, so it is repacked for FindBars: RGB(1, 2, 3)
            // is 0x030201 and becomes 0x010203.
            const COLORREF c = ::GetPixel(dc, x, y);
            return static_cast<std::uint32_t>(GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c));
        });
        ours->ReleaseDC();
        TImagePng reader;
        TImage* loaded = nullptr;
        if (FAILED(TImage::LoadFromFile(theirs.c_str(), &loaded)) || !loaded) return false;
        // The loader hands back a raw pointer, which this takes over so the picture is freed at
        // the end of each pass.
        std::unique_ptr<TImage> picture(loaded);
        HDC theirDc = picture->GetDC();
        const Bars b = FindBars(80, 60, [&](int x, int y) {
            const COLORREF c = ::GetPixel(theirDc, x, y);
            return static_cast<std::uint32_t>(GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c));
        });
        picture->ReleaseDC();
        const bool same = std::abs(a.top - b.top) <= 1 && std::abs(a.bottom - b.bottom) <= 1 &&
                          std::abs(a.left - b.left) <= 1 && std::abs(a.right - b.right) <= 1;
        std::printf("bars %-24s ours %d,%d,%d,%d  convert %d,%d,%d,%d  %s\n",
                    std::filesystem::path(path).filename().c_str(), a.top, a.bottom, a.left, a.right, b.top, b.bottom,
                    b.left, b.right, same ? "agree" : "DIFFER");
        agree = agree && same;
    }
    return agree;
}

// ---- Screen -------------------------------------------------------------------

double TimeScreen(int rounds)
{
    CWnd host;
    if (!host.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 1024, 768, nullptr, nullptr)) return -1;
    std::shared_ptr<void> page = BuildScreenPage(host);
    // Handles the messages already queued and returns once there are none, without waiting for
    // more.
    auto pump = [] {
        MSG m;
        while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&m);
            ::DispatchMessageW(&m);
        }
    };
    pump();
    ::RedrawWindow(host.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // The clock starts after the queue is emptied and one full repaint is done, so first-time work
    // stays out of the figure.
    const double start = ThreadSeconds();
    // RDW_UPDATENOW paints before the call returns; without it, successive invalidations could
    // merge into fewer repaints.
    for (int i = 0; i < rounds; ++i)
        ::RedrawWindow(host.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    const double seconds = ThreadSeconds() - start;
    // The window goes first and its remaining messages are handled while the page still exists;
    // only then is the page released.
    host.DestroyWindow();
    pump();
    page.reset();
    return seconds;
}

double TimePixman(int rounds)
{
    std::vector<std::uint32_t> pixels(1024 * 768);
    // The image borrows the vector's memory, so the vector must outlive it and the unref frees
    // only the image. The last argument is the row length in bytes, not pixels.
    pixman_image_t* image =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, 1024, 768, pixels.data(), 1024 * 4);
    const pixman_box32_t box{0, 0, 1024, 768};
    const double start = ThreadSeconds();
    for (int i = 0; i < rounds; ++i) {
        // The colour changes with the round. The cast keeps the low 16 bits, so red wraps from
        // round 676 on: 676 * 97 = 65572 becomes 36.
        pixman_color_t colour{static_cast<uint16_t>(i * 97), 0x8000, 0x4000, 0xFFFF};
        pixman_image_fill_boxes(PIXMAN_OP_SRC, image, &colour, 1, &box);
    }
    const double seconds = ThreadSeconds() - start;
    pixman_image_unref(image);
    // Keep the fills observable.
    volatile std::uint32_t sink = pixels[512];
    (void)sink;
    return seconds;
}

int Usage(bool wrong)
{
    constexpr char kUsage[] = "usage: discaro-kit-bench [--pictures N] [--rounds N]\n";
    return wrong ? Discaro::ProgramUsage::Wrong(kUsage) : Discaro::ProgramUsage::Help(kUsage);
}

} // namespace

int main(int argc, char** argv)
{
    int pictures = 200, rounds = 300;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help") return Usage(false);
        // An option without a value after it falls through to the usage error. Text that is no
        // number reads as 0 and, like zero or a negative value, is raised to 1.
        if ((a == "--pictures" || a == "--rounds") && i + 1 < argc) {
            (a == "--pictures" ? pictures : rounds) = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        return Usage(true);
    }
    // The screen, the resource library and the kit host are set up before TimeScreen creates the
    // first window.
    Discaro::User::SetHeadlessScreen(1024, 768);
    AfxSetResourceHandle(::LoadLibraryExW(u"qdpRes-e", nullptr, 0));
    SettableKitHost host;
    InstallKitHost(&host);

    bool met = true;
    const double screen = TimeScreen(rounds);
    const double fills = TimePixman(rounds);
    const double screenRatio = screen / fills;
    std::printf("screen: %d full repaints %.3f s, pixman fills %.4f s, ratio %.2f (goal <= 16) %s\n", rounds, screen,
                fills, screenRatio, screenRatio <= 16 ? "met" : "NOT MET");
    met = met && screenRatio <= 16;

    TestSupport::TempDir work;
    TestSupport::RemoveOnInterrupt(work.path());
    const std::string dir = work.path();
    PictureSet set;
    // An empty path means there is no work folder, so this is tested before any file is written.
    if (dir.empty() || !MakePictures(dir, pictures, set)) {
        std::fprintf(stderr, "discaro-kit-bench: cannot make the pictures (ImageMagick's convert)\n");
        return 1;
    }
    const std::string out = dir + "/vips";
    std::filesystem::create_directories(out);
    WarmUp(set.timed);
    const double ours = TimeOurs(set.timed);
    const double vips = TimeVips(set.timed, out);
    if (vips <= 0) {
        std::fprintf(stderr, "discaro-kit-bench: vipsthumbnail failed\n");
        return 1;
    }
    const double ratio = ours / vips;
    std::printf("thumbnails: %d pictures 4000x3000, GetImage %.3f s, vipsthumbnail %.3f s, ratio %.2f (goal <= 1.2) %s\n",
                pictures, ours, vips, ratio, ratio <= 1.2 ? "met" : "NOT MET");
    met = met && ratio <= 1.2;
    const bool bars = CompareBars(set, dir);
    std::printf("bars: %s\n", bars ? "agree within 1 pixel" : "DIFFER");
    met = met && bars;
    // The factories are emptied while the host is still installed, and the host is uninstalled
    // before the local object it points to goes out of scope.
    TImageFactory::ReleaseAll();
    BitmapFactory::ReleaseAll();
    InstallKitHost(nullptr);
    return met ? 0 : 3;
}
