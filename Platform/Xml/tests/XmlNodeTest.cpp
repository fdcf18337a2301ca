/*
 * Checks the pattern translation twice: as plain text, row by row, and through what the translated
 * queries select in a small parsed document. Nodes only point into that document, so the test's
 * DocumentPtr has to outlive each Node taken from it.
 */
#include "Xml/XmlNode.h"

#include <gtest/gtest.h>

#include <string>

#include "Xml/XmlSupport.h"

using namespace Discaro::Xml;

namespace {

DocumentPtr Parse(const std::string& text)
{
    Initialize();
    // Malformed text gives a null pointer here, which is why the caller asserts on the document
    // before using it.
    return DocumentPtr(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), "mem.xml", nullptr, kSafeParseOptions));
}

std::string Names(const std::vector<Node>& nodes)
{
    std::string s;
    // The comma goes in only once s holds something, so an empty selection gives "" and two nodes
    // give "A,B".
    for (const Node& n : nodes) s += (s.empty() ? "" : ",") + n.Name();
    return s;
}

} // namespace

TEST(XmlNode, PatternsTranslateToXPath)
{
    struct Case {
        const char* pattern;
        const char* xpath;
    } cases[] = {
        {"./*[1]", "./*[2]"},
        {"./*[0]", "./*[1]"},
        {"./*[ 12 ]", "./*[13]"},
        {".//*", ".//*"},
        {"@Operation|@Condition", "@Operation|@Condition"},
        {"ancestor(A|B)", "ancestor::*[self::A or self::B][1]"},
        {"ancestor( FP_PGCI | VMG )", "ancestor::*[self::FP_PGCI or self::VMG][1]"},
        {"ancestor(VMG)/@x", "ancestor::*[self::VMG][1]/@x"},
        {"X[@a='[1]']", "X[@a='[1]']"}, // quoted text is left alone
        {"myancestor(A)", "myancestor(A)"}, // only the function, not a longer name
        {"X[@n]", "X[@n]"},
        {"//DVD/@output_directory", "//DVD/@output_directory"},
    };
    // The pattern is streamed so that a failure names its row; EXPECT lets the remaining rows run.
    for (const Case& c : cases) EXPECT_EQ(XslPatternToXPath(c.pattern), c.xpath) << c.pattern;
}

TEST(XmlNode, NamesParentsAttributesAndSelections)
{
    DocumentPtr doc = Parse("<VMG><FP_PGCI><PGC><PRE_CMD><CMD a='1&amp;2'><EQ/><Mov><x/></Mov></CMD>"
                            "</PRE_CMD></PGC></FP_PGCI></VMG>");
    ASSERT_TRUE(doc);
    Node root = Node::DocumentElement(doc.get());
    ASSERT_TRUE(root);
    Node cmd = root.SelectSingle(".//CMD");
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd.Name(), "CMD");
    EXPECT_EQ(cmd.Parent().Name(), "PRE_CMD");
    std::string value;
    EXPECT_TRUE(cmd.Attribute("a", value));
    EXPECT_EQ(value, "1&2");
    EXPECT_FALSE(cmd.Attribute("b", value));

    EXPECT_EQ(Names(cmd.Select(".//*")), "EQ,Mov,x");
    EXPECT_EQ(cmd.SelectSingle("./*[1]").Name(), "Mov");
    EXPECT_FALSE(cmd.SelectSingle("./*[2]"));
    // The nearest ancestor decides, not the outermost.
    EXPECT_EQ(cmd.SelectSingle("ancestor(FP_PGCI|VMG)").Name(), "FP_PGCI");
    EXPECT_EQ(cmd.SelectSingle("ancestor(VMG|VTS_PGCI)").Name(), "VMG");
    EXPECT_FALSE(cmd.SelectSingle("ancestor(VTS_PGCI)"));
    // CMD has no b, so the union yields a alone.
    Node attr = cmd.SelectSingle("@b|@a");
    ASSERT_TRUE(attr);
    EXPECT_EQ(attr.Name(), "a");
    EXPECT_EQ(attr.Text(), "1&2");
    EXPECT_TRUE(cmd.Select("][").empty());
    EXPECT_TRUE(Node().Select(".//*").empty());
}
