/*
 * Exercises LFolder against real directory trees: listing, summing, emptying, changing write
 * permission and creating folders. Each tree is built in a TempDir with the standard library and
 * POSIX calls, changed or read through LFolder, and then checked again from outside LFolder. Free
 * and total space are mostly checked through a FakeVolume, since a real disk gives no fixed
 * numbers. Checks that need low limits or fewer rights run in a helper that hands back only a
 * bool.
 */
#include "Utility/LFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>

#include "Utility/testing/FileTestSupport.h"
#include "Utility/LFileList.h"

using namespace Varnis;
using namespace FileTest;

namespace {

// Keeps the order of the list, so a test can check the grouping; where the order is up to the file
// system, the result goes through Sorted first.
std::vector<std::string> NamesOf(const LFileList& list)
{
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) names.push_back(N(list.GetFile(i).GetFileName()));
    return names;
}

std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

LStringArray Extensions(std::initializer_list<const char16_t*> texts)
{
    LStringArray array;
    for (const char16_t* text : texts) array.AddString(text);
    return array;
}

// Uses lstat, so a link reports its own mode and not that of its target. A path that cannot be
// examined gives 0, the same as a file without permissions.
mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
} // namespace

// The name is the text after the last slash, so "/work/" has an empty one. Equality compares the
// path text: a trailing slash or another letter case makes two folders differ.
TEST(LFolder, NamesAndEquality)
{
    const struct {
        const char16_t* path;
        const char16_t* name;
    } cases[] = {{u"/work/capture", u"capture"}, {u"/work/", u""}, {u"relative", u"relative"}};
    for (const auto& c : cases) EXPECT_EQ(LFolder(c.path).GetFolderName(), c.name);
    EXPECT_TRUE(LFolder(u"/a/") == LFolder(LString(u"/a/")));
    EXPECT_TRUE(LFolder(u"/a/") != LFolder(u"/a"));
    EXPECT_TRUE(LFolder(u"/a") != LFolder(u"/A"));
    LFolder copy(u"/x");
    copy = LFolder(u"/y");
    EXPECT_EQ(copy.GetPath(), u"/y");
}

TEST(LFolder, ListsByExtensionGroupedByLetterCase)
{
    TempDir dir;
    for (const char* name : {"a.mpg", "b.MPG", "c.Mpg", "d.mPg", "plain", "e.jpg"}) WriteFile(dir / name, "");
    std::filesystem::create_directory(dir / "sub.mpg");
    LFolder folder(dir.L());
    LFileList list;
    list.AddFile(LFile(dir.L("e.jpg"))); // cleared first

    // One extension is looked up as MPG, Mpg and mpg, in that order. d.mPg fits none of these and
    // sub.mpg is a folder, which leaves three files.
    EXPECT_EQ(folder.GetFileExtensionList(Extensions({u"mpg"}), list), 3);
    EXPECT_EQ(NamesOf(list), (std::vector<std::string>{"b.MPG", "c.Mpg", "a.mpg"}));
    // GetFileList takes the extension as spelled, so "mpg" finds a.mpg alone.
    EXPECT_EQ(folder.GetFileList(Extensions({u"mpg"}), list), 1u);
    EXPECT_EQ(NamesOf(list), std::vector<std::string>{"a.mpg"});
    // Groups follow the order of the extensions given, not that of the folder, so jpg comes before
    // MPG.
    EXPECT_EQ(folder.GetFileList(Extensions({u"jpg", u"MPG"}), list), 2u);
    EXPECT_EQ(NamesOf(list), (std::vector<std::string>{"e.jpg", "b.MPG"}));
    // An empty extension selects the files that have none, whereas an empty array, further down,
    // selects every file.
    EXPECT_EQ(folder.GetFileList(Extensions({u""}), list), 1u);
    EXPECT_EQ(NamesOf(list), std::vector<std::string>{"plain"});
    EXPECT_EQ(folder.GetFileList(list), 6u);
    EXPECT_EQ(Sorted(NamesOf(list)), (std::vector<std::string>{"a.mpg", "b.MPG", "c.Mpg", "d.mPg", "e.jpg", "plain"}));
    EXPECT_EQ(folder.GetFileExtensionList(LStringArray(), list), 6);
    EXPECT_EQ(N(list.GetFile(0).GetFolderPath()), dir.path() + "/");
}

// "264" reads the same in upper, capitalised and lower case, and "3gp" equals its capitalised
// form. Listing once per spelling without dropping repeats would give 3 + 2 = 5 entries instead of
// 2.
TEST(LFolder, ExtensionWithoutLetterCaseIsListedOnce)
{
    TempDir dir;
    WriteFile(dir / "clip.3gp", "");
    WriteFile(dir / "clip.264", "");
    LFileList list;
    EXPECT_EQ(LFolder(dir.L()).GetFileExtensionList(Extensions({u"3GP", u"264"}), list), 2);
}

TEST(LFolder, ListingNeverRecreatesAVanishedEntry)
{
    TempDir dir;
    WriteFile(dir / "a", "");
    LFileList list;
    LFolder(dir.L()).GetFileList(list);
    std::filesystem::remove(dir / "a");
    // Copying a list whose file is gone must not open the entry in a way that creates it again.
    LFileList again(list);
    EXPECT_FALSE(Exists(dir / "a"));
}

TEST(LFolder, MissingFolderListsNothing)
{
    TempDir dir;
    LFolder missing(dir.L("missing"));
    LFileList files;
    files.AddFile(LFile(dir.L("x")));
    LFolderList folders;
    EXPECT_EQ(missing.GetFileList(files), 0u);
    EXPECT_EQ(files.GetCount(), 0u);
    EXPECT_EQ(missing.GetFolderList(folders), 0);
    // False here does not mean that the folder has content: a folder that cannot be found is not
    // reported as empty. The listings return 0 and clear what the list held before.
    EXPECT_FALSE(missing.IsEmpty());
    EXPECT_EQ(missing.GetFolderCapacity(-1), 0u);
    EXPECT_FALSE(missing.IsWritable());
}

TEST(LFolder, SubFoldersAndEmptiness)
{
    TempDir dir;
    // The folder is given with a trailing slash, yet the listed paths must equal the ones that dir
    // builds.
    LFolder folder(L(dir.path() + "/"));
    EXPECT_TRUE(folder.IsEmpty());
    std::filesystem::create_directories(dir / "one");
    std::filesystem::create_directories(dir / "two");
    WriteFile(dir / "file", "");
    ::symlink((dir / "one").c_str(), (dir / "link").c_str());
    ::symlink((dir / "file").c_str(), (dir / "file-link").c_str());
    ::symlink((dir / "gone").c_str(), (dir / "dangling").c_str());
    EXPECT_FALSE(folder.IsEmpty());
    EXPECT_TRUE(LFolder(dir.L("one")).IsEmpty());
    LFolderList list;
    // This entry has to be gone after GetFolderList, or the count would be 4.
    list.AddFolder(new LFolder(u"/stale"));
    // A link that leads to a folder is a sub-folder to the user.
    EXPECT_EQ(folder.GetFolderList(list), 3);
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) names.push_back(N(list.GetFolder(i).GetPath()));
    // file-link leads to a file and dangling leads nowhere, so neither counts as a sub-folder.
    EXPECT_EQ(Sorted(names), (std::vector<std::string>{dir / "link", dir / "one", dir / "two"}));
}

// Depth 0 takes only the folder's own files: 1048576 + 1 bytes round up to 2 megabytes. Depth 1
// adds a/one for 2097153 bytes, or 3, and depth 2 adds the 3 megabytes of a/b/deep, giving 6. A
// depth of -1 sets no limit.
TEST(LFolder, CapacityByDepth)
{
    TempDir dir;
    WriteFile(dir / "own", std::string(1048576, 'x'));
    WriteFile(dir / "tiny", "1");
    std::filesystem::create_directories(dir / "a/b");
    WriteFile(dir / "a/one", std::string(1048576, 'y'));
    WriteFile(dir / "a/b/deep", std::string(3 * 1048576, 'z'));
    const struct {
        int depth;
        std::uint32_t megabytes;
    } cases[] = {{0, 2}, {1, 3}, {2, 6}, {-1, 6}};
    for (const auto& c : cases) EXPECT_EQ(LFolder(dir.L()).GetFolderCapacity(c.depth), c.megabytes) << c.depth;

    TempDir small;
    EXPECT_EQ(LFolder(small.L()).GetFolderCapacity(-1), 0u);
    std::filesystem::create_directories(small / "x/y");
    // Folders add nothing to the sum, whatever space they take on disk; a single byte in a file is
    // enough for 1.
    EXPECT_EQ(LFolder(small.L()).GetFolderCapacity(-1), 0u);
    WriteFile(small / "x/y/one-byte", "1");
    EXPECT_EQ(LFolder(small.L()).GetFolderCapacity(-1), 1u);
}

// Three links lead out of the tree to a 5 megabyte file or its folder. Each walk has to treat them
// as entries of the tree and never go through them.
TEST(LFolder, TreeWalksStayInsideTheFolder)
{
    TempDir outside;
    WriteFile(outside / "precious", std::string(5 * 1048576, 'p'));
    ::chmod((outside / "precious").c_str(), 0644);
    TempDir dir;
    std::filesystem::create_directories(dir / "sub");
    WriteFile(dir / "sub/own", "1");
    ::symlink(outside.path().c_str(), (dir / "sub/folder-link").c_str());
    ::symlink((outside / "precious").c_str(), (dir / "file-link").c_str());

    ::symlink(outside.path().c_str(), (dir / "folder-link.mpg").c_str());

    LFolder folder(dir.L());
    // A link to a folder is no file of the folder; a link to a file is.
    LFileList files;
    EXPECT_EQ(folder.GetFileList(files), 1u);
    EXPECT_EQ(N(files.GetFile(0).GetPathName()), dir / "file-link");
    EXPECT_EQ(folder.GetFileExtensionList(Extensions({u"mpg"}), files), 0);
    // Following any of the links would add at least 5 megabytes; without them, the one byte of
    // sub/own rounds up to 1.
    EXPECT_EQ(folder.GetFolderCapacity(-1), 1u);
    // chmod on a link changes its target, so the walk has to pass over file-link to leave the
    // outside file at 0644.
    folder.SetReadOnly(true);
    EXPECT_EQ(ModeOf(outside / "precious"), 0644u);
    EXPECT_EQ(ModeOf(dir / "sub/own") & 0222, 0u);
    folder.SetReadOnly(false);
    folder.DeleteFiles();
    // The links themselves are removed, as the empty folder shows, while the file they led to
    // keeps its full size.
    EXPECT_EQ(ReadFile(outside / "precious").size(), 5u * 1048576);
    EXPECT_TRUE(LFolder(dir.L()).IsEmpty());
}

TEST(LFolder, DeleteFilesEmptiesTheTreeAndLogsEachFile)
{
    TempDir dir;
    // Has to exist before DeleteFiles runs to catch the lines it logs.
    LogCapture log;
    std::filesystem::create_directories(dir / "a/b/c");
    for (const char* name : {"f1", "a/f2", "a/b/f3", "a/b/c/f4"}) WriteFile(dir / name, "x");
    LFolder folder(dir.L());
    folder.DeleteFiles();
    EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
    EXPECT_TRUE(folder.IsEmpty());
    const auto lines = log.Lines();
    // Four files give four lines: the removed folders a, a/b and a/b/c are not logged.
    ASSERT_EQ(lines.size(), 4u);
    // Deepest first, a folder's own files last.
    EXPECT_EQ(lines.front(), "Delete file succeeded. (" + (dir / "a/b/c/f4") + ")\n");
    EXPECT_EQ(lines.back(), "Delete file succeeded. (" + (dir / "f1") + ")\n");
}

namespace {

// A chain of levels folders named "d" below top, with a file of size bytes
// at the bottom; made level by level, since its path outgrows PATH_MAX.
bool MakeDeepTree(const std::string& top, int levels, std::size_t size)
{
    // Every step is relative to the folder opened last, so the kernel sees only the name "d" and
    // no long path. The parent is closed once the child is open, which keeps at most two
    // descriptors in use.
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; fd >= 0 && i < levels; ++i) {
        // If the folder cannot be made or opened, next is -1; that ends the loop and makes the
        // function return false.
        const int next = ::mkdirat(fd, "d", 0755) == 0 ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(fd);
        fd = next;
    }
    if (fd < 0) return false;
    const int file = ::openat(fd, "bottom", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ::close(fd);
    // ftruncate sets the length without writing data, so even a large size costs hardly any disk
    // space.
    const bool ok = file >= 0 && ::ftruncate(file, static_cast<off_t>(size)) == 0;
    if (file >= 0) ::close(file);
    return ok;
}

// Runs check in a child with few descriptors to spare.
bool WithFewDescriptors(const std::function<bool()>& check)
{
    // The lowered limit applies to the child only; the test process keeps its own.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Both the soft and the hard limit become 64, so a walk that holds one descriptor per
        // level fails long before level 3000. The child leaves through _exit, which skips the exit
        // handlers and buffered output inherited from the parent.
        const struct rlimit limit = {64, 64};
        ::_exit(::setrlimit(RLIMIT_NOFILE, &limit) == 0 && check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal, as after a stack overflow, has not exited normally and counts as
    // a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// Depth costs neither descriptors nor stack: deep trees are summed, made
// read-only and emptied whole, far below where a descriptor per level or a
// call per level would give out.
TEST(LFolder, DeepTreesAreWalkedWhole)
{
    // Every walk at a depth beyond the descriptors; the deletion also at a
    // depth no call stack would hold.
    for (int levels : {3000, 20000}) {
        const bool everyWalk = levels == 3000;
        TempDir dir;
        ASSERT_TRUE(MakeDeepTree(dir.path(), levels, 1)) << levels;
        WriteFile(dir / "top", "1");
        const LFolder folder(dir.L());
        EXPECT_TRUE(WithFewDescriptors([&] {
            LFolder copy(folder);
            if (everyWalk) {
                // top and bottom hold one byte each in different folders. The result is 1 and not
                // 2 because bytes are added up first and rounded once.
                if (copy.GetFolderCapacity(-1) != 1u) return false;
                copy.SetReadOnly(true);
                copy.SetReadOnly(false);
            }
            LogCapture log;
            copy.DeleteFiles();
            // The two logged files are top and bottom; the thousands of folders between them leave
            // no such line.
            return copy.IsEmpty() && log.Count("Delete file succeeded.") == 2;
        })) << levels;
        // The child worked on the same file system, so the parent sees the emptied folder too.
        EXPECT_TRUE(folder.IsEmpty()) << levels;
    }
}

// A sub-folder that cannot be read is reported, not passed over as empty:
// the sum throws, and the deletion logs it and empties everything else.
TEST(LFolder, UnreadableSubFoldersAreReported)
{
    TempDir dir(TempDir::Public);
    std::filesystem::create_directories(dir / "tree/open");
    std::filesystem::create_directories(dir / "tree/locked");
    WriteFile(dir / "tree/open/a", "1");
    WriteFile(dir / "tree/locked/b", std::string(3 * 1048576, 'b'));
    WriteFile(dir / "tree/c", "1");
    // Root is not held back by permission bits, so the check has to run as another user, who needs
    // to own the tree to delete in it. Without root, the tree already belongs to the user running
    // the test.
    if (::geteuid() == 0) {
        for (const char* path : {"tree", "tree/open", "tree/open/a", "tree/locked", "tree/locked/b", "tree/c"}) {
            ASSERT_EQ(0, ::chown((dir / path).c_str(), 65534, 65534));
        }
    }
    ::chmod((dir / "tree/locked").c_str(), 0);
    const LFolder tree(dir.L("tree"));
    EXPECT_TRUE(AsUnprivileged([&] {
        try {
            tree.GetFolderCapacity(-1);
            return false;
        } catch (const FileErrorException& e) {
            // The failure comes out of GetFolderCapacity under the text "LFile::GetFileSize"; any
            // other text fails the check.
            if (std::string(e.what()) != "LFile::GetFileSize") return false;
        }
        LogCapture log;
        LFolder(tree).DeleteFiles();
        // The two deleted files are open/a and c. The locked folder is logged once and does not
        // end the walk.
        return log.Count("FindFirstFile to '" + (dir / "tree/locked") + "' failed.") == 1 &&
            log.Count("Delete file succeeded.") == 2;
    }));
    EXPECT_FALSE(std::filesystem::exists(dir / "tree/open"));
    EXPECT_FALSE(std::filesystem::exists(dir / "tree/c"));
    EXPECT_TRUE(std::filesystem::exists(dir / "tree/locked/b"));
}

// A link given as the folder to empty is removed as a link; what it leads
// to is left alone.
TEST(LFolder, DeletingThroughALinkRemovesOnlyTheLink)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "target/sub");
    WriteFile(dir / "target/keep", "k");
    WriteFile(dir / "target/sub/keep", "k");
    ::symlink((dir / "target").c_str(), (dir / "link").c_str());
    LFolder(dir.L("link")).DeleteFiles();
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(ReadFile(dir / "target/keep"), "k");
    EXPECT_EQ(ReadFile(dir / "target/sub/keep"), "k");
}

TEST(LFolder, ReadOnlyForEveryFileButNotTheFolders)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "sub");
    WriteFile(dir / "a", "");
    WriteFile(dir / "sub/b", "");
    ::chmod((dir / "a").c_str(), 0664);
    LFolder folder(dir.L());
    folder.SetReadOnly(true);
    EXPECT_EQ(ModeOf(dir / "a"), 0444u);
    EXPECT_EQ(ModeOf(dir / "sub/b") & 0222, 0u);
    // SetReadOnly leaves folders alone; 0755 is what create_directories gives under a umask of
    // 022.
    EXPECT_EQ(ModeOf(dir / "sub"), 0755u);
    folder.SetReadOnly(false);
    // Setting read-only cleared all write bits, 0664 to 0444. Undoing it gives back only the
    // owner's, 0444 | 0200 = 0644, so the group's write bit is not restored.
    EXPECT_EQ(ModeOf(dir / "a"), 0644u);
}

TEST(LFolder, WritableNeedsWriteBitsAndAFileThatCanBeMade)
{
    TempDir dir(TempDir::Public);
    std::filesystem::create_directories(dir / "open");
    std::filesystem::create_directories(dir / "locked");
    ::chmod((dir / "locked").c_str(), 0555);
    EXPECT_TRUE(LFolder(dir.L("open")).IsWritable());
    EXPECT_TRUE(LFolder(dir.L("open")).IsEmpty()); // the probe is gone
    // Root could still make a file here, so for root this false has to come from the missing write
    // bits.
    EXPECT_FALSE(LFolder(dir.L("locked")).IsWritable());
    // Write bits alone are not enough for someone who may not write there.
    std::filesystem::create_directories(dir / "owners");
    ::chmod((dir / "owners").c_str(), 0755);
    const LFolder owners(dir.L("owners"));
    // Only root can switch to another user. Anyone else running the test owns this folder and may
    // write there.
    if (::geteuid() == 0) {
        EXPECT_TRUE(AsUnprivileged([&] { return !owners.IsWritable(); }));
    }
}

// As with CreateDirectories, the part after the last slash is not made: "a/b" makes only a, and
// "c/d/" makes both. A failure is thrown here instead of returned.
TEST(LFolder, CreateFolderMakesTheLeadingFolders)
{
    TempDir dir;
    LFolder(dir.L("a/b")).CreateFolder();
    EXPECT_TRUE(Exists(dir / "a"));
    EXPECT_FALSE(Exists(dir / "a/b"));
    LFolder(dir.L("c/d/")).CreateFolder();
    EXPECT_TRUE(std::filesystem::is_directory(dir / "c/d"));
    WriteFile(dir / "plain", "");
    EXPECT_EQ(ThrownText<FileErrorException>([&] { LFolder(dir.L("plain/x/")).CreateFolder(); }),
              "LFile::createDirectories");
}

// Gives each test a fresh FakeVolume that answers the volume queries, so the paths under /media
// need not exist.
class LFolderVolume : public ::testing::Test {
protected:
    FakeVolume volume;
};

TEST_F(LFolderVolume, SpaceInMegabytesRoundedUp)
{
    // One byte above a megabyte already gives 2. In the last row 2^64 - 1 has to give 2^44; adding
    // 1048575 before dividing would wrap around and give 0.
    const struct {
        std::uint64_t bytes;
        std::uint64_t megabytes;
    } cases[] = {{0, 0}, {1, 1}, {1048576, 1}, {1048577, 2}, {~std::uint64_t{0}, std::uint64_t{1} << 44}};
    LFolder folder(u"/media/disc");
    for (const auto& c : cases) {
        volume.available = c.bytes;
        volume.total = c.bytes;
        EXPECT_EQ(folder.GetFreeDiskSpace(), c.megabytes) << c.bytes;
        EXPECT_EQ(folder.GetTotalDiskSpace(), c.megabytes) << c.bytes;
        EXPECT_EQ(folder.GetFreeDiskSpaceByBytes(), c.bytes);
    }
    EXPECT_EQ(volume.LastPath(), "/media/disc");
}

TEST_F(LFolderVolume, UnreadableVolumeThrowsAndFatIsNotLargeFileCapable)
{
    volume.readable = false;
    LFolder folder(u"/media/stick");
    EXPECT_EQ(ThrownText<SystemApiErrorException>([&] { folder.GetFreeDiskSpace(); }), "LFolder::GetFreeDiskSpace");
    EXPECT_EQ(ThrownText<SystemApiErrorException>([&] { folder.GetFreeDiskSpaceByBytes(); }),
              "LFolder::GetFreeDiskSpaceByBytes");
    EXPECT_EQ(ThrownText<SystemApiErrorException>([&] { folder.GetTotalDiskSpace(); }), "LFolder::GetTotalDiskSpace");
    // Unlike the space queries, this one does not throw while the volume is unreadable; its answer
    // follows largeFiles.
    EXPECT_TRUE(folder.IsNTFSFileSystem());
    volume.largeFiles = false;
    EXPECT_FALSE(folder.IsNTFSFileSystem());
}

// Runs without the fixture, so only relations that hold on a real disk can be checked, not exact
// numbers.
TEST(LFolderSystemVolume, RealVolumeAnswers)
{
    TempDir dir;
    LFolder folder(dir.L());
    EXPECT_GT(folder.GetTotalDiskSpace(), 0u);
    EXPECT_LE(folder.GetFreeDiskSpace(), folder.GetTotalDiskSpace());
    EXPECT_EQ(ThrownText<SystemApiErrorException>([&] { LFolder(dir.L("missing")).GetFreeDiskSpace(); }),
              "LFolder::GetFreeDiskSpace");
}

TEST(LFolder, NamesThatAreNotUtf8CanStillBeOpened)
{
    TempDir dir;
    // The bytes ff and fe never occur in valid UTF-8, so the name survives only if its conversion
    // to UTF-16 and back loses nothing.
    const std::string odd = std::string("clip-\xff\xfe.mpg");
    WriteFile(dir / odd, "abc");
    LFileList list;
    ASSERT_EQ(LFolder(dir.L()).GetFileList(list), 1u);
    EXPECT_EQ(N(list.GetFile(0).GetPathName()), dir / odd);
    // Reading three bytes' worth of size shows that the converted name still finds the file on
    // disk.
    EXPECT_EQ(list.GetFile(0).GetFileSize(), 3);
    EXPECT_EQ(N(list.GetFile(0).GetExtensionName()), "mpg");
}
