/*
 * Checks the XML helpers against small documents and real files in a temporary folder. Text goes
 * through encoding and back, documents are parsed from disk and from memory and then searched by
 * name, and a tree built by hand is written out. The parsing tests rest on one rule: a document
 * that declares an entity is refused and yields no document. The last tests watch a save from
 * outside, looking at the returned errno value, the mode, the links and what is left in the
 * folder.
 */
#include "Xml/XmlSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/testing/TempDir.h"

using namespace Discaro::Xml;
using namespace TestSupport;

// Encoding takes a text whole or not at all: one control character, lone surrogate or U+FFFE fails
// it even when the rest is fine, as in "a" followed by U+0001. A proper surrogate pair is one
// character, so U+1F600 gives the four bytes F0 9F 98 80.
TEST(XmlSupport, EncodeTextKeepsOnlyWhatXmlCanCarry)
{
    struct Case {
        std::u16string text;
        bool ok;
        std::string utf8;
    } cases[] = {
        {u"", true, ""},
        {u"a\t\r\n", true, "a\t\r\n"},
        {u"\u00e9\u20ac", true, "\xc3\xa9\xe2\x82\xac"},
        {u"\U0001F600", true, "\xf0\x9f\x98\x80"},
        {u"a\u0001", false, ""},
        {std::u16string(1, u'\0'), false, ""},
        {std::u16string(1, char16_t(0xDC80)), false, ""}, // undecodable file-name byte
        {std::u16string(1, char16_t(0xD800)) + u"x", false, ""},
        {u"\uFFFE", false, ""},
    };
    for (const auto& c : cases) {
        // Preset so that a refused text which still touched the output would show.
        std::string out = "unchanged";
        EXPECT_EQ(EncodeText(c.text, out), c.ok);
        EXPECT_EQ(out, c.ok ? c.utf8 : "unchanged");
        if (c.ok) {
            // Passing a plain C string loses nothing here, since a text with a null character is
            // never accepted.
            EXPECT_EQ(DecodeText(out.c_str()), c.text);
        }
    }
}

TEST(XmlSupport, ParsingLoadsNoExternalEntityOrDtd)
{
    TempDir dir;
    // The files named by the documents do exist beside them, so a parser that followed the
    // references would succeed. A refusal therefore cannot come from a missing file.
    WriteFile(dir.path() + "/secret.xml", "<leak a=\"1\"/>");
    // The default attribute d on r is the trace this DTD would leave in the parsed tree if it were
    // loaded.
    WriteFile(dir.path() + "/evil.dtd", "<!ENTITY y \"<leak/>\"><!ATTLIST r d CDATA \"dtd\">");
    const std::string general = dir.path() + "/general.xml";
    WriteFile(general,
              "<?xml version=\"1.0\"?>\n"
              "<!DOCTYPE r [<!ENTITY x SYSTEM \"secret.xml\">]>\n<r>&x;</r>");
    const std::string external = dir.path() + "/external.xml";
    WriteFile(external, "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"evil.dtd\">\n<r/>");
    const std::string parameter = dir.path() + "/parameter.xml";
    WriteFile(parameter,
              "<?xml version=\"1.0\"?>\n"
              "<!DOCTYPE r [<!ENTITY % p SYSTEM \"evil.dtd\"> %p;]>\n<r>&y;</r>");

    // Declaring an entity at all is refused; nothing of the file is read.
    DocumentPtr doc;
    EXPECT_EQ(ParseFile(general, doc), ParseResult::NotWellFormed);
    EXPECT_FALSE(doc);

    // Merely naming an external DTD is no error. The document parses, and the missing attribute d
    // shows that the DTD was not read.
    ASSERT_EQ(ParseFile(external, doc), ParseResult::Ok);
    std::string value;
    EXPECT_FALSE(GetAttribute(xmlDocGetRootElement(doc.get()), "d", value));

    // Only the result is checked, because doc goes into this call still holding the document
    // parsed before.
    EXPECT_EQ(ParseFile(parameter, doc), ParseResult::NotWellFormed);
}

// One internal entity referenced many times in an attribute multiplies the
// file: every declared entity is refused, while character references and the
// predefined entities still read as text.
TEST(XmlSupport, DeclaredEntitiesAreRefused)
{
    TempDir dir;
    std::string references;
    // With the 20000-character entity of the "wide" case, 2000 references would expand a file of
    // about 26 KB to 40,000,000 characters.
    for (int i = 0; i < 2000; ++i) references += "&e;";
    // The refusal hangs on the declaration, not on use: "unused" never refers to its entity, and
    // "unparsed" declares its notation properly. A bare DOCTYPE passes, as "plain" shows, where
    // &#x41; is the letter A and the value reads "<A&".
    const struct {
        const char* name;
        std::string text;
        bool ok;
    } cases[] = {
        {"wide", "<!DOCTYPE r [<!ENTITY e \"" + std::string(20000, 'x') + "\">]><r a=\"" + references + "\"/>", false},
        {"unused", "<!DOCTYPE r [<!ENTITY e \"x\">]><r/>", false},
        {"parameter", "<!DOCTYPE r [<!ENTITY % p \"x\">]><r/>", false},
        {"unparsed", "<!DOCTYPE r [<!NOTATION n SYSTEM \"n\"><!ENTITY u SYSTEM \"u\" NDATA n>]><r/>", false},
        {"plain", "<!DOCTYPE r><r a=\"&lt;&#x41;&amp;\">&gt;</r>", true},
    };
    for (const auto& c : cases) {
        const std::string file = dir.path() + "/" + c.name + ".xml";
        WriteFile(file, c.text);
        DocumentPtr doc;
        EXPECT_EQ(ParseFile(file, doc), c.ok ? ParseResult::Ok : ParseResult::NotWellFormed) << c.name;
        EXPECT_EQ(bool(doc), c.ok) << c.name;
        // The same bytes from memory (an answer from the network) read alike.
        DocumentPtr fromMemory;
        EXPECT_EQ(ParseMemory(c.text, fromMemory), c.ok ? ParseResult::Ok : ParseResult::NotWellFormed) << c.name;
        EXPECT_EQ(bool(fromMemory), c.ok) << c.name;
        if (c.ok) {
            std::string value;
            EXPECT_TRUE(GetAttribute(xmlDocGetRootElement(doc.get()), "a", value));
            EXPECT_EQ(value, "<A&");
        }
    }
}

// Names are matched as written, prefix included, and not by namespace: "a" finds neither p:a nor
// pa, and an incomplete name such as "p:" or ":a" finds nothing. Namespace declarations read as
// attributes too, although libxml2 keeps them apart from the ordinary ones.
TEST(XmlSupport, NamesAreFoundAsSpelledWithTheirPrefix)
{
    const std::string text = "<r xmlns:p=\"urn:p\" xmlns=\"urn:d\" a=\"plain\" p:a=\"prefixed\" e=\"\" "
                             "m=\"x&amp;y&#233;\"><a/><p:a><a/></p:a><pa/><b><p:a/></b></r>";
    DocumentPtr doc;
    ASSERT_EQ(ParseMemory(text, doc), ParseResult::Ok);
    xmlNode* root = xmlDocGetRootElement(doc.get());
    const struct {
        const char* name;
        std::size_t elements; // below the root
        bool attribute;
        const char* value;
    } cases[] = {
        {"a", 2, true, "plain"},
        {"p:a", 2, true, "prefixed"},
        {"pa", 1, false, ""},
        {"p:", 0, false, ""},
        {":a", 0, false, ""},
        {"p", 0, false, ""},
        {"e", 0, true, ""},
        {"m", 0, true, "x&y\xC3\xA9"},
        {"xmlns:p", 0, true, "urn:p"},
        {"xmlns", 0, true, "urn:d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ElementsByTagName(root, c.name).size(), c.elements) << c.name;
        // Tells an empty attribute from an absent one: for "e" the call must return true and
        // replace this text with an empty value.
        std::string value = "unset";
        EXPECT_EQ(GetAttribute(root, c.name, value), c.attribute) << c.name;
        if (c.attribute) {
            EXPECT_EQ(value, c.value) << c.name;
        }
    }
    // In document order, at any depth.
    const std::vector<xmlNode*> prefixed = ElementsByTagName(root, "p:a");
    // Asserted rather than expected, since the next lines index both elements.
    ASSERT_EQ(prefixed.size(), 2u);
    EXPECT_EQ(prefixed[0]->parent, root);
    EXPECT_EQ(prefixed[1]->parent->parent, root);
}

TEST(XmlSupport, EntityExpansionBombIsRefused)
{
    TempDir dir;
    std::string dtd = "<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
    const char* names = "abcdefghi";
    // Each level refers 16 times to the one before it, so after eight levels &i; stands for 16^8,
    // or 4,294,967,296, copies of the first text.
    for (int level = 1; level < 9; ++level) {
        dtd += std::string("<!ENTITY ") + names[level] + " \"";
        for (int k = 0; k < 16; ++k) dtd += std::string("&") + names[level - 1] + ";";
        dtd += "\">";
    }
    const std::string bomb = dir.path() + "/bomb.xml";
    WriteFile(bomb, "<!DOCTYPE r [" + dtd + "]><r x=\"&i;\">&i;</r>");
    DocumentPtr doc;
    EXPECT_EQ(ParseFile(bomb, doc), ParseResult::NotWellFormed);
    EXPECT_FALSE(doc);
}

TEST(XmlSupport, SerializeWritesOneVersionOnlyDeclarationAndRawUtf8)
{
    DocumentPtr doc(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode* root = xmlNewDocNode(doc.get(), nullptr, BAD_CAST "r", nullptr);
    // The cast works because libxml2 lets a document stand as a node; linking the root makes it
    // part of the document's tree.
    xmlAddChild(reinterpret_cast<xmlNode*>(doc.get()), root);
    // The line break must come out as &#13;&#10;, because a reader turns raw line breaks in an
    // attribute value into spaces. The accented letter stays as its two UTF-8 bytes.
    xmlSetProp(root, BAD_CAST "a", BAD_CAST "\xc3\xa9\r\n<");
    xmlNode* child = xmlNewDocNode(doc.get(), nullptr, BAD_CAST "c", nullptr);
    xmlAddChild(root, child);
    xmlAddChild(child, xmlNewDocText(doc.get(), BAD_CAST "t\xe2\x82\xac&"));
    std::string bytes;
    ASSERT_TRUE(Serialize(doc.get(), bytes));
    EXPECT_EQ(bytes,
              "<?xml version=\"1.0\"?>\n"
              "<r a=\"\xc3\xa9&#13;&#10;&lt;\"><c>t\xe2\x82\xac&amp;</c></r>\n");
}

TEST(XmlSupport, ReplaceFileKeepsModeAndFollowsLinks)
{
    TempDir dir;
    const std::string real = dir.path() + "/real.xml";
    WriteFile(real, "old");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    const std::string link = dir.path() + "/link.xml";
    // The link is relative, so it has to be resolved against its own folder and not the working
    // directory.
    ASSERT_EQ(::symlink("real.xml", link.c_str()), 0);

    ASSERT_EQ(ReplaceFile(link, "new"), 0);
    EXPECT_EQ(ReadFile(real), "new");
    struct stat st;
    // lstat looks at the link itself, which must still be a link and not a regular file put in its
    // place; stat below looks at the file behind it.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Only the real file and the link remain, so the save left no temporary file behind.
    EXPECT_EQ(EntriesIn(dir.path()), 2u);

    const std::string fresh = dir.path() + "/fresh.xml";
    ASSERT_EQ(ReplaceFile(fresh, "x"), 0);
    EXPECT_EQ(ReadFile(fresh), "x");
}

// Write permission on the folder would be enough to rename a new file over the target, so the
// target's own read-only mode has to be respected separately. A refused save must leave the old
// content, no temporary file and no newly made folder.
TEST(XmlSupport, ReplaceFileRefusesReadOnlyTargetAndMissingFolder)
{
    TempDir dir;
    const std::string target = dir.path() + "/locked.xml";
    WriteFile(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    EXPECT_EQ(ReplaceFile(target, "new"), EACCES);
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(ReplaceFile(dir.path() + "/missing/x.xml", "new"), ENOENT);
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

namespace {

void MakeOld(const std::string& path)
{
    // Access and modification time, both set far in the past.
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), old, AT_SYMLINK_NOFOLLOW);
}

} // namespace

// A save into a folder removes what killed saves left there, and nothing
// else: not a temporary file still held by a writer, not a fresh one, not
// files of other names or other owners' making.
TEST(XmlSupport, SavesRemoveStaleLeftoversOfKilledSaves)
{
    TempDir dir;
    // The kept names each miss the pattern by one trait: "a1b2cz" has a letter that is no hex
    // digit, ".notes.tmp" lacks the six-digit part, the second probe lacks its leading dot, and
    // LXmlFileWriter00ef56.xml is not empty. The ".other" file has a matching name but is too
    // fresh.
    const struct {
        const char* name;
        const char* content;
        bool old;
        bool gone;
    } cases[] = {
        {".project.xml.a1b2c3.tmp", "<half", true, true},
        {".LXmlFileWriter00ab12.probe", "", true, true},
        {"LXmlFileWriter00cd34.xml", "", true, true},
        {".other.xml.0f0f0f.tmp", "<fresh", false, false},
        {"LXmlFileWriter00ef56.xml", "<r/>", true, false},
        {"notes.tmp", "n", true, false},
        {".notes.tmp", "n", true, false},
        {".project.xml.a1b2cz.tmp", "n", true, false},
        {"LXmlFileWriter00ab12.probe", "", true, false},
    };
    for (const auto& c : cases) {
        WriteFile(dir / c.name, c.content);
        if (c.old) MakeOld(dir / c.name);
    }
    // One held by a writer at work, however old.
    WriteFile(dir / ".held.xml.123456.tmp", "<writing");
    MakeOld(dir / ".held.xml.123456.tmp");
    // A flock belongs to the open file description, so this one conflicts with a lock tried
    // through another open, even within the same process.
    const int held = ::open((dir / ".held.xml.123456.tmp").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // One of another user's making.
    WriteFile(dir / ".theirs.xml.654321.tmp", "<theirs");
    MakeOld(dir / ".theirs.xml.654321.tmp");
    // Giving a file away needs root, so the check on this file is made only where the chown
    // worked.
    const bool otherOwner = ::geteuid() == 0 && ::chown((dir / ".theirs.xml.654321.tmp").c_str(), 65534, 65534) == 0;
    // A link of our naming is not followed.
    WriteFile(dir / "target", "t");
    ::symlink((dir / "target").c_str(), (dir / ".link.xml.abcdef.tmp").c_str());

    // One save of project.xml has to clear the whole folder, including leftovers whose names have
    // nothing to do with its own target.
    ASSERT_EQ(ReplaceFile(dir / "project.xml", "<r/>"), 0);
    for (const auto& c : cases) {
        EXPECT_EQ(::access((dir / c.name).c_str(), F_OK) != 0, c.gone) << c.name;
    }
    EXPECT_EQ(::access((dir / ".held.xml.123456.tmp").c_str(), F_OK), 0);
    EXPECT_EQ(ReadFile(dir / "target"), "t");
    if (otherOwner) {
        EXPECT_EQ(ReadFile(dir / ".theirs.xml.654321.tmp"), "<theirs");
    }
    ::close(held);
    EXPECT_EQ(ReadFile(dir / "project.xml"), "<r/>");
}
