#pragma once
// One formatted line of diagnostics for support staff, never for the user:
// "%10lu: %08X: %s" with the millisecond tick count since boot, the calling
// thread's id and the message (cut at 1023 units). Files get UTF-16LE
// without byte-order mark, each LF not preceded by CR written as CR LF;
// callers end their format with "\n". Nothing is reported on failure.
#include "LString.h"
#include "UtilityExport.h"

namespace Varnis {

// Appends to the application log (QDPLOG.txt of the settings object). The
// log file is asked for once, at the first call; without one the process
// logs nothing.
UTILITY_API void LFILE_LOG(const char16_t* format, ...);
// Appends to the file at path (created when missing).
UTILITY_API void LDebug2File(const LString& path, const char16_t* format, ...);
// The debug output: the line goes to standard error, as UTF-8.
UTILITY_API void LDebugOut(const char16_t* format, ...);

} // namespace Varnis
