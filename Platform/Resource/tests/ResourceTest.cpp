/*
 * Checks module handles, string tables, locale-dependent strings and raw data against resources
 * built into the test program. The first test shows that GetModuleHandleA(nullptr) gives the
 * program's own module, and the later tests take their handle from that call. Each lookup is tried
 * with ids that exist and with ids that do not.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "Base/testing/ScopedEnv.h"
#include "Resource/Resource.h"

HMODULE DiscaroResourceModule_PlatformResourceTests();

namespace {

TEST(Resource, TheTestProgramIsTheMainModule)
{
    HMODULE self = DiscaroResourceModule_PlatformResourceTests();
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(GetModuleHandleA(nullptr), self);
    EXPECT_EQ(GetModuleHandleA("ResourceTests"), self);
    EXPECT_EQ(GetModuleHandleA("NoSuchModule"), nullptr);
    HMODULE seen = nullptr;
    // The main module must be the same on another thread; join makes the write to seen visible
    // before it is read.
    std::thread([&] { seen = GetModuleHandleA(nullptr); }).join();
    EXPECT_EQ(seen, self);
}

TEST(Resource, StringsAreCutToTheBufferAndTerminated)
{
    HMODULE m = GetModuleHandleA(nullptr);
    char buf[8];
    EXPECT_EQ(LoadStringA(m, 1, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "one");
    // Eight bytes hold seven characters and the terminator, and the answer counts the characters
    // alone.
    EXPECT_EQ(LoadStringA(m, 2, buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "tab\ther");
    // A missing string answers 0 and still empties the buffer, so the text of the previous call
    // does not linger.
    EXPECT_EQ(LoadStringA(m, 99, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    char big[400];
    EXPECT_EQ(LoadStringA(m, 2, big, sizeof big), 24);
    EXPECT_STREQ(big, "tab\there \"quoted\" \\ back");
    EXPECT_EQ(LoadStringA(m, 4, big, sizeof big), 300);
    char16_t wide[16];
    EXPECT_EQ(LoadStringW(m, 3, wide, 16), 7); // the film frame is a surrogate pair
    EXPECT_EQ(std::u16string(wide), u"caf\u00e9 \U0001F3AC");
    // Room for six units leaves five plus the terminator, so the cut falls just before the
    // surrogate pair.
    EXPECT_EQ(LoadStringW(m, 3, wide, 6), 5);
    EXPECT_EQ(LoadStringA(nullptr, 1, buf, sizeof buf), 0);
}

TEST(Resource, UserStringsFollowTheLocaleOfMessages)
{
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        UINT id;
        std::u16string text;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, 10, u"ten"},
        {"ja_JP.UTF-8", nullptr, nullptr, 10, u"juu"},
        {nullptr, "ja_JP", nullptr, 10, u"juu"},
        {nullptr, nullptr, "ja", 10, u"juu"},
        {"C", "ja_JP", "ja_JP", 10, u"ten"}, // the first one set decides
        {"", "", "ja_JP", 10, u"juu"}, // empty counts as unset
        {"ja_JP", nullptr, nullptr, 11, u"eleven"}, // no Japanese variant
        {"ja_JP", nullptr, nullptr, 99, u""},
        {nullptr, nullptr, nullptr, 12, std::u16string(511, u'M')},
    };
    for (const Case& c : cases) {
        TestSupport::ScopedEnv all("LC_ALL", c.all), messages("LC_MESSAGES", c.messages), lang("LANG", c.lang);
        // The language must be worked out on each call: id 10 is "ten" in the first case and "juu"
        // in the second, within one process.
        EXPECT_EQ(LoadUserString(GetModuleHandleA(nullptr), c.id, 20000), c.text)
            << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " " << (c.lang ? c.lang : "-");
    }
}

TEST(Resource, DataByIntegerOrNamedIds)
{
    HMODULE m = GetModuleHandleA(nullptr);
    for (HRSRC r : {FindResourceA(m, MAKEINTRESOURCEA(7), RT_RCDATA), FindResourceA(m, "LOGO", "png")}) {
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(SizeofResource(m, r), 9u);
        const auto* p = static_cast<const char*>(LockResource(LoadResource(m, r)));
        // Compared by length, because the data has a zero byte after "PNGish" where a string
        // comparison would stop.
        EXPECT_EQ(std::memcmp(p, "PNGish\0\1\2", 9), 0);
    }
    // Id and name exist, but under other types, so neither lookup may succeed.
    EXPECT_EQ(FindResourceA(m, MAKEINTRESOURCEA(7), RT_BITMAP), nullptr);
    EXPECT_EQ(FindResourceA(m, "Logo", RT_RCDATA), nullptr);
}

} // namespace
