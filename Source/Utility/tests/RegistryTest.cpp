/*
 * Checks how settings are read from and written to two registry hives, one for the machine and one
 * for the user. Values are put straight into the hives and read back through LRegistry or
 * LRegistryLoader, and saves are checked again in the hives. LRegistry looks at the user's value
 * first and falls back to the machine's, while its saves go to the user hive; LRegistryLoader
 * reads the machine hive alone. Building an LRegistry can itself create the user's key, so some
 * tests check the hives right after construction.
 */
#include <gtest/gtest.h>

#include "Utility/LRegistry.h"
#include "Utility/testing/SettingsTestSupport.h"

using namespace Varnis;
using namespace SettingsTest;
using Discaro::Registry::REG_DWORD;
using Discaro::Registry::REG_EXPAND_SZ;
using Discaro::Registry::REG_MULTI_SZ;
using Discaro::Registry::REG_SZ;

namespace {

const char16_t* const KEY = u"Tervane\\Discaro\\1.3\\General";
const char16_t* const FULL = u"Software\\Tervane\\Discaro\\1.3\\General";

class RegistryTest : public ::testing::Test {
protected:
    ScopedHives hives;
};

} // namespace

TEST_F(RegistryTest, NumbersComeFromTheUserFirstAndOnlyAsDwords)
{
    ASSERT_TRUE(PutDword(hives.Machine(), FULL, u"Both", 1));
    ASSERT_TRUE(PutDword(hives.User(), FULL, u"Both", 2));
    ASSERT_TRUE(PutDword(hives.Machine(), FULL, u"TextPerUser", 3));
    const auto text = Utf16Bytes(u"7");
    ASSERT_TRUE(hives.User().SetValue(FULL, u"TextPerUser", REG_SZ, text.data(), text.size()));
    ASSERT_TRUE(hives.User().SetValue(FULL, u"TextOnly", REG_SZ, text.data(), text.size()));
    // A REG_DWORD must have its proper size: these eight bytes start with a valid little-endian 1,
    // yet the load is refused.
    const std::uint8_t eight[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(hives.User().SetValue(FULL, u"Wide", REG_DWORD, eight, sizeof eight));

    // Braces are needed: with parentheses this line would declare a function taking an LString
    // named KEY.
    LRegistry registry{LString(KEY)};
    std::uint32_t value = 99;
    // Stored as Both and asked for as both, so names match without regard to case.
    EXPECT_TRUE(registry.Load(LString(u"both"), value));
    EXPECT_EQ(value, 2u);
    // A per-user value of the wrong type does not hide the machine's number.
    EXPECT_TRUE(registry.Load(LString(u"TextPerUser"), value));
    EXPECT_EQ(value, 3u);
    value = 99;
    EXPECT_FALSE(registry.Load(LString(u"TextOnly"), value));
    EXPECT_FALSE(registry.Load(LString(u"Wide"), value));
    EXPECT_FALSE(registry.Load(LString(u"Missing"), value));
    EXPECT_EQ(value, 99u); // a missing value leaves the variable alone
}

TEST_F(RegistryTest, ReadingAloneReadsAsLoadAndMakesNoKey)
{
    const auto machine = Utf16Bytes(u"machine");
    const auto user = Utf16Bytes(u"user");
    ASSERT_TRUE(hives.Machine().SetValue(FULL, u"Both", REG_SZ, machine.data(), machine.size()));
    ASSERT_TRUE(hives.User().SetValue(FULL, u"Both", REG_SZ, user.data(), user.size()));
    ASSERT_TRUE(hives.Machine().SetValue(FULL, u"MachineOnly", REG_SZ, machine.data(), machine.size()));
    LString value(u"kept");
    EXPECT_TRUE(LRegistry::Read(LString(KEY), LString(u"Both"), value));
    EXPECT_EQ(value, LString(u"user"));
    EXPECT_TRUE(LRegistry::Read(LString(KEY), LString(u"MachineOnly"), value));
    EXPECT_EQ(value, LString(u"machine"));
    value = LString(u"kept");
    EXPECT_FALSE(LRegistry::Read(LString(KEY), LString(u"Missing"), value));
    EXPECT_EQ(value, LString(u"kept"));

    // Neither hive has this key. Building an LRegistry for it would create it in the user hive;
    // the static Read must leave both hives as they were.
    const char16_t* const other = u"Tervane\\Discaro\\1.3\\SlideShow";
    EXPECT_FALSE(LRegistry::Read(LString(other), LString(u"BgmFilePath"), value));
    EXPECT_FALSE(hives.User().KeyExists(u"Software\\Tervane\\Discaro\\1.3\\SlideShow"));
    EXPECT_FALSE(hives.Machine().KeyExists(u"Software\\Tervane\\Discaro\\1.3\\SlideShow"));
}

TEST_F(RegistryTest, TextsFollowTheTypeRules)
{
    struct Case {
        const char16_t* name;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
        bool loads;
        const char16_t* expected;
    };
    // Utf16Bytes adds a terminating zero unit unless its second argument is false, so JustNul is 2
    // bytes and Unterminated is 6. The lengths 5 and 4 given to std::u16string keep the zeros
    // inside the texts, where a conversion from the bare literal would stop at the first one.
    // InnerNul therefore stores ab, a zero and cd, and loads as ab.
    const Case cases[] = {
        {u"Plain", REG_SZ, Utf16Bytes(u"Movie"), true, u"Movie"},
        {u"Empty", REG_SZ, {}, true, u""},
        {u"JustNul", REG_SZ, Utf16Bytes(u""), true, u""},
        {u"OneUnit", REG_SZ, Utf16Bytes(u"x", false), true, u""}, // 2 bytes read as empty
        {u"Unterminated", REG_SZ, Utf16Bytes(u"abc", false), true, u"abc"},
        {u"InnerNul", REG_SZ, Utf16Bytes(std::u16string(u"ab\0cd", 5)), true, u"ab"},
        {u"Expand", REG_EXPAND_SZ, Utf16Bytes(u"%HOME%"), false, nullptr},
        {u"Multi", REG_MULTI_SZ, Utf16Bytes(std::u16string(u"a\0b\0", 4)), false, nullptr},
        {u"Number", REG_DWORD, {1, 0, 0, 0}, false, nullptr},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(hives.User().SetValue(FULL, c.name, c.type, c.data.data(), c.data.size()));
    }
    LRegistry registry{LString(KEY)};
    for (const Case& c : cases) {
        LString value(u"untouched");
        EXPECT_EQ(registry.Load(LString(c.name), value), c.loads) << Utf16ToUtf8(c.name);
        // The expected text is null in the rows that must not load, so it is compared only after a
        // successful load.
        if (c.loads) {
            EXPECT_TRUE(value == c.expected) << Utf16ToUtf8(c.name);
        }
    }
}

TEST_F(RegistryTest, SavesGoToTheUserHiveWithTheirExactBytes)
{
    ASSERT_TRUE(PutDword(hives.Machine(), FULL, u"Mode", 5));
    LRegistry registry{LString(KEY)};
    // The key exists in the machine hive, so nothing was made for the user yet.
    EXPECT_FALSE(hives.User().KeyExists(FULL));

    // The first save creates the user's key together with its parents and leaves the machine's 5
    // in place.
    EXPECT_TRUE(registry.Save(LString(u"Mode"), 6u));
    EXPECT_TRUE(registry.Save(LString(u"Name"), LString(u"ab")));
    EXPECT_TRUE(hives.User().KeyExists(u"Software\\Tervane"));
    EXPECT_EQ(GetDword(hives.User(), FULL, u"Mode"), 6u);
    EXPECT_EQ(GetDword(hives.Machine(), FULL, u"Mode"), 5u);
    const auto text = hives.User().GetValue(FULL, u"Name");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->type, REG_SZ);
    // Little-endian UTF-16 with its terminator: two letters and a zero unit make 6 bytes.
    EXPECT_EQ(text->data, (std::vector<std::uint8_t>{'a', 0, 'b', 0, 0, 0}));

    std::uint32_t value = 0;
    EXPECT_TRUE(registry.Load(LString(u"Mode"), value));
    EXPECT_EQ(value, 6u); // the machine's value is hidden from now on
}

TEST_F(RegistryTest, AKeyMissingFromTheMachineHiveIsMadeForTheUser)
{
    LRegistry registry{LString(u"Tervane\\Discaro\\1.3\\SlideShow")};
    EXPECT_TRUE(hives.User().KeyExists(u"Software\\Tervane\\Discaro\\1.3\\SlideShow"));
    LStringArray names;
    registry.EnumKeyNames(names);
    EXPECT_EQ(names.GetCount(), 0u);
}

TEST_F(RegistryTest, ConstructionFailsWhenTheUserKeyCannotBeMade)
{
    // /dev/null is no directory, so no store can be opened or created below it.
    ScopedEnv unusable(Discaro::Registry::USER_HIVE_ENV, "/dev/null/registry.sqlite");
    try {
        LRegistry registry{LString(KEY)};
        // FAIL records the failure and returns from the test; it does not throw, so the handler
        // below is not entered.
        FAIL() << "no exception";
    } catch (const SystemApiErrorException& e) {
        EXPECT_STREQ(e.what(), "LRegistry::LRegistry");
    }
    // With the key in the machine hive nothing has to be made, and a failed
    // save is a false result.
    ASSERT_TRUE(hives.Machine().CreateKey(FULL));
    LRegistry registry{LString(KEY)};
    EXPECT_FALSE(registry.Save(LString(u"x"), 1u));
}

TEST_F(RegistryTest, SubkeysAreListedFromOneHiveOnly)
{
    ASSERT_TRUE(hives.Machine().CreateKey(u"Software\\Tervane\\Discaro\\1.3\\DvdTheme\\Spring"));
    ASSERT_TRUE(hives.Machine().CreateKey(u"Software\\Tervane\\Discaro\\1.3\\DvdTheme\\autumn"));
    LRegistry themes{LString(u"Tervane\\Discaro\\1.3\\DvdTheme")};
    LStringArray names;
    // The listing replaces what the array held, so this entry must be gone afterwards.
    names.AddString(u"stale");
    themes.EnumKeyNames(names);
    ASSERT_EQ(names.GetCount(), 2u);
    // autumn comes before Spring although it was created later and a lowercase a has a higher code
    // than S, so the order ignores case.
    EXPECT_TRUE(names.GetString(0) == u"autumn");
    EXPECT_TRUE(names.GetString(1) == u"Spring");

    // Once the user has the key, the machine's subkeys are no longer listed.
    ASSERT_TRUE(themes.Save(LString(u"Current"), LString(u"Spring")));
    themes.EnumKeyNames(names);
    EXPECT_EQ(names.GetCount(), 0u);
}

TEST_F(RegistryTest, TheLoaderReadsOnlyTheMachineHiveAtTheGivenPath)
{
    ASSERT_TRUE(PutDword(hives.Machine(), FULL, u"ShouldKeepTpxErrorFile", 1));
    ASSERT_TRUE(PutDword(hives.User(), FULL, u"ShouldKeepTpxErrorFile", 0));
    ASSERT_TRUE(PutDword(hives.User(), FULL, u"UserOnly", 4));
    const auto text = Utf16Bytes(u"/opt/discaro/auto");
    ASSERT_TRUE(hives.Machine().SetValue(FULL, u"AutoAppPath", REG_SZ, text.data(), text.size()));
    ASSERT_TRUE(hives.Machine().CreateKey(u"Software\\Tervane\\Discaro\\1.3\\General\\Sub"));

    // SOFTWARE here against the stored Software: key paths, too, match without regard to case.
    LRegistryLoader loader{LString(u"SOFTWARE\\Tervane\\Discaro\\1.3\\General")};
    std::uint32_t value = 7;
    EXPECT_TRUE(loader.Load(LString(u"ShouldKeepTpxErrorFile"), value));
    EXPECT_EQ(value, 1u);
    value = 7;
    EXPECT_FALSE(loader.Load(LString(u"UserOnly"), value));
    EXPECT_EQ(value, 7u);
    LString path;
    EXPECT_TRUE(loader.Load(LString(u"AutoAppPath"), path));
    EXPECT_TRUE(path == u"/opt/discaro/auto");
    LStringArray names;
    loader.EnumKeyNames(names);
    ASSERT_EQ(names.GetCount(), 1u);
    EXPECT_TRUE(names.GetString(0) == u"Sub");

    // No "Software\" is added to the loader's path.
    LRegistryLoader relative{LString(KEY)};
    EXPECT_FALSE(relative.Load(LString(u"ShouldKeepTpxErrorFile"), value));
}

TEST_F(RegistryTest, AnotherProcessSeesASaveAtItsNextLoad)
{
    LRegistry registry{LString(KEY)};
    ASSERT_TRUE(registry.Save(LString(u"ChapterInterval"), 10u));
    std::uint32_t value = 0;
    ASSERT_TRUE(registry.Load(LString(u"ChapterInterval"), value));
    // The child first sees the parent's 10, then saves 30. The parent's LRegistry was built and
    // used before that, so reading 30 below shows that it holds on to no earlier value.
    EXPECT_TRUE(InChild([] {
        LRegistry child{LString(KEY)};
        std::uint32_t seen = 0;
        CHILD_CHECK(child.Load(LString(u"ChapterInterval"), seen) && seen == 10);
        return child.Save(LString(u"ChapterInterval"), 30u);
    }));
    ASSERT_TRUE(registry.Load(LString(u"ChapterInterval"), value));
    EXPECT_EQ(value, 30u);
}
