/*
 * Tests menu buttons: their neighbour links, the extent they report, the thumbnail and caption
 * they own, the ids they pass on, and the factory that builds them. A button takes its geometry
 * from thumbnail and caption, and an edit to it or to its caption marks it and its page as
 * modified and drops the rendered image of the page. Ownership is checked through the fake cache,
 * whose count of living materials falls when a picture glyph is deleted. Buttons added to a page
 * or group, and glyphs put in a slot, are passed as raw pointers and belong to the receiver from
 * then on.
 */
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Keelform/testing/FakeMaterials.h"
#include "Keelform/GlyphButton.h"
#include "Keelform/GlyphEffectText.h"
#include "Keelform/GlyphFactory.h"
#include "Keelform/GlyphMenu.h"
#include "Keelform/GlyphPicture.h"
#include "Keelform/ILButtonInformation.h"
#include "MenuTestSupport.h"

using namespace Varnis;
using namespace MenuTests;
using KeelformFakes::FakeMaterialsScope;

namespace {

// A caption whose unrotated rectangle spans [left, left + width) x [top, top + height).
GlyphEffectText* Caption(int left, int top, int width, int height)
{
    auto* text = new GlyphEffectText(LString(u""));
    // Coordinates are given by the centre. For left 10 and width 11 the integer division gives
    // centre 15, and the rectangle built from it runs from 10 to 21, so odd widths still start at
    // the requested edge.
    SetGlyphCoordinate(text, left + width / 2, top + height / 2, width, height, 0);
    return text;
}

// Each object keeps its own list, so a test can check what one registered listener heard apart
// from the others.
class RecordingInformation : public ILButtonInformation {
public:
    void SetUpperButtonId(DvdmlId id) override { calls.push_back("up " + std::to_string(id)); }
    void SetLowerButtonId(DvdmlId id) override { calls.push_back("down " + std::to_string(id)); }
    void SetLeftButtonId(DvdmlId id) override { calls.push_back("left " + std::to_string(id)); }
    void SetRightButtonId(DvdmlId id) override { calls.push_back("right " + std::to_string(id)); }
    std::vector<std::string> calls;
};

} // namespace

TEST(GlyphButton, NewButtonIsItsOwnNeighbourAndRefusesBadNeighbours)
{
    GlyphButton button(nullptr);
    GlyphButton other(nullptr);
    GlyphEffectText notAButton(LString(u""));
    // A fresh button points to itself in all four directions, so a lookup with a valid direction
    // never gives null here. Null is kept for directions outside 0 to 3.
    for (int d = 0; d < 4; ++d) EXPECT_EQ(&button, button.GetAdjoinButton(d)) << d;
    EXPECT_EQ(nullptr, button.GetAdjoinButton(4));
    EXPECT_EQ(nullptr, button.GetAdjoinButton(-1));
    EXPECT_FALSE(button.SetAdjoinButton(4, &other));
    EXPECT_FALSE(button.SetAdjoinButton(-1, &other));
    EXPECT_FALSE(button.SetAdjoinButton(0, &notAButton));
    EXPECT_FALSE(button.SetAdjoinButton(0, nullptr));
    // Refused calls, whether for a bad direction, a glyph that is no button or null, must not
    // count as edits.
    EXPECT_FALSE(button.IsModified());
    EXPECT_TRUE(button.SetAdjoinButton(ADJOIN_RIGHT, &other));
    EXPECT_EQ(&other, button.GetAdjoinButton(ADJOIN_RIGHT));
    // Setting one direction leaves the others alone: left still leads back to the button itself.
    EXPECT_EQ(&button, button.GetAdjoinButton(ADJOIN_LEFT));
}

TEST(GlyphButton, ExtentIsTheCaptionWithoutThumbnailAndCentresRoundHalfToEven)
{
    GlyphButton button(nullptr);
    button.SetCaptionText(Caption(10, 100, 11, 20)); // x 10..21
    EXPECT_EQ(16, button.GetPositionX()); // 15.5 to the even neighbour
    EXPECT_EQ(110, button.GetPositionY());
    EXPECT_EQ(11, button.GetWidth());
    EXPECT_EQ(20, button.GetHeight());
    GlyphButton other(nullptr);
    other.SetCaptionText(Caption(11, 0, 11, 1)); // x 11..22: 16.5
    // Together with the 15.5 above this pins the rounding rule. Rounding halves up would give 16
    // and 17, while rounding to even gives 16 both times.
    EXPECT_EQ(16, other.GetPositionX());
    // The button's own rectangle moves but is not what it reports.
    button.SetPositionX(500);
    button.SetWidth(300);
    EXPECT_EQ(16, button.GetPositionX());
    // A centre of 500 and a width of 300 would cover x 350 to 650, so this point would be hit
    // horizontally if the button's own rectangle counted.
    EXPECT_FALSE(button.IsInside(POINT{600, 110}));
    EXPECT_TRUE(button.IsInside(POINT{12, 110}));
}

TEST(GlyphButton, ExtentUnitesThumbnailAndCaption)
{
    FakeMaterialsScope scope;
    const LFile picture = scope.Picture("thumb.png");
    GlyphButton button(nullptr);
    button.SetThumbnail(CreateGlyphPicture(50, 50, 100, 60, 0, picture)); // 0..100 x 20..80
    button.SetCaptionText(Caption(0, 90, 100, 20)); // 0..100 x 90..110
    RECT rect;
    button.GetBoundingRect(rect);
    EXPECT_EQ(0, rect.left);
    EXPECT_EQ(20, rect.top);
    EXPECT_EQ(100, rect.right);
    EXPECT_EQ(110, rect.bottom);
    EXPECT_TRUE(button.IsInside(POINT{50, 50}));
    // The point lies within the bounding rectangle, which runs from 20 to 110, but in neither
    // part. Hit testing therefore asks thumbnail and caption one by one and not their union.
    EXPECT_FALSE(button.IsInside(POINT{50, 85})); // between the two
    // A hit on the caption selects and returns the button, not the caption glyph.
    EXPECT_EQ(&button, button.SelectAt(POINT{50, 95}));
    EXPECT_TRUE(button.IsSelected());
}

TEST(GlyphButton, EverySetterDropsTheImageOfItsPageAndMarksTheButton)
{
    FakeMaterialsScope scope;
    const LFile image = scope.File("menu.mpg");
    const LFile picture = scope.Picture("thumb.png");
    using Setter = std::pair<const char*, std::function<void(GlyphButton&, GlyphButton&)>>;
    const std::vector<Setter> setters = {
        {"frame", [](GlyphButton& b, GlyphButton&) { b.SetFrameCoordinate(Coordinate(1, 2, 3, 4)); }},
        {"caption", [](GlyphButton& b, GlyphButton&) { b.SetCaptionText(Caption(0, 0, 5, 5)); }},
        {"thumbnail",
         [&](GlyphButton& b, GlyphButton&) { b.SetThumbnail(CreateGlyphPicture(0, 0, 5, 5, 0, picture)); }},
        {"target", [](GlyphButton& b, GlyphButton& other) { b.SetJumpTarget(&other); }},
        {"neighbour", [](GlyphButton& b, GlyphButton& other) { b.SetAdjoinButton(ADJOIN_DOWN, &other); }},
        {"caption colour", [](GlyphButton& b, GlyphButton&) { b.GetCaption()->SetTextColor(0); }},
    };
    // Each setter gets a new page, because the first edit already drops the image and sets the
    // flags that the next one is meant to be tested for.
    for (const Setter& setter : setters) {
        SCOPED_TRACE(setter.first);
        GlyphMenu page(0, 0);
        auto* button = new GlyphButton(nullptr);
        // The caption colour case calls GetCaption() and uses the result directly, so a caption
        // has to be there before the setter runs.
        button->SetCaptionText(Caption(0, 0, 10, 10));
        auto* other = new GlyphButton(nullptr);
        page.AddButton(button);
        page.AddButton(other);
        page.SetMenuImage(image, 1000);
        // Adding buttons and setting the image are edits themselves. Clearing here makes sure the
        // flags checked below come from the setter alone.
        page.ClearModified();
        setter.second(*button, *other);
        EXPECT_FALSE(page.HasMenuImage());
        EXPECT_TRUE(button->IsModified());
        EXPECT_TRUE(page.IsModified());
    }
}

TEST(GlyphButton, FrameCoordinateIsACopyAndMissingOneThrows)
{
    GlyphButton button(nullptr);
    EXPECT_THROW(button.GetFrameCoordinate(), NoSuchElementException);
    LGlyphCoordinate frame = Coordinate(10, 20, 30, 40);
    frame.SetAngle(450);
    button.SetFrameCoordinate(frame);
    // Changing the local object after the call shows that the button stored its own copy: it still
    // answers 10.
    frame.SetPositionX(99);
    const LGlyphCoordinate& stored = button.GetFrameCoordinate();
    EXPECT_EQ(10, stored.GetPositionX());
    EXPECT_EQ(20, stored.GetPositionY());
    EXPECT_EQ(30, stored.GetWidth());
    EXPECT_EQ(40, stored.GetHeight());
    EXPECT_EQ(450, stored.GetAngle());
}

TEST(GlyphButton, NeighbourRecordsAreToldEveryIdInOrderUntilCleared)
{
    GlyphButton button(nullptr);
    RecordingInformation first, second;
    button.AddButtonInformation(&first, ADJOIN_LEFT);
    button.AddButtonInformation(&second, ADJOIN_UP);
    button.AddButtonInformation(&first, ADJOIN_DOWN);
    button.SetDvdmlId(7);
    button.SetDvdmlId(8); // the button keeps 7, the records hear 8 too
    EXPECT_EQ(7, button.GetDvdmlId());
    // One listener may be registered more than once. It stands here for left and down, so it hears
    // each id twice, in the order of registration.
    EXPECT_EQ((std::vector<std::string>{"left 7", "down 7", "left 8", "down 8"}), first.calls);
    EXPECT_EQ((std::vector<std::string>{"up 7", "up 8"}), second.calls);
    button.ClearCommandTags();
    EXPECT_EQ(0, button.GetDvdmlId());
    button.SetDvdmlId(9);
    // The count stays at 4 because clearing removed the records, while the button, unnumbered
    // again, accepts 9.
    EXPECT_EQ(4u, first.calls.size());
    EXPECT_EQ(9, button.GetDvdmlId());
}

TEST(GlyphButton, VisitsButtonThumbnailCaptionInOrder)
{
    FakeMaterialsScope scope;
    const LFile picture = scope.Picture("thumb.png");
    GlyphButton button(nullptr);
    button.SetCaptionText(CreateGlyphEffectText(0, 0, 5, 5, 0, FullRecord(u"cap")));
    button.SetThumbnail(CreateGlyphPicture(0, 0, 5, 5, 0, picture));
    RecordingVisitor visitor;
    button.Accept(visitor);
    // The picture comes before the text although the caption was set first: the order belongs to
    // the slots, not to the calls that filled them.
    EXPECT_EQ((std::vector<std::string>{"button", "picture", "text:cap", "/button"}), visitor.log);
    button.ClearModified();
    EXPECT_FALSE(button.IsModified());
    button.GetCaption()->SetBold(true);
    // The edit was made on the caption alone, so the button has to include its parts when asked
    // whether it is modified.
    EXPECT_TRUE(button.IsModified());
}

TEST(GlyphButtonGroup, CaptionStyleReportsWhetherAnyButtonHadACaption)
{
    FakeTextProperty property;
    // The 2 is the colour index, not a size. GetButtonAt(2) throws at the end because exactly two
    // buttons were added.
    GlyphButtonGroup group(2);
    EXPECT_EQ(2, group.GetButtonColorIndex());
    group.AddButton(new GlyphButton(nullptr));
    EXPECT_FALSE(group.ApplyCaptionProperty(property));
    auto* captioned = new GlyphButton(nullptr);
    captioned->SetCaptionText(Caption(0, 0, 5, 5));
    group.AddButton(captioned);
    // The group still holds a button without a caption. One captioned button is enough for true,
    // and the other is skipped.
    EXPECT_TRUE(group.ApplyCaptionProperty(property));
    EXPECT_EQ(24, captioned->GetCaption()->GetFontSize());
    EXPECT_EQ(captioned, group.GetButtonAt(1));
    EXPECT_THROW(group.GetButtonAt(2), ArrayIndexOutOfBoundsException);
}

TEST(GlyphFactoryButton, MissingThumbnailOrCaptionGivesNothing)
{
    FakeMaterialsScope scope;
    const LFile picture = scope.Picture("thumb.png");
    const LFile unknown = scope.File("unknown.bin"); // neither video nor picture
    GlyphButton target(nullptr);
    TextPropertyRecord shortRecord = FullRecord();
    // A record with this size is refused, which makes the caption fail after the thumbnail has
    // already been created.
    shortRecord.size = 95;
    EXPECT_EQ(nullptr, CreateGlyphButton(0, 0, 10, 10, 0, unknown, 0, 0, 5, 5, 0, FullRecord(), &target));
    EXPECT_EQ(nullptr, CreateGlyphButton(0, 0, 10, 10, 0, picture, 0, 0, 5, 5, 0, shortRecord, &target));
    EXPECT_EQ(0, scope.cache.alive.load()); // the thumbnail made on the way is gone

    std::unique_ptr<GlyphButton> button(
        CreateGlyphButton(40, 30, 80, 60, 0, picture, 40, 80, 80, 20, 0, FullRecord(u"go"), &target));
    ASSERT_NE(nullptr, button);
    EXPECT_EQ(&target, button->GetJumpTarget());
    ASSERT_NE(nullptr, button->GetThumbnail());
    EXPECT_EQ(button.get(), button->GetThumbnail()->GetParentGlyph());
    EXPECT_EQ(button.get(), button->GetCaption()->GetParentGlyph());
    EXPECT_TRUE(button->GetCaption()->GetText() == u"go");
    // The factory fills thumbnail, caption and jump target only. Callers that need a frame must
    // set it themselves before reading it.
    EXPECT_FALSE(button->HasFrameCoordinate());
}

TEST(GlyphButton, OwnedSlotsKeepTheGlyphGivenAgainAndDeleteTheOneReplaced)
{
    FakeMaterialsScope scope;
    const LFile a = scope.Picture("a.png");
    const LFile b = scope.Picture("b.png");
    GlyphButton button(nullptr);
    GlyphMenu page(0, 0);
    // The button's thumbnail and the page's background follow the same ownership rules, so both
    // slots run through the same steps.
    const struct {
        const char* slot;
        const Glyph* owner;
        std::function<void(GlyphMaterial*)> set;
        std::function<GlyphMaterial*()> get;
    } cases[] = {
        {"thumbnail", &button, [&](GlyphMaterial* m) { button.SetThumbnail(m); },
         [&] { return button.GetThumbnail(); }},
        {"background", &page, [&](GlyphMaterial* m) { page.SetBackground(m); }, [&] { return page.GetBackground(); }},
    };
    for (const auto& c : cases) {
        GlyphMaterial* first = CreateGlyphPicture(0, 0, 10, 10, 0, a);
        c.set(first);
        // Giving the same glyph again must be recognised before the old one is deleted. Otherwise
        // the slot would keep a pointer to a destroyed glyph, and the material count would not
        // stay at 1.
        c.set(first);
        EXPECT_EQ(c.get(), first) << c.slot;
        EXPECT_EQ(first->GetParentGlyph(), c.owner) << c.slot;
        EXPECT_EQ(scope.cache.alive.load(), 1) << c.slot;

        GlyphMaterial* second = CreateGlyphPicture(0, 0, 10, 10, 0, b);
        c.set(second); // the first glyph goes, and with it the last hold on its material
        EXPECT_EQ(c.get(), second) << c.slot;
        EXPECT_EQ(second->GetParentGlyph(), c.owner) << c.slot;
        EXPECT_EQ(scope.cache.alive.load(), 1) << c.slot;
        EXPECT_EQ(scope.cache.FindPicture(a), nullptr) << c.slot;

        // Null empties the slot and deletes the glyph it held, so the count goes from 1 to 0.
        c.set(nullptr);
        EXPECT_EQ(c.get(), nullptr) << c.slot;
        EXPECT_EQ(scope.cache.alive.load(), 0) << c.slot;
    }

    GlyphEffectText* caption = Caption(0, 0, 10, 10);
    button.SetCaptionText(caption);
    // The caption has no material to count, so only the pointer and the parent link can show that
    // it survived being set twice.
    button.SetCaptionText(caption);
    EXPECT_EQ(button.GetCaption(), caption);
    EXPECT_EQ(caption->GetParentGlyph(), &button);
}
