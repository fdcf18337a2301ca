// dcaro-p: plays one preview folder (argv[1], quotes allowed) in a small
// window laid out as a remote control. Exit status 0 after a normal end
// (a stop signal or the display going away included), 1 for a refused start
// (no folder named: it says so), 2 without a display or for an unknown
// option. "--help" needs no display.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Base/ProgramUsage.h"
#include "PreviewerApp.h"
#include "PreviewerDlg.h"
#include "User/UserBackend.h"

namespace {

constexpr char kUsage[] = "usage: dcaro-p FOLDER\n"
                          "Plays the DVD-Video preview in FOLDER (the folder that holds VIDEO_TS),\n"
                          "as the editing program does after its Preview; FOLDER may be in double quotes.\n";

} // namespace

int main(int argc, char** argv)
{
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (Discaro::ProgramUsage::HasUnknownOption(argc, argv)) return Discaro::ProgramUsage::Wrong(kUsage);
    std::u16string folder;
    if (!Previewer::FolderFromArgument(argc > 1 ? argv[1] : nullptr, folder)) {
        if (argc > 1 && argv[1][0] == '"')
            std::fprintf(stderr, "dcaro-p: the folder name %s lacks its closing quote\n", argv[1]);
        else
            std::fprintf(stderr, "dcaro-p: no preview folder was named\n");
        std::fputs(kUsage, stderr);
        return Previewer::kExitRefused;
    }

    // SIGINT closes as the close box would; SIGTERM and SIGHUP (the starter
    // or the session ending) stop the preview and end in any mode. Taken by
    // a thread of their own, blocked before any other thread starts.
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    // The display going away (the session's X server ended) ends the preview
    // as SIGHUP does; taken from before the back end opens its connection,
    // so a loss while the program starts ends it in order too.
    Discaro::User::SetDisplayLostHandler([] { Previewer::CPreviewerDlg::AskRunning(Previewer::WM_PREVIEWER_END); });
    const char* asked = std::getenv("DISCARO_UI_BACKEND");
    const bool headlessAsked = asked && std::string(asked) == "headless";
    if ((Discaro::User::CurrentBackend() == Discaro::User::BackendKind::Headless && !headlessAsked) ||
        !Discaro::User::BackendReady()) {
        std::fprintf(stderr, "dcaro-p: no display\n");
        return Previewer::kExitNoDisplay;
    }
    std::thread([stops] {
        for (;;) {
            int signal = 0;
            if (sigwait(&stops, &signal) != 0) return;
            Previewer::CPreviewerDlg::AskRunning(signal == SIGINT ? WM_CLOSE : Previewer::WM_PREVIEWER_END);
        }
    }).detach();

    Previewer::CPreviewerApp app;
    return app.Run(std::vector<std::string>(argv, argv + argc));
}
