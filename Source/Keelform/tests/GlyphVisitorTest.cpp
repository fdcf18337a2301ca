#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Keelform/GlyphComposite.h"
#include "Keelform/ILGlyphVisitor.h"

using namespace Varnis;

namespace {

// Records every call, whichever kind it is for.
class RecordingVisitor : public ILGlyphVisitor {
public:
    std::vector<std::string> log;

    void Record(const std::string& entry) { log.push_back(entry); }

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
    explicit NamedLeaf(std::string name) : m_name(std::move(name)) {}
    void Accept(ILGlyphVisitor& visitor) override
    {
        if (auto* recorder = dynamic_cast<RecordingVisitor*>(&visitor))
            recorder->Record(m_name);
    }

private:
    std::string m_name;
};

class NamedGroup : public GlyphComposite {
public:
    explicit NamedGroup(std::string name) : m_name(std::move(name)) {}
    void Accept(ILGlyphVisitor& visitor) override
    {
        auto* recorder = dynamic_cast<RecordingVisitor*>(&visitor);
        if (recorder != nullptr)
            recorder->Record("enter " + m_name);
        GlyphComposite::Accept(visitor);
        if (recorder != nullptr)
            recorder->Record("leave " + m_name);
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
    EXPECT_TRUE(visitor.log.empty());
}

TEST(GlyphVisitorTest, TreeIsVisitedDepthFirstInChildOrder)
{
    // root [a, group1 [b, group2 [c], d], e], with a plain composite in the
    // middle that forwards without entries of its own.
    NamedGroup root("root");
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
    const std::vector<std::string> expected{
        "enter root", "a", "enter group1", "b", "enter group2", "c0", "c", "leave group2",
        "d", "leave group1", "e", "leave root"};
    EXPECT_EQ(visitor.log, expected);
}

TEST(GlyphVisitorTest, BaseVisitorIgnoresEveryKind)
{
    // A visitor with no overrides takes every call and does nothing.
    ILGlyphVisitor visitor;
    visitor.VisitDvd(nullptr);
    visitor.LeaveSlideShow(nullptr);
    NamedGroup root("root");
    root.AddLastChild(new NamedLeaf("a"));
    root.Accept(visitor);
    SUCCEED();
}

} // namespace
