/*
 * Checks the repair state of a video file, and the sources and source lists that carry it. A state
 * only moves up: clearing turns a required operation into its finished form, and assignment keeps
 * the higher value, whether made directly, through SetState or by assigning a whole source. Lists
 * keep sources in the order added and give them up from the front. The file tests work in the
 * temporary folder of ScopedHives and look at what is left on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "Utility/LMpegState.h"
#include "Utility/LVideoSource.h"
#include "Utility/testing/SettingsTestSupport.h"

using namespace Varnis;

TEST(LMpegState, TextFormRoundTrips)
{
    // Numbers outside 0 to 4, such as 7 and -1, are accepted and read as no operation needed.
    const std::pair<const char16_t*, LMpegState::Flag> cases[] = {
        {u"0", LMpegState::NO_REQUISITE_OPERATION},
        {u"1", LMpegState::REGULATION_REQUIRED},
        {u"2", LMpegState::REGULATED},
        {u"3", LMpegState::STRONG_REPAIR_REQUIRED},
        {u"4", LMpegState::STRONG_REPAIRED},
        {u"7", LMpegState::NO_REQUISITE_OPERATION},
        {u"-1", LMpegState::NO_REQUISITE_OPERATION},
    };
    for (const auto& [text, flag] : cases) {
        const LMpegState state{LString(text)};
        EXPECT_TRUE(state == flag) << Utf16ToUtf8(text);
        // These two read as state 0, so they are not expected to come back as the text they were
        // made from.
        if (LString(text) == u"7" || LString(text) == u"-1") continue;
        EXPECT_TRUE(state.ToString() == text);
    }
    // Only the plain form of a number is accepted: a leading zero, a leading space, letters and
    // empty text all throw.
    for (const char16_t* bad : {u"03", u" 3", u"x", u""}) {
        try {
            LMpegState state{LString(bad)};
            // Unlike FAIL(), this does not return, so the remaining texts are still tried.
            ADD_FAILURE() << Utf16ToUtf8(bad);
        } catch (const IllegalArgumentException& e) {
            // The text names LInteger, so the parser's exception has to come through the state's
            // constructor unchanged.
            EXPECT_STREQ(e.what(), "LInteger::LInteger(LString)");
        }
    }
}

TEST(LMpegState, StatesOnlyRise)
{
    LMpegState s{LString(u"3")};
    EXPECT_TRUE(s.HasRequisiteOperation());
    // Clearing moves a required state to its finished one, here 3 to 4; further down, 1 becomes 2.
    s.ClearRequisiteOperation();
    EXPECT_TRUE(s == LMpegState::STRONG_REPAIRED);
    EXPECT_TRUE(s.ToString() == u"4");
    // Assignment is not a plain copy: 1 is lower than the present 4 and is ignored.
    s = LMpegState(LMpegState::REGULATION_REQUIRED);
    EXPECT_TRUE(s == LMpegState::STRONG_REPAIRED);

    LMpegState zero;
    zero = LMpegState(LMpegState::REGULATED);
    EXPECT_TRUE(zero == LMpegState(LMpegState::REGULATED));
    zero = LMpegState(LMpegState::REGULATION_REQUIRED);
    EXPECT_TRUE(zero == LMpegState::REGULATED);

    // States 0, 2 and 4 have nothing pending, so clearing must leave them as they are.
    for (auto flag : {LMpegState::NO_REQUISITE_OPERATION, LMpegState::REGULATED, LMpegState::STRONG_REPAIRED}) {
        LMpegState done(flag);
        EXPECT_FALSE(done.HasRequisiteOperation());
        done.ClearRequisiteOperation();
        EXPECT_TRUE(done == flag);
    }
    LMpegState one(LMpegState::REGULATION_REQUIRED);
    one.ClearRequisiteOperation();
    EXPECT_TRUE(one == LMpegState::REGULATED);
}

namespace {

class VideoSourceTest : public ::testing::Test {
protected:
    // The tests write no files themselves yet expect them on disk, so constructing the LFile is
    // what has to create one.
    LFile Make(const std::string& name) { return LFile(LString(Utf8ToUtf16(hives.root + "/" + name))); }
    bool Exists(const std::string& name) { return std::filesystem::exists(hives.root + "/" + name); }

    SettingsTest::ScopedHives hives;
};

} // namespace

TEST_F(VideoSourceTest, ASourceCarriesItsFileDateStateAndInPoints)
{
    const LFile file = Make("a.mpg");
    LVideoSource source(file, true);
    // Without an explicit date the source takes the file's creation time; the constructor with
    // three arguments is given the date instead.
    EXPECT_EQ(source.GetRecordingDate(), file.GetCreationTime());
    EXPECT_NE(source.GetRecordingDate(), 0);
    EXPECT_TRUE(source.IsBilingual());
    EXPECT_TRUE(source.GetState() == LMpegState::NO_REQUISITE_OPERATION);
    EXPECT_EQ(source.GetInPointCount(), 0u);
    EXPECT_THROW(source.GetInPoint(0), std::out_of_range);

    // In points are neither sorted nor merged: 500, 500 and 100 stay three entries in the order
    // they were set.
    source.SetInPoint(500);
    source.SetInPoint(500);
    source.SetInPoint(100);
    ASSERT_EQ(source.GetInPointCount(), 3u);
    EXPECT_EQ(source.GetInPoint(1), 500u);
    EXPECT_EQ(source.GetInPoint(2), 100u);
    EXPECT_THROW(source.GetInPoint(3), std::out_of_range);

    source.SetState(LMpegState(LMpegState::REGULATED));
    source.SetState(LMpegState(LMpegState::REGULATION_REQUIRED));
    EXPECT_TRUE(source.GetState() == LMpegState::REGULATED);

    // A copy has in points of its own; assignment lets the state only rise.
    LVideoSource copy(source);
    copy.SetInPoint(7);
    EXPECT_EQ(source.GetInPointCount(), 3u);
    LVideoSource later(Make("b.mpg"), 1234, false);
    later.SetState(LMpegState(LMpegState::STRONG_REPAIRED));
    // The file, date and in points are replaced, but state 4 stays because the source's 2 is
    // lower.
    later = source;
    EXPECT_TRUE(later.GetSourceFile() == file);
    EXPECT_EQ(later.GetRecordingDate(), source.GetRecordingDate());
    EXPECT_TRUE(later.GetState() == LMpegState::STRONG_REPAIRED);
    EXPECT_EQ(later.GetInPointCount(), 3u);
    EXPECT_TRUE(LVideoSource().GetSourceFile().IsNullFile());
}

TEST_F(VideoSourceTest, TheListOwnsItsSourcesInOrder)
{
    LVideoSourceList list;
    EXPECT_EQ(list.GetCount(), 0u);
    try {
        list.PopFront();
        FAIL();
    } catch (const NoSuchElementException& e) {
        EXPECT_STREQ(e.what(), "LVideoSourceList::PopFront");
    }
    // The date serves as a label, 0 to 2, that shows which source is which after the pop.
    for (int i = 0; i < 3; ++i) list.AddVideoSource(LVideoSource(Make("s" + std::to_string(i)), i, false));
    try {
        list.GetVideoSource(3);
        FAIL();
    } catch (const ArrayIndexOutOfBoundsException& e) {
        EXPECT_STREQ(e.what(), "LVideoSourceList::GetVideoSource");
    }
    list.SetState(LMpegState(LMpegState::REGULATION_REQUIRED));
    // Taken after SetState and before PopFront, so the copy has the new state and keeps all three
    // sources.
    LVideoSourceList copy(list);
    const LVideoSource first = list.PopFront();
    EXPECT_EQ(first.GetRecordingDate(), 0);
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetVideoSource(0).GetRecordingDate(), 1);
    EXPECT_EQ(list.GetVideoSource(1).GetRecordingDate(), 2);
    EXPECT_EQ(copy.GetCount(), 3u);
    EXPECT_TRUE(copy.GetVideoSource(2).GetState() == LMpegState::REGULATION_REQUIRED);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_TRUE(Exists("s1")); // clearing keeps the files
}

TEST_F(VideoSourceTest, DisposeDeletesFilesNobodyElseHolds)
{
    LVideoSourceList list;
    list.AddVideoSource(LVideoSource(Make("gone.mpg"), 0, false));
    // A second holder of the same file, beside the source in the list.
    const LFile kept = Make("kept.mpg");
    list.AddVideoSource(LVideoSource(kept, 0, false));
    // The list's source is the last holder of gone.mpg, so that file goes, while kept.mpg stays
    // for the local variable.
    list.Dispose();
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_FALSE(Exists("gone.mpg"));
    EXPECT_TRUE(Exists("kept.mpg")); // still held here, deleted with its last holder
}
