/*
 * Pins down the UTF-16 string class and its string array: searching, slicing, comparing,
 * converting to and from UTF-8, and printf-style formatting. Exception texts are compared word for
 * word, so what() is part of the tested behaviour. Shell ordering takes its collation from the
 * environment, which is why the tests that depend on a locale set LC_ALL through ScopedEnv around
 * the comparison. The formatting tests share one limit: a result stops at 1023 units, whatever
 * widths, precisions or text lengths come in.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include <cstring>

#include "Base/testing/ScopedEnv.h"
#include "Utility/LString.h"

using namespace Varnis;

TEST(LString, FindEdges)
{
    const LString s(u"abcabc");
    const LString empty;
    // A start equal to the length is still a valid place for the empty string, so 6 is found in
    // this six-unit text and 7 is not.
    EXPECT_EQ(3u, s.Find(empty, 3));
    EXPECT_EQ(6u, s.Find(empty, 6));
    EXPECT_EQ(LString::STRING_NOT_FOUND, s.Find(empty, 7));
    EXPECT_EQ(LString::STRING_NOT_FOUND, s.Find(LString(u"a"), 6));
    EXPECT_EQ(3u, s.Find(LString(u"abc"), 1));
    EXPECT_EQ(LString::STRING_NOT_FOUND, s.Find(LString(u"abcd"), 0));
    // The largest 32-bit value doubles as an argument elsewhere: Rfind takes it as "from the end"
    // and SubString as "all that is left".
    EXPECT_EQ(0xFFFFFFFFu, LString::STRING_NOT_FOUND);
}

TEST(LString, RfindEdges)
{
    const LString s(u"abcabc");
    EXPECT_EQ(3u, s.Rfind(LString(u"abc"), LString::STRING_NOT_FOUND));
    // The match at 3 begins past the start of 2, so the search falls back to the one at 0.
    EXPECT_EQ(0u, s.Rfind(LString(u"abc"), 2));
    EXPECT_EQ(4u, s.Rfind(LString(), 4));
    // A start beyond the end is cut to the length, so the empty string is found at 6.
    EXPECT_EQ(6u, s.Rfind(LString(), 100));
    // The needle is one unit longer than the text. An unsigned 6 - 7 would wrap to a huge start
    // position, so this case needs its own answer.
    EXPECT_EQ(LString::STRING_NOT_FOUND, s.Rfind(LString(u"abcabcx"), LString::STRING_NOT_FOUND));
    EXPECT_EQ(LString::STRING_NOT_FOUND, s.Rfind(LString(u"x"), LString::STRING_NOT_FOUND));
}

TEST(LString, SubStringAndInsert)
{
    LString s(u"hello");
    // Starting exactly at the length gives an empty string; one further, at 6, throws. A count
    // that is too large is cut to what remains.
    EXPECT_TRUE(s.SubString(5, 5).IsEmpty());
    EXPECT_EQ(LString(u"llo"), s.SubString(2, LString::STRING_NOT_FOUND));
    EXPECT_THROW(s.SubString(6, 1), std::out_of_range);

    s.Insert(5, u"!");
    EXPECT_EQ(LString(u"hello!"), s);
    try {
        // Position 5 was the end of "hello" and appended; 7 is one past the end of "hello!". The
        // failed call must leave the string as it was, which is checked after the catch.
        s.Insert(7, u"x");
        FAIL();
    } catch (const StringIndexOutOfBoundsException& e) {
        EXPECT_STREQ("LString::Insert", e.what());
    }
    EXPECT_EQ(LString(u"hello!"), s);
    s.Insert(0, u">");
    EXPECT_EQ(LString(u">hello!"), s);
}

TEST(LString, CompareRules)
{
    LString abc(u"abc");
    EXPECT_TRUE(abc == LString(u"abc"));
    EXPECT_TRUE(abc != LString(u"ABC"));
    // Operators compare by code unit: "A" is 0x41 and "a" is 0x61, so capitals come first. "B" is
    // therefore below "a", which an order without case would reverse.
    EXPECT_FALSE(LString(u"ABC") > abc);
    EXPECT_FALSE(LString(u"B") > LString(u"a"));
    EXPECT_TRUE(abc > u"ab");
    EXPECT_EQ(0, LString(u"ABC").CompareWithNoCase(abc));
    EXPECT_LT(LString(u"ab").CompareWithNoCase(abc), 0);
    EXPECT_GT(abc.CompareShellStringNoCase(LString(u"ABb")), 0);
    // Case folding has to cover accented letters too, not only ASCII.
    EXPECT_EQ(0, LString(u"\u00C9t\u00E9").CompareShellStringNoCase(LString(u"\u00E9T\u00C9")));
}

using TestSupport::ScopedEnv;

// File names in the order of the user's collation without case, pinned to
// en_US.UTF-8 (made by the set-up step): accented letters beside their base
// letter, symbols and spaces before letters and digits.
TEST(LString, ShellOrderFollowsTheUsersCollationWithoutCase)
{
    ScopedEnv locale("LC_ALL", "en_US.UTF-8");
    struct Case {
        const char16_t* first;
        const char16_t* second;
        // Compared for equality, not just for sign, so the result must be exactly -1, 0 or 1.
        int expected;
    } const cases[] = {
        {u"\u00E9t\u00E9.mpg", u"fin.mpg", -1},
        {u"~tmp.mpg", u"a.mpg", -1},
        {u" x.mpg", u"a.mpg", -1},
        {u"_x.mpg", u"0.mpg", -1},
        {u"a.mpg", u"B.mpg", -1},
        {u"\u00C4pfel.mpg", u"Zebra.mpg", -1},
        {u"\u00E9tb.mpg", u"etc.mpg", -1},
        {u"abc.mpg", u"abcd.mpg", -1},
        {u"ab", u"abc", -1},
        {u"10.mpg", u"2.mpg", -1},
        {u"\u00C9T\u00C9.MPG", u"\u00E9t\u00E9.mpg", 0},
        {u"Movie.MPG", u"movie.mpg", 0},
        {u"", u"", 0},
        {u"", u"a", -1},
    };
    for (const Case& c : cases) {
        const LString first(c.first);
        const LString second(c.second);
        SCOPED_TRACE(first.GetMBCSString() + std::string(" | ") + second.GetMBCSString());
        EXPECT_EQ(first.CompareShellStringNoCase(second), c.expected);
        // Swapping the operands must negate the result; an order that fails this could not be used
        // for sorting.
        EXPECT_EQ(second.CompareShellStringNoCase(first), -c.expected);
    }
}

// The collation is the environment's at the time of the call, not the one
// first seen.
TEST(LString, ShellOrderFollowsAChangedLocale)
{
    const LString accented(u"\u00E9t\u00E9.mpg");
    const LString plain(u"fin.mpg");
    {
        ScopedEnv locale("LC_ALL", "C.UTF-8");
        // In the C locale the order follows code points, so U+00E9 comes after "f" (U+0066). In
        // en_US it sorts beside "e" and so before "f".
        EXPECT_GT(accented.CompareShellStringNoCase(plain), 0);
    }
    {
        ScopedEnv locale("LC_ALL", "en_US.UTF-8");
        EXPECT_LT(accented.CompareShellStringNoCase(plain), 0);
    }
}

TEST(LString, EmptyAndMultibyte)
{
    LString empty;
    ASSERT_NE(nullptr, empty.GetString());
    EXPECT_EQ(u'\0', empty.GetString()[0]);
    EXPECT_STREQ("", empty.GetMBCSString());
    EXPECT_EQ(0u, empty.GetMBCSByteSize());

    LString s(u"caf\u00E9 \u65E5");
    EXPECT_STREQ("caf\xC3\xA9 \xE6\x97\xA5", s.GetMBCSString());
    // Three bytes for "caf", two for the accented letter, one for the space and three for the last
    // character make 9; the terminator is not counted.
    EXPECT_EQ(9u, s.GetMBCSByteSize());

    const char* old = s.GetMBCSString();
    std::string oldCopy = old;
    s.SetString(u"new");
    // A pointer taken before SetString must still read the old bytes, so the change may neither
    // free nor overwrite that buffer at once.
    EXPECT_EQ(oldCopy, std::string(old));
    EXPECT_STREQ("new", s.GetMBCSString());

    // Bytes that are not UTF-8 survive a round trip (file names on disk).
    LString raw;
    // 0xFF never occurs in UTF-8, and 0xC3 opens a two-byte sequence that "(" cannot complete.
    // Each such byte takes one unit of its own, hence the length of 5.
    raw.SetMBCSString("a\xFF\xC3(b");
    EXPECT_EQ(5, raw.GetLength());
    EXPECT_STREQ("a\xFF\xC3(b", raw.GetMBCSString());
}

TEST(LString, Format)
{
    struct Case {
        const char16_t* expect;
        LString got;
    };
    auto fmt = [](const char16_t* f, auto... args) {
        LString s;
        s.Format(f, args...);
        return s;
    };
    // Sizes follow the Windows rules: %ld and %lu read 32 bits, %I64d reads 64 and %Iu a size_t,
    // while %s takes UTF-16 text and %hs narrow text. The h prefixes cut the value, so 65535
    // prints as -1 with %hd and -1 as ff with %hhx.
    const Case cases[] = {
        {u"10: 0000ABCD: hi", fmt(u"%2lu: %08X: %s", std::uint32_t{10}, 0xABCDu, u"hi")},
        {u"[  -5][x  ]", fmt(u"[%4d][%-3s]", -5, u"x")},
        {u"narrow 1.50 %", fmt(u"%hs %.2f %%", "narrow", 1.5)},
        {u"c=Z 42 ff", fmt(u"c=%c %lld %x", u'Z', 42ll, 255)},
        {u"K:-5000000000 7 x", fmt(u"K:%I64d %I32u %s", -5000000000ll, 7u, u"x")},
        {u"-7 ffffffff ok", fmt(u"%ld %lx %s", std::int32_t{-7}, std::uint32_t{0xFFFFFFFFu}, u"ok")},
        {u"ffff -1 ff 7 end", fmt(u"%hx %hd %hhx %Iu %s", static_cast<short>(-1), 65535, -1, size_t{7}, u"end")},
    };
    for (const auto& c : cases) EXPECT_EQ(LString(c.expect), c.got);

    std::u16string big(2000, u'a');
    LString s;
    s.Format(u"%s", big.c_str());
    EXPECT_EQ(1023, s.GetLength());
}

// Widths and precisions taken from the arguments are outside input to the
// formatter: the extremes of int are cut to the result limit, not negated
// or allocated.
TEST(LString, FormatFieldsFromArgumentsAreBounded)
{
    auto fmt = [](const char16_t* f, auto... args) {
        LString s;
        s.Format(f, args...);
        return s.str();
    };
    // One unit below the limit, so the padding and a single character fill the 1023 units exactly.
    const std::u16string pad1022(1022, u' ');
    // A negative width aligns left, so INT_MIN puts "x" first, pads with 1022 spaces and loses the
    // "|" to the limit. INT_MIN has no positive counterpart in int, so plain negation would
    // overflow. A negative precision counts as none given.
    const struct {
        const char* name;
        std::u16string got;
        std::u16string expect;
    } cases[] = {
        {"INT_MAX width", fmt(u"%*s", INT_MAX, u"x"), pad1022 + u"x"},
        {"INT_MIN width", fmt(u"%*s|", INT_MIN, u"x"), u"x" + pad1022},
        {"INT_MAX precision", fmt(u"%.*s", INT_MAX, u"abc"), u"abc"},
        {"negative precision", fmt(u"%.*s|%.*d", -1, u"abc", -3, 7), u"abc|7"},
        {"negative width, number", fmt(u"[%*d]", -4, 7), u"[7   ]"},
        {"INT_MIN width, number", fmt(u"%*d", INT_MIN, 7).substr(0, 2), u"7 "},
        {"written width", fmt(u"%99999999999s", u"x"), pad1022 + u"x"},
        {"INT_MAX width, char", fmt(u"%*c", INT_MAX, u'z'), pad1022 + u"z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expect.substr(0, 1023), c.got) << c.name;
        EXPECT_LE(c.got.size(), 1023u) << c.name;
    }
}

TEST(LStringArray, AccessAndErrors)
{
    LStringArray a;
    try {
        a.GetString(0);
        FAIL();
    } catch (const ArrayIndexOutOfBoundsException& e) {
        EXPECT_STREQ("LStringArray::GetString", e.what());
    }
    a.AddString(u"one");
    a.AddString(LString(u"two"));
    EXPECT_EQ(2u, a.GetCount());
    EXPECT_EQ(LString(u"two"), a.GetString(1));
    // With two strings the valid indexes are 0 and 1; an index equal to the count already throws.
    EXPECT_THROW(a.GetString(2), ArrayIndexOutOfBoundsException);
    a.Clear();
    EXPECT_EQ(0u, a.GetCount());
}
