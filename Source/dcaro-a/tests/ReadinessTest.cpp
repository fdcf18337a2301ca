// The disc checks before a run and for another disc, over drive states the
// fake manager reports and discs inserted while a box waits.
#include "QuickoraFixture.h"
#include "Utility/LUnique.h"
#include "dcaro-a/QuickoraIds.h"
#include "dcaro-a/QuickoraMessages.h"

namespace DcaroATest {
namespace {

using namespace Varnis;
using namespace Varnis::QuickoraIds;
using Strings = std::vector<std::string>;

class DcaroAReadiness : public QuickoraTest {
protected:
    void SetUp() override
    {
        QuickoraTest::SetUp();
        ASSERT_TRUE(Start());
        Pump();
        // Drops the calls made while starting, so ManagerCalls shows only what the check itself
        // does.
        hub->Ledger().ClearCalls();
    }
};

// One call of CheckMediaReady: the drive state and power it finds, the answers its boxes get, and
// the result, boxes and manager calls expected. A stateAfterInsertion of 0 leaves the drive as it
// is.
struct ReadinessCase {
    const char* what;
    bool firstRun;
    int state;
    bool onMains;
    std::vector<std::pair<UINT, INT_PTR>> answers;
    // The drive's state after a box answered IDOK (a disc went in).
    int stateAfterInsertion;
    bool ready, cancelled;
    std::vector<UINT> boxes;
    Strings calls;
};

TEST_F(DcaroAReadiness, DriveStatesAndInsertionsDecideWhetherARunMayStart)
{
    // A first run only reports disc states, while a further disc also sends "Continue" or
    // "Overwrite". In "data, no", state 3 asks about overwriting, IDNO leads to the no-disc box
    // with state 1 reported, and IDCANCEL there gives cancelled. An unknown state is neither ready
    // nor cancelled and shows no box. On battery the check stops before any disc state is
    // reported.
    const ReadinessCase cases[] = {
        {"blank disc", true, 2, true, {}, 0, true, false, {}, {"ReportDiscState 2"}},
        {"blank disc, another", false, 2, true, {}, 0, true, false, {}, {"ReportDiscState 2", "Continue"}},
        {"data, overwrite", true, 3, true, {{kOverwriteDisc, IDYES}}, 0, true, false, {kOverwriteDisc},
         {"ReportDiscState 3"}},
        {"data, overwrite, another", false, 3, true, {{kOverwriteDisc, IDYES}}, 0, true, false, {kOverwriteDisc},
         {"ReportDiscState 3", "Overwrite"}},
        {"data, no", true, 3, true, {{kOverwriteDisc, IDNO}, {kNoDisc, IDCANCEL}}, 0, false, true,
         {kOverwriteDisc, kNoDisc}, {"ReportDiscState 3", "ReportDiscState 1"}},
        {"data, another disc inserted", true, 3, true, {{kOverwriteDisc, IDOK}}, 2, true, false, {kOverwriteDisc},
         {"ReportDiscState 3", "ReportDiscState 2"}},
        {"no disc, one inserted", true, 1, true, {{kNoDisc, IDOK}}, 2, true, false, {kNoDisc},
         {"ReportDiscState 1", "ReportDiscState 1", "ReportDiscState 2"}},
        {"no disc, cancelled", true, 1, true, {{kNoDisc, IDCANCEL}}, 0, false, true, {kNoDisc},
         {"ReportDiscState 1", "ReportDiscState 1"}},
        {"not rewritable", false, 4, true, {{kNotRewritable, IDCANCEL}}, 0, false, true, {kNotRewritable},
         {"ReportDiscState 4"}},
        {"closed", true, 5, true, {{kClosedDisc, IDCANCEL}}, 0, false, true, {kClosedDisc}, {"ReportDiscState 5"}},
        {"unknown state", true, 0, true, {}, 0, false, false, {}, {"ReportDiscState 0"}},
        {"battery", true, 2, false, {}, 0, false, false, {kNotOnMains}, {}},
    };
    for (const ReadinessCase& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        answers.clear();
        for (const auto& [id, answer] : c.answers) answers[id].push_back(answer);
        SetDiscState(c.state);
        SetMains(c.onMains);
        // Runs before the box is answered, so by the time IDOK is returned the drive already holds
        // the new disc and the repeated check finds it. Each box here must be one that closes on a
        // disc, except the one about mains power.
        duringBox = [&](const Varnis::Quickora::BoxRequest& box) {
            EXPECT_TRUE(box.closeOnDisc || box.stringId == kNotOnMains);
            if (c.stateAfterInsertion) SetDiscState(c.stateAfterInsertion);
        };
        hub->Ledger().ClearCalls();
        bool cancelled = false;
        EXPECT_EQ(View()->CheckMediaReady(c.firstRun, cancelled), c.ready);
        EXPECT_EQ(cancelled, c.cancelled);
        EXPECT_EQ(BoxIds(), c.boxes);
        EXPECT_EQ(ManagerCalls(), c.calls);
    }
}

TEST_F(DcaroAReadiness, AnErrorPanelStopsTheFirstRunWithItsWarning)
{
    // Each row breaks a single condition and leaves the others good; for the cassette, 1 is the
    // bad state and 0 the good one. The disc is blank (state 2) in each row, so it can't be what
    // stops the run.
    struct Case {
        const char* what;
        bool driveFound, camcorder, playback;
        int cassette;
    } const cases[] = {
        {"no drive", false, true, true, 0},
        {"no camcorder", true, false, true, 0},
        {"not in playback", true, true, false, 0},
        {"no cassette", true, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        ::Quickora::LQuickoraStatus status;
        status.writerAvailable = true;
        status.driveFound = c.driveFound;
        status.discState = 2;
        status.camcorderConnected = c.camcorder;
        status.playbackMode = c.playback;
        status.cassetteState = c.cassette;
        Manager().SetStatus(status);
        bool cancelled = false;
        EXPECT_FALSE(View()->CheckMediaReady(true, cancelled));
        EXPECT_EQ(BoxIds(), (std::vector<UINT>{kErrorPanelShowing}));
        // Another disc does not look at the panels.
        boxes.clear();
        // The broken status still stands, yet the check passes because firstRun is false.
        EXPECT_TRUE(View()->CheckMediaReady(false, cancelled));
    }
}

TEST_F(DcaroAReadiness, TheCamcordersYesAnswersTheOverwriteQuestion)
{
    SetDiscState(3);
    // The 0 has to be queued. Otherwise the hook would answer IDOK, which the check takes as a
    // disc having been inserted, as the table above shows.
    answers[kOverwriteDisc].push_back(0); // the user does not answer
    duringBox = [&](const Varnis::Quickora::BoxRequest& box) {
        if (box.stringId != kOverwriteDisc) return;
        // Result 53 stands in for the Yes. Settle delivers it while the box is still up, so the
        // check has it before the box returns 0, and goes on to "Overwrite".
        Manager().NotifyResult(53);
        Settle();
    };
    bool cancelled = false;
    EXPECT_TRUE(View()->CheckMediaReady(false, cancelled));
    EXPECT_EQ(ManagerCalls(), (Strings{"ReportDiscState 3", "Overwrite"}));
}

// In collaboration mode a cancelled disc box closes the program.
TEST_F(DcaroAReadiness, ACancelledDiscBoxInCollaborationClosesTheProgram)
{
    LUnique::GetInstance()->SetCamcorderCollaborationMode(true);
    SetDiscState(1);
    answers[kNoDisc].push_back(IDCANCEL);
    // The message is only posted here; the whole start, with its box and the closing of the
    // window, runs inside Pump.
    View()->PostMessage(WM_VARNISQUICKORA_START, 0, 0);
    Pump();
    EXPECT_EQ(BoxIds(), (std::vector<UINT>{kNoDisc}));
    EXPECT_EQ(app->m_pMainWnd, nullptr);
    EXPECT_EQ(ManagerCalls(), (Strings{"ReportDiscState 1", "ReportDiscState 1"}));
}

TEST_F(DcaroAReadiness, OutsideCollaborationACancelledStartKeepsTheScreen)
{
    // The same disc state and answer as in the test above, with collaboration left off as SetUp
    // leaves it. The window stays, and the source is still 0.
    SetDiscState(1);
    answers[kNoDisc].push_back(IDCANCEL);
    View()->PostMessage(WM_VARNISQUICKORA_START, 0, 0);
    Pump();
    EXPECT_NE(app->m_pMainWnd, nullptr);
    EXPECT_EQ(View()->Source(), 0);
}

} // namespace
} // namespace DcaroATest
