// Every test of this program runs against settings stores and a temporary
// folder of its own: the catalogue reads and writes the DvdTheme key.
#include "Utility/testing/SettingsTestSupport.h"

namespace {

const SettingsTest::ScopedHives g_root("stylestead-tests");

} // namespace
