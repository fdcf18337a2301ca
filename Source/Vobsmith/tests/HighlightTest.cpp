// Where a VOB's highlight records start: a kHLI entry of es.list2, or the
// HIGHLIGHT file of the encoder folder behind the VOBUs of the earlier VOBs
// of the same encoded part.
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "Vobsmith/HighlightLocator.h"

using namespace Vobsmith;
using namespace VobsmithTest;

namespace {

// The search takes a list that is already open and partly read, and must hand it back at the same
// position. It returns 1 when there is no entry and E_FAIL when there is one whose file is
// missing.
TEST(VobsmithHighlight, FromTheListsHighlightEntry)
{
    TestSupport::TempDir dir;
    const std::string hli = Put(dir / "hli data.bin", std::string(694 * 20, 'h'));
    struct Case {
        const char* name;
        std::u16string list;
        HRESULT result;
        std::int64_t position;
    };
    const std::u16string path = Discaro::Text::Utf8ToUtf16(hli);
    // The position is the offset column as it stands, here 12 * 694 = 8328. A position of -1 means
    // that it is not compared.
    const Case cases[] = {
        {"entry after the video line",
         u" 0   1  0  0\t0\t1\t /v.m2v\t0\t10\n 0   1 14  0\t12\t3\t \"" + path + u"\"\t8328\t2082\n", S_OK, 8328},
        {"no entry", u" 0   1  0  0\t0\t1\t /v.m2v\t0\t10\n", 1, -1},
        {"missing file", u" 0   1  0  0\t0\t1\t /v.m2v\t0\t10\n 0   1 14  0\t0\t3\t /none\t0\t2082\n", E_FAIL, -1},
    };
    for (const Case& c : cases) {
        WorkFile list;
        ASSERT_EQ(1, list.Open(Put(dir / "es.list2", Utf16Bytes(c.list)), "r", 0));
        std::u16string line;
        // Moves the list off its start, so that a search which rewound the file and left it there
        // would be noticed.
        ASSERT_TRUE(list.ReadLine(line, 1040));
        const std::int64_t at = list.Position();
        HighlightLocator h;
        EXPECT_EQ(c.result, h.FromEsList(list)) << c.name;
        EXPECT_EQ(at, list.Position()) << c.name;
        if (c.position >= 0) {
            EXPECT_EQ(c.position, h.Position()) << c.name;
        }
    }
    WorkFile closed;
    HighlightLocator h;
    EXPECT_EQ(E_INVALIDARG, h.FromEsList(closed));
}

TEST(VobsmithHighlight, FromTheEncoderFolderAfterEarlierVobs)
{
    TestSupport::TempDir dir;
    const std::string w = dir.path();
    const std::string hli = Put(dir / "high light.dat", std::string(694 * 100, 'h'));
    // The first column is the VOB and the fifth the encoded part. VOB 3 has two cells but must be
    // counted once, and VOB 4 belongs to part 1, so its 11 units stay out of the sums.
    Put(w + "/INFO/cell_def.table",
        "3 1 a b 2 0 0\n"
        "3 2 a b 2 0 0\n"
        "4 1 a b 1 0 0\n"
        "5 1 a b 2 0 0\n"
        "7 1 a b 2 0 0\n"
        "9 1 a b 2 0 0\n");
    Put(w + "/INFO/numvobu.list", "3 40\n4 11\n5 25\n7 3\n");
    struct Case {
        const char* name;
        std::string contents;
        int vob;
        HRESULT result;
        std::int64_t position;
    };
    const std::string line = "HIGHLIGHT 1 \"" + hli + "\"\n";
    // For VOB 7 the earlier VOBs of part 2 are 3 and 5: (40 + 25) * 694 = 45110. A HIGHLIGHT of 0
    // is treated like a missing line and gives 1, while a named file that does not exist is an
    // error.
    const Case cases[] = {
        {"first VOB of the part", "NAME 1 x\n" + line, 3, S_OK, 0},
        {"after VOBs 3 and 5", line, 7, S_OK, 45110},
        {"a VOB without a count adds nothing", line, 9, S_OK, (40 + 25 + 3) * 694},
        {"HIGHLIGHT 0", "HIGHLIGHT 0 " + hli + "\n", 7, 1, -1},
        {"no HIGHLIGHT line", "NAME 1 x\n", 7, 1, -1},
        {"file missing", "HIGHLIGHT 1 /none/x.dat\n", 7, E_FAIL, -1},
    };
    for (const Case& c : cases) {
        Put(w + "/ENC/ENC2/enc_contents.info", c.contents);
        HighlightLocator h;
        EXPECT_EQ(c.result, h.FromEncContents(w, c.vob, 2)) << c.name;
        if (c.position >= 0) {
            EXPECT_EQ(c.position, h.Position()) << c.name;
        }
    }
    HighlightLocator none;
    // There is no folder for encoder 5, which counts as having no highlights and not as a failure.
    EXPECT_EQ(1, none.FromEncContents(w, 7, 5));
}

} // namespace
