/*
 * Pins down the byte string, the UTF-16 string and the per-thread stack of modules that string
 * resources are loaded from. Several tests read the reference count and capacity through GetData,
 * so they fix how the text block is shared and sized as well as the text itself. The module stack
 * outlives a single test on its thread, so the module test has to pop everything it pushes, or
 * later resource loads would start from the wrong module.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "ImageToolkit/TResourceModule.h"
#include "ImageToolkit/TString.h"

HMODULE DiscaroResourceModule_ImageToolkitTests();

namespace {

TEST(TString, CopiesShareUntilOneChanges)
{
    TString a("picture");
    TString b(a);
    EXPECT_EQ(a.GetData(), b.GetData());
    EXPECT_EQ(a.GetData()->GetRefCount(), 2);
    // Changing a shared block gives b a block of its own, so a keeps its text and its count falls
    // from 2 back to 1.
    b += ".jpg";
    EXPECT_STREQ(a.GetBuffer(), "picture");
    EXPECT_STREQ(b.GetBuffer(), "picture.jpg");
    EXPECT_EQ(a.GetData()->GetRefCount(), 1);
    TString c;
    c = a;
    c = a; // already shared: nothing changes
    EXPECT_EQ(a.GetData()->GetRefCount(), 2);
    c = "other";
    EXPECT_STREQ(a.GetBuffer(), "picture");
    // Null empties a TString, whereas assigning null to a TWideString leaves its text alone (see
    // AssignCompareAndNarrow).
    c = nullptr;
    EXPECT_STREQ(c.GetBuffer(), "");
    TString n(nullptr);
    EXPECT_EQ(n.GetLength(), 0);
}

TEST(TString, AppendingItselfAndCapacitySteps)
{
    TString s("abc");
    EXPECT_EQ(s.GetData()->GetCapacity(), 64);
    // The argument is the string's own buffer. "abcabc" needs 7 bytes and fits the 64-byte block,
    // so a copy that ran until it met the terminator would overwrite that terminator and never
    // stop.
    s += s.GetBuffer();
    EXPECT_STREQ(s.GetBuffer(), "abcabc");
    s = s.GetPointer(2); // its own text, from the middle
    EXPECT_STREQ(s.GetBuffer(), "cabc");
    std::string big(200, 'x');
    s = big.c_str();
    EXPECT_EQ(s.GetData()->GetCapacity(), 256);
    s = "tiny"; // well under half of a block above 128 bytes: it shrinks
    EXPECT_EQ(s.GetData()->GetCapacity(), 64);
    // The terminator counts too: 64 characters need 65 bytes, one more than the 64-byte block
    // holds.
    s = std::string(64, 'y').c_str();
    EXPECT_EQ(s.GetData()->GetCapacity(), 128);
}

TEST(TString, SearchesAndSlices)
{
    TString s("Tervane DVD");
    EXPECT_EQ(s.Find('D'), 8);
    EXPECT_EQ(s.Find('q'), -1);
    EXPECT_EQ(s.Find("DVD"), 8);
    EXPECT_EQ(s.Find(""), 0);
    EXPECT_EQ(s.ReverseFind('e'), 6);
    // Left and Right clamp their count: -3 becomes 0, and 16 for an 11-character text gives the
    // whole text.
    EXPECT_STREQ(s.Left(-3).GetBuffer(), "");
    EXPECT_STREQ(s.Left(7).GetBuffer(), "Tervane");
    EXPECT_STREQ(s.Left(s.GetLength()).GetBuffer(), "Tervane DVD");
    EXPECT_STREQ(s.Right(3).GetBuffer(), "DVD");
    EXPECT_STREQ(s.Right(s.GetLength() + 5).GetBuffer(), "Tervane DVD");
    EXPECT_EQ(s.Compare("Tervane DVD"), 0);
    EXPECT_EQ(s.Compare("Tervane DVD\xC3\xA9"), -1);
    EXPECT_EQ(s.Compare("A"), 1);
    EXPECT_EQ(s.CompareNoCase("tervane dvd"), 0);
    EXPECT_TRUE(TString("B") < TString("a"));
    // Bytes must compare as unsigned. As a signed char, 0xC3 would be negative and sort before
    // 'a'.
    EXPECT_TRUE(TString("a") < "\xC3\xA9");
    EXPECT_TRUE("a" < TString("b"));
    EXPECT_STREQ((TString("a") + "b" + TString("c")).GetBuffer(), "abc");
    EXPECT_STREQ(("x" + TString("y")).GetBuffer(), "xy");
}

TEST(TString, LoadStringFromTheCurrentModule)
{
    TString s(100, "default");
    EXPECT_STREQ(s.GetBuffer(), "Picture");
    EXPECT_EQ(s.LoadString(102), 256); // longer than the first 256-byte try
    // Checking the tail proves that the longer second read kept the end of the text.
    EXPECT_EQ(s.Right(2).Compare("yz"), 0);
    // The result is the length of the text now held, so the one-character fallback gives 1 and a
    // missing fallback gives 0.
    EXPECT_EQ(s.LoadString(999, "x"), 1);
    EXPECT_STREQ(s.GetBuffer(), "x");
    EXPECT_EQ(s.LoadString(999), 0);
    TWideString w(101, u"default");
    EXPECT_EQ(std::u16string(w.GetText()), u"Bild \u00e4");
    EXPECT_EQ(w.LoadString(999, u"x"), 1);
    EXPECT_EQ(w.LoadString(102), 256);
}

TEST(TResourceModule, PerThreadStackOverTheMainProgram)
{
    HMODULE main = DiscaroResourceModule_ImageToolkitTests();
    EXPECT_EQ(TResourceModule::Get(), main);
    HMODULE foreign = reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x10));
    ASSERT_TRUE(TResourceModule::Push(foreign));
    EXPECT_EQ(TResourceModule::Get(), foreign);
    EXPECT_EQ(TResourceModule::Outstanding(), 1);
    HMODULE seen = nullptr;
    // The new thread starts with an empty stack of its own and sees the main program, although
    // foreign is on top here.
    std::thread([&] { seen = TResourceModule::Get(); }).join();
    EXPECT_EQ(seen, main);
    // Strings come from the module on top: an unknown one has none.
    EXPECT_STREQ(TString(100, "fallback").GetBuffer(), "fallback");
    TResourceModule::Pop();
    EXPECT_EQ(TResourceModule::Get(), main);
    EXPECT_EQ(TResourceModule::Outstanding(), 0);
    for (int i = 0; i < TResourceModule::kDepth; ++i) EXPECT_TRUE(TResourceModule::Push(main));
    EXPECT_FALSE(TResourceModule::Push(foreign));
    EXPECT_EQ(TResourceModule::Get(), main);
    // One pop more than there were pushes: on an empty stack it must leave the count at 0, not -1.
    for (int i = 0; i < TResourceModule::kDepth + 1; ++i) TResourceModule::Pop();
    EXPECT_EQ(TResourceModule::Outstanding(), 0);
}

TEST(TWideString, AssignCompareAndNarrow)
{
    TWideString w(u"Menu");
    w = static_cast<const char16_t*>(nullptr);
    EXPECT_EQ(std::u16string(w.GetText()), u"Menu");
    w.Append(u" \u00e9t\u00e9");
    EXPECT_EQ(w.GetLength(), 8);
    EXPECT_STREQ(w.GetNarrow(), "Menu \xC3\xA9t\xC3\xA9");
    TWideString n("caf\xC3\xA9 \xFF");
    // A byte that is not valid UTF-8 becomes 0xDC00 plus its value, here 0xDCFF. That is a lone
    // surrogate, which valid UTF-8 never yields, so GetNarrow can turn it back into the same byte.
    EXPECT_EQ(std::u16string(n.GetText()), u"caf\u00e9 \xDCFF"); // the stray byte is kept
    EXPECT_STREQ(n.GetNarrow(), "caf\xC3\xA9 \xFF");
    EXPECT_EQ(w.Find(u'\u00e9'), 5);
    EXPECT_EQ(w.Find(u"t\u00e9"), 6);
    EXPECT_EQ(w.ReverseFind(u'\u00e9'), 7);
    EXPECT_EQ(w.Find(u'z'), -1);
    EXPECT_LT(TWideString(u"MENU").Compare(u"menu"), 0);
    EXPECT_EQ(TWideString(u"MENU").CompareNoCase(u"menu"), 0);
    EXPECT_EQ(std::u16string(w.Left(4).GetText()), u"Menu");
    EXPECT_EQ(std::u16string(w.Right(2).GetText()), u"t\u00e9");
    EXPECT_EQ(std::u16string((u"a" + TWideString(u"b") + u"c").GetText()), u"abc");
    EXPECT_TRUE(TWideString(u"a") < u"b");
    TWideString copy;
    copy = w;
    copy = copy;
    EXPECT_EQ(copy.Compare(w.GetText()), 0);
}

} // namespace
