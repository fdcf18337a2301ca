// The command controller as a package manager derives from it: its
// operations run through the current processor and report to the current
// observable; between BeginMacro and EndMacro they are recorded, run later
// in order on one thread of their own, and report nowhere.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include "Keelform/GlyphComposite.h"
#include "Taskry/ILCommandController.h"
#include "Keelform/ILSelectedGlyphList.h"
#include "Taskry/ILTaskryManager.h"
#include "Keelform/testing/ManagerTestSupport.h"
#include "Pfsrc/SKThread.h"

using namespace ManagerTests;

namespace {

// The package's observable: counts what reaches it, on which thread.
class PackageObservable final : public ILCommandObservable {
public:
    void setChanged() override { m_changed = true; }
    void notifyObservers(void*) override
    {
        if (!m_changed) return;
        m_changed = false;
        std::lock_guard<std::mutex> lock(m_lock);
        threads.push_back(SKThread::currentThreadId());
    }
    std::vector<int> Threads()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return threads;
    }

private:
    bool m_changed = false;
    std::mutex m_lock;
    std::vector<int> threads;
};

// What the package's commands did, in order, and on which thread.
struct WorkLog {
    void Add(int value)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        entries.push_back({value, SKThread::currentThreadId()});
    }
    std::vector<std::pair<int, int>> Entries()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return entries;
    }
    std::atomic<int> deleted{0};

private:
    std::mutex m_lock;
    std::vector<std::pair<int, int>> entries;
};

// A plain package command: logs its value and answers a result, which the
// framework reports.
class LogCommand : public ILCommand {
public:
    LogCommand(ILCommandObservable& to, WorkLog& log, int value) : ILCommand(to, ONE_SHOT), m_log(log), m_value(value)
    { }
    ~LogCommand() override { ++m_log.deleted; }
    void* executeProcess() override
    {
        m_log.Add(m_value);
        return &m_log;
    }

private:
    WorkLog& m_log;
    int m_value;
};

// Tells the test when it is deleted: as the last command of a macro, after
// the macro's other commands have run and been deleted.
class DoneCommand : public ILCommand {
public:
    DoneCommand(ILCommandObservable& to, std::promise<void>& done) : ILCommand(to, ONE_SHOT), m_done(done) { }
    ~DoneCommand() override { m_done.set_value(); }
    void* executeProcess() override { return nullptr; }

private:
    std::promise<void>& m_done;
};

class TestPackage final : public ILCommandController {
public:
    TestPackage(ILTaskryManager& processors, ILDvdStructManager& model, bool setOwn = true)
        : ILCommandController(processors, model)
    {
        if (setOwn) setCommandObservable(&observable);
    }
    void* Log(int value) { return getTaskry().execute(new LogCommand(getCommandObservable(), log, value)); }
    void Done(std::promise<void>& done) { getTaskry().execute(new DoneCommand(getCommandObservable(), done)); }
    bool ReportsToOwnObservable() const { return &getCommandObservable() == &observable; }
    bool UsesPlainProcessor() { return &getTaskry() == &getTaskryManager().getTaskry(); }

    PackageObservable observable;
    WorkLog log;

protected:
    ILCommandObservable& getObservable() override { return observable; }
};

// A second package built as a copy of another: the controller's copy
// constructor, with an observable and a log of its own.
class CopiedPackage final : public ILCommandController {
public:
    explicit CopiedPackage(const TestPackage& original) : ILCommandController(original)
    {
        setCommandObservable(&observable);
    }
    void* Log(int value) { return getTaskry().execute(new LogCommand(getCommandObservable(), log, value)); }
    void Done(std::promise<void>& done) { getTaskry().execute(new DoneCommand(getCommandObservable(), done)); }

    PackageObservable observable;
    WorkLog log;

protected:
    ILCommandObservable& getObservable() override { return observable; }
};

// A package whose log outlives it.
class PackageWithLog final : public ILCommandController {
public:
    PackageWithLog(ILTaskryManager& processors, ILDvdStructManager& model, WorkLog& log)
        : ILCommandController(processors, model), m_log(log)
    { }
    void Log(int value) { getTaskry().execute(new LogCommand(getCommandObservable(), m_log, value)); }

protected:
    ILCommandObservable& getObservable() override { return m_observable; }

private:
    WorkLog& m_log;
    PackageObservable m_observable;
};

std::vector<int> Values(WorkLog& log)
{
    std::vector<int> values;
    for (const auto& entry : log.Entries()) values.push_back(entry.first);
    return values;
}

struct TaskryManagerDeleter {
    void operator()(ILTaskryManager* manager) const { delete manager; }
};

class CommandControllerTest : public ::testing::Test {
protected:
    CommandControllerTest() : taskry(Varnis::CreateTaskryManager()), package(*taskry, f.Manager())
    {
        // Two glyphs side by side: left 0..100, right 200..300.
        left = new Glyph;
        right = new Glyph;
        SetGlyphCoordinate(left, 50, 50, 100, 100, 0);
        SetGlyphCoordinate(right, 250, 50, 100, 100, 0);
        root.AddLastChild(left);
        root.AddLastChild(right);
    }

    ManagerFixture f;
    std::unique_ptr<ILTaskryManager, TaskryManagerDeleter> taskry;
    TestPackage package;
    GlyphComposite root;
    Glyph* left;
    Glyph* right;
};

TEST_F(CommandControllerTest, OutsideARecordingOperationsRunAtOnceOnTheCallersThread)
{
    package.SelectGlyph(&root, POINT{260, 40});
    EXPECT_TRUE(right->IsSelected());
    EXPECT_FALSE(left->IsSelected());
    const ILSelectedGlyphList* selected = package.GetSelectedGlyphList(&root);
    ASSERT_NE(selected, nullptr);
    ASSERT_EQ(selected->GetCount(), 1u);
    EXPECT_EQ(selected->GetGlyph(0), static_cast<ILGlyph*>(right));
    // Queries report to nobody; a package command reports its result.
    EXPECT_TRUE(package.observable.Threads().empty());
    EXPECT_EQ(package.Log(1), &package.log);
    EXPECT_EQ(package.observable.Threads(), std::vector<int>{SKThread::currentThreadId()});
    EXPECT_EQ(package.log.deleted.load(), 1);
}

TEST_F(CommandControllerTest, ARecordedMacroRunsInOrderOnOneThreadAndReportsNothing)
{
    package.BeginMacro();
    EXPECT_FALSE(package.ReportsToOwnObservable());
    EXPECT_FALSE(package.UsesPlainProcessor());
    EXPECT_EQ(package.Log(1), nullptr);
    package.SelectGlyph(&root, POINT{10, 10});
    EXPECT_EQ(package.GetSelectedGlyphList(&root), nullptr);
    EXPECT_EQ(package.Log(2), nullptr);
    EXPECT_EQ(package.Log(3), nullptr);
    std::promise<void> done;
    package.Done(done);
    // Nothing has run yet.
    EXPECT_TRUE(package.log.Entries().empty());
    EXPECT_FALSE(left->IsSelected());

    package.EndMacro();
    EXPECT_TRUE(package.ReportsToOwnObservable());
    EXPECT_TRUE(package.UsesPlainProcessor());
    done.get_future().wait();

    const auto entries = package.log.Entries();
    ASSERT_EQ(entries.size(), 3u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].first, static_cast<int>(i) + 1);
        EXPECT_EQ(entries[i].second, entries[0].second);
    }
    EXPECT_NE(entries[0].second, SKThread::currentThreadId());
    EXPECT_TRUE(left->IsSelected());
    EXPECT_TRUE(package.observable.Threads().empty());
    EXPECT_EQ(package.log.deleted.load(), 3);

    // Reports reach the package again afterwards.
    EXPECT_EQ(package.Log(4), &package.log);
    EXPECT_EQ(package.observable.Threads().size(), 1u);
}

TEST_F(CommandControllerTest, ASecondBeginMacroDropsTheOpenRecordingUnrun)
{
    package.BeginMacro();
    package.Log(1);
    package.Log(2);
    package.BeginMacro();
    // The dropped commands are freed, never run.
    EXPECT_EQ(package.log.deleted.load(), 2);
    package.Log(3);
    std::promise<void> done;
    package.Done(done);
    package.EndMacro();
    done.get_future().wait();
    const auto entries = package.log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, 3);
    EXPECT_TRUE(package.observable.Threads().empty());
}

TEST_F(CommandControllerTest, EndMacroOutsideARecordingOnlyRestoresReporting)
{
    package.EndMacro();
    EXPECT_TRUE(package.ReportsToOwnObservable());
    EXPECT_TRUE(package.UsesPlainProcessor());
    EXPECT_EQ(package.Log(1), &package.log);
    EXPECT_EQ(package.observable.Threads().size(), 1u);
}

TEST_F(CommandControllerTest, APackageWithoutAnObservableReportsToItsOwn)
{
    TestPackage bare(*taskry, f.Manager(), false);
    EXPECT_TRUE(bare.ReportsToOwnObservable());
    EXPECT_EQ(bare.Log(1), &bare.log);
    EXPECT_EQ(bare.observable.Threads().size(), 1u);
}

// Two packages over one processor manager record at the same time; each
// recording keeps its own commands whichever ends first.
TEST_F(CommandControllerTest, EndingOneRecordingLeavesAnotherPackagesRecordingIntact)
{
    struct Order {
        const char* what;
        bool otherEndsFirst;
    } const orders[] = {{"the first to begin ends first", false}, {"the last to begin ends first", true}};
    for (const Order& o : orders) {
        SCOPED_TRACE(o.what);
        TestPackage first(*taskry, f.Manager());
        TestPackage second(*taskry, f.Manager());
        first.BeginMacro();
        first.Log(1);
        second.BeginMacro();
        second.Log(10);
        first.Log(2);
        std::promise<void> firstDone, secondDone;
        TestPackage& early = o.otherEndsFirst ? second : first;
        TestPackage& late = o.otherEndsFirst ? first : second;
        std::promise<void>& earlyDone = o.otherEndsFirst ? secondDone : firstDone;
        std::promise<void>& lateDone = o.otherEndsFirst ? firstDone : secondDone;
        early.Done(earlyDone);
        early.EndMacro();
        earlyDone.get_future().wait();
        // The one still recording goes on recording.
        EXPECT_EQ(late.Log(o.otherEndsFirst ? 3 : 11), nullptr);
        late.Done(lateDone);
        late.EndMacro();
        lateDone.get_future().wait();
        EXPECT_EQ(Values(first.log), o.otherEndsFirst ? (std::vector<int>{1, 2, 3}) : (std::vector<int>{1, 2}));
        EXPECT_EQ(Values(second.log), o.otherEndsFirst ? (std::vector<int>{10}) : (std::vector<int>{10, 11}));
        EXPECT_EQ(first.log.deleted.load() + second.log.deleted.load(), 4);
    }
}

// A copy made while the original records has no share in that recording:
// both record and run their own macros, and each macro is deleted once.
TEST_F(CommandControllerTest, ACopyRecordsOnItsOwnAndNeverSharesTheOriginalsMacro)
{
    package.BeginMacro();
    package.Log(1);
    CopiedPackage copy(package);
    // Outside a recording, the copy runs at once and reports to itself.
    EXPECT_EQ(copy.Log(5), &copy.log);
    EXPECT_EQ(copy.observable.Threads().size(), 1u);

    copy.BeginMacro();
    copy.Log(6);
    std::promise<void> copyDone, originalDone;
    copy.Done(copyDone);
    copy.EndMacro();
    copyDone.get_future().wait();
    package.Log(2);
    package.Done(originalDone);
    package.EndMacro();
    originalDone.get_future().wait();

    EXPECT_EQ(Values(package.log), (std::vector<int>{1, 2}));
    EXPECT_EQ(Values(copy.log), (std::vector<int>{5, 6}));
    EXPECT_EQ(package.log.deleted.load(), 2);
    EXPECT_EQ(copy.log.deleted.load(), 2);
}

// A package that goes while recording frees what it recorded, unrun.
TEST_F(CommandControllerTest, APackageThatGoesWhileRecordingFreesTheRecordingUnrun)
{
    WorkLog log;
    {
        PackageWithLog recording(*taskry, f.Manager(), log);
        recording.BeginMacro();
        recording.Log(1);
        recording.Log(2);
        EXPECT_EQ(log.deleted.load(), 0);
    }
    EXPECT_EQ(log.deleted.load(), 2);
    EXPECT_TRUE(log.Entries().empty());
}

} // namespace
