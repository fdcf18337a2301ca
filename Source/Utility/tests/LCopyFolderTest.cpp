/*
 * Tests copying a list of files into a freshly made subfolder of a given work folder. The copy is
 * all or nothing: the constructor either finishes with the files in place and listed in the order
 * given, or throws and removes what it had made. The work folder itself may be missing, but its
 * parent must exist.
 */
#include "Utility/LCopyFolder.h"

#include <gtest/gtest.h>

#include "Utility/testing/FileTestSupport.h"

using namespace Varnis;
using namespace FileTest;

TEST(LCopyFolder, CopiesEveryFileIntoANewStillFolder)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "in");
    WriteFile(dir / "in/one.jpg", "1");
    WriteFile(dir / "in/two.jpg", "22");
    // Added in reverse name order, so the later checks show that the copied list follows the given
    // order and not the names.
    LFileList files;
    files.AddFile(LFile(dir.L("in/two.jpg")));
    files.AddFile(LFile(dir.L("in/one.jpg")));

    LCopyFolder copy(files, dir.L("work"));
    const std::string folder = N(copy.GetPath());
    const std::string prefix = dir / "work/Still_";
    // The new folder's name is "Still_" followed by six lowercase hexadecimal digits.
    ASSERT_EQ(folder.size(), prefix.size() + 6) << folder;
    EXPECT_EQ(folder.substr(0, prefix.size()), prefix);
    EXPECT_EQ(folder.find_first_not_of("0123456789abcdef", prefix.size()), std::string::npos) << folder;
    EXPECT_EQ(ReadFile(folder + "/one.jpg"), "1");
    EXPECT_EQ(ReadFile(folder + "/two.jpg"), "22");
    ASSERT_EQ(copy.GetCopiedFiles().GetCount(), 2u);
    EXPECT_EQ(N(copy.GetCopiedFiles().GetFile(0).GetPathName()), folder + "/two.jpg");
    EXPECT_EQ(N(copy.GetCopiedFiles().GetFile(1).GetPathName()), folder + "/one.jpg");

    LCopyFolder other(copy);
    EXPECT_EQ(other.GetPath(), copy.GetPath());
    EXPECT_EQ(other.GetCopiedFiles().GetCount(), 2u);

    // A second copy gets a folder of its own.
    LCopyFolder second(files, dir.L("work"));
    EXPECT_NE(second.GetPath(), copy.GetPath());
    other = second;
    EXPECT_EQ(other.GetPath(), second.GetPath());
}

TEST(LCopyFolder, FailedCopyLeavesNothingBehind)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    WriteFile(dir / "a/x.jpg", "x");
    // Both files are called x.jpg, so in the one flat target folder the second would land on the
    // first.
    WriteFile(dir / "b/x.jpg", "clash");
    LFileList clash;
    clash.AddFile(LFile(dir.L("a/x.jpg")));
    clash.AddFile(LFile(dir.L("b/x.jpg")));
    LFileList unreadable;
    unreadable.AddFile(LFile(dir.L("a/x.jpg")));
    unreadable.AddFile(LFile(dir.L("b/gone.jpg")));
    // Constructing the LFile above created the file, so it has to be removed again to be missing.
    std::filesystem::remove(dir / "b/gone.jpg");
    // A pipe with no writer is not a file to copy: the copy fails at once
    // instead of waiting for a writer.
    ASSERT_EQ(::mkfifo((dir / "b/pipe.jpg").c_str(), 0600), 0);
    LFileList pipe;
    pipe.AddFile(LFile(dir.L("a/x.jpg")));
    pipe.AddFile(LFile(dir.L("b/pipe.jpg")));

    // The first file of each list can be copied, so the failure comes with the second. The empty
    // work folder proves that the partial copy was taken back.
    for (const LFileList* files : {&clash, &unreadable, &pipe}) {
        EXPECT_EQ(ThrownText<SystemApiErrorException>([&] { LCopyFolder copy(*files, dir.L("work")); }),
                  "LCopyFolder::LCopyFolder");
        EXPECT_EQ(EntriesIn(dir / "work"), 0u);
    }
    EXPECT_EQ(ReadFile(dir / "b/x.jpg"), "clash");
}

TEST(LCopyFolder, Refusals)
{
    TempDir dir;
    WriteFile(dir / "plain", "");
    LFileList none;
    // An empty list is refused before the work folder is made.
    EXPECT_EQ(ThrownText<NoSuchElementException>([&] { LCopyFolder copy(none, dir.L("work")); }),
              "LCopyFolder::LCopyFolder");
    EXPECT_FALSE(Exists(dir / "work"));
    LFileList one;
    one.AddFile(LFile(dir.L("plain")));
    // Only one level of parent is made.
    EXPECT_EQ(ThrownText<SystemApiErrorException>([&] { LCopyFolder copy(one, dir.L("x/y")); }),
              "LCopyFolder::LCopyFolder");
    // A regular file stands where the work folder should be, so no subfolder can be made in it.
    EXPECT_EQ(ThrownText<SystemApiErrorException>([&] { LCopyFolder copy(one, dir.L("plain")); }),
              "LCopyFolder::LCopyFolder");
}
