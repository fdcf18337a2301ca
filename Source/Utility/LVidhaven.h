#pragma once
// What the installation of the TV recording software leaves in the machine's
// settings: its version, and whether its broadcast area has been set up.
// Only read, never written.
#include "LString.h"
#include "UtilityExport.h"

namespace Varnis {

class UTILITY_API LVidhaven {
public:
    // The first version key of the installation; empty when none.
    static LString GetVersion();
    // Decided at the first call and kept for the life of the process.
    static bool IsSettledArea();
};

} // namespace Varnis
