// The program's screens: the still edit screen joins the step-view table
// when the program's objects are set up.
#include "StillEditView.h"

namespace {
const struct StillEditRegistrar {
    StillEditRegistrar() { Varnis::RegisterStillEditScreen(); }
} g_stillEditRegistrar;
} // namespace
