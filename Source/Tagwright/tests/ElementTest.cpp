// The element classes on their own: the failures they report and the
// commands they make.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "DiscFixture.h"
#include "Tagwright/DvdmlElements.h"
#include "Utility/Exceptions.h"

namespace {

using namespace TagwrightFakes;
using namespace Varnis::Dvdml;

// Copies each character unit into one char without any conversion, so the result is faithful for
// ASCII text only.
std::string Narrow(const LString& text)
{
    return std::string(text.str().begin(), text.str().end());
}

// One expected failure. The text in what is both the exact exception message and the label printed
// when a check on this entry goes wrong.
struct Failure {
    const char* what;
    bool illegalState; // else NoSuchElementException
    std::function<void()> call;
};

// Runs the calls in list order and checks three things for each: the exception type, its exact
// message, and the line written to stderr. The checks are non-fatal, so one wrong entry doesn't
// hide the results of those after it.
void ExpectFailures(const std::vector<Failure>& failures)
{
    for (const Failure& failure : failures) {
        // Capturing starts anew for each entry and ends after the catch blocks, so an entry can't
        // pass on output left by an earlier one. Googletest also allows only one stderr capture at
        // a time.
        testing::internal::CaptureStderr();
        try {
            failure.call();
            ADD_FAILURE() << failure.what << ": no exception";
        } catch (const IllegalStateException& error) {
            EXPECT_TRUE(failure.illegalState) << failure.what;
            EXPECT_STREQ(error.what(), failure.what);
        } catch (const NoSuchElementException& error) {
            EXPECT_FALSE(failure.illegalState) << failure.what;
            EXPECT_STREQ(error.what(), failure.what);
        }
        const std::string output = testing::internal::GetCapturedStderr();
        // Only the end of the line is compared; what precedes it on that line is free to vary.
        EXPECT_NE(output.find(" DVDML Create Error\n"), std::string::npos) << failure.what << ": " << output;
    }
}

// Calls each request on an object that lacks what the request needs, then checks the little state
// the failed calls leave behind.
TEST(TagwrightElements, EmptyTablesAndSetsFailWithTheirOwnTexts)
{
    FakeDvd disc;
    FakeMenu menu;
    FakeCut cut;
    FakeStill still;
    FakeMenuGroup group;
    CELL cell;
    AST stream;
    SPST subPicture;
    PGCIT table;
    VOBS set(&disc);
    VOB vob;
    PXD pixels;
    PGCI bare;
    PGC_SP_PLT palette(&group);
    VTS titleSet(&disc);
    // The lambdas capture the locals by reference and share them, so order matters. The request
    // for a sub-picture tag on set fails but leaves a stream in it, which is why the later GetSPST
    // entry builds a fresh VOBS instead of using set.
    ExpectFailures({
        {"PGCIT::MakeAttackPG", true, [&] { table.MakeAttackPG(cell); }},
        {"PGCIT::MakeMenuPG", true, [&] { table.MakeMenuPG(&menu, cell); }},
        {"PGCIT::MakeMoviePG", true, [&] { table.MakeMoviePG(&cut, nullptr, cell); }},
        {"PGCIT::MakeStillPG", true, [&] { table.MakeStillPG(&still, nullptr, cell); }},
        {"PGCIT::MakeSlidePG", true, [&] { table.MakeSlidePG(cell); }},
        {"PGCIT::MakeAudioTag", true, [&] { table.MakeAudioTag(stream); }},
        {"PGCIT::MakeAudioTag", true, [&] { table.MakeAudioTag(set); }},
        {"PGCIT::MakeSubPictureTag", true, [&] { table.MakeSubPictureTag(subPicture); }},
        {"PGCIT::LinkRootMenu", true, [&] { table.LinkRootMenu(&group); }},
        {"PGCIT::GetColorPalette", true, [&] { table.GetColorPalette(); }},
        {"PGCIT::MakeManagerPRE_CMD", true, [&] { table.MakeManagerPRE_CMD(titleSet); }},
        {"VOBS::CreateManagerCell", true, [&] { set.CreateManagerCell(&disc); }},
        {"VOBS::CreateMenuCell", true, [&] { set.CreateMenuCell(&menu, palette); }},
        {"VOBS::CreateMovieCell", true, [&] { set.CreateMovieCell(&cut); }},
        {"VOBS::CreateStillCell", true, [&] { set.CreateStillCell(&still); }},
        {"VOBS::MakeSubPictureTag", true, [&] { set.MakeSubPictureTag(&menu, palette); }},
        {"VOBS::GetAST", true, [&] { set.GetAST(0); }},
        {"VOBS::GetSPST", true, [&] { VOBS(&disc).GetSPST(); }},
        {"CELL hasn't been created yet.", true, [&] { vob.MakeSubPictureTag(&menu, palette, subPicture); }},
        {"PXD::GetBMP", true, [&] { pixels.GetBMP(); }},
        {"PGCI::GetColorPalette()", true, [&] { bare.GetColorPalette(); }},
        {"PGC_SP_PLT::GetCOLOR", false, [&] { palette.GetCOLOR(16); }},
        {"VTSTT::GetFirstTTU", true, [&] { titleSet.GetVTSTT().GetFirstTTU(); }},
    });
    // Index 16 failed above, so 15 is the last valid one. Equal addresses show that repeated
    // lookups return the same element, not a new one per call.
    EXPECT_EQ(&palette.GetCOLOR(15), &palette.GetCOLOR(15));
    // The failed sub-picture request still made the set's stream.
    EXPECT_NO_THROW(set.GetSPST());
    // The sub-picture request made no audio stream on the side: stream 0 is still absent.
    EXPECT_THROW(set.GetAST(0), IllegalStateException);
}

// Repeating a request must not replace or add to what the first one made, and a link to a previous
// title must do nothing where there is none.
TEST(TagwrightElements, FirstStreamAndCommandRequestsWin)
{
    FakeDvd disc;
    VOBS set(&disc);
    // Having a block is not enough: audio stream 1 still has to be made before it can be fetched.
    set.AddVOB_BLK();
    EXPECT_THROW(set.GetAST(1), IllegalStateException);

    PGCIT table;
    table.AddPGCI();
    // The chain under test is the second of the table, not the first.
    PGCI& chain = table.AddPGCI();
    AST first;
    AST second;
    chain.MakeAudioTag(first);
    // This request must have no effect: the output below may hold one audio control only, and it
    // must name the first stream.
    chain.MakeAudioTag(second);
    DvdmlDomManager document;
    chain.MakeTag(document, document.GetDocumentNode());
    // The document node is the xmlDoc itself, so its root element is the chain just written. The
    // root's first child is the container whose own first child is the audio control.
    xmlNode* control = xmlDocGetRootElement(reinterpret_cast<xmlDoc*>(document.GetDocumentNode()))->children;
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(control->children->name)), "PGC_AST_CTL");
    std::string audio;
    Discaro::Xml::GetAttribute(control->children, "Audio", audio);
    EXPECT_EQ(audio, Narrow(first.GetId()));
    // No sibling means that the second request didn't append a control of its own either.
    EXPECT_EQ(control->children->next, nullptr);

    // One chain: no previous title to link.
    PGCIT single;
    PGCI& only = single.AddPGCI();
    CELL cell;
    only.MakeSlidePG(cell);
    TTU title(nullptr, only);
    single.LinkPreviousTitle(title);
    DvdmlDomManager written;
    single.MakeTag(written, written.GetDocumentNode());
    // Walks from the table's root to its last child, the only chain, then to that chain's last
    // child and two first children down. The command found there must be CallSS although
    // LinkPreviousTitle has been called.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(
                  xmlLastElementChild(
                      xmlLastElementChild(xmlDocGetRootElement(reinterpret_cast<xmlDoc*>(written.GetDocumentNode()))))
                      ->children->children->name)),
              "CallSS");
}

// First checks the command chosen for targets known at construction, then for a target that
// arrives later through a glyph.
TEST(TagwrightElements, CommandsDecideByTheirTargetsKind)
{
    CELL cell;
    C program(cell, false);
    // A plain TagElement carrying the name TTU, not a TTU object, so the choice must follow from
    // the tag name and not from the C++ class.
    TagElement title(u"TTU");
    TagElement other(u"PGCI");
    struct Case {
        ILTagElement* target;
        const char* command;
    };
    for (const Case& c : {Case{&program, "CallSS"}, Case{&title, "JumpVTS_TT"}, Case{&other, nullptr}}) {
        CMD command(*c.target);
        // A null name marks the case where no command may be made; the checks below would
        // dereference null for it.
        if (!c.command) {
            EXPECT_EQ(command.GetCommand(), nullptr);
            continue;
        }
        ASSERT_NE(command.GetCommand(), nullptr);
        EXPECT_EQ(Narrow(command.GetCommand()->GetTagName()), c.command);
    }

    // Delivered twice: only the first target counts.
    FakeMenuGroup group;
    PGCI chain;
    PGCI_SRP pointer(u"NULL", chain);
    // The cast picks the constructor that takes a glyph instead of an element. The group has no id
    // yet, so the command stays null until SetDvdmlId delivers one.
    CMD command(static_cast<ILDvdmlTagMixin*>(&group));
    EXPECT_EQ(command.GetCommand(), nullptr);
    group.SetDvdmlId(pointer.AsDvdmlId());
    ASSERT_NE(command.GetCommand(), nullptr);
    EXPECT_EQ(Narrow(command.GetCommand()->GetTagName()), "LinkPGCN");
    // As a first target, title would have given JumpVTS_TT, as in the loop above. Still finding
    // LinkPGCN with the id of pointer shows that the second delivery changed neither the command
    // nor its attribute.
    command.SetDvdmlId(title.AsDvdmlId());
    EXPECT_EQ(Narrow(command.GetCommand()->GetTagName()), "LinkPGCN");
    EXPECT_EQ(command.GetCommand()->GetAttribute(u"PGCN"), pointer.GetId().str());
    // Locals are destroyed in reverse order, so command goes before group. Clearing here keeps the
    // group from holding an entry for a command that no longer exists.
    group.ClearCommandTags();
}

TEST(TagwrightDocument, AGenerationClearsOnlyWhatItBound)
{
    // A command made outside any generation waits on a glyph the generation
    // never reaches: the generation must leave the glyph's registration
    // alone (had the glyph gone meanwhile, clearing it would touch freed
    // memory).
    FakeMenuGroup group;
    CMD command(static_cast<ILDvdmlTagMixin*>(&group));
    DiscFixture fixture;
    fixture.AddCut();
    ASSERT_TRUE(fixture.Generate());
    PGCI chain;
    PGCI_SRP pointer(u"NULL", chain);
    group.SetDvdmlId(pointer.AsDvdmlId());
    // The id reaches the command only through the group's registration, so a command here proves
    // that the registration outlived Generate.
    ASSERT_NE(command.GetCommand(), nullptr);
    EXPECT_EQ(Narrow(command.GetCommand()->GetTagName()), "LinkPGCN");
    group.ClearCommandTags();
}

TEST(TagwrightDocument, AnElementTheDocumentCannotMakeLeavesOutItsSubtreeOnly)
{
    DiscFixture fixture;
    fixture.AddCut();
    DvdmlDomManager::SetFailingElementName(u"VTSI");
    // The failing name is set on the class, not on one document, so it would carry over to later
    // tests. It is therefore replaced before the result is asserted, because ASSERT_TRUE leaves
    // the test at once on failure.
    const bool generated = fixture.Generate();
    DvdmlDomManager::SetFailingElementName(u"");
    ASSERT_TRUE(generated);
    EXPECT_EQ(fixture.Count("//VTSI | //VTS_CAT"), 0u);
    // The siblings under the same VTS must still be written, once each.
    EXPECT_EQ(fixture.Count("/DVDVideo/VTS/VTSM"), 1u);
    EXPECT_EQ(fixture.Count("/DVDVideo/VTS/VTSTT"), 1u);
}

TEST(TagwrightDocument, SaveFailuresReturnFalse)
{
    DiscFixture fixture;
    fixture.AddCut();
    // The test never creates the folder "missing", so the document can be generated but not saved
    // there.
    const std::string path = fixture.folder / "missing/dvdml.xml";
    ILTagwright* generator = CreateTagwright(fixture.manager);
    EXPECT_FALSE(generator->GenerateDvdml(U16(path)));
    // The same generator is used again after a failure, this time with an empty path; both calls
    // must report by return value and not throw.
    EXPECT_FALSE(generator->GenerateDvdml(LString()));
    generator->Release();
    // Ids bound during a generation must be cleared even when the save fails, or the next
    // generation would start with stale ones.
    EXPECT_TRUE(fixture.NoGlyphHoldsAnId());

    // A manager without a disc or any list, though all its title flags are true.
    FakeManager empty;
    generator = CreateTagwright(empty);
    EXPECT_FALSE(generator->GenerateDvdml(U16(fixture.Path())));
    generator->Release();
}

} // namespace
