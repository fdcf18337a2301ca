// discaro-uidemo: a demonstration page as a picture (--png FILE, always
// headless) or as a real window at (0, 0) (--window) that prints "ready"
// once it is on the screen. Pages (--page): the default page prints
// "command N" for each command and ends on Escape; "controls" prints
// "notify ID CODE" for each WM_COMMAND; "dialog" runs a modal dialog and
// prints "modal RESULT"; "app" (the class layer's frame, dialog bar and
// form view) prints "command ID" for each command. Without a display
// --window ends with exit code 2.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "AppPage.h"
#include "ControlsPage.h"
#include "DemoPage.h"
#include "User/Controls.h"
#include "User/UserBackend.h"
#include "Base/ProgramUsage.h"

namespace {

constexpr char kUsage[] = "usage: discaro-uidemo (--png FILE | --window) [--page controls|dialog|app]\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 1;
}

void Say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    const char* png = nullptr;
    bool window = false;
    std::string page;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc)
            png = argv[++i];
        else if (std::strcmp(argv[i], "--window") == 0)
            window = true;
        else if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc)
            page = argv[++i];
        else
            return Usage();
    }
    if ((png != nullptr) == window || (!page.empty() && page != "controls" && page != "dialog" && page != "app")) return Usage();
    if (png) {
        setenv("DISCARO_UI_BACKEND", "headless", 1);
        if (page == "dialog") {
            // The picture of the dialog over its owner, taken once it is shown.
            bool written = false;
            demo::RunDialogPage([&] {
                written = Discaro::User::RenderToPng(nullptr, png);
                PostMessageW(GetActiveWindow(), WM_COMMAND, IDCANCEL, 0);
            });
            if (!written) std::fprintf(stderr, "discaro-uidemo: cannot write %s\n", png);
            return written ? 0 : 1;
        }
        HWND shown = page == "controls" ? demo::CreateControlsPage(nullptr)
            : page == "app"             ? demo::CreateAppPage(nullptr)
                                        : demo::CreatePage(0, 0, nullptr);
        const bool written = shown && Discaro::User::RenderToPng(shown, png);
        // The page's windows (and the controls' state with them) go before
        // the program ends.
        if (shown) DestroyWindow(shown);
        if (!written) {
            std::fprintf(stderr, "discaro-uidemo: cannot write %s\n", png);
            return 1;
        }
        return 0;
    }
    if (Discaro::User::CurrentBackend() != Discaro::User::BackendKind::Sdl || !Discaro::User::BackendReady()) {
        std::fprintf(stderr, "discaro-uidemo: no display\n");
        return 2;
    }
    if (page == "dialog") {
        const INT_PTR result = demo::RunDialogPage([] { Say("ready"); });
        std::printf("modal %ld\n", static_cast<long>(result));
        std::fflush(stdout);
        return 0;
    }
    const auto command = [](int id) {
        std::printf("command %d\n", id);
        std::fflush(stdout);
    };
    if (page == "app") {
        if (!demo::CreateAppPage(command)) return 1;
        Discaro::User::FlushScreen();
        Say("ready");
        return demo::RunAppPage();
    }
    HWND shown = page == "controls" ? demo::CreateControlsPage([](int id, int code) {
        std::printf("notify %d %d\n", id, code);
        std::fflush(stdout);
    })
                                    : demo::CreatePage(0, 0, command);
    if (!shown) return 1;
    Discaro::User::FlushScreen();
    Say("ready");
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return 0;
}
