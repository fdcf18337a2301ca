// The sample disc's two IFO files read by libdvdread and listed by lsdvd.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "Base/testing/TempDir.h"
#include "IfoDvdReadCheck.h"

// POSIX leaves it to the program to declare environ; RunProgram passes it on so that the child
// gets this process's environment.
extern char** environ;

namespace {

// Follows the link to the running test binary, so discaro-ifo-sample must lie in the same folder,
// whatever the working directory is.
std::string OwnFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// Runs a program; its output lands in outputFile. Answers the exit status.
int RunProgram(std::vector<std::string> args, const std::string& outputFile)
{
    // The pointers refer to the strings in args, which is a by-value copy that outlives the spawn
    // call. The list must end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added: descriptor 1 is opened on the file first,
    // then 2 becomes a copy of it, so errors land there too. The other way round, errors would go
    // to the parent's standard output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    // A name without a slash, such as lsdvd, is searched for in PATH; one with a slash is used as
    // given. Failure comes back as the return value, not through errno.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit status lies between 0 and 255, so -1 cannot be mistaken for one. It stands for a
    // failed spawn or a child ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The rows of 16 bytes that are not all zero, as the reference dumps hold them.
std::string Dump(const std::string& name, const std::string& bytes)
{
    std::string out = "# " + name + " of discaro-ifo-sample: the rows of 16 bytes that are not all zero\n";
    // Zero rows are left out below, so the size line is what reveals an image that grew or shrank
    // by zero bytes only.
    out += "size " + std::to_string(bytes.size()) + "\n";
    char cell[24];
    for (std::size_t row = 0; row < bytes.size(); row += 16) {
        const std::size_t end = std::min(bytes.size(), row + 16);
        bool any = false;
        for (std::size_t i = row; i < end; ++i) any = any || bytes[i] != 0;
        if (!any) continue;
        std::snprintf(cell, sizeof cell, "%06zX:", row);
        out += cell;
        for (std::size_t i = row; i < end; ++i) {
            // Going through unsigned char prevents sign extension: where char is signed, byte 0x82
            // would otherwise print as FFFFFF82.
            std::snprintf(cell, sizeof cell, " %02X", static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
            out += cell;
        }
        out += "\n";
    }
    return out;
}

} // namespace

TEST(IfoSample, BytesMatchTheReviewedReferenceDumps)
{
    // A change that moves a byte of either image changes a reference dump in
    // the same commit.
    TestSupport::TempDir dir;
    const std::string disc = dir / "disc";
    ASSERT_EQ(RunProgram({OwnFolder() + "/discaro-ifo-sample", disc}, dir / "sample.txt"), 0);
    for (const char* stem : {"video_ts", "vts_01_0"}) {
        const std::string name = std::string(stem) + ".ifo";
        const std::string reference =
            TestSupport::ReadFile("Source/Orbisant/tests/testdata/sample-" + std::string(stem) + ".dump");
        // Stops on an empty reference, so a dump that could not be read is not reported as a byte
        // difference.
        ASSERT_FALSE(reference.empty()) << stem;
        EXPECT_EQ(Dump(name, TestSupport::ReadFile(disc + "/VIDEO_TS/" + name)), reference) << stem;
    }
}

TEST(IfoSample, VideoManagerAndTitleSetReadCleanlyAndList)
{
    TestSupport::TempDir dir;
    const std::string disc = dir / "disc";
    ASSERT_EQ(RunProgram({OwnFolder() + "/discaro-ifo-sample", disc}, dir / "sample.txt"), 0)
        << TestSupport::ReadFile(dir / "sample.txt");
    EXPECT_TRUE(std::filesystem::exists(disc + "/VIDEO_TS/video_ts.ifo"));

    {
        // Number 0 opens the video manager and 1, further down, the title set. The braces end the
        // first reader's life before the second one opens the disc.
        IfoTest::DvdRead read(disc, 0, dir / "vmg.txt");
        ASSERT_NE(read.ifo, nullptr) << read.diagnostics;
        // A non-null handle is not enough, because libdvdread prints failed value checks and
        // carries on; the captured output has to be searched as well.
        EXPECT_FALSE(IfoTest::HasCheckFailure(read.diagnostics)) << read.diagnostics;
        const vmgi_mat_t* mat = read.ifo->vmgi_mat;
        ASSERT_NE(mat, nullptr);
        EXPECT_EQ(mat->vmg_nr_of_title_sets, 1);
        // Six image sectors, 50 menu sectors, the backup: 62; the title set on the next 32-block.
        EXPECT_EQ(mat->vmgi_last_sector, 5u);
        // Sector numbers count from zero: six image sectors are 0 to 5, so the menu VOBs start at
        // 6. Adding 50 menu sectors and six of backup gives 62, hence last sector 61, and the next
        // multiple of 32 is 64.
        EXPECT_EQ(mat->vmgm_vobs, 6u);
        EXPECT_EQ(mat->vmg_last_sector, 61u);
        ASSERT_NE(read.ifo->first_play_pgc, nullptr);
        ASSERT_NE(read.ifo->tt_srpt, nullptr);
        EXPECT_EQ(read.ifo->tt_srpt->nr_of_srpts, 1);
        EXPECT_EQ(read.ifo->tt_srpt->title[0].nr_of_ptts, 2);
        EXPECT_EQ(read.ifo->tt_srpt->title[0].title_set_sector, 64u);
        ASSERT_NE(read.ifo->pgci_ut, nullptr);
        EXPECT_EQ(read.ifo->pgci_ut->lu[0].pgcit->pgci_srp[0].entry_id, 0x82);
        ASSERT_NE(read.ifo->vts_atrt, nullptr);
        EXPECT_EQ(read.ifo->vts_atrt->nr_of_vtss, 1);
        EXPECT_EQ(read.ifo->vts_atrt->vts[0].nr_of_vtstt_audio_streams, 1);
        ASSERT_NE(read.ifo->menu_c_adt, nullptr);
        ASSERT_NE(read.ifo->menu_vobu_admap, nullptr);
    }
    {
        IfoTest::DvdRead read(disc, 1, dir / "vts.txt");
        ASSERT_NE(read.ifo, nullptr) << read.diagnostics;
        EXPECT_FALSE(IfoTest::HasCheckFailure(read.diagnostics)) << read.diagnostics;
    }

    // Needs lsdvd to be installed; without it this check fails rather than being skipped.
    ASSERT_EQ(RunProgram({"lsdvd", "-x", disc}, dir / "lsdvd.txt"), 0) << TestSupport::ReadFile(dir / "lsdvd.txt");
    const std::string listing = TestSupport::ReadFile(dir / "lsdvd.txt");
    EXPECT_NE(listing.find("Title: 01"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Chapters: 02"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Chapter: 02"), std::string::npos) << listing;
    // The listing must not show a second title, since the sample disc holds exactly one.
    EXPECT_EQ(listing.find("Title: 02"), std::string::npos) << listing;
}
