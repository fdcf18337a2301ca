/*
 * Exercises the walk to an existing ancestor, the system query on real volumes and the replacement
 * of the process-wide query. Paths below a temporary folder that were never created stand for
 * files still to be written. The last test installs a query with fixed answers and must take it
 * out again, because the installed pointer is shared by the whole process.
 */
#include "FileSystem/VolumeQuery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Base/testing/TempDir.h"

using namespace Discaro::FileSystem;
using TestSupport::TempDir;

TEST(NearestExistingAncestor, WalksUpToWhatExists)
{
    TempDir dir;
    std::filesystem::create_directory(dir.path() + "/a");
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {dir.path() + "/a", dir.path() + "/a"},
        {dir.path() + "/a/", dir.path() + "/a"},
        {dir.path() + "/a/missing/deeper/file.mpg", dir.path() + "/a"},
        {"/no-such-root-folder/x", "/"},
        {"", "."},
        {"no-such-relative/x", "."},
    };
    for (const auto& c : cases) EXPECT_EQ(NearestExistingAncestor(c.in), c.out) << c.in;
}

TEST(SystemVolumeQuery, ReadsSpaceOfAnExistingFolderOnly)
{
    TempDir dir;
    SystemVolumeQuery query;
    VolumeSpace space;
    ASSERT_TRUE(query.GetSpace(dir.path(), space));
    EXPECT_GT(space.totalBytes, 0u);
    EXPECT_LE(space.availableBytes, space.totalBytes);
    EXPECT_FALSE(query.GetSpace(dir.path() + "/missing", space));
    EXPECT_FALSE(query.GetSpace("", space));
}

TEST(SystemVolumeQuery, SameVolumeComparesDevicesOfNearestAncestors)
{
    TempDir dir;
    SystemVolumeQuery query;
    // The second path falls back to the temporary folder, so both sides compare the same device
    // number.
    EXPECT_TRUE(query.IsSameVolume(dir.path(), dir.path() + "/not/yet/made"));
    // /proc is always its own file system.
    EXPECT_FALSE(query.IsSameVolume(dir.path(), "/proc/self"));
}

TEST(SystemVolumeQuery, OrdinaryVolumesHoldLargeFiles)
{
    TempDir dir;
    // Holds as long as the system's temporary folder is not on a FAT volume.
    EXPECT_TRUE(SystemVolumeQuery().CanHoldLargeFiles(dir.path() + "/missing/file"));
}

namespace {
// Answers the same for every path, existing or not, so a reply about a missing path shows which
// query gave it.
class FixedQuery : public VolumeQuery {
public:
    bool GetSpace(const std::string&, VolumeSpace& space) const override
    {
        space.availableBytes = 7;
        space.totalBytes = 9;
        return true;
    }
    bool CanHoldLargeFiles(const std::string&) const override { return false; }
    bool IsSameVolume(const std::string&, const std::string&) const override { return true; }
};
} // namespace

TEST(CurrentVolumeQuery, InstalledQueryReplacesTheSystemUntilRemoved)
{
    FixedQuery fixed;
    SetVolumeQuery(&fixed);
    VolumeSpace space;
    EXPECT_TRUE(CurrentVolumeQuery().GetSpace("/nowhere", space));
    EXPECT_EQ(space.availableBytes, 7u);
    // The installed pointer refers to the local object above, so it has to be cleared before the
    // test returns. The system query then fails on the missing path.
    SetVolumeQuery(nullptr);
    EXPECT_FALSE(CurrentVolumeQuery().GetSpace("/nowhere", space));
}
