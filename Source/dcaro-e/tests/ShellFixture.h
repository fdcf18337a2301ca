#pragma once
// The program in process, headless: the application object over a hub of
// fakes, boxes answered by a hook keyed by string id, a step view of test
// kind registered for every step, and a pump for posted messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Hubward/testing/FakeHubward.h"
#include "User/testing/Headless.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "dcaro-e/MainFrm.h"
#include "dcaro-e/ShellBoxes.h"
#include "dcaro-e/VarnisApp.h"

namespace EditShellTest {

// What the test views and their visitors did, in order ("143 init", ...).
std::vector<std::string>& Journal();

// A step view with no panels: it records its activations, layout modes and
// visits. Views of `failingViewId` throw while they are made.
class TestView : public Varnis::AbstractView {
public:
    TestView(UINT viewId, Varnis::ILHubward* hub);
    explicit TestView(Varnis::ILHubward* hub) : TestView(0, hub) { }
    void ActivateStep(bool active) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void SetLayoutMode(int mode);
    int* GetRectBuilder() { return m_builder; }
    template <class Visitor>
    void Accept(Visitor& visitor)
    {
        visitor.VisitView(*this);
    }
    UINT viewId;
    int normalBuilder = 0;
    int compactBuilder = 1;
    bool visited = true;
    int conversionStarts = 0;
    int conversionStops = 0;
    bool workSpace = true;

private:
    int* m_builder = &normalBuilder;
};

inline UINT g_failingViewId = 0;

// Registers the test view under every step's id (and removes them again).
class TestViews {
public:
    TestViews();
    ~TestViews();
};

// The work folder's disk figures from a fixed 256 GB volume with 200 GB
// free (every screen shows them; the real figures change as a run writes).
void PinWorkVolume(bool pinned);

class ShellTest : public Discaro::User::Testing::HeadlessTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // InitInstance with these arguments.
    BOOL Start(std::vector<std::u16string> arguments = {});
    // A new application object in place of the last, which is ended first
    // when it was started and not yet ended.
    void NewApp();
    // ExitInstance of the started program, as its end calls it.
    int Exit();
    // Posted messages dispatched through the application's pre-translation
    // until none is left; false once WM_QUIT came.
    bool Pump();
    Varnis::CMainFrame* Frame();
    // The string ids of the boxes shown so far.
    std::vector<UINT> BoxIds() const;
    void SetGeneralDword(const char16_t* name, std::uint32_t value);
    std::optional<std::uint32_t> GeneralDword(const char16_t* name);

    std::unique_ptr<SettingsTest::ScopedHives> hives;
    std::unique_ptr<Varnis::Testing::FakeHubward> hub;
    std::unique_ptr<Varnis::CVarnisApp> app;
    std::vector<Varnis::Shell::BoxRequest> boxes;
    // Answers by string id (IDOK when none is set).
    std::map<UINT, int> answers;
    bool giveHub = true;

private:
    // A started program holds what its exit gives back (the screen saver,
    // help, DiscaroState, the running object table): a test that leaves it
    // running is ended as the program ends, so nothing of it reaches the
    // next test of the process.
    void EndRunningApp();
    bool m_running = false;
};

// Test views registered for every step while the test runs.
class ViewsShellTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        views = std::make_unique<TestViews>();
    }
    void TearDown() override
    {
        views.reset();
        ShellTest::TearDown();
    }
    std::unique_ptr<TestViews> views;
};

// The program started over test views, its start step shown.
class StartedShellTest : public ViewsShellTest {
protected:
    void SetUp() override
    {
        ViewsShellTest::SetUp();
        ASSERT_TRUE(Start());
        Pump();
        frame = Frame();
        hub->Ledger().ClearCalls();
        boxes.clear();
    }
    Varnis::CMainFrame* frame = nullptr;
};

} // namespace EditShellTest
