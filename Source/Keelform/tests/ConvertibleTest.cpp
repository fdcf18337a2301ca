/*
 * Exercises the static entry points for conversion tasks, first with no manager installed and then
 * over a fake queue that runs the tasks on its own thread. Tasks are added, the queue is started
 * where it was told to hold them, and results are read only after WaitForConversion. The last test
 * covers the replaceable factory behind DvdImageSourcesCreator. Manager and factory are shared
 * static state, so a test has to leave them as it found them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "Keelform/Convertible.h"
#include "Keelform/DvdImageSource.h"
#include "Keelform/testing/FakeMaterials.h"
#include "Keelform/GlyphFactory.h"
#include "Keelform/RecorderCapsule.h"

using namespace Varnis;
using namespace KeelformFakes;

TEST(Convertible, WithoutManagerAddingThrowsAndControlsAnswerZero)
{
    // The rest of the test means something only without a manager, so one left behind by another
    // test stops it here.
    ASSERT_FALSE(Convertible::HasManager());
    // The exception is caught by hand because its text is checked too; the failure line is reached
    // only if nothing was thrown.
    try {
        Convertible::AddNoConversionTask();
        ADD_FAILURE();
    } catch (const NullPointerException& e) {
        EXPECT_STREQ(e.what(), "Convertible::getManager");
    }
    EXPECT_THROW(Convertible::AddPrepackageTask(LFile(), true), NullPointerException);
    EXPECT_EQ(Convertible::AbortConversion(), 0);
    EXPECT_EQ(Convertible::StopConversion(), 0);
    EXPECT_EQ(Convertible::StartConversion(), 0);
    Convertible::WaitForConversion();
    Convertible::DeleteManager(); // nothing to delete
    Convertible::CreateManager(); // no factory installed: still none
    EXPECT_FALSE(Convertible::HasManager());
    // Without a fake cache the real store analyses, and a null file is no video.
    EXPECT_THROW(MaterialStocker::GetMaterialVideo(LFile(), 0, 0, 1), UnsupportedVideoFileException);
    EXPECT_FALSE(RecorderCapsule::IsYARROW(LFile()));
}

TEST(Convertible, ObserversHearEveryTaskOnTheQueueThread)
{
    FakeMaterialsScope scope(false); // the queue holds its tasks until started
    try {
        Convertible::AddCutObserver(nullptr);
        ADD_FAILURE();
    } catch (const NullPointerException& e) {
        EXPECT_STREQ(e.what(), "FileConversionManager::AddCutObserver");
    }
    struct Listener : SKObserver {
        // Atomic because update runs on the queue's thread while the test reads the values from
        // its own.
        std::atomic<int> events{0};
        std::atomic<int> thread{-1};
        void update(SKObservable*, void* argument) override
        {
            if (argument) ++events;
            thread = SKThread::currentThreadId();
        }
    } listener;
    Convertible::AddCutObserver(&listener);
    ASSERT_NE(Convertible::AddNoConversionTask(), nullptr);
    ASSERT_NE(Convertible::AddPrepackageTask(scope.File("menu.mpg"), true), nullptr);
    // Both tasks still wait, which shows that nothing ran before StartConversion.
    EXPECT_EQ(scope.Queue().Pending(), 2u);
    Convertible::StartConversion();
    Convertible::WaitForConversion();
    EXPECT_EQ(listener.events.load(), 2);
    EXPECT_EQ(listener.thread.load(), scope.Queue().WorkerThreadId());
    // The listener is a local declared after the scope and is destroyed before it, so it must be
    // unregistered. The third task then runs without being heard and the count stays at 2.
    Convertible::RemoveCutObserver(&listener);
    Convertible::AddNoConversionTask();
    Convertible::WaitForConversion();
    EXPECT_EQ(listener.events.load(), 2);

    // Stopping drops what is queued.
    Convertible::StopConversion();
    // Added while the queue is stopped, so the task is still pending when the second stop discards
    // it.
    Convertible::AddNoConversionTask();
    Convertible::StopConversion();
    EXPECT_EQ(scope.Queue().Pending(), 0u);
}

TEST(Convertible, ManyClipsConvertConcurrentlyWithTheCaller)
{
    FakeMaterialsScope scope;
    VideoSpec avi;
    avi.format = VIDEO_FORMAT_KIND2;
    std::vector<std::unique_ptr<GlyphVideo>> videos;
    for (int i = 0; i < 8; ++i)
        videos.emplace_back(CreateGlyphVideo(scope.Video("clip" + std::to_string(i) + ".avi", avi), 0, 0xFFFFFFFFu));
    for (auto& video : videos) video->Convert(VIDEO_FORMAT_MPEG1, 1150000, false);
    Convertible::WaitForConversion();
    for (auto& video : videos) {
        EXPECT_EQ(video->GetCurrentKind(), VIDEO_FORMAT_MPEG1);
        EXPECT_TRUE(video->IsCurrentFileConverted());
    }
    // The videos hold their materials, so they must be released before the count of living
    // materials can reach zero.
    videos.clear();
    EXPECT_EQ(scope.cache.alive.load(), 0);
}

TEST(DvdImageSourcesCreator, ComesFromTheInstalledFactory)
{
    struct Creator : DvdImageSourcesCreator {
        int Prepare() override { return 3; }
        bool Start() override { return true; }
        void Abort() override { }
        int End() override { return 0; }
    };
    // Static, so that the lambda below can write to it without capturing anything.
    static GlyphCutList* seen = nullptr;
    // Stand-ins that the creator only passes on, never reads.
    alignas(16) static char managerBytes[64];
    alignas(16) static char boardBytes[64];
    auto* manager = reinterpret_cast<ILDvdStructManager*>(managerBytes);
    auto* storyBoard = reinterpret_cast<GlyphCutList*>(boardBytes);
    EXPECT_EQ(DvdImageSourcesCreator::Create(*manager, *storyBoard), nullptr);
    // The previous factory is kept and put back at the end, since the setting outlives this test.
    auto previous =
        DvdImageSourcesCreator::SetFactory([](ILDvdStructManager&, GlyphCutList& board) -> DvdImageSourcesCreator* {
            seen = &board;
            return new Creator();
        });
    // Create hands over a raw pointer that the caller owns.
    std::unique_ptr<DvdImageSourcesCreator> creator(DvdImageSourcesCreator::Create(*manager, *storyBoard));
    ASSERT_TRUE(creator);
    EXPECT_EQ(creator->Prepare(), 3);
    EXPECT_EQ(seen, storyBoard);
    DvdImageSourcesCreator::SetFactory(previous);
}
