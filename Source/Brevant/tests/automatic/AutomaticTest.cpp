// The automatic mode's top stage over packages that play their part on
// threads of their own: the run from the capture state's 1307 through the
// translate stage to the written disc, the tray program's commands and disc
// states, the translation's retries, the status request, aborts with and
// without camcorder collaboration, and the stage's destruction mid-run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/testing/TempDir.h"
#include "Brevant/AutomaticStage.h"
#include "Brevant/testing/ConversionPackages.h"
#include "Brevant/testing/Recorders.h"
#include "Stylestead/ILDvdThemeManager.h"
#include "Utility/LUnique.h"
#include "Utility/testing/SettingsTestSupport.h"

using namespace BrevantTest;
using namespace Quickora;
namespace fs = std::filesystem;

namespace {

SettingsTest::ScopedHives g_hives("brevant-automatic");
const bool g_dvdFolderNamed = SettingsTest::PutText(g_hives.Machine(), u"Software\\Tervane\\Discaro\\1.3",
                                                    u"DvdImageFolder", Varnis::Utf8ToUtf16(g_hives.root + "/DVDImage"));

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The tray program's side of the link: every call, in order.
class TrayLink : public RecordingLiaisor {
public:
    void AddObserver(SKObserver* o) override
    {
        Add("AddObserver");
        std::lock_guard<std::mutex> hold(m_observerLock);
        observer = o;
    }
    void RemoveObserver(SKObserver*) override
    {
        Add("RemoveObserver");
        std::lock_guard<std::mutex> hold(m_observerLock);
        observer = nullptr;
    }
    void SendStart(int t) override { Add("SendStart " + std::to_string(t)); }
    void SendEnd(int t) override { Add("SendEnd " + std::to_string(t)); }
    int SendCode(int code, int t) override
    {
        Add("SendCode " + std::to_string(code) + " " + std::to_string(t));
        return 0;
    }
    int SendReply(int replied, int t) override
    {
        Add("SendReply " + std::to_string(replied) + " " + std::to_string(t));
        return 0;
    }
    // A command of the tray program, as the link's reader thread hands it on.
    void Command(std::uint32_t code)
    {
        std::uint32_t value = (code << 8) | 0x17u;
        std::lock_guard<std::mutex> hold(m_observerLock);
        if (observer != nullptr) observer->update(nullptr, &value);
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_calls;
    }
    std::size_t Count(const std::string& call)
    {
        const std::vector<std::string> calls = Calls();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_calls.clear();
    }
    SKObserver* observer = nullptr;

private:
    void Add(const std::string& call)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_calls.push_back(call);
    }
    std::mutex m_lock;
    std::mutex m_observerLock;
    std::vector<std::string> m_calls;
};

class RecordingThemes : public Varnis::ILDvdThemeManager {
public:
    void Clear() override { }
    void Release() override { }
    const Varnis::LStringArray& GetThemeCategoryNameList() const override { return m_names; }
    Varnis::ILThemeCategory* GetThemeCategory(unsigned) override { return nullptr; }
    Varnis::ILThemeCategory* GetThemeCategory(unsigned) const override { return nullptr; }
    bool SetActiveThemeCategoryIndex(unsigned) override { return true; }
    unsigned GetActiveThemeCategoryIndex() const override { return 0; }
    bool GenerateMenu(const Varnis::LString& title) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        titles.push_back(Varnis::Utf16ToUtf8(title.str()));
        return true;
    }
    void SetContentTitle(const Varnis::LString&) override { }
    const Varnis::LString& GetContentTitle() const override { return m_title; }
    bool IsModified() const override { return false; }
    void ClearModified() override { }
    std::vector<std::string> Titles()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return titles;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> titles;
    Varnis::LStringArray m_names;
    Varnis::LString m_title;
};

// Result codes of a run from 1307 to the first disc: two movie sources,
// menus, the image build without 2510, then the rewritable disc erased and
// written.
const std::vector<std::int32_t> kToTheDisc = {14, 14, 14, 14, 14, 15, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                                              32, 33, 34, 35, 37, 38, 42, 43, 44, 45, 46, 47};

class QuickoraAutomatic : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(g_dvdFolderNamed);
        m_work = m_temp.path() + "/work";
        fs::create_directories(m_work);
        UseWorkFolder(m_work);
        fs::create_directories(Varnis::Utf16ToUtf8(Varnis::LUnique::GetInstance()->GetDvdImageFolder().GetPath().str()));
        Varnis::LUnique::GetInstance()->SetCamcorderCollaborationMode(false);
    }
    void TearDown() override
    {
        ResetStage();
        Varnis::LUnique::GetInstance()->SetCamcorderCollaborationMode(false);
    }

    // Made, observed, started and settled in the capture state.
    StageVarnis& Stage(bool start = true)
    {
        if (!m_stage) {
            m_stage = std::make_unique<StageVarnis>(movies, themes, producer, writer, link);
            m_stage->AddObserver(&Results());
            if (start) {
                m_stage->Start();
                EXPECT_TRUE(WaitState(AUTOMATIC_CAPTURE));
            }
        }
        return *m_stage;
    }
    bool WaitState(std::int32_t id)
    {
        return WaitUntil([&] { return m_stage->SettledStateId() == id; });
    }
    // The capture stage's end of a run, with the run's title.
    void CaptureDone(const std::u16string& title = u"Holiday")
    {
        Stage().Post(new EventCapture(1100, Varnis::LString(title), 0, 0, 0, TaskIndex(), 0));
        Stage().Post(new EventQuickora(1307, 0));
    }
    // A recorder of its own for each stage made.
    ResultRecorder& Results()
    {
        if (!m_results) m_results = std::make_unique<ResultRecorder>();
        return *m_results;
    }
    void ResetStage()
    {
        m_stage.reset();
        m_results.reset();
    }
    std::vector<std::int32_t> Codes()
    {
        std::vector<std::int32_t> codes;
        for (const LQuickoraCommandResult& r : Results().Results()) codes.push_back(r.code);
        return codes;
    }
    std::size_t CountCode(std::int32_t code)
    {
        const std::vector<std::int32_t> codes = Codes();
        return static_cast<std::size_t>(std::count(codes.begin(), codes.end(), code));
    }
    bool WaitCodes(std::size_t n) { return Results().WaitFor(n); }
    void RunToTheDisc()
    {
        CaptureDone();
        ASSERT_TRUE(WaitCodes(kToTheDisc.size())) << ::testing::PrintToString(Codes());
        ASSERT_TRUE(WaitState(AUTOMATIC_WRITE));
        std::this_thread::sleep_for(50ms);
    }
    std::vector<std::string> WorkFiles(const std::string& extension)
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(m_work))
            if (entry.path().extension() == extension) found.push_back(entry.path().filename().string());
        return found;
    }

    TestSupport::TempDir m_temp;
    std::string m_work;
    CallLog log;
    RoadCutlane movies{log};
    RoadAuthorly producer{log};
    RoadBurnell writer{log};
    RecordingThemes themes;
    TrayLink link;
    std::unique_ptr<ResultRecorder> m_results;
    std::unique_ptr<StageVarnis> m_stage; // last: goes before the packages
};

TEST_F(QuickoraAutomatic, RunFromCaptureToTheDiscThenAbortReturnsToCapture)
{
    producer.slideShow = true;
    producer.stillTitle = true;
    producer.copyOriginals = true;
    RunToTheDisc();
    EXPECT_EQ(Codes(), kToTheDisc);
    // A disc of movies only, its menus carrying the run's title.
    EXPECT_TRUE(producer.movieTitle.load());
    EXPECT_FALSE(producer.slideShow.load());
    EXPECT_FALSE(producer.stillTitle.load());
    EXPECT_FALSE(producer.copyOriginals.load());
    EXPECT_EQ(themes.Titles(), std::vector<std::string>{"Holiday"});
    EXPECT_EQ(log.Count("writer.CreateDvdByForce Discaro"), 1u);
    EXPECT_EQ(WorkFiles(".xml").size(), 1u);
    // Without collaboration mode an abort at the write stage captures again.
    Stage().Post(new EventQuickora(1002, 0));
    ASSERT_TRUE(WaitState(AUTOMATIC_CAPTURE));
    EXPECT_EQ(Codes().back(), 1);
    EXPECT_EQ(writer.ObserverCount(), 0);
    EXPECT_EQ(movies.ObserverCount() + producer.ObserverCount(), 0);
    // A second run replaces the first run's DVDML document.
    const std::size_t firstRun = Codes().size();
    CaptureDone(u"");
    ASSERT_TRUE(WaitCodes(firstRun + kToTheDisc.size()));
    ASSERT_TRUE(WaitState(AUTOMATIC_WRITE));
    EXPECT_EQ(WorkFiles(".xml").size(), 1u);
    EXPECT_EQ(themes.Titles(), (std::vector<std::string>{"Holiday", ""}));
}

TEST_F(QuickoraAutomatic, TrayCommandsBecomeEventsAndResults)
{
    Stage();
    struct Case {
        std::uint32_t command;
        std::int32_t code; // 0: nothing reaches the observers
    };
    const Case cases[] = {{0, 52}, {1, 53}, {2, 54}, {5, 55}, {3, 0}, {6, 0}, {255, 0}};
    for (const Case& c : cases) {
        const std::size_t before = Results().Results().size();
        link.Command(c.command);
        std::this_thread::sleep_for(20ms);
        const std::vector<LQuickoraCommandResult> seen = Results().Results();
        if (c.code == 0) {
            EXPECT_EQ(seen.size(), before) << c.command;
        } else {
            ASSERT_EQ(seen.size(), before + 1) << c.command;
            EXPECT_EQ(seen.back().code, c.code);
        }
    }
    EXPECT_EQ(Stage().CurrentStateId(), AUTOMATIC_CAPTURE);
}

// Command 4 ends the collaboration and aborts the run in states 2, 3 and 4;
// in collaboration mode the stage then ends in 5 with result 56.
TEST_F(QuickoraAutomatic, TrayEndAbortsInEveryWorkingState)
{
    struct Case {
        std::int32_t state;
        bool collaboration;
        std::int32_t settles;
    };
    const Case cases[] = {
        {AUTOMATIC_CAPTURE, true, AUTOMATIC_COLLABORATION_END},
        {AUTOMATIC_TRANSLATE, false, AUTOMATIC_CAPTURE},
        {AUTOMATIC_TRANSLATE, true, AUTOMATIC_COLLABORATION_END},
        {AUTOMATIC_WRITE, false, AUTOMATIC_CAPTURE},
        {AUTOMATIC_WRITE, true, AUTOMATIC_COLLABORATION_END},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "state " << c.state << " collaboration " << c.collaboration);
        ResetStage();
        Varnis::LUnique::GetInstance()->SetCamcorderCollaborationMode(c.collaboration);
        producer.holdBuild.Hold();
        Stage();
        if (c.state != AUTOMATIC_CAPTURE) {
            CaptureDone();
            ASSERT_TRUE(WaitUntil([&] { return log.Count("producer.BuildImage") > 0; }));
            if (c.state == AUTOMATIC_WRITE) {
                producer.holdBuild.Open();
                ASSERT_TRUE(WaitState(AUTOMATIC_WRITE));
            }
        }
        log.Clear();
        link.Clear();
        link.Command(4);
        ASSERT_TRUE(WaitUntil([&] { return m_stage->SettledStateId() == c.settles; }));
        std::this_thread::sleep_for(30ms);
        const std::vector<std::int32_t> codes = Codes();
        ASSERT_GE(codes.size(), 2u);
        // The command's result, the end record before the abort.
        EXPECT_NE(std::find(codes.begin(), codes.end(), 41), codes.end());
        EXPECT_EQ(link.Calls().front(), "SendEnd 2000");
        EXPECT_EQ(codes.back(), c.collaboration ? 56 : 1);
        EXPECT_EQ(CountCode(1), 1u);
        producer.holdBuild.Open();
    }
}

// The tray program hears of a disc state once per change, in the capture
// and the write states only.
TEST_F(QuickoraAutomatic, DiscStateReportsByTopState)
{
    struct Case {
        std::int32_t state;
        int disc[5]; // reported in order
        std::vector<std::string> sent;
    };
    const std::vector<Case> cases = {
        {AUTOMATIC_CAPTURE, {2, 3, 3, 1, 4}, {"SendCode 1 2000", "SendCode 3 2000", "SendCode 2 2000"}},
        {AUTOMATIC_WRITE, {1, 1, 3, 5, 2}, {"SendCode 11 2000", "SendCode 9 2000", "SendCode 10 2000"}},
        {AUTOMATIC_NOT_READY, {1, 3, 4, 5, 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        ResetStage();
        Stage(c.state != AUTOMATIC_NOT_READY);
        if (c.state == AUTOMATIC_WRITE) RunToTheDisc();
        link.Clear();
        for (const int d : c.disc) Stage().ReportDiscState(d);
        std::vector<std::string> codes;
        for (const std::string& call : link.Calls())
            if (call.rfind("SendCode", 0) == 0) codes.push_back(call);
        EXPECT_EQ(codes, c.sent);
    }
    // A tray command sets the memory back: the same state is sent again.
    link.Clear();
    Stage().ReportDiscState(1);
    Stage().ResetDiscState();
    Stage().ReportDiscState(1);
    EXPECT_EQ(link.Calls().size(), 0u); // state 1 sends nothing
}

TEST_F(QuickoraAutomatic, RepeatedDiscStateAfterTrayCommandIsSentAgain)
{
    Stage();
    Stage().ReportDiscState(3);
    Stage().ReportDiscState(3);
    link.Command(0);
    ASSERT_TRUE(WaitCodes(1));
    Stage().ReportDiscState(3);
    EXPECT_EQ(link.Count("SendCode 1 2000"), 2u);
}

TEST_F(QuickoraAutomatic, TranslationRetriesFirstAndThirdAttempts)
{
    Stage();
    // 1 retried; 2 refused (counted); 3 retried; 4 refused, count back to 0.
    const bool expected[] = {true, false, true, false, true};
    const int counts[] = {1, 2, 3, 0, 1};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(Stage().RetryTranslation(), expected[i]) << i;
        EXPECT_EQ(Stage().RetryCount(), counts[i]) << i;
    }
    // Leaving the capture state starts the count afresh.
    producer.holdBuild.Hold();
    CaptureDone();
    ASSERT_TRUE(WaitState(AUTOMATIC_TRANSLATE));
    EXPECT_EQ(Stage().RetryCount(), 0);
    producer.holdBuild.Open();
}

// A build that does not start is retried once (the first attempt), then
// goes through: the translate stage waits, the tray program gets a reply.
TEST_F(QuickoraAutomatic, FailedBuildIsRetriedThenReported)
{
    producer.throwOnBuild = true;
    Stage();
    CaptureDone();
    ASSERT_TRUE(WaitUntil([&] { return CountCode(16) == 1; })) << ::testing::PrintToString(Codes());
    const std::vector<LQuickoraCommandResult> seen = Results().Results();
    const auto failed = std::find_if(seen.begin(), seen.end(), [](const auto& r) { return r.code == 16; });
    EXPECT_EQ(failed->errorCode, 21);
    // The first failure restarted the translation: two menu builds.
    EXPECT_EQ(themes.Titles().size(), 2u);
    ASSERT_TRUE(WaitUntil([&] { return link.Count("SendReply 0 2000") == 1; }));
    EXPECT_EQ(Stage().CurrentStateId(), AUTOMATIC_TRANSLATE);
    Stage().Post(new EventQuickora(1002, 0));
    ASSERT_TRUE(WaitState(AUTOMATIC_CAPTURE));
    EXPECT_EQ(Codes().back(), 1);
}

TEST_F(QuickoraAutomatic, AbortWhileMenusAreBuiltCancelsThem)
{
    producer.holdMenus = true;
    Stage();
    CaptureDone();
    ASSERT_TRUE(WaitUntil([&] { return log.Count("producer.CreateMenus") == 1; }));
    Stage().Post(new EventQuickora(1002, 0));
    ASSERT_TRUE(WaitState(AUTOMATIC_CAPTURE));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(log.Count("producer.CancelCreateMenus"), 1u);
    EXPECT_EQ(CountCode(1), 1u);
    EXPECT_EQ(producer.ObserverCount(), 0);
}

// A status request is answered in every state but the not-ready one.
TEST_F(QuickoraAutomatic, StatusRequestAnsweredOutsideNotReady)
{
    StageVarnis& stage = Stage(false);
    stage.StartEventThread();
    stage.Post(new EventQuickora(1001, 0));
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(Results().Statuses().empty());
    stage.Post(new EventQuickora(100, 0));
    stage.Post(new EventQuickora(1001, 0));
    ASSERT_TRUE(WaitUntil([&] { return Results().Statuses().size() == 1; }));
    EXPECT_EQ(Results().Statuses()[0].driveFound, true);
    EXPECT_EQ(Results().Statuses()[0].discState, 3); // the fake's rewritable disc with data
    Varnis::LUnique::GetInstance()->SetCamcorderCollaborationMode(true);
    stage.Post(new EventQuickora(1008, 0));
    ASSERT_TRUE(WaitState(AUTOMATIC_COLLABORATION_END));
    stage.Post(new EventQuickora(1001, 0));
    ASSERT_TRUE(WaitUntil([&] { return Results().Statuses().size() == 2; }));
    // In collaboration mode the status also tells the tray program the disc
    // state (nothing outside states 2 and 4).
    EXPECT_EQ(link.Count("SendCode 1 2000"), 0u);
}

TEST_F(QuickoraAutomatic, DestroyedMidBuildEndsCollaborationAndCleansUp)
{
    producer.holdBuild.Hold();
    Stage();
    CaptureDone();
    ASSERT_TRUE(WaitUntil([&] { return log.Count("producer.BuildImage") > 0; }));
    std::ofstream(m_work + "/a.pvf") << "x";
    std::ofstream(m_work + "/b.ipf") << "x";
    std::ofstream(m_work + "/c.spu") << "x";
    std::ofstream(m_work + "/keep.txt") << "x";
    link.Clear();
    m_stage.reset();
    producer.holdBuild.Open();
    const std::vector<std::string> calls = link.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "SendEnd 2000");
    EXPECT_EQ(calls[1], "RemoveObserver");
    EXPECT_TRUE(WorkFiles(".pvf").empty());
    EXPECT_TRUE(WorkFiles(".ipf").empty());
    EXPECT_TRUE(WorkFiles(".spu").empty());
    EXPECT_TRUE(WorkFiles(".xml").empty()); // the DVDML document went with the stage
    EXPECT_TRUE(fs::exists(m_work + "/keep.txt"));
    EXPECT_EQ(movies.ObserverCount() + producer.ObserverCount(), 0);
    // A command arriving now reaches nobody.
    link.Command(4);
}

} // namespace
