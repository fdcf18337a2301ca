// The highlight step on hand-made working folders: which VOBU carries
// which button table, the records' bytes and order per encoded part, and
// that the bit generator's locator finds each VOB's first record through
// the enc_contents.info line the step writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "BuildSteps/Highlight.h"
#include "Com/Com.h"
#include "Vobsmith/HighlightLocator.h"

namespace {

using BuildSteps::DomainPath;

// A path counts as a domain's folder when it ends in VMG/MENU, VMG/VTSnn/MENU or VMG/VTSnn/TITLE.
// What stands before VMG becomes the project, so "/VMG/MENU" leaves "/" and not an empty string.
TEST(AssembloHighlight, DomainOfAWorkingFolder)
{
    struct Case {
        const char* path;
        bool ok;
        const char* project;
        // 0 stands for the VMG, which is why VTS00 is refused. The number needs two digits, so
        // VTS1 is refused as well.
        int titleSet;
        bool menu;
    } cases[] = {
        {"/p/VMG/MENU", true, "/p", 0, true},
        {"/p/VMG/MENU/", true, "/p", 0, true},
        {"/a b/VMG/VTS01/MENU", true, "/a b", 1, true},
        {"/p/VMG/VTS12/TITLE", true, "/p", 12, false},
        {"/VMG/MENU", true, "/", 0, true},
        {"/p/VMG/VTS00/TITLE", false, "", 0, false},
        {"/p/VMG/VTS1/TITLE", false, "", 0, false},
        {"/p/VTS01/TITLE", false, "", 0, false},
        {"/p/VMG/VTS01/OTHER", false, "", 0, false},
        {"/p/VMG/TITLE", false, "", 0, false},
        {"MENU", false, "", 0, false},
    };
    for (const Case& c : cases) {
        DomainPath d;
        // The assertion stops the test on a wrong verdict. After a right refusal the fields are
        // left unchecked, so the table's empty values for refused paths promise nothing about what
        // the parser leaves in d.
        ASSERT_EQ(c.ok, BuildSteps::ParseDomainPath(c.path, d)) << c.path;
        if (!c.ok) continue;
        EXPECT_EQ(c.project, d.project) << c.path;
        EXPECT_EQ(c.titleSet, d.titleSet) << c.path;
        EXPECT_EQ(c.menu, d.menu) << c.path;
    }
}

// A table goes into the VOBU whose frames hold its start and stays in force over the VOBUs after
// it until a later table takes over.
TEST(AssembloHighlight, TheVobuATableGoesInto)
{
    using Frames = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // Pairs of first frame and end frame, the end not included: a start at 24 belongs to the third
    // VOBU, not the second, and a start at 36 lies outside the cell.
    const Frames three = {{0, 12}, {12, 24}, {24, 36}};
    struct Case {
        const char* name;
        std::vector<std::int64_t> starts;
        // An index into starts, or -1 where no table is in force. With starts 0 and 5 both fall in
        // the first VOBU, the later one wins, and index 0 appears nowhere.
        std::vector<int> table; // per VOBU
        // True at the VOBU where a table comes into force, false where it merely carries on.
        // Starts {0, 30} give true, false, true, because 30 lies in 24 to 36.
        std::vector<bool> fresh;
    } cases[] = {
        {"no table", {}, {-1, -1, -1}, {false, false, false}},
        {"from the start", {0}, {0, 0, 0}, {true, false, false}},
        {"from the second VOBU", {13}, {-1, 0, 0}, {false, true, false}},
        {"at a VOBU's first frame", {24}, {-1, -1, 0}, {false, false, true}},
        {"two in one VOBU: the later", {0, 5}, {1, 1, 1}, {true, false, false}},
        {"one after the other", {0, 30}, {0, 0, 1}, {true, false, true}},
        {"after the cell", {36}, {-1, -1, -1}, {false, false, false}},
        {"before the cell", {-1}, {-1, -1, -1}, {false, false, false}},
    };
    for (const Case& c : cases) {
        const std::vector<BuildSteps::VobuHighlight> placed = BuildSteps::PlaceHighlights(three, c.starts);
        ASSERT_EQ(three.size(), placed.size()) << c.name;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            EXPECT_EQ(c.table[i], placed[i].table) << c.name << " VOBU " << i;
            EXPECT_EQ(c.fresh[i], placed[i].fresh) << c.name << " VOBU " << i;
        }
    }
}

// An HLI element whose BTN_Ns tells the tables apart (its commands do
// nothing: they are valid in every domain); all its fields given unless
// |complete| is false.
std::string Table(int startTime, int buttons, bool complete = true, int end = -1, int selectEnd = -1)
{
    // The times are hints counted from the cell's start, and the step adds the time of the cell's
    // first VOBU. An end of -1 comes out as 0xFFFFFFFF in the record. The button count is written
    // after a literal 0, so it has to stay a single digit.
    std::string t = "<HLI><HLI_GI><HLI_SS value='0000'/><HLI_S_PTM hint='" + std::to_string(startTime) +
        "'/><HLI_E_PTM hint='" + std::to_string(end) + "'/><BTN_SL_E_PTM hint='" + std::to_string(selectEnd) +
        "'/><BTN_MD value='1000'/><BTN_OFN value='00'/>"
        "<BTN_Ns value='0" +
        std::to_string(buttons) + "'/><NSL_BTN_Ns value='0" + std::to_string(buttons) +
        "'/><FOSL_BTNN value='01'/><FOAC_BTNN value='00'/></HLI_GI><BTN_COLIT>";
    for (int k = 0; k < 3; ++k) t += "<BTN_COLI><SL_COLI value='2220FFF0'/><AC_COLI value='3330FFF0'/></BTN_COLI>";
    t += "</BTN_COLIT><BTNIT>";
    // A full table holds 36 BTNI whatever its button count, those past the count with zero
    // positions. Leaving out the last one is what makes a table incomplete for the refusal test.
    for (int b = 0; b < (complete ? 36 : 35); ++b)
        t += std::string("<BTNI><BTN_POSI value='") + (b < buttons ? "43C0D106409F" : "000000000000") +
            "'/><AJBTN_POSI value='00000000'/><BTN_CMD><CMD><Nop/></CMD></BTN_CMD></BTNI>";
    return t + "</BTNIT></HLI>";
}

std::string Cell(const std::string& tables)
{
    // The In and Out points stay at one second even where a test gives the cell 1900 VOBUs, so the
    // expected lengths rest on vobu.info and not on these codes. Without tables the NAVIGATION
    // element is left out altogether, and code that searches for it needs a cell with a table.
    return "<CELL><VIDEO><VU><Source value='v.m2v'/><In value='000000C0'/><Out value='000001C0'/></VU></VIDEO>" +
        (tables.empty() ? std::string() : "<NAVIGATION>" + tables + "</NAVIGATION>") + "</CELL>";
}

// A sub-picture unit of stream 0 on the bitmap at g_bitmap whose display
// stops at stop (hex display-control time).
std::string g_bitmap;
// Reads g_bitmap when called, so it must not run before SetUpTestSuite has set the path.
std::string Unit(const char* stop)
{
    return "<SP Stream='0'><SPU><SPU_S_PTM value='000000C0'/><SPU_SZ value='0000'/><SP_DCSQT_SA value='0000'/>"
           "<PXD><BMP><Source value='" +
        g_bitmap +
        "'/></BMP></PXD><SP_DCSQT><SP_DCSQ><SP_DCSQ_STM value='0000'/><DCMD><FSTA_DSP value='00'/>"
        "<CMD_END value='FF'/></DCMD></SP_DCSQ><SP_DCSQ><SP_DCSQ_STM value='" +
        stop + "'/><DCMD><STP_DSP value='02'/><CMD_END value='FF'/></DCMD></SP_DCSQ></SP_DCSQT></SPU></SP>";
}

enum class Domain { VmgMenu, VtsMenu, VtsTitle };

// Each domain of the document holds two IFOML VOBs, VOB 1 with cells 1 and
// 2, VOB 2 with one cell, played by one chain in that order; only the
// domain given carries the cells' tables.
std::string Ifoml(const std::string& cell11, const std::string& cell12, const std::string& cell21, int positions = 3,
                  Domain with = Domain::VtsMenu)
{
    // One program starting at cell 1. The same chain serves the three domains, so their VOB and
    // cell numbers are alike and a mix-up of domains shows in the tables alone.
    std::string chain = "<PGC_PGMAP><EN_CN value='01'/></PGC_PGMAP><C_POSIT>";
    const char* const cells[][2] = {{"0001", "01"}, {"0001", "02"}, {"0002", "01"}};
    // At most 3, the rows of cells. With 2 the chain lacks VOB 2's cell and no longer matches the
    // three lines of pgc01.def, which the refusal test uses.
    for (int k = 0; k < positions; ++k)
        chain += std::string("<C_POSI><C_VOB_IDN value='") + cells[k][0] + "'/><C_IDN value='" + cells[k][1] +
            "'/></C_POSI>";
    chain += "</C_POSIT>";
    // Domains other than the chosen one get the same VOBs without tables, so a step reading the
    // wrong domain would find no buttons and the record checks would fail.
    auto vobs = [&](Domain d) {
        const bool tables = d == with;
        return "<VOB_BLK><VOB>" + Cell(tables ? cell11 : "") + Cell(tables ? cell12 : "") +
            "</VOB></VOB_BLK><VOB_BLK><VOB>" + Cell(tables ? cell21 : "") + "</VOB></VOB_BLK>";
    };
    return "<DVD><VMG><VMGI><VMGM_PGCI_UT><VMGM_LU><VMGM_PGCI>" + chain +
        "</VMGM_PGCI></VMGM_LU></VMGM_PGCI_UT></VMGI><VMGM_VOBS>" + vobs(Domain::VmgMenu) +
        "</VMGM_VOBS></VMG><VTS><VTSI><VTSM_PGCI_UT><VTSM_LU><VTSM_PGCI>" + chain +
        "</VTSM_PGCI></VTSM_LU></VTSM_PGCI_UT><VTS_PGCIT><VTS_PGCI>" + chain +
        "</VTS_PGCI></VTS_PGCIT></VTSI><VTSM_VOBS>" + vobs(Domain::VtsMenu) + "</VTSM_VOBS><VTSTT_VOBS>" +
        vobs(Domain::VtsTitle) + "</VTSTT_VOBS></VTS></DVD>";
}

// In 90 kHz ticks: one frame lasts 3003, and 12 * 3003 = 36036.
constexpr int kVobu = 36036; // 12 frames at 29.97
// Not zero, so that a time left relative to the cell differs from one counted on the stream's
// clock.
constexpr int kStart = 0x1000;

class AssembloHighlightFolder : public ::testing::Test {
protected:
    // Order matters here: the registry variables must be set before the registration command
    // starts, since the child process inherits them, and registration comes before COM is used.
    // Both registries lie in the temporary folder, which keeps the user's own untouched.
    static void SetUpTestSuite()
    {
        dir_ = new TestSupport::TempDir();
        ::setenv("DISCARO_REGISTRY_USER", (dir_->path() + "/user.sqlite").c_str(), 1);
        ::setenv("DISCARO_REGISTRY_MACHINE", (dir_->path() + "/machine.sqlite").c_str(), 1);
        ASSERT_EQ(0,
                  TestSupport::Run("'" + std::string(DISCARO_REGSVR) + "' --user '" +
                                   std::string(DISCARO_ORBISANT_MODULE) + "'"));
        // Kept in a global because Unit is a free function and builds its text from this path.
        g_bitmap = dir_->path() + "/sub.bmp";
        ASSERT_EQ(0,
                  TestSupport::Run("convert -size 16x8 xc:black -fill white -draw 'rectangle 2,2 13,5' -colors 4 "
                                   "-type Palette BMP3:'" +
                                   g_bitmap + "'"));
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    }
    static void TearDownTestSuite()
    {
        // COM is closed before the folder holding the registry files is deleted.
        CoUninitialize();
        delete dir_;
        dir_ = nullptr;
    }

    // The scheduled folder: the IFOML cells (1,1), (1,2), (2,1) became the
    // scheduled cells (2,1), (2,2), (1,1); VOB 1 is part 2's, VOBs 2 and 3
    // part 1's. VOBUs: VOB 1 two, VOB 2 two and three, VOB 3 one.
    void SetUp() override { MakeFolder("VMG/VTS01/MENU/"); }
    // Sets project_ and work_ and writes the INFO and vobu.info files afresh. It does not empty a
    // folder that exists: hli.dat and enc_contents.info of an earlier run in the same test stay.
    // The domain must end in a slash, because file names are appended to work_ directly.
    void MakeFolder(const std::string& domain, const std::string& name = "project")
    {
        // A blank in the path: the step must quote it.
        project_ = dir_->path() + "/" + name + " " + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        work_ = project_ + "/" + domain;
        for (const char* sub : {"INFO", "ENC/ENC1", "ENC/ENC2", "VOB1/BITGEN", "VOB2/BITGEN", "VOB3/BITGEN"})
            std::filesystem::create_directories(work_ + sub);
        TestSupport::WriteFile(work_ + "INFO/contents.info", "NUM_PGCS 1\nNUM_ENCS 2\nNUM_VOBS 3\n");
        TestSupport::WriteFile(work_ + "INFO/es.globals", "0 0 NTSC MPEG2\n");
        // PGC, scheduled VOB and cell in playing order. The lines pair off with the chain's
        // positions: the first, VOB 2 cell 1, is IFOML cell (1,1).
        TestSupport::WriteFile(work_ + "INFO/pgc01.def", "  1   2   1\n  1   2   2\n  1   1   1\n");
        // VOB and cell, their first and last VOBU within the VOB, then the part and the first and
        // last VOBU within that part. VOB 3 follows the five VOBUs of VOB 2 in part 1, so its
        // single VOBU is number 5 there.
        TestSupport::WriteFile(work_ + "INFO/cell_def.table",
                               "  1   1        0        1     2        0        1\n"
                               "  2   1        0        1     1        0        1\n"
                               "  2   2        2        4     1        2        4\n"
                               "  3   1        0        0     1        5        5\n");
        // These counts must equal the lengths of the lists given to Vobus below, or the step
        // refuses the folder.
        TestSupport::WriteFile(work_ + "INFO/numvobu.list", "1 2\n2 5\n3 1\n");
        Vobus(1, {1, 1});
        Vobus(2, {1, 1, 2, 2, 2});
        Vobus(3, {1});
    }
    // Takes the cell number of each VOBU in turn, so {1, 1, 2, 2, 2} is five VOBUs, two in cell 1
    // and three in cell 2.
    void Vobus(int vob, const std::vector<int>& cells)
    {
        std::string text;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            char line[128];
            // The two hexadecimal fields are the VOBU's start and end time, the end being the next
            // one's start. For i = 1 they are 4096 + 36036 = 40132 (00009cc4) and 76168
            // (00012988). Times begin at kStart again in each VOB.
            std::snprintf(line, sizeof line, "%2d %2d\t%10zu %10zu\t%08x %08x\t0 0 0\t00000000\n", vob, cells[i],
                          i * 10, i * 10 + 9, kStart + static_cast<int>(i) * kVobu,
                          kStart + static_cast<int>(i + 1) * kVobu);
            text += line;
        }
        TestSupport::WriteFile(work_ + "VOB" + std::to_string(vob) + "/BITGEN/vobu.info", text);
    }
    void ExpectRecords();
    std::string Records(int enc) { return TestSupport::ReadFile(work_ + "ENC/ENC" + std::to_string(enc) + "/hli.dat"); }

    // Shared by the suite's tests; their folders inside it are kept apart by the test's name.
    static TestSupport::TempDir* dir_;
    std::string project_, work_;
};

TestSupport::TempDir* AssembloHighlightFolder::dir_ = nullptr;

// Big-endian. The casts to unsigned char keep a byte such as 0xFF from being sign-extended and
// spilling over the higher bytes. At least four bytes must follow from at.
std::uint32_t Be32(const std::string& record, std::size_t at)
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(record[at])) << 24) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(record[at + 1])) << 16) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(record[at + 2])) << 8) |
        static_cast<unsigned char>(record[at + 3]);
}

TEST_F(AssembloHighlightFolder, RecordsPerPartInTheLocatorsOrder)
{
    struct Where {
        const char* folder;
        Domain domain;
    } domains[] = {
        {"VMG/MENU/", Domain::VmgMenu}, {"VMG/VTS01/MENU/", Domain::VtsMenu}, {"VMG/VTS01/TITLE/", Domain::VtsTitle}};
    for (const Where& w : domains) {
        SCOPED_TRACE(w.folder);
        MakeFolder(w.folder);
        // The second table of cell (2,1) starts at 40000, past the first VOBU's 36036 ticks, and
        // so falls in the second VOBU. Cell (1,2) has none, to show that a table does not run on
        // into the next cell.
        TestSupport::WriteFile(project_ + "/ifoml.xml",
                               Ifoml(Table(0, 3), "", Table(0, 1) + Table(40000, 2), 3, w.domain));
        BuildSteps::Highlight(work_);
        ExpectRecords();
    }
}

void AssembloHighlightFolder::ExpectRecords()
{
    struct Record {
        int enc, index;
        // 1 where a table comes into force, 2 where the VOBU keeps the one before, 0 without
        // buttons, in which case the whole record is zero.
        int status; // HLI_SS
        std::uint32_t start; // HLI_S_PTM
        int buttons;
    } expected[] = {
        // Part 1: VOB 2 (scheduled cell 1 from IFOML cell (1,1), then cell
        // 2 without buttons), then VOB 3.
        {1, 0, 1, kStart, 3},
        {1, 1, 2, kStart, 3},
        {1, 2, 0, 0, 0},
        {1, 3, 0, 0, 0},
        {1, 4, 0, 0, 0},
        {1, 5, 0, 0, 0},
        // Part 2: VOB 1 from IFOML cell (2,1), its second table from the
        // second VOBU on.
        {2, 0, 1, kStart, 1},
        {2, 1, 1, kStart + 40000, 2},
    };
    // The empty first entry lets the part number serve as index.
    const std::string part[3] = {"", Records(1), Records(2)};
    // One record of 694 bytes per VOBU, with or without buttons: part 1 has 5 + 1. Dropping the
    // empty ones would shift the offsets of later VOBs.
    EXPECT_EQ(6u * 694, part[1].size());
    EXPECT_EQ(2u * 694, part[2].size());
    for (const Record& r : expected) {
        SCOPED_TRACE("ENC" + std::to_string(r.enc) + " record " + std::to_string(r.index));
        const std::string& all = part[r.enc];
        // Has to stop the test, since substr would throw on a start beyond the end of a short
        // file.
        ASSERT_GE(all.size(), static_cast<std::size_t>(r.index + 1) * 694);
        const std::string record = all.substr(static_cast<std::size_t>(r.index) * 694, 694);
        if (r.status == 0) {
            EXPECT_EQ(std::string(694, '\0'), record);
            continue;
        }
        // The record's fields are read by position: status at 0, start at 2, end at 6, the
        // selection's end at 10 and the button count at 17.
        EXPECT_EQ(r.status, (static_cast<unsigned char>(record[0]) << 8) | static_cast<unsigned char>(record[1]));
        EXPECT_EQ(r.start, Be32(record, 2));
        EXPECT_EQ(0xFFFFFFFFu, Be32(record, 6));
        EXPECT_EQ(r.buttons, record[17]);
    }

    // The bit generator finds each VOB's first record.
    struct Seek {
        int vob, enc;
        std::int64_t offset;
    } seeks[] = {{2, 1, 0}, {3, 1, 5 * 694}, {1, 2, 0}};
    // VOB 3 starts behind VOB 2's five records, at 5 * 694 = 3470. VOB 1 starts at 0 because it is
    // first in its own part.
    for (const Seek& s : seeks) {
        Vobsmith::HighlightLocator locator;
        ASSERT_EQ(S_OK, locator.FromEncContents(work_, s.vob, s.enc)) << "VOB " << s.vob;
        EXPECT_EQ(s.offset, locator.Position()) << "VOB " << s.vob;
    }
    EXPECT_EQ("HIGHLIGHT 1 \"" + work_ + "ENC/ENC1/hli.dat\"\n",
              TestSupport::ReadFile(work_ + "ENC/ENC1/enc_contents.info"));
}

// The cut falls at the end of the last whole VOBU within the limit; 0 means that nothing is cut.
TEST(AssembloHighlight, WhereALongCellsSubPicturesAreCut)
{
    struct Case {
        const char* name;
        std::vector<std::int64_t> counts;
        bool ntsc;
        std::int64_t cut;
    } cases[] = {
        {"short", {12, 12, 12}, true, 0},
        {"up to the limit exactly", std::vector<std::int64_t>(1862, 12), true, 0},
        {"3 frames beyond",
         [] {
             // 1862 * 12 + 3 = 22347 still fits and the next 12 frames do not, so the cut comes
             // after the short VOBU. Without it the cut is at 22344.
             std::vector<std::int64_t> v(1862, 12);
             v.push_back(3);
             v.push_back(12);
             return v;
         }(),
         true, 22347},
        {"one VOBU beyond", std::vector<std::int64_t>(1900, 12), true, 22344},
        {"PAL", std::vector<std::int64_t>(1900, 10), false, 18640},
        {"a first VOBU beyond the limit", {30000}, true, 0},
    };
    // A first VOBU of 30000 frames leaves no whole VOBU to cut after, hence 0. For PAL, 1864 VOBUs
    // of 10 frames give 18640, and one more would be too long.
    for (const Case& c : cases) EXPECT_EQ(c.cut, BuildSteps::SubPictureCutFrames(c.counts, c.ntsc)) << c.name;
}

// A menu cell longer than a sub-picture can be shown: where its units stay
// up as long as they can say, its buttons end where their display is cut,
// after the last whole VOBU within 22347 frames.
TEST_F(AssembloHighlightFolder, TheButtonsOfALongCellEndWithItsSubPictures)
{
    // 4096 + 1862 * 36036 = 67103128, the end time of the last VOBU that fits whole.
    constexpr std::uint32_t kCut = kStart + 1862u * kVobu;
    struct Case {
        const char* name;
        int vobus;
        std::string units;
        // Counted from the cell's start. Where the cut applies, both are replaced by it although
        // they lie earlier, except an end of -1, which stays open while the selection's end still
        // moves to the cut.
        int end, selectEnd;
        std::uint32_t expectEnd, expectSelectEnd;
    } cases[] = {
        {"cut", 1900, Unit("FFFC"), 900000, 9000, kCut, kCut},
        {"cut, no end given", 1900, Unit("FFFC"), -1, 9000, 0xFFFFFFFFu, kCut},
        {"a unit that stops earlier", 1900, Unit("FFFC") + Unit("0058"), 900000, 9000, kStart + 900000u,
         kStart + 9000u},
        {"no sub-picture", 1900, "", 900000, 9000, kStart + 900000u, kStart + 9000u},
        {"a short cell", 2, Unit("FFFC"), 900000, 9000, kStart + 900000u, kStart + 9000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Vobus(1, std::vector<int>(static_cast<std::size_t>(c.vobus), 1));
        // Must follow the case's VOBU count, or the step would refuse the folder before it reaches
        // the buttons.
        TestSupport::WriteFile(work_ + "INFO/numvobu.list", "1 " + std::to_string(c.vobus) + "\n2 5\n3 1\n");
        std::string cell = Cell(Table(0, 1, true, c.end, c.selectEnd));
        // Ifoml takes tables alone, so the units are put into the finished cell, between its video
        // and its navigation.
        cell.insert(cell.find("<NAVIGATION>"), c.units);
        std::string ifoml = Ifoml("", "", "");
        const std::string plain = Cell("");
        // Searching backwards from the end of VTSM_VOBS finds the last cell of the title set's
        // menu, IFOML cell (2,1). That is scheduled VOB 1, whose records are in part 2.
        ifoml.replace(ifoml.rfind(plain, ifoml.find("</VTSM_VOBS>")), plain.size(), cell);
        TestSupport::WriteFile(project_ + "/ifoml.xml", ifoml);
        BuildSteps::Highlight(work_);
        const std::string records = Records(2);
        ASSERT_EQ(static_cast<std::size_t>(c.vobus) * 694, records.size());
        // The last record belongs to a VOBU beyond the cut in the long cells, and carries the same
        // times as the first.
        for (std::size_t at : {std::size_t(0), records.size() - 694}) {
            EXPECT_EQ(kStart, Be32(records, at + 2));
            EXPECT_EQ(c.expectEnd, Be32(records, at + 6));
            EXPECT_EQ(c.expectSelectEnd, Be32(records, at + 10));
        }
    }
}

// A build without buttons in the same folder leaves nothing of the earlier
// one for the bit generator; other lines of enc_contents.info stay.
TEST_F(AssembloHighlightFolder, ALaterBuildWithoutButtonsTakesTheDataAway)
{
    TestSupport::WriteFile(project_ + "/ifoml.xml", Ifoml(Table(0, 1), "", Table(0, 1)));
    BuildSteps::Highlight(work_);
    ASSERT_TRUE(std::filesystem::exists(work_ + "ENC/ENC1/enc_contents.info"));

    // Cell (1,1) was the one with buttons in part 1, so that part now has none, while part 2 keeps
    // its table.
    TestSupport::WriteFile(project_ + "/ifoml.xml", Ifoml("", "", Table(0, 1)));
    // Replaces the line of the first build, so the step has to add its own beside a foreign one.
    TestSupport::WriteFile(work_ + "ENC/ENC2/enc_contents.info", "OTHER 1 x\n");
    BuildSteps::Highlight(work_);
    EXPECT_FALSE(std::filesystem::exists(work_ + "ENC/ENC1/hli.dat"));
    // The file held nothing but the HIGHLIGHT line, so it goes altogether. In part 2 the foreign
    // line keeps it alive.
    EXPECT_FALSE(std::filesystem::exists(work_ + "ENC/ENC1/enc_contents.info"));
    EXPECT_EQ(2u * 694, Records(2).size());

    TestSupport::WriteFile(project_ + "/ifoml.xml", Ifoml("", "", ""));
    BuildSteps::Highlight(work_);
    EXPECT_FALSE(std::filesystem::exists(work_ + "ENC/ENC2/hli.dat"));
    EXPECT_EQ("OTHER 1 x\n", TestSupport::ReadFile(work_ + "ENC/ENC2/enc_contents.info"));
    Vobsmith::HighlightLocator locator;
    // 1 is S_FALSE: the file is there but names no highlight data, which is not an error.
    EXPECT_EQ(1, locator.FromEncContents(work_, 1, 2));
}

// Each case spoils one thing in an otherwise good folder and looks for part of the message. The
// messages about a chain or a table use IFOML's numbers, the one about numvobu.list the scheduled
// VOB's: IFOML VOB 1 is scheduled VOB 2.
TEST_F(AssembloHighlightFolder, Refusals)
{
    struct Case {
        const char* name;
        std::string ifoml;
        // Null leaves the list that SetUp wrote.
        const char* numvobu;
        std::string folder;
        const char* message;
    } cases[] = {
        {"VOBU count unlike numvobu.list", Ifoml(Table(0, 1), "", ""), "1 2\n2 4\n3 1\n", "",
         "INFO/numvobu.list does not count the 5 VOBUs of VOB 2"},
        {"a chain with fewer cells than pgc01.def", Ifoml(Table(0, 1), "", "", 2), nullptr, "",
         "INFO/pgc01.def holds 3 cells, IFOML's PGC 1 2"},
        {"a table with a field missing", Ifoml(Table(0, 1, false), "", ""), nullptr, "",
         "the buttons of VTS01/MENU VOB 1 cell 1 cannot be encoded"},
        {"not a domain's folder", Ifoml("", "", ""), nullptr, "/elsewhere/VOB1", "is not the working folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::WriteFile(project_ + "/ifoml.xml", c.ifoml);
        if (c.numvobu) TestSupport::WriteFile(work_ + "INFO/numvobu.list", c.numvobu);
        try {
            BuildSteps::Highlight(c.folder.empty() ? work_ : c.folder);
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.message)) << e.what();
        }
        // Puts numvobu.list back for the next case; ifoml.xml is written anew by each.
        SetUp();
    }
}

// The bit generator reads a HIGHLIGHT line of up to 258 bytes: a longer
// one is refused here, not cut there.
TEST_F(AssembloHighlightFolder, TheLongestPathThatCanBeNamed)
{
    for (const std::size_t length : {258u, 259u}) {
        SCOPED_TRACE(length);
        MakeFolder("VMG/VTS01/MENU/", "");
        // Measured with an empty name first, as the temporary folder's length is not known
        // beforehand. The line break is not counted.
        const std::size_t line = std::string("HIGHLIGHT 1 \"" + work_ + "ENC/ENC1/hli.dat\"").size();
        // Guards the unsigned subtraction below, which would wrap round to a huge count. A line of
        // 100 bytes, for example, is filled up with 158 letters to reach 258.
        ASSERT_LT(line, length);
        MakeFolder("VMG/VTS01/MENU/", std::string(length - line, 'x'));
        // The buttons are in IFOML cell (1,1) alone, so the step writes the line for part 1, the
        // one measured.
        TestSupport::WriteFile(project_ + "/ifoml.xml", Ifoml(Table(0, 1), "", ""));
        if (length == 258) {
            BuildSteps::Highlight(work_);
            Vobsmith::HighlightLocator locator;
            EXPECT_EQ(S_OK, locator.FromEncContents(work_, 2, 1));
        } else {
            EXPECT_THROW(BuildSteps::Highlight(work_), std::runtime_error);
        }
    }
}

} // namespace
