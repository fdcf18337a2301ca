// discaro-eraser: the project clean-up tool. No command line: it searches the
// local file systems for projects when asked and deletes what the user
// checks. It runs alone: while an authoring program (or another copy of
// itself) holds the suite's one-instance lock it only raises that copy, or
// says why it cannot run. Exit status 0 after a normal end, 1 for a refused
// start, 2 without a display or with any argument ("--help" tells the usage
// without a display).
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "Base/ProgramUsage.h"
#include "EraserUi.h"
#include "Ipc/SingleInstance.h"
#include "Resource/Resource.h"
#include "User/UserBackend.h"

using namespace Discaro;

namespace {

// The suite's GUI programs share one lock, as they shared one mutex.
constexpr const char* kInstanceName = "discaro-gui";

} // namespace

int main(int argc, char** argv)
{
    constexpr char kUsage[] = "usage: discaro-eraser\n"
                              "The project clean-up tool: searches the local file systems for Discaro\n"
                              "projects and deletes the ones the user checks.\n"
                              "It takes no arguments and needs a display.\n";
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (argc > 1) return Discaro::ProgramUsage::Wrong(kUsage);
    // SIGINT closes the dialog as its close box would; SIGTERM and SIGHUP
    // (the session ending) too, since the tool has nothing to save. Taken by
    // a thread of their own, blocked before any other thread (the display's)
    // starts, so that no handler runs inside the layer.
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    const char* asked = std::getenv("DISCARO_UI_BACKEND");
    const bool headlessAsked = asked && std::string(asked) == "headless";
    if ((User::CurrentBackend() == User::BackendKind::Headless && !headlessAsked) || !User::BackendReady()) {
        std::fprintf(stderr, "discaro-eraser: no display\n");
        return 2;
    }
    HMODULE resources = LoadLibraryExW(u"qdpPrjRes", nullptr, 0);
    if (!resources) return 1;

    Ipc::SingleInstance instance(kInstanceName);
    switch (instance.Acquire()) {
    case Ipc::SingleInstance::kFirst: break;
    case Ipc::SingleInstance::kRunning:
        // Another copy of the tool publishes its window; an authoring
        // program does not.
        if (Eraser::PublishedWindow() != nullptr &&
            Ipc::SingleInstance::Send(kInstanceName, {Ipc::InstanceRequest::kRaise, {}}))
            return 1;
        {
            Eraser::EraserSession notice({resources, {}, {}, {}});
            notice.Tell(109);
        }
        return 1;
    case Ipc::SingleInstance::kFailed:
        std::fprintf(stderr, "discaro-eraser: the one-instance lock cannot be taken\n");
        return 1;
    }

    Eraser::EraserSession session({resources, Eraser::MountRoots(), &Eraser::Folders::FromSettings,
                                   Eraser::ResourceMediaExtensions(resources)});
    std::thread([&session, stops] {
        for (;;) {
            int signal = 0;
            if (sigwait(&stops, &signal) != 0) return;
            if (HWND window = session.Window()) PostMessageW(window, WM_CLOSE, 0, 0);
        }
    }).detach();
    // The display going away ends the tool as its close box would.
    User::SetDisplayLostHandler([&session] {
        if (HWND window = session.Window()) PostMessageW(window, Eraser::kDisplayLost, 0, 0);
    });
    instance.Listen([&session](const Ipc::InstanceMessage& message) {
        HWND window = session.Window();
        if (!window) return;
        if (message.request == Ipc::InstanceRequest::kRaise) PostMessageW(window, Eraser::kRaise, 0, 0);
        if (message.request == Ipc::InstanceRequest::kClose) PostMessageW(window, WM_CLOSE, 0, 0);
    });
    session.Run();
    // Ending anyway: a loss from now on has nothing left to close.
    User::SetDisplayLostHandler([] {});
    Eraser::WithdrawWindow();
    return 0;
}
