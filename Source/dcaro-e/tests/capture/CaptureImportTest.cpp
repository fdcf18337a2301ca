// Material brought in on the capture screen: the report texts by origin,
// what movie results do to the tray, file and drop imports, the MPEG-1
// question, the refused-file reports and the clip task list.
#include "CaptureFixture.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Cutlane/LMovieCommandResult.h"
#include "Keelform/testing/CutStoryBoard.h"
#include "User/DropFiles.h"
#include "Utility/LUnique.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "VarnisShell/AppHelpers.h"
#include "dcaro-e/MovieEditView.h"
#include "dcaro-e/MainFrm.h"
#include "dcaro-e/OrvelleImportProgressDialog.h"
#include "dcaro-e/TapewellRules.h"
#include "../CapsuleStoreFixture.h"

namespace EditShellTest {
namespace {

using namespace Varnis::Tapewell;
using Varnis::MovieEdit::ReportBox;

using Entries = std::vector<std::pair<int, std::u16string>>;

// Keeps the order and the repeats of the boxes, so comparing with it also checks the order in
// which reports are shown, and one text may stand twice, as 20059 does for two codes.
std::vector<unsigned> Ids(const std::vector<ReportBox>& boxes)
{
    std::vector<unsigned> ids;
    for (const ReportBox& box : boxes) ids.push_back(box.stringId);
    return ids;
}

TEST(CaptureImportRules, EachOriginReportsEveryShownCodeWithItsOwnText)
{
    // One refused file per code 0 ... 11, in an order the report must not keep.
    Entries all;
    // Each name is two characters long, "fl" for code 11 down to "fa" for code 0, which the length
    // check on the box names relies on.
    for (int code = 11; code >= 0; --code) all.emplace_back(code, std::u16string(u"f") + char16_t(u'a' + code));
    struct Case {
        int kind;
        bool cutsExist, normalAspect, ntsc;
        std::vector<unsigned> ids;
    };
    // The order of the ids counts. Going from a captured or file row to the next flips all three
    // flags together, which swaps only the two ids in the fifth and sixth place, such as 20040 and
    // 20044 for 20043 and 20047. Kind 4 and kImportNone give no box at all.
    const Case cases[] = {
        {kImportCaptured, false, true, true, {20059, 20059, 20008, 20022, 20040, 20044, 20039, 20060}},
        {kImportCaptured, true, false, false, {20059, 20059, 20008, 20022, 20043, 20047, 20039, 20060}},
        {kImportFiles, false, true, true, {20054, 20054, 20008, 20022, 20012, 20018, 20009, 20010, 30021}},
        {kImportFiles, true, false, false, {20054, 20054, 20008, 20022, 20017, 20021, 20009, 20010, 30021}},
        {kImportCapsule, true, true, true, {20059, 20059, 20008, 20016, 20020, 20010, 30021}},
        {kImportNetwork, false, false, true, {20054, 20054, 20008, 20013, 20018, 20010, 30021}},
        {4, true, true, true, {}},
        {kImportNone, true, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " cuts " << c.cutsExist);
        const auto boxes = PlanImportReport(all, {c.kind, c.cutsExist, c.normalAspect, c.ntsc});
        EXPECT_EQ(Ids(boxes), c.ids);
        for (const ReportBox& box : boxes) {
            // The cut limit is told without names; every other box lists
            // exactly the files of its code.
            if (box.stringId == 20060 || box.stringId == 30021) {
                EXPECT_TRUE(box.plain);
                EXPECT_TRUE(box.names.empty());
            } else {
                EXPECT_FALSE(box.plain);
                // A newline and a two-character name make three; a box that gathered the files of
                // two codes would hold six.
                EXPECT_EQ(box.names.size(), 3u) << box.stringId;
            }
        }
    }
}

TEST(CaptureImportRules, NamesGatherPerCodeInTheirOrderAndHiddenCodesShowNothing)
{
    // The two files of code 6 stand apart on purpose: they must still meet in one box, in the
    // order they were refused. Codes 1, 4 and 0 have no box for a captured import.
    const Entries entries = {{6, u"short1.dv"}, {1, u"again.dv"}, {6, u"short2.dv"}, {4, u"x.dv"}, {0, u"y.dv"}};
    const auto boxes = PlanImportReport(entries, {kImportCaptured, false, true, true});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], (ReportBox{20022, false, u"\nshort1.dv\nshort2.dv"}));
    // The same entries give nothing for the other two origins, so whether a code is told depends
    // on where the file came from and not on the code alone.
    EXPECT_TRUE(PlanImportReport(entries, {kImportCapsule, false, true, true}).empty());
    EXPECT_TRUE(PlanImportReport(entries, {kImportNetwork, false, true, true}).empty());
}

TEST(CaptureImportRules, MovieResultsSelectTheLastCutOnlyForCreatingCommands)
{
    // Ids 1 and 3 to 7 create and so select the last cut. Id 8 is handled but sets neither the
    // selection nor the flag, id 9 sets the flag alone, and 0, 2 and 10 to 16 must stay unhandled.
    for (int id = 0; id <= 16; ++id) {
        const MovieResultRow row = RowForMovieResult(id);
        const bool creates = id == 1 || (id >= 3 && id <= 7);
        EXPECT_EQ(row.handled, creates || id == 8 || id == 9) << id;
        EXPECT_EQ(row.selectLast, creates) << id;
        EXPECT_EQ(row.flag, creates || id == 9) << id;
    }
}

// Puts two lists owned by the test behind the hub as board and trash, so a test can change cuts
// directly and then send the result or message that makes the screen look at them.
class CaptureImport : public CaptureScreen {
protected:
    void SetUp() override
    {
        CaptureScreen::SetUp();
        materials = std::make_unique<KeelformFakes::FakeMaterialsScope>();
        board = KeelformFakes::MakeList();
        trash = KeelformFakes::MakeList();
    }
    void TearDown() override
    {
        // The chooser is set through a static call and would outlive this test. The screen must
        // end before the lists go, because the hub holds plain pointers to them, and the materials
        // go last because the cuts were made from them.
        MovieEditView::SetFileChooser(nullptr);
        CaptureScreen::TearDown();
        board.reset();
        trash.reset();
        materials.reset();
    }
    void OpenWithBoards()
    {
        Open(); // the program's start makes the hub
        // Only borrowed pointers are handed over; the fixture remains the owner of both lists.
        hub->Movies()->SetBoards(board.get(), trash.get());
        Send(WM_USER + 13); // the tray shows the boards
        // Drops the calls recorded during the start, so that the tests can compare counts from
        // zero.
        hub->Ledger().ClearCalls();
    }
    // Cuts added before OpenWithBoards are there when the tray first shows the boards. Cuts added
    // later need a result or a state message before the screen takes notice.
    void AddCuts(KeelformFakes::GlyphCutList& list, std::initializer_list<std::uint32_t> lengths)
    {
        // The release ends the smart pointer's hold on the cut, so nothing here deletes it after
        // the list has received it.
        for (std::uint32_t ms : lengths)
            list.AddLastChild(
                KeelformFakes::MakeCut(*materials, "cut" + std::to_string(made++) + ".mpg", KeelformFakes::Clip(ms))
                    .release());
    }
    // Choosing or dropping a file makes its value, and a file's value makes
    // the file where there is none: the names live in the test's own folder.
    std::u16string At(const char16_t* name) const
    {
        const std::string root = hives->root;
        // Each byte becomes one UTF-16 unit, which is right only for an ASCII folder name. No
        // separator is put in, so the names passed must begin with a slash.
        return std::u16string(root.begin(), root.end()) + name;
    }
    void ChooseFiles(std::vector<std::u16string> paths)
    {
        // The paths are captured by value because the hook stays in place after this method has
        // returned, until the next choice or TearDown replaces it.
        MovieEditView::SetFileChooser([paths](CWnd*, const std::u16string&) { return paths; });
        Send(WM_VARNIS_VIDEO_CAPTURING_FILE_OPEN);
    }
    // A movie result as the package's worker thread delivers it.
    void Result(std::int32_t commandId, std::int32_t code, const Entries& refused = {})
    {
        // The result lives on this stack and the worker uses it by reference, so the method may
        // not return before the worker is joined.
        LMovieCommandResult result(board.get());
        result.commandId = commandId;
        result.resultCode = code;
        // The entries hold the code first and the path second; AddErrorFile takes them the other
        // way round.
        for (const auto& [errorCode, path] : refused) result.errorFiles.AddErrorFile(LString(path.c_str()), errorCode);
        // The package's thread waits in its refresh until this thread
        // answers it.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            hub->Movies()->Notify(&result, Varnis::Testing::NotifyOn::Caller);
            done = true;
        });
        // Joining straight away would hang, since the worker waits for an answer that only this
        // thread's message pump can give. The join comes once done is set, and the short sleep
        // keeps the loop from spinning.
        while (!done) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        worker.join();
        // Handling the result may post further messages, and the checks that follow need those
        // worked off as well.
        Settle();
    }
    bool Selected(std::uint32_t i) { return board->GetChildAt(i)->IsSelected(); }
    bool ClipButton(int id) { return ::IsWindowEnabled(view->GetClipTaskList().GetDlgItem(id)->m_hWnd) != FALSE; }
    std::u16string TotalText()
    {
        char16_t text[64] = {};
        ::GetWindowTextW(::GetDlgItem(view->GetEditPanel().m_hWnd, 1088), text, 64);
        return text;
    }

    // Declared before the two lists, so even without TearDown the reverse order of destruction
    // would remove the lists first.
    std::unique_ptr<KeelformFakes::FakeMaterialsScope> materials;
    std::unique_ptr<KeelformFakes::GlyphCutList> board;
    std::unique_ptr<KeelformFakes::GlyphCutList> trash;
    // Counts over both lists, so no two cuts of a test share a file name: cut0.mpg, cut1.mpg and
    // so on.
    int made = 0;
};

TEST_F(CaptureImport, ChosenAndDroppedFilesAreOneImportEachAndTheLastFolderIsKept)
{
    OpenWithBoards();
    // Three files from three folders in one choice must still lead to a single import call, not
    // one for each file or folder.
    ChooseFiles({At(u"/a/one.mpg"), At(u"/b/two.mpg"), At(u"/c/d/three.mpg")});
    EXPECT_EQ(hub->Ledger().Count("Cutlane.CreateCutsWithoutDuplicateCheck"), 1);
    EXPECT_EQ(hub->Ledger().Count("Cutlane.CreateCutsWithSuperChapter"), 0);
    EXPECT_EQ(view->GetImportKind(), kImportFiles);
    LString folder;
    ASSERT_TRUE(LoadRegistryString(u"Tervane\\Discaro\\1.3\\General", u"MovieImportFolder", folder));
    // The folder comes from the last path chosen and keeps its closing slash: /c/d/three.mpg
    // leaves /c/d/ below the test's root.
    EXPECT_EQ(std::u16string(folder.GetString()), At(u"/c/d/"));
    // A chooser that gives nothing imports nothing.
    ChooseFiles({});
    // The ledger was not cleared, so the count staying at 1 shows that the empty choice asked for
    // nothing.
    EXPECT_EQ(hub->Ledger().Count("Cutlane.CreateCutsWithoutDuplicateCheck"), 1);

    HDROP drop = Discaro::User::CreateDropFiles({At(u"/m/a.mpg"), At(u"/m/b.mpg")});
    // The drop handle travels in the message and is not freed here. Settle is called by hand
    // because Send has no room for a parameter.
    view->PostMessage(WM_VARNIS_DROPPED_FILES, reinterpret_cast<WPARAM>(drop), 0);
    Settle();
    EXPECT_EQ(hub->Ledger().Count("Cutlane.CreateCutsWithoutDuplicateCheck"), 2);
    EXPECT_TRUE(shown.empty());
}

TEST_F(CaptureImport, OnlyAllMpeg1IntoAnEmptyProjectAsksAndCancelImportsNothing)
{
    OpenWithBoards();
    hub->Capsules()->SetMpeg1Allowed(true);
    struct Case {
        bool empty;
        long format; // of every file
        INT_PTR answer;
        bool asked, mpeg1, created, mpeg2;
    };
    // Formats 4 and 5 raise the question, 2 and 0 do not, and a project that is not empty never
    // asks. After Cancel none of the three calls is made. After OK the MPEG-1 mode is set, the
    // cuts are created and the MPEG-2 call is recorded too. The last row creates cuts but leaves
    // the mode alone.
    const Case cases[] = {
        {true, 4, IDCANCEL, true, false, false, false},
        {true, 5, IDOK, true, true, true, true},
        {true, 2, IDOK, false, false, true, true},
        {true, 0, IDOK, false, false, true, true},
        {false, 4, IDOK, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "empty " << c.empty << " format " << c.format);
        // An answer stays until it is replaced, so every row sets both anew. The format answer
        // holds for each file asked about, which makes the two chosen files alike.
        hub->Ledger().SetAnswer("Authorly.IsEmpty", c.empty ? 1 : 0);
        hub->Ledger().SetAnswer("Authorly.GetVideoFormatOfFile", c.format);
        questionAnswer = c.answer;
        shown.clear();
        hub->Ledger().ClearCalls();
        ChooseFiles({At(u"/v/a.mpg"), At(u"/v/b.mpg")});
        EXPECT_EQ(shown == std::vector<UINT>{20091}, c.asked);
        EXPECT_EQ(hub->Ledger().Count("Authorly.SetMpeg1Mode"), c.mpeg1 ? 1 : 0);
        EXPECT_EQ(hub->Ledger().Count("Cutlane.CreateCutsWithoutDuplicateCheck"), c.created ? 1 : 0);
        EXPECT_EQ(hub->Ledger().Count("Authorly.SetMpeg2Mode"), c.mpeg2 ? 1 : 0);
    }
}

TEST_F(CaptureImport, CreatingResultsSelectTheLastCutAndRemovalsKeepTheSelection)
{
    AddCuts(*board, {1000, 2000, 3000});
    OpenWithBoards();
    board->GetChildAt(0)->SetSelected(true);
    MovieChapterTray* tray = view->GetEditPanel().GetChapterTray();
    ASSERT_NE(tray, nullptr);
    // Command 7 counts as creating. The board did not grow, yet the selection still moves from cut
    // 0 to the last cut, index 2.
    Result(7, 0);
    EXPECT_FALSE(Selected(0));
    EXPECT_TRUE(Selected(2));
    EXPECT_TRUE(ClipButton(1170));

    board->GetChildAt(0)->SetSelected(true);
    // Command 8 is handled without selecting, so the cut marked by hand and the one chosen by the
    // earlier result both stay selected.
    Result(8, 0);
    EXPECT_TRUE(Selected(0));
    EXPECT_TRUE(Selected(2));
    // A failed creation selects nothing new.
    Result(3, 2);
    EXPECT_TRUE(Selected(0));
    EXPECT_FALSE(Selected(1));
}

TEST_F(CaptureImport, ACaptureWithADuplicateAndAShortFileNamesOnlyTheShortOne)
{
    AddCuts(*board, {1000});
    OpenWithBoards();
    // No import went through the screen here, so its origin is set by hand; the report takes its
    // texts from it.
    view->SetImportKind(kImportCaptured);
    Result(3, 2, {{1, u"/cap/again.dv"}, {6, u"/cap/short.dv"}});
    ASSERT_EQ(shown, std::vector<UINT>{20022});
    // The newline directly before the name shows that the folder /cap/ was cut off and only the
    // file name is listed.
    EXPECT_NE(texts[0].find(u"\nshort.dv"), std::u16string::npos);
    EXPECT_EQ(texts[0].find(u"again.dv"), std::u16string::npos);

    // Files of another system with cuts present, then the cut limit.
    shown.clear();
    // Both records must be emptied together, since a text belongs to the id at the same index.
    texts.clear();
    view->SetImportKind(kImportFiles);
    Result(1, 2, {{8, u"/v/pal.mpg"}, {11, u"/v/many.mpg"}});
    // The expected text depends on the video system the program runs with, so it is asked for
    // instead of being fixed in the test.
    const UINT system = LUnique::GetInstance()->IsVideoSystemNTSC() ? 20020 : 20021;
    ASSERT_EQ(shown, (std::vector<UINT>{system, 30021}));
    EXPECT_NE(texts[0].find(u"\npal.mpg"), std::u16string::npos);
    EXPECT_EQ(texts[1].find(u"many.mpg"), std::u16string::npos);
}

TEST_F(CaptureImport, TheTotalTimeCountsTheBoardsCutsInWholeSeconds)
{
    AddCuts(*board, {61500, 62400});
    OpenWithBoards();
    // 61500 and 62400 ms make 123900 ms, that is 123 whole seconds or 0:02:03. Rounding up would
    // show 0:02:04.
    EXPECT_EQ(TotalText(), u"0:02:03");
    AddCuts(*board, {59000});
    // The cut went straight into the list, so a result is delivered to make the screen count
    // again. The sum is now 182900 ms, shown as 0:03:02.
    Result(1, 0);
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < 3; ++i) sum += dynamic_cast<ILGlyphCut*>(board->GetChildAt(i))->GetDuration();
    // The view keeps the plain sum of the durations; only the text drops the part below a second.
    EXPECT_EQ(view->GetTotalPlayTime(), sum);
    EXPECT_EQ(TotalText(), u"0:03:02");
}

TEST_F(CaptureImport, TheClipTasksFollowTheSelectionAndTheTrashBox)
{
    AddCuts(*board, {1000, 2000});
    OpenWithBoards();
    // Command 8 refreshes the buttons without selecting a cut. A creating command would select the
    // last one and so enable 1170.
    Result(8, 0);
    EXPECT_FALSE(ClipButton(1170));
    EXPECT_FALSE(ClipButton(1171));
    EXPECT_TRUE(ClipButton(1172));
    EXPECT_TRUE(ClipButton(1173));
    board->GetChildAt(1)->SetSelected(true);
    AddCuts(*trash, {500});
    // Neither the selection nor the new trash cut came through the screen, so this message is what
    // makes it set the buttons again.
    Send(WM_VARNIS_VIDEO_CAPTURING_CHAPTER_CHANGE_STATE);
    EXPECT_TRUE(ClipButton(1170));
    EXPECT_TRUE(ClipButton(1171));

    Send(WM_VARNIS_VIDEO_CAPTURING_REMOVE_CHAPTER);
    Send(WM_VARNIS_VIDEO_CAPTURING_RESTORE_CHAPTER);
    EXPECT_EQ(hub->Ledger().Count("Cutlane.RemoveCut"), 1);
    EXPECT_EQ(hub->Ledger().Count("Cutlane.RestoreCut"), 1);
}


// Recorder capsules through the capture screen: the real capsule manager
// over a store of capsules, the hub's movie package recording the cuts asked.
class CaptureImportCapsules : public CaptureScreen {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the store is built below its root folder, and the
        // store must be ready before the program opens with its manager.
        CaptureScreen::SetUp();
        store = std::make_unique<CapsuleTest::CapsuleStore>(hives->root);
        ASSERT_TRUE(store->Ready());
        Open(768, store->manager);
        hub->Ledger().ClearCalls();
    }
    void TearDown() override
    {
        CaptureScreen::TearDown(); // the screen lets the manager go first
        store.reset();
    }
    // Fills the drop target's list directly and then sends the message that makes the view fetch
    // it. Settle does not wait for the capsule work to end, so a test expecting cuts has to wait
    // for them itself.
    void Drop(std::initializer_list<std::uint32_t> numbers)
    {
        MovieChapterTray* tray = view->GetEditPanel().GetChapterTray();
        ASSERT_NE(tray, nullptr);
        tray->GetDropTarget().GetDroppedCapsules().assign(numbers);
        Send(WM_VARNIS_ORVELLE_DROPPED);
    }
    int CutsAsked() { return hub->Ledger().Count("Cutlane.CreateCutFromOrvelle"); }
    // Reads boxes, a record separate from shown: the MPEG-1 question arrives in shown, while the
    // capsule refusals arrive here.
    std::vector<UINT> Warnings()
    {
        std::vector<UINT> ids;
        for (const Varnis::Shell::BoxRequest& box : boxes) ids.push_back(box.stringId);
        return ids;
    }

    std::unique_ptr<CapsuleTest::CapsuleStore> store;
};

TEST_F(CaptureImportCapsules, DroppedCapsulesBecomeCutRequestsAndAFailedOneIsReported)
{
    Drop({CapsuleTest::EVENING, CapsuleTest::LIVE, CapsuleTest::MORNING});
    // One deadline of 30 seconds serves both waits in this test. A wait that runs out ends
    // quietly, and the count after it reports the failure.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (CutsAsked() < 2 && std::chrono::steady_clock::now() < until) {
        Settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Three capsules were dropped, but Live fails, which leaves two cut requests and one warning
    // that names it.
    EXPECT_EQ(CutsAsked(), 2);
    EXPECT_EQ(view->GetImportKind(), kImportCapsule);
    EXPECT_EQ(Warnings(), std::vector<UINT>{20053});
    EXPECT_NE(boxes[0].text.find(u"Live"), std::u16string::npos);
    EXPECT_EQ(Varnis::OrvelleImportProgressDialog::Running(), nullptr);
    // The list must be empty after the import, or the next drop would bring in the same capsules
    // again.
    EXPECT_TRUE(view->GetEditPanel().GetChapterTray()->GetDropTarget().GetDroppedCapsules().empty());

    // The frame's text: its numbers are imported, a path among them not.
    hub->Ledger().ClearCalls();
    boxes.clear();
    auto* text = new char16_t[32];
    // The text has 12 characters, and the thirteenth copied is the closing zero. The buffer goes
    // to the view with the message and is not deleted here.
    std::char_traits<char16_t>::copy(text, u"/rec/1.mpg 2", 13);
    view->PostMessage(WM_VARNIS_SEND_VIDEO_CAPSULE, 0, reinterpret_cast<LPARAM>(text));
    Settle();
    while (CutsAsked() < 1 && std::chrono::steady_clock::now() < until) {
        Settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Only the separate 2 counts as a capsule number; the 1 inside the path must not lead to a
    // second request.
    EXPECT_EQ(CutsAsked(), 1);
    EXPECT_TRUE(boxes.empty());
    for (const Varnis::Testing::Seen& seen : store->recorder.Seen_())
        EXPECT_NE(seen.number, 0ul); // never requested as capsule 0
}

TEST_F(CaptureImportCapsules, OnlyMpeg1CapsulesIntoAnEmptyProjectAsk)
{
    hub->Ledger().SetAnswer("Authorly.IsEmpty", 1);
    struct Case {
        INT_PTR answer;
        int mpeg1Mode;
        std::vector<UINT> warnings;
    };
    // The producer here sets no import switch: MPEG-1 stays refused, and
    // the capsule's refusal is what the user is told.
    const Case cases[] = {{IDCANCEL, 0, {}}, {IDOK, 1, {20009}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        questionAnswer = c.answer;
        shown.clear();
        boxes.clear();
        hub->Ledger().ClearCalls();
        // The old capsule alone raises the question in both rows. Cancel ends there without a
        // warning; OK sets the MPEG-1 mode once, yet the capsule is refused with 20009 and no cut
        // is asked for.
        Drop({CapsuleTest::OLD});
        EXPECT_EQ(shown, std::vector<UINT>{20091});
        EXPECT_EQ(hub->Ledger().Count("Authorly.SetMpeg1Mode"), c.mpeg1Mode);
        EXPECT_EQ(Warnings(), c.warnings);
        EXPECT_EQ(CutsAsked(), 0);
        EXPECT_EQ(hub->Ledger().Count("Authorly.SetMpeg2Mode"), 0);
    }
    // One MPEG-2 capsule among them: no question.
    shown.clear();
    Drop({CapsuleTest::OLD, CapsuleTest::EVENING});
    EXPECT_TRUE(shown.empty());
}

} // namespace
} // namespace EditShellTest
