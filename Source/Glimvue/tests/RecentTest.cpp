// The recent preview folders in a settings store of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Base/testing/TempDir.h"
#include "Glimvue/PreviewRecent.h"
#include "Registry/Registry.h"

namespace Glimvue {
namespace {

// Stores folder paths through CPreviewRecent and checks them two ways: by the object's own answers
// and by the raw MRUList value in the registry store. SetUp points the user hive at a file in the
// fixture's temporary folder, so it has to run before anything touches the list, and no test sees
// another's entries. MRUList holds one letter per path, the most recent first, and the tests
// follow how that order changes.
class GlimvueControlRecent : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("DISCARO_REGISTRY_USER", (m_dir.path() + "/user.sqlite").c_str(), 1); }

    std::u16string List()
    {
        const auto value = Discaro::Registry::Store(Discaro::Registry::Hive::CurrentUser)
                               .GetValue(CPreviewRecent::kKey, u"MRUList");
        std::u16string text;
        // Takes the low byte of each two-byte character and stops at the terminator: 63 00 62 00
        // 00 00 gives "cb".
        if (value)
            for (std::size_t i = 0; i + 1 < value->data.size() && value->data[i]; i += 2) text.push_back(value->data[i]);
        return text;
    }
    std::u16string Recent()
    {
        // The seed shows that an empty answer was really written.
        std::u16string path = u"unset";
        EXPECT_EQ(m_recent.GetRecentPath(path), S_OK);
        return path;
    }

    TestSupport::TempDir m_dir;
    CPreviewRecent m_recent;
};

TEST_F(GlimvueControlRecent, EmptyListAndClearing)
{
    EXPECT_EQ(Recent(), u"");
    // Starts at 5 so that the 0 below proves the failing call still sets it.
    long length = 5;
    EXPECT_EQ(m_recent.get_length(&length), E_FAIL);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(m_recent.ClearKeyOpenSaveMRU(), E_FAIL);
    ASSERT_EQ(m_recent.SetRecentFile(u"/media/one"), S_OK);
    EXPECT_EQ(m_recent.get_length(&length), S_OK);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(m_recent.ClearKeyOpenSaveMRU(), S_OK);
    EXPECT_EQ(m_recent.get_length(&length), E_FAIL);
    EXPECT_EQ(m_recent.ClearKeyOpenSaveMRU(), E_FAIL);
}

TEST_F(GlimvueControlRecent, KnownPathMovesItsLetterToTheFront)
{
    for (const char16_t* p : {u"/p/a", u"/p/b", u"/p/c"}) ASSERT_EQ(m_recent.SetRecentFile(p), S_OK);
    EXPECT_EQ(List(), u"cba");
    // A path already listed keeps its letter, so cba becomes acb and no fourth letter appears.
    ASSERT_EQ(m_recent.SetRecentFile(u"/p/a"), S_OK);
    EXPECT_EQ(List(), u"acb");
    EXPECT_EQ(Recent(), u"/p/a");
    // A case-sensitive file system holds two folders here.
    ASSERT_EQ(m_recent.SetRecentFile(u"/P/A"), S_OK);
    EXPECT_EQ(List(), u"dacb");
    EXPECT_EQ(Recent(), u"/P/A");
}

TEST_F(GlimvueControlRecent, NinthPathReusesTheLeastRecentLetter)
{
    for (int i = 0; i < 8; ++i) ASSERT_EQ(m_recent.SetRecentFile(u"/p/" + std::u16string(1, char16_t(u'0' + i))), S_OK);
    EXPECT_EQ(List(), u"hgfedcba");
    // All eight letters are taken; a, last in the list, gives up /p/0 and moves to the front.
    ASSERT_EQ(m_recent.SetRecentFile(u"/p/ninth"), S_OK);
    EXPECT_EQ(List(), u"ahgfedcb");
    EXPECT_EQ(Recent(), u"/p/ninth");
    // Long paths come back whole.
    const std::u16string longPath = u"/" + std::u16string(400, u'x');
    ASSERT_EQ(m_recent.SetRecentFile(longPath), S_OK);
    EXPECT_EQ(Recent(), longPath);
    long length = 0;
    EXPECT_EQ(m_recent.get_length(&length), S_OK);
    EXPECT_EQ(length, 8);
}

} // namespace
} // namespace Glimvue
