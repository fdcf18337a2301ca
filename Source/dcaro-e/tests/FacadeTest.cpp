// The frame's facade forwards each operation to its package (the new
// project resets the producer's capsule MPEG mode first), answers nothing
// harmful without a package, and a facade passes every notification on,
// null arguments and workers' threads included, while the view's thread
// attaches and detaches its dialogs.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "Hubward/testing/FakeHubward.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "dcaro-e/MainFrmFacade.h"

namespace {

using namespace Varnis;
using Testing::FakeHubward;
using Varnis::AbstractFacade;

// At file scope, so it is in place before the first test here runs and stays until the program
// ends.
const SettingsTest::ScopedHives g_hives("edit-shell-facade");

TEST(EditShellFacade, EachOperationReachesItsPackage)
{
    FakeHubward hub;
    MainFrmFacade facade(&hub);
    // Each row pairs one facade call with the exact list of package calls it must cause. The
    // lambdas drop the return values; those are checked after the loop.
    struct Case {
        std::function<void()> call;
        std::vector<std::string> calls;
    } const cases[] = {
        {[&] { facade.NewProject(); }, {"Authorly.ResetOrvelleMpegMode", "Workara.NewProject"}},
        {[&] { facade.LoadProject(LString(u"/p/a.qdp")); }, {"Workara.LoadProject:/p/a.qdp"}},
        {[&] { facade.SaveProject(); }, {"Workara.SaveProject"}},
        {[&] { facade.SaveProjectAs(LString(u"/p/b")); }, {"Workara.SaveProjectAs:/p/b"}},
        {[&] { facade.IsModified(); }, {"Workara.IsModified"}},
        {[&] { facade.HasProjectPath(); }, {"Workara.HasProjectPath"}},
        {[&] { facade.RemoveProjectObservers(); }, {"Workara.RemoveAllObservers"}},
        {[&] { facade.ShouldCreateMovieTitle(); }, {"Authorly.ShouldCreateMovieTitle"}},
        {[&] { facade.WillCreateMovieTitle(); }, {"Authorly.WillCreateMovieTitle"}},
        {[&] { facade.IsMpeg1Mode(); }, {"Authorly.IsMpeg1Mode"}},
        {[&] { facade.SetMpeg2Mode(); }, {"Authorly.SetMpeg2Mode"}},
        {[&] { facade.IsEmpty(); }, {"Authorly.IsEmpty"}},
        {[&] { facade.SetVideoSystemToPAL(); }, {"Authorly.SetVideoSystemToPAL"}},
        {[&] { facade.SyncVideoAspectRatioWithSetting(); }, {"Authorly.SyncVideoAspectRatioWithSetting"}},
        {[&] { facade.DisableTopMenuStart(); }, {"Authorly.DisableTopMenuStart"}},
        {[&] { facade.SetForciblyRegulate(true); }, {"Cutlane.SetForciblyRegulate"}},
        {[&] { facade.IsRepairModeStrong(); }, {"Cutlane.IsRepairModeStrong"}},
    };
    for (const Case& c : cases) {
        // Clearing before each call makes the comparison exact: an extra call, a missing one or a
        // wrong order fails the row.
        hub.Ledger().ClearCalls();
        c.call();
        EXPECT_EQ(hub.Ledger().Calls(), c.calls);
    }
    // The loop shows only that the call arrives. A set answer shows that the package's value also
    // comes back through the facade.
    hub.Ledger().SetAnswer("Authorly.IsMpeg1Mode", 1);
    EXPECT_TRUE(facade.IsMpeg1Mode());
    hub.Project()->SetProject(LString(u"Holiday"), LString(u"/p/Holiday.qdp"));
    // The name is expected without the folder and the extension.
    EXPECT_EQ(facade.GetProjectFileName().str(), u"Holiday");
    EXPECT_TRUE(facade.HasProjectPath());
}

TEST(EditShellFacade, AMissingPackageAnswersNothing)
{
    FakeHubward hub;
    // Only this one package is dropped; the hub itself is still there, unlike in the null case
    // below.
    hub.DropCutlane();
    MainFrmFacade facade(&hub);
    EXPECT_FALSE(facade.IsForciblyRegulate());
    // There is no result to compare: the setter passes if it returns without touching the absent
    // package.
    facade.SetRepairModeStrong(true);
    // Without any hub each kind of answer has its empty form: a null pointer, false and an empty
    // string.
    MainFrmFacade none(nullptr);
    EXPECT_EQ(none.NewProject(), nullptr);
    EXPECT_FALSE(none.IsModified());
    EXPECT_TRUE(none.GetProjectFileName().IsEmpty());
}

TEST(EditShellFacade, NotificationsPassOnWithTheirArgumentOnTheirThread)
{
    FakeHubward hub;
    MainFrmFacade facade(&hub);
    // Notes for each call the argument and whether it came on the test's own thread. The vector
    // has no lock, so the test relies on the worker's call being over before Notify returns.
    struct View : SKObserver {
        std::vector<std::pair<void*, bool>> seen; // argument, on the test's thread
        std::thread::id test = std::this_thread::get_id();
        void update(SKObservable*, void* argument) override
        {
            seen.push_back({argument, std::this_thread::get_id() == test});
        }
    } view;
    facade.addObserver(&view);
    // Completes the chain: the package notifies the facade, and the facade notifies the view.
    hub.GetWorkara()->AddObserver(&facade);
    int result = 3;
    hub.Project()->Notify(&result, Testing::NotifyOn::Worker);
    hub.Project()->Notify(nullptr, Testing::NotifyOn::Caller);
    ASSERT_EQ(view.seen.size(), 2u);
    // The argument is compared by address, so the same pointer must come through, and false says
    // that the facade did not move the call to the test's thread.
    EXPECT_EQ(view.seen[0], std::make_pair(static_cast<void*>(&result), false));
    EXPECT_EQ(view.seen[1], std::make_pair(static_cast<void*>(nullptr), true));
    // The facade is destroyed before the hub, being declared after it, so the package has to let
    // go of it first.
    hub.GetWorkara()->RemoveAllObservers();
}

// Its counters are atomic because update runs on several threads at once. The order vector is
// shared between recorders and needs the lock; with order left null the lock is never used and may
// be null too.
struct Recorder : SKObserver {
    std::mutex* lock = nullptr;
    std::vector<int>* order = nullptr;
    int id = 0;
    std::atomic<int> calls{0};
    std::atomic<bool> gone{false};
    std::atomic<int> callsAfterGoing{0};
    void update(SKObservable*, void*) override
    {
        // Counts only calls that begin after the test has declared the recorder gone.
        if (gone) ++callsAfterGoing;
        ++calls;
        if (order) {
            std::lock_guard hold(*lock);
            order->push_back(id);
        }
    }
};

// Two packages notifying at once: every notification reaches every
// observer, and each notification reaches them in the order they came.
TEST(EditShellFacade, NotificationsFromTwoThreadsAllArriveInOrderOfAttachment)
{
    AbstractFacade facade(nullptr);
    std::mutex lock;
    std::vector<int> order;
    Recorder first, second;
    first.id = 1;
    second.id = 2;
    for (Recorder* r : {&first, &second}) {
        r->lock = &lock;
        r->order = &order;
    }
    facade.addObserver(&first);
    facade.addObserver(&second);
    // A single notification from this thread first, where the order can be compared exactly.
    facade.update(nullptr, nullptr);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    constexpr int kEach = 2000;
    auto notify = [&] {
        for (int i = 0; i < kEach; ++i) facade.update(nullptr, nullptr);
    };
    std::thread a(notify), b(notify);
    a.join();
    b.join();
    // Two threads of 2000 and the single call before them make 4001. Their calls may interleave in
    // the order vector, so only the counts are compared here.
    EXPECT_EQ(first.calls, 2 * kEach + 1);
    EXPECT_EQ(second.calls, 2 * kEach + 1);
}

// A dialog on the view's stack detached by the waiting removal gets no call
// from a package's thread once the removal has returned.
TEST(EditShellFacade, ADialogDetachedWithWaitingIsCalledNoMore)
{
    AbstractFacade facade(nullptr);
    Recorder view;
    // Stays attached for the whole test, so the package's thread has an observer to call even
    // between dialogs.
    facade.addObserver(&view);
    std::atomic<bool> stop{false};
    std::thread package([&] {
        while (!stop) facade.update(nullptr, nullptr);
    });
    int late = 0;
    for (int round = 0; round < 300; ++round) {
        // A new recorder on the stack each round, destroyed at the end of it, as a real dialog
        // would be.
        Recorder dialog;
        facade.addObserver(&dialog);
        while (dialog.calls == 0) std::this_thread::yield();
        // The dialog has been called at least once by now, so the removal runs while notifications
        // are under way. It must not return while a call to the dialog is still running, or one
        // could touch the destroyed object.
        facade.deleteObserverAndWait(&dialog);
        dialog.gone = true;
        // Gives the package's thread a chance to make a late call before the count is read.
        std::this_thread::yield();
        late += dialog.callsAfterGoing;
    }
    // Must come before the join, as the package's thread loops until it sees this.
    stop = true;
    package.join();
    EXPECT_EQ(late, 0);
    EXPECT_GT(view.calls, 0);
}

} // namespace
