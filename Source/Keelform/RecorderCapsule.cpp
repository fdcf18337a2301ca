/*
 * Asks the installed check, or the index file helper when none is installed.
 */
#include "RecorderCapsule.h"

#include <atomic>

#include "Orvelle/LIndexFileHeaderHelper.h"

namespace Varnis {

namespace {
std::atomic<RecorderCapsule::Check> g_check{nullptr};
} // namespace

bool RecorderCapsule::IsYARROW(const LFile& file)
{
    // One load serves both the test and the call, so a concurrent SetCheck cannot slip a null in
    // between.
    const Check check = g_check.load();
    return check ? check(file) : LIndexFileHeaderHelper::IsYARROW(file);
}

RecorderCapsule::Check RecorderCapsule::SetCheck(Check check)
{
    return g_check.exchange(check);
}

} // namespace Varnis
