// dcaro-a: the automatic-mode program. Exit codes: 0 after a normal run, 1
// when the start was refused (a box said why where the case asks for one),
// 2 when there is no display to show it on.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "QuickoraApp.h"
#include "VarnisShell/AppHelpers.h"

int main(int argc, char** argv)
{
    if (!Varnis::DisplayAvailable()) {
        std::fprintf(stderr, "dcaro-a: no display\n");
        return 2;
    }
    Varnis::CVarnisQuickoraApp app;
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(Discaro::Text::Utf8ToUtf16(argv[i]));
    app.SetArguments(std::move(arguments));
    if (!app.InitInstance()) {
        app.ExitInstance();
        return app.StartFailureCode();
    }
    return app.Run();
}
