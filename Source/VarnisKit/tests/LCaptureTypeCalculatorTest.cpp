/*
 * Checks the two capture planners against fake folders, so that no disk or setting affects the
 * outcome. Each table row gives a length and the free spaces, runs the planner with fresh folders
 * and an empty list, and compares both the chosen capture type and the shortage records left in
 * the list. Many rows come in pairs one megabyte or one millisecond apart, to pin the exact edge.
 * The last two tests look instead at which free-space questions are asked, in what order, and at
 * records already in the list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VarnisKit/LCaptureTypeCalculator.h"

using namespace Varnis;

namespace {

// Answers from plain fields that a test sets beforehand. Free space is in the same unit as the
// records' megabytes: 2413 free against a need of 2413 is an exact tie.
struct FakeFolders : ILCaptureFolders {
    bool mpeg = false;
    bool sameDrive = false;
    std::uint64_t captureFree = 0;
    std::uint64_t workFree = 0;
    std::string asked; // 'c' and 'w' per free-space question, in order

    bool ShouldUseMpegCapture() override { return mpeg; }
    bool AreOnSameDrive() override { return sameDrive; }
    LString GetCaptureFolderPath() override { return LString(u"/cap"); }
    LString GetWorkFolderPath() override { return LString(u"/work"); }
    std::uint64_t GetCaptureFolderFreeSpace() override
    {
        asked += 'c';
        return captureFree;
    }
    std::uint64_t GetWorkFolderFreeSpace() override
    {
        asked += 'w';
        return workFree;
    }
};

// One expected shortage. With both folders on one drive, the rows expect a single record that
// carries the capture path and BOTH, and none for the work path.
struct Record {
    const char16_t* folder;
    std::uint64_t megabytes;
    ShortageType type;
};

// One row: the folder state and length going in, then the expected type and records. An empty
// records list means that the plan must leave the list empty.
struct Case {
    const char* name;
    bool mpeg;
    bool sameDrive;
    std::uint32_t ms;
    std::uint64_t captureFree;
    std::uint64_t workFree;
    CAPTURE_TYPE expected;
    std::vector<Record> records;
};

// Compares position by position, so the order of the records is part of what is tested. When both
// folders are short, LCaptureTypeCalculator lists work first and LTpxCaptureTypeCalculator lists
// capture first.
void expectRecords(const std::vector<Record>& expected, const LHardDiskCapacityList& list, const char* name)
{
    // A wrong count leaves this helper before the loop can index past the end of expected. It does
    // not end the calling test, which goes on to its next row.
    ASSERT_EQ(expected.size(), list.GetListCount()) << name;
    for (unsigned int i = 0; i < list.GetListCount(); ++i) {
        const LHardDiskCapacity& got = list.GetHardDiskCapacity(i);
        EXPECT_TRUE(got.folderPath == expected[i].folder) << name << " #" << i;
        EXPECT_EQ(expected[i].megabytes, got.requiredMegabytes) << name << " #" << i;
        EXPECT_EQ(expected[i].type, got.shortageType) << name << " #" << i;
    }
}

constexpr auto CAP = SHORTAGE_CAPTURE_FOLDER;
constexpr auto WORK = SHORTAGE_WORK_FOLDER;
constexpr auto BOTH = SHORTAGE_SAME_DRIVE;
// Far above every need in the tables, so a folder given this much never decides the result.
constexpr std::uint64_t PLENTY = 1ull << 40;

} // namespace

// Ties differ by mode. For DV on one drive, free space must exceed the need: at 450000 ms, 2106 is
// direct, 2105 and 1637 are batch, and 1636 is short. The shortage then reports the smaller batch
// need, 1636, not the direct one. One millisecond less rules batch out, so 2413 free is short
// there. For MPEG a tie is enough: 8754 free meets a need of 8754. A length of 3600001 ms is sized
// as 3601 seconds and raises that need to 8756.
TEST(LCaptureTypeCalculator, Plans)
{
    const Case cases[] = {
        // DV, different drives. Work need: formula below 48 minutes, 9626 from there.
        {"dv diff long: fixed work need",
         false,
         false,
         2880000,
         PLENTY,
         9626,
         CAPTURE_TYPE_NO_SPACE,
         {{u"/work", 9626, WORK}}},
        {"dv diff long: work just enough", false, false, 2880000, PLENTY, 9627, CAPTURE_TYPE_DIRECT, {}},
        {"dv diff formula", false, false, 2879999, PLENTY, 8096, CAPTURE_TYPE_DIRECT, {}},
        {"dv diff formula short", false, false, 2879999, PLENTY, 8095, CAPTURE_TYPE_NO_SPACE, {{u"/work", 8095, WORK}}},
        {"dv diff capture equal to file",
         false,
         false,
         305556,
         1100,
         PLENTY,
         CAPTURE_TYPE_NO_SPACE,
         {{u"/cap", 1100, CAP}}},
        {"dv diff batch", false, false, 600000, 1101, PLENTY, CAPTURE_TYPE_BATCH, {}},
        {"dv diff direct", false, false, 305555, 1100, PLENTY, CAPTURE_TYPE_DIRECT, {}},
        {"dv diff both short",
         false,
         false,
         1000,
         1099,
         0,
         CAPTURE_TYPE_NO_SPACE,
         {{u"/work", 1392, WORK}, {u"/cap", 1100, CAP}}},
        {"dv diff work short, capture holds the reserve",
         false,
         false,
         1000,
         1100,
         0,
         CAPTURE_TYPE_NO_SPACE,
         {{u"/work", 1392, WORK}}},
        // DV, same drive.
        {"dv same short: direct", false, true, 449999, 2414, 0, CAPTURE_TYPE_DIRECT, {}},
        {"dv same short: never batch", false, true, 449999, 2413, 0, CAPTURE_TYPE_NO_SPACE, {{u"/cap", 2413, BOTH}}},
        {"dv same middle: direct", false, true, 450000, 2106, 0, CAPTURE_TYPE_DIRECT, {}},
        {"dv same middle: batch", false, true, 450000, 2105, 0, CAPTURE_TYPE_BATCH, {}},
        {"dv same middle: batch at edge", false, true, 450000, 1637, 0, CAPTURE_TYPE_BATCH, {}},
        {"dv same middle: short", false, true, 450000, 1636, 0, CAPTURE_TYPE_NO_SPACE, {{u"/cap", 1636, BOTH}}},
        {"dv same middle top: direct", false, true, 2879999, 13477, 0, CAPTURE_TYPE_DIRECT, {}},
        {"dv same middle top: batch", false, true, 2879999, 13476, 0, CAPTURE_TYPE_BATCH, {}},
        {"dv same middle top: short", false, true, 2879999, 4532, 0, CAPTURE_TYPE_NO_SPACE, {{u"/cap", 4532, BOTH}}},
        {"dv same long: batch at edge", false, true, 2880000, 4942, 0, CAPTURE_TYPE_BATCH, {}},
        {"dv same long: direct", false, true, 2880000, 14210, 0, CAPTURE_TYPE_DIRECT, {}},
        {"dv same long: batch", false, true, 2880000, 14209, 0, CAPTURE_TYPE_BATCH, {}},
        {"dv same long: short", false, true, 2880000, 4941, 0, CAPTURE_TYPE_NO_SPACE, {{u"/cap", 4941, BOTH}}},
        // MPEG: one hour at 7.62 Mbit/s needs 8754 MB of work space and 3270 of capture space.
        {"mpeg same equal", true, true, 3600000, 8754, 0, CAPTURE_TYPE_MPEG, {}},
        {"mpeg same short", true, true, 3600000, 8753, 0, CAPTURE_TYPE_NO_SPACE, {{u"/cap", 8754, BOTH}}},
        {"mpeg diff equal", true, false, 3600000, 3270, 8754, CAPTURE_TYPE_MPEG, {}},
        {"mpeg diff capture short", true, false, 3600000, 3269, 8754, CAPTURE_TYPE_NO_SPACE, {{u"/cap", 3270, CAP}}},
        {"mpeg diff work short", true, false, 3600000, 3270, 8753, CAPTURE_TYPE_NO_SPACE, {{u"/work", 8754, WORK}}},
        {"mpeg diff both short",
         true,
         false,
         3600000,
         3269,
         8753,
         CAPTURE_TYPE_NO_SPACE,
         {{u"/work", 8754, WORK}, {u"/cap", 3270, CAP}}},
        // The rate comes from whole seconds cut down, the sizes from seconds rounded up.
        {"mpeg seconds round up", true, true, 3600001, 8756, 0, CAPTURE_TYPE_MPEG, {}},
        {"mpeg seconds round up short", true, true, 3600001, 8755, 0, CAPTURE_TYPE_NO_SPACE, {{u"/cap", 8756, BOTH}}},
        {"mpeg sliding rate", true, true, 3772000, 9071, 0, CAPTURE_TYPE_MPEG, {}},
        {"mpeg sliding rate short", true, true, 3772000, 9070, 0, CAPTURE_TYPE_NO_SPACE, {{u"/cap", 9071, BOTH}}},
        {"mpeg long at the low rate",
         true,
         false,
         8000000,
         3499,
         10220,
         CAPTURE_TYPE_NO_SPACE,
         {{u"/work", 10221, WORK}}},
    };
    // The case name goes into each failure message, since all rows share one test and a line
    // number alone would not tell them apart.
    for (const Case& c : cases) {
        FakeFolders folders;
        folders.mpeg = c.mpeg;
        folders.sameDrive = c.sameDrive;
        folders.captureFree = c.captureFree;
        folders.workFree = c.workFree;
        LHardDiskCapacityList list;
        EXPECT_EQ(c.expected, LCaptureTypeCalculator::GetCaptureType(c.ms, folders, list)) << c.name;
        expectRecords(c.records, list, c.name);
    }
}

// Here the tie rule depends on the drives: on one drive 9729 free against a need of 9729 is short,
// while on two drives 5637 and 8551 are enough when exactly met. The row with 3599001 ms expects
// the one-hour need, because its seconds round up to 3600. No row expects batch or MPEG.
TEST(LTpxCaptureTypeCalculator, Plans)
{
    // One hour: 9729 MB on one drive; 5637 for the capture and 8551 for the work folder.
    const Case cases[] = {
        {"same more", false, true, 3600000, 9730, 0, CAPTURE_TYPE_DIRECT, {}},
        {"same equal is short", false, true, 3600000, 9729, 0, CAPTURE_TYPE_NO_SPACE, {{u"/cap", 9729, BOTH}}},
        {"same rounds seconds up", false, true, 3599001, 9729, 0, CAPTURE_TYPE_NO_SPACE, {{u"/cap", 9729, BOTH}}},
        {"diff equal is enough", false, false, 3600000, 5637, 8551, CAPTURE_TYPE_DIRECT, {}},
        {"diff both short",
         false,
         false,
         3600000,
         5636,
         8550,
         CAPTURE_TYPE_NO_SPACE,
         {{u"/cap", 5637, CAP}, {u"/work", 8551, WORK}}},
        {"diff work short", false, false, 3600000, 5637, 8550, CAPTURE_TYPE_NO_SPACE, {{u"/work", 8551, WORK}}},
        {"diff capture short", false, false, 3600000, 5636, 8551, CAPTURE_TYPE_NO_SPACE, {{u"/cap", 5637, CAP}}},
        // Seconds are rounded up in 32 bits, so the longest length wraps to 0 s.
        {"same one ms", false, true, 1, 103, 0, CAPTURE_TYPE_NO_SPACE, {{u"/cap", 103, BOTH}}},
        {"same longest wraps", false, true, 0xFFFFFFFFu, 101, 0, CAPTURE_TYPE_DIRECT, {}},
        {"diff longest wraps",
         false,
         false,
         0xFFFFFFFFu,
         99,
         468,
         CAPTURE_TYPE_NO_SPACE,
         {{u"/cap", 100, CAP}, {u"/work", 469, WORK}}},
    };
    for (const Case& c : cases) {
        FakeFolders folders;
        // The mpeg column is not passed on in this loop, so the fake keeps its default of false
        // whatever a row says.
        folders.sameDrive = c.sameDrive;
        folders.captureFree = c.captureFree;
        folders.workFree = c.workFree;
        LHardDiskCapacityList list;
        EXPECT_EQ(c.expected, LTpxCaptureTypeCalculator::GetCaptureType(c.ms, folders, list)) << c.name;
        expectRecords(c.records, list, c.name);
    }
}

// The planner judges by the whole list, not only by what it adds: with plenty of room in both
// folders, one record from before still gives CAPTURE_TYPE_NO_SPACE. A caller that wants a fresh
// answer must therefore pass an empty list.
TEST(LTpxCaptureTypeCalculator, EarlierRecordsCount)
{
    FakeFolders folders;
    folders.captureFree = PLENTY;
    folders.workFree = PLENTY;
    LHardDiskCapacityList list;
    list.AddHardDiskCapacity(LHardDiskCapacity{u"/earlier", 1, BOTH});
    EXPECT_EQ(CAPTURE_TYPE_NO_SPACE, LTpxCaptureTypeCalculator::GetCaptureType(60000, folders, list));
    EXPECT_EQ(1u, list.GetListCount());
    // Both folders were still asked, capture first, so the old record does not cut the checks
    // short.
    EXPECT_EQ("cw", folders.asked);
}

// Fixes the order and number of the free-space questions on separate drives and on one drive.
TEST(LCaptureTypeCalculator, AsksOnlyWhatTheStepNeeds)
{
    FakeFolders folders;
    folders.workFree = 0;
    folders.captureFree = PLENTY;
    LHardDiskCapacityList list;
    LCaptureTypeCalculator::GetCaptureType(60000, folders, list);
    // The work folder has no room, yet the capture folder is asked as well; that is how one plan
    // can report both shortages.
    EXPECT_EQ("wc", folders.asked);

    // On one drive a single question, to the capture folder, covers both. The list is reused from
    // the call above and the result is ignored, as only the questions matter here.
    FakeFolders same;
    same.sameDrive = true;
    same.captureFree = PLENTY;
    LCaptureTypeCalculator::GetCaptureType(60000, same, list);
    EXPECT_EQ("c", same.asked);
}
