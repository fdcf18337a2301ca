/*
 * Checks how temporary names are built from a prefix, six hex digits of a counter and an
 * extension, and how each name is claimed on disk as it is handed out. The counter is shared by
 * the whole process, so tests that expect certain digits set it first. They then compare the
 * returned path with what exists in a folder of their own. Threads and a forked process show that
 * uniqueness rests on the claim on disk, not on the counter alone.
 */
#include "Utility/LTemporaryNameCreator.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "Utility/testing/FileTestSupport.h"

using namespace Varnis;
using namespace FileTest;

TEST(LTemporaryNameCreator, NamesFollowTheCounterAndSkipTakenOnes)
{
    TempDir dir;
    WriteFile(dir / "Still_234567.mpg", "taken");
    // Only the low 24 bits show, so this gives 234567. That name is taken, and the next one,
    // 234568, is returned.
    LTemporaryNameCreator::SetCounterForTesting(0x01234567);
    LString name;
    ASSERT_TRUE(LTemporaryNameCreator::CreateTempFileName(dir.L(), u"Still_", u"mpg", name));
    EXPECT_EQ(N(name), dir / "Still_234568.mpg");
    // The name is reserved: an empty file holds it.
    EXPECT_EQ(ReadFile(dir / "Still_234568.mpg"), "");
    EXPECT_EQ(ReadFile(dir / "Still_234567.mpg"), "taken");
    ASSERT_TRUE(LTemporaryNameCreator::CreateTempFileName(dir.L(), u"Still_", u"mpg", name));
    EXPECT_EQ(N(name), dir / "Still_234569.mpg");
}

TEST(LTemporaryNameCreator, PatternCases)
{
    // A prefix shorter than two characters is filled with spaces on the left, so "A" becomes " A";
    // longer ones are kept whole. An empty extension also drops the dot.
    const struct {
        std::uint32_t counter;
        const char16_t* prefix;
        const char16_t* extension;
        const char* expected;
    } cases[] = {
        {0x00ABCDEF, u"A", u"tmp", " Aabcdef.tmp"},
        {0x00000010, u"", u"", "  000010"},
        {0x00FFFFFF, u"JR", u"", "JRffffff"},
        {0x01000000, u"JR", u"", "JR000000"},
        {0x7, u"LXmlFileWriter", u"xml", "LXmlFileWriter000007.xml"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        LTemporaryNameCreator::SetCounterForTesting(c.counter);
        LString name;
        ASSERT_TRUE(LTemporaryNameCreator::CreateTempFileName(dir.L(), c.prefix, c.extension, name));
        EXPECT_EQ(N(name), dir / c.expected);
    }
}

TEST(LTemporaryNameCreator, CounterKeepsCountingPastTheSixDigits)
{
    TempDir dir;
    LTemporaryNameCreator::SetCounterForTesting(0x00FFFFFF);
    LString first, second;
    ASSERT_TRUE(LTemporaryNameCreator::CreateTempFolderName(dir.L(), u"Still_", first));
    ASSERT_TRUE(LTemporaryNameCreator::CreateTempFolderName(dir.L(), u"Still_", second));
    EXPECT_EQ(N(first), dir / "Still_ffffff");
    // The counter went from 0xFFFFFF to 0x1000000, whose low six digits are zeros.
    EXPECT_EQ(N(second), dir / "Still_000000");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Still_ffffff"));
}

TEST(LTemporaryNameCreator, ConcurrentCallersNeverShareAName)
{
    TempDir dir;
    // Everyone starts on the same number, so the names collide unless each
    // one is claimed exclusively.
    LTemporaryNameCreator::SetCounterForTesting(0x100);
    constexpr int kThreads = 8;
    constexpr int kNames = 50;
    // Sized before the threads start, and each thread appends only to its own entry, so no lock is
    // needed.
    std::vector<std::vector<std::string>> names(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kNames; ++i) {
                LString name;
                if (LTemporaryNameCreator::CreateTempFileName(dir.L(), u"T", u"", name)) names[t].push_back(N(name));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // The set drops duplicates, so a shared name or a failed call leaves fewer than 8 * 50 = 400.
    std::set<std::string> unique;
    for (const auto& list : names) unique.insert(list.begin(), list.end());
    EXPECT_EQ(unique.size(), static_cast<size_t>(kThreads * kNames));
}

TEST(LTemporaryNameCreator, ProcessesNeverShareAName)
{
    TempDir dir;
    // Two processes with the same counter: the child claims first.
    LTemporaryNameCreator::SetCounterForTesting(0x42);
    // The child gets its own copy of the counter, so what it counts is not seen here and both
    // processes try 000042 first.
    const pid_t pid = ::fork();
    // Leaving through _exit keeps the child from running the remaining tests or any destructors;
    // the exit status carries its result.
    if (pid == 0) {
        LString name;
        ::_exit(LTemporaryNameCreator::CreateTempFileName(dir.L(), u"P", u"x", name) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    LString name;
    ASSERT_TRUE(LTemporaryNameCreator::CreateTempFileName(dir.L(), u"P", u"x", name));
    // The child holds 000042, so the parent has to move on to 000043.
    EXPECT_EQ(N(name), dir / " P000043.x");
}

TEST(LTemporaryNameCreator, MissingFolderGetsANameButNothingIsCreated)
{
    TempDir dir;
    LTemporaryNameCreator::SetCounterForTesting(0x10);
    LString name;
    // Success means only that a name was made. Without the folder nothing reserves it, so true is
    // no proof of a file on disk.
    ASSERT_TRUE(LTemporaryNameCreator::CreateTempFileName(dir.L("missing"), u"JR", u"mpg", name));
    EXPECT_EQ(N(name), dir / "missing/JR000010.mpg");
    EXPECT_FALSE(Exists(dir / "missing"));
}

// A folder setting that was never filled in must not put names, or the
// folders they reserve, at the top of the file system.
TEST(LTemporaryNameCreator, AnEmptyFolderGetsNoName)
{
    // Filled beforehand to show that a refused call leaves the output alone.
    LString name(u"unchanged");
    EXPECT_FALSE(LTemporaryNameCreator::CreateTempFolderName(LString(), u"Img", name));
    EXPECT_FALSE(LTemporaryNameCreator::CreateTempFileName(LString(), u"Img", u"tmp", name));
    EXPECT_EQ(N(name), "unchanged");
}
