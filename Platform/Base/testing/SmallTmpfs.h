#pragma once
// A file system that runs full after a few KiB: a tmpfs of its own size
// mounted on a fresh folder for one test (needs root, as CI has; tests skip
// when the mount is refused). Unmounted and removed at the end.
#include <sys/mount.h>

#include <string>

#include "TempDir.h"

namespace TestSupport {

class SmallTmpfs {
public:
    explicit SmallTmpfs(unsigned kib)
    {
        const std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
        mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~SmallTmpfs()
    {
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& path() const { return dir_.path(); }
    std::string operator/(const std::string& name) const { return dir_ / name; }

private:
    TempDir dir_;
    bool mounted_ = false;
};

} // namespace TestSupport
