// The writer manager's notifications and refusals over the scripted engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Base/testing/TempDir.h"
#include "Burn/FakeBurnEngine.h"
#include "BurnellFixture.h"

using namespace BurnellTest;
using namespace Discaro::Burn;
using namespace Varnis;

namespace {

// A write-once DVD with nothing on it, the medium most create tests start from. Tests that need a
// refusal change single fields of it.
FakeBurnEngine::Medium Blank()
{
    FakeBurnEngine::Medium m;
    m.format = FORMAT_BLANK;
    m.extended = MEDIUM_DVD_WRITE_ONCE;
    return m;
}

// An erasable DVD with one track and no free room: a create refuses it with 4, while a format or a
// create by force erases it first.
FakeBurnEngine::Medium RewritableWithData()
{
    FakeBurnEngine::Medium m;
    m.format = FORMAT_DVD;
    m.erasable = 1;
    m.tracks = 1;
    m.used = 1000;
    m.free = 0;
    m.extended = MEDIUM_DVD_REWRITABLE;
    return m;
}

// Builds a job's script: the given number of polls at 10 of 100, then one step with the end
// result. Running(2) is three steps: running, running, done. A large count such as 1000 keeps a
// job busy until something stops it.
std::vector<FakeBurnEngine::Step> Running(int polls, DWORD end = RESULT_OK)
{
    std::vector<FakeBurnEngine::Step> s(polls, {RESULT_RUNNING, 10, 100});
    s.push_back({end, 100, 100});
    return s;
}

// Holds a scripted engine, a manager over it and the smallest image the manager accepts here. The
// three image files hold 2048 + 2048 + 4096 = 8192 bytes, the amount the size tests subtract. The
// engine is declared before the manager's fixture, so it is destroyed after it and outlives the
// manager's last calls.
class BurnellManagerTest : public ::testing::Test {
protected:
    BurnellManagerTest() : f(&engine)
    {
        std::filesystem::create_directories(dir / "image/VIDEO_TS");
        TestSupport::WriteFile(dir / "image/VIDEO_TS/VIDEO_TS.IFO", std::string(2048, 'i'));
        TestSupport::WriteFile(dir / "image/VIDEO_TS/VTS_01_0.IFO", std::string(2048, 'j'));
        TestSupport::WriteFile(dir / "image/VIDEO_TS/VTS_01_1.VOB", std::string(4096, 'v'));
        std::filesystem::create_directories(dir / "work");
    }
    // Creates the unit if it does not exist yet and puts the medium in it. It takes no engine
    // lock, so it is for moments when no job is polling; with a job running, take engine.Lock() as
    // the busy drive test does.
    void WithWriter(const FakeBurnEngine::Medium& medium, DWORD unit = 'Z') { engine.units[unit].medium = medium; }
    // Makes the manager on first use and returns the same one afterwards, so a test can set up
    // units and faults before the manager first looks at the engine.
    ILBurnellManager& M()
    {
        if (!made) {
            f.Make();
            made = true;
        }
        return f.Manager();
    }
    // Starts a create with fixed folders and label. A refusal is already recorded when it returns,
    // but the progress of a write that started comes later from another thread and must be waited
    // for.
    void Create()
    {
        M().CreateDvd(LFolder(Utf8ToUtf16(dir / "image")), LString(u"LABEL"), LFolder(Utf8ToUtf16(dir / "work")));
    }
    // The same arguments as Create, but the command runs on a thread of its own, so even its first
    // note has to be waited for.
    void CreateByForce()
    {
        M().CreateDvdByForce(LFolder(Utf8ToUtf16(dir / "image")), LString(u"LABEL"),
                             LFolder(Utf8ToUtf16(dir / "work")));
    }
    std::vector<Note> Notes() { return f.recorder.Notes(); }
    // Lets a job that is still polling tell anything it has left.
    void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }
    bool Called(const std::string& call) { return Called(engine, call); }
    // Looks for a whole entry of the engine's call log, such as "MoveMedium G"; a part of an entry
    // does not match. It is static for tests that bring an engine of their own.
    static bool Called(FakeBurnEngine& e, const std::string& call)
    {
        const auto calls = e.Calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    TestSupport::TempDir dir;
    FakeBurnEngine engine;
    ManagerFixture f;
    bool made = false;
};

TEST_F(BurnellManagerTest, WithoutAnEngineEverythingIsStatusOne)
{
    engine.handleAvailable = false;
    WithWriter(Blank());
    EXPECT_FALSE(M().IsWriterAvailable());
    const WriterDriveStatus* s = M().GetDriveStatus();
    EXPECT_EQ(s->writerAvailable, 0);
    EXPECT_EQ(s->driveFound, 0);
    EXPECT_EQ(s->mediaKind, 0);
    EXPECT_EQ(M().Eject(), 1);
    Create();
    M().FormatDvd();
    // Both commands answer with status 1 under their own number, 0 for create and 1 for format,
    // and neither starts a job.
    EXPECT_EQ(Notes(), (std::vector<Note>{{0, 1, 0}, {1, 1, 0}}));

    engine.handleAvailable = true;
    // A missing engine is not final: after a reset the manager tries again and finds it.
    M().ResetWriter();
    EXPECT_TRUE(M().IsWriterAvailable());
}

TEST_F(BurnellManagerTest, WithoutAWriterDriveEverythingIsStatusTwo)
{
    // The engine works and a drive exists, but one that cannot write does not count, so the status
    // says writer available and no drive found.
    engine.units['D'].type = 5; // reads only
    EXPECT_TRUE(M().IsWriterAvailable());
    const WriterDriveStatus* s = M().GetDriveStatus();
    EXPECT_EQ(s->writerAvailable, 1);
    EXPECT_EQ(s->driveFound, 0);
    EXPECT_EQ(M().Eject(), 2);
    Create();
    EXPECT_EQ(Notes(), (std::vector<Note>{{0, 2, 0}}));
}

TEST_F(BurnellManagerTest, TheWriterNearestToZWinsAndTheSessionIsOpenedAfresh)
{
    // E and G could both write. G is nearer to Z and must be the one whose tray moves.
    WithWriter(Blank(), 'E');
    WithWriter(Blank(), 'G');
    EXPECT_EQ(M().Eject(), 0);
    EXPECT_TRUE(Called("MoveMedium G"));
    EXPECT_FALSE(Called("MoveMedium E"));
    const auto calls = engine.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetHandle"), 2) << "FindDrive opens a new session";
    // Two sessions were opened and one is left, so the earlier one was closed and not leaked.
    EXPECT_EQ(engine.OpenHandles(), 1);
}

// Steps one drive through media and checks the kind derived from each: 0 none, 1 blank, 2
// rewritable with data, 3 not usable as a DVD, 4 written and not erasable.
TEST_F(BurnellManagerTest, MediumKinds)
{
    // The rows work in pairs. With no extended type, free room decides: 0x200000 is blank (1)
    // while 0x1FFFFF, one less, is 3. The last row repeats the blank write-once values but lets
    // the extended query fail; its type is then ignored, the free value of 100 is too small, and
    // the kind turns from 1 to 3.
    struct Case {
        const char* what;
        DWORD format, erasable, free, extended, discInfo2Result;
        bool present;
        int kind;
    } cases[] = {
        {"no medium", FORMAT_BLANK, 0, 2295104, 0, 0, false, 0},
        {"blank write-once", FORMAT_BLANK, 0, 100, MEDIUM_DVD_WRITE_ONCE, 0, true, 1},
        {"written write-once", FORMAT_DVD, 0, 0, MEDIUM_DVD_WRITE_ONCE, 0, true, 4},
        {"blank rewritable", FORMAT_BLANK, 1, 100, MEDIUM_DVD_REWRITABLE, 0, true, 1},
        {"rewritable with data", FORMAT_DVD, 1, 0, MEDIUM_DVD_REWRITABLE, 0, true, 2},
        {"blank, room for a DVD", FORMAT_BLANK, 0, 0x200000, 0, 0, true, 1},
        {"blank, too little room", FORMAT_BLANK, 0, 0x1FFFFF, 0, 0, true, 3},
        {"not a DVD format", 0x10, 1, 10, 0, 0, true, 3},
        {"DVD data, erasable", FORMAT_DVD, 1, 0, 0, 0, true, 2},
        {"other DVD data, not erasable", FORMAT_DVD_OTHER, 0, 0, 0, 0, true, 4},
        {"failed extended query is not believed", FORMAT_BLANK, 0, 100, MEDIUM_DVD_WRITE_ONCE, 1, true, 3},
    };
    WithWriter(Blank());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The medium is changed under the engine's lock, and the block ends the hold before
            // GetDriveStatus calls into the engine.
            auto hold = engine.Lock();
            FakeBurnEngine::Medium& m = engine.units['Z'].medium;
            m.present = c.present;
            m.format = c.format;
            m.erasable = c.erasable;
            m.free = c.free;
            // Tracks and used room follow from the format, so a row cannot describe a blank medium
            // that holds data.
            m.tracks = c.format == FORMAT_BLANK ? 0 : 1;
            m.used = c.format == FORMAT_BLANK ? 0 : 10;
            m.extended = c.extended;
            engine.discInfo2Result = c.discInfo2Result;
        }
        const WriterDriveStatus* s = M().GetDriveStatus();
        EXPECT_EQ(s->driveFound, 1);
        EXPECT_EQ(s->mediaKind, c.kind);
    }
}

TEST_F(BurnellManagerTest, CreateOnABlankMedium)
{
    WithWriter(Blank());
    // Each poll takes one step: 3 of 10 gives 18 with 30 percent, 10 of 10 while still running
    // gives 19, and the OK result gives 20.
    engine.writeScript = {{RESULT_RUNNING, 3, 10}, {RESULT_RUNNING, 10, 10}, {RESULT_OK, 10, 10}};
    Create();
    ASSERT_TRUE(f.recorder.WaitFor(0, 20));
    // Leaves time for a stray note after the end, which would then fail the check on the last
    // note.
    Settle();
    const auto notes = Notes();
    ASSERT_GE(notes.size(), 4u);
    EXPECT_EQ(notes.front(), (Note{0, 17, 0}));
    // The start and the command's result are told on the calling thread, and the polls on a
    // different one. An observer must therefore expect calls from both.
    EXPECT_EQ(notes.front().thread, std::this_thread::get_id());
    EXPECT_EQ(notes.back(), (Note{0, 20, 100}));
    // The command's result and the timer's first poll may come in either order.
    const auto done = std::find(notes.begin(), notes.end(), Note{0, 0, 0});
    ASSERT_NE(done, notes.end());
    EXPECT_EQ(done->thread, std::this_thread::get_id());
    std::vector<Note> polls;
    for (const Note& n : notes)
        if (n.commandId == 0 && n.status >= 18) {
            polls.push_back(n);
            EXPECT_NE(n.thread, std::this_thread::get_id());
        }
    // The polls among themselves have a fixed order, so once the command's result is filtered out
    // they can be compared as a list.
    EXPECT_EQ(polls, (std::vector<Note>{{0, 18, 30}, {0, 19, 100}, {0, 20, 100}}));
    EXPECT_FALSE(engine.Locked('Z'));
    const auto entries = engine.ImageEntries();
    // The folder must be in the image before the files that go into it.
    EXPECT_EQ(entries.front(), "D /VIDEO_TS");
    EXPECT_TRUE(
        std::count(entries.begin(), entries.end(), "F /VIDEO_TS/VTS_01_0.BUP " + dir / "image/VIDEO_TS/VTS_01_0.BUP"))
        << "a backup beside each IFO goes on the disc";
    // The backup is also left in the source folder, with the same bytes as its IFO.
    EXPECT_EQ(TestSupport::ReadFile(dir / "image/VIDEO_TS/VIDEO_TS.BUP"), std::string(2048, 'i'));
}

// Each row is a create that must be refused with one note and its own status, before any image is
// built.
TEST_F(BurnellManagerTest, CreateRefusals)
{
    struct Case {
        const char* what;
        FakeBurnEngine::Medium medium;
        // Added to the fixture's 8192 bytes. For the size row the folder comes to 4370 MB plus
        // 104858 bytes, just over a tenth of a megabyte, and that already counts as 4371 and is
        // refused with 7.
        std::uint64_t extraBytes;
        int status;
    } cases[] = {
        {"rewritable with data", RewritableWithData(), 0, 4},
        {"4370.1 MB counts as 4371", Blank(), 4370ull * 1048576 + 104858 - 8192, 7},
        {"no medium",
         [] {
             auto m = Blank();
             m.present = false;
             return m;
         }(),
         0, 3},
        {"not a DVD",
         [] {
             auto m = Blank();
             // Without an extended type the free room decides, and 10 is far too little for a DVD,
             // so the refusal is 5.
             m.extended = 0;
             m.free = 10;
             return m;
         }(),
         0, 5},
        {"written write-once",
         [] {
             auto m = Blank();
             // A write-once medium with a track can be neither written nor erased, which gives 6
             // and not the 4 of a rewritable one.
             m.format = FORMAT_DVD;
             m.tracks = 1;
             return m;
         }(),
         0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.recorder.Clear();
        WithWriter(c.medium);
        const std::string big = dir / "image/big.dat";
        // The image folder is shared by the rows, so the big file of an earlier row must go before
        // this row's size is counted.
        std::filesystem::remove(big);
        if (c.extraBytes) {
            TestSupport::WriteFile(big, "");
            std::filesystem::resize_file(big, c.extraBytes); // sparse
        }
        Create();
        // An exact list without a wait: the refusal comes before Create returns, and no 17 may
        // precede it.
        EXPECT_EQ(Notes(), (std::vector<Note>{{0, c.status, 0}}));
    }
    EXPECT_FALSE(Called("NewImage LABEL " + dir / "work"));
}

// A folder that holds no disc is refused before anything reaches the
// medium, as a failed preparation of the image: an empty disc with a good
// result would look written.
TEST_F(BurnellManagerTest, AFolderWithoutADiscIsRefused)
{
    WithWriter(Blank());
    const struct Case {
        const char* what;
        // Prepares the folder for the row. The lambdas capture nothing, so they convert to plain
        // function pointers.
        void (*make)(const std::string& folder);
    } cases[] = {
        {"no folder", [](const std::string&) {}},
        {"empty folder", [](const std::string& d) { std::filesystem::create_directories(d); }},
        {"files but no VIDEO_TS",
         [](const std::string& d) {
             std::filesystem::create_directories(d);
             TestSupport::WriteFile(d + "/notes.txt", "x");
         }},
        {"empty VIDEO_TS", [](const std::string& d) { std::filesystem::create_directories(d + "/VIDEO_TS"); }},
        {"VOBs without the manager's IFO",
         [](const std::string& d) {
             std::filesystem::create_directories(d + "/VIDEO_TS");
             TestSupport::WriteFile(d + "/VIDEO_TS/VTS_01_1.VOB", std::string(2048, 'v'));
         }},
        {"empty VIDEO_TS.IFO",
         [](const std::string& d) {
             std::filesystem::create_directories(d + "/VIDEO_TS");
             TestSupport::WriteFile(d + "/VIDEO_TS/VIDEO_TS.IFO", "");
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.recorder.Clear();
        // Each row gets a folder name of its own, so nothing an earlier row made can be found in
        // it; for the first row the folder never exists.
        const std::string folder = dir / ("bare" + std::to_string(n++));
        c.make(folder);
        M().CreateDvd(LFolder(Utf8ToUtf16(folder)), LString(u"L"), LFolder(Utf8ToUtf16(dir / "work")));
        // Create by force gets the same folder, because it must refuse before it erases anything.
        M().CreateDvdByForce(LFolder(Utf8ToUtf16(folder)), LString(u"L"), LFolder(Utf8ToUtf16(dir / "work")));
        Settle();
        // One note for each command and no 17 or 12 before it: neither a write nor an erase was
        // announced.
        EXPECT_EQ(Notes(),
                  (std::vector<Note>{{BURNELL_CREATE, BURNELL_WRITE_FAILED, 0},
                                     {BURNELL_CREATE_BY_FORCE, BURNELL_WRITE_FAILED, 0}}));
    }
    EXPECT_FALSE(Called("NewImage L " + dir / "work"));
    EXPECT_FALSE(engine.Locked('Z'));
}

TEST_F(BurnellManagerTest, JustUnderTheLimitIsWritten)
{
    WithWriter(Blank());
    TestSupport::WriteFile(dir / "image/big.dat", "");
    // Together with the fixture's 8192 bytes the folder holds exactly 4370 MB, the upper side of
    // the limit that the 4370.1 MB refusal tests from above.
    std::filesystem::resize_file(dir / "image/big.dat", 4370ull * 1048576 - 8192);
    Create();
    ASSERT_TRUE(f.recorder.WaitFor(0, 20));
}

// Breaks one step of the preparation at a time. Each fault, whether the engine reports it or an
// exception is thrown, must end in the same two notes and an unlocked drive.
TEST_F(BurnellManagerTest, AFailedPreparationEndsWith22AndFreesTheDrive)
{
    enum Fault { NEW_IMAGE, ADD_FOLDER, ADD_FILE, WRITE_IMAGE, BACKUP_COPY, THROW_WHILE_ADDING };
    for (Fault fault : {NEW_IMAGE, ADD_FOLDER, ADD_FILE, WRITE_IMAGE, BACKUP_COPY, THROW_WHILE_ADDING}) {
        SCOPED_TRACE(int(fault));
        // A fresh engine for each fault keeps the call log and the fault switches of one round out
        // of the next.
        FakeBurnEngine fresh;
        fresh.units['Z'].medium = Blank();
        fresh.failNewImage = fault == NEW_IMAGE;
        fresh.failAddFolder = fault == ADD_FOLDER;
        fresh.failAddFile = fault == ADD_FILE;
        fresh.failWriteImage = fault == WRITE_IMAGE;
        fresh.throwInAddFile = fault == THROW_WHILE_ADDING;
        // A folder where a backup must go makes the copy throw.
        const std::string blocker = dir / "image/VIDEO_TS/VTS_01_0.BUP";
        // An earlier round may have left a real backup file here. It must go before the blocking
        // folder can be made in its place.
        std::filesystem::remove_all(blocker);
        if (fault == BACKUP_COPY) std::filesystem::create_directories(blocker + "/x");
        ManagerFixture g(&fresh);
        ILBurnellManager& m = g.Make();
        m.CreateDvd(LFolder(Utf8ToUtf16(dir / "image")), LString(u"L"), LFolder(Utf8ToUtf16(dir / "work")));
        Settle();
        EXPECT_EQ(g.recorder.Notes(), (std::vector<Note>{{0, 17, 0}, {0, 22, 0}}));
        EXPECT_FALSE(fresh.Locked('Z'));
        const auto calls = fresh.Calls();
        // An image that was opened is closed exactly once. None was opened when NewImage itself
        // failed or when the backup copy failed, since the backups are made before the image.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "CloseImage"),
                  fault == NEW_IMAGE || fault == BACKUP_COPY ? 0 : 1);
        if (fault == BACKUP_COPY || fault == THROW_WHILE_ADDING) {
            // Nothing is left running or open: the next create goes ahead.
            std::filesystem::remove_all(blocker);
            {
                // The switch is changed under the engine's lock, which the engine's own threads
                // share.
                auto hold = fresh.Lock();
                fresh.throwInAddFile = false;
            }
            g.recorder.Clear();
            m.CreateDvd(LFolder(Utf8ToUtf16(dir / "image")), LString(u"L"), LFolder(Utf8ToUtf16(dir / "work")));
            EXPECT_TRUE(g.recorder.WaitFor(0, 20));
        }
    }
}

TEST_F(BurnellManagerTest, FormatARewritableMediumWithData)
{
    WithWriter(RewritableWithData());
    // The first poll reports 1 of 4, hence 25 percent below; the second ends the erase.
    engine.eraseScript = {{RESULT_RUNNING, 1, 4}, {RESULT_OK, 4, 4}};
    M().FormatDvd();
    ASSERT_TRUE(f.recorder.WaitFor(1, 14));
    Settle();
    const auto notes = Notes();
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[0], (Note{1, 12, 0}));
    // The command's result and the polls come from different threads, so these two notes are
    // looked up without regard to their place.
    EXPECT_TRUE(std::find(notes.begin(), notes.end(), Note{1, 0, 0}) != notes.end());
    EXPECT_TRUE(std::find(notes.begin(), notes.end(), Note{1, 13, 25}) != notes.end());
    EXPECT_EQ(notes.back(), (Note{1, 14, 100}));
    // The erase left the medium blank, so a second format has nothing to do and is refused with
    // 11.
    EXPECT_EQ(M().GetDriveStatus()->mediaKind, 1);

    f.recorder.Clear();
    M().FormatDvd();
    EXPECT_EQ(Notes(), (std::vector<Note>{{1, 11, 0}})) << "a blank medium is not erased";
}

TEST_F(BurnellManagerTest, CreateByForceErasesThenWrites)
{
    WithWriter(RewritableWithData());
    engine.eraseScript = Running(2);
    CreateByForce();
    ASSERT_TRUE(f.recorder.WaitFor(0, 20));
    Settle();
    const auto notes = Notes();
    // Gives the position of the first equal note. An absent one gets notes.size(), which is larger
    // than any real position.
    auto at = [&](const Note& n) { return std::find(notes.begin(), notes.end(), n) - notes.begin(); };
    ASSERT_EQ(notes.front(), (Note{1, 12, 0}));
    EXPECT_NE(notes.front().thread, std::this_thread::get_id()) << "create by force runs on its own thread";
    // The required order is erase running, erase done, write started, command result: the write
    // may not begin until the erase has ended, and the command reports success once the write has
    // started.
    EXPECT_LT(at({1, 13, 10}), at({1, 14, 100}));
    EXPECT_LT(at({1, 14, 100}), at({0, 17, 0}));
    EXPECT_LT(at({0, 17, 0}), at({5, 0, 0}));
    EXPECT_EQ(notes.back(), (Note{0, 20, 100}));
    EXPECT_TRUE(Called("WriteImage"));
}

TEST_F(BurnellManagerTest, CreateByForceAbortedDuringTheEraseWritesNothing)
{
    WithWriter(RewritableWithData());
    // Thirty running polls leave time for the abort to arrive while the erase is still going on.
    engine.eraseScript = Running(30);
    CreateByForce();
    ASSERT_TRUE(f.recorder.WaitFor(1, 13));
    // The abort does not stop the erase. It only keeps the write from following, so the command
    // ends with 21 after the erase has reported 14.
    M().AbortCreateDvdByForce();
    ASSERT_TRUE(f.recorder.WaitFor(5, 21));
    Settle();
    const auto notes = Notes();
    // The abort has a command number of its own, 6, and succeeds at once under it.
    EXPECT_TRUE(std::find(notes.begin(), notes.end(), Note{6, 0, 0}) != notes.end());
    EXPECT_TRUE(std::find(notes.begin(), notes.end(), Note{1, 14, 100}) != notes.end()) << "the erase runs to its end";
    EXPECT_EQ(notes.back(), (Note{5, 21, 0}));
    EXPECT_FALSE(Called("WriteImage"));
    EXPECT_FALSE(engine.Locked('Z'));
}

TEST_F(BurnellManagerTest, CreateByForceWritesNothingAfterAFailedErase)
{
    // The erase job tells the two ends apart, 16 for failed and 15 for aborted, but the command as
    // a whole ends with 22 for both.
    for (DWORD end : {RESULT_FAILED, RESULT_ABORTED}) {
        SCOPED_TRACE(end);
        FakeBurnEngine fresh;
        fresh.units['Z'].medium = RewritableWithData();
        fresh.eraseScript = Running(1, end);
        ManagerFixture g(&fresh);
        g.Make().CreateDvdByForce(LFolder(Utf8ToUtf16(dir / "image")), LString(u"L"),
                                  LFolder(Utf8ToUtf16(dir / "work")));
        ASSERT_TRUE(g.recorder.WaitFor(5, 22));
        const auto notes = g.recorder.Notes();
        EXPECT_TRUE(std::find(notes.begin(), notes.end(), Note{1, end == RESULT_FAILED ? 16 : 15, 0}) != notes.end());
        const auto calls = fresh.Calls();
        // rfind with position 0 is a test for the prefix, which matches whatever label and folder
        // follow the call's name.
        EXPECT_TRUE(
            std::none_of(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("NewImage", 0) == 0; }));
        EXPECT_FALSE(fresh.Locked('Z'));
    }
}

// Feeds one engine result into the write's first poll and checks the note made from it.
TEST_F(BurnellManagerTest, WriteProgressAndEnds)
{
    // Progress is cut, not rounded: 997 of 1000 is 99. A total of 0 gives 0 percent instead of a
    // division by zero. An OK result still ends with 22 when the unit reports a status other than
    // 0, and a result that is none of the known ones, such as 7, is a failure.
    struct Case {
        const char* what;
        FakeBurnEngine::Step step;
        DWORD unitStatus;
        Note first;
    } cases[] = {
        {"99.7 percent is 99", {RESULT_RUNNING, 997, 1000}, 0, {0, 18, 99}},
        {"exactly 100 percent", {RESULT_RUNNING, 1000, 1000}, 0, {0, 19, 100}},
        {"no total yet", {RESULT_RUNNING, 5, 0}, 0, {0, 18, 0}},
        {"finished", {RESULT_OK, 0, 0}, 0, {0, 20, 100}},
        {"finished, unit unclean", {RESULT_OK, 0, 0}, 1, {0, 22, 0}},
        {"aborted by the engine", {RESULT_ABORTED, 0, 0}, 0, {0, 21, 0}},
        {"failed", {7, 50, 100}, 0, {0, 22, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeBurnEngine fresh;
        fresh.units['Z'].medium = Blank();
        // The extra OK step lets the rows whose first step is still running come to an end.
        fresh.writeScript = {c.step, {RESULT_OK, 1, 1}};
        fresh.unitStatus = c.unitStatus;
        ManagerFixture g(&fresh);
        g.Make().CreateDvd(LFolder(Utf8ToUtf16(dir / "image")), LString(u"L"), LFolder(Utf8ToUtf16(dir / "work")));
        ASSERT_TRUE(g.recorder.WaitFor([](const Note& n) { return n.commandId == 0 && n.status >= 20; }));
        Settle();
        std::vector<Note> polls;
        // Leaves out 17 and the command's 0, whose place is not fixed, so the first entry is the
        // first poll.
        for (const Note& n : g.recorder.Notes())
            if (n.status >= 18) polls.push_back(n);
        ASSERT_FALSE(polls.empty());
        EXPECT_EQ(polls.front(), c.first);
    }
}

// While one job holds the drive, other commands are refused: 9 during an erase, 10 during a write.
// An abort works only on the job it names, and the job then ends with its own aborted status, 15
// for the erase and 21 for the write.
TEST_F(BurnellManagerTest, BusyDriveRefusesAndAbortsEndTheJobs)
{
    WithWriter(RewritableWithData());
    // Long enough that the erase cannot finish by itself before the abort.
    engine.eraseScript = Running(1000);
    M().FormatDvd();
    ASSERT_TRUE(f.recorder.WaitFor(1, 13));
    Create();
    ASSERT_TRUE(f.recorder.WaitFor(0, 9));
    M().AbortCreateDvd();
    ASSERT_TRUE(f.recorder.WaitFor(3, 9)) << "abort create refused while erasing";
    M().AbortFormatDvd();
    ASSERT_TRUE(f.recorder.WaitFor(4, 0));
    ASSERT_TRUE(f.recorder.WaitFor(1, 15));

    f.recorder.Clear();
    {
        // The medium and the script are swapped under the engine's lock, because the manager's
        // polling runs on another thread.
        auto hold = engine.Lock();
        engine.units['Z'].medium = Blank();
        engine.writeScript = Running(1000);
    }
    Create();
    ASSERT_TRUE(f.recorder.WaitFor(0, 18));
    M().FormatDvd();
    ASSERT_TRUE(f.recorder.WaitFor(1, 10));
    M().AbortCreateDvd();
    ASSERT_TRUE(f.recorder.WaitFor(3, 0));
    ASSERT_TRUE(f.recorder.WaitFor(0, 21));
    Settle();
    EXPECT_EQ(Notes().back(), (Note{0, 21, 0}));
    EXPECT_FALSE(engine.Locked('Z'));
}

// A manager released while its job still polls stops the job's timer from
// the releasing thread; the timer's thread ends with that stop and frees the
// timer, which must not happen while the stop still holds the timer's locks.
TEST_F(BurnellManagerTest, AManagerReleasedWhileItsJobPollsStopsTheTimerCleanly)
{
    for (const bool erase : {true, false}) {
        // Whether the stop and the end of the timer's thread collide depends on timing, so a
        // single round could miss it.
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE((erase ? "erase, round " : "write, round ") + std::to_string(round));
            // Declared before the manager's fixture and so destroyed after it: polls that are
            // still running find a live engine until the manager has stopped them.
            FakeBurnEngine fresh;
            fresh.units['Z'].medium = erase ? RewritableWithData() : Blank();
            // So many polls that the job is certain to be running when the manager goes.
            fresh.eraseScript = Running(100000);
            fresh.writeScript = Running(100000);
            ManagerFixture g(&fresh);
            ILBurnellManager& m = g.Make();
            if (erase)
                m.FormatDvd();
            else
                m.CreateDvd(LFolder(Utf8ToUtf16(dir / "image")), LString(u"L"), LFolder(Utf8ToUtf16(dir / "work")));
            // Polls are running; the fixture releases the manager mid-job.
            ASSERT_TRUE(g.recorder.WaitFor(erase ? 1 : 0, erase ? 13 : 18));
        }
    }
}

// An observer that leaves from inside its update (as a one-shot waiter
// does) neither upsets the others nor is called again.
TEST_F(BurnellManagerTest, AnObserverMayLeaveFromItsUpdate)
{
    // Removes itself on its first update and counts the calls, so a count above 1 shows that it
    // was still told after it had left.
    class Leaver : public SKObserver {
    public:
        explicit Leaver(ILBurnellManager& m) : manager(m) { }
        void update(SKObservable*, void*) override
        {
            ++calls;
            manager.RemoveObserver(this);
        }
        ILBurnellManager& manager;
        int calls = 0;
    };
    WithWriter(Blank());
    Leaver first(M()), second(M());
    // The recorder is taken out and put back behind the two leavers. If their removal upset the
    // walk through the list, the recorder is the one that would miss the first note.
    M().RemoveObserver(&f.recorder);
    M().AddObserver(&first);
    M().AddObserver(&second);
    M().AddObserver(&f.recorder);
    Create();
    ASSERT_TRUE(f.recorder.WaitFor(0, 20));
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    // The recorder got the very note during which both leavers went, so nobody was skipped.
    EXPECT_EQ(f.recorder.Notes().front(), (Note{0, 17, 0}));
}

// Every engine call of a create, and of a create by force over data, fails
// in turn: each run ends with a refusal or a job end, never hangs, and
// leaves the drive unlocked.
TEST_F(BurnellManagerTest, EachFailingEngineCallEndsTheRunCleanly)
{
    for (const bool force : {false, true}) {
        // The loop has no fixed bound, because the number of engine calls is not known here. It
        // goes on until a run makes fewer calls than n: if a run makes 12, the round with n = 13
        // meets no failure and ends the loop.
        for (int n = 1;; ++n) {
            SCOPED_TRACE((force ? "by force, call " : "create, call ") + std::to_string(n));
            FakeBurnEngine fresh;
            fresh.units['Z'].medium = force ? RewritableWithData() : Blank();
            fresh.eraseScript = Running(2);
            fresh.writeScript = Running(2);
            fresh.failCall = n;
            ManagerFixture g(&fresh);
            ILBurnellManager& m = g.Make();
            const LFolder image(Utf8ToUtf16(dir / "image")), work(Utf8ToUtf16(dir / "work"));
            if (force)
                m.CreateDvdByForce(image, LString(u"L"), work);
            else
                m.CreateDvd(image, LString(u"L"), work);
            // The wait below looks for this command's result. A plain create shares number 0 with
            // its write, so statuses 12 to 19, which only tell of a start or of progress, must not
            // end the wait.
            const int command = force ? 5 : 0;
            // The command's result, then the write's end when it started.
            ASSERT_TRUE(g.recorder.WaitFor(
                [&](const Note& x) { return x.commandId == command && (x.status < 12 || x.status >= 20); }));
            const auto started = g.recorder.Notes();
            // A result of 0 means that the write was started, and its end is still to come as a
            // note of command 0.
            if (std::find(started.begin(), started.end(), Note{command, 0, 0}) != started.end()) {
                ASSERT_TRUE(g.recorder.WaitFor([](const Note& x) { return x.commandId == 0 && x.status >= 20; }));
            }
            Settle();
            const auto notes = g.recorder.Notes();
            const Note last = notes.back();
            // The three accepted endings are a command that did not succeed, a write that ended in
            // whatever way, and a successful command result that came in last.
            const bool refused = last.commandId == command && last.status != 0;
            const bool jobEnded = last.commandId == 0 && last.status >= 20;
            // The command's own result may come after the write's quick end.
            const bool startedLast = last == Note{command, 0, 0};
            EXPECT_TRUE(refused || jobEnded || startedLast) << last;
            // Only an unlock that itself failed may leave the lock on.
            if (!Called(fresh, "(failed) UnitLock")) {
                EXPECT_FALSE(fresh.Locked('Z'));
            }
            // The planned failure was never reached, so this run was undisturbed and must have
            // written the disc, which also proves that the rounds before it covered every fallible
            // call.
            if (fresh.FallibleCalls() < n) {
                EXPECT_EQ(last, (Note{0, 20, 100})) << "a run no failure reached writes the disc";
                break;
            }
        }
    }
}

} // namespace
