#pragma once
// The user's temporary folder: $TMPDIR when it is a folder owned by the
// user that neither group nor others may write to, else /tmp/discaro-<uid>/,
// made with mode 0700 and checked to be ours and not a link.
#include "LString.h"
#include "UtilityExport.h"

namespace Varnis {

// The folder's path with a trailing "/"; false when there is no usable one.
UTILITY_API bool GetUserTempFolder(LString& path);

} // namespace Varnis
