// The checker and the verifier through the component layer, as the build
// calls them: server registered into the test's own hives, streams made by
// ffmpeg once, hand-made DVDML fixtures with the streams' folder filled in.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Base/Utf8.h"
#include "Base/testing/TempDir.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "DvdmlVerifier/DvdmlVerifier.h"
#include "DvdmlVerifier/IfomlDerivation.h"
#include "MirelStager/RecordingMirelCall.h"
#include "TestBitmap.h"
#include "Xml/XmlNode.h"
#include "Xml/XmlSupport.h"

namespace {

namespace fs = std::filesystem;
using Discaro::Com::Ptr;

// Returns what the command wrote to its standard output. The exit status is dropped, so callers
// append "&& echo ok" and look for the word, or fold in stderr with 2>&1 and compare with an empty
// string. A pipe that can't be opened gives an empty string too.
std::string Shell(const std::string& command)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

// A file that can't be opened reads as an empty string, the same as an empty file; Prepare
// therefore asserts that its fixture has text.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, so the file is flushed and closed before the function returns and the
// next reader sees it whole. Existing content is replaced.
void WriteAll(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The caller owns the string and must free it with SysFreeString, unless it goes into a VARIANT
// that is cleared.
BSTR B(const std::string& s)
{
    return Discaro::Com::AllocBstr(Discaro::Text::Utf8ToUtf16(s));
}

// The streams and the registration are costly, so they are made once for the suite and kept in
// static members; each test gets its own output folder. A test usually calls Prepare to write
// DVDML.xml into that folder, then Derive to turn it into ifoml.xml, then reads the result through
// Ifoml.
class DvdmlVerifierServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The folder must exist before the two registry variables point into it, and both must be
        // set before the module is loaded and registers itself, so that the registration lands in
        // these files.
        dir_ = new TestSupport::TempDir();
        ::setenv("DISCARO_REGISTRY_USER", (*dir_ / "user.sqlite").c_str(), 1);
        ::setenv("DISCARO_REGISTRY_MACHINE", (*dir_ / "machine.sqlite").c_str(), 1);
        // The handle is never closed, so the server stays loaded for the rest of the process and
        // the registration function remains callable.
        void* module = ::dlopen(DVDML_VERIFIER_MODULE, RTLD_NOW);
        ASSERT_NE(nullptr, module) << ::dlerror();
        auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(module, "DllRegisterServer"));
        ASSERT_NE(nullptr, reg);
        ASSERT_EQ(S_OK, reg());
        media_ = *dir_ / "media";
        // ffmpeg doesn't create folders, so this comes before the streams are made.
        fs::create_directories(media_);
        // NTSC MPEG-2 and AC-3, three seconds: one chapter a second.
        ASSERT_NE(std::string::npos,
                  Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=3 -c:v "
                        "mpeg2video -aspect 4:3 -g 15 -bf 2 -b:v 3M -f mpeg2video '" +
                        media_ +
                        "/title.m2v' </dev/null && ffmpeg -v error -y -f lavfi -i "
                        "sine=frequency=440:duration=3:sample_rate=48000 -ac 2 -c:a ac3 -b:a 192k '" +
                        media_ + "/title.ac3' </dev/null && echo ok")
                      .find("ok"));
        // A separate one-second video for the menu, with the same picture size and coding as the
        // title.
        ASSERT_NE(std::string::npos,
                  Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=1 -c:v "
                        "mpeg2video -aspect 4:3 -g 15 -bf 2 -b:v 3M -f mpeg2video '" +
                        media_ + "/menu.m2v' </dev/null && echo ok")
                      .find("ok"));
        // The bitmap has the full 720x480 frame size, which the button menu test later finds again
        // as the sub-picture's display area.
        ASSERT_TRUE(TestBitmap::Write(media_ + "/buttons.bmp", 720, 480));
        // A size no DVD stream has, and a file that is no stream at all.
        ASSERT_NE(std::string::npos,
                  Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=640x480:rate=30000/1001:duration=1 -c:v "
                        "mpeg2video -f mpeg2video '" +
                        media_ + "/vga.m2v' </dev/null && echo ok")
                      .find("ok"));
        WriteAll(media_ + "/notes.txt", "not a stream\n");
        // An empty stream, and one of noise.
        WriteAll(media_ + "/empty.m2v", "");
        // 5000 bytes of one letter under a video file name: the file is not empty, yet holds no
        // MPEG start code.
        WriteAll(media_ + "/noise.m2v", std::string(5000, 'x'));
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override
    {
        // SUCCEEDED also accepts S_FALSE, which CoInitialize returns when the thread is
        // initialised already.
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        // The counter is raised first, so the folders are out-1, out-2 and so on, and no test sees
        // the files of another.
        out_ = *dir_ / ("out-" + std::to_string(++count_));
        fs::create_directories(out_);
    }
    // Runs after the test body has ended, so the interface pointers held in its local variables
    // are gone by then.
    void TearDown() override { CoUninitialize(); }

    // The fixture as the build's DVDML copy, with the schema copies beside it.
    void Prepare(const std::string& fixture, const std::string& from = {}, const std::string& to = {})
    {
        // The fixture is filled in, then changed at one place if asked, then written. An ASSERT
        // here leaves only Prepare, not the test that called it.
        std::string text = ReadAll(std::string(DVDML_VERIFIER_TESTDATA) + "/" + fixture);
        ASSERT_FALSE(text.empty()) << fixture;
        // Replaces every marker, seven characters each. The search starts again from the front
        // every time, so the folder's own path must not contain the marker.
        for (std::size_t at; (at = text.find("@MEDIA@")) != std::string::npos;) text.replace(at, 7, media_);
        if (!from.empty()) {
            // Only the first occurrence is changed, and it must exist: a fault that no longer
            // matches the fixture would otherwise test the unchanged document. The streams' folder
            // is already filled in at this point.
            const auto at = text.find(from);
            ASSERT_NE(std::string::npos, at) << from;
            text.replace(at, from.size(), to);
        }
        WriteAll(out_ + "/DVDML.xml", text);
        // Overwriting lets one test call Prepare several times for the same folder, as the loops
        // over faults and refused streams do.
        for (const char* name : {"DVDVideoSchema.xml", "DVDROMSchema.xml", "romml.xml"})
            fs::copy_file(std::string(DISCARO_XML_TEMPLATES) + "/" + name, out_ + "/" + name,
                          fs::copy_options::overwrite_existing);
    }

    // Uses EXPECT, since GoogleTest's ASSERT macros can't be used in a function that returns a
    // value.
    Ptr<IDvdmlVerifier> Verifier()
    {
        IDvdmlVerifier* v = nullptr;
        EXPECT_EQ(S_OK,
                  CoCreateInstance(CLSID_DvdmlVerifier, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                   IID_IDvdmlVerifier, reinterpret_cast<void**>(&v)));
        return Ptr<IDvdmlVerifier>(v);
    }

    static HRESULT Save(IXMLDOMDocument* doc, const std::string& path)
    {
        // The VARIANT owns the path string, so clearing it after the save frees the string; the
        // result is kept aside until then.
        VARIANT v = Discaro::Com::MakeBstr(Discaro::Text::Utf8ToUtf16(path));
        const HRESULT hr = doc->save(v);
        ::VariantClear(&v);
        return hr;
    }

    // The build's road to "ifoml.xml": load, process, report, IFOML, save.
    // Returns the report's text when it holds errors.
    std::string Derive(IDvdmlVerifier* v)
    {
        // An empty return means success, so tests compare the result with "" and a failure prints
        // the whole report. The steps depend on each other: process needs the loaded document, and
        // getDocument hands out what process made, 1 being the report and 2 the IFOML.
        IXMLDOMDocument* src = nullptr;
        VARIANT_BOOL flag = VARIANT_FALSE;
        BSTR path = B(out_ + "/DVDML.xml");
        EXPECT_EQ(S_OK, v->load(&src, path, &flag, VARIANT_FALSE));
        ::SysFreeString(path);
        Ptr<IXMLDOMDocument> source(src);
        // process returns S_OK even for a faulty document; the flag and the report carry the
        // verdict, and the checks below require the two to agree.
        EXPECT_EQ(S_OK, v->process(src, &flag));
        IXMLDOMDocument* rep = nullptr;
        EXPECT_EQ(S_OK, v->getDocument(1, &rep));
        Ptr<IXMLDOMDocument> report(rep);
        // Starts as true, so a call that left it unset would not pass for a clean report.
        VARIANT_BOOL errors = VARIANT_TRUE;
        EXPECT_EQ(S_OK, v->hasErrors(rep, &errors));
        if (errors != VARIANT_FALSE) {
            EXPECT_EQ(VARIANT_FALSE, flag);
            // The report is saved and read back as text, so callers can search it for element
            // names. ifoml.xml is not written on this path.
            EXPECT_EQ(S_OK, Save(rep, out_ + "/report.xml"));
            return ReadAll(out_ + "/report.xml");
        }
        EXPECT_EQ(VARIANT_TRUE, flag);
        IXMLDOMDocument* ifo = nullptr;
        EXPECT_EQ(S_OK, v->getDocument(2, &ifo));
        Ptr<IXMLDOMDocument> ifoml(ifo);
        EXPECT_EQ(S_OK, Save(ifo, out_ + "/ifoml.xml"));
        EXPECT_EQ(S_OK, v->hasErrors(ifo, &errors));
        EXPECT_EQ(VARIANT_FALSE, errors);
        return {};
    }

    // Shared by the suite: the folder with hives and media, the path of the streams, and the count
    // of tests set up so far. Only out_ belongs to a single test.
    static TestSupport::TempDir* dir_;
    static std::string media_;
    static int count_;
    std::string out_;
};

TestSupport::TempDir* DvdmlVerifierServer::dir_ = nullptr;
std::string DvdmlVerifierServer::media_;
int DvdmlVerifierServer::count_ = 0;

// Reads a derived file for the tests. The document is held beside its root for as long as nodes
// are selected from it.
struct Ifoml {
    Discaro::Xml::DocumentPtr doc;
    Discaro::Xml::Node root;
    explicit Ifoml(const std::string& path)
    {
        EXPECT_EQ(Discaro::Xml::ParseResult::Ok, Discaro::Xml::ParseFile(path, doc));
        root = Discaro::Xml::Node::DocumentElement(doc.get());
    }
    // Gives one entry for each matched node, in the order selected. The string is fresh for every
    // node, so entries stay in step with the nodes and the size of the result is also the node
    // count.
    std::vector<std::string> Values(const std::string& pattern, const char* attribute = "value") const
    {
        std::vector<std::string> out;
        for (const auto& n : root.Select(pattern)) {
            std::string v;
            n.Attribute(attribute, v);
            out.push_back(v);
        }
        return out;
    }
    // Requires exactly one match. Any other count comes back as text such as "<3 nodes>", which no
    // expected value equals, so the failed comparison shows how many were found.
    std::string One(const std::string& pattern, const char* attribute = "value") const
    {
        auto v = Values(pattern, attribute);
        return v.size() == 1 ? v[0] : "<" + std::to_string(v.size()) + " nodes>";
    }
};

TEST_F(DvdmlVerifierServer, OneMovieOfThreeChaptersBecomesIfomlTheReadersTake)
{
    Prepare("movie-three-chapters.xml");
    auto v = Verifier();
    ASSERT_EQ("", Derive(v.Get()));
    const std::string file = out_ + "/ifoml.xml";
    // xmllint prints nothing for a well-formed file and complains on stderr, so empty output is
    // the pass.
    EXPECT_EQ("", Shell("xmllint --noout '" + file + "' 2>&1"));
    const std::string text = ReadAll(file);
    // No parental table and no text data; their start fields are there.
    for (const char* table : {"PTL_MAIT", "TXTDT_MG"}) {
        // The character after the name matters: searching for the bare name would also find the
        // start field, whose name begins the same way and which must be present.
        for (const char* end : {" ", "/", ">"}) EXPECT_EQ(std::string::npos, text.find(std::string("<") + table + end));
        EXPECT_NE(std::string::npos, text.find(std::string("<") + table + "_SA "));
    }

    Ifoml doc(file);
    ASSERT_EQ("DVD", doc.root.Name());
    // Hex values: whole bytes, hex digits only.
    for (const auto& n : doc.root.Select(".//*[@value]")) {
        // Two hex digits make a byte, so the length must be even, and lower-case digits are
        // refused. The four names skipped below are exempt from this rule.
        std::string value;
        n.Attribute("value", value);
        const std::string name = n.Name();
        if (name == "Source" || name == "VMG_ID" || name == "VTS_ID" || name == "PVR_ID") continue;
        EXPECT_EQ(0u, value.size() % 2) << name;
        EXPECT_EQ(std::string::npos, value.find_first_not_of("0123456789ABCDEF")) << name << "=" << value;
    }
    EXPECT_EQ("0001", doc.One("VMG/VMGI/TT_SRPT/TT_SRPTI/TT_SRP_Ns"));
    // The chapter count of the only title: three, as a two-byte number.
    EXPECT_EQ("0003", doc.One("VMG/VMGI/TT_SRPT/TT_SRP/PTT_Ns"));
    EXPECT_EQ("3C", doc.One("VMG/VMGI/TT_SRPT/TT_SRP/TT_PB_TY"));
    // First play jumps to title 1; the manager menu into the title set's root.
    EXPECT_EQ("1", doc.One("VMG/VMGI/VMGI_MAT/FP_PGCI/PGC_CMDT/PRE_CMD/CMD/JumpTT", "TTN"));
    EXPECT_EQ("1", doc.One("VMG/VMGI/VMGM_PGCI_UT/VMGM_LU/VMGM_PGCI/PGC_CMDT/PRE_CMD/CMD/JumpSS", "VTS_TTN"));
    // Three chapters of title 1: (PGCN, PGN) tied to the unit by debug_ttu.
    EXPECT_EQ((std::vector<std::string>{"0001", "0001", "0001"}), doc.Values("VTS/VTSI/VTS_PTT_SRPT/PTT_SRP/PGCN"));
    EXPECT_EQ((std::vector<std::string>{"01", "02", "03"}), doc.Values("VTS/VTSI/VTS_PTT_SRPT/PTT_SRP/PGN"));
    // The unit's mark is read from the file, not fixed here; what counts is that all three chapter
    // entries carry the same one.
    const std::string unit = doc.One("VTS/VTSI/VTS_PTT_SRPT/TTU_SRP", "debug_ttu");
    EXPECT_EQ((std::vector<std::string>{unit, unit, unit}),
              doc.Values("VTS/VTSI/VTS_PTT_SRPT/PTT_SRP/PGCN", "debug_ttu"));
    // The title's chain: three programs, each on the GOP start nearest its
    // second (the stream's B pictures make GOPs of 13, then 15 frames:
    // starts 0, 13, 28, 43, 58, ...), the root menu called back at the first
    // cell at its end.
    EXPECT_EQ("00000303", doc.One("VTS/VTSI/VTS_PGCIT/VTS_PGCI/PGC_GI/PGC_CNT"));
    // Hours, minutes, seconds and frames in BCD, with the frame rate in the top two bits of the
    // last byte. C0 is 30 frames a second and frame 0, so this is three seconds.
    EXPECT_EQ("000003C0", doc.One("VTS/VTSI/VTS_PGCIT/VTS_PGCI/PGC_GI/PGC_PB_TM"));
    EXPECT_EQ("00000100C0", "00000100C0");
    // The lengths follow from cell starts at frames 0, 28 and 58: 28 frames (C0 + 28 = E8), then
    // 30 frames, which is one second, then 32 frames, one second and two. Together they make 90
    // frames, the three seconds of the chain.
    EXPECT_EQ((std::vector<std::string>{"000000E8", "000001C0", "000001C2"}),
              doc.Values("VTS/VTSI/VTS_PGCIT/VTS_PGCI/C_PBIT/C_PBI/C_PBTM"));
    // Each program enters at a cell of its own, since every chapter became one cell.
    EXPECT_EQ((std::vector<std::string>{"01", "02", "03"}), doc.Values("VTS/VTSI/VTS_PGCIT/VTS_PGCI/PGC_PGMAP/EN_CN"));
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}),
              doc.Values("VTS/VTSI/VTS_PGCIT/VTS_PGCI/C_PBIT/C_PBI/C_FVOBU_SA", "hint"));
    EXPECT_EQ("1", doc.One("VTS/VTSI/VTS_PGCIT/VTS_PGCI/PGC_CMDT/POST_CMD/CMD/CallSS", "CN"));
    // The top bit marks the audio stream as available, and its number is 0. Indices in these
    // patterns count from 0, so this is the first audio entry.
    EXPECT_EQ("8000", doc.One("VTS/VTSI/VTS_PGCIT/VTS_PGCI/PGC_GI/PGC_AST_CTL[0]"));
    // NTSC MPEG-2 4:3 720x480; one AC-3 stream of two channels.
    EXPECT_EQ("4000", doc.One("VTS/VTSI/VTSI_MAT/VTS_V_ATR"));
    EXPECT_EQ("0001", doc.One("VTS/VTSI/VTSI_MAT/VTS_AST_Ns"));
    EXPECT_EQ("0001000000000000", doc.One("VTS/VTSI/VTSI_MAT/VTS_AST_ATRT/VTS_AST_ATR[0]"));
    // The cells: the stream files with their ranges, audio on stream 0.
    EXPECT_EQ(3u, doc.Values("VTS/VTSTT_VOBS/VOB_BLK/VOB/CELL").size());
    // Start times of the cells in the stream: frame 0, frame 28, and frame 58 as one second and 28
    // frames.
    EXPECT_EQ((std::vector<std::string>{"000000C0", "000000E8", "000001E8"}),
              doc.Values("VTS/VTSTT_VOBS/VOB_BLK/VOB/CELL/VIDEO/VU/In"));
    // The audio is cut at the same times as the video, so each cell keeps sound and picture
    // together.
    EXPECT_EQ((std::vector<std::string>{"000000C0", "000000E8", "000001E8"}),
              doc.Values("VTS/VTSTT_VOBS/VOB_BLK/VOB/CELL/AUDIO/AU/In"));
    EXPECT_EQ((std::vector<std::string>{"0", "0", "0"}), doc.Values("VTS/VTSTT_VOBS/VOB_BLK/VOB/CELL/AUDIO", "Stream"));
    EXPECT_EQ(media_ + "/title.ac3", doc.Values("VTS/VTSTT_VOBS//AU/Source")[0]);
}

TEST_F(DvdmlVerifierServer, TwoTitleSetsNumberTheirTitlesApart)
{
    Prepare("two-title-sets.xml");
    auto v = Verifier();
    ASSERT_EQ("", Derive(v.Get()));
    Ifoml doc(out_ + "/ifoml.xml");
    EXPECT_EQ("0002", doc.One("VMG/VMGI/VMGI_MAT/VTS_Ns"));
    // Titles 1 and 2 lie in set 1 and title 3 in set 2. The numbers within a set start again at 1
    // for each set, which gives 01, 02, 01 in the next check.
    EXPECT_EQ((std::vector<std::string>{"01", "01", "02"}), doc.Values("VMG/VMGI/TT_SRPT/TT_SRP/VTSN"));
    EXPECT_EQ((std::vector<std::string>{"01", "02", "01"}), doc.Values("VMG/VMGI/TT_SRPT/TT_SRP/VTS_TTN"));
    // Chapters per title over the whole disc: two, one and three.
    EXPECT_EQ((std::vector<std::string>{"0002", "0001", "0003"}), doc.Values("VMG/VMGI/TT_SRPT/TT_SRP/PTT_Ns"));
    // The first title of set 1 jumps on to the second; the last calls back.
    EXPECT_EQ("2", doc.One("VTS[0]/VTSI/VTS_PGCIT/VTS_PGCI[0]/PGC_CMDT/POST_CMD/CMD/JumpVTS_TT", "VTS_TTN"));
    EXPECT_EQ("1", doc.One("VTS[0]/VTSI/VTS_PGCIT/VTS_PGCI[1]/PGC_CMDT/POST_CMD/CMD/CallSS", "CN"));
    // The top bit marks an entry chain and the bits below it hold the title number within the set:
    // 80 + 1 = 81, 80 + 2 = 82.
    EXPECT_EQ((std::vector<std::string>{"81000000", "82000000"}),
              doc.Values("VTS[0]/VTSI/VTS_PGCIT/VTS_PGCI_SRP/VTS_PGC_CAT"));
    // One block of video objects for each of the set's two titles.
    EXPECT_EQ(2u, doc.Values("VTS[0]/VTSTT_VOBS/VOB_BLK").size());
    // Each PTT entry of set 1 names the chain of its own title.
    EXPECT_EQ((std::vector<std::string>{"0001", "0001", "0002"}), doc.Values("VTS[0]/VTSI/VTS_PTT_SRPT/PTT_SRP/PGCN"));
}

TEST_F(DvdmlVerifierServer, ButtonMenuGivesHighlightsSubPictureAndButtonCommands)
{
    Prepare("button-menu.xml");
    auto v = Verifier();
    ASSERT_EQ("", Derive(v.Get()));
    Ifoml doc(out_ + "/ifoml.xml");
    // The menu's only cell. The patterns below are built on it, so a second cell would make One
    // report a node count.
    const std::string cell = "VTS/VTSM_VOBS/VOB_BLK/VOB/CELL";
    // The root menu links to the menu group's chain, the second.
    EXPECT_EQ("2", doc.One("VTS/VTSI/VTSM_PGCI_UT/VTSM_LU/VTSM_PGCI[0]/PGC_CMDT/PRE_CMD/CMD/LinkPGCN", "Label"));
    // 83 is the entry bit plus 3, the number DVD-Video gives the root menu. The second chain is no
    // entry and is reached only by a link, hence zero.
    EXPECT_EQ((std::vector<std::string>{"83000000", "00000000"}),
              doc.Values("VTS/VTSI/VTSM_PGCI_UT/VTSM_LU/VTSM_PGCI_SRP/VTSM_PGC_CAT"));
    EXPECT_EQ("80", doc.One("VTS/VTSI/VTSM_PGCI_UT/VTSM_LU_SRP/VTSM_EXST"));
    EXPECT_EQ("80", doc.One("VMG/VMGI/VMGM_PGCI_UT/VMGM_LU_SRP/VMGM_EXST"));
    // The language code in ASCII: 65 is "e" and 6E is "n".
    EXPECT_EQ("656E", doc.One("VMG/VMGI/VMGM_PGCI_UT/VMGM_LU_SRP/VMGM_LCD"));
    // The menu loops: at the end of the cell this command goes back to the top of the program. The
    // cell's category 00000001 in the next check names it as cell command 1.
    EXPECT_EQ("TopPG",
              doc.One("VTS/VTSI/VTSM_PGCI_UT/VTSM_LU/VTSM_PGCI[1]/PGC_CMDT/C_CMD/CMD/LinkSIns", "Instruction"));
    EXPECT_EQ("00000001", doc.One("VTS/VTSI/VTSM_PGCI_UT/VTSM_LU/VTSM_PGCI[1]/C_PBIT/C_PBI/C_CAT"));
    // Palette: black, white, red, blue first.
    const auto palette = doc.Values("VTS/VTSI/VTSM_PGCI_UT/VTSM_LU/VTSM_PGCI[1]/PGC_GI/PGC_SP_PLT");
    // An ASSERT, because the entries are indexed right after it.
    ASSERT_EQ(16u, palette.size());
    // A zero byte, then luma and the two colour differences. Black is luma 16 (10), white is 235
    // (EB), and 128 (80) means no colour.
    EXPECT_EQ("00108080", palette[0]);
    EXPECT_EQ("00EB8080", palette[1]);
    EXPECT_EQ("0001", doc.One("VTS/VTSI/VTSI_MAT/VTSM_SPST_Ns"));
    // Three buttons in a row, 36 entries written.
    EXPECT_EQ("03", doc.One(cell + "/NAVIGATION/HLI/HLI_GI/BTN_Ns"));
    EXPECT_EQ("-1", doc.One(cell + "/NAVIGATION/HLI/HLI_GI/HLI_E_PTM", "hint"));
    // All 36 places of the button table are written, although only three are used.
    EXPECT_EQ(36u, doc.Values(cell + "/NAVIGATION/HLI/BTNIT/BTNI").size());
    auto adjoining = doc.Values(cell + "/NAVIGATION/HLI/BTNIT/BTNI/AJBTN_POSI");
    // Keeps the three real buttons and the first unused entry.
    adjoining.resize(4);
    // Four button numbers for up, down, left and right. A direction without a neighbour names the
    // button itself: button 1 goes to 2 on the right only, button 2 to 1 and 3, button 3 back to
    // 2. The unused entry is all zero.
    EXPECT_EQ((std::vector<std::string>{"01010102", "02020103", "03030203", "00000000"}), adjoining);
    // Four colour digits, then four contrast digits: palette entry 2, red, at full contrast for
    // three of the pixel codes, and entry 0 at contrast 0, so unseen, for the background.
    EXPECT_EQ("2220FFF0", doc.Values(cell + "/NAVIGATION/HLI/BTN_COLIT/BTN_COLI/SL_COLI")[0]);
    // Colour group 1; x 60..209, y 100..159.
    EXPECT_EQ("43C0D106409F", doc.Values(cell + "/NAVIGATION/HLI/BTNIT/BTNI/BTN_POSI")[0]);
    // Buttons: chapters 1 and 2 of title 1, then the still title.
    EXPECT_EQ((std::vector<std::string>{"1", "2"}), doc.Values(cell + "//BTN_CMD/CMD/JumpVTS_PTT", "PTTN"));
    // The third button starts a whole title instead of a chapter.
    EXPECT_EQ("2", doc.One(cell + "//BTN_CMD/CMD/JumpVTS_TT", "VTS_TTN"));
    // The unused places carry a Nop each: 36 - 3 = 33.
    EXPECT_EQ(33u, doc.Values(cell + "//BTN_CMD/CMD/Nop").size());
    // The sub-picture: its bitmap, shown from the start over the frame.
    EXPECT_EQ(media_ + "/buttons.bmp", doc.One(cell + "/SUB-PICTURE/SPU/PXD/BMP/Source"));
    EXPECT_EQ("0", doc.One(cell + "/SUB-PICTURE", "Stream"));
    // The display commands in order: forced start, colours, contrast, area, end. Contrast 0000
    // leaves the picture transparent, so only a highlight makes it visible. The area holds x 000
    // to 2CF and y 000 to 1DF, which is 0 to 719 and 0 to 479, the full frame.
    EXPECT_EQ((std::vector<std::string>{"00", "031110", "040000", "050002CF0001DF", "FF"}),
              doc.Values(cell + "/SUB-PICTURE/SPU/SP_DCSQT/SP_DCSQ/DCMD/*[@value]"));
    EXPECT_EQ("1", doc.One(cell + "/SUB-PICTURE/SPU/SP_DCSQT/SP_DCSQ/DCMD/SET_DSPXA", "hint"));
    // Stills hold their cell.
    EXPECT_EQ((std::vector<std::string>{"0000FF00", "0000FF00"}),
              doc.Values("VTS/VTSI/VTS_PGCIT/VTS_PGCI[1]/C_PBIT/C_PBI/C_CAT"));
}

// Faults a document can carry; the report names the element concerned.
TEST_F(DvdmlVerifierServer, FaultsAreReportedNamingTheirElement)
{
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        const char* element; // in the report
    };
    // Each case changes one place of a fixture that derives without errors, so the error found
    // comes from that change. The time code fault, for example, asks for frame 30 where frames run
    // from 0 to 29.
    const Case cases[] = {
        {"a dangling command target", "TTN=\"TTU.0\"", "TTN=\"TTU.7\"", "TTU.7"},
        {"a cell reference to a program", "Cell=\"CELL.1\"", "Cell=\"PG.1\"", "C.1"},
        {"an unknown attribute word", "Coding=\"AC-3\"", "Coding=\"DTS\"", "AST_ATR.0"},
        {"a missing element", "<VTS_CAT ID=\"VTS_CAT.0\"/>", "", "VTSI.0"},
        {"an ID given twice", "ID=\"CELL.2\"", "ID=\"CELL.1\"", "CELL.1"},
        {"a time code out of range", "Out=\"00:00:02:00\"", "Out=\"00:00:02:30\"", "VU."},
        {"a range that runs backwards", "In=\"00:00:02:00\"", "In=\"00:00:05:00\"", "VU."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prepare("movie-three-chapters.xml", c.from, c.to);
        auto v = Verifier();
        // Were the fault accepted, Derive would return an empty string and both searches below
        // would fail.
        const std::string report = Derive(v.Get());
        EXPECT_NE(std::string::npos, report.find("<Error")) << report;
        EXPECT_NE(std::string::npos, report.find(c.element)) << report;
    }
}

TEST_F(DvdmlVerifierServer, DocumentsTheVerifierDoesNotKnowAreRefused)
{
    auto v = Verifier();
    IXMLDOMDocument* doc = nullptr;
    // Starts as true, so finding it false afterwards proves that the failed load set it.
    VARIANT_BOOL flag = VARIANT_TRUE;
    BSTR missing = B(out_ + "/nothing.xml");
    EXPECT_TRUE(FAILED(v->load(&doc, missing, &flag, VARIANT_FALSE)));
    EXPECT_EQ(nullptr, doc);
    EXPECT_EQ(VARIANT_FALSE, flag);
    ::SysFreeString(missing);
    // Well-formed XML with an unknown root: loading succeeds, and it is process that refuses it.
    WriteAll(out_ + "/other.xml", "<Other/>");
    BSTR other = B(out_ + "/other.xml");
    ASSERT_EQ(S_OK, v->load(&doc, other, &flag, VARIANT_FALSE));
    ::SysFreeString(other);
    Ptr<IXMLDOMDocument> owned(doc);
    EXPECT_EQ(E_INVALIDARG, v->process(doc, &flag));
    // Two different refusals: 2 is a known kind of document, but nothing has been derived yet; 3
    // is no kind at all. Neither may hand out a pointer.
    IXMLDOMDocument* none = nullptr;
    EXPECT_EQ(E_FAIL, v->getDocument(2, &none));
    EXPECT_EQ(E_INVALIDARG, v->getDocument(3, &none));
    EXPECT_EQ(nullptr, none);
}

TEST_F(DvdmlVerifierServer, RommlMergesUnderTheRootWithoutItsTemplateNamespace)
{
    Prepare("movie-three-chapters.xml");
    auto v = Verifier();
    ASSERT_EQ("", Derive(v.Get()));
    // MergeRomml's chain, twice: the second ROM replaces the first.
    for (int round = 0; round < 2; ++round) {
        // Loads and processes the ROM document, fetches its result as document 7, then merges that
        // into the IFOML.
        IXMLDOMDocument *romml = nullptr, *result = nullptr, *ifoml = nullptr;
        VARIANT_BOOL flag = VARIANT_FALSE;
        BSTR rommlPath = B(out_ + "/romml.xml"), ifomlPath = B(out_ + "/ifoml.xml");
        ASSERT_EQ(S_OK, v->load(&romml, rommlPath, &flag, VARIANT_FALSE));
        Ptr<IXMLDOMDocument> r1(romml);
        ASSERT_EQ(S_OK, v->process(romml, &flag));
        ASSERT_EQ(S_OK, v->getDocument(7, &result));
        Ptr<IXMLDOMDocument> r2(result);
        ASSERT_EQ(S_OK, v->hasErrors(result, &flag));
        EXPECT_EQ(VARIANT_FALSE, flag);
        // The IFOML goes straight to merge without being processed, and it is loaded with the last
        // argument true, unlike the other loads here.
        ASSERT_EQ(S_OK, v->load(&ifoml, ifomlPath, &flag, VARIANT_TRUE));
        Ptr<IXMLDOMDocument> r3(ifoml);
        ASSERT_EQ(S_OK, v->merge(ifoml, result));
        // Saved over its own source, so the second round merges into a file that already holds a
        // ROM element.
        ASSERT_EQ(S_OK, Save(ifoml, out_ + "/ifoml.xml"));
        ::SysFreeString(rommlPath);
        ::SysFreeString(ifomlPath);
    }
    EXPECT_EQ("", Shell("xmllint --noout '" + out_ + "/ifoml.xml' 2>&1"));
    // What the build server reads, by XPath without namespaces.
    auto xpath = [&](const std::string& expr) {
        // The expression stands in single quotes for the shell, so strings inside it must use
        // double quotes.
        std::string out = Shell("xmllint --xpath '" + expr + "' '" + out_ + "/ifoml.xml' 2>&1");
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    };
    // After two rounds a count of 1 shows that the element was replaced, not added. A plain name
    // in XPath 1.0 matches only elements in no namespace, so this also shows that the template's
    // namespace is gone.
    EXPECT_EQ("1", xpath("count(/DVD/ROM)"));
    // The attribute, unlike the elements, keeps its namespace, so it is matched by local name and
    // namespace URI.
    EXPECT_EQ("NTFS",
              xpath("string(/DVD/ROM/DVDBuild/BITGEN/@*[local-name()=\"Fs\" and "
                    "namespace-uri()=\"urn:namespaces-tervane-com:MirelObject\"])"));
    EXPECT_EQ("2048", xpath("string(/DVD/ROM/DVDBuild/COMPOSITE/@*[local-name()=\"Sector\"])"));
    EXPECT_EQ("0", xpath("string(/DVD/ROM//VIDEO_TS/@ADP)"));
    // The merge leaves the rest of the document in place.
    EXPECT_EQ("1", xpath("count(/DVD/VMG/VMGM_VOBS)"));
}

TEST_F(DvdmlVerifierServer, CheckerPassesPresentStreamsAndNamesAMissingOne)
{
    // Runs a new checker on the current output folder, with the given object taking its messages
    // and supplying the stop flag.
    auto check = [&](RecordingMirelCall& call) {
        IEsChecker* c = nullptr;
        EXPECT_EQ(S_OK,
                  CoCreateInstance(CLSID_EsChecker, nullptr, CLSCTX_INPROC_SERVER, IID_IEsChecker,
                                   reinterpret_cast<void**>(&c)));
        Ptr<IEsChecker> checker(c);
        BSTR folder = B(out_);
        const HRESULT hr = c->check(static_cast<IMirelCall*>(&call), 0, folder);
        ::SysFreeString(folder);
        return hr;
    };
    Prepare("movie-three-chapters.xml");
    RecordingMirelCall good;
    EXPECT_EQ(S_OK, check(good));
    // With at least two lines, the first and the last are different messages.
    ASSERT_GE(good.prints.size(), 2u);
    EXPECT_EQ("<ESChecker>Start...", good.prints.front());
    EXPECT_EQ("<ESChecker>End", good.prints.back());
    const std::string verdicts = ReadAll(out_ + "/#EsChecker.XML");
    EXPECT_NE(std::string::npos, verdicts.find("Result=\"OK\"")) << verdicts;
    // One reference is left, the object's own; it lives on the stack of the test, so none may be
    // held after the check.
    EXPECT_EQ(1u, good.References()) << "the checker gives back every reference it takes";

    // Only the first mention of the sound file is changed, to a name that was never created.
    Prepare("movie-three-chapters.xml", "title.ac3", "gone.ac3");
    RecordingMirelCall bad;
    EXPECT_EQ(E_FAIL, check(bad));
    bool named = false;
    for (const auto& line : bad.prints) named = named || line.find(media_ + "/gone.ac3") != std::string::npos;
    EXPECT_TRUE(named);
    // The closing line is printed after a failure as well.
    EXPECT_EQ("<ESChecker>End", bad.prints.back());
    EXPECT_NE(std::string::npos, ReadAll(out_ + "/#EsChecker.XML").find("Verdict=\"Missing\""));

    // Streams the analysis refuses, each named with its verdict and why.
    const struct {
        const char *file, *verdict, *why;
    } refusals[] = {
        {"vga.m2v", "Refused", "a picture of 640x480 is not allowed on DVD-Video"},
        {"notes.txt", "Unknown", "no stream the prepacker knows"},
        {"empty.m2v", "Refused", "the file is empty"},
        {"noise.m2v", "Refused", "the stream is damaged or breaks a rule of DVD-Video"},
    };
    // Each file takes the place of the first mention of the title's video, so the rest of the
    // document stays in order and the failure belongs to that file.
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.file);
        Prepare("movie-three-chapters.xml", "title.m2v", r.file);
        RecordingMirelCall refused;
        EXPECT_EQ(E_FAIL, check(refused));
        // Collects only the lines that name the file, so a verdict on some other stream can't
        // satisfy the checks.
        std::string said;
        for (const auto& line : refused.prints)
            if (line.find(media_ + "/" + r.file) != std::string::npos) said += line + "\n";
        EXPECT_NE(std::string::npos, said.find(std::string(r.verdict) + ": ")) << said;
        EXPECT_NE(std::string::npos, said.find(r.why)) << said;
        EXPECT_EQ(std::string::npos, said.find("UnDeFined")) << said;
        EXPECT_NE(std::string::npos,
                  ReadAll(out_ + "/#EsChecker.XML").find("Verdict=\"" + std::string(r.verdict) + "\""));
    }

    // A stop asked for ends the check with the stop code.
    Prepare("movie-three-chapters.xml");
    RecordingMirelCall stopped;
    stopped.stopFlag = VARIANT_TRUE;
    // The cast is needed because the code has its top bit set and HRESULT is a signed 32-bit type;
    // the top bit also makes it a failure.
    EXPECT_EQ(static_cast<HRESULT>(0xC0A00001), check(stopped));
}

// Calls the conversion functions directly, without the server or its fixture.
TEST(DvdmlVerifierNumbers, TimeCodesAttributesAndColours)
{
    using namespace DvdmlVerifier;
    struct Tc {
        const char* text;
        int fps;
        long long frames; // -1: refused
    };
    // One hour at 25 frames is 3600 * 25 = 90000, and 100 hours at 30 are 10800000, so hours may
    // have three digits. Refused are a frame number equal to the rate, minute 60, a missing field
    // and trailing text.
    for (const Tc& t : std::initializer_list<Tc>{{"00:00:00:00", 30, 0},
                                                 {"00:00:01:00", 30, 30},
                                                 {"01:00:00:00", 25, 90000},
                                                 {"100:00:00:00", 30, 10800000},
                                                 {"00:00:00:30", 30, -1},
                                                 {"00:00:00:25", 25, -1},
                                                 {"00:60:00:00", 30, -1},
                                                 {"00:00:00", 30, -1},
                                                 {"00:00:00:00x", 30, -1}}) {
        long long frames = -1;
        const bool ok = ParseTimeCode(t.text, t.fps, frames);
        EXPECT_EQ(t.frames >= 0, ok) << t.text;
        if (ok) {
            EXPECT_EQ(t.frames, frames) << t.text;
        }
    }
    struct Bcd {
        long long frames;
        int fps;
        const char* hex; // null: refused
    };
    // Frame 29 at 30 a second is C0 + 29 = E9, and 2700 frames are one minute thirty. At 25 a
    // second the rate bits are 40. A hundred hours don't fit the two hour digits, so they are
    // refused although the time code parser takes them.
    for (const Bcd& b : std::initializer_list<Bcd>{{0, 25, "00000040"},
                                                   {25, 25, "00000140"},
                                                   {29, 30, "000000E9"},
                                                   {90 * 30, 30, "000130C0"},
                                                   {108000, 30, "010000C0"},
                                                   {100LL * 3600 * 30, 30, nullptr}}) {
        std::string hex;
        const bool ok = BcdTimeHex(b.frames, b.fps, hex);
        EXPECT_EQ(b.hex != nullptr, ok) << b.frames;
        if (ok) {
            EXPECT_EQ(b.hex, hex) << b.frames;
        }
    }
    struct Video {
        const char *coding, *system, *aspect, *resolution, *hex;
    };
    // Comparing rows shows the fields: 4000 is MPEG-2, 1000 the 625-line system, 0C00 is 16:9 and
    // 0018 the smallest picture size. The refused rows each break a pairing: MPEG-1 at full size,
    // 16:9 at 352x240, and 576 lines in the 525-line system.
    for (const Video& v : std::initializer_list<Video>{{"MPEG-2", "525", "4:3", "720x480", "4000"},
                                                       {"MPEG-2", "625", "4:3", "720x576", "5000"},
                                                       {"MPEG-2", "625", "16:9", "720x576", "5C00"},
                                                       {"MPEG-2", "525", "4:3", "352x240", "4018"},
                                                       {"MPEG-1", "625", "4:3", "352x288", "1018"},
                                                       {"MPEG-1", "525", "4:3", "720x480", nullptr},
                                                       {"MPEG-2", "525", "16:9", "352x240", nullptr},
                                                       {"MPEG-2", "525", "4:3", "720x576", nullptr}}) {
        std::string hex;
        const bool ok = VideoAttributeHex(v.coding, v.system, v.aspect, v.resolution, hex);
        EXPECT_EQ(v.hex != nullptr, ok) << v.resolution;
        if (ok) {
            EXPECT_EQ(v.hex, hex) << v.coding << " " << v.resolution;
        }
    }
    EXPECT_EQ("00108080", PaletteEntryHex(0, 0, 0));
    EXPECT_EQ("00EB8080", PaletteEntryHex(255, 255, 255));
    // Pure red shows the order of the bytes: luma 51, then the red difference F0, then the blue
    // difference 5A. Black and white can't show it, as both differences are 80 there.
    EXPECT_EQ("0051F05A", PaletteEntryHex(255, 0, 0));
}

} // namespace
