// The project package over the real disc model and theme manager: names
// and paths, the round trip of a project, and what damaged, hostile or
// unreachable files do to the model, the path and the files around them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "Base/testing/SmallTmpfs.h"
#include "Base/testing/TempDir.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphCutList.h"
#include "Keelform/ILGlyphDvd.h"
#include "Keelform/ILGlyphMenu.h"
#include "Keelform/ILGlyphSlideShow.h"
#include "Keelform/ILGlyphStill.h"
#include "Keelform/ILGlyphStillList.h"
#include "Pfsrc/SKThread.h"
#include "Utility/Exceptions.h"
#include "Utility/testing/FileTestSupport.h"
#include "WorkaraFixture.h"

using namespace WorkaraTest;
namespace fs = std::filesystem;

namespace {

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string, not an error, so a test has to check the save's result before it compares
// contents.
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates or overwrites the file. The stream is a temporary that closes at the end of the
// statement, so the bytes are in the file before the caller goes on to load it.
void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The body goes in as it stands, without escaping, so callers pass finished XML. There is no line
// break after the declaration, while a saved project has one; loading accepts both.
std::string Project(const std::string& body)
{
    return "<?xml version=\"1.0\"?><DiscaroProject version=\"1.0\">" + body + "</DiscaroProject>";
}

constexpr int OK = WorkaraCommandResultId::SCCEEDED;
constexpr int LINKED = WorkaraCommandResultId::LINKED_DATA_NOT_FOUND;

} // namespace

// The extension is added only when the name does not already end in it, in either case: "Trip.QDP"
// stays as it is. "ab" is shorter than the extension itself and still gets one. A backslash is an
// ordinary character here, so "sub/a\b" is named "a\b.qdp", not "b.qdp".
TEST(WorkaraNames, SaveAsAddsTheExtensionAndTheNameFollowsTheLastSeparator)
{
    struct Case {
        const char* given;
        const char* path;
        const char* name;
    } cases[] = {
        {"trip", "trip.qdp", "trip.qdp"},
        {"Trip.QDP", "Trip.QDP", "Trip.QDP"},
        {"ab", "ab.qdp", "ab.qdp"},
        {"sub/Reise über Land", "sub/Reise über Land.qdp", "Reise über Land.qdp"},
        {"sub/a\\b", "sub/a\\b.qdp", "a\\b.qdp"},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case, so that a path left by the case before cannot satisfy the
        // checks.
        Fixture f;
        fs::create_directories(f.Dir() + "/sub");
        const std::string base = f.Dir() + "/";
        EXPECT_EQ(OK, f.SaveAs(base + c.given).result) << c.given;
        EXPECT_EQ(U(f.workara->GetProjectPath()), base + c.path);
        EXPECT_EQ(U(f.workara->GetProjectFileName()), c.name);
        EXPECT_TRUE(fs::is_regular_file(base + c.path)) << c.given;
    }
}

// The exception comes out of the request itself, on the calling thread, so there is no outcome to
// wait for.
TEST(WorkaraRequests, SaveWithoutAPathThrowsAndChangesNothing)
{
    Fixture f;
    // Round 0 tries a package that has just been made, round 1 the same package after a successful
    // New, which must not give it a path either.
    for (int round = 0; round < 2; ++round) {
        try {
            f.workara->SaveProject();
            ADD_FAILURE() << "no exception";
        } catch (const IllegalStateException& e) {
            EXPECT_STREQ(e.what(), "Workara::SaveProject");
        }
        EXPECT_EQ(OK, f.New().result);
    }
    EXPECT_FALSE(f.workara->HasProjectPath());
}

TEST(WorkaraRequests, NewStopsTheConverterBeforeItClearsAndReportsTheStartingStep)
{
    Fixture f;
    f.AddCut("a.mpg");
    const Outcome o = f.New();
    EXPECT_EQ(OK, o.result);
    EXPECT_EQ(WorkaraCommandStepId::STARTING_STATE, o.step);
    // The list is compared whole: abort has to come before wait, and a further call to the
    // converter fails the test as well.
    EXPECT_EQ(f.tapeforge.Calls(), (std::vector<std::string>{"abort", "wait"}));
    EXPECT_EQ(0u, f.manager->GetStoryBoard()->GetChildCount());
    // The added cut had modified the project; the emptied one counts as unmodified.
    EXPECT_FALSE(f.workara->IsModified());
    const auto results = f.log.Results();
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(WorkaraCommandId::NEW_PROJECT, results[0].GetCommandId());
    EXPECT_TRUE(f.log.fromPackage);
}

TEST(WorkaraRequests, CommandsRunOneAtATime)
{
    // Requests made without waiting still run in order: each sees the
    // model its predecessor left.
    Fixture f;
    f.AddCut("a.mpg");
    // The initializer list below is evaluated from left to right, so the requests are made in the
    // order save, new, load. Function arguments would not guarantee that order.
    const std::string path = f.Dir() + "/one.qdp";
    // The threads are the caller's to join, after the package is gone too.
    std::vector<void*> threads{f.workara->SaveProjectAs(L(path)), f.workara->NewProject(),
                               f.workara->LoadProject(L(path))};
    f.workara.reset(); // waits for the last
    for (void* thread : threads)
        if (thread) static_cast<SKThread*>(thread)->join();
    const auto results = f.log.Results();
    ASSERT_EQ(3u, results.size());
    EXPECT_EQ(OK, results[0].GetResult());
    EXPECT_EQ(OK, results[1].GetResult());
    EXPECT_EQ(OK, results[2].GetResult());
    // Shows the order by its effect: the save wrote one cut, New left none and the load brought
    // one back. Had the load run before New, the board would be empty.
    EXPECT_EQ(1u, f.manager->GetStoryBoard()->GetChildCount());
}

// The first save gives the reference bytes. The model is then emptied, loaded from that file and
// saved elsewhere; equal bytes also cover values that have no check of their own, such as the play
// time.
TEST(WorkaraRoundTrip, AProjectReadsBackAndWritesTheSameBytes)
{
    const std::string title = "Ferien am Meer \xE2\x80\x94 \xE6\x97\x85\xE8\xA1\x8C";
    Fixture f;
    // The name is split into two literals because a hex escape takes in every hex digit that
    // follows: joined up, the "e" would become part of \x9F.
    ILGlyphCut* cut = f.AddCut("Stra\xC3\x9F"
                               "e 1.mpg",
                               6000);
    ASSERT_TRUE(cut);
    cut->SetChapter(true);
    cut->SetCaptionTitle(L(title));
    // Two movies in one cut.
    ILGlyphCut* joined = f.AddCut("zwei.mpg", 3000);
    ASSERT_TRUE(joined);
    // The first cut takes over the second one's movie, and the second then has to leave the board.
    // With drei.mpg the board holds two cuts, the first with two children, which are the counts
    // expected after loading.
    ASSERT_TRUE(cut->JoinCut(joined));
    f.manager->GetStoryBoard()->DeleteChild(joined);
    f.AddCut("drei.mpg", 4000);
    ASSERT_TRUE(f.AddStill("photo 1.jpg"));
    ASSERT_TRUE(f.AddStill("photo 2.jpg"));
    ILGlyphSlideShow* show = f.manager->GetGlyphSlideShow();
    show->SetTransition(1003);
    show->SetPlayTime(7000);
    f.MakeMenus(title);
    ASSERT_GT(f.manager->GetGlyphDvd()->GetMenuCount(), 0u);
    // Without this, the unmodified state after the save would prove nothing.
    ASSERT_TRUE(f.workara->IsModified());

    const std::string first = f.Dir() + "/Projekt \xC3\xBC.qdp", second = f.Dir() + "/again.qdp";
    ASSERT_EQ(OK, f.SaveAs(first).result);
    EXPECT_FALSE(f.workara->IsModified());
    const std::string bytes = Read(first);
    ASSERT_EQ(0u, bytes.find("<?xml version=\"1.0\"?>\n<DiscaroProject version=\"1.0\"><ThemeInfomation "));
    EXPECT_NE(std::string::npos, bytes.find(title));
    // The transition set above as 1003 is written under this name and comes back from the file as
    // -1, so the number itself does not survive a round trip.
    EXPECT_NE(std::string::npos, bytes.find("transition_name=\"SLIDESHOW_TRANSITION_NO_ID\""));
    // No music: no bgm_name at all.
    EXPECT_EQ(std::string::npos, bytes.find("bgm_name"));
    EXPECT_EQ(std::string::npos, bytes.find("<!--"));

    // Empties the model first, so that what is checked after the load can only have come from the
    // file.
    ASSERT_EQ(OK, f.New().result);
    const Outcome loaded = f.Load(first);
    EXPECT_EQ(OK, loaded.result);
    EXPECT_EQ(WorkaraCommandStepId::WRITING_DVD_STATE, loaded.step);
    EXPECT_FALSE(f.workara->IsModified());
    EXPECT_EQ(U(f.workara->GetProjectFileName()), "Projekt \xC3\xBC.qdp");
    EXPECT_EQ(U(f.themes->GetContentTitle()), title);
    ASSERT_EQ(2u, f.manager->GetStoryBoard()->GetChildCount());
    EXPECT_EQ(2u, f.manager->GetStoryBoard()->GetCut(0)->GetChildCount());
    EXPECT_EQ(U(f.manager->GetStoryBoard()->GetCut(0)->GetCaptionTitle()), title);
    EXPECT_EQ(2u, f.manager->GetGlyphStillList()->GetChildCount());
    EXPECT_EQ(-1, f.manager->GetGlyphSlideShow()->GetTransition());

    ASSERT_EQ(OK, f.SaveAs(second).result);
    EXPECT_EQ(bytes, Read(second));
    // Loading twice gives the same model again.
    ASSERT_EQ(OK, f.Load(second).result);
    ASSERT_EQ(OK, f.SaveAs(second).result);
    EXPECT_EQ(bytes, Read(second));
}

// Menus count only together with content: with stills they give the DVD step, but with nothing
// except cuts in the trash the project is still at the start. Without menus, stills lead to the
// still step and cuts to the capturing step.
TEST(WorkaraSteps, TheStepFollowsWhatTheFileHolds)
{
    struct Case {
        const char* what;
        bool menus, cuts, stills, trashOnly;
        int step;
    } cases[] = {
        {"menus and stills", true, false, true, false, WorkaraCommandStepId::WRITING_DVD_STATE},
        {"stills without disc", false, false, true, false, WorkaraCommandStepId::IMPORTING_STILL_STATE},
        {"cuts without disc", false, true, false, false, WorkaraCommandStepId::CAPTURING_MOVIE_STATE},
        {"cuts only in the trash", true, false, false, true, WorkaraCommandStepId::STARTING_STATE},
        {"nothing", false, false, false, false, WorkaraCommandStepId::STARTING_STATE},
    };
    for (const Case& c : cases) {
        Fixture f;
        const std::string movie = f.Movie("m.mpg");
        const std::string picture = f.Dir() + "/p.jpg";
        f.scope.Picture("p.jpg");
        const std::string video = "<Cut><Video source=\"" + movie + "\"/></Cut>";
        std::string body;
        // The first CutList is the story board and the second the trash, told apart by position
        // alone. The first is therefore written even when empty; otherwise the trash would be read
        // as the story board.
        body += c.cuts ? "<CutList>" + video + "</CutList>" : "<CutList/>";
        if (c.trashOnly) body += "<CutList>" + video + "</CutList>";
        // No x.jpg is made, yet the load succeeds: the picture that has to exist is the one in
        // copy_file.
        if (c.stills) body += "<StillList><Still original_source=\"x.jpg\" copy_file=\"" + picture + "\"/></StillList>";
        if (c.menus) body += "<Dvd><MenuGroup type=\"top\"/></Dvd>";
        const std::string path = f.Dir() + "/p.qdp";
        Write(path, Project(body));
        const Outcome o = f.Load(path);
        EXPECT_EQ(OK, o.result) << c.what;
        EXPECT_EQ(c.step, o.step) << c.what;
    }
}

// Files that must not load, or load only in part; the file itself and its
// folder stay as they were.
TEST(WorkaraDamagedFiles, RefusedAtTheRequestOrByTheCommand)
{
    // 100,000 opening tags, none of them closed, so the parser has to give up with an error and
    // not exhaust the stack.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<Cut>";
    // The truncated case keeps 60 characters: 21 of the declaration, 30 of the root tag and 9 of
    // "<CutList>", so it ends with two elements open. Files that cannot be parsed are refused by
    // the request; well-formed ones with a bad value get as far as the command and end in an
    // internal error.
    struct Case {
        const char* what;
        std::string bytes;
        int thrown; // 0 none, 1 FileReadErrorException, 2 FileOpenErrorException
        int result;
    } cases[] = {
        {"truncated", Project("<CutList><Cut>").substr(0, 60), 1, 0},
        {"not XML", "\x89PNG\r\n\x1a\n", 1, 0},
        {"entity declaration", "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY e \"x\">]><DiscaroProject/>", 1, 0},
        {"deep nesting", "<?xml version=\"1.0\"?><DiscaroProject>" + deep, 1, 0},
        {"wrong root, read all the same",
         "<?xml version=\"1.0\"?><Other><ThemeInfomation content_title=\"t\"/></Other>", 0, OK},
        {"fractional in_point", Project("<CutList><Cut><Video source=\"SRC\" in_point=\"1.5\"/></Cut></CutList>"), 0,
         WorkaraCommandResultId::INTERNAL_ERROR},
        {"play_time not a number", Project("<SlideShowInformation play_time=\"05\"/>"), 0,
         WorkaraCommandResultId::INTERNAL_ERROR},
    };
    for (Case& c : cases) {
        Fixture f;
        const std::string movie = f.Movie("m.mpg");
        // SRC stands for a movie that exists, so that the fractional in_point is what fails and
        // not a missing file. The case's own bytes are changed, since they are compared with the
        // file at the end.
        const std::size_t at = c.bytes.find("SRC");
        if (at != std::string::npos) c.bytes.replace(at, 3, movie);
        const std::string path = f.Dir() + "/damaged.qdp";
        Write(path, c.bytes);
        // Together with the comparison of contents this also catches a file rewritten with the
        // same bytes.
        const auto before = fs::last_write_time(path);
        try {
            const Outcome o = f.Load(path);
            EXPECT_EQ(0, c.thrown) << c.what;
            EXPECT_EQ(c.result, o.result) << c.what;
            EXPECT_EQ(c.result == OK, f.workara->HasProjectPath()) << c.what;
        } catch (const FileReadErrorException&) {
            EXPECT_EQ(1, c.thrown) << c.what;
        } catch (const FileOpenErrorException&) {
            EXPECT_EQ(2, c.thrown) << c.what;
        }
        // A project that failed to load leaves no path behind, so a later plain save cannot
        // overwrite the damaged file with whatever the model holds.
        if (c.result != OK) {
            EXPECT_FALSE(f.workara->HasProjectPath()) << c.what;
            EXPECT_THROW(f.workara->SaveProject(), IllegalStateException) << c.what;
        }
        EXPECT_EQ(c.bytes, Read(path)) << c.what;
        EXPECT_EQ(before, fs::last_write_time(path)) << c.what;
    }
}

TEST(WorkaraDamagedFiles, MissingAndUnusualLinkedFilesAreListedAndNothingIsMadeThere)
{
    Fixture f;
    const std::string folder = f.Dir() + "/linked";
    fs::create_directories(folder + "/a-folder");
    // Opening a FIFO for reading blocks until a writer comes, so a loader that opened it instead
    // of looking at its type would hang here.
    ASSERT_EQ(0, ::mkfifo((folder + "/fifo.mpg").c_str(), 0600));
    const std::string movie = f.Movie("good.mpg");
    const std::string picture = f.Dir() + "/good.jpg";
    f.scope.Picture("good.jpg");
    // Of five cuts only the last stays: the others name a missing file, a FIFO and a folder, or
    // have a negative in_point. Of four stills only the last stays, and its size "123kB" is read
    // as 123.
    const std::string body = "<CutList><Cut><Video source=\"" + folder +
        "/gone.mpg\"/></Cut>"
        "<Cut><Video source=\"" +
        folder +
        "/fifo.mpg\"/></Cut>"
        "<Cut><Video source=\"" +
        folder +
        "/a-folder\"/></Cut>"
        "<Cut><Video source=\"" +
        movie +
        "\" in_point=\"-5\"/></Cut>"
        "<Cut chapter=\"on\"><Video source=\"" +
        movie +
        "\"/></Cut></CutList>"
        "<StillList><Still original_source=\"o\" copy_file=\"" +
        folder +
        "/gone.jpg\"/>"
        "<Still original_source=\"o\" copy_file=\"" +
        folder +
        "/fifo.mpg\"/>"
        "<Still original_source=\"o\" copy_file=\"" +
        folder +
        "/a-folder\"/>"
        "<Still original_source=\"o\" copy_file=\"" +
        picture +
        "\" original_source_size=\"123kB\"/>"
        "</StillList><SlideShowInformation use_bgm=\"on\" bgm_name=\"" +
        folder + "/gone.wav\"/>";
    const std::string path = f.Dir() + "/linked.qdp";
    Write(path, Project(body));
    const Outcome o = f.Load(path);
    EXPECT_EQ(LINKED, o.result);
    EXPECT_EQ(WorkaraCommandStepId::IMPORTING_STILL_STATE, o.step);
    // Missing linked files still count as a loaded project, so the path is taken over, unlike
    // after an internal error.
    EXPECT_TRUE(f.workara->HasProjectPath());
    ASSERT_EQ(1u, f.manager->GetStoryBoard()->GetChildCount());
    EXPECT_TRUE(f.manager->GetStoryBoard()->GetCut(0)->IsChapter());
    ASSERT_EQ(1u, f.manager->GetGlyphStillList()->GetChildCount());
    EXPECT_EQ(123u, f.manager->GetGlyphStillList()->GetStillAt(0)->GetOriginalSourceSize());
    ILGlyphSlideShow* show = f.manager->GetGlyphSlideShow();
    EXPECT_EQ(0u, show->GetBgmCount());
    EXPECT_FALSE(show->IsUseBgm()); // "on" is not "ON"
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, hence the sort. None of the three missing names may have
    // appeared in the folder.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a-folder", "fifo.mpg"}));
}

TEST(WorkaraDamagedFiles, AMovedMovieIsNamedAndItsCutStaysForTheNextSave)
{
    Fixture f;
    const std::string movie = f.Movie("good.mpg");
    const std::string moved = f.Dir() + "/beach.mpg";
    const std::string gone = f.Dir() + "/gone.jpg";
    // The cut with the missing movie stands between two good ones, so that losing its place would
    // show.
    const std::string body = "<CutList><Cut><Video source=\"" + movie +
        "\"/></Cut>"
        "<Cut chapter=\"on\" caption_title=\"Beach\" in_point=\"3\"><Video source=\"" +
        moved +
        "\" in_point=\"2\" out_point=\"90\"/></Cut>"
        "<Cut><Video source=\"" + movie + "\"/></Cut></CutList>"
        "<StillList><Still original_source=\"o\" copy_file=\"" + gone + "\"/></StillList>";
    const std::string path = f.Dir() + "/moved.qdp";
    Write(path, Project(body));
    EXPECT_EQ(LINKED, f.Load(path).result);
    // Every missing file is named.
    std::vector<std::string> named;
    const std::vector<LWorkaraCommandResult> results = f.log.Results();
    for (const LString& file : results.back().GetMissingFiles()) named.push_back(U(file));
    EXPECT_EQ(named, (std::vector<std::string>{moved, gone}));
    ASSERT_EQ(2u, f.manager->GetStoryBoard()->GetChildCount());
    // The screens are told where the kept cut stands and what it shows.
    const std::vector<LMissingCut> kept = f.workara->GetMissingCuts();
    ASSERT_EQ(kept.size(), 1u);
    // The position counts from zero among all the cuts of the file, although the board itself
    // holds only the two that loaded.
    EXPECT_EQ(kept[0].position, 1u);
    EXPECT_TRUE(kept[0].chapter);
    EXPECT_EQ(U(kept[0].captionTitle), "Beach");
    ASSERT_EQ(kept[0].files.size(), 1u);
    EXPECT_EQ(U(kept[0].files[0]), moved);

    // Saved again, the moved movie's cut is still there, in its place.
    const std::string again = f.Dir() + "/again.qdp";
    EXPECT_EQ(OK, f.SaveAs(again).result);
    ASSERT_EQ(f.Movie("beach.mpg"), moved); // the movie is back
    // This load is complete although gone.jpg is still missing: a missing still is not written
    // again, while a missing movie's cut is.
    EXPECT_EQ(OK, f.Load(again).result);
    ILGlyphCutList* board = f.manager->GetStoryBoard();
    ASSERT_EQ(3u, board->GetChildCount());
    EXPECT_EQ(U(board->GetCut(1)->GetCaptionTitle()), "Beach");
    EXPECT_TRUE(board->GetCut(1)->IsChapter());

    // A new project forgets the kept cuts.
    fs::remove(moved);
    EXPECT_EQ(LINKED, f.Load(again).result);
    EXPECT_EQ(f.workara->GetMissingCuts().size(), 1u);
    f.New();
    EXPECT_TRUE(f.workara->GetMissingCuts().empty());
    f.AddCut("other.mpg");
    const std::string fresh = f.Dir() + "/fresh.qdp";
    EXPECT_EQ(OK, f.SaveAs(fresh).result);
    // A kept cut that outlived New would be written into this unrelated project.
    EXPECT_EQ(Read(fresh).find("beach.mpg"), std::string::npos);
}

TEST(WorkaraSaving, AReadOnlyTargetIsRefusedAtTheRequest)
{
    Fixture f;
    const std::string path = f.Dir() + "/locked.qdp";
    Write(path, "old");
    ::chmod(path.c_str(), 0444);
    // The refused path must not become the project's path, or the plain save below would aim at
    // the locked file.
    EXPECT_THROW(f.workara->SaveProjectAs(L(path)), FileErrorException);
    EXPECT_FALSE(f.workara->HasProjectPath());
    EXPECT_THROW(f.workara->SaveProject(), IllegalStateException);
    EXPECT_EQ("old", Read(path));
}

TEST(WorkaraSaving, AFullDiskKeepsTheOldFileAndTheModifiedFlags)
{
    TestSupport::SmallTmpfs full(64);
    if (!full.mounted()) GTEST_SKIP() << "no small file system (needs root)";
    Fixture f;
    const std::string path = full / "project.qdp";
    ASSERT_EQ(OK, f.SaveAs(path).result);
    const std::string old = Read(path);
    // 40 captions of 900 characters make the new project at least 36,000 bytes, far more than the
    // nearly empty one saved before.
    for (int i = 0; i < 40; ++i)
        f.AddCut("cut" + std::to_string(i) + ".mpg")->SetCaptionTitle(L(std::string(900, 'x')));
    // Fill what is left.
    {
        std::ofstream filler(full / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        // Writes blocks until one fails. The stream closes with the scope, before the save is
        // tried.
        while (filler.write(block.data(), block.size())) { }
    }
    ASSERT_TRUE(f.workara->IsModified());
    EXPECT_EQ(WorkaraCommandResultId::LOCATION_CAPACITY_FULL, f.Save().result);
    // The old project has to survive a save that runs out of space, and the flags may be cleared
    // only after a save that succeeded.
    EXPECT_EQ(old, Read(path));
    EXPECT_TRUE(f.workara->IsModified());
}

TEST(WorkaraRequests, AMissingFileIsRefusedAtOnceAndNothingRuns)
{
    Fixture f;
    f.AddCut("a.mpg");
    ASSERT_EQ(OK, f.SaveAs(f.Dir() + "/kept.qdp").result);
    const std::size_t results = f.log.Results().size();
    try {
        f.workara->LoadProject(L(f.Dir() + "/no such project.qdp"));
        ADD_FAILURE() << "no exception";
    } catch (const FileOpenErrorException& e) {
        EXPECT_STREQ(e.what(), "MsXmlFileReader::checkReadable");
    }
    f.workara.reset(); // waits for anything that might have run
    EXPECT_EQ(results, f.log.Results().size());
    // The cut is still there: the refusal came before anything cleared the model.
    EXPECT_EQ(1u, f.manager->GetStoryBoard()->GetChildCount());
    EXPECT_FALSE(fs::exists(f.Dir() + "/no such project.qdp"));
}

TEST(WorkaraRequests, AnyChangeToTheProjectIsAModification)
{
    struct Case {
        const char* what;
        std::function<void(Fixture&)> change;
    } cases[] = {
        {"theme category", [](Fixture& f) { f.themes->SetActiveThemeCategoryIndex(1); }},
        {"content title", [](Fixture& f) { f.themes->SetContentTitle(L("neu")); }},
        {"story board", [](Fixture& f) { f.AddCut("b.mpg"); }},
        {"still list", [](Fixture& f) { f.AddStill("p.jpg"); }},
        {"slide show", [](Fixture& f) { f.manager->GetGlyphSlideShow()->SetPlayTime(9000); }},
        {"project flags", [](Fixture& f) { f.manager->SetShouldCreateMovieTitle(false); }},
    };
    for (const Case& c : cases) {
        Fixture f;
        // New gives each case an unmodified start, so the flag seen afterwards comes from that one
        // change.
        ASSERT_EQ(OK, f.New().result);
        ASSERT_FALSE(f.workara->IsModified()) << c.what;
        c.change(f);
        EXPECT_TRUE(f.workara->IsModified()) << c.what;
        ASSERT_EQ(OK, f.SaveAs(f.Dir() + "/saved").result);
        // The save has to reset the flag of whichever part was changed; one that was forgotten
        // would keep the project modified.
        EXPECT_FALSE(f.workara->IsModified()) << c.what;
    }
}
