#pragma once
// File attributes and sharing as the file classes see them: read-only means
// that no write bit is set, sharing is an advisory lock, and the creation
// time is the birth time where the file system keeps one.
#include <cstdint>
#include <string>

#include "FileSystemExport.h"

namespace Discaro::FileSystem {

// False with errno set when the path cannot be read.
PLATFORM_FS_API bool IsReadOnly(const std::string& path, bool& readOnly);
// Clearing every write bit makes a file read-only; undoing it gives the
// owner write access back. Other mode bits stay. False with errno set.
PLATFORM_FS_API bool SetReadOnly(const std::string& path, bool readOnly);

// The mode bits after setting or clearing read-only.
PLATFORM_FS_API unsigned ReadOnlyMode(unsigned mode, bool readOnly);
PLATFORM_FS_API bool IsReadOnlyMode(unsigned mode);

enum class LockKind { Shared, Exclusive };
// Takes an advisory lock without waiting; false when another holder conflicts.
PLATFORM_FS_API bool TryLock(int fd, LockKind kind);

// Birth time in seconds since 1970 UTC, else the modification time; false
// when the path cannot be read.
PLATFORM_FS_API bool GetCreationTime(const std::string& path, std::int64_t& seconds);

} // namespace Discaro::FileSystem
