/*
 * Reads the free space, file-system type and device of the volume behind a path, through a query
 * object the process can swap. The type and device checks first climb to the nearest existing
 * ancestor, so they also answer for files not yet created, while GetSpace takes the path exactly
 * as given.
 */
#include "VolumeQuery.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <atomic>

namespace Discaro::FileSystem {

namespace {

// FAT12/16/32 (vfat, msdos) all report this magic; they cannot hold a file of
// 4 GiB or more.
constexpr long kFatMagic = 0x4d44;

std::atomic<const VolumeQuery*> g_installed{nullptr};

} // namespace

VolumeQuery::~VolumeQuery() = default;

std::string NearestExistingAncestor(const std::string& path)
{
    std::string current = path;
    // Each round strips trailing slashes, tests the path, then cuts its last component: "/a/b/" is
    // tried as "/a/b", "/a" and "/". The root keeps its one slash, which ends the loop.
    for (;;) {
        while (current.size() > 1 && current.back() == '/') current.pop_back();
        if (current.empty()) return ".";
        struct stat st;
        if (::stat(current.c_str(), &st) == 0) return current;
        if (current == "/") return current;
        const std::string::size_type slash = current.rfind('/');
        if (slash == std::string::npos) return ".";
        current.erase(slash == 0 ? 1 : slash);
    }
}

bool SystemVolumeQuery::GetSpace(const std::string& path, VolumeSpace& space) const
{
    struct statvfs st;
    if (path.empty() || ::statvfs(path.c_str(), &st) != 0) return false;
    // statvfs counts blocks in units of f_frsize; f_bsize steps in when that is zero.
    const std::uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    space.availableBytes = static_cast<std::uint64_t>(st.f_bavail) * unit;
    space.totalBytes = static_cast<std::uint64_t>(st.f_blocks) * unit;
    return true;
}

bool SystemVolumeQuery::CanHoldLargeFiles(const std::string& path) const
{
    struct statfs st;
    if (::statfs(NearestExistingAncestor(path).c_str(), &st) != 0) return false;
    return static_cast<long>(st.f_type) != kFatMagic;
}

bool SystemVolumeQuery::IsSameVolume(const std::string& first, const std::string& second) const
{
    struct stat a;
    struct stat b;
    if (::stat(NearestExistingAncestor(first).c_str(), &a) != 0) return false;
    if (::stat(NearestExistingAncestor(second).c_str(), &b) != 0) return false;
    return a.st_dev == b.st_dev;
}

const VolumeQuery& CurrentVolumeQuery()
{
    static const SystemVolumeQuery system;
    const VolumeQuery* installed = g_installed.load(std::memory_order_acquire);
    return installed ? *installed : system;
}

void SetVolumeQuery(const VolumeQuery* query)
{
    // Only the pointer is kept, so the object must outlive both its installation and any use of a
    // reference obtained from CurrentVolumeQuery.
    g_installed.store(query, std::memory_order_release);
}

} // namespace Discaro::FileSystem
