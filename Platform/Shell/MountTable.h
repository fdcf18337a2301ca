#pragma once
// Drives are mount points. The table is /proc/self/mountinfo; whether a
// block device is removable comes from sysfs. Both can be replaced, so that
// tests can lay out drives of every kind.
#include <string>
#include <vector>

namespace Discaro::Shell {

struct Mount {
    std::string device; // "major:minor"
    std::string mountPoint; // escapes decoded
    std::string type; // file system type
    std::string source; // "/dev/sdb1", "server:/export", ...
};

// The kinds of the system's drive types.
enum class DriveKind {
    Unknown = 0,
    Fixed = 1,
    Removable = 2,
    CdRom = 3,
    Remote = 4,
    NoRootDirectory = 5,
    RamDisk = 6,
};

std::vector<Mount> ParseMountInfo(const std::string& text);
// The mounts now: the injected text when set, else /proc/self/mountinfo.
std::vector<Mount> CurrentMounts();
// Empty goes back to the system's table / sysfs.
void SetMountInfoText(const std::string& text);
void SetSysfsRoot(const std::string& root);

// The mount point that holds the path (the longest one that is a prefix of
// it by whole components); "" for a relative path.
std::string MountPointOf(const std::string& path);
bool IsMountPoint(const std::string& path);
// The kind of the drive whose root is the given mount point;
// NoRootDirectory when it is not a mount point.
DriveKind KindOfDrive(const std::string& root);

} // namespace Discaro::Shell
