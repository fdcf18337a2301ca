/*
 * Tests LFile, a handle whose copies share one core. Constructing one from a path makes the file
 * and its folders when missing, and flags on the core decide whether the last handle to go also
 * deletes the file and its emptied folder. That deletion runs at once, or is put off while a
 * DeferredRemovals object is alive. Further tests cover name parts, attributes and the two copy
 * calls: CopyTo refuses an existing target, CopyOver replaces it. Log checks capture the lines
 * written during the test.
 */
#include "Utility/LFile.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "Utility/testing/FileTestSupport.h"

using namespace Varnis;
using namespace FileTest;
using TestSupport::ModeOf;

TEST(LFile, NullFilesHaveNoPathAndDeleteNothing)
{
    LogCapture log;
    LFile none;
    LFile empty{LString()};
    for (LFile* file : {&none, &empty}) {
        EXPECT_TRUE(file->IsNullFile());
        EXPECT_TRUE(file->GetPathName().IsEmpty());
        EXPECT_FALSE(file->IsExist());
        file->SetFileRemovedAfterDestroy(true);
        file->SetParentFolderRemovedAfterFileDeleted(true);
    }
    EXPECT_TRUE(none == empty);
    {
        // Copying and assigning null files goes through the release of a core too, which must find
        // nothing to delete or log.
        LFile copy(none);
        copy = empty;
    }
    EXPECT_TRUE(LFile().IsNullFile()); // the flags did not stick to the shared null core
    EXPECT_TRUE(log.Lines().empty());
}

TEST(LFile, EmptyTextIsACoreOfItsOwn)
{
    // Empty text passed as a character pointer makes a real core with an empty path, whereas the
    // empty LString in the test above gives a null file.
    LFile file(u"");
    EXPECT_FALSE(file.IsNullFile());
    EXPECT_TRUE(file.GetPathName().IsEmpty());
    EXPECT_FALSE(file.IsExist());
    EXPECT_TRUE(file == LFile(u"")); // another core, but the same (empty) path text
}

TEST(LFile, ConstructionCreatesMissingFoldersAndAnEmptyFile)
{
    TempDir dir;
    // Construction alone touches the disk, so tests that need a handle to a missing file have to
    // remove the file again afterwards.
    LFile file(dir.L("new/sub/a.mpg"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "new/sub"));
    EXPECT_EQ(ReadFile(dir / "new/sub/a.mpg"), "");
    EXPECT_TRUE(file.IsExist());

    // Existing entries are left as they are.
    WriteFile(dir / "kept", "data");
    LFile kept(dir.L("kept"));
    EXPECT_EQ(ReadFile(dir / "kept"), "data");
    std::filesystem::create_directory(dir / "folder");
    LFile folder(dir.L("folder"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
    ::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str());
    LFile dangling(dir.L("dangling"));
    EXPECT_FALSE(Exists(dir / "nowhere")); // nothing is created through a link
}

// A file that is only read is never made: a missing one, a folder or an
// unreadable one is refused, naming the path, and nothing is created.
TEST(LFile, ExistingMakesNothing)
{
    TempDir dir;
    WriteFile(dir / "there", "data");
    std::filesystem::create_directory(dir / "folder");
    const LFile there = LFile::Existing(dir.L("there"));
    EXPECT_EQ(there.GetPathName(), dir.L("there"));
    EXPECT_EQ(ReadFile(dir / "there"), "data");
    // Covers a missing file, a missing folder on the way, and a folder in place of a file.
    for (const char* name : {"missing", "sub/missing", "folder"}) {
        SCOPED_TRACE(name);
        try {
            LFile::Existing(dir.L(name));
            ADD_FAILURE() << "accepted";
        } catch (const FileOpenErrorException& e) {
            // This exception's text includes the path, while the other LFile errors tested below
            // carry just a method name.
            EXPECT_NE(std::string(e.what()).find(dir / name), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(Exists(dir / "missing"));
    EXPECT_FALSE(Exists(dir / "sub"));
    EXPECT_THROW(LFile::Existing(LString()), FileOpenErrorException);
}

TEST(LFile, RelativePathsBecomeAbsolute)
{
    TempDir dir;
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // The path is made absolute at construction, against the working directory of that moment.
    // "sub/.." is dropped as text, since no folder named sub exists.
    LFile file(LString(u"sub/../b/./c.mpg"));
    // The working directory belongs to the whole process, so it is put back right after the
    // construction for the tests that follow.
    std::filesystem::current_path(old);
    EXPECT_EQ(N(file.GetPathName()), dir / "b/c.mpg");
    EXPECT_TRUE(Exists(dir / "b/c.mpg"));
}

TEST(LFile, ConstructionFailures)
{
    TempDir dir(TempDir::Public);
    WriteFile(dir / "plain", "x");
    // "plain" is a file, so the folder step fails before the file itself is tried, and the text
    // names that step.
    EXPECT_EQ(ThrownText<FileErrorException>([&] { LFile f(dir.L("plain/sub/a.mpg")); }), "LFile::createDirectories");

    LogCapture log;
    ::chmod(dir.path().c_str(), 0755);
    // Root may write anywhere, so the refusal is checked as an ordinary user.
    EXPECT_TRUE(AsUnprivileged([&] {
        try {
            // Mode 0755 lets other users enter the folder but not create anything in it, so this
            // fails at the file itself and reports LFile::LFile.
            LFile f(dir.L("denied.mpg"));
        } catch (const FileErrorException& e) {
            return std::string(e.what()) == "LFile::LFile";
        }
        // Reached only when the construction did not throw, which makes the test fail.
        return false;
    }));
}

TEST(LFile, FailureLineNamesOperationPathAndCause)
{
    TempDir dir;
    LogCapture log;
    LFile file(dir.L("a.mpg"));
    // The handle does not notice that its file is gone; each later call finds out for itself and
    // throws.
    std::filesystem::remove(dir / "a.mpg");
    EXPECT_EQ(ThrownText<FileErrorException>([&] { file.GetFileSize(); }), "LFile::GetFileSize");
    EXPECT_EQ(ThrownText<FileErrorException>([&] { file.IsReadOnly(); }), "LFile::getFileAttributes");
    // SetReadOnly reads the current attributes before changing them, so it fails in the same step
    // and with the same text as IsReadOnly.
    EXPECT_EQ(ThrownText<FileErrorException>([&] { file.SetReadOnly(true); }), "LFile::getFileAttributes");
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 3u);
    // Each failure logs one line: the operation, the path, the system's error text, and a carriage
    // return and line feed at the end.
    EXPECT_EQ(lines[0],
              "CreateFile in LFile::GetFileSize to '" + (dir / "a.mpg") +
                  "' failed. cause : No such file or directory\r\n");
    EXPECT_EQ(lines[1].substr(0, 21), "GetFileAttributes to ");
}

TEST(LFile, LastReleaseOfAFlaggedCoreDeletesTheFile)
{
    TempDir dir;
    LogCapture log;
    auto first = std::make_unique<LFile>(dir.L("a.mpg"));
    auto second = std::make_unique<LFile>(*first);
    // The flag sits in the shared core, so it counts for both handles, and whichever goes last
    // deletes the file.
    second->SetFileRemovedAfterDestroy(true);
    first.reset();
    EXPECT_TRUE(Exists(dir / "a.mpg"));
    second.reset();
    EXPECT_FALSE(Exists(dir / "a.mpg"));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Delete file succeeded. (" + (dir / "a.mpg") + ")\n"});
}

TEST(LFile, DeferredRemovalsFreeTheNameAtOnceAndDeleteLater)
{
    TempDir dir;
    LogCapture log;
    WriteFile(dir / "kept", "");
    std::filesystem::create_directory(dir / "sub");
    {
        // This must be declared before the files: locals are destroyed in reverse order, so it is
        // still alive when each of them goes.
        LFile::DeferredRemovals discarded;
        LFile picture(dir.L("a.bmp"));
        picture.SetFileRemovedAfterDestroy(true);
        LFile unflagged(dir.L("kept"));
        LFile withFolder(dir.L("sub/b.bmp"));
        withFolder.SetFileRemovedAfterDestroy(true);
        // A folder can be removed only once it is empty, so this file is deleted directly instead
        // of being put aside for later.
        withFolder.SetParentFolderRemovedAfterFileDeleted(true);
    }
    // The name is free for a new file at once; one whose folder goes with
    // it went on the spot.
    EXPECT_FALSE(Exists(dir / "a.bmp"));
    EXPECT_FALSE(Exists(dir / "sub"));
    // Until Wait returns, a file under its hidden name may still stand in the folder, so the
    // entries can be counted only after it.
    LFile::DeferredRemovals::Wait();
    EXPECT_EQ(EntriesIn(dir.path()), 1u); // "kept" alone: the hidden name went too
    // The log shows the original path, not the hidden name.
    EXPECT_EQ(log.Count("Delete file succeeded. (" + (dir / "a.bmp") + ")\n"), 1);
    // Outside a deferral the deletion is done when the value goes.
    {
        LFile picture(dir.L("c.bmp"));
        picture.SetFileRemovedAfterDestroy(true);
    }
    EXPECT_FALSE(Exists(dir / "c.bmp"));
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

// The files handed to the remover are gone once the process has ended, even
// when it ends right after handing them over.
TEST(LFile, DeferredRemovalsAreDoneBeforeTheProcessEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from its start: it takes the parent's
    // folder from the environment.
    std::unique_ptr<TempDir> dir;
    // Only the parent finds the variable unset. In the child dir stays null, so the folder is not
    // the child's to clean up.
    if (std::getenv("DISCARO_TEST_DISCARDS") == nullptr) {
        dir = std::make_unique<TempDir>();
        ::setenv("DISCARO_TEST_DISCARDS", dir->path().c_str(), 1);
    }
    const std::string folder = std::getenv("DISCARO_TEST_DISCARDS");
    // The inner block must close before std::exit, which does not destroy locals; otherwise the
    // DeferredRemovals object would never end. Exit handlers and static destructors still run, so
    // there is a point at which pending removals can be finished.
    EXPECT_EXIT(
        {
            {
                LFile::DeferredRemovals discarded;
                for (int i = 0; i < 50; ++i) {
                    LFile picture(L(folder + "/p" + std::to_string(i) + ".bmp"));
                    WriteFile(N(picture.GetPathName()), std::string(64 * 1024, 'x'));
                    picture.SetFileRemovedAfterDestroy(true);
                }
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    ::unsetenv("DISCARO_TEST_DISCARDS");
    // The child has exited by now, and nothing here calls Wait, so an empty folder shows that the
    // child did its own removals.
    EXPECT_EQ(EntriesIn(folder), 0u);
}

TEST(LFile, DeferredRemovalsSweepWhatEndedProcessesLeft)
{
    TempDir dir;
    // A process that has ended and been waited for: its number names none.
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    // _exit skips the exit handlers inherited from the parent, so the child runs none of the test
    // program's shutdown.
    if (ended == 0) ::_exit(0);
    // Until it is waited for, an ended child keeps its process number and would still look
    // present.
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    // The name has the shape of a file put aside: the prefix, the owner's process number and a
    // further number.
    WriteFile(dir / (".discarded-" + std::to_string(ended) + "-3"), "");
    // Process 1 runs as long as the machine does; another program's files
    // are left alone, and so are names of another shape.
    for (const char* name : {".discarded-1-0", ".discarded-x-0", "kept"}) WriteFile(dir / name, "");
    {
        // No call asks for the sweep directly; deferring one removal in this folder is enough to
        // bring it about by the time Wait returns.
        LFile::DeferredRemovals discarded;
        LFile picture(dir.L("a.bmp"));
        picture.SetFileRemovedAfterDestroy(true);
    }
    LFile::DeferredRemovals::Wait();
    EXPECT_FALSE(Exists(dir / (".discarded-" + std::to_string(ended) + "-3")));
    EXPECT_TRUE(Exists(dir / ".discarded-1-0"));
    EXPECT_TRUE(Exists(dir / ".discarded-x-0"));
    // The three are the two .discarded names that must stay and "kept"; the picture has gone as
    // well.
    EXPECT_EQ(EntriesIn(dir.path()), 3u);
}

TEST(LFile, AssignmentReleasesTheOldCore)
{
    TempDir dir;
    LFile a(dir.L("a"));
    LFile b(dir.L("b"));
    a.SetFileRemovedAfterDestroy(true);
    LFile keep(b);
    // a holds the only reference to its flagged core, so assigning over it deletes that file at
    // once.
    a = b;
    EXPECT_FALSE(Exists(dir / "a"));
    // Self-assignment must not drop the core before taking it again.
    a = a;
    EXPECT_TRUE(a == keep);
}

TEST(LFile, ParentFolderGoesOnlyWhenEmpty)
{
    // In order: the file was alone and goes, so the folder goes too; another file keeps the
    // folder; the file itself stays, and so does the folder.
    const struct {
        bool otherFile;
        bool removeFile;
        bool folderRemains;
    } cases[] = {{false, true, false}, {true, true, true}, {false, false, true}};
    for (const auto& c : cases) {
        TempDir dir;
        std::filesystem::create_directory(dir / "sub");
        if (c.otherFile) WriteFile(dir / "sub/other", "");
        {
            LFile file(dir.L("sub/a.mpg"));
            file.SetParentFolderRemovedAfterFileDeleted(true);
            file.SetFileRemovedAfterDestroy(c.removeFile);
        }
        EXPECT_EQ(Exists(dir / "sub/a.mpg"), !c.removeFile);
        EXPECT_EQ(Exists(dir / "sub"), c.folderRemains) << c.otherFile << c.removeFile;
    }
}

TEST(LFile, FailedDeletionIsLoggedAndTheFolderStepStillRuns)
{
    TempDir dir;
    LogCapture log;
    {
        LFile file(dir.L("sub/a.mpg"));
        file.SetFileRemovedAfterDestroy(true);
        file.SetParentFolderRemovedAfterFileDeleted(true);
        // The file is removed behind the handle's back, so the deletion at the end of the block
        // fails. The folder is empty all the same and can still go.
        std::filesystem::remove(dir / "sub/a.mpg");
    }
    EXPECT_EQ(log.Count("DeleteFile to '" + (dir / "sub/a.mpg") + "' failed. cause : "), 1);
    EXPECT_FALSE(Exists(dir / "sub"));
}

TEST(LFile, CopiesReleasedOnManyThreadsDeleteOnce)
{
    TempDir dir;
    LogCapture log;
    {
        LFile file(dir.L("shared.mpg"));
        file.SetFileRemovedAfterDestroy(true);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            // Each thread starts with a copy of its own. The loop then takes and drops references
            // to the same core 2000 times with no lock in the test, so the counting must hold up
            // under concurrent changes.
            threads.emplace_back([copy = file] {
                for (int i = 0; i < 2000; ++i) {
                    LFile more(copy);
                    LFile other;
                    other = more;
                }
            });
        }
        for (auto& thread : threads) thread.join();
        // file is still in scope, and its reference outlasts the threads' copies.
        EXPECT_TRUE(Exists(dir / "shared.mpg"));
    }
    EXPECT_FALSE(Exists(dir / "shared.mpg"));
    // Exactly one release may find itself to be the last.
    EXPECT_EQ(log.Count("Delete file succeeded."), 1);
}

TEST(LFile, EqualityIsSameCoreOrSamePathText)
{
    TempDir dir;
    LFile a(dir.L("a.mpg"));
    // A second handle for the same path has a core of its own, so this equality comes from the
    // path text.
    EXPECT_TRUE(a == LFile(dir.L("a.mpg")));
    EXPECT_TRUE(a != LFile(dir.L("A.MPG")));
    EXPECT_FALSE(a == LFile());
}

TEST(LFile, NameParts)
{
    TempDir dir;
    // The extension is the text after the last dot of the file name, in lower case, and the title
    // is what stands before that dot. Dots in folder names do not count, so "a.b/c" has no
    // extension, while ".hidden" is all extension with an empty title. The folder keeps its
    // trailing slash, and a backslash is an ordinary character.
    const struct {
        const char* path;
        const char* name;
        const char* folder;
        const char* title;
        const char* extension;
    } cases[] = {
        {"a/b.mpg", "b.mpg", "a/", "b", "mpg"},
        {"a/B.MPG", "B.MPG", "a/", "B", "mpg"},
        {"a.b/c", "c", "a.b/", "c", ""},
        {"x/t.tar.GZ", "t.tar.GZ", "x/", "t.tar", "gz"},
        {"x/.hidden", ".hidden", "x/", "", "hidden"},
        {"x/dot.", "dot.", "x/", "dot", ""},
        {"x/back\\slash.Mpg", "back\\slash.Mpg", "x/", "back\\slash", "mpg"},
    };
    for (const auto& c : cases) {
        LFile file(dir.L(c.path));
        EXPECT_EQ(N(file.GetFileName()), c.name);
        EXPECT_EQ(N(file.GetFolderPath()), dir / c.folder);
        EXPECT_EQ(N(file.GetFileTitle()), c.title);
        EXPECT_EQ(N(file.GetExtensionName()), c.extension);
    }
    LFile bare(u"");
    EXPECT_EQ(N(bare.GetFolderPath()), "");
    EXPECT_EQ(N(LFile(dir.L("clip.ÄVİ")).GetExtensionName()), "ävİ"); // letters beyond Latin-1 keep their case
}

TEST(LFile, ReadOnlyIsWriteBits)
{
    TempDir dir;
    LFile file(dir.L("a"));
    ::chmod((dir / "a").c_str(), 0664);
    EXPECT_FALSE(file.IsReadOnly());
    file.SetReadOnly(true);
    EXPECT_EQ(ModeOf(dir / "a"), 0444u);
    EXPECT_TRUE(file.IsReadOnly());
    file.SetReadOnly(false);
    // Clearing read-only gives write access back to the owner alone: 0664 went to 0444 and returns
    // as 0644.
    EXPECT_EQ(ModeOf(dir / "a"), 0644u);
}

TEST(LFile, SizeAndCreationTime)
{
    TempDir dir;
    WriteFile(dir / "five", "12345");
    const std::int64_t now = std::time(nullptr);
    LFile five(dir.L("five"));
    EXPECT_EQ(five.GetFileSize(), 5);
    // The margin of two seconds allows for small differences between the clock reading and the
    // file's timestamp.
    EXPECT_NEAR(static_cast<double>(five.GetCreationTime()), static_cast<double>(now), 2.0);
    LFile gone(dir.L("gone"));
    std::filesystem::remove(dir / "gone");
    // Unlike GetFileSize, this answers 0 for a missing file instead of throwing.
    EXPECT_EQ(gone.GetCreationTime(), 0);
    EXPECT_EQ(LFile().GetCreationTime(), 0);
}

// Base for the copy tests. The volume member replaces the real free-space figures: available sets
// the free bytes, and readable sets whether they can be learned at all.
class LFileCopy : public ::testing::Test {
protected:
    TempDir dir;
    FakeVolume volume;
};

TEST_F(LFileCopy, CopiesIntoNewFoldersWhenSpaceSuffices)
{
    WriteFile(dir / "src.mpg", "12345");
    volume.available = 5; // equal is enough
    LFile source(dir.L("src.mpg"));
    // The result is a new handle that the caller owns.
    std::unique_ptr<LFile> copy(source.CopyTo(dir.L("out/deeper/dst.mpg")));
    ASSERT_TRUE(copy);
    EXPECT_EQ(N(copy->GetPathName()), dir / "out/deeper/dst.mpg");
    EXPECT_EQ(ReadFile(dir / "out/deeper/dst.mpg"), "12345");
    // Free space is asked of the target's folder, not of the target file.
    EXPECT_EQ(volume.LastPath(), dir / "out/deeper");
    EXPECT_FALSE(*copy == source);
}

TEST_F(LFileCopy, CopyOverReplacesWhatStandsThereButNeverTheSourceOrALinksTarget)
{
    WriteFile(dir / "src.mpg", "12345");
    WriteFile(dir / "elsewhere", "not the copy's");
    WriteFile(dir / "old", "earlier copy");
    std::filesystem::create_symlink(dir / "elsewhere", dir / "link");
    // "hard" is a second name for the source's own data, so emptying it before copying would
    // destroy the source.
    std::filesystem::create_hard_link(dir / "src.mpg", dir / "hard");
    struct Case {
        const char* destination;
        const char* expected;
    };
    for (const Case& c : {Case{"src.mpg", "12345"}, Case{"hard", "12345"}, Case{"old", "12345"},
                          Case{"link", "12345"}, Case{"new/dst", "12345"}}) {
        SCOPED_TRACE(c.destination);
        LFile source(dir.L("src.mpg"));
        std::unique_ptr<LFile> copy(source.CopyOver(dir.L(c.destination)));
        ASSERT_TRUE(copy);
        EXPECT_EQ(ReadFile(dir / c.destination), c.expected);
        EXPECT_EQ(ReadFile(dir / "src.mpg"), "12345");
    }
    // The link itself was replaced by a regular file, which is why its old target keeps its text.
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(ReadFile(dir / "elsewhere"), "not the copy's");
    // Nothing was left beside the copies.
    std::size_t entries = 0;
    // The comparison adds 1 for each name that starts with a dot, so hidden leftovers are counted
    // and the visible files are not.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.path().filename().string()[0] == '.';
    EXPECT_EQ(entries, 0u);
}

TEST_F(LFileCopy, Refusals)
{
    WriteFile(dir / "src.mpg", "12345");
    WriteFile(dir / "existing", "keep me");
    LFile source(dir.L("src.mpg"));

    // Four free bytes are one too few for the five-byte source.
    volume.available = 4;
    // CopyTo returns a raw pointer; the delete frees it should the call succeed unexpectedly.
    EXPECT_EQ(ThrownText<DiskFullException>([&] { delete source.CopyTo(dir.L("full")); }), "LFile::CopyTo");
    volume.available = 100;
    // Free space that cannot be learned also stops the copy, but as a FileErrorException and not
    // as a full disk.
    volume.readable = false;
    EXPECT_EQ(ThrownText<FileErrorException>([&] { delete source.CopyTo(dir.L("unknown")); }), "LFile::CopyTo");
    volume.readable = true;
    EXPECT_EQ(ThrownText<FileWriteErrorException>([&] { delete source.CopyTo(dir.L("existing")); }), "LFile::CopyTo");
    EXPECT_EQ(ReadFile(dir / "existing"), "keep me");
    // "existing" is a file, so no folder can be made under it.
    EXPECT_EQ(ThrownText<FileErrorException>([&] { delete source.CopyTo(dir.L("existing/x/y")); }),
              "LFile::createDirectories");
    // Both refusals left no target file behind.
    for (const char* name : {"full", "unknown"}) EXPECT_FALSE(Exists(dir / name));

    // The source handle does not keep its file in place; the loss shows up when the copy is tried.
    std::filesystem::remove(dir / "src.mpg");
    EXPECT_EQ(ThrownText<FileErrorException>([&] { delete source.CopyTo(dir.L("gone")); }), "LFile::CopyTo");
}
