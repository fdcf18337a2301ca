#pragma once
// Where code is loaded from. A module or plug-in folder named by a relative
// path is taken from the program's own folder, never from the current one
// (which may be any folder the user stands in, holding anybody's files), and
// only a regular file that nobody but its owner may change is loaded.
#include <limits.h>
#include <stdlib.h>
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

namespace ModuleFileDetail {

// Whether an owner may be trusted with code this process runs: root or the
// process's own user.
inline bool TrustedOwner(uid_t uid)
{
    return uid == 0 || uid == ::geteuid();
}

// Whether nobody but a trusted owner can change what the folders of an
// absolute path lead to. A folder others may write is accepted only with its
// sticky bit set and the entry below it owned by a trusted user: others may
// then neither remove nor rename that entry (/tmp holding our own folder).
inline bool TrustedFolders(const std::string& path)
{
    if (path.empty() || path.front() != '/') return false;
    std::size_t end = path.find('/', 1);
    struct stat folder;
    if (::stat("/", &folder) != 0) return false;
    for (;;) {
        const std::string next = end == std::string::npos ? path : path.substr(0, end);
        struct stat entry;
        if (::stat(next.c_str(), &entry) != 0) return false;
        if (!S_ISDIR(folder.st_mode) || !TrustedOwner(folder.st_uid)) return false;
        if ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
            ((folder.st_mode & S_ISVTX) == 0 || !TrustedOwner(entry.st_uid)))
            return false;
        if (end == std::string::npos) return true;
        folder = entry;
        end = path.find('/', end + 1);
    }
}

} // namespace ModuleFileDetail

// Whether a module file may be loaded: a regular file (a link is followed)
// owned by root or this user that neither its group nor others may write,
// in folders (as named and as the links resolve) nobody else may change.
// Anything less lets another local user replace code a root build runs.
inline bool IsLoadableModule(const std::string& path)
{
    if (path.empty() || path.front() != '/') return false;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return false;
    struct stat st;
    if (::stat(resolved, &st) != 0 || !S_ISREG(st.st_mode) || !ModuleFileDetail::TrustedOwner(st.st_uid) ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    return ModuleFileDetail::TrustedFolders(resolved) && ModuleFileDetail::TrustedFolders(path);
}

} // namespace Discaro
