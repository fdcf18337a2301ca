#pragma once
// What the camcorder plug-ins share beside the lock and the workers:
// creating a filter from a module file that lies beside the plug-in's own
// module, and the access grant on a device-property key.
#include <string_view>

#include "Base/WinTypes.h"
#include "Com/Guid.h"

namespace Capvault {

// Loads `fileName` from the folder of the module holding addressInModule
// (dladdr), asks its DllGetClassObject for clsid's class factory and makes
// the object, without an outer object, for iid. The module stays loaded
// after a success; after a failure it is unloaded and the failing step's
// result (E_FAIL when it gave none) is returned.
HRESULT CreateFilterFromModule(const void* addressInModule, std::string_view fileName, REFCLSID clsid, REFIID iid,
                               void** out);

// The access grant of a device-property key. Device properties live in the
// user's own hive, which its user may always write, so nothing has to be
// opened up: 0, or -1 without a path.
int GrantKeyAccess(const char16_t* subkeyPath);

} // namespace Capvault
