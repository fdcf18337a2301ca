// The screen's answers to the manager's command results: the four error
// tables with their box patterns, the camcorder's relayed commands, and
// results that arrive while a box is open.
#include "Base/Utf8.h"
#include "QuickoraFixture.h"
#include "Utility/LUnique.h"
#include "dcaro-a/QuickoraIds.h"
#include "dcaro-a/QuickoraMessages.h"

namespace DcaroATest {
namespace {

using namespace Varnis;
using namespace Varnis::QuickoraIds;
using Varnis::Quickora::BoxKind;
using Strings = std::vector<std::string>;

// Hands made-up command results to the fixture's manager and reads back the boxes the running
// screen opened and the calls the manager received. Each test queues button answers in `answers`
// by box id, calls Send, then compares BoxIds() and ManagerCalls(). The records in `boxes`,
// `answers` and the ledger outlive a single Send, so a test that sends several results clears them
// in between or expects the accumulated list. `duringBox` is the hook for acting while a box is
// still open.
class DcaroAScreen : public QuickoraTest {
protected:
    void SetUp() override
    {
        QuickoraTest::SetUp();
        // An ASSERT that fails in SetUp makes the framework skip the test body, so no test runs
        // against a screen that did not start.
        ASSERT_TRUE(Start({u"/NOCHECK"}));
        Pump();
        // Drops what the start itself asked of the manager, so that ManagerCalls() begins empty.
        hub->Ledger().ClearCalls();
    }
    // A result with shortages of (type, megabytes).
    void Send(int code, int error, std::vector<std::pair<int, std::uint64_t>> shortages = {})
    {
        LQuickoraCommandResult result;
        result.code = code;
        result.errorCode = error;
        for (const auto& [type, megabytes] : shortages) {
            LHardDiskCapacity record;
            // The cast lets a row pass a type outside the known ones, such as 9, to reach the
            // fallback box.
            record.shortageType = static_cast<ShortageType>(type);
            record.requiredMegabytes = megabytes;
            result.capacityList.AddHardDiskCapacity(record);
        }
        Manager().Notify(result);
        // The caller reads boxes and calls right after Send, so everything the result set off has
        // to be finished here.
        Settle();
    }
};

// One scripted button press. Several entries for the same id are used in the order given.
struct Answer {
    UINT id;
    INT_PTR answer;
};

struct ErrorCase {
    int code, error;
    std::vector<std::pair<int, std::uint64_t>> shortages;
    // A box without an entry gets the fixture's default. In row 48/25 the only format answer is
    // Cancel; the second showing of that box relies on the default and ends in "Continue".
    std::vector<Answer> answers;
    std::vector<UINT> boxes;
    // Not compared when no box is expected, so the W in such rows is only a filler.
    BoxKind firstKind;
    Strings calls;
};

// Every row: the boxes in order (the first of its kind) and what the
// manager was told.
TEST_F(DcaroAScreen, EveryErrorShowsItsBoxesAndTellsTheManager)
{
    const BoxKind W = BoxKind::Warning, Y = BoxKind::YesNo, C = BoxKind::Cancel, O = BoxKind::OkCancel;
    // Code and error together choose the row: error 4 under code 7 only warns and aborts, while
    // under code 8 it asks whether to go on. A No leads to the abort question, and a No there
    // brings the first box back. Each shortage box sends its own "Abort", so the four shortages of
    // 7/2 give four.
    const ErrorCase cases[] = {
        // Capture: shortages one box each, by type; another type 35000.
        {7, 2, {{1, 1025}, {2, 1024}, {3, 1}, {9, 5}}, {}, {kShortCaptureFile, kShortWorkFiles, kShortBoth, kCaptureFailed}, W,
         {"Abort", "Abort", "Abort", "Abort"}},
        {8, 7, {{2, 2048}}, {}, {kShortWorkFiles}, W, {"Abort"}},
        {7, 3, {}, {}, {kDiskWriteError}, W, {"Abort"}},
        {8, 4, {}, {{kModeChangedContinue, IDYES}}, {kModeChangedContinue}, Y, {"Continue"}},
        // No, then No to the abort question: asked again; then Yes.
        {8, 4, {}, {{kModeChangedContinue, IDNO}, {kAbortQuestion, IDNO}, {kModeChangedContinue, IDYES}},
         {kModeChangedContinue, kAbortQuestion, kModeChangedContinue}, Y, {"Continue"}},
        {8, 4, {}, {{kModeChangedContinue, IDNO}, {kAbortQuestion, IDYES}}, {kModeChangedContinue, kAbortQuestion}, Y,
         {"Abort"}},
        {7, 4, {}, {}, {kModeChanged}, W, {"Abort"}},
        {8, 5, {}, {{kStreamChangedContinue, IDYES}}, {kStreamChangedContinue}, Y, {"Continue"}},
        {7, 5, {}, {}, {kStreamChanged}, W, {"Abort"}},
        {7, 6, {}, {}, {kCopyGuard}, W, {"Abort"}},
        {7, 8, {}, {}, {kTapeError}, W, {"Abort"}},
        {7, 9, {}, {}, {kCaptureError9}, W, {"Abort"}},
        {7, 10, {}, {}, {kCaptureError10}, W, {"Abort"}},
        {8, 11, {}, {{kCaptureError11, IDYES}}, {kCaptureError11}, Y, {"Continue"}},
        {7, 12, {}, {}, {kFramesDropped}, W, {"Abort"}},
        {7, 18, {}, {}, {kTooShort}, W, {"Abort"}},
        {7, 99, {}, {}, {kCaptureFailed}, W, {"Abort"}},
        {7, 0, {}, {}, {}, W, {}},
        // Import.
        {12, 2, {{1, 10}, {3, 10}}, {}, {kImportShortWork, kImportShortOther}, W, {"Abort", "Abort"}},
        {12, 3, {}, {}, {kImportDiskWriteError}, W, {"Abort"}},
        {12, 14, {}, {}, {kFileNotSupported}, W, {"Abort"}},
        {12, 16, {}, {{kImportStreamChanged, IDYES}}, {kImportStreamChanged}, Y, {"Continue"}},
        {12, 17, {}, {{kTooManyCuts, IDNO}, {kAbortQuestion, IDYES}}, {kTooManyCuts, kAbortQuestion}, Y, {"Abort"}},
        {12, 99, {}, {}, {kCaptureFailed}, W, {"Abort"}},
        // Translation.
        {16, 7, {{2, 10}}, {}, {kImportShortOther}, W, {"Abort"}},
        {16, 3, {}, {}, {kImportDiskWriteError}, W, {"Abort"}},
        {16, 14, {}, {}, {kFileNotSupported}, W, {"Abort"}},
        {16, 15, {}, {}, {kConversionError}, W, {"Abort"}},
        {16, 21, {}, {}, {kMultiplexError}, W, {"Abort"}},
        {16, 23, {}, {}, {kDvdmlError}, W, {"Abort"}},
        {16, 99, {}, {}, {kTranslateFailed}, W, {"Abort"}},
        // Writing.
        {48, 24, {}, {}, {kWritingError}, C, {"Continue"}},
        {48, 25, {}, {{kFormatError, IDCANCEL}, {kAbortQuestion, IDNO}}, {kFormatError, kAbortQuestion, kFormatError}, C,
         {"Continue"}},
        {48, 27, {}, {}, {kDriveNotFound}, O, {"Continue"}},
        {48, 28, {}, {}, {kNoDisc}, C, {"Continue"}},
        {48, 29, {}, {}, {kNotRewritable}, C, {"Continue"}},
        {48, 30, {}, {}, {kOverwriteDisc}, O, {"Overwrite"}},
        {48, 30, {}, {{kOverwriteDisc, IDCANCEL}, {kAbortQuestion, IDYES}}, {kOverwriteDisc, kAbortQuestion}, O, {"Abort"}},
        {48, 31, {}, {}, {kClosedDisc}, C, {"Continue"}},
        {48, 99, {}, {}, {kWriteFailed}, W, {"Abort"}},
        // Codes without an error table: nothing.
        {47, 3, {}, {}, {}, W, {}},
    };
    // All rows run in the same program, one after the other, so whatever a row records is cleared
    // before the next one sends.
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << "/" << c.error);
        boxes.clear();
        answers.clear();
        for (const Answer& a : c.answers) answers[a.id].push_back(a.answer);
        hub->Ledger().ClearCalls();
        Send(c.code, c.error, c.shortages);
        EXPECT_EQ(BoxIds(), c.boxes);
        // Rows without boxes would otherwise index an empty list.
        if (!boxes.empty()) {
            EXPECT_EQ(static_cast<int>(boxes[0].kind), static_cast<int>(c.firstKind));
        }
        EXPECT_EQ(ManagerCalls(), c.calls);
        // The next row goes to the same screen, so each row has to leave it idle.
        EXPECT_FALSE(View()->IsBusy());
    }
}

TEST_F(DcaroAScreen, ShortagesNameWholeGigabytesRoundedUpInSixtyFourBits)
{
    // Megabytes are divided by 1024 and rounded up: 1 gives 1 GB and 1024 gives exactly 1 GB. The
    // third is 5 * 2^40 + 1 MB, which is 5368709120 GB and a remainder, so 5368709121. That is
    // above 2^32; a 32-bit count would show 1073741825.
    Send(7, 2, {{1, 1}, {2, 1024}, {3, (5ull << 40) + 1}});
    ASSERT_EQ(boxes.size(), 3u);
    auto text = [&](int i) { return Discaro::Text::Utf16ToUtf8(boxes[i].text.Str(), U'?'); };
    // The leading space keeps a longer number that merely ends in 1, such as 11 GB, from matching.
    EXPECT_NE(text(0).find(" 1 GB"), std::string::npos) << text(0);
    EXPECT_NE(text(1).find(" 1 GB"), std::string::npos) << text(1);
    EXPECT_NE(text(2).find(" 5368709121 GB"), std::string::npos) << text(2);
}

TEST_F(DcaroAScreen, DiscBoxesEndOnADiscAndCanBeEndedByTheCamcorder)
{
    Send(48, 28);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].closeOnDisc);
    EXPECT_NE(boxes[0].terminator, nullptr);
    EXPECT_EQ(boxes[0].owner, View()->m_hWnd);

    // The camcorder's 55 (and 41) end the waiting box with No, which asks
    // whether to stop; 53 ends it with Yes, which is no disc either.
    struct Relay {
        int code;
        Strings calls;
        std::vector<UINT> boxes;
    } const relays[] = {
        {55, {"Abort"}, {kNoDisc, kAbortQuestion}},
        {41, {"Abort"}, {kNoDisc, kAbortQuestion}},
        {53, {"Abort"}, {kNoDisc, kAbortQuestion}},
    };
    for (const Relay& r : relays) {
        SCOPED_TRACE(r.code);
        boxes.clear();
        answers.clear();
        answers[kAbortQuestion].push_back(IDYES);
        hub->Ledger().ClearCalls();
        // The hook runs for each box, the abort question included; this flag and the id check make
        // it relay the code once, into the disc box.
        bool relayed = false;
        duringBox = [&](const Varnis::Quickora::BoxRequest& box) {
            if (box.stringId != kNoDisc || relayed) return;
            relayed = true;
            Manager().NotifyResult(r.code);
            Settle();
        };
        // A box that stays open until the camcorder ends it.
        answers[kNoDisc].push_back(0);
        Send(48, 28);
        // The hook refers to locals of this loop pass, so it must be gone before they are.
        duringBox = nullptr;
        EXPECT_EQ(BoxIds(), r.boxes);
        EXPECT_EQ(ManagerCalls(), r.calls);
    }
}

TEST_F(DcaroAScreen, ResultsArrivingWhileABoxIsOpenAreDropped)
{
    // The hook stays installed for the later Send as well; the flag keeps it from sending the two
    // results again from that box.
    bool sent = false;
    duringBox = [&](const Varnis::Quickora::BoxRequest&) {
        if (sent) return;
        sent = true;
        Manager().NotifyResult(7, 3);
        Manager().NotifyResult(12, 14);
        Settle();
    };
    Send(7, 6);
    // Sent on their own, 7/3 and 12/14 each open a box. Neither shows up here, not even after the
    // open box has closed.
    EXPECT_EQ(BoxIds(), (std::vector<UINT>{kCopyGuard}));
    EXPECT_EQ(ManagerCalls(), (Strings{"Abort"}));
    // Afterwards results are handled again.
    Send(7, 3);
    // `boxes` was not cleared, so the first box is still at the front of the list.
    EXPECT_EQ(BoxIds(), (std::vector<UINT>{kCopyGuard, kDiskWriteError}));
}

TEST_F(DcaroAScreen, InCollaborationTheCamcorderIsAnsweredFirstAndDroppedFramesClose)
{
    LUnique::GetInstance()->SetCamcorderCollaborationMode(true);
    Send(7, 3);
    EXPECT_EQ(ManagerCalls(), (Strings{"ReplyToCamcorder", "Abort"}));
    // An ordinary error leaves the program running; only the dropped frames sent next end it.
    EXPECT_TRUE(app->m_pMainWnd != nullptr);
    hub->Ledger().ClearCalls();
    Send(7, 12);
    EXPECT_EQ(ManagerCalls(), (Strings{"ReplyToCamcorder", "Abort"}));
    // The close was posted: the program ends.
    EXPECT_EQ(app->m_pMainWnd, nullptr);
}

TEST_F(DcaroAScreen, TheCamcordersCloseCommandClosesTheProgram)
{
    Send(56, 0);
    EXPECT_EQ(app->m_pMainWnd, nullptr);
    EXPECT_TRUE(boxes.empty());
}

} // namespace
} // namespace DcaroATest
