// The automatic screen's control panel in the program, headless: its
// layout in both builders, the source choice it offers and stores, the
// minutes, the start, the theme preview and its music, over the real theme
// manager and the build's themes.
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include <filesystem>

#include "Base/Utf8.h"
#include "ImageToolkit/TImageBmp.h"
#include "QuickoraFixture.h"
#include "Hubward/testing/ThemesHub.h"
#include "Sound/Sound.h"
#include "Stylestead/ILDvdThemeManager.h"
#include "Stylestead/ILThemeCategory.h"
#include "User/UserBackend.h"
#include "Utility/LRegistry.h"
#include "WidgetKit/TImageFactory.h"
#include "WidgetKit/TaskListTemplateDialog.h"
#include "dcaro-a/QuickoraMessages.h"
#include "dcaro-a/QuickoraThemeDialog.h"

namespace DcaroATest {
namespace {

using namespace Varnis;
namespace U = Discaro::User;

// Keys below the user hive. Tests write them before StartProgram, since the program takes its
// stored choices from there, and read them back through the same hive.
const char16_t kTapewell[] = u"Software\\Tervane\\Discaro\\1.3\\Tapewell";
const char16_t kThemeChoice[] = u"Software\\Tervane\\Discaro\\1.3\\DvdTheme";

// Used for failure messages and for the movie path, which CountVideoFrames takes as a char string.
std::string U8(std::u16string_view text)
{
    return Discaro::Text::Utf16ToUtf8(text, U'?');
}

// Fixture for tests that need the running program. StartProgram fills panel, which the view owns,
// so it must not be used after Close. A test that runs several cases calls NewApp, writes the
// settings, calls StartProgram, checks and then calls Close, because stored choices are picked up
// during a start.
class QuickoraPanels : public QuickoraTest {
protected:
    void SetUp() override
    {
        QuickoraTest::SetUp();
        PointAtBuiltThemes();
        // Cleared last, so that SoundCalls in a test counts from the program's start and not from
        // the setup.
        Discaro::Sound::ClearSoundEvents();
    }
    void TearDown() override
    {
        QuickoraTest::TearDown();
        // The null name stops a sound. Theme music is started asynchronously and looped, so it
        // would otherwise have no end of its own and could run on into the next test.
        Discaro::Sound::PlaySound(nullptr, 0);
    }
    // The program over the themes, in test mode; compact on request.
    void StartProgram(bool compact = false)
    {
        std::vector<std::u16string> arguments{u"/NOCHECK"};
        if (compact) arguments.push_back(u"/c1");
        // The ASSERT macros need a function returning void, and a failing one leaves just this
        // helper, not the test that called it.
        ASSERT_TRUE(StartOverThemes(arguments));
        Pump();
        ASSERT_NE(View(), nullptr);
        panel = &View()->ControlPanel();
        ASSERT_NE(panel->m_hWnd, nullptr);
    }
    // The panel's registered messages posted to the screen so far (taken
    // off the queue), as names' first parameters in order.
    std::vector<std::pair<UINT, WPARAM>> TakePosted()
    {
        // 0xC000 to 0xFFFF is the range RegisterWindowMessage hands out, so other queued messages
        // stay where they are. What is taken is not dispatched, so the screen never acts on it.
        // Tests also call this just to empty the queue before the step they measure.
        std::vector<std::pair<UINT, WPARAM>> out;
        MSG m;
        while (PeekMessageW(&m, View()->m_hWnd, 0xC000, 0xFFFF, PM_REMOVE)) out.emplace_back(m.message, m.wParam);
        return out;
    }
    void Press(UINT id)
    {
        // This is the notification a button sends its parent on a click. The button itself
        // receives nothing, so a check box would not toggle; the mute test sends BM_CLICK for that
        // reason.
        panel->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(panel->Control(id)->m_hWnd));
    }
    void SetText(UINT id, const char16_t* text) { panel->Control(id)->SetWindowText(text); }
    std::u16string Text(UINT id)
    {
        CString text;
        panel->Control(id)->GetWindowText(text);
        return std::u16string(text.GetString());
    }
    bool Checked(UINT id) { return panel->Control(id)->SendMessage(BM_GETCHECK, 0, 0) == BST_CHECKED; }
    // BM_SETCHECK changes this one button and sends no click notification. The other radios of a
    // group keep their state, which is why callers set one radio and clear its partner in a second
    // call.
    void Check(UINT id, bool on) { panel->Control(id)->SendMessage(BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0); }
    std::optional<std::uint32_t> Tapewell(const char16_t* name)
    {
        return SettingsTest::GetDword(hives->User(), kTapewell, name);
    }
    void SetTapewell(const char16_t* name, std::uint32_t value)
    {
        SettingsTest::PutDword(hives->User(), kTapewell, name, value);
    }
    ILDvdThemeManager& Themes() { return *themesHub->GetThemeManager(); }

    QuickoraThemeDialog* panel = nullptr;
};

// A window's rectangle in its parent's client coordinates.
RECT Placed(CWnd* window)
{
    CRect rect;
    window->GetWindowRect(&rect);
    window->GetParent()->ScreenToClient(&rect);
    return rect;
}

// Rectangles are compared as text so that a failure prints the four numbers, for example
// "0,0,1018,42" as left, top, right, bottom.
std::string Show(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

TEST_F(QuickoraPanels, EveryPartSitsWhereTheLayoutPutsIt)
{
    // Screen parts (0: the panel itself) and the panel's controls. The four
    // icon buttons are then fitted to their captions: their right edges move.
    struct Row {
        // Tells whose child the id is: true looks it up on the view, false on the panel. Id 0 is
        // handled before this flag is read.
        bool onScreen;
        UINT id;
        // Both columns are in the parent's client coordinates. Rows marked onScreen are relative
        // to the screen, the others to the panel, so the panel's own offset of 1,67 is not part of
        // them.
        RECT normal;
        RECT compact;
    } const rows[] = {
        {true, 10025, {0, 0, 1018, 42}, {0, 0, 794, 26}},
        {true, 10063, {0, 42, 1018, 63}, {0, 26, 794, 52}},
        {true, 0, {1, 67, 768, 620}, {1, 67, 577, 501}},
        {false, 10008, {33, 10, 333, 29}, {33, 10, 333, 29}},
        {false, 10000, {31, 31, 250, 50}, {31, 31, 201, 50}},
        {false, 10009, {40, 68, 520, 428}, {40, 68, 360, 308}},
        {false, 10032, {43, 433, 143, 466}, {43, 313, 143, 346}},
        {false, 10033, {143, 433, 513, 466}, {143, 313, 353, 346}},
        {false, 10001, {370, 29, 520, 59}, {210, 29, 360, 59}},
        {false, 10002, {565, 207, 731, 247}, {400, 150, 566, 190}},
        {false, 10003, {568, 256, 714, 313}, {398, 196, 544, 253}},
        {false, 10004, {33, 517, 161, 547}, {33, 397, 161, 427}},
        {false, 10005, {161, 517, 289, 547}, {161, 397, 289, 427}},
        {false, 10006, {289, 517, 417, 547}, {289, 397, 417, 427}},
        {false, 10007, {417, 517, 545, 547}, {417, 397, 545, 427}},
        {false, 10054, {587, 386, 713, 400}, {412, 272, 538, 286}},
        {false, 10055, {587, 405, 713, 419}, {412, 291, 538, 305}},
        {false, 10052, {388, 480, 468, 494}, {307, 353, 367, 367}},
        {false, 10051, {252, 480, 312, 494}, {226, 353, 282, 367}},
        {false, 10053, {572, 367, 716, 424}, {397, 253, 541, 310}},
        {false, 10056, {572, 430, 716, 498}, {397, 316, 541, 384}},
        {false, 10050, {312, 474, 368, 501}, {250, 370, 275, 386}},
        {false, 10049, {468, 474, 524, 501}, {327, 370, 351, 386}},
        {false, 10058, {660, 460, 694, 477}, {485, 346, 519, 363}},
        {false, 10057, {579, 448, 660, 462}, {404, 334, 485, 348}},
        {false, 10059, {662, 445, 691, 460}, {487, 331, 516, 346}},
        {false, 10060, {662, 477, 691, 492}, {487, 363, 516, 378}},
        {false, 10061, {550, 187, 731, 247}, {385, 130, 551, 190}},
    };
    // What is painted rather than placed: the divider on the screen, the
    // preview frame, title band, separator and bottom bar on the panel.
    struct Painted {
        // In screen coordinates, unlike the panel areas below. The divider starts where the panel
        // ends: 768 in the normal layout, 577 in the compact one.
        RECT divider;
        QuickoraPanelPaintRects panel;
    } const painted[2] = {
        {{768, 67, 783, 620}, {{31, 62, 526, 431}, {33, 431, 526, 468}, {0, 506, 767, 516}, {0, 516, 767, 547}}},
        {{577, 67, 592, 501}, {{31, 62, 366, 311}, {33, 311, 366, 348}, {0, 386, 576, 396}, {0, 396, 576, 428}}},
    };
    // The flag doubles as an index into painted and hosts, so their first entry has to be the
    // normal layout and their second the compact one.
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "normal");
        // The layout is chosen by a start argument, so each one needs a program of its own.
        NewApp();
        StartProgram(compact);
        for (const Row& row : rows) {
            CWnd* window = row.id == 0 ? static_cast<CWnd*>(panel)
                                       : row.onScreen ? View()->GetDlgItem(row.id) : panel->Control(row.id);
            ASSERT_NE(window, nullptr) << row.id;
            RECT want = compact ? row.compact : row.normal;
            RECT got = Placed(window);
            // The final width depends on the caption and the font, so the right edge is taken from
            // the window itself. Left, top and bottom are still compared: 33, 517 and 547 for
            // 10004 in the normal layout. The width has its own test below.
            if (row.id >= 10004 && row.id <= 10007) want.right = got.right;
            EXPECT_EQ(Show(got), Show(want)) << row.id;
        }
        // The error panels' host dialogs, placed on the screen by the layout.
        const RECT hosts[2][2] = {{{768, 71, 1013, 203}, {768, 284, 1013, 416}},
                                  {{577, 71, 789, 203}, {577, 282, 789, 414}}};
        // Same order as the columns of hosts: disc first, then camcorder. Both hosts are 132 high
        // in either layout, but 245 wide in the normal one and 212 in the compact one.
        const QuickoraErrorPanelSlot* slots[2] = {&View()->DiscErrorSlot(), &View()->CamcorderErrorSlot()};
        for (int i = 0; i < 2; ++i) {
            ASSERT_NE(slots[i]->host, nullptr) << i;
            EXPECT_EQ(Show(Placed(slots[i]->host)), Show(hosts[compact][i])) << (i ? "camcorder" : "disc");
        }
        const AbstractQuickoraRectBuilder* builder = View()->RectBuilder();
        ASSERT_NE(builder, nullptr);
        RECT divider;
        builder->GetDividerRect(divider);
        EXPECT_EQ(Show(divider), Show(painted[compact].divider));
        QuickoraPanelPaintRects areas;
        builder->GetPanelPaintRects(areas);
        // The struct is read as an array so the four areas can be compared in a loop. This relies
        // on it holding exactly four RECTs in the order of the painted table; a member added or
        // moved there means changing the table and this cast too.
        const RECT (&got)[4] = reinterpret_cast<const RECT (&)[4]>(areas);
        const RECT (&want)[4] = reinterpret_cast<const RECT (&)[4]>(painted[compact].panel);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Show(got[i]), Show(want[i])) << i;
        Close();
    }
}

TEST_F(QuickoraPanels, TheIconButtonsAreFittedToTheirCaptions)
{
    StartProgram();
    for (UINT id : {10004u, 10005u, 10006u, 10007u}) {
        CWnd* button = panel->Control(id);
        CClientDC dc(button);
        // A fresh DC carries the system's default font, and measuring with that would give another
        // width than the button's own font. The old object goes back in before the DC is released.
        HGDIOBJ old = ::SelectObject(dc.m_hDC, reinterpret_cast<HGDIOBJ>(button->SendMessage(WM_GETFONT, 0, 0)));
        CString text;
        button->GetWindowText(text);
        // DT_CALCRECT fills this in with the size of the text and draws nothing.
        RECT measured{0, 0, 0, 0};
        ::DrawTextW(dc.m_hDC, text, text.GetLength(), &measured, DT_CALCRECT | DT_SINGLELINE | DT_VCENTER);
        ::SelectObject(dc.m_hDC, old);
        const RECT placed = Placed(button);
        // The fitted width is the text plus 34 in total, so a caption measuring 60 gives a button
        // 94 wide.
        EXPECT_EQ(placed.right - placed.left, 32 + measured.right - measured.left + 2) << id;
    }
}

TEST_F(QuickoraPanels, TheSourceChoiceIsStoredWhenTheScreenGoesOnlyIfAnalogCaptureWasPossible)
{
    // Device is stored as 1 for analog and 0 for the camcorder, input as 1 or 2. In the first case
    // the radios stand on analog and input 2, so a store that went ahead would leave 1 and 2
    // instead of the seeded 7 and 9.
    struct Case {
        const char* name;
        bool possible;
        bool analog; // else the camcorder radio
        bool inputTwo; // else input 1
        std::optional<std::uint32_t> device, input; // afterwards
    } const cases[] = {
        {"never possible", false, true, true, 7, 9},
        {"analog, input 1", true, true, false, 1, 1},
        {"camcorder, input 2", true, false, true, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewApp();
        // 7 and 9 differ from the values a store would write here (0, 1 or 2), so an untouched
        // setting can be told from a rewritten one.
        SetTapewell(u"CurrentDevice", 7);
        SetTapewell(u"CurrentAnalogVideoInput", 9);
        StartProgram();
        QuickoraSourceFlags flags;
        flags.analogPossible = c.possible;
        flags.inputA = flags.inputB = true;
        panel->SetCaptureSources(flags);
        // The radios are set after SetCaptureSources because that call picks radios itself from
        // the stored values and would overwrite the choice made here.
        Check(10052, c.analog);
        Check(10051, !c.analog);
        Check(10055, c.inputTwo);
        Check(10054, !c.inputTwo);
        TakePosted();
        // The choice is written while the screen closes, so the settings can be read back just
        // after this.
        Close();
        EXPECT_EQ(Tapewell(u"CurrentDevice"), c.device);
        EXPECT_EQ(Tapewell(u"CurrentAnalogVideoInput"), c.input);
    }
}

TEST_F(QuickoraPanels, CaptureSourcesPickTheStoredInputAndDevice)
{
    const UINT lanex = WM_VARNISQUICKORA_LANEX_RADIO, analog = WM_VARNISQUICKORA_ANALOG_RADIO;
    const UINT video1 = WM_VARNISQUICKORA_VIDEO1_RADIO, video2 = WM_VARNISQUICKORA_VIDEO2_RADIO;
    // The stored input is used if it is connected, otherwise the other one is taken. Input 1
    // counts as connected with A or C, input 2 with B. So a stored 2 with only A gives video 1,
    // and a stored 1 with only B gives video 2. With nothing stored, the device is the camcorder.
    // A stored 5 selects nothing and posts nothing.
    struct Case {
        const char* name;
        // Filled in the order analogPossible, inputA, inputB, inputC.
        QuickoraSourceFlags flags;
        std::optional<std::uint32_t> input, device; // stored before
        // In posting order: the input's message comes before the device's. With analog impossible
        // the camcorder message is still posted, though no radio is checked.
        std::vector<UINT> posted;
        std::vector<UINT> checked; // of 10054, 10055, 10051, 10052
    } const cases[] = {
        // (The rows share the store: the first stores nothing.)
        {"nothing stored, only B", {true, false, true, false}, std::nullopt, std::nullopt, {video2, lanex}, {10055, 10051}},
        {"analog impossible", {false, true, true, true}, 1, 1, {lanex}, {}},
        {"input 2 stored, only A", {true, true, false, false}, 2, 1, {video1, analog}, {10054, 10052}},
        {"input 1 stored, A and B", {true, true, true, false}, 1, 0, {video1, lanex}, {10054, 10051}},
        {"input 1 stored, only B", {true, false, true, false}, 1, 0, {video2, lanex}, {10055, 10051}},
        {"input 2 stored, only C", {true, false, false, true}, 2, 1, {video1, analog}, {10054, 10052}},
        {"unknown values change nothing", {true, true, true, false}, 5, 5, {}, {}},
        {"no inputs: only the device", {true, false, false, false}, 1, 1, {analog}, {10052}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewApp();
        // Closing with analog possible writes the choice into this same store. Every row after the
        // first sets both values, so nothing is carried over from the row before.
        if (c.input) SetTapewell(u"CurrentAnalogVideoInput", *c.input);
        if (c.device) SetTapewell(u"CurrentDevice", *c.device);
        StartProgram();
        // Drops what the start itself may have posted, so that the messages counted below come
        // from SetCaptureSources.
        TakePosted();
        panel->SetCaptureSources(c.flags);
        std::vector<UINT> posted;
        for (const auto& [message, first] : TakePosted()) {
            EXPECT_EQ(first, 0u);
            posted.push_back(message);
        }
        EXPECT_EQ(posted, c.posted);
        // Collected in the order of the id list below, so the expected lists have to name their
        // ids in that order as well.
        std::vector<UINT> checked;
        for (UINT id : {10054u, 10055u, 10051u, 10052u})
            if (Checked(id)) checked.push_back(id);
        EXPECT_EQ(checked, c.checked);
        // With analog impossible these controls are hidden, and their enabled state is then left
        // unchecked.
        if (c.flags.analogPossible) {
            EXPECT_EQ(panel->Control(10054)->IsWindowEnabled() != FALSE, c.flags.inputA || c.flags.inputC);
            EXPECT_EQ(panel->Control(10055)->IsWindowEnabled() != FALSE, c.flags.inputB);
        }
        for (UINT id : {10054u, 10055u, 10052u, 10051u, 10050u, 10049u})
            EXPECT_EQ(panel->Control(id)->IsWindowVisible() != FALSE, c.flags.analogPossible) << id;
        Close();
    }
}

TEST_F(QuickoraPanels, PressesBecomeTheScreensMessages)
{
    StartProgram();
    // Analog possible with A and B connected makes both input radios visible and enabled before
    // they are pressed.
    panel->SetCaptureSources(QuickoraSourceFlags{true, true, true, false});
    // Two controls can share a message: 10050 posts the same one as the radio 10051, and 10049 the
    // same as 10052.
    const struct {
        UINT id;
        UINT message;
    } cases[] = {
        {10051, WM_VARNISQUICKORA_LANEX_RADIO},  {10050, WM_VARNISQUICKORA_LANEX_RADIO},
        {10052, WM_VARNISQUICKORA_ANALOG_RADIO}, {10049, WM_VARNISQUICKORA_ANALOG_RADIO},
        {10054, WM_VARNISQUICKORA_VIDEO1_RADIO}, {10055, WM_VARNISQUICKORA_VIDEO2_RADIO},
        {10004, WM_VARNISQUICKORA_DETAIL_SETTING},
    };
    for (const auto& c : cases) {
        TakePosted();
        Press(c.id);
        EXPECT_EQ(TakePosted(), (std::vector<std::pair<UINT, WPARAM>>{{c.message, 0}})) << c.id;
    }
    // Exit, and closing the panel, close the program's main window; Enter
    // and Escape do nothing.
    for (const auto& close : {std::function<void()>([&] { Press(10007); }),
                              std::function<void()>([&] { panel->SendMessage(WM_CLOSE, 0, 0); })}) {
        close();
        MSG m;
        // The close request is posted, not sent, so it can be taken off the queue before it is
        // handled. The program therefore stays open for the second way of closing and for the
        // Enter and Escape checks.
        ASSERT_TRUE(PeekMessageW(&m, app->m_pMainWnd->m_hWnd, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE));
        EXPECT_EQ(m.wParam, static_cast<WPARAM>(SC_CLOSE));
    }
    // IDOK and IDCANCEL are what Enter and Escape become in a dialog, where the default handling
    // ends it. The panel has to survive both.
    panel->SendMessage(WM_COMMAND, IDOK, 0);
    panel->SendMessage(WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(TakePosted().empty());
    EXPECT_NE(panel->m_hWnd, nullptr);
    EXPECT_TRUE(::IsWindow(panel->m_hWnd));
}

TEST_F(QuickoraPanels, TheMinutesButtonsBringTheLengthBackIntoRange)
{
    StartProgram();
    EXPECT_EQ(Text(10058), u"60");
    // 10059 adds a minute and 10060 takes one off; the result is then limited to 1 to 120. The
    // step comes first: 150 less one is 149, shown as 120 and not 119, and 0 plus one is 1. The
    // row with "xyz" depends on the row before it: text that is no number brings back the 8 shown
    // there.
    struct Case {
        const char16_t* typed;
        UINT button;
        const char16_t* shown;
    } const cases[] = {
        {u"120", 10059, u"120"}, {u"1", 10060, u"1"},    {u"150", 10059, u"120"}, {u"0", 10060, u"1"},
        {u"60", 10059, u"61"},   {u"60", 10060, u"59"},  {u"150", 10060, u"120"}, {u"0", 10059, u"1"},
        {u"7", 10059, u"8"},     {u"xyz", 10059, u"8"},
    };
    for (const Case& c : cases) {
        SetText(10058, c.typed);
        Press(c.button);
        EXPECT_EQ(Text(10058), c.shown) << "typed " << U8(c.typed) << ", pressed " << c.button;
    }
}

TEST_F(QuickoraPanels, StartValidatesTheLengthOnlyForATimedAnalogRun)
{
    const UINT start = WM_VARNISQUICKORA_START;
    // The message's first parameter is 1 for an analog run and 0 otherwise. An empty list means
    // the start was refused. The last row has the analog radio checked but analog impossible, so
    // it counts as a camcorder run and "abc" is not looked at.
    struct Case {
        bool possible;
        bool analog;
        const char16_t* typed;
        std::vector<std::pair<UINT, WPARAM>> posted;
    } const cases[] = {
        {true, true, u"121", {}},
        {true, true, u"abc", {}},
        {true, true, u"0", {}},
        {true, true, u"30", {{start, 1}}},
        {true, false, u"abc", {{start, 0}}},
        {false, true, u"abc", {{start, 0}}},
    };
    StartProgram();
    for (const Case& c : cases) {
        panel->SetCaptureSources(QuickoraSourceFlags{c.possible, true, false, false});
        Check(10052, c.analog);
        Check(10051, !c.analog);
        TakePosted();
        SetText(10058, c.typed);
        Press(10003);
        EXPECT_EQ(TakePosted(), c.posted) << U8(c.typed);
    }
    // 30 is the one length that was accepted. Neither the refused values nor the "abc" of the
    // later camcorder runs replaced it.
    EXPECT_EQ(panel->GetCaptureMinutes(), 30u);
}

TEST_F(QuickoraPanels, StoredThemeChoicesOutOfRangeFallBackToTheFirst)
{
    // The two values fall back separately. A category of 9 becomes 0 while the stored theme 1 is
    // kept, and a theme of 9 becomes 0 within the category that was chosen.
    struct Case {
        std::uint32_t category, theme;
        unsigned activeCategory, activeTheme;
    } const cases[] = {{0, 1, 0, 1}, {1, 0, 1, 0}, {9, 1, 0, 1}, {0, 9, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.category) + "/" + std::to_string(c.theme));
        NewApp();
        SettingsTest::PutDword(hives->User(), kThemeChoice, u"SelectedCategory", c.category);
        SettingsTest::PutDword(hives->User(), kThemeChoice, u"SelectedTheme", c.theme);
        StartProgram();
        EXPECT_EQ(Themes().GetActiveThemeCategoryIndex(), c.activeCategory);
        EXPECT_EQ(Themes().GetThemeCategory(c.activeCategory)->GetActiveThemeIndex(), c.activeTheme);
        const ILDvdTheme* theme = Themes().GetThemeCategory(c.activeCategory)->GetTheme(c.activeTheme);
        EXPECT_EQ(Text(10033), u"Theme: " + std::u16string(theme->GetName().GetString()));
        EXPECT_TRUE(Checked(10002));
        Close();
    }
}

TEST_F(QuickoraPanels, MuteStopsTheSampleMusicAndUnmutingLoopsItAgain)
{
    StartProgram();
    const ILDvdTheme* theme = Themes().GetThemeCategory(0)->GetTheme(0);
    // The rest of the test needs a first theme that has sample music.
    ASSERT_TRUE(theme->HasThemeSampleBgm());
    const std::u16string music = theme->GetThemeSampleBgm().GetPathName().GetString();
    // Shown unmuted: what played stops, the theme's music loops.
    EXPECT_EQ(SoundCalls(), (std::vector<std::u16string>{u"", music}));
    // Looping works only together with asynchronous play, and the asynchronous flag also keeps the
    // call from holding up the window's thread.
    for (const auto& e : Discaro::Sound::SoundEvents()) {
        if (e.kind == Discaro::Sound::SoundEvent::Call && e.file == music) {
            EXPECT_EQ(e.flags, Discaro::Sound::kSoundFile | Discaro::Sound::kSoundAsync | Discaro::Sound::kSoundLoop);
        }
    }
    // It plays over and over: a second pass starts after the first ends.
    const auto passes = [&] {
        // A Call event stands for one request to play and a Start event for one pass through the
        // file, so a single looping call adds a Start each time round.
        int count = 0;
        for (const auto& e : Discaro::Sound::SoundEvents())
            count += e.kind == Discaro::Sound::SoundEvent::Start && e.file == music;
        return count;
    };
    // The wait ends as soon as the second pass starts. The limit turns music that does not loop
    // into a failed check instead of an endless wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (passes() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(passes(), 2);
    // The steps build on each other: the program started unmuted, and each click turns the state
    // over.
    struct Step {
        bool mute;
        std::vector<std::u16string> calls;
        std::uint32_t stored;
    } const steps[] = {{true, {u""}, 1}, {false, {u"", music}, 0}};
    for (const Step& s : steps) {
        Discaro::Sound::ClearSoundEvents();
        // BM_CLICK toggles the check box and notifies the panel, as a real click does. The setting
        // is read back below without closing, so it has to be stored at the click.
        panel->Control(10032)->SendMessage(BM_CLICK, 0, 0);
        ASSERT_EQ(Checked(10032), s.mute);
        EXPECT_EQ(SoundCalls(), s.calls) << s.mute;
        EXPECT_EQ(GeneralDword(u"ThemePreviewMute"), s.stored);
    }
    // A stored mute holds from the start.
    Close();
    NewApp();
    SetGeneralDword(u"ThemePreviewMute", 1);
    // Removes the sounds of the first program and its closing, so that the last check sees just
    // the second start.
    Discaro::Sound::ClearSoundEvents();
    StartProgram();
    EXPECT_TRUE(Checked(10032));
    EXPECT_EQ(SoundCalls(), std::vector<std::u16string>{u""});
}

TEST_F(QuickoraPanels, AMotionThemesSampleMovieLoopsInThePreview)
{
    SettingsTest::PutDword(hives->User(), kThemeChoice, u"SelectedCategory", 1);
    StartProgram();
    Varnis::Quickora::ThemePreviewMonitor& preview = panel->GetPreview();
    ASSERT_TRUE(preview.IsPlaying());
    const ILDvdTheme* theme = Themes().GetThemeCategory(1)->GetTheme(0);
    // Counted from the file itself, independently of the player being tested.
    const int frames = Testing::CountVideoFrames(U8(theme->GetThemeSampleMovie().GetPathName().GetString()));
    ASSERT_GT(frames, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A movie played once would stop at its own frame count. Going more than five past it proves a
    // second round: 100 frames need at least 106 shown. Messages are pumped between looks because
    // nothing else on this thread dispatches them meanwhile.
    while (preview.FramesShown() <= frames + 5 && std::chrono::steady_clock::now() < until) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(preview.FramesShown(), frames + 5);
    EXPECT_FALSE(preview.Play()); // already playing
}

TEST_F(QuickoraPanels, TwoPreviewsNeverPaintAPictureTheCacheLetGo)
{
    StartProgram();
    // A second preview beside the panel's, as the theme selection has.
    Varnis::Quickora::ThemePreviewMonitor other;
    ASSERT_TRUE(other.Create(u"STATIC", u"", WS_CHILD | WS_VISIBLE, CRect(600, 80, 680, 140), panel, 4242));
    Varnis::Quickora::ThemePreviewMonitor& shown = panel->GetPreview();
    // The count checked at the end depends on starting with an empty cache.
    TImageFactory::ReleaseAll();
    const std::string folder = hives->root + "/pictures";
    std::filesystem::create_directories(folder);
    const TImage* first = nullptr;
    // The first picture goes to the panel's preview and the other ten to the second one, so the
    // cache is filled and emptied while the panel still shows picture 0.
    for (int i = 0; i < 11; ++i) {
        TImage picture;
        // The width tells the pictures apart: 16 for the first, 26 for the last. The check for 16
        // at the end relies on it.
        ASSERT_TRUE(picture.Create(16 + i, 12, 24));
        const std::string path = folder + "/p" + std::to_string(i) + ".bmp";
        ASSERT_EQ(TImageBmp().Save(picture, path.c_str()), S_OK);
        Varnis::Quickora::ThemePreviewMonitor& target = i == 0 ? shown : other;
        target.SetPicture(LFile(LString(Discaro::Text::Utf8ToUtf16(path).c_str())));
        ASSERT_NE(target.GetPicture(), nullptr) << i;
        // Kept to compare addresses at the end; it does not keep the picture alive.
        if (i == 0) first = target.GetPicture().get();
        shown.UpdateWindow();
        other.UpdateWindow();
    }
    // The eleventh emptied the cache before it went in; the panel's picture
    // lives on with the panel and still paints.
    EXPECT_EQ(TImageFactory::Count(TImageFactory::Cache::Picture), 1u);
    EXPECT_EQ(shown.GetPicture().get(), first);
    EXPECT_EQ(shown.GetPicture()->GetWidth(), 16);
    // UpdateWindow paints only when a part of the window is invalid, so without this the last
    // paint would not happen.
    shown.Invalidate();
    shown.UpdateWindow();
    // The second preview is a child of the panel and goes first, while its parent still exists.
    other.DestroyWindow();
}

} // namespace
} // namespace DcaroATest

namespace DcaroATest {
namespace {

TEST_F(QuickoraPanels, ThePanelInBothLayoutsMatchesItsReviewedPicture)
{
    for (const bool compact : {false, true}) {
        // Serves both as the trace text and as the name of the reference picture, so renaming it
        // means renaming the picture as well.
        const char* name = compact ? "panel-compact" : "panel-normal";
        SCOPED_TRACE(name);
        NewApp();
        StartProgram(compact);
        // Finishes pending painting before the window is compared.
        panel->UpdateWindow();
        Discaro::User::Testing::ExpectMatchesReference(panel->m_hWnd, DISCARO_DCARO_A_REFERENCES, name);
        Close();
    }
}

} // namespace
} // namespace DcaroATest
