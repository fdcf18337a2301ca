// The file class: lines in both encodings with the unit-by-unit rules, the
// read-ahead given back to positions and raw reads, formatted UTF-16 output
// and the decimal writer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "TestFiles.h"
#include "Vobsmith/WorkFile.h"
#include "Base/testing/TempDir.h"

using namespace Vobsmith;
using namespace VobsmithTest;

namespace {

// Makes a fixed number of reads instead of stopping at the first failure, so a caller can also
// check that reads past the end go on failing; a failed read is recorded as nullopt. Each read
// gets a fresh buffer filled with '#', so units the call did not write stand out.
std::vector<std::optional<std::u16string>> ReadAll(const std::string& path, int ansi, std::size_t maxChars, int reads)
{
    WorkFile f;
    EXPECT_EQ(1, f.Open(path, "r", ansi));
    std::vector<std::optional<std::u16string>> out;
    for (int i = 0; i < reads; ++i) {
        std::vector<char16_t> buffer(maxChars + 1, u'#');
        if (f.ReadLine(buffer.data(), maxChars))
            out.emplace_back(buffer.data());
        else
            out.emplace_back(std::nullopt);
    }
    return out;
}

// maxChars includes the terminating NUL: with 4, "abcdefg" and its LF come back as "abc", "def"
// and "g\n". A dropped CR still uses up room: in "ab\r\ncd" the units a, b and CR fill the three
// places, so the LF is left to be a line of its own.
TEST(VobsmithWorkFile, ReadLineKeepsTheUnitRules)
{
    using L = std::vector<std::optional<std::u16string>>;
    struct Case {
        const char* name;
        std::string bytes;
        int ansi;
        std::size_t maxChars;
        L expected;
    };
    const std::optional<std::u16string> end;
    // Each expected list closes with end, which proves that nothing follows the last line. The NUL
    // case passes its length, 6, because the string would otherwise stop at the NUL. In the last
    // case 65534 + 1 + 1 bytes make exactly 65536.
    const Case cases[] = {
        {"byte-order mark kept", Utf16Bytes(u"\uFEFFab\ncd"), 0, 64, L{u"\uFEFFab\n", u"cd", end}},
        {"CR dropped, LF kept", Utf16Bytes(u"a\r\nb\r\n"), 0, 64, L{u"a\n", u"b\n", end}},
        {"long line in pieces", Utf16Bytes(u"abcdefg\n"), 0, 4, L{u"abc", u"def", u"g\n", end}},
        {"CR counts as taken", std::string("ab\r\ncd"), 1, 4, L{u"ab", u"\n", u"cd", end}},
        {"NUL ends a line", std::string("ab\0cd\n", 6), 1, 64, L{u"ab", u"cd\n", end}},
        {"empty line is a line", std::string("\n\nx"), 1, 64, L{u"\n", u"\n", u"x", end}},
        {"UTF-8 text", std::string("gr\xC3\xBC\xC3\x9F\n"), 1, 64, L{u"gr\u00FC\u00DF\n", end}},
        {"empty file", std::string(), 1, 64, L{end, end}},
        // The CR ends the first 64 KiB read ahead, its LF begins the next.
        {"line across the read-ahead", std::string(65534, 'x') + "y\r\nz", 1, 1 << 17,
         L{std::u16string(65534, u'x') + u"y\n", u"z", end}},
    };
    TestSupport::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = Put(dir / "f", c.bytes);
        EXPECT_EQ(c.expected, ReadAll(path, c.ansi, c.maxChars, static_cast<int>(c.expected.size()))) << c.name;
    }
}

// The file holds "first\n" at bytes 0 to 5, "second\n" at 6 to 12 and "rest" from 13. Position
// must answer 6 after the first line, however much was read ahead, and a raw read must start where
// the last seek left off.
TEST(VobsmithWorkFile, ReadAheadIsGivenBackToPositionsAndRawReads)
{
    TestSupport::TempDir dir;
    const std::string path = Put(dir / "f", "first\nsecond\nrest");
    WorkFile f;
    ASSERT_EQ(1, f.Open(path, "r", 1));
    std::u16string line;
    ASSERT_TRUE(f.ReadLine(line, 512));
    EXPECT_EQ(6, f.Position());
    const std::int64_t at = f.Position();
    ASSERT_TRUE(f.ReadLine(line, 512));
    EXPECT_EQ(u"second\n", line);
    EXPECT_EQ(at, f.Seek(at, WorkFile::Begin));
    char raw[7] = {};
    EXPECT_EQ(6, f.ReadBytes(raw, 6));
    EXPECT_STREQ("second", raw);
    // The raw read stopped before the LF at byte 12, so the next line is that LF alone.
    ASSERT_TRUE(f.ReadLine(line, 512));
    EXPECT_EQ(u"\n", line);
    ASSERT_TRUE(f.ReadLine(line, 512));
    EXPECT_EQ(u"rest", line);
    EXPECT_EQ(1, f.AtEnd());
    EXPECT_FALSE(f.ReadLine(line, 512));
}

TEST(VobsmithWorkFile, FormattedTextIsUtf16WithCrLf)
{
    TestSupport::TempDir dir;
    {
        WorkFile f;
        ASSERT_EQ(1, f.Open(dir / "out", "w", 0));
        // The result counts the three units of the text at two bytes each. The CR put before the
        // LF is not in it, although the file then holds four units, 8 bytes.
        EXPECT_EQ(6, f.WriteFormatted("a\nb"));
        f.WriteFormatted("%d", 7);
    }
    EXPECT_EQ(Utf16Bytes(u"a\r\nb7"), TestSupport::ReadFile(dir / "out"));
}

// The value is high x 4294967296 + low: 2 and 99 give 8589934592 + 99 = 8589934691. The largest
// value written here is 17179869183, which is 2^34 - 1; high 4 with low 5 gives the word Overflow
// instead of digits.
TEST(VobsmithWorkFile, Decimal64)
{
    struct Case {
        std::uint32_t low;
        std::uint32_t high;
        const char16_t* text;
    };
    const Case cases[] = {
        {0, 0, u"0"},
        {0, 1, u"4294967296"},
        {5, 4, u"Overflow"},
        {0xFFFFFFFF, 3, u"17179869183"},
        {1234567890, 0, u"1234567890"},
        {99, 2, u"8589934691"},
    };
    TestSupport::TempDir dir;
    for (const Case& c : cases) {
        {
            WorkFile f;
            ASSERT_EQ(1, f.Open(dir / "n", "w", 0));
            f.WriteDecimal64(c.low, c.high);
        }
        EXPECT_EQ(Utf16Bytes(c.text), TestSupport::ReadFile(dir / "n")) << c.low << " " << c.high;
    }
}

TEST(VobsmithWorkFile, FailuresKeepTheSystemError)
{
    TestSupport::TempDir dir;
    WorkFile f;
    EXPECT_EQ(0, f.Open(dir / "missing", "r", 1));
    EXPECT_NE(0, f.LastError());
    EXPECT_EQ(0, f.IsOpen());
    // On a file that is not open even a read of zero bytes answers -1, not 0.
    EXPECT_EQ(-1, f.ReadBytes(nullptr, 0));
    // The system lets a folder be opened for reading, so refusing it is up to WorkFile. The same
    // object is then used again after two failed opens.
    EXPECT_EQ(0, f.Open(dir.path(), "r", 1));
    ASSERT_EQ(1, f.Open(Put(dir / "x", "abc"), "r", 1));
    EXPECT_EQ(3, f.Size());
    f.Close();
    EXPECT_EQ(0, f.LastError());
    EXPECT_EQ("", f.PathOf());
}

} // namespace

// An output folder another user may write in: what that user planted under
// the names the build writes (a link to somebody's file, a file of their
// own) is refused and left as it is; never written through. A file of this
// user's standing there is replaced by a new one.
TEST(VobsmithWorkFile, WritingNeverGoesThroughWhatAnotherUserPlanted)
{
    TestSupport::TempDir dir(TestSupport::TempDir::Public);
    const std::string out = dir / "out";
    ASSERT_EQ(::mkdir(out.c_str(), 0777), 0);
    // mkdir's mode is cut by the umask; chmod sets the full 0777.
    ASSERT_EQ(::chmod(out.c_str(), 0777), 0);
    const std::string precious = dir / "precious";
    TestSupport::WriteFile(precious, "keep");
    TestSupport::WriteFile(out + "/VTS_01_3.VOB", "this user's earlier copy");
    // Only root can switch to a second user, so without root the case of the other user's own file
    // is left out.
    const bool twoUsers = ::geteuid() == 0;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child gives up its group before its user, because after setuid it could no longer change
    // the group. It leaves through _exit, which skips the exit handlers and stream buffers copied
    // from the parent; the codes 2, 3 and 4 tell which step failed.
    if (child == 0) {
        // The other user, when there can be one; else this user plants the link.
        if (twoUsers && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        if (::symlink(precious.c_str(), (out + "/VTS_01_1.VOB").c_str()) != 0) ::_exit(3);
        if (twoUsers) {
            // fclose has to succeed here, since _exit would not write out what is still buffered.
            FILE* f = std::fopen((out + "/VTS_01_2.VOB").c_str(), "w");
            if (!f || std::fputs("theirs", f) < 0 || std::fclose(f) != 0) ::_exit(4);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    struct Case {
        const char* name;
        bool opens;
        const char* left; // what the name holds afterwards
    };
    // The link has no contents to compare, as reading that name would follow it to precious. The
    // user's own earlier copy opens and is empty, because the new file has nothing written to it
    // yet.
    std::vector<Case> cases = {{"VTS_01_1.VOB", false, nullptr}, {"VTS_01_3.VOB", true, ""}};
    if (twoUsers) cases.push_back({"VTS_01_2.VOB", false, "theirs"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFile f;
        EXPECT_EQ(f.Open(out + "/" + c.name, "w", 0), c.opens ? 1 : 0);
        if (c.left) {
            EXPECT_EQ(TestSupport::ReadFile(out + "/" + c.name), c.left);
        }
    }
    // Both halves matter: the link must still be a link, and its target must not have been cut to
    // nothing by an open for writing.
    EXPECT_TRUE(std::filesystem::is_symlink(out + "/VTS_01_1.VOB"));
    EXPECT_EQ(TestSupport::ReadFile(precious), "keep");
}
