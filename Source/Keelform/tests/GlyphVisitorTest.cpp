/*
 * Sends visitors through small glyph trees built by hand and checks which calls arrive and in what
 * order. A test links its glyphs, calls Accept on the root, then looks at what the visitor
 * gathered: a log of strings or a count of leaves. The glyph kinds defined here write to the
 * recording visitor's log themselves, so the order of the walk shows without a real menu, button
 * or cut. The last test also calls the base visitor's operations directly, without a tree.
 */
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "Keelform/GlyphComposite.h"
#include "Keelform/ILGlyphVisitor.h"

using namespace Varnis;

namespace {

// Records every call, whichever kind it is for.
class RecordingVisitor : public ILGlyphVisitor {
public:
    // Entries stand in call order. Comparing the whole vector catches a missing or extra call as
    // well as a wrong order.
    std::vector<std::string> log;

    // Public because NamedLeaf and NamedGroup call it from outside. Their entries and those of the
    // overrides below go into one log, which keeps their order relative to each other.
    void Record(const std::string& entry) { log.push_back(entry); }

    // The overrides leave the glyph pointer unnamed and unread, so a null glyph would be logged
    // like any other.
    void VisitDvd(ILGlyphDvd*) override { Record("VisitDvd"); }
    void LeaveDvd(ILGlyphDvd*) override { Record("LeaveDvd"); }
    void VisitMenuGroup(ILGlyphMenuGroup*) override { Record("VisitMenuGroup"); }
    void LeaveMenuGroup(ILGlyphMenuGroup*) override { Record("LeaveMenuGroup"); }
    void VisitMenu(ILGlyphMenu*) override { Record("VisitMenu"); }
    void LeaveMenu(ILGlyphMenu*) override { Record("LeaveMenu"); }
    void VisitButton(ILGlyphButton*) override { Record("VisitButton"); }
    void LeaveButton(ILGlyphButton*) override { Record("LeaveButton"); }
    void VisitEffectText(ILGlyphEffectText*) override { Record("VisitEffectText"); }
    void LeaveEffectText(ILGlyphEffectText*) override { Record("LeaveEffectText"); }
    void VisitPicture(ILGlyphPicture*) override { Record("VisitPicture"); }
    void LeavePicture(ILGlyphPicture*) override { Record("LeavePicture"); }
    void VisitStill(ILGlyphStill*) override { Record("VisitStill"); }
    void LeaveStill(ILGlyphStill*) override { Record("LeaveStill"); }
    void VisitStillList(ILGlyphStillList*) override { Record("VisitStillList"); }
    void LeaveStillList(ILGlyphStillList*) override { Record("LeaveStillList"); }
    void VisitCut(ILGlyphCut*) override { Record("VisitCut"); }
    void LeaveCut(ILGlyphCut*) override { Record("LeaveCut"); }
    void VisitCutList(ILGlyphCutList*) override { Record("VisitCutList"); }
    void LeaveCutList(ILGlyphCutList*) override { Record("LeaveCutList"); }
    void VisitMovie(ILGlyphMovie*) override { Record("VisitMovie"); }
    void LeaveMovie(ILGlyphMovie*) override { Record("LeaveMovie"); }
    void VisitVideo(ILGlyphVideo*) override { Record("VisitVideo"); }
    void LeaveVideo(ILGlyphVideo*) override { Record("LeaveVideo"); }
    void VisitAudio(ILGlyphAudio*) override { Record("VisitAudio"); }
    void LeaveAudio(ILGlyphAudio*) override { Record("LeaveAudio"); }
    void VisitSlideShow(ILGlyphSlideShow*) override { Record("VisitSlideShow"); }
    void LeaveSlideShow(ILGlyphSlideShow*) override { Record("LeaveSlideShow"); }
};

// Stand-ins for glyph kinds with a visitor pair: a leaf that reports itself,
// and a composite that wraps its subtree in an enter and a leave entry.
class NamedLeaf : public Glyph {
public:
    explicit NamedLeaf(std::string name) : m_name(std::move(name)) { }
    void Accept(ILGlyphVisitor& visitor) override
    {
        // Accept only knows the base type, so the cast finds out whether there is a log to write
        // to. With another kind of visitor the pointer is null and the leaf stays silent.
        if (auto* recorder = dynamic_cast<RecordingVisitor*>(&visitor)) recorder->Record(m_name);
    }

private:
    std::string m_name;
};

class NamedGroup : public GlyphComposite {
public:
    explicit NamedGroup(std::string name) : m_name(std::move(name)) { }
    void Accept(ILGlyphVisitor& visitor) override
    {
        // The cast is made once, before the walk, so the enter and leave entries are either both
        // written or both left out.
        auto* recorder = dynamic_cast<RecordingVisitor*>(&visitor);
        if (recorder != nullptr) recorder->Record("enter " + m_name);
        // This call takes the visitor on to the children, so their entries land between enter and
        // leave. It runs for visitors that are not recorders too; without it the subtree would be
        // skipped.
        GlyphComposite::Accept(visitor);
        if (recorder != nullptr) recorder->Record("leave " + m_name);
    }

private:
    std::string m_name;
};

TEST(GlyphVisitorTest, PlainGlyphsAndCompositesCallNoVisitOperation)
{
    GlyphComposite root;
    GlyphComposite* inner = new GlyphComposite;
    root.AddLastChild(new Glyph);
    root.AddLastChild(inner);
    inner->AddLastChild(new Glyph);
    RecordingVisitor visitor;
    root.Accept(visitor);
    // Neither Glyph nor GlyphComposite knows of Record, so an entry could only come from one of
    // the Visit or Leave overrides.
    EXPECT_TRUE(visitor.log.empty());
}

TEST(GlyphVisitorTest, TreeIsVisitedDepthFirstInChildOrder)
{
    // root [a, group1 [b, group2 [c], d], e], with a plain composite in the
    // middle that forwards without entries of its own.
    NamedGroup root("root");
    // The pointers are kept because the groups join the tree first and are filled afterwards. Only
    // the shape of the tree at the time of Accept matters.
    NamedGroup* group1 = new NamedGroup("group1");
    NamedGroup* group2 = new NamedGroup("group2");
    GlyphComposite* plain = new GlyphComposite;
    root.AddLastChild(new NamedLeaf("a"));
    root.AddLastChild(group1);
    root.AddLastChild(new NamedLeaf("e"));
    group1->AddLastChild(new NamedLeaf("b"));
    group1->AddLastChild(plain);
    group1->AddLastChild(new NamedLeaf("d"));
    plain->AddLastChild(group2);
    group2->AddLastChild(new NamedLeaf("c"));
    // Insertion at the front must show up first too.
    group2->AddFirstChild(new NamedLeaf("c0"));

    RecordingVisitor visitor;
    root.Accept(visitor);
    // The plain composite sits between b and d but logs nothing, so "b" is followed directly by
    // "enter group2". There c0 comes before c although it was added later, and "leave group2"
    // precedes "d" because a group closes only after its last child.
    const std::vector<std::string> expected{"enter root",   "a", "enter group1", "b", "enter group2", "c0", "c",
                                            "leave group2", "d", "leave group1", "e", "leave root"};
    EXPECT_EQ(visitor.log, expected);
}

// A visitor overrides only the kinds it cares about, so every operation of
// the base must be callable and do nothing: not throw, and not touch the
// glyph (null here), nor stop the walk.
TEST(GlyphVisitorTest, BaseVisitorIgnoresEveryKind)
{
    // A single pure virtual operation would make the class abstract and force every visitor to
    // override it, so this already fails at compile time.
    static_assert(!std::is_abstract_v<ILGlyphVisitor>);
    ILGlyphVisitor visitor;
    // Each lambda has a type of its own; std::function lets them share one vector. The list holds
    // a Visit and a Leave call for each of 14 kinds, 28 in all, and a kind added to the visitor
    // needs its pair added here by hand.
    const std::vector<std::function<void(ILGlyphVisitor&)>> operations{
        [](ILGlyphVisitor& v) { v.VisitDvd(nullptr); },        [](ILGlyphVisitor& v) { v.LeaveDvd(nullptr); },
        [](ILGlyphVisitor& v) { v.VisitMenuGroup(nullptr); },  [](ILGlyphVisitor& v) { v.LeaveMenuGroup(nullptr); },
        [](ILGlyphVisitor& v) { v.VisitMenu(nullptr); },       [](ILGlyphVisitor& v) { v.LeaveMenu(nullptr); },
        [](ILGlyphVisitor& v) { v.VisitButton(nullptr); },     [](ILGlyphVisitor& v) { v.LeaveButton(nullptr); },
        [](ILGlyphVisitor& v) { v.VisitEffectText(nullptr); }, [](ILGlyphVisitor& v) { v.LeaveEffectText(nullptr); },
        [](ILGlyphVisitor& v) { v.VisitPicture(nullptr); },    [](ILGlyphVisitor& v) { v.LeavePicture(nullptr); },
        [](ILGlyphVisitor& v) { v.VisitStill(nullptr); },      [](ILGlyphVisitor& v) { v.LeaveStill(nullptr); },
        [](ILGlyphVisitor& v) { v.VisitStillList(nullptr); },  [](ILGlyphVisitor& v) { v.LeaveStillList(nullptr); },
        [](ILGlyphVisitor& v) { v.VisitCut(nullptr); },        [](ILGlyphVisitor& v) { v.LeaveCut(nullptr); },
        [](ILGlyphVisitor& v) { v.VisitCutList(nullptr); },    [](ILGlyphVisitor& v) { v.LeaveCutList(nullptr); },
        [](ILGlyphVisitor& v) { v.VisitMovie(nullptr); },      [](ILGlyphVisitor& v) { v.LeaveMovie(nullptr); },
        [](ILGlyphVisitor& v) { v.VisitVideo(nullptr); },      [](ILGlyphVisitor& v) { v.LeaveVideo(nullptr); },
        [](ILGlyphVisitor& v) { v.VisitAudio(nullptr); },      [](ILGlyphVisitor& v) { v.LeaveAudio(nullptr); },
        [](ILGlyphVisitor& v) { v.VisitSlideShow(nullptr); },  [](ILGlyphVisitor& v) { v.LeaveSlideShow(nullptr); },
    };
    // The index in the message identifies the call: even numbers are Visit, odd ones Leave, and
    // half the index gives the kind. Operation 9, for example, is LeaveEffectText.
    for (std::size_t i = 0; i < operations.size(); ++i) EXPECT_NO_THROW(operations[i](visitor)) << "operation " << i;

    // The walk goes on through the base's operations to every glyph.
    class CountingVisitor : public ILGlyphVisitor {
    public:
        // Nothing is overridden here, so the count can only rise through CountedLeaf.
        int leaves = 0;
    };
    class CountedLeaf : public Glyph {
    public:
        // The cast is unchecked, so a CountedLeaf may only be visited by a CountingVisitor.
        void Accept(ILGlyphVisitor& v) override { ++static_cast<CountingVisitor&>(v).leaves; }
    };
    GlyphComposite root;
    GlyphComposite* inner = new GlyphComposite;
    root.AddLastChild(new CountedLeaf);
    root.AddLastChild(inner);
    inner->AddLastChild(new CountedLeaf);
    CountingVisitor counting;
    root.Accept(counting);
    // One leaf hangs directly under the root and one inside inner; a count of 1 would mean that
    // one of the levels was not reached.
    EXPECT_EQ(counting.leaves, 2);
}

} // namespace
