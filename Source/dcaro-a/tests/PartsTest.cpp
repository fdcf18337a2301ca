// The result queue, the facade's refusals, and every resource id the
// program asks of qdpRes-a with the placeholders its callers fill in.
#include <atomic>
#include <set>
#include <thread>

#include "Brevant/QuickoraResults.h"
#include "Gdi/Gdi.h"
#include "Hubward/testing/FakeHubward.h"
#include "Resource/DialogTemplate.h"
#include "Resource/Resource.h"
#include "User/User.h"
#include "Utility/Exceptions.h"
#include "dcaro-a/QuickoraCommandResultQueue.h"
#include "dcaro-a/QuickoraFacade.h"
#include "gtest/gtest.h"

namespace DcaroATest {
namespace {

using namespace Varnis;

// ---- Queue --------------------------------------------------------------------------------------

TEST(DcaroAQueue, AnEmptyQueueLeavesTheRecordAlone)
{
    QuickoraCommandResultQueue queue;
    // Distinct values other than zero, so a Pop that cleared or partly filled the record would
    // show. 9 is the result code and 5 the task number.
    QuickoraCommandResultRecord record{9, 8, 7, 6, 5};
    EXPECT_FALSE(queue.Pop(record));
    EXPECT_EQ(record.resultCode, 9);
    EXPECT_EQ(record.taskNumber, 5);
}

TEST(DcaroAQueue, RecordsComeOutInTheOrderTheyWentIn)
{
    QuickoraCommandResultQueue queue;
    // The fields get different values so that a mix-up between them would show. The progress stays
    // within 0 to 100: record 150 carries 49. The task index 2 has to come out as task number 2,
    // with nothing added.
    for (int i = 0; i < 205; ++i) {
        LQuickoraCommandResult result;
        result.code = i;
        result.errorCode = i + 1;
        result.value = i % 101;
        result.taskCount = 3;
        result.taskIndex = 2;
        queue.Push(result);
    }
    QuickoraCommandResultRecord record;
    for (int i = 0; i < 205; ++i) {
        ASSERT_TRUE(queue.Pop(record));
        EXPECT_EQ(record.resultCode, i);
        EXPECT_EQ(record.errorCode, i + 1);
        EXPECT_EQ(record.progress, i % 101);
        EXPECT_EQ(record.taskCount, 3);
        EXPECT_EQ(record.taskNumber, 2);
    }
    // After as many pops as pushes the queue has to be empty, so no record was stored twice.
    EXPECT_FALSE(queue.Pop(record));
}

TEST(DcaroAQueue, TwoThreadsNeitherLoseNorRepeatARecord)
{
    QuickoraCommandResultQueue queue;
    // One thread pushes while this one pops, with no waiting on either side, so the two overlap
    // for many records.
    constexpr int kCount = 20000;
    std::thread producer([&] {
        for (int i = 0; i < kCount; ++i) queue.Push(QuickoraCommandResultRecord{i, 0, 0, 1, 1});
    });
    std::vector<int> seen;
    QuickoraCommandResultRecord record;
    // Pop returns false while the queue is empty and the loop simply tries again. It ends after
    // 20000 records, so a lost one shows as a test that does not finish, and a repeated one as a
    // wrong number in the comparison below.
    while (static_cast<int>(seen.size()) < kCount)
        if (queue.Pop(record)) seen.push_back(record.resultCode);
    // Joined before the assertions, because a failing ASSERT returns at once and destroying a
    // thread that is still joinable ends the process.
    producer.join();
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(seen[i], i);
}

// ---- Facade -------------------------------------------------------------------------------------

TEST(DcaroAFacade, AHubMissingAManagerIsRefusedWithNoObserverLeft)
{
    struct Case {
        const char* what;
        // Run on a complete fake hub before the facade is built, so each case lacks just what it
        // names.
        std::function<void(Testing::FakeHubward&)> drop;
    } const cases[] = {
        {"themes", [](Testing::FakeHubward& hub) { hub.DropThemeManager(); }},
        {"both managers", [](Testing::FakeHubward& hub) { hub.DropQuickoraAndConversionManager(); }},
        {"automatic-mode manager", [](Testing::FakeHubward& hub) { hub.DropQuickoraManager(); }},
        {"movies", [](Testing::FakeHubward& hub) { hub.DropCutlane(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Testing::FakeHubward hub;
        c.drop(hub);
        try {
            QuickoraFacade facade(&hub);
            ADD_FAILURE() << "no refusal";
        } catch (const OutOfMemoryException& e) {
            EXPECT_STREQ(e.what(), "QuickoraFacade::QuickoraFacade");
        }
        // A constructor that throws gets no destructor call, so the facade itself must not leave
        // an observer registered when it refuses a hub.
        EXPECT_EQ(hub.Quickora()->ObserverCount(), 0);
    }
    EXPECT_THROW(QuickoraFacade facade(nullptr), OutOfMemoryException);
}

TEST(DcaroAFacade, CommandsReachTheManagerAndTheFileTakesTheRunsFormat)
{
    Testing::FakeHubward hub;
    {
        // The inner block ends the facade's life before the hub's, so that the count of 0 below
        // shows its destructor taking the observer away.
        QuickoraFacade facade(&hub);
        EXPECT_EQ(hub.Quickora()->ObserverCount(), 1);
        facade.StartFromFile(LString(u"Holiday"), LString(u"/tmp/ExLive000001.mpg"));
        facade.ReportDiscState(3);
        EXPECT_EQ(hub.Quickora()->LastTitle(), LString(u"Holiday"));
        EXPECT_EQ(hub.Quickora()->LastFile(), LString(u"/tmp/ExLive000001.mpg"));
    }
    EXPECT_EQ(hub.Quickora()->ObserverCount(), 0);
    // The ledger holds calls as text. The second entry includes the argument, so it also proves
    // that the 3 arrived unchanged.
    EXPECT_EQ(hub.Ledger().Count("Quickora.StartFromFile"), 1);
    EXPECT_EQ(hub.Ledger().Count("Quickora.ReportDiscState 3"), 1);
}

// ---- Resources ----------------------------------------------------------------------------------

// The conversions of a format text, with their lengths ("%d %I64u").
std::string Conversions(const std::u16string& text)
{
    // Gives "%d %I64u" for a text like "%02d of %I64u": flags, width and precision are dropped,
    // length and type are kept. The loop stops one short of the end, so a lone percent sign as the
    // last character is ignored.
    std::string found;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'%') continue;
        // A doubled percent sign prints as one and takes no argument. Both characters are skipped,
        // or the second could be taken for the start of a conversion.
        if (text[i + 1] == u'%') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < text.size() && std::string("-+ #0123456789.").find(static_cast<char>(text[j])) != std::string::npos)
            ++j;
        std::string conversion;
        // Digits belong to this set because of the 64 in I64. Width digits cannot end up here, as
        // the loop before has already passed them.
        while (j < text.size() && std::string("hlzI0123456789").find(static_cast<char>(text[j])) != std::string::npos)
            conversion += static_cast<char>(text[j++]);
        if (j < text.size()) conversion += static_cast<char>(text[j]);
        found += (found.empty() ? "%" : " %") + conversion;
        i = j;
    }
    return found;
}

TEST(DcaroAResources, EveryIdTheProgramAsksForIsInTheModuleWithItsPlaceholders)
{
    HMODULE module = LoadLibraryExW(u"qdpRes-a", nullptr, 0);
    ASSERT_NE(module, nullptr);
    // Each id with the conversions its text must contain, in order. Callers pass matching
    // arguments, so a text with another type or order would make the formatting read them wrongly.
    const std::pair<unsigned, const char*> strings[] = {
        {20005, ""}, {20006, ""}, {20007, ""}, {20011, ""}, {20013, ""}, {20014, "%I64u"}, {20015, "%I64u"},
        {20016, "%I64u"}, {20017, ""}, {20018, ""}, {20020, "%d %d"}, {20021, "%d %d"}, {20022, "%d %d"},
        {20023, "%d %d"}, {20024, "%d %d"}, {20025, "%d %d"}, {20026, ""}, {20027, "%d %d"}, {20028, ""},
        {20029, ""}, {20030, ""}, {20031, ""}, {20032, ""}, {30002, ""}, {30003, ""}, {30004, ""}, {30005, ""},
        {30006, ""}, {30007, ""}, {30008, ""}, {30101, ""}, {30103, ""}, {30104, ""}, {30105, ""}, {30202, ""},
        {30204, ""}, {30205, ""}, {31000, "%s"}, {31001, "%s"}, {31002, ""}, {31004, ""}, {31005, ""},
        {31006, ""}, {32001, ""}, {32002, ""}, {32003, ""}, {32004, ""}, {32006, ""}, {32007, ""}, {32008, ""},
        {34000, ""}, {35000, ""}, {35001, ""}, {35002, ""}, {35003, ""}, {35004, ""}, {35006, ""}, {35007, ""},
        {36001, ""}, {36002, ""}, {37000, ""}, {37001, ""}, {40000, ""}, {57344, ""},
    };
    for (const auto& [id, placeholders] : strings) {
        SCOPED_TRACE(id);
        char16_t text[512] = {};
        // LoadStringW returns the number of characters copied, and 0 when the id does not exist.
        ASSERT_GT(LoadStringW(module, id, text, 512), 0);
        EXPECT_EQ(Conversions(text), placeholders);
    }
    // Template ids with the control ids that must be in them. Further controls in a template are
    // allowed, since the search below collects just the listed ones.
    const std::pair<unsigned, std::set<int>> dialogs[] = {
        {100, {1, 10062}},
        {130, {10025, 10063}},
        {133, {10021, 10022, 10044, 10045, 10064}},
        {138, {10007, 10046}},
    };
    for (const auto& [id, controls] : dialogs) {
        SCOPED_TRACE(id);
        Discaro::Resource::DialogTemplate dialog;
        ASSERT_TRUE(LoadDialogTemplate(module, MAKEINTRESOURCEA(id), dialog));
        std::set<int> found;
        for (const auto& item : dialog.controls)
            if (controls.count(item.id)) found.insert(item.id);
        EXPECT_EQ(found, controls);
    }
    for (unsigned id : {1000u, 1001u, 1002u, 1078u, 1079u, 1080u, 1233u, 1234u, 1235u, 1236u, 1237u, 1238u, 1239u,
                        1240u, 1241u, 1290u, 1291u, 1292u}) {
        SCOPED_TRACE(id);
        HBITMAP bitmap = LoadBitmapW(reinterpret_cast<HINSTANCE>(module), MAKEINTRESOURCEW(id));
        EXPECT_NE(bitmap, nullptr);
        // The caller owns a bitmap from LoadBitmapW and has to delete it. The icon below comes
        // from LoadIconW, which hands out a shared one that must not be destroyed.
        if (bitmap) DeleteObject(bitmap);
    }
    EXPECT_NE(LoadIconW(reinterpret_cast<HINSTANCE>(module), MAKEINTRESOURCEW(128)), nullptr);
    HACCEL keys = LoadAcceleratorsW(reinterpret_cast<HINSTANCE>(module), MAKEINTRESOURCEW(128));
    ASSERT_NE(keys, nullptr);
    // Room for four although one entry is expected, so that a second accelerator would raise the
    // returned count and fail the check.
    ACCEL table[4] = {};
    ASSERT_EQ(CopyAcceleratorTableW(keys, table, 4), 1);
    EXPECT_EQ(table[0].cmd, 57670); // F1: help
    FreeLibrary(module);
}

} // namespace
} // namespace DcaroATest
