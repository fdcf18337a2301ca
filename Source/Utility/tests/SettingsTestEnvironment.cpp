// Every test of this program runs against settings stores and a temporary
// folder of its own, so that nothing (a file failure logged through the
// settings object, say) ever reaches the real hives or the user's log.
#include "Utility/testing/SettingsTestSupport.h"

namespace {

const SettingsTest::ScopedHives g_root("utility-tests");

} // namespace
