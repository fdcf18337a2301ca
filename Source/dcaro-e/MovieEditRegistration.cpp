// The program's screens: the movie edit screen joins the step-view table
// when the program's objects are set up.
#include "MovieEditView.h"

namespace {
const struct MovieEditRegistrar {
    MovieEditRegistrar() { Varnis::RegisterMovieEditScreen(); }
} g_movieEditRegistrar;
} // namespace
