/*
 * Answers two questions from the registry. The version is the name of a subkey, looked up afresh
 * on each call, while the area answer is worked out from up to three values and then cached in an
 * atomic.
 */
#include "LVidhaven.h"

#include <atomic>
#include <cstdint>

#include "LRegistry.h"

namespace Varnis {

namespace {

constexpr const char16_t* SOFTWARE_KEY = u"SOFTWARE\\Tervane\\Vidhaven";
constexpr const char16_t* TV_SETUP_KEY = u"SOFTWARE\\Tervane\\Vidhaven\\TVSetup";
constexpr const char16_t* AREA_KEY = u"SOFTWARE\\Tervane\\Ombrel\\SAreaSet";

constexpr std::int32_t UNKNOWN = 0;
constexpr std::int32_t SETTLED = 1;
constexpr std::int32_t NOT_SETTLED = -1;

// Two first callers at once both work out and store the same answer.
std::atomic<std::int32_t> g_settledArea{UNKNOWN};

} // namespace

LString LVidhaven::GetVersion()
{
    LStringArray names;
    LRegistryLoader(LString(SOFTWARE_KEY)).EnumKeyNames(names);
    return names.GetCount() == 0 ? LString() : names.GetString(0);
}

bool LVidhaven::IsSettledArea()
{
    std::int32_t settled = g_settledArea.load(std::memory_order_relaxed);
    if (settled == UNKNOWN) {
        std::uint32_t areaSet = 0;
        LString area;
        std::uint32_t fixedBand = 0;
        // An AreaSet that loads decides alone: 0 gives NOT_SETTLED even if Area or FixedChBand is
        // present. Those two are tried in turn only when AreaSet fails to load, and for them a
        // successful load is enough, whatever the value.
        if (LRegistryLoader(LString(TV_SETUP_KEY)).Load(LString(u"AreaSet"), areaSet)) {
            settled = areaSet != 0 ? SETTLED : NOT_SETTLED;
        } else if (LRegistryLoader(LString(AREA_KEY)).Load(LString(u"Area"), area)) {
            settled = SETTLED;
        } else {
            settled =
                LRegistryLoader(LString(AREA_KEY)).Load(LString(u"FixedChBand"), fixedBand) ? SETTLED : NOT_SETTLED;
        }
        g_settledArea.store(settled, std::memory_order_relaxed);
    }
    return settled == SETTLED;
}

} // namespace Varnis
