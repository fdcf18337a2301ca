// The settings sheet and its pages through the frame's command: values
// read back from the store after OK and untouched by Cancel (but for the
// DVD page's synchronisation on opening), the interval table, the project
// buttons locked while the project holds material, the animation switch,
// and the sheet's own protocol with its pages.
#include "ShellFixture.h"
#include "Burn/BurnEngine.h"
#include "User/UserBackend.h"
#include "Utility/LUnique.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/RegisteredMessages.h"
#include "Utility/LRegistry.h"
#include "VarnisShell/AppHelpers.h"
#include "dcaro-e/ProjectFileDialog.h"
#include "dcaro-e/SettingsPages.h"
#include "dcaro-e/ShellIds.h"

namespace EditShellTest {
namespace {

using namespace Varnis;
using namespace Varnis::ShellIds;

// Drives the real settings sheet through the frame's menu command. RunSheet opens and ends it; the
// static helpers address a control by page index and control id, and work only while the sheet is
// open, because they go through the page's window.
class EditCommandsSettings : public StartedShellTest {
protected:
    // Runs the settings command; `inside` gets the sheet while it is open
    // and answers the button that ends it.
    void RunSheet(const std::function<UINT(CVarnisSettingDialog&)>& inside)
    {
        // Queued before the command is sent, because the send does not return until the sheet has
        // closed; the call runs from the sheet's own loop, when the sheet is the active window.
        Discaro::User::ScriptCall([inside] {
            auto* sheet = dynamic_cast<CVarnisSettingDialog*>(CWnd::FromHandle(::GetActiveWindow()));
            ASSERT_NE(sheet, nullptr);
            const UINT end = inside(*sheet);
            // Ends the sheet with the same command its button would send, so checks placed after
            // RunSheet see the state once the sheet is gone.
            sheet->SendMessage(WM_COMMAND, end, 0);
        });
        frame->SendMessage(WM_COMMAND, kMenuSettings, 0);
    }
    static bool Checked(CVarnisSettingDialog& sheet, int page, int id)
    {
        return IsDlgButtonChecked(sheet.GetPage(page)->m_hWnd, id) == BST_CHECKED;
    }
    static bool Enabled(CVarnisSettingDialog& sheet, int page, int id)
    {
        return ::IsWindowEnabled(::GetDlgItem(sheet.GetPage(page)->m_hWnd, id));
    }
    // The control's own press: it changes its state as a click would, then
    // tells the page.
    static void Click(CVarnisSettingDialog& sheet, int page, int id)
    {
        ::SendMessageW(::GetDlgItem(sheet.GetPage(page)->m_hWnd, id), BM_CLICK, 0, 0);
    }
    // Empty while the value has never been stored, which is different from a stored 0.
    std::optional<std::uint32_t> Animation() { return GeneralDword(u"ActivateAnimation"); }
};

TEST_F(EditCommandsSettings, TheIntervalIsShownAndStoredBack)
{
    // Each row gives the stored interval, the button then checked, whether the group is enabled,
    // and the interval after OK. A stored 0 disables the group but still checks 1038, so OK writes
    // 10. A stored 45 has no button of its own: 1041 is checked, and OK turns it into 60.
    struct Case {
        std::uint32_t stored;
        int checked;
        bool enabled;
        std::uint32_t after;
    } const cases[] = {
        {0, 1038, false, 10}, {10, 1038, true, 10},  {20, 1039, true, 20},     {30, 1040, true, 30},
        {60, 1041, true, 60}, {45, 1041, true, 60},  {120, 1042, true, 120},   {1440, 1043, true, 1440},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        LUnique::GetInstance()->SetSuperChapterTimeInterval(c.stored);
        RunSheet([&](CVarnisSettingDialog& sheet) {
            // Goes through the whole group, so a second checked button would fail as well as a
            // missing one.
            for (int id = 1038; id <= 1043; ++id) {
                EXPECT_EQ(Checked(sheet, 0, id), id == c.checked) << id;
                EXPECT_EQ(Enabled(sheet, 0, id), c.enabled) << id;
            }
            return UINT(IDOK);
        });
        EXPECT_EQ(LUnique::GetInstance()->GetSuperChapterTimeInterval(), c.after);
    }
}

TEST_F(EditCommandsSettings, CancelChangesNothingButTheDvdPagesSynchronisation)
{
    // A known start value, different from the choice made below, so a Cancel that stored the
    // choice would show.
    LUnique::GetInstance()->SetSuperChapterTimeInterval(60);
    RunSheet([&](CVarnisSettingDialog& sheet) {
        // CheckRadioButton only moves the check mark and sends the page no click, while Click()
        // makes the control notify its page. Both kinds of change have to be dropped by Cancel.
        CheckRadioButton(sheet.GetPage(0)->m_hWnd, 1038, 1043, 1043);
        Click(sheet, 3, 1161);
        return UINT(IDCANCEL);
    });
    EXPECT_EQ(LUnique::GetInstance()->GetSuperChapterTimeInterval(), 60u);
    EXPECT_FALSE(Animation());
    // Compared as a whole and in order: opening the sheet makes the two Sync calls and some
    // queries, and Cancel adds no setter. A page that asks for more on opening changes this list.
    const auto calls = hub->Ledger().Calls();
    EXPECT_EQ(calls, (std::vector<std::string>{"Authorly.IsTopMenuStart", "Authorly.SyncVideoSystemWithSetting",
                                               "Authorly.SyncVideoAspectRatioWithSetting", "Authorly.IsEmpty",
                                               "Cutlane.IsForciblyRegulate", "Cutlane.IsRepairModeStrong"}));
}

TEST_F(EditCommandsSettings, OnlyOkTellsTheStepViewAndTheAcceleratorsAreOffMeanwhile)
{
    // Cancel comes first, so its round cannot find a message left over from OK.
    for (UINT end : {IDCANCEL, IDOK}) {
        RunSheet([&](CVarnisSettingDialog&) {
            EXPECT_EQ(app->GetAcceleratorsEnabled(), 0);
            return end;
        });
        EXPECT_EQ(app->GetAcceleratorsEnabled(), 1);
        MSG m;
        // The notice is posted, so it is still in the view's queue after the sheet has closed. The
        // message must be there exactly when the sheet ended with OK.
        EXPECT_EQ(PeekMessageW(&m, frame->GetCurrentStepView()->m_hWnd, WM_VARNIS_CHANGE_SETTINGS,
                               WM_VARNIS_CHANGE_SETTINGS, PM_REMOVE) != 0,
                  end == IDOK);
    }
}

TEST_F(EditCommandsSettings, AProjectWithMaterialLocksTheFormatButWritesItBack)
{
    // An answer of 0 means the project holds material, which is what locks the format buttons.
    hub->Ledger().SetAnswer("Authorly.IsEmpty", 0);
    hub->Ledger().SetAnswer("Authorly.SyncVideoSystemWithSetting", 1);
    hub->Ledger().SetAnswer("Authorly.IsTopMenuStart", 1);
    RunSheet([&](CVarnisSettingDialog& sheet) {
        // The four format buttons are disabled, yet they still show the project's values: 1154 and
        // 1204 are checked.
        for (int id : {1153, 1154, 1204, 1205}) EXPECT_FALSE(Enabled(sheet, 0, id)) << id;
        EXPECT_TRUE(Checked(sheet, 0, 1154));
        EXPECT_TRUE(Checked(sheet, 0, 1204));
        EXPECT_TRUE(Checked(sheet, 0, 1410));
        return UINT(IDOK);
    });
    // OK writes from the check marks, not from whether a button is enabled. The video system
    // answered as 1 checks 1154 and comes back as SetVideoSystemToPAL; the top menu answered as 1
    // checks 1410 and comes back as EnableTopMenuStart.
    for (const char* call : {"Authorly.SetVideoSystemToPAL", "Authorly.SetVideoAspectRatioToNormal",
                             "Authorly.EnableTopMenuStart"})
        EXPECT_EQ(hub->Ledger().Count(call), 1) << call;
    EXPECT_EQ(hub->Ledger().Count("Authorly.SetVideoSystemToNTSC"), 0);
}

TEST_F(EditCommandsSettings, TheGeneralPageAndTheAnimationSwitch)
{
    hub->Ledger().SetAnswer("Cutlane.IsForciblyRegulate", 1);
    hub->Ledger().SetAnswer("Cutlane.IsRepairModeStrong", 1);
    RunSheet([&](CVarnisSettingDialog& sheet) {
        EXPECT_TRUE(Checked(sheet, 3, 1161)); // absent counts as on
        EXPECT_TRUE(Enabled(sheet, 3, 1429));
        EXPECT_TRUE(Checked(sheet, 3, 1429));
        // Switching 1426 off disables 1429, which depends on it.
        Click(sheet, 3, 1426);
        EXPECT_FALSE(Checked(sheet, 3, 1426));
        EXPECT_FALSE(Enabled(sheet, 3, 1429));
        Click(sheet, 3, 1161);
        EXPECT_FALSE(Checked(sheet, 3, 1161));
        return UINT(IDOK);
    });
    EXPECT_EQ(Animation(), 0u);
    EXPECT_EQ(hub->Ledger().Count("Cutlane.SetForciblyRegulate"), 1);
    // The strong mode is stored from its own check, disabled or not.
    EXPECT_EQ(hub->Ledger().Count("Cutlane.SetRepairModeStrong"), 1);
    // The second opening reads the stored 0, so 1161 now starts unchecked.
    RunSheet([&](CVarnisSettingDialog& sheet) {
        EXPECT_FALSE(Checked(sheet, 3, 1161));
        // Each press turns a box over once, whichever way it stood.
        for (int id : {1429, 1426, 1161}) {
            SCOPED_TRACE(id);
            const bool before = Checked(sheet, 3, id);
            Click(sheet, 3, id);
            EXPECT_NE(Checked(sheet, 3, id), before);
            // Holds after each press, whichever box was pressed: 1429 is enabled exactly while
            // 1426 is checked.
            EXPECT_EQ(Enabled(sheet, 3, 1429), Checked(sheet, 3, 1426));
        }
        return UINT(IDOK);
    });
    // The box started off from the stored 0 and was turned over once, so OK stores 1.
    EXPECT_EQ(Animation(), 1u);
}

// The writer's "Image file" drive: chosen on the folders page (a new name
// through the save chooser), kept in the writer's settings, cleared again.
TEST_F(EditCommandsSettings, TheFoldersPageKeepsTheWritersImageFile)
{
    const std::u16string chosen = u"/media/discs/holiday.iso";
    // Reads the writer's own settings key, so the test sees what the writer would find there and
    // not what the page shows.
    auto stored = [] {
        LString value;
        LRegistry(Discaro::Burn::SETTINGS_KEY).Load(LString(Discaro::Burn::IMAGE_FILE_VALUE), value);
        return value.str();
    };
    // Reads the text on the page, which may differ from the stored value until OK.
    auto field = [](CVarnisSettingDialog& sheet) {
        CString text;
        sheet.GetPage(1)->GetDlgItem(1020)->GetWindowText(text);
        return std::u16string(text.GetString());
    };
    int asked = 0;
    // The hook stands in for the file chooser and refers to this test's locals, so it has to be
    // taken out again before they go out of scope.
    SetFileChoiceHook([&](FileChoice& choice) {
        ++asked;
        EXPECT_TRUE(choice.save);
        EXPECT_TRUE(choice.flags & OFN_OVERWRITEPROMPT);
        EXPECT_EQ(choice.defaultExtension, u"iso");
        choice.chosen = chosen;
        return IDOK;
    });
    RunSheet([&](CVarnisSettingDialog& sheet) {
        EXPECT_EQ(field(sheet), u"");
        Click(sheet, 1, 1021);
        // The chosen name appears in the field at once, while the sheet is still open.
        EXPECT_EQ(field(sheet), chosen);
        return UINT(IDOK);
    });
    SetFileChoiceHook(nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(stored(), chosen);
    RunSheet([&](CVarnisSettingDialog& sheet) {
        EXPECT_EQ(field(sheet), chosen);
        sheet.GetPage(1)->SetDlgItemText(1020, u"");
        return UINT(IDOK);
    });
    EXPECT_EQ(stored(), u"");
}

// OK works in two passes: the pages are first asked through OnQueryApply, and OnApply runs only if
// none refused. The shared log shows the order of the calls.
TEST_F(EditCommandsSettings, TheSheetAsksEveryPageBeforeItAppliesAny)
{
    // Logs both passes under its name; allow decides its answer to the query and can be changed
    // while the sheet is open.
    struct Page : CVarnisCustomPropertyPage {
        Page(std::vector<std::string>& into, const char* called) : CVarnisCustomPropertyPage(935), log(into), name(called) { }
        BOOL OnQueryApply() override
        {
            log.push_back(std::string("query ") + name);
            return allow;
        }
        void OnApply() override { log.push_back(std::string("apply ") + name); }
        std::vector<std::string>& log;
        const char* name;
        bool allow = true;
    };
    struct Sheet : CCustomPropertySheet {
        explicit Sheet(std::vector<std::string>& into) : log(into) { }
        void OnPageEnter(int index, int) override { log.push_back("enter " + std::to_string(index)); }
        void OnPageLeave(int index, int) override { log.push_back("leave " + std::to_string(index)); }
        std::vector<std::string>& log;
    };
    std::vector<std::string> log;
    Page first(log, "a"), second(log, "b");
    // The first page agrees and the second refuses, so an "apply a" after the first OK would mean
    // that pages were applied before all had been asked.
    second.allow = false;
    Sheet sheet(log);
    first.CreatePage(nullptr, frame);
    second.CreatePage(nullptr, frame);
    sheet.AddPage(CString(u"A"), 0, &first, new CxSkinButton(), 0);
    sheet.AddPage(CString(u"Rather a long caption"), 1, &second, new CxSkinButton(), 0);
    // A null page is refused with -1 instead of an index.
    EXPECT_EQ(sheet.AddPage(CString(u"none"), 2, nullptr, new CxSkinButton(), 0), -1);
    Discaro::User::ScriptCall([&] {
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        CRect a, b;
        sheet.GetTab(0)->GetWindowRect(&a);
        sheet.GetTab(1)->GetWindowRect(&b);
        // A tab is at least 60 wide and grows with a longer caption; the next one starts where it
        // ends.
        EXPECT_EQ(a.Width(), 60); // a short caption
        EXPECT_GT(b.Width(), 60);
        EXPECT_EQ(b.left, a.right);
        // A tab's command is 10010 plus its page index. Pressing the current tab must leave its
        // page visible.
        sheet.SendMessage(WM_COMMAND, MAKEWPARAM(10010, BN_CLICKED), 0); // the current tab
        EXPECT_TRUE(first.IsWindowVisible());
        sheet.SendMessage(WM_COMMAND, MAKEWPARAM(10011, BN_CLICKED), 0);
        EXPECT_FALSE(first.IsWindowVisible());
        EXPECT_TRUE(second.IsWindowVisible());
        sheet.SendMessage(WM_COMMAND, IDOK, 0); // refused by the second page
        // A refusal keeps the sheet open, so the same sheet can be given OK again below.
        EXPECT_TRUE(sheet.IsWindowVisible());
        second.allow = true;
        sheet.SendMessage(WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    // The first OK gives "query a" and "query b" and stops there. The second asks both again,
    // since earlier answers are not kept, and only then applies them in page order.
    EXPECT_EQ(log, (std::vector<std::string>{"leave 0", "enter 0", "leave 0", "enter 1", "query a", "query b",
                                             "query a", "query b", "apply a", "apply b"}));
}

// The display going with the sheet up: the sheet's loop ends from the
// frame's outermost loop's request, and every window the sheet and its
// pages made is gone with it.
TEST_F(EditCommandsSettings, TheDisplayGoingWithTheSheetUpDestroysEveryWindowItMade)
{
    // Makes the sheet's loop a nested one for the length of the test. The request that ends it is
    // then posted again for the outer loop, which the last check looks for.
    Discaro::User::LoopScope outermost("test's message loop");
    std::vector<HWND> made;
    Discaro::User::ScriptCall([&] {
        auto* sheet = dynamic_cast<CVarnisSettingDialog*>(CWnd::FromHandle(::GetActiveWindow()));
        ASSERT_NE(sheet, nullptr);
        ASSERT_EQ(sheet->GetPageCount(), 4);
        // A std::function, because a lambda held in auto could not call itself by name; it records
        // each window before its children.
        std::function<void(HWND)> collect = [&](HWND window) {
            made.push_back(window);
            for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
                collect(child);
        };
        collect(sheet->m_hWnd);
        for (int i = 0; i < 4; ++i) EXPECT_NE(std::find(made.begin(), made.end(), sheet->GetPage(i)->m_hWnd), made.end()) << i;
        // Posted and not sent, so this call returns first and the sheet's loop then takes the
        // message. No button command is given here; the request alone has to end the sheet.
        frame->PostMessage(kDisplayLostMessage, 0, 0);
    });
    frame->SendMessage(WM_COMMAND, kMenuSettings, 0);
    // The sheet and its four pages already make five. Without this check an empty list would let
    // the loop below pass.
    ASSERT_GT(made.size(), 4u);
    for (HWND window : made) EXPECT_FALSE(::IsWindow(window)) << window;
    // The frame's own end, posted again for the outermost loop, is not this
    // test's to take.
    MSG m;
    EXPECT_TRUE(PeekMessageW(&m, frame->m_hWnd, kDisplayLostMessage, kDisplayLostMessage, PM_REMOVE));
}

} // namespace
} // namespace EditShellTest
