/*
 * Exercises path conversion, folder creation and size lookup through LFileUtility on a POSIX file
 * system. Conversion is checked on plain text, while the other tests work inside a TempDir of
 * their own, so no test relies on files left by another.
 */
#include "Utility/LFileUtility.h"

#include <gtest/gtest.h>

#include "Utility/testing/FileTestSupport.h"

using namespace Varnis;
using namespace FileTest;

TEST(LFileUtility, FileCallFormIsThePathItself)
{
    // Starts at 99 so that the 0 checked below must have been written by the call.
    int prefix = 99;
    EXPECT_EQ(LFileUtility::ConvertToWinApiFilename(u"/work/a.mpg", &prefix), u"/work/a.mpg");
    EXPECT_EQ(prefix, 0);
    EXPECT_EQ(LFileUtility::ConvertToWinApiFilename(u"/w/a.mpg", nullptr), u"/w/a.mpg");
    EXPECT_EQ(LFileUtility::ConvertToWinApiFilename(LString(u"/w/b")), u"/w/b");
    EXPECT_EQ(LFileUtility::ConvertToShortFilename(u"/work/a long name.mpg"), u"/work/a long name.mpg");
}

TEST(LFileUtility, CreateDirectoriesMakesTheFoldersBeforeTheLastComponent)
{
    // What precedes the last slash is made: "a/b/c.txt" gives a and a/b, while "f/g/" has an empty
    // last component, so g is made as well.
    const struct {
        const char* path;
        std::vector<const char*> made;
        std::vector<const char*> notMade;
    } cases[] = {
        {"a/b/c.txt", {"a", "a/b"}, {"a/b/c.txt"}},
        {"d/e", {"d"}, {"d/e"}},
        {"f/g/", {"f", "f/g"}, {}},
        {"h//i/j", {"h", "h/i"}, {"h/i/j"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        EXPECT_TRUE(LFileUtility::CreateDirectories(dir.L(c.path))) << c.path;
        for (const char* m : c.made) EXPECT_TRUE(std::filesystem::is_directory(dir / m)) << c.path << " " << m;
        for (const char* m : c.notMade) EXPECT_FALSE(Exists(dir / m)) << c.path << " " << m;
    }
    // A path with nothing before its last component makes nothing.
    EXPECT_TRUE(LFileUtility::CreateDirectories(u"/"));
    EXPECT_TRUE(LFileUtility::CreateDirectories(u"/file-at-root"));
}

TEST(LFileUtility, CreateDirectoriesStopsAtAFolderItCannotMake)
{
    TempDir dir;
    WriteFile(dir / "file", "x");
    // "file" is a regular file, so no folder can be made below it.
    EXPECT_FALSE(LFileUtility::CreateDirectories(dir.L("file/sub/x")));
    // Folders made before the failure stay.
    EXPECT_FALSE(LFileUtility::CreateDirectories(dir.L("m/../file/q/r")));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "m"));
}

TEST(LFileUtility, SizeByNameWithoutOpening)
{
    TempDir dir;
    WriteFile(dir / "five", "12345");
    WriteFile(dir / "empty", "");
    ::chmod((dir / "five").c_str(), 0);
    // Mode 0 stops an ordinary user from opening the file, but its size can still be read from the
    // folder entry's metadata.
    EXPECT_EQ(LFileUtility::GetFileSizeByName(dir.L("five")), 5);
    EXPECT_EQ(LFileUtility::GetFileSizeByName(dir.L("empty")), 0);
    EXPECT_EQ(LFileUtility::GetFileSizeByName(dir.L("missing")), -1);
    // A folder gives 0, which keeps it apart from the -1 of a missing path.
    EXPECT_EQ(LFileUtility::GetFileSizeByName(dir.L()), 0);
}
