#include "TempFolder.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Varnis {

bool GetUserTempFolder(LString& path)
{
    const uid_t uid = geteuid();
    std::string folder;
    const char* tmpdir = std::getenv("TMPDIR");
    struct stat st;
    // Only a folder nobody else can write to: in a shared one, another user
    // could plant names (the log's among them) before this program uses them.
    if (tmpdir && tmpdir[0] == '/' && stat(tmpdir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
        (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
        folder = tmpdir;
    } else {
        folder = "/tmp/discaro-" + std::to_string(uid);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
        // Someone else may have made the name first: it must be our own
        // folder, not a link, and closed to others.
        if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) return false;
        if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) return false;
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    folder.push_back('/');
    path = LString(Utf8ToUtf16(folder));
    return true;
}

} // namespace Varnis
