// The capture screen's facade over the hub of fakes and a recording device
// manager: what it refuses to be built without, what it forwards, whom it
// relays to, and what it ends.
#include <gtest/gtest.h>

#include <memory>

#include "Base/Utf8.h"
#include "Cutlane/LMovieCommandResult.h"
#include "Hubward/ILHubward.h"
#include "Hubward/testing/FakeHubward.h"
#include "ScriptedDevices.h"
#include "Utility/Exceptions.h"
#include "Utility/LRegistry.h"
#include "Utility/LUnique.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "dcaro-e/TapewellFacade.h"

namespace {

using namespace Varnis;

// Keeps each notification's source and argument in order of arrival, so a test can check how many
// came and from whom. The pointers are only compared or passed on, never owned.
struct Heard final : SKObserver {
    void update(SKObservable* source, void* argument) override { got.emplace_back(source, argument); }
    std::vector<std::pair<SKObservable*, void*>> got;
};

class CountedDevices final : public CaptureTest::ScriptedDevices {
public:
    // Counts instead of deleting: the object is a member of the fixture, so the fixture ends its
    // life, and the count shows how often the facade let go of it.
    void Release() override { ++released; }
    int released = 0;
};

class CaptureScreenFacade : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambda reads devices when the factory is called, not when it is set, so a test can
        // still swap the pointer before it builds a facade. It holds the fixture's this, which is
        // why TearDown takes the factory back.
        TapewellFacade::SetDeviceManagerFactory([this]() -> ILVideoDeviceManager* { return devices; });
    }
    void TearDown() override { TapewellFacade::SetDeviceManagerFactory(nullptr); }
    Testing::FakeHubward hub;
    CountedDevices made;
    // What the factory hands out; null plays a device manager that could not be made.
    ILVideoDeviceManager* devices = &made;
};

TEST_F(CaptureScreenFacade, RefusesAHubWithoutItsPackagesOrADeviceManager)
{
    // The facade is built and destroyed within the call, so only the outcome of its constructor
    // counts.
    const auto make = [](ILHubward* from) { TapewellFacade facade(from); };
    EXPECT_THROW(make(nullptr), OutOfMemoryException);
    {
        Testing::FakeHubward withoutMovies;
        withoutMovies.DropCutlane();
        EXPECT_THROW(make(&withoutMovies), OutOfMemoryException);
    }
    devices = nullptr;
    EXPECT_THROW(make(&hub), OutOfMemoryException);
    // Only the last attempt used this hub, so a zero here means that a missing device manager
    // leaves no observer behind on the movie package.
    EXPECT_EQ(hub.Ledger().Count("Cutlane.AddObserver"), 0);
}

TEST_F(CaptureScreenFacade, EndsTheDeviceManagerOnceAndNoneOfTheHubsPackages)
{
    {
        // The inner scope ends the facade, so that the checks below see what its destructor did.
        TapewellFacade facade(&hub);
        EXPECT_EQ(hub.Ledger().Count("Cutlane.AddObserver"), 1);
    }
    EXPECT_EQ(made.released, 1);
    EXPECT_EQ(hub.Ledger().Count("Cutlane.RemoveObserver"), 1);
    // The packages belong to the hub: the facade takes back its observer but must not release
    // them.
    EXPECT_EQ(hub.Ledger().Count("Cutlane.Release"), 0);
    EXPECT_EQ(hub.Ledger().Count("Authorly.Release"), 0);
}

TEST_F(CaptureScreenFacade, AnObserverHearsMovieResultsUntilItIsRemoved)
{
    TapewellFacade facade(&hub);
    Heard heard;
    facade.addObserver(&heard);
    facade.addObserver(&heard); // once is enough
    LMovieCommandResult result;
    hub.Movies()->Notify(&result, Testing::NotifyOn::Caller);
    ASSERT_EQ(heard.got.size(), 1u);
    EXPECT_TRUE(facade.IsMovieSource(heard.got[0].first));
    EXPECT_EQ(heard.got[0].second, &result);
    // The facade's own notifications (the live link's, later) reach it too.
    facade.setChanged();
    facade.notifyObservers(&result);
    EXPECT_EQ(heard.got.size(), 2u);
    EXPECT_TRUE(facade.IsPackageSource(heard.got[1].first));
    facade.deleteObserver(&heard);
    hub.Movies()->Notify(&result, Testing::NotifyOn::Caller);
    // Both ways of notifying are repeated after the removal; the count staying at 2 shows that
    // neither reaches the observer any more.
    facade.setChanged();
    facade.notifyObservers(&result);
    EXPECT_EQ(heard.got.size(), 2u);
}

TEST_F(CaptureScreenFacade, TheDeviceNamesAndTheMovieBitRate)
{
    TapewellFacade facade(&hub);
    made.Plug(0, false);
    made.thread.Drain();
    ASSERT_TRUE(facade.Connect(LUnique::GetInstance()->GetCaptureFolder(), nullptr, nullptr, 0, false, false, nullptr));
    // Two different values, so that getters reading each other's field would fail.
    made.medium = 2;
    made.kind = 1;
    EXPECT_EQ(facade.GetCassetteState(), 2);
    EXPECT_EQ(facade.GetDeviceMode(), 1);
    facade.SetMpegCapture(true, 8000000);
    // Switched off, the rate passed in is dropped: 8000000 goes in, and the device manager is told
    // 0.
    facade.SetMpegCapture(false, 8000000);
    EXPECT_EQ(made.Count("SetCaptureMode 1 8000000"), 1);
    EXPECT_EQ(made.Count("SetCaptureMode 0 0"), 1);

    const LUnique& settings = *LUnique::GetInstance();
    // Pairs of movie quality and expected rate: 0, 1 and 2 select the high, normal and long-time
    // settings, while 3 and -1, just outside that range, give 0 rather than a neighbour's rate.
    const std::pair<long, unsigned long> rates[] = {{0, settings.GetDvdBitrateHighQuality()},
                                                    {1, settings.GetDvdBitrateNormalQuality()},
                                                    {2, settings.GetDvdBitrateLongTimeQuality()},
                                                    {3, 0},
                                                    {-1, 0}};
    for (const auto& [quality, rate] : rates) {
        hub.Ledger().SetAnswer("Authorly.GetMovieQuality", quality);
        EXPECT_EQ(facade.GetMovieBitRate(), rate) << quality;
    }
}

// The program's own hub gives the facade everything; its device manager
// finds no camcorder until the capture package's manager is in the build.
TEST(CaptureScreenFacadeOnTheProgramsHub, IsMadeAndFindsNoCamcorder)
{
    // Made before the first registry write, so that the theme values below land in the test's own
    // hives.
    SettingsTest::ScopedHives hives("capture-facade");
    LRegistry theme(LString(u"Tervane\\Discaro\\1.3\\DvdTheme"));
    const std::u16string folder = Discaro::Text::Utf8ToUtf16(DISCARO_THEME_FOLDER);
    theme.Save(LString(u"ThemeFolder"), LString(folder));
    theme.Save(LString(u"ThemeListXmlFileName"), LString(u"ThemeList.xml"));
    ILHubward* hub = CreateHubward(nullptr);
    ASSERT_NE(hub, nullptr);
    {
        // The facade must be gone before the hub is released, because its destructor still removes
        // its observer from the hub's movie package.
        TapewellFacade facade(hub);
        EXPECT_FALSE(
            facade.Connect(LUnique::GetInstance()->GetCaptureFolder(), nullptr, nullptr, 0, false, false, nullptr));
        EXPECT_EQ(facade.GetTransportState(), 0);
    }
    hub->Release();
}

} // namespace
