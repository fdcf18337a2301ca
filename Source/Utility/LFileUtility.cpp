#include "LFileUtility.h"

#include <sys/stat.h>

#include <cerrno>

#include "FileInternal.h"

namespace Varnis {

using FileInternal::ToNative;

LString LFileUtility::ConvertToWinApiFilename(const char16_t* path, int* prefixLength)
{
    if (prefixLength != nullptr) *prefixLength = 0;
    return LString(path);
}

LString LFileUtility::ConvertToWinApiFilename(const LString& path)
{
    return path;
}

LString LFileUtility::ConvertToShortFilename(const char16_t* path)
{
    return LString(path);
}

std::int64_t LFileUtility::GetFileSizeByName(const LString& path)
{
    struct stat st;
    if (::stat(ToNative(path).c_str(), &st) != 0) return -1;
    if (S_ISDIR(st.st_mode)) return 0;
    return static_cast<std::int64_t>(st.st_size);
}

bool LFileUtility::CreateDirectories(const LString& path)
{
    const std::string native = ToNative(path);
    // Every '/' after the first character closes a folder to make; the root
    // of an absolute path is never made.
    for (std::string::size_type slash = native.find('/', 1); slash != std::string::npos;
         slash = native.find('/', slash + 1)) {
        if (native[slash - 1] == '/') continue; // "a//b": the folder was made already
        const std::string folder = native.substr(0, slash);
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return true;
}

} // namespace Varnis
