#pragma once
// Making an LFile on a path creates the file when it is missing. For a path
// that names an input (a theme's background, music or clip), that would
// leave an empty file behind and hand it on as if it were the input, so
// such paths are checked first.
#include <filesystem>
#include <system_error>

#include "Utility/LString.h"

namespace Varnis {

inline bool IsExistingInputFile(const LString& path)
{
    if (path.IsEmpty()) return false;
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(Utf16ToUtf8(path.str())), error);
}

} // namespace Varnis
