/*
 * Counts nested entries for each thread; only an entry from zero returns 1.
 */
#include "TShellContext.h"

namespace {

thread_local int t_useCount = 0;

} // namespace

int TShellContext::Enter()
{
    return ++t_useCount == 1 ? 1 : 0;
}

void TShellContext::Leave()
{
    if (t_useCount > 0) --t_useCount;
}

int TShellContext::GetUseCount()
{
    return t_useCount;
}
