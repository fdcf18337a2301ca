// The DVD menu screen over the real packages (theme manager, producer and
// model) of the composition root; only the conversion manager is a quiet
// stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Authorly/ILAuthorly.h"
#include "Authorly/ILAuthorlyInformation.h"
#include "Base/Utf8.h"
#include "Brevant/ILConversionManager.h"
#include "Brevant/ILQuickoraAndConversionManager.h"
#include "Hubward/ILHubward.h"
#include "MenuScreenFixture.h"
#include "Stylestead/ILDvdThemeManager.h"
#include "Utility/LRegistry.h"
#include "Utility/LUnique.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "Keelform/ILGlyphEffectText.h"
#include "dcaro-e/DvdMenuView.h"
#include "dcaro-e/ShellIds.h"

namespace {

using namespace Varnis;
using MenuScreenTest::Pump;


// Runs the menu screen against the real theme manager and producer, from the first generated menus
// through edits to a failed generation. RealHub passes most requests on to the hub it wraps, but
// answers with quiet conversion managers of its own and no Orvelle manager. It owns the wrapped
// hub and releases it on destruction. The fixture first points the settings at a private copy of
// the themes, then makes the hub, and then the screen on top of it; teardown goes the other way.
// The test is one long sequence in which later steps build on the state left by earlier ones.
class RealHub final : public ILHubward {
public:
    explicit RealHub(ILHubward* real) : m_real(real) { }
    ~RealHub() override
    {
        if (m_real) m_real->Release();
    }
    ILDvdThemeManager* GetThemeManager() override { return m_real->GetThemeManager(); }
    ILAuthorly* GetAuthorly() override { return m_real->GetAuthorly(); }
    ILPhotarch* GetPhotarch() override { return m_real->GetPhotarch(); }
    ILCutlane* GetCutlane() override { return m_real->GetCutlane(); }
    ILWorkara* GetWorkara() override { return m_real->GetWorkara(); }
    ILDvdStructManager* GetDvdStructManager() override { return m_real->GetDvdStructManager(); }
    ILTaskryManager* GetTaskryManager() override { return m_real->GetTaskryManager(); }
    ILTapeforge* GetTapeforge() override { return m_real->GetTapeforge(); }
    ILQuickoraAndConversionManager* GetQuickoraAndConversionManager() override { return &managers; }
    ILOrvelleManager* GetOrvelleManager() override { return nullptr; }
    // Does nothing, because the fixture's unique_ptr decides when this object goes; the wrapped
    // hub is released in the destructor.
    void Release() override { }
    MenuScreenTest::QuietManagers managers;

private:
    ILHubward* m_real;
};

// Counts the notifications it receives and ignores what they carry.
class Counter final : public SKObserver {
public:
    void update(SKObservable*, void*) override { ++count; }
    int count = 0;
};

class MenuScreenReal : public MenuScreenTest::Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        // Made before the theme settings are saved below, so that they land in this test's stores.
        hives = std::make_unique<SettingsTest::ScopedHives>("menu-real");
        // The menus' sub-pictures are written into the work folder.
        previousWork = LUnique::GetInstance()->GetWorkFolder();
        LUnique::GetInstance()->SetWorkFolder(
            LFolder(LString(Discaro::Text::Utf8ToUtf16(SettingsTest::MakeTempFolder("menu-real-work") + "/"))));
        // The test deletes its theme folder at the end, so it works on a copy and leaves the
        // shared themes untouched.
        themeFolder = SettingsTest::MakeTempFolder("menu-real-themes") + "/themes";
        std::filesystem::copy(DISCARO_THEME_FOLDER, themeFolder, std::filesystem::copy_options::recursive);
        LRegistry themes(LString(u"Tervane\\Discaro\\1.3\\DvdTheme"));
        themes.Save(LString(u"ThemeFolder"), LString(Discaro::Text::Utf8ToUtf16(themeFolder)));
        themes.Save(LString(u"ThemeListXmlFileName"), LString(u"ThemeList.xml"));
        // The hub is made after the settings are saved, so the real packages find the copied
        // themes whenever they read them.
        hub = std::make_unique<RealHub>(CreateHubward(nullptr));
    }
    void TearDown() override
    {
        // The view was made with a pointer to the hub, so the windows go first and the hub after
        // them. The work folder is restored afterwards because LUnique is one instance for the
        // whole process.
        if (view && view->m_hWnd) view->DestroyWindow();
        if (top.m_hWnd) top.DestroyWindow();
        hub.reset();
        LUnique::GetInstance()->SetWorkFolder(previousWork);
        hives.reset();
        Fixture::TearDown();
    }
    // Takes the screen through its start in a fixed order: register, find the entry, make and
    // create the view, set the layout, initialise, activate. The closing Pump delivers messages
    // posted on the way.
    void MakeScreen()
    {
        RegisterDvdMenuScreen();
        top.CreateEx(0, nullptr, u"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1100, 700, nullptr, nullptr);
        const StepViewEntry* entry = StepViewTable::Find(ShellIds::kDvdMenuView);
        ASSERT_NE(entry, nullptr);
        view = static_cast<DvdMenuView*>(entry->make(hub.get()));
        ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 1018, 610), &top,
                                 ShellIds::kDvdMenuView, nullptr));
        view->OnInitialUpdate();
        entry->setLayoutMode(*view, 0);
        entry->initialise(*view);
        view->ActivateStep(true);
        Pump();
    }
    std::unique_ptr<SettingsTest::ScopedHives> hives;
    LFolder previousWork{LString()};
    std::string themeFolder;
    std::unique_ptr<RealHub> hub;
    CWnd top;
    DvdMenuView* view = nullptr;
};

TEST_F(MenuScreenReal, GeneratedMenusAreEditedRegeneratedAndAMissingThemeFolderIsReported)
{
    // The writer screen makes the menus before this screen is first shown.
    ILDvdThemeManager* themes = hub->GetThemeManager();
    ASSERT_TRUE(themes->GenerateMenu(themes->GetContentTitle()));
    MakeScreen();
    EXPECT_TRUE(boxes.empty());
    // With 1 as its first parameter the message runs the generation, as the failure at the end of
    // this test shows.
    view->SendMessage(WM_VARNIS_CREATE_DVD_MENU, 1, 0);
    Pump();
    EXPECT_TRUE(boxes.empty());
    DvdMenuFacade& facade = view->GetFacade();
    // An empty project has its title menu only, on one page.
    ASSERT_EQ(facade.GetMenuGroupInformationSet().GetCount(), 1);
    EXPECT_EQ(facade.GetPageCount(), 1);
    EXPECT_EQ(view->GetSelectedGroup(), 0);
    ILGlyphEffectText* title = facade.GetMenuTitleGlyph();
    ASSERT_NE(title, nullptr);

    // An edited title reaches the producer and the menu window's picture.
    view->SetTextInputHook([](const std::u16string&, UINT) { return std::optional<std::u16string>(u"Summer 2026"); });
    view->SendMessage(WM_VARNIS_MENU_SET_TEXT_STRING, reinterpret_cast<WPARAM>(title), 0);
    Pump();
    // The glyph is asked for again instead of read through the earlier pointer, so the check sees
    // what the producer hands out after the edit.
    EXPECT_EQ(std::u16string(facade.GetMenuTitleGlyph()->GetText().GetString()), u"Summer 2026");
    MenuWindow& menu = view->GetEditDialog().GetMenuWindow();
    ::RedrawWindow(menu.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    // The redraw just above paints at once, so the compared picture already holds the new title.
    Discaro::User::Testing::ExpectMatchesReference(menu.m_hWnd, DISCARO_MENU_SCREEN_REFERENCES, "menu-real-title-edited");

    // A chosen theme makes the menus anew (the producer reports its work);
    // a cancelled choice does not.
    Counter reports;
    facade.addObserver(&reports);
    for (const INT_PTR answer : {IDCANCEL, IDOK}) {
        reports.count = 0;
        // The hook answers in place of a modal dialog, so none waits for a user.
        view->SetModalHook([answer](VarnisDialog&) { return answer; });
        view->SendMessage(WM_VARNIS_MENU_SET_THEME, 0, 0);
        Pump();
        // Checks that work was reported at all, not how many reports there were.
        EXPECT_EQ(reports.count > 0, answer == IDOK);
    }
    // The counter is a local object, so it must be taken off the list before it goes out of scope;
    // the facade is still in use after that.
    facade.deleteObserver(&reports);
    EXPECT_TRUE(boxes.empty());
    ASSERT_NE(facade.GetMenuTitleGlyph(), nullptr);

    // Without the theme folder the generation fails: one error box, and the
    // screen keeps its group and page.
    std::filesystem::remove_all(themeFolder);
    view->SendMessage(WM_VARNIS_CREATE_DVD_MENU, 1, 0);
    Pump();
    // A single id also proves that the earlier successful generations added no box.
    EXPECT_EQ(BoxIds(), std::vector<UINT>{20220});
    EXPECT_EQ(view->GetSelectedGroup(), 0);
    EXPECT_TRUE(::IsWindowVisible(view->m_hWnd));
}

} // namespace
