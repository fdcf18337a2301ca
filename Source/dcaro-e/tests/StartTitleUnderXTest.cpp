// Run by StartTitleUnderX (xvfb-run, the SDL2 back end): a person types
// disc titles at the start step and saves, makes a new project, opens the
// other one and back, with the keyboard and the pointer only (xdotool); the
// files written by the real project package hold the titles typed, as
// discaro-project reads them. Elsewhere it has nothing to do.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>

#include "RealProjectFixture.h"
#include "Hubward/testing/ThemesHub.h"
#include "Sound/Sound.h"
#include "Utility/LFolder.h"
#include "Utility/LRegistry.h"
#include "Utility/LUnique.h"
#include "Utility/testing/FileTestSupport.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/VarnisMessageBox.h"
#include "dcaro-e/ShellIds.h"
#include "dcaro-e/StartView.h"

namespace EditShellTest {
namespace {

using namespace Varnis;
using Clock = std::chrono::steady_clock;

// What a command line prints, or nothing when it failed.
std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
        if (::pclose(pipe) != 0) out.clear();
    }
    return out;
}

void Xdotool(const std::string& arguments)
{
    ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
}

POINT Centre(HWND window)
{
    RECT place{};
    ::GetWindowRect(window, &place);
    return {(place.left + place.right) / 2, (place.top + place.bottom) / 2};
}

// The pointer onto a window, then a click there. Without a window manager
// the X keyboard focus stays where a closed window left it: it is given to
// the window under the pointer first, as a window manager would on a click.
void ClickOn(HWND window)
{
    const POINT at = Centre(window);
    const std::string place = Output("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) +
                                     " getmouselocation --shell");
    const std::size_t found = place.find("WINDOW=");
    ASSERT_NE(found, std::string::npos) << place;
    Xdotool("windowfocus " + place.substr(found + 7, place.find('\n', found) - found - 7) + " click 1");
}

// What a field holds replaced by typed text: a click into it, the caret to
// its end, as many back spaces as it has characters, then the text.
void Retype(HWND field, const std::string& text)
{
    ClickOn(field);
    Xdotool("key End");
    if (const int length = ::GetWindowTextLengthW(field); length > 0)
        Xdotool("key --repeat " + std::to_string(length) + " BackSpace");
    Xdotool("type --delay 20 '" + text + "'");
}

// A quick Ctrl and letter, Ctrl let go at once: the program reads Ctrl's
// state as of the letter's press, even when the release has arrived by the
// time it takes the press.
void ControlKey(const char* letter)
{
    Xdotool(std::string("key ctrl+") + letter);
}

// One step of the person's session: once `ready` holds, `act` sends what
// the person types or clicks.
struct Stage {
    const char* name;
    std::function<bool()> ready;
    std::function<void()> act;
};

// The stages are taken from a thread timer, which the program's modal
// loops (the file chooser, the load's progress box) dispatch too.
std::vector<Stage>* g_stages = nullptr;
std::size_t g_next = 0;
Clock::time_point g_deadline;

void TakeStage(HWND, UINT, UINT_PTR, DWORD)
{
    if (!g_stages || g_next >= g_stages->size()) return;
    Stage& stage = (*g_stages)[g_next];
    if (Clock::now() > g_deadline) {
        // Out of time: a box or chooser still open is cancelled, so that
        // the test ends and names the stage.
        if (HWND active = ::GetActiveWindow(); active && active != AfxGetMainWnd()->m_hWnd)
            ::PostMessageW(active, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    if (!stage.ready()) return;
    std::fprintf(stderr, "stage: %s\n", stage.name);
    ++g_next;
    // A minute for each stage, not for all: the whole walk is slower than
    // that under the thread checker on a busy machine, and still moving.
    g_deadline = Clock::now() + std::chrono::seconds(60);
    stage.act();
}

TEST(StartTitleX, TitlesTypedAndSavedStayWithTheirProjectsAcrossNewAndOpen)
{
    if (!std::getenv("DISCARO_START_TITLE_X")) GTEST_SKIP() << "run by StartTitleUnderX";
    SettingsTest::ScopedHives hives("start-title-x");
    const std::string projects = hives.root + "/projects";
    for (const char* folder : {"/work", "/capture", "/projects"}) std::filesystem::create_directories(hives.root + folder);
    LUnique::GetInstance()->SetWorkFolder(LFolder(LString(Utf8ToUtf16(hives.root + "/work/"))));
    LUnique::GetInstance()->SetCaptureFolder(LFolder(LString(Utf8ToUtf16(hives.root + "/capture/"))));
    LRegistry themes(LString(u"Tervane\\Discaro\\1.3\\DvdTheme"));
    themes.Save(LString(u"ThemeFolder"), LString(Utf8ToUtf16(DISCARO_THEME_FOLDER).c_str()));
    themes.Save(LString(u"ThemeListXmlFileName"), LString(u"ThemeList.xml"));
    // The choosers start in the projects' folder.
    LRegistry(LString(u"Tervane\\Discaro\\1.3\\General"))
        .Save(LString(u"ProjectImportFolder"), LString(Utf8ToUtf16(projects).c_str()));
    FileTest::FakeVolume volume;
    volume.available = 60ull << 30;
    volume.total = 160ull << 30;
    std::vector<UINT> boxes;
    Shell::SetBoxHook([&boxes](const Shell::BoxRequest& box) {
        boxes.push_back(box.stringId);
        return box.stringId == ShellIds::kSaveQuestion ? IDNO : IDOK;
    });
    RegisterStartScreen();

    Testing::FakeHubward fake;
    Testing::ThemesHub withThemes(fake);
    RealProjectHub hub(withThemes);
    CVarnisApp app;
    app.SetInstanceName("start-title-x-" + std::to_string(::getpid()));
    app.SetHubwardFactory([&hub]() -> ILHubward* { return &hub; });
    ASSERT_TRUE(app.InitInstance());
    CSplashWnd::Hide();
    auto* frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    frame->SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    const HWND main = frame->m_hWnd;

    auto start = [frame] { return dynamic_cast<StartView*>(frame->GetStepView(kStepStart)); };
    auto titleBox = [&start] { return start()->GetThemeDialog().GetTitleBox().m_hWnd; };
    auto field = [&titleBox] { return GetWindowTextString(titleBox()); };
    auto documentTitle = [frame] {
        CView* view = frame->GetCurrentStepView();
        return view && view->GetDocument() ? std::u16string(view->GetDocument()->GetTitle().GetString()) : u"";
    };
    // The file chooser, once it is the active window.
    auto chooser = [main]() -> HWND {
        HWND active = ::GetActiveWindow();
        return active && active != main && ::GetDlgItem(active, 1001) ? active : nullptr;
    };
    auto pointerOn = [](HWND window) {
        RECT place{};
        POINT at{};
        return window && ::GetWindowRect(window, &place) && ::GetCursorPos(&at) && at.x >= place.left &&
               at.x < place.right && at.y >= place.top && at.y < place.bottom;
    };
    // The frame idle at the start step, with nothing over it.
    auto idleAtStart = [&] { return ::GetActiveWindow() == main && start() && frame->GetCurrentStep() == kStepStart; };
    // Typed into the title field: the pointer onto it and a click, then
    // all of it replaced.
    // The chooser, once the pointer is on it (no window manager: the
    // keyboard follows the pointer).
    HWND shown = nullptr;
    auto chooserUnderPointer = [&] {
        shown = chooser();
        if (!shown) return false;
        if (pointerOn(shown)) return true;
        const POINT at = Centre(shown);
        Xdotool("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y));
        return false;
    };
    auto chooserField = [&] { return ::GetDlgItem(shown, 1001); };
    auto modified = [](const std::string& file) { return std::filesystem::last_write_time(file); };
    const std::string holiday = projects + "/holiday.qdp";
    const std::string birthday = projects + "/birthday.qdp";
    std::vector<std::u16string> seen;
    std::filesystem::file_time_type written;
    std::vector<Stage> stages;
    // Typed text arrives apart from the keys pressed around it: each
    // typing is followed by a stage that waits until it has all arrived.
    auto type = [&](const char* name, std::function<bool()> ready, std::function<HWND()> into, std::string text,
                    std::function<void()> then) {
        stages.push_back({name, std::move(ready), [into, text] { Retype(into(), text); }});
        stages.push_back({name, [into, text] { return GetWindowTextString(into()) == Utf8ToUtf16(text); }, then});
    };
    // A title typed and saved; what the field held before is kept.
    auto typeTitle = [&](const char* name, std::function<bool()> ready, const std::string& title) {
        type(
            name,
            [&, ready] {
                if (!ready()) return false;
                seen.push_back(field());
                return true;
            },
            titleBox, title, [] { ControlKey("s"); });
    };
    auto choose = [&](const char* name, const std::string& path) {
        type(name, chooserUnderPointer, chooserField, path, [] { Xdotool("key Return"); });
    };
    auto showing = [&](const std::string& file, std::function<void()> then) {
        stages.push_back({"the project shown",
                          [&, name = std::filesystem::path(file).filename().u16string()] {
                              return idleAtStart() && documentTitle() == name;
                          },
                          std::move(then)});
    };
    auto saved = [&](const std::string& file, std::function<void()> then) {
        stages.push_back({"the project saved", [&, file] { return idleAtStart() && modified(file) != written; },
                          std::move(then)});
    };
    auto saveAgain = [&](const std::string& file) {
        return [&, file] {
            seen.push_back(field());
            written = modified(file);
            ClickOn(titleBox());
            ControlKey("s");
        };
    };
    // Once the chooser has gone, a click into the frame gives it the
    // keyboard again.
    auto command = [&](const char* letter) {
        return [&, letter] {
            ClickOn(titleBox());
            ControlKey(letter);
        };
    };

    typeTitle("the first title", idleAtStart, "Holiday");
    choose("the first project's name", projects + "/holiday");
    showing(holiday, command("n"));
    typeTitle("the second title", [&] { return idleAtStart() && documentTitle() != u"holiday.qdp"; }, "Birthday");
    choose("the second project's name", projects + "/birthday");
    showing(birthday, command("o"));
    choose("the first project opened", holiday);
    showing(holiday, saveAgain(holiday));
    saved(holiday, command("o"));
    choose("the second project opened", birthday);
    showing(birthday, saveAgain(birthday));
    saved(birthday, [] {});
    g_stages = &stages;
    g_next = 0;
    g_deadline = Clock::now() + std::chrono::seconds(60);
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 100, TakeStage);
    // The program's loop, until every stage was taken, or a stage waited a
    // minute.
    while (Clock::now() < g_deadline && g_next < stages.size()) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG m;
        while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (app.PreTranslateMessage(&m)) continue;
            ::TranslateMessage(&m);
            ::DispatchMessageW(&m);
        }
    }
    ::KillTimer(nullptr, timer);
    g_stages = nullptr;
    ASSERT_EQ(g_next, stages.size()) << "stuck before: " << stages[g_next].name;
    // The first field and the new project's were empty; each opened
    // project showed its title.
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"", u"", u"Holiday", u"Birthday"}));
    EXPECT_TRUE(boxes.empty()) << boxes.front();

    Discaro::Sound::PlaySound(nullptr, 0);
    frame->DestroyWindow();
    app.ExitInstance();
    hub.DropProject();
    Shell::SetBoxHook(nullptr);

    // The files as another program reads them.
    for (const auto& [name, title] : {std::pair{"holiday.qdp", "Holiday"}, std::pair{"birthday.qdp", "Birthday"}}) {
        SCOPED_TRACE(name);
        const std::string listing = Output(std::string(DISCARO_PROJECT) + " dump " + projects + "/" + name);
        EXPECT_NE(listing.find(" content_title=" + std::string(title) + "\n"), std::string::npos) << listing;
    }
}

} // namespace
} // namespace EditShellTest
