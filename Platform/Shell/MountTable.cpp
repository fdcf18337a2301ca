/*
 * Turns the text of a mountinfo table into Mount records and answers questions from them: which
 * mount holds a path, whether a path is a mount point and what kind of drive it is. Each query
 * reads and parses the table again through CurrentMounts, so two calls in a row may see different
 * tables. The injected table and the sysfs root are shared state; they are copied out under
 * g_lock, and files are read after it is released.
 */
#include "MountTable.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

namespace Discaro::Shell {

namespace {

// Guards the three variables below.
std::mutex g_lock;
bool g_injected = false;
std::string g_mountInfo;
std::string g_sysfs = "/sys";

// Mount points escape space, tab, newline and backslash as \ooo.
std::string unescape(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The first digit stops at 3 so that the value fits a byte: \377 is 255. A backslash
        // without three such digits after it is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            // For \040 this gives 0 * 64 + 4 * 8 + 0 = 32, a space.
            out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::string readFile(const std::string& path)
{
    // A file that cannot be opened reads as empty, which callers take as "no answer".
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes paths comparable: "/mnt/share/" becomes "/mnt/share", while "/" keeps its one slash.
std::string trimmedPath(std::string path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool isRemoteType(const std::string& type)
{
    static const char* const remote[] = {"nfs",   "nfs4",       "cifs", "smb3",      "smbfs",      "ncpfs",
                                         "afs",   "9p",         "ceph", "glusterfs", "fuse.sshfs", "fuse.gvfsd-fuse",
                                         "davfs", "fuse.rclone"};
    for (const char* r : remote)
        if (type == r) return true;
    return false;
}

bool isRemovable(const std::string& sysfs, const std::string& device)
{
    // A partition's own folder has no "removable"; its disk's folder has.
    for (const char* candidate : {"/removable", "/../removable"}) {
        // The entry 8:17 is a link to the partition's folder. The system follows it before it
        // applies "..", so the second candidate ends up in the disk's folder and not in dev/block.
        std::string value = readFile(sysfs + "/dev/block/" + device + candidate);
        if (!value.empty()) return value[0] == '1';
    }
    return false;
}

} // namespace

std::vector<Mount> ParseMountInfo(const std::string& text)
{
    std::vector<Mount> mounts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> fields{std::istream_iterator<std::string>(words),
                                        std::istream_iterator<std::string>()};
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::size_t dash = 0;
        // Fields 0 to 5 are fixed and the optional ones vary in number, so the separator is
        // searched from 6: it is at 6 without optional fields and at 7 after a lone "shared:1".
        for (std::size_t i = 6; i < fields.size(); ++i)
            if (fields[i] == "-") {
                dash = i;
                break;
            }
        // A dash of 0 means that none was found. The type must be there; a missing source is let
        // through as "".
        if (fields.size() < 7 || dash == 0 || dash + 1 >= fields.size()) continue;
        Mount m;
        m.device = fields[2];
        m.mountPoint = unescape(fields[4]);
        m.type = dash + 1 < fields.size() ? fields[dash + 1] : "";
        m.source = dash + 2 < fields.size() ? unescape(fields[dash + 2]) : "";
        mounts.push_back(m);
    }
    return mounts;
}

std::vector<Mount> CurrentMounts()
{
    std::string text;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_injected) text = g_mountInfo;
    }
    if (text.empty()) text = readFile("/proc/self/mountinfo");
    return ParseMountInfo(text);
}

void SetMountInfoText(const std::string& text)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // Empty text switches the injection off, and CurrentMounts goes back to the system's table.
    g_injected = !text.empty();
    g_mountInfo = text;
}

void SetSysfsRoot(const std::string& root)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_sysfs = root.empty() ? "/sys" : root;
}

std::string MountPointOf(const std::string& path)
{
    if (path.empty() || path[0] != '/') return "";
    const std::string target = trimmedPath(path);
    std::string best;
    for (const Mount& m : CurrentMounts()) {
        const std::string point = trimmedPath(m.mountPoint);
        // The character after the prefix must be a slash, so "/media/card" does not hold
        // "/media/cardboard". The root is a case of its own, as its slash is already the
        // separator.
        const bool holds = point == "/" || target == point ||
            (target.compare(0, point.size(), point) == 0 && target.size() > point.size() &&
             target[point.size()] == '/');
        if (holds && point.size() >= best.size()) best = point;
    }
    return best;
}

bool IsMountPoint(const std::string& path)
{
    const std::string target = trimmedPath(path);
    for (const Mount& m : CurrentMounts())
        if (trimmedPath(m.mountPoint) == target) return true;
    return false;
}

DriveKind KindOfDrive(const std::string& root)
{
    const std::string target = trimmedPath(root);
    const Mount* found = nullptr;
    // Kept in a local because found points into it.
    const std::vector<Mount> mounts = CurrentMounts();
    // The last mount on a point is the one that shows.
    for (const Mount& m : mounts)
        if (trimmedPath(m.mountPoint) == target) found = &m;
    if (!found) return DriveKind::NoRootDirectory;
    const std::string& type = found->type;
    // Type is judged before source: a disc mounted from /dev/sr0 would otherwise be sorted by its
    // removable flag.
    if (type == "iso9660" || type == "udf") return DriveKind::CdRom;
    if (isRemoteType(type)) return DriveKind::Remote;
    if (type == "tmpfs" || type == "ramfs") return DriveKind::RamDisk;
    std::string sysfs;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        sysfs = g_sysfs;
    }
    // A device without a readable flag in sysfs, as a mapped volume may be, counts as Fixed.
    if (found->source.compare(0, 5, "/dev/") == 0)
        return isRemovable(sysfs, found->device) ? DriveKind::Removable : DriveKind::Fixed;
    // Reached when the source is no /dev/ path, as with an overlay.
    static const char* const local[] = {"overlay", "btrfs", "ext4",  "ext3", "ext2",  "xfs",    "zfs",
                                        "f2fs",    "vfat",  "exfat", "ntfs", "ntfs3", "fuseblk"};
    for (const char* l : local)
        if (type == l) return DriveKind::Fixed;
    return DriveKind::Unknown;
}

} // namespace Discaro::Shell
