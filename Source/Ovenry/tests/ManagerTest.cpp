// Whole builds through the manager, with the outside objects faked: the
// steps the observers see, the one end notification and its code, and what
// the clean-up leaves in the output folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BuildFakes.h"
#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Ovenry/BuildEventConverter.h"
#include "Ovenry/DvdXmlVerifyer.h"
#include "Ovenry/ILDvdmlMuxManager.h"
#include "Ovenry/OvenryTesting.h"
#include "Pfsrc/SKObservable.h"
#include "Utility/LRegistry.h"

using namespace Varnis;
using BuildFakes::Config;
using BuildFakes::Line;
namespace fs = std::filesystem;

namespace {

// Starts at step 0 and code -1, so an end that never came cannot pass for a build that finished
// with code 0.
struct End {
    int step = 0, code = -1;
    // What stood in the output folder when the end was notified.
    bool verdictFile = false, dvdmlCopy = false;
    std::string message;
};

// Records what one build reports. The updates come from the build thread while the test thread
// waits and reads, so the recorded fields are guarded by m_lock and the getters return copies. The
// folder given here must be the one the build writes to, because the files are looked up there
// when the end arrives.
class Observer : public SKObserver {
public:
    explicit Observer(std::string folder) : m_folder(std::move(folder)) { }
    void update(SKObservable*, void* argument) override
    {
        // A void pointer carries no type, so it goes back to LCommandResult first; the dynamic
        // cast then gives null for a null argument or another kind of result, and both are
        // ignored.
        const auto* r = dynamic_cast<LDvdmlMuxResult*>(static_cast<LCommandResult*>(argument));
        std::lock_guard<std::mutex> hold(m_lock);
        if (r == nullptr) return;
        // An image build ends with step 15 and a preview with step 18. Ends are kept apart from
        // m_steps, so the step lists that the tests compare stop before them.
        if (r->step == 15 || r->step == 18) {
            m_end.step = r->step;
            m_end.code = r->code;
            // Looked up inside the notification, while the build thread is still held here, so it
            // shows the folder at the moment of the end and not after a later clean-up.
            m_end.verdictFile = fs::exists(m_folder + "/#EsChecker.XML");
            m_end.dvdmlCopy = fs::exists(m_folder + "/DVDML.xml");
            m_end.message = Discaro::Text::Utf16ToUtf8(std::u16string(r->message.GetString()), U'?');
            // A second end would overwrite m_end but still raise this count, which is how the
            // tests that check ends() for 1 notice it.
            ++m_ends;
            // The Linux thread id, not std::thread::id, because Run looks the thread up by this
            // number under /proc/self/task.
            m_endThread = ::gettid();
            m_done.notify_all();
        } else if (m_steps.empty() || m_steps.back() != r->step) {
            m_steps.push_back(r->step);
        }
    }
    bool Wait()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        // The predicate looks at the count and not just the wake-up, so an end sent before this
        // call is not missed. After 30 seconds without one the result is false.
        return m_done.wait_for(hold, std::chrono::seconds(30), [this] { return m_ends > 0; });
    }
    End end()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_end;
    }
    std::vector<int> steps()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_steps;
    }
    int ends()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_ends;
    }
    // The build thread, which sends the end and leaves after it.
    pid_t endThread()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_endThread;
    }

private:
    std::string m_folder;
    std::mutex m_lock;
    std::condition_variable m_done;
    End m_end;
    std::vector<int> m_steps;
    int m_ends = 0;
    pid_t m_endThread = 0;
};

// A file that cannot be opened reads as an empty string, so comparing with the expected text also
// proves that the file is there.
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& path, const std::string& text)
{
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // Write returns. The parent folder must already exist.
    std::ofstream(path, std::ios::binary) << text;
}

// Lists the top level only, and sorted, because a directory iterator gives no fixed order.
// Expected lists must therefore be sorted too.
std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // With the error code passed in, a missing folder gives an empty list instead of an exception,
    // so missing and empty folders look the same here.
    for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The end of a failed check is sent before the clean-up runs: the listing
// settles a moment later.
std::vector<std::string> SettledListing(const std::string& folder, const std::vector<std::string>& expected)
{
    // Polls up to 500 times with 10 ms pauses, about 5 seconds. The listing is then read once more
    // and returned even if it never matched, so the failed comparison shows what was left.
    for (int i = 0; i < 500 && Listing(folder) != expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Listing(folder);
}

Line Print(const char16_t* text)
{
    return {Line::Kind::Print, text};
}

Line Progress(int value)
{
    return {Line::Kind::Progress, u"", value};
}

// What the faked server prints during a whole successful build. Progress falls from 50 to 10
// between the two Bitgen runs, so the values do not simply rise over the build.
const std::vector<Line> kEnglish = {
    Print(u"DVD Multiplexer/Builder Start..."),
    Print(u"<DOWNADAPTER>Start"),
    Progress(40),
    Print(u"<DOWNADAPTER>End"),
    Print(u"Multiplexing MENU"),
    Print(u"Multiplexing TITLE"),
    Print(u"<Bitgen>Bitgen begins /w/VOB0/MENU</Bitgen>"),
    Progress(50),
    Print(u"<Bitgen>Bitgen finished /w/VOB0/MENU</Bitgen>"),
    Print(u"<Bitgen>Bitgen begins /w/VOB1/TITLE</Bitgen>"),
    Progress(10),
    Print(u"<Bitgen>Bitgen finished /w/VOB1/TITLE</Bitgen>"),
    Print(u"DVD Multiplexer/Builder Done"),
};

// The same 13 lines in the same order as kEnglish, with the start and end words in Japanese. The
// "Multiplexing" lines do not differ. Both must lead to the same steps, so a line added to one
// belongs in the other.
const std::vector<Line> kJapanese = {
    Print(u"DVD Multiplexer/Builder 開始"),
    Print(u"<DOWNADAPTER>開始"),
    Progress(40),
    Print(u"<DOWNADAPTER>終了"),
    Print(u"Multiplexing MENU"),
    Print(u"Multiplexing TITLE"),
    Print(u"<Bitgen>Bitgenの開始 /w/VOB0/MENU</Bitgen>"),
    Progress(50),
    Print(u"<Bitgen>Bitgenの終了 /w/VOB0/MENU</Bitgen>"),
    Print(u"<Bitgen>Bitgenの開始 /w/VOB1/TITLE</Bitgen>"),
    Progress(10),
    Print(u"<Bitgen>Bitgenの終了 /w/VOB1/TITLE</Bitgen>"),
    Print(u"DVD Multiplexer/Builder 終了"),
};

// The steps of a full image build without its end, step 15, which Observer stores separately.
const std::vector<int> kAllSteps = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

class OvenryManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        const char* tmp = std::getenv("TMPDIR");
        // Each test gets its own root folder. The name of a parameterised test contains a slash,
        // as in "EndCodeAndTheUsersFilesSurvive/NoServer", so its root is a nested folder and
        // needs create_directories.
        m_root = std::string(tmp != nullptr ? tmp : "/tmp") + "/ovenry-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clears what an earlier run of the same test left, since the listings compare the whole
        // content of the output folder.
        fs::remove_all(m_root);
        fs::create_directories(m_root + "/templates");
        // Settings of this test's own: tests run side by side.
        ::setenv("DISCARO_REGISTRY_USER", (m_root + "/user.sqlite").c_str(), 1);
        fs::create_directories(m_root + "/out");
        for (const char* name : {"DVDVideoSchema.xml", "DVDROMSchema.xml", "romml.xml"})
            Write(m_root + "/templates/" + name, "<template/>");
        // Has to follow the setenv above, which chooses the store this setting is written to.
        LRegistry(LString(u"Tervane\\Discaro\\1.3\\Multiplexer"))
            .Save(LString(u"Xml"), LString(Discaro::Text::Utf8ToUtf16(m_root + "/templates")));
        Write(m_root + "/project.dvdml", "<DVDML/>");
        // Config and the multiplexer's call list are shared by the whole program and are separate
        // objects, so each has to be reset; assigning a new FakeConfig does not clear MuxerCalls.
        Config() = BuildFakes::FakeConfig();
        BuildFakes::MuxerCalls().clear();
        m_manager = CreateDvdmlMuxManager();
        ASSERT_NE(m_manager, nullptr);
    }
    void TearDown() override
    {
        // The manager goes before COM is closed, because it may still hold a build server that its
        // release lets go.
        m_manager->Release();
        CoUninitialize();
    }

    std::string Out() const { return m_root + "/out"; }

    // Runs one build to its end notification.
    End Run(bool image, Observer& observer, const std::string& folder = {})
    {
        m_manager->AddObserver(&observer);
        const std::string out = folder.empty() ? Out() : folder;
        const LFile dvdml(LString(Discaro::Text::Utf8ToUtf16(m_root + "/project.dvdml")));
        const LFolder output(LString(Discaro::Text::Utf8ToUtf16(out)));
        if (image)
            EXPECT_EQ(m_manager->BuildImage(dvdml, output), 0);
        else
            EXPECT_EQ(m_manager->BuildPreview(dvdml, output), 0);
        EXPECT_TRUE(observer.Wait());
        m_manager->RemoveObserver(&observer);
        // The end has been sent and the thread leaves after it: its end is
        // waited for, so that no build thread is still leaving when the
        // program ends (its XML parser state, which the thread's end frees,
        // would be reported as leaked).
        const std::string task = "/proc/self/task/" + std::to_string(observer.endThread());
        // Waits up to 30 seconds. If no end ever came, the thread id is still 0, no such task
        // exists and the loop stops at once.
        for (int i = 0; i < 3000 && fs::exists(task); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(fs::exists(task)) << "the build thread never ended";
        return observer.end();
    }

    std::string m_root;
    ILDvdmlMuxManager* m_manager = nullptr;
};

} // namespace

TEST_F(OvenryManager, ImageBuildSeesEveryStepInBothLanguages)
{
    for (const std::vector<Line>* transcript : {&kEnglish, &kJapanese}) {
        // Made anew in each round, so the second language starts with fresh registrations as well
        // as a fresh Config.
        BuildFakes::Registration fakes;
        Config() = BuildFakes::FakeConfig();
        Config().transcript = *transcript;
        // One file of the finished disc and one work file in a subfolder, so that the clean-up has
        // something to keep and something to remove.
        Config().serverFiles = {"VIDEO_TS.IFO", "VMG/work.dat"};
        Observer observer(Out());
        const End end = Run(true, observer);
        EXPECT_EQ(end.step, 15);
        EXPECT_EQ(end.code, 0);
        EXPECT_FALSE(end.dvdmlCopy) << "the end is sent after the clean-up";
        EXPECT_EQ(observer.steps(), kAllSteps);
        EXPECT_EQ(observer.ends(), 1);
        // The product stays; the work files, the copies and the VMG tree go.
        EXPECT_EQ(Listing(Out()), std::vector<std::string>{"VIDEO_TS.IFO"});
        // Empties the folder for the next language, whose listing would otherwise hold this
        // product even if its own build made none.
        fs::remove(Out() + "/VIDEO_TS.IFO");
    }
    // Config is reset in each round, so these are the calls of the Japanese build alone.
    const std::vector<std::string> calls = Config().calls;
    ASSERT_GE(calls.size(), 1u);
    EXPECT_EQ(calls.front(), "check 0 " + Out());
    // The last entry records that the server's run ended, so the call that started it is the last
    // but one.
    EXPECT_EQ(calls[calls.size() - 2], "advice " + Out() + " []");
}

TEST_F(OvenryManager, TemplateFolderFromTheSettingsElseTheSuitesData)
{
    EXPECT_EQ(std::u16string(GetTemplateFolder().GetString()), Discaro::Text::Utf8ToUtf16(m_root + "/templates"));
    ::setenv("DISCARO_REGISTRY_USER", (m_root + "/other.sqlite").c_str(), 1);
    // The new store has no Xml value, so the folder falls back to the data that comes with the
    // suite. Only the end of the path is compared, since the start depends on where the suite
    // lies.
    const std::string folder = Discaro::Text::Utf16ToUtf8(GetTemplateFolder().GetString(), U'?');
    EXPECT_TRUE(folder.ends_with("/data/Multiplexer/Xml")) << folder;
}

TEST_F(OvenryManager, DerivationOrderAndMergedIfoml)
{
    BuildFakes::Registration fakes;
    Config().ifoml = "<DVD><VMG/></DVD>";
    Config().adviceResult = S_OK;
    Observer observer(Out());
    EXPECT_EQ(Run(true, observer).code, 0);
    // The full call order: the check comes first, then two documents are taken from the first
    // transformation and the IFOML is saved. The second transformation's result is merged into
    // that saved file, which is written again under the same name. The server is called only after
    // the second save, so it finds the merged IFOML.
    const std::vector<std::string> expected = {"check 0 " + Out(),
                                               "load DVDML.xml",
                                               "process",
                                               "getDocument 1",
                                               "getDocument 2",
                                               "save " + Out() + "/ifoml.xml",
                                               "load romml.xml",
                                               "process",
                                               "getDocument 7",
                                               "load ifoml.xml",
                                               "merge",
                                               "save " + Out() + "/ifoml.xml",
                                               "advice " + Out() + " []",
                                               "advice ended " + Out()};
    EXPECT_EQ(Config().calls, expected);
}

// One way for an image build to fail. The three flags say which of the outside objects are
// registered, in the order the Registration constructor takes them; set changes the fakes'
// behaviour before the build.
struct Failure {
    const char* name;
    std::function<void(BuildFakes::FakeConfig&)> set;
    bool checker, verifier, server;
    int code;
    // Besides the user's file: an IFOML that saved but reported errors.
    bool ifomlStays = false;
    // What the end's message says.
    const char* message = "";
};

class OvenryManagerFailures : public OvenryManager, public ::testing::WithParamInterface<Failure> { };

TEST_P(OvenryManagerFailures, EndCodeAndTheUsersFilesSurvive)
{
    const Failure& f = GetParam();
    BuildFakes::Registration fakes(f.checker, f.verifier, f.server);
    Config().transcript = kEnglish;
    // Files at the top level and in two subfolders, so the clean-up must also remove folders that
    // the server made.
    Config().serverFiles = {"VIDEO_TS.IFO", "VTS_01_0.IFO", "VMG/work.dat", "VIDEO_TS/VTS_01_1.VOB"};
    // Runs after the transcript is set, because some cases append a line to it and would otherwise
    // be overwritten.
    f.set(Config());
    // Written before the build starts, so it stands for something the build did not make.
    Write(Out() + "/holiday.txt", "the user's own file");
    Observer observer(Out());
    const End end = Run(true, observer);
    EXPECT_EQ(end.step, 15);
    EXPECT_EQ(end.code, f.code);
    EXPECT_EQ(observer.ends(), 1);
    EXPECT_NE(end.message.find(f.message), std::string::npos) << end.message;
    // The server started for it, used or not, is let go before the end.
    EXPECT_EQ(BuildFakes::Servers().live.load(), 0);
    // A failed build takes away what it made and nothing else.
    std::vector<std::string> left = {"holiday.txt"};
    // "holiday.txt" sorts before "ifoml.xml", so the list stays in the order that Listing returns.
    if (f.ifomlStays) left.push_back("ifoml.xml");
    EXPECT_EQ(SettledListing(Out(), left), left);
    EXPECT_EQ(Read(Out() + "/holiday.txt"), "the user's own file");
}

// The code tells the stage that failed: 3 for the stream check, 4 for the derivation, 2 for the
// server. A missing object gives the same code as one that fails, as CheckerRefuses and NoChecker
// both end with 3. Cases with a message must spell out the false before it, since the fields are
// filled by position.
const Failure kFailures[] = {
    {"CheckerRefuses", [](BuildFakes::FakeConfig& c) { c.checkResult = E_FAIL; }, true, true, true, 3},
    {"NoChecker", [](BuildFakes::FakeConfig&) {}, false, true, true, 3},
    {"ReportHasErrors", [](BuildFakes::FakeConfig& c) { c.reportErrors = true; }, true, true, true, 4},
    {"IfomlHasErrors", [](BuildFakes::FakeConfig& c) { c.ifomlErrors = true; }, true, true, true, 4, true},
    {"MergeFails", [](BuildFakes::FakeConfig& c) { c.mergeResult = E_FAIL; }, true, true, true, 4},
    {"NoVerifier", [](BuildFakes::FakeConfig&) {}, true, false, true, 4},
    {"NoServer", [](BuildFakes::FakeConfig&) {}, true, true, false, 2, false, "The DVD build server is not registered."},
    {"ServerDoesNotStart", [](BuildFakes::FakeConfig& c) { c.serverRefuses = true; }, true, true, true, 2, false,
     "The DVD build server could not be started."},
    {"ServerFails", [](BuildFakes::FakeConfig& c) { c.adviceResult = E_FAIL; }, true, true, true, 2},
    {"ServerThrows",
     [](BuildFakes::FakeConfig& c) {
         // Added behind the closing "Done" line, so the build must fail with 2 even though the
         // whole transcript went through first.
         c.transcript.push_back({Line::Kind::Throw, u""});
     },
     true, true, true, 2},
    {"StageStopsTheBuild",
     [](BuildFakes::FakeConfig& c) {
         // A stop that comes from within the run and not from AbortBuild: it counts as a server
         // failure, code 2, while the caller's abort ends with 5.
         c.transcript.push_back({Line::Kind::SetStop, u""});
     },
     true, true, true, 2},
};

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Ovenry, OvenryManagerFailures, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<Failure>& i) { return std::string(i.param.name); });

// The build server's start overlaps the check and the derivation; a
// preview starts none.
TEST_F(OvenryManager, TheServerStartsWhileTheStreamsAreChecked)
{
    BuildFakes::Registration fakes;
    // A running total that earlier tests in the same process may have raised, so only the
    // difference is compared.
    const int before = BuildFakes::Servers().made.load();
    // Makes the faked check look for a started server and record "check found the server". If the
    // start came only after the check, that entry would be missing.
    Config().checkWaitsForServer = true;
    Config().transcript = kEnglish;
    Observer image(Out());
    EXPECT_EQ(Run(true, image).code, 0);
    const std::vector<std::string>& calls = Config().calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "check found the server"), calls.end());
    EXPECT_EQ(BuildFakes::Servers().made.load(), before + 1);
    EXPECT_EQ(BuildFakes::Servers().live.load(), 0);

    // Also takes back checkWaitsForServer, since a preview starts no server for the check to find.
    Config() = BuildFakes::FakeConfig();
    Observer preview(Out());
    EXPECT_EQ(Run(false, preview).code, 0);
    EXPECT_EQ(BuildFakes::Servers().made.load(), before + 1);
}

// A server started ahead of the build (while the caller converts) is the
// one the next image build calls; one no image build takes is let go when
// dropped, by a preview, or with the manager.
TEST_F(OvenryManager, AServerStartedAheadGoesToTheNextImageBuildOrIsLetGo)
{
    BuildFakes::Registration fakes;
    // The start runs beside the caller, so the count is polled for up to 5 seconds. Exactly one
    // live server is required, so a surplus one fails as well.
    const auto held = [] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (BuildFakes::Servers().live.load() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return BuildFakes::Servers().live.load() == 1;
    };
    const int before = BuildFakes::Servers().made.load();
    m_manager->StartBuildServer();
    m_manager->StartBuildServer(); // one start
    ASSERT_TRUE(held());
    Config().transcript = kEnglish;
    Observer image(Out());
    EXPECT_EQ(Run(true, image).code, 0);
    // Two start calls and one image build made a single server: the second call added none and the
    // build took the one already waiting.
    EXPECT_EQ(BuildFakes::Servers().made.load(), before + 1);
    EXPECT_EQ(BuildFakes::Servers().live.load(), 0);

    m_manager->StartBuildServer();
    ASSERT_TRUE(held());
    m_manager->DropBuildServer();
    // Checked without polling, so DropBuildServer must not return before the server is gone.
    EXPECT_EQ(BuildFakes::Servers().live.load(), 0);

    m_manager->StartBuildServer();
    ASSERT_TRUE(held());
    Config() = BuildFakes::FakeConfig();
    Observer preview(Out());
    EXPECT_EQ(Run(false, preview).code, 0);
    EXPECT_EQ(BuildFakes::Servers().live.load(), 0);

    ILDvdmlMuxManager* other = CreateDvdmlMuxManager();
    other->StartBuildServer();
    ASSERT_TRUE(held());
    other->Release();
    EXPECT_EQ(BuildFakes::Servers().live.load(), 0);
    // Four starts in all: one for the image build, one dropped, one let go by the preview and one
    // released with the other manager. The doubled call at the top adds nothing.
    EXPECT_EQ(BuildFakes::Servers().made.load(), before + 4);
}

TEST_F(OvenryManager, FailedCheckIsNotifiedBeforeItsVerdictIsRemoved)
{
    BuildFakes::Registration fakes;
    Config().checkResult = E_FAIL;
    Observer observer(Out());
    const End end = Run(true, observer);
    EXPECT_EQ(end.code, 3);
    // The checker's report still stands when the end is sent, so an observer can read it there;
    // the clean-up takes it away afterwards.
    EXPECT_TRUE(end.verdictFile);
    // Nothing after the check may run once it has failed.
    EXPECT_EQ(observer.steps(), std::vector<int>{1});
    EXPECT_EQ(SettledListing(Out(), {}), std::vector<std::string>{});
}

TEST_F(OvenryManager, FailedBuildLeavingNothingRemovesTheFolder)
{
    // The third flag leaves the server unregistered, so the build fails with code 2.
    BuildFakes::Registration fakes(true, true, false);
    Config().serverFiles = {"VIDEO_TS.IFO"};
    // Neither "new" nor "disc" exists yet. The failed build removes the output folder itself but
    // leaves the parent standing.
    const std::string fresh = m_root + "/new/disc";
    Observer observer(fresh);
    EXPECT_EQ(Run(true, observer, fresh).code, 2);
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(m_root + "/new"));
}

TEST_F(OvenryManager, AbortDuringTheServersRunEndsWithFive)
{
    BuildFakes::Registration fakes;
    // WaitForStop keeps the faked server in its run until a stop arrives.
    Config().transcript = {Print(u"DVD Multiplexer/Builder Start..."), {Line::Kind::WaitForStop, u""}};
    Observer observer(Out());
    // Run is not used here, because it would wait for the end before the abort could be sent.
    m_manager->AddObserver(&observer);
    const LFile dvdml(LString(Discaro::Text::Utf8ToUtf16(m_root + "/project.dvdml")));
    ASSERT_EQ(m_manager->BuildImage(dvdml, LFolder(LString(Discaro::Text::Utf8ToUtf16(Out())))), 0);
    m_manager->AbortBuild();
    ASSERT_TRUE(observer.Wait());
    EXPECT_EQ(observer.end().code, 5);
    m_manager->RemoveObserver(&observer);
}

TEST_F(OvenryManager, AbortReachesOnlyTheBuildStartedLast)
{
    BuildFakes::Registration fakes;
    Config().transcript = {{Line::Kind::WaitForStop, u""}};
    // The first build never gets a stop, so its faked run has to give up waiting by itself after
    // this time and end normally with code 0.
    Config().waitMs = 1500;
    // Collects the end codes of both builds, where Observer would keep only the later one.
    class Ends : public SKObserver {
    public:
        void update(SKObservable*, void* argument) override
        {
            const auto* r = dynamic_cast<LDvdmlMuxResult*>(static_cast<LCommandResult*>(argument));
            std::lock_guard<std::mutex> hold(lock);
            if (r != nullptr && r->step == 15) codes.push_back(r->code);
            done.notify_all();
        }
        std::mutex lock;
        std::condition_variable done;
        std::vector<int> codes;
    } ends;
    m_manager->AddObserver(&ends);
    const LFile dvdml(LString(Discaro::Text::Utf8ToUtf16(m_root + "/project.dvdml")));
    // The two builds need different folders, since a second build into a folder in use is refused.
    ASSERT_EQ(m_manager->BuildImage(dvdml, LFolder(LString(Discaro::Text::Utf8ToUtf16(m_root + "/first")))), 0);
    ASSERT_EQ(m_manager->BuildImage(dvdml, LFolder(LString(Discaro::Text::Utf8ToUtf16(m_root + "/second")))), 0);
    m_manager->AbortBuild();
    std::unique_lock<std::mutex> hold(ends.lock);
    ASSERT_TRUE(ends.done.wait_for(hold, std::chrono::seconds(30), [&] { return ends.codes.size() == 2; }));
    // Which build ends first is not fixed, so the codes are sorted here and the recorded calls
    // below show which one was stopped.
    std::sort(ends.codes.begin(), ends.codes.end());
    EXPECT_EQ(ends.codes, (std::vector<int>{0, 5}));
    // Given up before RemoveObserver is called, as update takes the same lock.
    hold.unlock();
    // The stop reached the second build only.
    const std::vector<std::string>& calls = Config().calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "advice ended " + m_root + "/first"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "advice ended " + m_root + "/second stopped"), calls.end());
    m_manager->RemoveObserver(&ends);
}

TEST_F(OvenryManager, NoComOnTheBuildThreadEndsWithSixAndNoCleanup)
{
    BuildFakes::Registration fakes;
    // The test thread has already initialised COM in SetUp, so the next call, the one that fails,
    // is the build thread's.
    Discaro::Com::Testing::FailNextCoInitialize(E_OUTOFMEMORY);
    Observer observer(Out());
    const End end = Run(true, observer);
    EXPECT_EQ(end.code, 6);
    // Without COM the build ends with its DVDML copy still in place, unlike the other endings,
    // where the clean-up removes it.
    EXPECT_TRUE(end.dvdmlCopy);
}

// Once a build has sent its end, the caller may start the next one into the
// same folder at once: whatever way the first ended, it deletes nothing of
// the second's (its DVDML copy above all), and a code-6 ending leaves its
// copy for good.
TEST_F(OvenryManager, BuildStartedAtOnceIntoTheSameFolderKeepsItsFiles)
{
    struct Case {
        const char* name;
        std::function<void()> set;
        int code;
    };
    const Case cases[] = {
        {"finished", [] {}, 0},
        {"failed build, folder emptied", [] { Config().adviceResult = E_FAIL; }, 2},
        {"failed check", [] { Config().checkResult = E_FAIL; }, 3},
        {"no derivation", [] { Config().reportErrors = true; }, 4},
        {"no COM", [] { Discaro::Com::Testing::FailNextCoInitialize(E_OUTOFMEMORY); }, 6},
    };
    BuildFakes::Registration fakes;
    for (int round = 0; round < 10; ++round) {
        for (const Case& c : cases) {
            Config() = BuildFakes::FakeConfig();
            // Applied after the reset, which would otherwise wipe the failure. The COM failure is
            // kept outside Config and is used up by the next initialisation.
            c.set();
            Observer first(Out());
            ASSERT_EQ(Run(true, first).code, c.code) << c.name;
            if (c.code == 6) {
                EXPECT_TRUE(fs::exists(Out() + "/DVDML.xml")) << c.name;
            }
            // Takes back the first build's failure, so anything that goes wrong now comes from
            // what the first build left or deleted.
            Config() = BuildFakes::FakeConfig();
            BuildFakes::MuxerCalls().clear();
            Observer second(Out());
            const End end = Run(false, second);
            ASSERT_EQ(end.code, 0) << "after " << c.name;
            EXPECT_FALSE(end.dvdmlCopy) << "after " << c.name;
            // A single multiplexer call into the folder proves that the second build got through
            // on its own files; SetUp's clearing is not enough, as the list grows over the rounds.
            EXPECT_EQ(BuildFakes::MuxerCalls(), std::vector<std::string>{"MuxDVD " + Out()}) << "after " << c.name;
        }
    }
}

TEST_F(OvenryManager, PreviewFeedsTheMultiplexerBelowTheOutputFolder)
{
    BuildFakes::Registration fakes;
    Config().ifoml = "<DVD><VMG><VMGI><VMGI_MAT><VERN value='0011'/></VMGI_MAT></VMGI></VMG></DVD>";
    Observer observer(Out());
    const End end = Run(false, observer);
    EXPECT_EQ(end.step, 18);
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(observer.steps(), (std::vector<int>{1, 16, 17}));
    // The VERN value reaches the multiplexer as hex text, and before MuxDVD, which must come after
    // the values it is to write.
    EXPECT_EQ(BuildFakes::MuxerCalls(), (std::vector<std::string>{"SetHex 0011", "MuxDVD " + Out()}));
}

TEST_F(OvenryManager, PreviewEndings)
{
    struct Case {
        const char* ifoml;
        int code;
        std::vector<std::string> muxer;
    };
    // The multiplexer must not be started when the IFOML cannot be fed to it. The last case parses
    // and has the right root, yet its empty PTL_MAIT is refused while feeding, so MuxDVD is not
    // called there either.
    const Case cases[] = {
        {"<IFOML/>", 2, {}}, // no DVD root
        {"<DVD><VMG>", 2, {}}, // does not parse
        {"<DVD/>", 0, {"MuxDVD " + Out()}}, // nothing to feed; the multiplexer decides
        {"<DVD><VMG><VMGI><PTL_MAIT/></VMGI></VMG></DVD>", 2, {}},
    };
    for (const Case& c : cases) {
        BuildFakes::Registration fakes;
        Config() = BuildFakes::FakeConfig();
        Config().ifoml = c.ifoml;
        BuildFakes::MuxerCalls().clear();
        Observer observer(Out());
        const End end = Run(false, observer);
        EXPECT_EQ(end.step, 18) << c.ifoml;
        EXPECT_EQ(end.code, c.code) << c.ifoml;
        // The steps are the same for good and bad IFOML; only the end code tells them apart.
        EXPECT_EQ(observer.steps(), (std::vector<int>{1, 16, 17})) << c.ifoml;
        EXPECT_EQ(BuildFakes::MuxerCalls(), c.muxer) << c.ifoml;
    }
}

// A build server busy with another program's build turns this one away: the
// build asks again after growing pauses and runs once the server is free,
// or, when the other build outlasts its patience, ends saying so.
TEST_F(OvenryManager, ABusyServerIsWaitedFor)
{
    BuildFakes::Registration fakes;
    // Set through a free function and not through the manager, so the values would outlast this
    // test; the call after the loop takes them back.
    OvenryTesting::SetBusyServerWait(400, 20);
    struct Case {
        const char* what;
        // How many times the faked server turns the build away before it accepts. 3 is reached
        // within the wait, while 1000 outlasts it.
        int busyAnswers;
        int code;
        const char* message;
    } cases[] = {
        {"free after three refusals", 3, 0, ""},
        {"busy throughout", 1000, 2, "Another build is still running"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Config() = BuildFakes::FakeConfig();
        Config().busyAnswers = c.busyAnswers;
        Config().transcript = kEnglish;
        Observer observer(Out());
        const End end = Run(true, observer);
        EXPECT_EQ(end.code, c.code);
        EXPECT_NE(end.message.find(c.message), std::string::npos) << end.message;
        const std::vector<std::string>& calls = Config().calls;
        const auto busy = std::count(calls.begin(), calls.end(), "advice busy " + Out());
        if (c.code == 0) {
            // Each refusal is recorded once: after three the fourth call is accepted, so the count
            // is exact.
            EXPECT_EQ(busy, 3);
            EXPECT_NE(std::find(calls.begin(), calls.end(), "advice ended " + Out()), calls.end());
        } else {
            // How many calls fit into the wait depends on timing, so only a lower bound is
            // checked.
            EXPECT_GE(busy, 3);
        }
    }
    OvenryTesting::SetBusyServerWait(0, 0);
}

// Two builds into one folder: the second is refused at once, naming the
// folder, before it touches the first's files; the first goes on.
TEST_F(OvenryManager, ASecondBuildIntoTheSameFolderIsRefusedAtOnce)
{
    BuildFakes::Registration fakes;
    Config().transcript = {Print(u"DVD Multiplexer/Builder Start..."), {Line::Kind::WaitForStop, u""}};
    // No stop is sent, so the first build holds the folder for this long and then ends normally.
    // The refusals below have to happen within that time.
    Config().waitMs = 800;
    Observer observer(Out());
    m_manager->AddObserver(&observer);
    const LFile dvdml(LString(Discaro::Text::Utf8ToUtf16(m_root + "/project.dvdml")));
    const LFolder output(LString(Discaro::Text::Utf8ToUtf16(Out())));
    ASSERT_EQ(m_manager->BuildImage(dvdml, output), 0);
    // Differs from the first project's text, so an overwritten DVDML copy would show in the
    // comparison below.
    Write(m_root + "/other.dvdml", "<DVDML other/>");
    // A separate manager, so the refusal cannot rest on what a single manager knows about its own
    // builds.
    ILDvdmlMuxManager* second = CreateDvdmlMuxManager();
    for (bool image : {true, false}) {
        try {
            const LFile other(LString(Discaro::Text::Utf8ToUtf16(m_root + "/other.dvdml")));
            // The refusal is thrown by the call itself and not sent to observers, so the next line
            // is reached only if a build was started.
            image ? second->BuildImage(other, output) : second->BuildPreview(other, output);
            ADD_FAILURE() << "a second build into the folder was started";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("another build is writing into the folder " + Out()),
                      std::string::npos)
                << e.what();
        }
    }
    EXPECT_EQ(Read(Out() + "/DVDML.xml"), "<DVDML/>");
    ASSERT_TRUE(observer.Wait());
    EXPECT_EQ(observer.end().code, 0);
    m_manager->RemoveObserver(&observer);
    // Once the first has ended, the folder is free.
    Observer next(Out());
    second->AddObserver(&next);
    const LFile other(LString(Discaro::Text::Utf8ToUtf16(m_root + "/other.dvdml")));
    // Wait returns as soon as the end is notified, so the first build must give up the folder
    // before it sends its end; otherwise this start could be refused.
    EXPECT_EQ(second->BuildPreview(other, output), 0);
    EXPECT_TRUE(next.Wait());
    EXPECT_EQ(next.end().code, 0);
    second->RemoveObserver(&next);
    second->Release();
}

// A failed build's end carries its last lines: what failed and in which file.
TEST_F(OvenryManager, AFailedBuildsEndSaysWhy)
{
    BuildFakes::Registration fakes;
    // The last line names both the file and the fault, and is wrapped in a tag with a line end.
    // The test looks for its inner text within the end's message.
    Config().transcript = {Print(u"DVD Multiplexer/Builder Start..."), Print(u"<Stage>Reading /m/title.m2v\r\n"),
                           Print(u"<Stage>/m/title.m2v: unexpected end of the stream</Stage>\r\n")};
    Config().adviceResult = E_FAIL;
    Observer failed(Out());
    const End end = Run(true, failed);
    EXPECT_EQ(end.code, 2);
    EXPECT_NE(end.message.find("/m/title.m2v: unexpected end of the stream"), std::string::npos) << end.message;

    Config() = BuildFakes::FakeConfig();
    Config().transcript = kEnglish;
    Observer finished(Out());
    // A build that finishes sends an empty message, although its server printed lines too.
    EXPECT_EQ(Run(true, finished).message, "");
}
