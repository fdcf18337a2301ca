// The still edit screen in process, headless, over a hub of fakes whose
// still package holds a real still list of fake materials: each command's
// own result comes during the call, the rotation's and the adding's from a
// worker thread.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Base/Utf8.h"
#include "Base/testing/Commands.h"
#include "Events/Clock.h"
#include "Hubward/testing/FakeHubward.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphStill.h"
#include "Keelform/testing/DiscStillList.h"
#include "Keelform/testing/FakeMaterials.h"
#include "Photarch/LStillListCommandResult.h"
#include "Taskry/ILTaskryManager.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"
#include "User/DropFiles.h"
#include "User/testing/Headless.h"
#include "../ShellFixture.h"
#include "StillFakes.h"
#include "UserSeam/UserWindowSystem.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/KitHost.h"
#include "WidgetKit/VarnisMessageBox.h"
#include "WidgetKit/KitResourceIds.h"
#include "WidgetKit/RegisteredMessages.h"
#include "WidgetKit/TImageFactory.h"
#include "VarnisShell/AppHelpers.h"
#include "dcaro-e/StillEditBoxes.h"
#include "dcaro-e/StillEditView.h"
#include "dcaro-e/StillMagnify.h"
#include "dcaro-e/StillProcessDialogs.h"

namespace {

using namespace Varnis;
using Discaro::Events::Clock;
using namespace StillTesting;


// Fixture that runs the edit screen inside a real frame window on a hub of fakes. MakeScreen fills
// the still list and builds the view, Select sets the list's flags directly, and Post sends the
// view a command and pumps; the tests then read the tray, the panel and the calls recorded by the
// hub.
class StillEditScreen : public StillScreenTest {
protected:
    StillEditScreen() : StillScreenTest("still-edit") { }
    void TearDown() override
    {
        // Workers are joined while the view still exists, since a running one may still report to
        // it. The windows go next, the view before its parent frame, and the step is unregistered
        // so that the next test can register it again.
        hub.stills.Join();
        // The view deletes itself with its window.
        if (view && view->m_hWnd) view->DestroyWindow();
        view = nullptr;
        if (top.m_hWnd) top.DestroyWindow();
        StepViewTable::Unregister(133);
        StillScreenTest::TearDown();
    }
    // Stills named p00.bmp, p01.bmp, ... dated one day apart.
    void AddStills(int count, int width = 64, int height = 48)
    {
        // The counter `made` runs on across calls, so a second call continues the names and dates:
        // after five stills the next is p05.bmp, dated 1000000 + 5 * 86400. The bitmap is written
        // before the still is added, so the file is there when the list gets its path.
        for (int i = 0; i < count; ++i, ++made) {
            char name[16];
            std::snprintf(name, sizeof(name), "p%02d.bmp", made);
            const LFile copy = materials->Picture(name);
            WriteBmp(KeelformFakes::Utf8(copy.GetPathName()), width, height);
            list->AddStill(KeelformFakes::Utf16(std::string("/pictures/") + name), 1000000 + made * 86400,
                           1234, 0, copy.GetPathName());
        }
    }
    // The stills are added before the view exists, so the screen meets them during its
    // initialisation and no update message is needed.
    void MakeScreen(int stills, int layout = 0)
    {
        AddStills(stills);
        MakeView(hub, layout);
    }
    // Builds the screen through its step table entry, in this order: host and registration, frame,
    // view, then layout mode, initialisation, mode change and activation. The layout goes both to
    // the host and to the entry. The tray and panel pointers are taken at the end and stay valid
    // only as long as the view.
    void MakeView(ILHubward& screenHub, int layout = 0)
    {
        host.layoutMode = layout;
        InstallKitHost(&host);
        RegisterStillEditScreen();
        top.CreateEx(0, nullptr, u"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1100, 700, nullptr, nullptr);
        const StepViewEntry* entry = StepViewTable::Find(133);
        ASSERT_NE(entry, nullptr);
        view = static_cast<StillEditView*>(entry->make(&screenHub));
        ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 1018, 610), &top, 133, nullptr));
        view->OnInitialUpdate();
        entry->setLayoutMode(*view, layout);
        entry->initialise(*view);
        entry->changeMode(*view);
        view->ActivateStep(true);
        Pump();
        tray = view->GetEditDialog().GetChapterTray();
        panel = &view->GetEditDialog();
    }
    void Select(std::initializer_list<int> indexes)
    {
        // Clears the old flags first, so the given indexes are the whole selection afterwards. The
        // view is not told: a test that checks the counter or the buttons has to update them
        // itself.
        for (std::uint32_t i = 0; i < list->GetChildCount(); ++i) list->GetChildAt(i)->SetSelected(false);
        for (int i : indexes) list->GetChildAt(static_cast<std::uint32_t>(i))->SetSelected(true);
    }
    // Pumps after posting, so the command has been handled when the call returns. Work that the
    // command hands to a worker thread needs a join and another pump.
    void Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        view->PostMessage(message, wParam, lParam);
        Pump();
    }
    bool Enabled(CWnd& parent, int id) { return ::IsWindowEnabled(::GetDlgItem(parent.m_hWnd, id)) != FALSE; }
    // One digit per still in list order, read from the list and not from the tray's items.
    std::string Selection()
    {
        std::string s;
        for (std::uint32_t i = 0; i < list->GetChildCount(); ++i) s += list->GetChildAt(i)->IsSelected() ? '1' : '0';
        return s;
    }

    CWnd top;
    StillEditView* view = nullptr;
    StillChapterTray* tray = nullptr;
    StillEditEditDialog* panel = nullptr;
    int made = 0;
};

TEST_F(StillEditScreen, EachCommandRefreshesOnceAndARotationOfNRefreshesNPlusTwoTimes)
{
    MakeScreen(5);
    // The hook decides what happens to a dialog the view wants to run; here it really runs, so the
    // rotation goes through its progress box.
    StillEditView::SetModalHook([](VarnisDialog& dialog) { return dialog.DoModal(); });
    struct Case {
        const char* name;
        std::function<void()> act;
        int refreshes;
        const char* call; // the still list's call this command makes
    } cases[] = {
        {"sort by name", [&] { Post(WM_VARNIS_STILL_EDIT_SORT, 0); }, 1, "SortPicturesByName"},
        {"delete", [&] { Select({1}); Post(WM_VARNIS_STILL_EDIT_DELETE); }, 1, nullptr},
        {"reorder", [&] { Select({0}); Post(WM_VARNIS_STILL_CHAPTER_TRAY_DROP, 0, 3); }, 1,
         "ChangeSelectPictureOrder 3"},
        // The positive turn is a quarter turn of +900, the other of -900.
        {"rotate three", [&] { Select({0, 1, 2}); Post(WM_VARNIS_STILL_EDIT_TURN, 1, 3); }, 5, "RotatePictures 900"},
        {"rotate none", [&] { Select({}); Post(WM_VARNIS_STILL_EDIT_TURN, 0, 0); }, 2, "RotatePictures -900"},
    };
    for (const Case& c : cases) {
        const int before = view->GetTrayRefreshCount();
        // The counts are taken as differences, because the cases share one screen and one record
        // of calls. Their order matters too: the deletion leaves four of the five stills, which
        // the last check of the test relies on.
        const int callsBefore = c.call ? hub.stills.Calls(c.call) : 0;
        c.act();
        // The worker has to end before the pump, so that the results it posted are in the queue
        // and counted for this case.
        hub.stills.Join();
        Pump();
        EXPECT_EQ(view->GetTrayRefreshCount() - before, c.refreshes) << c.name;
        if (c.call) {
            EXPECT_EQ(hub.stills.Calls(c.call) - callsBefore, 1) << c.name;
        }
    }
    EXPECT_EQ(hub.stills.Calls("SortPicturesByName"), 1);
    EXPECT_EQ(hub.stills.Calls("ChangeSelectPictureOrder 3"), 1);
    EXPECT_EQ(hub.stills.Calls("RotatePictures 900"), 1);
    EXPECT_EQ(hub.stills.Calls("RotatePictures -900"), 1);
    EXPECT_EQ(tray->GetItemCount(), 4u);
}

TEST_F(StillEditScreen, TheRotateBoxClosesOnceOnTheThreadsEndWhateverTheRace)
{
    MakeScreen(3);
    hub.stills.turn = false;
    // The fixed seed gives the same sequence of delays in every run, so a failing round number can
    // be repeated.
    std::mt19937 random(75);
    // A sanitizer run is ten times slower and watches every access: fewer
    // rounds find the same races.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    const int runs = 60;
#else
    const int runs = 500;
#endif
    for (int run = 0; run < runs; ++run) {
        // Every fourth round rotates nothing, the case in which the end can come before any
        // progress was shown.
        const int count = run % 4 == 0 ? 0 : 3;
        Select(count == 0 ? std::initializer_list<int>{} : std::initializer_list<int>{0, 1, 2});
        // The delay is 0, 50 or 100, so the worker's end falls at different moments relative to
        // the box's own message loop.
        hub.stills.workerDelay = static_cast<int>(random() % 3) * 50;
        StillRotateProcessDialog dialog(view->GetFacade(), count, run % 2 == 0, view);
        ASSERT_EQ(dialog.DoModal(), IDOK) << run;
        hub.stills.Join();
        Pump();
        // An assertion that stops at the first bad round; after one lost or doubled end the
        // following rounds would prove nothing.
        ASSERT_EQ(dialog.GetEndCount(), 1) << run;
        // The progress starts at 0 and shows each still once in order: 0, 1, 2, 3 for three stills
        // and a single 0 for none.
        std::vector<int> expected{0};
        for (int k = 1; k <= count; ++k) expected.push_back(k);
        ASSERT_EQ(dialog.GetShownProgress(), expected) << run;
        // The dialog lives on the stack of this round. If it stayed registered with the facade,
        // the next notification would reach a destroyed object.
        ASSERT_FALSE(view->GetFacade().containsObserver(&dialog)) << run;
    }
    hub.stills.workerDelay = 0;
}

TEST_F(StillEditScreen, TheTrayGrowsAndTheCounterAndButtonsFollowTheSelection)
{
    MakeScreen(12);
    EXPECT_EQ(tray->GetItemCount(), 12u);
    EXPECT_EQ(tray->GetTotalSize().cy, 339);
    // The plain click makes still 7 the anchor, and the Shift click on 2 then selects 2 to 7. That
    // makes six of twelve, and the anchor stays at 7.
    view->SendMessage(WM_VARNIS_STILL_EDIT_SELECT, MK_LBUTTON, 7);
    view->SendMessage(WM_VARNIS_STILL_EDIT_SELECT, MK_LBUTTON | MK_SHIFT, 2);
    EXPECT_EQ(Selection(), "001111110000");
    EXPECT_EQ(tray->GetAnchor(), 7);
    EXPECT_EQ(Text(::GetDlgItem(panel->m_hWnd, 1200)), u"6 / 12");

    // Removes still 11 and then six times whatever has moved to index 5, that is the former stills
    // 5 to 10. Five stills remain, so the anchor at 7 no longer points into the list.
    list->DeleteChildAt(11);
    for (int i = 0; i < 6; ++i) list->DeleteChildAt(5);
    Post(WM_VARNIS_STILL_EDIT_UPDATE);
    ASSERT_EQ(tray->GetItemCount(), 5u);
    EXPECT_EQ(tray->GetAnchor(), -1) << "the anchor was past the new end";
    struct Case {
        std::initializer_list<int> selected;
        const char16_t* counter;
        bool selectAll, clear, turnAndDelete;
    } cases[] = {{{}, u"0 / 5", true, false, false},
                 {{1, 3}, u"2 / 5", true, true, true},
                 {{0, 1, 2, 3, 4}, u"5 / 5", false, true, true}};
    for (const Case& c : cases) {
        Select(c.selected);
        // Select changes the list without a message, so the counter and the buttons are refreshed
        // by hand.
        panel->UpdateCounter();
        EXPECT_EQ(Text(::GetDlgItem(panel->m_hWnd, 1200)), c.counter);
        EXPECT_EQ(Enabled(*panel, 1072), c.selectAll) << Selection();
        EXPECT_EQ(Enabled(*panel, 1073), c.clear) << Selection();
        // Turning and deleting share one condition, so their three buttons have to change
        // together.
        for (int id : {1074, 1075, 1078}) EXPECT_EQ(Enabled(*panel, id), c.turnAndDelete) << id << " " << Selection();
    }
}

TEST_F(StillEditScreen, AnEmptyListDisablesEveryControlAndCompactPlacesStillFourInRowOneColumnOne)
{
    MakeScreen(0, 1);
    for (int id : {1072, 1073, 1074, 1075, 1076, 1077, 1078, 1377, 1378, 1379, 1095, 1092})
        EXPECT_FALSE(Enabled(*panel, id)) << id;
    EXPECT_EQ(Text(::GetDlgItem(panel->m_hWnd, 1200)), u"0 / 0");
    CRect size;
    view->GetWindowRect(&size);
    // The view was created with 1018 x 610; the compact layout has shrunk it to its own size.
    EXPECT_EQ(size.Width(), 794);
    EXPECT_EQ(size.Height(), 451);
    AddStills(5);
    Post(WM_VARNIS_STILL_EDIT_UPDATE);
    CRect item;
    // Index 4 in three columns is row 1, column 1. The window rectangle is in screen coordinates
    // and has to be converted to the tray's before it can be compared with the cell: 139 from the
    // left, 125 from the top.
    tray->GetItem(4)->GetWindowRect(&item);
    tray->ScreenToClient(&item);
    EXPECT_EQ(item.left, 125 + 14);
    EXPECT_EQ(item.top, 113 + 12);
}

TEST_F(StillEditScreen, DropsInTheGapReorderAndDroppedFilesBecomeOneListOfTheFiles)
{
    MakeScreen(12);
    std::vector<UINT> posted;
    std::vector<int> totals;
    // Dialogs are not run here but answered with IDOK at once. An import box is recorded by its
    // number of files, so `totals` shows both how many boxes were opened and what each was given.
    StillEditView::SetModalHook([&](VarnisDialog& dialog) -> INT_PTR {
        if (auto* import = dynamic_cast<StillImportProcessDialog*>(&dialog)) totals.push_back(import->GetTotal());
        return IDOK;
    });
    Select({0});
    const RECT six = StillEdit::CellRect(tray->GetGeometry(), 6);
    POINT gap{six.right + 5, six.top + 10};
    // Sent to the tray, the message carries the address of a point, which the tray turns into an
    // index for the view. Sending instead of posting keeps the local point alive for the whole
    // call.
    tray->SendMessage(WM_VARNIS_STILL_CHAPTER_TRAY_DROP, reinterpret_cast<WPARAM>(&gap), 0);
    POINT face{six.left + 30, six.top + 30};
    tray->SendMessage(WM_VARNIS_STILL_CHAPTER_TRAY_DROP, reinterpret_cast<WPARAM>(&face), 0);
    Pump();
    // Exactly one call: the gap right of still 6 gives index 7, while the drop on the face of
    // still 6 gives no position and must not reorder anything.
    EXPECT_EQ(hub.stills.calls, (std::vector<std::string>{"ChangeSelectPictureOrder 7"}));

    std::vector<std::u16string> paths;
    for (const char* name : {"new1.jpg", "new2.jpg", "new3.jpg"})
        paths.push_back(KeelformFakes::Utf16(KeelformFakes::Utf8(materials->File(name).GetPathName())).GetString());
    // The drop also contains a folder and a path of more than 300 characters, neither of which may
    // reach the import.
    const std::string folder = materials->folder + "/a-folder";
    std::filesystem::create_directories(folder);
    paths.push_back(KeelformFakes::Utf16(folder).GetString());
    std::string deep = materials->folder + "/";
    while (deep.size() < 300) deep += "x";
    std::ofstream(deep + ".jpg") << "x";
    paths.push_back(KeelformFakes::Utf16(deep + ".jpg").GetString());
    tray->SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(Discaro::User::CreateDropFiles(paths)), 0);
    Pump();
    // A single entry of 3 means that one box was opened for the whole drop, holding the three
    // files without the folder and the long path.
    EXPECT_EQ(totals, (std::vector<int>{3}));
}

TEST_F(StillEditScreen, TheImportBoxAsksAboutEachDuplicateAndAddsTheConfirmedOnesOnce)
{
    MakeScreen(1);
    LFileList files;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) files.AddFile(materials->File(name));
    // Yes is asked for each of the three duplicates and adds them all, while 11 settles all three
    // with the first question. No is asked three times as well but adds nothing, and Cancel ends
    // the questions after the first, also adding nothing.
    struct Case {
        INT_PTR answer;
        int questions;
        const char* second;
    } cases[] = {{IDYES, 3, "AddNewStillWithoutDuplicateCheck 3"},
                 {11, 1, "AddNewStillWithoutDuplicateCheck 3"},
                 {IDNO, 3, nullptr},
                 {IDCANCEL, 1, nullptr}};
    for (const Case& c : cases) {
        hub.stills.calls.clear();
        asked.clear();
        // All three files are reported as duplicates, and the list is set again for each answer so
        // that no round depends on the one before.
        hub.stills.duplicates = {files.GetFile(0), files.GetFile(1), files.GetFile(2)};
        duplicateAnswer = c.answer;
        StillImportProcessDialog dialog(view->GetFacade(), files, view);
        ASSERT_EQ(dialog.DoModal(), IDOK);
        hub.stills.Join();
        Pump();
        EXPECT_EQ(static_cast<int>(asked.size()), c.questions) << c.answer;
        // The first command tries all files with the check for duplicates. A second one without
        // the check follows only when some were confirmed, and it carries the confirmed files
        // together, not one command per file.
        std::vector<std::string> expected{"AddNewStill 3"};
        if (c.second) expected.push_back(c.second);
        EXPECT_EQ(hub.stills.calls, expected) << c.answer;
        EXPECT_EQ(dialog.GetCommandCount(), c.second ? 2 : 1);
    }
    // With the duplicates cleared, the single question left can only come from the full disk.
    hub.stills.duplicates.clear();
    hub.stills.diskFull = true;
    asked.clear();
    StillImportProcessDialog full(view->GetFacade(), files, view);
    ASSERT_EQ(full.DoModal(), IDOK);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, 12032u);
}

TEST_F(StillEditScreen, SortBoxRemembersTheChoiceUntilTheNextStart)
{
    MakeScreen(2);
    // 7 is neither of the two values the sort box stores, so a failed read cannot pass for the
    // expected 0.
    DWORD stored = 7;
    LoadRegistryDword(LString(u"Tervane\\Discaro\\1.3\\General"), LString(u"SortBy"), stored);
    EXPECT_EQ(stored, 0u) << "written at every start";
    // Plays the user: the box is created without a modal loop, its second radio button is marked,
    // and OK is sent as a command. It returns IDOK so that the view goes on to sort.
    StillEditView::SetModalHook([](VarnisDialog& dialog) -> INT_PTR {
        if (!dialog.Create(751, nullptr)) return IDCANCEL;
        ::CheckRadioButton(dialog.m_hWnd, 1168, 1169, 1169);
        dialog.SendMessage(WM_COMMAND, IDOK, 0);
        dialog.DestroyWindow();
        return IDOK;
    });
    panel->SendMessage(WM_COMMAND, MAKEWPARAM(1077, BN_CLICKED), 0);
    Pump();
    // The second button means sorting by name, and the same choice is stored as 1.
    EXPECT_EQ(hub.stills.calls, (std::vector<std::string>{"SortPicturesByName"}));
    LoadRegistryDword(LString(u"Tervane\\Discaro\\1.3\\General"), LString(u"SortBy"), stored);
    EXPECT_EQ(stored, 1u);
}

TEST_F(StillEditScreen, CreateOptionsPostTheirFlagsAndTheNextButtonFollowsThem)
{
    MakeScreen(3);
    Testing::FakeLedger& ledger = hub.fakes.Ledger();
    // The ledger's answer stands for the option's state. The Next button is not bound to it and
    // changes when UpdateNextButton reads it again.
    ledger.SetAnswer("Authorly.WillCreateStillTitle", 1);
    view->UpdateNextButton();
    EXPECT_TRUE(view->GetStepDialog().GetNextButton().IsWindowEnabled());
    ledger.ClearCalls();
    ::CheckRadioButton(panel->m_hWnd, 1377, 1379, 1377);
    // Sending BN_CLICKED to the panel does not move the radio mark itself, so the mark was set
    // beforehand. The earlier calls are cleared to count just what this click causes: one click
    // writes both the title and the slide show option.
    panel->SendMessage(WM_COMMAND, MAKEWPARAM(1377, BN_CLICKED), 0);
    Pump();
    EXPECT_EQ(ledger.Count("Authorly.SetShouldCreateStillTitle"), 1);
    EXPECT_EQ(ledger.Count("Authorly.SetShouldCreateSlideShow"), 1);
    EXPECT_FALSE(Enabled(*panel, 1092)) << "no slide show, no settings";
    ledger.SetAnswer("Authorly.WillCreateStillTitle", 0);
    view->UpdateNextButton();
    EXPECT_FALSE(view->GetStepDialog().GetNextButton().IsWindowEnabled());
}

// The magnifier opened on the screen's facade as a modeless window.
class Magnifier {
public:
    // Created modeless, so the test keeps control and can send commands between checks. `created`
    // has to be tested first, as the other methods need the window.
    explicit Magnifier(StillEditView& view) : dialog(view.GetFacade(), nullptr)
    {
        created = dialog.Create(221, nullptr) != FALSE;
        if (created) dialog.ShowWindow(SW_SHOW);
        Pump();
    }
    ~Magnifier()
    {
        // A test may already have closed the window; the handle tells whether anything is left to
        // destroy.
        if (dialog.m_hWnd) dialog.DestroyWindow();
    }
    void Command(int id)
    {
        // BN_CLICKED is 0, as is the high word of a menu command, so the same call serves the
        // buttons and the keyboard command ids from 32799 on.
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        Pump();
    }
    bool On(int id) { return ::IsWindowEnabled(::GetDlgItem(dialog.m_hWnd, id)) != FALSE; }
    StillEditMagnifyDialog dialog;
    bool created;
};

TEST_F(StillEditScreen, TheMagnifierBrowsesTheSelectionAndFollowsDeletions)
{
    MakeScreen(3);
    Select({1});
    {
        // With a selection, the magnifier browses just the selected stills: one here, so the title
        // says 1 / 1 and there is nowhere to go back or forward. The block closes it before the
        // selection changes.
        Magnifier m(*view);
        ASSERT_TRUE(m.created);
        EXPECT_TRUE(m.dialog.IsSelectedOnly());
        EXPECT_EQ(m.dialog.GetBrowseCount(), 1);
        EXPECT_NE(Text(m.dialog.m_hWnd).find(u"/pictures/p01.bmp 1 / 1"), std::u16string::npos);
        EXPECT_FALSE(m.On(1073));
        EXPECT_FALSE(m.On(1074));
    }
    Select({});
    {
        // Without a selection it browses all three stills. Going back from the first and forward
        // from the last leaves the position alone instead of wrapping round.
        Magnifier m(*view);
        m.Command(32799); // Left on the first: nothing
        m.Command(32804); // Backspace likewise
        EXPECT_EQ(m.dialog.GetPosition(), 0);
        m.Command(1074);
        m.Command(32800); // Right
        ASSERT_EQ(m.dialog.GetPosition(), 2);
        m.Command(32803); // Enter on the last: nothing
        EXPECT_EQ(m.dialog.GetPosition(), 2);
        // Deleting at the last position, 2, steps back to 1, because nothing follows that could
        // move up.
        m.Command(1080);
        EXPECT_EQ(m.dialog.GetPosition(), 1);
        EXPECT_EQ(m.dialog.GetCurrentStill(), list->GetStillAt(1));
        m.Command(1073);
        // Remembered before the deletion: when the still at 0 goes, the position stays and the one
        // after it moves up, so the same object has to be current.
        ILGlyphStill* second = list->GetStillAt(1);
        m.Command(1080);
        EXPECT_EQ(m.dialog.GetPosition(), 0);
        EXPECT_EQ(m.dialog.GetCurrentStill(), second);
        // The last still is gone: no current still, every button off and an empty title.
        m.Command(1080);
        EXPECT_EQ(m.dialog.GetCurrentStill(), nullptr);
        for (int id : {1073, 1074, 1075, 1076, 1077, 1078, 1079, 1080}) EXPECT_FALSE(m.On(id)) << id;
        EXPECT_EQ(Text(m.dialog.m_hWnd), u"");
    }
}

TEST_F(StillEditScreen, TheMagnifierZoomsInSteps)
{
    MakeScreen(1);
    Magnifier m(*view);
    StillEditMagnifyViewArea* area = m.dialog.GetViewArea();
    ASSERT_TRUE(area->HasSource());
    CRect client;
    area->GetClientRect(&client);
    // The picture opens fitted to the area. Fitting is not clamped, so a picture as small as 64 x
    // 48 may start above the highest zoom step.
    EXPECT_EQ(area->GetZoom(), StillEdit::FitZoom(64, 48, 0, client.Width(), client.Height()));
    m.Command(1079);
    while (area->GetZoom() > 10000) m.Command(1078);
    while (area->GetZoom() < 10000) m.Command(1077);
    // From about the actual size the steps go up until the button turns itself off, which has to
    // happen exactly at 40000.
    std::vector<int> seen{area->GetZoom()};
    while (m.On(1077)) {
        m.Command(1077);
        seen.push_back(area->GetZoom());
    }
    EXPECT_EQ(seen.back(), 40000);
    // 10000 is the actual size, so 40000 renders four times the width, 256 pixels.
    EXPECT_EQ(area->GetRendered()->GetWidth(), 64 * 4);
    EXPECT_TRUE(m.On(1075)) << "turning stays on";
    // A quarter turn: the package's result shows the picture turned.
    m.Command(1075);
    EXPECT_EQ(hub.stills.calls.back(), "RotatePictureDirect 900");
    EXPECT_EQ(area->GetRendered()->GetWidth(), 48 * 4);
    // A bitmap stored from the top down reports a negative height, so only the magnitude is
    // compared. The sides have swapped and the zoom has stayed.
    EXPECT_EQ(std::abs(area->GetRendered()->GetHeight()), 64 * 4);
}

TEST_F(StillEditScreen, ADateSetInTheMagnifierReachesThePackageAndTheTrayToolTips)
{
    const ScopedZone zone("Europe/Berlin");
    MakeScreen(2);
    // The second still gets -1, the value for no date, so that moving on to it shows what the
    // pickers do without one.
    list->GetStillAt(1)->SetPhotoDateTime(-1);
    std::vector<bool> undatedPickers;
    StillEditView::SetModalHook([&](VarnisDialog& dialog) -> INT_PTR {
        auto* magnifier = dynamic_cast<StillEditMagnifyDialog*>(&dialog);
        if (!magnifier || !magnifier->Create(221, nullptr)) return IDCANCEL;
        HWND date = ::GetDlgItem(magnifier->m_hWnd, 1084);
        HWND time = ::GetDlgItem(magnifier->m_hWnd, 1083);
        // The pickers show the still's local date; the user then steps
        // the seconds of the time once.
        SYSTEMTIME day{2024, 7, 0, 14, 0, 0, 0, 0};
        // The time picker's own day, 1 January 2000, must not get into the result: the day comes
        // from the other picker.
        SYSTEMTIME clock{2000, 1, 0, 1, 15, 30, 4, 0};
        ::SendMessageW(date, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&day));
        ::SendMessageW(time, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&clock));
        ::SetFocus(time);
        // Two steps to the right go from the hours to the seconds, and the up key makes 4 into 5.
        // This is the user's change, as opposed to the values set from the program.
        for (WPARAM key : {VK_RIGHT, VK_RIGHT, VK_UP}) ::SendMessageW(time, WM_KEYDOWN, key, 0);
        Pump();
        // Moving to the next still hands over the edited date. The pickers are read before the
        // window is destroyed and then belong to the undated still.
        magnifier->SendMessage(WM_COMMAND, MAKEWPARAM(1074, BN_CLICKED), 0);
        Pump();
        undatedPickers = {::IsWindowEnabled(date) != FALSE, ::IsWindowEnabled(time) != FALSE};
        magnifier->DestroyWindow();
        return IDOK;
    });
    Post(WM_VARNIS_STILL_EDIT_MAGNIFY);
    Pump();
    // date -d '2024-07-14 15:30:05' +%s in Europe/Berlin.
    EXPECT_EQ(hub.stills.calls, (std::vector<std::string>{"SetPictureDate 1720963805"}));
    EXPECT_EQ(undatedPickers, (std::vector<bool>{false, false})) << "a still without a date";
    // The flag is what makes the view refresh the tool tips after the magnifier closes; it has to
    // be down again, or the next closing would refresh without a change.
    EXPECT_FALSE(view->IsDateChanged()) << "cleared after the tool tips were refreshed";
    const std::u16string tip = tray->GetItem(0)->GetToolTipText();
    EXPECT_EQ(tip.substr(0, 8), u"p00.bmp\n");
    EXPECT_NE(tip.find(FormatTimeText(1720963805).Str()), std::u16string::npos) << std::string(tip.begin(), tip.end());
}

} // namespace

namespace {


// The screen in both layouts, empty and with twelve stills of which two
// are selected, and the magnifier at fit, pixel for pixel.
TEST_F(StillEditScreen, TheScreenAndTheMagnifierLookAsReviewed)
{
    // A fixed zone keeps any date text in the pictures the same on every machine.
    const ScopedZone zone("UTC");
    for (int layout : {0, 1}) {
        SCOPED_TRACE(layout);
        const std::string name = layout == 0 ? "still-edit-normal" : "still-edit-compact";
        MakeScreen(0, layout);
        Redraw(top.m_hWnd);
        Discaro::User::Testing::ExpectMatchesReference(view->m_hWnd, DISCARO_STILL_EDIT_REFERENCES, name + "-empty");
        AddStills(12);
        // The model makes each still's thumbnail on a thread of its own: the
        // picture is of the finished tray, whatever the machine's load.
        list->WaitForConversions();
        Select({2, 5});
        Post(WM_VARNIS_STILL_EDIT_UPDATE);
        Redraw(top.m_hWnd);
        Discaro::User::Testing::ExpectMatchesReference(view->m_hWnd, DISCARO_STILL_EDIT_REFERENCES, name + "-12");
        if (layout == 0) {
            // With nothing selected the magnifier opens on the first of all twelve stills and not
            // on the two selected before.
            Select({});
            Magnifier m(*view);
            Redraw(m.dialog.m_hWnd);
            Discaro::User::Testing::ExpectMatchesReference(m.dialog.m_hWnd, DISCARO_STILL_EDIT_REFERENCES,
                                                           "still-magnify-fit");
        }
        // TearDown runs once, after both layouts, so the first screen is taken down here. The view
        // goes before the list it shows is replaced, the hub is pointed at the new list, and
        // `made` restarts so that the second layout gets the same names and dates.
        view->DestroyWindow();
        view = nullptr;
        top.DestroyWindow();
        StepViewTable::Unregister(133);
        list = std::make_unique<DiscStillList>();
        hub.stills.list = list.get();
        made = 0;
    }
}

} // namespace

namespace {

// Bytes of address space in use now.
[[maybe_unused]] std::uint64_t AddressSpaceInUse()
{
    std::ifstream status("/proc/self/statm");
    std::uint64_t pages = 0;
    status >> pages;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// A child whose address space cannot hold the picture at the highest zoom
// zooms in all the way: it keeps the last picture it could make and lives.
TEST_F(StillEditScreen, ZoomingBeyondTheMemoryKeepsThePreviousRendering)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#else
    // In this style the child starts the test program afresh instead of continuing from a fork,
    // which matters when the parent may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in the child only. It ends through _Exit with its own codes, 2 for no picture and 3 for
    // a wrong outcome, so no destructor or TearDown runs under the memory limit.
    const auto zoomWithLittleRoom = [this] {
        AddStills(1, 2000, 1500);
        MakeScreen(0);
        Magnifier m(*view);
        StillEditMagnifyViewArea* area = m.dialog.GetViewArea();
        if (!area->HasSource()) std::_Exit(2);
        // Room for the pictures up to twice the actual size, not for the
        // 40000 one (8000 x 6000, 144 MB).
        rlimit limit{};
        // Set once the screen and the magnifier stand, so the limit of 64 MiB above the present
        // use affects just the zooming. At three bytes a pixel the largest rendering needs 8000 *
        // 6000 * 3 = 144 MB.
        limit.rlim_cur = AddressSpaceInUse() + (64u << 20);
        limit.rlim_max = RLIM_INFINITY;
        setrlimit(RLIMIT_AS, &limit);
        int lastWidth = area->GetRendered() ? area->GetRendered()->GetWidth() : 0;
        // The zoom value goes on rising even when a rendering cannot be made, which is what turns
        // the button off and ends the loop.
        while (m.On(1077)) {
            m.Command(1077);
            lastWidth = area->GetRendered()->GetWidth();
        }
        // Success needs both: the zoom reached 40000, and the picture shown is still a narrower
        // one from an earlier step.
        std::_Exit(area->GetZoom() == 40000 && lastWidth > 0 && lastWidth < 8000 ? 0 : 3);
    };
    EXPECT_EXIT(zoomWithLittleRoom(), ::testing::ExitedWithCode(0), "");
#endif
}

} // namespace

namespace {


// JPEGs made by ImageMagick and dated by exiftool, dropped on the tray of
// the screen over the real still package: imported, with exiftool's dates
// in their tool tips.
TEST_F(StillEditScreen, TheRealPackageImportsDroppedJpegsWithTheirShootingDates)
{
    const ScopedZone zone("Europe/Berlin");
    materials.reset(); // the real material store
    const std::string dir = hives->root;
    std::filesystem::create_directories(dir + "/work");
    LUnique::GetInstance()->SetWorkFolder(LFolder(KeelformFakes::Utf16(dir + "/work/")));
    struct Picture {
        const char* name;
        const char* exif;
        int y, mo, d, h, mi, s;
    } pictures[] = {{"first.jpg", "2021:05:06 07:08:09", 2021, 5, 6, 7, 8, 9},
                    {"second.jpg", "2019:12:24 18:30:00", 2019, 12, 24, 18, 30, 0}};
    std::vector<std::u16string> paths;
    for (const Picture& p : pictures) {
        const std::string path = dir + "/" + p.name;
        // The tools have to succeed before anything is imported; otherwise a missing program would
        // look like a failed import.
        ASSERT_EQ(TestSupport::Run("convert -size 320x240 gradient:red-blue '" + path + "'"), 0);
        // The picture reader takes the Exif block only where it leads the
        // file, so the JFIF block ImageMagick writes goes.
        ASSERT_EQ(TestSupport::Run("exiftool -q -overwrite_original -JFIF:all= '-DateTimeOriginal=" + std::string(p.exif) +
                                   "' '" + path + "'"),
                  0);
        paths.push_back(Discaro::Text::Utf8ToUtf16(path));
    }

    // The package is built on the processors and the model, so it is destroyed before either of
    // them: reset by hand first, then the model is released, and the processors go at the end of
    // the test.
    std::unique_ptr<ILTaskryManager> processors(CreateTaskryManager());
    ILDvdStructManager* model = CreateDvdStructManager();
    std::unique_ptr<ILPhotarch> package(CreatePhotarch(*processors, *model));
    {
        // The block ends the hub before the package it refers to. The view is destroyed inside it
        // for the same reason, and the null pointer keeps TearDown from touching it again.
        RealStillHub real(*package, model);
        StillEditView::SetModalHook([](VarnisDialog& dialog) { return dialog.DoModal(); });
        MakeView(real);
        tray->SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(Discaro::User::CreateDropFiles(paths)), 0);
        // The import finishes on a worker thread, so the loop pumps its results until both stills
        // are in the tray. The limit of 60 seconds turns a hang into a failed check.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (tray->GetItemCount() < 2 && std::chrono::steady_clock::now() < until) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(tray->GetItemCount(), 2u);
        EXPECT_TRUE(asked.empty()) << "nothing refused";
        for (const Picture& p : pictures) {
            // The Exif date carries no zone, so it is read as local time in Berlin, as is the
            // expected value.
            const std::int32_t seconds = StillEdit::LocalTimeToSeconds(p.y, p.mo, p.d, p.h, p.mi, p.s);
            bool shown = false;
            for (std::size_t i = 0; i < tray->GetItemCount(); ++i) {
                const std::u16string tip = tray->GetItem(i)->GetToolTipText();
                // The result is collected over all items, so the order in which the two files
                // arrive does not matter.
                shown = shown || (tip.find(FormatDateText(seconds).Str() + u" " + FormatTimeText(seconds).Str()) !=
                                  std::u16string::npos);
            }
            EXPECT_TRUE(shown) << p.exif;
        }
        view->DestroyWindow();
        view = nullptr;
    }
    package.reset();
    model->Release();
}

} // namespace

namespace {

// Presses and releases on the edit screen's items: Ctrl acts at the
// release, a press on a selected still keeps the selection, a release
// without a drag selects only it, and moving one pixel drags the selection
// to the gap where the button is let go.
TEST_F(StillEditScreen, ItemClicksSelectAndAOnePixelMoveDragsTheSelection)
{
    MakeScreen(12);
    CWnd* item = tray->GetItem(3);
    const auto press = [&](CWnd* window, UINT message, WPARAM flags) {
        window->SendMessage(message, flags, MAKELPARAM(20, 20));
        Pump();
    };
    // The press must leave the selection alone, since it could still begin a drag; the toggle
    // follows at the release.
    press(item, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL);
    EXPECT_EQ(Selection(), "000000000000") << "nothing at a Ctrl press";
    press(item, WM_LBUTTONUP, MK_CONTROL);
    EXPECT_EQ(Selection(), "000100000000");
    view->SendMessage(WM_VARNIS_STILL_EDIT_SELECT, MK_LBUTTON | MK_CONTROL, 4);
    press(item, WM_LBUTTONDOWN, MK_LBUTTON);
    EXPECT_EQ(Selection(), "000110000000") << "a press on a selected still keeps the others";
    press(item, WM_LBUTTONUP, 0);
    EXPECT_EQ(Selection(), "000100000000") << "released without a drag";

    view->SendMessage(WM_VARNIS_STILL_EDIT_SELECT, MK_LBUTTON | MK_CONTROL, 4);
    const RECT six = StillEdit::CellRect(tray->GetGeometry(), 6);
    // Drop positions are reckoned in the tray's own coordinates, but the scripted pointer moves on
    // the screen, so both the gap and the starting point are converted.
    POINT gap{six.right + 6, six.top + 20};
    tray->ClientToScreen(&gap);
    // The pointer pressed on still 3, moved by one pixel (the drag starts),
    // taken to the gap right of still 6 and let go there.
    POINT on{20, 20};
    item->ClientToScreen(&on);
    // The four steps are queued first and played by the loop below, with a pump after each, so
    // that the drag gets its messages in the order a user would cause them.
    Discaro::User::ScriptButtonDown(on.x, on.y);
    Discaro::User::ScriptMouseMove(on.x + 1, on.y);
    Discaro::User::ScriptMouseMove(gap.x, gap.y);
    Discaro::User::ScriptButtonUp(gap.x, gap.y);
    while (Discaro::User::RunScriptStep()) Pump();
    Pump();
    // Stills 3 and 4 leave their places and go in before the former 7: the order is 0, 1, 2, 5, 6,
    // 3, 4, 7, so the selection now sits at 5 and 6.
    EXPECT_EQ(Selection(), "000001100000") << "both dragged stills moved before still 7";
    EXPECT_EQ(hub.stills.calls, (std::vector<std::string>{"ChangeSelectPictureOrder 7"}));
}

// The import screen's items are pictures only.
TEST_F(StillEditScreen, ImportTrayItemsIgnoreTheMouse)
{
    AddStills(3);
    top.CreateEx(0, nullptr, u"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr);
    // The tray is set up by hand on a plain parent and without the edit view, so `view` stays null
    // and TearDown has just the frame to destroy.
    CWnd panelWindow;
    panelWindow.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, 0, 0, 700, 500, top.m_hWnd, nullptr);
    // Held by a unique_ptr, unlike the view that deletes itself; its window is therefore destroyed
    // by hand before the object goes.
    auto importTray = std::make_unique<StillChapterTray>(StillChapterTray::kStillImport);
    ASSERT_TRUE(importTray->Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 650, 450), &panelWindow, 1071));
    importTray->OnInitialUpdate();
    importTray->SetStillList(list.get());
    ASSERT_EQ(importTray->GetItemCount(), 3u);
    EXPECT_FALSE(importTray->GetItem(0)->IsInteractive());
    // Kind 0 has cells 102 wide, and index 1 starts at 125 + 15 = 140.
    const RECT second = StillEdit::CellRect(StillEdit::GeometryFor(0, false), 1);
    CRect placed;
    importTray->GetItem(1)->GetWindowRect(&placed);
    importTray->ScreenToClient(&placed);
    EXPECT_EQ(placed.left, second.left);
    EXPECT_EQ(placed.Width(), 102);
    importTray->GetItem(1)->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
    importTray->GetItem(1)->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
    Pump();
    EXPECT_EQ(Selection(), "000");
    importTray->DestroyWindow();
    panelWindow.DestroyWindow();
}

} // namespace

namespace {

// The Delete key in the tray: one confirmation while its box is on, the
// request at once while it is off; the key goes no further either way.
TEST_F(StillEditScreen, DeleteInTheTrayAsksOnceAndIsConsumed)
{
    MakeScreen(4);
    Select({1});
    // The key is given straight to PreTranslateMessage, where a true result means that it was
    // consumed and is not dispatched any further.
    MSG key{tray->m_hWnd, WM_KEYDOWN, VK_DELETE, 0, 0, {}};
    for (DWORD shown : {1u, 0u}) {
        SaveRegistryDword(LString(u"Tervane\\Discaro\\1.3\\General"), LString(u"ShowStillDeleteWarning"), shown);
        asked.clear();
        hub.stills.calls.clear();
        EXPECT_TRUE(tray->PreTranslateMessage(&key)) << shown;
        Pump();
        // With the stored value 1 there is one question, with 0 none, but the deletion is
        // requested once in both rounds.
        EXPECT_EQ(asked.size(), shown == 1 ? 1u : 0u) << shown;
        if (!asked.empty()) {
            EXPECT_EQ(asked[0].first, 12002u);
        }
        EXPECT_EQ(hub.stills.calls, (std::vector<std::string>{"DeletePictures"})) << shown;
        // The first round removed the selected still, so another one is selected for the second;
        // without a selection there would be nothing to delete.
        Select({0});
    }
}

} // namespace
