#pragma once
// Whether a file is a TV recorder's capsule recording made in the format
// that needs MPEG regulation, judged by the index file beside it. Tests
// install a check of their own in place of reading index files.
#include "KeelformExport.h"
#include "Utility/LFile.h"

namespace Varnis {

class KEELFORM_API RecorderCapsule {
public:
    using Check = bool (*)(const LFile& file);

    static bool IsYARROW(const LFile& file);
    // Installs the check (null: the index file decides) and answers the one
    // installed before.
    static Check SetCheck(Check check);
};

} // namespace Varnis
