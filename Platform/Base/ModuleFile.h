#pragma once
// Where code is loaded from. A module or plug-in folder named by a relative
// path is taken from the program's own folder, never from the current one
// (which may be any folder the user stands in, holding anybody's files), and
// only a regular file that nobody but its owner may change is loaded.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace Discaro {

// The folder of the running program, without a slash at its end; empty when
// it cannot be read.
inline std::string ProgramFolder()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return std::string();
    std::string text(path, static_cast<std::size_t>(n));
    const std::size_t slash = text.rfind('/');
    if (slash == std::string::npos) return std::string();
    text.resize(slash == 0 ? 1 : slash);
    return text;
}

// An absolute path as it is; a relative one under the program's folder
// (empty when that folder is unknown).
inline std::string FromProgramFolder(const std::string& path)
{
    if (!path.empty() && path.front() == '/') return path;
    const std::string folder = ProgramFolder();
    if (folder.empty()) return std::string();
    if (path.empty()) return folder;
    return folder + (folder == "/" ? "" : "/") + path;
}

// Whether a module file may be loaded: a regular file (a link is followed)
// that neither its group nor others may write.
inline bool IsLoadableModule(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace Discaro
