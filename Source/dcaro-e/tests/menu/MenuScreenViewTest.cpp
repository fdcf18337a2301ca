// The DVD menu screen in process, headless, over a producer whose menu
// groups and pages the test sets and whose calls it records.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Authorly/ILAuthorlyInformation.h"
#include "Brevant/ILConversionManager.h"
#include "Brevant/ILQuickoraAndConversionManager.h"
#include "Brevant/testing/FakePackages.h"
#include "Hubward/testing/FakeHubward.h"
#include "Keelform/GlyphEffectText.h"
#include "MenuScreenFixture.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitResourceIds.h"
#include "WidgetKit/RegisteredMessages.h"
#include "VarnisShell/AppHelpers.h"
#include "dcaro-e/DvdMenuView.h"
#include "dcaro-e/MenuScreenBoxes.h"
#include "dcaro-e/ShellIds.h"

namespace {

using namespace Varnis;

// The producer: menu groups and pages as the test sets them, calls recorded.
class MenuProducer final : public NullAuthorly {
public:
    // Handed out by reference, so a later groups.Set is what the screen finds the next time it
    // asks.
    const ILMenuGroupInformationSet& GetMenuGroupInformationSet() override { return groups; }
    int SelectMenuGroup(const ILMenuGroupInformation& group) override
    {
        // Records the position in the list, not the type: with groups 0 and 2, choosing type 2
        // records 1. A group that is not listed leaves no trace.
        if (const int index = groups.IndexOf(group); index >= 0) selected.push_back(index);
        return 0;
    }
    int SelectMenu(int index) override
    {
        // Stored without a range check, so a screen that stepped past the last page would show up
        // in the tests.
        page = index;
        return 0;
    }
    int GetMenuPageCount() override { return pages; }
    int GetActiveMenuIndex() override { return page; }
    int GetSelectedMenuGroupType() override { return remembered; }
    ILGlyphEffectText* GetMenuTitleGlyph() override { return title; }
    int SetTextStringData(ILGlyphEffectText* glyph, const LString& text) override
    {
        // Notes the glyph and the text but leaves the glyph unchanged, so a test can compare
        // against the old text afterwards.
        sent.push_back({glyph, text.GetString()});
        return 0;
    }
    bool WillCreateSlideShow() override { return slideShow; }
    // Registrations go into a working observable, so adding and removing pair up as usual. The mux
    // registrations below are dropped.
    void AddObserver(SKObserver* observer) override { observers.addObserver(observer); }
    void RemoveObserver(SKObserver* observer) override { observers.deleteObserver(observer); }
    void AddMuxObserver(SKObserver*) override { }
    void RemoveMuxObserver(SKObserver*) override { }

    SKSafeObservable observers;

    Testing::FakeMenuGroups groups;
    std::vector<int> selected;
    int pages = 1;
    int page = 0;
    // A group type, unlike the list positions in selected. The screen returns to this group when
    // it rebuilds.
    int remembered = 0;
    bool slideShow = false;
    // Null stands for a menu without a title, in which case the task lists' text buttons must not
    // ask for anything.
    ILGlyphEffectText* title = nullptr;
    std::vector<std::pair<ILGlyphEffectText*, std::u16string>> sent;
};


// Puts the recording producer in the place of the authoring package, and takes the theme manager
// and several other packages from the fakes. Calls to those fakes are noted in a ledger, which
// also holds the answers they give.
class MenuHub final : public ILHubward {
public:
    ILDvdThemeManager* GetThemeManager() override { return fakes.GetThemeManager(); }
    ILAuthorly* GetAuthorly() override { return &producer; }
    ILPhotarch* GetPhotarch() override { return fakes.GetPhotarch(); }
    ILCutlane* GetCutlane() override { return fakes.GetCutlane(); }
    ILWorkara* GetWorkara() override { return fakes.GetWorkara(); }
    ILDvdStructManager* GetDvdStructManager() override { return fakes.GetDvdStructManager(); }
    ILTaskryManager* GetTaskryManager() override { return fakes.GetTaskryManager(); }
    ILTapeforge* GetTapeforge() override { return nullptr; }
    ILQuickoraAndConversionManager* GetQuickoraAndConversionManager() override { return &managers; }
    ILOrvelleManager* GetOrvelleManager() override { return nullptr; }
    // The hub is a plain member of the fixture, so a release must not destroy it.
    void Release() override { }

    Testing::FakeHubward fakes;
    MenuProducer producer;
    MenuScreenTest::QuietManagers managers;
};

using MenuScreenTest::Pump;

// Opens the screen on a chosen set of menu groups, answers its text prompts and reads its
// controls. A test sets the producer's fields before MakeScreen when the opening itself must see
// them, or later to play a change in the project.
class MenuScreen : public MenuScreenTest::Fixture {
protected:
    void TearDown() override
    {
        // The view is a child of the frame and holds a pointer to the hub, so it goes first. The
        // checks allow for tests that opened no screen or have already closed it.
        if (view && view->m_hWnd) view->DestroyWindow();
        if (top.m_hWnd) top.DestroyWindow();
        Fixture::TearDown();
    }
    // groups lists group types in list order. layout 0 is the normal layout and 1 the compact one.
    void MakeScreen(std::initializer_list<int> groups, int layout = 0)
    {
        hub.producer.groups.Set(groups);
        RegisterDvdMenuScreen();
        top.CreateEx(0, nullptr, u"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1100, 700, nullptr, nullptr);
        const StepViewEntry* entry = StepViewTable::Find(ShellIds::kDvdMenuView);
        ASSERT_NE(entry, nullptr);
        view = static_cast<DvdMenuView*>(entry->make(&hub));
        ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 1018, 610), &top,
                                 ShellIds::kDvdMenuView, nullptr));
        view->OnInitialUpdate();
        entry->setLayoutMode(*view, layout);
        entry->initialise(*view);
        // The hook stands in for the text dialog and notes the old text and the caption id. It
        // reads answer at the time of the call, so a test can change the reply between messages.
        view->SetTextInputHook([this](const std::u16string& old, UINT caption) {
            inputs.push_back({old, caption});
            return answer;
        });
        view->ActivateStep(true);
        Pump();
    }
    // Pumps after sending, so that messages posted by the handler have also run before the test
    // looks at the result.
    void Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        view->SendMessage(message, wParam, lParam);
        Pump();
    }
    // Takes the group's type, not its list position: Button(2) is the first still group even when
    // no movie group is listed.
    CWnd& Button(int group) { return view->GetEditDialog().GetGroupButton(group); }
    std::u16string Text(CWnd* window)
    {
        CString text;
        window->GetWindowText(text);
        return text.Str();
    }
    bool Visible(CWnd& window) { return ::IsWindowVisible(window.m_hWnd) != FALSE; }

    MenuHub hub;
    CWnd top;
    DvdMenuView* view = nullptr;
    std::vector<std::pair<std::u16string, UINT>> inputs;
    // Empty means the prompt was cancelled; a value is the text confirmed with OK.
    std::optional<std::u16string> answer;
};

TEST_F(MenuScreen, WithoutAMovieGroupTheFirstStillGroupIsEntryOne)
{
    MakeScreen({0, 2});
    // Opening the screen selects a group too, and that selection must not mix with the one under
    // test.
    hub.producer.selected.clear();
    // The message carries the type, 2, while the producer is to be asked for position 1, since the
    // list holds only 0 and 2. The screen itself goes on counting by type.
    Send(WM_VARNIS_SELECT_STILL_MENU, 2);
    ASSERT_EQ(hub.producer.selected, std::vector<int>{1});
    EXPECT_EQ(view->GetSelectedGroup(), 2);
    EXPECT_FALSE(Button(1).IsWindowEnabled());
    EXPECT_TRUE(Button(2).IsWindowEnabled());
    // A still group shows the still task list only, and the super-chapter button.
    EXPECT_TRUE(Visible(view->GetStillTaskHost()));
    EXPECT_FALSE(Visible(view->GetTitleTaskHost()));
    EXPECT_FALSE(Visible(view->GetMovieTaskHost()));
    EXPECT_TRUE(Visible(view->GetEditDialog().GetSettingButton(DvdMenuEditDialog::kSuperChapter)));
}

TEST_F(MenuScreen, WithAMovieGroupStillGroupsFollowIt)
{
    MakeScreen({0, 1, 2, 3});
    hub.producer.selected.clear();
    // With the movie group listed, type 3 is also position 3. The movie and title messages below
    // need no number, as there is one group of each.
    Send(WM_VARNIS_SELECT_STILL_MENU, 3);
    EXPECT_EQ(hub.producer.selected, std::vector<int>{3});
    Send(WM_VARNIS_SELECT_MOVIE_MENU);
    EXPECT_EQ(hub.producer.selected.back(), 1);
    EXPECT_TRUE(Visible(view->GetMovieTaskHost()));
    Send(WM_VARNIS_SELECT_TITLE_MENU);
    EXPECT_EQ(hub.producer.selected.back(), 0);
    EXPECT_TRUE(Visible(view->GetTitleTaskHost()));
    EXPECT_FALSE(Visible(view->GetEditDialog().GetSettingButton(DvdMenuEditDialog::kSuperChapter)));
}

TEST_F(MenuScreen, TwoStillGroupsNumberTheFirstAndTheirLossUndoesIt)
{
    MakeScreen({0, 2, 3});
    const std::u16string plain = Text(&Button(2));
    // Guards the substr calls below, whose start would wrap round for a text shorter than two
    // characters.
    ASSERT_GE(plain.size(), 2u);
    // Despite its name, plain holds the numbered caption, with " 1" at its end because a second
    // still group is listed.
    EXPECT_EQ(plain.substr(plain.size() - 2), u" 1");
    EXPECT_TRUE(Visible(Button(3)));
    EXPECT_FALSE(Visible(Button(4)));
    // Rebuilding again does not number it twice.
    Send(WM_VARNIS_CREATE_DVD_MENU, 0);
    EXPECT_EQ(Text(&Button(2)), plain);

    hub.producer.groups.Set({0, 2});
    Send(WM_VARNIS_CREATE_DVD_MENU, 0);
    // With the second still group gone the number goes as well, which leaves the caption without
    // its last two characters.
    EXPECT_EQ(Text(&Button(2)), plain.substr(0, plain.size() - 2));
    EXPECT_FALSE(Visible(Button(3)));
}

TEST_F(MenuScreen, PageButtonsAndText)
{
    MakeScreen({0, 1});
    CWnd* pageText = view->GetEditDialog().GetDlgItem(MenuPanelDialog::kPageText);
    EXPECT_EQ(Text(pageText), u"1 / 1");
    EXPECT_FALSE(view->GetEditDialog().GetPreviousButton().IsWindowEnabled());
    EXPECT_FALSE(view->GetEditDialog().GetNextButton().IsWindowEnabled());

    // The screen is not told of the added pages. It picks the new count up with the next page
    // change.
    hub.producer.pages = 3;
    Send(WM_VARNIS_SELECT_NEXT_MENU);
    EXPECT_EQ(hub.producer.page, 1);
    EXPECT_EQ(Text(pageText), u"2 / 3");
    EXPECT_TRUE(view->GetEditDialog().GetPreviousButton().IsWindowEnabled());
    Send(WM_VARNIS_SELECT_NEXT_MENU);
    // This step would go past the end: the page index has reached 2, the last of three, and must
    // stay there.
    Send(WM_VARNIS_SELECT_NEXT_MENU);
    EXPECT_EQ(hub.producer.page, 2);
    EXPECT_EQ(Text(pageText), u"3 / 3");
    EXPECT_FALSE(view->GetEditDialog().GetNextButton().IsWindowEnabled());
}

TEST_F(MenuScreen, SlideShowButtonFollowsTheSlideShowContent)
{
    hub.producer.slideShow = false;
    MakeScreen({0, 2});
    CWnd& slideShow = view->GetEditDialog().GetSettingButton(DvdMenuEditDialog::kSlideShow);
    EXPECT_FALSE(slideShow.IsWindowEnabled());
    hub.producer.slideShow = true;
    // Selecting a group makes the screen ask again whether there is a slide show; changing the
    // producer's flag alone does not notify it.
    Send(WM_VARNIS_SELECT_STILL_MENU, 2);
    EXPECT_TRUE(slideShow.IsWindowEnabled());
}

TEST_F(MenuScreen, TextEditsSendOnlyChangedTexts)
{
    MakeScreen({0, 1});
    GlyphEffectText glyphObject(LString(u"Holiday"));
    // The conversion to the interface has to happen here, while the compiler knows both types.
    // Once the pointer travels as a plain number, no adjustment between class and interface is
    // possible.
    ILGlyphEffectText* text = &glyphObject;
    // The message carries the interface pointer, as the producer hands it out.
    const WPARAM glyph = reinterpret_cast<WPARAM>(text);
    const ILGlyphEffectText& title = *text;
    const std::u16string old = title.GetText().GetString();

    answer.reset(); // Cancel
    Send(WM_VARNIS_MENU_SET_TEXT_STRING, glyph, 0);
    answer = old; // OK, unchanged
    Send(WM_VARNIS_MENU_SET_TEXT_STRING, glyph, 0);
    // Neither the cancelled prompt nor the confirmed but unchanged text may reach the producer.
    EXPECT_TRUE(hub.producer.sent.empty());
    answer = old + u"!"; // a one-character change counts
    Send(WM_VARNIS_MENU_SET_TEXT_STRING, glyph, 10009);
    ASSERT_EQ(hub.producer.sent.size(), 1u);
    EXPECT_EQ(hub.producer.sent[0].first, text);
    EXPECT_EQ(hub.producer.sent[0].second, old + u"!");
    // No glyph: nothing asked, nothing sent.
    inputs.clear();
    Send(WM_VARNIS_MENU_SET_TEXT_STRING, 0, 0);
    EXPECT_TRUE(inputs.empty());
}

// Clicks the text button of the three task lists twice over, first without a menu title and then
// with one. The first loop must prompt for nothing, the second exactly once per click.
TEST_F(MenuScreen, TaskListTextButtonsAskWithTheirCaptionsOnlyWhileAMenuIsSelected)
{
    MakeScreen({0, 1, 2});
    struct Case {
        DvdMenuTasklistView* list;
        UINT button;
        UINT caption;
    };
    // The title list has a button id of its own and passes caption 0; the movie and still lists
    // share button 1180 and caption 10009.
    const Case cases[] = {{view->GetTitleTaskList(), 1181, 0},
                          {view->GetMovieTaskList(), 1180, 10009},
                          {view->GetStillTaskList(), 1180, 10009}};
    for (const Case& c : cases) {
        ASSERT_NE(c.list->GetButton(c.button), nullptr);
        inputs.clear();
        hub.producer.title = nullptr;
        // The message a button sends its parent when clicked, delivered straight to the list, so
        // the result does not depend on the button being visible.
        c.list->SendMessage(WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED), 0);
        Pump();
        EXPECT_TRUE(inputs.empty()) << c.button;
    }
    GlyphEffectText title(LString(u"Menu"));
    hub.producer.title = &title;
    for (const Case& c : cases) {
        inputs.clear();
        c.list->SendMessage(WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED), 0);
        Pump();
        ASSERT_EQ(inputs.size(), 1u);
        EXPECT_EQ(inputs[0].second, c.caption);
    }
}

TEST_F(MenuScreen, DiscIndicatorIsTheFillInTenths)
{
    MakeScreen({0});
    // NullAuthorly answers no capacity: the indicator stays at 0 instead of
    // dividing by nothing.
    Send(WM_VARNIS_CALCULATE_DVD_CAPACITY);
    EXPECT_EQ(view->GetStepDialog().GetDvdIndicator().GetState(), 0);
}

TEST_F(MenuScreen, TheStepTimerRunsOnlyWhileTheStepIsActive)
{
    MakeScreen({0});
    EXPECT_TRUE(view->GetStepDialog().IsTimerRunning());
    // Leaving the step must stop the timer while the view and its windows still exist.
    view->ActivateStep(false);
    EXPECT_FALSE(view->GetStepDialog().IsTimerRunning());
}

TEST_F(MenuScreen, AFailedMenuGenerationShowsAnErrorAndKeepsTheScreen)
{
    // Set before the screen opens, so that the still group is the one to return to after the
    // failure.
    hub.producer.remembered = 2;
    MakeScreen({0, 2});
    hub.producer.selected.clear();
    // The ledger's answer decides how the generation ends: 0 makes it fail and 1 makes it succeed.
    hub.fakes.Ledger().SetAnswer("Themes.GenerateMenu", 0);
    Send(WM_VARNIS_CREATE_DVD_MENU, 1);
    EXPECT_EQ(BoxIds(), std::vector<UINT>{20220});
    // The remembered still group is selected again.
    EXPECT_EQ(hub.producer.selected, std::vector<int>{1});
    EXPECT_EQ(view->GetSelectedGroup(), 2);

    // The failure's box is cleared away so that the second round is judged by its own.
    boxes.clear();
    hub.fakes.Ledger().SetAnswer("Themes.GenerateMenu", 1);
    Send(WM_VARNIS_CREATE_DVD_MENU, 1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MenuScreen, AChosenThemeRegeneratesTheMenusACancelledOneDoesNot)
{
    MakeScreen({0, 1});
    hub.fakes.Ledger().SetAnswer("Themes.GenerateMenu", 1);
    for (const INT_PTR result : {IDCANCEL, IDOK}) {
        // Drops calls noted in the round before, so the count belongs to this answer alone.
        hub.fakes.Ledger().ClearCalls();
        view->SetModalHook([result](VarnisDialog&) { return result; });
        Send(WM_VARNIS_MENU_SET_THEME);
        EXPECT_EQ(hub.fakes.Ledger().Count("Themes.GenerateMenu"), result == IDOK ? 1 : 0);
    }
}

// Runs the super-chapter dialog for a movie and a still group, cancelled and confirmed. A
// confirmed choice goes to the producer's side once, then the menus are generated once and the
// group is selected again. A cancelled one leaves no trace.
TEST_F(MenuScreen, ConfirmedChaptersAreReflectedAndTheGroupSelectedAgain)
{
    struct Case {
        int type;
        const char* applied;
        int entry;
    };
    // Type 1 applies its choice to the cuts, type 3 to the stills. All four groups are listed, so
    // type and list position are the same number.
    const Case cases[] = {{1, "ApplyCutInformationSet", 1}, {3, "ApplyStillInformationSet", 3}};
    MakeScreen({0, 1, 2, 3});
    hub.fakes.Ledger().SetAnswer("Themes.GenerateMenu", 1);
    for (const Case& c : cases) {
        hub.producer.remembered = c.type;
        for (const INT_PTR result : {IDCANCEL, IDOK}) {
            hub.fakes.Ledger().ClearCalls();
            hub.producer.selected.clear();
            view->SetModalHook([result](VarnisDialog&) { return result; });
            Send(WM_VARNIS_MENU_SET_SUPER_CHAPTER);
            int applied = 0;
            for (const std::string& call : hub.fakes.Ledger().Calls()) {
                // Looks for the name anywhere in the noted call, so the test does not depend on
                // what else the entry contains.
                if (call.find(c.applied) != std::string::npos) ++applied;
            }
            const bool ok = result == IDOK;
            EXPECT_EQ(applied, ok ? 1 : 0) << c.applied;
            EXPECT_EQ(hub.fakes.Ledger().Count("Themes.GenerateMenu"), ok ? 1 : 0);
            EXPECT_EQ(hub.producer.selected, ok ? std::vector<int>{c.entry} : std::vector<int>{});
        }
    }
    // The title group has no chapters to choose.
    hub.producer.remembered = 0;
    hub.fakes.Ledger().ClearCalls();
    // Turns true if a dialog is asked for, which tells a skipped dialog from one that opened and
    // had no effect.
    bool opened = false;
    view->SetModalHook([&opened](VarnisDialog&) {
        opened = true;
        return static_cast<INT_PTR>(IDOK);
    });
    Send(WM_VARNIS_MENU_SET_SUPER_CHAPTER);
    EXPECT_FALSE(opened);
    // A failed rebuild is reported, not thrown out of the handler.
    hub.producer.remembered = 3;
    hub.fakes.Ledger().SetAnswer("Themes.GenerateMenu", 0);
    // The hook set above still answers OK, so the message gets past the dialog and reaches the
    // failing generation.
    Send(WM_VARNIS_MENU_SET_SUPER_CHAPTER);
    EXPECT_EQ(BoxIds(), std::vector<UINT>{20220});
}

TEST_F(MenuScreen, RendersInBothLayouts)
{
    struct Case {
        int layout;
        const char* titleGroup;
        const char* stillPage;
    };
    const Case cases[] = {{0, "menu-normal-title", "menu-normal-still-2of2"},
                          {1, "menu-compact-title", "menu-compact-still-2of2"}};
    for (const Case& c : cases) {
        // The producer outlives the screen of the first round, which left it with two pages and
        // the second one active.
        hub.producer.remembered = 0;
        hub.producer.pages = 1;
        hub.producer.page = 0;
        MakeScreen({0, 1, 2}, c.layout);
        // For the compact layout the controls are also moved to the rectangles of the view's own
        // builder, which the visitor applies.
        if (c.layout == 1) {
            DvdMenuModeChangeVisitor resize(view->GetRectBuilder());
            view->Accept(resize);
            Pump();
        }
        ::RedrawWindow(view->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
        Discaro::User::Testing::ExpectMatchesReference(view->m_hWnd, DISCARO_MENU_SCREEN_REFERENCES, c.titleGroup);

        // Set before the still group is selected, so that there is a second page to move to.
        hub.producer.pages = 2;
        Send(WM_VARNIS_SELECT_STILL_MENU, 2);
        Send(WM_VARNIS_SELECT_NEXT_MENU);
        // Index 1 is the second page, the one the reference picture shows as 2 of 2.
        EXPECT_EQ(hub.producer.page, 1);
        ::RedrawWindow(view->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
        Discaro::User::Testing::ExpectMatchesReference(view->m_hWnd, DISCARO_MENU_SCREEN_REFERENCES, c.stillPage);
        // Both windows are closed so that the next round can create the frame again through the
        // same top member.
        view->DestroyWindow();
        top.DestroyWindow();
        // MakeScreen sets the pointer anew; after the last round, null tells TearDown that there
        // is no view left to close.
        view = nullptr;
    }
}

} // namespace
