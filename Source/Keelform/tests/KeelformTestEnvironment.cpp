// Every test of this program runs against settings stores and a temporary
// folder of its own, so that log lines of the model (written through the
// settings object) never reach the real hives or the user's log.
#include "Utility/testing/SettingsTestSupport.h"

namespace {

const SettingsTest::ScopedHives g_root("keelform-tests");

} // namespace
