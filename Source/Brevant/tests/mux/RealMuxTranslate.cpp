// The multiplexer observer on the real multiplexer package: a one-movie
// disc of ffmpeg-made streams built through the real checker, verifier,
// multiplexer and build server, its notifications turned into the translate
// events on the build's own thread: the image's steps in order with their
// six tasks, a preview's two events, and a stopped build's abort.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "Ipc/SharedMemoryChannel.h"
#include "Brevant/TranslateEventHandler.h"
#include "Brevant/testing/FakePackages.h"
#include "Brevant/testing/Recorders.h"
#include "Com/Com.h"
#include "Ovenry/ILDvdmlMuxManager.h"

using namespace BrevantTest;
using namespace Quickora;
using namespace std::chrono_literals;

namespace {

class QuickoraTranslateRealMux : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TestSupport::TempDir;
        const std::string d = s_dir->path();
        ::setenv("DISCARO_REGISTRY_USER", (d + "/user.sqlite").c_str(), 1);
        ::setenv("DISCARO_REGISTRY_MACHINE", (d + "/machine.sqlite").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (d + "/run").c_str(), 1);
        ::setenv("LC_ALL", "C", 1);
        std::filesystem::create_directories(d + "/run");
        ::chmod((d + "/run").c_str(), 0700);
        std::filesystem::create_directories(d + "/media");
        s_ready =
            TestSupport::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=3 -c:v "
                             "mpeg2video -aspect 4:3 -g 15 -bf 0 -b:v 3M -maxrate 7M -bufsize 1835k -f mpeg2video '" +
                             d + "/media/title.m2v' </dev/null") == 0 &&
            TestSupport::Run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=3:sample_rate=48000 -ac 2 "
                             "-c:a ac3 -b:a 192k '" +
                             d + "/media/title.ac3' </dev/null") == 0 &&
            TestSupport::Run("'" + std::string(DISCARO_ASSEMBLO) + "' -RegServer") == 0;
        for (const char* module : {DISCARO_VELMORA_MODULE, DISCARO_VOBSMITH_MODULE, DISCARO_BUILDSTEPS_MODULE,
                                   DISCARO_ORBISANT_MODULE, DISCARO_VERIFIER_MODULE, DISCARO_PREPACK_MODULE})
            s_ready = s_ready &&
                TestSupport::Run("'" + std::string(DISCARO_REGSVR) + "' --user '" + std::string(module) + "'") == 0;
        // The package's own fixture: one movie of three one-second chapters.
        std::string dvdml = TestSupport::ReadFile(std::string(DVDML_FIXTURES) + "/movie-three-chapters.xml");
        for (std::size_t at; (at = dvdml.find("@MEDIA@")) != std::string::npos;) dvdml.replace(at, 7, d + "/media");
        TestSupport::WriteFile(d + "/movie.dvdml", dvdml);
    }
    static void TearDownTestSuite()
    {
        // The builds' stop channel, named with the runtime folder's secret.
        Discaro::Ipc::RemoveChannel(Discaro::Ipc::kStopChannelName);
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_ready);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        m_mux = Varnis::CreateDvdmlMuxManager();
        ASSERT_NE(m_mux, nullptr);
        m_producer = std::make_unique<FakeAuthorly>([this](SKObserver* o, bool add) {
            if (add)
                m_mux->AddObserver(o);
            else
                m_mux->RemoveObserver(o);
        });
        m_handler.AddObserver(&m_events);
        m_handler.AttachOvenryObserver(*m_producer);
    }
    void TearDown() override
    {
        if (m_mux == nullptr) return;
        m_handler.DetachOvenryObserver(*m_producer);
        m_mux->Release();
        CoUninitialize();
    }

    // Builds and waits for the event that ends the build.
    void Build(bool preview)
    {
        const std::string out = s_dir->path() + (preview ? "/preview" : "/image") + std::to_string(++s_builds);
        std::filesystem::create_directories(out);
        const Varnis::LFile dvdml(Varnis::LString(Varnis::Utf8ToUtf16(s_dir->path() + "/movie.dvdml")));
        const Varnis::LFolder folder{Varnis::LString(Varnis::Utf8ToUtf16(out))};
        ASSERT_EQ(preview ? m_mux->BuildPreview(dvdml, folder) : m_mux->BuildImage(dvdml, folder), 0);
        const std::vector<std::int32_t> ends = {preview ? 2601 : 2512, 2003, 1008};
        for (int i = 0; i < 2800; ++i) {
            for (const SeenEvent& e : m_events.Events())
                if (std::find(ends.begin(), ends.end(), e.id) != ends.end()) return;
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "the build did not end";
    }

    // The events in order, a repeated one (progress of a step) once.
    std::vector<SeenEvent> Steps()
    {
        std::vector<SeenEvent> steps;
        for (const SeenEvent& e : m_events.Events()) {
            EXPECT_NE(e.thread, std::this_thread::get_id()) << "on the build's thread";
            if (steps.empty() || steps.back().id != e.id) steps.push_back(e);
        }
        return steps;
    }

    static TestSupport::TempDir* s_dir;
    static bool s_ready;
    static int s_builds;
    Varnis::ILDvdmlMuxManager* m_mux = nullptr;
    std::unique_ptr<FakeAuthorly> m_producer;
    TranslateEventHandler m_handler;
    EventRecorder m_events;
};

TestSupport::TempDir* QuickoraTranslateRealMux::s_dir = nullptr;
bool QuickoraTranslateRealMux::s_ready = false;
int QuickoraTranslateRealMux::s_builds = 0;

} // namespace

TEST_F(QuickoraTranslateRealMux, ImageBuildGivesItsStepsInOrderWithSixTasks)
{
    m_handler.PrepareImageBuildTasks();
    Build(false);
    std::vector<std::int32_t> ids;
    std::vector<std::uint32_t> tasks;
    for (const SeenEvent& e : Steps()) {
        ids.push_back(e.id);
        tasks.push_back(e.index);
        EXPECT_EQ(e.count, 6u) << e.id;
        EXPECT_EQ(e.error, 0) << e.id;
    }
    // No down adapter for streams that fit; steps 2 and 14 give nothing.
    EXPECT_EQ(ids, (std::vector<std::int32_t>{2500, 2504, 2505, 2506, 2507, 2508, 2509, 2510, 2511, 2512}));
    EXPECT_EQ(tasks, (std::vector<std::uint32_t>{1, 2, 3, 4, 4, 4, 5, 5, 5, 6}));
}

TEST_F(QuickoraTranslateRealMux, PreviewBuildGivesStartAndEnd)
{
    m_handler.PreparePreviewBuildTasks();
    Build(true);
    std::vector<std::int32_t> ids;
    for (const SeenEvent& e : Steps()) {
        ids.push_back(e.id);
        EXPECT_EQ(e.count, 1u);
        EXPECT_EQ(e.index, 1u);
    }
    // A preview's streams are checked first, which is the image's first step.
    EXPECT_EQ(ids, (std::vector<std::int32_t>{2500, 2600, 2601}));
}

TEST_F(QuickoraTranslateRealMux, StoppedBuildIsAnAbort)
{
    // Stops the build once the multiplexing of the titles has begun, from
    // the build's own notification, as a user's abort would land mid-build.
    class Stopper : public SKObserver {
    public:
        explicit Stopper(Varnis::ILDvdmlMuxManager& mux) : m_mux(mux) { }
        void update(SKObservable*, void* argument) override
        {
            const auto* r =
                dynamic_cast<Varnis::LDvdmlMuxResult*>(static_cast<Varnis::LCommandResult*>(argument));
            if (r != nullptr && r->step >= 7 && !m_stopped.exchange(true)) m_mux.AbortBuild();
        }

    private:
        Varnis::ILDvdmlMuxManager& m_mux;
        std::atomic<bool> m_stopped{false};
    } stopper(*m_mux);
    m_mux->AddObserver(&stopper);
    m_handler.PrepareImageBuildTasks();
    Build(false);
    m_mux->RemoveObserver(&stopper);
    const std::vector<SeenEvent> steps = Steps();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().id, 1008);
    EXPECT_EQ(steps.back().value, 0);
    for (const SeenEvent& e : steps) EXPECT_NE(e.id, 2512);
}
