// The derivation on its own: every fixture's IFOML, walked the way the
// preview feed walks it, makes exactly the calls the derivation made on
// the field model; and what the walk of a damaged document does.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "DvdmlVerifier/IfomlDerivation.h"
#include "FeedWalk.h"
#include "Xml/XmlNode.h"

namespace {

using DvdmlVerifier::FeedCall;

Discaro::Xml::DocumentPtr Fixture(const std::string& name)
{
    std::ifstream in(std::string(DVDML_VERIFIER_TESTDATA) + "/" + name);
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    for (std::size_t at; (at = text.find("@MEDIA@")) != std::string::npos;) text.replace(at, 7, "/media");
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

INSTANTIATE_TEST_SUITE_P(Fixtures, FeedAgreement, ::testing::Values("movie-three-chapters.xml", "two-title-sets.xml"));

} // namespace
