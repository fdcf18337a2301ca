#pragma once
// Path helpers shared by every file operation of the library. Paths are
// native absolute paths with '/' separators; the long-path and short-name
// forms that other systems need are the path itself here.
#include <cstdint>

#include "LString.h"
#include "UtilityExport.h"

namespace Varnis {

class UTILITY_API LFileUtility {
public:
    LFileUtility() = delete;

    // The path as every file call takes it. prefixLength, when given,
    // receives the number of units put in front of the path (none here).
    static LString ConvertToWinApiFilename(const char16_t* path, int* prefixLength);
    static LString ConvertToWinApiFilename(const LString& path);
    // Short names do not exist on this platform: the path comes back as given.
    static LString ConvertToShortFilename(const char16_t* path);
    // Size in bytes without opening the file; -1 when nothing can be read
    // at the path. A folder reports 0.
    static std::int64_t GetFileSizeByName(const LString& path);
    // Makes every folder that leads to the last component of the path; the
    // last component itself is made only when the path ends in '/'.
    static bool CreateDirectories(const LString& path);
};

} // namespace Varnis
