/*
 * Checks the name and the typed attributes that a TObject carries: how they are set, replaced,
 * converted, listed, copied and removed. An attribute is found by name and keeps its type and
 * size; the typed getters convert from whatever type was stored. Listing goes through one cursor
 * inside the object, which RewindAttributes sets to the start, NextAttribute moves on and
 * CopyAttributesTo also uses. Numbers asked for as text come back as a pointer, and the last test
 * checks that a conversion on another thread leaves that text alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ImageToolkit/TObject.h"

namespace {

TEST(TObject, NameAndAttributeBasics)
{
    TObject o;
    EXPECT_STREQ(o.GetName(), "");
    EXPECT_EQ(o.SetName(nullptr), E_FAIL);
    EXPECT_EQ(o.SetName("pic.jpg"), S_OK);
    EXPECT_STREQ(o.GetName(), "pic.jpg");
    EXPECT_FALSE(o.SetAttribute(nullptr, 2, 4, "abcd"));
    EXPECT_FALSE(o.SetAttribute("", 2, 4, "abcd"));
    EXPECT_FALSE(o.SetAttribute("x", 2, 0, "abcd"));
    EXPECT_FALSE(o.SetItemIdList("list", nullptr));
    EXPECT_TRUE(o.SetInt("orientation", 6));
    EXPECT_TRUE(o.SetString("orientation", "six")); // another type replaces the entry
    EXPECT_EQ(o.GetAttributeCount(), 1);
    EXPECT_EQ(o.GetAttributeType("orientation"), TObject::kString);
    // Three letters and the terminator, which SetString counts in.
    EXPECT_EQ(o.GetAttributeSize("orientation"), 4);
    int type = 0, size = 0;
    const void* data = nullptr;
    EXPECT_TRUE(o.FindAttribute("orientation", &type, &size, &data));
    EXPECT_STREQ(static_cast<const char*>(data), "six");
    EXPECT_FALSE(o.FindAttribute("missing", &type, &size, &data));
    EXPECT_EQ(o.GetAttributeType("missing"), 0);
    // Each item begins with its own size in two bytes, low byte first, and a size of 0 ends the
    // list. The total is therefore 4 + 3 + 2 = 9 bytes, found by walking the list as no length is
    // passed.
    const unsigned char ids[] = {4, 0, 'a', 'b', 3, 0, 'c', 0, 0};
    EXPECT_TRUE(o.SetItemIdList("list", ids));
    EXPECT_EQ(o.GetAttributeSize("list"), 9);
    EXPECT_EQ(std::memcmp(o.GetItemIdList("list"), ids, 9), 0);
    // The entry exists but holds a text, and it is not handed out as an item list.
    EXPECT_EQ(o.GetItemIdList("orientation"), nullptr);
    EXPECT_FALSE(o.RemoveAttribute("missing"));
    EXPECT_TRUE(o.RemoveAttribute("list"));
    // A text set raw without its terminator keeps its size and still reads
    // as a terminated text, also in a copy.
    EXPECT_TRUE(o.SetAttribute("raw", TObject::kString, 3, "abcdef"));
    EXPECT_EQ(o.GetAttributeSize("raw"), 3);
    EXPECT_STREQ(o.GetString("raw"), "abc");
    TObject copy;
    o.CopyAttributesTo(copy);
    EXPECT_EQ(copy.GetAttributeSize("raw"), 3);
    EXPECT_STREQ(copy.GetString("raw"), "abc");
    EXPECT_TRUE(o.RemoveAttribute("raw"));
    o.Clear();
    EXPECT_STREQ(o.GetName(), "");
    EXPECT_EQ(o.GetAttributeCount(), 0);
}

TEST(TObject, TypedGettersConvert)
{
    TObject o;
    o.SetBool("b", true);
    o.SetInt("neg", -5);
    o.SetUnsigned("big", 4000000000u);
    o.SetDouble("d", 2.5);
    o.SetDouble("nd", -2.7);
    o.SetString("s", "Tervane");
    // One row for each stored value and what each getter makes of it. Numbers that don't fit go to
    // the nearest limit: -5 becomes 0 as unsigned, and 4000000000 becomes 2147483647 as int.
    // Fractions are cut towards zero, so -2.7 gives -2. A text that is no number counts as 0 and
    // false.
    struct Case {
        const char* name;
        bool b;
        int i;
        unsigned u;
        double d;
        const char* s;
    } cases[] = {
        {"b", true, 1, 1, 1.0, "true"},
        {"neg", true, -5, 0, -5.0, "-5"},
        {"big", true, 2147483647, 4000000000u, 4000000000.0, "4000000000"},
        {"d", true, 2, 2, 2.5, "2.500000"},
        {"nd", true, -2, 0, -2.7, "-2.700000"},
        {"s", false, 0, 0, 0.0, "Tervane"},
        {"missing", false, 0, 0, 0.0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(o.GetBool(c.name), c.b);
        EXPECT_EQ(o.GetInt(c.name), c.i);
        EXPECT_EQ(o.GetUnsigned(c.name), c.u);
        EXPECT_DOUBLE_EQ(o.GetDouble(c.name), c.d);
        if (c.s)
            EXPECT_STREQ(o.GetString(c.name), c.s);
        else
            EXPECT_EQ(o.GetString(c.name), nullptr);
    }
    o.SetBool("f", false);
    EXPECT_STREQ(o.GetString("f"), "false");
    // A double wider than the text buffer is cut, not written past it.
    o.SetDouble("huge", 1e300);
    // Written out, 1e300 has 301 digits, a point and 6 decimals, 308 characters in all; 255
    // remain, with the terminator after them.
    EXPECT_EQ(std::strlen(o.GetString("huge")), 255u);
}

TEST(TObject, EnumerationFollowsByteOrder)
{
    TObject o;
    o.SetInt("b", 1);
    o.SetInt("a", 2);
    o.SetInt("B", 3);
    // Bytes must be compared as unsigned: as signed values these two would be negative and sort
    // first.
    o.SetInt("\xC3\xA9", 4); // bytes above 127 sort after ASCII
    std::vector<std::string> seen;
    o.RewindAttributes();
    while (const char* n = o.NextAttribute()) seen.push_back(n);
    EXPECT_EQ(seen, (std::vector<std::string>{"B", "a", "b", "\xC3\xA9"}));
    // Removing the entry under the cursor does not lose the cursor.
    o.RewindAttributes();
    // The cursor stands on "B" after the rewind, so removing it has to move the cursor on to "a".
    o.RemoveAttribute("B");
    EXPECT_STREQ(o.NextAttribute(), "a");
}

TEST(TObject, CopyAttributesKeepsTheTargetsOtherNames)
{
    TObject from, to;
    from.SetInt("orientation", 6);
    from.SetString("maker", "Tervane");
    to.SetString("maker", "other");
    to.SetDouble("fnumber", 2.8);
    from.CopyAttributesTo(to);
    // maker is overwritten, orientation is added and fnumber stays, which makes three.
    EXPECT_EQ(to.GetAttributeCount(), 3);
    EXPECT_STREQ(to.GetString("maker"), "Tervane");
    EXPECT_EQ(to.GetInt("orientation"), 6);
    // Copying walks the source with its own cursor, so it ends any listing of the source that is
    // under way.
    EXPECT_EQ(from.NextAttribute(), nullptr); // the source's cursor ends at the end
    // Copying onto itself must neither lose nor double the entries.
    from.CopyAttributesTo(from);
    EXPECT_EQ(from.GetAttributeCount(), 2);
}

TEST(TObject, NumberTextsOfTwoThreadsDoNotMeet)
{
    TObject a, b;
    a.SetInt("n", 111);
    b.SetInt("n", 222);
    // The pointer is kept while the other thread converts its number; with one text buffer for
    // both threads it would then read 222.
    const char* mine = a.GetString("n");
    std::string theirs;
    // The text is copied into a string inside the thread, before the thread and its buffer are
    // gone.
    std::thread([&] { theirs = b.GetString("n"); }).join();
    EXPECT_STREQ(mine, "111");
    EXPECT_EQ(theirs, "222");
}

} // namespace
