// The derived field model builds a disc: each fixture's DVDML is derived,
// the model (which holds exactly what the IFOML gives) is multiplexed into
// a preview, read by lsdvd, materialised and played through by libdvdnav;
// dvdunauthor shows the commands the DVDML asked for; libdvdread reads the
// menu language units, stream controls and navigation packs.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/nav_read.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "Base/Utf8.h"
#include "Base/testing/TempDir.h"
#include "Com/Com.h"
#include "Com/ErrorReporter.h"
#include "DvdmlVerifier/IfomlDerivation.h"
#include "Orbisant/cVMGI.h"
#include "Orbisant/cMuxerException.h"
#include "Xml/XmlSupport.h"
#include "../TestBitmap.h"

// Declared by hand so the suite can call it directly; the prepacker exports the same name, and
// that one is fetched through its module handle instead.
extern "C" HRESULT DllRegisterServer(); // the multiplexer's, which this program links

namespace {

namespace fs = std::filesystem;

// The prepacker and the multiplexer trace every unit and field; what the
// test judges is the disc.
struct Quiet : Discaro::Com::ErrorReportSink {
    HRESULT OnReport(const Discaro::Com::ErrorReport& report) override
    {
        const auto* severity = report.Last(Discaro::Com::ReportField::Severity);
        if (severity == nullptr || severity->number != 4)
            std::fputs(Discaro::Com::FormatReportLine(report).append("\n").c_str(), stderr);
        return S_OK;
    }
};
// Installs the sink before the first test and clears the pointer after the last, so no report can
// reach the sink once googletest deletes this environment.
struct QuietReports : ::testing::Environment {
    void SetUp() override { Discaro::Com::SetErrorReportSink(&sink); }
    void TearDown() override { Discaro::Com::SetErrorReportSink(nullptr); }
    Quiet sink;
};
// Registration is a side effect of this initialiser, which runs before main; googletest owns the
// object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const g_quiet = ::testing::AddGlobalTestEnvironment(new QuietReports);

// Returns what the command wrote to stdout and drops the exit status, so callers append "echo
// rc=$?" or "&& echo ok" to see it. If the shell cannot be started the result is empty, which
// fails those comparisons.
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

// A file that cannot be opened gives an empty string rather than an error; the searches made in
// the result then fail.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class DvdmlVerifierPreview : public ::testing::Test {
protected:
    // Runs once for the suite, because encoding the clips is slow and the tests only read them. A
    // fatal failure here leaves the later steps undone.
    static void SetUpTestSuite()
    {
        // Both registry variables point into the temporary folder and must be set before the
        // registration calls below, which would otherwise not see them.
        dir_ = new TestSupport::TempDir();
        ::setenv("DISCARO_REGISTRY_USER", (*dir_ / "user.sqlite").c_str(), 1);
        ::setenv("DISCARO_REGISTRY_MACHINE", (*dir_ / "machine.sqlite").c_str(), 1);
        void* module = ::dlopen(DISCARO_PREPACK_MODULE, RTLD_NOW);
        ASSERT_NE(nullptr, module) << ::dlerror();
        // Looked up through the handle, since a plain call to this name reaches the linked
        // multiplexer's function. Both have to succeed before a test can create their classes.
        auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(module, "DllRegisterServer"));
        ASSERT_TRUE(reg != nullptr && SUCCEEDED(reg()) && SUCCEEDED(DllRegisterServer()));
        media_ = *dir_ / "media";
        fs::create_directories(media_);
        // Closed groups of 15 frames, no B-frames and a scene-cut threshold too high to be met
        // keep the picture groups regular. The string ends in an open quote, which the file name
        // in the command closes.
        const std::string video = " -c:v mpeg2video -aspect 4:3 -flags +cgop -sc_threshold 1000000000 -b:v 2M -g 15 "
                                  "-bf 0 -f mpeg2video '";
        const std::string wide = " -c:v mpeg2video -aspect 16:9 -flags +cgop -sc_threshold 1000000000 -b:v 2M -g 15 "
                                 "-bf 0 -f mpeg2video '";
        // The && chain prints "ok" only when all four encodes succeeded. Reading from /dev/null
        // keeps ffmpeg from consuming the test program's own input.
        ASSERT_EQ("ok\n",
                  Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=4" + video +
                        media_ +
                        "/title.m2v' </dev/null && ffmpeg -v error -y -f lavfi -i "
                        "sine=frequency=440:duration=4:sample_rate=48000 -ac 2 -c:a ac3 "
                        "-b:a 192k '" +
                        media_ +
                        "/title.ac3' </dev/null && ffmpeg -v error -y -f lavfi -i "
                        "smptebars=size=720x480:rate=30000/1001:duration=2" +
                        video + media_ +
                        "/menu.m2v' </dev/null && ffmpeg -v error -y -f lavfi -i "
                        "smptebars=size=720x480:rate=30000/1001:duration=2" +
                        wide + media_ + "/wide.m2v' </dev/null && echo ok"));
        ASSERT_TRUE(TestBitmap::Write(media_ + "/buttons.bmp", 720, 480));
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    // COM is entered and left around each test, while the registration it relies on is done once
    // for the suite.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }

    // The fixture derived into a model, multiplexed into out/preview and
    // materialised into out/disc.
    void Build(const std::string& fixture, const std::string& out)
    {
        std::string text = ReadAll(std::string(DVDML_VERIFIER_TESTDATA) + "/" + fixture);
        // Each pass searches from the start again, so the loop ends only because the media path
        // does not itself contain the placeholder. The 7 is the placeholder's length.
        for (std::size_t at; (at = text.find("@MEDIA@")) != std::string::npos;) text.replace(at, 7, media_);
        Discaro::Xml::DocumentPtr dvdml(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                                      Discaro::Xml::kSafeParseOptions));
        ASSERT_TRUE(dvdml);
        auto dvd = std::make_unique<Orbisant::CDVD>();
        auto derived = DvdmlVerifier::DeriveIfomlInto(dvdml.get(), *dvd);
        // The message is evaluated only on failure, so errors[0] is not touched when the list is
        // empty.
        ASSERT_TRUE(derived.errors.empty()) << derived.errors[0].element << ": " << derived.errors[0].text;
        fs::create_directories(out + "/preview");
        try {
            // The multiplexer reports refusal by exception; catching it here makes it a test
            // failure with its reason. FAIL leaves only Build, so callers wrap the call in
            // ASSERT_NO_FATAL_FAILURE to stop as well.
            dvd->CreatePreview(Discaro::Text::Utf8ToUtf16(out + "/preview"));
        } catch (const Orbisant::CMuxerException& e) {
            FAIL() << "the multiplexer refused the derived model: " << e.what();
        }
        // stderr is merged into the compared text, so the tool must exit with 0 and also print
        // nothing; a single warning fails the test and shows up in the message.
        ASSERT_EQ(
            "rc=0\n",
            Shell(std::string(DISCARO_MATERIALISE) + " '" + out + "/preview' '" + out + "/disc' 2>&1; echo rc=$?"));
    }

    // A pointer, so that the folder is made and removed with the suite and not during static
    // initialisation and exit.
    static TestSupport::TempDir* dir_;
    static std::string media_;
};

TestSupport::TempDir* DvdmlVerifierPreview::dir_ = nullptr;
std::string DvdmlVerifierPreview::media_;

TEST_F(DvdmlVerifierPreview, MovieOfThreeChaptersPlaysThrough)
{
    const std::string out = *dir_ / "movie";
    ASSERT_NO_FATAL_FAILURE(Build("movie-three-chapters.xml", out));
    // lsdvd reads the preview as multiplexed, while the player and dvdunauthor below get the
    // materialised disc, so both forms are checked.
    const std::string listed = Shell("lsdvd -x '" + out + "/preview' 2>&1");
    EXPECT_NE(std::string::npos, listed.find("Title: 01")) << listed;
    EXPECT_NE(std::string::npos, listed.find("Chapters: 03")) << listed;
    EXPECT_NE(std::string::npos, listed.find("Format: NTSC")) << listed;
    EXPECT_NE(std::string::npos, listed.find("Format: ac3")) << listed;
    // The walk's output is discarded here; its exit status alone decides.
    EXPECT_EQ("rc=0\n", Shell(std::string(DVDNAV_WALK) + " '" + out + "/disc' >/dev/null 2>&1; echo rc=$?"));
    // dvdunauthor writes dvdauthor.xml into the current directory, hence a folder of its own and
    // the cd in the subshell.
    fs::create_directories(out + "/unauthored");
    Shell("cd '" + out + "/unauthored' && dvdunauthor '" + out + "/disc' >/dev/null 2>&1");
    const std::string xml = ReadAll(out + "/unauthored/dvdauthor.xml");
    EXPECT_NE(std::string::npos, xml.find("jump title 1;")) << xml;
    EXPECT_NE(std::string::npos, xml.find("call menu entry root resume 1;")) << xml;
}

TEST_F(DvdmlVerifierPreview, ButtonMenuLeadsWhereTheDvdmlSays)
{
    const std::string out = *dir_ / "menu";
    ASSERT_NO_FATAL_FAILURE(Build("button-menu.xml", out));
    const std::string listed = Shell("lsdvd -x '" + out + "/preview' 2>&1");
    EXPECT_NE(std::string::npos, listed.find("Title: 02")) << listed;
    EXPECT_EQ("rc=0\n", Shell(std::string(DVDNAV_WALK) + " '" + out + "/disc' >/dev/null 2>&1; echo rc=$?"));
    fs::create_directories(out + "/unauthored");
    Shell("cd '" + out + "/unauthored' && dvdunauthor '" + out + "/disc' >/dev/null 2>&1");
    const std::string xml = ReadAll(out + "/unauthored/dvdauthor.xml");
    // Each command is looked for on its own, so a failure names the one that is missing. The check
    // shows that a command is present somewhere on the disc, not which button or chain holds it.
    for (const char* wanted :
         {"jump title 1 chapter 1;", "jump title 1 chapter 2;", "jump title 2;", "jump titleset 1 menu entry root;",
          "jump pgc 2;", "jump program top;", "call menu entry root resume 1;"})
        EXPECT_NE(std::string::npos, xml.find(wanted)) << wanted << "\n" << xml;
}

// The first navigation pack's highlight of a VOB, and the sub-picture
// streams its packs carry.
struct MenuVob {
    pci_t pci{};
    // While this is false, pci is all zeros and must not be judged; callers assert it first.
    bool found = false;
    std::set<int> subPictureStreams;
};

// Walks the file in 2048-byte sectors, takes the highlight from the first navigation pack and
// collects sub-picture numbers from all the others. A missing file gives found == false and an
// empty set.
MenuVob ReadMenuVob(const std::string& path)
{
    MenuVob vob;
    const std::string bytes = ReadAll(path);
    for (std::size_t at = 0; at + 2048 <= bytes.size(); at += 2048) {
        const auto* pack = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        // A sector that does not open with the pack start code 00 00 01 BA is skipped; an
        // incomplete one at the end is never read.
        if (pack[0] != 0 || pack[1] != 0 || pack[2] != 1 || pack[3] != 0xBA) continue;
        // In a navigation pack the 14-byte pack header and 24-byte system header put the PCI
        // packet at 38, or 0x26. Six bytes of packet header and one substream byte follow, so its
        // data starts at 0x2D.
        if (!vob.found && pack[0x26] == 0 && pack[0x27] == 0 && pack[0x28] == 1 && pack[0x29] == 0xBF) {
            // navRead_PCI takes a writable buffer, so it is given a copy of the const sector.
            std::vector<unsigned char> pci(pack + 0x2D, pack + 0x2D + 0x3D4);
            navRead_PCI(&vob.pci, pci.data());
            vob.found = true;
        } else if (pack[14] == 0 && pack[15] == 0 && pack[16] == 1 && pack[17] == 0xBD) {
            // Byte 22 holds the length of the optional packet header, so the payload, whose first
            // byte is the substream id, starts at 23 plus that length.
            const int substream = pack[23 + pack[22]];
            // Ids 0x20 to 0x3F are sub-pictures, the low five bits being the stream: 0x21 gives 1.
            // AC-3 audio at 0x80 shares this packet type and is left out by the mask.
            if ((substream & 0xE0) == 0x20) vob.subPictureStreams.insert(substream & 0x1F);
        }
    }
    return vob;
}

// A wide menu in English and in French: each language unit's menu leads its
// buttons elsewhere, shows the wide sub-picture stream on a wide screen and
// places its buttons three ways (wide, letterbox, pan-scan). The title
// selects its two sub-picture streams crosswise.
TEST_F(DvdmlVerifierPreview, WideMenusInTwoLanguagesLeadWhereTheirUnitsSay)
{
    const std::string out = *dir_ / "wide";
    ASSERT_NO_FATAL_FAILURE(Build("wide-menus.xml", out));
    const std::string walk = std::string(DVDNAV_WALK);
    // The same disc is walked twice, differing only in the player's menu language, so any
    // difference in the output comes from the language units.
    const std::string english = Shell(walk + " '" + out + "/disc' 2>/dev/null; echo rc=$?");
    const std::string french = Shell(walk + " --menu-language fr '" + out + "/disc' 2>/dev/null; echo rc=$?");
    for (const std::string& walked : {english, french}) {
        EXPECT_NE(std::string::npos, walked.find("rc=0")) << walked;
        EXPECT_NE(std::string::npos, walked.find("first menu: 3 buttons\n")) << walked;
        EXPECT_NE(std::string::npos, walked.find("first menu: sub-picture stream 1\n")) << walked;
    }
    for (int b = 1; b <= 3; ++b) {
        // English button b leads to chapter b, French to 4 - b: 1 to 3, 2 to 2, 3 to 1. The
        // newline in the searched text keeps chapter 1 from matching chapter 10.
        const std::string button = "button " + std::to_string(b) + " -> title 1 chapter ";
        EXPECT_NE(std::string::npos, english.find(button + std::to_string(b) + "\n")) << english;
        EXPECT_NE(std::string::npos, french.find(button + std::to_string(4 - b) + "\n")) << french;
    }

    // The title shows two sub-picture streams, its first the second of the
    // title VOB set.
    const std::string listed = Shell("lsdvd -x '" + out + "/disc' 2>&1");
    EXPECT_NE(std::string::npos, listed.find("Audio streams: 01, Subpictures: 02")) << listed;
    dvd_reader_t* dvd = DVDOpen((out + "/disc").c_str());
    ASSERT_NE(nullptr, dvd);
    ifo_handle_t* ifo = ifoOpen(dvd, 1);
    ASSERT_NE(nullptr, ifo);
    EXPECT_EQ(2, ifo->vtsi_mat->nr_of_vts_subp_streams);
    // The top bit marks the stream as present, and each byte then names the stream for 4:3, wide,
    // letterbox and pan-scan. 0x81010101 is stream 1 in all four, and 0x80000000 below is stream 0
    // in all four: the crosswise choice.
    EXPECT_EQ(0x81010101u, ifo->vts_pgcit->pgci_srp[0].pgc->subp_control[0]);
    EXPECT_EQ(0x80000000u, ifo->vts_pgcit->pgci_srp[0].pgc->subp_control[1]);
    EXPECT_EQ(0u, ifo->vts_pgcit->pgci_srp[0].pgc->subp_control[2]);
    ASSERT_NE(nullptr, ifo->pgci_ut);
    // One logical stream, although three are carried for it: the display mode picks among them
    // through subp_control below.
    EXPECT_EQ(1, ifo->vtsi_mat->nr_of_vtsm_subp_streams);
    ASSERT_EQ(2, ifo->pgci_ut->nr_of_lus);
    // The code is two letters in one number, first letter high: "en" is 0x656E.
    const std::uint16_t languages[2] = {'e' << 8 | 'n', 'f' << 8 | 'r'};
    for (int lu = 0; lu < 2; ++lu) {
        SCOPED_TRACE(lu);
        EXPECT_EQ(languages[lu], ifo->pgci_ut->lu[lu].lang_code);
        EXPECT_EQ(0x80, ifo->pgci_ut->lu[lu].exists);
        const pgcit_t* chains = ifo->pgci_ut->lu[lu].pgcit;
        ASSERT_EQ(2, chains->nr_of_pgci_srp);
        // 4:3 stream 0, wide 1, letterbox 2, pan-scan 0.
        EXPECT_EQ(0x80010200u, chains->pgci_srp[1].pgc->subp_control[0]);
        EXPECT_EQ(0u, chains->pgci_srp[1].pgc->subp_control[1]);
    }
    // The handle was opened from the reader, so it is closed first.
    ifoClose(ifo);
    DVDClose(dvd);

    const MenuVob vob = ReadMenuVob(out + "/disc/VIDEO_TS/VTS_01_0.VOB");
    ASSERT_TRUE(vob.found);
    const hl_gi_t& gi = vob.pci.hli.hl_gi;
    // The 36 button slots are split evenly among the groups, so three groups start at slots 0, 12
    // and 24.
    EXPECT_EQ(3, gi.btngr_ns);
    EXPECT_EQ(1, gi.btngr1_dsp_ty); // wide
    EXPECT_EQ(2, gi.btngr2_dsp_ty); // letterbox
    EXPECT_EQ(4, gi.btngr3_dsp_ty); // pan-scan
    EXPECT_EQ(3, gi.btn_ns);
    // Button 1 of each group of twelve: as wide, squeezed, shifted.
    const btni_t* buttons = vob.pci.hli.btnit;
    EXPECT_EQ((std::vector<unsigned>{60, 209, 100, 159}),
              (std::vector<unsigned>{buttons[0].x_start, buttons[0].x_end, buttons[0].y_start, buttons[0].y_end}));
    // Letterboxing keeps x and maps y to y * 3/4 + 60: 100 becomes 135, and 159 becomes 179 with
    // the fraction dropped.
    EXPECT_EQ((std::vector<unsigned>{60, 209, 135, 179}),
              (std::vector<unsigned>{buttons[12].x_start, buttons[12].x_end, buttons[12].y_start, buttons[12].y_end}));
    // Pan-scan moves x left by 90 and keeps y: 209 becomes 119, and 60 would fall below zero and
    // is expected as 0.
    EXPECT_EQ((std::vector<unsigned>{0, 119, 100, 159}),
              (std::vector<unsigned>{buttons[24].x_start, buttons[24].x_end, buttons[24].y_start, buttons[24].y_end}));
    // Neighbours are numbered within the group: the button right of the first is 2, not 14.
    EXPECT_EQ(2, buttons[12].right);
    // The menu VOB carries one stream each for 4:3, wide and letterbox, pan-scan sharing stream 0;
    // the title VOB carries its own two.
    EXPECT_EQ((std::set<int>{0, 1, 2}), vob.subPictureStreams);
    EXPECT_EQ((std::set<int>{0, 1}), ReadMenuVob(out + "/disc/VIDEO_TS/VTS_01_1.VOB").subPictureStreams);

    fs::create_directories(out + "/unauthored");
    Shell("cd '" + out + "/unauthored' && dvdunauthor '" + out + "/disc' >/dev/null 2>&1");
    const std::string xml = ReadAll(out + "/unauthored/dvdauthor.xml");
    EXPECT_NE(std::string::npos, xml.find("<menus lang=\"en\">")) << xml;
    EXPECT_NE(std::string::npos, xml.find("<menus lang=\"fr\">")) << xml;
}

} // namespace
