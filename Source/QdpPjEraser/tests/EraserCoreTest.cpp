// The clean-up tool's core on a tree of projects: what the search finds,
// what a project lists, which files are offered with checked projects and
// as loose files, and what deletion does and reports.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "QdpPjEraser/EraserCore.h"
#include "Utility/testing/SettingsTestSupport.h"

namespace {

using namespace Discaro::Eraser;
namespace fs = std::filesystem;

// Runs the project search, the reading of projects, the offers and the deletion on real files in
// temporary folders. The fixture lays out one tree of projects, media, links and look-alike names
// for a test, and the steps build on each other: found paths are read into a listing, offers are
// taken from that listing, and deletion gets the same projects or targets back. A project's check
// decides whether its files may go, so tests set it before they ask for an offer. The swap test
// builds smaller trees of its own, and the last test runs the scan program and reads its output.
const SettingsTest::ScopedHives g_root("eraser-tests");

// The parent folders are made first because an ofstream does not create them. The stream is a
// temporary, so the file is closed and complete when the statement ends; an existing file is
// overwritten.
void Write(const std::string& path, const std::string& text = "x")
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// A project file referring to the paths through the five path attributes.
std::string ProjectXml(const std::vector<std::string>& videos, const std::string& still = "",
                       const std::string& bgm = "", const std::string& menuBgm = "")
{
    // Paths are pasted in without escaping, so one holding a double quote, an ampersand or a
    // less-than sign would spoil the XML.
    std::string xml = "<?xml version=\"1.0\"?><DiscaroProject version=\"1.0\"><CutList>";
    for (const std::string& v : videos) xml += "<Cut><Video source=\"" + v + "\" in_point=\"0\"/></Cut>";
    xml += "</CutList><CutList/><StillList>";
    // A still brings two paths: the copy given by the caller and a fixed original at
    // /elsewhere/orig.jpg, which lies outside the test's work and capture folders.
    if (!still.empty()) xml += "<Still original_source=\"/elsewhere/orig.jpg\" copy_file=\"" + still + "\"/>";
    xml += "</StillList>";
    if (!bgm.empty()) xml += "<SlideShowInformation bgm_name=\"" + bgm + "\"/>";
    // The menu is written even when menuBgm is empty, so project a also covers an empty path
    // attribute.
    xml += "<Dvd><MenuGroup type=\"top\"><Menu active_bgm_path=\"" + menuBgm + "\"/></MenuGroup></Dvd></DiscaroProject>";
    return xml;
}

// Compares whole strings, so another spelling of the same file, such as one through "..", does not
// count as present.
bool Has(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Drops everything but the path and keeps the order, so that targets can be compared with plain
// lists of strings.
std::vector<std::string> Paths(const std::vector<Target>& targets)
{
    std::vector<std::string> paths;
    for (const Target& t : targets) paths.push_back(t.path);
    return paths;
}

// Takes each file's identity at the moment of the call and gives one target per path, even for a
// link or a missing file. Deletion can thus be tested without an offer before it.
std::vector<Target> Identified(const std::vector<std::string>& paths)
{
    std::vector<Target> targets;
    for (const std::string& p : paths) targets.push_back(Identify(p));
    return targets;
}

// The tree is built in the constructor, so a test that deletes or adds files does not affect the
// next one.
class QdpPjEraserTree : public ::testing::Test {
protected:
    QdpPjEraserTree()
    {
        root = dir.path();
        work = root + "/work";
        capture = root + "/capture";
        // work2 starts with the same text as work but lies beside it, and elsewhere can be reached
        // from work through links. No project names loose.mpg or old.dv; ignored.QDP and note.txt
        // are there to be passed over.
        for (const char* f : {"/work/m1.mpg", "/work/shared.mpg", "/work/m3.mpg", "/work/loose.mpg",
                              "/work/deep/still.jpg", "/work/ignored.QDP", "/work/note.txt", "/work2/x.mpg",
                              "/elsewhere/out.mpg", "/elsewhere/y.mpg", "/capture/cap.dv", "/capture/old.dv"})
            Write(root + f);
        // The first two links lead out of the work folder, one to a file and one to a folder. The
        // third runs the other way: a path outside that ends at m3.mpg inside.
        fs::create_symlink(root + "/elsewhere/out.mpg", work + "/link.mpg");
        fs::create_directory_symlink(root + "/elsewhere", work + "/sub");
        fs::create_symlink(work + "/m3.mpg", root + "/elsewhere/alias.mpg");
        a = root + "/projects/a.qdp";
        b = root + "/projects/nested/b.qdp";
        // Project a names one path for each case: files of its own, files shared with b, one in
        // the sibling folder, one that is a link, one behind a folder link and one that does not
        // exist.
        Write(a, ProjectXml({work + "/m1.mpg", work + "/shared.mpg", root + "/work2/x.mpg", work + "/link.mpg",
                             work + "/sub/y.mpg", work + "/gone.mpg", work + "/m3.mpg", capture + "/cap.dv"},
                            work + "/deep/still.jpg"));
        // Project b names shared.mpg twice in different spellings and reaches m3.mpg only through
        // the outside link, so keeping b has to protect both files.
        Write(b, ProjectXml({work + "/shared.mpg", root + "/elsewhere/alias.mpg"}, "", work + "/../work/shared.mpg"));
        // This is a well-formed project, so nothing but the upper-case extension can keep it out
        // of the results.
        Write(root + "/projects/C.QDP", ProjectXml({work + "/old.mpg"}));
        folders = Folders::Of(work, capture);
    }
    // The search runs on the first call and the same listing is handed out afterwards, so a
    // changed check or an offer made on it is still there at the next call. Files written later do
    // not show up while the listing holds projects.
    std::vector<Project>& Projects()
    {
        if (listing.projects.empty()) listing = ReadProjects(FindProjects({root}), folders);
        return listing.projects;
    }
    // Returns a reference into the shared listing, so setting checked through it changes what
    // OfferFiles sees. A reference cannot stand for "not found", hence the exception, which fails
    // the test.
    Project& ProjectAt(const std::string& path)
    {
        for (Project& p : Projects())
            if (p.path == path) return p;
        throw std::runtime_error("no project " + path);
    }

    TestSupport::TempDir dir;
    std::string root, work, capture, a, b;
    Folders folders;
    Listing listing;
};

TEST_F(QdpPjEraserTree, TheSearchFindsExactlyTheLowerCaseExtension)
{
    std::vector<std::string> found = FindProjects({root});
    // Sorted because the order in which folders are visited is not part of what is tested.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{a, b}));
    EXPECT_TRUE(FindProjects({"/proc"}).empty()) << "pseudo file systems are not searched";
    // The flag is already set when the search starts, and the result must be empty although the
    // tree holds two projects.
    std::atomic<bool> cancel{true};
    EXPECT_TRUE(FindProjects({root}, &cancel).empty());
}

// Seven paths are named and six come back, since /m/v.mpg appears twice. They keep the order of
// the document, and the relative clip is resolved against the project's own folder. The files
// under /m need not exist: listing does not look for them.
TEST_F(QdpPjEraserTree, AProjectListsTheFivePathAttributesOnce)
{
    const std::string p = root + "/projects/all.qdp";
    Write(p, ProjectXml({"rel/clip.mpg", "/m/v.mpg", "/m/v.mpg"}, "/m/copy.jpg", "/m/song.wav", "/m/menu.wav"));
    std::vector<std::string> files;
    ASSERT_TRUE(ReadProjectFiles(p, files));
    EXPECT_EQ(files, (std::vector<std::string>{root + "/projects/rel/clip.mpg", "/m/v.mpg", "/elsewhere/orig.jpg",
                                               "/m/copy.jpg", "/m/song.wav", "/m/menu.wav"}));
    // Elements left open and a missing file both have to be told by the return value; the contents
    // of files are not looked at after a failure.
    Write(root + "/projects/broken.qdp", "<DiscaroProject><Cut>");
    EXPECT_FALSE(ReadProjectFiles(root + "/projects/broken.qdp", files));
    EXPECT_FALSE(ReadProjectFiles(root + "/projects/none.qdp", files));
}

TEST_F(QdpPjEraserTree, FoldersAreCanonicalPathsNotTextPrefixes)
{
    struct Case {
        std::string path;
        bool held;
    } cases[] = {
        {work + "/m1.mpg", true},
        {work + "/deep/still.jpg", true},
        {work + "/../work/m1.mpg", true},
        {root + "/work2/x.mpg", false}, // a sibling whose name starts alike
        {work + "/sub/y.mpg", false}, // through a link to another folder
        {work, false},
        {root + "/WORK/m1.mpg", false},
        {capture + "/cap.dv", true},
    };
    for (const Case& c : cases) EXPECT_EQ(folders.Holds(c.path), c.held) << c.path;
}

TEST_F(QdpPjEraserTree, OnlyRegularFilesNoKeptProjectNeedsAreOffered)
{
    // An unchecked project is one the user keeps, so whatever b needs must stay.
    ProjectAt(b).checked = false;
    const std::vector<std::string> offered = OfferFiles(Projects());
    // Three of a's ten paths are left, in the order a names them. shared.mpg and m3.mpg are needed
    // by b; x.mpg, y.mpg and the still's original lie outside; link.mpg is a link and gone.mpg is
    // missing.
    EXPECT_EQ(offered, (std::vector<std::string>{work + "/m1.mpg", capture + "/cap.dv", work + "/deep/still.jpg"}));
    // Kept by b: directly, and through the link b names.
    EXPECT_FALSE(Has(offered, work + "/shared.mpg"));
    EXPECT_FALSE(Has(offered, work + "/m3.mpg"));

    // With both projects going, nothing protects the shared files any more, but the rules on
    // folders, links and missing files still hold.
    ProjectAt(b).checked = true;
    const std::vector<std::string> both = OfferFiles(Projects());
    EXPECT_EQ(std::count(both.begin(), both.end(), work + "/shared.mpg"), 1) << "offered once for two projects";
    EXPECT_TRUE(Has(both, work + "/m3.mpg"));
    for (const std::string& never : {root + "/work2/x.mpg", work + "/link.mpg", work + "/sub/y.mpg", work + "/gone.mpg"})
        EXPECT_FALSE(Has(both, never)) << never;
}

TEST_F(QdpPjEraserTree, LooseFilesAreMediaNoProjectNamesAndAnUnreadableProjectBlocksThem)
{
    // Called for its effect: it fills listing, which the next line uses directly.
    Projects();
    std::vector<std::string> loose = Paths(LooseFiles(listing, folders, MediaExtensions()));
    std::sort(loose.begin(), loose.end());
    EXPECT_EQ(loose, (std::vector<std::string>{capture + "/old.dv", work + "/loose.mpg"}));

    // A project that cannot be read might name any file, so no file can be shown to be unneeded
    // and the loose list has to be empty. The tree is read anew because the fixture's listing was
    // made before this file existed.
    Write(root + "/projects/bad.qdp", "not a project");
    const Listing withBad = ReadProjects(FindProjects({root}), folders);
    EXPECT_EQ(withBad.unreadable, (std::vector<std::string>{root + "/projects/bad.qdp"}));
    EXPECT_TRUE(LooseFiles(withBad, folders, MediaExtensions()).empty());
    EXPECT_TRUE(LooseFiles(listing, Folders::Of(work, ""), MediaExtensions()).empty()) << "both folders are needed";
}

TEST_F(QdpPjEraserTree, DeletionTakesTheProjectsAndTheirSelectedFilesOnly)
{
    ProjectAt(b).checked = false;
    // The returned paths are not needed here, but the offer has to be made on the same project
    // objects that the deletion gets next.
    OfferFiles(Projects());
    EXPECT_TRUE(DeleteProjects(Projects(), true).empty());
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
    for (const char* gone : {"/work/m1.mpg", "/capture/cap.dv", "/work/deep/still.jpg"})
        EXPECT_FALSE(fs::exists(root + gone)) << gone;
    for (const char* kept : {"/work/shared.mpg", "/work/m3.mpg", "/work2/x.mpg", "/elsewhere/out.mpg",
                             "/elsewhere/y.mpg", "/work/loose.mpg"})
        EXPECT_TRUE(fs::exists(root + kept)) << kept;
    // is_symlink looks at the link itself; exists would follow it and test out.mpg a second time.
    EXPECT_TRUE(fs::is_symlink(work + "/link.mpg"));
}

// The paths go straight to DeleteFiles and skip the folder check an offer makes, which is why
// y.mpg outside the work folder can go. The missing gone.mpg is not reported as a failure.
TEST_F(QdpPjEraserTree, ALinkIsNeverDeletedNorFollowed)
{
    const std::vector<std::string> failed = DeleteFiles(Identified({work + "/link.mpg", work + "/sub/y.mpg", work + "/gone.mpg"}));
    EXPECT_EQ(failed, (std::vector<std::string>{work + "/link.mpg"})) << "the link stays and is reported";
    EXPECT_TRUE(fs::exists(root + "/elsewhere/out.mpg"));
    EXPECT_FALSE(fs::exists(root + "/elsewhere/y.mpg")) << "a regular file reached through a folder link is one";
}

// Between the offer and the deletion another hand changes the tree: a folder
// on the way becomes a link to one outside, or the offered file another one.
// What was offered may go, nothing else; the path is reported as not deleted.
TEST(QdpPjEraserSwap, AChangeBetweenOfferAndDeletionDeletesNothingElse)
{
    enum class Change { FolderToLink, FileToLink, FileToOther };
    struct Case {
        const char* what;
        std::string file; // below the tree's root
        std::string swapped; // the folder or file replaced
        Change change;
    } cases[] = {
        {"a folder in the work folder becomes a link", "work/clips/movie.mpg", "work/clips", Change::FolderToLink},
        {"the capture folder becomes a link", "capture/movie.mpg", "capture", Change::FolderToLink},
        {"the file becomes a link", "work/clips/movie.mpg", "work/clips/movie.mpg", Change::FileToLink},
        {"the file becomes another one", "work/clips/movie.mpg", "work/clips/movie.mpg", Change::FileToOther},
    };
    // Four changes, each tried with a project file and a loose file, give eight runs, each on a
    // fresh tree.
    for (const Case& c : cases) {
        for (const bool loose : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (loose ? ", loose file" : ", project file"));
            TestSupport::TempDir dir;
            const std::string root = dir.path();
            const std::string file = root + "/" + c.file;
            Write(file, "offered");
            // The three texts "offered", "outside" and "another" differ, so reading a file
            // afterwards tells which one survived.
            Write(root + "/victim/movie.mpg", "outside");
            // Both folders are made in each run because loose files are offered only when both are
            // there, while a case fills just one of them.
            fs::create_directories(root + "/work/clips");
            fs::create_directories(root + "/capture");
            const Folders folders = Folders::Of(root + "/work", root + "/capture");
            // In the loose runs no project may name the file, or it would not be loose; the search
            // then finds nothing under projects.
            if (!loose) Write(root + "/projects/p.qdp", ProjectXml({file}));
            Listing listing = ReadProjects(FindProjects({root + "/projects"}), folders);
            std::vector<Target> offered;
            if (loose) {
                offered = LooseFiles(listing, folders, MediaExtensions());
                ASSERT_EQ(Paths(offered), std::vector<std::string>{file});
            } else {
                ASSERT_EQ(listing.projects.size(), 1u);
                ASSERT_EQ(OfferFiles(listing.projects), std::vector<std::string>{file});
            }

            const std::string swapped = root + "/" + c.swapped;
            // Renaming instead of deleting keeps the old file's inode in use, so the file written
            // in its place cannot be given the same inode number.
            fs::rename(swapped, swapped + ".old");
            switch (c.change) {
            // The victim folder holds a movie.mpg too, so the offered path still leads to a
            // regular file after the swap and a check for mere existence would not notice.
            case Change::FolderToLink: fs::create_directory_symlink(root + "/victim", swapped); break;
            case Change::FileToLink: fs::create_symlink(root + "/victim/movie.mpg", swapped); break;
            case Change::FileToOther: Write(swapped, "another"); break;
            }

            const std::vector<std::string> failed = loose ? DeleteFiles(offered) : DeleteProjects(listing.projects, true);
            EXPECT_TRUE(Has(failed, file)) << "reported as not deleted";
            EXPECT_EQ(TestSupport::ReadFile(root + "/victim/movie.mpg"), "outside");
            if (c.change == Change::FileToOther) {
                EXPECT_EQ(TestSupport::ReadFile(swapped), "another");
            }
            // A file that could not be deleted does not hold back the project that names it.
            if (!loose) {
                EXPECT_FALSE(fs::exists(root + "/projects/p.qdp")) << "the project itself went";
            }
        }
    }
}

TEST_F(QdpPjEraserTree, FilesThatCannotBeDeletedAreListed)
{
    // Under /tmp, so that an unprivileged child can reach it.
    TestSupport::TempDir reachable(TestSupport::TempDir::Public);
    const std::string locked = reachable.path() + "/locked";
    Write(locked + "/a.mpg");
    Write(locked + "/b.mpg");
    // Root may delete in spite of folder permissions, so the attempt is made in a child that has
    // given up root.
    if (::geteuid() == 0) {
        // An unprivileged child cannot delete in a folder of ours.
        const pid_t child = ::fork();
        if (child == 0) {
            // The group has to change first: once the user id is dropped, the process may no
            // longer set its group. _exit ends the child without running the parent's test and
            // clean-up code a second time.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            const auto failed = DeleteFiles(Identified({locked + "/a.mpg", locked + "/b.mpg"}));
            ::_exit(failed.size() == 2 ? 0 : 1);
        }
        // Exit code 2 means that the rights could not be dropped and 1 that the number of failures
        // was wrong; both fail the test here.
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
        // Deleting a file needs write permission on its folder, not on the file, so taking it from
        // the folder is enough.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(DeleteFiles(Identified({locked + "/a.mpg", locked + "/b.mpg"})).size(), 2u);
        // Given back so that the temporary folder can be removed.
        fs::permissions(locked, fs::perms::owner_all);
    }
    EXPECT_TRUE(fs::exists(locked + "/a.mpg"));
}

TEST_F(QdpPjEraserTree, TheScanToolListsProjectsOffersAndLooseFiles)
{
    // One unreadable project is enough to silence the loose files, while projects and offers are
    // still printed.
    Write(root + "/projects/bad.qdp", "<");
    const std::string out = TestSupport::Capture(std::string("'") + DISCARO_ERASER_SCAN + "' --work '" + work +
                                                 "' --capture '" + capture + "' '" + root + "'");
    EXPECT_NE(out.find("project " + a + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("project " + b + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("unreadable " + root + "/projects/bad.qdp\n"), std::string::npos) << out;
    // shared.mpg is named by both projects and offered all the same, so the tool treats neither of
    // them as kept.
    EXPECT_NE(out.find("offer " + work + "/shared.mpg\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("offer " + root + "/work2/"), std::string::npos) << out;
    EXPECT_EQ(out.find("loose "), std::string::npos) << "an unreadable project blocks loose files\n" << out;
    EXPECT_EQ(out.find("C.QDP"), std::string::npos);
}

} // namespace
