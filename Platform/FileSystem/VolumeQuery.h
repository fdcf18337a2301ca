#pragma once
// What the file classes need to know about the volume that holds a path.
// The process-wide query can be replaced, so that free-space and
// file-system-type cases can be exercised without real volumes.
#include <cstdint>
#include <string>

#include "FileSystemExport.h"

namespace Discaro::FileSystem {

struct VolumeSpace {
    std::uint64_t availableBytes = 0; // free bytes the calling user may use
    std::uint64_t totalBytes = 0; // size of the volume
};

class PLATFORM_FS_API VolumeQuery {
public:
    virtual ~VolumeQuery();
    // False when the volume of the path cannot be read.
    virtual bool GetSpace(const std::string& path, VolumeSpace& space) const = 0;
    // Whether a file of 4 GiB or more fits on the volume of the path (false
    // for FAT and when the volume cannot be read).
    virtual bool CanHoldLargeFiles(const std::string& path) const = 0;
    // Whether two paths lie on one volume, judged by their nearest existing
    // ancestors; false when either cannot be read.
    virtual bool IsSameVolume(const std::string& first, const std::string& second) const = 0;
};

// The query of the running system (statvfs, statfs, stat).
class PLATFORM_FS_API SystemVolumeQuery : public VolumeQuery {
public:
    bool GetSpace(const std::string& path, VolumeSpace& space) const override;
    bool CanHoldLargeFiles(const std::string& path) const override;
    bool IsSameVolume(const std::string& first, const std::string& second) const override;
};

// The query in use: the installed one, else the system's.
PLATFORM_FS_API const VolumeQuery& CurrentVolumeQuery();
// Installs a query (not owned); null goes back to the system's.
PLATFORM_FS_API void SetVolumeQuery(const VolumeQuery* query);

// The nearest ancestor of path (or path itself) that exists; "." for a
// relative path none of whose ancestors exists.
PLATFORM_FS_API std::string NearestExistingAncestor(const std::string& path);

} // namespace Discaro::FileSystem
