// Help from the settings sheet while its folder chooser runs: the help
// request F1 gives the sheet opens nothing; once the chooser closed, the
// same request opens the page's topic again. (The frame's F1 accelerator is
// off while the sheet is open: SettingsTest.)
#include <string>
#include <vector>

#include "ShellFixture.h"
#include "User/UserBackend.h"
#include "Utility/LRegistry.h"
#include "WidgetKit/BrowseFolder.h"
#include "VarnisShell/AppHelpers.h"
#include "dcaro-e/SettingsPages.h"
#include "dcaro-e/ShellIds.h"

namespace EditShellTest {
namespace {

using namespace Varnis;

constexpr char kHelpFile[] = "/usr/share/doc/discaro/help.html";
constexpr int kFolderPage = 1;
constexpr int kBrowseWorkFolder = 1016;
constexpr UINT kFolderTab = 10010 + kFolderPage;

class EditFrameSettingsHelp : public StartedShellTest {
protected:
    void SetUp() override
    {
        StartedShellTest::SetUp();
        LRegistry(LString(u"Tervane\\Discaro\\1.3\\General"))
            .Save(LString(u"HelpFilePath-e"), LString(Utf8ToUtf16(kHelpFile)));
        SetHelpLauncher([this](const std::string& target) {
            opened.push_back(target);
            return true;
        });
    }
    void TearDown() override
    {
        BrowseFolder::SetChooserForTesting({});
        SetHelpLauncher(nullptr);
        Discaro::User::ClearScript();
        StartedShellTest::TearDown();
    }
    // What F1 gives a window on the desktop the sheet was made for.
    static LRESULT AskHelp(HWND window)
    {
        static HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, 0, nullptr, 0, {0, 0}};
        return ::SendMessageW(window, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
    }

    std::vector<std::string> opened;
};

TEST_F(EditFrameSettingsHelp, NothingOpensWhileTheFolderChooserRuns)
{
    HWND sheetWindow = nullptr;
    bool prohibitedMeanwhile = false;
    std::vector<std::string> openedMeanwhile{"not asked"};
    // The chooser runs on a worker thread; the UI thread serves its sends.
    BrowseFolder::SetChooserForTesting([&](const BROWSEINFOW*) -> ITEMIDLIST* {
        AskHelp(sheetWindow);
        return nullptr;
    });
    Discaro::User::ScriptCall([&] {
        auto* sheet = dynamic_cast<CVarnisSettingDialog*>(CWnd::FromHandle(::GetActiveWindow()));
        ASSERT_NE(sheet, nullptr);
        sheetWindow = sheet->m_hWnd;
        sheet->SendMessage(WM_COMMAND, MAKEWPARAM(kFolderTab, BN_CLICKED), 0);
        CWnd* page = sheet->GetPage(kFolderPage);
        ASSERT_NE(page, nullptr);
        // Taken once the chooser closed and the sheet's loop is idle again.
        Discaro::User::ScriptCall([&] {
            openedMeanwhile = opened;
            auto* same = dynamic_cast<CVarnisSettingDialog*>(CWnd::FromHandle(sheetWindow));
            ASSERT_NE(same, nullptr);
            prohibitedMeanwhile = same->IsHelpProhibited();
            // The chooser is closed: help opens the folder page's topic.
            AskHelp(sheetWindow);
            same->SendMessage(WM_COMMAND, IDCANCEL, 0);
        });
        page->SendMessage(WM_COMMAND, MAKEWPARAM(kBrowseWorkFolder, BN_CLICKED),
                          reinterpret_cast<LPARAM>(::GetDlgItem(page->m_hWnd, kBrowseWorkFolder)));
    });
    frame->SendMessage(WM_COMMAND, ShellIds::kMenuSettings, 0);
    EXPECT_TRUE(openedMeanwhile.empty()) << openedMeanwhile.front();
    EXPECT_FALSE(prohibitedMeanwhile);
    EXPECT_EQ(opened, std::vector<std::string>{std::string(kHelpFile) + "#2002"});
    // The frame's help command opens help as before.
    opened.clear();
    frame->SendMessage(WM_COMMAND, ShellIds::kCommandHelp, 0);
    EXPECT_EQ(opened.size(), 1u);
}

} // namespace
} // namespace EditShellTest
