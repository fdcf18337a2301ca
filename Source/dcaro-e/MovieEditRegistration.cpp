// The program's screens: the movie edit screen joins the step-view table
// when the program's objects are set up.
#include "MovieEditView.h"
#include "UserSeam/UserWindowSystem.h"

namespace {
const struct MovieEditRegistrar {
    MovieEditRegistrar()
    {
        // The preview player draws into windows of the windowing layer.
        Varnis::InstallUserWindowSystem();
        Varnis::RegisterMovieEditScreen();
    }
} g_movieEditRegistrar;
} // namespace
