// Every test of this program runs against settings stores and a temporary
// folder of its own: the command controller's tests drive a real disc model,
// whose log lines (written through the settings object) must never reach
// the real hives or the user's log.
#include "Utility/testing/SettingsTestSupport.h"

namespace {

const SettingsTest::ScopedHives g_root("taskry-tests");

} // namespace
