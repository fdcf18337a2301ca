// Every test of this program runs with settings stores and a temporary
// folder of its own, so that nothing reaches the real hives even when a test
// touches the settings without setting up stores itself.
#include "Utility/testing/SettingsTestSupport.h"

namespace {

const SettingsTest::ScopedHives g_root("varniskit-tests");

} // namespace
