#include "ResourceBundle.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/testing/TempDir.h"

using namespace Discaro::Resource;
using TestSupport::TempDir;

namespace {

struct Parsed {
    bool ok;
    std::string error;
    Bundle bundle;
};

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
        const Parsed p = Parse(std::string("# first line\n") + c.line + "\n", dir.path() + "/");
        EXPECT_EQ(p.ok, c.error == nullptr) << c.line;
        if (c.error) {
            EXPECT_EQ(p.error, c.error) << c.line;
        } else {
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
    TestSupport::WriteFile(dir / "sub/blob.bin", std::string("\0\1\2", 3));
    ::mkfifo((dir / "pipe").c_str(), 0600);
    ::symlink((outside / "secret").c_str(), (dir / "leak").c_str());
    ::symlink("sub/blob.bin", (dir / "inner").c_str());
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
