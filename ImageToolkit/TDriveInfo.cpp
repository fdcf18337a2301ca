/*
 * Finds the mount point of a path, then reads its space and its kind, in that order because the
 * memory-card test uses the total read before.
 */
#include "TDriveInfo.h"

#include <sys/stat.h>

#include "FileSystem/VolumeQuery.h"
#include "Shell/MountTable.h"

using namespace Discaro::Shell;

namespace {

DWORD kibOf(std::uint64_t bytes)
{
    const std::uint64_t kib = bytes / 1024;
    return kib > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(kib);
}

} // namespace

TDriveInfo::TDriveInfo(const char* path)
{
    if (path) m_root = MountPointOf(path);
    ReadSpace();
    ReadType();
}

void TDriveInfo::ReadSpace()
{
    // Cleared first, so an empty root or a failed query leaves both at 0.
    m_freeKiB = m_totalKiB = 0;
    Discaro::FileSystem::VolumeSpace space;
    if (!m_root.empty() && Discaro::FileSystem::CurrentVolumeQuery().GetSpace(m_root, space)) {
        m_freeKiB = kibOf(space.availableBytes);
        m_totalKiB = kibOf(space.totalBytes);
    }
}

void TDriveInfo::ReadType()
{
    switch (KindOfDrive(m_root)) {
    // These two kinds return at once and never take the memory-card flag.
    case DriveKind::NoRootDirectory: m_kind = kNoRootDirectory; return;
    case DriveKind::Unknown: m_kind = kUndetermined; return;
    case DriveKind::Fixed: m_kind = kFixed; break;
    case DriveKind::Removable: m_kind = kRemovable; break;
    case DriveKind::CdRom: m_kind = kCdRom; break;
    case DriveKind::Remote: m_kind = kRemote; break;
    case DriveKind::RamDisk: m_kind = kUndetermined; break;
    }
    struct stat st;
    // The root "/" is dropped, or the path would begin with two slashes.
    const std::string indicator = (m_root == "/" ? std::string() : m_root) + "/CARDNOTE.IND";
    if (::stat(indicator.c_str(), &st) == 0 && m_totalKiB < 1048576) m_kind |= kMemoryCard;
}
