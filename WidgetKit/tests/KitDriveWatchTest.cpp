// The drive list and the storage-removal guard: registrations per CD or DVD
// drive, the guard's answers before and after Start, drives followed as
// they come and go.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "Base/testing/TempDir.h"
#include "WidgetKit/DriveWatch.h"
#include "WidgetKit/tests/KitTestSupport.h"

namespace {

class KitDriveWatch : public KitTesting::KitProbeTest {
protected:
    void SetUp() override
    {
        KitProbeTest::SetUp();
        // Empty files stand in for the drive nodes. The third name, "gone", is listed below but
        // not created, so opening it fails until a test makes the file.
        for (const char* name : {"sr0", "sr1"}) ::close(::open(Node(name).c_str(), O_CREAT | O_WRONLY, 0600));
        Discaro::User::SetOpticalDrivesForTesting(true, {Node("sr0"), Node("sr1"), Node("gone")});
    }
    void TearDown() override
    {
        // The drive list is static and outlives each guard; left filled, it would carry its
        // registrations into the next test.
        LDenyStorageRemoval::Drives().Clear();
        Discaro::User::SetOpticalDrivesForTesting(false, {});
        KitProbeTest::TearDown();
    }
    std::string Node(const char* name) const { return dir.path() + "/" + name; }
    // SendMessage returns the window's answer directly. The hidden window exists only while a
    // guard does, so one must be alive when this is called.
    static LRESULT Ask(WPARAM event, const DEV_BROADCAST_HDR* data)
    {
        return ::SendMessageW(LDenyStorageRemoval::HiddenWindow(), WM_DEVICECHANGE, event,
                              reinterpret_cast<LPARAM>(data));
    }
    static DEV_BROADCAST_HANDLE HandleQuery(HDEVNOTIFY notification)
    {
        DEV_BROADCAST_HANDLE h{};
        h.dbch_size = sizeof h;
        h.dbch_devicetype = DBT_DEVTYP_HANDLE;
        // The notification handle is the part that ties a query to a registration, so it alone
        // varies between the tests.
        h.dbch_hdevnotify = notification;
        return h;
    }
    // Flags of 0 announce a drive and DBTF_MEDIA a disc in one. The unit mask stays zero, so no
    // drive letter is given.
    static DEV_BROADCAST_VOLUME Volume(WORD flags)
    {
        DEV_BROADCAST_VOLUME v{};
        v.dbcv_size = sizeof v;
        v.dbcv_devicetype = DBT_DEVTYP_VOLUME;
        v.dbcv_flags = flags;
        return v;
    }
    TestSupport::TempDir dir;
};

TEST_F(KitDriveWatch, TheListHoldsEveryDriveThatOpensAndRefreshReplacesIt)
{
    HWND recipient = ::CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    DriveNotificationList list;
    list.Register(recipient);
    // Z and Y open; X's node is missing.
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(Discaro::User::DeviceNotificationCount(), 2);
    EXPECT_TRUE(list.Contains(list.At(1).Notification()));
    EXPECT_FALSE(list.Contains(nullptr));
    // The count stays at 2 instead of growing to 4, which shows that the old registrations are
    // released when the new ones are made.
    list.Refresh(recipient);
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_EQ(Discaro::User::DeviceNotificationCount(), 2);
    list.Clear();
    EXPECT_EQ(Discaro::User::DeviceNotificationCount(), 0);
    // No drives, no entries.
    Discaro::User::SetOpticalDrivesForTesting(true, {});
    list.Register(recipient);
    EXPECT_EQ(list.Count(), 0u);
}

// The same questions are put before and after Start, so the changed answers come from Start and
// not from the guard's construction.
TEST_F(KitDriveWatch, TheGuardRefusesRemovalAndDockingOnlyAfterStart)
{
    LDenyStorageRemoval guard;
    ASSERT_NE(LDenyStorageRemoval::HiddenWindow(), nullptr);
    EXPECT_FALSE(::IsWindowVisible(LDenyStorageRemoval::HiddenWindow()));
    // This value was not handed out by any registration, so the query stands for a device outside
    // the list.
    DEV_BROADCAST_HANDLE stranger = HandleQuery(reinterpret_cast<HDEVNOTIFY>(0x1234));
    // Before Start every question is answered yes and nothing is watched.
    EXPECT_EQ(Ask(DBT_QUERYCHANGECONFIG, nullptr), TRUE);
    EXPECT_EQ(Ask(DBT_DEVICEQUERYREMOVE, reinterpret_cast<DEV_BROADCAST_HDR*>(&stranger)), TRUE);
    EXPECT_EQ(LDenyStorageRemoval::Drives().Count(), 0u);

    guard.Start();
    ASSERT_EQ(LDenyStorageRemoval::Drives().Count(), 2u);
    // The handle has to be read after Start, since the list is empty before it.
    DEV_BROADCAST_HANDLE watched = HandleQuery(LDenyStorageRemoval::Drives().At(0).Notification());
    const DEV_BROADCAST_VOLUME media = Volume(DBTF_MEDIA);
    // BROADCAST_QUERY_DENY refuses and TRUE agrees. The data is untyped so that handle and volume
    // structures fit one table.
    struct Case {
        const char* what;
        WPARAM event;
        const void* data;
        LRESULT answer;
    } cases[] = {
        {"docking", DBT_QUERYCHANGECONFIG, nullptr, BROADCAST_QUERY_DENY},
        {"removing a watched drive", DBT_DEVICEQUERYREMOVE, &watched, BROADCAST_QUERY_DENY},
        {"removing another device", DBT_DEVICEQUERYREMOVE, &stranger, TRUE},
        {"a removal query without data", DBT_DEVICEQUERYREMOVE, nullptr, TRUE},
        {"a disc", DBT_DEVICEARRIVAL, &media, TRUE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ask(c.event, static_cast<const DEV_BROADCAST_HDR*>(c.data)), c.answer) << c.what;
}

TEST_F(KitDriveWatch, TheGuardFollowsDrivesComingAndGoing)
{
    LDenyStorageRemoval guard;
    guard.Start();
    ASSERT_EQ(LDenyStorageRemoval::Drives().Count(), 2u);
    // The handle is kept in a query made now, because the refreshes below replace the registration
    // it came from.
    DEV_BROADCAST_HANDLE old = HandleQuery(LDenyStorageRemoval::Drives().At(1).Notification());
    // X's drive appears: watched from its arrival on.
    ::close(::open(Node("gone").c_str(), O_CREAT | O_WRONLY, 0600));
    DEV_BROADCAST_VOLUME arrived = Volume(0);
    EXPECT_EQ(Ask(DBT_DEVICEARRIVAL, reinterpret_cast<DEV_BROADCAST_HDR*>(&arrived)), TRUE);
    // The missing node can now be opened, so the arrival takes the list from 2 entries to 3.
    EXPECT_EQ(LDenyStorageRemoval::Drives().Count(), 3u);
    // A drive that went away leaves the list at the next refresh; the old
    // registrations are gone with it.
    Discaro::User::SetOpticalDrivesForTesting(true, {Node("sr0")});
    // The message names no drive; the list is read again from what is present now and falls from 3
    // entries to 1.
    EXPECT_EQ(Ask(DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<DEV_BROADCAST_HDR*>(&arrived)), TRUE);
    EXPECT_EQ(LDenyStorageRemoval::Drives().Count(), 1u);
    // The saved handle matches no entry any more, so the query gets TRUE where a watched drive
    // would get a refusal.
    EXPECT_EQ(Ask(DBT_DEVICEQUERYREMOVE, reinterpret_cast<DEV_BROADCAST_HDR*>(&old)), TRUE);
    // One registration for one drive shows that none of the earlier ones was left behind.
    EXPECT_EQ(Discaro::User::DeviceNotificationCount(), 1);
}

TEST_F(KitDriveWatch, ASecondGuardAfterTheFirstHasItsWindowToo)
{
    { LDenyStorageRemoval first; }
    // The first guard takes its window with it and resets the static handle, so the second has to
    // create a new one.
    EXPECT_EQ(LDenyStorageRemoval::HiddenWindow(), nullptr);
    LDenyStorageRemoval second;
    EXPECT_NE(LDenyStorageRemoval::HiddenWindow(), nullptr);
}

} // namespace
