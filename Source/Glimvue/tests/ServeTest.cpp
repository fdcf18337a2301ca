// Placeholder VOBs served through a redirected module: sizes by `stat`,
// packs by `read` from the placeholder's own file offset, discovery of the
// folder's VOBs, and what a damaged folder gives (short reads, errors,
// never bytes that are not the pack's).
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Base/testing/TempDir.h"
#include "EngineFixture.h"

using namespace GlimvueTest;
using TestSupport::WriteFile;

namespace {

// Builds small preview folders, opens the engine on them and calls stat, open, lseek and read
// through the bound nav module, comparing the results with the packs that the tables describe.
// SetUp binds the module first; a test then writes its folder and only afterwards opens the
// engine, which looks for the VOBs in it. The engine is shared by the whole process, so it is
// destroyed after each test, and inside the loops after each case.
class GlimvueEngineServe : public ::testing::Test {
protected:
    void SetUp() override
    {
        nav = Bind("testnav");
        ASSERT_NE(nav.handle, nullptr);
    }
    // Runs before the fixture's members are destroyed, so the engine goes while its folder still
    // exists.
    void TearDown() override { Glimvue::DestroyEngine(); }

    long long Size(const std::string& path) const
    {
        // A failed stat gives -1, which keeps a VOB that is not there apart from an empty
        // placeholder of size 0.
        struct stat st {};
        return nav.stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    }

    TestSupport::TempDir m_dir;
    NavModule nav;
};

} // namespace

TEST_F(GlimvueEngineServe, ReadsDeliverWholePacksFromTheFileOffset)
{
    const std::string folder = WritePreview(m_dir / "p", 4, {{"vts_01_1", PackTable(3)}});
    ASSERT_TRUE(OpenEngine(folder)->IsInstalled());
    const std::string vob = folder + "/vts_01_1.vob";
    // Asked by path, the size is what the pack table promises, 3 packs of 2048 bytes; fstat on the
    // descriptor below still sees the empty file.
    EXPECT_EQ(Size(vob), 3 * 2048);
    const int fd = nav.open(vob.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(nav.fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 0) << "the placeholder's own size";

    // The count is rounded down to whole packs, and so is the offset when the first pack is
    // chosen. At 3000 the read starts with pack 1 (3000 / 2048), delivers it from its first byte
    // and moves the offset by the bytes delivered, to 5048, not to a pack boundary.
    struct Case {
        const char* name;
        off_t at;
        std::size_t count;
        ssize_t result;
        off_t after;
        std::vector<std::uint32_t> packs; // delivered, in order
    } const cases[] = {
        {"5000 bytes at 0", 0, 5000, 4096, 4096, {0, 1}},
        {"less than a pack", 0, 2047, 0, 0, {}},
        {"at 3000", 3000, 2048, 2048, 5048, {1}},
        {"reaching past the last pack", 4096, 4096, 2048, 6144, {2}},
        {"at the end", 6144, 2048, 0, 6144, {}},
        {"beyond the end", 100000, 4096, 0, 100000, {}},
    };
    for (const Case& c : cases) {
        // The filler makes each byte the read did not write recognisable afterwards.
        std::string buffer(c.count, '\x77');
        ASSERT_EQ(nav.lseek(fd, c.at, SEEK_SET), c.at);
        EXPECT_EQ(nav.read(fd, buffer.data(), c.count), c.result) << c.name;
        // Seeking by 0 from the current position only reports the offset the read left behind.
        EXPECT_EQ(nav.lseek(fd, 0, SEEK_CUR), c.after) << c.name;
        for (std::size_t i = 0; i < c.packs.size(); ++i)
            EXPECT_TRUE(buffer.substr(i * 2048, 2048) == ServedPack(c.packs[i], c.packs[i] * 100)) << c.name << i;
        EXPECT_EQ(buffer.substr(c.packs.size() * 2048), std::string(c.count - c.packs.size() * 2048, '\x77'))
            << c.name << ": untouched behind the packs";
    }
    EXPECT_EQ(nav.close(fd), 0);
}

// The folder's other files, and a descriptor number reused after a VOB's
// close, read what the files hold.
TEST_F(GlimvueEngineServe, OtherFilesPassThrough)
{
    const std::string folder = WritePreview(m_dir / "p", 2, {{"video_ts", PackTable(2)}});
    const std::string ifo = WriteFile(folder + "/video_ts.ifo", std::string(4096, 'I'));
    ASSERT_TRUE(OpenEngine(folder)->IsInstalled());
    EXPECT_EQ(Size(ifo), 4096);
    const int vob = nav.open((folder + "/video_ts.vob").c_str(), O_RDONLY);
    ASSERT_GE(vob, 0);
    ASSERT_EQ(nav.close(vob), 0);
    const int fd = nav.open(ifo.c_str(), O_RDONLY);
    // POSIX hands out the lowest free number, so the IFO gets the one the VOB just gave back. This
    // is what makes the test meaningful: a stale entry for the number would have the reads below
    // served as packs.
    ASSERT_EQ(fd, vob) << "the number comes back at once";
    std::string buffer(4096, '\0');
    EXPECT_EQ(nav.lseek(fd, 1000, SEEK_SET), 1000);
    // 4096 - 1000 = 3096 is no multiple of 2048, so a read served in whole packs could not return
    // it.
    EXPECT_EQ(nav.read(fd, buffer.data(), 4096), 3096);
    EXPECT_EQ(buffer.substr(0, 3096), std::string(3096, 'I'));
    nav.close(fd);
}

TEST_F(GlimvueEngineServe, DiscoveryFollowsSetsAndParts)
{
    // Discovery counts upwards and stops at the first gap, both in set numbers and in part numbers
    // from 1 on. Sets 1 and 3 therefore give set 1 only, and parts 0 and 2 give part 0 only. A
    // missing part 0 ends nothing, since a title set need not have a menu.
    struct Case {
        const char* name;
        std::vector<std::string> stems; // placeholders made
        std::vector<std::string> served;
    } const cases[] = {
        {"menu, menus and parts", {"video_ts", "vts_01_0", "vts_01_1", "vts_01_2", "vts_02_1"},
         {"video_ts", "vts_01_0", "vts_01_1", "vts_01_2", "vts_02_1"}},
        {"sets 1 and 3 without 2", {"vts_01_1", "vts_03_1"}, {"vts_01_1"}},
        {"part 1 without part 0", {"vts_01_1"}, {"vts_01_1"}},
        {"parts 0 and 2 without 1", {"vts_01_0", "vts_01_2"}, {"vts_01_0"}},
        {"names in upper case", {"VIDEO_TS", "VTS_01_0", "VTS_01_1"}, {"VIDEO_TS", "VTS_01_0", "VTS_01_1"}},
        {"no title set", {"video_ts", "vts_02_1"}, {"video_ts"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> vobs;
        for (const std::string& stem : c.stems) vobs.emplace_back(stem, PackTable(2));
        const std::string folder = WritePreview(m_dir / ("p" + std::to_string(n++)), 2, vobs);
        Glimvue::CFormatMixer* engine = OpenEngine(folder);
        ASSERT_TRUE(engine->IsInstalled());
        EXPECT_EQ(engine->VobCount(), c.served.size()) << c.name;
        for (const std::string& stem : c.stems) {
            const bool served = std::find(c.served.begin(), c.served.end(), stem) != c.served.end();
            // Stems behind a gap still exist as files, so their stat succeeds with the
            // placeholder's own 0 bytes; served ones show 2 packs, 4096 bytes.
            EXPECT_EQ(Size(folder + "/" + stem + ".vob"), served ? 4096 : 0) << c.name << ": " << stem;
        }
        // The next case opens a different folder and needs a new engine.
        Glimvue::DestroyEngine();
    }
}

// Damaged folders: a pack table cut inside a record, a source shorter than
// its table says, a pack of a kind the reader does not know, no file table,
// a pack table that is missing. Reads end short or fail; nothing else is
// written into the buffer.
TEST_F(GlimvueEngineServe, DamagedFoldersGiveShortReadsAndErrors)
{
    struct Case {
        const char* name;
        std::string table; // of vts_01_1
        std::string fileTable; // empty: the fixture's
        std::uint32_t sourcePacks;
        // The size follows the pack table alone, so it can promise more than the reads deliver.
        long long size;
        std::vector<ssize_t> reads; // of 4 packs each, one after the other
    };
    // The length is given because the first byte is zero and would otherwise end the string at
    // once.
    const std::string unknown("\x00\x06\x2A\x01\x02\x03", 6);
    // A read that fails after some packs returns those, and the error comes with the next read:
    // with 2 source packs for 3 records, the first read gives 4096 and the later ones -1. A record
    // naming a source that the file table lacks ends the data with 0 instead of an error. The
    // 25-byte table holds two whole records and a piece of a third, so its size is 4096.
    const std::vector<Case> cases = {
        {"a table of 25 bytes", PackTable(3).substr(0, 25), "", 4, 4096, {4096, 0}},
        {"a source of 2 packs for 3", PackTable(3), "", 2, 6144, {4096, -1, -1}},
        {"a source cut inside its third pack", PackTable(3), "half", 2, 6144, {4096, -1}},
        {"a pack of an unknown kind", PackRecord(0, 1, 0) + PackRecord(0, 0, 0) + PackRecord(0, 1, 1), "unknown", 2,
         6144, {2048, -1}},
        {"a pack naming no source", PackRecord(0, 0, 0) + PackRecord(0, 5, 0), "", 2, 4096, {2048, 0}},
        {"no file table", PackTable(2), "none", 2, 4096, {-1}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string folder = WritePreview(m_dir / ("d" + std::to_string(n++)), c.sourcePacks, {{"vts_01_1", c.table}});
        // Adds the first 1000 bytes of another pack, so the third pack begins in the source but
        // cannot be read whole.
        if (c.fileTable == "half") {
            const std::string packs = TestSupport::ReadFile(folder + "/packs.pvf");
            WriteFile(folder + "/packs.pvf", packs + PackFileBytes(2).substr(0, 1000));
        } else if (c.fileTable == "unknown") {
            // The unknown entry comes first and takes index 0, which moves packs.pvf to index 1.
            // The case's records name 1, 0, 1: the first pack is served and the second fails.
            WriteFile(folder + "/FileTable.tbl", unknown + PackFileEntry(folder + "/packs.pvf"));
        } else if (c.fileTable == "none") {
            std::remove((folder + "/FileTable.tbl").c_str());
        }
        Glimvue::CFormatMixer* engine = OpenEngine(folder);
        ASSERT_TRUE(engine->IsInstalled()) << c.name;
        const std::string vob = folder + "/vts_01_1.vob";
        // Without a file table nothing is discovered: the placeholder is an
        // empty file.
        EXPECT_EQ(Size(vob), c.fileTable == "none" ? 0 : c.size) << c.name;
        const int fd = nav.open(vob.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // There is no seek between the reads, so each one goes on from the offset the last one
        // left.
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            std::string buffer(4 * 2048, '\x77');
            // Cleared so that EIO below can only come from this read.
            errno = 0;
            const ssize_t got = nav.read(fd, buffer.data(), buffer.size());
            // Without a file table the descriptor is an ordinary empty file, so the read meets its
            // end, 0, whatever the row lists.
            const ssize_t expected = c.fileTable == "none" ? 0 : c.reads[i];
            EXPECT_EQ(got, expected) << c.name << " read " << i;
            if (got < 0) {
                EXPECT_EQ(errno, EIO) << c.name;
            }
            // A failed read counts as nothing delivered, and then the whole buffer must still hold
            // the filler.
            const std::size_t delivered = got > 0 ? static_cast<std::size_t>(got) : 0;
            EXPECT_EQ(buffer.find_first_not_of('\x77', delivered), std::string::npos)
                << c.name << " read " << i << ": bytes behind the delivered packs";
        }
        nav.close(fd);
        Glimvue::DestroyEngine();
    }
    // A VOB whose pack table cannot be opened is not there.
    const std::string folder = WritePreview(m_dir / "gone", 2, {{"vts_01_1", PackTable(2)}});
    ASSERT_TRUE(OpenEngine(folder)->IsInstalled());
    // Removed only after the engine has opened the folder, so the VOB is already known when its
    // table goes missing.
    std::remove((folder + "/vts_01_1/packtable.tbl").c_str());
    EXPECT_EQ(Size(folder + "/vts_01_1.vob"), -1);
}
