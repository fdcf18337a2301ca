#include "LProjectAdministrationChecker.h"

#include "Utility/LRegistry.h"

namespace Varnis {

std::uint32_t LProjectAdministrationChecker::GetHwndValue()
{
    try {
        LRegistry registry(LString(u"Tervane\\Discaro\\1.3"));
        std::uint32_t value = 0;
        if (registry.Load(LString(u"QdpPjEraserHwnd"), value)) {
            return value;
        }
    } catch (const std::exception&) {
        // A settings store that cannot be opened means no tool is known to run.
    }
    return 0;
}

} // namespace Varnis
