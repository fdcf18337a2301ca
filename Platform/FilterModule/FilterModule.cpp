/*
 * Registers or unregisters a module's factory table, using the file path found from an address
 * inside the module and the per-user or machine hive according to the current registration target.
 */
#include "FilterModule.h"

#include "Base/Utf8.h"
#include "Com/Registration.h"

namespace Discaro::FilterModule {

HRESULT Register(const CFactoryTemplate* templates, int count, const void* address, bool reg)
{
    const std::string path = Com::ModulePath(address);
    if (path.empty()) return E_FAIL;
    const auto hive = Com::GetRegistrationTarget() == Com::RegistrationTarget::User ? Registry::Hive::CurrentUser
                                                                                    : Registry::Hive::LocalMachine;
    return FactoryRegister(templates, count, Text::Utf8ToUtf16(path), reg, hive);
}

} // namespace Discaro::FilterModule
