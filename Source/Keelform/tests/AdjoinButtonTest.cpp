/*
 * Exercises the automatic linking of a menu page's buttons to their up, down, left and right
 * neighbours. The tests place buttons by the centre of their highlight frame, call
 * UpdateAdjoinButtons on the page and read the links back, where a link to the button itself
 * stands for no neighbour. Links are searched for only in that call, so a button added or deleted
 * later does not make the others look for a new neighbour until it runs again. The last test
 * covers what deletion itself does to links and jumps.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Keelform/AdjoinButton.h"
#include "Keelform/GlyphButton.h"
#include "Keelform/GlyphMenu.h"
#include "MenuTestSupport.h"

using namespace Varnis;
using namespace MenuTests;

namespace {

// A button whose highlight frame is centred at (x, y).
ILGlyphButton* At(GlyphMenu& page, int x, int y)
{
    // The frame is 10 by 10, so its corner lies 5 before the centre: (100, 100) gives a frame
    // starting at (95, 95).
    return page.CreateButton(Coordinate(0, 0, 0, 0), nullptr, nullptr, Coordinate(x - 5, y - 5, 10, 10),
                             Coordinate(x - 5, y - 5, 10, 10), FullRecord());
}

// The four neighbours of a button, named by their index in the list given
// ("-" for the button itself).
std::string Neighbours(ILGlyphButton* button, const std::vector<ILGlyphButton*>& all)
{
    std::string text;
    for (int d = 0; d < 4; ++d) {
        ILGlyphButton* neighbour = button->GetAdjoinButton(d);
        if (neighbour == button) {
            text += "-";
            continue;
        }
        // A neighbour that is not in the list adds no character, so the text comes out shorter
        // than four and the comparison fails.
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i] == neighbour) text += std::to_string(i);
        }
    }
    return text; // up, down, left, right
}

} // namespace

TEST(AdjoinButton, LoneButtonStaysOnItself)
{
    GlyphMenu page(0, 0);
    ILGlyphButton* only = At(page, 100, 100);
    page.UpdateAdjoinButtons();
    EXPECT_EQ("----", Neighbours(only, {only}));
}

TEST(AdjoinButton, ButtonsInARowAreLeftAndRightOfEachOther)
{
    GlyphMenu page(0, 0);
    ILGlyphButton* a = At(page, 100, 100);
    ILGlyphButton* b = At(page, 300, 100);
    ILGlyphButton* c = At(page, 500, 100);
    // A null image file must leave the page without a menu image and must not disturb the linking.
    page.SetMenuImage(LFile(), 0);
    page.UpdateAdjoinButtons();
    const std::vector<ILGlyphButton*> all{a, b, c};
    EXPECT_EQ("---1", Neighbours(a, all));
    EXPECT_EQ("--02", Neighbours(b, all));
    EXPECT_EQ("--1-", Neighbours(c, all)); // no wrap-around
    EXPECT_FALSE(page.HasMenuImage());
}

TEST(AdjoinButton, AlignedCandidateBeatsANearerOneInTheSector)
{
    // Both creation orders are tried, so the order cannot decide the result. The aligned button is
    // 100 away, the other only about 32 (10 across, 30 up), yet the aligned one must win.
    for (bool alignedFirst : {false, true}) {
        SCOPED_TRACE(alignedFirst);
        GlyphMenu page(0, 0);
        ILGlyphButton* b = At(page, 100, 100);
        ILGlyphButton* first = alignedFirst ? At(page, 100, 0) : At(page, 110, 70);
        ILGlyphButton* second = alignedFirst ? At(page, 110, 70) : At(page, 100, 0);
        page.UpdateAdjoinButtons();
        ILGlyphButton* straight = alignedFirst ? first : second;
        EXPECT_EQ(straight, b->GetAdjoinButton(ADJOIN_UP));
    }
}

TEST(AdjoinButton, SteepCandidateIsARightNeighbourOnlyInTheWidenedPass)
{
    struct Case {
        const char* name;
        int dx, dy; // the candidate relative to the button
        bool otherRight; // a far candidate on the button's row
        const char* expect; // the button's neighbours
    };
    // 50 degrees: up in the first pass, right only through the widening;
    // 65 degrees: never right.
    const Case cases[] = {
        {"50 degrees alone", 100, -119, false, "1--1"},
        {"50 degrees with a row candidate", 100, -119, true, "1--2"},
        {"65 degrees", 100, -215, false, "1---"},
        {"diagonal", 50, -50, false, "1--1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlyphMenu page(0, 0);
        ILGlyphButton* b = At(page, 200, 300);
        ILGlyphButton* candidate = At(page, 200 + c.dx, 300 + c.dy);
        std::vector<ILGlyphButton*> all{b, candidate};
        // The far button is index 2. It lies 490 away and the steep one only about 155, but the
        // row candidate still takes the right link, because the widening serves only a direction
        // that found nothing.
        if (c.otherRight) all.push_back(At(page, 690, 300));
        page.UpdateAdjoinButtons();
        EXPECT_EQ(c.expect, Neighbours(b, all));
    }
}

TEST(AdjoinButton, TiesGoToTheEarlierButtonAndTheLimitIsExclusive)
{
    GlyphMenu page(0, 0);
    ILGlyphButton* b = At(page, 100, 100);
    // Both candidates are 30 across and 60 up, a squared distance of 4500, so only the creation
    // order separates them.
    ILGlyphButton* right = At(page, 130, 40); // up, to the right
    ILGlyphButton* left = At(page, 70, 40); // up, to the left, as far
    page.UpdateAdjoinButtons();
    EXPECT_EQ(right, b->GetAdjoinButton(ADJOIN_UP));

    GlyphMenu far(0, 0);
    ILGlyphButton* top = At(far, 0, 0);
    // 866 squared is 749956, while 720 squared plus 480 squared is 748800.
    ILGlyphButton* bottom = At(far, 0, 866); // 866 squared is past 720 x 480's diagonal
    far.UpdateAdjoinButtons();
    EXPECT_EQ(top, top->GetAdjoinButton(ADJOIN_DOWN));
    EXPECT_EQ(bottom, bottom->GetAdjoinButton(ADJOIN_UP));
    (void)left;
}

TEST(AdjoinButton, NeighbourSetBeforeIsKeptAndNavigationButtonsTakePart)
{
    GlyphMenu page(0, 0);
    ILGlyphButton* b = At(page, 100, 100);
    ILGlyphButton* below = At(page, 100, 200);
    ILGlyphButton* chosen = At(page, 400, 400);
    // Without this link the button at (100, 200), straight below, would be the natural choice for
    // down.
    ASSERT_TRUE(b->SetAdjoinButton(ADJOIN_DOWN, chosen));
    ILGlyphButton* next = page.CreateNextPageButton(Coordinate(0, 0, 0, 0), nullptr, Coordinate(295, 95, 10, 10),
                                                    Coordinate(0, 0, 1, 1), FullRecord());
    page.UpdateAdjoinButtons();
    EXPECT_EQ(chosen, b->GetAdjoinButton(ADJOIN_DOWN));
    EXPECT_EQ(next, b->GetAdjoinButton(ADJOIN_RIGHT));
    EXPECT_EQ(b, next->GetAdjoinButton(ADJOIN_LEFT));
    EXPECT_EQ(b, below->GetAdjoinButton(ADJOIN_UP));

    // Three ordinary buttons and the next-page button make four, with the navigation button at the
    // end.
    AdjoinButton adjoin;
    adjoin.CollectButtons(page);
    ASSERT_EQ(4u, adjoin.GetButtons().size());
    EXPECT_EQ(next, adjoin.GetButtons().back());
}

TEST(AdjoinButton, ButtonWithoutFrameIsNeitherPlacedNorACandidate)
{
    GlyphMenu page(0, 0);
    ILGlyphButton* b = At(page, 100, 100);
    auto* unplaced = new GlyphButton(nullptr);
    page.AddButton(unplaced);
    page.UpdateAdjoinButtons();
    // The unplaced button is not in the list, so choosing it would drop a character from the text.
    EXPECT_EQ("----", Neighbours(b, {b}));
    for (int d = 0; d < 4; ++d) EXPECT_EQ(unplaced, unplaced->GetAdjoinButton(d));
}

// Deleting a page's button, or replacing a navigation button, must leave no
// neighbour or jump of the page's other buttons on the deleted one.
TEST(AdjoinButton, DeletedButtonIsForgottenByTheRestOfThePage)
{
    GlyphMenu page(0, 0);
    ILGlyphButton* a = At(page, 100, 100);
    ILGlyphButton* b = At(page, 300, 100);
    auto createNext = [&page] {
        return page.CreateNextPageButton(Coordinate(0, 0, 0, 0), nullptr, Coordinate(95, 395, 10, 10),
                                         Coordinate(0, 0, 1, 1), FullRecord());
    };
    ILGlyphButton* next = createNext();
    page.UpdateAdjoinButtons();
    ASSERT_EQ(b, a->GetAdjoinButton(ADJOIN_RIGHT));
    ASSERT_EQ(next, a->GetAdjoinButton(ADJOIN_DOWN));
    ASSERT_EQ(a, b->GetAdjoinButton(ADJOIN_LEFT));
    ASSERT_EQ(next, b->GetAdjoinButton(ADJOIN_DOWN));
    ASSERT_EQ(a, next->GetAdjoinButton(ADJOIN_UP));
    dynamic_cast<GlyphButton*>(b)->SetJumpTarget(dynamic_cast<GlyphButton*>(a));

    // The editor deletes a selected button through its parent group.
    auto* group = dynamic_cast<ILGlyphComposite*>(a->GetParent());
    ASSERT_NE(nullptr, group);
    ASSERT_EQ(0, group->DeleteChild(a));
    // Deletion turns links to the deleted button back to their owner and clears the jump. No
    // substitute is sought: next does not take b as its new up neighbour.
    EXPECT_EQ(b, b->GetAdjoinButton(ADJOIN_LEFT));
    EXPECT_EQ(nullptr, b->GetJumpTarget());
    EXPECT_EQ(next, next->GetAdjoinButton(ADJOIN_UP));
    EXPECT_EQ(next, b->GetAdjoinButton(ADJOIN_DOWN));

    ILGlyphButton* newNext = createNext();
    ASSERT_NE(next, newNext);
    // Replacing the navigation button resets the link in the same way; b does not move over to the
    // new button by itself.
    EXPECT_EQ(b, b->GetAdjoinButton(ADJOIN_DOWN));

    ILGlyphButton* c = At(page, 500, 100);
    // A link that points to its own button counts as unset, so this call may fill b's right link
    // with c.
    page.UpdateAdjoinButtons();
    ASSERT_EQ(c, b->GetAdjoinButton(ADJOIN_RIGHT));
    // With a gone, b is child 0 and c is child 1. The new next-page button is still on the page,
    // but the button count of 1 leaves it out.
    ASSERT_EQ(1, group->DeleteChildAt(1));
    EXPECT_EQ(b, b->GetAdjoinButton(ADJOIN_RIGHT));
    EXPECT_EQ(1u, page.GetButtonCount());
}
