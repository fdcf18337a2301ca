/*
 * Supplies the application, hub and recording step views that the shell tests run on. SetUp
 * redirects settings and folders into a scratch hive, makes a fresh application through NewApp and
 * answers message boxes from a table. Start and Exit bracket a run, and Pump dispatches posted
 * messages between them. The test views and their visitors write to one process-wide journal,
 * whose order of lines shows the order of calls. TearDown ends a program still running before it
 * drops the application, then the hub, then the hives.
 */
#include "ShellFixture.h"

#include <unistd.h>

#include "FileSystem/VolumeQuery.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"
#include "dcaro-e/ShellIds.h"

namespace EditShellTest {

using namespace Varnis;

// The vector is shared by the whole process, so lines pile up across tests until SetUp clears
// them.
std::vector<std::string>& Journal()
{
    static std::vector<std::string> journal;
    return journal;
}

namespace {

// Gives lines such as "143 made": view id, a space, then the event.
void Note(UINT id, const std::string& what)
{
    Journal().push_back(std::to_string(id) + " " + what);
}

// Journals the value behind the builder pointer, so "init 0" means the normal builder was active
// and "init 1" the compact one.
struct Initialize {
    explicit Initialize(int* builder) : m_builder(builder) { }
    void VisitView(TestView& view) { Note(view.viewId, "init " + std::to_string(*m_builder)); }
    int* m_builder;
};
struct ToolTips {
    void VisitView(TestView& view) { Note(view.viewId, "tooltips"); }
};
struct ModeChange {
    explicit ModeChange(int* builder) : m_builder(builder) { }
    void VisitView(TestView& view) { Note(view.viewId, "mode " + std::to_string(*m_builder)); }
    int* m_builder;
};

// Registration and removal both walk this list, so an id added here is also taken out again.
constexpr UINT kAllViews[] = {ShellIds::kStartView,       ShellIds::kCaptureView,   ShellIds::kMovieEditView,
                              ShellIds::kStillImportView, ShellIds::kStillEditView, ShellIds::kWriteView,
                              ShellIds::kDvdMenuView};

} // namespace

TestView::TestView(UINT id, ILHubward*) : AbstractView(ShellIds::kInitialViewTemplate), viewId(id)
{
    // Throws before the note, so a failed view leaves no "made" line.
    if (id == g_failingViewId) throw std::runtime_error("TestView::TestView");
    Note(id, "made");
}

void TestView::ActivateStep(bool active)
{
    Note(viewId, active ? "on" : "off");
}

BOOL TestView::OnCommand(WPARAM wParam, LPARAM)
{
    Note(viewId, "command " + std::to_string(LOWORD(wParam)));
    return TRUE;
}

// Modes other than 0 and 1 keep the current builder but are still journalled.
void TestView::SetLayoutMode(int mode)
{
    if (mode == 0)
        m_builder = &normalBuilder;
    else if (mode == 1)
        m_builder = &compactBuilder;
    Note(viewId, "layout " + std::to_string(mode));
}

TestViews::TestViews()
{
    for (UINT id : kAllViews) {
        StepViewEntry entry = MakeStepViewEntry<TestView, Initialize, ToolTips, ModeChange>();
        // Replaces the maker so that each view carries the id it is registered under; the hub-only
        // constructor would give id 0.
        entry.make = [id](ILHubward* hub) -> AbstractView* { return new TestView(id, hub); };
        entry.isCaptureRunning = [](AbstractView&) { return false; };
        // The unchecked casts in these callbacks hold because the maker above creates nothing but
        // TestView.
        entry.hasEnoughWorkFolderSpace = [](AbstractView& v) { return static_cast<TestView&>(v).workSpace; };
        entry.startCutConversion = [](AbstractView& v) {
            ++static_cast<TestView&>(v).conversionStarts;
            Note(static_cast<TestView&>(v).viewId, "convert");
        };
        entry.stopCutConversion = [](AbstractView& v) {
            ++static_cast<TestView&>(v).conversionStops;
            Note(static_cast<TestView&>(v).viewId, "stop converting");
        };
        entry.isVisited = [](AbstractView& v) { return static_cast<TestView&>(v).visited; };
        entry.setVisited = [](AbstractView& v, bool on) { static_cast<TestView&>(v).visited = on; };
        StepViewTable::Register(id, entry);
    }
}

TestViews::~TestViews()
{
    for (UINT id : kAllViews) StepViewTable::Unregister(id);
}

namespace {

// Every screen shows the work folder's disk figures: the same volume on
// every machine keeps the pictures comparable.
class PinnedVolume final : public Discaro::FileSystem::VolumeQuery {
public:
    bool GetSpace(const std::string&, Discaro::FileSystem::VolumeSpace& space) const override
    {
        space.totalBytes = 256ull << 30;
        space.availableBytes = 200ull << 30;
        return true;
    }
    bool CanHoldLargeFiles(const std::string&) const override { return true; }
    bool IsSameVolume(const std::string&, const std::string&) const override { return true; }
};

// Has static storage because SetVolumeQuery is given its bare address.
PinnedVolume g_pinnedVolume;

} // namespace

void PinWorkVolume(bool pinned)
{
    Discaro::FileSystem::SetVolumeQuery(pinned ? &g_pinnedVolume : nullptr);
}

void ShellTest::SetUp()
{
    HeadlessTest::SetUp();
    PinWorkVolume(true);
    hives = std::make_unique<SettingsTest::ScopedHives>("edit-shell");
    std::filesystem::create_directories(hives->root + "/work");
    std::filesystem::create_directories(hives->root + "/capture");
    LUnique::GetInstance()->SetWorkFolder(LFolder(LString(Utf8ToUtf16(hives->root + "/work/"))));
    LUnique::GetInstance()->SetCaptureFolder(LFolder(LString(Utf8ToUtf16(hives->root + "/capture/"))));
    NewApp();
    Journal().clear();
    // The hook captures this fixture, so TearDown has to remove it. A box with no entry in answers
    // is answered IDOK.
    Shell::SetBoxHook([this](const Shell::BoxRequest& request) {
        boxes.push_back(request);
        auto it = answers.find(request.stringId);
        return it == answers.end() ? IDOK : it->second;
    });
}

void ShellTest::TearDown()
{
    // Comes first, while hub, hives and box hook are all still there for the program's exit to
    // use.
    EndRunningApp();
    HeadlessTest::TearDown();
    PinWorkVolume(false);
    Shell::SetBoxHook(nullptr);
    app.reset();
    hub.reset();
    hives.reset();
}

void ShellTest::NewApp()
{
    EndRunningApp();
    // The old application goes before its hub, since the factory gave it a bare pointer.
    app.reset();
    hub = std::make_unique<Testing::FakeHubward>();
    app = std::make_unique<CVarnisApp>();
    app->SetInstanceName("edit-shell-test-" + std::to_string(getpid()));
    // Reads giveHub and hub when called, so a test can change either after SetUp.
    app->SetHubwardFactory([this]() -> ILHubward* { return giveHub ? hub.get() : nullptr; });
}

BOOL ShellTest::Start(std::vector<std::u16string> arguments)
{
    app->SetArguments(std::move(arguments));
    // Set before InitInstance, so that a refused start gets its ExitInstance too.
    m_running = true;
    const BOOL started = app->InitInstance();
    // The splash would take the first click.
    CSplashWnd::Hide();
    return started;
}

int ShellTest::Exit()
{
    // Cleared first, so that TearDown does not exit the same program twice.
    m_running = false;
    return app->ExitInstance();
}

void ShellTest::EndRunningApp()
{
    if (!m_running || !app) return;
    // A test may already have destroyed the window, hence both checks.
    if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd) app->m_pMainWnd->DestroyWindow();
    Pump();
    Exit();
}

bool ShellTest::Pump()
{
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        // Returns at once, leaving whatever is queued behind WM_QUIT.
        if (m.message == WM_QUIT) return false;
        // A message the application consumes itself is not dispatched to its window.
        if (app->PreTranslateMessage(&m)) continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return true;
}

CMainFrame* ShellTest::Frame()
{
    // Gives null when there is no main window or it is of another type.
    return dynamic_cast<CMainFrame*>(app->m_pMainWnd);
}

std::vector<UINT> ShellTest::BoxIds() const
{
    std::vector<UINT> ids;
    for (const auto& box : boxes) ids.push_back(box.stringId);
    return ids;
}

void ShellTest::SetGeneralDword(const char16_t* name, std::uint32_t value)
{
    SettingsTest::PutDword(hives->User(), u"Software\\Tervane\\Discaro\\1.3\\General", name, value);
}

std::optional<std::uint32_t> ShellTest::GeneralDword(const char16_t* name)
{
    return SettingsTest::GetDword(hives->User(), u"Software\\Tervane\\Discaro\\1.3\\General", name);
}

} // namespace EditShellTest
