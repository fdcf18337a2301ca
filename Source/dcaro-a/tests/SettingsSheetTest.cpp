// The settings sheet through the screen's command: what each page shows of
// the stored settings, what OK writes back (read from the store and the
// packages' ledger), that Cancel writes nothing, the MPEG question, the
// general page's dependent check and label, and help while a folder
// chooser is open.
#include <string>
#include <vector>

#include "QuickoraFixture.h"
#include "Base/Utf8.h"
#include "Gdi/Gdi.h"
#include "User/UserBackend.h"
#include "Utility/LRegistry.h"
#include "Utility/LUnique.h"
#include "VarnisShell/AppHelpers.h"
#include "WidgetKit/BrowseFolder.h"
#include "dcaro-a/QuickoraMessages.h"
#include "dcaro-a/QuickoraSettingDialog.h"

namespace DcaroATest {
namespace {

using namespace Varnis;
namespace U = Discaro::User;

// Opens the settings sheet with the message the view handles and works on it from inside while it
// is open. That message does not return until the sheet has closed, so RunSheet first queues a
// scripted call, which finds the sheet as the active window, runs the test's checks and presses
// the button the test returned. Afterwards the tests compare the stored settings, the ledger and
// the recorded boxes. The Page values serve both as indexes for GetPage and as offsets from 10010
// for the tab buttons, so their order must stay that of the sheet's pages.
enum Page { kDvd, kFolders, kCapture, kGeneral };

class QuickoraPanelsSettings : public QuickoraTest {
protected:
    void SetUp() override
    {
        QuickoraTest::SetUp();
        ASSERT_TRUE(Start({u"/NOCHECK"}));
        Pump();
    }
    void TearDown() override
    {
        // A queued call that never ran still refers to locals of the test that queued it, so it is
        // dropped before anything else is taken down.
        U::ClearScript();
        QuickoraTest::TearDown();
    }
    // Opens the sheet as the control panel's button does; `inside` gets it
    // while it is open and answers the button that ends it.
    void RunSheet(const std::function<UINT(CQuickoraSettingDialog&)>& inside)
    {
        // Queued before the message below is sent, because that send blocks until the sheet is
        // closed. `inside` is captured by copy.
        U::ScriptCall([inside] {
            auto* sheet = dynamic_cast<CQuickoraSettingDialog*>(CWnd::FromHandle(::GetActiveWindow()));
            ASSERT_NE(sheet, nullptr);
            const UINT end = inside(*sheet);
            // The high word is 0, which equals BN_CLICKED, so the sheet sees an ordinary press of
            // that button.
            sheet->SendMessage(WM_COMMAND, end, 0);
        });
        View()->SendMessage(WM_VARNISQUICKORA_DETAIL_SETTING, 0, 0);
    }
    static HWND Item(CQuickoraSettingDialog& sheet, Page page, int id)
    {
        // The controls are children of the page, not of the sheet, and GetDlgItem looks only at
        // direct children.
        return ::GetDlgItem(sheet.GetPage(page)->m_hWnd, id);
    }
    static bool Checked(CQuickoraSettingDialog& sheet, Page page, int id)
    {
        return IsDlgButtonChecked(sheet.GetPage(page)->m_hWnd, id) == BST_CHECKED;
    }
    static bool Enabled(CQuickoraSettingDialog& sheet, Page page, int id)
    {
        return ::IsWindowEnabled(Item(sheet, page, id));
    }
    static void Click(CQuickoraSettingDialog& sheet, Page page, int id)
    {
        // Sends the page the notification a clicked button would send. The button itself gets no
        // mouse input and does not toggle on its own, so a changed check mark comes from the
        // page's handler.
        sheet.GetPage(page)->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                                         reinterpret_cast<LPARAM>(Item(sheet, page, id)));
    }
    static LUnique& Settings() { return *LUnique::GetInstance(); }
};

TEST_F(QuickoraPanelsSettings, TheSheetCarriesItsCaptionAndFourTabs)
{
    RunSheet([](CQuickoraSettingDialog& sheet) {
        CString caption;
        sheet.GetWindowText(caption);
        EXPECT_EQ(std::u16string(caption.GetString()), u"Settings");
        EXPECT_EQ(sheet.GetPageCount(), 4);
        const char16_t* tabs[] = {u"DVD", u"Folders", u"Capture", u"General"};
        for (int i = 0; i < 4; ++i) {
            CString text;
            sheet.GetTab(i)->GetWindowText(text);
            EXPECT_EQ(std::u16string(text.GetString()), tabs[i]);
            // The tab ids run from 10010 to 10013; other tests switch pages through them.
            EXPECT_EQ(sheet.GetTab(i)->GetDlgCtrlID(), 10010 + i);
        }
        return UINT(IDCANCEL);
    });
}

TEST_F(QuickoraPanelsSettings, TheIntervalIsShownAndStoredBack)
{
    // A stored 0 shows the first choice with all six greyed, and OK then stores 10. A value that
    // is no choice, such as 45, is shown as the 60 button and stored back as 60.
    struct Case {
        std::uint32_t stored;
        int checked;
        bool enabled;
        std::uint32_t after;
    } const cases[] = {
        {0, 10038, false, 10},   {10, 10038, true, 10},   {20, 10039, true, 20},
        {45, 10041, true, 60},   {120, 10042, true, 120}, {1440, 10043, true, 1440},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Settings().SetSuperChapterTimeInterval(c.stored);
        RunSheet([&](CQuickoraSettingDialog& sheet) {
            // Goes through all six buttons, so a second checked one or a single one enabled
            // differently fails too.
            for (int id = 10038; id <= 10043; ++id) {
                EXPECT_EQ(Checked(sheet, kDvd, id), id == c.checked) << id;
                EXPECT_EQ(Enabled(sheet, kDvd, id), c.enabled) << id;
            }
            return UINT(IDOK);
        });
        EXPECT_EQ(Settings().GetSuperChapterTimeInterval(), c.after);
    }
}

TEST_F(QuickoraPanelsSettings, OkWritesWhatThePagesShowAndCancelWritesNothing)
{
    hub->Ledger().SetAnswer("Authorly.IsTopMenuStart", 1);
    Settings().SetSuperChapterTimeInterval(30);
    Settings().UseMpegCaptureWhenAutomaticMode(true);
    // With 0 here the MPEG question stays away, so the run can expect no boxes at all.
    SetGeneralDword(u"ShowMPEGCaptureAlertQuickora", 0);
    const std::u16string work = Settings().GetWorkFolder().GetPath().str();
    const std::u16string capture = Settings().GetCaptureFolder().GetPath().str();
    const std::u16string otherWork = Discaro::Text::Utf8ToUtf16(hives->root + "/other/");
    // The new work folder really exists, so the choice names a usable path.
    std::filesystem::create_directories(hives->root + "/other");
    // Every control changed, then Cancel.
    auto changeAll = [&](CQuickoraSettingDialog& sheet) {
        // These checks of the opening state run again on the second opening, where they also show
        // that Cancel left everything as it was.
        EXPECT_TRUE(Checked(sheet, kDvd, 10040));
        EXPECT_TRUE(Checked(sheet, kDvd, 1410));
        EXPECT_TRUE(Checked(sheet, kCapture, 1423));
        EXPECT_FALSE(Checked(sheet, kGeneral, 1426));
        EXPECT_FALSE(Enabled(sheet, kGeneral, 10067));
        CString shown;
        CWnd::FromHandle(Item(sheet, kFolders, 10014))->GetWindowText(shown);
        EXPECT_EQ(std::u16string(shown.GetString()), work);
        // CheckRadioButton sets the marks without notifying the page, so OK has to read the
        // buttons themselves. 10042 is the 120 choice.
        CheckRadioButton(sheet.GetPage(kDvd)->m_hWnd, 10038, 10043, 10042);
        CheckRadioButton(sheet.GetPage(kDvd)->m_hWnd, 1410, 1411, 1411);
        ::SetWindowTextW(Item(sheet, kFolders, 10014), otherWork.c_str());
        Click(sheet, kCapture, 1424);
        // Comes before 10067, which is greyed until this one is checked.
        Click(sheet, kGeneral, 1426);
        Click(sheet, kGeneral, 10067);
    };
    hub->Ledger().ClearCalls();
    RunSheet([&](CQuickoraSettingDialog& sheet) {
        changeAll(sheet);
        return UINT(IDCANCEL);
    });
    EXPECT_EQ(Settings().GetSuperChapterTimeInterval(), 30u);
    EXPECT_TRUE(Settings().ShouldUseMpegCaptureWhenAutomaticMode());
    EXPECT_EQ(Settings().GetWorkFolder().GetPath().str(), work);
    // The complete list of calls: opening the sheet asks three things, and a setter called on
    // Cancel would appear as a fourth.
    EXPECT_EQ(hub->Ledger().Calls(), (std::vector<std::string>{"Authorly.IsTopMenuStart", "Cutlane.IsForciblyRegulate",
                                                               "Cutlane.IsRepairModeStrong"}));
    // The same changes, then OK.
    hub->Ledger().ClearCalls();
    RunSheet([&](CQuickoraSettingDialog& sheet) {
        changeAll(sheet);
        return UINT(IDOK);
    });
    EXPECT_EQ(Settings().GetSuperChapterTimeInterval(), 120u);
    EXPECT_FALSE(Settings().ShouldUseMpegCaptureWhenAutomaticMode());
    EXPECT_EQ(Settings().GetWorkFolder().GetPath().str(), otherWork);
    // The capture folder's field was not touched, so OK must leave its path as it was.
    EXPECT_EQ(Settings().GetCaptureFolder().GetPath().str(), capture);
    // One of two opposite calls is made, depending on the radio pair; counting both rules out the
    // wrong one.
    EXPECT_EQ(hub->Ledger().Count("Authorly.DisableTopMenuStart"), 1);
    EXPECT_EQ(hub->Ledger().Count("Authorly.EnableTopMenuStart"), 0);
    EXPECT_EQ(hub->Ledger().Count("Cutlane.SetForciblyRegulate"), 1);
    EXPECT_EQ(hub->Ledger().Count("Cutlane.SetRepairModeStrong"), 1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(QuickoraPanelsSettings, TheMpegQuestionDecidesTheCaptureChoice)
{
    // An absent setting asks just as 1 does. The absent case has to come first, since the loop
    // writes the setting but never removes it.
    struct Case {
        std::optional<std::uint32_t> alert; // "ShowMPEGCaptureAlertQuickora"
        // In the last case the answer is No but the box must not appear, so the stored true shows
        // that the answer was not used.
        INT_PTR answer;
        bool asked;
        bool stored;
    } const cases[] = {
        {std::nullopt, IDNO, true, false}, {1, IDYES, true, true}, {0, IDNO, false, true}};
    for (const Case& c : cases) {
        // 99 only labels the absent setting in failure messages.
        SCOPED_TRACE(c.alert.value_or(99));
        // Each case starts from the other choice, so the click on 1423 is a real change.
        Settings().UseMpegCaptureWhenAutomaticMode(false);
        if (c.alert) SetGeneralDword(u"ShowMPEGCaptureAlertQuickora", *c.alert);
        boxes.clear();
        // Assigned rather than appended, so an answer left over from an earlier case cannot be
        // used.
        answers[12030] = {c.answer};
        RunSheet([&](CQuickoraSettingDialog& sheet) {
            EXPECT_TRUE(Checked(sheet, kCapture, 1424));
            Click(sheet, kCapture, 1423);
            EXPECT_EQ(Checked(sheet, kCapture, 1423), c.stored);
            EXPECT_EQ(Checked(sheet, kCapture, 1424), !c.stored);
            // After a No the page goes back to 1424, and the keyboard focus has to follow it.
            if (!c.stored) {
                EXPECT_EQ(::GetFocus(), Item(sheet, kCapture, 1424));
            }
            return UINT(IDOK);
        });
        EXPECT_EQ(BoxIds(), c.asked ? std::vector<UINT>{12030} : std::vector<UINT>{});
        if (c.asked) {
            EXPECT_EQ(boxes[0].kind, Varnis::Quickora::BoxKind::YesNo);
            EXPECT_EQ(boxes[0].owner, nullptr);
            EXPECT_FALSE(boxes[0].closeOnDisc);
        }
        EXPECT_EQ(Settings().ShouldUseMpegCaptureWhenAutomaticMode(), c.stored);
        // The page never changes the question's own setting.
        EXPECT_EQ(GeneralDword(u"ShowMPEGCaptureAlertQuickora"), c.alert);
    }
}

TEST_F(QuickoraPanelsSettings, UncheckingRegulationGreysTheStrongModeWhichIsStillStored)
{
    hub->Ledger().SetAnswer("Cutlane.IsForciblyRegulate", 1);
    hub->Ledger().SetAnswer("Cutlane.IsRepairModeStrong", 1);
    // Asks the page for the label's colour as the label would when painting, but with a device
    // context of its own, so nothing needs to be drawn.
    auto labelColour = [](CQuickoraSettingDialog& sheet) {
        HDC dc = ::GetDC(sheet.GetPage(kGeneral)->m_hWnd);
        sheet.GetPage(kGeneral)->SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                             reinterpret_cast<LPARAM>(Item(sheet, kGeneral, 10070)));
        // SetTextColor returns the colour it replaces, which is the way to read what the page's
        // handler set.
        const COLORREF colour = ::SetTextColor(dc, 0); // the colour the page chose
        ::ReleaseDC(sheet.GetPage(kGeneral)->m_hWnd, dc);
        return colour;
    };
    RunSheet([&](CQuickoraSettingDialog& sheet) {
        EXPECT_TRUE(Checked(sheet, kGeneral, 1426));
        EXPECT_TRUE(Enabled(sheet, kGeneral, 10067));
        EXPECT_TRUE(Checked(sheet, kGeneral, 10067));
        // A COLORREF holds blue, green, red from the high byte down: here blue 0x40, green 0x2B,
        // red 0x27.
        EXPECT_EQ(labelColour(sheet), COLORREF(0x402B27));
        Click(sheet, kGeneral, 1426);
        EXPECT_FALSE(Enabled(sheet, kGeneral, 10067));
        // Greying must not clear the check mark, because OK still stores the strong mode.
        EXPECT_TRUE(Checked(sheet, kGeneral, 10067));
        EXPECT_EQ(labelColour(sheet), COLORREF(0xC0C0C0));
        return UINT(IDOK);
    });
    // Counts the calls only; the values passed are not compared here.
    EXPECT_EQ(hub->Ledger().Count("Cutlane.SetForciblyRegulate"), 1);
    EXPECT_EQ(hub->Ledger().Count("Cutlane.SetRepairModeStrong"), 1);
}

TEST_F(QuickoraPanelsSettings, NoHelpWhileAFolderChooserIsOpenThenThePagesTopic)
{
    constexpr char kHelpFile[] = "/usr/share/doc/discaro/automatic.html";
    LRegistry(LString(u"Tervane\\Discaro\\1.3\\General"))
        .Save(LString(u"HelpFilePath-a"), LString(Discaro::Text::Utf8ToUtf16(kHelpFile)));
    std::vector<std::string> opened;
    SetHelpLauncher([&](const std::string& target) {
        opened.push_back(target);
        return true;
    });
    static HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, 0, nullptr, 0, {0, 0}};
    HWND sheetWindow = nullptr;
    // Starts with an entry, and the flag below starts true, so the final checks fail if the
    // scripted part never reached them.
    std::vector<std::string> openedMeanwhile{"not asked"};
    bool prohibitedAfter = true;
    std::u16string prompt;
    // Takes the place of the folder chooser. It asks for help while the chooser counts as open,
    // then returns null, which is a cancelled choice.
    BrowseFolder::SetChooserForTesting([&](const BROWSEINFOW* browse) -> ITEMIDLIST* {
        prompt = browse->lpszTitle ? browse->lpszTitle : u"";
        ::SendMessageW(sheetWindow, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        return nullptr;
    });
    RunSheet([&](CQuickoraSettingDialog& sheet) {
        sheetWindow = sheet.m_hWnd;
        // Help opens the topic of the page on view, so the folders tab has to be chosen first.
        sheet.SendMessage(WM_COMMAND, MAKEWPARAM(10010 + kFolders, BN_CLICKED), 0);
        Click(sheet, kFolders, 10016);
        // Copied after the chooser has closed but before help is asked for again, so it holds only
        // what was opened meanwhile.
        openedMeanwhile = opened;
        prohibitedAfter = sheet.IsHelpProhibited();
        ::SendMessageW(sheetWindow, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        return UINT(IDCANCEL);
    });
    // Both hooks refer to locals of this test and would otherwise outlive them.
    BrowseFolder::SetChooserForTesting({});
    SetHelpLauncher(nullptr);
    EXPECT_TRUE(openedMeanwhile.empty());
    EXPECT_FALSE(prohibitedAfter);
    EXPECT_EQ(prompt, u"Choose the work folder (it needs at least 5 GB of free space).");
    EXPECT_EQ(opened, std::vector<std::string>{std::string(kHelpFile) + "#3002"});
}

TEST_F(QuickoraPanelsSettings, ThePagesEqualTheirReviewedPictures)
{
    // The settings and answers that the pictures depend on are fixed here, so that the pictures
    // come out the same on each run.
    Settings().SetSuperChapterTimeInterval(30);
    Settings().UseMpegCaptureWhenAutomaticMode(false);
    hub->Ledger().SetAnswer("Authorly.IsTopMenuStart", 1);
    hub->Ledger().SetAnswer("Cutlane.IsRepairModeStrong", 1);
    static const char* const names[] = {"settings-dvd", "settings-folders", "settings-capture", "settings-general"};
    // Each page is shown by its tab; its picture is taken once the sheet's
    // loop has painted it.
    HWND sheetWindow = nullptr;
    // Each step compares the page shown by the step before, clicks the next tab and queues the
    // step after it. show(0) only clicks the first tab; show(1) compares "settings-dvd" and clicks
    // the second; show(4) compares "settings-general" and cancels the sheet. It is a std::function
    // so that it can call itself.
    std::function<void(int)> show = [&](int page) {
        auto* sheet = dynamic_cast<CQuickoraSettingDialog*>(CWnd::FromHandle(sheetWindow));
        ASSERT_NE(sheet, nullptr);
        if (page > kDvd) U::Testing::ExpectMatchesReference(sheetWindow, DISCARO_DCARO_A_REFERENCES, names[page - 1]);
        if (page > kGeneral) {
            sheet->SendMessage(WM_COMMAND, IDCANCEL, 0);
            return;
        }
        sheet->SendMessage(WM_COMMAND, MAKEWPARAM(10010 + page, BN_CLICKED), 0);
        // `page` is copied because this call has returned by the time the queued one runs. The
        // rest may be captured by reference, since the test waits in the send at the end.
        U::ScriptCall([&, page] { show(page + 1); });
    };
    // RunSheet is not used because it presses the closing button as soon as its callback returns,
    // while this sheet has to stay open over several steps.
    U::ScriptCall([&] {
        auto* sheet = dynamic_cast<CQuickoraSettingDialog*>(CWnd::FromHandle(::GetActiveWindow()));
        ASSERT_NE(sheet, nullptr);
        sheetWindow = sheet->m_hWnd;
        // The folders' paths lie in the test's own temporary folder.
        ::SetWindowTextW(Item(*sheet, kFolders, 10013), u"/home/user/Videos/Discaro/Capture/");
        ::SetWindowTextW(Item(*sheet, kFolders, 10014), u"/home/user/Videos/Discaro/Work/");
        show(kDvd);
    });
    View()->SendMessage(WM_VARNISQUICKORA_DETAIL_SETTING, 0, 0);
}

} // namespace
} // namespace DcaroATest
