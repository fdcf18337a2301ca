#pragma once
// Names of new files and folders that nothing else holds: folder, '/',
// prefix (at least two columns, blank-padded), six hex digits of a
// process-wide counter, then ".extension" for files.
#include <cstdint>

#include "LString.h"
#include "UtilityExport.h"

namespace Varnis {

class UTILITY_API LTemporaryNameCreator {
public:
    LTemporaryNameCreator() = delete;

    // The name is reserved by creating it exclusively: an empty file for
    // CreateTempFileName, an empty folder for CreateTempFolderName, so that
    // no other thread or process can be handed the same name. The caller
    // then uses (or replaces) what was created. When the folder cannot be
    // written, the first name at which nothing exists is returned without
    // being created.
    static bool CreateTempFileName(const LString& folder, const char16_t* prefix, const char16_t* extension,
                                   LString& name);
    static bool CreateTempFolderName(const LString& folder, const char16_t* prefix, LString& name);

    // Sets the counter, so that tests can see the names it produces.
    static void SetCounterForTesting(std::uint32_t value);
};

} // namespace Varnis
