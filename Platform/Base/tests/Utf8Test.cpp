#include "Base/Utf8.h"

#include <gtest/gtest.h>

#include <string>

using namespace Discaro::Text;

TEST(Utf8, DecodesWellFormedTextAndEscapesEveryOtherByte)
{
    struct Case {
        std::string utf8;
        std::u16string utf16;
        bool clean;
    } cases[] = {
        {"", u"", true},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3), true},
        {"\xC2\x80\xDF\xBF", u"\u0080\u07FF", true},
        {"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", u"\u0800\uD7FF\uE000\uFFFF", true},
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", u"\U00010000\U0010FFFF", true},
        {"\x80", u"\xDC80", false}, // stray continuation byte
        {"\x7F\xC2\x80", u"\u007F\u0080", true}, // either side of one byte
        {"\xC0\xAF", u"\xDCC0\xDCAF", false}, // overlong two-byte form
        {"\xC1\xBF", u"\xDCC1\xDCBF", false}, // the largest overlong two-byte form
        {"\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF", false}, // overlong three-byte form
        {"\xE0\x9F\xBF", u"\xDCE0\xDC9F\xDCBF", false}, // U+07FF in three bytes: overlong
        {"\xE0\xA0\x80", u"\u0800", true}, // the first three-byte character
        {"\xED\x9F\xBF\xEE\x80\x80", u"\uD7FF\uE000", true}, // either side of the surrogates
        {"\xED\xBF\xBF", u"\xDCED\xDCBF\xDCBF", false}, // the last encoded surrogate
        {"\xF0\x8F\xBF\xBF", u"\xDCF0\xDC8F\xDCBF\xDCBF", false}, // U+FFFF in four bytes: overlong
        {"\xF0\x90\x80\x80", u"\U00010000", true}, // the first four-byte character
        {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80", false}, // encoded surrogate
        {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80", false}, // past U+10FFFF
        {"\xF5\xFF", u"\xDCF5\xDCFF", false}, // never a lead byte
        {"\xE2\x82", u"\xDCE2\xDC82", false}, // cut short
        {"\xE2(\xAC", u"\xDCE2(\xDCAC", false}, // broken by ASCII
    };
    for (const Case& c : cases) {
        std::u16string out = u"stale";
        EXPECT_EQ(DecodeUtf8(c.utf8, out), c.clean) << c.utf8;
        EXPECT_EQ(out, c.utf16) << c.utf8;
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(Utf16ToUtf8(out, U'?'), c.utf8) << "every byte string comes back as it was";
    }
}

TEST(Utf8, UnpairedSurrogatesBecomeTheCallersReplacement)
{
    const std::u16string text = u"a\xD800"
                                u"b\xDC00"
                                u"c\xDBFF";
    EXPECT_EQ(Utf16ToUtf8(text, U'?'), "a?b?c?");
    EXPECT_EQ(Utf16ToUtf8(text, 0xFFFD),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD"
              "c\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToUtf8(u"\xD83D\xDE00", U'?'), "\xF0\x9F\x98\x80");
}
