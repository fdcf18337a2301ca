// discaro-magnify-bench: the still magnifier's view area rendering and
// painting a 4000 x 3000 picture at zoom 3750 (fitted), 15000 and 40000
// and once more after a resize, against `vips resize` scaling the same
// picture, held as a .v file, by the same factors, in the same run; with
// the peak memory of each side.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Base/ProgramUsage.h"
#include "Base/testing/Commands.h"
#include "Base/testing/InterruptCleanup.h"
#include "Base/testing/TempDir.h"
#include "Keelform/ILGlyphStill.h"
#include "Keelform/testing/DiscStillList.h"
#include "Keelform/testing/FakeMaterials.h"
#include "Mfc/Afx.h"
#include "User/UserBackend.h"
#include "WidgetKit/KitHost.h"
#include "WidgetKit/KitResourceIds.h"
#include "WidgetKit/RegisteredMessages.h"
#include "WidgetKit/TImageFactory.h"
#include "dcaro-e/StillMagnify.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Pump()
{
    // Empties the thread's message queue and returns as soon as it is empty. It does not wait for
    // new messages, so work posted before the call is done when it returns.
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// The same gradient as a 24-bit BMP (ours) and a binary PPM (for vips).
bool WritePictures(const std::string& bmp, const std::string& ppm)
{
    // BMP rows are padded to a multiple of four bytes. At 4000 pixels a row is 12000 bytes
    // already, so no padding is added, but another kWidth may need it.
    const int stride = (kWidth * 3 + 3) & ~3;
    std::vector<unsigned char> rows(static_cast<std::size_t>(stride) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            unsigned char* p = rows.data() + static_cast<std::size_t>(y) * stride + x * 3;
            p[0] = static_cast<unsigned char>((x ^ y) & 0xFF);
            // Dividing by kHeight - 1 makes the last row reach exactly 255: row 0 gives 0, row
            // 2999 gives 2999 * 255 / 2999 = 255.
            p[1] = static_cast<unsigned char>(y * 255 / (kHeight - 1));
            p[2] = static_cast<unsigned char>(x * 255 / (kWidth - 1));
        }
    // 54 bytes are the 14-byte file header and the 40-byte info header. Fields not set below stay
    // zero, which among others means uncompressed pixels.
    unsigned char header[54] = {'B', 'M'};
    // Copies the host's own byte order, so the header is right only on a little-endian machine, as
    // BMP fields are.
    auto put32 = [&header](int at, std::uint32_t v) { std::memcpy(header + at, &v, 4); };
    put32(2, 54u + static_cast<std::uint32_t>(rows.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, kWidth);
    // A positive height declares the rows bottom-up, which is why the PPM loop below starts at the
    // last row.
    put32(22, kHeight);
    header[26] = 1;
    header[28] = 24;
    std::ofstream b(bmp, std::ios::binary);
    b.write(reinterpret_cast<const char*>(header), 54);
    b.write(reinterpret_cast<const char*>(rows.data()), static_cast<std::streamsize>(rows.size()));
    std::ofstream p(ppm, std::ios::binary);
    p << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    // BMP rows are bottom-up and BGR.
    std::vector<unsigned char> line(static_cast<std::size_t>(kWidth) * 3);
    for (int y = kHeight - 1; y >= 0; --y) {
        const unsigned char* s = rows.data() + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < kWidth; ++x) {
            line[static_cast<std::size_t>(x) * 3] = s[x * 3 + 2];
            line[static_cast<std::size_t>(x) * 3 + 1] = s[x * 3 + 1];
            line[static_cast<std::size_t>(x) * 3 + 2] = s[x * 3];
        }
        p.write(reinterpret_cast<const char*>(line.data()), static_cast<std::streamsize>(line.size()));
    }
    return b.good() && p.good();
}

long PeakKilobytes(int who)
{
    // ru_maxrss is a high-water mark in kilobytes on Linux: it never falls, so it covers
    // everything the process did before the call.
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

int Usage(bool wrong)
{
    constexpr char kUsage[] = "usage: discaro-magnify-bench\n";
    return wrong ? Discaro::ProgramUsage::Wrong(kUsage) : Discaro::ProgramUsage::Help(kUsage);
}

// One measured zoom. The factor is the zoom divided by 10000, so 3750 is 0.375; ours and vips are
// wall-clock seconds filled in by main.
struct Step {
    const char* name;
    double factor; // vips resize
    double ours = 0;
    double vips = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1) return Usage(std::string(argv[1]) != "--help");
    // The last argument 0 keeps a backend already set in the environment.
    setenv("DISCARO_UI_BACKEND", "headless", 0);
    // Larger than the 4000 x 3000 window used for the second and third steps.
    Discaro::User::SetHeadlessScreen(4100, 3100);
    AfxSetResourceHandle(::LoadLibraryExW(u"qdpRes-e", nullptr, 0));
    Varnis::RegisterGuiMessages();
    InstallKitResourceIds(EditingKitResourceIds());
    SettableKitHost host;
    InstallKitHost(&host);

    TestSupport::TempDir work;
    TestSupport::RemoveOnInterrupt(work.path());
    const std::string dir = work.path();
    KeelformFakes::FakeMaterialsScope materials;
    const Varnis::LFile copy = materials.Picture("big.bmp");
    // WritePictures writes to the path the fake materials gave, so the still in the list and the
    // vips file come from the same pixels.
    const std::string bmp = KeelformFakes::Utf8(copy.GetPathName());
    const std::string ppm = dir + "/big.ppm";
    const std::string vfile = dir + "/big.v";
    // vips runs only once both pictures are written. Converting to .v here keeps the parsing of
    // the PPM out of the timed resizes.
    if (!WritePictures(bmp, ppm) || TestSupport::Run("vips copy '" + ppm + "' '" + vfile + "'") != 0) {
        std::fprintf(stderr, "discaro-magnify-bench: cannot make the pictures (vips from libvips-tools?)\n");
        return 1;
    }
    Varnis::DiscStillList list;
    Varnis::ILGlyphStill* still =
        list.AddStill(KeelformFakes::Utf16("/pictures/big.bmp"), 0, 1234, 0, copy.GetPathName());
    if (!still || !TImageFactory::GetThumbnail(copy.GetPathName())) {
        std::fprintf(stderr, "discaro-magnify-bench: the picture cannot be read\n");
        return 1;
    }

    CWnd top;
    top.CreateEx(0, nullptr, u"bench", WS_POPUP | WS_VISIBLE, 0, 0, 1500, 1125, nullptr, nullptr);
    auto* area = new Varnis::StillEditMagnifyViewArea;
    if (!area->CreateArea(&top, CRect(0, 0, 1500, 1125))) {
        std::fprintf(stderr, "discaro-magnify-bench: no view area\n");
        return 1;
    }
    area->OnInitialUpdate();
    Pump();
    // RDW_UPDATENOW has the paint done before RedrawWindow returns, so the clock read after this
    // covers the drawing, and the pump covers anything it posted.
    const auto paint = [&] {
        RedrawWindow(area->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        Pump();
    };
    // Moves the outer window and the area separately, both to the same size, then handles the
    // messages this caused.
    const auto resize = [&](int w, int h) {
        top.MoveWindow(0, 0, w, h);
        area->MoveWindow(0, 0, w, h);
        Pump();
    };

    // The zooms must be reached in this order, since each step starts from the state the one
    // before left behind.
    Step steps[] = {{"fit 3750", 0.375}, {"15000", 1.5}, {"40000", 4.0}, {"40000 after a resize", 4.0}};
    bool right = true;
    // Fitted into 1500 x 1125: 3750 (the picture was decoded beforehand, as
    // the cache holds it when the dialog opens).
    auto start = Clock::now();
    area->SetStill(still);
    paint();
    steps[0].ours = Seconds(Clock::now() - start);
    // A wrong zoom does not stop the run: it is remembered, the timings are still printed, and the
    // last line and the exit code report it.
    right = right && area->GetZoom() == 3750;
    // 15000: fitted into 4000 x 3000 (10000) unmeasured, then one step in.
    resize(4000, 3000);
    area->FitToWindow();
    start = Clock::now();
    area->ZoomIn();
    paint();
    steps[1].ours = Seconds(Clock::now() - start);
    right = right && area->GetZoom() == 15000;
    // Two further steps in are left unmeasured; the third, timed below, must land on 40000.
    area->ZoomIn();
    area->ZoomIn();
    start = Clock::now();
    area->ZoomIn();
    paint();
    steps[2].ours = Seconds(Clock::now() - start);
    // At 40000 the rendered picture must be 4000 * 40000 / 10000 = 16000 pixels wide, which shows
    // that the whole picture was scaled and not just the visible part.
    right = right && area->GetZoom() == 40000 && area->GetRendered() && area->GetRendered()->GetWidth() == 16000;
    // Here the resize is inside the measured time, together with the paint.
    start = Clock::now();
    resize(1200, 900);
    paint();
    steps[3].ours = Seconds(Clock::now() - start);
    const long oursPeak = PeakKilobytes(RUSAGE_SELF);

    // vips's own peak, as /usr/bin/time reports it (kilobytes).
    long vipsPeak = 0;
    for (Step& s : steps) {
        char factor[32];
        std::snprintf(factor, sizeof(factor), "%g", s.factor);
        start = Clock::now();
        int status = 0;
        // time writes the peak to standard error, so 2>&1 brings it into the captured text, where
        // atol reads the leading number. The measured time is that of the whole command, including
        // the start of vips and the writing of out.v.
        const std::string peak = TestSupport::Output("/usr/bin/time -f %M vips resize '" + vfile + "' '" + dir +
                                                     "/out.v' " + factor + " 2>&1", &status);
        s.vips = Seconds(Clock::now() - start);
        if (status != 0) {
            std::fprintf(stderr, "discaro-magnify-bench: vips resize failed\n");
            return 1;
        }
        // Keeps the largest of the four runs, to set against our one peak for the whole process.
        vipsPeak = std::max(vipsPeak, std::atol(peak.c_str()));
    }

    bool met = right;
    // The resize step is held against a second full scaling by 4.0, as its factor says.
    for (const Step& s : steps) {
        const double ratio = s.ours / s.vips;
        met = met && ratio <= 1.5;
        std::printf("magnify %dx%d at %-22s ours %.3f s, vips resize %.3f s, ratio %.2f (goal <= 1.5) %s\n", kWidth,
                    kHeight, s.name, s.ours, s.vips, ratio, ratio <= 1.5 ? "met" : "NOT MET");
    }
    std::printf("peak memory: ours %ld MB, vips %ld MB%s\n", oursPeak / 1024, vipsPeak / 1024,
                right ? "" : "; ZOOMS OR SIZES WRONG");
    // The area is a child of top, so its window goes first, and the object is deleted only after
    // its window is gone.
    area->DestroyWindow();
    delete area;
    top.DestroyWindow();
    // 2 means a missed goal or a wrong zoom; 1 is kept for runs that could not be set up or
    // measured.
    return met ? 0 : 2;
}
