#pragma once
// File failures are written to the application log, which lives above this
// library. The log installs itself here; until it does, failures go nowhere.
#include "LString.h"
#include "UtilityExport.h"

namespace Varnis {

using FileLogHook = void (*)(const LString& line);
UTILITY_API void SetFileLogHook(FileLogHook hook); // null = no logging
UTILITY_API void LogFileFailure(const LString& line); // calls the hook if set

} // namespace Varnis
