/*
 * Exercises LXmlFileReader as a cursor over a parsed XML tree. ReadStartElement searches below the
 * current position and, on a hit, saves that position and stands on the first match;
 * MoveToNextElement and MoveToPreviousElement step through the matches, and ReadEndElement returns
 * to the saved position. A search or step that fails leaves the cursor where it was. Two tests
 * parse the same file with Discaro::Xml and compare the reader with that tree; others check Open,
 * Close and SetAside, the exceptions for unusable files, and how DTDs and entities are treated.
 */
#include "Utility/LXmlFileReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Utility/testing/FileTestSupport.h"
#include "Xml/XmlSupport.h"

using namespace Varnis;
using namespace FileTest;

namespace {

std::string Attribute(LXmlFileReader& reader, const char* name)
{
    LString value(u"<none>");
    reader.ReadAttributeString(L(name), value);
    return Utf16ToUtf8(value.str());
}

// The three b elements sit at two depths, and x numbers them in document order, so the values read
// show which one the cursor is on.
const char* const kNested = "<?xml version=\"1.0\"?>\n"
                            "<a id=\"A\"><b x=\"1\"/><c><b x=\"2\"/></c><b x=\"3\"/></a>\n";

} // namespace

TEST(XmlFileReader, StartElementSearchesAllDescendantsInDocumentOrder)
{
    TempDir dir;
    LXmlFileReader reader(L(WriteFile(dir.path() + "/nested.xml", kNested)));
    ASSERT_TRUE(reader.ReadStartElement(u"a"));
    EXPECT_EQ(Attribute(reader, "id"), "A");

    ASSERT_TRUE(reader.ReadStartElement(u"b"));
    EXPECT_EQ(Attribute(reader, "x"), "1");
    // There is nothing before the first match, and the failed step must not move the cursor.
    EXPECT_FALSE(reader.MoveToPreviousElement());
    EXPECT_EQ(Attribute(reader, "x"), "1");
    ASSERT_TRUE(reader.MoveToNextElement());
    EXPECT_EQ(Attribute(reader, "x"), "2"); // the b inside c
    ASSERT_TRUE(reader.MoveToNextElement());
    EXPECT_EQ(Attribute(reader, "x"), "3");
    EXPECT_FALSE(reader.MoveToNextElement());
    EXPECT_EQ(Attribute(reader, "x"), "3");
    ASSERT_TRUE(reader.MoveToPreviousElement());
    EXPECT_EQ(Attribute(reader, "x"), "2");

    // A search from inside the list starts below the element under the cursor.
    EXPECT_FALSE(reader.ReadStartElement(u"c"));
    EXPECT_EQ(Attribute(reader, "x"), "2");

    // One call goes back to the element from which the search for b began, however many steps were
    // taken in the list. It also shows that the failed search for c saved no position, or this
    // would end on a b instead of on a.
    ASSERT_TRUE(reader.ReadEndElement());
    EXPECT_EQ(Attribute(reader, "id"), "A");
    ASSERT_TRUE(reader.ReadEndElement());
    EXPECT_FALSE(reader.MoveToNextElement()); // document level has no list
    EXPECT_FALSE(reader.ReadEndElement());
}

TEST(XmlFileReader, DocumentLevelCountsTheRootAndEveryElement)
{
    TempDir dir;
    LXmlFileReader reader(L(WriteFile(dir.path() + "/nested.xml", kNested)));
    LString value(u"kept");
    EXPECT_FALSE(reader.ReadAttributeString(u"id", value));
    EXPECT_EQ(value, u"kept");
    EXPECT_FALSE(reader.ReadStartElement(u"A")); // names are case-sensitive
    // The search from the document level reaches all three b elements although none of them is a
    // child of the document; two steps succeed and the third finds the end.
    ASSERT_TRUE(reader.ReadStartElement(u"b"));
    EXPECT_TRUE(reader.MoveToNextElement());
    EXPECT_TRUE(reader.MoveToNextElement());
    EXPECT_FALSE(reader.MoveToNextElement());
    ASSERT_TRUE(reader.ReadEndElement());
    // Back at the document level the root itself can be found, since it lies below the document.
    ASSERT_TRUE(reader.ReadStartElement(u"a"));
    EXPECT_TRUE(reader.ReadEndElement());
    EXPECT_FALSE(reader.ReadEndElement());
}

TEST(XmlFileReader, SearchesFindWhatAWalkOfTheScopeFinds)
{
    // Every element as the scope, every name searched: the reader's lists
    // are the elements a walk below the scope finds, in the same order.
    const std::string text = "<?xml version=\"1.0\"?>\n"
                             "<r id=\"r\" xmlns:p=\"urn:p\">text<a id=\"a1\"><!-- c --><b id=\"b1\"/>"
                             "<a id=\"a2\"><b id=\"b2\">t<c id=\"c1\"/></b><p:b id=\"pb1\"/></a>"
                             "<b id=\"b3\"><a id=\"a3\"/></b></a><c id=\"c2\"><b id=\"b4\"/></c>"
                             "<p:b id=\"pb2\"><b id=\"b5\"/></p:b></r>\n";
    TempDir dir;
    const std::string file = WriteFile(dir.path() + "/deep.xml", text);
    Discaro::Xml::DocumentPtr document;
    ASSERT_EQ(Discaro::Xml::ParseFile(file, document), Discaro::Xml::ParseResult::Ok);
    // Joins the ids with a space after each, in the same form as the reader's side below; an empty
    // list gives an empty string.
    const auto ids = [](const std::vector<xmlNode*>& nodes) {
        std::string all;
        for (xmlNode* node : nodes) {
            std::string id;
            Discaro::Xml::GetAttribute(node, "id", id);
            all += id + " ";
        }
        return all;
    };
    LXmlFileReader reader(L(file));
    // Must be called right after a successful ReadStartElement: the cursor already stands on the
    // first match, hence the loop reads before it steps. It leaves the cursor on the last match.
    const auto listed = [&] {
        std::string all;
        do all += Attribute(reader, "id") + " ";
        while (reader.MoveToNextElement());
        return all;
    };
    // No element is called x, which covers the search without a result in every scope.
    const char* const names[] = {"r", "a", "b", "c", "p:b", "x"};
    // In libxml2 a document starts with the same fields as a node, so it can serve as the starting
    // point of the walk.
    xmlNode* root = reinterpret_cast<xmlNode*>(document.get());
    for (const char* name : names) {
        const std::string expected = ids(Discaro::Xml::ElementsByTagName(root, name));
        EXPECT_EQ(reader.ReadStartElement(L(name)) ? listed() : "", expected) << "document, " << name;
        // A search without a match saves no position. Ending it anyway would fail here, and in the
        // scope loop below it would leave the scope itself.
        if (!expected.empty()) reader.ReadEndElement();
    }
    std::vector<xmlNode*> scopes;
    for (const char* name : names)
        for (xmlNode* node : Discaro::Xml::ElementsByTagName(root, name)) scopes.push_back(node);
    // One r, three a, five b, two c and two p:b make 13; x adds none. A wrong count would mean
    // that some scopes go untested.
    ASSERT_EQ(scopes.size(), 13u);
    for (xmlNode* scope : scopes) {
        std::string scopeId;
        Discaro::Xml::GetAttribute(scope, "id", scopeId);
        // Stand on the scope: the document's list of its name holds it.
        ASSERT_TRUE(reader.ReadStartElement(L(Discaro::Xml::QualifiedName(scope))));
        while (Attribute(reader, "id") != scopeId) ASSERT_TRUE(reader.MoveToNextElement()) << scopeId;
        for (const char* name : names) {
            // For the scope a1 and the name a this is "a2 a3 ": nested matches count, the scope
            // itself does not.
            const std::string expected = ids(Discaro::Xml::ElementsByTagName(scope, name));
            EXPECT_EQ(reader.ReadStartElement(L(name)) ? listed() : "", expected) << scopeId << ", " << name;
            if (!expected.empty()) reader.ReadEndElement();
            // The next name must be searched from the same scope, so a search and its end have to
            // bring the cursor back exactly here.
            EXPECT_EQ(Attribute(reader, "id"), scopeId);
        }
        // Returns to the document level in one call, where the search for the next scope starts.
        ASSERT_TRUE(reader.ReadEndElement());
    }
}

TEST(XmlFileReader, AttributeValues)
{
    TempDir dir;
    // The references in refs stand for markup characters, a tab and two characters beyond ASCII.
    // The last character of utf8 lies outside the basic plane and takes two UTF-16 units in an
    // LString. The line breaks in line are written as references because a literal break in an
    // attribute value is normalized to a space.
    const std::string file = WriteFile(dir.path() + "/values.xml",
                                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "<!DOCTYPE r>\n"
                                       "<r xmlns:p=\"urn:p\" empty=\"\" refs=\"&lt;&amp;&quot;&#9;&#xe9;&#x20AC;\" "
                                       "utf8=\"\xc3\xa9\xf0\x9f\x98\x80\" p:q=\"prefixed\" line=\"a&#13;&#10;b\" "
                                       "\xc3\xa9t\xc3\xa9=\"summer\"/>");
    LXmlFileReader reader(L(file));
    ASSERT_TRUE(reader.ReadStartElement(u"r"));
    // Names match as a whole, with their prefix and in their exact case: p:q is found but q is
    // not, and neither EMPTY nor a name that is only the beginning of another one matches.
    // Namespace declarations can be read like attributes.
    struct Case {
        const char* name;
        bool found;
        // Expected text in UTF-8; where found is false it is the preset, which must survive the
        // call.
        std::string value;
    } cases[] = {
        {"empty", true, ""},
        {"refs", true, "<&\"\t\xc3\xa9\xe2\x82\xac"},
        {"utf8", true, "\xc3\xa9\xf0\x9f\x98\x80"},
        {"p:q", true, "prefixed"},
        {"q", false, "<none>"},
        {"xmlns:p", true, "urn:p"},
        {"line", true, "a\r\nb"},
        {"missing", false, "<none>"},
        {"EMPTY", false, "<none>"},
        {"\xc3\xa9t\xc3\xa9", true, "summer"},
        {"\xc3\xa9t", false, "<none>"},
    };
    for (const auto& c : cases) {
        LString value(u"<none>");
        EXPECT_EQ(reader.ReadAttributeString(L(c.name), value), c.found) << c.name;
        EXPECT_EQ(Utf16ToUtf8(value.str()), c.value) << c.name;
    }
    LString text(u"kept");
    // ReadString reports failure and keeps its argument even though the cursor stands on an
    // element.
    EXPECT_FALSE(reader.ReadString(text));
    EXPECT_EQ(text, u"kept");
    EXPECT_FALSE(reader.MoveToElementContains(u"empty", u""));
    // The call above that returned false has not moved the cursor off r.
    EXPECT_EQ(Attribute(reader, "p:q"), "prefixed");
}

TEST(XmlFileReader, AttributesAreWhatTheTreeHolds)
{
    // Values the parser hands over as written and values it reworks (non-
    // ASCII text, references, a declared type's normalizing, a DTD's
    // defaults, which the tree leaves out), names with and without bound
    // prefixes and namespace declarations: on every element, every name
    // reads as the tree gives it.
    const std::string text =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE r [<!ATTLIST r d CDATA \"default\" t NMTOKENS #IMPLIED>"
        "<!ATTLIST s d CDATA #FIXED \"fixed\">]>\n"
        "<r xmlns=\"urn:default\" xmlns:p=\"urn:p\" a=\"plain\" t=\"  one   two  \" "
        "amp=\"x &amp; y &#38; z &#x26;\" mixed=\"K\xc3\xa4se &amp; Br&#246;t\" lt=\"&lt;&#60;\" "
        "p:a=\"bound\" xml:lang=\"de\" ws=\"a&#9;b\tc\nd\">"
        "<s a=\"inner\" u:a=\"unbound\" xmlns:q=\"\"><p:s a=\"&quot;&apos;\"/></s>"
        "<s xmlns=\"\" a=\"\"/></r>\n";
    TempDir dir;
    const std::string file = WriteFile(dir.path() + "/tree.xml", text);
    Discaro::Xml::DocumentPtr document;
    ASSERT_EQ(Discaro::Xml::ParseFile(file, document), Discaro::Xml::ParseResult::Ok);
    LXmlFileReader reader(L(file));
    // Mixes names that some element has with names that no element has, so each element is also
    // asked for attributes it lacks. Here lang and q are the bare local parts of xml:lang and
    // xmlns:q.
    const char* const asked[] = {"a", "t", "amp", "mixed", "lt", "p:a", "xml:lang", "ws", "u:a", "d", "xmlns",
                                 "xmlns:p", "xmlns:q", "missing", "lang", "q"};
    int elements = 0;
    for (const char* tag : {"r", "s", "p:s"}) {
        const std::vector<xmlNode*> nodes =
            Discaro::Xml::ElementsByTagName(reinterpret_cast<xmlNode*>(document.get()), tag);
        ASSERT_FALSE(nodes.empty()) << tag;
        ASSERT_TRUE(reader.ReadStartElement(L(tag))) << tag;
        // Walks the tree's list and the reader's list in step, so that index i means the same
        // element in both.
        for (std::size_t i = 0; i < nodes.size(); ++i, ++elements) {
            // ReadStartElement already stands on the first element; stepping for i = 0 would skip
            // it.
            if (i > 0) {
                ASSERT_TRUE(reader.MoveToNextElement()) << tag;
            }
            for (const char* name : asked) {
                std::string expected;
                const bool found = Discaro::Xml::GetAttribute(nodes[i], name, expected);
                LString value(u"<none>");
                EXPECT_EQ(reader.ReadAttributeString(L(name), value), found) << tag << " " << i << " " << name;
                EXPECT_EQ(Utf16ToUtf8(value.str()), found ? expected : "<none>") << tag << " " << i << " " << name;
            }
        }
        // The reader's list must end together with the tree's; an extra element at its end would
        // go unnoticed in the loop.
        EXPECT_FALSE(reader.MoveToNextElement()) << tag;
        ASSERT_TRUE(reader.ReadEndElement());
    }
    // One r, two s and one p:s.
    EXPECT_EQ(elements, 4);
    // What the tree gives for a few of them, so that the comparison above
    // compares something.
    ASSERT_TRUE(reader.ReadStartElement(u"r"));
    EXPECT_EQ(Attribute(reader, "amp"), "x & y & z &");
    EXPECT_EQ(Attribute(reader, "mixed"), "K\xc3\xa4se & Br\xc3\xb6t");
    // The internal DTD declares t as NMTOKENS, so outer spaces are dropped and inner runs shrink
    // to one space.
    EXPECT_EQ(Attribute(reader, "t"), "one two");
    // A tab written as a reference stays a tab, while the literal tab and the newline each become
    // a space.
    EXPECT_EQ(Attribute(reader, "ws"), "a\tb c d");
    // The DTD declares a default for d, but only attributes written in the element itself are
    // reported.
    EXPECT_EQ(Attribute(reader, "d"), "<none>");
    EXPECT_EQ(Attribute(reader, "xmlns"), "urn:default");
}

TEST(XmlFileReader, OpenFailuresRaiseTheirClassAndText)
{
    TempDir dir;
    // The three files can be opened and read but do not parse: a mismatched end tag, no content,
    // and a second root. They therefore fail in loadXml, later than the names that fail in
    // checkReadable.
    const std::string malformed = WriteFile(dir.path() + "/bad.xml", "<a><b></a>");
    const std::string empty = WriteFile(dir.path() + "/empty.xml", "");
    const std::string twoRoots = WriteFile(dir.path() + "/two.xml", "<a/><b/>");
    LXmlFileReader reader;
    ExpectThrow<FileOpenErrorException>([&] { reader.Open(L(dir.path() + "/missing.xml")); },
                                        "MsXmlFileReader::checkReadable");
    // Names that open but are no document: a folder, a pipe without a writer
    // (reading it would wait for ever), a device.
    const std::string pipe = dir.path() + "/pipe.xml";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& notAFile : {dir.path(), pipe, std::string("/dev/null")}) {
        ExpectThrow<FileErrorException>([&] { reader.Open(L(notAFile)); }, "MsXmlFileReader::checkReadable");
    }
    for (const auto& file : {malformed, empty, twoRoots}) {
        ExpectThrow<FileReadErrorException>([&] { reader.Open(L(file)); }, "MsXmlFileReader::loadXml");
    }
    // The constructor with a path fails in the same way as Open.
    ExpectThrow<FileReadErrorException>([&] { LXmlFileReader failing(L(malformed)); }, "MsXmlFileReader::loadXml");
    // Nothing was opened, so Open() has no path to go back to.
    ExpectThrow<FileOpenErrorException>([&] { reader.Open(); }, "MsXmlFileReader::checkReadable");
}

TEST(XmlFileReader, ReadingWithoutDocumentIsIllegal)
{
    TempDir dir;
    LXmlFileReader reader;
    LString value;
    ExpectThrow<IllegalStateException>([&] { reader.ReadStartElement(u"a"); }, "MsXmlFileReader::ReadStartElement");
    ExpectThrow<IllegalStateException>([&] { reader.ReadAttributeString(u"a", value); },
                                       "MsXmlFileReader::ReadAttributeString");
    // Without a document, leaving and stepping just return false, whereas searching and reading
    // attributes throw.
    EXPECT_FALSE(reader.ReadEndElement());
    EXPECT_FALSE(reader.MoveToNextElement());

    // Open and Close through the base interface act on the same reader, as the calls on reader
    // that follow show.
    ILReader& base = reader;
    EXPECT_EQ(base.GetXmlFileReader(), &reader);
    base.Open(L(WriteFile(dir.path() + "/n.xml", kNested)));
    ASSERT_TRUE(reader.ReadStartElement(u"a"));
    ASSERT_TRUE(reader.ReadStartElement(u"b"));
    base.Close();
    ExpectThrow<IllegalStateException>([&] { reader.ReadStartElement(u"a"); }, "MsXmlFileReader::ReadStartElement");
    ExpectThrow<IllegalStateException>([&] { reader.ReadAttributeString(u"x", value); },
                                       "MsXmlFileReader::ReadAttributeString");
    // Positions taken before Close stay usable for stepping.
    EXPECT_TRUE(reader.MoveToNextElement());
    // Leaves the list of b and goes back to a, whose position was saved before the document was
    // closed.
    EXPECT_TRUE(reader.ReadEndElement());
}

TEST(XmlFileReader, OpenAgainReadsTheRememberedFileFromTheDocumentLevel)
{
    TempDir dir;
    const std::string file = WriteFile(dir.path() + "/again.xml", "<r v=\"1\"/>");
    LXmlFileReader reader(L(file));
    ASSERT_TRUE(reader.ReadStartElement(u"r"));
    reader.Close();
    // The new content tells the two readings apart: v changes from 1 to 2, and s exists only now.
    WriteFile(file, "<r v=\"2\"><s/></r>");
    reader.Open();
    EXPECT_FALSE(reader.ReadEndElement()); // saved positions of the first reading are gone
    ASSERT_TRUE(reader.ReadStartElement(u"r"));
    EXPECT_EQ(Attribute(reader, "v"), "2");

    // A failed open leaves the reader closed but keeps the remembered path.
    ExpectThrow<FileOpenErrorException>([&] { reader.Open(L(dir.path() + "/nothing.xml")); },
                                        "MsXmlFileReader::checkReadable");
    LString value;
    ExpectThrow<IllegalStateException>([&] { reader.ReadAttributeString(u"v", value); },
                                       "MsXmlFileReader::ReadAttributeString");
    // Goes back to again.xml, not to the path that failed to open; the s found next is in that
    // file.
    reader.Open();
    EXPECT_TRUE(reader.ReadStartElement(u"s"));
}

TEST(XmlFileReader, ADocumentSetAsideIsTakenAgainOnlyWhileItsFileIsUnchanged)
{
    TempDir dir;
    const std::string file = dir.path() + "/aside.xml";
    // Each case changes the file between SetAside and the next Open. The replacement values differ
    // in length, so the file size changes even if two writes get the same timestamp.
    const struct {
        const char* what;
        std::function<void()> change;
        const char* value; // of r's v at the next Open(); null: the open throws
    } cases[] = {
        {"unchanged", [] { }, "1"},
        {"written again", [&] { WriteFile(file, "<r v=\"22\"/>"); }, "22"},
        {"replaced by another file", [&] {
             WriteFile(file + ".new", "<r v=\"333\"/>");
             ASSERT_EQ(::rename((file + ".new").c_str(), file.c_str()), 0);
         }, "333"},
        {"removed", [&] { ASSERT_EQ(::unlink(file.c_str()), 0); }, nullptr},
        {"not well formed any more", [&] { WriteFile(file, "<r v="); }, nullptr},
    };
    for (const auto& c : cases) {
        // Every round starts from fresh content, since the cases before it leave the file changed,
        // missing or malformed.
        WriteFile(file, "<r v=\"1\"/>");
        LXmlFileReader reader(L(file));
        ASSERT_TRUE(reader.ReadStartElement(u"r"));
        reader.SetAside();
        // Set aside is closed.
        LString value;
        EXPECT_THROW(reader.ReadAttributeString(u"v", value), IllegalStateException) << c.what;
        c.change();
        if (!c.value) {
            // A removed file and a malformed one fail for different reasons, so only the fact that
            // Open throws is checked.
            EXPECT_ANY_THROW(reader.Open()) << c.what;
            continue;
        }
        reader.Open();
        EXPECT_FALSE(reader.ReadEndElement()) << c.what; // from the document level
        ASSERT_TRUE(reader.ReadStartElement(u"r")) << c.what;
        EXPECT_EQ(Attribute(reader, "v"), c.value) << c.what;
        // Closed, nothing is kept: the next open reads the file.
        reader.Close();
        // After Close the new value must show up, so a document kept from the earlier reading
        // would be caught here.
        WriteFile(file, "<r v=\"4444\"/>");
        reader.Open();
        ASSERT_TRUE(reader.ReadStartElement(u"r")) << c.what;
        EXPECT_EQ(Attribute(reader, "v"), "4444") << c.what;
    }
}

TEST(XmlFileReader, ExternalEntitiesAndDtdsAreNotLoaded)
{
    TempDir dir;
    WriteFile(dir.path() + "/secret.xml", "<leak a=\"1\"/>");
    // Lies next to the document that names it and would give r a default for injected. The
    // document must still open, with its own attribute k readable and injected absent.
    WriteFile(dir.path() + "/evil.dtd", "<!ATTLIST r injected CDATA \"yes\">");
    const std::string file = WriteFile(dir.path() + "/hostile.xml",
                                       "<?xml version=\"1.0\"?>\n"
                                       "<!DOCTYPE r SYSTEM \"evil.dtd\">\n"
                                       "<r k=\"v\"/>");
    LXmlFileReader reader(L(file));
    ASSERT_TRUE(reader.ReadStartElement(u"r"));
    EXPECT_EQ(Attribute(reader, "k"), "v");
    EXPECT_EQ(Attribute(reader, "injected"), "<none>");

    // A document that declares entities, external or internal, is not read.
    const std::string entities = WriteFile(dir.path() + "/entities.xml",
                                           "<?xml version=\"1.0\"?>\n"
                                           "<!DOCTYPE r [\n"
                                           "<!ENTITY x SYSTEM \"secret.xml\">\n"
                                           "<!ENTITY y SYSTEM \"file:///etc/passwd\">]>\n"
                                           "<r k=\"v\">&x;&y;</r>");
    ExpectThrow<FileReadErrorException>([&] { reader.Open(L(entities)); }, "MsXmlFileReader::loadXml");
    // Declares one entity of 20000 characters and refers to it 2000 times: about 26 KB of text
    // that would expand to 40 million characters. Like any document that declares entities, it
    // must be refused with a read error.
    std::string wide = "<!DOCTYPE r [<!ENTITY e \"" + std::string(20000, 'x') + "\">]><r a=\"";
    for (int i = 0; i < 2000; ++i) wide += "&e;";
    const std::string widened = WriteFile(dir.path() + "/wide.xml", wide + "\"/>");
    ExpectThrow<FileReadErrorException>([&] { reader.Open(L(widened)); }, "MsXmlFileReader::loadXml");
}
