/*
 * Expands one list of messages into id variables, names and addresses, then registers each name
 * during static initialisation and stores the number through the address at the same index.
 */
#include "WidgetKit/RegisteredMessages.h"

#include <iterator>
#include <mutex>

#include "User/User.h"

#define VARNIS_DEFINE_GUI_MESSAGE(name) UINT name = 0;
VARNIS_GUI_MESSAGES(VARNIS_DEFINE_GUI_MESSAGE)
#undef VARNIS_DEFINE_GUI_MESSAGE

namespace Varnis {
namespace {

#define VARNIS_NAME_OF(name) u"" #name,
constexpr const char16_t* kNames[] = {VARNIS_GUI_MESSAGES(VARNIS_NAME_OF)};
#undef VARNIS_NAME_OF

#define VARNIS_ADDRESS_OF(name) &name,
UINT* const kIds[] = {VARNIS_GUI_MESSAGES(VARNIS_ADDRESS_OF)};
#undef VARNIS_ADDRESS_OF

// Both tables come from the same list, so their order matches; a change in the list's length needs
// this count changed too.
static_assert(std::size(kNames) == 126 && std::size(kIds) == 126);

// Before main: no window can exist before this has run.
const bool kRegisteredAtStart = (RegisterGuiMessages(), true);

} // namespace

// The static initialiser above makes the first call; the once flag turns later calls into no-ops.
void RegisterGuiMessages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // A failed registration leaves 0, which matches no message.
        for (std::size_t i = 0; i < std::size(kNames); ++i) *kIds[i] = RegisterWindowMessageW(kNames[i]);
    });
}

const char16_t* const* GuiMessageNames() { return kNames; }
int GuiMessageCount() { return static_cast<int>(std::size(kNames)); }
UINT* const* GuiMessageIds() { return kIds; }

} // namespace Varnis
