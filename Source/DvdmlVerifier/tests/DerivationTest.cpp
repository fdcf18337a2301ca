// The derivation on its own: every fixture's IFOML, walked the way the
// preview feed walks it, makes exactly the calls the derivation made on
// the field model; and what the walk of a damaged document does.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Base/testing/TempDir.h"
#include "Com/ErrorReporter.h"
#include "DvdmlVerifier/IfomlDerivation.h"
#include "FeedWalk.h"
#include "TestBitmap.h"
#include "Xml/XmlNode.h"

namespace {

using DvdmlVerifier::FeedCall;

// The streams need not exist for the derivation; the sub-picture bitmaps
// must, since the field model opens them when their path is given.
const std::string& Media()
{
    static TestSupport::TempDir* dir = [] {
        auto* d = new TestSupport::TempDir();
        TestBitmap::Write(*d / "buttons.bmp", 720, 480);
        return d;
    }();
    return dir->path();
}

// The fixture, with its first |from| replaced by |to| when given.
Discaro::Xml::DocumentPtr Fixture(const std::string& name, const std::string& from = {}, const std::string& to = {})
{
    std::ifstream in(std::string(DVDML_VERIFIER_TESTDATA) + "/" + name);
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    for (std::size_t at; (at = text.find("@MEDIA@")) != std::string::npos;) text.replace(at, 7, Media());
    if (!from.empty()) {
        const std::size_t at = text.find(from);
        if (at == std::string::npos) return nullptr;
        text.replace(at, from.size(), to);
    }
    return Discaro::Xml::DocumentPtr(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, Discaro::Xml::kSafeParseOptions));
}

std::string Show(const FeedCall& c)
{
    static const char* kinds[] = {"Hex", "Unresolved", "Hint", "Text", "Size"};
    return std::string(kinds[c.kind]) + " " + c.text + " " + std::to_string(c.id) + " " + std::to_string(c.n);
}

// The field model's traces stay out of whatever sink the host has put in
// place, also after the host has changed its sink between derivations;
// the host's sink still gets the derivation's other reports.
TEST(DerivationReports, TracesStayQuietWhenTheHostChangesItsSink)
{
    auto dvdml = Fixture("movie-three-chapters.xml");
    ASSERT_TRUE(dvdml);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("derivation " + std::to_string(round + 1));
        Discaro::Com::RecordingSink host;
        Discaro::Com::SetErrorReportSink(&host);
        auto d = DvdmlVerifier::DeriveIfoml(dvdml.get(), nullptr);
        ASSERT_TRUE(d.ifoml);
        int traces = 0;
        for (const auto& report : host.Reports()) {
            const auto* severity = report.Last(Discaro::Com::ReportField::Severity);
            traces += severity != nullptr && severity->number == 4;
        }
        EXPECT_EQ(0, traces);
        // The host's sink is in place again, and it takes it away, as a
        // test's tear-down does.
        EXPECT_EQ(&host, Discaro::Com::SetErrorReportSink(nullptr));
    }
}

class FeedAgreement : public ::testing::TestWithParam<const char*> { };

TEST_P(FeedAgreement, TheFeedsWalkMakesTheDerivationsCalls)
{
    auto dvdml = Fixture(GetParam());
    ASSERT_TRUE(dvdml);
    std::vector<FeedCall> made;
    auto d = DvdmlVerifier::DeriveIfoml(dvdml.get(), &made);
    ASSERT_TRUE(d.errors.empty()) << d.errors[0].element << ": " << d.errors[0].text;
    ASSERT_TRUE(d.ifoml);
    std::vector<FeedCall> walked;
    ASSERT_EQ(0, FeedWalk::Walk(Discaro::Xml::Node::DocumentElement(d.ifoml.get()), walked));
    ASSERT_GT(made.size(), 100u);
    const std::size_t n = std::min(made.size(), walked.size());
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(Show(made[i]), Show(walked[i])) << "call " << i;
    EXPECT_EQ(made.size(), walked.size());
}

// The generator's own sample document: what the generator writes, the
// derivation takes. Its sub-picture bitmap is ours (the sample names none
// that exists).
TEST(FeedAgreementWithTheGenerator, SampleDocumentDerivesAndWalksAlike)
{
    std::ifstream in(DVDML_GENERATOR_SAMPLE);
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    ASSERT_FALSE(text.empty());
    const std::string from = "<BMP ";
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
        const std::size_t source = text.find("Source=\"", at) + 8;
        text.replace(source, text.find('"', source) - source, Media() + "/buttons.bmp");
    }
    Discaro::Xml::DocumentPtr dvdml(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, Discaro::Xml::kSafeParseOptions));
    ASSERT_TRUE(dvdml);
    std::vector<FeedCall> made;
    auto d = DvdmlVerifier::DeriveIfoml(dvdml.get(), &made);
    ASSERT_TRUE(d.errors.empty()) << d.errors[0].element << ": " << d.errors[0].text;
    std::vector<FeedCall> walked;
    ASSERT_EQ(0, FeedWalk::Walk(Discaro::Xml::Node::DocumentElement(d.ifoml.get()), walked));
    ASSERT_EQ(made.size(), walked.size());
    for (std::size_t i = 0; i < made.size(); ++i) ASSERT_EQ(Show(made[i]), Show(walked[i])) << "call " << i;

    // Its first title: a cut of one movie, then a cut of three, whose cell
    // becomes three IFO cells of one clip each.
    const auto root = Discaro::Xml::Node::DocumentElement(d.ifoml.get());
    auto values = [&](const std::string& pattern) {
        std::vector<std::string> out;
        for (const auto& n : root.Select(pattern)) {
            std::string v;
            n.Attribute("value", v);
            out.push_back(v);
        }
        return out;
    };
    const std::string title = "VTS/VTSI/VTS_PGCIT/VTS_PGCI[0]";
    EXPECT_EQ((std::vector<std::string>{"00000204"}), values(title + "/PGC_GI/PGC_CNT"));
    EXPECT_EQ((std::vector<std::string>{"01", "02"}), values(title + "/PGC_PGMAP/EN_CN"));
    EXPECT_EQ((std::vector<std::string>{"01", "02", "03", "04"}), values(title + "/C_POSIT/C_POSI/C_IDN"));
    EXPECT_EQ(4u, root.Select("VTS/VTSTT_VOBS/VOB_BLK[0]/VOB/CELL").size());
    for (const auto& cell : root.Select("VTS/VTSTT_VOBS/VOB_BLK[0]/VOB/CELL"))
        EXPECT_EQ(1u, cell.Select(".//VU").size());
}

// The same movie on a 625-line disc: 25 frames a second in every time.
TEST(DerivationNumbers, PalDiscCountsTwentyFiveFramesASecond)
{
    auto dvdml = Fixture("movie-three-chapters.xml");
    ASSERT_TRUE(dvdml);
    for (const auto& v : Discaro::Xml::Node::DocumentElement(dvdml.get()).Select(".//*[@System]")) {
        xmlSetProp(v.Get(), BAD_CAST "System", BAD_CAST "625");
        xmlSetProp(v.Get(), BAD_CAST "Resolution", BAD_CAST "720x576");
    }
    auto d = DvdmlVerifier::DeriveIfoml(dvdml.get());
    ASSERT_TRUE(d.errors.empty()) << d.errors[0].text;
    const auto root = Discaro::Xml::Node::DocumentElement(d.ifoml.get());
    auto value = [&](const std::string& pattern) {
        std::string v;
        root.SelectSingle(pattern).Attribute("value", v);
        return v;
    };
    EXPECT_EQ("5000", value("VTS/VTSI/VTSI_MAT/VTS_V_ATR"));
    EXPECT_EQ("5000", value("VMG/VMGI/VMGI_MAT/VMGM_V_ATR"));
    // The title set's menu domain has a chain but no cells: its playback
    // time still counts 25 frames a second, which its attributes must say.
    EXPECT_EQ("5000", value("VTS/VTSI/VTSI_MAT/VTSM_V_ATR"));
    EXPECT_EQ("00000040", value("VTS/VTSI/VTSM_PGCI_UT/VTSM_LU/VTSM_PGCI/PGC_GI/PGC_PB_TM"));
    EXPECT_EQ("00000340", value("VTS/VTSI/VTS_PGCIT/VTS_PGCI/PGC_GI/PGC_PB_TM"));
    EXPECT_EQ("00000140", value("VTS/VTSI/VTS_PGCIT/VTS_PGCI/C_PBIT/C_PBI/C_PBTM"));
    EXPECT_EQ("00000240", value("VTS/VTSTT_VOBS/VOB_BLK/VOB/CELL[2]/VIDEO/VU/In"));
}

TEST(GopBoundaries, NearestBoundaryOfAFrame)
{
    // GOPs of 13 frames, the last of 12: the stream ends at 90.
    const std::vector<long long> closed = {0, 13, 26, 39, 52, 65, 78, 90};
    const struct {
        long long frame;
        std::vector<long long> starts;
        long long expected;
    } cases[] = {
        {30, closed, 26}, // nearer the earlier start
        {60, closed, 65}, // nearer the later
        {26, closed, 26}, // on a start already
        {0, closed, 0}, // the stream's start
        {84, closed, 78}, // a tie: the earlier
        {90, closed, 90}, // the stream's end
        {450, closed, 450}, // beyond it: the multiplexer fills the rest
        {30, {}, 30}, // a stream that could not be read
        {30, {0, 90}, 0}, // one GOP
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, DvdmlVerifier::NearestGopBoundary(c.frame, c.starts)) << c.frame;
}

// With the streams' GOPs known, each clip's In and Out move to the nearest
// boundary of its stream, its audio by as much, and the playback times
// follow; a clip that holds no whole GOP is refused by its ID.
TEST(GopBoundaries, ClipsMoveToTheirStreamsGopStarts)
{
    const auto starts = [](const std::string& source) {
        return source.size() >= 9 && source.compare(source.size() - 9, 9, "title.m2v") == 0
            ? std::vector<long long>{0, 13, 26, 39, 52, 65, 78, 90}
            : std::vector<long long>{};
    };
    auto dvdml = Fixture("movie-three-chapters.xml");
    ASSERT_TRUE(dvdml);
    const auto set = [&](const char* id, const char* attribute, const char* value) {
        const std::string pattern = std::string(".//*[@ID='") + id + "']";
        xmlSetProp(Discaro::Xml::Node::DocumentElement(dvdml.get()).SelectSingle(pattern).Get(), BAD_CAST attribute,
                   BAD_CAST value);
    };
    // The third chapter's audio starts a frame late: it keeps that frame.
    set("AU.2", "In", "00:00:02:01");
    // The menu's still clip runs on beyond its stream's end.
    set("VU.3", "Out", "00:00:15:00");
    std::vector<FeedCall> made;
    auto d = DvdmlVerifier::DeriveIfoml(dvdml.get(), &made, starts);
    ASSERT_TRUE(d.errors.empty()) << d.errors[0].element << ": " << d.errors[0].text;
    const auto root = Discaro::Xml::Node::DocumentElement(d.ifoml.get());
    auto values = [&](const std::string& pattern) {
        std::vector<std::string> out;
        for (const auto& n : root.Select(pattern)) {
            std::string v;
            n.Attribute("value", v);
            out.push_back(v);
        }
        return out;
    };
    const std::string cells = "VTS/VTSTT_VOBS/VOB_BLK/VOB/CELL";
    // Frames 0, 26, 65, 90 at 30 a second, as BCD with the rate bits.
    EXPECT_EQ((std::vector<std::string>{"000000C0", "000000E6", "000002C5"}), values(cells + "/VIDEO/VU/In"));
    EXPECT_EQ((std::vector<std::string>{"000000E6", "000002C5", "000003C0"}), values(cells + "/VIDEO/VU/Out"));
    EXPECT_EQ((std::vector<std::string>{"000000C0", "000000E6", "000002C6"}), values(cells + "/AUDIO/AU/In"));
    EXPECT_EQ((std::vector<std::string>{"000000E6", "000002C5", "000003C0"}), values(cells + "/AUDIO/AU/Out"));
    const std::string chain = "VTS/VTSI/VTS_PGCIT/VTS_PGCI";
    EXPECT_EQ((std::vector<std::string>{"000000E6", "000001C9", "000000E5"}), values(chain + "/C_PBIT/C_PBI/C_PBTM"));
    EXPECT_EQ((std::vector<std::string>{"000003C0"}), values(chain + "/PGC_GI/PGC_PB_TM"));
    EXPECT_EQ((std::vector<std::string>{"000015C0"}), values("VMG/VMGM_VOBS/VOB_BLK/VOB/CELL/VIDEO/VU/Out"));
    std::vector<FeedCall> walked;
    ASSERT_EQ(0, FeedWalk::Walk(root, walked));
    EXPECT_EQ(made, walked);

    set("VU.1", "Out", "00:00:01:01");
    d = DvdmlVerifier::DeriveIfoml(dvdml.get(), nullptr, starts);
    ASSERT_EQ(1u, d.errors.size());
    EXPECT_EQ("VU.1", d.errors[0].element);
    EXPECT_FALSE(d.ifoml);
}

// The second and third chapters as blocks of two VOBs: each C plays the
// cell of each angle, marked first and last of an angle block, and a block
// counts once in the chain's time.
TEST(AngleBlocks, CellsOfEveryAngleInTheChain)
{
    auto dvdml = Fixture("angle-block.xml");
    ASSERT_TRUE(dvdml);
    auto d = DvdmlVerifier::DeriveIfoml(dvdml.get());
    ASSERT_TRUE(d.errors.empty()) << d.errors[0].element << ": " << d.errors[0].text;
    const auto root = Discaro::Xml::Node::DocumentElement(d.ifoml.get());
    auto values = [&](const std::string& pattern) {
        std::vector<std::string> out;
        for (const auto& n : root.Select(pattern)) {
            std::string v;
            n.Attribute("value", v);
            out.push_back(v);
        }
        return out;
    };
    const std::string chain = "VTS/VTSI/VTS_PGCIT/VTS_PGCI";
    EXPECT_EQ((std::vector<std::string>{"00000305"}), values(chain + "/PGC_GI/PGC_CNT"));
    EXPECT_EQ((std::vector<std::string>{"000003C0"}), values(chain + "/PGC_GI/PGC_PB_TM"));
    EXPECT_EQ((std::vector<std::string>{"01", "02", "04"}), values(chain + "/PGC_PGMAP/EN_CN"));
    EXPECT_EQ((std::vector<std::string>{"00000000", "50000000", "D0000000", "50000000", "D0000000"}),
              values(chain + "/C_PBIT/C_PBI/C_CAT"));
    EXPECT_EQ((std::vector<std::string>{"0001", "0002", "0003", "0004", "0005"}),
              values(chain + "/C_POSIT/C_POSI/C_VOB_IDN"));
    EXPECT_EQ((std::vector<std::string>{"02"}), values("VMG/VMGI/TT_SRPT/TT_SRP/AGL_Ns"));
    EXPECT_EQ(2u, root.Select("VTS/VTSTT_VOBS/VOB_BLK[1]/VOB").size());
}

TEST(AngleBlocks, RefusalsNameTheElement)
{
    const std::string fixture = [] {
        std::ifstream in(std::string(DVDML_VERIFIER_TESTDATA) + "/angle-block.xml");
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }();
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = fixture;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    // The menu's VOB once more, as a second angle.
    const std::string menuVob = fixture.substr(fixture.find("<VOB ID=\"VOB.1\">"),
                                               fixture.find("</VOB>", fixture.find("<VOB ID=\"VOB.1\">")) + 6 -
                                                   fixture.find("<VOB ID=\"VOB.1\">"));
    std::string menuAngle = menuVob;
    for (const char* id : {"VOB.1", "CELL.3", "VIDEO.3", "VU.3", "NAVIGATION.3", "VOBU_UOP_CTL.3"}) {
        const std::string from = std::string("ID=\"") + id + "\"";
        menuAngle.replace(menuAngle.find(from), from.size(), std::string("ID=\"") + id + "9\"");
    }
    const struct {
        const char* what;
        std::string text;
        const char* element;
    } cases[] = {
        {"a C of the second angle", replaced("Cell=\"CELL.1\"", "Cell=\"CELL.11\""), "C.1"},
        {"angles of different lengths",
         replaced("ID=\"VU.11\" In=\"00:00:01:00\" Out=\"00:00:02:00\"",
                  "ID=\"VU.11\" In=\"00:00:01:00\" Out=\"00:00:02:10\""),
         "CELL.11"},
        {"an angle of two cells",
         replaced("<VOB ID=\"VOB.11\">",
                  "<VOB ID=\"VOB.11\"><CELL ID=\"CELL.99\"><NAVIGATION ID=\"NAVIGATION.99\"/></CELL>"),
         "VOB_BLK.10"},
        {"an angle block in a menu", replaced(menuVob, menuVob + menuAngle), "VOB_BLK.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Discaro::Xml::DocumentPtr dvdml(xmlReadMemory(c.text.data(), static_cast<int>(c.text.size()), nullptr, nullptr,
                                                      Discaro::Xml::kSafeParseOptions));
        ASSERT_TRUE(dvdml);
        const auto d = DvdmlVerifier::DeriveIfoml(dvdml.get());
        ASSERT_EQ(1u, d.errors.size());
        EXPECT_EQ(c.element, d.errors[0].element) << d.errors[0].text;
        EXPECT_FALSE(d.ifoml);
    }
}

// A stream's channels are its ACH elements, within what its coding and
// rate carry on a DVD.
TEST(AudioAttributes, ChannelsOfEachStream)
{
    const struct {
        const char* coding;
        const char* fs;
        int channels;
        const char* attribute; // empty: refused
    } cases[] = {
        {"AC-3", "48kHz", 1, "0000000000000000"},
        {"AC-3", "48kHz", 2, "0001000000000000"},
        {"AC-3", "48kHz", 6, "0005000000000000"},
        {"AC-3", "48kHz", 7, ""},
        {"PCM", "48kHz", 8, "8007000000000000"},
        {"PCM", "96kHz", 4, "8013000000000000"},
        {"PCM", "96kHz", 5, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.coding) + " " + c.fs + " " + std::to_string(c.channels));
        auto dvdml = Fixture("movie-three-chapters.xml");
        ASSERT_TRUE(dvdml);
        xmlNode* atr = Discaro::Xml::Node::DocumentElement(dvdml.get()).SelectSingle(".//*[@ID='AST_ATR.0']").Get();
        ASSERT_NE(atr, nullptr);
        xmlSetProp(atr, BAD_CAST "Coding", BAD_CAST c.coding);
        xmlSetProp(atr, BAD_CAST "fs", BAD_CAST c.fs);
        for (int k = 2; k < c.channels; ++k) {
            xmlNode* ach = xmlNewNode(atr->ns, BAD_CAST "ACH");
            xmlNewProp(ach, BAD_CAST "ID", BAD_CAST("ACH.x" + std::to_string(k)).c_str());
            xmlAddPrevSibling(atr->last, ach);
        }
        if (c.channels == 1) {
            xmlNode* second = atr->children->next;
            xmlUnlinkNode(second);
            xmlFreeNode(second);
        }
        const auto d = DvdmlVerifier::DeriveIfoml(dvdml.get());
        if (*c.attribute == 0) {
            ASSERT_EQ(1u, d.errors.size());
            EXPECT_EQ("AST_ATR.0", d.errors[0].element);
            continue;
        }
        ASSERT_TRUE(d.errors.empty()) << d.errors[0].text;
        std::string value;
        Discaro::Xml::Node::DocumentElement(d.ifoml.get())
            .SelectSingle("VTS/VTSI/VTSI_MAT/VTS_AST_ATRT/VTS_AST_ATR")
            .Attribute("value", value);
        EXPECT_EQ(c.attribute, value);
    }
}

// The manager menu's cell without its video: with a maker of still clips it
// plays one for a VOBU (12 frames NTSC, 10 PAL) of its domain's attributes,
// its frame size too (a SIF or half-D1 menu gets a clip of that size);
// without one it stays as it was; a clip that cannot be made is refused.
TEST(CellsWithoutVideo, PlayAStillClipOfTheirDomain)
{
    const struct {
        bool pal;
        const char* resolution; // the domain's, or none for the fixture's
        bool maker;
        const char* clip; // what the maker answers
        const char* out; // the VU's Out, empty: no VU; "!": refused
        unsigned word; // the attribute word asked for
    } cases[] = {
        {false, nullptr, true, "/clips/blank-ntsc.m2v", "000000D2", 0x4000},
        {true, nullptr, true, "/clips/blank-pal.m2v", "00000050", 0x5000},
        {false, "352x240", true, "/clips/blank-sif.m2v", "000000D2", 0x4018},
        {true, "352x576", true, "/clips/blank-half.m2v", "00000050", 0x5010},
        {false, nullptr, false, "", "", 0},
        {false, nullptr, true, "", "!", 0x4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pal ? "PAL " : "NTSC ") + (c.resolution ? c.resolution : "") +
                     (c.maker ? c.clip : "without maker"));
        auto dvdml = Fixture("movie-three-chapters.xml");
        ASSERT_TRUE(dvdml);
        const auto root = Discaro::Xml::Node::DocumentElement(dvdml.get());
        xmlNode* video = root.SelectSingle(".//*[@ID='VIDEO.3']").Get();
        ASSERT_NE(video, nullptr);
        xmlUnlinkNode(video);
        xmlFreeNode(video);
        if (c.pal)
            for (const auto& v : root.Select(".//*[@System]")) {
                xmlSetProp(v.Get(), BAD_CAST "System", BAD_CAST "625");
                xmlSetProp(v.Get(), BAD_CAST "Resolution", BAD_CAST "720x576");
            }
        if (c.resolution)
            for (const auto& v : root.Select(".//*[@Resolution]"))
                xmlSetProp(v.Get(), BAD_CAST "Resolution", BAD_CAST c.resolution);
        std::vector<unsigned> asked;
        DvdmlVerifier::FillerClipOf maker;
        if (c.maker)
            maker = [&](unsigned word) {
                asked.push_back(word);
                return std::string(c.clip);
            };
        std::vector<FeedCall> made;
        const auto d = DvdmlVerifier::DeriveIfoml(dvdml.get(), &made, {}, maker);
        if (std::string(c.out) == "!") {
            ASSERT_EQ(1u, d.errors.size());
            EXPECT_EQ("CELL.3", d.errors[0].element);
            continue;
        }
        ASSERT_TRUE(d.errors.empty()) << d.errors[0].text;
        const auto ifoml = Discaro::Xml::Node::DocumentElement(d.ifoml.get());
        const auto units = ifoml.Select("VMG/VMGM_VOBS/VOB_BLK/VOB/CELL/VIDEO/VU");
        if (*c.out == 0) {
            EXPECT_TRUE(units.empty());
            EXPECT_TRUE(asked.empty());
            continue;
        }
        ASSERT_EQ(1u, units.size());
        std::string source, out, time;
        units[0].SelectSingle("Source").Attribute("value", source);
        units[0].SelectSingle("Out").Attribute("value", out);
        ifoml.SelectSingle("VMG/VMGI/VMGM_PGCI_UT/VMGM_LU/VMGM_PGCI/C_PBIT/C_PBI/C_PBTM").Attribute("value", time);
        EXPECT_EQ(c.clip, source);
        EXPECT_EQ(c.out, out);
        EXPECT_EQ(c.out, time);
        EXPECT_EQ(std::vector<unsigned>{c.word}, asked);
        std::vector<FeedCall> walked;
        ASSERT_EQ(0, FeedWalk::Walk(ifoml, walked));
        EXPECT_EQ(made, walked);
    }
}

// Menus a disc cannot hold; the finding names the element concerned.
TEST(DerivationFaults, MenuLanguagesStreamsAndButtonGroups)
{
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        const char* element;
    };
    const Case cases[] = {
        {"two language units of one language", "LCD=\"fr\"", "LCD=\"en\"", "LU.1"},
        {"a menu selecting two sub-picture streams", "<PGC_SPST_CTLT ID=\"PGC_SPST_CTLT.0\">",
         "<PGC_SPST_CTLT ID=\"PGC_SPST_CTLT.0\"><PGC_SPST_CTL ID=\"PGC_SPST_CTL.9\" Normal=\"SPST.1\"/>", "PGCI.1"},
        {"a wide stream that is an audio stream", "Wide=\"SPST.1\"", "Wide=\"AST.0\"", "PGC_SPST_CTL.0"},
        {"button groups listing the buttons in other orders", "<BTNI ID=\"BTNI.3\" Automatic=\"Off\" Button=\"BTN.0\"",
         "<BTNI ID=\"BTNI.3\" Automatic=\"Off\" Button=\"BTN.1\"", "BTNI.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto dvdml = Fixture("wide-menus.xml", c.from, c.to);
        ASSERT_TRUE(dvdml);
        const auto d = DvdmlVerifier::DeriveIfoml(dvdml.get());
        ASSERT_EQ(1u, d.errors.size());
        EXPECT_EQ(c.element, d.errors[0].element) << d.errors[0].text;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FeedAgreement,
                         ::testing::Values("movie-three-chapters.xml", "two-title-sets.xml", "button-menu.xml",
                                           "angle-block.xml", "wide-menus.xml"));

} // namespace
