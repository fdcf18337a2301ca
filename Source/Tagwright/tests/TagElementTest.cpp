// IDs, attribute order, time codes and the written document.
#include <gtest/gtest.h>

#include <string>

#include "Base/testing/TempDir.h"
#include "Tagwright/DvdmlElements.h"
#include "Tagwright/TagElement.h"

namespace {

using namespace Varnis;
using namespace Varnis::Dvdml;

// Checks the building blocks of the DVDML document: element IDs, the order of attributes on
// output, and the conversion of frames and milliseconds to time codes. Elements are written
// through a real document into a temporary folder and compared as text, so the serialised form
// itself is under test. ID counters are shared by the whole process, so a test that expects exact
// numbers resets them before it constructs its first element. The narrowing helper keeps one byte
// per UTF-16 unit and is correct for ASCII text only.
std::string Utf8(const std::u16string& text)
{
    std::string out;
    for (char16_t unit : text) out.push_back(static_cast<char>(unit));
    return out;
}

// The element written alone into a document of its own, as text.
std::string Written(TagElement& element)
{
    TestSupport::TempDir folder;
    const std::string path = folder / "out.xml";
    DvdmlDomManager document;
    // Hung straight on the document node, the element becomes the root.
    element.MakeTag(document, document.GetDocumentNode());
    // The path is widened byte by byte, which holds for an ASCII temporary path.
    EXPECT_TRUE(document.Save(LString(std::u16string(path.begin(), path.end()))));
    std::string text = TestSupport::ReadFile(path);
    const std::string declaration = "<?xml version=\"1.0\"?>\n";
    EXPECT_EQ(text.substr(0, declaration.size()), declaration);
    // The declaration is checked and cut off here, so the tests compare the element alone.
    text = text.substr(declaration.size());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

TEST(TagwrightIds, CountPerNameFromZeroInConstructionOrder)
{
    IDGenerator::ResetForTesting(); // the numbers below as in a fresh process
    TagElement first(u"PGCI");
    TagElement other(u"PG");
    TagElement second(u"PGCI");
    EXPECT_EQ(Utf8(first.GetId().str()), "PGCI.0");
    // PG starts at 0 although a PGCI was made before it: each name has its own counter.
    EXPECT_EQ(Utf8(other.GetId().str()), "PG.0");
    EXPECT_EQ(Utf8(second.GetId().str()), "PGCI.1");
    // Counters are never reset: a later element continues the number.
    EXPECT_EQ(Utf8(IDGenerator::GetID(LString(u"PGCI")).str()), "PGCI.2");
}

TEST(TagwrightAttributes, IdFirstThenOrdinalOrderLastValueWins)
{
    IDGenerator::ResetForTesting(); // the numbers below as in a fresh process
    TagElement element(u"BTN_POSI");
    element.SetAttribute(u"Y_Start", u"1");
    element.SetAttribute(u"X_Start", u"2");
    element.SetAttribute(u"X_End", u"3");
    element.SetAttribute(u"Y_End", u"4");
    element.SetAttribute(u"xmlns:MirelObject", u"b");
    element.SetAttribute(u"xmlns", u"a");
    // Setting X_End again replaces the 3 and adds no second attribute.
    element.SetAttribute(u"X_End", u"5");
    // The order is by code unit: capitals come before small letters, X_End before X_Start because
    // E precedes S, and xmlns before the longer name it begins.
    EXPECT_EQ(Written(element),
              "<BTN_POSI ID=\"BTN_POSI.0\" X_End=\"5\" X_Start=\"2\" Y_End=\"4\" Y_Start=\"1\" "
              "xmlns=\"a\" xmlns:MirelObject=\"b\"/>");
}

TEST(TagwrightAttributes, ElementWithoutAttributesCarriesIdAlone)
{
    IDGenerator::ResetForTesting(); // the numbers below as in a fresh process
    TagElement element(u"FSTA_DSP");
    EXPECT_EQ(Written(element), "<FSTA_DSP ID=\"FSTA_DSP.0\"/>");
}

TEST(TagwrightTimeCodes, FramesAtThirtyOrTwentyFive)
{
    struct Case {
        std::int32_t system;
        std::uint32_t frames;
        const char* text;
    };
    // Only system 1 counts 25 frames a second; -1, 0 and 2 count 30, so 25 frames stay below one
    // second for system 2. 1799 is 59 * 30 + 29. 10800000 / 30 is 360000 s, or 100 hours, which
    // shows that the hours neither wrap nor stop at two digits.
    const Case cases[] = {
        {0, 0, "00:00:00:00"},      {0, 29, "00:00:00:29"},        {0, 30, "00:00:01:00"},  {0, 1799, "00:00:59:29"},
        {0, 108000, "01:00:00:00"}, {0, 10800000, "100:00:00:00"}, {-1, 30, "00:00:01:00"}, {1, 24, "00:00:00:24"},
        {1, 25, "00:00:01:00"},     {1, 90000, "01:00:00:00"},     {2, 25, "00:00:00:25"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(TimeCodeConverter(c.system).ToTimeCode(c.frames).str()), c.text) << c.system << " " << c.frames;
}

TEST(TagwrightTimeCodes, MillisecondsKeepThreeDigits)
{
    EXPECT_EQ(Utf8(MillisecondTimeCode(0).str()), "00:00:00:00");
    EXPECT_EQ(Utf8(MillisecondTimeCode(3723456).str()), "01:02:03:456");
    // The last field is milliseconds, padded to two digits and not to three: 1005 ms leave 5,
    // written 05, while 456 above keeps its three.
    EXPECT_EQ(Utf8(MillisecondTimeCode(1005).str()), "00:00:01:05");
}

} // namespace
