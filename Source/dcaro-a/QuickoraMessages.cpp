/*
 * Defines one global UINT for each name in the header's list and fills it with the number Windows
 * gives that name. The two local arrays expand from the same list, so a name and its variable
 * share an index.
 */
#include "QuickoraMessages.h"

#include <iterator>
#include <mutex>

#include "User/User.h"

// Starts at zero as a constant, before the load-time registration below fills it.
#define VARNIS_DEFINE_QUICKORA_MESSAGE(name) UINT name = 0;
VARNIS_QUICKORA_MESSAGES(VARNIS_DEFINE_QUICKORA_MESSAGE)
#undef VARNIS_DEFINE_QUICKORA_MESSAGE

namespace Varnis {

void RegisterQuickoraMessages()
{
    static std::once_flag once;
    std::call_once(once, [] {
#define VARNIS_QUICKORA_NAME(name) u"" #name,
        static const char16_t* const kNames[] = {VARNIS_QUICKORA_MESSAGES(VARNIS_QUICKORA_NAME)};
#undef VARNIS_QUICKORA_NAME
#define VARNIS_QUICKORA_ID(name) &name,
        static UINT* const kIds[] = {VARNIS_QUICKORA_MESSAGES(VARNIS_QUICKORA_ID)};
#undef VARNIS_QUICKORA_ID
        for (std::size_t i = 0; i < std::size(kNames); ++i) *kIds[i] = RegisterWindowMessageW(kNames[i]);
    });
}

namespace {
// Registered when the program loads, before any window exists.
const bool g_registered = (RegisterQuickoraMessages(), true);
} // namespace

} // namespace Varnis
