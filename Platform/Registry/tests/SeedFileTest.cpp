/*
 * Checks the seed file reader on text held in memory, then on the repository's own data file.
 * Accepted text is compared down to the stored bytes, because ParseSeedFile already turns values
 * into registry data. The first test also passes its parsed entries to ApplySeed and reads them
 * back from a store in a temporary folder. The refusal tests look at the return value, and for
 * malformed lines also at the line number in the error.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Registry/tools/SeedFile.h"
#include "Base/testing/TempDir.h"

using namespace Discaro::Registry;
using TestSupport::TempDir;

TEST(SeedFile, ParsesTextsAndNumbersAndSeedsIdempotently)
{
    // The first value line ends in CRLF and the others in LF, so both endings must give the same
    // clean last field.
    std::istringstream in("# comment\n"
                          "\n"
                          "Software\\Tervane\\Discaro\\1.3\\General\tDvdBitRateHigh\tREG_DWORD\t7620000\r\n"
                          "Software\\Tervane\\Discaro\\1.3\tWorkFolder\tREG_SZ\t/srv/d\xc3\xa9j\xc3\xa0\n"
                          "Software\\X\tHex\tREG_DWORD\t0xFFFFFFFF\n");
    std::vector<SeedEntry> entries;
    std::string error;
    ASSERT_TRUE(ParseSeedFile(in, entries, error)) << error;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].type, REG_DWORD);
    // 7620000 is 0x007445A0, stored low byte first.
    EXPECT_EQ(entries[0].data, (std::vector<std::uint8_t>{0xA0, 0x45, 0x74, 0x00}));
    EXPECT_EQ(entries[1].type, REG_SZ);
    // "/srv/déjà" and its terminating NUL, UTF-16LE.
    EXPECT_EQ(entries[1].data.size(), (9u + 1) * 2);
    // The à is the ninth unit, index 8, so its low byte is at 8 * 2 = 16.
    EXPECT_EQ(entries[1].data[16], 0xE0); // the à
    EXPECT_EQ(entries[2].data, (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));

    TempDir dir;
    const Store store(dir / "m.sqlite", Store::Journal::Rollback);
    ASSERT_TRUE(ApplySeed(store, entries, error));
    ASSERT_TRUE(ApplySeed(store, entries, error));
    // The entries were written with capitals, so this lookup also needs names to match regardless
    // of case.
    const auto folder = store.GetValue(u"software\\tervane\\discaro\\1.3", u"workfolder");
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->data, entries[1].data);
    const auto keys = store.SubKeys(u"Software");
    ASSERT_TRUE(keys.has_value());
    // Tervane and X: two entries share the Tervane branch, and deeper keys are not counted.
    EXPECT_EQ(keys->size(), 2u);
}

TEST(SeedFile, RefusesMalformedLines)
{
    const char* bad[] = {
        "K\tN\tREG_DWORD\n", // three fields
        "K\tN\tREG_BINARY\t00\n", // type not used by the installation
        "K\tN\tREG_DWORD\t-1\n",  "K\tN\tREG_DWORD\t4294967296\n", "K\tN\tREG_DWORD\t12x\n", "K\tN\tREG_DWORD\t\n",
        "\tN\tREG_SZ\tv\n", // no key
        "K\tN\tREG_SZ\t\xff\n", // not UTF-8
    };
    for (const char* text : bad) {
        std::istringstream in(std::string("# ok\n") + text);
        std::vector<SeedEntry> entries;
        std::string error;
        EXPECT_FALSE(ParseSeedFile(in, entries, error)) << text;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
    }
}

TEST(SeedFile, TheRepositoryDataFileParses)
{
    std::ifstream in(DISCARO_SEED_FILE);
    ASSERT_TRUE(in);
    std::vector<SeedEntry> entries;
    std::string error;
    ASSERT_TRUE(ParseSeedFile(in, entries, error)) << error;
    EXPECT_FALSE(entries.empty());
}

// A number is decimal, or hexadecimal after 0x: a leading zero does not make
// it octal, and nothing but digits is taken.
TEST(SeedFile, NumbersAreDecimalOrHexadecimalOnly)
{
    const struct {
        const char* text;
        bool ok;
        std::uint32_t value;
    } cases[] = {
        {"010", true, 10},
        {"0", true, 0},
        {"0x10", true, 16},
        {"0XfF", true, 255},
        {"4294967295", true, 0xFFFFFFFFu},
        {"0x", false, 0},
        {"\f12", false, 0},
        {"\v12", false, 0},
        {"+12", false, 0},
        {"0x+1", false, 0},
        {"0x 1", false, 0},
        {"1 ", false, 0},
    };
    for (const auto& c : cases) {
        std::istringstream in(std::string("K\tN\tREG_DWORD\t") + c.text + "\n");
        std::vector<SeedEntry> entries;
        std::string error;
        ASSERT_EQ(ParseSeedFile(in, entries, error), c.ok) << c.text;
        if (!c.ok) continue;
        ASSERT_EQ(entries.size(), 1u);
        // A byte is promoted to int before shifting, so the top one is cast first to keep 0xFF <<
        // 24 out of the sign bit.
        const std::uint32_t v = entries[0].data[0] | entries[0].data[1] << 8 | entries[0].data[2] << 16 |
            std::uint32_t(entries[0].data[3]) << 24;
        EXPECT_EQ(v, c.value) << c.text;
    }
}
