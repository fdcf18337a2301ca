// The small parts of menu building: button counts, text blocks that point
// at their own strings, frame rectangles, text-style snapshots and the saved
// titles and captions.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Keelform/GlyphEffectText.h"
#include "Keelform/GlyphFactory.h"
#include "Stylestead/ButtonCountCalculator.h"
#include "Stylestead/MenuCreators.h"
#include "Stylestead/tests/StylesteadTestSupport.h"
#include "Stylestead/MenuRecords.h"
#include "Stylestead/MenuTitles.h"
#include "Utility/Exceptions.h"
#include "MenuModel.h"

using namespace Varnis;
using namespace MenuModel;

namespace {

std::string U8(const LString& s)
{
    return s.GetMBCSString();
}

// Asks for one group at a time through the base type, so both calculators can be passed. The
// caller must not ask for more groups than the calculator has, as the plain one throws past its
// last group.
std::vector<std::uint32_t> Counts(const ButtonCountCalculator& calculator, std::uint32_t groups)
{
    std::vector<std::uint32_t> counts;
    for (std::uint32_t i = 0; i < groups; ++i) counts.push_back(calculator.GetButtonCountAt(i));
    return counts;
}

TEST(ButtonCountCalculator, FirstGroupTakesTheRemainder)
{
    struct Case {
        std::uint32_t groups;
        std::uint32_t buttons;
        std::vector<std::uint32_t> counts;
    };
    // Buttons are divided evenly and the whole remainder goes to group 0: 10 over 3 groups is 3
    // each with 1 left, so 4, 3, 3. With 3 buttons over 4 groups the even share is 0 and group 0
    // takes all 3. Zero buttons is a valid input, unlike zero groups below.
    const Case cases[] = {{1, 0, {0}}, {2, 7, {4, 3}}, {4, 3, {3, 0, 0, 0}}, {3, 10, {4, 3, 3}}, {1, 99, {99}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.groups) + " groups, " + std::to_string(c.buttons) + " buttons");
        const ButtonCountCalculator calculator(c.groups, c.buttons);
        EXPECT_EQ(Counts(calculator, c.groups), c.counts);
        try {
            // The group count itself is the first invalid index. The try block is used instead of
            // EXPECT_THROW because the text of the exception is checked too.
            calculator.GetButtonCountAt(c.groups);
            ADD_FAILURE() << "past the groups";
        } catch (const ArrayIndexOutOfBoundsException& e) {
            EXPECT_STREQ(e.what(), "ButtonCountCalculator::GetButtonCountAt");
        }
    }
    try {
        ButtonCountCalculator(0, 5);
        ADD_FAILURE() << "no groups";
    } catch (const IllegalArgumentException& e) {
        EXPECT_STREQ(e.what(), "ButtonCountCalculator::ButtonCountCalculator");
    }
}

TEST(StillMenuButtonCountCalculator, EachGroupCountsTheChapterStillsOfItsBlock)
{
    struct Case {
        const char* name;
        int stills;
        std::function<bool(int)> chapter;
        std::uint32_t groups;
        std::vector<std::uint32_t> counts;
    };
    // A group's block is 99 stills. In "100 stills", block 0 is stills 0 to 98 without still 50,
    // which gives 98, and block 1 holds still 99 alone. In "every fifth of 250" the blocks hold 0
    // to 95, 100 to 195 and 200 to 245 in steps of five, so 20, 20 and 10. A group that starts
    // beyond the last still counts 0 and does not throw.
    const Case cases[] = {
        {"99 chapters", 99, [](int) { return true; }, 1, {99}},
        {"100 stills", 100, [](int i) { return i != 50; }, 2, {98, 1}},
        {"every fifth of 250", 250, [](int i) { return i % 5 == 0; }, 3, {20, 20, 10}},
        {"chapters of two blocks", 150, [](int i) { return i < 99 ? i % 3 == 0 : i % 5 == 0; }, 2, {33, 10}},
        {"a group beyond the stills", 10, [](int) { return true; }, 2, {10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StillList list;
        for (int i = 0; i < c.stills; ++i) list.AddLastChild(new Still(c.chapter(i), LString()));
        const StillMenuButtonCountCalculator calculator(c.groups, std::uint32_t(c.stills), list);
        EXPECT_EQ(Counts(calculator, c.groups), c.counts);
    }
}

// The theme side of a placed text. Its own text ends up as the prompt text of the block, while the
// shown text is passed to Place separately. In the area, 300 is the width and 900 the angle; the
// test below reads both back.
ThemeTextInformation ThemeText()
{
    ThemeTextInformation theme;
    theme.text = u"theme text";
    theme.singleByteFontFace = u"Liberation Sans";
    theme.multiByteFontFace = u"IPAPGothic";
    theme.property.size = 104;
    theme.property.fontSize = 30;
    theme.property.textColor = 0x00FF8800;
    theme.area = {10, 20, 300, 40, 900};
    return theme;
}

void ExpectOwnStrings(const EffectTextRecord& record, const char16_t* text)
{
    const TextPropertyRecord& block = record.GetBlock();
    EXPECT_EQ(std::u16string(block.text), text);
    EXPECT_EQ(std::u16string(block.promptText), u"theme text");
    EXPECT_EQ(std::u16string(block.singleByteFontFace), u"Liberation Sans");
    EXPECT_EQ(std::u16string(block.multiByteFontFace), u"IPAPGothic");
    // Both sides are pointers, so this compares addresses, not characters. The content checks
    // above would also pass if the block pointed at equal strings in another record that is still
    // alive.
    EXPECT_EQ(block.text, record.GetText().GetString()) << "points into the record itself";
    EXPECT_EQ(block.size, 104u);
    EXPECT_EQ(block.fontSize, 30);
}

TEST(EffectTextRecord, CopiesPointAtTheirOwnStrings)
{
    // The source lives on the heap so that it can be destroyed before its copies are read. A copy
    // that kept the source's pointers would then point at freed strings. The theme passed to Place
    // is a temporary and is gone even earlier, so Place has to copy its strings as well.
    auto source = std::make_unique<PlacedEffectText>();
    source->Place(u"Shown", ThemeText());
    EXPECT_EQ(source->GetCoordinate().GetAngle(), 900);
    const PlacedEffectText copy = *source;
    EffectTextRecord assigned;
    assigned = source->GetRecord();
    source.reset();
    ExpectOwnStrings(copy.GetRecord(), u"Shown");
    ExpectOwnStrings(assigned, u"Shown");
    EXPECT_EQ(copy.GetCoordinate().GetWidth(), 300);

    EffectTextRecord self = assigned;
    // Self-assignment must leave the strings intact, so the operator may not clear its own strings
    // before it reads the other side.
    self = self;
    ExpectOwnStrings(self, u"Shown");
    // A new text must also move the block's pointer to the new string, and must not reach the
    // record this one was copied from.
    self.SetText(u"Changed");
    ExpectOwnStrings(self, u"Changed");
    ExpectOwnStrings(assigned, u"Shown");
}

TEST(ButtonRecord, FrameTurnsIntoBottomUpLines)
{
    ThemeButtonInformation theme;
    theme.frame.area = {100, 50, 80, 40, 0};
    theme.picture.area = {0, 0, 64, 0, 0};
    ButtonRecord button(theme);
    const RECT& r = button.GetFrameRect(480).GetRect();
    // The area is left, top, width, height and angle, measured from the top. In a picture of 480
    // lines counted from the bottom, the frame's lower edge is 480 - 50 - 40 = 390 and its upper
    // edge 480 - 50 = 430. The horizontal edges stay 100 and 100 + 80 = 180.
    EXPECT_EQ(std::vector<long>({r.left, r.top, r.right, r.bottom}), std::vector<long>({100, 390, 180, 430}));
    EXPECT_FALSE(button.HasPicture()) << "a picture without height is no button";
}

// An effect text of the model with every style set.
std::unique_ptr<GlyphEffectText> StyledText(std::uint32_t alignment)
{
    TextPropertyRecord record;
    record.size = sizeof record;
    record.text = u"Title";
    record.singleByteFontFace = u"Liberation Serif";
    record.multiByteFontFace = u"IPAPGothic";
    record.fontSize = 33;
    record.textColor = 0x00010203;
    record.bold = 1;
    record.shade = 1;
    record.shadeColor = 0x00040506;
    record.edgeWidth = 2;
    record.edgeColor = 0x00070809;
    record.alignment = alignment;
    // The factory returns a raw pointer; wrapping it here makes the test the owner, so the text
    // can be destroyed early with reset().
    return std::unique_ptr<GlyphEffectText>(CreateGlyphEffectText(0, 0, 100, 20, 0, record));
}

TEST(MenuTitleProperty, SnapshotsTheStyleWithHorizontalAlignmentOnly)
{
    struct Case {
        std::uint32_t flags;
        int align;
    };
    // Only the three low bits decide. Exactly one of them set gives 4 to 2, 1 to 1 and 2 to 0;
    // none, or two at once as in 3 and 6, falls back to 1. The higher bits 16 and 64 are vertical
    // and change nothing, so 4 + 64 gives 2 just as 4 would.
    const Case cases[] = {{4 + 64, 2}, {1, 1}, {0, 1}, {2, 0}, {2 + 16, 0}, {3, 1}, {6, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        auto text = StyledText(c.flags);
        MenuTitleProperty property(*text);
        EXPECT_EQ(property.GetHorizontalAlign(), c.align);
    }

    auto text = StyledText(4 + 64);
    auto property = std::make_unique<MenuTitleProperty>(*text);
    // The size is changed after the snapshot was taken, so reading 33 below shows that the value
    // was copied at construction.
    text->SetFontSize(10);
    text.reset(); // a snapshot outlives its text
    EXPECT_EQ(property->GetFontSize(), 33);

    auto other = StyledText(1 + 16);
    // Size and bold are moved away from the snapshot's values first, so the checks for 33 and bold
    // pass only if ApplyTextProperty writes them. The alignment differs too: 1 must become right,
    // while 16 has to stay.
    other->SetFontSize(12);
    other->SetBold(false);
    other->ApplyTextProperty(*property);
    EXPECT_EQ(std::u16string(other->GetSingleByteFontFace()), u"Liberation Serif");
    EXPECT_EQ(other->GetFontSize(), 33);
    EXPECT_TRUE(other->IsBold());
    EXPECT_TRUE(other->IsShade());
    EXPECT_EQ(other->GetShadeColor(), 0x00040506u);
    EXPECT_EQ(other->GetTextColor(), 0x00010203u);
    EXPECT_EQ(other->GetHorizontalAlign() & 7u, TEXT_ALIGN_RIGHT);
    EXPECT_EQ(other->GetHorizontalAlign() & TEXT_ALIGN_VERTICAL_MASK, 16u) << "the text keeps its vertical alignment";
}

TEST(MenuTitleSet, GroupsAndTheCurrentOne)
{
    auto text = StyledText(1);
    MenuTitleSet set;
    // Without a group there is no current one: selecting reports false, but using the set throws
    // IllegalStateException.
    EXPECT_FALSE(set.SelectGroup(0));
    try {
        set.GetTitleCount();
        ADD_FAILURE() << "no group";
    } catch (const IllegalStateException& e) {
        EXPECT_STREQ(e.what(), "MenuTitleSet::GetTitleCount");
    }
    EXPECT_THROW(set.AddTitle(*text, false), IllegalStateException);
    EXPECT_THROW(set.KeepCaptionTextProperties(*text), IllegalStateException);

    set.CreateGroup();
    set.SetGroupBgm(true, LString());
    // The flag asks for a style snapshot to be kept with the title. Without it GetProperty is
    // null, as checked for title 0 below.
    set.AddTitle(*text, false);
    text->SetText(u"Second");
    set.AddTitle(*text, true);
    bool use = false;
    LString path(u"unchanged");
    // The return value tells only whether a music path is present. The use flag is written even
    // when the result is false.
    EXPECT_FALSE(set.GetGroupBgm(use, path)) << "no music path";
    EXPECT_TRUE(use);
    ASSERT_EQ(set.GetTitleCount(), 2u);
    EXPECT_EQ(set.GetTitleAt(0).GetText(), LString(u"Title"));
    EXPECT_EQ(set.GetTitleAt(0).GetProperty(), nullptr);
    ASSERT_NE(set.GetTitleAt(1).GetProperty(), nullptr);
    EXPECT_THROW(set.GetTitleAt(2), std::out_of_range);

    EXPECT_EQ(set.GetCaptionTextProperty(), nullptr);
    // Keeping the caption style again replaces the earlier snapshot, so size 50 wins over the
    // first call's 33.
    set.KeepCaptionTextProperties(*text);
    text->SetFontSize(50);
    set.KeepCaptionTextProperties(*text);
    EXPECT_EQ(set.GetCaptionTextProperty()->GetFontSize(), 50) << "the second snapshot";

    // A new group becomes the current one at once, so the music set next belongs to group 1 and
    // group 0 keeps its two titles.
    set.CreateGroup();
    set.SetGroupBgm(false, u"/music/mine.mp3");
    EXPECT_TRUE(set.GetGroupBgm(use, path));
    EXPECT_FALSE(use);
    EXPECT_TRUE(set.SelectGroup(0));
    EXPECT_EQ(set.GetTitleCount(), 2u);
    // Groups 0 and 1 exist, so 2 fails. The failure also drops the current group: the getter that
    // worked for group 0 now throws.
    EXPECT_FALSE(set.SelectGroup(2));
    EXPECT_THROW(set.GetCaptionTextProperty(), IllegalStateException);
}

TEST(TopMenuTitleSet, CaptionsFillTheListsByKindInButtonOrder)
{
    TopMenuTitleSet set;
    // The limits must be set before the captions are added, because they decide which list each
    // caption goes to.
    set.SetMovieCaptionLimit(7); // any non-zero value: one movie caption
    set.SetChapterCaptionLimit(1);
    set.SetSlideShowCaptionLimit(false);
    set.SetStillCaptionLimit(2);
    // The order of the calls alone sorts the captions: one movie, one chapter menu, no slide show,
    // then two stills. With the slide show off, "still 1" moves straight on to the stills. The
    // fifth caption finds all lists full and is dropped without an error.
    for (const char16_t* caption : {u"movie", u"chapters", u"still 1", u"still 2", u"dropped"}) set.AddCaption(caption);
    EXPECT_EQ(*set.GetMovieCaption(), LString(u"movie"));
    EXPECT_EQ(*set.GetChapterCaption(0), LString(u"chapters"));
    EXPECT_EQ(set.GetChapterCaption(1), nullptr);
    EXPECT_EQ(set.GetSlideShowCaption(), nullptr);
    EXPECT_EQ(*set.GetStillCaption(0), LString(u"still 1"));
    EXPECT_EQ(*set.GetStillCaption(1), LString(u"still 2"));
    EXPECT_EQ(set.GetStillCaption(2), nullptr);
}

} // namespace

namespace {

TEST(LinkedGlyphInformationSet, ConsecutiveSetsTakeConsecutiveChaptersUntilTheyRunOut)
{
    Model m;
    m.AddCuts(6, [](int i) { return i != 1 && i != 4; }); // chapters 0, 2, 3, 5
    m.AddStills(5, [](int i) { return i % 2 == 0; }); // chapters 0, 2, 4
    // Both chapter sets below read from the board's one cut iterator, so it has to be at the start
    // before the first is built, and the order of construction decides who gets which chapters.
    // The first takes cuts 0 and 2, the second cut 3.
    m.board->ResetCutIterator();
    ChapterMenuLinkedGlyphInformationSet first(2, m.board.get());
    ChapterMenuLinkedGlyphInformationSet second(1, m.board.get());
    EXPECT_EQ(first.GetLinkedGlyph(0), m.cuts[0]);
    EXPECT_EQ(first.GetLinkedGlyph(1), m.cuts[2]);
    EXPECT_EQ(second.GetLinkedGlyph(0), m.cuts[3]);
    EXPECT_EQ(U8(first.GetCaptionTitle(1)), "Cut 2");
    // The caller owns the thumbnail glyph it gets, so it is held in a unique_ptr that deletes it.
    std::unique_ptr<Glyph> chain(dynamic_cast<Glyph*>(first.GetThumbnailGlyph(0)));
    EXPECT_NE(chain, nullptr) << "the cut's videos";
    try {
        // Only cut 5 is left for a set that needs two, so the constructor itself throws.
        ChapterMenuLinkedGlyphInformationSet(2, m.board.get());
        ADD_FAILURE() << "one chapter left";
    } catch (const NoSuchElementException& e) {
        EXPECT_STREQ(e.what(), "ChapterMenuLinkedGlyphInformationSet::addSuperChapterCut");
    }

    // For stills the position is kept in this object rather than in the board, and sets that share
    // it continue where the last one stopped. Stills 0 and 2 go to the first set, which leaves
    // still 4 alone for the next.
    StillListAccess::Iteration iteration(m.stills);
    StillMenuLinkedGlyphInformationSet stills(2, &iteration);
    EXPECT_EQ(stills.GetLinkedGlyph(1), m.stillGlyphs[2]);
    EXPECT_EQ(U8(stills.GetCaptionTitle(0)), "Still 0");
    EXPECT_EQ(stills.GetThumbnailGlyph(0), nullptr) << "a still without picture";
    try {
        StillMenuLinkedGlyphInformationSet(2, &iteration);
        ADD_FAILURE() << "one chapter still left";
    } catch (const NoSuchElementException& e) {
        EXPECT_STREQ(e.what(), "StillMenuLinkedGlyphInformationSet::addSuperChapterStill");
    }

    // The bounds check is tested through the base class for both kinds. The index used is the
    // set's count, 1 for the chapters and 2 for the stills, the first one past the end.
    for (LinkedGlyphInformationSet* set :
         {static_cast<LinkedGlyphInformationSet*>(&second), static_cast<LinkedGlyphInformationSet*>(&stills)}) {
        try {
            set->GetCaptionTitle(set->GetCount());
            ADD_FAILURE() << "past the end";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
        }
    }
}

TEST(LinkedGlyphInformationSet, TopEntriesMustMatchTheButtonCount)
{
    Model m;
    m.AddCuts(1, [](int) { return true; });
    m.AddStills(1, [](int) { return true; });
    // Adds the slide show as the third entry of the top menu.
    m.slideShowTitle = true;
    StylesteadTest::FakeTheme theme;
    theme.file = LFile(StylesteadTest::L(std::string(DISCARO_THEME_FOLDER) + "/Harbour/NTSC/Theme.xml"));
    DvdThemeLogic logic(theme);
    TopMenuCreator creator(m, logic);
    // Story board, chapter menu group (none built yet), slide show.
    TopMenuLinkedGlyphInformationSet top(3, creator);
    EXPECT_EQ(top.GetLinkedGlyph(0), m.board.get());
    EXPECT_EQ(top.GetLinkedGlyph(1), nullptr);
    EXPECT_EQ(top.GetLinkedGlyph(2), &m.slideShow);
    EXPECT_EQ(top.GetThumbnailGlyph(2), nullptr);
    EXPECT_TRUE(top.GetCaptionTitle(0).IsEmpty());
    // The model yields exactly three entries. A count of 2 leaves one over and a count of 4 lacks
    // one, and both are refused.
    for (std::uint32_t count : {2u, 4u}) {
        try {
            TopMenuLinkedGlyphInformationSet(count, creator);
            ADD_FAILURE() << count;
        } catch (const NoSuchElementException& e) {
            EXPECT_STREQ(e.what(), "ChapterMenuLinkedGlyphInformationSet::addSuperChapterCut");
        }
    }
}

} // namespace
