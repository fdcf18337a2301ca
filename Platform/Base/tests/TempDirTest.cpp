// A test's folder goes whole at its end, whatever bits the test took from
// the folders in it, and leaves alone the files it only links to.
#include "Base/testing/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

TEST(TempDir, ItsEndRemovesLockedFoldersAndLeavesLinkedFilesModesAlone)
{
    TestSupport::TempDir shared;
    const std::string media = TestSupport::WriteFile(shared / "media.m2v", "stream");
    ASSERT_EQ(0, ::chmod(media.c_str(), 0644));
    std::string kept;
    {
        TestSupport::TempDir dir;
        kept = dir.path();
        std::filesystem::create_directories(dir / "locked/inner");
        TestSupport::WriteFile(dir / "locked/inner/own.dat", "x");
        ASSERT_EQ(0, ::link(media.c_str(), (dir / "locked/inner/media.m2v").c_str()));
        ASSERT_EQ(0, ::chmod((dir / "locked/inner").c_str(), 0));
        ASSERT_EQ(0, ::chmod((dir / "locked").c_str(), 0));
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_EQ(0644u, TestSupport::ModeOf(media));
}

} // namespace
