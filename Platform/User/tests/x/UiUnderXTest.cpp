// The layer on an X server with a window manager (run by PlatformUserUnderX:
// xvfb-run, openbox, the SDL back end): a person's real pointer and keys
// (XTest) against what the layer's windows do with them, and what the
// desktop is told of each window. The person acts on a thread of its own
// while the test's thread runs the layer's loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Resource/DialogTemplate.h"
#include "User/CommonDialogs.h"
#include "User/Controls.h"
#include "User/UserBackend.h"
#include "User/testing/XPerson.h"

using namespace Discaro::User;
using namespace Discaro::User::Testing;

namespace {

constexpr UINT kPersonDone = WM_APP + 1;

// What the test's top-level windows were told: presses on their own area
// and button clicks of their children.
std::atomic<int> gPresses{0};
std::atomic<int> gClicks{0};
std::atomic<int> gLetters{0}; // presses of letter keys

LRESULT TopProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_LBUTTONDOWN) ++gPresses;
    if (message == WM_KEYDOWN && wParam >= 'A' && wParam <= 'Z') ++gLetters;
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) ++gClicks;
    return DefWindowProcW(window, message, wParam, lParam);
}

bool Holds(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

class UiUnderX : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* backend = std::getenv("DISCARO_UI_BACKEND");
        if (!backend || std::strcmp(backend, "sdl") != 0 || !BackendReady())
            GTEST_SKIP() << "run by PlatformUserUnderX";
        RegisterClasses();
        gPresses = 0;
        gClicks = 0;
        gLetters = 0;
    }
    void TearDown() override
    {
        if (person_.joinable()) person_.join();
        for (HWND w : made_)
            if (IsWindow(w)) DestroyWindow(w);
        made_.clear();
    }

    static void RegisterClasses()
    {
        static bool done = false;
        if (done) return;
        done = true;
        WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = TopProcedure;
        c.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
        c.lpszClassName = u"XTop";
        RegisterClassExW(&c);
    }

    HWND MakeTop(int x, int y, int width, int height, DWORD style = WS_POPUP | WS_VISIBLE | WS_CAPTION)
    {
        HWND w = CreateWindowExW(0, u"XTop", u"Owner", style, x, y, width, height, nullptr, nullptr, nullptr, nullptr);
        made_.push_back(w);
        return w;
    }

    // Runs the person's part on its thread; the layer's loop runs here
    // until the person is done.
    void Act(HWND top, std::function<void(XPerson&)> part)
    {
        FlushScreen();
        person_ = std::thread([top, part] {
            XPerson person;
            if (person.Ready()) part(person);
            PostMessageW(top, kPersonDone, 0, 0);
        });
        MSG m;
        while (GetMessageW(&m, nullptr, 0, 0)) {
            if (m.message == kPersonDone) break;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        person_.join();
    }

    std::thread person_;
    std::vector<HWND> made_;
};

TEST_F(UiUnderX, AClickReachesTheButtonsInsideAGroupBox)
{
    HWND top = MakeTop(100, 100, 320, 200);
    auto control = [&](const char16_t* text, DWORD style, int id, int x, int y, int w, int h) {
        return CreateWindowExW(0, u"Button", text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, top,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    };
    control(u"Group", BS_GROUPBOX, 9, 10, 10, 280, 120);
    HWND radio = control(u"Radio", BS_AUTORADIOBUTTON | WS_GROUP, 10, 20, 30, 100, 20);
    HWND check = control(u"Check", BS_AUTOCHECKBOX | WS_GROUP, 11, 20, 60, 100, 20);
    Act(top, [&](XPerson& person) {
        person.Click(person.CentreOf(radio));
        person.Click(person.CentreOf(check));
        WaitFor([&] { return SendMessageW(check, BM_GETCHECK, 0, 0) == BST_CHECKED; }, 5);
    });
    EXPECT_EQ(SendMessageW(radio, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);
}

// A window that notes the keys it is told of, and what GetKeyState says of
// Ctrl as it takes a letter's press. On Ctrl's press it first looks ahead
// in its queue (as a loop peeking for one kind of message does) until
// Ctrl's release has been routed behind it.
// The person's thread waits on the count: the notes themselves are the
// loop's, read once the person is done.
struct KeyNotes {
    std::vector<std::string> seen; // "down S", "char s", ...
    std::atomic<std::size_t> count{0};
    bool controlWithS = false;
    void Note(std::string note)
    {
        seen.push_back(std::move(note));
        ++count;
    }
};
KeyNotes* gNotes = nullptr;
constexpr UINT kNeverPosted = WM_APP + 77;

LRESULT KeyProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_KEYDOWN && gNotes) {
        if (wParam == VK_CONTROL) {
            WaitFor(
                [] {
                    MSG m;
                    PeekMessageW(&m, nullptr, kNeverPosted, kNeverPosted, PM_NOREMOVE);
                    return !(GetAsyncKeyState(VK_CONTROL) & 0x8000);
                },
                5);
        } else {
            gNotes->Note("down " + std::string(1, static_cast<char>(wParam)));
            if (wParam == 'S') gNotes->controlWithS = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
        }
    }
    if (message == WM_CHAR && gNotes) gNotes->Note("char " + std::string(1, static_cast<char>(wParam)));
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(UiUnderX, GetKeyStateAnswersForTheMessageTakenNotForInputQueuedBehindIt)
{
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = KeyProcedure;
    c.lpszClassName = u"XKeys";
    RegisterClassExW(&c);
    HWND top = CreateWindowExW(0, u"XKeys", u"Keys", WS_POPUP | WS_VISIBLE | WS_CAPTION, 100, 100, 300, 200, nullptr,
                               nullptr, nullptr, nullptr);
    made_.push_back(top);
    SetFocus(top);
    KeyNotes notes;
    gNotes = &notes;
    Act(top, [&](XPerson& person) {
        person.Click(person.CentreOf(top));
        WaitFor([&] { return person.Focus() == NativeWindowOf(top); }, 5);
        // A quick Ctrl+S: Ctrl is let go before the program takes the S.
        person.Hold("Control_L", true);
        person.Key("s");
        person.Hold("Control_L", false);
        WaitFor([&] { return notes.count > 0; }, 5);
    });
    gNotes = nullptr;
    EXPECT_EQ(notes.seen, std::vector<std::string>{"down S"});
    EXPECT_TRUE(notes.controlWithS) << "Ctrl read as up while the program took Ctrl+S";
}

TEST_F(UiUnderX, EachTypedCharacterFollowsItsOwnKeyPress)
{
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = KeyProcedure;
    c.lpszClassName = u"XKeys";
    RegisterClassExW(&c);
    HWND top = CreateWindowExW(0, u"XKeys", u"Keys", WS_POPUP | WS_VISIBLE | WS_CAPTION, 100, 100, 300, 200, nullptr,
                               nullptr, nullptr, nullptr);
    made_.push_back(top);
    SetFocus(top);
    KeyNotes notes;
    gNotes = &notes;
    Act(top, [&](XPerson& person) {
        person.Click(person.CentreOf(top));
        WaitFor([&] { return person.Focus() == NativeWindowOf(top); }, 5);
        for (const char* key : {"a", "b", "c", "d"}) person.Key(key);
        WaitFor([&] { return notes.count >= 8; }, 5);
    });
    gNotes = nullptr;
    EXPECT_EQ(notes.seen, (std::vector<std::string>{"down A", "char a", "down B", "char b", "down C", "char c",
                                                     "down D", "char d"}));
}

// A box of the layer's dialog manager: a text and OK.
Discaro::Resource::DialogTemplate Box()
{
    Discaro::Resource::DialogTemplate t;
    t.x = 200;
    t.y = 180;
    t.width = 300;
    t.height = 110;
    t.caption = u"Box";
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.controls.push_back({-1, u"STATIC", u"Erase the disc?", 16, 16, 260, 20, WS_VISIBLE | SS_LEFT, 0});
    t.controls.push_back({IDOK, u"BUTTON", u"OK", 190, 50, 90, 26, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0});
    return t;
}

std::atomic<HWND> gBox{nullptr};

INT_PTR BoxProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        gBox = dialog;
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

TEST_F(UiUnderX, AClickOnOkEndsAModalBoxWhileTheDesktopFocusIsElsewhere)
{
    HWND owner = MakeTop(50, 50, 600, 400);
    gBox = nullptr;
    FlushScreen();
    std::atomic<bool> clicked{false};
    person_ = std::thread([&] {
        XPerson person;
        if (!person.Ready()) return;
        ASSERT_TRUE(WaitFor([&] { return gBox.load() && person.Viewable(NativeWindowOf(gBox)); }));
        const HWND box = gBox;
        // The desktop's focus on the owner (a person came back to it, or the
        // window manager handed it back): the click on OK also focuses the box.
        person.SetFocus(NativeWindowOf(owner));
        person.Click(person.CentreOf(GetDlgItem(box, IDOK)));
        clicked = true;
        // A box that ignored the click is ended by Escape, to fail the test
        // and not hang it.
        if (!WaitFor([&] { return !IsWindow(box); }, 5)) person.Key("Escape");
    });
    const INT_PTR result = DialogBoxIndirectParamW(nullptr, Box(), owner, BoxProcedure, 0);
    person_.join();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(result, IDOK);
}

// SDL wakes its waiting thread by an event sent to one of its windows, from
// whichever thread hands it work; the window may be gone by then (a box
// closed meanwhile). The BadWindow that comes back must not end the program.
// (Run alone by PlatformUserGoneWindowUnderX: an XPerson made before in the
// process drops every error itself.)
TEST_F(UiUnderX, AnEventSentToAGoneWindowLeavesTheProgramRunning)
{
    HWND top = MakeTop(60, 60, 300, 200);
    FlushScreen();
    const unsigned long native = NativeWindowOf(top);
    ASSERT_NE(native, 0u);
    DestroyWindow(top);
    FlushScreen();
    SendClientMessage(native);
    EXPECT_TRUE(BackendReady());
    // The screen's thread still answers.
    HWND next = MakeTop(80, 80, 300, 200);
    FlushScreen();
    EXPECT_NE(NativeWindowOf(next), 0u);
}

// A progress box (modal over the owner) and, over it, a question the owner
// opens when a worker's result is posted to it: the question is answered
// by Escape, then the progress box must still take its keys.
constexpr UINT kWorkerResult = WM_APP + 2;
std::atomic<HWND> gProgress{nullptr};
std::atomic<HWND> gQuestion{nullptr};
std::atomic<INT_PTR> gQuestionResult{-1};

INT_PTR QuestionProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        gQuestion = dialog;
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

LRESULT WorkerOwnerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kWorkerResult) {
        gQuestionResult = DialogBoxIndirectParamW(nullptr, Box(), window, QuestionProcedure, 0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

INT_PTR ProgressProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        gProgress = dialog;
        PostMessageW(GetWindow(dialog, GW_OWNER), kWorkerResult, 0, 0);
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

TEST_F(UiUnderX, AQuestionOverAProgressBoxLeavesTheKeysWithTheProgressBoxOnceAnswered)
{
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = WorkerOwnerProcedure;
    c.lpszClassName = u"XWorkerOwner";
    RegisterClassExW(&c);
    HWND owner = CreateWindowExW(0, u"XWorkerOwner", u"Owner", WS_POPUP | WS_VISIBLE | WS_CAPTION, 50, 50, 600, 400,
                                 nullptr, nullptr, nullptr, nullptr);
    made_.push_back(owner);
    gProgress = gQuestion = nullptr;
    gQuestionResult = -1;
    Discaro::Resource::DialogTemplate progress = Box();
    progress.caption = u"Writing";
    progress.y = 100;
    FlushScreen();
    bool questionEnded = false, progressEnded = false, ownerKeptDisabled = false;
    person_ = std::thread([&] {
        XPerson person;
        if (!person.Ready() || !WaitFor([&] { return gQuestion.load() && person.Viewable(NativeWindowOf(gQuestion)); }))
            return;
        // As a person does, the key comes once the box has the keyboard: a
        // loaded machine may show it before the window manager focuses it.
        WaitFor([&] { return person.Focus() == NativeWindowOf(gQuestion); }, 5);
        person.Key("Escape");
        questionEnded = WaitFor([&] { return !IsWindow(gQuestion); }, 5);
        if (!questionEnded) PostMessageW(gQuestion, WM_COMMAND, IDCANCEL, 0);
        WaitFor([&] { return !IsWindow(gQuestion); }, 5);
        ownerKeptDisabled = !IsWindowEnabled(owner);
        WaitFor([&] { return person.Focus() == NativeWindowOf(gProgress); }, 5);
        person.Key("Escape");
        progressEnded = WaitFor([&] { return !IsWindow(gProgress); }, 5);
        if (!progressEnded) PostMessageW(gProgress, WM_COMMAND, IDCANCEL, 0);
    });
    const INT_PTR result = DialogBoxIndirectParamW(nullptr, progress, owner, ProgressProcedure, 0);
    person_.join();
    EXPECT_TRUE(questionEnded) << "the question ignored Escape";
    EXPECT_EQ(gQuestionResult.load(), IDCANCEL);
    EXPECT_TRUE(progressEnded) << "the progress box ignored Escape once the question was answered";
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(ownerKeptDisabled) << "the question's end enabled the owner under the progress box";
    EXPECT_TRUE(IsWindowEnabled(owner));
}

// A question with marked answers, as message boxes have them (Win32's
// IDYES and IDNO).
constexpr int kYes = 6;
constexpr int kNo = 7;
Discaro::Resource::DialogTemplate Question()
{
    Discaro::Resource::DialogTemplate t = Box();
    t.controls.clear();
    t.controls.push_back({-1, u"STATIC", u"Erase the disc?", 16, 16, 260, 20, WS_VISIBLE | SS_LEFT, 0});
    t.controls.push_back({kYes, u"BUTTON", u"&Yes", 90, 50, 90, 26, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0});
    t.controls.push_back({kNo, u"BUTTON", u"&No", 190, 50, 90, 26, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0});
    return t;
}

constexpr int kEndedByTheTest = 0x7777;

INT_PTR AnswerProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        gBox = dialog;
        return TRUE;
    }
    const int id = LOWORD(wParam);
    if (message == WM_COMMAND && (id == kYes || id == kNo || id == IDCANCEL || id == kEndedByTheTest)) {
        EndDialog(dialog, id);
        return TRUE;
    }
    return FALSE;
}

TEST_F(UiUnderX, AQuestionTakesItsAnswersFromTheKeyboard)
{
    HWND owner = MakeTop(50, 50, 600, 400);
    struct Case {
        std::vector<const char*> keys; // a "+" holds the first key over the second
        INT_PTR answer;
    } cases[] = {{{"n"}, kNo}, {{"Alt_L+y"}, kYes}, {{"Tab", "Return"}, kNo}, {{"Escape"}, IDCANCEL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.front());
        gBox = nullptr;
        FlushScreen();
        person_ = std::thread([&] {
            XPerson person;
            if (!person.Ready() || !WaitFor([&] { return gBox.load() && person.Viewable(NativeWindowOf(gBox)); }))
                return;
            for (const char* key : c.keys) {
                const std::string k = key;
                if (const auto plus = k.find('+'); plus != std::string::npos) {
                    const std::string held = k.substr(0, plus), pressed = k.substr(plus + 1);
                    person.Hold(held.c_str(), true);
                    person.Key(pressed.c_str());
                    person.Hold(held.c_str(), false);
                } else {
                    person.Key(key);
                }
            }
            if (!WaitFor([&] { return !IsWindow(gBox); }, 5)) PostMessageW(gBox, WM_COMMAND, kEndedByTheTest, 0);
        });
        const INT_PTR result = DialogBoxIndirectParamW(nullptr, Question(), owner, AnswerProcedure, 0);
        person_.join();
        EXPECT_EQ(result, c.answer);
    }
}

TEST_F(UiUnderX, AModalBoxIsADialogOfItsOwnerAndStaysInFrontOfIt)
{
    HWND owner = MakeTop(50, 50, 600, 400);
    gBox = nullptr;
    FlushScreen();
    unsigned long transientFor = 0, ownerWindow = 0;
    std::vector<std::string> type, state;
    bool inFront = false, ended = false;
    person_ = std::thread([&] {
        XPerson person;
        if (!person.Ready() || !WaitFor([&] { return gBox.load() && person.Viewable(NativeWindowOf(gBox)); })) return;
        const HWND box = gBox;
        const unsigned long boxWindow = NativeWindowOf(box);
        ownerWindow = NativeWindowOf(owner);
        transientFor = person.TransientFor(boxWindow);
        type = person.AtomNames(boxWindow, "_NET_WM_WINDOW_TYPE");
        state = person.AtomNames(boxWindow, "_NET_WM_STATE");
        // A click on the owner beside the box: refused, and the box stays
        // in front where the person sees it.
        person.Click(person.OnScreen(owner, POINT{80, 420}));
        inFront = WaitFor([&] { return person.StackedAbove(boxWindow, ownerWindow); }, 2);
        person.Click(person.CentreOf(GetDlgItem(box, IDOK)));
        ended = WaitFor([&] { return !IsWindow(box); }, 5);
        if (!ended) person.Key("Escape");
    });
    const INT_PTR result = DialogBoxIndirectParamW(nullptr, Box(), owner, BoxProcedure, 0);
    person_.join();
    EXPECT_NE(ownerWindow, 0u);
    EXPECT_EQ(transientFor, ownerWindow);
    EXPECT_TRUE(Holds(type, "_NET_WM_WINDOW_TYPE_DIALOG"));
    EXPECT_TRUE(Holds(state, "_NET_WM_STATE_MODAL"));
    EXPECT_TRUE(inFront);
    EXPECT_TRUE(ended);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(gPresses.load(), 0) << "the disabled owner took a click";
}

// What window lists and the window manager's title bars show of each
// top-level: its own caption, in UTF-8 under both names a desktop may read,
// as the window was made and after the caption changes.
TEST_F(UiUnderX, EachTopLevelShowsItsOwnCaptionToTheDesktop)
{
    HWND frame = MakeTop(50, 50, 600, 400);
    Discaro::Resource::DialogTemplate boxTemplate = Box();
    boxTemplate.caption = u"Bürotitel ✓";
    boxTemplate.style |= WS_VISIBLE;
    HWND box = CreateDialogIndirectParamW(nullptr, boxTemplate, frame, BoxProcedure, 0);
    ASSERT_NE(box, nullptr);
    made_.push_back(box);
    FlushScreen();
    XPerson person;
    ASSERT_TRUE(person.Ready());
    const auto titles = [&](HWND top) {
        const unsigned long native = NativeWindowOf(top);
        return std::vector<std::string>{person.Text(native, "_NET_WM_NAME"), person.Text(native, "WM_NAME")};
    };
    const auto both = [](const std::string& title) { return std::vector<std::string>{title, title}; };
    EXPECT_EQ(titles(box), both("Bürotitel ✓"));
    EXPECT_EQ(titles(frame), both("Owner"));
    // Text beyond Latin-1, text within it (a STRING for WM_NAME), and none.
    struct Change {
        HWND top;
        const char16_t* caption;
        std::string title;
    };
    for (const Change& c : {Change{frame, u"Projekt – Menü 2", "Projekt – Menü 2"}, Change{frame, u"Menü", "Menü"},
                            Change{box, u"", ""}}) {
        SetWindowTextW(c.top, c.caption);
        WaitFor([&] { return titles(c.top) == both(c.title); }, 5);
        EXPECT_EQ(titles(c.top), both(c.title));
    }
}

// The same on a bare X server, without a window manager (run by
// PlatformUserUnderBareX).
class UiWithoutWindowManager : public UiUnderX {
protected:
    void SetUp() override
    {
        UiUnderX::SetUp();
        if (IsSkipped()) return;
        if (XPerson().WindowManagerRunning()) GTEST_SKIP() << "run by PlatformUserUnderBareX";
    }
};

TEST_F(UiWithoutWindowManager, TheOwnerTakesKeysAgainOnceItsModalBoxHasClosed)
{
    HWND owner = MakeTop(50, 50, 400, 300);
    SetFocus(owner);
    gBox = nullptr;
    FlushScreen();
    bool boxFocused = false;
    person_ = std::thread([&] {
        XPerson person;
        if (!person.Ready() || !WaitFor([&] { return gBox.load() && person.Viewable(NativeWindowOf(gBox)); })) return;
        const HWND box = gBox;
        boxFocused = WaitFor([&] { return person.Focus() == NativeWindowOf(box); }, 5);
        // The pointer away from every window: the keys go where the focus
        // is, not where the pointer is.
        person.MoveTo(POINT{1000, 740});
        person.Key("Escape");
        if (!WaitFor([&] { return !IsWindow(box); }, 5)) PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
    });
    const INT_PTR result = DialogBoxIndirectParamW(nullptr, Box(), owner, BoxProcedure, 0);
    person_.join();
    EXPECT_TRUE(boxFocused);
    EXPECT_EQ(result, IDCANCEL);
    Act(owner, [&](XPerson& person) {
        person.Key("a");
        WaitFor([&] { return gLetters.load() > 0; }, 3);
    });
    EXPECT_EQ(gLetters.load(), 1) << "the owner took no key after its box closed";
}

TEST_F(UiUnderX, ATooltipIsAnOverrideRedirectTipThatTakesNoClickAndNoFocus)
{
    HWND top = MakeTop(100, 100, 400, 300);
    HWND button = CreateWindowExW(0, u"Button", u"Add video files", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 20, 20, 240,
                                  160, top, reinterpret_cast<HMENU>(static_cast<INT_PTR>(5)), nullptr, nullptr);
    HWND tip = CreateWindowExW(0, u"tooltips_class32", nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, top, nullptr,
                               nullptr, nullptr);
    made_.push_back(tip);
    TTTOOLINFOW info{sizeof info, TTF_IDISHWND | TTF_SUBCLASS, top, reinterpret_cast<UINT_PTR>(button), {}, nullptr,
                     const_cast<LPWSTR>(u"Adds movies to the project"), 0, nullptr};
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
    SendMessageW(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 50);
    bool shown = false, overrideRedirect = false, focused = true;
    std::vector<std::string> type;
    Act(top, [&](XPerson& person) {
        const POINT centre = person.CentreOf(button);
        person.MoveTo(POINT{centre.x - 60, centre.y - 50});
        shown = WaitFor([&] { return IsWindowVisible(tip) && person.Viewable(NativeWindowOf(tip)); }, 5);
        if (!shown) return;
        const unsigned long tipWindow = NativeWindowOf(tip);
        overrideRedirect = person.OverrideRedirect(tipWindow);
        type = person.AtomNames(tipWindow, "_NET_WM_WINDOW_TYPE");
        focused = person.Focus() == tipWindow;
        // Clicks where the tip stands (it sits under the pointer) and
        // elsewhere on the button: every one is the button's.
        RECT tipRect{};
        GetWindowRect(tip, &tipRect);
        const POINT onTip{(tipRect.left + tipRect.right) / 2, (tipRect.top + tipRect.bottom) / 2};
        for (int i = 0; i < 6; ++i) {
            person.Click(i % 2 ? onTip : centre);
            WaitFor([&] { return gClicks.load() > i; }, 2);
        }
    });
    EXPECT_TRUE(shown);
    EXPECT_TRUE(overrideRedirect);
    EXPECT_TRUE(Holds(type, "_NET_WM_WINDOW_TYPE_TOOLTIP"));
    EXPECT_FALSE(focused);
    EXPECT_EQ(gClicks.load(), 6);
}

// The chooser's list rows and buttons, found from the person's thread.
constexpr int kChooserList = 0x460;

POINT RowCentre(XPerson& person, HWND list, int row)
{
    RECT r{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    POINT p{r.left + 30, (r.top + r.bottom) / 2};
    ClientToScreen(list, &p);
    return person.OnScreen(GetAncestor(list, GA_ROOT), p);
}

// The rows of a list view that are chosen, asked from the person's thread.
std::vector<int> ChosenRows(HWND list)
{
    std::vector<int> rows;
    const auto count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row)
        if (SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) & LVIS_SELECTED)
            rows.push_back(row);
    return rows;
}

// The active window of the layer once it has the caption asked for.
HWND WaitForWindow(const std::u16string& caption)
{
    HWND found = nullptr;
    WaitFor([&] {
        HWND w = GetForegroundWindow();
        char16_t text[64] = {};
        if (w) GetWindowTextW(w, text, 64);
        if (w && caption == text && IsWindowVisible(w)) found = w;
        return found != nullptr;
    });
    return found;
}

// A person acts on a window once the desktop shows it with the keyboard: a
// loaded machine may make the layer's window active well before the window
// manager has mapped and focused it (a click goes elsewhere, and a Shift
// pressed meanwhile is not the window's).
void SeenWithTheKeyboard(XPerson& person, HWND top)
{
    WaitFor([&] { return person.Viewable(NativeWindowOf(top)) && person.Focus() == NativeWindowOf(top); }, 5);
}

class ChooserUnderX : public UiUnderX {
protected:
    void SetUp() override
    {
        UiUnderX::SetUp();
        if (IsSkipped()) return;
        folder_ = std::filesystem::temp_directory_path() / ("xchooser-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        for (const char* name : {"a.mpg", "b.mpg", "c.mpg", "d.mpg"}) std::ofstream(folder_ / name) << "old";
    }
    void TearDown() override
    {
        UiUnderX::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::filesystem::path folder_;
};

TEST_F(ChooserUnderX, SaveAsAsksBeforeReplacingAFileAndShiftChoosesARange)
{
    HWND owner = MakeTop(20, 20, 200, 100);
    const std::u16string start = (folder_.u16string() + u"/");
    std::u16string buffer(4096, u'\0');
    std::copy(start.begin(), start.end(), buffer.begin());
    OPENFILENAMEW save{};
    save.lStructSize = sizeof save;
    save.hwndOwner = owner;
    save.lpstrFile = buffer.data();
    save.nMaxFile = static_cast<DWORD>(buffer.size());
    save.Flags = OFN_OVERWRITEPROMPT;
    bool asked = false;
    FlushScreen();
    person_ = std::thread([&] {
        XPerson person;
        HWND chooser = WaitForWindow(u"Save As");
        if (!person.Ready() || !chooser) return;
        SeenWithTheKeyboard(person, chooser);
        person.Click(RowCentre(person, GetDlgItem(chooser, kChooserList), 1)); // b.mpg
        person.Click(person.CentreOf(GetDlgItem(chooser, IDOK)));
        HWND question = WaitForWindow(u"Confirm Save As");
        asked = question != nullptr;
        if (asked) {
            SeenWithTheKeyboard(person, question);
            person.Click(person.CentreOf(GetDlgItem(question, 6)));
        }
        if (!WaitFor([&] { return !IsWindow(chooser); }, 5)) person.Key("Escape");
    });
    ASSERT_TRUE(GetSaveFileNameW(&save));
    person_.join();
    EXPECT_TRUE(asked);
    EXPECT_EQ(std::u16string(buffer.c_str()), folder_.u16string() + u"/b.mpg");

    std::fill(buffer.begin(), buffer.end(), u'\0');
    std::copy(start.begin(), start.end(), buffer.begin());
    OPENFILENAMEW open = save;
    open.Flags = OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST;
    person_ = std::thread([&] {
        XPerson person;
        HWND chooser = WaitForWindow(u"Open");
        if (!person.Ready() || !chooser) return;
        SeenWithTheKeyboard(person, chooser);
        HWND list = GetDlgItem(chooser, kChooserList);
        // Each click once the one before shows: Shift goes down over the
        // first row seen chosen, and up over the range seen chosen.
        person.Click(RowCentre(person, list, 0));
        WaitFor([&] { return ChosenRows(list) == std::vector<int>{0}; }, 5);
        person.Hold("Shift_L", true);
        person.Click(RowCentre(person, list, 2));
        WaitFor([&] { return ChosenRows(list) == std::vector<int>{0, 1, 2}; }, 5);
        person.Hold("Shift_L", false);
        person.Click(person.CentreOf(GetDlgItem(chooser, IDOK)));
        if (!WaitFor([&] { return !IsWindow(chooser); }, 5)) person.Key("Escape");
    });
    ASSERT_TRUE(GetOpenFileNameW(&open));
    person_.join();
    std::vector<std::u16string> parts;
    for (const char16_t* p = buffer.c_str(); *p; p += parts.back().size() + 1) parts.emplace_back(p);
    EXPECT_EQ(parts, (std::vector<std::u16string>{folder_.u16string(), u"a.mpg", u"b.mpg", u"c.mpg"}));
}

} // namespace
