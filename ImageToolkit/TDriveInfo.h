#pragma once
// Space and kind of the drive (mount point) that holds a path, and whether
// it is a memory card of the maker's cameras: CARDNOTE.IND at its root and
// under 1 GiB in all.
#include <string>

#include "Base/WinTypes.h"

class TDriveInfo {
public:
    enum Kind {
        kUndetermined = 0,
        kFixed = 1,
        kRemovable = 2,
        kCdRom = 3,
        kRemote = 4,
        kNoRootDirectory = 5,
        kMemoryCard = 0x10000000, // added to the kind
    };

    explicit TDriveInfo(const char* path);

    const std::string& GetRoot() const { return m_root; }
    // KiB, held at 0xFFFFFFFF for volumes too large to count in 32 bits.
    DWORD GetFreeKiB() const { return m_freeKiB; }
    DWORD GetTotalKiB() const { return m_totalKiB; }
    int GetKind() const { return m_kind; }
    bool IsMemoryCard() const { return (m_kind & kMemoryCard) != 0; }

    void ReadSpace();
    void ReadType();

private:
    std::string m_root;
    DWORD m_freeKiB = 0;
    DWORD m_totalKiB = 0;
    int m_kind = 0;
};
