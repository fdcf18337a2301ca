// The composition root over the real packages: dependency order, reverse
// release, and a failing factory that leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "Brevant/ILQuickoraAndConversionManager.h"
#include "Hubward/HubwardSeams.h"
#include "Hubward/ILHubward.h"
#include "Hubward/testing/FakeHubward.h"
#include "Liaisor/ILLiaisor.h"
#include "Utility/LRegistry.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "Workara/ILWorkara.h"

namespace {

using namespace Varnis;

// A global, so it exists before the first SetUp saves settings and lasts until after the last
// test.
const SettingsTest::ScopedHives g_hives("hubward-tests");

// Gives each test its theme settings and a trace of what was made and released. The trace hook
// holds a pointer to the fixture, and the hook and factories outlast a test, so TearDown must
// reset both, or a later hub would write into a destroyed fixture or be made by a failing factory.
class EditShellHubward : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must be saved before CreateHubward, as the theme manager reads both values when it is
        // made.
        LRegistry theme(LString(u"Tervane\\Discaro\\1.3\\DvdTheme"));
        std::u16string folder = Discaro::Text::Utf8ToUtf16(DISCARO_THEME_FOLDER);
        theme.Save(LString(u"ThemeFolder"), LString(folder));
        theme.Save(LString(u"ThemeListXmlFileName"), LString(u"ThemeList.xml"));
        // The name "model" is noted as "+model" when made and as "-model" when released.
        SetHubwardTrace(
            [this](const char* name, bool made) { trace.push_back((made ? "+" : "-") + std::string(name)); });
    }
    void TearDown() override
    {
        SetHubwardTrace(nullptr);
        SetHubwardFactories(HubwardFactories::Real());
    }
    std::vector<std::string> trace;
};

TEST_F(EditShellHubward, MakesInDependencyOrderAndReleasesNewestFirst)
{
    ILHubward* hub = CreateHubward(nullptr);
    ASSERT_NE(hub, nullptr);
    // The order follows what the factories take: themes and tapeforge need the model, project
    // needs both of them, and conversion takes movies, stills, themes, producer and writer, so it
    // comes last.
    EXPECT_EQ(trace,
              (std::vector<std::string>{"+processors", "+model", "+themes", "+tapeforge", "+capsules", "+producer",
                                        "+project", "+movies", "+stills", "+writer", "+conversion"}));
    // Every getter hands out one long-lived manager.
    EXPECT_NE(hub->GetThemeManager(), nullptr);
    EXPECT_EQ(hub->GetAuthorly(), hub->GetAuthorly());
    EXPECT_EQ(hub->GetWorkara(), hub->GetWorkara());
    EXPECT_NE(hub->GetWorkara(), nullptr);
    EXPECT_NE(hub->GetDvdStructManager(), nullptr);
    EXPECT_NE(hub->GetCutlane(), nullptr);
    EXPECT_NE(hub->GetPhotarch(), nullptr);
    EXPECT_EQ(hub->GetOrvelleManager(), hub->GetOrvelleManager());
    EXPECT_NE(hub->GetOrvelleManager(), nullptr);
    ASSERT_NE(hub->GetQuickoraAndConversionManager(), nullptr);
    EXPECT_NE(hub->GetQuickoraAndConversionManager()->GetConversionManager(), nullptr);
    // The project package works through the hub's wiring.
    EXPECT_FALSE(hub->GetWorkara()->HasProjectPath());
    // Leaves only the releases in the trace for the second comparison.
    trace.clear();
    hub->Release();
    EXPECT_EQ(trace,
              (std::vector<std::string>{"-conversion", "-writer", "-stills", "-movies", "-project", "-producer", "-capsules",
                                        "-tapeforge", "-themes",
                                        "-model", "-processors"}));
}

// Each factory in turn fails by answering null or by throwing: no hub, and
// everything made before it is released, newest first.
TEST_F(EditShellHubward, AFailingFactoryReleasesWhatWasMade)
{
    // A name's position here is both its step in the making order and its case number below: 3 is
    // "tapeforge". A new package needs its entry and its case at the same position.
    const std::vector<std::string> order{"processors", "model",   "themes", "tapeforge", "capsules",
                                         "producer",   "project", "movies", "stills",
                                         "writer",     "conversion"};
    for (bool throws : {false, true}) {
        for (std::size_t failing = 0; failing < order.size(); ++failing) {
            SCOPED_TRACE(order[failing] + (throws ? " throws" : " answers null"));
            // Starts from the real set in each round, so exactly one factory fails.
            HubwardFactories f = HubwardFactories::Real();
            // Serves both ways of failing: it throws, or returns a nullptr_t that each case casts
            // to the pointer type of its factory.
            auto fail = [throws]() -> std::nullptr_t {
                if (throws) throw std::runtime_error("refused");
                return nullptr;
            };
            switch (failing) {
            case 0: f.taskry = [fail] { return static_cast<ILTaskryManager*>(fail()); }; break;
            case 1: f.structure = [fail] { return static_cast<ILDvdStructManager*>(fail()); }; break;
            case 2: f.themes = [fail](ILDvdStructManager&) { return static_cast<ILDvdThemeManager*>(fail()); }; break;
            case 3: f.tapeforge = [fail](ILDvdStructManager&) { return static_cast<ILTapeforge*>(fail()); }; break;
            case 4: f.capsules = [fail] { return static_cast<ILOrvelleManager*>(fail()); }; break;
            case 5:
                f.producer = [fail](ILTaskryManager&, ILDvdStructManager&, ILOrvelleManager&, ILTapeforge&) {
                    return static_cast<ILAuthorly*>(fail());
                };
                break;
            case 6:
                f.project = [fail](ILTaskryManager&, ILDvdStructManager&, ILDvdThemeManager&, ILTapeforge&) {
                    return static_cast<ILWorkara*>(fail());
                };
                break;
            case 7:
                f.movies = [fail](ILTaskryManager&, ILDvdStructManager&, ILTapeforge&) {
                    return static_cast<ILCutlane*>(fail());
                };
                break;
            case 8:
                f.stills = [fail](ILTaskryManager&, ILDvdStructManager&) { return static_cast<ILPhotarch*>(fail()); };
                break;
            case 9:
                f.writer = [fail](ILTaskryManager&, ILDvdStructManager&) {
                    return static_cast<ILBurnellManager*>(fail());
                };
                break;
            default:
                f.conversion = [fail](ILVideoDeviceManager&, ILCutlane&, ILPhotarch&, ILDvdThemeManager&, ILAuthorly&,
                                      ILBurnellManager&, ILLiaisor&) {
                    return static_cast<ILQuickoraAndConversionManager*>(fail());
                };
            }
            SetHubwardFactories(f);
            trace.clear();
            // Null is expected in both modes, so an exception from a factory must not leave
            // CreateHubward.
            EXPECT_EQ(CreateHubward(nullptr), nullptr);
            // The failing package leaves no entry of its own. With failing at 2 the trace is
            // "+processors", "+model", "-model", "-processors"; with 0 it is empty.
            std::vector<std::string> expected;
            for (std::size_t i = 0; i < failing; ++i) expected.push_back("+" + order[i]);
            for (std::size_t i = failing; i-- > 0;) expected.push_back("-" + order[i]);
            EXPECT_EQ(trace, expected);
        }
    }
}

TEST_F(EditShellHubward, FakesRecordAnswerAndNotifyOnThePickedThread)
{
    Testing::FakeHubward hub;
    hub.Ledger().SetAnswer("Authorly.IsMpeg1Mode", 1);
    EXPECT_TRUE(hub.GetAuthorly()->IsMpeg1Mode());
    // No answer was set for this call, so it gives false, yet it is recorded like the other.
    EXPECT_FALSE(hub.GetAuthorly()->ShouldCreateMovieTitle());
    struct Observer : SKObserver {
        std::thread::id thread;
        void* argument = nullptr;
        void update(SKObservable*, void* a) override
        {
            thread = std::this_thread::get_id();
            argument = a;
        }
    } observer;
    hub.GetWorkara()->AddObserver(&observer);
    // Only the address matters: the observer must receive this very pointer.
    int result = 7;
    hub.Project()->Notify(&result, Testing::NotifyOn::Caller);
    EXPECT_TRUE(observer.thread == std::this_thread::get_id());
    EXPECT_EQ(observer.argument, &result);
    hub.Project()->Notify(nullptr, Testing::NotifyOn::Worker);
    // The first Notify left this thread's id in the observer, so a different id proves that a
    // second update ran elsewhere. The fields are read without a wait, so Notify must return only
    // after the worker's update is done.
    EXPECT_TRUE(observer.thread != std::this_thread::get_id());
    EXPECT_EQ(observer.argument, nullptr);
    // The getters, SetAnswer and both Notify calls leave no entries.
    EXPECT_EQ(
        hub.Ledger().Calls(),
        (std::vector<std::string>{"Authorly.IsMpeg1Mode", "Authorly.ShouldCreateMovieTitle", "Workara.AddObserver"}));
    // The hub is a local, so Release must leave it alive for Released to be asked.
    hub.Release();
    EXPECT_TRUE(hub.Released());
}

} // namespace

namespace {

// A camcorder link that notes its release into the hub's trace.
class TracedLink final : public Varnis::ILLiaisor {
public:
    // Shares the fixture's trace, so the link's entries and the hub's stand in one time order.
    explicit TracedLink(std::vector<std::string>& trace) : m_trace(trace) { }
    // Destroys nothing, which lets the test keep the link on its stack and pass it to a second
    // hub.
    void Release() override { m_trace.push_back("-link"); }
    void AddObserver(SKObserver*) override { }
    void RemoveObserver(SKObserver*) override { }
    int Open() override { return 0; }
    void Close() override { }
    void SendStart(int) override { }
    void SendEnd(int) override { m_trace.push_back("end"); }
    int SendCode(int, int) override { return 0; }
    int SendStatus(int, int, int, int, bool, int) override { return 0; }
    int SendReply(int, int) override { return 0; }

private:
    std::vector<std::string>& m_trace;
};

} // namespace

// A hub that was made keeps the caller's link and releases it after the
// automatic-mode manager, whose end sends the link's end record; a hub that
// could not be made leaves the link to its caller.
TEST_F(EditShellHubward, AMadeHubReleasesTheCallersLinkLastAFailedOneLeavesIt)
{
    TracedLink link(trace);
    ILHubward* hub = CreateHubward(&link);
    ASSERT_NE(hub, nullptr);
    ASSERT_NE(hub->GetQuickoraAndConversionManager()->GetQuickoraManager(), nullptr);
    trace.clear();
    hub->Release();
    // Asserted because front(), trace[1] and back() need these entries to exist.
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace.front(), "end");
    EXPECT_EQ(trace[1], "-conversion");
    EXPECT_EQ(trace.back(), "-link");
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "-link"), 1);

    HubwardFactories f = HubwardFactories::Real();
    // The writer is the tenth package, so nine are made and released again before CreateHubward
    // gives up, and the link must not be among them.
    f.writer = [](ILTaskryManager&, ILDvdStructManager&) { return static_cast<ILBurnellManager*>(nullptr); };
    SetHubwardFactories(f);
    // The trace still holds the first hub's "-link", which would spoil the count of 0 below.
    trace.clear();
    EXPECT_EQ(CreateHubward(&link), nullptr);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "-link"), 0);
}
