/*
 * Checks how theme XML becomes numbers, strings and menu records, from a single integer up to
 * whole buttons and colour groups. Most tests parse a small document from a string, pick a node by
 * name, hand it to a reader, and compare the returned flag and the filled output. Joining a source
 * attribute to a path depends on CurrentThemeFileFolder(), which is shared state that stays set
 * between calls, so the tests that read a source assign it first. Many failing inputs differ from
 * a passing one in a single detail, which shows exactly what makes a reader refuse.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "StylesteadTestSupport.h"
#include "Stylestead/ThemeReaders.h"

using namespace StylesteadTest;
using namespace Varnis;

namespace {

// Builds a ColorMap with count entries. Only the first can be chosen by the caller; the rest are
// fillers with r=9 and no g or b, so Colors(16, x) gives x followed by fifteen fillers. Tests that
// read the last slot rely on that 9.
std::string Colors(int count, const std::string& first = "<Color r=\"1\" g=\"2\" b=\"3\"/>")
{
    std::string out;
    for (int i = 0; i < count; ++i) out += i == 0 ? first : "<Color r=\"9\"/>";
    return "<ColorMap>" + out + "</ColorMap>";
}

// Parsing skips leading white space, takes one optional sign, then reads decimal digits up to the
// first other character. "12px" gives 12 and "0x1F" gives 0 because it stops at the x. Text with
// no leading number gives 0 rather than an error, and values too large for 32 bits stop at the
// nearest limit. A no-break space does not count as white space.
TEST(ThemeInteger, ReadsLikeTheCLibrary)
{
    // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit in a 32-bit
    // int before the minus sign is applied.
    const struct {
        const char16_t* text;
        std::int32_t value;
    } cases[] = {
        {u"42", 42},
        {u"  \t 7", 7},
        {u"-12", -12},
        {u"+5", 5},
        {u"12px", 12},
        {u"px12", 0},
        {u"", 0},
        {u"- 3", 0},
        {u"0x1F", 0},
        {u"3.9", 3},
        {u"99999999999", 2147483647},
        {u"-99999999999", -2147483647 - 1},
        {u"\u00A012", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(LString(c.text).GetMBCSString());
        EXPECT_EQ(ParseThemeInteger(c.text), c.value);
    }
}

TEST(Searches, TakeTheFirstMatchInDocumentOrderAtAnyDepth)
{
    // The first A holds no B, so a search that settled on that A would find nothing. B 1 is a
    // direct child of an A, B 2 sits outside, and B 3 is one level deeper inside an A.
    Document doc("<r><x><A><q/></A></x><A><B id='1'/></A><B id='2'/><A><z><B id='3'/></z></A>"
                 "<M k='a'/><M k='b' id='4'/></r>");
    ASSERT_EQ(doc.loaded, S_OK);
    LString id;
    // ".//A//B" is the first B under any A, not "the first A's first B".
    DomNode b = SelectNodeAt(doc.Root(), u".//A//B", 0);
    ASSERT_NE(b, nullptr);
    GetAttribute(b, u"id", id);
    EXPECT_EQ(id, u"1");
    DomNodeList list;
    long length = 0;
    ASSERT_EQ(SelectNodes(doc.Root(), u".//A//B", list, length), S_OK);
    EXPECT_EQ(length, 2) << "a B outside every A does not count";
    ASSERT_EQ(SelectNodes(doc.Root(), u".//B", list, length), S_OK);
    EXPECT_EQ(length, 3);
    // The first M has k='a', so the search has to go past an element with the right name and the
    // wrong value.
    DomNode m = SelectNodeWithAttribute(doc.Root(), u"M", u"k", u"b");
    ASSERT_NE(m, nullptr);
    GetAttribute(m, u"id", id);
    EXPECT_EQ(id, u"4");
    // Attribute values are compared with case: 'b' exists, 'B' does not.
    EXPECT_EQ(SelectNodeWithAttribute(doc.Root(), u"M", u"k", u"B"), nullptr);
    // A quote and a bracket in the wanted value must be treated as ordinary characters. They may
    // not end the query early or let it match the M whose k is 'a'.
    EXPECT_EQ(SelectNodeWithAttribute(doc.Root(), u"M", u"k", u"a\"]"), nullptr);
    // An empty query is an error, unlike a valid query that finds nothing.
    EXPECT_EQ(SelectNodes(doc.Root(), u"", list, length), E_FAIL);
    EXPECT_EQ(SelectNode(nullptr, u"A"), nullptr);
    // The index counts from 0. Two nodes match, at 0 and 1, so 2 is past the end and gives null.
    EXPECT_EQ(SelectNodeAt(doc.Root(), u".//A//B", 2), nullptr);
    // The start node itself is never a match.
    EXPECT_EQ(SelectNode(doc.Node(u"q"), u"q"), nullptr);
}

TEST(Attributes, MissingReadsEmptyAndNonElementsFail)
{
    Document doc("<r a='x &amp; y'>text</r>");
    // Starts with old text so that the empty result below proves the call cleared it. A missing
    // attribute therefore can't leave the previous value behind, though the call still reports
    // S_OK.
    LString text(u"old");
    EXPECT_EQ(GetAttribute(doc.Node(u"r"), u"missing", text), S_OK);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(GetAttribute(doc.Node(u"r"), u"a", text), S_OK);
    EXPECT_EQ(text, u"x & y");
    EXPECT_EQ(GetAttribute(doc.Root(), u"a", text), E_FAIL) << "the document node is no element";
    EXPECT_EQ(GetAttribute(nullptr, u"a", text), E_FAIL);
}

TEST(Documents, RefuseBadFilesAndExternalEntities)
{
    TestSupport::TempDir dir;
    // The same handle is used for all the loads here. After the two failed ones it must hold no
    // document node.
    DomDocumentHandle handle;
    EXPECT_EQ(LoadDomDocument(handle, L(dir / "missing.xml")), E_FAIL);
    EXPECT_EQ(LoadDomDocument(handle, L(TestSupport::WriteFile(dir / "bad.xml", "<a><b></a>"))), E_FAIL);
    EXPECT_EQ(handle.GetDocumentNode(), nullptr);
    TestSupport::WriteFile(dir / "secret.txt", "SECRET");
    // The entity points at the file written just above by its full path and is used inside an
    // attribute. XML forbids external entities in attribute values, so a strict parser rejects the
    // file and the block below is skipped.
    const std::string xxe = "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY e SYSTEM 'file://" + dir.path() +
        "/secret.txt'>]><r><Bgm source='&e;'/></r>";
    // Refused outright or left unexpanded; never the file's content.
    if (LoadDomDocument(handle, L(TestSupport::WriteFile(dir / "xxe.xml", xxe))) == S_OK) {
        CurrentThemeFileFolder() = u"/f/";
        LString path;
        // The return value is left unchecked because an empty or a filled source would both be
        // acceptable; only the text that ends up in path matters.
        ReadSource(SelectNode(handle.GetDocumentNode(), u"Bgm"), path);
        EXPECT_EQ(path.str().find(u"SECRET"), std::u16string::npos);
    }
}

// One composite reader applied to a small element; what it must answer.
struct ReaderCase {
    const char* what;
    std::string xml;
    const char16_t* element; // the first element of this name is read
    // Gives back only the reader's success flag, so this table says nothing about the values that
    // were read.
    std::function<bool(DomNode)> read;
    bool ok;
};

TEST(CompositeReaders, PassOrFailAsThemesNeed)
{
    // Static storage lets the lambdas below use these outputs without capturing them. The contents
    // carry over from one row to the next, so rows may judge success but not the stored values.
    static ThemeColorInformation colors;
    static ThemeTextInformation text;
    static ThemeButtonInformation button;
    static ThemePicture picture;
    static std::uint32_t color;
    static ButtonColorInfo infos[3];
    const std::string font = "<Font auto_size='off'/>";
    const std::string style = "<Style bold='on' italic='off'/>";
    const std::string align = "<Align horiz_align='left' vert_align='top'/>";
    const std::string pack = "<ColorPack index='1' contrast='2'/>";
    // A complete ColorInfo needs its four tables. The row that leaves out Emphasis2ColorTable
    // fails for that reason alone.
    const std::string info = "<ColorInfo><BackgroundColorTable>" + pack + "</BackgroundColorTable><PatternColorTable>" +
        pack + "</PatternColorTable><Emphasis1ColorTable>" + pack + "</Emphasis1ColorTable><Emphasis2ColorTable>" +
        pack + "</Emphasis2ColorTable></ColorInfo>";
    const std::string bci = "<ButtonColorInfo><SelectColorInfo>" + info + "</SelectColorInfo><ActionColorInfo>" + info +
        "</ActionColorInfo></ButtonColorInfo>";
    // Builds a MenuGroup around the three parts that the rows vary: the colour map, the number of
    // button colour sets, and the attack elements at the end. Changing one argument at a time ties
    // a failure to one cause.
    auto group = [&](const std::string& map, int tables, const std::string& tail) {
        std::string t;
        for (int i = 0; i < tables; ++i) t += bci;
        return "<MenuGroup>" + map + "<ColorInfoTable>" + t + "</ColorInfoTable><DefaultColorInfo>" + info +
            "</DefaultColorInfo>" + tail + "</MenuGroup>";
    };
    // The link.txt named here is written by the loop below, next to each row's document. A row
    // that names none.txt fails because no such file is created.
    const std::string attack = "<AttackMovie source='a.mpg'/><AttackBgm source='link.txt'/>";
    auto readColors = [](DomNode n) { return ReadThemeColorInformation(n, colors); };
    auto readText = [](DomNode n) { return ReadText(n, text); };
    // Counts must be exact: 16 colours and 3 button colour sets pass, while one fewer or one more
    // fails. Keywords such as 'on' and 'left' are matched with case. Some gaps are allowed: a
    // Color without attributes, a ButtonPicture without a source, and unusable Shade or Gradation
    // parts still pass. A SubPicture, by contrast, needs a source that isn't empty.
    const ReaderCase cases[] = {
        {"16 colours", group(Colors(16), 3, attack), u"MenuGroup", readColors, true},
        {"15 colours", group(Colors(15), 3, attack), u"MenuGroup", readColors, false},
        {"17 colours", group(Colors(17), 3, attack), u"MenuGroup", readColors, false},
        {"2 button colour sets", group(Colors(16), 2, attack), u"MenuGroup", readColors, false},
        {"4 button colour sets", group(Colors(16), 4, attack), u"MenuGroup", readColors, false},
        {"no attack movie source", group(Colors(16), 3, "<AttackMovie/><AttackBgm source='link.txt'/>"), u"MenuGroup",
         readColors, false},
        {"attack music link missing", group(Colors(16), 3, "<AttackMovie source='a'/><AttackBgm source='none.txt'/>"),
         u"MenuGroup", readColors, false},
        {"attack music link not UTF-16",
         group(Colors(16), 3, "<AttackMovie source='a'/><AttackBgm source='plain.txt'/>"), u"MenuGroup", readColors,
         false},
        {"no AttackBgm", group(Colors(16), 3, "<AttackMovie source='a'/>"), u"MenuGroup", readColors, false},
        {"a ColorInfo without Emphasis2",
         "<ColorInfo><BackgroundColorTable>" + pack +
             "</BackgroundColorTable>"
             "<PatternColorTable>" +
             pack + "</PatternColorTable><Emphasis1ColorTable>" + pack + "</Emphasis1ColorTable></ColorInfo>",
         u"ColorInfo",
         [](DomNode n) {
             ColorInfo c;
             return ReadColorInfo(n, c);
         },
         false},
        {"table of 3", "<T>" + bci + bci + bci + "</T>", u"T", [](DomNode n) { return ReadColorInfoTable(n, infos); },
         true},
        {"a colour without attributes", "<Color/>", u"Color", [](DomNode n) { return ReadColor(n, color); }, true},
        {"text complete", "<Text>" + font + style + align + "</Text>", u"Text", readText, true},
        {"text without Style", "<Text>" + font + align + "</Text>", u"Text", readText, false},
        {"text without Align", "<Text>" + font + style + "</Text>", u"Text", readText, false},
        {"text without Font", "<Text>" + style + align + "</Text>", u"Text", readText, false},
        {"font without auto_size", "<Text><Font/>" + style + align + "</Text>", u"Text", readText, false},
        {"auto_size On", "<Text><Font auto_size='On'/>" + style + align + "</Text>", u"Text", readText, false},
        {"bold missing", "<Text>" + font + "<Style italic='on'/>" + align + "</Text>", u"Text", readText, false},
        {"Left", "<Text>" + font + style + "<Align horiz_align='Left' vert_align='top'/></Text>", u"Text", readText,
         false},
        {"no vert_align", "<Text>" + font + style + "<Align horiz_align='left'/></Text>", u"Text", readText, false},
        {"bad optional parts are ignored",
         "<Text>" + font + style + align + "<Shade/><Gradation gradation_type='radial'/></Text>", u"Text", readText,
         true},
        {"button with picture", "<Button><Text>" + font + style + align + "</Text><ButtonPicture/></Button>", u"Button",
         [](DomNode n) { return ReadButton(n, button); }, true},
        {"button without picture", "<Button><Text>" + font + style + align + "</Text></Button>", u"Button",
         [](DomNode n) { return ReadButton(n, button); }, false},
        {"button without text", "<Button><ButtonPicture source='p'/></Button>", u"Button",
         [](DomNode n) { return ReadButton(n, button); }, false},
        {"sub-picture without source", "<SubPicture x='1'/>", u"SubPicture",
         [](DomNode n) { return ReadPicture(n, picture); }, false},
        {"sub-picture with empty source", "<SubPicture source=''/>", u"SubPicture",
         [](DomNode n) { return ReadPicture(n, picture); }, false},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        Document doc("<root>" + c.xml + "</root>");
        ASSERT_EQ(doc.loaded, S_OK);
        // Both files carry the same text and differ only in encoding, so the plain.txt row can
        // fail only because of its bytes.
        TestSupport::WriteFile(doc.dir / "link.txt", LinkBytes(u"attack.wav\r\n"));
        TestSupport::WriteFile(doc.dir / "plain.txt", "attack.wav\r\n");
        // Must be set before the reader runs, and again for each row, since each document has its
        // own folder. The slash at the end is needed because folder and source are joined without
        // adding one.
        CurrentThemeFileFolder() = L(doc.dir.path() + "/");
        const DomNode node = doc.Node(c.element);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(c.read(node), c.ok);
    }
}

// Fills a full Text element and follows each attribute to its field, including the values that
// result when an attribute is left out.
TEST(CompositeReaders, ValuesLandWhereTheMenuBuildersLookForThem)
{
    Document doc("<r><Text x='10' y='20' width='30' height='40' angle='900' string='Hello'>"
                 "<Font r='300' g='1' b='2' auto_size='on' font_size='24' single_byte_font_face='Liberation Sans' "
                 "multi_byte_font_face='IPAPGothic'/><Style bold='on' italic='off'/>"
                 "<Align horiz_align='left' vert_align='bottom'/><Edge r='4' g='5' b='6'/>"
                 "<Shade r='7' offset_x='-2' offset_y='3' shade='on'/>"
                 "<Gradation gradation_type='circle'><InitialColor r='1'/><FinalColor b='1'/></Gradation></Text>"
                 "<Colors>" +
                 Colors(16, "<Color r='255' g='128' b='1'/>") + "</Colors></r>");
    ThemeTextInformation text;
    // Puts leftovers in the record first. The checks below then prove that ReadText resets the
    // whole record instead of only writing the fields it finds.
    text.property.text = u"stale";
    text.property.unused2[4] = 77;
    text.property.outerEdgeWidth = 9;
    ASSERT_TRUE(ReadText(doc.Node(u"Text"), text));
    EXPECT_EQ(text.property.size, sizeof(TextPropertyRecord));
    EXPECT_EQ(text.text, u"Hello");
    EXPECT_EQ(text.area.x, 10);
    EXPECT_EQ(text.area.angle, 900);
    // Red takes the lowest byte, green the next and blue the third. Here 300 - 256 = 44, so the
    // sum is 44 + 256 + 131072 = 131372.
    EXPECT_EQ(text.property.textColor, 44u + 256u * 1 + 65536u * 2) << "r keeps its low 8 bits";
    // The string goes to text.text only; the pointer inside the record stays null.
    EXPECT_EQ(text.property.text, nullptr);
    EXPECT_EQ(text.property.unused2[4], 0u);
    EXPECT_EQ(text.property.autoSize, 1);
    EXPECT_EQ(text.property.fontSize, 24);
    EXPECT_EQ(text.singleByteFontFace, u"Liberation Sans");
    EXPECT_EQ(text.multiByteFontFace, u"IPAPGothic");
    EXPECT_EQ(text.property.bold, 1);
    EXPECT_EQ(text.property.italic, 0);
    EXPECT_EQ(text.property.alignment, 66u) << "left 2 | bottom 64";
    EXPECT_EQ(text.property.edgeWidth, 0) << "no width reads as 0";
    EXPECT_EQ(text.property.edgeColor, 4u + 256u * 5 + 65536u * 6);
    EXPECT_EQ(text.property.outerEdgeWidth, 0) << "a good edge fills the second edge";
    EXPECT_EQ(text.property.outerEdgeColor, text.property.edgeColor);
    EXPECT_EQ(text.property.shadeOffsetX, -2);
    // Shade gives only r='7', so the absent g and b count as 0.
    EXPECT_EQ(text.property.shadeColor, 7u);
    EXPECT_EQ(text.property.shade, 1);
    EXPECT_EQ(text.property.gradationMode, 3);
    EXPECT_EQ(text.property.gradationColor1, 1u);
    EXPECT_EQ(text.property.gradationColor2, 65536u);

    std::uint32_t colors[16] = {};
    ASSERT_TRUE(ReadColorMap(doc.Node(u"ColorMap"), colors));
    // 255 is 0xFF in the low byte, 128 is 0x80 in the second and 1 is 0x01 in the third, giving
    // 0x0180FF.
    EXPECT_EQ(colors[0], 0x0180FFu);
    EXPECT_EQ(colors[15], 9u);
}

// Each keyword adds its own bit: left 2, center 1, right 4, and top 16, middle 32, bottom 64. So
// right with bottom is 4 + 64 = 68. Case and trailing spaces matter.
TEST(CompositeReaders, AlignmentCombinesBothKeywords)
{
    const struct {
        const char* h;
        const char* v;
        bool ok;
        // Checked on failure too. "center" with "Middle" leaves 1, because the horizontal part is
        // stored before the vertical one is rejected; a bad horizontal keyword leaves 0.
        std::uint32_t value;
    } cases[] = {
        {"left", "top", true, 18},    {"center", "middle", true, 33}, {"right", "bottom", true, 68},
        {"left", "bottom", true, 66}, {"Left", "top", false, 0},      {"center", "Middle", false, 1},
        {"", "top", false, 0},        {"left ", "top", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.h) + "/" + c.v);
        Document doc(std::string("<Align horiz_align='") + c.h + "' vert_align='" + c.v + "'/>");
        // A new record for each row keeps one row's alignment from showing up in the next.
        TextPropertyRecord block;
        EXPECT_EQ(ReadAlign(doc.Node(u"Align"), block), c.ok);
        EXPECT_EQ(block.alignment, c.value);
    }
}

TEST(CompositeReaders, SourcesJoinTheThemeFolderAsWritten)
{
    Document doc("<r><P source='b.bmp'/><Q source='../x/ y.png'/><E source=''/></r>");
    CurrentThemeFileFolder() = u"/themes/F/NTSC/";
    LString path(u"old");
    ASSERT_TRUE(ReadSource(doc.Node(u"P"), path));
    EXPECT_EQ(path, u"/themes/F/NTSC/b.bmp");
    ASSERT_TRUE(ReadSource(doc.Node(u"Q"), path));
    EXPECT_EQ(path, u"/themes/F/NTSC/../x/ y.png") << "nothing normalised";
    // path still holds the previous result here, so the empty check after it shows that a refused
    // source also clears the output.
    EXPECT_FALSE(ReadSource(doc.Node(u"E"), path));
    EXPECT_TRUE(path.IsEmpty());
}

TEST(CompositeReaders, AButtonWithoutSourcesKeepsEmptyPaths)
{
    Document doc("<Button><Text><Font auto_size='off'/><Style bold='off' italic='off'/>"
                 "<Align horiz_align='center' vert_align='middle'/></Text>"
                 "<ButtonPicture x='1' y='2' width='3' height='4'/></Button>");
    // The caller owns the returned button, and the unique_ptr deletes it at the end of the test.
    std::unique_ptr<ThemeButtonInformation> button(CreateThemeButton(doc.Node(u"Button")));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->picture.path.IsEmpty());
    EXPECT_EQ(button->picture.area.height, 4);
    // The XML has no frame element at all, yet the button is still created, with a zero area and
    // an empty path for the frame.
    EXPECT_EQ(button->frame.area.width, 0);
    EXPECT_TRUE(button->frame.path.IsEmpty());
    // The Text node contains neither a Text nor a ButtonPicture of its own, so no button is made
    // and null comes back.
    EXPECT_EQ(CreateThemeButton(doc.Node(u"Text")), nullptr);
}

} // namespace
