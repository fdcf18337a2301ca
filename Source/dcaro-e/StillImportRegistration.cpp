// The program's screens: the still import screen joins the step-view table
// when the program's objects are set up.
#include "StillImportView.h"

namespace {
const struct StillImportRegistrar {
    StillImportRegistrar() { Varnis::RegisterStillImportScreen(); }
} g_stillImportRegistrar;
} // namespace
