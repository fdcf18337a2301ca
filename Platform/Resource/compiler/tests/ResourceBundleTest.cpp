/*
 * These tests drive the bundle parser with small texts and check either the parsed result or the
 * exact error string. Each case table pairs an input with its expected error, where a null pointer
 * means the input must be accepted. Most tests go through one helper that parses a string as
 * "b.txt", so a fault in that text is expected as "b.txt:<line>: <what>". Files named by the lines
 * are first written into temporary folders, which must exist and be closed before parsing starts.
 * Messages are compared whole, so rewording one in the parser means changing it here too.
 */
#include "ResourceBundle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/testing/TempDir.h"

using namespace Discaro::Resource;
using TestSupport::TempDir;

namespace {

// The case loops read error only when a refusal is expected, and bundle only when acceptance is.
struct Parsed {
    bool ok;
    std::string error;
    Bundle bundle;
};

// The folder needs its trailing '/', which callers append to the TempDir path. No search folders
// are passed, so a test that needs them calls ParseBundle itself.
Parsed Parse(const std::string& text, const std::string& folder)
{
    Parsed parsed;
    std::istringstream in(text);
    parsed.ok = ParseBundle(in, "b.txt", folder, parsed.bundle, parsed.error);
    return parsed;
}

} // namespace

TEST(ResourceBundle, EscapesAreExactlyTheDocumentedOnes)
{
    TempDir dir;
    // The lines are raw strings, so the parser receives the backslashes themselves: \x41 becomes
    // 'A' and \x7e becomes '~'. The cases "-1" and " 7" matter because the usual library number
    // conversions take a sign or leading space, while here both characters must be hexadecimal
    // digits. In "\x4" the closing quote stands where the second digit should be.
    const struct {
        const char* line;
        const char* error; // nullptr: accepted
        std::string text;
    } cases[] = {
        {R"(string 1 "a\x41\x7e\n\t\\\"")", nullptr, "aA~\n\t\\\""},
        {R"(string 1 "\xC3\xa9")", nullptr, "\xC3\xA9"},
        {R"(string 1 "\x-1")", "b.txt:2: \\x needs two hexadecimal digits", ""},
        {R"(string 1 "\x 7")", "b.txt:2: \\x needs two hexadecimal digits", ""},
        {R"(string 1 "\xg0")", "b.txt:2: \\x needs two hexadecimal digits", ""},
        {R"(string 1 "\x4")", "b.txt:2: \\x needs two hexadecimal digits", ""},
        {R"(string 1 "\q")", "b.txt:2: unknown escape", ""},
        {R"(string 70000 "x")", "b.txt:2: string id must be a number up to 65535", ""},
        {"module", "b.txt:2: module needs a name", ""},
    };
    for (const auto& c : cases) {
        // The leading comment line puts the tested line second, so the expected "b.txt:2:" also
        // proves that comment lines are counted.
        const Parsed p = Parse(std::string("# first line\n") + c.line + "\n", dir.path() + "/");
        EXPECT_EQ(p.ok, c.error == nullptr) << c.line;
        if (c.error) {
            EXPECT_EQ(p.error, c.error) << c.line;
        } else {
            // ASSERT leaves the test here if the count is wrong, before strings[0] could index an
            // empty vector.
            ASSERT_EQ(p.bundle.strings.size(), 1u) << c.line;
            EXPECT_EQ(p.bundle.strings[0].second, c.text) << c.line;
        }
    }
}

// A file line reads a regular file inside the bundle's folder and nothing
// else: no pipe or device to wait on, no folder, no way out of the folder.
TEST(ResourceBundle, FilesComeFromInsideTheBundlesFolderOnly)
{
    TempDir outside;
    TestSupport::WriteFile(outside / "secret", "s");
    TempDir dir;
    ::mkdir((dir / "sub").c_str(), 0755);
    // The length is given because the first byte is zero; built from the bare literal, the string
    // would be empty.
    TestSupport::WriteFile(dir / "sub/blob.bin", std::string("\0\1\2", 3));
    ::mkfifo((dir / "pipe").c_str(), 0600);
    ::symlink((outside / "secret").c_str(), (dir / "leak").c_str());
    ::symlink("sub/blob.bin", (dir / "inner").c_str());
    // The two links are told apart by where they lead: inner resolves to sub/blob.bin and is
    // accepted, leak resolves into the other temporary folder and is refused. The path
    // sub/../../secret goes down one folder and up two, ending one above the start. Paths that
    // climb out get their own message, not "cannot read", which is kept for a plain missing file.
    const struct {
        const char* path;
        const char* error; // after "b.txt:1: "; nullptr: accepted
    } cases[] = {
        {"sub/blob.bin", nullptr},
        {"inner", nullptr},
        {"pipe", "not a regular file: pipe"},
        {"sub", "not a regular file: sub"},
        {"/dev/zero", "file path must be relative to the bundle: /dev/zero"},
        {"../secret", "file path must stay inside the bundle's folder: ../secret"},
        {"sub/../../secret", "file path must stay inside the bundle's folder: sub/../../secret"},
        {"leak", "file path must stay inside the bundle's folder: leak"},
        {"missing", "cannot read missing"},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse(std::string("file RCDATA 7 ") + c.path + "\n", dir.path() + "/");
        EXPECT_EQ(p.ok, c.error == nullptr) << c.path;
        if (c.error) {
            EXPECT_EQ(p.error, std::string("b.txt:1: ") + c.error) << c.path;
        } else {
            ASSERT_EQ(p.bundle.files.size(), 1u);
            EXPECT_EQ(p.bundle.files[0].bytes, std::string("\0\1\2", 3));
        }
    }
}

// An include line reads another bundle file: from the bundle's folder first,
// then the search folders in order; its own file lines read from its own
// folder; it stays inside the folder it was found in and nests 8 deep.
TEST(ResourceBundle, IncludesComeFromTheBundleOrSearchFolders)
{
    TempDir dir, generated, second;
    TestSupport::WriteFile(dir / "kit-a.txt", "string 5 \"five\"\n");
    // Both search folders hold an art.txt, so the string "six" shows that the earlier folder wins.
    // Its blob.bin exists only beside it, so the bytes "gen" show that a file line is resolved
    // from the included file's own folder.
    TestSupport::WriteFile(generated / "art.txt", "file RCDATA 9 blob.bin\nstring 6 \"six\"\n");
    TestSupport::WriteFile(generated / "blob.bin", "gen");
    TestSupport::WriteFile(second / "art.txt", "string 7 \"shadowed\"\n");
    // Includes itself, so only the depth limit ends the reading.
    TestSupport::WriteFile(generated / "self.txt", "include self.txt\n");
    TestSupport::WriteFile(generated / "bad.txt", "string 1 \"x\"\nbogus\n");
    const std::vector<std::string> search{generated.path() + "/", second.path() + "/"};
    std::istringstream in("include kit-a.txt\ninclude art.txt\n");
    Bundle bundle;
    std::string error;
    ASSERT_TRUE(ParseBundle(in, "b.txt", dir.path() + "/", bundle, error, search)) << error;
    ASSERT_EQ(bundle.strings.size(), 2u);
    EXPECT_EQ(bundle.strings[0].second, "five");
    EXPECT_EQ(bundle.strings[1].second, "six");
    ASSERT_EQ(bundle.files.size(), 1u);
    EXPECT_EQ(bundle.files[0].bytes, "gen");

    // Faults inside an included file are reported under the folder it was found in plus its name,
    // hence the strings built from generated.path(). In the dialog case kit-a.txt does exist; the
    // include is refused because a block is open.
    const struct {
        const char* text;
        std::string error;
    } refused[] = {
        {"include missing.txt\n", "b.txt:1: cannot find included missing.txt"},
        {"include ../x.txt\n", "b.txt:1: file path must stay inside the bundle's folder: ../x.txt"},
        {"include\n", "b.txt:1: include needs one path"},
        {"include a b\n", "b.txt:1: include needs one path"},
        {"include self.txt\n", generated.path() + "/self.txt:1: includes nest too deep"},
        {"\ninclude bad.txt\n", generated.path() + "/bad.txt:2: unknown line kind bogus"},
        {"dialog 1 0 0 9 9 \"d\" 0 0 \"f\" 9\ninclude kit-a.txt\nend\n",
         "b.txt:2: a dialog holds control lines up to end"},
    };
    for (const auto& c : refused) {
        std::istringstream bad(c.text);
        // Each case gets a new bundle, but error is shared, so the comparison also needs
        // ParseBundle to replace the old message.
        Bundle b;
        EXPECT_FALSE(ParseBundle(bad, "b.txt", dir.path() + "/", b, error, search)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// Program resource lines: each malformed one is refused naming its line.
TEST(UiResourceBundle, MalformedProgramLinesAreRefusedByLine)
{
    TempDir dir;
    {
        // A minimal BMP: 14 bytes of file header, 40 of info header, then one 24-bit pixel of 3
        // bytes padded to 4. The fields set below are the low bytes of little-endian values: pixel
        // offset 54, header size 40, width, height and planes 1, and 24 bits per pixel.
        std::string bmp(54 + 4, '\0');
        bmp[0] = 'B';
        bmp[1] = 'M';
        bmp[10] = 54;
        bmp[14] = 40;
        bmp[18] = 1;
        bmp[22] = 1;
        bmp[26] = 1;
        bmp[28] = 24;
        // Each variant changes one field of the valid picture, so its refusal can only come from
        // that field.
        std::string rle = bmp;
        rle[30] = 1; // BI_RLE8
        std::string os2 = bmp;
        os2[14] = 12;
        // short.bmp keeps 56 of 58 bytes: whole headers but half the pixel row. ok.png is just the
        // 8-byte PNG signature, and that is enough for an icon line to be accepted.
        for (auto [name, bytes] : {std::pair<const char*, std::string>{"ok.bmp", bmp}, {"rle.bmp", rle},
                                   {"os2.bmp", os2}, {"short.bmp", bmp.substr(0, 56)}, {"ok.png", "\x89PNG\r\n\x1a\n"}}) {
            FILE* f = std::fopen((dir.path() + "/" + name).c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    const struct {
        const char* text;
        const char* error; // nullptr: accepted
    } cases[] = {
        {"bitmap 1 ok.bmp\nicon 1 ok.png\ndialog 1 0 0 1 1 \"\" 0 0 \"\" 0\nend\n", nullptr},
        {"bitmap 1 rle.bmp\n", "b.txt:1: unsupported BMP compression: rle.bmp"},
        {"bitmap 1 os2.bmp\n", "b.txt:1: unsupported BMP (only BITMAPINFOHEADER): os2.bmp"},
        {"bitmap 1 short.bmp\n", "b.txt:1: truncated BMP: short.bmp"},
        {"bitmap 1 ok.png\n", "b.txt:1: not a BMP file: ok.png"},
        {"icon 1 ok.bmp\n", "b.txt:1: icon must be a PNG file: ok.bmp"},
        {"bitmap 1 ok.bmp\nbitmap 1 ok.bmp\n", "b.txt:2: bitmap 1 given twice"},
        {"dialog 1 0 0 1 1 \"\" 0 0 \"\" 0\ncontrol 1 \"BUTTON\" \"x\" 0 0 1 1 0 0\nend\n",
         "b.txt:2: control needs a class"},
        {"dialog 1 0 0 1 1 \"\" 0 0 \"\" 0\ncontrol 1 BUTTON \"x\" 0 0 1 1 BS_NOPE 0\nend\n",
         "b.txt:2: unknown control style"},
        {"dialog 1 0 0 1 1 \"\" 0 0 \"\" 0\ncontrol 1 BUTTON \"x\" 0 0 1\nend\n",
         "b.txt:2: control needs ID CLASS \"text\" X Y W H STYLE EXSTYLE"},
        {"dialog 1 0 0 1 1 \"unterminated 0 0 \"\" 0\n", "b.txt:1: unterminated quoted text"},
        {"dialog 1 0 0 1 1 \"\" WS_POPUP|| 0 \"\" 0\nend\n", "b.txt:1: unknown dialog style"},
        {"dialog 1 0 0 1 1 \"\" 0 0 \"\" 0\n", "b.txt:1: block without end"},
        {"dialog 1 0 0 1 1 \"\" 0 0 \"\" 0\nstring 1 \"x\"\nend\n", "b.txt:2: a dialog holds control lines up to end"},
        {"menu 1\npopup \"a\"\nitem \"b\" 70000\nend\nend\n", "b.txt:3: item needs a quoted text and an id"},
        {"menu 1\npopup \"a\"\nend\n", "b.txt:1: block without end"},
        {"menu 1\nseparator\nend\nmenu 1\nend\n", "b.txt:5: menu 1 given twice"},
        {"accelerators 1\nkey VK_NOPE NONE 1\nend\n", "b.txt:2: unknown key"},
        {"accelerators 1\nkey A CTRL 1\nend\n", "b.txt:2: modifiers are NONE or SHIFT|CONTROL|ALT"},
        {"end\n", "b.txt:1: unknown line kind end"},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse(c.text, dir.path() + "/");
        EXPECT_EQ(p.ok, c.error == nullptr) << c.text;
        if (c.error) {
            EXPECT_EQ(p.error, c.error) << c.text;
        }
    }
}

// Bitmaps may carry a name instead of a number (buttons loaded by base
// name); icons and other kinds keep numbers.
TEST(ResourceBundle, BitmapsAreNumberedOrNamed)
{
    TempDir dir;
    std::FILE* f = std::fopen((dir.path() + "/p.bmp").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // A 1 x 1, 24-bit bottom-up picture.
    const unsigned char bmp[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0,
                                 0, 1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0, 0, 1, 2, 3, 0};
    std::fwrite(bmp, 1, sizeof bmp, f);
    // Closing flushes the buffered bytes, so the parser finds the whole picture.
    std::fclose(f);
    // A number stays text in the entry's name, so 12 is expected as "12". The name 1x is neither a
    // number nor a name, since it starts with a digit. The icon line is refused for its id,
    // although p.bmp is not a PNG either.
    const struct {
        const char* line;
        const char* error; // nullptr: accepted with that name
        const char* name;
    } cases[] = {
        {"bitmap 12 p.bmp", nullptr, "12"},
        {"bitmap IDB_PLAY_BTU_M1024 p.bmp", nullptr, "IDB_PLAY_BTU_M1024"},
        {"bitmap _x p.bmp", nullptr, "_x"},
        {"bitmap 1x p.bmp", "b.txt:1: bitmap needs a numeric id or a name, and a file", nullptr},
        {"bitmap a-b p.bmp", "b.txt:1: bitmap needs a numeric id or a name, and a file", nullptr},
        {"bitmap \"a\" p.bmp", "b.txt:1: bitmap needs a numeric id or a name, and a file", nullptr},
        {"icon logo p.bmp", "b.txt:1: icon needs a numeric id and a file", nullptr},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse(std::string(c.line) + "\n", dir.path() + "/");
        EXPECT_EQ(p.ok, c.error == nullptr) << c.line;
        if (c.error) {
            EXPECT_EQ(p.error, c.error) << c.line;
        } else {
            ASSERT_EQ(p.bundle.files.size(), 1u) << c.line;
            EXPECT_EQ(p.bundle.files[0].name, c.name) << c.line;
        }
    }
}
