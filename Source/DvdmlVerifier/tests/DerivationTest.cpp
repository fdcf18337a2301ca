// The derivation on its own: every fixture's IFOML, walked the way the
// preview feed walks it, makes exactly the calls the derivation made on
// the field model; and what the walk of a damaged document does.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Base/testing/TempDir.h"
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
    EXPECT_EQ("00000340", value("VTS/VTSI/VTS_PGCIT/VTS_PGCI/PGC_GI/PGC_PB_TM"));
    EXPECT_EQ("00000140", value("VTS/VTSI/VTS_PGCIT/VTS_PGCI/C_PBIT/C_PBI/C_PBTM"));
    EXPECT_EQ("00000240", value("VTS/VTSTT_VOBS/VOB_BLK/VOB/CELL[2]/VIDEO/VU/In"));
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
                                           "wide-menus.xml"));

} // namespace
