// dcaro-e: the editing program. Exit codes: 0 after a normal run, 1 when the
// start was refused (a box said why, except when the resource module is
// missing), 2 when there is no display to show it on.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Base/Utf8.h"
#include "MainFrm.h"
#include "VarnisShell/PreviewFilters.h"
#include "VarnisShell/AppHelpers.h"
#include "VarnisApp.h"

int main(int argc, char** argv)
{
    if (!Varnis::DisplayAvailable()) {
        std::fprintf(stderr, "dcaro-e: no display\n");
        return 2;
    }
    // The playback check renders the test movie to the program's renderer.
    Varnis::RegisterPreviewFilters();
    const auto mixer = Varnis::RegisterMixingRendererClass();
    Varnis::CVarnisApp app;
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(Discaro::Text::Utf8ToUtf16(argv[i]));
    app.SetArguments(std::move(arguments));
    if (!app.InitInstance()) {
        app.ExitInstance();
        return app.StartFailureCode();
    }
    return app.Run();
}
