// The control-point layer against real peers on loopback, each test in a
// private network namespace of its own process: minidlna (discovery,
// bye-bye, Browse judged by curl) and the fake maker's server (the maker's
// description fields, "av:" DIDL-Lite, headers, scripted faults, Digest).
#include "Tervaneuppc/HncAVServices.h"
#include "Tervaneuppc/HncContentDirectory.h"
#include "Tervaneuppc/HncDeviceManager.h"
#include "Tervaneuppc/HncHeaders.h"
#include "Tervaneuppc/HncInternal.h"
#include "Tervaneuppc/HncLocalPlayback.h"
#include "Tervaneuppc/HncMakerStreams.h"
#include "Tervaneuppc/HncPOSTContents.h"
#include "testing/FakeMakerServer.h"
#include "testing/MiniDlna.h"
#include "testing/PrivateNetwork.h"
#include "testing/RawDevice.h"

#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <regex>
#include <set>
#include <thread>
#include <tuple>

namespace {

using TervaneuppcTesting::Announcer;
using TervaneuppcTesting::FakeMakerServer;
using TervaneuppcTesting::MiniDlna;
using TervaneuppcTesting::RawDevice;
using namespace std::chrono_literals;

// What the device-list callback reported, for waiting on.
struct Discovered {
    // Guards events, which the callback fills while a test may be waiting on it. Code that reads
    // events directly has to take this lock too, as the tests at the end of this file do.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<int, std::string>> events; // (message, UDN)

    // Servers stopped after this record is gone still say bye-bye.
    ~Discovered() { HncDeviceManager::RemoveInstance(); }

    // Hands a report over to the waiting test. The context has to be the Discovered given to
    // AsyncGetDeviceList, and that record must outlive the request, so its destructor removes the
    // manager.
    static void Callback(void* context, int message, const char16_t* udn, hncStatus status)
    {
        auto* self = static_cast<Discovered*>(context);
        std::lock_guard guard(self->lock);
        // A non-zero status is appended to the UDN, so a report with an empty UDN and status 21 is
        // stored as "#21". A wait for a bare UDN therefore matches only a report whose status was
        // zero.
        self->events.emplace_back(message, Hnc::ToUtf8(udn) + (status ? "#" + std::to_string(status) : ""));
        self->changed.notify_all();
    }

    // Looks through the whole history for an exact pair of message and UDN and leaves it there, so
    // the same event can satisfy several waits. False means that the time ran out, which the
    // negative tests rely on.
    bool WaitFor(int message, const std::string& udn, int seconds = 15)
    {
        std::unique_lock guard(lock);
        // The condition is checked under the lock before the first sleep, so an event that arrived
        // before the call returns at once and a spurious wake-up does no harm.
        return changed.wait_for(guard, std::chrono::seconds(seconds), [&] {
            for (const auto& [m, u] : events)
                if (m == message && u == udn) return true;
            return false;
        });
    }
};

// Base of the tests here. It skips a test that has no namespace of its own, and afterwards takes
// down the shared device manager and puts back the limits, so one test's settings don't reach the
// next.
class TervaneuppcNetwork : public testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from this function alone. A derived SetUp goes on running after it
        // and has to ask IsSkipped() itself.
        if (!TervaneuppcTesting::InPrivateNetwork()) GTEST_SKIP() << "no private network namespace";
    }
    void TearDown() override
    {
        // The manager goes before the limits are put back, so what it still has under way ends
        // under the limits the test chose. A Discovered in the test body has already removed it
        // once by then, so removal has to bear repeating.
        HncDeviceManager::RemoveInstance();
        Hnc::CurrentLimits() = limits_;
    }

private:
    // Copied when the fixture is constructed, before SetUp and the test body can change anything.
    // GoogleTest builds a new fixture for each test.
    const Hnc::Limits limits_ = Hnc::CurrentLimits();
};

// The command line of the program under test; callers append a subcommand such as " list 8" or "
// browse " with a UDN and an object id. The macro has to be defined by the build.
std::string Cds() { return DISCARO_CDS_PROGRAM; }

// Runs the listing program on a second thread, because its output is complete only when it ends,
// while the server has to be stopped in the middle of its run.
TEST_F(TervaneuppcNetwork, MiniDlnaIsListedThenGoneAfterItsByeBye)
{
    TestSupport::TempDir dir;
    MiniDlna server(dir.path() + "/dlna", 8201);
    ASSERT_TRUE(TervaneuppcTesting::MakeJpegs(server.MediaFolder(), 2));
    std::string reason;
    ASSERT_TRUE(server.Start(30, &reason)) << reason;
    std::string output;
    // An answer to the search may wait up to its MX (3 s) before it leaves.
    std::thread lister([&] { output = TestSupport::Output(Cds() + " list 8"); });
    // Has to be longer than the 3 s an answer may be delayed, yet short enough that the program is
    // still listening when the server stops. Otherwise the "device" line or the "gone" line would
    // be missing.
    std::this_thread::sleep_for(std::chrono::milliseconds(5000));
    server.Stop();
    // The thread writes output, so nothing may read it before the join.
    lister.join();
    EXPECT_NE(output.find("device " + server.Udn() + " Discaro Test Media\n"), std::string::npos) << output;
    EXPECT_NE(output.find("gone " + server.Udn() + "\n"), std::string::npos) << output;
    // Needs the two checks above: a missing "gone " gives npos, the largest value, and this
    // comparison alone would then pass.
    EXPECT_LT(output.find("device "), output.find("gone ")) << output;
}

// Sends the same Browse twice, once through curl and once through the program, reduces both
// answers to the same plain text and compares them. Order counts as well as content.
TEST_F(TervaneuppcNetwork, BrowseOfMiniDlnaAgreesWithCurl)
{
    TestSupport::TempDir dir;
    MiniDlna server(dir.path() + "/dlna", 8202);
    ASSERT_TRUE(TervaneuppcTesting::MakeJpegs(server.MediaFolder(), 3));
    std::string reason;
    ASSERT_TRUE(server.Start(30, &reason)) << reason;
    for (const char* id : {"0", "3"}) {
        // A RequestedCount of 0 asks for all children, so both sides should see the complete list
        // without paging.
        const std::string judge = TervaneuppcTesting::CurlSoap(
            server.ControlUrl(), "urn:schemas-upnp-org:service:ContentDirectory:1", "Browse",
            std::string("<ObjectID>") + id +
                "</ObjectID><BrowseFlag>BrowseDirectChildren</BrowseFlag><Filter>*</Filter>"
                "<StartingIndex>0</StartingIndex><RequestedCount>0</RequestedCount><SortCriteria></SortCriteria>");
        // The match results hold iterators into judge, not copies, so judge must stay alive and
        // unchanged while they are used.
        std::smatch total;
        ASSERT_TRUE(std::regex_search(judge, total, std::regex("<TotalMatches>(\\d+)</TotalMatches>"))) << judge;
        std::string expected = "result ";
        std::smatch returned;
        ASSERT_TRUE(std::regex_search(judge, returned, std::regex("<NumberReturned>(\\d+)</NumberReturned>")));
        // Builds the program's own header line: "result ", the number returned, a space, the
        // total. Three of three gives "result 3 3", and the object ids follow, one to a line.
        expected += returned[1].str() + " " + total[1].str() + "\n";
        // The DIDL-Lite travels escaped inside the SOAP answer, so an id is normally enclosed in
        // &quot; rather than in plain quotes. Both are accepted, and the id ends at the next & or
        // quote. The id has to be the element's first attribute to be found.
        const std::regex objectId("(?:item|container) id=(?:&quot;|\")([^&\"]+)");
        for (auto it = std::sregex_iterator(judge.begin(), judge.end(), objectId); it != std::sregex_iterator(); ++it)
            expected += (*it)[1].str() + "\n";

        const std::string output = TestSupport::Output(Cds() + " browse " + server.Udn() + " " + id);
        std::string seen;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("result ", 0) == 0) seen += line + "\n";
            // Takes the word after "object ", which is 7 characters long, up to the next space.
            // Without a second space find gives npos, the length stays huge and substr returns the
            // rest of the line.
            if (line.rfind("object ", 0) == 0) seen += line.substr(7, line.find(' ', 7) - 7) + "\n";
        }
        EXPECT_EQ(seen, expected) << output << judge;
    }

    // Its ConnectionManager through the same layer.
    Discovered found;
    ASSERT_EQ(HncDeviceManager::GetInstance()->AsyncGetDeviceList(Discovered::Callback, &found,
                                                                   HncDeviceManager::LocalNetwork),
              HNC_OK);
    // The program above ran as a process of its own, so this process has to discover the server
    // itself. The proxies below are given little more than the UDN, hence the wait before they are
    // built.
    ASSERT_TRUE(found.WaitFor(0, server.Udn()));
    HncConnectionManager connections(Hnc::ToUtf16(server.Udn()).c_str(), u"");
    HncString source, sink, ids;
    ASSERT_EQ(connections.GetProtocolInfo(&source, &sink), HNC_OK);
    EXPECT_NE(Hnc::ToUtf8(source.c_str()).find("http-get:*:image/jpeg:"), std::string::npos);
    ASSERT_EQ(connections.GetCurrentConnectionIDs(&ids), HNC_OK);
    // In UPnP, 0 is the id of the default connection of a device that doesn't manage connections
    // one by one.
    EXPECT_EQ(ids.str(), u"0");
    HncAVTransport none(Hnc::ToUtf16(server.Udn()).c_str(), u"");
    EXPECT_EQ(none.Stop(0), HNC_ERR_FAILED); // a server has no AVTransport
}

// Runs two servers side by side, one for each way of publishing the maker's data, and reads both
// through the same description calls.
TEST_F(TervaneuppcNetwork, MakerFieldsOfBothGenerationsReadBack)
{
    FakeMakerServer::Options gen2;
    // The second server also needs a UDN of its own, because the manager and the waits below tell
    // devices apart by it.
    gen2.generation = 2;
    gen2.udn = "uuid:fa4e0000-0000-1010-8000-000000000002";
    FakeMakerServer second(gen2);
    FakeMakerServer third(FakeMakerServer::Options{});
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(third.Start());
    Discovered found;
    HncDeviceManager* manager = HncDeviceManager::GetInstance();
    ASSERT_EQ(manager->AsyncGetDeviceList(Discovered::Callback, &found, HncDeviceManager::LocalNetwork), HNC_OK);
    ASSERT_TRUE(found.WaitFor(0, second.Udn()));
    ASSERT_TRUE(found.WaitFor(0, third.Udn()));

    HncRootDevice root;
    HncDeviceDescription description;
    HncString text;
    unsigned code = 0;
    ASSERT_EQ(manager->GetRootDeviceByID(u"uuid:fa4e0000-0000-1010-8000-000000000002", &root), HNC_OK);
    ASSERT_EQ(root.GetDeviceDescriptionByID(u"uuid:fa4e0000-0000-1010-8000-000000000002", &description), HNC_OK);
    ASSERT_EQ(description.GetModelDescription(&text), HNC_OK);
    // This generation packs its data into the model description, separated by colons, and has no
    // version element. That is why the version getter just below has to fail instead of returning
    // an empty text.
    EXPECT_EQ(text.str(), u"av:1.0:4:Discaro test server");
    EXPECT_EQ(description.GetTervaneAVVersion(&text), HNC_ERR_FAILED);
    ASSERT_EQ(root.GetIPAddress(&text), HNC_OK);
    EXPECT_EQ(text.str(), u"127.0.0.1");
    EXPECT_EQ(root.GetNumberOfMediaServers(), 1u);

    ASSERT_EQ(manager->GetRootDeviceByID(u"uuid:fa4e0000-0000-1010-8000-000000000001", &root), HNC_OK);
    ASSERT_EQ(root.GetMediaServerDescription(0, &description), HNC_OK);
    // Pairs a getter with the text it should give, through pointers to member functions, so one
    // loop checks them all and a new text field needs one more row.
    struct Field {
        hncStatus (HncDeviceDescription::*get)(HncString*) const;
        const char16_t* value;
    };
    for (const Field& f : {Field{&HncDeviceDescription::GetTervaneAVVersion, u"1.0,2.5"},
                           Field{&HncDeviceDescription::GetTervaneMediaTypeCode, u"4"},
                           Field{&HncDeviceDescription::GetTervaneModelName, u"FakeRecorder"},
                           Field{&HncDeviceDescription::GetTervaneModelVersion, u"3.1"},
                           Field{&HncDeviceDescription::GetTervanePhysicalUnitID, u"PU-0042"},
                           Field{&HncDeviceDescription::GetFriendlyName, u"Living Room - Fake"}}) {
        ASSERT_EQ((description.*f.get)(&text), HNC_OK);
        EXPECT_EQ(text.str(), f.value);
    }
    ASSERT_EQ(description.GetTervaneVideoFunctionCode(&code), HNC_OK);
    EXPECT_EQ(code, 0x20u);
    ASSERT_EQ(description.GetTervanePhotoFunctionCode(&code), HNC_OK);
    EXPECT_EQ(code, 1u);
    HncServiceProperty service;
    ASSERT_EQ(description.GetContentDirectoryProperty(&service), HNC_OK);
    // The answer is a status and not a bool, so compare it with HNC_OK; using it as a condition
    // would confuse the two outcomes.
    EXPECT_EQ(service.IsActionAvailable("X_AbsoluteDestroyObject"), HNC_OK);
    EXPECT_EQ(service.IsActionAvailable("DestroyObject"), HNC_ERR_FAILED);
}

// Adds a running fake server, already discovered, and a ContentDirectory proxy for it. Tests
// script the server through fake_, act through directory_ and then judge what the server recorded.
class TervaneuppcFake : public TervaneuppcNetwork {
protected:
    void SetUp() override
    {
        TervaneuppcNetwork::SetUp();
        // The base class may have skipped the test, and its return doesn't stop this function.
        // Going on would start a server outside a private network.
        if (IsSkipped()) return;
        // Set before discovery starts, because a later test expects the header on every recorded
        // request, and those include the first read of the description.
        ASSERT_EQ(HncAVVersion::GetInstance()->SetHeaderValue(u"av=2.0;hn=\"PC\";mv=\"1.3.00\""), HNC_OK);
        fake_ = std::make_unique<FakeMakerServer>(FakeMakerServer::Options{});
        ASSERT_TRUE(fake_->Start());
        ASSERT_EQ(HncDeviceManager::GetInstance()->AsyncGetDeviceList(Discovered::Callback, &found_,
                                                                       HncDeviceManager::LocalNetwork),
                  HNC_OK);
        ASSERT_TRUE(found_.WaitFor(0, fake_->Udn()));
        directory_ = std::make_unique<HncContentDirectory>(u"uuid:fa4e0000-0000-1010-8000-000000000001",
                                                           u"urn:upnp-org:serviceId:ContentDirectory");
    }
    // Takes things down from the user to the used: the proxy, then the manager, then the server,
    // so neither client outlives its peer. fake_ is null when the test was skipped, as TearDown
    // runs even then.
    void TearDown() override
    {
        directory_.reset();
        TervaneuppcNetwork::TearDown();
        if (fake_) fake_->Stop();
    }
    // Browses the root for its status alone. The counts are dropped, but the objects stay in
    // directory_, where the caller can look at them.
    hncStatus BrowseRoot()
    {
        unsigned returned = 0, total = 0, update = 0;
        return directory_->Browse(u"0", u"BrowseDirectChildren", u"*", 0, 0, u"", &returned, &total, &update);
    }

    // Declared first and so destroyed last, because discovery reports into it for as long as the
    // manager lives.
    Discovered found_;
    std::unique_ptr<FakeMakerServer> fake_;
    std::unique_ptr<HncContentDirectory> directory_;
};

TEST_F(TervaneuppcFake, AvDidlOfTheMakerReadsByNamespaceAndEveryRequestCarriesTheClientHeader)
{
    unsigned returned = 0, total = 0, update = 0;
    ASSERT_EQ(directory_->Browse(u"0", u"BrowseDirectChildren", u"*", 0, 0, u"", &returned, &total, &update), HNC_OK);
    EXPECT_EQ(returned, 3u);
    EXPECT_EQ(total, 3u);
    EXPECT_EQ(update, 7u);
    EXPECT_EQ(directory_->GetNumberOfContainers(), 1u);
    EXPECT_EQ(directory_->GetNumberOfItems(), 2u);
    HncCDSBaseObject recording;
    ASSERT_EQ(directory_->GetItem(0, &recording), HNC_OK);
    HncString value;
    // The name is a small path: "@id" is an attribute of the object, "dc:title" a child element,
    // "res@size" an attribute of a child. The index counts the values found under that name, not
    // the elements.
    struct Case {
        const char16_t* name;
        unsigned index;
        const char16_t* value;
    };
    for (const Case& c : {Case{u"@id", 0, u"21"}, Case{u"dc:title", 0, u"Recording & more"},
                          Case{u"av:allowedOperation", 0, u"Play,Download"},
                          Case{u"res@av:allowedOperation", 0, u"Play"}, Case{u"res@size", 0, u"1234"},
                          Case{u"av:passwordProtection@av:authParam", 0, u"digest,password"}}) {
        ASSERT_EQ(recording.GetPropertyValue(c.name, c.index, &value), HNC_OK);
        EXPECT_EQ(value.str(), c.value);
    }
    unsigned element = 0;
    ASSERT_EQ(recording.GetElementIndexByPropertyName(u"res@size", 0, &element), HNC_OK);
    EXPECT_EQ(element, 1u); // the second res, though the first has no size
    // Same rule with a namespaced attribute: value 0 sits on element 1, so the first
    // passwordProtection element has no authParam and is passed over.
    ASSERT_EQ(recording.GetElementIndexByPropertyName(u"av:passwordProtection@av:authParam", 0, &element), HNC_OK);
    EXPECT_EQ(element, 1u);

    HncString caps;
    EXPECT_EQ(directory_->GetSortCapabilities(&caps), HNC_OK);
    EXPECT_EQ(caps.str(), u"dc:title,dc:date");
    // Fetches a file as well, so that the header check below covers playback and not just SOAP
    // calls and the description.
    HncLocalPlayback playback;
    ASSERT_EQ(playback.SetURL(Hnc::ToUtf16(fake_->BaseUrl() + "/res/22.jpg").c_str()), HNC_OK);
    EXPECT_EQ(playback.Play(), HNC_OK);

    // Collects the methods seen, because the loop would also pass over an empty list of requests.
    // The comparison at the end proves that both kinds were examined.
    std::set<std::string> methods;
    for (const FakeMakerServer::Request& request : fake_->Requests()) {
        methods.insert(request.method);
        auto header = request.headers.find("x-av-client-info");
        // Has to be an ASSERT: the next line dereferences the iterator, which is not allowed at
        // end().
        ASSERT_NE(header, request.headers.end()) << request.method << " " << request.path;
        EXPECT_EQ(header->second, "av=2.0;hn=\"PC\";mv=\"1.3.00\"");
    }
    EXPECT_EQ(methods, (std::set<std::string>{"GET", "POST"}));
}

// Puts the server through one fault after another on the same proxy. Each has to end in its own
// status and leave no objects, and a normal browse has to work again afterwards.
TEST_F(TervaneuppcFake, HostileAndBrokenAnswersFailWithAStatusAndLeaveNoResult)
{
    // 64 KiB, far below the 1 MiB body of the oversized case, which must therefore be refused for
    // its size. TearDown restores the limit.
    Hnc::CurrentLimits().maxSoapBytes = 64 * 1024;
    using F = FakeMakerServer::Fault;
    // The meaning of value depends on the fault: a body size, an HTTP status, a UPnP error code or
    // a delay in milliseconds. It is 0 where the fault takes none.
    struct Case {
        const char* what;
        F fault;
        unsigned value;
        hncStatus status;
    };
    const Case cases[] = {
        {"malformed DIDL-Lite", F::MalformedDidl, 0, HNC_ERR_MALFORMED},
        {"oversized", F::Oversized, 1024 * 1024, HNC_ERR_TOO_LARGE},
        {"stalled", F::Stall, 0, HNC_ERR_TIMEOUT},
        {"trickling, a byte every 20 ms", F::Trickle, 20, HNC_ERR_TIMEOUT},
        {"cut body", F::CutBody, 0, HNC_ERR_MALFORMED},
        {"busy", F::HttpStatus, 503, HNC_ERR_BUSY},
        {"not found", F::HttpStatus, 404, HNC_ERR_NO_SUCH_OBJECT},
        {"no such object", F::UpnpFault, 701, HNC_ERR_NO_SUCH_OBJECT},
        {"no such container", F::UpnpFault, 710, HNC_ERR_NO_SUCH_CONTAINER},
        {"external entity", F::ExternalEntity, 0, HNC_ERR_MALFORMED},
        {"billion laughs", F::BillionLaughs, 0, HNC_ERR_MALFORMED},
    };
    // Fills the proxy first, so the first fault has real objects to clear and the check for 0
    // objects isn't met by a proxy that was empty from the start.
    ASSERT_EQ(BrowseRoot(), HNC_OK);
    for (const Case& c : cases) {
        fake_->SetFault(c.fault, c.value);
        // A short deadline for the answers that never end; the others get
        // a long one, which a slow (thread-checked) run never reaches.
        const bool endless = c.status == HNC_ERR_TIMEOUT;
        // Set anew for each case. If 1 s applied to all, a slow run could turn another fault into
        // a time-out and hide the status that is being tested.
        Hnc::CurrentLimits().requestTimeout = endless ? std::chrono::seconds(1) : std::chrono::seconds(30);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(BrowseRoot(), c.status) << c.what;
        EXPECT_EQ(directory_->GetTotalNumberOfObjects(), 0u) << c.what;
        if (endless) {
            // The deadline is 1 s and the rest is slack for a slow machine. The trickling case
            // needs this check most, as its bytes keep coming and a limit on silence alone
            // wouldn't end it.
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.what;
        }
    }
    // The external entity must be refused without being fetched, so this path may not appear among
    // the requests.
    for (const FakeMakerServer::Request& request : fake_->Requests()) EXPECT_NE(request.path, "/evil");
    fake_->SetFault(F::None);
    EXPECT_EQ(BrowseRoot(), HNC_OK);
}

// Plays the same resource with no password, a wrong one and the right one, then searches all
// recorded requests for the password in clear text.
TEST_F(TervaneuppcFake, AProtectedResourceNeedsItsPasswordWhichNoRequestShows)
{
    const std::u16string url = Hnc::ToUtf16(fake_->BaseUrl() + "/res/protected.bin");
    HncLocalPlayback without;
    ASSERT_EQ(without.SetURL(url.c_str()), HNC_OK);
    EXPECT_EQ(without.Play(), HNC_ERR_AUTHENTICATION);

    HncPasswordSetting wrong;
    // The first argument selects the kind of password: 0 here, with the id of the protected
    // resource, and 1 for the write password in the upload test.
    ASSERT_EQ(wrong.AddPassword(0, FakeMakerServer::kProtectedId, "not-it"), HNC_OK);
    HncLocalPlayback refused;
    refused.SetURL(url.c_str());
    refused.SetPasswordInfo(wrong);
    EXPECT_EQ(refused.Play(), HNC_ERR_AUTHENTICATION);

    HncPasswordSetting right;
    ASSERT_EQ(right.AddPassword(0, FakeMakerServer::kProtectedId, FakeMakerServer::kProtectedPassword), HNC_OK);
    HncLocalPlayback with;
    with.SetURL(url.c_str());
    with.SetPasswordInfo(right);
    ASSERT_EQ(with.Play(), HNC_OK);
    std::string body;
    char buffer[512];
    // A successful read with a count of 0 marks the end. A failing read ends the loop too, and the
    // comparison of the body then shows what is missing.
    int count = 0;
    while (with.Read(buffer, sizeof buffer, &count, 5) == HNC_OK && count > 0) body.append(buffer, count);
    EXPECT_EQ(body, FakeMakerServer::kProtectedBody);

    // Proves that an Authorization header was sent at all; without it the search for the password
    // could pass on requests that carried no credentials.
    bool sawDigest = false;
    for (const FakeMakerServer::Request& request : fake_->Requests()) {
        EXPECT_EQ(request.path.find(FakeMakerServer::kProtectedPassword), std::string::npos);
        for (const auto& [name, value] : request.headers) {
            EXPECT_EQ(value.find(FakeMakerServer::kProtectedPassword), std::string::npos) << name;
            if (name == "authorization") {
                EXPECT_EQ(value.rfind("Digest ", 0), 0u) << value;
                sawDigest = true;
            }
        }
    }
    EXPECT_TRUE(sawDigest);
}

// Uploads the same 20 bytes to an open and to a locked address, with and without the right
// password, and compares the bytes the server kept.
TEST_F(TervaneuppcFake, UploadsArriveWholeAndALockedOneNeedsTheWritePassword)
{
    const std::string body = "0123456789abcdefghij";
    struct Case {
        const char* path;
        const char* password; // write password, or none
        hncStatus status;
    };
    for (const Case& c : {Case{"/import", nullptr, HNC_OK}, Case{"/import-locked", nullptr, HNC_ERR_AUTHENTICATION},
                          Case{"/import-locked", "nope", HNC_ERR_AUTHENTICATION},
                          Case{"/import-locked", FakeMakerServer::kWritePassword, HNC_OK}}) {
        HncPOSTContents upload;
        ASSERT_EQ(upload.SetURL(Hnc::ToUtf16(fake_->BaseUrl() + c.path).c_str()), HNC_OK);
        ASSERT_EQ(upload.SetContentType(u"video/mpeg"), HNC_OK);
        // The length is declared before the first Write and has to equal the bytes that follow; a
        // short upload is the subject of a later test.
        ASSERT_EQ(upload.SetContentLength(body.size()), HNC_OK);
        if (c.password) {
            HncPasswordSetting passwords;
            ASSERT_EQ(passwords.AddPassword(1, "", c.password), HNC_OK);
            upload.SetPasswordInfo(passwords);
        }
        hncStatus status = HNC_OK;
        HncString answer;
        // Sends pieces of 8, 8 and 4 bytes and stops at the first failure, since a refusal may
        // show in a Write before the body is through.
        for (std::size_t at = 0; at < body.size() && status == HNC_OK; at += 8) {
            const unsigned piece = static_cast<unsigned>(std::min<std::size_t>(8, body.size() - at));
            status = upload.Write(body.data() + at, piece, &answer);
        }
        // Only an upload without an error is finished. Calling WriteEnd regardless would overwrite
        // the status that the failed Write gave.
        if (status == HNC_OK) status = upload.WriteEnd();
        EXPECT_EQ(status, c.status) << c.path << " " << (c.password ? c.password : "");
        if (c.status == HNC_OK) {
            // The answer is read after WriteEnd though it was handed to Write, so the string has
            // to live until the upload has ended. The 20 is the full body, which shows that no
            // piece was lost.
            EXPECT_EQ(answer.str(), u"imported 20");
            EXPECT_EQ(fake_->Imports().back(), body);
        }
    }
    // Two of the four cases succeed, so a refused upload must leave nothing behind, not even a
    // partial body.
    EXPECT_EQ(fake_->Imports().size(), 2u);
    for (const FakeMakerServer::Request& request : fake_->Requests()) {
        if (request.method == "POST" || request.method == "HEAD") {
            EXPECT_EQ(request.headers.count("x-av-client-info"), 1u) << request.method << request.path;
        }
        for (const auto& [name, value] : request.headers)
            EXPECT_EQ(value.find(FakeMakerServer::kWritePassword), std::string::npos);
    }
}

// Checks the changing calls from both ends: the status and result the caller gets, and the XML
// that the server received.
TEST_F(TervaneuppcFake, ChangesCreateUpdateDestroyAndTheSchema)
{
    HncCDSBaseObject element;
    // A new object has no id yet: it is sent empty and the server assigns one. The parent below
    // has to agree with the container passed to CreateObject.
    element.SetNewPropertyAndValue(u"@id", u"");
    element.SetNewPropertyAndValue(u"@parentID", u"10");
    element.SetNewPropertyAndValue(u"dc:title", u"Clip & co");
    element.SetNewPropertyAndValue(u"upnp:class", u"object.item.videoItem");
    ASSERT_EQ(directory_->CreateObject(u"10", element), HNC_OK);
    HncCDSBaseObject created;
    // CreateObject leaves the object that the server returned in the proxy, in the same place
    // where Browse puts its results.
    ASSERT_EQ(directory_->GetObjectA(0, &created), HNC_OK);
    HncString value;
    ASSERT_EQ(created.GetPropertyValue(u"res@importUri", 0, &value), HNC_OK);
    EXPECT_EQ(value.str(), Hnc::ToUtf16(fake_->BaseUrl() + "/import"));
    // Taken at once, because back() means the latest request and the next call to the server
    // replaces it.
    const std::string sent = fake_->Requests().back().body;
    // The title is escaped twice: & becomes &amp; in the DIDL-Lite, and that text is escaped again
    // as it goes into the SOAP argument, giving &amp;amp;. Escaping once would make the server
    // read broken XML.
    EXPECT_NE(sent.find("&lt;dc:title&gt;Clip &amp;amp; co&lt;/dc:title&gt;"), std::string::npos) << sent;
    EXPECT_NE(sent.find("<ContainerID>10</ContainerID>"), std::string::npos);

    EXPECT_EQ(directory_->UpdateObject(u"21", u"<dc:title>a</dc:title>", u"<dc:title>b</dc:title>"), HNC_OK);
    EXPECT_NE(fake_->Requests().back().body.find("<NewTagValue>&lt;dc:title&gt;b&lt;/dc:title&gt;</NewTagValue>"),
              std::string::npos);
    EXPECT_EQ(directory_->X_TervaneAbsoluteDestroyObject(u"21"), HNC_OK);
    EXPECT_EQ(directory_->X_TervaneAbsoluteDestroyObject(u"5"), HNC_ERR_NO_SUCH_OBJECT);

    HncCDSTervaneGetSchemaResponse schema;
    ASSERT_EQ(directory_->X_TervaneGetSchema(u"object.item.videoItem", u"dc:title,av:recordQualityMode,upnp:rating",
                                             &schema),
              HNC_OK);
    unsigned count = 0;
    ASSERT_EQ(schema.GetNumberOfPropertyInfo(&count), HNC_OK);
    // Three names were asked for, separated by commas, and each has an entry, so the indexes 0 to
    // 2 are valid.
    EXPECT_EQ(count, 3u);
    HncString operations;
    ASSERT_EQ(schema.GetOperationCodeByIndex(0, &operations), HNC_OK);
    EXPECT_EQ(operations.str(), u"rcws");
    // Passing null for the list asks for the number of values alone.
    ASSERT_EQ(schema.GetAllowdValueListByIndex(1, nullptr, &count), HNC_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_NE(fake_->Requests().back().body.find("<ClassName>object.item.videoItem</ClassName>"), std::string::npos);
}

TEST_F(TervaneuppcFake, AProxyOfTheEnvironmentIsNotUsed)
{
    // A dead proxy: every request through it would fail.
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    ::setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
    // An EXPECT on purpose: an ASSERT would leave the function before the variables are cleared,
    // and later tests in this process would inherit the dead proxy. Both spellings are set because
    // HTTP clients differ in which one they read.
    EXPECT_EQ(BrowseRoot(), HNC_OK);
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
}

// Declares 100 bytes and sends 3. The end has to report a failure, the upload must then accept no
// more data, and the server must not count it as an import.
TEST_F(TervaneuppcFake, AnUploadCutShortFails)
{
    HncPOSTContents upload;
    ASSERT_EQ(upload.SetURL(Hnc::ToUtf16(fake_->BaseUrl() + "/import").c_str()), HNC_OK);
    ASSERT_EQ(upload.SetContentLength(100), HNC_OK);
    ASSERT_EQ(upload.Write("abc", 3, nullptr), HNC_OK);
    EXPECT_NE(upload.WriteEnd(), HNC_OK);
    EXPECT_NE(upload.Write("x", 1, nullptr), HNC_OK); // over
    EXPECT_TRUE(fake_->Imports().empty());
}

// What a film-roll index or SENA subscription delivered: (number or type,
// text, status).
struct Deliveries {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::tuple<int, std::string, hncStatus>> seen;

    // Common end of both callbacks. A null text is stored as an empty string, which is how the
    // closing reports look in the expected lists.
    void Add(int number, const char16_t* text, hncStatus status)
    {
        std::lock_guard guard(lock);
        seen.emplace_back(number, text ? Hnc::ToUtf8(text) : "", status);
        changed.notify_all();
    }
    // Packs two fields into one number to keep the expected list short: record 2 with 25 in
    // values[3] gives 2025. A null record carries only a status and is stored as -1.
    static void OnIndex(void* context, const HncFilmRollIndex* record, hncStatus status)
    {
        static_cast<Deliveries*>(context)->Add(record ? record->number * 1000 + record->values[3] : -1,
                                               record ? record->text : nullptr, status);
    }
    static void OnSena(void* context, const HncSENANotification* notification, hncStatus status)
    {
        static_cast<Deliveries*>(context)->Add(notification ? notification->type : -1,
                                               notification ? notification->value : nullptr, status);
    }
    // Waits until at least n deliveries have come since the record was made, so n is a running
    // total and not a number of further ones.
    bool WaitFor(std::size_t n)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return seen.size() >= n; });
    }
};

using Delivery = std::tuple<int, std::string, hncStatus>;

// Covers both uses of a film roll: a subscription that delivers index records, and an image stream
// that the caller pulls in pieces and can reposition.
TEST_F(TervaneuppcFake, FilmRollIndexAndImageStream)
{
    // Outside the block, so it outlives the roll that reports into it. Once the block has closed,
    // seen can be compared without taking the lock.
    Deliveries index;
    {
        HncFilmRoll roll;
        ASSERT_EQ(roll.SetIndexFileURL(Hnc::ToUtf16(fake_->BaseUrl() + "/busy").c_str()), HNC_OK);
        // A refused subscription is reported by the return value alone: the expected list below
        // holds nothing for it. The same roll can then be given another address.
        EXPECT_EQ(roll.Subscribe(Deliveries::OnIndex, &index), HNC_ERR_BUSY);
        ASSERT_EQ(roll.SetIndexFileURL(Hnc::ToUtf16(fake_->BaseUrl() + "/filmroll/index.txt").c_str()), HNC_OK);
        ASSERT_EQ(roll.Subscribe(Deliveries::OnIndex, &index), HNC_OK);
        ASSERT_TRUE(index.WaitFor(3));
    }
    // The bytes c3 a8 are è in UTF-8, so this also checks that text beyond ASCII survives the
    // conversions. The end of the index comes as a record of its own.
    EXPECT_EQ(index.seen, (std::vector<Delivery>{Delivery{1000, "Opening", HNC_OK},
                                                 Delivery{2025, "Sc\xc3\xa8ne 2", HNC_OK},
                                                 Delivery{-1, "", HNC_FILMROLL_INDEX_END}}));

    const std::string expected = FakeMakerServer::FilmRollStream();
    HncFilmRoll roll;
    ASSERT_EQ(roll.SetFilmRollFileURL(Hnc::ToUtf16(fake_->BaseUrl() + "/filmroll/stream.bin").c_str()), HNC_OK);
    std::string read;
    char buffer[16];
    int received = 0;
    // A full buffer means there may be more, a short one means the end. If the length is a
    // multiple of 16, one further read returns 0 bytes and ends the loop.
    do {
        ASSERT_EQ(roll.GetImageData(buffer, sizeof buffer, &received, 1), HNC_OK);
        read.append(buffer, received);
    } while (received == sizeof buffer);
    EXPECT_EQ(read, expected);
    ASSERT_EQ(roll.GetImageData(buffer, 12, &received, 1), HNC_OK);
    EXPECT_EQ(received, 0); // stays at the end

    ASSERT_EQ(roll.SeekByTime(0, 1, 2, 3), HNC_OK);
    ASSERT_EQ(roll.GetImageData(buffer, 4, &received, 1), HNC_OK);
    EXPECT_EQ(std::string(buffer, received), "ihdr"); // from a position the stream starts at a chunk
    // The four numbers of SeekByTime go out as a header, joined by commas, with the request that
    // the read after the seek makes.
    EXPECT_EQ(fake_->Requests().back().headers.at("x-av-seek-position"), "0,1,2,3");
    EXPECT_EQ(roll.StopDataReception(), HNC_OK);
}

// First lets a stream run to its end, which is reported like a notification, then leaves another
// one by Unsubscribe, after which nothing may be reported.
TEST_F(TervaneuppcFake, SenaNotificationsThenTheEndOrNothingAfterUnsubscribe)
{
    Deliveries events;
    {
        HncSENA sena;
        HncString sid;
        ASSERT_EQ(sena.SetURL(Hnc::ToUtf16(fake_->BaseUrl() + "/sena").c_str()), HNC_OK);
        ASSERT_EQ(sena.Subscribe(Deliveries::OnSena, &events, &sid), HNC_OK);
        EXPECT_EQ(sid.str(), u"sena-1");
        // Three notifications and the closing report, which comes without a notification and is
        // therefore stored as -1.
        ASSERT_TRUE(events.WaitFor(4));
    }
    EXPECT_EQ(events.seen, (std::vector<Delivery>{Delivery{0, "started", HNC_OK}, Delivery{5, "buffer low", HNC_OK},
                                                  Delivery{9, "other", HNC_OK},
                                                  Delivery{-1, "", HNC_SENA_STREAM_ENDED}}));

    Deliveries held;
    HncSENA sena;
    HncString sid;
    ASSERT_EQ(sena.SetURL(Hnc::ToUtf16(fake_->BaseUrl() + "/sena-held").c_str()), HNC_OK);
    ASSERT_EQ(sena.Subscribe(Deliveries::OnSena, &held, &sid), HNC_OK);
    ASSERT_TRUE(held.WaitFor(1));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(sena.Unsubscribe(), HNC_OK);
    // Unsubscribe has to break off a stream that is still open. Waiting for the server to end it
    // would exceed these 2 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    // Gives a late delivery the time to show itself; without the pause the count below could be
    // taken too early to prove anything.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Declared after sena and so released before sena is destroyed; a callback still waiting for
    // the lock couldn't hold up that destructor.
    std::lock_guard guard(held.lock);
    EXPECT_EQ(held.seen.size(), 1u);
}

// Evented variables as the callbacks see them.
struct Events {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<std::string, std::string>> seen;

    static void Callback(void* context, const hncNotifiedVariable* variable, unsigned count, unsigned long)
    {
        auto* self = static_cast<Events*>(context);
        std::lock_guard guard(self->lock);
        // Variables are expected one to a call, even when a single event message holds several.
        // The next line reads just the first, so a larger count would lose the others.
        EXPECT_EQ(count, 1u);
        self->seen.emplace_back(Hnc::ToUtf8(variable->name), Hnc::ToUtf8(variable->value));
        self->changed.notify_all();
    }
    bool WaitFor(std::size_t n)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return seen.size() >= n; });
    }
};

// Covers three things in turn: registering for one name, registering for "*", and withdrawing,
// both from the test and from inside a callback.
TEST_F(TervaneuppcFake, EventsOfOneVariableOrAllAndTheSubscriptionEnds)
{
    Events one, all;
    ASSERT_EQ(directory_->RegisterEvent("SystemUpdateID", Events::Callback, &one), HNC_OK);
    ASSERT_TRUE(one.WaitFor(1));
    EXPECT_EQ(one.seen[0], (std::pair<std::string, std::string>{"SystemUpdateID", "7"}));

    HncContentDirectory second(u"uuid:fa4e0000-0000-1010-8000-000000000001", u"");
    ASSERT_EQ(second.RegisterEvent("*", Events::Callback, &all), HNC_OK);
    ASSERT_TRUE(all.WaitFor(2));
    EXPECT_EQ(all.seen[1], (std::pair<std::string, std::string>{"ContainerUpdateIDs", "0,7"}));

    // Null for both arguments withdraws the registration. The loop below counts UNSUBSCRIBE
    // without waiting, so the request has to have reached the server before this call returns.
    EXPECT_EQ(directory_->UnregisterEvent(nullptr, nullptr), HNC_OK);
    int subscribes = 0, unsubscribes = 0;
    for (const FakeMakerServer::Request& request : fake_->Requests()) {
        if (request.method == "SUBSCRIBE") {
            ++subscribes;
            EXPECT_EQ(request.headers.count("x-av-client-info"), 1u);
            EXPECT_EQ(request.headers.at("nt"), "upnp:event");
            // The address is given in angle brackets, as UPnP eventing requires. The port is
            // chosen at run time, so only the part before it is compared.
            EXPECT_EQ(request.headers.at("callback").rfind("<http://127.0.0.1:", 0), 0u) << request.headers.at("callback");
        }
        if (request.method == "UNSUBSCRIBE") {
            ++unsubscribes;
            EXPECT_EQ(request.headers.at("sid"), "uuid:fake-subscription-1");
        }
    }
    // One subscription each for directory_ and second. Just directory_ has withdrawn, and second
    // is still alive here, hence a single UNSUBSCRIBE.
    EXPECT_EQ(subscribes, 2);
    EXPECT_EQ(unsubscribes, 1);

    // A callback that withdraws its own registration.
    struct Once {
        HncContentDirectory* proxy;
        int calls = 0;
        static void Callback(void* context, const hncNotifiedVariable*, unsigned, unsigned long)
        {
            auto* self = static_cast<Once*>(context);
            ++self->calls;
            // Called from within the delivery itself, so UnregisterEvent must not wait for the
            // running callback to return; that would be a deadlock.
            self->proxy->UnregisterEvent(nullptr, nullptr);
        }
    };
    HncContentDirectory third(u"uuid:fa4e0000-0000-1010-8000-000000000001", u"");
    Once once{&third};
    ASSERT_EQ(third.RegisterEvent("*", Once::Callback, &once), HNC_OK);
    // Polls for up to 5 s until the callback has run and its UNSUBSCRIBE is the latest request.
    // The count is checked after that, when a second delivery would have had its chance.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fake_->Requests().back().method == "UNSUBSCRIBE" && once.calls) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(once.calls, 1); // the initial event holds two variables; the second is not delivered
}

// Cancels its request from inside the first callback.
struct Canceller : Discovered {
    // Hides the base version and passes the context on unchanged, which works while the Discovered
    // part lies at the start of Canceller. A second base in front of it or a virtual function
    // could move it.
    static void Callback(void* context, int message, const char16_t* udn, hncStatus status)
    {
        Discovered::Callback(context, message, udn, status);
        // The report is stored and its lock released before the cancel, which has to work on the
        // callback's own thread without waiting for that callback.
        EXPECT_EQ(HncDeviceManager::GetInstance()->CancelAsyncGetDeviceList(), HNC_OK);
    }
};

TEST_F(TervaneuppcNetwork, ARequestCancelledFromItsOwnCallbackReportsNothingMore)
{
    auto fake = std::make_unique<FakeMakerServer>(FakeMakerServer::Options{});
    ASSERT_TRUE(fake->Start());
    Canceller found;
    ASSERT_EQ(HncDeviceManager::GetInstance()->AsyncGetDeviceList(Canceller::Callback, &found,
                                                                   HncDeviceManager::LocalNetwork),
              HNC_OK);
    ASSERT_TRUE(found.WaitFor(0, fake->Udn()));
    // With the request still alive, this farewell would come in as a second event. The cancel has
    // to suppress it.
    fake->Stop(); // says bye-bye
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::lock_guard guard(found.lock);
    EXPECT_EQ(found.events.size(), 1u);
}

// An answer to the search (each waits up to the search's MX before it
// leaves) may announce the server again after its farewell, while the first
// read of its description is under way: it joins that read, whose result
// the farewell drops, instead of being read on another reader and listed.
TEST_F(TervaneuppcNetwork, AServerThatSaysFarewellWhileItsDescriptionIsReadIsNotListed)
{
    FakeMakerServer::Options options;
    options.holdFirstDescription = true;
    FakeMakerServer fake(options);
    ASSERT_TRUE(fake.Start());
    Discovered found;
    ASSERT_EQ(HncDeviceManager::GetInstance()->AsyncGetDeviceList(Discovered::Callback, &found,
                                                                   HncDeviceManager::LocalNetwork),
              HNC_OK);
    // The order matters: the farewell below has to fall into a read that has begun and can't
    // finish, because the server is holding its answer back.
    ASSERT_TRUE(fake.WaitForHeldDescription(15));
    ASSERT_TRUE(fake.Withdraw());
    // Whatever a device announced after a datagram is listed after that
    // datagram has been handled (they come in on one socket, in order).
    std::vector<std::unique_ptr<RawDevice>> witnesses;
    std::vector<std::unique_ptr<Announcer>> announcers;
    // A marker for the order of datagrams: starts a fresh device, announces it and waits until it
    // is listed. Once that is so, whatever was announced earlier has been handled too. It is false
    // if the device doesn't start or isn't listed in time.
    auto witnessed = [&] {
        char udn[64];
        // The number is taken before the device is added, so the UDNs end in f0 and f1. Each call
        // needs a new one, since a device already listed would match at once and prove nothing.
        std::snprintf(udn, sizeof udn, "uuid:7a770000-0000-1010-8000-0000000000f%zu", witnesses.size());
        witnesses.push_back(std::make_unique<RawDevice>(RawDevice::Options{udn}));
        if (!witnesses.back()->Start()) return false;
        announcers.push_back(std::make_unique<Announcer>("127.0.0.1", udn, witnesses.back()->Location(), 500ms));
        return found.WaitFor(HncDeviceManager::DeviceFound, udn);
    };
    ASSERT_TRUE(witnessed()); // the farewell
    // With an hour between repeats, a single announcement goes out during the test, like one late
    // answer to the search.
    const Announcer late("127.0.0.1", fake.Udn(), fake.Location(), 1h);
    ASSERT_TRUE(late.WaitForFirst(15s));
    ASSERT_TRUE(witnessed()); // the late answer
    // Released only when both the farewell and the late announcement are known to have been
    // handled. Earlier, the read might finish first and list the server legitimately.
    fake.ReleaseDescription();
    EXPECT_FALSE(found.WaitFor(HncDeviceManager::DeviceFound, fake.Udn(), 3));
    HncRootDevice root;
    EXPECT_NE(HncDeviceManager::GetInstance()->GetRootDeviceByID(Hnc::ToUtf16(fake.Udn()).c_str(), &root), HNC_OK);
}

// Another host's datagram naming this machine's loopback (a service meant
// for local users alone), or a third host, gets no request sent there: a
// description is read only from the host the announcement came from.
TEST_F(TervaneuppcNetwork, ADescriptionIsReadOnlyFromTheHostThatAnnouncedIt)
{
    // Extra addresses on the loopback interface play the other hosts, so one machine can send from
    // one address and serve from another.
    for (const char* host : {"10.77.0.2", "10.77.0.3"}) ASSERT_TRUE(TervaneuppcTesting::AddLoopbackAddress(host)) << host;
    Discovered found;
    ASSERT_EQ(HncDeviceManager::GetInstance()->AsyncGetDeviceList(Discovered::Callback, &found,
                                                                   HncDeviceManager::LocalNetwork),
              HNC_OK);
    struct Case {
        const char* what;
        const char* sender;
        const char* host; // of the LOCATION
        bool read;
    } cases[] = {
        {"loopback, named by another host", "10.77.0.2", "127.0.0.1", false},
        {"a third host, named by another", "10.77.0.2", "10.77.0.3", false},
        {"the sender itself", "10.77.0.2", "10.77.0.2", true},
        {"loopback, named from loopback", "127.0.0.1", "127.0.0.1", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char udn[64];
        // The counter gives each case its own device, ending in 1, 2, 3 and 4, so a listing from
        // one case can't satisfy the next.
        std::snprintf(udn, sizeof udn, "uuid:7a770000-0000-1010-8000-%012d", ++n);
        RawDevice device(RawDevice::Options{udn, c.host});
        ASSERT_TRUE(device.Start());
        const Announcer announcer(c.sender, udn, device.Location(), 200ms);
        // Without this the two negative cases would also pass if no announcement had been sent at
        // all.
        ASSERT_TRUE(announcer.Sending());
        if (c.read) {
            EXPECT_TRUE(found.WaitFor(HncDeviceManager::DeviceFound, udn));
        } else {
            // Announced again every 0.2 s: a read would have come at once.
            EXPECT_FALSE(device.WaitForRequest(2s)) << device.Requests().front();
        }
    }
}

// A description that trickles in (a byte at a time: no silence long enough
// for a socket time-out) is given up at the description's deadline, and
// while it comes the next device is read all the same.
TEST_F(TervaneuppcNetwork, ATricklingDescriptionEndsAtItsDeadlineAndHoldsUpNoOtherDevice)
{
    // At 50 ms a byte the slow device gets about 10 bytes out in this time, so the deadline falls
    // well inside its description.
    Hnc::CurrentLimits().descriptionTimeout = 500ms;
    const std::string slowUdn = "uuid:7a770000-0000-1010-8000-00000000005a";
    const std::string quickUdn = "uuid:7a770000-0000-1010-8000-00000000005b";
    Discovered found; // outlives the devices, which end the reads under way when they go
    RawDevice slow(RawDevice::Options{slowUdn, "127.0.0.1", 50ms}); // an hour for the whole
    RawDevice quick(RawDevice::Options{quickUdn, "127.0.0.1"});
    ASSERT_TRUE(slow.Start());
    ASSERT_TRUE(quick.Start());
    ASSERT_EQ(HncDeviceManager::GetInstance()->AsyncGetDeviceList(Discovered::Callback, &found,
                                                                   HncDeviceManager::LocalNetwork),
              HNC_OK);
    const Announcer slowAnnouncer("127.0.0.1", slowUdn, slow.Location(), 500ms);
    // The quick device is announced only after the slow read has begun. Otherwise it might be read
    // first, and the test would say nothing about one read holding up another.
    ASSERT_TRUE(slow.WaitForRequest(15s));
    const Announcer quickAnnouncer("127.0.0.1", quickUdn, quick.Location(), 500ms);
    EXPECT_TRUE(found.WaitFor(HncDeviceManager::DeviceFound, quickUdn));
    EXPECT_TRUE(slow.WaitForHangUp(15s)) << "the slow read goes on past its deadline";
    // Discovery is still running and may report at this moment, hence the lock. No message of any
    // kind may name the slow device.
    std::lock_guard guard(found.lock);
    for (const auto& [message, udn] : found.events) EXPECT_NE(udn, slowUdn);
}

// Ending discovery (a program that quits) does not wait for a slow device
// to finish its description, however long its deadline.
TEST_F(TervaneuppcNetwork, EndingDiscoveryEndsTheDescriptionReadsUnderWay)
{
    // Much longer than the 15 s allowed below, so the deadline can't be what ends the read.
    Hnc::CurrentLimits().descriptionTimeout = 60s;
    const std::string udn = "uuid:7a770000-0000-1010-8000-00000000005c";
    Discovered found;
    std::future<void> ended; // outlives the device, whose end would also end the read
    RawDevice slow(RawDevice::Options{udn, "127.0.0.1", 50ms});
    ASSERT_TRUE(slow.Start());
    ASSERT_EQ(HncDeviceManager::GetInstance()->AsyncGetDeviceList(Discovered::Callback, &found,
                                                                   HncDeviceManager::LocalNetwork),
              HNC_OK);
    const Announcer announcer("127.0.0.1", udn, slow.Location(), 500ms);
    ASSERT_TRUE(slow.WaitForRequest(15s));
    // Run on another thread so that the wait can be limited. The future is kept in a variable
    // because the destructor of one from std::async blocks until the task is done.
    ended = std::async(std::launch::async, [] { HncDeviceManager::RemoveInstance(); });
    EXPECT_EQ(ended.wait_for(15s), std::future_status::ready) << "the end waits for the slow read";
    EXPECT_TRUE(slow.WaitForHangUp(15s));
}

// A request through the gateway has to end in a status report and not in silence. The report names
// no device, so it is stored as "#21", the status alone.
TEST_F(TervaneuppcNetwork, GatewayModeEndsWithAnUnreachableStatus)
{
    Discovered found;
    ASSERT_EQ(HncDeviceManager::GetInstance()->AsyncGetDeviceList(Discovered::Callback, &found,
                                                                   HncDeviceManager::ThroughGateway),
              HNC_OK);
    EXPECT_TRUE(found.WaitFor(HncDeviceManager::GatewayStatus, "#21", 5));
}

} // namespace
