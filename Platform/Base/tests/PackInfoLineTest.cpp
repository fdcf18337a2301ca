/*
 * Compares the scanners and number writers of Discaro::Text with sscanf and snprintf, whose
 * answers count as right. The tables hold inputs without expected results: both sides get the same
 * input, and the scanners' targets start from the same marks, so a field written by one side alone
 * shows up as a difference. A new case therefore needs only a new table entry, but a changed
 * format has to be changed in both calls.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "Base/PackInfoLine.h"

namespace {

// The starting values mark fields a scan did not reach. For "0000ffff 000 -1" the count is 3, scr,
// ext and kind become 0xffff, 0 and -1, and number, size, pts and dts must keep their marks.
struct Fields {
    int count = 0;
    unsigned long scr = 0xAAAA;
    unsigned short ext = 0xBBB;
    int kind = -77, number = -78, size = -79;
    unsigned long pts = 0xCCCC, dts = 0xDDDD;

    // Being defaulted, it compares the count and the fields together, and takes in a member added
    // later.
    bool operator==(const Fields&) const = default;
};

// sscanf itself is the judge: every line must come out exactly as it reads it.
TEST(PackInfoLine, ReadsEveryLineAsSscanfDoes)
{
    const char* const lines[] = {
        // What the scheduler writes.
        "0000ffff 000 -1",
        "00010b3f 000  0  0 2025 00011c1c 0000f444",
        "00010b3f 12c  0  0 2025",
        "0001200a 000  2  0 2016 0001f040",
        "00a3c1f2 1ff 10  3",
        "0001ABCD 0FF\t1\t7\t-4",
        "  00000001 000 5",
        "ffffffff ffff 999999999 -999999999 0 ffffffff ffffffff",
        "1 2 3 4 5 6 7 trailing words are never read",
        // As read from the work file, with the line's end.
        "00010b3f 000  0  0 2025 00011c1c 0000f444\n",
        "0000ffff 000 -1\r\n",
        "00a3c1f2 1ff 10  3 \n",
        "1\v0\f2\r3",
        // Left to sscanf: prefixes, signs, long fields, stray bytes, blanks.
        "",
        "   ",
        "0x10 0 1",
        "10 -1 1",
        "10 +1 1",
        "10 0 +5",
        "10 0 -",
        "123456789 0 1",
        "1 12345 2",
        "1 0 1234567890 2",
        "1 0 98765432109876543210987654321 2",
        "1 0 -98765432109876543210987654321",
        "123456789abcdef0123456789 0 1",
        "1 0 12abc",
        "1f-3 0 1",
        "1 0 1\r",
        "1\n0 2",
        "zz 0 1",
        "1 0 1,2",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        // Made anew for each line, so that no value left by the line before can hide a field that
        // was not written.
        Fields fast, slow;
        fast.count = Discaro::Text::ScanPackInfoLine(line, &fast.scr, &fast.ext, &fast.kind, &fast.number, &fast.size,
                                                     &fast.pts, &fast.dts);
        slow.count = std::sscanf(line, "%lx %hx %d %d %d %lx %lx", &slow.scr, &slow.ext, &slow.kind, &slow.number,
                                 &slow.size, &slow.pts, &slow.dts);
        EXPECT_TRUE(fast == slow) << fast.count << " " << slow.count;
    }
}

// The access-unit lines, in the formats their readers give: sscanf judges.
TEST(PackInfoLine, ReadsAccessUnitLinesAsSscanfDoes)
{
    // "2 1f3g 3 4" stops inside a word: the first hex field takes 1f3, the next one meets the g
    // and fails, and the count is 2. For the empty line sscanf answers EOF, not 0, and the scanner
    // must do the same.
    const char* const lines[] = {
        "1 0000f444 00011c1c 31250 0 0\n",
        "3 0001f040 0001f040 1536\r\n",
        "0 00000000 00000000 14 12 1",
        "-1 ffffffff ffffffff 0",
        "2 1ff",
        "",
        "2 0x1f 3 4",
        "2 -1f 3 4",
        "2 1f 3 1234567890",
        "2 123456789 3 4",
        "2 1f3g 3 4",
        "2 1F 3 4 5 6 7 8",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        {
            int k1 = -7, k2 = -7, a1 = -8, a2 = -8, b1 = -9, b2 = -9;
            unsigned long x1 = 0xAA, x2 = 0xAA, y1 = 0xBB, y2 = 0xBB;
            long s1 = -5, s2 = -5;
            // The format is a template argument here and a plain string for sscanf below; the two
            // texts must stay equal for the comparison to mean anything.
            const int fast = Discaro::Text::ScanNumbers<"%d %lx %lx %ld %d %d">(line, &k1, &x1, &y1, &s1, &a1, &b1);
            const int slow = std::sscanf(line, "%d %lx %lx %ld %d %d", &k2, &x2, &y2, &s2, &a2, &b2);
            EXPECT_EQ(slow, fast);
            EXPECT_TRUE(k1 == k2 && x1 == x2 && y1 == y2 && s1 == s2 && a1 == a2 && b1 == b2);
        }
        {
            int k1 = -7, k2 = -7, s1 = -5, s2 = -5;
            // The same lines again with unsigned targets: 123456789 read as hex needs 33 bits,
            // which a 64-bit unsigned long holds and a 32-bit unsigned does not.
            unsigned x1 = 0xAA, x2 = 0xAA, y1 = 0xBB, y2 = 0xBB;
            const int fast = Discaro::Text::ScanNumbers<"%d %x %x %d">(line, &k1, &x1, &y1, &s1);
            const int slow = std::sscanf(line, "%d %x %x %d", &k2, &x2, &y2, &s2);
            EXPECT_EQ(slow, fast);
            EXPECT_TRUE(k1 == k2 && x1 == x2 && y1 == y2 && s1 == s2);
        }
    }
}

// The audio packet lines read with short fields: sscanf judges, also where
// a field is too long for a short.
TEST(PackInfoLine, ReadsPacketLinesAsSscanfDoes)
{
    const char* const lines[] = {
        "11 0 2016 0001f040\n",
        "12 3 2010\r\n",
        "11  0   4 0",
        "11 -9999 9999 ffffffff",
        "11 12345 1 2",
        "11 1 -32768 2",
        "11 1 99999 2",
        "11 1 2 0x10",
        "11 +1 2 3",
        "11 1 2 3 4 5",
        "11 1a 2",
        "",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        int k1 = -7, k2 = -7;
        // These must be short, as %hd stores just that many bytes. 99999 does not fit: its low 16
        // bits are 34463, or -31073 as a short.
        short a1 = -8, a2 = -8, b1 = -9, b2 = -9;
        unsigned long x1 = 0xAA, x2 = 0xAA;
        const int fast = Discaro::Text::ScanNumbers<"%d %hd %hd %lx">(line, &k1, &a1, &b1, &x1);
        const int slow = std::sscanf(line, "%d %hd %hd %lx", &k2, &a2, &b2, &x2);
        EXPECT_EQ(slow, fast);
        EXPECT_TRUE(k1 == k2 && a1 == a2 && b1 == b2 && x1 == x2);
    }
}

// snprintf is the judge of the writers too.
TEST(PackInfoLine, WritesNumbersAsPrintfDoes)
{
    const std::uint32_t hex[] = {0, 1, 0xf, 0x10, 0x1ff, 0xfff, 0x1000, 0x00011c1c, 0x7fffffff, 0xffffffff};
    const int decimal[] = {0, 1, -1, 7, 10, -10, 99, 100, -100, 2025, 99999, -99999, INT_MAX, INT_MIN};
    // The width is a minimum and cuts nothing off: 0x1ff gives "1ff" at width 2 and "01ff" at
    // width 4. Decimals are filled with blanks instead, so -10 at width 4 is " -10".
    for (int width : {0, 1, 2, 3, 4, 8}) {
        for (std::uint32_t v : hex) {
            // The test puts the closing zero where the returned pointer leads, so a wrong end
            // shows as a wrong text.
            char fast[32], slow[32];
            *Discaro::Text::PutHex(fast, v, width) = '\0';
            std::snprintf(slow, sizeof slow, "%0*x", width, v);
            EXPECT_STREQ(slow, fast) << v << " " << width;
        }
        for (int v : decimal) {
            char fast[32], slow[32];
            *Discaro::Text::PutDecimal(fast, v, width) = '\0';
            std::snprintf(slow, sizeof slow, "%*d", width, v);
            EXPECT_STREQ(slow, fast) << v << " " << width;
            // An int made unsigned long, as "%lu" shows it.
            const unsigned long u = static_cast<unsigned long>(v);
            *Discaro::Text::PutDecimal(fast, u, width) = '\0';
            std::snprintf(slow, sizeof slow, "%*lu", width, u);
            EXPECT_STREQ(slow, fast) << u << " " << width;
        }
    }
}

} // namespace
