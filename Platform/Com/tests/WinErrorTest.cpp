/*
 * Checks by table how Win32 and errno codes become HRESULTs, including success and codes that are
 * failures already.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "Base/WinError.h"

TEST(WinError, HresultFromWin32)
{
    struct Case {
        std::uint32_t error;
        std::uint32_t hr;
    } cases[] = {
        {0, 0}, // success stays success
        {5, 0x80070005}, // ERROR_ACCESS_DENIED is E_ACCESSDENIED
        {112, 0x80070070}, // ERROR_DISK_FULL
        {0x80004005, 0x80004005}, // already a failure code: unchanged
        {0x12345, 0x80072345}, // only the low 16 bits are the code
    };
    // A plain code keeps its low 16 bits under 0x80070000: 112 is 0x70 and gives 0x80070070, while
    // 0x12345 loses its top digit and gives 0x80072345. The cast to unsigned makes a negative
    // HRESULT comparable with the table.
    for (const Case& c : cases) EXPECT_EQ(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(c.error)), c.hr) << c.error;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), E_ACCESSDENIED);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_OUTOFMEMORY), E_OUTOFMEMORY);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), E_INVALIDARG);
}

TEST(WinError, ErrnoTable)
{
    struct Case {
        int error;
        DWORD win32;
    } cases[] = {
        {0, ERROR_SUCCESS},
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {ENOSPC, ERROR_DISK_FULL},
        {EDQUOT, ERROR_DISK_FULL},
        {EEXIST, ERROR_ALREADY_EXISTS},
        {EINVAL, ERROR_INVALID_PARAMETER},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {EROFS, ERROR_WRITE_PROTECT},
        {EIO, ERROR_IO_DEVICE},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {EHWPOISON, ERROR_GEN_FAILURE}, // no closer match, but never success
    };
    for (const Case& c : cases) EXPECT_EQ(Discaro::Win32ErrorFromErrno(c.error), c.win32) << c.error;
    // Both steps in one: ENOSPC becomes ERROR_DISK_FULL, 112, and that is wrapped as 0x80070070.
    EXPECT_EQ(Discaro::HresultFromErrno(ENOSPC), static_cast<HRESULT>(0x80070070));
}
