/*
 * Checks the reading of UTF-16 little-endian text files that must begin with FEFF, and of link
 * files whose first line names another file. ReadLinkedFilePath puts the link file's folder in
 * front of that line and hands the result back through its first argument; the link tests write
 * raw bytes into a temporary folder and compare that path. The reader tests drive one reader
 * object through its calls in order, since each read starts where the last one stopped.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "StylesteadTestSupport.h"
#include "Stylestead/ThemeTextFile.h"

using namespace StylesteadTest;
using Varnis::LString;
using Varnis::Stylestead::LTextFileReader;
using Varnis::Stylestead::ReadLinkedFilePath;

namespace {

struct LinkCase {
    const char* what;
    std::string bytes;
    bool ok;
    std::u16string name; // what follows the folder on success
};

TEST(LinkFile, FirstLineNamesAFileInTheLinkFilesFolder)
{
    // In the NUL row the length 11 (5 + 1 + 5) keeps the NUL and b.wav in the string; without it
    // the literal would end at a.wav and the row would test the end of the file instead.
    const LinkCase cases[] = {
        {"CR LF ends the line", LinkBytes(u"Theme1.wav\r\nignored\r\n"), true, u"Theme1.wav"},
        {"LF alone ends the line", LinkBytes(u"a.wav\nb.wav"), true, u"a.wav"},
        {"a NUL ends the line", LinkBytes(std::u16string(u"a.wav\0b.wav", 11)), true, u"a.wav"},
        {"end of file ends the line", LinkBytes(u"last.wav"), true, u"last.wav"},
        {"CR inside the line is dropped", LinkBytes(u"a\rb.wav\r\n"), true, u"ab.wav"},
        {"blanks stay", LinkBytes(u" a b.wav \r\n"), true, u" a b.wav "},
        {"an absolute path is still appended", LinkBytes(u"/abs.wav"), true, u"/abs.wav"},
        {"sub-folders and non-ASCII", LinkBytes(u"m\u00FCsik/\u66F2.wav\r\n"), true, u"m\u00FCsik/\u66F2.wav"},
        {"no FEFF", Utf16Le(u"Theme1.wav\r\n"), false, u""},
        {"UTF-8 with its own mark", "\xEF\xBB\xBFTheme1.wav\r\n", false, u""},
        {"big-endian mark", std::string("\xFE\xFF", 2) + "\0a", false, u""},
        {"empty first line", LinkBytes(u"\r\nTheme1.wav"), false, u""},
        {"FEFF alone", LinkBytes(u""), false, u""},
        {"empty file", "", false, u""},
        {"odd trailing byte is the end", LinkBytes(u"ab") + "c", true, u"ab"},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestSupport::TempDir dir;
        const std::string link = TestSupport::WriteFile(dir / "link.txt", c.bytes);
        // Failures differ in what they do to the path, so a failing row checks just the return
        // value here; the next test checks the path.
        LString path(u"untouched");
        EXPECT_EQ(ReadLinkedFilePath(path, L(link)), c.ok);
        if (c.ok) {
            EXPECT_EQ(path.str(), L(dir.path() + "/").str() + c.name);
        }
    }
}

TEST(LinkFile, FailuresLeaveOrEmptyThePath)
{
    TestSupport::TempDir dir;
    LString path(u"untouched");
    // A file refused for its missing mark leaves the caller's path alone, while one with the mark
    // but an empty first line clears it.
    EXPECT_FALSE(ReadLinkedFilePath(path, L(TestSupport::WriteFile(dir / "bad.txt", "plain"))));
    EXPECT_EQ(path, u"untouched");
    EXPECT_FALSE(ReadLinkedFilePath(path, L(TestSupport::WriteFile(dir / "empty.txt", LinkBytes(u"\r\n")))));
    EXPECT_TRUE(path.IsEmpty());
}

TEST(LinkFile, AMissingLinkFileStaysMissing)
{
    TestSupport::TempDir dir;
    LString path(u"untouched");
    EXPECT_FALSE(ReadLinkedFilePath(path, L(dir / "missing.txt")));
    EXPECT_EQ(path, u"untouched");
    // Looking for the link file must not create it as a side effect.
    struct stat st;
    EXPECT_NE(::stat((dir / "missing.txt").c_str(), &st), 0);
}

TEST(TextFileReader, ReadsLinesUntilTheEnd)
{
    TestSupport::TempDir dir;
    const std::string file = TestSupport::WriteFile(dir / "t.txt", LinkBytes(u"one\r\n\r\ntwo"));
    LTextFileReader reader;
    LString line(u"kept");
    EXPECT_FALSE(reader.ReadLine(line)) << "nothing open";
    EXPECT_EQ(line, u"kept");
    ASSERT_TRUE(reader.Open(L(file)));
    EXPECT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, u"one");
    // False stands for an empty line as well as for the end, so a loop that stops at the first
    // false would miss "two".
    EXPECT_FALSE(reader.ReadLine(line)) << "an empty line reads as false";
    EXPECT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, u"two");
    EXPECT_FALSE(reader.ReadLine(line));
    EXPECT_EQ(reader.ReadChar(), 0);
    // Seek counts bytes: the mark fills bytes 0 and 1, so offset 2 is the "o" of "one". It works
    // even after the end has been reached.
    EXPECT_TRUE(reader.Seek(2));
    EXPECT_EQ(reader.ReadChar(), u'o');
    reader.Close();
    EXPECT_FALSE(reader.Seek(0));
    char byte;
    EXPECT_FALSE(reader.Read(1, &byte));
}

TEST(TextFileReader, RefusesAFileWithoutTheMark)
{
    TestSupport::TempDir dir;
    LTextFileReader reader;
    EXPECT_FALSE(reader.Open(L(TestSupport::WriteFile(dir / "t.txt", "ab"))));
    LString line;
    EXPECT_FALSE(reader.ReadLine(line)) << "a refused file is closed";
}

} // namespace
