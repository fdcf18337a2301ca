// qdpatsvr: the camcorder watch. A program without a visible window that
// runs in the user's session from its autostart entry: it shows an icon in
// the notification area, watches for the maker's DV camcorder and starts and
// drives the automatic-mode program when the camcorder asks for it.
//   qdpatsvr              start (a running copy opens its main dialog)
//   qdpatsvr /TERMINATE   end a running copy and remove the autostart entry
//   qdpatsvr /STARTMENU   start, saying so first
// The options are the whole command line, compared without letter case.
// Exit status 0 (also for every refused start), 2 without a display.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "Com/Com.h"
#include "Ipc/SingleInstance.h"
#include "ConsoleSession.h"
#include "StatusNotifier.h"
#include "TrayShell.h"
#include "User/UserBackend.h"

using namespace Qdpatsvr;
namespace Ipc = Discaro::Ipc;

namespace {

enum class Option { None, Terminate, StartMenu };

Option ParseOption(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
    auto is = [&](const char* option) {
        const std::string o(option);
        if (line.size() != o.size()) return false;
        for (std::size_t i = 0; i < o.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(line[i])) != o[i]) return false;
        return true;
    };
    if (is("/TERMINATE")) return Option::Terminate;
    if (is("/STARTMENU")) return Option::StartMenu;
    return Option::None;
}

std::string ProgramPath()
{
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

// A second start hands its request to the first and, for /TERMINATE, waits
// up to 10 s for the first to let go of its lock.
int ForwardToRunning(Option option)
{
    const Ipc::InstanceMessage message{
        option == Option::Terminate ? Ipc::InstanceRequest::kClose : Ipc::InstanceRequest::kRaise, {}};
    if (!Ipc::SingleInstance::Send(kTrayLockName, message)) return 0;
    if (option != Option::Terminate) return 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Ipc::SingleInstance::IsHeld(kTrayLockName) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // SIGTERM, SIGINT and SIGHUP (the session ending) end the program as a
    // close of its window would, keeping the autostart entry. Taken by a
    // thread of their own, blocked before any other thread starts.
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    const char* asked = std::getenv("DISCARO_UI_BACKEND");
    const bool headlessAsked = asked && std::string(asked) == "headless";
    if ((Discaro::User::CurrentBackend() == Discaro::User::BackendKind::Headless && !headlessAsked) ||
        !Discaro::User::BackendReady()) {
        std::fprintf(stderr, "qdpatsvr: no display\n");
        return 2;
    }
    const Option option = ParseOption(argc, argv);

    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 0;
    HMODULE resources = LoadLibraryExW(u"qdpAsRes", nullptr, 0);
    if (!resources) {
        CoUninitialize();
        return 0;
    }
    auto end = [&](int code) {
        FreeLibrary(resources);
        CoUninitialize();
        return code;
    };

    Ipc::SingleInstance instance(kTrayLockName);
    switch (instance.Acquire()) {
    case Ipc::SingleInstance::kFirst: break;
    case Ipc::SingleInstance::kRunning: return end(ForwardToRunning(option));
    case Ipc::SingleInstance::kFailed: return end(0);
    }

    const std::string program = ProgramPath();
    if (option == Option::Terminate) {
        StartupRegister(program, LoadText(resources, kStrCaption)).Unregister();
        return end(0);
    }
    if (option == Option::StartMenu) TrayShell::Notice(resources, nullptr, LoadText(resources, kStrStartMenu));

    int code = 0;
    {
        // The icon's pictures are the program's own.
        StatusNotifier icon(GetModuleHandleA(nullptr), LoadText(resources, kStrCaption));
        TrayShell::Setup setup;
        setup.resources = resources;
        setup.programPath = program;
        setup.icon = &icon;
        setup.settings = ReadTraySettings();
        TrayShell shell(std::move(setup));
        // A window that cannot be made ends the start quietly (code 0).
        if (shell.Create()) {
            icon.SetWindow(shell.Window());
            const HWND window = shell.Window();
            instance.Listen([window](const Ipc::InstanceMessage& message) {
                if (message.request == Ipc::InstanceRequest::kRaise) PostMessageW(window, kMsgBringForward, 0, 0);
                if (message.request == Ipc::InstanceRequest::kClose) PostMessageW(window, kMsgTerminate, 0, 0);
            });
            // The display going away ends the program as a close of its
            // window does.
            Discaro::User::SetDisplayLostHandler([window] { PostMessageW(window, kMsgDisplayLost, 0, 0); });
            std::thread([window, stops] {
                int signal = 0;
                if (sigwait(&stops, &signal) == 0) PostMessageW(window, WM_CLOSE, 0, 0);
            }).detach();
            // Watching follows the session's presence on the console.
            ConsoleSession console(window);
            code = shell.Run();
            // Ending anyway: a loss from now on has nothing left to close.
            Discaro::User::SetDisplayLostHandler([] {});
        }
    }
    return end(code);
}
