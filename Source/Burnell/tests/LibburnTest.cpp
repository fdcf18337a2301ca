// The writer over the real engine (libburn), writing into "stdio:" files:
// discaro-burn end to end, then the manager in-process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <filesystem>
#include <regex>
#include <sstream>

#include "Base/testing/TempDir.h"
#include "Burn/BurnEngine.h"
#include "BurnellFixture.h"
#include "BurnellMedia.h"
#include "Utility/LRegistry.h"
#include "Utility/testing/SettingsTestSupport.h"

using namespace BurnellTest;
using namespace Varnis;

namespace {

// Keeps, in order, the lines that consist wholly of a triple such as "{0, 18, 42}" and reads it as
// command, status and progress. Other output, such as error text, is dropped, so an empty result
// means that no notification was printed.
std::vector<Note> ParseNotes(const std::string& text)
{
    std::vector<Note> notes;
    std::istringstream in(text);
    std::string line;
    const std::regex note("^\\{(\\d+), (\\d+), (\\d+)\\}$");
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_match(line, m, note)) notes.push_back({std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])});
    return notes;
}

// Names the engine address behind unit Z, for instance "stdio:/tmp/x/rw.iso", and returns whether
// the setting was saved. The tests call it before they make the manager, or follow it with
// ResetWriter, so that the new address is the one in use.
bool MapUnitZ(const std::string& address)
{
    LRegistry settings(u"Tervane\\Discaro\\1.3\\Burnell");
    return settings.Save(u"DriveZ", LString(Utf8ToUtf16(address)));
}

// Gives each test a temporary folder with its own copy of a real DVD image, and settings stores of
// its own.
class BurnellLibburn : public ::testing::Test {
protected:
    void SetUp() override
    {
        dvd = DvdauthorFolder();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without an
        // image.
        ASSERT_FALSE(dvd.empty()) << "ffmpeg and dvdauthor could not make the test DVD";
        image = dir / "image";
        // Tests work on a copy because they change the image, for instance by adding an oversized
        // file to it.
        CopyTree(dvd, image);
        // The unit mapping is a setting: each test has stores of its own, so
        // tests running side by side never write into each other's files.
        hives.emplace("burnell");
    }
    LFolder Folder(const std::string& path) { return LFolder(Utf8ToUtf16(path)); }

    std::string dvd;
    TestSupport::TempDir dir;
    std::string image;
    // Empty until SetUp fills it. As the last member it is torn down before the temporary folder.
    std::optional<SettingsTest::ScopedHives> hives;
};

// Runs the separate program, checks the notifications it prints, then reads the finished image
// back with independent tools: once as ISO 9660, once as UDF, once as a DVD, and at last file by
// file.
TEST_F(BurnellLibburn, TheBurnProgramWritesAnImageOthersRead)
{
    // The program is looked for in the folder of the running test binary, so the test does not
    // depend on the working directory.
    const std::string tool = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "discaro-burn";
    const std::string out = dir / "disc.iso";
    // Starts at a value that is not success, so a status that was never set cannot pass for 0.
    int status = -1;
    const std::string printed =
        Shell(Quote(tool) + " " + Quote("stdio:" + out) + " " + Quote(image) + " 'Summer 2026'", &status);
    EXPECT_EQ(status, 0) << printed;
    const auto notes = ParseNotes(printed);
    ASSERT_GE(notes.size(), 3u) << printed;
    EXPECT_EQ(notes.front(), (Note{0, 17, 0}));
    EXPECT_EQ(notes.back(), (Note{0, 20, 100}));
    // Status 0 is the command's own result. It must come exactly once, but its place between the
    // first and the last note is left open because the write's progress is told separately.
    EXPECT_EQ(std::count(notes.begin(), notes.end(), Note{0, 0, 0}), 1);
    for (const Note& n : notes) {
        EXPECT_EQ(n.commandId, 0);
        EXPECT_TRUE(n.status == 0 || n.status == 17 || (n.status >= 18 && n.status <= 20)) << n;
        // 19 stands for a running write at exactly 100 percent and 18 for one below that, so the
        // two statuses must never share a progress value.
        if (n.status == 19) {
            EXPECT_EQ(n.progress, 100);
        }
        if (n.status == 18) {
            EXPECT_LT(n.progress, 100);
        }
    }

    // One label takes two forms: ISO 9660 shows it in capitals with an underscore for the space,
    // while UDF keeps "Summer 2026" as given.
    EXPECT_NE(Shell("isoinfo -d -i " + Quote(out)).find("Volume id: SUMMER_2026"), std::string::npos);
    EXPECT_NE(Shell("udfinfo " + Quote(out)).find("label=Summer 2026"), std::string::npos);
    EXPECT_NE(Shell("lsdvd " + Quote(out)).find("Title: 02"), std::string::npos);
    EXPECT_NE(Shell("xorriso -indev " + Quote(out) + " -find / 2>&1").find("'/VIDEO_TS'"), std::string::npos);
    EXPECT_NE(Shell("isoinfo -l -i " + Quote(out)).find("VTS_01_0.BUP;1"), std::string::npos);
    for (const auto& e : std::filesystem::directory_iterator(image + "/VIDEO_TS")) {
        const std::string name = e.path().filename();
        // Extracts the file by its ISO path, where ";1" is the version suffix, and compares all
        // its bytes with the source.
        EXPECT_EQ(Shell("isoinfo -i " + Quote(out) + " -x '/VIDEO_TS/" + name + ";1'"), TestSupport::ReadFile(e.path()))
            << name;
    }
}

// A write that makes no disc says why on standard error, naming the folder:
// an image folder without a disc, a medium that holds data.
TEST_F(BurnellLibburn, TheBurnProgramSaysWhyNothingWasWritten)
{
    const std::string tool = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "discaro-burn";
    const std::string empty = dir / "empty", used = dir / "used.iso";
    std::filesystem::create_directories(empty);
    // 64 sectors of 2048 bytes, 131072 in all, filled with a visible character so that the medium
    // counts as holding data.
    TestSupport::WriteFile(used, std::string(64 * 2048, 'x'));
    const struct {
        std::string folder, medium, why;
    } cases[] = {
        {empty, dir / "fresh.iso", empty + " holds no DVD-Video image (no VIDEO_TS/VIDEO_TS.IFO)"},
        {dir / "missing", dir / "fresh.iso", dir / "missing" + std::string(" holds no DVD-Video image")},
        {image, used, image + " was not written to stdio:" + used + ": the disc holds data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        int status = -1;
        // The reason goes to standard error, so it is merged into the output that Shell returns.
        const std::string printed =
            Shell("{ " + Quote(tool) + " " + Quote("stdio:" + c.medium) + " " + Quote(c.folder) + " 2>&1; }", &status);
        // Exactly 1 is expected, which tells a refusal apart from a shell that could not find the
        // program (127).
        EXPECT_EQ(1, status) << printed;
        EXPECT_NE(std::string::npos, printed.find("discaro-burn: ")) << printed;
        EXPECT_NE(std::string::npos, printed.find(c.why)) << printed;
    }
}

// Takes one file through the states of a rewritable disc: missing is blank (1), filled is
// rewritable with data (2), and erased to zero bytes is blank again.
TEST_F(BurnellLibburn, AStdioFileIsARewritableMediumErasedByEmptyingIt)
{
    const std::string file = dir / "rw.iso";
    ASSERT_TRUE(MapUnitZ("stdio:" + file));
    // No scripted engine is passed in, so the manager works with the real one.
    ManagerFixture f(nullptr);
    ILBurnellManager& m = f.Make();
    ASSERT_TRUE(m.IsWriterAvailable());
    EXPECT_EQ(m.GetDriveStatus()->driveFound, 1);
    EXPECT_EQ(m.GetDriveStatus()->mediaKind, 1) << "a missing file is blank";

    TestSupport::WriteFile(file, std::string(64 * 2048, 'x'));
    // The file was filled behind the manager's back, so the writer is reset before it is asked
    // again.
    m.ResetWriter();
    EXPECT_EQ(m.GetDriveStatus()->mediaKind, 2);
    m.CreateDvd(Folder(image), LString(u"L"), Folder(dir.path()));
    // Status 4 refuses a rewritable medium that still holds data. The refusal is told before
    // CreateDvd returns, so no wait is needed.
    EXPECT_EQ(f.recorder.Notes(), (std::vector<Note>{{0, 4, 0}}));

    f.recorder.Clear();
    m.FormatDvd();
    ASSERT_TRUE(f.recorder.WaitFor(1, 14));
    ASSERT_TRUE(f.recorder.WaitFor(1, 0));
    // Emptying a file ends at once: the first poll may tell it before the
    // command's own result comes.
    auto notes = f.recorder.Notes();
    EXPECT_EQ(notes.front(), (Note{1, 12, 0}));
    // Sorting everything after the first note puts 0 before 14 whichever came first, so the next
    // line can compare the whole list; an extra or repeated note would still fail it.
    std::sort(notes.begin() + 1, notes.end(), [](const Note& a, const Note& b) { return a.status < b.status; });
    EXPECT_EQ(notes, (std::vector<Note>{{1, 12, 0}, {1, 0, 0}, {1, 14, 100}}));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    EXPECT_EQ(m.GetDriveStatus()->mediaKind, 1);
    EXPECT_EQ(m.Eject(), 0);
    EXPECT_EQ(m.GetDriveStatus()->driveFound, 1) << "the file is taken up again after its eject";
}

// The engine can be present while no drive is: the writer is available, but eject and create both
// answer 2.
TEST_F(BurnellLibburn, WithoutMappedOrScannedDrivesThereIsNoWriter)
{
    ASSERT_TRUE(MapUnitZ(""));
    ManagerFixture f(nullptr);
    ILBurnellManager& m = f.Make();
    ASSERT_TRUE(m.IsWriterAvailable());
    const WriterDriveStatus* s = m.GetDriveStatus();
    // With nothing mapped, a found drive is real hardware. Skipping here also keeps the create
    // below from reaching a disc in it.
    if (s->driveFound) GTEST_SKIP() << "this machine has a DVD writer of its own";
    EXPECT_EQ(s->writerAvailable, 1);
    EXPECT_EQ(s->mediaKind, 0);
    EXPECT_EQ(m.Eject(), 2);
    m.CreateDvd(Folder(image), LString(u"L"), Folder(dir.path()));
    EXPECT_EQ(f.recorder.Notes(), (std::vector<Note>{{0, 2, 0}}));

    // The search for drives is over: a write goes ahead afterwards.
    ASSERT_TRUE(MapUnitZ("stdio:" + dir / "after.iso"));
    f.recorder.Clear();
    m.ResetWriter();
    m.CreateDvd(Folder(image), LString(u"AFTER"), Folder(dir.path()));
    // Waits for any end of the write, 20 or above, so a failed one ends the wait as well; the next
    // line then demands that the end was 20.
    ASSERT_TRUE(f.recorder.WaitFor([](const Note& n) { return n.commandId == 0 && n.status >= 20; }));
    EXPECT_TRUE(f.recorder.WaitFor(0, 20));
    EXPECT_NE(Shell("isoinfo -d -i " + Quote(dir / "after.iso")).find("Volume id: AFTER"), std::string::npos);
}

// Stores the path of the "Image file" drive under the burn engine's own key and value names. The
// path is saved as given, so a relative one reaches the engine unchanged.
bool ChooseImageFile(const std::string& path)
{
    LRegistry settings(Discaro::Burn::SETTINGS_KEY);
    return settings.Save(Discaro::Burn::IMAGE_FILE_VALUE, LString(Utf8ToUtf16(path)));
}

// A machine without a writer: the "Image file" drive the user chose takes
// the first free letter, so the writer finds it before any found drive; a
// unit the settings name keeps its own address.
TEST_F(BurnellLibburn, TheChosenImageFileIsAWriterOnTheFirstFreeLetter)
{
    // In the first row Z is free and the chosen file is written. In the second Z is already
    // mapped, so mapped.iso gets the disc although chosen.iso is also set.
    const struct {
        std::string driveZ;
        std::string imageFile;
        std::string written; // empty: no writer
    } cases[] = {
        {"", "chosen.iso", "chosen.iso"},
        {"stdio:" + dir / "mapped.iso", "chosen.iso", "mapped.iso"},
        {"", "", ""},
        {"", "relative.iso", ""}, // not absolute: no drive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driveZ + " " + c.imageFile);
        ASSERT_TRUE(MapUnitZ(c.driveZ));
        // The empty and the relative path are saved as they stand, since they are what the row
        // tests; other names become absolute paths in the temporary folder.
        ASSERT_TRUE(ChooseImageFile(c.imageFile.empty() || c.imageFile == "relative.iso" ? c.imageFile
                                                                                            : dir / c.imageFile));
        ManagerFixture f(nullptr);
        ILBurnellManager& m = f.Make();
        if (c.written.empty()) {
            // The skip returns from the whole test, so the rows after this one are not run either.
            if (m.GetDriveStatus()->driveFound) GTEST_SKIP() << "this machine has a DVD writer of its own";
            EXPECT_EQ(m.GetDriveStatus()->mediaKind, 0);
            continue;
        }
        EXPECT_EQ(m.GetDriveStatus()->driveFound, 1);
        EXPECT_EQ(m.GetDriveStatus()->mediaKind, 1) << "a missing file is blank";
        m.CreateDvd(Folder(image), LString(u"CHOSEN"), Folder(dir.path()));
        ASSERT_TRUE(f.recorder.WaitFor([](const Note& n) { return n.commandId == 0 && n.status >= 20; }));
        EXPECT_TRUE(f.recorder.WaitFor(0, 20));
        EXPECT_NE(Shell("lsdvd " + Quote(dir / c.written)).find("Title: 02"), std::string::npos);
        // Removes the written image so that no later row finds a medium with data where it expects
        // a blank one.
        std::filesystem::remove(dir / c.written);
    }
}

// A file size limit stands in for a full disk: the write fails part way and
// takes its partial image with it.
TEST_F(BurnellLibburn, AWriteThatRunsOutOfRoomLeavesNoPartialImage)
{
    const std::string tool = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "discaro-burn";
    const std::string out = dir / "full.iso";
    int status = -1;
    // Going over a file size limit raises XFSZ, which would kill the program. An ignored signal
    // stays ignored in the programs a shell starts, so the write call fails with an error instead
    // and the program can clean up. The limit counts blocks, 256 of 512 or 1024 bytes depending on
    // the shell, far below the size of a DVD image.
    const std::string printed = Shell(
        "trap '' XFSZ; ulimit -f 256; " + Quote(tool) + " " + Quote("stdio:" + out) + " " + Quote(image) + " FULL",
        &status);
    EXPECT_NE(status, 0) << printed;
    const auto notes = ParseNotes(printed);
    ASSERT_FALSE(notes.empty()) << printed;
    EXPECT_EQ(notes.front(), (Note{0, 17, 0})) << "the write started";
    EXPECT_EQ(notes.back(), (Note{0, 22, 0})) << printed;
    // The size is only read when the check fails, that is when the file exists; file_size would
    // throw for a missing one.
    EXPECT_FALSE(std::filesystem::exists(out)) << std::filesystem::file_size(out) << " bytes left behind";
}

// One command shows up under three numbers here: the erase reports as 1, the write as 0 and the
// command's own result as 5.
TEST_F(BurnellLibburn, CreateByForceEmptiesTheFileThenWrites)
{
    const std::string file = dir / "rw.iso";
    TestSupport::WriteFile(file, std::string(64 * 2048, 'x'));
    ASSERT_TRUE(MapUnitZ("stdio:" + file));
    ManagerFixture f(nullptr);
    f.Make().CreateDvdByForce(Folder(image), LString(u"FORCED"), Folder(dir.path()));
    ASSERT_TRUE(f.recorder.WaitFor([](const Note& n) { return n.commandId == 0 && n.status >= 20; }));
    // The command's result may arrive after the write has ended, so it is awaited too before the
    // notes are copied.
    ASSERT_TRUE(f.recorder.WaitFor(5, 0));
    const auto notes = f.recorder.Notes();
    EXPECT_EQ(notes.front(), (Note{1, 12, 0}));
    std::vector<Note> writes;
    // Picks out the write's notes, because a 5 among them could otherwise stand in the last place.
    std::copy_if(notes.begin(), notes.end(), std::back_inserter(writes),
                 [](const Note& n) { return n.commandId == 0; });
    EXPECT_EQ(writes.front(), (Note{0, 17, 0}));
    EXPECT_EQ(writes.back(), (Note{0, 20, 100}));
    EXPECT_NE(Shell("isoinfo -d -i " + Quote(file)).find("Volume id: FORCED"), std::string::npos);
}

TEST_F(BurnellLibburn, AnOversizedFolderIsRefusedBeforeTheDrive)
{
    ASSERT_TRUE(MapUnitZ("stdio:" + dir / "big.iso"));
    TestSupport::WriteFile(image + "/sparse.dat", "");
    // Growing an empty file makes it sparse, so it claims 4583325696 bytes while taking hardly any
    // disk space. The ull suffix matters: the product does not fit a 32-bit int.
    std::filesystem::resize_file(image + "/sparse.dat", 4371ull * 1048576);
    ManagerFixture f(nullptr);
    f.Make().CreateDvd(Folder(image), LString(u"L"), Folder(dir.path()));
    EXPECT_EQ(f.recorder.Notes(), (std::vector<Note>{{0, 7, 0}}));
    EXPECT_FALSE(std::filesystem::exists(dir / "big.iso"));
}

// Read rights only mean something without root's privileges: the writer runs
// in a child as nobody, with settings and a temporary folder of its own.
TEST_F(BurnellLibburn, AnUnreadableFileEndsWith22AndLeavesTheDriveUsable)
{
    // The folder is public because the child, running as another user, needs the image, the
    // settings and the disc file in it.
    TestSupport::TempDir shared(TestSupport::TempDir::Public);
    const std::string folder = shared / "image";
    CopyTree(image, folder);
    TestSupport::WriteFile(folder + "/secret.dat", "private");
    ::chmod((folder + "/secret.dat").c_str(), 0);
    const bool root = ::geteuid() == 0;
    // The child must own the files, since only an owner may later give secret.dat its read rights
    // back.
    if (root) Shell("chown -R 65534:65534 " + Quote(shared.path()));

    // User, group and environment are changed in a child process, so the tests that run after this
    // one keep theirs.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Each way out of this block is _exit, which skips the destructors and the test framework's
    // shutdown; those belong to the parent, which still uses the temporary folders. The exit code
    // tells which step failed.
    if (child == 0) {
        ::setenv("DISCARO_REGISTRY_USER", (shared / "user.sqlite").c_str(), 1);
        ::setenv("DISCARO_REGISTRY_MACHINE", (shared / "machine.sqlite").c_str(), 1);
        ::setenv("TMPDIR", shared.path().c_str(), 1);
        // The group goes first: once the user is no longer root, the process may not change its
        // group.
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
        if (!MapUnitZ("stdio:" + shared / "disc.iso")) ::_exit(11);
        ManagerFixture f(nullptr);
        ILBurnellManager& m = f.Make();
        m.CreateDvd(LFolder(Utf8ToUtf16(folder)), LString(u"L"), LFolder(Utf8ToUtf16(shared.path())));
        // The write starts (17) and then fails on the unreadable file (22), both before CreateDvd
        // returns, so the list is compared without waiting.
        if (f.recorder.Notes() != std::vector<Note>{{0, 17, 0}, {0, 22, 0}}) ::_exit(12);
        ::chmod((folder + "/secret.dat").c_str(), 0644);
        f.recorder.Clear();
        m.CreateDvd(LFolder(Utf8ToUtf16(folder)), LString(u"L"), LFolder(Utf8ToUtf16(shared.path())));
        // With the file readable, the same manager must finish a write, which it could not if the
        // failure had left the drive locked or the job open.
        if (!f.recorder.WaitFor(0, 20)) ::_exit(13);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this is checked before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 no privilege drop, 11 no settings, 12 not {17, 22}, 13 no second write";
}

} // namespace
