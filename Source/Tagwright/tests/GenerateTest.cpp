// Whole documents generated from the fake model, judged through XPath and
// xmllint.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "FullDisc.h"
#include "Tagwright/TagElement.h"

namespace {

using namespace TagwrightFakes;
using Varnis::Dvdml::TagElement;

// The document is judged in three steps: an outside parser for well-formed XML, the fixture's own
// check of the references, then a broken reference on purpose to show that this check can fail.
// The tree is spoiled in the middle, so the assertions after it need the second generation.
TEST(TagwrightDocument, UsualDiscPassesXmllintAndEveryReferenceResolves)
{
    DiscFixture fixture;
    fixture.MakeUsualDisc();
    ASSERT_TRUE(fixture.Generate());

    // The quotes keep a path with spaces in one shell argument. Called without a schema or DTD
    // option, xmllint tells only whether the file is well-formed; whether each reference has a
    // target is left to DocumentFaults. Without xmllint on the search path the shell returns a
    // non-zero status and the test fails.
    const std::string check = "xmllint --noout '" + fixture.Path() + "'";
    EXPECT_EQ(std::system(check.c_str()), 0);

    EXPECT_EQ(fixture.DocumentFaults(), std::vector<std::string>());
    // A document without references would have no faults either, so a floor on their number keeps
    // the check above from passing on nothing.
    EXPECT_GE(fixture.Count("//@PGC | //@Cell | //@Stream | //@Button | //@PTTN | //@CN"), 25u);
    // The checker itself sees a reference that goes astray.
    xmlNode* chapterButton = fixture.document ? xmlDocGetRootElement(fixture.document.get()) : nullptr;
    // Each step goes down to the children of the element found before and along them to the first
    // one of that name, so the walk ends on the root's VTS/VTSM/VOBS. If a step finds nothing the
    // pointer is null, stays null through the remaining steps and stops the test at the assertion
    // below.
    for (const char* step : {"VTS", "VTSM", "VOBS"}) {
        for (chapterButton = chapterButton ? chapterButton->children : nullptr; chapterButton;
             chapterButton = chapterButton->next)
            if (std::string(reinterpret_cast<const char*>(chapterButton->name)) == step) break;
    }
    ASSERT_NE(chapterButton, nullptr);
    // This changes only the tree in memory; the file on disk keeps what Generate wrote. One
    // attribute is added, so exactly one fault must come back.
    xmlSetProp(chapterButton, reinterpret_cast<const xmlChar*>("Cell"), reinterpret_cast<const xmlChar*>("PG.0"));
    EXPECT_EQ(fixture.DocumentFaults().size(), 1u);
    // Generating again replaces the spoiled tree, so that the queries below read a whole document.
    ASSERT_TRUE(fixture.Generate());
    // Colours and neighbour buttons are named by label, not by ID. The ID attribute of the element
    // itself is the one exception, so it is left out of the selection.
    EXPECT_EQ(fixture.Count("//SET_COLOR/@*[not(starts-with(., 'Label.COLOR.')) and name() != 'ID']"), 0u);
    EXPECT_EQ(fixture.Count("//AJBTN_POSI/@*[name() != 'ID' and not(starts-with(., 'Label.BTN.'))]"), 0u);

    // The sources have to exist while the fixture is alive, as its files are what the document
    // points at. F_OK asks for existence alone, not for read access.
    for (const std::string& source : fixture.Values("//@Source"))
        EXPECT_EQ(::access(source.c_str(), F_OK), 0) << source;
    EXPECT_GE(fixture.Count("//@Source"), 10u);

    // The raw file: ID first on the root too.
    EXPECT_NE(TestSupport::ReadFile(fixture.Path()).find("<DVDVideo ID="), std::string::npos);
    // The model's objects carry IDs only while a document is being made. One left behind would let
    // a later generation refer to an element of an older tree.
    EXPECT_TRUE(fixture.NoGlyphHoldsAnId());
}

// One model is generated twice, first as the disc and then as its preview, so the second round
// also shows that the first left the model usable. The counts are the same for both because each
// cut here has a single movie, and a preview gives a program to each movie.
TEST(TagwrightDocument, FullDiscAndItsPreviewAreWholeAndConsistent)
{
    DiscFixture fixture;
    BuildFullDisc(fixture);
    for (bool preview : {false, true}) {
        ASSERT_TRUE(fixture.Generate(preview)) << preview;
        const std::string check = "xmllint --noout '" + fixture.Path() + "'";
        EXPECT_EQ(std::system(check.c_str()), 0);
        EXPECT_EQ(fixture.DocumentFaults(), std::vector<std::string>()) << preview;
        // Movies, stills (99 + 0), slide show: three titles, the still and
        // movie lists of 99 programs each.
        EXPECT_EQ(fixture.Count("//VTSTT/TTU"), 3u);
        // The title chains stand in the order movies, stills, slide show, hence index 1 for the
        // chapters and 3 for the slides. 99 is the most programs one chain gets: a hundredth still
        // would open another title and shift the slide show to 4.
        EXPECT_EQ(fixture.Count("//VTSTT/PGCIT/PGCI[1]/PG"), 99u);
        EXPECT_EQ(fixture.Count("//VTSTT/PGCIT/PGCI[3]/PG"), 20u);
        // Every chapter and still button reaches its program.
        EXPECT_EQ(fixture.Count("//BTN_CMD/CMD/JumpVTS_PTT"), 99u + 99u);
        // 99 targets at 6 a page give 16 full pages and one of 3, so 17 pages in each menu. Those
        // have 16 places where two pages meet, each with one button forward and one back: 2 menus
        // * 16 * 2 = 64.
        EXPECT_EQ(fixture.Count("//BTN_CMD/CMD/LinkPGN"), 64u); // previous and next page buttons of 17 + 17 pages
        // Both the top page and the pages of AddMenuPages are given a sub-picture path, so the
        // number of pages is the number expected here.
        EXPECT_EQ(fixture.Count("//SUB-PICTURE"), fixture.menus.size());
        EXPECT_TRUE(fixture.NoGlyphHoldsAnId());
    }
}

// The smallest disc, one cut without menus or start glyph, shows the fixed frame of a document.
// Absolute IDs are compared, so the counters must be reset before the generation; otherwise the
// result would depend on which tests ran earlier in the process.
TEST(TagwrightDocument, RootAndSkeleton)
{
    Varnis::Dvdml::IDGenerator::ResetForTesting(); // the numbers below as in a fresh process
    DiscFixture fixture;
    fixture.AddCut();
    ASSERT_TRUE(fixture.Generate());
    const std::string text = TestSupport::ReadFile(fixture.Path());
    // Searching backwards from position 0 can match only at position 0, so this is a test for a
    // prefix: the result is 0 if the text starts this way and npos if it does not. The order of
    // the attributes counts here, which XPath could not show.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>\n<DVDVideo ID=\"DVDVideo.0\" "
                         "xmlns=\"x-schema:DVDVideoSchema.xml\" "
                         "xmlns:MirelObject=\"urn:namespaces-tervane-com:MirelObject\"><VMG ID=\"VMG.0\"><VMGI ",
                         0),
              0u)
        << text.substr(0, 300);
    for (int region = 1; region <= 8; ++region)
        EXPECT_EQ(fixture.Value("/DVDVideo/VMG/VMGI/VMG_CAT/@RM" + std::to_string(region)), "Enable");
    EXPECT_EQ(fixture.Value("//PVR_ID/@Provider"), "Tervane Corporation");
    EXPECT_EQ(fixture.Value("/DVDVideo/VMG/VMGM/LU/PGCI_UT/PGCI_SRP/@Label"), "Title");
    EXPECT_EQ(fixture.Count("/DVDVideo/VMG/VMGM/LU/PGCIT/PGCI"), 1u);
    EXPECT_EQ(fixture.Count("/DVDVideo/VMG/VMGM/LU/PGCIT/PGCI/*"), 3u); // SPST control, PRE_CMD, PG
    // No top menu group: the title menu starts the first title.
    EXPECT_EQ(fixture.Value("/DVDVideo/VMG/VMGM/LU/PGCIT/PGCI/PRE_CMD/CMD/JumpTT/@TTN"), "TTU.0");
    EXPECT_EQ(fixture.Count("/DVDVideo/VMG/VMGM/VOBS/SPST_ATR"), 1u);
    EXPECT_EQ(fixture.Count("/DVDVideo/VMG/VMGM/VOBS/VOB_BLK/VOB/CELL"), 1u);
    // No start glyph: first play starts the first title.
    EXPECT_EQ(fixture.Value("//FP_PGC/PRE_CMD/CMD/JumpTT/@TTN"), "TTU.0");
    // The title-set menus: the root chain alone, without programs.
    EXPECT_EQ(fixture.Value("/DVDVideo/VTS/VTSM/LU/PGCI_UT/PGCI_SRP/@Label"), "Root");
    EXPECT_EQ(fixture.Count("/DVDVideo/VTS/VTSM/LU/PGCIT/PGCI/*"), 0u);
    // VTS built before VMG: the title set's VOBS is the first.
    EXPECT_EQ(fixture.Value("/DVDVideo/VTS/VTSTT/VOBS/@ID"), "VOBS.0");
    EXPECT_EQ(fixture.Value("/DVDVideo/VTS/VTSM/VOBS/@ID"), "VOBS.1");
    EXPECT_EQ(fixture.Value("/DVDVideo/VMG/VMGM/VOBS/@ID"), "VOBS.2");
    EXPECT_EQ(fixture.disc.jumpRoots, 1);
}

TEST(TagwrightDocument, LanguageCodes)
{
    // Codes 0 to 8 each have their language; 9 and -1 lie just outside that range on either side
    // and fall back to English.
    const std::map<int, std::string> cases = {{0, "ja"}, {1, "en"}, {2, "de"}, {3, "fr"}, {4, "it"}, {5, "pt"},
                                              {6, "es"}, {7, "zh"}, {8, "ko"}, {9, "en"}, {-1, "en"}};
    for (const auto& [code, language] : cases) {
        DiscFixture fixture;
        fixture.AddCut();
        fixture.disc.language = code;
        ASSERT_TRUE(fixture.Generate());
        // There are two language units, one in the video manager's menu and one in the title set's
        // menu, and both must carry the same code.
        EXPECT_EQ(fixture.Values("//LU/@LCD"), (std::vector<std::string>{language, language})) << code;
    }
}

// Where the disc starts, where the title menu leads and where each title
// ends, by what the disc has: a disc with a top menu group returns to its
// root menu; one without (a project without menus has no start glyph
// either) starts its first title, plays its titles one after the other and
// stops after the last, never entering the empty root menu.
TEST(TagwrightDocument, FirstPlayTitleMenuAndTitleEndsFollowTheRootMenu)
{
    // The start glyph is set apart from the top group, because a disc with a top menu may still
    // start with the story board. Only the first play command changes then; the title menu goes on
    // leading to the root menu.
    enum Start { NONE, STORY_BOARD, TOP_GROUP };
    struct Case {
        const char* name;
        bool topGroup;
        Start start;
        bool movieTitle;
        std::string firstPlay; // its command: "JumpTT <title>" or "JumpSS"
        std::string titleMenu; // the video manager menu's pre-command
        std::vector<std::string> ends; // each title chain's post-command
    };
    // With the movie title on, title 1 is the movies and titles 2 and 3 are the stills, 99 and 1.
    // Title 2 runs on into title 3 in either case, as they are two halves of one run of stills.
    // Titles 1 and 3 return to the root menu if there is one; without it, 1 goes on to 2 and 3 has
    // no command. Without the movie title the stills move up to 1 and 2.
    const Case cases[] = {
        {"no menus, no start glyph", false, NONE, true, "JumpTT 1", "JumpTT 1", {"JumpVTS_TT 2", "JumpVTS_TT 3", ""}},
        {"no menus, story board first",
         false,
         STORY_BOARD,
         true,
         "JumpTT 1",
         "JumpTT 1",
         {"JumpVTS_TT 2", "JumpVTS_TT 3", ""}},
        {"no menus, stills alone", false, NONE, false, "JumpTT 1", "JumpTT 1", {"JumpVTS_TT 2", ""}},
        {"top menu first", true, TOP_GROUP, true, "JumpSS", "JumpSS", {"CallSS 1", "JumpVTS_TT 3", "CallSS 3"}},
        {"top menu, story board first",
         true,
         STORY_BOARD,
         true,
         "JumpTT 1",
         "JumpSS",
         {"CallSS 1", "JumpVTS_TT 3", "CallSS 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiscFixture fixture;
        fixture.manager.movieTitle = c.movieTitle;
        if (c.movieTitle) fixture.AddCut(2);
        // A chain holds 99 programs, so 100 is the smallest number that gives a second still title
        // and with it a link between the two.
        for (int still = 0; still < 100; ++still) fixture.AddStill(); // two linked titles
        if (c.topGroup) fixture.AddMenu(fixture.AddGroup(true));
        if (c.start == STORY_BOARD) fixture.disc.startGlyph = &fixture.storyBoard;
        if (c.start == TOP_GROUP) fixture.disc.startGlyph = fixture.disc.topGroup;
        ASSERT_TRUE(fixture.Generate());
        // A title by its number, a chain's first cell by its chain's number.
        const auto title = [&](const std::string& id) {
            // IDs differ from run to run, so an ID is turned into the title's position, which the
            // table can state. An ID that belongs to no title comes back in angle brackets, which
            // matches no expected text and shows the stray ID in the failure message.
            for (std::size_t t = 1; t <= fixture.Count("//VTSTT/TTU"); ++t)
                if (fixture.Value("//VTSTT/TTU[" + std::to_string(t) + "]/@ID") == id) return std::to_string(t);
            return "<" + id + ">";
        };
        const auto cell = [&](const std::string& id) {
            for (std::size_t t = 1; t <= fixture.Count("//VTSTT/PGCIT/PGCI"); ++t)
                if (fixture.Value("//VTSTT/PGCIT/PGCI[" + std::to_string(t) + "]/PG[1]/C/@ID") == id)
                    return std::to_string(t);
            return "<" + id + ">";
        };
        // Turns a command element into the short text used in the table. An element that is absent
        // and one without children both give an empty string, which stands for doing nothing.
        const auto command = [&](const std::string& cmd) -> std::string {
            if (fixture.Count(cmd + "/*") == 0) return "";
            if (fixture.Count(cmd + "/JumpTT")) return "JumpTT " + title(fixture.Value(cmd + "/JumpTT/@TTN"));
            if (fixture.Count(cmd + "/JumpVTS_TT"))
                return "JumpVTS_TT " + title(fixture.Value(cmd + "/JumpVTS_TT/@VTS_TTN"));
            if (fixture.Count(cmd + "/CallSS")) {
                EXPECT_EQ(fixture.Value(cmd + "/CallSS/@MenuID"), "Root");
                // CallSS names a cell of the title it leaves. The number in the table is that of
                // the chain whose first cell this is, so "CallSS 3" at the end of chain 3 means
                // that the title names its own beginning.
                return "CallSS " + cell(fixture.Value(cmd + "/CallSS/@CN"));
            }
            if (fixture.Count(cmd + "/JumpSS")) {
                EXPECT_EQ(fixture.Value(cmd + "/JumpSS/@MenuID"), "Root");
                // The jump from the video manager to the root menu must also name the title set
                // and a title in it; the first title serves for that, whichever title the disc has
                // there.
                EXPECT_EQ(fixture.Value(cmd + "/JumpSS/@VTSN"), fixture.Value("/DVDVideo/VTS/@ID"));
                EXPECT_EQ(fixture.Value(cmd + "/JumpSS/@VTS_TTN"), fixture.Value("//VTSTT/TTU[1]/@ID"));
                return "JumpSS";
            }
            // A command of another kind becomes a text that no case expects, so it fails the
            // comparison instead of passing as no command.
            return "?";
        };
        EXPECT_EQ(command("//FP_PGC/PRE_CMD/CMD"), c.firstPlay);
        EXPECT_EQ(command("/DVDVideo/VMG/VMGM/LU/PGCIT/PGCI/PRE_CMD/CMD"), c.titleMenu);
        std::vector<std::string> ends;
        for (std::size_t t = 1; t <= fixture.Count("//VTSTT/PGCIT/PGCI"); ++t) {
            const std::string chain = "//VTSTT/PGCIT/PGCI[" + std::to_string(t) + "]";
            // A chain without POST_CMD is recorded as an empty string rather than skipped, so that
            // each entry of the list stays at its chain's position.
            ends.push_back(fixture.Count(chain + "/POST_CMD") ? command(chain + "/POST_CMD/CMD") : "");
        }
        EXPECT_EQ(ends, c.ends);
        EXPECT_EQ(fixture.DocumentFaults(), std::vector<std::string>());
    }

    // The root menu chain jumps to the top group's chain.
    DiscFixture toMenu;
    toMenu.MakeUsualDisc();
    ASSERT_TRUE(toMenu.Generate());
    // The link names the search pointer of the chain, not the chain's own ID. Pointer 1 is the
    // root menu itself, so the top group's is pointer 2.
    EXPECT_EQ(toMenu.Value("/DVDVideo/VTS/VTSM/LU/PGCIT/PGCI[1]/PRE_CMD/CMD/LinkPGCN/@PGCN"),
              toMenu.Value("/DVDVideo/VTS/VTSM/LU/PGCI_UT/PGCI_SRP[2]/@ID"));
    EXPECT_EQ(toMenu.Value("/DVDVideo/VTS/VTSM/LU/PGCI_UT/PGCI_SRP[2]/@Label"), "NULL");
}

// Each case damages one thing in a disc that would otherwise generate. Besides the false result,
// three things must hold after each failure: the message, where one is named, the untouched older
// file and a model without IDs, since a next attempt starts from that same model.
TEST(TagwrightDocument, FailuresWriteNothingKeepTheOlderFileAndClearTheModel)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because none of the lambdas captures anything; what
        // they change they reach through the fixture.
        void (*spoil)(DiscFixture&);
        const char* line; // of the debug output, when the generator writes one
    };
    const Case cases[] = {
        {"no title",
         [](DiscFixture& f) {
             f.manager.movieTitle = false;
             f.manager.stillTitle = false;
         },
         "VTSTT::GetFirstTTU DVDML Create Error\n"},
        {"photo content off",
         [](DiscFixture& f) {
             // The still title stays switched on here. Turning off the photo content is enough to
             // take it away, so the outcome is the same as with no title at all.
             f.manager.movieTitle = false;
             f.manager.photoContent = false;
         },
         "VTSTT::GetFirstTTU DVDML Create Error\n"},
        {"unconverted movie", [](DiscFixture& f) { f.cuts[1]->movies[2].reset(); }, nullptr},
        {"missing converted file",
         [](DiscFixture& f) { ::unlink(f.cuts[1]->movies[0]->audio.GetPathName().GetMBCSString()); },
         "Unit::Unit DVDML Create Error filename = /"},
        {"missing still file", [](DiscFixture& f) { ::unlink(f.stills[1]->mpeg.GetPathName().GetMBCSString()); },
         "Still2.m2v\n"},
        {"bad button colour index", [](DiscFixture& f) { f.menus[0]->buttonColorIndex = 3; },
         "HLI::makeButtonTag DVDML Create Error\n"},
        {"negative navigation colour index",
         [](DiscFixture& f) {
             // The index is used for the navigation buttons alone, so the page also gets a next
             // button; without one the value -1 would not be looked at.
             f.menus[1]->naviColorIndex = -1;
             f.menus[1]->next = f.buttons[0].get();
         },
         "HLI::makeButtonTag DVDML Create Error\n"},
        {"palette index past the palette", [](DiscFixture& f) { f.menus[0]->buttonColors[16 * 0 + 2] = 16; },
         "PGC_SP_PLT::GetCOLOR DVDML Create Error\n"},
        {"attack without music in a domain without stream",
         [](DiscFixture& f) { f.groups[0]->attack = &f.Attack(false); }, "VOBS::getASTforAttack DVDML Create Error\n"},
        {"button without frame", [](DiscFixture& f) { f.buttons[2]->hasFrame = false; }, nullptr},
    };
    for (const Case& c : cases) {
        DiscFixture fixture;
        fixture.MakeUsualDisc();
        // The file is written before the generation so that an early opening or truncation of the
        // target would show as lost content.
        TestSupport::WriteFile(fixture.Path(), "older");
        c.spoil(fixture);
        // Capturing begins only after the disc is built and spoiled, so the text holds what the
        // generation itself wrote. It has to end before the expectations, or their own output
        // could be swallowed.
        testing::internal::CaptureStderr();
        const bool generated = fixture.Generate();
        const std::string output = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(generated) << c.name;
        // Cases with a null line state no message; for these only the result, the file and the
        // model are checked. The others look for a part of the output, as the paths in it vary.
        if (c.line) {
            EXPECT_NE(output.find(c.line), std::string::npos) << c.name << ": " << output;
        }
        EXPECT_EQ(TestSupport::ReadFile(fixture.Path()), "older") << c.name;
        EXPECT_TRUE(fixture.NoGlyphHoldsAnId()) << c.name;
    }
}

// A wrong colour index in a sub-picture is milder than one in a button: the button's ends the
// whole generation, while here the document is still written and just the page's sub-picture is
// left out.
TEST(TagwrightDocument, SubPictureFailuresOnlyDropThePagesSubPicture)
{
    DiscFixture fixture;
    fixture.MakeUsualDisc();
    // The palette has 16 entries, 0 to 15, so 16 is the first index outside it.
    fixture.menus[0]->subPictureColors[2] = 16; // a palette index past the palette
    ASSERT_TRUE(fixture.Generate());
    EXPECT_EQ(fixture.Count("//SUB-PICTURE"), 0u);
    // The chain keeps all its programs, the intro and two pages; the page that lost its
    // sub-picture is still there.
    EXPECT_EQ(fixture.Count("/DVDVideo/VTS/VTSM/LU/PGCIT/PGCI[2]/PG"), 3u);
    // The stream was made before the page failed.
    EXPECT_EQ(fixture.Count("/DVDVideo/VTS/VTSM/VOBS/SPST_ATR"), 1u);
}

// The ID counters belong to the process and not to a document, so a second generation goes on from
// where the first stopped. The buttons must therefore be bound to the new IDs and keep none of the
// first round.
TEST(TagwrightDocument, IdsContinueInASecondGenerationAndBindAgain)
{
    Varnis::Dvdml::IDGenerator::ResetForTesting(); // the numbers below as in a fresh process
    DiscFixture fixture;
    fixture.MakeUsualDisc();
    ASSERT_TRUE(fixture.Generate());
    const std::string firstJump = fixture.Value("//BTNI[1]/BTN_CMD/CMD/JumpVTS_PTT/@PTTN");
    ASSERT_TRUE(fixture.Generate());
    EXPECT_EQ(fixture.Value("/DVDVideo/@ID"), "DVDVideo.1");
    const std::string secondJump = fixture.Value("//BTNI[1]/BTN_CMD/CMD/JumpVTS_PTT/@PTTN");
    EXPECT_NE(firstJump, secondJump);
    // The new jump must name a program that is in the second document; a different number alone
    // would not prove that it leads anywhere.
    EXPECT_EQ(fixture.Count("//PG[@ID='" + secondJump + "']"), 1u);
    EXPECT_EQ(fixture.Value("//BTNI[1]/AJBTN_POSI/@Right"), fixture.Value("//BTN[2]/@Label"));
}

// A command whose target has no ID yet registers with the target and is filled in when the ID
// arrives. For a target that the generator does not reach, that moment never comes, so the
// registration has to be withdrawn before the tree is destroyed.
TEST(TagwrightDocument, AButtonToAGlyphOutsideTheDiscLeavesNoRegistrationBehind)
{
    DiscFixture fixture;
    fixture.MakeUsualDisc();
    FakeCut trashed; // a cut of the movie trash: never walked, never numbered
    fixture.AddButton(*fixture.menus[1], &trashed);
    ASSERT_TRUE(fixture.Generate());
    // Cell 3 is the second menu page, after the intro and the first page. The added button is its
    // second, and its command stays empty because the target was given no ID.
    EXPECT_EQ(fixture.Count("//CELL[3]/NAVIGATION/HLI/BTNGR/BTNI[2]/BTN_CMD/CMD/*"), 0u);
    EXPECT_EQ(trashed.waiting, 0);
    // Numbered later, it finds no command of the destroyed tree to tell.
    TagElement element(u"PG");
    // Setting an ID is what tells the waiting commands. Had a registration remained, this call
    // would reach into a tag that no longer exists.
    trashed.SetDvdmlId(element.AsDvdmlId());
    trashed.ClearCommandTags();
}

TEST(TagwrightDocument, HundredStillsMakeTwoLinkedTitlesAfterTheMovieTitle)
{
    DiscFixture fixture;
    fixture.AddGroup(true); // a root menu for the titles to return to
    fixture.AddCut();
    for (int still = 0; still < 100; ++still) fixture.AddStill();
    ASSERT_TRUE(fixture.Generate());
    EXPECT_EQ(fixture.Count("//VTSTT/TTU"), 3u);
    // 100 stills are split as 99 and 1, not evenly: a title is filled before the next one is
    // opened.
    EXPECT_EQ(fixture.Count("//VTSTT/PGCIT/PGCI[2]/PG"), 99u);
    EXPECT_EQ(fixture.Count("//VTSTT/PGCIT/PGCI[3]/PG"), 1u);
    // The movie title is not linked to the first still title.
    EXPECT_EQ(fixture.Value("//VTSTT/PGCIT/PGCI[1]/POST_CMD/CMD/CallSS/@CN"),
              fixture.Value("//VTSTT/PGCIT/PGCI[1]/PG[1]/C/@ID"));
    EXPECT_EQ(fixture.Value("//VTSTT/PGCIT/PGCI[1]/POST_CMD/CMD/CallSS/@MenuID"), "Root");
    // The first still title jumps to the second.
    EXPECT_EQ(fixture.Value("//VTSTT/PGCIT/PGCI[2]/POST_CMD/CMD/JumpVTS_TT/@VTS_TTN"),
              fixture.Value("//VTSTT/TTU[3]/@ID"));
    EXPECT_EQ(fixture.Value("//VTSTT/PGCIT/PGCI[3]/POST_CMD/CMD/CallSS/@CN"),
              fixture.Value("//VTSTT/PGCIT/PGCI[3]/PG[1]/C/@ID"));
    EXPECT_EQ(fixture.Count("//VTSTT/PGCIT/PGCI/POST_CMD"), 3u);
    EXPECT_EQ(fixture.Values("//VTSTT/VOBS/VOB_BLK/@Connectivity"),
              (std::vector<std::string>{"Seamless", "Non-seamless", "Non-seamless"}));
    // Stills: held at their end, no audio stream control.
    EXPECT_EQ(fixture.Count("//VTSTT/PGCIT/PGCI[2]/PG/C[@Still_Time='255']"), 99u);
    EXPECT_EQ(fixture.Count("//VTSTT/PGCIT/PGCI[2]/PGC_AST_CTLT"), 0u);
    // A title finds its chain through a pointer that holds the chain's ID. The chains stand in the
    // order of the titles, so title 2 must point to chain 2.
    EXPECT_EQ(fixture.Value("//VTSTT/TTU[2]/PGCI_SRP/@PGC"), fixture.Value("//VTSTT/PGCIT/PGCI[2]/@ID"));
    EXPECT_EQ(fixture.Value("//VTSTT/TTU[2]/PGCI_SRP/@Label"), "Main");
    EXPECT_EQ(fixture.Value("//VTSTT/TTU[2]/@UOP0"), "Permitted");
}

TEST(TagwrightDocument, BilingualCellsCarryThreeStreamsPerMovie)
{
    DiscFixture fixture;
    fixture.storyBoard.bilingual = true;
    fixture.AddCut(3);
    ASSERT_TRUE(fixture.Generate());
    EXPECT_EQ(fixture.Count("//VTSTT/VOBS/AST_ATR"), 3u);
    EXPECT_EQ(fixture.Count("//VTSTT/VOBS//CELL/VIDEO"), 3u);
    const auto streams = fixture.Values("//VTSTT/VOBS//CELL/AUDIO/@Stream");
    const auto declared = fixture.Values("//VTSTT/VOBS/AST_ATR/AST/@ID");
    // Both sizes are asserted, not just expected, because the loop and the indexed comparisons
    // below would read past the end of a shorter list. 9 is 3 movies with 3 streams each.
    ASSERT_EQ(streams.size(), 9u);
    ASSERT_EQ(declared.size(), 3u);
    // The streams come movie by movie in the declared order, so the remainder picks the
    // declaration: index 4 is the second movie's second stream, and 4 % 3 = 1.
    for (std::size_t index = 0; index < 9; ++index) EXPECT_EQ(streams[index], declared[index % 3]);
    const auto sources = fixture.Values("//VTSTT/VOBS//CELL/AUDIO/AU/@Source");
    // The order of the files is fixed: first language, second language, then the movie's ordinary
    // audio. Swapping them would leave the document well-formed but play the wrong sound on a
    // stream.
    EXPECT_EQ(sources[0], fixture.cuts[0]->movies[0]->first.GetPathName().GetMBCSString());
    EXPECT_EQ(sources[1], fixture.cuts[0]->movies[0]->second.GetPathName().GetMBCSString());
    EXPECT_EQ(sources[2], fixture.cuts[0]->movies[0]->audio.GetPathName().GetMBCSString());
    EXPECT_EQ(fixture.Values("//VTSTT/PGCIT/PGCI/PGC_AST_CTLT/PGC_AST_CTL/@Audio"), declared);
    // Selects the cells whose last child is NAVIGATION; just one cell of this title has it.
    EXPECT_EQ(fixture.Count("//VTSTT/VOBS//CELL/*[last()][self::NAVIGATION]"), 1u);
}

TEST(TagwrightDocument, PreviewGivesEveryMovieItsOwnProgram)
{
    struct Case {
        int cuts;
        int movies;
        std::vector<std::string> programs;
    };
    // The limit of 99 programs applies to movies here: 2 * 3 = 6 fit one chain, while 40 * 3 = 120
    // become 99 and 21. As 99 is 33 cuts of 3 movies, the split falls between two cuts.
    const Case cases[] = {{2, 3, {"6"}}, {40, 3, {"99", "21"}}};
    for (const Case& c : cases) {
        DiscFixture fixture;
        for (int cut = 0; cut < c.cuts; ++cut) fixture.AddCut(c.movies);
        ASSERT_TRUE(fixture.Generate(true));
        std::vector<std::string> programs;
        for (std::size_t chain = 1; chain <= fixture.Count("//VTSTT/PGCIT/PGCI"); ++chain)
            programs.push_back(std::to_string(fixture.Count("//VTSTT/PGCIT/PGCI[" + std::to_string(chain) + "]/PG")));
        EXPECT_EQ(programs, c.programs) << c.cuts;
        // A program of its own also means a cell of its own, so a cell with no video or with
        // several must not occur.
        EXPECT_EQ(fixture.Count("//VTSTT/VOBS//CELL[count(VIDEO) != 1]"), 0u);
        EXPECT_TRUE(fixture.NoGlyphHoldsAnId());
    }
}

TEST(TagwrightDocument, TimeCodesOfFixedCellsAndMovies)
{
    struct Case {
        int system;
        const char* out;
        // Despite its name this is the expected line system for both rows, "525" as well as "625".
        const char* system625;
    };
    for (const Case& c : {Case{0, "00:00:15:00", "525"}, Case{1, "00:00:15:01", "625"}}) {
        DiscFixture fixture;
        // Without the movie title the stills are the only title, so the queries on the title cells
        // below read the still's cell.
        fixture.manager.movieTitle = false;
        fixture.disc.system = c.system;
        fixture.AddStill();
        ASSERT_TRUE(fixture.Generate());
        EXPECT_EQ(fixture.Value("//VTSTT/VOBS//CELL/VIDEO/VU/@In"), "00:00:00:00");
        EXPECT_EQ(fixture.Value("//VTSTT/VOBS//CELL/VIDEO/VU/@Out"), std::string(c.out));
        // The video manager's menu cell has the same fixed length as a still, so it shares the
        // expected value, including the one picture more in the second system.
        EXPECT_EQ(fixture.Value("//VMGM/VOBS//CELL/VIDEO/VU/@Out"), std::string(c.out));
        EXPECT_EQ(fixture.Value("//VTSTT/VOBS/V_ATR/@System"), std::string(c.system625));
    }
    DiscFixture movie;
    movie.AddCut();
    ASSERT_TRUE(movie.Generate());
    EXPECT_EQ(movie.Value("//VTSTT/VOBS//CELL/VIDEO/VU/@Out"), "00:00:10:00");
    EXPECT_EQ(movie.Value("//VTSTT/VOBS//CELL/AUDIO/AU/@Out"), "00:00:10:00");
}

// A menu video's duration is its out point (its frames' time rounded up to
// the millisecond): the cell ends with the video's last picture.
TEST(TagwrightDocument, AMenuCellEndsWithItsVideosLastPicture)
{
    // Neither rounding up nor cutting off would pass all rows. 3004 ms is 90.03 NTSC pictures and
    // must end at 90, while 1000 ms is 29.97 and must end at 30. 15033 ms is 375.8 PAL pictures
    // and ends at 376, which is 15 * 25 + 1 and so 15 seconds and 1 picture.
    struct Case {
        int system;
        std::uint32_t duration;
        const char* out;
    } cases[] = {
        {0, 3004, "00:00:03:00"}, // 90 NTSC pictures
        {0, 1000, "00:00:01:00"}, // 29.97 pictures: the 30th is partly in
        {1, 3000, "00:00:03:00"}, // 75 PAL pictures
        {1, 15033, "00:00:15:01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        DiscFixture fixture;
        fixture.disc.system = c.system;
        fixture.AddCut();
        fixture.AddMenu(fixture.AddGroup(true)).duration = c.duration;
        ASSERT_TRUE(fixture.Generate());
        EXPECT_EQ(fixture.Value("/DVDVideo/VTS/VTSM/VOBS/VOB_BLK[1]/VOB/CELL[1]/VIDEO/VU/@Out"), c.out);
    }
}

TEST(TagwrightDocument, VideoAttributesOfTheTitles)
{
    struct Case {
        std::int32_t format;
        LResolution resolution;
        int system;
        int aspectMode;
        const char* coding;
        const char* size;
        const char* aspect;
    };
    // Format 6 is written as MPEG-2, 4 and 5 as MPEG-1. A size is kept if it suits the system, as
    // 704x576 does; 0x0 and 480x480 do not, and are replaced by 352x288 for MPEG-1 and 720x576 for
    // MPEG-2. The aspect follows the disc's mode, not the size.
    const Case cases[] = {
        {6, LResolution(720, 480), 0, 0, "MPEG-2", "720x480", "4:3"},
        {4, LResolution(352, 240), 0, 1, "MPEG-1", "352x240", "16:9"},
        {5, LResolution(0, 0), 1, 0, "MPEG-1", "352x288", "4:3"},
        {6, LResolution(480, 480), 1, 0, "MPEG-2", "720x576", "4:3"},
        {6, LResolution(704, 576), 1, 0, "MPEG-2", "704x576", "4:3"},
    };
    for (const Case& c : cases) {
        DiscFixture fixture;
        fixture.AddCut();
        fixture.storyBoard.videoFormat = c.format;
        fixture.storyBoard.resolution = c.resolution;
        fixture.disc.system = c.system;
        fixture.disc.aspectMode = c.aspectMode;
        ASSERT_TRUE(fixture.Generate());
        const std::string attributes = "//VTSTT/VOBS/V_ATR/@";
        EXPECT_EQ(fixture.Value(attributes + "Coding"), c.coding) << c.format;
        EXPECT_EQ(fixture.Value(attributes + "Resolution"), c.size) << c.format;
        EXPECT_EQ(fixture.Value(attributes + "Aspect"), c.aspect) << c.format;
        // The three video attributes are those of the title menu, the title set's menus and the
        // titles; all have the letterbox off.
        EXPECT_EQ(fixture.Values("//V_ATR/@Letterbox"), (std::vector<std::string>(3, "Off")));
    }
}

TEST(TagwrightDocument, HighlightsButtonsColoursAndForwardLinks)
{
    DiscFixture fixture;
    fixture.MakeUsualDisc();
    // This button belongs to no page's button list and is reached only as the first page's next
    // button. It must live until the generation is over.
    FakeButton next;
    next.frame.SetPositionX(600);
    next.frame.SetPositionY(400);
    next.frame.SetWidth(20);
    next.frame.SetHeight(20);
    fixture.menus[0]->next = &next;
    fixture.menus[0]->naviColorIndex = 2;
    // The colour is packed with red in the lowest byte, then green, then blue. The top byte is set
    // as well, to show that it does not leak into the three values checked below.
    fixture.groups[0]->colors[2] = 153 + 256 * 102 + 65536 * 51 + 0xFF000000u;
    ASSERT_TRUE(fixture.Generate());

    // Cell 1 is the intro movie, so the first page is cell 2.
    const std::string hli = "/DVDVideo/VTS/VTSM/VOBS/VOB_BLK/VOB/CELL[2]/NAVIGATION/HLI";
    EXPECT_EQ(fixture.Value(hli + "/@HLI_S_PTM"), "00:00:00:00");
    EXPECT_EQ(fixture.Value(hli + "/@HLI_E_PTM"), "Cell Still");
    // Two buttons of the page and the navigation button, which comes last and so has index 3
    // below. Its colour index 2 counts from 0 and selects the third colour set.
    EXPECT_EQ(fixture.Count(hli + "/BTN"), 3u);
    EXPECT_EQ(fixture.Count(hli + "/BTN_COLI"), 3u);
    EXPECT_EQ(fixture.Count(hli + "/BTNGR/BTNI"), 3u);
    EXPECT_EQ(fixture.Values(hli + "/BTNGR/BTNI/@Button"), fixture.Values(hli + "/BTN/@ID"));
    EXPECT_EQ(fixture.Value(hli + "/BTNGR/BTNI[3]/@Color"), fixture.Value(hli + "/BTN_COLI[3]/@ID"));
    EXPECT_EQ(fixture.Value(hli + "/BTNGR/BTNI[1]/@Color"), fixture.Value(hli + "/BTN_COLI[1]/@ID"));

    const std::string first = hli + "/BTNGR/BTNI[1]/BTN_POSI/@";
    EXPECT_EQ(fixture.Value(first + "X_Start"), "100");
    // The end is the last pixel inside the button and not the first one outside it: 100 to 299 is
    // 200 columns, 50 to 89 is 40 rows.
    EXPECT_EQ(fixture.Value(first + "X_End"), "299");
    EXPECT_EQ(fixture.Value(first + "Y_Start"), "50");
    EXPECT_EQ(fixture.Value(first + "Y_End"), "89");
    // The second button did not exist when the first one was built.
    EXPECT_EQ(fixture.Value(hli + "/BTNGR/BTNI[1]/AJBTN_POSI/@Right"), fixture.Value(hli + "/BTN[2]/@Label"));
    EXPECT_EQ(fixture.Value(hli + "/BTNGR/BTNI[2]/AJBTN_POSI/@Left"), fixture.Value(hli + "/BTN[1]/@Label"));
    // The navigation button has no neighbours, so the one attribute left is the element's ID.
    EXPECT_EQ(fixture.Count(hli + "/BTNGR/BTNI[3]/AJBTN_POSI/@*"), 1u);

    // Chapters and stills were built after the menu: jumps into titles.
    EXPECT_EQ(fixture.Value(hli + "/BTNGR/BTNI[1]/BTN_CMD/CMD/JumpVTS_PTT/@PTTN"),
              fixture.Value("//VTSTT/PGCIT/PGCI[1]/PG[1]/@ID"));
    EXPECT_EQ(fixture.Value(hli + "/BTNGR/BTNI[1]/BTN_CMD/CMD/JumpVTS_PTT/@VTS_TTN"),
              fixture.Value("//VTSTT/TTU[1]/@ID"));
    EXPECT_EQ(fixture.Value(hli + "/BTNGR/BTNI[2]/BTN_CMD/CMD/JumpVTS_PTT/@PTTN"),
              fixture.Value("//VTSTT/PGCIT/PGCI[2]/PG[1]/@ID"));
    EXPECT_EQ(fixture.Count(hli + "/BTNGR/BTNI[3]/BTN_CMD/CMD/*"), 0u); // leads nowhere
    // A button to the story board starts a title as a whole, so its command names a title and no
    // program.
    EXPECT_EQ(fixture.Value("//CELL[3]/NAVIGATION/HLI/BTNGR/BTNI/BTN_CMD/CMD/JumpVTS_TT/@VTS_TTN"),
              fixture.Value("//VTSTT/TTU[1]/@ID"));

    // Palette entry 2 with a top byte: the top byte is not written.
    EXPECT_EQ(fixture.Value("//PGCI[2]/PGC_SP_PLT/COLOR[3]/RGB/@R"), "153");
    EXPECT_EQ(fixture.Value("//PGCI[2]/PGC_SP_PLT/COLOR[3]/RGB/@G"), "102");
    EXPECT_EQ(fixture.Value("//PGCI[2]/PGC_SP_PLT/COLOR[3]/RGB/@B"), "51");
    EXPECT_EQ(fixture.Count("//PGCI[2]/PGC_SP_PLT/COLOR"), 16u);
    EXPECT_EQ(fixture.Value(hli + "/BTN_COLI[1]/SL_COLI/BACKGROUND/@Color"),
              fixture.Value("//PGCI[2]/PGC_SP_PLT/COLOR[1]/@Label"));
    EXPECT_EQ(fixture.Value(hli + "/BTN_COLI[1]/SL_COLI/PATTERN/@Contrast"), "15");

    // The sub-picture unit of the first page.
    const std::string spu = "//CELL[2]/SUB-PICTURE/SPU";
    EXPECT_EQ(fixture.Value("//CELL[2]/SUB-PICTURE/@Stream"),
              fixture.Value("/DVDVideo/VTS/VTSM/VOBS/SPST_ATR/SPST/@ID"));
    EXPECT_EQ(fixture.Value(spu + "/@SPU_S_PTM"), "00:00:00:00");
    EXPECT_EQ(fixture.Value(spu + "/SP_DCSQ/SET_DAREA/@X_Start"), "0");
    EXPECT_EQ(fixture.Value(spu + "/SP_DCSQ/SET_DAREA/@X_End"), "719");
    EXPECT_EQ(fixture.Value(spu + "/SP_DCSQ/SET_DAREA/@Y_Start"), "2");
    EXPECT_EQ(fixture.Value(spu + "/SP_DCSQ/SET_DAREA/@Y_End"), "478");
    EXPECT_EQ(fixture.Value(spu + "/SP_DCSQ/SET_DSPXA/@Bitmap"), fixture.Value(spu + "/PXD/BMP/@ID"));
    EXPECT_EQ(fixture.Value(spu + "/SP_DCSQ/SET_CONTR/@Pattern"), "15");
    EXPECT_EQ(fixture.Count(spu + "/SP_DCSQ/*"), 5u);
    EXPECT_EQ(fixture.Count("//CELL[3]/SUB-PICTURE"), 0u); // the second page has none
    EXPECT_EQ(fixture.Count("//VTSM/LU/PGCIT/PGCI[2]/PGC_SPST_CTLT"), 1u);
}

TEST(TagwrightDocument, TheFirstPageWithMusicDeclaresTheMenuStream)
{
    DiscFixture fixture;
    fixture.AddCut();
    FakeMenuGroup& first = fixture.AddGroup(true);
    fixture.AddMenu(first); // no music
    // This page is the second of its group, so the first page is built while the menu domain has
    // no audio stream. The 44100 Hz source is still declared as 48kHz.
    fixture.AddMenu(first).bgm = &fixture.Music(AUDIO_FORMAT_PCM, 44100); // declares stream 0
    FakeMenuGroup& second = fixture.AddGroup();
    // The same attack makes the generation fail when no stream has been declared yet; here the
    // earlier group's music has provided one.
    second.attack = &fixture.Attack(false); // no music, but a stream exists now
    fixture.AddMenu(second);
    FakeMenuGroup& third = fixture.AddGroup();
    FakeAttack& silent = fixture.Attack(false);
    // With neither video nor music the attack still gets a cell and a program, and the cell holds
    // its navigation alone.
    silent.video = nullptr;
    third.attack = &silent;
    ASSERT_TRUE(fixture.Generate());
    const std::string vobs = "/DVDVideo/VTS/VTSM/VOBS";
    EXPECT_EQ(fixture.Count(vobs + "/AST_ATR"), 1u);
    EXPECT_EQ(fixture.Value(vobs + "/AST_ATR/@Coding"), "PCM");
    EXPECT_EQ(fixture.Value(vobs + "/AST_ATR/@fs"), "48kHz");
    EXPECT_EQ(fixture.Count(vobs + "/VOB_BLK[1]/VOB/CELL[1]/AUDIO"), 0u);
    EXPECT_EQ(fixture.Count(vobs + "/VOB_BLK[1]/VOB/CELL[2]/AUDIO"), 1u);
    EXPECT_EQ(fixture.Count(vobs + "/VOB_BLK[2]/VOB/CELL[1]/VIDEO"), 1u);
    EXPECT_EQ(fixture.Count(vobs + "/VOB_BLK[2]/VOB/CELL[1]/AUDIO"), 0u);
    EXPECT_EQ(fixture.Count(vobs + "/VOB_BLK[3]/VOB/CELL[1]/*"), 1u); // its NAVIGATION alone
    // The first group's chain selects the stream from its second page on.
    EXPECT_EQ(fixture.Count("//VTSM/LU/PGCIT/PGCI[2]/PGC_AST_CTLT"), 1u);
    EXPECT_EQ(fixture.Count("//VTSM/LU/PGCIT/PGCI[3]/PGC_AST_CTLT"), 1u); // the attack's
    EXPECT_EQ(fixture.Count("//VTSM/LU/PGCIT/PGCI[4]/PG"), 1u);
}

TEST(TagwrightDocument, MenuDomainStreamsAndAttackProgram)
{
    DiscFixture fixture;
    fixture.MakeUsualDisc();
    // The switch covers the music of the group's pages and not that of the intro, which still has
    // its audio below.
    fixture.groups[0]->useBgm = false;
    fixture.audios[0]->rate = 96000;
    ASSERT_TRUE(fixture.Generate());
    const std::string chain = "/DVDVideo/VTS/VTSM/LU/PGCIT/PGCI[2]";
    EXPECT_EQ(fixture.Count(chain + "/PG"), 3u); // the intro, then two pages
    EXPECT_EQ(fixture.Count(chain + "/PGC_UOP_CTL/@*"), 24u);
    // UOP4 is left out altogether, not written with another value.
    EXPECT_EQ(fixture.Count(chain + "/PGC_UOP_CTL/@UOP4"), 0u);
    EXPECT_EQ(fixture.Value(chain + "/PGC_AST_CTLT/PGC_AST_CTL/@Audio"), fixture.Value("//VTSM/VOBS/AST_ATR/AST/@ID"));
    EXPECT_EQ(fixture.Value("//VTSM/VOBS/AST_ATR/@fs"), "96kHz");
    EXPECT_EQ(fixture.Count("//VTSM/VOBS/VOB_BLK/VOB/CELL[1]/AUDIO"), 1u); // the intro's music
    // The group's music switch is off: the page's music is left out.
    EXPECT_EQ(fixture.Count("//VTSM/VOBS/VOB_BLK/VOB/CELL[2]/AUDIO"), 0u);
    // The page's cell ends by going back to the top of its own program, so the page repeats until
    // a button is chosen. The intro has no such command and runs on into the page.
    EXPECT_EQ(fixture.Value(chain + "/PG[2]/C/CMD/LinkSIns/@Instruction"), "TopPG");
    EXPECT_EQ(fixture.Count(chain + "/PG[1]/C/CMD"), 0u);
    EXPECT_EQ(fixture.Value("//VTSM/VOBS/VOB_BLK/VOB/CELL[2]/NAVIGATION/VOBU_UOP_CTL/@UOP_S_PTM"), "00:00:00");
}

} // namespace
