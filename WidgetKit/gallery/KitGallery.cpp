// discaro-kit-gallery: the widget kit's entries as pictures or on a screen.
//   --probe|--art --png DIR [NAME...]   each entry (or the named ones) drawn
//                                       headless into DIR/NAME.png, its window
//                                       rectangle; --probe draws with the
//                                       tests' probe bundle, --art with qdpRes-e
//   --probe|--art --window [--page P]   the entries (of page P) side by side in
//                                       a window at (0, 0) under SDL2; prints
//                                       "ready" once it shows, ends when closed
//   --profile automatic                 with either: the automatic-mode
//                                       program's ids and profile (--art then
//                                       draws with qdpRes-a)
//   --list                              the entries: name, size, page
#include "KitGallery.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "Base/ProgramUsage.h"
#include "Resource/Resource.h"
#include "User/UserBackend.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitHost.h"
#include "WidgetKit/KitResourceIds.h"

namespace {

// The areas add themselves from static objects in several source files, and the order in which
// those are built across files is not fixed. A list inside a function is made at its first use, so
// it is there for whichever area comes first.
std::vector<std::pair<const char*, void (*)()>>& Areas()
{
    static std::vector<std::pair<const char*, void (*)()>> areas;
    return areas;
}

// Filled when main runs the areas. Its order is the order in which the entries are listed, drawn
// and laid out.
std::vector<KitGalleryEntry>& Entries()
{
    static std::vector<KitGalleryEntry> entries;
    return entries;
}

// The painter window keeps the bare address of this object in its user data, so the object has to
// outlive the window. The entry returns it to be kept for that reason.
struct PainterHolder {
    std::function<void(CDC&, const CRect&)> paint;
};

LRESULT PainterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        // The last argument of CreateWindowExW arrives here and is stored before the first
        // WM_PAINT can come. The message still goes on to DefWindowProcW, whose answer lets the
        // creation continue.
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (message == WM_ERASEBKGND) {
        // Reports the background as done, because WM_PAINT fills the area itself before the
        // painter draws.
        return 1;
    } else if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC paintDc = ::BeginPaint(window, &ps);
        CRect client;
        ::GetClientRect(window, &client);
        CDC dc;
        dc.Attach(paintDc);
        dc.FillSolidRect(&client, RGB(0, 0, 0));
        if (auto* holder = reinterpret_cast<PainterHolder*>(::GetWindowLongPtrW(window, GWLP_USERDATA)))
            holder->paint(dc, client);
        // The DC belongs to BeginPaint. It is taken out of the CDC before EndPaint, or the CDC's
        // destructor would delete it.
        dc.Detach();
        ::EndPaint(window, &ps);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

LRESULT HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // ShowWindow marks its frame with the value 1, so closing the frame ends its message loop. The
    // entry hosts are not marked, and their end posts no quit message.
    if (message == WM_DESTROY && ::GetWindowLongPtrW(window, GWLP_USERDATA) == 1) ::PostQuitMessage(0);
    return ::DefWindowProcW(window, message, wParam, lParam);
}

void RegisterClasses()
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &HostProc;
    wc.hbrBackground = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = u"KitGalleryHost";
    ::RegisterClassExW(&wc);
    // The structure is used again for the second class, with just the differing fields changed. It
    // has no background brush, as PainterProc covers the whole client area.
    wc.lpfnWndProc = &PainterProc;
    wc.hbrBackground = nullptr;
    wc.lpszClassName = u"KitGalleryPainter";
    ::RegisterClassExW(&wc);
}

void Pump()
{
    MSG m;
    // Returns once the queue is empty, unlike the GetMessageW loop in ShowWindow, which waits for
    // more.
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
    }
}

void Repaint(HWND window)
{
    // The first pump delivers what was posted while the entry was built, so that its effects are
    // in the picture. The redraw then paints the window and its children at once, and the second
    // pump handles what the painting posted.
    Pump();
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Pump();
}

int Usage(bool wrong)
{
    constexpr char kUsage[] = "usage: discaro-kit-gallery (--probe|--art) [--profile editing|automatic]\n"
                              "                           (--png DIR [NAME...] | --window [--page P])\n"
                              "       discaro-kit-gallery --list\n";
    return wrong ? Discaro::ProgramUsage::Wrong(kUsage) : Discaro::ProgramUsage::Help(kUsage);
}

int DrawPictures(const std::string& dir, const std::vector<std::string>& names)
{
    std::set<std::string> wanted(names.begin(), names.end());
    for (const std::string& name : names) {
        // The names are checked before the first window is made, so one unknown name ends the run
        // with 1 and no picture written.
        const bool known = std::any_of(Entries().begin(), Entries().end(),
                                       [&](const KitGalleryEntry& e) { return e.name == name; });
        if (!known) {
            std::fprintf(stderr, "discaro-kit-gallery: no entry %s\n", name.c_str());
            return 1;
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    for (const KitGalleryEntry& entry : Entries()) {
        // An empty set means that no names were given, and then every entry is drawn.
        if (!wanted.empty() && !wanted.count(entry.name)) continue;
        CWnd host;
        if (!host.CreateEx(0, u"KitGalleryHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, entry.width, entry.height, nullptr,
                           nullptr)) {
            std::fprintf(stderr, "discaro-kit-gallery: cannot make the window of %s\n", entry.name.c_str());
            return 1;
        }
        std::shared_ptr<void> keep = entry.build(host);
        Repaint(host.m_hWnd);
        const std::string path = dir + "/" + entry.name + ".png";
        const bool written = Discaro::User::RenderToPng(host.m_hWnd, path);
        // The window goes first, then its waiting messages, and the kept object last, since
        // windows still call into their C++ objects while they are destroyed. The result is looked
        // at after that, so a failed write takes the same way out.
        host.DestroyWindow();
        Pump();
        keep.reset();
        if (!written) {
            std::fprintf(stderr, "discaro-kit-gallery: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

int ShowWindow(const std::string& page)
{
    // A missing display ends with 2, the other failures here with 1.
    if (Discaro::User::CurrentBackend() != Discaro::User::BackendKind::Sdl || !Discaro::User::BackendReady()) {
        std::fprintf(stderr, "discaro-kit-gallery: no display\n");
        return 2;
    }
    // The entries flow in rows 8 pixels apart, as wide as a 1024 screen allows.
    constexpr int kGap = 8, kWidth = 1024;
    std::vector<const KitGalleryEntry*> shown;
    for (const KitGalleryEntry& e : Entries())
        if (page.empty() || e.page == page) shown.push_back(&e);
    if (shown.empty()) {
        std::fprintf(stderr, "discaro-kit-gallery: no entries on page %s\n", page.c_str());
        return 1;
    }
    std::vector<POINT> at;
    int x = kGap, y = kGap, rowHeight = 0, right = 0;
    // A page of one entry (a whole screen) fills the window from (0, 0),
    // so that a capture of the screen equals the entry's picture.
    if (shown.size() == 1) {
        at.push_back(POINT{0, 0});
        right = shown[0]->width;
        y = 0;
        rowHeight = shown[0]->height;
    }
    for (const KitGalleryEntry* e : shown) {
        if (shown.size() == 1) break;
        // The check on x keeps an entry that is too wide for a row from leaving an empty row
        // before it. With the eight indicator entries, the title ends its row at x = 724; the
        // animation would need 724 + 320 + 8 = 1052, more than 1024, so it goes to x = 8, y = 8 +
        // 60 + 8 = 76.
        if (x > kGap && x + e->width + kGap > kWidth) {
            x = kGap;
            y += rowHeight + kGap;
            rowHeight = 0;
        }
        at.push_back(POINT{x, y});
        x += e->width + kGap;
        right = std::max(right, x);
        rowHeight = std::max(rowHeight, e->height);
    }
    CWnd frame;
    // The right edge already holds a gap, since x moves past one after each entry; the bottom gets
    // its gap here. A single entry has neither.
    const int bottom = shown.size() == 1 ? rowHeight : y + rowHeight + kGap;
    if (!frame.CreateEx(0, u"KitGalleryHost", u"Widget kit", WS_POPUP | WS_VISIBLE, 0, 0, right, bottom, nullptr, nullptr))
        return 1;
    ::SetWindowLongPtrW(frame.m_hWnd, GWLP_USERDATA, 1);
    // Declared after the frame and destroyed in reverse order: kept objects, hosts, frame. When
    // the loop has ended through the closed frame, the child windows are already gone with it.
    std::vector<std::unique_ptr<CWnd>> hosts;
    std::vector<std::shared_ptr<void>> keep;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        auto host = std::make_unique<CWnd>();
        host->CreateEx(0, u"KitGalleryHost", u"", WS_CHILD | WS_VISIBLE, at[i].x, at[i].y, shown[i]->width,
                       shown[i]->height, frame.m_hWnd, nullptr);
        keep.push_back(shown[i]->build(*host));
        hosts.push_back(std::move(host));
    }
    Repaint(frame.m_hWnd);
    Discaro::User::FlushScreen();
    // Printed after the painting and the flush, so whoever waits for this line finds the finished
    // screen. The fflush is needed because output to a pipe is buffered.
    std::printf("ready\n");
    std::fflush(stdout);
    MSG m;
    while (::GetMessageW(&m, nullptr, 0, 0)) {
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
    }
    return 0;
}

} // namespace

void KitGalleryWindow(const std::string& name, int width, int height, const std::string& page,
                      std::function<std::shared_ptr<void>(CWnd& host)> build)
{
    Entries().push_back(KitGalleryEntry{name, width, height, page, std::move(build)});
}

void KitGalleryPainter(const std::string& name, int width, int height, const std::string& page,
                       std::function<void(CDC& dc, const CRect& rect)> paint)
{
    // The build function holds a copy of the paint function and makes a new holder at each call.
    KitGalleryWindow(name, width, height, page, [paint, width, height](CWnd& host) -> std::shared_ptr<void> {
        auto holder = std::make_shared<PainterHolder>(PainterHolder{paint});
        ::CreateWindowExW(0, u"KitGalleryPainter", u"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, host.m_hWnd,
                          nullptr, nullptr, holder.get());
        return holder;
    });
}

const std::vector<KitGalleryEntry>& KitGalleryEntries() { return Entries(); }

// Runs before main and only notes the function; main calls it later.
KitGalleryArea::KitGalleryArea(const char* name, void (*add)()) { Areas().emplace_back(name, add); }

int main(int argc, char** argv)
{
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Usage(false);
    if (Discaro::ProgramUsage::HasUnknownOption(argc, argv, {"--probe", "--art", "--png", "--window", "--page", "--list", "--profile"}))
        return Usage(true);
    std::string mode, png, page, profile = "editing";
    bool window = false, list = false;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A second mode or a second --png matches no branch and ends in the usage text. Plain
        // words count as entry names only after --png and its directory, so a name before them is
        // wrong too.
        if ((a == "--probe" || a == "--art") && mode.empty())
            mode = a;
        else if (a == "--png" && i + 1 < argc && png.empty())
            png = argv[++i];
        else if (a == "--window")
            window = true;
        else if (a == "--profile" && i + 1 < argc)
            profile = argv[++i];
        else if (a == "--page" && i + 1 < argc)
            page = argv[++i];
        else if (a == "--list")
            list = true;
        else if (!png.empty() && a[0] != '-')
            names.push_back(a);
        else
            return Usage(true);
    }
    if (profile != "editing" && profile != "automatic") return Usage(true);
    // A list goes with neither a mode nor an output. Otherwise a mode is required with exactly one
    // of --png and --window: the comparison is true when both or neither are given. A page needs
    // --window.
    if (list ? (!mode.empty() || window || !png.empty()) : (mode.empty() || window == !png.empty() || (!page.empty() && !window)))
        return Usage(true);

    // Sorting by area name makes the order of the entries independent of the order in which the
    // static objects were built. The areas only record their builders, so --list works without
    // loading resources.
    std::sort(Areas().begin(), Areas().end(), [](const auto& a, const auto& b) { return std::strcmp(a.first, b.first) < 0; });
    for (const auto& area : Areas()) area.second();
    if (list) {
        for (const KitGalleryEntry& e : Entries()) std::printf("%s %dx%d %s\n", e.name.c_str(), e.width, e.height, e.page.c_str());
        return 0;
    }
    if (!png.empty()) {
        // Pictures are the same on every machine: headless, with the tests' fonts.
        setenv("DISCARO_UI_BACKEND", "headless", 1);
        // The final 1 replaces a value that the caller's environment may already hold.
        setenv("FONTCONFIG_FILE", DISCARO_KIT_FONTS_CONF, 1);
        Discaro::User::SetHeadlessScreen(1024, 768);
    }
    // --probe decides first, so the profile changes the bundle only for --art; InstallKitProgram
    // below gets the profile in both cases.
    const char16_t* library = mode == "--probe" ? u"kit-probe" : profile == "automatic" ? u"qdpRes-a" : u"qdpRes-e";
    HMODULE resources = ::LoadLibraryExW(library, nullptr, 0);
    if (!resources) {
        std::fprintf(stderr, "discaro-kit-gallery: cannot load the %s resources\n",
                     mode == "--probe" ? "probe" : profile == "automatic" ? "qdpRes-a" : "qdpRes-e");
        return 1;
    }
    // The resources, the host and the program's ids are in place before the first builder runs,
    // because builders ask for KitIds and TheKitHost.
    AfxSetResourceHandle(resources);
    SettableKitHost host;
    InstallKitHost(&host);
    InstallKitProgram(profile.c_str());
    RegisterClasses();
    const int result = png.empty() ? ShowWindow(page) : DrawPictures(png, names);
    // The entries' windows are gone by now, so their bitmaps can be released. The host is a local
    // object and is taken out before it ends.
    BitmapFactory::ReleaseAll();
    InstallKitHost(nullptr);
    return result;
}
