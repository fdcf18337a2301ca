/*
 * Checks how LWorkFolder takes its path from a settings value in the user or machine hive, writes
 * it back and refuses a path that names an existing file. Tests seed values through the fixture,
 * build the object from a key and a value name, then compare its path and the raw bytes in the
 * user hive. The key passed to the class lacks the Software prefix under which the fixture reaches
 * the same values.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Utility/LWorkFolder.h"
#include "Utility/testing/SettingsTestSupport.h"

using namespace Varnis;
using namespace SettingsTest;

namespace {

const char16_t* const KEY = u"Tervane\\Discaro\\1.3";
const char16_t* const FULL = u"Software\\Tervane\\Discaro\\1.3";

class WorkFolderTest : public ::testing::Test {
protected:
    bool Store(const char16_t* name, const std::u16string& path, bool user = true)
    {
        return PutText(user ? hives.User() : hives.Machine(), FULL, name, path);
    }
    // Looks in the user hive only, so a value that exists just in the machine hive also comes back
    // as nullopt.
    std::optional<std::vector<std::uint8_t>> Stored(const char16_t* name)
    {
        auto v = hives.User().GetValue(FULL, name);
        if (!v) return std::nullopt;
        return v->data;
    }
    LString Path(const std::string& name) { return LString(Utf8ToUtf16(hives.root + "/" + name)); }

    ScopedHives hives;
};

} // namespace

TEST_F(WorkFolderTest, AMissingValueIsWrittenEmptyForTheUser)
{
    LWorkFolder folder{LString(KEY), LString(u"WorkFolder")};
    EXPECT_TRUE(folder.GetFolder().GetPath().IsEmpty());
    // An optional equals a plain vector only when it holds one, so this fails if the constructor
    // wrote no value at all.
    EXPECT_EQ(Stored(u"WorkFolder"), Utf16Bytes(u""));
}

TEST_F(WorkFolderTest, AStoredPathMayNotExistYetButMustNotBeAFile)
{
    ASSERT_TRUE(Store(u"WorkFolder", Path("later/work").str(), false));
    LWorkFolder later{LString(KEY), LString(u"WorkFolder")};
    EXPECT_TRUE(later.GetFolder().GetPath() == Path("later/work"));
    EXPECT_FALSE(std::filesystem::exists(hives.root + "/later"));
    EXPECT_FALSE(Stored(u"WorkFolder")); // read from the machine, nothing written

    std::ofstream(hives.root + "/file").put('x');
    ASSERT_TRUE(Store(u"CaptureFolder", Path("file").str()));
    try {
        LWorkFolder file{LString(KEY), LString(u"CaptureFolder")};
        FAIL() << "no exception";
    } catch (const FileErrorException& e) {
        EXPECT_STREQ(e.what(), "LWorkFolder::LWorkFolder");
    }
}

TEST_F(WorkFolderTest, SetFolderWritesOnlyAChangedPathText)
{
    ASSERT_TRUE(Store(u"WorkFolder", Path("Work").str()));
    LWorkFolder folder{LString(KEY), LString(u"WorkFolder")};
    // The same text: no write (the value changed behind its back stays).
    ASSERT_TRUE(Store(u"WorkFolder", u"/elsewhere"));
    folder.SetFolder(LFolder(Path("Work")));
    EXPECT_EQ(Stored(u"WorkFolder"), Utf16Bytes(u"/elsewhere"));
    // Other letter case is another text.
    folder.SetFolder(LFolder(Path("WORK")));
    EXPECT_EQ(Stored(u"WorkFolder"), Utf16Bytes(Path("WORK").str()));
    EXPECT_TRUE(folder.GetFolder().GetPath() == Path("WORK"));

    std::ofstream(hives.root + "/taken").put('x');
    try {
        folder.SetFolder(LFolder(Path("taken")));
        FAIL() << "no exception";
    } catch (const FileErrorException& e) {
        EXPECT_STREQ(e.what(), "LWorkFolder::SetFolder");
    }
    // The exception comes after the write: the refused path has already replaced WORK in the hive.
    EXPECT_EQ(Stored(u"WorkFolder"), Utf16Bytes(Path("taken").str()));
}

TEST_F(WorkFolderTest, AFolderMovesUnderItsUpperFolder)
{
    struct Case {
        const char16_t* upper;
        const char16_t* own;
        const char16_t* expected;
    };
    // The last component of the own path is put behind the upper path: /y/z gives z and so /x/z. A
    // trailing slash or an empty path leaves an empty last component, which yields /x/.
    const Case cases[] = {
        {u"/x", u"/y/z", u"/x/z"},
        {u"/x", u"/y/z/", u"/x/"},
        {u"/x", u"", u"/x/"},
        {u"/x", u"name", u"/x/name"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Store(u"Upper", c.upper));
        ASSERT_TRUE(Store(u"Own", c.own));
        LWorkFolder upper{LString(KEY), LString(u"Upper")};
        LWorkFolder own{LString(KEY), LString(u"Own")};
        own.SetFolderPathFromUpperFolder(upper);
        EXPECT_TRUE(own.GetFolder().GetPath() == c.expected) << Utf16ToUtf8(c.own);
        // The move also goes to the settings value, not just to the object.
        EXPECT_EQ(Stored(u"Own"), Utf16Bytes(c.expected));
    }
}
