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
#include "Brevant/CaptureStage.h"
#include "Brevant/QuickoraManager.h"
#include "Cutlane/LMovieCommandResult.h"
#include "Utility/LRegistry.h"
#include "Brevant/testing/ConversionPackages.h"
#include "Brevant/testing/Recorders.h"
#include "Stylestead/ILDvdThemeManager.h"
#include "Tagwright/testing/ModelStubs.h"
#include "Utility/LUnique.h"
#include "Utility/testing/SettingsTestSupport.h"

using namespace BrevantTest;
using namespace Quickora;
namespace fs = std::filesystem;

namespace {

SettingsTest::ScopedHives g_hives("brevant-automatic");
const bool g_dvdFolderNamed = SettingsTest::PutText(g_hives.Machine(), u"Software\\Tervane\\Discaro\\1.3",
                                                    u"DvdImageFolder", Varnis::Utf8ToUtf16(g_hives.root + "/DVDImage"));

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

class RecordingThemes : public BrevantTest::BlankThemes {
public:
    bool SetActiveThemeCategoryIndex(unsigned) override { return true; }
    bool GenerateMenu(const Varnis::LString& title) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        titles.push_back(Varnis::Utf16ToUtf8(title.str()));
        return true;
    }
    void SetContentTitle(const Varnis::LString&) override { }
    std::vector<std::string> Titles()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return titles;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> titles;
};

// A camcorder behind the device manager, on the package's thread: it
// connects as the given kind and lines, scans to `scanMs`, captures the
// tape's files (made on disk) whole or one batch piece at a time.
class ScriptedDevices : public FakeVideoDeviceManager {
public:
    explicit ScriptedDevices(CallLog& log) : m_log(log) { }
    bool Connect(const Varnis::LFolder&, const Varnis::LWindow*, const Varnis::LRect* rect, int kind, bool is625,
                 bool wide, SKObserver*) override
    {
        m_log.Add("devices.Connect " + std::to_string(kind) + (is625 ? " 625" : " 525") + (wide ? " wide" : "") +
                  (rect == nullptr ? "" : " rect"));
        return present.load() && kind == connectKind.load() && is625 == connect625.load();
    }
    void Disconnect() override { m_log.Add("devices.Disconnect"); }
    int GetTransportState() override { return transport.load(); }
    int GetMediumState() override { return medium.load(); }
    int GetDeviceKind() override { return deviceKind.load(); }
    void ScanTape(bool whole) override
    {
        m_log.Add(std::string("devices.ScanTape ") + (whole ? "true" : "false"));
        if (holdScan.load()) return;
        Later();
        Fire(Varnis::LCapturingEvent(scanMs.load(), 1u, false));
    }
    void ScanAbort() override { m_log.Add("devices.ScanAbort"); }
    void SetCaptureMode(int mode, unsigned long rate) override
    {
        m_log.Add("devices.SetCaptureMode " + std::to_string(mode) + " " + std::to_string(rate));
    }
    bool StartAutoCapturing(bool flag) override
    {
        m_log.Add(std::string("devices.StartAutoCapturing ") + (flag ? "true" : "false"));
        if (!startCapture.load()) return false;
        Later();
        for (const std::string& name : tape) FireFile(name);
        if (!holdCapture.load()) Fire(Varnis::LCapturingEvent(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE));
        return true;
    }
    void StopAutoCapturing() override
    {
        m_log.Add("devices.StopAutoCapturing");
        Varnis::LCapturingEvent stopped(Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE);
        stopped.SetCapturingCompleteCause(Varnis::LCapturingEvent::CAPTURING_COMPLETE_ABORTED);
        Fire(stopped);
    }
    bool StartBatchCapturing(unsigned long seconds) override
    {
        m_log.Add("devices.StartBatchCapturing " + std::to_string(seconds));
        m_next = 0;
        return true;
    }
    int CaptureNextBatchItem() override
    {
        m_log.Add("devices.CaptureNextBatchItem");
        if (static_cast<int>(m_next) == failPiece.load()) return 1;
        if (m_next >= tape.size()) return 2;
        FireFile(tape[m_next++]);
        Fire(Varnis::LCapturingEvent(Varnis::TAPEWELL_EVENT_BATCH_PIECE_CAPTURED));
        return 0;
    }
    void StopBatchCapturing() override { m_log.Add("devices.StopBatchCapturing"); }
    // A deck takes its time: what follows on the package's thread comes
    // after the caller has gone on.
    void Later()
    {
        thread.Run([] { std::this_thread::sleep_for(30ms); });
    }
    void FireFile(const std::string& name)
    {
        const std::string path = folder + "/" + name;
        std::ofstream(path) << "dv";
        Fire(Varnis::LCapturingEvent(Varnis::LString(Varnis::Utf8ToUtf16(path)), 1000L, false));
    }

    std::string folder;
    std::vector<std::string> tape{"clip-1.avi", "clip-2.avi"};
    std::atomic<bool> present{true};
    std::atomic<int> failPiece{-1}; // the batch piece that cannot be captured
    std::atomic<int> connectKind{0};
    std::atomic<bool> connect625{false};
    std::atomic<int> transport{3};
    std::atomic<int> medium{1};
    std::atomic<int> deviceKind{1};
    std::atomic<std::uint32_t> scanMs{60000};
    std::atomic<bool> holdScan{false};
    std::atomic<bool> holdCapture{false};
    std::atomic<bool> startCapture{true};

private:
    CallLog& m_log;
    std::size_t m_next = 0;
};

// The movie package making a cut of each file: 1250 for a plain cut, a
// conversion for a cut made with converting; the story board's count rises.
class CaptureCutlane : public RoadCutlane {
public:
    explicit CaptureCutlane(CallLog& log) : RoadCutlane(log), m_log(log) { cuts = 0; }
    int CreateCut(const Varnis::LVideoSource& source) override
    {
        m_log.Add("movies.CreateCut " + Varnis::Utf16ToUtf8(source.GetSourceFile().GetPathName().str()));
        if (m_board == nullptr) ++cuts;
        thread.Run([this] { Result(1, 0); });
        return 0;
    }
    int CreateCutWithConverting(const Varnis::LVideoSource& source) override
    {
        m_log.Add("movies.CreateCutWithConverting " +
                  Varnis::Utf16ToUtf8(source.GetSourceFile().GetPathName().str()));
        ++cuts;
        thread.Run([this] {
            Result(14, 1);
            Result(14, 3);
        });
        return 0;
    }
    void SetStoryBoardEncodeSetting(Varnis::LMovieFormat format) override
    {
        m_log.Add("movies.SetStoryBoardEncodeSetting " + std::to_string(format.bitRate));
    }
    void RearrangeSuperChapters(int) override { m_log.Add("movies.RearrangeSuperChapters"); }

    // A story board of cuts with a duration and a chapter mark; DivideCut
    // splits one at a position.
    class Cut : public TagwrightFakes::StubCut {
    public:
        explicit Cut(std::uint32_t ms) : duration(ms) { }
        std::uint32_t GetDuration() override { return duration; }
        bool SetChapter(bool on) override
        {
            chapter = on;
            return true;
        }
        std::uint32_t duration;
        bool chapter = false;
    };
    class Board : public TagwrightFakes::StubCutList {
    public:
        Varnis::ILGlyphCut* GetCut(std::uint32_t i) override { return i < cuts.size() ? cuts[i].get() : nullptr; }
        std::vector<std::unique_ptr<Cut>> cuts;
    };
    // Replaces the plain count by the board's.
    void UseBoard(std::vector<std::uint32_t> durations)
    {
        m_board = std::make_unique<Board>();
        for (const std::uint32_t ms : durations) m_board->cuts.push_back(std::make_unique<Cut>(ms));
        cuts = static_cast<std::uint32_t>(durations.size());
    }
    Varnis::ILGlyphCutList* GetStoryBoard() override { return m_board.get(); }
    int DivideCut(std::uint32_t index, std::int32_t position) override
    {
        m_log.Add("movies.DivideCut " + std::to_string(index) + " " + std::to_string(position));
        Cut& cut = *m_board->cuts.at(index);
        const std::uint32_t rest = cut.duration - static_cast<std::uint32_t>(position);
        cut.duration = static_cast<std::uint32_t>(position);
        m_board->cuts.insert(m_board->cuts.begin() + index + 1, std::make_unique<Cut>(rest));
        ++cuts;
        return 0;
    }
    // Durations and chapter marks, in order.
    std::vector<std::pair<std::uint32_t, bool>> BoardCuts()
    {
        std::vector<std::pair<std::uint32_t, bool>> seen;
        for (const auto& cut : m_board->cuts) seen.emplace_back(cut->duration, cut->chapter);
        return seen;
    }

private:
    std::unique_ptr<Board> m_board;
    void Result(std::int32_t command, std::int32_t code)
    {
        Varnis::LMovieCommandResult result;
        result.commandId = command;
        result.resultCode = code;
        std::lock_guard<std::recursive_mutex> hold(notifyLock);
        observable.setChanged();
        observable.notifyObservers(&result);
    }
    CallLog& m_log;
};

void SaveGeneral(const char16_t* name, std::uint32_t value)
{
    Varnis::LRegistry(Varnis::LString(u"Tervane\\Discaro\\1.3\\General")).Save(Varnis::LString(name), value);
}

void ClearGeneral()
{
    const Discaro::Registry::Store store(Discaro::Registry::Hive::CurrentUser);
    store.DeleteTree(u"Software\\Tervane\\Discaro\\1.3\\General");
}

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
        devices.folder = m_temp.path() + "/capture";
        fs::create_directories(devices.folder);
        Varnis::LUnique::GetInstance()->SetCaptureFolder(
            Varnis::LFolder(Varnis::LString(Varnis::Utf8ToUtf16(devices.folder))));
        ClearGeneral();
        // The top stage's own tests run without a camcorder.
        devices.present = false;
    }
    void TearDown() override
    {
        ResetStage();
        Varnis::LUnique::GetInstance()->SetCamcorderCollaborationMode(false);
        StageCapture::SetCamcorderReadyTimeoutForTesting(15000ms);
        ClearGeneral();
    }

    // Made, observed, started and settled in the capture state.
    StageVarnis& Stage(bool start = true)
    {
        if (!m_stage) {
            m_stage = std::make_unique<StageVarnis>(devices, movies, themes, producer, writer, link);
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
        Stage().SetTitle(Varnis::LString(title));
        Stage().Post(new EventQuickora(1307, 0));
    }
    std::int32_t CaptureStateId()
    {
        auto* capture = static_cast<CaptureState*>(Stage().GetState(AUTOMATIC_CAPTURE));
        const LState* current = capture->Capture().GetCurrentState();
        return current == nullptr ? 0 : current->GetId();
    }
    bool WaitCaptureState(std::int32_t id)
    {
        return WaitUntil([&] { return CaptureStateId() == id; });
    }
    std::vector<std::string> Files(const std::string& folder)
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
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
    ScriptedDevices devices{log};
    CaptureCutlane movies{log};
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
    // Only the capture stage, waiting again, watches the movies.
    EXPECT_EQ(movies.ObserverCount(), 1);
    EXPECT_EQ(producer.ObserverCount(), 0);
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
        // The build the case before held still waits on the gate, ahead of
        // this case's on the producer's thread: let it end first.
        producer.holdBuild.Open();
        producer.thread.Drain();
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
    // Leaving the capture state starts the count afresh.
    Stage();
    // The title is set while the event thread still waits in the capture
    // state: the translation the retry starts reads it there, at any time
    // after, so the capture's end below sets none of its own.
    Stage().SetTitle(Varnis::LString(u"Holiday"));
    EXPECT_TRUE(Stage().RetryTranslation());
    producer.holdBuild.Hold();
    Stage().Post(new EventQuickora(1307, 0));
    ASSERT_TRUE(WaitUntil([&] { return m_stage->SettledStateId() == AUTOMATIC_TRANSLATE && Stage().RetryCount() == 0; }));
    // In the translate state a retry restarts the translation (3 -> 3),
    // which leaves the count alone. 1 retried; 2 refused (counted); 3
    // retried; 4 refused, the count back to 0.
    const bool expected[] = {true, false, true, false, true};
    const int counts[] = {1, 2, 3, 0, 1};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(Stage().RetryTranslation(), expected[i]) << i;
        EXPECT_EQ(Stage().RetryCount(), counts[i]) << i;
    }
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

// Settings that name a work folder but no DVD image folder: the image has no
// place to go, so the build is reported as one that did not start, and
// nothing is built at the top of the file system.
TEST(QuickoraAutomaticFresh, NoDvdImageFolderIsABuildThatDoesNotStart)
{
    EXPECT_FRESH_PROCESS([](SettingsTest::ScopedHives& hives) {
        CHILD_CHECK(StoreWorkFolderWithoutDvdImageFolder(hives.root));
        CallLog log;
        ScriptedDevices devices{log};
        CaptureCutlane movies{log};
        RoadAuthorly producer{log};
        RoadBurnell writer{log};
        RecordingThemes themes;
        TrayLink link;
        ResultRecorder results;
        devices.present = false;
        auto stage = std::make_unique<StageVarnis>(devices, movies, themes, producer, writer, link);
        stage->AddObserver(&results);
        stage->Start();
        const auto settled = [&](std::int32_t id) { return WaitUntil([&] { return stage->SettledStateId() == id; }); };
        CHILD_CHECK(settled(AUTOMATIC_CAPTURE));
        stage->SetTitle(Varnis::LString(u"Holiday"));
        stage->Post(new EventQuickora(1307, 0));
        // The error code of the first build failure, -1 before one.
        const auto failure = [&]() -> std::int64_t {
            for (const LQuickoraCommandResult& r : results.Results())
                if (r.code == 16) return r.errorCode;
            return -1;
        };
        CHILD_CHECK(WaitUntil([&] { return failure() != -1; }));
        CHILD_CHECK(failure() == 21);
        CHILD_CHECK(WaitUntil([&] { return link.Count("SendReply 0 2000") == 1; }));
        CHILD_CHECK(log.Count("producer.BuildImage") == 0);
        stage->Post(new EventQuickora(1002, 0));
        CHILD_CHECK(settled(AUTOMATIC_CAPTURE));
        stage.reset();
        return true;
    });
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

// ---------------------------------------------------------------------------
// The capture stage.

EventCapture* StartEvent(std::int32_t id, const std::u16string& title)
{
    return new EventCapture(id, Varnis::LString(title), 0, 0, 0, TaskIndex(), 0);
}

TEST_F(QuickoraAutomatic, DvWholeTapeRunToTheDisc)
{
    devices.present = true;
    Stage().Post(StartEvent(1100, u"Tape"));
    ASSERT_TRUE(WaitState(AUTOMATIC_WRITE)) << ::testing::PrintToString(Codes());
    ASSERT_TRUE(WaitUntil([&] { return CountCode(47) == 1; })) << ::testing::PrintToString(Codes());
    const std::vector<std::int32_t> codes = Codes();
    // Scan started and ended, capture started and complete, import started,
    // conversion progress; then the disc.
    const std::vector<std::int32_t> capture = {2, 3, 4, 6, 9, 10, 10};
    ASSERT_GE(codes.size(), capture.size());
    EXPECT_EQ(std::vector<std::int32_t>(codes.begin(), codes.begin() + capture.size()), capture);
    EXPECT_EQ(codes.back(), 47);
    EXPECT_EQ(themes.Titles(), std::vector<std::string>{"Tape"});
    EXPECT_EQ(log.Count("devices.Connect 0 525 wide"), 1u);
    EXPECT_EQ(log.Count("devices.ScanTape true"), 1u);
    EXPECT_EQ(log.Count("devices.SetCaptureMode 0 0"), 1u);
    EXPECT_EQ(log.Count("devices.StartAutoCapturing true"), 1u);
    EXPECT_EQ(log.Count("movies.CreateCut " + devices.folder + "/clip-1.avi"), 1u);
    EXPECT_EQ(log.Count("movies.CreateCut " + devices.folder + "/clip-2.avi"), 1u);
    EXPECT_EQ(log.Count("movies.RearrangeSuperChapters"), 1u);
    // The captured files went with the cuts' sources.
    EXPECT_TRUE(Files(devices.folder).empty());
    // Leaving the capture state let the camcorder go.
    EXPECT_EQ(log.Count("devices.Disconnect"), 1u);
}

// A wide PAL tape's run makes its disc in its format, and leaves the user's
// settings (NTSC, 4:3) as they were once it ends: back at the wait for the
// next run (false), or at the program's end (true).
class QuickoraAutomaticRunEnd : public QuickoraAutomatic, public ::testing::WithParamInterface<bool> { };

TEST_P(QuickoraAutomaticRunEnd, ARunsVideoFormatIsNotKeptAsTheUsersSetting)
{
    Varnis::LUnique* unique = Varnis::LUnique::GetInstance();
    unique->SetVideoSystemToNTSC();
    unique->SetVideoAspectRatioToNormal();
    producer.widePalFiles = true;
    devices.present = true;
    Stage().Post(StartEvent(1100, u"Tape"));
    ASSERT_TRUE(WaitState(AUTOMATIC_WRITE)) << ::testing::PrintToString(Codes());
    ASSERT_TRUE(WaitUntil([&] { return CountCode(47) == 1; })) << ::testing::PrintToString(Codes());
    EXPECT_TRUE(unique->IsVideoSystemPAL());
    EXPECT_TRUE(unique->IsVideoAspectRatioWide());
    if (GetParam()) {
        ResetStage();
    } else {
        Stage().Post(new EventQuickora(1002, 0));
        ASSERT_TRUE(WaitState(AUTOMATIC_CAPTURE));
        ASSERT_TRUE(WaitCaptureState(CAPTURE_WAIT));
    }
    EXPECT_TRUE(unique->IsVideoSystemNTSC());
    EXPECT_TRUE(unique->IsVideoAspectRatioNormal());
}

INSTANTIATE_TEST_SUITE_P(Table, QuickoraAutomaticRunEnd, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& end) {
                             return end.param ? "ProgramEnds" : "NextRunAwaited";
                         });

TEST_F(QuickoraAutomatic, StartPlainScansWithTheFlagOff)
{
    devices.present = true;
    devices.holdScan = true;
    Stage().Post(StartEvent(1101, u""));
    ASSERT_TRUE(WaitCaptureState(CAPTURE_SCANNING));
    EXPECT_EQ(log.Count("devices.ScanTape false"), 1u);
    Stage().Post(new EventQuickora(1002, 0));
    ASSERT_TRUE(WaitCaptureState(CAPTURE_WAIT));
    EXPECT_EQ(log.Count("devices.ScanAbort"), 1u);
    EXPECT_EQ(Codes().back(), 1);
}

// The scan's end: no recording, the limit and one past it, the batch
// override, and no camcorder left to decide with.
TEST_F(QuickoraAutomatic, ScanEndDecisions)
{
    struct Case {
        const char* name;
        std::uint32_t scanMs;
        int maxMinutes; // -1: unset
        int alwaysBatch; // -1: unset
        bool camcorder;
        std::int32_t settles; // capture state
        std::int32_t code, error; // the last result
        const char* logged;
    };
    const Case cases[] = {
        {"nothing recorded", 0, -1, -1, true, CAPTURE_WAIT, 7, 8, nullptr},
        // Batch capture needs only a fixed reserve, so the decision does not
        // hang on the disk's free space; the empty tape ends the batch at once.
        {"at the limit", 360000, 1, 1, true, CAPTURE_END, 47, 0, "devices.StartBatchCapturing 300"},
        {"past the limit", 360001, 1, -1, true, CAPTURE_SCAN_ERROR, 8, 11, nullptr},
        {"limit 0 is five minutes", 300001, 0, -1, true, CAPTURE_SCAN_ERROR, 8, 11, nullptr},
        {"unset limit is 125 minutes", 7500001, -1, 0, true, CAPTURE_SCAN_ERROR, 8, 11, nullptr},
        {"batch override", 60000, -1, 1, true, CAPTURE_END, 47, 0, "devices.StartBatchCapturing 300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetStage();
        ClearGeneral();
        log.Clear();
        if (c.maxMinutes >= 0) SaveGeneral(u"MaxRecordingTime", static_cast<std::uint32_t>(c.maxMinutes));
        if (c.alwaysBatch >= 0) SaveGeneral(u"QuickoraAlwaysBatchCapture", static_cast<std::uint32_t>(c.alwaysBatch));
        devices.present = c.camcorder;
        devices.scanMs = c.scanMs;
        devices.holdCapture = true;
        devices.tape = {};
        Stage().Post(StartEvent(1100, u""));
        ASSERT_TRUE(WaitUntil([&] { return CaptureStateId() == c.settles && !Codes().empty() &&
                                           Codes().back() == c.code; }))
            << CaptureStateId() << " " << ::testing::PrintToString(Codes());
        EXPECT_EQ(Results().Results().back().errorCode, c.error);
        if (c.logged != nullptr) {
            EXPECT_EQ(log.Count(c.logged), 1u);
        }
        Stage().Post(new EventQuickora(1002, 0));
        ASSERT_TRUE(WaitCaptureState(CAPTURE_WAIT));
    }
}

// The camcorder's profile gone when the scan ends: nothing to decide with.
TEST_F(QuickoraAutomatic, ScanEndWithoutCamcorderEndsTheRun)
{
    devices.present = true;
    devices.holdScan = true;
    Stage().Post(StartEvent(1100, u""));
    ASSERT_TRUE(WaitCaptureState(CAPTURE_SCANNING));
    static_cast<CaptureState*>(Stage().GetState(AUTOMATIC_CAPTURE))->Capture().DisconnectCamcorder();
    devices.Fire(Varnis::LCapturingEvent(60000u, 1u, false));
    ASSERT_TRUE(WaitCaptureState(CAPTURE_WAIT));
    const LQuickoraCommandResult last = Results().Results().back();
    EXPECT_EQ(last.code, 7);
    EXPECT_EQ(last.errorCode, 4);
    EXPECT_EQ(log.Count("devices.StartAutoCapturing true"), 0u);
}

// Continue after a too-long recording decides with the maximum, which here
// needs more room than any disk has: the shortage is reported and the stage
// waits on.
TEST_F(QuickoraAutomatic, ScanErrorContinueShortOfSpaceStays)
{
    SaveGeneral(u"MaxRecordingTime", 70000);
    // MPEG capture wants room for the whole recording; a batch would not.
    Varnis::LUnique::GetInstance()->UseMpegCaptureWhenAutomaticMode(true);
    devices.present = true;
    devices.scanMs = 70000u * 60000u + 300001u;
    Stage().Post(StartEvent(1100, u""));
    ASSERT_TRUE(WaitCaptureState(CAPTURE_SCAN_ERROR));
    const std::size_t before = Codes().size();
    Stage().Post(new EventQuickora(1003, 0));
    ASSERT_TRUE(WaitCodes(before + 1));
    const LQuickoraCommandResult shortage = Results().Results().back();
    EXPECT_EQ(shortage.code, 7);
    EXPECT_EQ(shortage.errorCode, 7);
    EXPECT_GT(shortage.capacityList.GetListCount(), 0u);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(CaptureStateId(), CAPTURE_SCAN_ERROR);
    EXPECT_EQ(log.Count("devices.StartAutoCapturing true"), 0u);
    Varnis::LUnique::GetInstance()->UseMpegCaptureWhenAutomaticMode(false);
}

TEST_F(QuickoraAutomatic, BatchRunCapturesPieceByPiece)
{
    SaveGeneral(u"QuickoraAlwaysBatchCapture", 1);
    devices.present = true;
    Stage().Post(StartEvent(1100, u"Batch"));
    ASSERT_TRUE(WaitState(AUTOMATIC_WRITE)) << ::testing::PrintToString(Codes());
    EXPECT_EQ(log.Count("devices.StartBatchCapturing 300"), 1u);
    // Two pieces, then "finished".
    EXPECT_EQ(log.Count("devices.CaptureNextBatchItem"), 3u);
    EXPECT_EQ(log.Count("movies.CreateCutWithConverting " + devices.folder + "/clip-1.avi"), 1u);
    EXPECT_EQ(log.Count("movies.CreateCutWithConverting " + devices.folder + "/clip-2.avi"), 1u);
    EXPECT_EQ(log.Count("movies.RearrangeSuperChapters"), 1u);
}

// A piece that cannot be captured (a Tapex camcorder takes no batch at
// all) ends the batch: without material the run is over and an abort is
// answered, with material the run can go on with it.
TEST_F(QuickoraAutomatic, FailedBatchPieceEndsTheBatch)
{
    struct Case {
        int failPiece;
        std::int32_t settles;
        std::int32_t code;
    };
    for (const Case& c : {Case{0, CAPTURE_WAIT, 7}, Case{1, CAPTURE_CAPTURING_ERROR, 8}}) {
        SCOPED_TRACE(c.failPiece);
        ResetStage();
        SaveGeneral(u"QuickoraAlwaysBatchCapture", 1);
        devices.present = true;
        devices.failPiece = c.failPiece;
        Stage().Post(StartEvent(1100, u"Batch"));
        ASSERT_TRUE(WaitUntil([&] { return CaptureStateId() == c.settles && CountCode(c.code) == 1; }))
            << CaptureStateId() << " " << ::testing::PrintToString(Codes());
        EXPECT_EQ(Results().Results().back().errorCode, 4);
        Stage().Post(new EventQuickora(1002, 0));
        ASSERT_TRUE(WaitUntil([&] { return CaptureStateId() == CAPTURE_WAIT && CountCode(1) == 1; }))
            << ::testing::PrintToString(Codes());
    }
    devices.failPiece = -1;
}

TEST_F(QuickoraAutomatic, AbortWhileCapturingDropsTheFiles)
{
    devices.present = true;
    devices.holdCapture = true;
    Stage().Post(StartEvent(1100, u""));
    ASSERT_TRUE(WaitUntil([&] { return Files(devices.folder).size() == 2 && CountCode(4) == 1; }));
    Stage().Post(new EventQuickora(1002, 0));
    ASSERT_TRUE(WaitCaptureState(CAPTURE_WAIT));
    EXPECT_EQ(log.Count("devices.StopAutoCapturing"), 1u);
    EXPECT_EQ(Codes().back(), 1);
    EXPECT_TRUE(Files(devices.folder).empty());
    EXPECT_EQ(Stage().CurrentStateId(), AUTOMATIC_CAPTURE);
}

// The camcorder unplugged while the tape is captured: with material the
// run can go on with it, without it the run is over.
TEST_F(QuickoraAutomatic, CamcorderRemovedWhileCapturing)
{
    struct Case {
        std::vector<std::string> tape;
        std::int32_t settles;
        std::int32_t code;
    };
    const Case cases[] = {
        {{"a.avi", "b.avi"}, CAPTURE_CAPTURING_ERROR, 8},
        {{}, CAPTURE_WAIT, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tape.size());
        ResetStage();
        devices.present = true;
        devices.holdCapture = true;
        devices.tape = c.tape;
        Stage().Post(StartEvent(1100, u""));
        ASSERT_TRUE(WaitUntil([&] { return Files(devices.folder).size() == c.tape.size() && CountCode(4) == 1; }));
        std::this_thread::sleep_for(20ms);
        devices.NotifyDevice(1);
        ASSERT_TRUE(WaitUntil([&] { return CaptureStateId() == c.settles && Codes().back() == c.code; }))
            << CaptureStateId() << " " << ::testing::PrintToString(Codes());
        EXPECT_EQ(Results().Results().back().errorCode, 4);
    }
    // Continue makes cuts of what was captured.
    ResetStage();
    devices.tape = {"a.avi"};
    Stage().Post(StartEvent(1100, u""));
    ASSERT_TRUE(WaitUntil([&] { return Files(devices.folder).size() == 1 && CountCode(4) == 1; }));
    std::this_thread::sleep_for(20ms);
    devices.NotifyDevice(1);
    ASSERT_TRUE(WaitCaptureState(CAPTURE_CAPTURING_ERROR));
    Stage().Post(new EventQuickora(1003, 0));
    ASSERT_TRUE(WaitState(AUTOMATIC_WRITE));
    EXPECT_EQ(log.Count("movies.CreateCut " + devices.folder + "/a.avi"), 1u);
}

// A run from a file ends in the file's editing; a tape run after it ends in
// the DV editing again.
TEST_F(QuickoraAutomatic, FileRunThenTapeRun)
{
    const std::string path = m_temp.path() + "/imported.mpg";
    std::ofstream(path) << "mpeg";
    Stage().AddImportedFile(Varnis::LFile(Varnis::LString(Varnis::Utf8ToUtf16(path))));
    Stage().Post(StartEvent(1102, u"File"));
    ASSERT_TRUE(WaitState(AUTOMATIC_WRITE)) << ::testing::PrintToString(Codes());
    EXPECT_EQ(log.Count("movies.CreateCut " + path), 1u);
    EXPECT_EQ(log.Count("movies.StartCutConversion"), 1u);
    EXPECT_EQ(log.Count("movies.RearrangeSuperChapters"), 0u);
    EXPECT_EQ(themes.Titles(), std::vector<std::string>{"File"});
    // Given to the stage unflagged, the file stays.
    EXPECT_TRUE(fs::exists(path));

    // The capture state, entered again, finds the camcorder.
    devices.present = true;
    Stage().Post(new EventQuickora(1002, 0));
    ASSERT_TRUE(WaitState(AUTOMATIC_CAPTURE));
    movies.converted = false;
    const std::size_t before = Codes().size();
    Stage().Post(StartEvent(1100, u"Tape"));
    ASSERT_TRUE(WaitUntil([&] { return Codes().size() > before && Codes().back() == 47; }))
        << ::testing::PrintToString(Codes());
    EXPECT_EQ(log.Count("movies.RearrangeSuperChapters"), 1u);
}

// The manager's file run: the file is flagged, and goes with the run's last
// reference.
TEST_F(QuickoraAutomatic, ManagerStartFromFileDeletesTheFileAfterwards)
{
    const std::string path = m_temp.path() + "/imported.mpg";
    std::ofstream(path) << "mpeg";
    {
        QuickoraManager manager(devices, movies, themes, producer, writer, link);
        manager.AddObserver(&Results());
        manager.StartFromFile(Varnis::LString(u"Imported"), Varnis::LString(Varnis::Utf8ToUtf16(path)),
                              Varnis::LMovieFormat{6000000, 1});
        ASSERT_TRUE(WaitUntil([&] { return CountCode(47) == 1; })) << ::testing::PrintToString(Codes());
        EXPECT_EQ(log.Count("movies.SetStoryBoardEncodeSetting 6000000"), 1u);
        EXPECT_EQ(themes.Titles(), std::vector<std::string>{"Imported"});
        manager.RequestStatus();
        ASSERT_TRUE(WaitUntil([&] { return Results().Statuses().size() == 1; }));
        manager.Abort();
        ASSERT_TRUE(WaitUntil([&] { return manager.Stage().SettledStateId() == AUTOMATIC_CAPTURE; }));
        manager.RemoveObserver(&Results());
    }
    EXPECT_FALSE(fs::exists(path));
}

// A run started by the tray program waits for the camcorder first.
TEST_F(QuickoraAutomatic, WaitingForTheCamcorder)
{
    struct Case {
        const char* name;
        std::function<void(QuickoraAutomatic&)> act;
        std::size_t replies;
        std::size_t starts;
        std::int32_t top;
    };
    const Case cases[] = {
        {"time-out", [](QuickoraAutomatic&) {}, 2, 0, AUTOMATIC_CAPTURE},
        {"abort", [](QuickoraAutomatic& t) { t.Stage().Post(new EventQuickora(1002, 0)); }, 1, 0,
         AUTOMATIC_COLLABORATION_END},
        {"ready", [](QuickoraAutomatic& t) { t.devices.NotifyDevice(3); }, 0, 1, AUTOMATIC_CAPTURE},
    };
    Varnis::LUnique::GetInstance()->SetCamcorderCollaborationMode(true);
    StageCapture::SetCamcorderReadyTimeoutForTesting(300ms);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetStage();
        devices.present = true;
        Stage();
        ASSERT_TRUE(WaitCaptureState(CAPTURE_WAIT_CAMCORDER_READY));
        link.Clear();
        c.act(*this);
        ASSERT_TRUE(WaitUntil([&] { return m_stage->SettledStateId() == c.top && CaptureStateId() == CAPTURE_WAIT; }));
        std::this_thread::sleep_for(400ms); // past the watcher's time
        EXPECT_EQ(link.Count("SendReply 0 2000"), c.replies);
        EXPECT_EQ(link.Count("SendStart 2000"), c.starts);
    }
    // A recording camcorder is not ready.
    StageCapture::SetCamcorderReadyTimeoutForTesting(15000ms);
    ResetStage();
    devices.transport = 4;
    Stage();
    ASSERT_TRUE(WaitCaptureState(CAPTURE_WAIT_CAMCORDER_READY));
    devices.NotifyDevice(3);
    ASSERT_TRUE(WaitUntil([&] { return !Codes().empty() || CaptureStateId() != CAPTURE_WAIT_CAMCORDER_READY; }, 200ms) ==
                false);
    EXPECT_EQ(CaptureStateId(), CAPTURE_WAIT_CAMCORDER_READY);
}

TEST_F(QuickoraAutomatic, CamcorderFieldsOfTheStatus)
{
    StageCapture& capture = static_cast<CaptureState*>(Stage(false).GetState(AUTOMATIC_CAPTURE))->Capture();
    LQuickoraStatus status;
    status.cassetteState = 7;
    capture.FillStatus(status);
    EXPECT_FALSE(status.camcorderConnected);
    EXPECT_EQ(status.cassetteState, 1);
    devices.present = true;
    capture.ConnectCamcorder();
    ASSERT_TRUE(capture.IsCamcorderConnected());
    struct Case {
        int medium, kind, transport;
        std::int32_t cassette;
        bool playback, recording;
    };
    const Case cases[] = {
        {1, 1, 3, 0, true, false}, {2, 0, 4, 1, false, true}, {0, 1, 5, 2, true, true}, {9, 2, 1, 2, false, false},
    };
    for (const Case& c : cases) {
        devices.medium = c.medium;
        devices.deviceKind = c.kind;
        devices.transport = c.transport;
        capture.FillStatus(status);
        EXPECT_TRUE(status.camcorderConnected);
        EXPECT_EQ(status.cassetteState, c.cassette) << c.medium; // 9 keeps the one before
        EXPECT_EQ(status.playbackMode, c.playback);
        EXPECT_EQ(status.recording, c.recording);
    }
}

TEST_F(QuickoraAutomatic, ProfileFactoryTriesEachKindAndLines)
{
    struct Case {
        bool present;
        int kind;
        bool is625;
        std::size_t connects;
        const char* profile; // null: none
    };
    const Case cases[] = {
        {true, 0, false, 1, "dv"},
        {true, 0, true, 2, "dv"},
        {true, 1, false, 3, "tapex"},
        {true, 1, true, 4, "tapex"},
        {false, 0, false, 4, nullptr},
    };
    for (const Case& c : cases) {
        log.Clear();
        devices.present = c.present;
        devices.connectKind = c.kind;
        devices.connect625 = c.is625;
        std::unique_ptr<ConnectedVideoDevice> profile(CreateConnectedDevice(devices, nullptr));
        std::size_t connects = 0;
        for (const std::string& call : log.Calls()) connects += call.rfind("devices.Connect", 0) == 0 ? 1 : 0;
        EXPECT_EQ(connects, c.connects) << c.kind << c.is625;
        if (c.profile == nullptr) {
            EXPECT_EQ(profile, nullptr);
        } else if (std::string(c.profile) == "dv") {
            EXPECT_NE(dynamic_cast<ConnectedDvDevice*>(profile.get()), nullptr);
        } else {
            EXPECT_NE(dynamic_cast<ConnectedTapexDevice*>(profile.get()), nullptr);
        }
    }
    EXPECT_EQ(log.Calls().front(), "devices.Connect 0 525 wide");
}

// A Tapex camcorder's movie format: the bit rate falls at 65 and 90 minutes.
TEST_F(QuickoraAutomatic, TapexProfileFormats)
{
    ConnectedTapexDevice tapex;
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {3900000, 8000000}, {3900001, 6000000}, {5400000, 6000000}, {5400001, 4000000}};
    for (const auto& [ms, rate] : cases) {
        Varnis::LMovieFormat format;
        tapex.GetAdequateMovieFormat(ms, format);
        EXPECT_EQ(format.bitRate, rate) << ms;
        EXPECT_EQ(format.compressedAudio, 1u);
    }
}

// A file run's editing divides only the last cut, ten minutes at a time
// while it is longer than 10.5 minutes, and makes every cut a chapter.
TEST_F(QuickoraAutomatic, FileRunEditingDividesTheLastCut)
{
    using Cuts = std::vector<std::pair<std::uint32_t, bool>>;
    struct Case {
        std::vector<std::uint32_t> board; // the story board once the file is a cut
        Cuts after;
    };
    const Case cases[] = {
        {{1900000}, {{600000, true}, {600000, true}, {600000, true}, {100000, true}}}, // 31:40
        {{700000, 630000}, {{700000, true}, {630000, true}}},
        {{630001}, {{600000, true}, {30001, true}}},
    };
    const std::string path = m_temp.path() + "/imported.mpg";
    std::ofstream(path) << "mpeg";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board.size());
        ResetStage();
        movies.UseBoard(c.board);
        movies.converted = false;
        Stage().AddImportedFile(Varnis::LFile(Varnis::LString(Varnis::Utf8ToUtf16(path))));
        Stage().Post(StartEvent(1102, u""));
        ASSERT_TRUE(WaitState(AUTOMATIC_WRITE)) << ::testing::PrintToString(Codes());
        EXPECT_EQ(movies.BoardCuts(), c.after);
    }
}

} // namespace
