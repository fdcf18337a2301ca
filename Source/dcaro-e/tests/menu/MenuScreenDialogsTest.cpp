// The DVD menu screen's dialogs, made modeless over recording stand-ins for
// the facade and the records they edit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Authorly/ILAuthorlyInformation.h"
#include "Cutlane/ILCutInformation.h"
#include "Photarch/ILStillInformation.h"
#include "MenuScreenFixture.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/KitResourceIds.h"
#include "WidgetKit/RegisteredMessages.h"
#include "VarnisShell/AppHelpers.h"
#include "dcaro-e/FontFormDialogs.h"
#include "dcaro-e/MenuDialogFacade.h"
#include "dcaro-e/MenuScreenBoxes.h"
#include "dcaro-e/MenuSettingsDialogs.h"
#include "dcaro-e/MenuSuperChapterDialogs.h"

namespace {

using namespace Varnis;

// A text record kept in plain members, so that a test can set the starting state and read back
// what a dialog stored. Edge and shade start on, and the edge tests rely on this: a first click on
// the edge box switches it off unless the test cleared it beforehand.
class TextRecord final : public ILTextPropertyInformation {
public:
    const char16_t* GetSingleByteFontFace() const override { return single.c_str(); }
    const char16_t* GetMultiByteFontFace() const override { return multi.c_str(); }
    int GetFontSize() const override { return size; }
    bool IsBold() const override { return bold; }
    bool IsItalic() const override { return italic; }
    bool IsEdge() const override { return edge; }
    bool IsShade() const override { return shade; }
    std::uint32_t GetTextColor() const override { return text; }
    std::uint32_t GetShadeColor() const override { return shadeColour; }
    std::uint32_t GetEdgeColor() const override { return edgeColour; }
    int GetHorizontalAlign() const override { return align; }
    void SetSingleByteFontFace(const LString& face) override { single = face.GetString(); }
    void SetMultiByteFontFace(const LString& face) override { multi = face.GetString(); }
    void SetFontSize(int value) override { size = value; }
    void SetHorizontalAlign(int value) override { align = value; }
    void SetBold(bool on) override { bold = on; }
    void SetItalic(bool on) override { italic = on; }
    void SetEdge(bool on) override { edge = on; }
    void SetShade(bool on) override { shade = on; }
    void SetTextColor(std::uint32_t c) override { text = c; }
    void SetShadeColor(std::uint32_t c) override { shadeColour = c; }
    void SetEdgeColor(std::uint32_t c) override { edgeColour = c; }

    std::u16string single = u"DejaVu Sans";
    std::u16string multi = u"IPAGothic";
    int size = 12;
    int align = 1;
    bool bold = false, italic = false, edge = true, shade = true;
    std::uint32_t text = 0xFFFFFF, shadeColour = 0x101010, edgeColour = 0x202020;
};

// Answers the dialogs from public members and writes what they ask for into calls, in order. The
// setters only log: after "music off" IsMenuBgmEnabled still returns musicOn as the test left it.
// A test therefore checks the requests made, not a resulting state.
class RecordingFacade final : public MenuDialogFacade {
public:
    LString GetMenuCurrentBgmFile() override { return LString(current); }
    LString GetMenuDefaultBgmFile() override { return LString(themeMusic); }
    bool IsMenuBgmEnabled() override { return musicOn; }
    void SetMenuBgmEnabled(bool on) override { calls.push_back(on ? "music on" : "music off"); }
    int CreateBGM(const LString& path) override
    {
        std::string text;
        // Narrowing one unit at a time keeps ASCII paths readable in the log, which is all these
        // tests use.
        for (const char16_t* c = path.GetString(); *c; ++c) text += static_cast<char>(*c);
        calls.push_back("CreateBGM " + text);
        return 0;
    }
    bool IsThemeBgmMuteOn() override { return muted; }
    void ThemeBgmMuteOn() override { calls.push_back("mute on"); }
    void ThemeBgmMuteOff() override { calls.push_back("mute off"); }
    ILGlyphEffectText* GetMenuTitleGlyph() override { return nullptr; }
    int SetMenuTitleProperty(ILGlyphEffectText*, const ILTextProperty& p) override
    {
        calls.push_back("title " + Describe(p));
        return 0;
    }
    int SetMenuButtonProperty(const ILTextProperty& p) override
    {
        calls.push_back("button " + Describe(p));
        return 0;
    }
    ILCutInformationSet* GetCutInformationSet() override { return cuts; }
    // Dereferences the pointer, so a test must set stills before it makes a dialog that asks for
    // the set. The facade does not own either set; they have to outlive the dialog.
    ILStillInformationSet& GetStillInformationSet(int) override { return *stills; }

    // Turns a property into one comparable string: the default record gives "DejaVu Sans/IPAGothic
    // edge", and the suffix disappears when the edge is off.
    static std::string Describe(const ILTextProperty& p)
    {
        std::string single, multi;
        for (const char16_t* c = p.GetSingleByteFontFace(); *c; ++c) single += static_cast<char>(*c);
        for (const char16_t* c = p.GetMultiByteFontFace(); *c; ++c) multi += static_cast<char>(*c);
        return single + "/" + multi + (p.IsEdge() ? " edge" : "");
    }

    std::u16string current, themeMusic;
    bool musicOn = true, muted = true;
    ILCutInformationSet* cuts = nullptr;
    ILStillInformationSet* stills = nullptr;
    std::vector<std::string> calls;
};

class Still final : public ILStillInformation {
public:
    explicit Still(bool c) : chapter(c) { }
    void SetChapter(bool c) override { chapter = c; }
    bool IsChapter() const override { return chapter; }
    TImage* GetThumbnailImage() const override { return nullptr; }
    bool chapter;
};

// Rows are written as text: C is a chapter, a space is skipped and another character is a plain
// row, so "C C N" makes three rows with the last one no chapter.
class Stills final : public ILStillInformationSet {
public:
    Stills(const char* rows, int perGroup) : per(perGroup)
    {
        for (const char* c = rows; *c; ++c) {
            if (*c != ' ') items.push_back(std::make_unique<Still>(*c == 'C'));
        }
    }
    int GetStillMenuButtonMax() const override { return per; }
    // at() throws for an index past the end, and a negative one becomes a huge unsigned value and
    // throws as well, so a dialog's bad row shows up as a failed test.
    ILStillInformation& GetAt(int index) override { return *items.at(static_cast<std::size_t>(index)); }
    int GetCount() const override { return static_cast<int>(items.size()); }
    int per;
    std::vector<std::unique_ptr<Still>> items;
};

class Cut final : public ILCutInformation {
public:
    explicit Cut(bool c) : chapter(c) { }
    bool IsChapter() const override { return chapter; }
    void SetChapter(bool c) override { chapter = c; }
    std::uint32_t GetMaxCutCount() const override { return limit; }
    std::uint32_t GetDuration() const override { return 10000; }
    std::int32_t GetInPoint() const override { return in; }
    void SetInPoint(std::int32_t p) override { in = p; }
    TImage* GetThumbnail(std::int32_t) override { return nullptr; }
    bool chapter;
    // The ceiling on chapters that the movie list is tested against; the cases with 98 and 99
    // chapters below sit on either side of it.
    std::uint32_t limit = 99;
    std::int32_t in = 0;
};

// The first rows are the chapters and the rest are plain: Cuts(3, 2, 3) is C C N with three
// chapters to a super chapter.
class Cuts final : public ILCutInformationSet {
public:
    Cuts(int rows, int chapters, int perGroup) : per(perGroup)
    {
        for (int i = 0; i < rows; ++i) items.push_back(std::make_unique<Cut>(i < chapters));
    }
    std::int32_t GetChaptersPerSuperChapter() const override { return per; }
    ILCutInformation& GetAt(std::uint32_t index) override { return *items.at(index); }
    std::uint32_t GetCount() const override { return static_cast<std::uint32_t>(items.size()); }
    int per;
    std::vector<std::unique_ptr<Cut>> items;
};

// Starts with a time of 0, music on and a song path, the state in which the dialog follows the
// music. Tests change just the member they are about.
class SlideShow final : public ILSlideShowInformation {
public:
    int GetPlayTime() const override { return time; }
    void SetPlayTime(int ms) override { time = ms; }
    bool IsUseBgm() const override { return music; }
    void SetUseBgm(bool on) override { music = on; }
    const LString& GetBgmFile() const override { return path; }
    void SetBgmFile(const LString& p) override { path = p; }
    int GetTransition() const override { return transition; }
    void SetTransition(int t) override { transition = t; }
    int time = 0;
    bool music = true;
    LString path = LString(u"/music/song.wav");
    int transition = 1;
};

using MenuScreenTest::Pump;

class MenuScreenDialogs : public MenuScreenTest::Fixture {
protected:
    // Imitates a user's click without the mouse. The button's check state is changed first and the
    // notification sent afterwards, because a handler that reads the button must already see the
    // new state.
    static void Click(CWnd& dialog, UINT id)
    {
        CWnd* control = dialog.GetDlgItem(static_cast<int>(id));
        if (control) {
            const int check = static_cast<int>(control->SendMessage(BM_GETCHECK, 0, 0));
            // The low four bits of the style hold the button's type. A push button matches neither
            // case below and only has its command sent.
            const LONG_PTR style = ::GetWindowLongPtrW(control->m_hWnd, GWL_STYLE) & 0xF;
            if (style == BS_AUTOCHECKBOX) control->SendMessage(BM_SETCHECK, check == BST_CHECKED ? 0 : 1, 0);
            // Sets this button alone; the rest of its group is left to the dialog's handler, whose
            // result the tests look at.
            if (style == BS_AUTORADIOBUTTON) control->SendMessage(BM_SETCHECK, 1, 0);
        }
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                           reinterpret_cast<LPARAM>(control ? control->m_hWnd : nullptr));
        Pump();
    }
    static bool Checked(CWnd& dialog, UINT id)
    {
        return ::SendMessageW(::GetDlgItem(dialog.m_hWnd, static_cast<int>(id)), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    static bool Enabled(CWnd& dialog, UINT id)
    {
        return ::IsWindowEnabled(::GetDlgItem(dialog.m_hWnd, static_cast<int>(id))) != FALSE;
    }
};

// ---- font dialog ----

TEST_F(MenuScreenDialogs, EnterStoresAndAppliesBothPages)
{
    // Declared ahead of the dialog, so it is also destroyed after it and stays in force for the
    // dialog's whole life.
    SettingsTest::ScopedHives hives("menu-font-enter");
    TextRecord title, button;
    // The two records start with opposite edges, and one click on each page flips both. If the
    // pages were swapped or one were stored twice, the checks at the end would not hold.
    title.edge = false;
    button.edge = true;
    RecordingFacade facade;
    FontFormControlDialog dialog(true, true, title, button, &facade);
    ASSERT_TRUE(dialog.Create(FontFormControlDialog::kTemplate, nullptr));
    // With nothing edited there is nothing to apply, so the button starts greyed.
    EXPECT_FALSE(Enabled(dialog, FontFormControlDialog::kApply));
    // An edit on each page, then Enter (the standard OK command).
    Click(dialog.GetTitlePage(), FontFormPage::kEdge);
    Click(dialog.GetButtonPage(), FontFormPage::kEdge);
    EXPECT_TRUE(Enabled(dialog, FontFormControlDialog::kApply));
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    Pump();
    EXPECT_TRUE(title.edge);
    EXPECT_FALSE(button.edge);
    // The order is fixed as well as the number: the title is applied first, then the button text.
    ASSERT_EQ(facade.calls.size(), 2u);
    // rfind with position 0 only matches at the very start, so it serves as a "starts with" test.
    EXPECT_EQ(facade.calls[0].rfind("title ", 0), 0u);
    EXPECT_NE(facade.calls[0].find(" edge"), std::string::npos);
    EXPECT_EQ(facade.calls[1].rfind("button ", 0), 0u);
    EXPECT_EQ(facade.calls[1].find(" edge"), std::string::npos);
    // OK may have closed the window already, so it is destroyed only if the handle is still there.
    if (dialog.m_hWnd) dialog.DestroyWindow();
}

TEST_F(MenuScreenDialogs, ApplyStoresOnlyTheShownPageAndGreysUntilTheNextChange)
{
    SettingsTest::ScopedHives hives("menu-font-apply");
    TextRecord title, button;
    RecordingFacade facade;
    // The second argument picks the page shown first; false opens on the button page, which the
    // check after Create confirms.
    FontFormControlDialog dialog(true, false, title, button, &facade);
    ASSERT_TRUE(dialog.Create(FontFormControlDialog::kTemplate, nullptr));
    EXPECT_FALSE(dialog.IsTitlePageShown());
    Click(dialog.GetButtonPage(), FontFormPage::kBold);
    Click(dialog, FontFormControlDialog::kApply);
    // One call in the log means that the title page, which was not shown, was neither applied nor
    // reported.
    ASSERT_EQ(facade.calls.size(), 1u);
    EXPECT_EQ(facade.calls[0].rfind("button ", 0), 0u);
    EXPECT_TRUE(button.bold);
    EXPECT_FALSE(Enabled(dialog, FontFormControlDialog::kApply));
    // Applying must not leave the button greyed for good: a later edit on the same page enables it
    // again.
    Click(dialog.GetButtonPage(), FontFormPage::kItalic);
    EXPECT_TRUE(Enabled(dialog, FontFormControlDialog::kApply));
    dialog.DestroyWindow();
}

TEST_F(MenuScreenDialogs, UncheckingEdgeMovesThePaletteTargetToTheTextColour)
{
    SettingsTest::ScopedHives hives("menu-font-edge");
    TextRecord title, button;
    RecordingFacade facade;
    FontFormControlDialog dialog(true, true, title, button, &facade);
    ASSERT_TRUE(dialog.Create(FontFormControlDialog::kTemplate, nullptr));
    FontFormPage& page = dialog.GetTitlePage();
    Click(page, FontFormPage::kEdgeTarget);
    // The palette target is 2 for the edge and 0 for the text. The edge has to be the target
    // first, or switching it off would have nothing to move.
    EXPECT_EQ(page.GetPaletteTarget(), 2);
    Click(page, FontFormPage::kEdge); // off
    // A disabled target cannot stay chosen, since the next palette colour would go to an edge that
    // is not drawn. The choice falls back to the text and the radio buttons follow.
    EXPECT_EQ(page.GetPaletteTarget(), 0);
    EXPECT_TRUE(Checked(page, FontFormPage::kTextTarget));
    EXPECT_FALSE(Checked(page, FontFormPage::kEdgeTarget));
    EXPECT_FALSE(Enabled(page, FontFormPage::kEdgeTarget));
    EXPECT_FALSE(Enabled(page, FontFormPage::kEdgeColour)); // the title page greys its swatch too
    dialog.DestroyWindow();
}

TEST_F(MenuScreenDialogs, TheSameAsJapaneseItemRoundTrips)
{
    SettingsTest::ScopedHives hives("menu-font-same");
    // Written before the dialog is made, so that the setting is in place when the face list is
    // filled.
    ASSERT_TRUE(SaveRegistryDword(u"Tervane\\Discaro\\1.3\\General", u"IsJapanese", 1));
    TextRecord title, button;
    // Equal faces are what makes the dialog select the leading "same as" item instead of a font's
    // own name.
    title.single = title.multi = u"IPAGothic";
    RecordingFacade facade;
    FontFormControlDialog dialog(true, true, title, button, &facade);
    ASSERT_TRUE(dialog.Create(FontFormControlDialog::kTemplate, nullptr));
    CWnd* face = dialog.GetTitlePage().GetDlgItem(FontFormPage::kFace);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->SendMessage(CB_GETCURSEL, 0, 0), 0); // the 61206 item leads the list
    // The record is spoiled on purpose. Only a Store that really writes the Japanese face into the
    // single-byte one can bring "IPAGothic" back; one that skipped the item would leave "changed".
    title.single = u"changed";
    dialog.GetTitlePage().Store();
    EXPECT_EQ(title.single, u"IPAGothic");
    EXPECT_EQ(title.multi, u"IPAGothic");
    dialog.DestroyWindow();
}

// ---- super chapters ----

TEST_F(MenuScreenDialogs, StillListNumbersAndRenumbersItsRows)
{
    // With three chapters to a group, rows 0 to 2 are chapters 1 to 3 and show 1. Row 3 is the
    // fourth chapter and shows 2, row 4 is plain and keeps its predecessor's 2, and row 5 is the
    // fifth chapter, still 2.
    Stills set("C C C C N C", 3);
    RecordingFacade facade;
    facade.stills = &set;
    SettingStillSuperChapterDialog dialog(&facade, 0);
    ASSERT_TRUE(dialog.Create(SettingStillSuperChapterDialog::kTemplate, nullptr));
    StillChapterListCtrl& list = dialog.GetList();
    auto numbers = [&list] {
        std::u16string text;
        for (int i = 0; i < list.GetItemCount(); ++i) text += list.GetItemText(i, 0).Str();
        return text;
    };
    EXPECT_EQ(numbers(), u"111222");
    // A click on the mark of row 4 (N) makes it a chapter: C C C C C C.
    RECT row{};
    ASSERT_TRUE(list.GetItemRect(4, &row, LVIR_BOUNDS));
    // An x of 5 lies in the first column, where the mark is, and y is the middle of the row.
    // ClickAt returns whether the flag changed.
    EXPECT_TRUE(list.ClickAt(POINT{5, (row.top + row.bottom) / 2}));
    EXPECT_TRUE(set.items[4]->chapter);
    // Six chapters again make two groups of three, so the text is the same as before the click;
    // the flag checked above is what shows the change.
    EXPECT_EQ(numbers(), u"111222");
    // The thumbnail column does not switch the flag.
    EXPECT_FALSE(list.ClickAt(POINT{list.GetColumnWidth(0) + 5, (row.top + row.bottom) / 2}));
    // Row 0 always starts a chapter.
    ASSERT_TRUE(list.GetItemRect(0, &row, LVIR_BOUNDS));
    EXPECT_FALSE(list.ClickAt(POINT{5, (row.top + row.bottom) / 2}));
    EXPECT_TRUE(set.items[0]->chapter);
    // Exactly one box in the whole test: refusing row 0 is announced, while the click on the
    // thumbnail column passes without a message.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, 12023u);
    dialog.DestroyWindow();
}

TEST_F(MenuScreenDialogs, MovieListRefusesAChapterOnlyWhenTheLimitIsReached)
{
    struct Case {
        int rows, chapters;
        bool refused;
    };
    // The limit is 99. With 99 chapters the click would make the hundredth and is refused; with 98
    // it makes the 99th and is allowed. In the last case 50 rows are all chapters, so having no
    // plain rows left over must not count as reaching the limit.
    const Case cases[] = {{101, 99, true}, {101, 98, false}, {50, 50, false}};
    for (const Case& c : cases) {
        // The fixture's list of boxes lasts for the whole test, so a refusal in one case would
        // otherwise be counted in the next.
        boxes.clear();
        Cuts set(c.rows, c.chapters, 3);
        RecordingFacade facade;
        facade.cuts = &set;
        SettingMovieSuperChapterDialog dialog(&facade);
        ASSERT_TRUE(dialog.Create(SettingMovieSuperChapterDialog::kTemplate, nullptr));
        MovieChapterListCtrl& list = dialog.GetList();
        const int target = c.rows - 1;
        // Changes something only in the 50-row case, where the last row starts as a chapter: 49
        // remain and the click makes it 50 again. In the others the last row is plain already.
        set.items[static_cast<std::size_t>(target)]->chapter = false;
        RECT row{};
        ASSERT_TRUE(list.GetItemRect(target, &row, LVIR_BOUNDS));
        const bool changed = list.ClickAt(POINT{5, (row.top + row.bottom) / 2});
        EXPECT_EQ(changed, !c.refused) << c.rows << " rows, " << c.chapters << " chapters";
        EXPECT_EQ(boxes.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(boxes[0].first, 12029u);
        }
        dialog.DestroyWindow();
    }
}

TEST_F(MenuScreenDialogs, MovieSliderSetsTheInPointWhenScrollingEnds)
{
    Cuts set(3, 2, 3); // C C N
    RecordingFacade facade;
    facade.cuts = &set;
    SettingMovieSuperChapterDialog dialog(&facade);
    ASSERT_TRUE(dialog.Create(SettingMovieSuperChapterDialog::kTemplate, nullptr));
    EXPECT_EQ(dialog.GetCurrentRow(), 0);
    EXPECT_TRUE(dialog.GetSlider().IsWindowEnabled());
    // Moved by hand because the scroll messages below are sent, not caused by a drag. 4000 lies
    // within the cut's duration of 10000.
    dialog.GetSlider().SetPos(4000);
    const LPARAM slider = reinterpret_cast<LPARAM>(dialog.GetSlider().m_hWnd);
    dialog.SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 4000), slider);
    EXPECT_EQ(set.items[0]->in, 0); // dragging only previews
    // The message that ends the scrolling carries position 0, yet 4000 is stored, so the dialog
    // has to take the value from the slider and not from the message.
    dialog.SendMessage(WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), slider);
    EXPECT_EQ(set.items[0]->in, 4000);
    // A row that starts no chapter takes no thumbnail time.
    dialog.GetList().SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    Pump();
    EXPECT_EQ(dialog.GetCurrentRow(), 2);
    EXPECT_FALSE(dialog.GetSlider().IsWindowEnabled());
    // The thumbnail inside the row's frame: 48 x 36, 6 pixels in.
    RECT cell{};
    dialog.GetList().GetSubItemRect(2, 1, LVIR_BOUNDS, &cell);
    const RECT thumbnail = dialog.ThumbnailCellRect(2);
    EXPECT_EQ(thumbnail.right - thumbnail.left, 48);
    EXPECT_EQ(thumbnail.bottom - thumbnail.top, 36);
    // A frame of 68 by 56 is centred in the cell and the picture starts 6 pixels inside it. In a
    // cell from 0 to 100 the frame starts at 16 and the picture at 22.
    EXPECT_EQ(thumbnail.left, (cell.left + cell.right - 68) / 2 + 6);
    EXPECT_EQ(thumbnail.top, (cell.top + cell.bottom - 56) / 2 + 6);
    dialog.DestroyWindow();
}

// ---- slide show ----

TEST_F(MenuScreenDialogs, SwitchingMusicOffWhileFollowingItMovesToFiveSeconds)
{
    SlideShow record;
    // A time of 0 stands for following the music, so that radio button is checked when the dialog
    // opens.
    record.time = 0;
    SettingSlideShowDialog dialog(record, [](ILSlideShowInformation&) { });
    ASSERT_TRUE(dialog.Create(SettingSlideShowDialog::kTemplate, nullptr));
    EXPECT_TRUE(Checked(dialog, SettingSlideShowDialog::kFollowMusic));
    Click(dialog, SettingSlideShowDialog::kMusicOn); // off
    // Without music there is no length to follow, so the choice moves to five seconds before its
    // old button is greyed; a greyed button left checked would keep a time of 0.
    EXPECT_TRUE(Checked(dialog, SettingSlideShowDialog::kFiveSeconds));
    EXPECT_FALSE(Checked(dialog, SettingSlideShowDialog::kFollowMusic));
    EXPECT_FALSE(Enabled(dialog, SettingSlideShowDialog::kFollowMusic));
    EXPECT_FALSE(Enabled(dialog, SettingSlideShowDialog::kBrowse));
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // Five seconds is stored in milliseconds, and the record changes only through OK here.
    EXPECT_EQ(record.time, 5000);
    EXPECT_FALSE(record.music);
    dialog.DestroyWindow();
}

TEST_F(MenuScreenDialogs, AnOddTimeChecksNoRadioAndOkStoresFiveSeconds)
{
    SlideShow record;
    // 7000 matches none of the four choices. The dialog shows this as no choice at all and does
    // not round to a near one.
    record.time = 7000;
    int applied = 0;
    SettingSlideShowDialog dialog(record, [&applied](ILSlideShowInformation&) { ++applied; });
    ASSERT_TRUE(dialog.Create(SettingSlideShowDialog::kTemplate, nullptr));
    for (UINT id : {1139u, 1140u, 1141u, 1142u}) EXPECT_FALSE(Checked(dialog, id)) << id;
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // With no button checked, OK falls back to 5000, so the odd time is lost even if the user
    // touched nothing. The counter shows that the change was applied once.
    EXPECT_EQ(record.time, 5000);
    EXPECT_EQ(applied, 1);
    dialog.DestroyWindow();
}

TEST_F(MenuScreenDialogs, AFailedApplyKeepsTheDialogOpenWithTheRightMessage)
{
    // Both passes fail in the same way; the record's path alone decides which message appears.
    for (const bool withPath : {true, false}) {
        boxes.clear();
        SlideShow record;
        if (!withPath) record.path = LString(u"");
        // The exception stands for a failed apply. It has to be caught by the dialog, which then
        // reports it and stays open.
        SettingSlideShowDialog dialog(record, [](ILSlideShowInformation&) { throw std::runtime_error("refused"); });
        ASSERT_TRUE(dialog.Create(SettingSlideShowDialog::kTemplate, nullptr));
        // Shown explicitly, because the check below asks for a visible window and not merely an
        // existing one.
        dialog.ShowWindow(SW_SHOW);
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        Pump();
        EXPECT_TRUE(::IsWindow(dialog.m_hWnd) && ::IsWindowVisible(dialog.m_hWnd) != FALSE);
        ASSERT_EQ(boxes.size(), 1u);
        if (withPath) {
            EXPECT_EQ(boxes[0].first, 12006u);
            // The message names the music file on its own after an empty line, so the user can see
            // which one failed.
            EXPECT_NE(boxes[0].second.find(u"\n\n/music/song.wav"), std::u16string::npos);
        } else {
            EXPECT_EQ(boxes[0].first, 20090u);
        }
        dialog.DestroyWindow();
    }
}

// ---- background music ----

TEST_F(MenuScreenDialogs, MusicFilesAreTheFoldersWavAndMp3FilesByName)
{
    const std::filesystem::path folder = std::filesystem::path(SettingsTest::MakeTempFolder("menu-music"));
    // The names cover the rule's edges: an extension in capitals counts, other types do not, and
    // in "d.wav.bak" only the last extension matters. "b.MP3" is made before "a.wav", so the
    // expected order comes from sorting. Each stream is a temporary and is closed before the next
    // name.
    for (const char* name : {"b.MP3", "a.wav", "c.ogg", "notes.txt", "d.wav.bak"}) std::ofstream(folder / name) << "x";
    // A folder whose name ends in .wav must not be listed as music.
    std::filesystem::create_directory(folder / "e.wav");
    const std::vector<std::u16string> files =
        ListMusicFiles(folder.u16string(), GetAudioExtensionList());
    EXPECT_EQ(files, (std::vector<std::u16string>{u"a.wav", u"b.MP3"}));
    // A missing folder gives an empty list rather than an exception.
    EXPECT_TRUE(ListMusicFiles(u"/no/such/folder", GetAudioExtensionList()).empty());
}

TEST_F(MenuScreenDialogs, MusicOkWithNothingSelectedKeepsTheCurrentMusic)
{
    SettingsTest::ScopedHives hives("menu-music-ok");
    RecordingFacade facade;
    // Music from another folder has no row in the list, so nothing is selected when OK is pressed.
    facade.current = u"/elsewhere/own.wav"; // not in the music folder
    facade.muted = true;
    SettingBGMDialog dialog(&facade);
    ASSERT_TRUE(dialog.Create(SettingBGMDialog::kTemplate, nullptr));
    EXPECT_TRUE(dialog.GetPlayer().IsMute());
    EXPECT_TRUE(dialog.GetPlayer().GetFile().IsEmpty()); // nothing to play
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // The whole log is compared, so a CreateBGM call would fail the test: the current music must
    // not be replaced when nothing was picked. The on and mute states are still sent.
    EXPECT_EQ(facade.calls, (std::vector<std::string>{"music on", "mute on"}));
    dialog.DestroyWindow();
}

// ---- pictures ----

TEST_F(MenuScreenDialogs, DialogsRender)
{
    SettingsTest::ScopedHives hives("menu-pictures");
    RecordingFacade facade;
    TextRecord title, button;
    Stills stills("C C N C C", 2);
    Cuts cuts(4, 3, 2);
    // Both sets are attached before the chapter dialogs are made, as those read them through the
    // facade.
    facade.stills = &stills;
    facade.cuts = &cuts;
    // Makes, shows, compares and destroys one dialog. ASSERT_TRUE returns from this lambda only,
    // so when one dialog cannot be made the remaining pictures are still taken; for the same
    // reason the lambda must return nothing.
    auto shoot = [](VarnisDialog& dialog, UINT templateId, const char* name) {
        ASSERT_TRUE(dialog.Create(templateId, nullptr));
        // Moved to the corner with its size kept, so the picture does not depend on where the
        // window would have opened.
        dialog.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        dialog.ShowWindow(SW_SHOW);
        ::RedrawWindow(dialog.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
        // The redraw above paints the window and its children at once; what is still queued is
        // handled before the comparison.
        Pump();
        Discaro::User::Testing::ExpectMatchesReference(dialog.m_hWnd, DISCARO_MENU_SCREEN_REFERENCES, name);
        dialog.DestroyWindow();
    };
    {
        // The braces end each dialog's life before the next is made, while the records, the sets
        // and the facade declared above outlive them.
        FontFormControlDialog dialog(true, true, title, button, &facade);
        shoot(dialog, FontFormControlDialog::kTemplate, "menu-font-title");
    }
    {
        SettingBGMDialog dialog(&facade);
        shoot(dialog, SettingBGMDialog::kTemplate, "menu-music");
    }
    {
        SettingMovieSuperChapterDialog dialog(&facade);
        shoot(dialog, SettingMovieSuperChapterDialog::kTemplate, "menu-movie-chapters");
    }
    {
        SettingStillSuperChapterDialog dialog(&facade, 0);
        shoot(dialog, SettingStillSuperChapterDialog::kTemplate, "menu-still-chapters");
    }
}

} // namespace
