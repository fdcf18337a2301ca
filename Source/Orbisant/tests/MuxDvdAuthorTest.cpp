// The same commands written by dvdauthor and by the command encoder, read
// back with libdvdread; and discaro-muxplay driving the object.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include "Base/testing/TempDir.h"
#include "IfoDvdReadCheck.h"
#include "Orbisant/CommandCompiler.h"
#include "Orbisant/CommandXmlReader.h"
#include "ToolRunner.h"
#include "Xml/XmlNode.h"
#include "Xml/XmlSupport.h"

using namespace Orbisant;

namespace {

using OrbisantTest::RunTool;

// Eight bytes give 16 digits, and text has room for those plus the terminator. Each snprintf
// writes two digits and a terminator, which the next byte's digits overwrite; the last terminator
// stays at index 16.
std::string Hex(const std::uint8_t* b)
{
    char text[17];
    for (int i = 0; i < 8; ++i) std::snprintf(text + 2 * i, 3, "%02X", b[i]);
    return text;
}

// Resolves the running test binary through Linux's /proc link, so discaro-muxplay is looked for
// beside it and not in the temporary folder that the tools run in.
std::string OwnFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

} // namespace

// Position alone ties the three lists together: pair i, the i-th pre-command in dvdauthor's IFO
// and the i-th CMD element. A statement that dvdauthor turned into two instructions would shift
// all those after it, so a new pair must compile to exactly one command; the size check below
// catches a mismatch.
TEST(MuxDvdAuthor, PlainCommandsMatchWhatDvdauthorWrites)
{
    // dvdauthor's statement and the same command as an IFOML command element.
    struct Pair {
        // Pasted unescaped into dvdauthor's XML file, so &, < and > have to be written here as
        // entities.
        const char* statement;
        // The conditional pairs differ in form on purpose of coverage: the link may be nested in
        // the comparison or follow it, and the comparison may be its own element or a Compare with
        // a Condition.
        const char* body;
    } pairs[] = {
        {"g1=5;", "<Mov Parameter='GP1' Source='5'/>"},
        {"g2=g3;", "<Set Operation='Mov' Parameter='GP2' Source='GP3'/>"},
        {"g0=s8;", "<Mov Parameter='GP0' Source='SP8'/>"},
        {"g4+=g3;", "<Add Parameter='GP4' Source='GP3'/>"},
        {"g5-=1;", "<Sub Parameter='GP5' Source='1'/>"},
        {"g6*=g2;", "<Mul Parameter='GP6' Source='GP2'/>"},
        {"g7/=3;", "<Div Parameter='GP7' Source='3'/>"},
        {"g8%=g1;", "<Mod Parameter='GP8' Source='GP1'/>"},
        {"g9&amp;=g2;", "<And Parameter='GP9' Source='GP2'/>"},
        {"g10|=1;", "<Or Parameter='GP10' Source='1'/>"},
        {"g11^=g1;", "<Xor Parameter='GP11' Source='GP1'/>"},
        {"g12=random(6);", "<Rnd Parameter='GP12' Source='6'/>"},
        {"g8=65535;", "<Mov Parameter='GP8' Source='65535'/>"},
        {"if (g3==g4) jump chapter 1;", "<EQ Parameter='GP3' Reference='GP4'><LinkPTTN Label='1'/></EQ>"},
        {"if (g3!=10) jump chapter 1;",
         "<Compare Condition='NE' Parameter='GP3' Reference='10'/><LinkPTTN Label='1'/>"},
        {"if (g1&gt;g2) jump chapter 1;", "<GT Parameter='GP1' Reference='GP2'/><LinkPTTN Label='1'/>"},
        {"if (g1&gt;=3) jump chapter 1;", "<GE Parameter='GP1' Reference='3'/><LinkPTTN Label='1'/>"},
        {"if (g1&lt;g2) jump chapter 1;", "<LT Parameter='GP1' Reference='GP2'/><LinkPTTN Label='1'/>"},
        {"if (g1&lt;=g2) jump chapter 1;", "<LE Parameter='GP1' Reference='GP2'/><LinkPTTN Label='1'/>"},
        {"jump chapter 1;", "<LinkPTTN Label='1'/>"},
    };
    TestSupport::TempDir dir;
    std::string statements;
    std::string commands;
    // One pass fills both texts, which keeps statement and CMD in the same order.
    for (const Pair& p : pairs) {
        statements += p.statement;
        commands += std::string("<CMD>") + p.body + "</CMD>";
    }
    // The statements go into the pre block of the only PGC of the only title set, which is where
    // the reading code below looks for them.
    TestSupport::WriteFile(dir / "da.xml",
                           "<dvdauthor dest=\"out\"><vmgm/><titleset><titles><pgc><pre>" + statements +
                               "</pre><vob file=\"a.mpg\"/></pgc></titles></titleset></dvdauthor>\n");
    const std::string log = dir / "tool.log";
    // Makes half a second of silent PAL video under the name that da.xml refers to, since the
    // title needs a clip to be authored from.
    ASSERT_EQ(RunTool({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-t",
                       "0.5", "-target", "pal-dvd", "-b:v", "1000k", "-an", "a.mpg"},
                      dir.path(), log),
              0)
        << TestSupport::ReadFile(log);
    // The exit status is not tested; the next line decides by whether the title set's IFO exists,
    // and shows the log if it does not.
    RunTool({"dvdauthor", "-x", "da.xml"}, dir.path(), log);
    ASSERT_TRUE(std::filesystem::exists(dir / "out/VIDEO_TS/VTS_01_0.IFO")) << TestSupport::ReadFile(log);

    std::vector<std::string> written;
    // The lambda only collects. An ASSERT inside it would leave the lambda and not the test, so
    // the result is checked after it returns.
    IfoTest::CaptureOutput(dir / "read.log", [&] {
        dvd_reader_t* dvd = DVDOpen((dir / "out").c_str());
        ifo_handle_t* ifo = dvd ? ifoOpen(dvd, 1) : nullptr;
        // A failed open or an empty PGC table leaves the list empty, which then shows up as a size
        // mismatch and not as a crash.
        if (ifo && ifo->vts_pgcit && ifo->vts_pgcit->nr_of_pgci_srp > 0) {
            const pgc_command_tbl_t* table = ifo->vts_pgcit->pgci_srp[0].pgc->command_tbl;
            // The table is null for a PGC without commands. The bytes are turned into text here
            // because ifoClose frees the table they sit in.
            for (int i = 0; table && i < table->nr_of_pre; ++i) written.push_back(Hex(table->pre_cmds[i].bytes));
        }
        if (ifo) ifoClose(ifo);
        if (dvd) DVDClose(dvd);
    });
    // Has to be fatal, as the last loop indexes this list by pair number.
    ASSERT_EQ(written.size(), std::size(pairs));

    Discaro::Xml::Initialize();
    // Puts the elements under PRE_CMD of a title PGC, the counterpart of the pre block given to
    // dvdauthor.
    const std::string xml = "<VTS><VTS_PGCI><PGC><PRE_CMD>" + commands + "</PRE_CMD></PGC></VTS_PGCI></VTS>";
    Discaro::Xml::DocumentPtr doc(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "c.xml", nullptr, Discaro::Xml::kSafeParseOptions));
    ASSERT_TRUE(doc);
    CCommandCompiler compiler;
    CCommandXmlReader reader;
    // The compiler gets its reader by address before the first Compile; both live until the end of
    // the test.
    compiler.SetSource(&reader);
    const std::vector<Discaro::Xml::Node> cmds = Discaro::Xml::Node::DocumentElement(doc.get()).Select("//CMD");
    ASSERT_EQ(cmds.size(), std::size(pairs));
    // Non-fatal checks let one run list every statement whose code or bytes differ.
    for (std::size_t i = 0; i < cmds.size(); ++i) {
        EXPECT_EQ(compiler.Compile(&cmds[i]), S_OK) << pairs[i].statement;
        EXPECT_EQ(Hex(compiler.Command()), written[i]) << pairs[i].statement;
    }
}

// In the first result the operands can be seen in place: 0003 and 0004 are the two registers, 0005
// the label. The second source, 70000, is above 65535 and does not fit 16 bits, so that command
// gives an error line. The tool goes on after a failed command and still exits with 0, as the
// assertion expects.
TEST(MuxPlay, CompilesEveryCommandOfADocument)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "c.xml",
                           "<DVD><VTS><VTS_PGCI><PGC><PRE_CMD>"
                           "<CMD><EQ Parameter='GP3' Reference='GP4'/><LinkPGCN Label='5'/></CMD>"
                           "<CMD><Mov Parameter='GP1' Source='70000'/></CMD>"
                           "</PRE_CMD></PGC></VTS_PGCI></VTS></DVD>");
    ASSERT_EQ(RunTool({OwnFolder() + "/discaro-muxplay", "--compile", "c.xml"}, dir.path(), dir / "out.txt",
                      dir / "reports.txt"),
              0);
    EXPECT_EQ(TestSupport::ReadFile(dir / "out.txt"), "2024000300040005\nerror 0x80004005\n");
}

TEST(MuxPlay, ReplaysACallScript)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "c.xml",
                           "<DVD><VTSM_VOBS><BTN_CMD><CMD><LinkPGCN Label='2'/></CMD></BTN_CMD></VTSM_VOBS></DVD>");
    TestSupport::WriteFile(dir / "calls.txt",
                           "# the first call cannot size anything yet\n"
                           "SetArraySize 18 1\n"
                           "InitialiseCompileSPU\n"
                           "SetCmd c.xml //CMD\n"
                           "InitialiseCompileHLI\n"
                           "SetHex 0001\n"
                           "SetHint 0\n"
                           "SetHint -1\n"
                           "SetHint 9000\n"
                           "Frobnicate 1\n"
                           "MuxDVD out\n");
    ASSERT_EQ(
        RunTool({OwnFolder() + "/discaro-muxplay", "calls.txt"}, dir.path(), dir / "out.txt", dir / "reports.txt"), 1);
    EXPECT_EQ(TestSupport::ReadFile(dir / "out.txt"),
              "2: SetArraySize 0x80004005\n4: SetCmd 0x80004005\n10: Frobnicate 0x80070057\n11: MuxDVD 0x80004005\n");
}

TEST(MuxPlay, OneTitleDiscCallsAllReachTheObject)
{
    TestSupport::TempDir dir;
    // With --print the tool writes the script and returns before it creates the multiplexer.
    ASSERT_EQ(RunTool({OwnFolder() + "/discaro-muxplay", "--title", "/m/a.m2v", "/m/a.ac3", "out", "--print"},
                      dir.path(), dir / "script.txt", dir / "reports.txt"),
              0);
    const std::string script = TestSupport::ReadFile(dir / "script.txt");
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(script.rfind("SetHex 445644564944454F2D564D47\n", 0), 0u) << "VMG_ID first";
    EXPECT_NE(script.find("SetArraySize 22 1\nSetHint 0\nSetText /m/a.ac3\n"), std::string::npos);
    // The final line is 11 characters long, newline included.
    EXPECT_EQ(script.substr(script.size() - 11), "MuxDVD out\n");

    // Every field call is taken; only the preview itself is not written yet.
    EXPECT_EQ(RunTool({OwnFolder() + "/discaro-muxplay", "--title", "/m/a.m2v", "/m/a.ac3", "out"}, dir.path(),
                      dir / "out.txt", dir / "reports.txt"),
              1);
    const std::string out = TestSupport::ReadFile(dir / "out.txt");
    // The replay prints one line per failing call, so a single newline means that one call failed;
    // the next check shows it was MuxDVD. Its line number is left out of the search because it
    // depends on the script's length.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find(": MuxDVD 0x80004005"), std::string::npos) << out;
}
