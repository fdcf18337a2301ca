// The frame's facade forwards each operation to its package (the new
// project resets the producer's capsule MPEG mode first), answers nothing
// harmful without a package, and a facade passes every notification on,
// null arguments and workers' threads included.
#include <gtest/gtest.h>

#include <thread>

#include "Hubward/testing/FakeHubward.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "dcaro-e/MainFrmFacade.h"

namespace {

using namespace Varnis;
using Testing::FakeHubward;

const SettingsTest::ScopedHives g_hives("edit-shell-facade");

TEST(EditShellFacade, EachOperationReachesItsPackage)
{
    FakeHubward hub;
    MainFrmFacade facade(&hub);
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
        hub.Ledger().ClearCalls();
        c.call();
        EXPECT_EQ(hub.Ledger().Calls(), c.calls);
    }
    hub.Ledger().SetAnswer("Authorly.IsMpeg1Mode", 1);
    EXPECT_TRUE(facade.IsMpeg1Mode());
    hub.Project()->SetProject(LString(u"Holiday"), LString(u"/p/Holiday.qdp"));
    EXPECT_EQ(facade.GetProjectFileName().str(), u"Holiday");
    EXPECT_TRUE(facade.HasProjectPath());
}

TEST(EditShellFacade, AMissingPackageAnswersNothing)
{
    FakeHubward hub;
    hub.DropCutlane();
    MainFrmFacade facade(&hub);
    EXPECT_FALSE(facade.IsForciblyRegulate());
    facade.SetRepairModeStrong(true);
    MainFrmFacade none(nullptr);
    EXPECT_EQ(none.NewProject(), nullptr);
    EXPECT_FALSE(none.IsModified());
    EXPECT_TRUE(none.GetProjectFileName().IsEmpty());
}

TEST(EditShellFacade, NotificationsPassOnWithTheirArgumentOnTheirThread)
{
    FakeHubward hub;
    MainFrmFacade facade(&hub);
    struct View : SKObserver {
        std::vector<std::pair<void*, bool>> seen; // argument, on the test's thread
        std::thread::id test = std::this_thread::get_id();
        void update(SKObservable*, void* argument) override
        {
            seen.push_back({argument, std::this_thread::get_id() == test});
        }
    } view;
    facade.addObserver(&view);
    hub.GetWorkara()->AddObserver(&facade);
    int result = 3;
    hub.Project()->Notify(&result, Testing::NotifyOn::Worker);
    hub.Project()->Notify(nullptr, Testing::NotifyOn::Caller);
    ASSERT_EQ(view.seen.size(), 2u);
    EXPECT_EQ(view.seen[0], std::make_pair(static_cast<void*>(&result), false));
    EXPECT_EQ(view.seen[1], std::make_pair(static_cast<void*>(nullptr), true));
    hub.GetWorkara()->RemoveAllObservers();
}

} // namespace
