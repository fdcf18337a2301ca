#pragma once
// Whether a file is a TV recorder's capsule recording. The recorder-capsule
// package knows the index-file format; it installs its check here, and
// until it does no file counts as a capsule recording.
#include "KeelformExport.h"
#include "Utility/LFile.h"

namespace Varnis {

class KEELFORM_API RecorderCapsule {
public:
    using Check = bool (*)(const LFile& file);

    static bool IsYARROW(const LFile& file);
    // Installs the check and answers the one installed before.
    static Check SetCheck(Check check);
};

} // namespace Varnis
