// discaro-chooser-bench: the picture chooser opened on a folder of 500
// camera JPEGs of 4000 x 3000 (dated), timed from its creation until every
// tile has been painted once, against `vipsthumbnail --size 60x45` making
// the thumbnails of the same folder, in the same run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Base/ProgramUsage.h"
#include "Base/Utf8.h"
#include "Base/testing/Commands.h"
#include "Base/testing/InterruptCleanup.h"
#include "Base/testing/TempDir.h"
#include "Mfc/Afx.h"
#include "User/UserBackend.h"
#include "Utility/LFolder.h"
#include "WidgetKit/KitHost.h"
#include "WidgetKit/KitResourceIds.h"
#include "WidgetKit/RegisteredMessages.h"
#include "WidgetKit/TImageFactory.h"
#include "VarnisShell/AppHelpers.h"
#include "dcaro-e/StillImportAllView.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPictures = 500;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Handles what is already in the queue and returns once it is empty; PeekMessageW does not wait
// for further messages, so the bench never blocks here.
void Pump()
{
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

int Usage(bool wrong)
{
    constexpr char kUsage[] = "usage: discaro-chooser-bench\n";
    return wrong ? Discaro::ProgramUsage::Wrong(kUsage) : Discaro::ProgramUsage::Help(kUsage);
}

// One camera-like picture (a noisy gradient, dated as a camera dates it),
// copied under 500 names.
bool MakeFolder(const std::string& dir)
{
    // Only this picture is generated and dated; the copies inherit its pixels and its date. The
    // paths stand in single quotes in the shell commands, so the folder's name must not contain
    // one.
    const std::string first = dir + "/pictures/IMG_0000.JPG";
    if (TestSupport::Run("mkdir -p '" + dir + "/pictures' '" + dir + "/thumbs'") != 0 ||
        TestSupport::Run("convert -size 4000x3000 gradient:navy-orange -attenuate 0.3 +noise Gaussian -quality 92 '" +
                         first + "'") != 0 ||
        TestSupport::Run("exiftool -q -overwrite_original -JFIF:all= '-DateTimeOriginal=2020:06:01 12:00:00' '" +
                         first + "'") != 0)
        return false;
    // Counts from 1 because IMG_0000 is the original: 499 copies, up to IMG_0499, make the 500.
    // The longest name takes 22 characters and its terminator, which fits the 32 of the buffer.
    for (int i = 1; i < kPictures; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/pictures/IMG_%04d.JPG", i);
        if (TestSupport::Run("cp '" + first + "' '" + dir + name + "'") != 0) return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // The bench takes no arguments, so the first one ends it: --help gives the help text, anything
    // else counts as wrong usage.
    if (argc > 1) return Usage(std::string(argv[1]) != "--help");
    // The last argument 0 keeps a value already set in the environment, so another backend can be
    // chosen from outside.
    setenv("DISCARO_UI_BACKEND", "headless", 0);
    Discaro::User::SetHeadlessScreen(1280, 1024);
    AfxSetResourceHandle(::LoadLibraryExW(u"qdpRes-e", nullptr, 0));
    Varnis::RegisterGuiMessages();
    Varnis::LoadOptionalApis();
    InstallKitResourceIds(EditingKitResourceIds());
    SettableKitHost host;
    InstallKitHost(&host);

    TestSupport::TempDir work;
    TestSupport::RemoveOnInterrupt(work.path());
    const std::string dir = work.path();
    if (!MakeFolder(dir)) {
        std::fprintf(stderr, "discaro-chooser-bench: cannot make the pictures (ImageMagick, exiftool?)\n");
        return 1;
    }
    // Both sides read the files from the page cache.
    TestSupport::Run("cat '" + dir + "/pictures/'* > /dev/null");

    const Varnis::LFolder folder(Varnis::LString(Discaro::Text::Utf8ToUtf16(dir + "/pictures")));
    // Done before the clock starts, so that its cost stays out of the measured time.
    TImageFactory::ReleaseAll();
    auto start = Clock::now();
    int drawn = 0;
    {
        Varnis::StillImportAllViewDialog dialog(folder, nullptr);
        if (!dialog.Create(167, nullptr)) {
            std::fprintf(stderr, "discaro-chooser-bench: no chooser\n");
            return 1;
        }
        dialog.ShowWindow(SW_SHOW);
        Pump();
        Varnis::StillImportFileList& tiles = dialog.GetFileList();
        // RDW_UPDATENOW has each tile painted before RedrawWindow returns, so HasPicture is asked
        // only after the tile's paint, and the loop ends with every tile painted once.
        for (int i = 0; i < tiles.GetCount(); ++i) {
            Varnis::StillImportFileDialog* tile = tiles.GetTile(i);
            RedrawWindow(tile->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            drawn += tile->HasPicture() ? 1 : 0;
        }
        Pump();
        dialog.DestroyWindow();
    }
    // Read after the block, so the time also covers destroying the window and the dialog object.
    const double ours = Seconds(Clock::now() - start);

    start = Clock::now();
    // The folder is quoted but the *.JPG is not, so the shell expands it to the 500 files.
    // vipsthumbnail replaces %s with each input's base name.
    const int status = TestSupport::Run("vipsthumbnail --size 60x45 -o '" + dir + "/thumbs/%s.jpg' '" + dir +
                                        "/pictures/'*.JPG");
    const double vips = Seconds(Clock::now() - start);
    if (status != 0) {
        std::fprintf(stderr, "discaro-chooser-bench: vipsthumbnail failed (libvips-tools?)\n");
        return 1;
    }
    // Below 1 the chooser is faster. With 3.0 s against 2.4 s the ratio is 1.25 and the goal is
    // met; with 4.8 s it is 2.00 and missed.
    const double ratio = ours / vips;
    const bool right = drawn == kPictures;
    std::printf("chooser of %d pictures 4000x3000 to every tile painted: ours %.3f s, vipsthumbnail %.3f s, "
                "ratio %.2f (goal <= 1.5) %s%s\n",
                kPictures, ours, vips, ratio, ratio <= 1.5 ? "met" : "NOT MET",
                right ? "" : "; NOT EVERY TILE HAS ITS PICTURE");
    // 0 needs both the goal and a picture in each of the 500 tiles; 2 means a measured run fell
    // short, while 1 above means that no full measurement was made.
    return ratio <= 1.5 && right ? 0 : 2;
}
