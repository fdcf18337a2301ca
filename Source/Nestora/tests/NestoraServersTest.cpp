// The device manager and the media-server managers: the rules they apply to
// what discovery finds (header value, generations, display names, routing),
// the server list, and the whole path against minidlna and the maker's fake
// in a private network namespace.
#include "Nestora/HmContentBaseObject.h"
#include "Nestora/HmContentClasses.h"
#include "Nestora/HmDeviceManager.h"
#include "Nestora/HmMediaServer.h"
#include "Nestora/HmMediaServerManager.h"
#include "Nestora/HmPropertyLists.h"
#include "Nestora/HmTuner.h"

#include "testing/FakeMakerServer.h"
#include "testing/MiniDlna.h"
#include "testing/Rygel.h"
#include "testing/PrivateNetwork.h"

#include "Base/Utf8.h"
#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::u16string Wide(const std::string& text) { return Discaro::Text::Utf8ToUtf16(text); }
std::string Narrow(const char16_t* text) { return Discaro::Text::Utf16ToUtf8(text, U'?'); }

// ---- rules ----------------------------------------------------------------------

TEST(NestoraServersRules, ClientInfoNamesTheHostOnlyWhenItIsAscii)
{
    // The value is a list of quoted fields joined by semicolons. When the host holds a character
    // outside ASCII, its whole hn field is left out and the others stay as they are.
    EXPECT_EQ(Narrow(HmBuildClientInfo(u"2.0", u"PC", u"Tervane", u"Discaro", u"1.3.00").c_str()),
              "av=2.0;hn=\"PC\";cn=\"Tervane\";mn=\"Discaro\";mv=\"1.3.00\"");
    EXPECT_EQ(Narrow(HmBuildClientInfo(u"2.0", u"Pc\u00e9", u"Tervane", u"Discaro", u"1.3.00").c_str()),
              "av=2.0;cn=\"Tervane\";mn=\"Discaro\";mv=\"1.3.00\"");
}

TEST(NestoraServersRules, LongClientInfoLinesAreCutAtTheHostToExactly128)
{
    const std::u16string host(30, u'h');
    // "X-AV-Client-Info: " (18) + value + CRLF (2) = 140 with this model name.
    const std::size_t fixed = HmBuildClientInfo(u"2.0", host.c_str(), u"Tervane", u"", u"1.3.00").size();
    // With the 30-character host and an empty model the value is 73 characters long, so the model
    // gets 140 - 18 - 2 - 73 = 47. The line is then 12 over the limit of 128, and the host shrinks
    // from 30 to 18.
    const std::u16string model(140 - 18 - 2 - fixed, u'm');
    HmWString value = HmBuildClientInfo(u"2.0", host.c_str(), u"Tervane", model.c_str(), u"1.3.00");
    // Guards the arithmetic above: a change in the fixed fields is reported here and not as a
    // wrong cut.
    ASSERT_EQ(18 + value.size() + 2, 140u);
    HmWString shorter;
    ASSERT_TRUE(HmShortenClientInfo(value, host.c_str(), &shorter));
    EXPECT_EQ(18 + shorter.size() + 2, 128u);
    EXPECT_NE(Narrow(shorter.c_str()).find("hn=\"" + std::string(18, 'h') + "\";"), std::string::npos);

    // An excess of the host's whole length or more cannot be mended there.
    const std::u16string longModel(140 - 18 - 2 - fixed + 18, u'm');
    value = HmBuildClientInfo(u"2.0", host.c_str(), u"Tervane", longModel.c_str(), u"1.3.00");
    EXPECT_FALSE(HmShortenClientInfo(value, host.c_str(), &shorter));
    // A line of 55 characters is within the limit. The answer is false here too, so false means
    // "no shorter value made" and not necessarily "too long".
    EXPECT_FALSE(HmShortenClientInfo(HmBuildClientInfo(u"2.0", u"PC", u"T", u"D", u"1"), u"PC", &shorter));
}

TEST(NestoraServersRules, Generations)
{
    struct Case {
        const char16_t* text;
        // The text is a comma-separated list and one entry with major version 2 is enough:
        // "1.0,2.5" gives 2. Entries that are no number are passed over, as in "x,2.99", while 3.0
        // does not count as 2.
        int third;
    } third[] = {{u"1.0,2.5", 2}, {u"2.0", 2}, {u"3.0", 0}, {u"1.0", 0}, {u"", 0}, {u"x,2.99", 2}, {u"abc", 0}};
    for (const Case& c : third) EXPECT_EQ(HmClassifyThirdGeneration(c.text), c.third) << Narrow(c.text);

    struct Second {
        const char16_t* text;
        bool second;
        // The accepted form is "av:1.N:CODE:" followed by a text that may be empty. "av:1.0:4"
        // lacks the colon after the code, "av:1:4:Recorder" the minor version, and "AV" fails
        // because the case matters.
        unsigned code;
    } second[] = {{u"av:1.0:4:Recorder", true, 4}, {u"av:1.5:7:", true, 7}, {u"av:2.0:4:Recorder", false, 0},
                  {u"av:1:4:Recorder", false, 0},  {u"av:1.0:4", false, 0},  {u"AV:1.0:4:x", false, 0},
                  {u"av:1:4.0:x", false, 0},       {u"", false, 0}};
    for (const Second& c : second) {
        unsigned code = 0;
        EXPECT_EQ(HmClassifySecondGeneration(c.text, &code), c.second) << Narrow(c.text);
        // The code is compared for accepted texts alone; what a refused text leaves in it is not
        // fixed by this test.
        if (c.second) {
            EXPECT_EQ(code, c.code) << Narrow(c.text);
        }
    }
}

TEST(NestoraServersRules, GatewayStatusCodes)
{
    const int table[][2] = {{0, 0}, {21, 9}, {190, 26}, {207, 40}, {220, 39}, {221, 41}, {225, 45}, {226, 1},
                            {227, 46}, {234, 21}, {238, 24}, {239, 1}, {-1, 1}};
    // -1, 226 and 239 answer 1, while their neighbours 225, 227 and 238 have codes of their own.
    // The mapping must therefore have an answer below, inside and above its range.
    for (const auto& row : table) EXPECT_EQ(HmGatewayStatusToCode(row[0]), row[1]) << row[0];
}

TEST(NestoraServersRules, DisplayNames)
{
    struct Case {
        const char16_t* name;
        int version;
        bool maker;
        // The part up to the first " - " is cut when the server is the maker's and its version is
        // not 0, so "A - B - C" becomes "B - C". A name that ends in the separator becomes empty,
        // and one without it is left whole.
        const char* shown;
    } cases[] = {{u"Living Room - PC1", 1, true, "PC1"},          {u"Living Room - PC1", 0, false, "Living Room - PC1"},
                 {u"Living Room - PC1", 2, true, "PC1"},          {u"Living Room - PC1", 2, false, "Living Room - PC1"},
                 {u"A - B - C", 1, true, "B - C"},                {u"No dash", 1, true, "No dash"},
                 {u"Trailing - ", 1, true, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(Narrow(HmDisplayName(c.name, c.version, c.maker).c_str()), c.shown) << c.version << c.maker;
}

// ---- lists and routing without a network ------------------------------------------

struct Events {
    // Guards seen, which the callback fills while the test may be waiting on another thread.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<HmMediaServerEvent, std::string>> seen;
    // self is the address given together with the callback. The UDN is converted to a string of
    // its own here, so the record does not depend on the caller's pointer after the call.
    static void Callback(void* self, HmMediaServerEvent event, const char16_t* udn)
    {
        auto* events = static_cast<Events*>(self);
        std::lock_guard guard(events->lock);
        events->seen.emplace_back(event, Narrow(udn));
        events->changed.notify_all();
    }
    // Counts the events since the last Take, so a test that waits for "one more" has to take the
    // earlier ones first.
    bool WaitFor(std::size_t count, std::chrono::seconds limit = 5s)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, limit, [&] { return seen.size() >= count; });
    }
    std::vector<std::pair<HmMediaServerEvent, std::string>> Take()
    {
        std::lock_guard guard(lock);
        // Leaves an empty vector behind in the same locked step, so no event is lost or counted
        // twice between reading and clearing.
        return std::exchange(seen, {});
    }
};

// A discovered device reduced to the fields that routing looks at. The type bits are 1 for music,
// 2 for photo and 4 for video; 0x20 in video marks live video.
__INTERNAL_DEVICE_INFO Device(const char16_t* udn, int version, unsigned types, unsigned video)
{
    __INTERNAL_DEVICE_INFO device;
    device.udn = udn;
    device.protocolVersion = version;
    device.mediaTypeCode = types;
    device.videoFunctionCode = video;
    return device;
}

using Seen = std::vector<std::pair<HmMediaServerEvent, std::string>>;

// Sets up a device manager with a server manager and an event list per media type. Devices are put
// into its queue by hand, so no network is needed.
class NestoraRouting : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(IHmDeviceManager::CreateDeviceManager(&devices_), 0);
        ASSERT_NE(devices_, nullptr);
        for (HmMediaType type : {HM_MEDIA_MUSIC, HM_MEDIA_PHOTO, HM_MEDIA_VIDEO, HM_MEDIA_LIVE_VIDEO}) {
            ASSERT_EQ(devices_->InitializeForMedia(type), 0);
            IHmMediaServerManager* manager = nullptr;
            ASSERT_EQ(devices_->GetMediaServerManagerByType(type, &manager), 0);
            // The manager keeps the address of the map's entry. That holds while later types are
            // added, because std::map does not move its elements.
            manager->SetCallBackFuncForServerNotify(&Events::Callback, &events_[type]);
            managers_[type] = manager;
        }
    }
    // Runs before the members are destroyed, so the managers are gone while the event lists they
    // point to still exist.
    void TearDown() override { IHmDeviceManager::DeleteDeviceManager(devices_); }

    // The queueing calls are made through the implementing class, which is what
    // CreateDeviceManager hands out.
    CHmDeviceManager* Devices() { return static_cast<CHmDeviceManager*>(devices_); }

    IHmDeviceManager* devices_ = nullptr;
    std::map<int, IHmMediaServerManager*> managers_;
    std::map<int, Events> events_;
};

TEST_F(NestoraRouting, ManagersExistOncePerType)
{
    IHmMediaServerManager* before = managers_[HM_MEDIA_VIDEO];
    // A second initialisation answers 2 and changes nothing: the manager fetched afterwards is the
    // same pointer, with its servers and callbacks.
    EXPECT_EQ(devices_->InitializeForMedia(HM_MEDIA_VIDEO), 2);
    IHmMediaServerManager* after = nullptr;
    EXPECT_EQ(devices_->GetMediaServerManagerByType(HM_MEDIA_VIDEO, &after), 0);
    EXPECT_EQ(after, before);
    // A number that is no media type answers 4, while a known type with an unknown server answers
    // 1. Callers can tell the two apart.
    EXPECT_EQ(devices_->GetMediaServerManagerByType(static_cast<HmMediaType>(8), &after), 4);
    EXPECT_EQ(devices_->HeartBeatServer(static_cast<HmMediaType>(8), u"uuid:x"), 4);
    EXPECT_EQ(devices_->HeartBeatServer(HM_MEDIA_VIDEO, u"uuid:x"), 1);
    IHmDeviceManager* again = nullptr;
    // There is one device manager at a time, and a further create hands out the same pointer.
    // TearDown therefore deletes it once, not once per create.
    IHmDeviceManager::CreateDeviceManager(&again);
    EXPECT_EQ(again, devices_);
}

TEST_F(NestoraRouting, MakerDevicesGoPerTypeBitAndLiveVideoPerStep)
{
    // Generation 3 serving every type with live video: three steps, each
    // also to the live manager.
    Devices()->QueueAddedDevice(Device(u"uuid:all-types", 2, 1 | 2 | 4, 0x20));
    // Three events are due because the device has three type bits. The live manager adds the
    // server at the first step and takes the next two as updates.
    ASSERT_TRUE(events_[HM_MEDIA_LIVE_VIDEO].WaitFor(3));
    EXPECT_EQ(events_[HM_MEDIA_LIVE_VIDEO].Take(),
              (Seen{{HM_SERVER_ADDED, "uuid:all-types"}, {HM_SERVER_UPDATED, "uuid:all-types"},
                    {HM_SERVER_UPDATED, "uuid:all-types"}}));
    // These lists are read without a wait. That relies on a step telling its own manager before
    // the live one, so the third live event comes last.
    for (int type : {HM_MEDIA_MUSIC, HM_MEDIA_PHOTO, HM_MEDIA_VIDEO})
        EXPECT_EQ(events_[type].Take(), (Seen{{HM_SERVER_ADDED, "uuid:all-types"}})) << type;

    // An ordinary server reaches every manager but the live one, which
    // takes it only with live video.
    Devices()->QueueAddedDevice(Device(u"uuid:plain", 0, 0, 0));
    Devices()->QueueAddedDevice(Device(u"uuid:plain-live", 0, 0, 0x20));
    ASSERT_TRUE(events_[HM_MEDIA_LIVE_VIDEO].WaitFor(1));
    // The two devices travel through one queue in order, so the second music event means both have
    // been dealt with.
    ASSERT_TRUE(events_[HM_MEDIA_MUSIC].WaitFor(2));
    EXPECT_EQ(events_[HM_MEDIA_LIVE_VIDEO].Take(), (Seen{{HM_SERVER_ADDED, "uuid:plain-live"}}));
    EXPECT_EQ(events_[HM_MEDIA_MUSIC].Take(),
              (Seen{{HM_SERVER_ADDED, "uuid:plain"}, {HM_SERVER_ADDED, "uuid:plain-live"}}));
    ASSERT_TRUE(events_[HM_MEDIA_PHOTO].WaitFor(2));
    // Thrown away so that the waits for a single photo event below are not met by these two.
    events_[HM_MEDIA_PHOTO].Take();

    // Generation 2 is the maker's product: announced by its normalised UDN,
    // and found again under either form.
    Devices()->QueueAddedDevice(Device(u"uuid:fa4e0000-0000-1010-8000-000000000002", 1, 2, 0));
    ASSERT_TRUE(events_[HM_MEDIA_PHOTO].WaitFor(1));
    // The last twelve digits of the UDN are replaced by a fixed text. Results must be looked up by
    // this form, whatever the device announced.
    const std::string normal = "uuid:fa4e0000-0000-1010-8000-ACDE48000000";
    EXPECT_EQ(events_[HM_MEDIA_PHOTO].Take(), (Seen{{HM_SERVER_ADDED, normal}}));
    // The same device again, in its announced form. An update and not a second addition shows that
    // the comparison is made on the normalised form.
    Devices()->QueueAddedDevice(Device(u"uuid:fa4e0000-0000-1010-8000-000000000002", 1, 2, 0));
    ASSERT_TRUE(events_[HM_MEDIA_PHOTO].WaitFor(1));
    EXPECT_EQ(events_[HM_MEDIA_PHOTO].Take(), (Seen{{HM_SERVER_UPDATED, normal}}));

    // Gone: every manager holding it says so; the server stays, inactive.
    Devices()->QueueRemovedDevice(u"uuid:fa4e0000-0000-1010-8000-000000000002");
    ASSERT_TRUE(events_[HM_MEDIA_PHOTO].WaitFor(1));
    EXPECT_EQ(events_[HM_MEDIA_PHOTO].Take(), (Seen{{HM_SERVER_REMOVED, normal}}));
    HM_SERVER_INFO info;
    // Removal is a change of state, not an erasure: the entry can still be read, but asking for
    // the server itself answers 5.
    EXPECT_EQ(managers_[HM_MEDIA_PHOTO]->GetServerInfoByUDN(Wide(normal).c_str(), &info), 0);
    EXPECT_FALSE(info.active);
    EXPECT_TRUE(info.makerServer);
    EXPECT_EQ(managers_[HM_MEDIA_PHOTO]->GetServerByUDN(Wide(normal).c_str()), 5);
}

TEST(NestoraServerList, FoundAgainKeepsItsPlaceAndRememberedServersComeAndGo)
{
    // A manager used directly, without the queue: its events have arrived by the time AddDevice
    // returns, so Take needs no wait.
    CHmMediaServerManager manager(HM_MEDIA_VIDEO);
    Events events;
    manager.SetCallBackFuncForServerNotify(&Events::Callback, &events);
    __INTERNAL_DEVICE_INFO a = Device(u"uuid:a", 0, 4, 0);
    __INTERNAL_DEVICE_INFO b = Device(u"uuid:b", 0, 4, 0);
    ASSERT_EQ(manager.AddDevice(&a), 0);
    ASSERT_EQ(manager.AddDevice(&b), 0);
    // The server is already known, so it is reported as updated and keeps index 0 instead of
    // moving behind uuid:b.
    ASSERT_EQ(manager.AddDevice(&a), 0);
    EXPECT_EQ(events.Take(), (Seen{{HM_SERVER_ADDED, "uuid:a"}, {HM_SERVER_ADDED, "uuid:b"}, {HM_SERVER_UPDATED, "uuid:a"}}));
    HM_SERVER_INFO info;
    ASSERT_EQ(manager.GetServerInfo(0, &info), 0);
    EXPECT_EQ(Narrow(info.udn.c_str()), "uuid:a");
    // Index 2 equals the number of servers and is the first one out of range.
    EXPECT_EQ(manager.GetServerInfo(2, &info), 1);
    EXPECT_EQ(manager.GetServerByIndex(2), 1);
    EXPECT_EQ(manager.RemoveDevice(u"uuid:nobody"), 1);

    HM_SELECTED_SERVERINFO remembered[2];
    remembered[0].udn = u"uuid:a"; // present: skipped
    remembered[0].friendlyName = u"Other name";
    remembered[1].udn = u"uuid:old";
    remembered[1].friendlyName = u"Den - PC2";
    remembered[1].protocolVersion = 1;
    remembered[1].hardwareAddress[0] = 0x52;
    remembered[1].hardwareAddressLength = 6;
    // Remembered servers go to the end of the list as inactive entries. uuid:a is present and
    // skipped, so two servers and two records make three entries, not four.
    ASSERT_EQ(manager.SetSelectedBefore(remembered, 2), 0);
    int count = 0;
    manager.GetNumberOfServer(&count);
    ASSERT_EQ(count, 3);
    HM_SELECTED_SERVERINFO selected;
    selected.active = true; // left as it is
    ASSERT_EQ(manager.GetSelectedServerInfo(u"uuid:old", &selected), 0);
    // The remembered name goes through the same shortening as a discovered one, since the record
    // says version 1: "Den - PC2" becomes "PC2".
    EXPECT_EQ(Narrow(selected.friendlyName.c_str()), "PC2");
    EXPECT_EQ(selected.hardwareAddressLength, 6u);
    EXPECT_EQ(selected.hardwareAddress[0], 0x52);
    EXPECT_TRUE(selected.active);
    EXPECT_EQ(manager.GetServerByUDN(u"uuid:old"), 5);

    // A remembered server can be forgotten just while it is inactive. The same call succeeds after
    // RemoveDevice, and the entries behind it move up by one, so indexes held by a caller no
    // longer fit.
    EXPECT_EQ(manager.RemoveSelectedBefore(u"uuid:a"), 1); // active: kept
    ASSERT_EQ(manager.RemoveDevice(u"uuid:a"), 0);
    EXPECT_EQ(manager.RemoveSelectedBefore(u"uuid:a"), 0);
    manager.GetNumberOfServer(&count);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(manager.GetServerInfo(0, &info), 0);
    EXPECT_EQ(Narrow(info.udn.c_str()), "uuid:b"); // moved up
    // An unknown UDN counts as already forgotten and answers 0, unlike RemoveDevice, which answers
    // 1.
    EXPECT_EQ(manager.RemoveSelectedBefore(u"uuid:nobody"), 0);
    EXPECT_EQ(manager.SearchAllServer(u"x", 1), 0);
}

// ---- the whole path in a private network ----------------------------------------------

// What a callback of the library delivered, in order.
template <typename Record>
struct Collected {
    // Guards results. Tests that read the vector directly do so after a wait, when no further
    // delivery is due, or take this lock.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Record> results;
    static void Callback(void* self, Record* record)
    {
        // self is often the address of a struct derived from this one. The cast back holds because
        // those structs have this single base and no virtual functions, so the base begins at the
        // same address; adding either would break it.
        auto* collected = static_cast<Collected*>(self);
        std::lock_guard guard(collected->lock);
        // The record is copied, so it stays readable after the callback has returned. Pointers
        // inside it still belong to the library.
        collected->results.push_back(*record);
        collected->changed.notify_all();
    }
    // Counts what has been collected since the last clear, and gives up after 20 seconds.
    bool WaitFor(std::size_t count)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 20s, [&] { return results.size() >= count; });
    }
};

using Fetched = Collected<HM_GETSERVER_RESULT>;

struct Contents : Collected<HM_GETCONTENTS_RESULT_INFO> {
    // Waits for the end of a browse; its notifications as "STATE FETCHED
    // RETURNED TOTAL", taken out.
    std::vector<std::string> Browse()
    {
        std::unique_lock guard(lock);
        std::vector<std::string> states;
        // The end is state 2 of request kind 0 for a browse, or state 12 of kind 2 for a search. A
        // walk that ends in another state is not recognised and shows up as "time-out" after 30
        // seconds.
        if (!changed.wait_for(guard, 30s, [&] {
                for (const auto& info : results)
                    if ((info.requestKind == 0 && info.state == 2) || (info.requestKind == 2 && info.state == 12))
                        return true;
                return false;
            }))
            return {"time-out"};
        for (const auto& info : results)
            states.push_back(std::to_string(info.state) + " " + std::to_string(info.fetchedCount) + " " +
                             std::to_string(info.returnedCount) + " " + std::to_string(info.totalCount));
        // Cleared in the same locked step, so the next call starts with its own walk. An end state
        // left over from an earlier walk would make it return too soon.
        results.clear();
        return states;
    }
};

std::string Title(CHmContentBaseObject* object)
{
    HmWString title;
    object->GetPropertyByName(u"dc:title", &title);
    return Narrow(title.c_str());
}

std::string Between(const std::string& text, const std::string& open, const std::string& close)
{
    auto start = text.find(open);
    if (start == std::string::npos) return "<none>";
    start += open.size();
    return text.substr(start, text.find(close, start) - start);
}

// What discaro-nestora printed, then "exit STATUS" (pclose's).
std::string RunTool(const std::string& arguments)
{
    // The command goes through the shell, so callers put quotes around arguments with spaces or
    // other special characters.
    FILE* tool = popen((std::string(DISCARO_NESTORA_TOOL) + " " + arguments).c_str(), "r");
    std::string output;
    if (!tool) return output;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, tool)) output.append(buffer, n);
    // pclose gives the wait status, not the exit code itself: exit code 1 reads "exit 256" and 2
    // reads "exit 512".
    output += "exit " + std::to_string(pclose(tool));
    return output;
}

// Fetches the server of udn from the manager of type; null on failure.
IHmMediaServer* FetchServer(IHmMediaServerManager* manager, const std::string& udn, Fetched& fetched)
{
    // The manager keeps the address of fetched until another callback is set, so fetched has to
    // outlive a fetch that is still under way.
    manager->SetCallbackForGetServer(&Fetched::Callback, &fetched);
    std::size_t before;
    {
        std::lock_guard guard(fetched.lock);
        // Results of earlier fetches may be in the list already, so this fetch's own result is the
        // one at this index.
        before = fetched.results.size();
    }
    // A refused request sends no result; testing its return code first avoids waiting 20 seconds
    // for one.
    if (manager->GetServerByUDN(Wide(udn).c_str()) != 0 || !fetched.WaitFor(before + 1)) return nullptr;
    std::lock_guard guard(fetched.lock);
    return fetched.results[before].status == 0 ? fetched.results[before].server : nullptr;
}

// The routing fixture with real discovery: devices come from servers running in a private network
// namespace instead of being queued by hand.
class NestoraDiscovery : public NestoraRouting {
protected:
    void SetUp() override
    {
        // The skip returns before the base SetUp, so devices_ stays null, and TearDown tests for
        // that.
        if (!TervaneuppcTesting::InPrivateNetwork()) GTEST_SKIP() << "no private network namespace";
        NestoraRouting::SetUp();
    }
    void TearDown() override
    {
        if (devices_) NestoraRouting::TearDown();
    }

    // Starts the fake, finds it and fetches its video server; null on failure.
    IHmMediaServer* StartAndFetch(TervaneuppcTesting::FakeMakerServer& fake, Fetched& fetched)
    {
        // The conditions run in order and stop at the first failure: the server must answer before
        // discovery looks for it, and the video manager must know it before it can be fetched. The
        // caller owns the fake, because it has to go on answering afterwards.
        if (!fake.Start() || devices_->StartDiscovery() != 0 || !WaitForEvent(HM_MEDIA_VIDEO, HM_SERVER_ADDED, fake.Udn()))
            return nullptr;
        return FetchServer(managers_[HM_MEDIA_VIDEO], fake.Udn(), fetched);
    }

    bool WaitForEvent(int type, HmMediaServerEvent event, const std::string& udn,
                      std::chrono::seconds within = 20s)
    {
        Events& e = events_[type];
        std::unique_lock guard(e.lock);
        // Searches the events without taking them, so earlier events satisfy the wait at once and
        // other servers' events do not disturb it. Waiting twice for the same event therefore does
        // not wait for a second one.
        return e.changed.wait_for(guard, within, [&] {
            for (const auto& seen : e.seen)
                if (seen.first == event && seen.second == udn) return true;
            return false;
        });
    }

    // A server that has just come up may still be sending its first
    // announcements, a farewell among them (as GSSDP's servers do), so it
    // goes and comes back once. Waits until `quiet` passes with no news of
    // `udn` while it is present.
    bool WaitUntilSettled(int type, const std::string& udn, std::chrono::seconds quiet = 3s,
                          std::chrono::seconds within = 60s)
    {
        Events& e = events_[type];
        std::unique_lock guard(e.lock);
        // Tested after a wait has ended, so the call can overrun the limit by up to one quiet
        // period.
        const auto deadline = std::chrono::steady_clock::now() + within;
        for (;;) {
            const std::size_t count = e.seen.size();
            // Looks from the newest event backwards: the last word on this UDN decides, and no
            // word at all counts as absent.
            const bool present = [&] {
                for (auto it = e.seen.rbegin(); it != e.seen.rend(); ++it)
                    if (it->second == udn) return it->first != HM_SERVER_REMOVED;
                return false;
            }();
            // News about another server also ends the quiet period and starts it again. A server
            // added at 0 s, removed at 1 s and added again at 2 s is accepted about 5 s after the
            // start.
            const bool news = e.changed.wait_for(guard, quiet, [&] { return e.seen.size() != count; });
            if (!news && present) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
        }
    }
};

TEST_F(NestoraDiscovery, ServersOfMiniDlnaAndBothFakeGenerations)
{
    TestSupport::TempDir dir;
    TervaneuppcTesting::MiniDlna dlna(dir.path() + "/dlna", 8211);
    ASSERT_TRUE(TervaneuppcTesting::MakeJpegs(dlna.MediaFolder(), 2));
    std::string reason;
    ASSERT_TRUE(dlna.Start(30, &reason)) << reason;
    // Not of the maker's UDN form: the two fakes would otherwise be one
    // server found twice.
    TervaneuppcTesting::FakeMakerServer::Options thirdOptions;
    thirdOptions.udn = "uuid:fa4e0000-0000-3333-8000-000000000003";
    TervaneuppcTesting::FakeMakerServer third(thirdOptions);
    ASSERT_TRUE(third.Start());
    TervaneuppcTesting::FakeMakerServer::Options options;
    options.generation = 2;
    options.udn = "uuid:fa4e0000-0000-1010-8000-000000000002";
    options.friendlyName = "Living Room - PC1";
    TervaneuppcTesting::FakeMakerServer second(options);
    ASSERT_TRUE(second.Start());

    // Given before discovery starts, so that the requests for the descriptions already carry the
    // header that is checked below.
    ASSERT_EQ(devices_->SetApplicationData(u"2.0", u"PC", u"Tervane", u"Discaro", u"1.3.00"), 0);
    ASSERT_EQ(devices_->EnterLocalMode(), 0);
    ASSERT_EQ(devices_->StartDiscovery(), 0);
    const std::string normal = "uuid:fa4e0000-0000-1010-8000-ACDE48000000";
    ASSERT_TRUE(WaitForEvent(HM_MEDIA_VIDEO, HM_SERVER_ADDED, dlna.Udn()));
    ASSERT_TRUE(WaitForEvent(HM_MEDIA_VIDEO, HM_SERVER_ADDED, third.Udn())) << [&] {
        std::string all;
        for (const auto& [event, udn] : events_[HM_MEDIA_VIDEO].seen) all += std::to_string(event) + " " + udn + "\n";
        return all;
    }();
    ASSERT_TRUE(WaitForEvent(HM_MEDIA_LIVE_VIDEO, HM_SERVER_ADDED, third.Udn()));
    // The generation 2 fake is waited for under its normalised UDN; its own UDN would not appear
    // in the events.
    ASSERT_TRUE(WaitForEvent(HM_MEDIA_VIDEO, HM_SERVER_ADDED, normal));

    IHmMediaServerManager* video = managers_[HM_MEDIA_VIDEO];
    HM_SERVER_INFO info;
    ASSERT_EQ(video->GetServerInfoByUDN(Wide(normal).c_str(), &info), 0);
    // The two fakes show both sides of the name rule. This one has the maker's UDN form and loses
    // "Living Room - "; the other has version 2 but a different UDN form and keeps its full name.
    EXPECT_EQ(Narrow(info.friendlyName.c_str()), "PC1");
    EXPECT_EQ(info.protocolVersion, 1);
    ASSERT_EQ(video->GetServerInfoByUDN(Wide(third.Udn()).c_str(), &info), 0);
    EXPECT_EQ(Narrow(info.friendlyName.c_str()), "Living Room - Fake"); // not the maker's product
    EXPECT_EQ(info.protocolVersion, 2);
    EXPECT_EQ(info.functionalCode, 0x20u);
    EXPECT_FALSE(info.makerServer);
    ASSERT_EQ(video->GetServerInfoByUDN(Wide(dlna.Udn()).c_str(), &info), 0);
    EXPECT_EQ(info.protocolVersion, 0);
    EXPECT_TRUE(info.active);
    // This is the whole list of the live manager, so neither minidlna nor the generation 2 fake
    // without live video was passed to it.
    EXPECT_EQ(events_[HM_MEDIA_LIVE_VIDEO].Take(), (Seen{{HM_SERVER_ADDED, third.Udn()}}));

    // The header reached the server with the requests.
    bool header = false;
    // The fake keeps header names in lower case. Requests without the header are passed over, and
    // the last one that has it decides.
    for (const auto& request : third.Requests()) {
        auto found = request.headers.find("x-av-client-info");
        if (found != request.headers.end())
            header = found->second == "av=2.0;hn=\"PC\";cn=\"Tervane\";mn=\"Discaro\";mv=\"1.3.00\"";
    }
    EXPECT_TRUE(header);

    // Fetched: activated once, then handed out at once.
    Fetched fetched;
    video->SetCallbackForGetServer(&Fetched::Callback, &fetched);
    ASSERT_EQ(video->GetServerByUDN(Wide(dlna.Udn()).c_str()), 0);
    ASSERT_TRUE(fetched.WaitFor(1));
    ASSERT_EQ(fetched.results[0].status, 0);
    auto* server = dynamic_cast<CHmMediaServer*>(fetched.results[0].server);
    ASSERT_NE(server, nullptr);
    CHmContentBaseObject* root = nullptr;
    // The root container is there as soon as the activation has reported success; no browse is
    // needed for it.
    ASSERT_EQ(server->GetRootContainer(&root), 0);
    ASSERT_NE(root, nullptr);
    HmWString id;
    root->GetPropertyByName(u"@id", &id);
    EXPECT_EQ(Narrow(id.c_str()), "0");
    HM_SORTCAPABILITY sort;
    HM_SEARCHCAPABILITY search;
    server->GetSortCapabilities(&sort);
    server->GetSearchCapabilities(&search);
    // Joins the names with commas, the form in which a server sends them. It serves both the sort
    // and the search list.
    auto joined = [](const HM_SORTCAPABILITY& list) {
        std::string text;
        for (int i = 0; i < list.count; ++i) text += (i ? "," : "") + Narrow(list.names[i].c_str());
        return text;
    };
    const std::string cds = "urn:schemas-upnp-org:service:ContentDirectory:1";
    // curl asks the server the same question independently, so the expected text follows the
    // installed minidlna and is not fixed here.
    EXPECT_EQ(joined(sort), Between(TervaneuppcTesting::CurlSoap(dlna.ControlUrl(), cds, "GetSortCapabilities", ""),
                                    "<SortCaps>", "</SortCaps>"));
    EXPECT_EQ(joined(search),
              Between(TervaneuppcTesting::CurlSoap(dlna.ControlUrl(), cds, "GetSearchCapabilities", ""),
                      "<SearchCaps>", "</SearchCaps>"));
    ASSERT_EQ(video->GetServerByUDN(Wide(dlna.Udn()).c_str()), 0);
    {
        std::lock_guard guard(fetched.lock);
        // An active server is delivered from inside the call, so exactly two results must be
        // present without a wait.
        ASSERT_EQ(fetched.results.size(), 2u); // before the fetch returned
        EXPECT_EQ(fetched.results[1].server, fetched.results[0].server);
    }

    // The root by id needs no request; another id is fetched, a wrong one fails.
    Contents contents;
    server->SetCallBackFuncForGetContentNotify(&Contents::Callback, &contents);
    ASSERT_EQ(server->GetContentByID(u"0", nullptr, 0), 0);
    ASSERT_TRUE(contents.WaitFor(1));
    // State 18 with kind 4 is the success of a fetch by id and 20 its failure. The object is the
    // very root container obtained above, not a second one for the same id.
    EXPECT_EQ(contents.results[0].state, 18u);
    EXPECT_EQ(contents.results[0].requestKind, 4u);
    EXPECT_EQ(contents.results[0].content, root);
    // The call answers 0 because the request could be started. That the id does not exist is
    // learnt from the notification.
    ASSERT_EQ(server->GetContentByID(u"no-such-id", nullptr, 0), 0);
    ASSERT_TRUE(contents.WaitFor(2));
    EXPECT_EQ(contents.results[1].state, 20u);
    ASSERT_EQ(server->GetContentByID(u"no-such-id", nullptr, 0), 0); // asked again after the failure
    ASSERT_TRUE(contents.WaitFor(3));
    EXPECT_EQ(contents.results[2].state, 20u);

    // minidlna's own log of the requests it read shows the header.
    EXPECT_NE(dlna.Log().find("X-AV-Client-Info: av=2.0;hn=\"PC\";cn=\"Tervane\";mn=\"Discaro\";mv=\"1.3.00\""),
              std::string::npos);
    // Neither the maker's deletion nor class counts on an ordinary server.
    bool deletes = true;
    EXPECT_EQ(server->IsSupportedDeleteAction(&deletes), 0);
    EXPECT_FALSE(deletes);
    int ofClass = -1;
    EXPECT_EQ(server->GetNumberOfChildContentsAboutOneClass(root, u"object.item.imageItem.photo", &ofClass), 1);

    // Gone: removed, and no longer fetched.
    // The server's byebye is one burst of datagrams; when a loaded machine
    // loses it (or the server is killed before sending it), the removal comes
    // when its announcement's max-age runs out (about twice the 30 s notify
    // interval).
    dlna.Stop();
    // Waits longer than the usual 20 seconds because the removal may depend on an announcement
    // running out.
    ASSERT_TRUE(WaitForEvent(HM_MEDIA_VIDEO, HM_SERVER_REMOVED, dlna.Udn(), 90s));
    EXPECT_EQ(video->GetServerByUDN(Wide(dlna.Udn()).c_str()), 5);
    // The server object outlives its removal and refuses with 5, so a pointer held by a caller can
    // still be used for calls.
    EXPECT_EQ(server->GetContentByID(u"0", nullptr, 0), 5);
}

TEST_F(NestoraDiscovery, ChildrenComeInPagesAndEqualCurlsBrowse)
{
    TestSupport::TempDir dir;
    TervaneuppcTesting::MiniDlna dlna(dir.path() + "/dlna", 8212);
    // 25 pictures with pages of 10 give two full pages and a shorter last one.
    ASSERT_TRUE(TervaneuppcTesting::MakeJpegs(dlna.MediaFolder(), 25));
    std::string reason;
    ASSERT_TRUE(dlna.Start(60, &reason)) << reason;
    ASSERT_EQ(devices_->StartDiscovery(), 0);
    ASSERT_TRUE(WaitForEvent(HM_MEDIA_VIDEO, HM_SERVER_ADDED, dlna.Udn()));
    IHmMediaServerManager* video = managers_[HM_MEDIA_VIDEO];
    Fetched fetched;
    video->SetCallbackForGetServer(&Fetched::Callback, &fetched);
    ASSERT_EQ(video->GetServerByUDN(Wide(dlna.Udn()).c_str()), 0);
    ASSERT_TRUE(fetched.WaitFor(1));
    ASSERT_EQ(fetched.results[0].status, 0);
    IHmMediaServer* server = fetched.results[0].server;
    CHmContentBaseObject* root = nullptr;
    server->GetRootContainer(&root);
    ASSERT_NE(root, nullptr);
    Contents contents;
    // A browse reports through the callback alone, so without one it is refused with 1 instead of
    // running unheard.
    EXPECT_EQ(server->FindChildContents(root, 10, 0, nullptr, nullptr, 0), 1); // nobody to tell
    server->SetCallBackFuncForGetContentNotify(&Contents::Callback, &contents);

    // Down to minidlna's list of every picture, by title.
    auto child = [&](CHmContentBaseObject* parent, const std::string& title) -> CHmContentBaseObject* {
        // A page size of 0 fetches the whole list in one request. Browse then both waits for the
        // end and empties the notifications, so the next walk starts from none.
        if (server->FindChildContents(parent, 0, 0, nullptr, nullptr, 0) != 0) return nullptr;
        contents.Browse();
        int count = 0;
        server->GetCurrentNumberOfChildContents(parent, &count);
        for (int i = 0; i < count; ++i) {
            CHmContentBaseObject* found = nullptr;
            // Children are compared by their visible title, since the ids are the server's own
            // choice. Null when no child has it.
            if (server->GetChildContentByIndex(parent, static_cast<unsigned>(i), &found) == 0 && Title(found) == title)
                return found;
        }
        return nullptr;
    };
    CHmContentBaseObject* pictures = child(root, "Pictures");
    ASSERT_NE(pictures, nullptr);
    CHmContentBaseObject* all = child(pictures, "All Pictures");
    ASSERT_NE(all, nullptr);

    // The notifications are a start, one per page and an end. The fetched count adds up 10, 20,
    // 25, the returned count is that page's, and the end repeats the numbers of the last page.
    ASSERT_EQ(server->FindChildContents(all, 10, 0, u"dc:title", nullptr, 0), 0);
    EXPECT_EQ(contents.Browse(),
              (std::vector<std::string>{"0 0 0 0", "1 10 10 25", "1 20 10 25", "1 25 5 25", "2 25 5 25"}));
    int current = 0;
    int total = 0;
    server->GetCurrentNumberOfChildContents(all, &current);
    server->GetTotalNumberOfChildContents(all, &total);
    EXPECT_EQ(current, 25);
    EXPECT_EQ(total, 25);

    // The same ids, in the same order, as curl's Browse with the same sort.
    HmWString allId;
    all->GetPropertyByName(u"@id", &allId);
    // The plus sign asks for ascending order, as the 0 in the call above does. Both answers come
    // from the same server and must therefore agree in order too.
    const std::string answer = TervaneuppcTesting::CurlSoap(
        dlna.ControlUrl(), "urn:schemas-upnp-org:service:ContentDirectory:1", "Browse",
        "<ObjectID>" + Narrow(allId.c_str()) +
            "</ObjectID><BrowseFlag>BrowseDirectChildren</BrowseFlag><Filter>*</Filter><StartingIndex>0</StartingIndex>"
            "<RequestedCount>0</RequestedCount><SortCriteria>+dc:title</SortCriteria>");
    std::vector<std::string> expected;
    // The result list is XML inside XML, so its tags appear escaped, while the quotes around the
    // id are plain. The search goes on one character behind the last match, so no item is found
    // twice.
    for (std::size_t at = answer.find("&lt;item id=\""); at != std::string::npos;
         at = answer.find("&lt;item id=\"", at + 1)) {
        const std::size_t begin = at + std::strlen("&lt;item id=\"");
        expected.push_back(answer.substr(begin, answer.find('"', begin) - begin));
    }
    std::vector<std::string> ids;
    for (int i = 0; i < current; ++i) {
        CHmContentBaseObject* found = nullptr;
        ASSERT_EQ(server->GetChildContentByIndex(all, static_cast<unsigned>(i), &found), 0);
        HmWString id;
        found->GetPropertyByName(u"@id", &id);
        ids.push_back(Narrow(id.c_str()));
    }
    // Fails here if the answer's form has changed and the loop above found fewer ids, before the
    // two lists are compared.
    ASSERT_EQ(expected.size(), 25u);
    EXPECT_EQ(ids, expected);
    CHmContentBaseObject* past = nullptr;
    // Indexes run from 0 to 24, so 25 is refused.
    EXPECT_EQ(server->GetChildContentByIndex(all, 25, &past), 1);

    // The same sort again after the end is answered from the list at once.
    ASSERT_EQ(server->FindChildContents(all, 10, 0, u"dc:title", nullptr, 0), 0);
    // The list arrives as one page of 25 although pages of 10 were asked for, and the start
    // already reports 25 fetched: no request was made.
    EXPECT_EQ(contents.Browse(), (std::vector<std::string>{"0 25 25 25", "1 25 25 25", "2 25 25 25"}));
    EXPECT_EQ(server->PauseFindChildContents(all), 1); // nothing running

    // Another sort browses again, keeping the objects already known.
    CHmContentBaseObject* first = nullptr;
    server->GetChildContentByIndex(all, 0, &first);
    // The 1 asks for descending order. The same property in another order counts as a different
    // sort, so the list is fetched anew and starts from 0 again.
    ASSERT_EQ(server->FindChildContents(all, 0, 1, u"dc:title", nullptr, 0), 0);
    EXPECT_EQ(contents.Browse(), (std::vector<std::string>{"0 0 0 0", "1 25 25 25", "2 25 25 25"}));
    CHmContentBaseObject* last = nullptr;
    server->GetChildContentByIndex(all, 24, &last);
    EXPECT_EQ(last, first); // the reversed order, the same object

    // A resume without a pause leaves the restart standing: the next pause
    // is answered by a pause and a resume at once.
    ASSERT_EQ(server->FindChildContents(all, 1, 0, u"dc:date", nullptr, 0), 0);
    // Called with a page size of 1, so 25 requests are ahead and the walk is still running when
    // the pause comes.
    all->ResumeFindChildContents();
    ASSERT_EQ(server->PauseFindChildContents(all), 0);
    std::vector<std::string> states = contents.Browse();
    std::string kinds;
    // Keeps the first digit of each state. That is enough here because the states of a browse have
    // one digit: 4 is the pause and 6 the resume.
    for (const std::string& state : states) kinds += state.substr(0, 1);
    EXPECT_NE(kinds.find("46"), std::string::npos) << kinds;
    // All 25 were fetched, the last page held 1 and the total is 25, so the pause and resume lost
    // nothing.
    EXPECT_EQ(states.back(), "2 25 1 25");

    int order = -1;
    HmWString sortedBy;
    ASSERT_EQ(server->GetCurrentSortProperty(all, &order, &sortedBy), 0);
    // The sort read back is that of the latest browse, not the one the list was first fetched
    // with.
    EXPECT_EQ(order, 0);
    EXPECT_EQ(Narrow(sortedBy.c_str()), "dc:date");
    // Removed from the list only once; browsing again brings it back.
    EXPECT_EQ(server->RemoveContent(all, first), 0);
    // This form takes the child out of the container's list here and does not ask the server to
    // delete it, which is why the update below finds 25 again.
    EXPECT_EQ(server->RemoveContent(all, first), 1);
    server->GetCurrentNumberOfChildContents(all, &current);
    EXPECT_EQ(current, 24);
    // The sort is unchanged, yet the first notification reads "0 0 0 0". UpdateChildren asks the
    // server again where FindChildContents would answer from the list.
    ASSERT_EQ(server->UpdateChildren(all, 25, 0, u"dc:date", nullptr, 0), 0);
    EXPECT_EQ(contents.Browse(), (std::vector<std::string>{"0 0 0 0", "1 25 25 25", "2 25 25 25"}));
    server->GetCurrentNumberOfChildContents(all, &current);
    EXPECT_EQ(current, 25);
    EXPECT_EQ(server->GetParent(root, nullptr, 0), 1); // the root has none

    // Searches: a limit below the matches ends at the limit; no match ends
    // at once; one result per criteria.
    const char16_t* pictureCriteria = u"upnp:class derivedfrom \"object.item.imageItem\"";
    // The arguments are the criteria, the page size, the limit and the order. With a limit of 5
    // the one page is cut to 5 and the total is reported as 5 as well, not as the 25 matches.
    // Search states are the browse states plus ten.
    ASSERT_EQ(server->SearchThisServer(pictureCriteria, 10, 5, 0, u"dc:title", nullptr, 0), 0);
    EXPECT_EQ(contents.Browse(), (std::vector<std::string>{"10 0 0 0", "11 5 5 5", "12 5 5 5"}));
    // The same search with the same limit is answered from the held result: the start already
    // counts 5.
    ASSERT_EQ(server->SearchThisServer(pictureCriteria, 10, 5, 0, u"dc:title", nullptr, 0), 0);
    EXPECT_EQ(contents.Browse(), (std::vector<std::string>{"10 5 5 5", "11 5 5 5", "12 5 5 5"}));
    // A limit of 0 means no limit. As the limit differs, the search begins again from nothing and
    // reports the real total of 25.
    ASSERT_EQ(server->SearchThisServer(pictureCriteria, 10, 0, 0, u"dc:title", nullptr, 0), 0);
    EXPECT_EQ(contents.Browse(), (std::vector<std::string>{"10 0 0 0", "11 10 10 25", "11 20 10 25", "11 25 5 25",
                                                           "12 25 5 25"}));
    ASSERT_EQ(server->SearchThisServer(u"dc:title = \"no such title\"", 10, 0, 0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(contents.Browse(), (std::vector<std::string>{"10 0 0 0", "11 0 0 0", "12 0 0 0"}));
    // Cancelling drops the held result, even though the search has long ended. Later calls for the
    // same criteria find nothing and answer 1.
    EXPECT_EQ(server->CancelSearchThisServer(pictureCriteria), 0);
    EXPECT_EQ(server->CancelSearchThisServer(pictureCriteria), 1);
    EXPECT_EQ(server->PauseSearchThisServer(pictureCriteria), 1);
    EXPECT_EQ(server->SearchThisServer(nullptr, 10, 0, 0, nullptr, nullptr, 0), 1);

    // Forgetting what was found keeps the root only.
    ASSERT_EQ(server->SearchThisServer(pictureCriteria, 10, 0, 0, nullptr, nullptr, 0), 0);
    // Waits for the search to end, so that there is a finished result to forget, and empties the
    // notifications for the count of one below.
    contents.Browse();
    // The objects found so far go with the cache: pointers such as all, pictures and first must
    // not be used after this. The root stays valid.
    ASSERT_EQ(server->ClearServerCache(), 0);
    server->GetCurrentNumberOfChildContents(root, &current);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(server->CancelSearchThisServer(pictureCriteria), 1);
    ASSERT_EQ(server->GetContentByID(u"0", nullptr, 0), 0);
    ASSERT_TRUE(contents.WaitFor(1));
    EXPECT_EQ(contents.results[0].content, root);
}

TEST_F(NestoraDiscovery, CancelledActivationReportsOneAndTheNextFetchResumes)
{
    TervaneuppcTesting::FakeMakerServer fake(TervaneuppcTesting::FakeMakerServer::Options{});
    ASSERT_TRUE(fake.Start());
    ASSERT_EQ(devices_->StartDiscovery(), 0);
    ASSERT_TRUE(WaitForEvent(HM_MEDIA_VIDEO, HM_SERVER_ADDED, fake.Udn()));
    IHmMediaServerManager* video = managers_[HM_MEDIA_VIDEO];
    Fetched fetched;
    video->SetCallbackForGetServer(&Fetched::Callback, &fetched);
    ASSERT_EQ(video->GetServerByUDN(Wide(fake.Udn()).c_str()), 0);
    // Comes right after the request, so it may meet the activation at any of its steps. The
    // outcome must be the same for each of them.
    video->CancelGetServer();
    ASSERT_TRUE(fetched.WaitFor(1));
    // A cancel that came after the last step still reports the cancel.
    EXPECT_EQ(fetched.results[0].status, 1);
    EXPECT_EQ(fetched.results[0].server, nullptr);
    // The cancelled activation leaves the server usable: asking again goes on to success, and its
    // result is added behind the cancelled one.
    ASSERT_EQ(video->GetServerByUDN(Wide(fake.Udn()).c_str()), 0);
    ASSERT_TRUE(fetched.WaitFor(2));
    EXPECT_EQ(fetched.results[1].status, 0);
    ASSERT_NE(fetched.results[1].server, nullptr);
    IHmMediaServer* server = fetched.results[1].server;
    int version = -1;
    server->GetProtocolVersion(&version);
    EXPECT_EQ(version, 2);

    // The fake sorts by dc:title and dc:date and searches upnp:class and dc:title.
    struct Capability {
        const char16_t* property;
        bool sortable;
        bool searchable;
    } capabilities[] = {{u"dc:date", true, false},     {u"dc:title", true, true}, {u"upnp:class", false, true},
                        {u"upnp:artist", false, false}, {u"DC:TITLE", false, false}, {u"", false, false}};
    for (const Capability& c : capabilities) {
        // Both answers start inverted, so a call that leaves them untouched fails its row.
        bool sortable = !c.sortable;
        bool searchable = !c.searchable;
        EXPECT_EQ(server->IsSortable(c.property, &sortable), 0);
        EXPECT_EQ(server->IsSearchable(c.property, &searchable), 0);
        EXPECT_EQ(sortable, c.sortable) << Narrow(c.property);
        EXPECT_EQ(searchable, c.searchable) << Narrow(c.property);
    }
}

TEST_F(NestoraDiscovery, TheToolListsTheServersItWasToldOf)
{
    TervaneuppcTesting::FakeMakerServer::Options options;
    options.generation = 2;
    options.udn = "uuid:fa4e0000-0000-1010-8000-000000000002";
    options.friendlyName = "Living Room - PC1";
    // The fake lives in the test's process and the tool in a child of it. The child inherits the
    // network namespace and therefore sees the server.
    TervaneuppcTesting::FakeMakerServer fake(options);
    ASSERT_TRUE(fake.Start());
    // The printed lines show the normalised UDN and the shortened name, the forms under which the
    // tool expects a server to be named in the commands below.
    EXPECT_EQ(RunTool("servers 3"), "event ADDED uuid:fa4e0000-0000-1010-8000-ACDE48000000\n"
                                "server 0 uuid:fa4e0000-0000-1010-8000-ACDE48000000 1 1 PC1\nexit 0");
    // The fake answers every child whatever the page asks.
    EXPECT_EQ(RunTool("browse uuid:fa4e0000-0000-1010-8000-ACDE48000000 0 --page 2"),
              "fetch 0\nstate 0 0 0 0\nstate 1 3 3 3\nstate 2 3 3 3\n"
              "child 0 10 Album\nchild 1 21 Recording & more\nchild 2 22 Sunset\nexit 0");
    // The fake sends its matches in one answer, more than the page of 1 that was asked for. The
    // limit of 2 still holds, so Sunset, which also contains an "e", is left out.
    EXPECT_EQ(RunTool("search uuid:fa4e0000-0000-1010-8000-ACDE48000000 'dc:title contains \"e\"' --limit 2 --page 1"),
              "fetch 0\nstate 10 0 0 0\nstate 11 2 2 2\nstate 12 2 2 2\n"
              "child 0 11 Beach\nchild 1 21 Recording & more\nexit 0");
}

TEST_F(NestoraDiscovery, PasswordsWakingAndFilmRollsOfAServer)
{
    TervaneuppcTesting::FakeMakerServer fake(TervaneuppcTesting::FakeMakerServer::Options{});
    ASSERT_TRUE(fake.Start());
    ASSERT_EQ(devices_->StartDiscovery(), 0);
    ASSERT_TRUE(WaitForEvent(HM_MEDIA_VIDEO, HM_SERVER_ADDED, fake.Udn()));
    Fetched fetched;
    managers_[HM_MEDIA_VIDEO]->SetCallbackForGetServer(&Fetched::Callback, &fetched);
    ASSERT_EQ(managers_[HM_MEDIA_VIDEO]->GetServerByUDN(Wide(fake.Udn()).c_str()), 0);
    ASSERT_TRUE(fetched.WaitFor(1));
    ASSERT_EQ(fetched.results[0].status, 0);
    IHmMediaServer* server = fetched.results[0].server;
    Contents contents;
    server->SetCallBackFuncForGetContentNotify(&Contents::Callback, &contents);
    // Asks by name for the properties the password and film roll calls look at. The 5 in the calls
    // below must match the length of this array.
    const HmWString names[] = {HmWString(u"@id"), HmWString(u"upnp:class"), HmWString(u"av:passwordProtection"),
                               HmWString(u"av:passwordProtection@av:authParam"), HmWString(u"av:contentIndexURI")};
    ASSERT_EQ(server->GetContentByID(u"21", names, 5), 0);
    ASSERT_EQ(server->GetContentByID(u"22", names, 5), 0);
    ASSERT_TRUE(contents.WaitFor(2));
    CHmContentBaseObject* recording = nullptr;
    CHmContentBaseObject* photo = nullptr;
    for (const HM_GETCONTENTS_RESULT_INFO& result : contents.results) { // fetched side by side
        HmWString id;
        // The two answers may come in either order, so they are told apart by their id and not by
        // their place.
        if (result.content) result.content->GetPropertyByName(u"@id", &id);
        (id.compare(u"21") == 0 ? recording : photo) = result.content;
    }
    ASSERT_TRUE(recording && photo);

    // Protected by a password: 1 while none is held, 3 once one is.
    int state = -1;
    bool set = true;
    ASSERT_EQ(server->IsPasswordProtected(recording, &state), 0);
    EXPECT_EQ(state, 1);
    // 21 characters are one too many and answer 47. A refused password is not stored, as the next
    // check shows, and 20 characters are accepted below.
    EXPECT_EQ(server->SetPassword(recording, "123456789012345678901"), 47);
    EXPECT_EQ(server->IsPasswordAlreadySet(u"21", &set), 0);
    EXPECT_FALSE(set);
    ASSERT_EQ(server->SetPassword(recording, "12345678901234567890"), 0);
    EXPECT_EQ(server->IsPasswordAlreadySet(u"21", &set), 0);
    EXPECT_TRUE(set);
    ASSERT_EQ(server->IsPasswordProtected(recording, &state), 0);
    EXPECT_EQ(state, 3);
    std::string held;
    auto* own = dynamic_cast<CHmMediaServer*>(server);
    // Reads the password back through the implementing class, by the id of the object and not by
    // its pointer.
    ASSERT_EQ(own->_GetPasswordByID("21", &held), 0);
    EXPECT_EQ(held, "12345678901234567890");
    // A null password takes the held one away, and the state falls back from 3 to 1.
    ASSERT_EQ(server->SetPassword(recording, nullptr), 0);
    EXPECT_EQ(server->IsPasswordAlreadySet(u"21", &set), 0);
    EXPECT_FALSE(set);
    ASSERT_EQ(server->IsPasswordProtected(recording, &state), 0);
    EXPECT_EQ(state, 1);
    EXPECT_NE(server->SetPassword(nullptr, "x"), 0);

    // The write password; the fake's root asks for none.
    EXPECT_EQ(server->SetWritePassword("w-secret"), 0);
    // The refusal of the longer text leaves the earlier write password in place; the next lines
    // read "w-secret".
    EXPECT_EQ(server->SetWritePassword("123456789012345678901"), 47);
    ASSERT_EQ(own->_GetWritePassword(&held), 0);
    EXPECT_EQ(held, "w-secret");
    // Null clears the write password as well. It then reads as an empty text with result 0, not as
    // an error.
    EXPECT_EQ(server->SetWritePassword(nullptr), 0);
    ASSERT_EQ(own->_GetWritePassword(&held), 0);
    EXPECT_EQ(held, "");
    ASSERT_EQ(server->IsWritePasswordProtected(&state), 0);
    EXPECT_EQ(state, 0);

    // An active server is not woken: nothing is sent.
    EXPECT_EQ(server->WakeOnLAN(), 7);

    // Film rolls are of recordings only; the recording's index reaches the
    // server's callback.
    struct Index {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<int> states;
        CHmContentBaseObject* object = nullptr;
        static void Callback(void* self, HM_GETFILMROLLINDEX_STATE state, CHmContentBaseObject* object,
                             HM_FILMROLLINDEX_INFO*)
        {
            // The callback runs while the test may be waiting, so states and object are written
            // together under the lock.
            auto* index = static_cast<Index*>(self);
            std::lock_guard guard(index->lock);
            index->states.push_back(state);
            index->object = object;
            index->changed.notify_all();
        }
    } index;
    ASSERT_EQ(server->SetCallbackForFilmRollIndex(&Index::Callback, &index), 0);
    EXPECT_EQ(server->StartGetFilmRollIndex(photo, nullptr), 1);
    // The photo is refused before anything starts, so no notification from these two calls can mix
    // with the states counted below.
    EXPECT_EQ(server->GetFilmRollImageData(photo, nullptr, 0), 1);
    ASSERT_EQ(server->StartGetFilmRollIndex(recording, nullptr), 0);
    {
        std::unique_lock guard(index.lock);
        // Three notifications are due for the recording: two index entries with state 0 and the
        // end with state 2.
        ASSERT_TRUE(index.changed.wait_for(guard, 15s, [&] { return index.states.size() >= 3; }));
        EXPECT_EQ(index.states, (std::vector<int>{0, 0, 2}));
        EXPECT_EQ(index.object, recording);
    }
    EXPECT_EQ(server->StopGetFilmRollIndex(recording), 0);
    // index is a local variable and the server lives on until TearDown, so the callback has to be
    // taken back before the test returns.
    EXPECT_EQ(server->SetCallbackForFilmRollIndex(nullptr, nullptr), 0);
}

TEST_F(NestoraDiscovery, TheToolReadsAPictureWholeAndWakesARememberedServer)
{
    TestSupport::TempDir dir;
    TervaneuppcTesting::MiniDlna dlna(dir.path() + "/dlna", 8213);
    ASSERT_TRUE(TervaneuppcTesting::MakeJpegs(dlna.MediaFolder(), 1));
    std::string reason;
    ASSERT_TRUE(dlna.Start(30, &reason)) << reason;
    const std::string found = RunTool("search " + dlna.Udn() + " 'upnp:class derivedfrom \"object.item.imageItem\"'");
    // The tool prints "child INDEX ID TITLE", so the id is what stands between "child 0 " and the
    // next space.
    const std::string id = Between(found, "child 0 ", " ");
    ASSERT_NE(id, "<none>") << found;
    const std::string source = dlna.MediaFolder() + "/pic-00.jpg";
    const std::string copy = dir.path() + "/copy.jpg";
    const std::string bytes = std::to_string(std::filesystem::file_size(source));
    // The id is put in single quotes because minidlna's ids can contain a dollar sign, which the
    // shell would expand.
    const std::string image = RunTool("image " + dlna.Udn() + " '" + id + "' res " + copy);
    EXPECT_EQ(image.rfind("fetch 0\nimage 0 " + bytes + " http://", 0), 0u) << image; // the block of its size
    // cmp compares the copy with the source byte by byte and answers 0 when they are equal, so a
    // picture cut short or padded fails.
    EXPECT_EQ(std::system(("cmp -s '" + source + "' '" + copy + "'").c_str()), 0);
    EXPECT_EQ(RunTool("image " + dlna.Udn() + " '" + id + "' upnp:albumArtURI " + copy), "fetch 0\nexit 256")
        << "no such property";
    EXPECT_EQ(RunTool("wol 00:11:22:33:44:55"), "wol 0\nexit 0");
    // An address of five groups is rejected with exit code 2, while a missing property above ends
    // with code 1.
    EXPECT_EQ(RunTool("wol 00:11:22:33:44"), "exit 512");
}

// ---- notifications and events ------------------------------------------------------

struct EventLog : Collected<HM_SERVER_EVENT_INFO> {
    // Hands out the events as "KIND VALUE" and empties the list. An event with an empty value
    // keeps the space behind its kind.
    std::vector<std::string> Take()
    {
        std::lock_guard guard(lock);
        std::vector<std::string> seen;
        for (const auto& event : results) seen.push_back(std::to_string(event.kind) + " " + Narrow(event.value.c_str()));
        results.clear();
        return seen;
    }
};

TEST(NestoraServerNotifications, ResultsAndEventsReachTheirCallbacksInPostingOrder)
{
    CHmMediaServer server;
    Contents contents;
    EventLog events;
    HM_GETCONTENTS_RESULT_INFO info;
    info.requestKind = 0;
    info.state = 1;
    HM_SERVER_EVENT_INFO event;
    server.SetCallBackFuncForEventNotify(&EventLog::Callback, &events);
    server.NotifyGetContentResult(&info); // nobody listens: not kept for later
    server.NotifyGENAEvent(&event);
    // This event was posted behind the unheard result. Once it has come the result has been dealt
    // with, so the callback set next cannot receive it late.
    ASSERT_TRUE(events.WaitFor(1));
    events.Take();
    server.SetCallBackFuncForGetContentNotify(&Contents::Callback, &contents);

    for (uint32_t state : {10u, 11u, 12u}) {
        info.state = state; // the record is reused at once: the queue holds copies
        server.NotifyGetContentResult(&info);
        event.kind = static_cast<int>(state);
        event.value = u"v";
        // The middle event takes the other entry point. Both kinds of event share one callback,
        // and the order across the two calls is kept.
        if (state == 11) server.NotifySENAEvent(&event);
        else server.NotifyGENAEvent(&event);
    }
    ASSERT_TRUE(contents.WaitFor(3));
    ASSERT_TRUE(events.WaitFor(3));
    {
        std::lock_guard guard(contents.lock);
        ASSERT_EQ(contents.results.size(), 3u);
        // Starts at 10 and rises by one, so both lost records and records overwritten by the reuse
        // of info would show.
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(contents.results[i].state, 10 + i);
    }
    EXPECT_EQ(events.Take(), (std::vector<std::string>{"10 v", "11 v", "12 v"}));

    // The content directory's variables by name.
    struct Variable {
        const char16_t* name;
        const char16_t* value;
        const char* delivered;
    } variables[] = {{u"SystemUpdateID", u"42", "1 42"},
                     {u"ContainerUpdateIDs", u"0,7", "2 0,7"},
                     {u"TransferIDs", u"", "32768 "},
                     {u"systemupdateid", u"1", "32768 1"}};
    for (const Variable& v : variables) {
        const hncNotifiedVariable variable{v.name, v.value};
        // Called directly, as the subscription would call it, with the server as its context and
        // one variable.
        CHmMediaServer::CallbackCDSGENAEvent(&server, &variable, 1, 0);
    }
    ASSERT_TRUE(events.WaitFor(4));
    // SystemUpdateID has kind 1 and ContainerUpdateIDs kind 2. Other names get 32768, among them a
    // known name in the wrong case, and an empty value is delivered too.
    EXPECT_EQ(events.Take(), (std::vector<std::string>{"1 42", "2 0,7", "32768 ", "32768 1"}));

    // A callback without user data is never called.
    server.SetCallBackFuncForEventNotify(&EventLog::Callback, nullptr);
    server.NotifyGENAEvent(&event);
    // Serves as a marker: it is posted after the event, so when it arrives as the fourth result
    // the event has been passed over, and an empty list is proof rather than luck.
    server.NotifyGetContentResult(&info);
    ASSERT_TRUE(contents.WaitFor(4));
    EXPECT_TRUE(events.Take().empty());
}

TEST(NestoraServerNotifications, PicturesAndFilmRollsAreDeliveredOnTheCallersThread)
{
    CHmMediaServer server;
    struct Delivered {
        std::thread::id thread;
        std::string text;
    } seen;
    server.SetCallbackFuncForGetImageData(
        [](void* self, HM_IMAGE_DATA data) {
            static_cast<Delivered*>(self)->thread = std::this_thread::get_id();
            static_cast<Delivered*>(self)->text = std::to_string(data.state) + " " + Narrow(data.url.c_str());
        },
        &seen);
    HM_IMAGE_DATA image;
    image.state = 3;
    image.url = u"http://x/1.jpg";
    // The callback runs inside this call, so seen can be read right after it without a lock or a
    // wait.
    EXPECT_EQ(server.NotifyGetImageResult(&image), 0);
    EXPECT_EQ(seen.text, "3 http://x/1.jpg");
    EXPECT_EQ(seen.thread, std::this_thread::get_id());

    server.SetCallbackForFilmRollIndex(
        [](void* self, HM_GETFILMROLLINDEX_STATE state, CHmContentBaseObject*, HM_FILMROLLINDEX_INFO* info) {
            // info may be null for states that carry no entry, so the callback tests it before
            // reading the text.
            static_cast<Delivered*>(self)->text = "index " + std::to_string(state) + " " + (info ? info->text : "-");
        },
        &seen);
    server.SetCallbackForFilmRoll(
        [](void* self, HM_GETFILMROLL_STATE state, CHmContentBaseObject*, HM_FILMROLLIMAGE_INFO** images, int count) {
            static_cast<Delivered*>(self)->text = "roll " + std::to_string(state) + " " + std::to_string(count) + " " +
                                             std::to_string(images[0]->dataLength);
        },
        &seen);
    HM_FILMROLLINDEX_INFO entry;
    entry.text = new char[6]{'S', 'c', 'e', 'n', 'e', 0};
    server.NotifyFilmRollIndexEvent(HM_FILMROLLINDEX_ENTRY, nullptr, &entry);
    EXPECT_EQ(seen.text, "index 0 Scene");
    const unsigned char bytes[] = {1, 2, 3};
    HM_FILMROLLIMAGE_INFO picture("JPEG", 0, 0, 0, 0, nullptr, 3, bytes);
    // The images are passed as an array of pointers with its length beside it, so one picture
    // still needs an array.
    HM_FILMROLLIMAGE_INFO* pictures[] = {&picture};
    server.NotifyFilmRollEvent(HM_FILMROLL_DONE, nullptr, pictures, 1);
    EXPECT_EQ(seen.text, "roll 0 1 3");

    // Without user data nothing is called.
    server.SetCallbackForFilmRoll(
        [](void* self, HM_GETFILMROLL_STATE, CHmContentBaseObject*, HM_FILMROLLIMAGE_INFO**, int) {
            static_cast<Delivered*>(self)->text = "called";
        },
        nullptr);
    server.NotifyFilmRollEvent(HM_FILMROLL_FAILED, nullptr, pictures, 1);
    // The text of the delivery before is still there, which shows that the callback with the null
    // user data did not run.
    EXPECT_EQ(seen.text, "roll 0 1 3");
}

TEST(NestoraServerNotifications, TheEnabledMaskAddsAndClearsBitsWithoutAProxy)
{
    CHmMediaServer server;
    long mask = -1;
    struct Step {
        bool enable;
        long bits;
        // The mask starts at 0. Adding 1, 2 and 64 gives 67; clearing 1 leaves 66, and clearing 66
        // removes two bits at once. Clearing a bit that is not set answers 0 and changes nothing.
        long after;
    } steps[] = {{true, 1, 1}, {true, 2, 3}, {true, 64, 67}, {false, 1, 66}, {false, 66, 0}, {false, 4, 0}};
    for (const Step& step : steps) {
        EXPECT_EQ(step.enable ? server.EnableEvent(step.bits) : server.DisableEvent(step.bits), 0);
        ASSERT_EQ(server.GetCurrentEvent(&mask), 0);
        EXPECT_EQ(mask, step.after) << step.enable << " " << step.bits;
    }
}

std::vector<std::string> ChildIds(IHmMediaServer* server, CHmContentBaseObject* parent)
{
    std::vector<std::string> ids;
    int count = 0;
    server->GetCurrentNumberOfChildContents(parent, &count);
    for (int i = 0; i < count; ++i) {
        CHmContentBaseObject* child = nullptr;
        HmWString id;
        // A child that cannot be read leaves an empty id in its place, so the list keeps its
        // length and the gap shows in a comparison.
        if (server->GetChildContentByIndex(parent, static_cast<unsigned>(i), &child) == 0)
            child->GetPropertyByName(u"@id", &id);
        ids.push_back(Narrow(id.c_str()));
    }
    return ids;
}

TEST_F(NestoraDiscovery, EventsClassQueriesAndRemovalOnTheMakersServer)
{
    TervaneuppcTesting::FakeMakerServer fake(TervaneuppcTesting::FakeMakerServer::Options{});
    Fetched fetched;
    auto* server = dynamic_cast<CHmMediaServer*>(StartAndFetch(fake, fetched));
    ASSERT_NE(server, nullptr);

    // Subscribed for SystemUpdateID only: the first event's other variable
    // does not come.
    EventLog events;
    server->SetCallBackFuncForEventNotify(&EventLog::Callback, &events);
    ASSERT_EQ(server->EnableEvent(1), 0);
    // A new UPnP subscription is answered with an event that holds the current values, so this one
    // comes without anything having changed.
    ASSERT_TRUE(events.WaitFor(1));
    // An event that must not come cannot be waited for. The pause gives a wrong one time to arrive
    // before the list is read.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(events.Take(), (std::vector<std::string>{"1 7"}));
    // Enabling more adds ContainerUpdateIDs; each variable comes once.
    ASSERT_EQ(server->EnableEvent(2), 0);
    ASSERT_TRUE(fake.SendEvent("SystemUpdateID", "42"));
    ASSERT_TRUE(fake.SendEvent("ContainerUpdateIDs", "10,3"));
    ASSERT_TRUE(events.WaitFor(2));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(events.Take(), (std::vector<std::string>{"1 42", "2 10,3"}));
    ASSERT_EQ(server->DisableEvent(1), 0); // a new subscription for what is left
    ASSERT_TRUE(events.WaitFor(1));
    std::this_thread::sleep_for(300ms);
    // Disabling subscribes afresh and so brings the first event again. Its SystemUpdateID is now
    // filtered out and the other variable comes through.
    EXPECT_EQ(events.Take(), (std::vector<std::string>{"2 0,7"}));
    ASSERT_TRUE(fake.SendEvent("SystemUpdateID", "43"));
    ASSERT_TRUE(fake.SendEvent("ContainerUpdateIDs", "10,4"));
    ASSERT_TRUE(events.WaitFor(1));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(events.Take(), (std::vector<std::string>{"2 10,4"}));
    long mask = 0;
    server->GetCurrentEvent(&mask);
    EXPECT_EQ(mask, 2);
    std::vector<std::string> eventing;
    for (const auto& request : fake.Requests())
        if (request.path == "/evt/cds") eventing.push_back(request.method);
    // Adding a bit made no request, because the running subscription covers the variables and the
    // mask does the filtering. Clearing one ended the subscription and made a new one.
    EXPECT_EQ(eventing, (std::vector<std::string>{"SUBSCRIBE", "UNSUBSCRIBE", "SUBSCRIBE"}));

    // Children of the root: 10 (a photo album), 21 and 22 (items).
    Contents contents;
    server->SetCallBackFuncForGetContentNotify(&Contents::Callback, &contents);
    CHmContentBaseObject* root = nullptr;
    server->GetRootContainer(&root);
    ASSERT_EQ(server->FindChildContents(root, 0, 0, nullptr, nullptr, 0), 0);
    contents.Browse();
    ASSERT_EQ(ChildIds(server, root), (std::vector<std::string>{"10", "21", "22"}));
    CHmContentBaseObject* album = nullptr;
    CHmContentBaseObject* sunset = nullptr;
    // The indexes rest on the order asserted above: 0 is the album and 2 the item Sunset.
    server->GetChildContentByIndex(root, 0, &album);
    server->GetChildContentByIndex(root, 2, &sunset);

    // Sortable by what the server sorts by, else by what the container's
    // child classes allow (the album's are of the maker's table).
    struct Sortable {
        CHmContentBaseObject* object;
        const char16_t* property;
        int rc;
        bool answer;
    } sortables[] = {{root, u"dc:date", 0, true},       {root, u"upnp:artist", 0, true},
                     {album, u"dc:title", 0, true},     {album, u"upnp:artist", 0, false},
                     {sunset, u"dc:title", 1, false},   {nullptr, u"dc:title", 1, false}};
    for (const Sortable& c : sortables) {
        // Inverted as before. In the rows with result 1 the expected answer is false, so a refused
        // call must write false as well.
        bool answer = !c.answer;
        EXPECT_EQ(server->IsSortable(c.object, c.property, &answer), c.rc) << Narrow(c.property);
        EXPECT_EQ(answer, c.answer) << (c.object ? Title(c.object) : "null") << " " << Narrow(c.property);
    }

    // Search capability per class, from the root's search classes.
    HM_SEARCHCLASS searchClass;
    // The class name has to be known to the server: the video class has one property, dc:title,
    // with the operator value 1, and the audio class answers 1.
    ASSERT_EQ(server->GetSearchCapabilityAboutOneClass(u"object.item.videoItem", &searchClass), 0);
    ASSERT_EQ(searchClass.count, 1);
    EXPECT_EQ(Narrow(searchClass.properties[0].c_str()), "dc:title");
    EXPECT_EQ(searchClass.operators[0], 1);
    EXPECT_EQ(server->GetSearchCapabilityAboutOneClass(u"object.item.audioItem", &searchClass), 1);

    // Schemas: none kept; asked of the server with the names as its filter.
    HM_CLASSSCHEMA schema;
    EXPECT_EQ(server->GetSchemaAboutOneClass(u"object.item.videoItem.avOrvelle", &schema), 1);
    const HmWString names[] = {u"dc:title", u"dc:date"};
    ASSERT_EQ(server->GetPropertyCapabilityAboutOneClass(u"object.item.videoItem.avOrvelle", 2, names, &schema), 0);
    std::string filter;
    for (const auto& request : fake.Requests())
        if (request.body.find("X_TervaneGetSchema") != std::string::npos) filter = Between(request.body, "<Filter>", "</Filter>");
    EXPECT_EQ(filter, "dc:title,dc:date");
    EXPECT_EQ(Narrow(schema.className.c_str()), "object.item.videoItem.avOrvelle");
    // Three properties come back although two were named, so the count of the schema and not of
    // the request bounds the loop.
    ASSERT_EQ(schema.count, 3);
    struct Property {
        const char* name;
        int minOccurs, maxOccurs;
        const char* operations;
        const char* allowed;
        // The three range texts in one, as minimum/maximum/step. "//" means that the property has
        // no range.
        const char* range;
    } properties[] = {{"dc:title", 1, 1, "rcws", "", "//"},
                      {"av:recordQualityMode", 0, 0, "rw", "HD,SD", "//"},
                      {"upnp:rating", 0, 1, "r", "", "0/5/1"}};
    for (int i = 0; i < 3; ++i) {
        const HM_PROPERTYINFO& p = schema.properties[i];
        std::string allowed;
        for (int k = 0; k < p.allowedValueCount; ++k) allowed += (k ? "," : "") + Narrow(p.allowedValues[k].c_str());
        EXPECT_EQ(Narrow(p.name.c_str()), properties[i].name);
        EXPECT_EQ(p.minOccurs, properties[i].minOccurs) << properties[i].name;
        EXPECT_EQ(p.maxOccurs, properties[i].maxOccurs) << properties[i].name;
        EXPECT_EQ(Narrow(p.operations.c_str()), properties[i].operations);
        EXPECT_EQ(allowed, properties[i].allowed);
        EXPECT_EQ(Narrow(p.rangeMinimum.c_str()) + "/" + Narrow(p.rangeMaximum.c_str()) + "/" +
                      Narrow(p.rangeStep.c_str()),
                  properties[i].range);
    }
    // With a count of 0 there is no filter to send, and the call is refused even though an array
    // is given.
    EXPECT_EQ(server->GetPropertyCapabilityAboutOneClass(u"object.item", 0, names, &schema), 1);

    bool deletes = false;
    EXPECT_EQ(server->IsSupportedDeleteAction(&deletes), 0);
    EXPECT_TRUE(deletes);

    // Children of one class: a search under the container with its id and
    // the class quoted (the fake counts every match it has).
    int ofClass = -1;
    ASSERT_EQ(server->GetNumberOfChildContentsAboutOneClass(root, u"object.item.imageItem.photo.avPhoto", &ofClass), 0);
    // The server's own total is taken as the answer; the children known here are not counted.
    EXPECT_EQ(ofClass, 3);
    std::string criteria;
    for (const auto& request : fake.Requests())
        if (request.body.find("<SearchCriteria>") != std::string::npos)
            criteria = Between(request.body, "<SearchCriteria>", "</SearchCriteria>");
    // The quotes of the criteria travel as &quot; because the criteria is text inside the
    // request's XML.
    EXPECT_EQ(criteria, "@parentID = &quot;0&quot; and upnp:class = &quot;object.item.imageItem.photo.avPhoto&quot;");
    // Sunset is an item and cannot have children, so the call is refused.
    EXPECT_EQ(server->GetNumberOfChildContentsAboutOneClass(sunset, u"object.item", &ofClass), 1);

    // Deleted on the server: out of the root's list and the search's.
    const char16_t* everything = u"dc:title contains \"\"";
    ASSERT_EQ(server->SearchThisServer(everything, 0, 0, 0, nullptr, nullptr, 0), 0);
    // The search must have ended, so that its held result contains the object that is deleted
    // next.
    contents.Browse();
    // The one-argument form deletes on the server. sunset is dropped from the lists here and is
    // not used again.
    ASSERT_EQ(server->RemoveContent(sunset), 0);
    EXPECT_EQ(ChildIds(server, root), (std::vector<std::string>{"10", "21"}));
    // A search result is found by its criteria, so an empty one with the same criteria text serves
    // as the key to the held one.
    CHmSearchResult probe;
    probe.SetSearchCriteria(everything);
    int found = 0;
    ASSERT_EQ(server->GetCurrentNumberOfChildContents(&probe, &found), 0);
    EXPECT_EQ(found, 2);

    // Without a list each browse form sends its media type's default list,
    // the plain one the server's (video).
    struct Form {
        int kind;
        HmMediaType listType;
    } forms[] = {{0, HM_MEDIA_VIDEO}, {1, HM_MEDIA_PHOTO}, {2, HM_MEDIA_VIDEO}, {3, HM_MEDIA_MUSIC}};
    for (const Form& form : forms) {
        // Without this the root's list would answer the browse and no request with a filter would
        // be sent. The root pointer stays valid across the clearing.
        ASSERT_EQ(server->ClearServerCache(), 0); // a new walk of the root
        const int rc = form.kind == 0   ? server->FindChildContents(root, 0, 0, nullptr, nullptr, 0)
                       : form.kind == 1 ? server->FindChildContentsForPMPhoto(root, 0, 0, 0, nullptr, nullptr, nullptr, 0)
                       : form.kind == 2 ? server->FindChildContentsForPMVideo(root, 0, 0, 0, nullptr, nullptr, 0)
                                        : server->FindChildContentsForPMMusic(root, 0, 0, 0, nullptr, nullptr, 0);
        ASSERT_EQ(rc, 0) << form.kind;
        contents.Browse();
        const HmWString* list = nullptr;
        int count = 0;
        HmWString expected;
        HmGetDefaultPropertyList(form.listType, &list, &count);
        // The expected filter is built by the same code and from the list of the row's type, so
        // the test follows changes in the lists themselves.
        root->CreateFilterFromPropertyList(list, count, &expected);
        std::string sent;
        for (const auto& request : fake.Requests())
            if (request.body.find("<BrowseFlag>BrowseDirectChildren</BrowseFlag>") != std::string::npos)
                sent = Between(request.body, "<Filter>", "</Filter>");
        EXPECT_EQ(sent, Narrow(expected.c_str())) << form.kind;
    }
}

TEST_F(NestoraDiscovery, ScenariosOfTheMakersFakes)
{
    using Options = TervaneuppcTesting::FakeMakerServer::Options;
    Options liveOptions;
    liveOptions.generation = 2;
    liveOptions.liveVideo = true;
    liveOptions.udn = "uuid:fa4e0000-0000-1010-8000-000000000002";
    liveOptions.friendlyName = "Living Room - PC1";
    liveOptions.paging = Options::Paging::ZeroTotal;
    TervaneuppcTesting::FakeMakerServer live(liveOptions);
    ASSERT_TRUE(live.Start());
    Options thirdOptions;
    thirdOptions.udn = "uuid:fa4e0000-0000-3333-8000-000000000003";
    thirdOptions.paging = Options::Paging::ShortOfTotal;
    TervaneuppcTesting::FakeMakerServer third(thirdOptions);
    // The two fakes use different UDN forms, so they remain two servers in the same manager.
    ASSERT_TRUE(third.Start());

    ASSERT_EQ(devices_->StartDiscovery(), 0);
    const std::string normal = "uuid:fa4e0000-0000-1010-8000-ACDE48000000";
    ASSERT_TRUE(WaitForEvent(HM_MEDIA_LIVE_VIDEO, HM_SERVER_ADDED, normal));
    ASSERT_TRUE(WaitForEvent(HM_MEDIA_VIDEO, HM_SERVER_ADDED, normal));
    ASSERT_TRUE(WaitForEvent(HM_MEDIA_VIDEO, HM_SERVER_ADDED, third.Udn()));
    HM_SERVER_INFO info;
    ASSERT_EQ(managers_[HM_MEDIA_LIVE_VIDEO]->GetServerInfoByUDN(Wide(normal).c_str(), &info), 0);
    EXPECT_EQ(Narrow(info.friendlyName.c_str()), "PC1");
    EXPECT_EQ(info.protocolVersion, 1);
    EXPECT_EQ(info.functionalCode, 0x20u);

    // Pages of 2 over the root's three children: a server that reports no
    // total, and one whose total promises five more than it has (an empty
    // page comes first): both walks end with what there is.
    struct Walk {
        IHmMediaServerManager* manager;
        std::string udn;
        // The pages bring 2, then 1, then 0 children. A total of 0, or of 8 when there are 3, is
        // passed on as the server sent it until the empty page; from there on the total is the 3
        // that were found.
        std::vector<std::string> states;
    } walks[] = {{managers_[HM_MEDIA_VIDEO], normal, {"0 0 0 0", "1 2 2 0", "1 3 1 0", "1 3 0 3", "2 3 0 3"}},
                 {managers_[HM_MEDIA_VIDEO], third.Udn(), {"0 0 0 0", "1 2 2 8", "1 3 1 8", "1 3 0 3", "2 3 0 3"}}};
    for (Walk& walk : walks) {
        // Made anew in each round, so the first result in it is this server's.
        Fetched fetched;
        IHmMediaServer* server = FetchServer(walk.manager, walk.udn, fetched);
        ASSERT_NE(server, nullptr) << walk.udn;
        Contents contents;
        server->SetCallBackFuncForGetContentNotify(&Contents::Callback, &contents);
        CHmContentBaseObject* root = nullptr;
        server->GetRootContainer(&root);
        ASSERT_EQ(server->FindChildContents(root, 2, 0, nullptr, nullptr, 0), 0);
        EXPECT_EQ(contents.Browse(), walk.states) << walk.udn;
        EXPECT_EQ(ChildIds(server, root), (std::vector<std::string>{"10", "21", "22"})) << walk.udn;
        int total = 0;
        server->GetTotalNumberOfChildContents(root, &total);
        // The corrected total stays with the container after the walk, so a caller does not see
        // the server's wrong number later.
        EXPECT_EQ(total, 3) << walk.udn;
        // contents ends with the round while the server lives on, so the callback is withdrawn
        // first.
        server->SetCallBackFuncForGetContentNotify(nullptr, nullptr);
    }
}

TEST_F(NestoraDiscovery, AContainerListedBelowItselfStopsOnce)
{
    TervaneuppcTesting::FakeMakerServer::Options options;
    options.albumInItself = true;
    TervaneuppcTesting::FakeMakerServer fake(options);
    Fetched fetched;
    IHmMediaServer* server = StartAndFetch(fake, fetched);
    ASSERT_NE(server, nullptr);
    Contents contents;
    server->SetCallBackFuncForGetContentNotify(&Contents::Callback, &contents);
    CHmContentBaseObject* root = nullptr;
    server->GetRootContainer(&root);
    ASSERT_EQ(server->FindChildContents(root, 0, 0, nullptr, nullptr, 0), 0);
    contents.Browse();
    CHmContentBaseObject* album = nullptr;
    ASSERT_EQ(server->GetChildContentByIndex(root, 0, &album), 0);
    ASSERT_EQ(server->FindChildContents(album, 0, 0, nullptr, nullptr, 0), 0);
    contents.Browse();
    // The album is a child of itself. As an id stands for one object, the container's list now
    // leads back to the container.
    EXPECT_EQ(ChildIds(server, album), (std::vector<std::string>{"11", "10"}));

    // Another sort of the root stops every walk below it, the album once.
    ASSERT_EQ(server->FindChildContents(root, 0, 0, u"dc:title", nullptr, 0), 0);
    // All three children are counted again at the end, so stopping the walks below did not harm
    // the new one.
    EXPECT_EQ(contents.Browse().back(), "2 3 3 3");
    // Clearing also has to get past the loop in the tree: it must return and not follow the album
    // into itself.
    EXPECT_EQ(server->ClearServerCache(), 0);
}

// The caller reads children from inside its notifications while another of
// its threads restarts walks and clears the cache: the walks' locks, the
// children's list and the browsed map are taken in one order.
TEST_F(NestoraDiscovery, ACacheClearedWhileNotificationsReadChildren)
{
    TervaneuppcTesting::FakeMakerServer::Options options;
    options.paging = TervaneuppcTesting::FakeMakerServer::Options::Paging::Pages;
    TervaneuppcTesting::FakeMakerServer fake(options);
    Fetched fetched;
    IHmMediaServer* server = StartAndFetch(fake, fetched);
    ASSERT_NE(server, nullptr);
    CHmContentBaseObject* root = nullptr;
    server->GetRootContainer(&root);
    struct Reader {
        IHmMediaServer* server;
        CHmContentBaseObject* root;
        Contents contents;
        // Atomic because the callback raises it on its own thread and the test reads it on this
        // one.
        std::atomic<int> reads{0};
        static void Callback(void* self, HM_GETCONTENTS_RESULT_INFO* info)
        {
            auto* reader = static_cast<Reader*>(self);
            int count = 0;
            reader->server->GetCurrentNumberOfChildContents(reader->root, &count);
            CHmContentBaseObject* child = nullptr;
            // The list may shrink between the count and the read, so failures are ignored. The
            // child pointer is not followed, since the cache may be cleared at that moment.
            for (int i = 0; i < count; ++i) reader->server->GetChildContentByIndex(reader->root, unsigned(i), &child);
            ++reader->reads;
            // Passed on after the reads, so a result the test sees means that its callback had
            // already gone through the server's locks.
            Contents::Callback(&reader->contents, info);
        }
    } reader{server, root, {}, {}};
    server->SetCallBackFuncForGetContentNotify(&Reader::Callback, &reader);
    for (int round = 0; round < 40; ++round) {
        // The order alternates between 0 and 1, so a round does not ask for the same sort as the
        // one before. Pages of one child keep the walk busy for several requests.
        ASSERT_EQ(server->FindChildContents(root, 1, round % 2, u"dc:title", nullptr, 0), 0);
        // Rounds 0, 3, 6 and 9 sleep for 0, 3, 6 and 2 ms and the others not at all, so the
        // clearing meets the walks at different points.
        if (round % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(round % 7));
        ASSERT_EQ(server->ClearServerCache(), 0);
    }
    // What the stopped walks posted is out of the queue once the root's
    // answer by id, posted after it, has come.
    ASSERT_EQ(server->GetContentByID(u"0", nullptr, 0), 0);
    {
        std::unique_lock guard(reader.contents.lock);
        ASSERT_TRUE(reader.contents.changed.wait_for(guard, 20s, [&] {
            // Kind 4 marks the answer by id, which no walk sends, so it cannot be confused with a
            // leftover notification.
            return !reader.contents.results.empty() && reader.contents.results.back().requestKind == 4;
        }));
        // The old walks left their end states here. Browse would take one of them for the end of
        // the new walk.
        reader.contents.results.clear();
    }
    ASSERT_EQ(server->FindChildContents(root, 1, 0, u"dc:date", nullptr, 0), 0);
    // After 40 interrupted walks a fresh one must begin at 0 and bring the three children one by
    // one.
    EXPECT_EQ(reader.contents.Browse(),
              (std::vector<std::string>{"0 0 0 0", "1 1 1 3", "1 2 1 3", "1 3 1 3", "2 3 1 3"}));
    EXPECT_GT(reader.reads.load(), 0);
    server->SetCallBackFuncForGetContentNotify(nullptr, nullptr);
}

} // namespace

// Stands after the end of the unnamed namespace, whose names stay visible in the rest of the
// source, so the fixture and the helpers work here as before.
TEST_F(NestoraDiscovery, ALiveServersTunerPlaysThroughItsRenderer)
{
    using Fake = TervaneuppcTesting::FakeMakerServer;
    Fake::Options options;
    options.renderer = true;
    Fake fake(options);
    ASSERT_TRUE(fake.Start());
    ASSERT_EQ(devices_->StartDiscovery(), 0);
    ASSERT_TRUE(WaitForEvent(HM_MEDIA_LIVE_VIDEO, HM_SERVER_ADDED, fake.Udn()));
    Fetched fetched;
    IHmMediaServer* server = FetchServer(managers_[HM_MEDIA_LIVE_VIDEO], fake.Udn(), fetched);
    ASSERT_NE(server, nullptr);

    // Activation found the one tuner and its two channels.
    int tuners = 0;
    // With one tuner just index 0 is valid; -1 and 1 are refused below with 1 and not by a null
    // pointer and 0.
    ASSERT_EQ(server->GetNumberOfTuners(&tuners), 0);
    ASSERT_EQ(tuners, 1);
    IHmTuner* tuner = nullptr;
    EXPECT_EQ(server->GetTunerByIndex(-1, &tuner), 1);
    EXPECT_EQ(server->GetTunerByIndex(1, &tuner), 1);
    ASSERT_EQ(server->GetTunerByIndex(0, &tuner), 0);
    int type = -1;
    ASSERT_EQ(tuner->GetTunerType(&type), 0);
    EXPECT_EQ(type, IHmTuner::kBSDigital);
    int channels = 0;
    ASSERT_EQ(tuner->GetNumberOfChannels(&channels), 0);
    ASSERT_EQ(channels, 2);
    IHmChannel* news = nullptr;
    IHmChannel* radio = nullptr;
    ASSERT_EQ(tuner->GetChannelByIndex(0, &news), 0);
    ASSERT_EQ(tuner->GetChannelByIndex(1, &radio), 0);
    ASSERT_TRUE(news && radio);
    HmWString text;
    ASSERT_EQ(news->GetChannelName(&text), 0);
    EXPECT_EQ(Narrow(text.c_str()), "News");
    ASSERT_EQ(news->GetChannelNum(&text), 0);
    EXPECT_EQ(Narrow(text.c_str()), "101");
    // A channel need not have a number. This one has none, and that is why it cannot be selected
    // later.
    EXPECT_EQ(radio->GetChannelNum(&text), 1);

    EventLog events;
    server->SetCallBackFuncForEventNotify(&EventLog::Callback, &events);
    // Gives the bodies of the requests for one SOAP action, in order. The "#" before and the quote
    // after the name make the match exact, so a longer action name that contains it is not
    // counted.
    const auto sent = [&](const std::string& action) {
        std::vector<std::string> bodies;
        for (const auto& request : fake.Requests())
            if (request.headers.count("soapaction") && request.headers.at("soapaction").find("#" + action + "\"") !=
                                                           std::string::npos)
                bodies.push_back(request.body);
        return bodies;
    };

    // Playing: the first matching input of the renderer, the tuner's
    // address on the instance the connection gave, the streaming events.
    ASSERT_EQ(tuner->Play(), 0);
    ASSERT_EQ(sent("PrepareForConnection").size(), 1u);
    const std::string prepare = sent("PrepareForConnection")[0];
    // The address of the input is taken from the renderer's own list. Its "&" appears escaped
    // because the text stands inside the request's XML.
    EXPECT_EQ(Between(prepare, "<RemoteProtocolInfo>", "</RemoteProtocolInfo>"),
              "internal:*:application/x-av-tuner-content:mode=live&amp;func-id=bs1");
    EXPECT_EQ(Between(prepare, "<PeerConnectionID>", "</PeerConnectionID>"), "-1");
    EXPECT_EQ(Between(prepare, "<Direction>", "</Direction>"), "Input");
    ASSERT_EQ(sent("SetAVTransportURI").size(), 1u);
    // 3 is the instance the renderer named in its answer to PrepareForConnection. The later
    // requests and events go by it and not by the usual 0.
    EXPECT_EQ(Between(sent("SetAVTransportURI")[0], "<InstanceID>", "</InstanceID>"), "3");
    EXPECT_EQ(Between(sent("SetAVTransportURI")[0], "<CurrentURI>", "</CurrentURI>"), fake.BaseUrl() + "/tuner/bs1");
    ASSERT_EQ(sent("Play").size(), 1u);
    EXPECT_EQ(Between(sent("Play")[0], "<Speed>", "</Speed>"), "1");
    int connection = 0;
    ASSERT_EQ(tuner->GetConnectionID(&connection), 0);
    EXPECT_EQ(connection, Fake::kConnectionId);
    ASSERT_EQ(tuner->GetSessionID(&text), 0);
    // The session comes from a subscription to the tuner's streaming events, whose first event is
    // the one with kind 512 below.
    EXPECT_EQ(Narrow(text.c_str()), "sena-2");
    ASSERT_TRUE(events.WaitFor(1));
    EXPECT_EQ(events.Take(), (std::vector<std::string>{"512 first"}));
    int count = -1;
    // Index 9 still answers 1 while the tuner plays, and index 0 answers 0 after Stop: the number
    // follows the tuner's own connection.
    ASSERT_EQ(tuner->GetNumberOfConnectionAboutOneResourceURL(9, &count), 0);
    EXPECT_EQ(count, 1);

    // The renderer's events of the tuner's instance, and its connections.
    ASSERT_TRUE(fake.SendEvent("/evt/avt", "LastChange",
                               "<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/AVT/\"><InstanceID val=\"0\">"
                               "<TransportState val=\"STOPPED\"/></InstanceID><InstanceID val=\"3\">"
                               "<X_CurrentChannelNr val=\"101\"/><TransportState val=\"PLAYING\"/></InstanceID>"
                               "</Event>"));
    ASSERT_TRUE(fake.SendEvent("/evt/cm", "CurrentConnectionIDs", "0,7"));
    ASSERT_TRUE(events.WaitFor(3));
    // STOPPED belongs to instance 0 and is dropped. The transport state comes before the channel
    // number although the event lists them the other way round, so the order of delivery is not
    // that of the XML.
    EXPECT_EQ(events.Take(), (std::vector<std::string>{"8 PLAYING", "16 101", "4096 0,7"}));

    // Channels are chosen by seeking; one without a number cannot be.
    ASSERT_EQ(tuner->SelectChannel(news), 0);
    ASSERT_EQ(sent("Seek").size(), 1u);
    EXPECT_EQ(Between(sent("Seek")[0], "<Unit>", "</Unit>"), "CHANNEL_FREQ");
    // The target is the channel's number, "101", the same text that GetChannelNum gives.
    EXPECT_EQ(Between(sent("Seek")[0], "<Target>", "</Target>"), "101");
    EXPECT_EQ(tuner->SelectChannel(radio), 1);

    // A copy of the playing tuner starts stopped; destroying it leaves the
    // connection alone.
    {
        CHmTuner copy(*dynamic_cast<CHmTuner*>(tuner));
        // The copy takes over what the tuner is, not what it is doing. If it held the connection
        // too, its destructor could end the one that is still playing.
        EXPECT_EQ(copy.GetConnectionID(&connection), 1);
        EXPECT_EQ(copy.GetSessionID(&text), 1);
    }
    EXPECT_TRUE(sent("ConnectionComplete").empty());

    // Stopping ends the transport, the connection and the stream.
    ASSERT_EQ(tuner->Stop(), 0);
    EXPECT_EQ(sent("Stop").size(), 1u);
    ASSERT_EQ(sent("ConnectionComplete").size(), 1u);
    EXPECT_EQ(Between(sent("ConnectionComplete")[0], "<ConnectionID>", "</ConnectionID>"), "7");
    // Connection and session are forgotten on stopping, so both getters refuse instead of giving
    // the old values.
    EXPECT_EQ(tuner->GetConnectionID(&connection), 1);
    EXPECT_EQ(tuner->GetSessionID(&text), 1);
    ASSERT_EQ(tuner->GetNumberOfConnectionAboutOneResourceURL(0, &count), 0);
    EXPECT_EQ(count, 0);

    // A stopped tuner plays before it seeks.
    ASSERT_EQ(tuner->SelectChannel(news), 0);
    // Two in total, one of them new: SelectChannel made a connection first because the tuner was
    // stopped.
    EXPECT_EQ(sent("PrepareForConnection").size(), 2u);
    EXPECT_EQ(sent("Seek").size(), 2u);
    ASSERT_EQ(tuner->Stop(), 0);

    // The renderer's refusals; each failed Play leaves the tuner stopped
    // (a connection it had made is completed).
    struct Refusal {
        const char* action;
        unsigned upnpError;
        int code;
        std::size_t completed; // ConnectionComplete requests after it
    };
    // Requests add up over the whole test, so the rows are counted from here.
    std::size_t completed = sent("ConnectionComplete").size();
    // The first three rows fail before a connection exists, so none is completed.
    // SetAVTransportURI and Play come after PrepareForConnection and must complete it, one request
    // each. The error number alone does not fix the code: 501 gives 9, while 402 and 720 give 1.
    for (const Refusal& c : {Refusal{"GetProtocolInfo", 501, 9, 0}, Refusal{"GetProtocolInfo", 402, 1, 0},
                             Refusal{"PrepareForConnection", 703, 20, 0}, Refusal{"SetAVTransportURI", 501, 9, 1},
                             Refusal{"Play", 720, 1, 1}}) {
        fake.SetActionFault(c.action, c.upnpError);
        EXPECT_EQ(tuner->Play(), c.code) << c.action << " " << c.upnpError;
        // Faults stay set until they are cleared, and this one would also hit the next row at an
        // earlier step than intended.
        fake.SetActionFault(c.action, 0);
        EXPECT_EQ(tuner->GetConnectionID(&connection), 1) << c.action;
        EXPECT_EQ(tuner->GetSessionID(&text), 1) << c.action;
        completed += c.completed;
        EXPECT_EQ(sent("ConnectionComplete").size(), completed) << c.action;
    }
    // A tuner whose resource names no func-id cannot play.
    ASSERT_EQ(tuner->SetUseResourceIndex(1), 0);
    EXPECT_EQ(tuner->Play(), 1);
    // events is local while the server stays until TearDown, so its callback is withdrawn.
    server->SetCallBackFuncForEventNotify(nullptr, nullptr);
}

TEST_F(NestoraDiscovery, ChangesPicturesAndStreamsGoToTheServersOwnObject)
{
    using Fake = TervaneuppcTesting::FakeMakerServer;
    Fake::Options options;
    options.importUris = true;
    options.lockedImport = true;
    Fake fake(options);
    Fetched fetched;
    IHmMediaServer* server = StartAndFetch(fake, fetched);
    ASSERT_NE(server, nullptr);
    Contents contents;
    server->SetCallBackFuncForGetContentNotify(&Contents::Callback, &contents);
    ASSERT_EQ(server->GetContentByID(u"22", nullptr, 0), 0);
    ASSERT_TRUE(contents.WaitFor(1));
    // The object belongs to the server. The notifications below are compared with this pointer
    // although the calls are given the copy.
    CHmContentBaseObject* photo = contents.results[0].content;
    ASSERT_NE(photo, nullptr);
    // The caller's own copy stands for the server's object.
    CHmPhotoImage copy(*dynamic_cast<CHmPhotoImage*>(photo));
    CHmContentItem unknown;
    // An id the server has not handed out, on an object of the caller's own.
    unknown.SetAttributeByName(u"@id", u"999", 0);

    struct Changes {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::pair<int, CHmContentBaseObject*>> seen;
        static void Callback(void* self, HM_PUT_OVERWRITE_CONTENT_RESULT result)
        {
            auto* changes = static_cast<Changes*>(self);
            std::lock_guard guard(changes->lock);
            // The state and the object are copied; the result itself is passed by value and ends
            // with the call.
            changes->seen.emplace_back(result.state, result.content);
            changes->changed.notify_all();
        }
        // The states once the last is final (not 19).
        std::vector<int> Final(CHmContentBaseObject* expected)
        {
            std::unique_lock guard(lock);
            // State 19 is progress, and another state is final. The wait is not checked: after a
            // time-out the states so far are returned and the comparison with the expected list
            // fails.
            changed.wait_for(guard, 20s, [&] { return !seen.empty() && seen.back().first != 19; });
            std::vector<int> states;
            // The list is taken out, so the next change starts from an empty one and its final
            // state cannot be an old one.
            for (const auto& [state, content] : std::exchange(seen, {})) {
                EXPECT_EQ(content, expected);
                states.push_back(state);
            }
            return states;
        }
    } changes;
    TestSupport::TempDir dir;
    const std::string file = dir.path() + "/new.jpg";
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    // Five bytes, less than the 8 used as the chunk size below, so the upload is a single chunk.
    std::fputs("12345", out);
    std::fclose(out);

    // The import address wants the write password: refused without it, and
    // the one the server holds is handed on.
    ASSERT_EQ(server->OverWriteItemBinary(&copy, file.c_str(), 1, &Changes::Callback, &changes, 8, true), 0);
    // State 3 is the refusal, and no 19 comes before it: nothing was reported as sent.
    EXPECT_EQ(changes.Final(photo), (std::vector<int>{3}));
    ASSERT_EQ(server->SetWritePassword(Fake::kWritePassword), 0);
    ASSERT_EQ(server->OverWriteItemBinary(&copy, file.c_str(), 1, &Changes::Callback, &changes, 8, true), 0);
    // One chunk gives one progress report, then 0 for success.
    EXPECT_EQ(changes.Final(photo), (std::vector<int>{19, 0}));
    ASSERT_EQ(server->UpdateServerContentProperty(&copy, u"dc:title", u"Sunset", u"Dawn", &Changes::Callback, &changes),
              0);
    // The change of a property has no progress reports, just its result. Both the old and the new
    // value are given, as the request names what it replaces.
    EXPECT_EQ(changes.Final(photo), (std::vector<int>{0}));
    EXPECT_EQ(server->CancelUpdateServerContentProperty(&copy), 1) << "nothing runs";

    // A picture of the copy is the server's object's.
    Collected<HM_IMAGE_DATA> images;
    server->SetCallbackFuncForGetImageData(
        [](void* self, HM_IMAGE_DATA data) { Collected<HM_IMAGE_DATA>::Callback(self, &data); }, &images);
    HM_IMAGETRANSLATE_INFO plain;
    const std::string picture = dir.path() + "/22.jpg";
    ASSERT_EQ(server->GetBinaryImageDataWithTranslate(&copy, u"res", &plain, picture.c_str()), 0);
    ASSERT_TRUE(images.WaitFor(1));
    // The picture was asked for with the copy; the notification names the server's object.
    EXPECT_EQ(images.results[0].content, photo);
    EXPECT_EQ(images.results[0].state, 0);
    std::ifstream read(picture, std::ios::binary);
    // The file on disk holds the resource as the fake serves it, so nothing was translated or
    // added on the way.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(read), {}), "resource /res/22.jpg");
    EXPECT_EQ(server->ClearBinaryImageData(&copy), 0);
    server->SetCallbackFuncForGetImageData(nullptr, nullptr);

    // Objects the server does not know, and a put into an item.
    const std::vector<std::pair<const char*, std::function<int()>>> refused = {
        {"put into an item", [&] { return server->PutContent(&copy, u"t", nullptr, u"object.item", 0, nullptr, nullptr, 4, false); }},
        {"put", [&] { return server->PutContent(&unknown, u"t", nullptr, u"object.item", 0, nullptr, nullptr, 4, false); }},
        {"cancel put", [&] { return server->CancelPutContent(&unknown); }},
        {"overwrite", [&] { return server->OverWriteItemBinary(&unknown, file.c_str(), 1, nullptr, nullptr, 8, false); }},
        {"cancel overwrite", [&] { return server->CancelOverWriteItemBinary(&unknown); }},
        {"update", [&] { return server->UpdateServerContentProperty(&unknown, u"dc:title", u"a", u"b", nullptr, nullptr); }},
        {"cancel update", [&] { return server->CancelUpdateServerContentProperty(&unknown); }},
        {"delete", [&] { return server->DeleteServerContent(&unknown, nullptr, nullptr); }},
        {"cancel delete", [&] { return server->CancelDeleteServerContent(&unknown); }},
        {"picture", [&] { return server->GetBinaryImageDataWithTranslate(&unknown, u"res", &plain, nullptr); }},
        {"translated address", [&] { return server->GetTranslateResourceURL(&unknown, u"res", &plain); }},
        {"clear picture", [&] { return server->ClearBinaryImageData(&unknown); }},
    };
    // The calls are kept as functions with a name, so a wrong result tells which one failed. Each
    // must answer 1 at once and not through a callback.
    for (const auto& [what, call] : refused) EXPECT_EQ(call(), 1) << what;

    // Streaming takes an unknown object as it comes.
    unknown.SetAttributeByName(u"av:eventingURI", Wide(fake.BaseUrl() + "/sena-held").c_str(), 0);
    HmWString sid;
    ASSERT_EQ(server->StreamingContent(&unknown, &sid), 0);
    // The eventing address was set on the object itself, so the subscription works without the
    // server knowing the id.
    EXPECT_EQ(Narrow(sid.c_str()), "sena-2");
    EXPECT_EQ(server->StopStreamingContent(&unknown), 0);
    // The first stop forgot the subscription, so there is nothing left to stop.
    EXPECT_EQ(server->StopStreamingContent(&unknown), 1);
    EXPECT_EQ(server->StreamingContent(&copy, &sid), 1) << "the photo names no eventing address";
    server->SetCallBackFuncForGetContentNotify(nullptr, nullptr);
}

// Rygel judges what the changes send: an UpdateObject it applies, and a file
// POSTed into the import address it gives.
TEST_F(NestoraDiscovery, RygelTakesAnUpdateAndAnUploadedFile)
{
    TestSupport::TempDir dir;
    TervaneuppcTesting::Rygel rygel(dir.path() + "/rygel", 8214);
    std::string reason;
    ASSERT_TRUE(rygel.Start(60, &reason)) << reason;
    ASSERT_EQ(devices_->StartDiscovery(), 0);
    ASSERT_TRUE(WaitForEvent(HM_MEDIA_PHOTO, HM_SERVER_ADDED, rygel.Udn()));
    ASSERT_TRUE(WaitUntilSettled(HM_MEDIA_PHOTO, rygel.Udn()));
    Fetched fetched;
    IHmMediaServer* server = FetchServer(managers_[HM_MEDIA_PHOTO], rygel.Udn(), fetched);
    ASSERT_NE(server, nullptr);

    // The item to change, made by the standard request.
    const std::string created = TervaneuppcTesting::CurlSoap(
        rygel.ControlUrl(), "urn:schemas-upnp-org:service:ContentDirectory:1", "CreateObject",
        "<ContainerID>DLNA.ORG_AnyContainer</ContainerID><Elements>&lt;DIDL-Lite "
        "xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\"&gt;&lt;item id=\"\" parentID=\"DLNA.ORG_AnyContainer\" "
        "restricted=\"0\"&gt;&lt;dc:title&gt;upload&lt;/dc:title&gt;&lt;upnp:class&gt;object.item.imageItem"
        "&lt;/upnp:class&gt;&lt;res protocolInfo=\"*:*:image/jpeg:*\"/&gt;&lt;/item&gt;&lt;/DIDL-Lite&gt;</Elements>");
    // The new item's id and its import address are the server's choice and are read from the
    // answer. The address stands in escaped XML, hence the &quot; around it.
    const std::string id = Between(created, "<ObjectID>", "</ObjectID>");
    const std::string importUri = Between(created, "importUri=&quot;", "&quot;");
    ASSERT_NE(id, "<none>") << created;
    ASSERT_NE(importUri, "<none>") << created;

    Contents contents;
    server->SetCallBackFuncForGetContentNotify(&Contents::Callback, &contents);
    // The library has not seen the item yet. Fetching it by id makes the object that the changes
    // are applied to.
    ASSERT_EQ(server->GetContentByID(Wide(id).c_str(), nullptr, 0), 0);
    ASSERT_TRUE(contents.WaitFor(1));
    CHmContentBaseObject* item = contents.results[0].content;
    ASSERT_NE(item, nullptr);

    struct Changes : Collected<int> {
        static void Callback(void* self, HM_PUT_OVERWRITE_CONTENT_RESULT result)
        {
            // The address of a parameter that ends with this call is enough, because the collector
            // copies the number before it returns.
            Collected<int>::Callback(self, &result.state);
        }
        int Final()
        {
            std::unique_lock guard(lock);
            changed.wait_for(guard, 20s, [&] { return !results.empty() && results.back() != 19; });
            // -1 means that nothing arrived in time. A 19 would mean that the upload started but
            // did not finish.
            const int last = results.empty() ? -1 : results.back();
            results.clear();
            return last;
        }
    } changes;

    // A picture of three chunks into the import address reads back whole.
    const std::string scratch = dir.path() + "/scratch";
    std::filesystem::create_directories(scratch);
    ASSERT_TRUE(TervaneuppcTesting::MakeJpegs(scratch, 1));
    const std::string picture = scratch + "/pic-00.jpg";
    // A third of the size, rounded up past it, makes three chunks with a shorter last one: 1000
    // bytes give 334, 334 and 332.
    const unsigned chunk = static_cast<unsigned>(std::filesystem::file_size(picture) / 3 + 1);
    ASSERT_EQ(server->OverWriteItemBinary(item, picture.c_str(), 1, &Changes::Callback, &changes, chunk, true), 0);
    EXPECT_EQ(changes.Final(), 0);
    const std::string back = scratch + "/back.jpg";
    // -f makes curl fail on an HTTP error, so an error page is not saved and compared as if it
    // were the picture.
    ASSERT_EQ(TestSupport::Run("curl -s -f --max-time 10 --noproxy '*' -o '" + back + "' '" + importUri + "'"), 0)
        << importUri << "\n" << rygel.Log();
    // Equal bytes show that the chunks were joined in order, with nothing lost at their borders.
    EXPECT_EQ(TestSupport::Run("cmp -s '" + picture + "' '" + back + "'"), 0);

    // A title with markup characters is changed as it stands.
    ASSERT_EQ(server->UpdateServerContentProperty(item, u"dc:title", u"upload", u"Sea & <sky>", &Changes::Callback,
                                                  &changes),
              0);
    // The old title has to be the present one, "upload", for the server to accept the change.
    EXPECT_EQ(changes.Final(), 0);
    const std::string metadata = TervaneuppcTesting::CurlSoap(
        rygel.ControlUrl(), "urn:schemas-upnp-org:service:ContentDirectory:1", "Browse",
        "<ObjectID>" + id + "</ObjectID><BrowseFlag>BrowseMetadata</BrowseFlag><Filter>*</Filter>"
        "<StartingIndex>0</StartingIndex><RequestedCount>0</RequestedCount><SortCriteria></SortCriteria>");
    // The title is escaped twice, once in the item's XML and once more as text in the answer: "&"
    // becomes "&amp;" and then "&amp;amp;". One level more or less would mean that the library
    // escaped the title wrongly.
    EXPECT_EQ(Between(metadata, "dc:title&gt;", "&lt;/dc:title"), "Sea &amp;amp; &amp;lt;sky&amp;gt;") << metadata;
    // contents is local and the server is not, so the callback is taken back before the test ends.
    server->SetCallBackFuncForGetContentNotify(nullptr, nullptr);
}
