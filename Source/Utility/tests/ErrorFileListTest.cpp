/*
 * Checks a list that records failed files with an error code for each, where an entry is made
 * either from bare path text or from an LFile. Entries come back by index in the order they were
 * added, and asking a path-only entry for its file throws. LFile entries share their core with
 * outside copies, so the list takes part in deciding when a flagged file is deleted. The last test
 * covers deletion through the LCommandResult base.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Utility/LCommandResult.h"
#include "Utility/LErrorFileList.h"
#include "Utility/testing/SettingsTestSupport.h"

using namespace Varnis;

namespace {

// Only an E is caught; another exception type leaves the helper and fails the test by itself. The
// fallback text makes a missing throw show up as a plain string mismatch.
template <class E, class Fn>
std::string Thrown(Fn fn)
{
    try {
        fn();
    } catch (const E& e) {
        return e.what();
    }
    return "no exception";
}

class ErrorFileListTest : public ::testing::Test {
protected:
    LString Path(const std::string& name) { return LString(Utf8ToUtf16(hives.root + "/" + name)); }
    SettingsTest::ScopedHives hives;
};

} // namespace

TEST_F(ErrorFileListTest, EntriesKeepPathsFilesAndCodes)
{
    LErrorFileList list;
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(Thrown<ArrayIndexOutOfBoundsException>([&] { list.GetFile(0); }), "LErrorFileList::GetFile");
    EXPECT_EQ(Thrown<ArrayIndexOutOfBoundsException>([&] { list.GetFilePath(0); }), "LErrorFileList::GetFilePath");
    // The out-of-range text for an error code names GetFile, so the two lookups cannot be told
    // apart by it.
    EXPECT_EQ(Thrown<ArrayIndexOutOfBoundsException>([&] { list.GetErrorCode(0); }), "LErrorFileList::GetFile");

    list.AddErrorFile(LString(u"/nowhere/x.avi"), -3);
    const LFile held(Path("held.mpg"));
    list.AddErrorFile(held, 11);
    list.AddErrorFile(new LFile(Path("owned.mpg")), 0);
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_TRUE(list.GetFilePath(0) == u"/nowhere/x.avi");
    EXPECT_EQ(list.GetErrorCode(0), -3);
    EXPECT_EQ(Thrown<NullPointerException>([&] { list.GetFile(0); }), "ErrorFile::GetFile");
    EXPECT_TRUE(list.GetFilePath(1) == held.GetPathName());
    EXPECT_TRUE(list.GetFile(1) == held);
    EXPECT_EQ(list.GetErrorCode(1), 11);

    // The entry shares the file's core: flagged for deletion, the file stays
    // while the list holds it.
    {
        // Setting the flag through this temporary copy also marks the list's own entry. The end of
        // the copy releases one reference, but not the last.
        LFile flagged(list.GetFile(2));
        flagged.SetFileRemovedAfterDestroy(true);
    }
    EXPECT_TRUE(std::filesystem::exists(hives.root + "/owned.mpg"));
    list.Clear();
    EXPECT_FALSE(std::filesystem::exists(hives.root + "/owned.mpg"));
    EXPECT_EQ(list.GetCount(), 0u);
    list.AddErrorFile(LString(u"/again"), 1);
    EXPECT_TRUE(list.GetFilePath(0) == u"/again");
}

TEST_F(ErrorFileListTest, CopyReplacesTheTargetAndLeavesItselfAlone)
{
    LErrorFileList a;
    a.AddErrorFile(LString(u"/only/a/path"), 5);
    a.AddErrorFile(LFile(Path("f.mpg")), 6);
    LErrorFileList b;
    b.AddErrorFile(LString(u"/old"), 1);
    a.Copy(b);
    ASSERT_EQ(b.GetCount(), 2u);
    EXPECT_TRUE(b.GetFilePath(0) == u"/only/a/path");
    EXPECT_EQ(b.GetErrorCode(0), 5);
    EXPECT_THROW(b.GetFile(0), NullPointerException); // still path-only
    EXPECT_TRUE(b.GetFile(1) == a.GetFile(1));
    EXPECT_EQ(a.GetCount(), 2u);

    // Copying onto itself must not empty the list.
    a.Copy(a);
    ASSERT_EQ(a.GetCount(), 2u);
    EXPECT_EQ(a.GetErrorCode(1), 6);
}

namespace {
struct CutResult : LCommandResult {
    // The counter is borrowed: it must outlive the object, because the destructor writes through
    // it.
    explicit CutResult(int* counter) : deleted(counter) { }
    ~CutResult() override { ++*deleted; }
    int* deleted;
};
} // namespace

TEST(LCommandResult, DeletingThroughTheBaseRunsTheDerivedDestructor)
{
    int deleted = 0;
    std::unique_ptr<LCommandResult> result(new CutResult(&deleted));
    EXPECT_NE(dynamic_cast<CutResult*>(result.get()), nullptr);
    result.reset();
    EXPECT_EQ(deleted, 1);
}
