// Menu videos end to end: frame counts and attached play times checked with
// ffprobe and mplex, the reports and their order, failures injected into the
// encoder, cancels, and menus that keep their image.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <algorithm>
#include <vector>

#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "Encovia/Encovia.h"
#include "Keelform/GlyphDvd.h"
#include "Keelform/GlyphMenu.h"
#include "Keelform/NullDvdStructManager.h"
#include "Motionry/ILDvdMenuCreateManager.h"
#include "Taskry/ILTaskryManager.h"
#include "Utility/LUnique.h"
#include "Utility/testing/SettingsTestSupport.h"

using namespace Varnis;

namespace {

const SettingsTest::ScopedHives g_hives("motionry-tests");

std::string U8(const LString& text)
{
    return text.GetMBCSString() ? text.GetMBCSString() : "";
}

LString U16(const std::string& text)
{
    LString s;
    s.SetMBCSString(text.c_str());
    return s;
}

using TestSupport::Output;

// A menu page whose motion the test decides; prepackaging is only counted.
class TestMenu : public GlyphMenu {
public:
    explicit TestMenu(bool motion) : GlyphMenu(0, 0), m_motion(motion) { }
    bool IsMotionMenu() override { return m_motion; }
    void PrepackageMenuImage() override { ++prepackaged; }
    // The worker's last step for the menu: its image is attached.
    bool WaitAttached()
    {
        for (int i = 0; i < 12000 && prepackaged.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return prepackaged.load() > 0;
    }
    std::atomic<int> prepackaged{0};

private:
    bool m_motion;
};

class Disc : public NullDvdStructManager {
public:
    ILGlyphDvd* GetGlyphDvd() override { return &disc; }
    GlyphDvd disc;
};

// Every report as "state:value", with the command for command results.
class Reports : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        const auto* r = static_cast<LMotionryResult*>(argument);
        Entry e{r->GetCommand(), r->GetState(), r->GetValue()};
        {
            std::lock_guard<std::mutex> lock(m_lock);
            entries.push_back(e);
            m_changed.notify_all();
        }
        if (hook) hook(e);
    }
    struct Entry {
        int command, state, value;
    };
    // Called on the reporting thread after each report.
    std::function<void(const Entry&)> hook;
    int Count(int state)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return count(state);
    }
    // Waits until the count of worker reports (command 0, state 1 to 6)
    // with the state reaches n.
    bool WaitFor(int state, int n)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(120), [&] { return count(state) >= n; });
    }
    // The worker's reports with frame reports folded: "1 2x900 3:100"; the
    // command results too ("c0") when asked, which come on the caller's
    // thread and so in no fixed order with the worker's.
    std::string Trace(bool commands = false)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::string out;
        for (std::size_t i = 0; i < entries.size();) {
            const Entry& e = entries[i];
            if (e.command != 0 || e.state == 0 || e.state == 7) {
                if (commands) out += "c" + std::to_string(e.state) + " ";
                ++i;
                continue;
            }
            if (e.state == 2) {
                // A command's report may land between two frames (another
                // thread queues the next menu): it does not break the run.
                std::size_t j = i, frames = 0;
                for (; j < entries.size(); ++j) {
                    const Entry& f = entries[j];
                    const bool skipped = f.command != 0 || f.state == 0 || f.state == 7;
                    if (!skipped && f.state != 2) break;
                    if (!skipped)
                        ++frames;
                    else if (commands)
                        out += "c" + std::to_string(f.state) + " ";
                }
                out += "2x" + std::to_string(frames) + " ";
                i = j;
                continue;
            }
            out += std::to_string(e.state) + (e.state == 3 ? ":" + std::to_string(e.value) : "") + " ";
            ++i;
        }
        return out;
    }
    std::vector<int> FrameValues()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<int> out;
        for (const auto& e : entries)
            if (e.state == 2) out.push_back(e.value);
        return out;
    }
    std::vector<Entry> entries;

private:
    int count(int state) const
    {
        int n = 0;
        for (const auto& e : entries)
            if (e.command == 0 && e.state == state) ++n;
        return n;
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
};

class MotionryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousWork = LUnique::GetInstance()->GetWorkFolder().GetPath();
        LUnique::GetInstance()->SetWorkFolder(LFolder(U16(dir.path())));
        taskry.reset(CreateTaskryManager());
    }
    void TearDown() override
    {
        manager.reset();
        LUnique::GetInstance()->SetWorkFolder(LFolder(previousWork));
        EncoviaInjectFault(0, 0);
    }
    void Make(int system = 0, int aspect = 0)
    {
        structure.disc.SetSystemInformation(system);
        structure.disc.SetMenuAspectMode(aspect);
        manager.reset(CreateDvdMenuCreateManager(*taskry, structure));
        ASSERT_NE(manager, nullptr);
        manager->AddObserver(&reports);
    }
    std::string Probe(const std::string& path)
    {
        return Output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                      "stream=width,height,display_aspect_ratio,nb_read_frames -of default=nw=1:nk=1 '" +
                      path + "'");
    }
    int WorkFiles()
    {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind("MotionMenu", 0) == 0) ++n;
        return n;
    }

    TestSupport::TempDir dir;
    LString previousWork;
    std::unique_ptr<ILTaskryManager> taskry;
    Disc structure;
    Reports reports;
    std::unique_ptr<ILDvdMenuCreateManager> manager;
};

TEST_F(MotionryTest, MotionMenusLastTheirPlayTimeInWholeFrames)
{
    const struct {
        int system;
        int aspect;
        int frames;
        std::uint32_t attached;
        const char* stream;
    } cases[] = {
        {0, 0, 900, 30031, "720\n480\n4:3\n900\n"},
        {1, 1, 750, 30000, "720\n576\n16:9\n750\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        reports.entries.clear();
        Make(c.system, c.aspect);
        TestMenu menu(true);
        manager->CreateDvdMenu(&menu, 30000);
        ASSERT_TRUE(menu.WaitAttached());
        manager->CancelCreateDvdMenu();
        ASSERT_TRUE(menu.HasMenuImage());
        EXPECT_EQ(menu.GetMenuImageDuration(), c.attached);
        EXPECT_EQ(menu.prepackaged.load(), 1);
        const std::string path = U8(menu.GetMenuImageFile().GetPathName());
        EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("MotionMenu", 0), 0u);
        EXPECT_EQ(Probe(path), c.stream);
        int rc = -1;
        Output("mplex -f 8 -o '" + (dir / "menu.mpg") + "' '" + path + "' 2>&1", &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(reports.Trace(), "1 2x" + std::to_string(c.frames) + " 3:100 ");
        const std::vector<int> values = reports.FrameValues();
        ASSERT_EQ(values.size(), static_cast<std::size_t>(c.frames));
        EXPECT_EQ(values.front(), 0);
        EXPECT_EQ(values.back(), 99);
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    }
}

TEST_F(MotionryTest, StillMenusAndMenusWithAnImage)
{
    Make();
    TestMenu still(false);
    TestMenu again(false);
    TestMenu zero(true);
    manager->CreateDvdMenu(&still, 12345);
    manager->CreateDvdMenu(&zero, 0);
    ASSERT_TRUE(zero.WaitAttached());
    const std::string stillPath = U8(still.GetMenuImageFile().GetPathName());
    // A menu whose image is still good is attached again without drawing.
    again.SetMenuImage(still.GetMenuImageFile(), 1);
    manager->CreateDvdMenu(&again, 777);
    ASSERT_TRUE(again.WaitAttached());
    manager->CancelCreateDvdMenu();

    EXPECT_EQ(reports.Trace(), "1 2x1 3:100 1 2x1 3:100 3:100 ");
    EXPECT_EQ(still.GetMenuImageDuration(), 12345u); // the play time as given
    EXPECT_EQ(Probe(stillPath), "720\n480\n4:3\n1\n");
    EXPECT_EQ(zero.GetMenuImageDuration(), 34u); // one frame, in whole milliseconds
    EXPECT_EQ(U8(again.GetMenuImageFile().GetPathName()), stillPath);
    EXPECT_EQ(again.GetMenuImageDuration(), 777u);
    EXPECT_EQ(again.prepackaged.load(), 1);
    EXPECT_EQ(WorkFiles(), 2);
}

TEST_F(MotionryTest, CompletedComesOnceTheVideoIsAttached)
{
    // Observers take a menu's "completed" as the menu being done and look
    // at its image there and then: encoded, one frame, or attached again.
    Make();
    TestMenu motion(true), still(false), again(false);
    const std::vector<TestMenu*> order{&motion, &still, &again};
    std::vector<int> attached; // per completion: image there and prepackaging queued
    reports.hook = [&](const Reports::Entry& e) {
        if (e.command != 0 || e.state != LMotionryResult::COMPLETED) return;
        TestMenu* menu = order.at(static_cast<std::size_t>(reports.Count(LMotionryResult::COMPLETED)) - 1);
        attached.push_back(menu->HasMenuImage() && menu->prepackaged.load() == 1 ? 1 : 0);
    };
    manager->CreateDvdMenu(&motion, 500);
    manager->CreateDvdMenu(&still, 1000);
    ASSERT_TRUE(reports.WaitFor(LMotionryResult::COMPLETED, 2));
    ASSERT_TRUE(still.HasMenuImage());
    again.SetMenuImage(still.GetMenuImageFile(), 1);
    manager->CreateDvdMenu(&again, 1000);
    ASSERT_TRUE(reports.WaitFor(LMotionryResult::COMPLETED, 3));
    manager->CancelCreateDvdMenu();
    reports.hook = nullptr;
    EXPECT_EQ(attached, (std::vector<int>{1, 1, 1}));
}

TEST_F(MotionryTest, EncoderFailuresAreReportedAndNothingIsAttached)
{
    const struct {
        int event;
        int state;
    } cases[] = {{3, 5}, {4, 6}, {5, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        reports.entries.clear();
        Make();
        EncoviaInjectFault(c.event, 3);
        // Off before the second menu's encoder starts (its set-up is
        // reported first).
        reports.hook = [&](const Reports::Entry& e) {
            if (e.command == 0 && e.state == 1 && reports.Count(1) == 2) EncoviaInjectFault(0, 0);
        };
        TestMenu menu(true);
        TestMenu next(false);
        manager->CreateDvdMenu(&menu, 1000);
        manager->CreateDvdMenu(&next, 1000);
        ASSERT_TRUE(next.WaitAttached()); // the worker goes on with the next menu
        manager->CancelCreateDvdMenu();
        EncoviaInjectFault(0, 0);
        EXPECT_FALSE(menu.HasMenuImage());
        EXPECT_TRUE(next.HasMenuImage());
        reports.hook = nullptr;
        EXPECT_EQ(reports.Trace(), "1 2x3 " + std::to_string(c.state) + " 1 2x1 3:100 ");
        EXPECT_EQ(WorkFiles(), 1);
    }
}

TEST_F(MotionryTest, CancelStopsTheMenuInProgressAndDropsTheQueue)
{
    Make();
    TestMenu first(false), second(true), third(true);
    manager->CreateDvdMenu(&first, 1000);
    manager->CreateDvdMenu(&second, 60000);
    manager->CreateDvdMenu(&third, 60000);
    ASSERT_TRUE(first.WaitAttached());
    ASSERT_TRUE(reports.WaitFor(2, 10)); // the second is being encoded
    manager->CancelCreateDvdMenu();
    EXPECT_TRUE(first.HasMenuImage());
    EXPECT_FALSE(second.HasMenuImage());
    EXPECT_FALSE(third.HasMenuImage());
    const std::string trace = reports.Trace();
    EXPECT_EQ(trace.substr(0, 16), "1 2x1 3:100 1 2x");
    EXPECT_EQ(trace.substr(trace.size() - 3), " 4 ");

    // A later menu starts a new worker.
    TestMenu later(false);
    manager->CreateDvdMenu(&later, 1000);
    ASSERT_TRUE(later.WaitAttached());
    manager->CancelCreateDvdMenu();
    EXPECT_TRUE(later.HasMenuImage());
    EXPECT_EQ(WorkFiles(), 2);
}

TEST_F(MotionryTest, ACancelRightAfterTheFirstMenuLeavesNothingForTheNextWorker)
{
    Make();
    // Whether or not the worker took the job before the cancel, a later
    // worker must not find an old stop record or an old job.
    std::vector<std::unique_ptr<TestMenu>> dropped;
    for (int i = 0; i < 5; ++i) {
        dropped.push_back(std::make_unique<TestMenu>(true));
        manager->CreateDvdMenu(dropped.back().get(), 60000);
        manager->CancelCreateDvdMenu();
    }
    TestMenu later(false);
    manager->CreateDvdMenu(&later, 1000);
    ASSERT_TRUE(later.WaitAttached());
    manager->CancelCreateDvdMenu();
    for (const auto& menu : dropped) EXPECT_EQ(menu->prepackaged.load(), 0);
    EXPECT_EQ(WorkFiles(), 1);
}

TEST_F(MotionryTest, CommandsWithoutMenuOrWorker)
{
    Make();
    manager->CreateDvdMenu(nullptr, 1000);
    manager->CancelCreateDvdMenu();
    EXPECT_EQ(reports.Trace(true), "c7 c0 ");
    ASSERT_EQ(reports.entries.size(), 2u);
    EXPECT_EQ(reports.entries[1].state, 0);
}

TEST_F(MotionryTest, TheDiscSettingsAreTakenOnce)
{
    Make(0, 0);
    structure.disc.SetSystemInformation(1); // too late for this manager
    TestMenu menu(false);
    manager->CreateDvdMenu(&menu, 1000);
    ASSERT_TRUE(menu.WaitAttached());
    manager->CancelCreateDvdMenu();
    EXPECT_EQ(Probe(U8(menu.GetMenuImageFile().GetPathName())), "720\n480\n4:3\n1\n");
}

} // namespace
