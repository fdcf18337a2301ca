// discaro-uidemo: the demonstration page as a picture (--png FILE, always
// headless) or as a real window at (0, 0) (--window) that prints "ready"
// once it is on the screen, then "command N" for each command; Escape ends
// it. Without a display --window ends with exit code 2.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DemoPage.h"
#include "User/UserBackend.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: discaro-uidemo --png FILE | --window\n");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--png") == 0) {
        setenv("DISCARO_UI_BACKEND", "headless", 1);
        HWND page = demo::CreatePage(0, 0, nullptr);
        if (!page || !Discaro::User::RenderToPng(page, argv[2])) {
            std::fprintf(stderr, "discaro-uidemo: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc != 2 || std::strcmp(argv[1], "--window") != 0) return Usage();
    if (Discaro::User::CurrentBackend() != Discaro::User::BackendKind::Sdl || !Discaro::User::BackendReady()) {
        std::fprintf(stderr, "discaro-uidemo: no display\n");
        return 2;
    }
    HWND page = demo::CreatePage(0, 0, [](int id) {
        std::printf("command %d\n", id);
        std::fflush(stdout);
    });
    if (!page) return 1;
    Discaro::User::FlushScreen();
    std::printf("ready\n");
    std::fflush(stdout);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return 0;
}
