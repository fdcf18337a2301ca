// The message object: error lines from the table with their slots, the
// levels and the callback method each reaches, the string table in both
// languages, and the silence of a run without a callback.
#include <gtest/gtest.h>

#include "Base/testing/ScopedEnv.h"
#include "TestFiles.h"
#include "Vobsmith/BitgenLog.h"

using namespace Vobsmith;
using namespace VobsmithTest;

namespace {

TEST(VobsmithLog, ErrorLinesFillTheirSlots)
{
    struct Case {
        int id;
        std::vector<std::pair<int, std::string>> slots;
        std::string line;
    };
    // Slots are filled by number, not by place in the text: in id 6, slot 1 ("4") comes early in
    // the line and slot 0 ("12") at its end. Ids 33 and -1 have no text of their own and give the
    // fallback line, which carries the id and ends in a newline.
    const Case cases[] = {
        {10, {{0, "pack.info"}, {1, "VOB:3 Line:17"}}, "Error: Unexpected EOF while reading pack.info. VOB:3 Line:17"},
        {6,
         {{0, "12"}, {1, "4"}},
         "Error: VOB_id 4 in \"interleave.info\" is inconsistent with \"vob_struc.info\"\nLine:12"},
        {32, {{0, "StreamNum"}}, "Error: Debug in Func StreamNum"},
        {14, {{0, "AC3"}}, "Error: AC3 in pack.info is inconsistent with AC3 in aui.file"},
        {20, {}, "Error: Cannot write data to the target device correctly"},
        {33, {}, "Error: Undefined error [message id 33]\n"},
        {-1, {}, "Error: Undefined error [message id -1]\n"},
    };
    for (const Case& c : cases) {
        RecordingCall call;
        BitgenLog log;
        log.SetSink(&call);
        // The text goes through "%s" so that a percent sign in it could not be read as a format.
        for (const auto& [slot, text] : c.slots) log.SetMessageArgument(slot, "%s", text.c_str());
        log.RaiseMessage(c.id);
        // An assertion, not an expectation, because calls[0] is read next and an empty list would
        // have no such element.
        ASSERT_EQ(1u, call.calls.size()) << c.id;
        EXPECT_EQ("Print", call.calls[0].method);
        EXPECT_EQ(c.line, call.calls[0].text) << c.id;
    }
}

TEST(VobsmithLog, SlotsAreCutAndLinesAreCut)
{
    BitgenLog log;
    log.SetMessageArgument(0, "%s", std::string(300, 'x').c_str());
    EXPECT_EQ(255u, log.Argument(0).size());
    // No expectation reads slot 4; the call only has to leave the line checked below as it is.
    log.SetMessageArgument(4, "ignored");
    log.SetMessageArgument(1, "%s", std::string(200, 'y').c_str());
    // Text 12 is "^0 not opened.\n^1": 255 + 13 + 200 units, cut at 256.
    const std::u16string line = log.ErrorLine(12);
    EXPECT_EQ(u"Error: ", line.substr(0, 7));
    // The limit of 256 covers the filled text alone. The 468 units become 256, and the 7 of
    // "Error: " come on top, which makes 263.
    EXPECT_EQ(7u + 256u, line.size());
}

TEST(VobsmithLog, LevelsReachTheirMethods)
{
    struct Case {
        int level;
        std::string method;
    };
    // Levels 48 and 7 have no method of their own and end in Print, as level 0 does.
    const Case cases[] = {{0, "Print"},    {1, "Error0"},     {2, "Error1"}, {48, "Print"},
                          {115, "Status"}, {101, "set_Stop"}, {7, "Print"}};
    for (const Case& c : cases) {
        RecordingCall call;
        BitgenLog log;
        log.SetSink(&call);
        // The text is the first argument and the prefix the second, but the line sent has the
        // prefix first, with a comma and a blank between them.
        log.SendPrefixedText(u"text", u"prefix", c.level);
        ASSERT_EQ(1u, call.calls.size()) << c.level;
        EXPECT_EQ(c.method, call.calls[0].method) << c.level;
        if (c.method != "set_Stop") {
            EXPECT_EQ("prefix, text", call.calls[0].text);
        }
    }
}

TEST(VobsmithLog, StringTableInTheUsersLanguage)
{
    struct Case {
        const char* locale;
        std::string begin;
        std::string warning;
    };
    const Case cases[] = {
        {"C", "<Bitgen>Bitgen begins /w</Bitgen>", "Size of the file (a.ac3) is less than the inquired bytes. (x)"},
        {"ja_JP.UTF-8", "<Bitgen>Bitgenの開始 /w</Bitgen>", "ファイル a.ac3 のサイズが要求バイト未満です。(x)"},
    };
    for (const Case& c : cases) {
        // Set before the log is made, so the locale is in place whether the log looks it up when
        // constructed or when sending.
        TestSupport::ScopedEnv locale("LC_ALL", c.locale);
        RecordingCall call;
        BitgenLog log;
        log.SetSink(&call);
        log.SendText(IDS_BEGIN, LEVEL_PRINT, {u"/w"});
        log.SendText(IDS_SHORT_FILE, LEVEL_MESSAGE, {u"a.ac3", u"x"});
        ASSERT_EQ(2u, call.calls.size());
        EXPECT_EQ(c.begin, call.calls[0].text) << c.locale;
        EXPECT_EQ(c.warning, call.calls[1].text) << c.locale;
    }
}

TEST(VobsmithLog, WithoutASinkNothingIsSent)
{
    // No SetSink here: the calls below pass by returning, even the one at the stop level, which
    // has no object to reach.
    BitgenLog log;
    log.SetMessageArgument(0, "x");
    log.RaiseMessage(10);
    log.SendText(IDS_FINISHED, LEVEL_STOP, {u"w"});
    EXPECT_EQ(nullptr, log.Sink());
}

} // namespace
