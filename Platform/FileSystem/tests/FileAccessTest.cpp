/*
 * Checks the attribute, lock and creation-time functions against real files. Each test works on a
 * one-byte file in a temporary folder of its own, and all but the lock test also ask about a
 * missing path and expect false.
 */
#include "FileSystem/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

#include "Base/testing/TempDir.h"

using namespace Discaro::FileSystem;
using TestSupport::ModeOf;
using TestSupport::TempDir;

TEST(FileAccess, ReadOnlyIsTheAbsenceOfEveryWriteBit)
{
    TempDir dir;
    const std::string file = dir.path() + "/f";
    std::ofstream(file).put('x');
    const struct {
        mode_t mode;
        bool readOnly;
    } cases[] = {{0644, false}, {0444, true}, {0464, false}, {0446, false}, {0555, true}};
    for (const auto& c : cases) {
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        // Starts as the opposite of the expected answer, so a call that returns true without
        // writing its result fails the comparison.
        bool readOnly = !c.readOnly;
        ASSERT_TRUE(IsReadOnly(file, readOnly));
        EXPECT_EQ(readOnly, c.readOnly) << std::oct << c.mode;
    }
    bool unused;
    EXPECT_FALSE(IsReadOnly(dir.path() + "/missing", unused));
}

TEST(FileAccess, SetReadOnlyClearsAllWriteBitsAndRestoresOwnerWrite)
{
    TempDir dir;
    const std::string file = dir.path() + "/f";
    std::ofstream(file).put('x');
    ASSERT_EQ(::chmod(file.c_str(), 0764), 0);
    ASSERT_TRUE(SetReadOnly(file, true));
    // 0764 loses 0200 and 0020, which leaves 0544. Clearing read-only adds back just the owner's
    // 0200, hence 0744 below and not the 0764 the test began with.
    EXPECT_EQ(ModeOf(file), 0544u);
    ASSERT_TRUE(SetReadOnly(file, false));
    EXPECT_EQ(ModeOf(file), 0744u);
    EXPECT_FALSE(SetReadOnly(dir.path() + "/missing", true));
}

TEST(FileAccess, LocksConflictLikeReadersAndWriters)
{
    TempDir dir;
    const std::string file = dir.path() + "/f";
    std::ofstream(file).put('x');
    // An flock lock belongs to the open file description, so three separate opens act as three
    // holders within one process. Duplicates of one descriptor would share a lock and show no
    // conflict.
    const int a = ::open(file.c_str(), O_RDONLY);
    const int b = ::open(file.c_str(), O_RDONLY);
    const int c = ::open(file.c_str(), O_RDWR);
    ASSERT_GE(a, 0);
    EXPECT_TRUE(TryLock(a, LockKind::Shared));
    EXPECT_TRUE(TryLock(b, LockKind::Shared));
    EXPECT_FALSE(TryLock(c, LockKind::Exclusive));
    ::close(a);
    ::close(b);
    // Closing a and b dropped both shared locks; with either still open this would fail.
    EXPECT_TRUE(TryLock(c, LockKind::Exclusive));
    const int d = ::open(file.c_str(), O_RDONLY);
    EXPECT_FALSE(TryLock(d, LockKind::Shared));
    ::close(c);
    ::close(d);
}

TEST(FileAccess, CreationTimeOfANewFileIsNow)
{
    TempDir dir;
    const std::string file = dir.path() + "/f";
    const std::int64_t before = std::time(nullptr);
    std::ofstream(file).put('x');
    std::int64_t seconds = 0;
    ASSERT_TRUE(GetCreationTime(file, seconds));
    // The file's timestamp and std::time may come from clocks of different granularity, so a
    // second of slack is allowed on each side.
    EXPECT_GE(seconds, before - 1);
    EXPECT_LE(seconds, std::time(nullptr) + 1);
    EXPECT_FALSE(GetCreationTime(dir.path() + "/missing", seconds));
}
