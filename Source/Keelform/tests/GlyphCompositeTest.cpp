/*
 * Tests GlyphComposite, the tree node that owns its children: adding, inserting, detaching and
 * deleting them, walking them, and combining their state. Children come in as raw pointers and die
 * with the composite unless DetachChild gives them back, which TrackedGlyph makes visible by
 * logging its destruction. Modified flags, selection, bounds and coordinate updates are checked
 * across several levels of the tree. Since adding is itself an edit, tests call ClearModified
 * after setup and before the step whose effect on the flag they check.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utility/Exceptions.h"
#include "Keelform/GlyphComposite.h"
#include "Keelform/ILSelectedGlyphList.h"

using namespace Varnis;

namespace {

// Counts its own destruction so that ownership can be checked.
class TrackedGlyph : public Glyph {
public:
    explicit TrackedGlyph(std::vector<std::string>* deaths = nullptr, std::string name = "")
        : m_deaths(deaths), m_name(std::move(name))
    { }
    ~TrackedGlyph() override
    {
        if (m_deaths != nullptr) m_deaths->push_back(m_name);
    }

private:
    std::vector<std::string>* m_deaths;
    std::string m_name;
};

// A subclass whose append does more than the plain one.
class CountingComposite : public GlyphComposite {
public:
    // Being virtual, this override is also reached when InsertChild falls back to appending, and
    // the counter proves that it took that route.
    void AddLastChild(ILGlyph* child) override
    {
        ++appends;
        GlyphComposite::AddLastChild(child);
    }
    int appends = 0;
};

// Reads by index instead of with GetNextChild, so that looking at the children does not disturb
// the composite's own iterator.
std::vector<ILGlyph*> Children(GlyphComposite& composite)
{
    std::vector<ILGlyph*> children;
    for (std::uint32_t i = 0; i < composite.GetChildCount(); ++i) children.push_back(composite.GetChildAt(i));
    return children;
}

// Copies the glyphs out, because the list belongs to the composite and is refilled by the next
// GetSelectedGlyphList call.
std::vector<ILGlyph*> Listed(ILSelectedGlyphList* list)
{
    std::vector<ILGlyph*> glyphs;
    for (std::uint32_t i = 0; i < list->GetCount(); ++i) glyphs.push_back(list->GetGlyph(i));
    return glyphs;
}

// x and y are the centre: Placed(10, 10, 10, 10) covers 5 to 15 in both directions. The caller
// owns the result until it is added to a composite.
Glyph* Placed(int x, int y, int width, int height)
{
    Glyph* glyph = new Glyph;
    glyph->SetPositionX(x);
    glyph->SetPositionY(y);
    glyph->SetWidth(width);
    glyph->SetHeight(height);
    return glyph;
}

TEST(GlyphCompositeTest, AddingSetsParentOrderAndModified)
{
    GlyphComposite composite;
    EXPECT_FALSE(composite.IsModified());
    Glyph* a = new Glyph;
    Glyph* b = new Glyph;
    composite.AddLastChild(b);
    EXPECT_TRUE(composite.IsModified());
    composite.AddFirstChild(a);
    EXPECT_EQ(Children(composite), (std::vector<ILGlyph*>{a, b}));
    EXPECT_EQ(a->GetParent(), static_cast<ILGlyph*>(&composite));
    EXPECT_EQ(b->GetParentGlyph(), &composite);
    EXPECT_EQ(composite.GetChildIndex(b), 1);
    EXPECT_EQ(composite.GetChildIndex(static_cast<Glyph*>(a)), 0);
}

TEST(GlyphCompositeTest, InsertChildPlacesAtIndexOrAppendsThroughAddLastChild)
{
    struct Case {
        std::uint32_t index;
        std::vector<int> order; // positions of a, b, c, g after the insert
        int appends;
    };
    // With three children present, index 1 puts g second and moves b and c to 2 and 3, giving {0,
    // 2, 3, 1}. Index 3 equals the child count and so appends, as does anything larger, including
    // -1, which becomes the largest unsigned value.
    const Case cases[] = {
        {0, {1, 2, 3, 0}, 0}, {1, {0, 2, 3, 1}, 0},  {2, {0, 1, 3, 2}, 0},
        {3, {0, 1, 2, 3}, 1}, {99, {0, 1, 2, 3}, 1}, {static_cast<std::uint32_t>(-1), {0, 1, 2, 3}, 1},
    };
    for (const Case& c : cases) {
        CountingComposite composite;
        Glyph* glyphs[4] = {new Glyph, new Glyph, new Glyph, new Glyph};
        // The qualified call bypasses the counting override, so appends is still 0 when
        // InsertChild runs.
        for (int i = 0; i < 3; ++i) composite.GlyphComposite::AddLastChild(glyphs[i]);
        composite.ClearModified();
        composite.InsertChild(glyphs[3], c.index);
        EXPECT_EQ(composite.appends, c.appends) << c.index;
        EXPECT_TRUE(composite.IsModified());
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(composite.GetChildIndex(glyphs[i]), c.order[i]) << c.index << " glyph " << i;
            EXPECT_EQ(glyphs[i]->GetParentGlyph(), &composite);
        }
    }

    CountingComposite empty;
    Glyph* only = new Glyph;
    // In an empty composite even index 0 equals the child count, so this is an append too.
    empty.InsertChild(only, 0);
    EXPECT_EQ(empty.appends, 1);
    EXPECT_EQ(empty.GetChildAt(0), only);
}

TEST(GlyphCompositeTest, DeleteChildAtAndDeleteChildDestroyTheChild)
{
    std::vector<std::string> deaths;
    GlyphComposite composite;
    TrackedGlyph* a = new TrackedGlyph(&deaths, "a");
    TrackedGlyph* b = new TrackedGlyph(&deaths, "b");
    TrackedGlyph* c = new TrackedGlyph(&deaths, "c");
    composite.AddLastChild(a);
    composite.AddLastChild(b);
    composite.AddLastChild(c);
    composite.ClearModified();

    // Index 3 is one past the last child. The answer is -1, with nothing deleted and no edit
    // recorded.
    EXPECT_EQ(composite.DeleteChildAt(3), -1);
    EXPECT_FALSE(composite.IsModified());
    EXPECT_EQ(composite.GetChildCount(), 3u);

    EXPECT_EQ(composite.DeleteChildAt(0), 0);
    EXPECT_EQ(deaths, (std::vector<std::string>{"a"}));
    EXPECT_TRUE(composite.IsModified());
    composite.ClearModified();

    // The result is the index at the time of deletion: c began at 2 but moved to 1 when a was
    // removed.
    EXPECT_EQ(composite.DeleteChild(c), 1);
    EXPECT_EQ(deaths, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(Children(composite), (std::vector<ILGlyph*>{b}));

    Glyph stranger;
    composite.ClearModified();
    // The stranger lives on the stack, so deleting a glyph without first finding it among the
    // children would be fatal here.
    EXPECT_EQ(composite.DeleteChild(&stranger), -1);
    EXPECT_EQ(composite.DeleteChild(nullptr), -1);
    EXPECT_FALSE(composite.IsModified());
}

TEST(GlyphCompositeTest, DestructionDeletesTheWholeSubtreeFirstToLast)
{
    std::vector<std::string> deaths;
    {
        // The inner scope destroys root before the log is compared, while deaths lives on outside
        // it to receive the entries.
        GlyphComposite root;
        GlyphComposite* inner = new GlyphComposite;
        root.AddLastChild(new TrackedGlyph(&deaths, "a"));
        root.AddLastChild(inner);
        inner->AddLastChild(new TrackedGlyph(&deaths, "b"));
        inner->AddLastChild(new TrackedGlyph(&deaths, "c"));
        root.AddLastChild(new TrackedGlyph(&deaths, "d"));
    }
    // The inner composite takes its own children with it when its turn comes, which is why b and c
    // are logged before d.
    EXPECT_EQ(deaths, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(GlyphCompositeTest, DetachChildHandsTheGlyphBack)
{
    std::vector<std::string> deaths;
    GlyphComposite first;
    GlyphComposite second;
    TrackedGlyph* glyph = new TrackedGlyph(&deaths, "g");
    first.AddLastChild(glyph);
    first.ClearModified();

    // After this the glyph belongs to the caller. It would leak if it were not handed to the
    // second composite below, which then deletes it.
    first.DetachChild(glyph);
    EXPECT_EQ(first.GetChildCount(), 0u);
    EXPECT_EQ(glyph->GetParent(), nullptr);
    EXPECT_TRUE(first.IsModified());
    EXPECT_TRUE(deaths.empty());

    second.AddLastChild(glyph);
    EXPECT_EQ(second.GetChildIndex(glyph), 0);
    EXPECT_EQ(first.GetChildIndex(glyph), -1);

    // Detaching a glyph that is not a child still counts as an edit and
    // clears its parent link; null does nothing.
    first.ClearModified();
    Glyph loose;
    // The parent link names second although neither composite lists the glyph. Detaching it from
    // first clears the link all the same.
    loose.SetParent(&second);
    first.DetachChild(&loose);
    EXPECT_TRUE(first.IsModified());
    EXPECT_EQ(loose.GetParent(), nullptr);
    first.ClearModified();
    first.DetachChild(nullptr);
    EXPECT_FALSE(first.IsModified());
}

TEST(GlyphCompositeTest, GetChildIndexAsksOnlyAboutOwnChildren)
{
    GlyphComposite composite;
    GlyphComposite other;
    Glyph* mine = new Glyph;
    Glyph* theirs = new Glyph;
    composite.AddLastChild(mine);
    other.AddLastChild(theirs);
    EXPECT_EQ(composite.GetChildIndex(static_cast<ILGlyph*>(nullptr)), -1);
    EXPECT_EQ(composite.GetChildIndex(theirs), -1);
    // A parent link to this composite without a place in the list.
    Glyph claimant;
    claimant.SetParent(&composite);
    // The parent link alone is not enough: the index comes from the child list, and a glyph
    // missing there gets -1.
    EXPECT_EQ(composite.GetChildIndex(&claimant), -1);
    EXPECT_EQ(composite.GetChildIndex(mine), 0);
}

TEST(GlyphCompositeTest, GetChildAtPastTheEndThrows)
{
    GlyphComposite composite;
    composite.AddLastChild(new Glyph);
    // With one child, 1 is the first index past the end and 5 lies well beyond it. Both must throw
    // rather than give null.
    for (std::uint32_t index : {1u, 5u}) {
        try {
            composite.GetChildAt(index);
            ADD_FAILURE() << "no exception at " << index;
        } catch (const ArrayIndexOutOfBoundsException& e) {
            // The message names GetChildGlyph even though GetChildAt was called, so code that
            // compares the text must expect that name from either method.
            EXPECT_STREQ(e.what(), "GlyphComposite::GetChildGlyph");
        }
    }
    EXPECT_THROW(composite.GetChildGlyph(1), ArrayIndexOutOfBoundsException);
}

TEST(GlyphCompositeTest, IteratorRunsOnceThenAnswersNull)
{
    GlyphComposite composite;
    EXPECT_EQ(composite.GetNextChild(), nullptr);
    Glyph* a = new Glyph;
    Glyph* b = new Glyph;
    composite.AddLastChild(a);
    composite.AddLastChild(b);
    // Adding children does not replace the rewind: a walk from the start begins with
    // ResetChildIterator.
    composite.ResetChildIterator();
    EXPECT_EQ(composite.GetNextChild(), a);
    EXPECT_EQ(composite.GetNextChild(), b);
    EXPECT_EQ(composite.GetNextChild(), nullptr);
    // The end is lasting. Another call neither wraps round to the first child nor throws.
    EXPECT_EQ(composite.GetNextChild(), nullptr);

    // Removing the child under the cursor moves the cursor on.
    Glyph* c = new Glyph;
    composite.AddLastChild(c);
    composite.ResetChildIterator();
    EXPECT_EQ(composite.GetNextChild(), a);
    // After a was returned the cursor stands on b. Deleting b must move it to c, or the next call
    // would hand out a destroyed glyph.
    composite.DeleteChild(b);
    EXPECT_EQ(composite.GetNextChild(), c);
    EXPECT_EQ(composite.GetNextChild(), nullptr);
}

TEST(GlyphCompositeTest, DeleteAllChildrenCountsAsEditOnlyWithChildren)
{
    std::vector<std::string> deaths;
    GlyphComposite composite;
    composite.DeleteAllChildren();
    // With no children there is nothing to delete, so the call leaves the flag clear.
    EXPECT_FALSE(composite.IsModified());
    composite.AddLastChild(new TrackedGlyph(&deaths, "a"));
    composite.AddLastChild(new TrackedGlyph(&deaths, "b"));
    composite.ClearModified();
    composite.DeleteAllChildren();
    EXPECT_EQ(deaths, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(composite.GetChildCount(), 0u);
    EXPECT_TRUE(composite.IsModified());
}

TEST(GlyphCompositeTest, FlagCountsAsEditOnlyOnChange)
{
    GlyphComposite composite;
    // The flag starts as false, so setting false again is no change and therefore no edit.
    composite.SetFlag(false);
    EXPECT_FALSE(composite.IsModified());
    EXPECT_FALSE(composite.GetFlag());
    composite.SetFlag(true);
    EXPECT_TRUE(composite.IsModified());
    EXPECT_TRUE(composite.GetFlag());
    composite.ClearModified();
    composite.SetFlag(true);
    EXPECT_FALSE(composite.IsModified());
}

TEST(GlyphCompositeTest, ModifiedRollsUpAndClearsDown)
{
    GlyphComposite root;
    GlyphComposite* middle = new GlyphComposite;
    Glyph* grandchild = new Glyph;
    root.AddLastChild(new Glyph);
    root.AddLastChild(middle);
    middle->AddLastChild(grandchild);
    root.ClearModified();
    EXPECT_FALSE(root.IsModified());
    EXPECT_FALSE(middle->IsModified());

    // Only the grandchild is marked. Both composites above it answer true because they take in
    // their descendants when asked.
    grandchild->SetModified(true);
    EXPECT_TRUE(root.IsModified());
    EXPECT_TRUE(middle->IsModified());
    // Clearing works downwards through every level. A flag left on the grandchild would make root
    // report modified again at once.
    root.ClearModified();
    EXPECT_FALSE(grandchild->IsModified());
    EXPECT_FALSE(root.IsModified());
}

TEST(GlyphCompositeTest, BoundingRectIsTheUnionOfNonEmptyChildren)
{
    GlyphComposite composite;
    // The rectangle starts with ones, so the zeros checked next must have been written by the call
    // and are not leftovers.
    RECT rect{1, 1, 1, 1};
    composite.GetBoundingRect(rect);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 0);
    EXPECT_EQ(rect.bottom, 0);

    // The composite's own rectangle takes no part.
    composite.SetPositionX(1000);
    // At centre 1000 with width 10 the composite itself would reach x 1005, yet the right edge
    // expected below is 50.
    composite.SetWidth(10);
    composite.AddLastChild(Placed(10, 10, 10, 10)); // 5,5 - 15,15
    // If this empty child counted, it would pull the right edge to 100 and the bottom to 50
    // instead of 50 and 15.
    composite.AddLastChild(Placed(100, 50, 0, 0)); // empty, ignored
    composite.AddLastChild(Placed(40, -20, 20, -10)); // normalised to 30,-15 - 50,-25 -> -25..-15
    composite.GetBoundingRect(rect);
    EXPECT_EQ(rect.left, 5);
    EXPECT_EQ(rect.top, -25);
    // The right edge comes from the third child (40 + 10) and the bottom from the first (10 + 5),
    // so neither child alone gives this rectangle.
    EXPECT_EQ(rect.right, 50);
    EXPECT_EQ(rect.bottom, 15);
}

TEST(GlyphCompositeTest, SelectAtPrefersTheLaterChildAndSelectionListsInTreeOrder)
{
    GlyphComposite root;
    Glyph* under = Placed(0, 0, 20, 20);
    GlyphComposite* group = new GlyphComposite;
    Glyph* over = Placed(5, 5, 20, 20);
    root.AddLastChild(under);
    root.AddLastChild(group);
    group->AddLastChild(over);
    root.ClearModified();

    // The first glyph covers -10 to 10 and the nested one -5 to 15, so both contain (6, 6). Later
    // children are tried first, and the search goes down into the group.
    EXPECT_EQ(root.SelectAt(POINT{6, 6}), over);
    EXPECT_TRUE(over->IsSelected());
    EXPECT_FALSE(under->IsSelected());
    EXPECT_FALSE(group->IsSelected()); // the composite's own area is not tested
    EXPECT_EQ(root.SelectAt(POINT{500, 500}), nullptr);
    // Only the first glyph reaches (-8, -8). A new hit does not deselect the earlier one, and
    // neither did the miss before it, so both glyphs are now selected.
    EXPECT_EQ(root.SelectAt(POINT{-8, -8}), under);

    group->SetSelected(true);
    // A composite is listed before its children, and siblings follow in child order, whatever the
    // order in which they were selected.
    const std::vector<ILGlyph*> expected{under, group, over};
    EXPECT_EQ(Listed(root.GetSelectedGlyphList()), expected);
    // Refilled, not appended to.
    EXPECT_EQ(Listed(root.GetSelectedGlyphList()), expected);
    // An index past the end of the selection list gives null, unlike GetChildAt, which throws.
    EXPECT_EQ(root.GetSelectedGlyphList()->GetGlyph(3), nullptr);

    root.SetSelected(true);
    // The list starts at the composite that is asked and covers its own subtree, so root and the
    // first glyph are absent although both are selected.
    EXPECT_EQ(Listed(group->GetSelectedGlyphList()), (std::vector<ILGlyph*>{group, over}));
    EXPECT_EQ(Listed(root.GetSelectedGlyphList()).front(), &root);

    root.DeselectAll();
    EXPECT_EQ(root.GetSelectedGlyphList()->GetCount(), 0u);
    // Selection is not an edit.
    EXPECT_FALSE(root.IsModified());
}

TEST(GlyphCompositeTest, UpdateCoordinatesReachesEveryDescendant)
{
    GlyphComposite root;
    GlyphComposite* group = new GlyphComposite;
    Glyph* leaf = Placed(0, 0, 100, 50);
    root.AddLastChild(group);
    group->AddLastChild(leaf);
    // 900 is a quarter turn, so the 100 by 50 leaf ends up 50 wide and 100 high around the origin:
    // -25 to 25 across and -50 to 50 down.
    leaf->SetAngle(900);
    // Called on root alone, so the update has to pass through the group to reach the leaf two
    // levels down.
    root.UpdateCoordinates(false);
    RECT rect{};
    root.GetBoundingRect(rect);
    EXPECT_EQ(rect.left, -25);
    EXPECT_EQ(rect.top, -50);
    EXPECT_EQ(rect.right, 25);
    EXPECT_EQ(rect.bottom, 50);
}

TEST(GlyphCompositeTest, ForeignInterfaceImplementationsAreRefused)
{
    // An ILGlyph that is not a glyph of the model.
    class Foreign : public ILGlyph {
    public:
        void Accept(ILGlyphVisitor&) override { }
        void SetPositionX(int) override { }
        void SetPositionY(int) override { }
        void SetWidth(int) override { }
        void SetHeight(int) override { }
        void SetAngle(int) override { }
        void SetSelected(bool) override { }
        ILGlyph* GetParent() const override { return nullptr; }
        int GetPositionX() const override { return 0; }
        int GetPositionY() const override { return 0; }
        int GetWidth() const override { return 0; }
        int GetHeight() const override { return 0; }
        int GetAngle() const override { return 0; }
        bool IsSelected() const override { return false; }
        bool IsInside(const POINT&) override { return false; }
    };
    Foreign foreign;
    GlyphComposite composite;
    // This object is on the stack, and a composite deletes its children, so accepting it would end
    // in deleting memory that was never allocated with new. The refusal is silent, as it is for
    // null: no exception, no child and no edit.
    composite.AddLastChild(&foreign);
    composite.AddFirstChild(&foreign);
    composite.InsertChild(&foreign, 0);
    composite.AddLastChild(nullptr);
    EXPECT_EQ(composite.GetChildCount(), 0u);
    EXPECT_FALSE(composite.IsModified());
    EXPECT_EQ(composite.DeleteChild(&foreign), -1);
}

} // namespace
