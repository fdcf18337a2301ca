// discaro-tray-bench: the movie edit screen's chapter tray showing a story
// board of 296 cuts over 10 NTSC DVD files made by ffmpeg, from SetCutList
// until every thumbnail is decoded and painted, against ffmpeg extracting
// the same 296 frames at 80 x 60 in the same run. A second SetCutList of the
// same board must make no window and decode no frame.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Base/ProgramUsage.h"
#include "Base/testing/Commands.h"
#include "Base/testing/InterruptCleanup.h"
#include "Base/testing/TempDir.h"
#include "Keelform/GlyphCutList.h"
#include "Keelform/GlyphFactory.h"
#include "Keelform/ILGlyphCut.h"
#include "Mfc/Afx.h"
#include "User/UserBackend.h"
#include "Utility/LString.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitHost.h"
#include "WidgetKit/KitResourceIds.h"
#include "WidgetKit/RegisteredMessages.h"
#include "dcaro-e/MovieChapterTray.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFiles = 10;
constexpr int kCuts = 296;
constexpr int kFramesPerCut = 30; // one second at 29.97 frames/s
// The last cut of a file ends at frame 30 * 30 = 900, and 31 seconds give about 929 frames, so
// every cut lies within its file.
constexpr int kSecondsPerFile = 31;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string FileOf(const std::string& dir, int f) { return dir + "/clip" + std::to_string(f) + ".mpg"; }

// Cut i: file i mod 10, frames 30 * (i / 10) to 30 more.
int CutsOfFile(int f) { return (kCuts - f + kFiles - 1) / kFiles; }

void Pump()
{
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

double TimeFfmpeg(const std::string& dir)
{
    // The files are handled one after another and their times add up, process starts included. A
    // failed command gives -1, which main refuses.
    const auto start = Clock::now();
    for (int f = 0; f < kFiles; ++f) {
        // Picks frames 0, 30, 60 and so on, the first frame of each cut, and stops after the
        // file's number of cuts. The backslash keeps the comma inside mod() from ending the
        // filter, and -vsync 0 keeps ffmpeg from filling the gaps with repeated frames.
        const std::string command = "ffmpeg -v error -i '" + FileOf(dir, f) + "' -vf \"select=not(mod(n\\," +
                                    std::to_string(kFramesPerCut) + ")),scale=80:60\" -vsync 0 -frames:v " +
                                    std::to_string(CutsOfFile(f)) + " -f rawvideo -pix_fmt bgr24 -y /dev/null";
        if (TestSupport::Run(command) != 0) return -1;
    }
    return Seconds(Clock::now() - start);
}

int Usage(bool wrong)
{
    constexpr char kUsage[] = "usage: discaro-tray-bench\n";
    return wrong ? Discaro::ProgramUsage::Wrong(kUsage) : Discaro::ProgramUsage::Help(kUsage);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1) return Usage(std::string(argv[1]) != "--help");
    setenv("DISCARO_UI_BACKEND", "headless", 0);
    Discaro::User::SetHeadlessScreen(1024, 768);
    AfxSetResourceHandle(::LoadLibraryExW(u"qdpRes-e", nullptr, 0));
    Varnis::RegisterGuiMessages();
    InstallKitResourceIds(EditingKitResourceIds());
    SettableKitHost host;
    InstallKitHost(&host);

    TestSupport::TempDir work;
    TestSupport::RemoveOnInterrupt(work.path());
    const std::string dir = work.path();
    for (int f = 0; f < kFiles; ++f) {
        const std::string source =
            "testsrc2=size=720x480:rate=30000/1001:duration=" + std::to_string(kSecondsPerFile);
        if (TestSupport::Run("ffmpeg -v error -f lavfi -i " + source + " -target ntsc-dvd -an -y '" + FileOf(dir, f) +
                             "'") != 0) {
            std::fprintf(stderr, "discaro-tray-bench: ffmpeg cannot make the files\n");
            return 1;
        }
    }

    // Declared before the tray is made and freed at the end of main, so the board outlives the
    // tray that shows it.
    std::unique_ptr<Varnis::GlyphCutList> board(Varnis::CreateGlyphCutList());
    for (int i = 0; i < kCuts; ++i) {
        Varnis::LString path;
        path.SetMBCSString(FileOf(dir, i % kFiles).c_str());
        // Cut 295 is in file 5 and starts at 30 * 29 = 870, ending at 900. Neighbouring cuts come
        // from different files, so showing the board in order changes file at each cut.
        const auto begin = static_cast<std::uint32_t>(kFramesPerCut * (i / kFiles));
        Varnis::ILGlyphCut* cut = board->CreateCut(path, begin, begin + kFramesPerCut, nullptr, false);
        if (!cut) {
            std::fprintf(stderr, "discaro-tray-bench: no cut of %s\n", FileOf(dir, i % kFiles).c_str());
            return 1;
        }
        board->AddLastChild(cut);
    }

    CWnd top, panel;
    top.CreateEx(0, nullptr, u"bench", WS_POPUP | WS_VISIBLE, 0, 0, 800, 200, nullptr, nullptr);
    panel.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, 0, 0, 800, 200, top.m_hWnd, nullptr);
    auto* tray = new Varnis::MovieChapterTray(Varnis::MovieChapterTray::kMovieEdit);
    if (!tray->Create(nullptr, u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP, CRect(122, 9, 775, 154),
                      &panel, 0)) {
        std::fprintf(stderr, "discaro-tray-bench: no tray window\n");
        return 1;
    }
    tray->OnInitialUpdate();
    // Handles the messages left from making the windows, so that they are not counted in the
    // measured time.
    Pump();

    const auto start = Clock::now();
    tray->SetCutList(board.get(), false, true);
    Pump(); // every item reloads its thumbnail
    // RDW_ALLCHILDREN is needed because the tray's items are windows of their own; without it the
    // clock could stop before they are painted.
    RedrawWindow(tray->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Pump();
    const double ours = Seconds(Clock::now() - start);
    // Read after the clock has stopped. It is printed with the result and is also the mark the
    // second SetCutList must not move.
    const std::uint64_t decodes = Varnis::TapewellChapterDialog::DecodeCount();

    // The same board again: nothing to make, nothing to decode.
    const std::size_t windows = tray->GetItemCount() + tray->GetMoveToButtons().size() +
                                tray->GetCombineButtons().size();
    tray->SetCutList(board.get(), false, true);
    Pump();
    const std::size_t windowsAgain = tray->GetItemCount() + tray->GetMoveToButtons().size() +
                                     tray->GetCombineButtons().size();
    const bool quietAgain = windowsAgain == windows && Varnis::TapewellChapterDialog::DecodeCount() == decodes;

    const double ffmpeg = TimeFfmpeg(dir);
    // Zero is refused along with the failure value, because the time is the divisor below.
    if (ffmpeg <= 0) {
        std::fprintf(stderr, "discaro-tray-bench: ffmpeg cannot extract the frames\n");
        return 1;
    }
    const double ratio = ours / ffmpeg;
    std::printf("tray: %d cuts over %d files, SetCutList to every thumbnail painted %.3f s (%llu decodes), "
                "ffmpeg %.3f s, ratio %.2f (goal <= 1.5) %s\n",
                kCuts, kFiles, ours, static_cast<unsigned long long>(decodes), ffmpeg, ratio,
                ratio <= 1.5 ? "met" : "NOT MET");
    std::printf("second SetCutList of the same board: %s\n",
                quietAgain ? "no window made, no frame decoded" : "WINDOWS OR DECODES (NOT MET)");
    // Children go before their parents: tray, panel, top. The tray object is deleted only once its
    // window is destroyed.
    tray->DestroyWindow();
    delete tray;
    panel.DestroyWindow();
    top.DestroyWindow();
    // Success needs both the ratio and the quiet second call, so a fast first pass alone still
    // gives 2.
    return ratio <= 1.5 && quietAgain ? 0 : 2;
}
