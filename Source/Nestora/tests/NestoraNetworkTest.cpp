// Content objects built from real DIDL-Lite: the fake maker's server of both
// generations and minidlna, each test in a private network namespace.
#include "Nestora/HmBrowsedMap.h"
#include "Nestora/HmContentClasses.h"
#include "Nestora/HmPropertyLists.h"
#include "RecordingServer.h"

#include "Tervaneuppc/HncDeviceManager.h"
#include "testing/FakeMakerServer.h"
#include "testing/MiniDlna.h"
#include "testing/PrivateNetwork.h"

#include "Base/testing/TempDir.h"
#include "Base/Utf8.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <typeinfo>

namespace {

using TervaneuppcTesting::FakeMakerServer;

std::u16string Wide(const std::string& text) { return Discaro::Text::Utf8ToUtf16(text); }

// Collects the UDNs that discovery reports. The callback may come from another thread, so the set
// is used under the lock.
struct Found {
    std::mutex lock;
    std::condition_variable changed;
    std::set<std::string> udns;
    // Discovery holds this object's address as its context. Removing the instance in the
    // destructor body ends that use before the lock and the set are destroyed.
    ~Found() { HncDeviceManager::RemoveInstance(); }
    static void Callback(void* context, int message, const char16_t* udn, hncStatus)
    {
        auto* self = static_cast<Found*>(context);
        std::lock_guard guard(self->lock);
        // Message 0 counts as a found device. Other messages just wake the waiter, which checks
        // its condition again.
        if (message == 0) self->udns.insert(Discaro::Text::Utf16ToUtf8(udn, U'?'));
        self->changed.notify_all();
    }
    bool Wait(const std::string& udn)
    {
        std::unique_lock guard(lock);
        // The condition is tested before sleeping, so a device reported earlier is found at once.
        // False after 15 seconds.
        return changed.wait_for(guard, std::chrono::seconds(15), [&] { return udns.count(udn) > 0; });
    }
};

std::u16string Get(const CHmContentBaseObject& object, const char16_t* name, unsigned index = 0)
{
    HmWString out(u"<none>");
    object.GetPropertyByNameAndIndex(name, index, &out);
    return out.c_str();
}

// Objects of one server, read the way the media server object reads them:
// a Browse through a content object, then each result made by its class and
// filled from a default list, owned by the browsed map.
class NestoraServerFixture : public testing::Test {
protected:
    void SetUp() override
    {
        // The test framework runs TearDown after a skip as well, so TearDown must cope with a
        // server_ that is still null.
        if (!TervaneuppcTesting::InPrivateNetwork()) GTEST_SKIP() << "no private network namespace";
    }
    void TearDown() override
    {
        // The objects in the map hold the raw server pointer and the map's address, so they go
        // first, then the server, and the device manager last.
        map_.DeleteAllContents();
        server_.reset();
        HncDeviceManager::RemoveInstance();
    }

    void Discover(const std::string& udn, int version)
    {
        // The callback is registered before the wait, and the server is made for the found UDN. A
        // failed assertion here leaves this helper, not the calling test.
        ASSERT_EQ(HncDeviceManager::GetInstance()->AsyncGetDeviceList(Found::Callback, &found_, 1), HNC_OK);
        ASSERT_TRUE(found_.Wait(udn));
        server_ = std::make_unique<RecordingServer>(Wide(udn));
        root_.SetServer(server_.get());
        root_.SetProtocolVersion(version);
        // Children reads the server, the version and the map back from root_, so Discover has to
        // come first.
        root_.SetBrowsedMap(&map_);
    }

    // Browses the children of id; answers the library code and keeps the
    // objects in the map, in order, in children_.
    int Children(const char16_t* id, int mediaType = HM_MEDIA_VIDEO)
    {
        // Drops pointers without deleting: the map owns the objects, so pointers taken from an
        // earlier call stay usable until the map lets them go.
        children_.clear();
        const HmWString* list = nullptr;
        int count = 0;
        // The same list makes the filter for the request and later picks the properties copied
        // into the objects, so what is asked for and what is stored agree.
        HmGetDefaultPropertyList(mediaType, &list, &count);
        HmWString filter;
        root_.CreateFilterFromPropertyList(list, count, &filter);
        HncContentDirectory* directory = nullptr;
        if (server_->GetNewContentDirectory(&directory) != HM_OK) return HM_FAILED;
        // The new directory belongs to the caller; the unique_ptr releases it on the early returns
        // too.
        std::unique_ptr<HncContentDirectory> owned(directory);
        unsigned returned = 0, total = 0, update = 0;
        // A requested count of 0 asks a UPnP server for the whole list from index 0, so no paging
        // is needed here.
        const int rc = root_._Browse(directory, id, u"BrowseDirectChildren", filter.c_str(), 0, 0, u"", &returned,
                                     &total, &update);
        if (rc != HM_OK) return rc;
        for (unsigned i = 0; i < directory->GetTotalNumberOfObjects(); ++i) {
            HncCDSBaseObject source;
            directory->GetObject(i, &source);
            CHmContentBaseObject* object = nullptr;
            root_.CreateContent(&source, &object);
            // No class was made for this result. The objects already put into the map stay there.
            if (!object) return HM_FAILED;
            CHmContentBaseObject::FillContentProperty(&source, object, list, count);
            object->SetServer(server_.get());
            object->SetProtocolVersion(root_.GetProtocolVersion());
            object->SetBrowsedMap(&map_);
            HmWString objectId;
            object->GetPropertyByName(u"@id", &objectId);
            // An id that is already known is refused. The new values are then copied into the held
            // object, the new one is deleted, and the pointer is switched to the held one. A
            // caller's earlier pointer to that id so remains valid and sees the fresh values.
            if (map_.AddContent(objectId.c_str(), object) != HM_OK) {
                map_.ReplaceContent(objectId.c_str(), object);
                delete object;
                map_.FindContent(objectId.c_str(), &object);
            }
            children_.push_back(object);
        }
        return HM_OK;
    }

    // Looks in the result of the latest Children call, not in the whole map; null when the id is
    // not there.
    CHmContentBaseObject* Child(const char16_t* id)
    {
        for (CHmContentBaseObject* child : children_)
            if (Get(*child, u"@id") == id) return child;
        return nullptr;
    }

    Found found_;
    std::unique_ptr<RecordingServer> server_;
    CHmRootContainer root_;
    CHmBrowsedMap map_;
    std::vector<CHmContentBaseObject*> children_;
};

TEST_F(NestoraServerFixture, ThirdGenerationObjectsFromTheFake)
{
    FakeMakerServer fake(FakeMakerServer::Options{});
    ASSERT_TRUE(fake.Start());
    Discover(fake.Udn(), 2);
    ASSERT_EQ(Children(u"0"), HM_OK);
    ASSERT_EQ(children_.size(), 3u);

    CHmContentBaseObject* album = Child(u"10");
    CHmContentBaseObject* recording = Child(u"21");
    ASSERT_TRUE(album && recording);
    EXPECT_EQ(typeid(*album), typeid(CHmPhotoAlbum));
    EXPECT_EQ(typeid(*recording), typeid(CHmOrvelle));
    EXPECT_EQ(Get(*recording, u"dc:title"), u"Recording & more");
    EXPECT_EQ(Get(*recording, u"dc:date"), u"2005-03-01T10:20:30"); // not cut on this generation
    EXPECT_EQ(Get(*recording, u"av:dateTime"), u"<none>");
    EXPECT_EQ(Get(*recording, u"res@size", 1), u"1234");
    EXPECT_EQ(Get(*recording, u"res@size", 0), u"<none>");
    int count = 0;
    recording->GetNubmerOfPropertyByName(u"res@size", &count);
    EXPECT_EQ(count, 2);
    struct Permission {
        bool download;
        unsigned index;
        bool allowed;
    };
    // Permission belongs to one resource, not to the recording: index 0 may be played but not
    // downloaded, index 1 may be downloaded.
    for (const Permission& p : {Permission{false, 0, true}, Permission{true, 0, false}, Permission{true, 1, true}}) {
        bool allowed = !p.allowed;
        const int rc = p.download ? recording->IsDownloadingAllowed(p.index, &allowed)
                                  : recording->IsPlayingAllowed(p.index, &allowed);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(allowed, p.allowed) << p.download << p.index;
    }
    int protection = -1;
    EXPECT_EQ(recording->IsPasswordProtected(&protection), 0);
    EXPECT_EQ(protection, 1);

    // The photo list asks for other properties than the video list used above, which brings in
    // av:originalFileFormat.
    ASSERT_EQ(Children(u"0", HM_MEDIA_PHOTO), HM_OK);
    CHmContentBaseObject* photo = Child(u"22");
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(typeid(*photo), typeid(CHmPhotoImage));
    EXPECT_EQ(Get(*photo, u"av:originalFileFormat"), u"image/jpeg");
    EXPECT_EQ(Child(u"21"), recording); // read again: refreshed in place
}

TEST_F(NestoraServerFixture, SecondGenerationObjectsFromTheFake)
{
    FakeMakerServer::Options options;
    options.generation = 2;
    options.udn = "uuid:fa4e0000-0000-1010-8000-000000000002";
    FakeMakerServer fake(options);
    ASSERT_TRUE(fake.Start());
    Discover(fake.Udn(), 1);
    ASSERT_EQ(Children(u"0"), HM_OK);
    CHmContentBaseObject* recording = Child(u"21");
    ASSERT_NE(recording, nullptr);
    EXPECT_EQ(typeid(*recording), typeid(CHmOrvelle));
    // For protocol version 1 the date is cut to its first ten characters and the full time is kept
    // in av:dateTime with ".000" added. Version 2, in the test above, leaves dc:date whole and has
    // no av:dateTime.
    EXPECT_EQ(Get(*recording, u"dc:date"), u"2005-03-01");
    EXPECT_EQ(Get(*recording, u"av:dateTime"), u"2005-03-01T10:20:30.000");
    EXPECT_EQ(typeid(*Child(u"10")), typeid(CHmPhotoAlbum));
    // Generation 2 is asked for everything.
    bool sawStar = false;
    for (const FakeMakerServer::Request& request : fake.Requests())
        if (request.body.find("<Filter>*</Filter>") != std::string::npos) sawStar = true;
    EXPECT_TRUE(sawStar);
}

TEST_F(NestoraServerFixture, AParentIsReadOnceThenAnsweredFromTheMap)
{
    FakeMakerServer fake(FakeMakerServer::Options{});
    ASSERT_TRUE(fake.Start());
    Discover(fake.Udn(), 2);
    ASSERT_EQ(Children(u"10", HM_MEDIA_PHOTO), HM_OK);
    ASSERT_EQ(children_.size(), 1u);
    map_.DeleteContent(u"10"); // nothing of the album is known yet
    CHmContentBaseObject* beach = Child(u"11");
    ASSERT_NE(beach, nullptr);
    const HmWString* list = nullptr;
    int count = 0;
    HmGetDefaultPropertyList(HM_MEDIA_PHOTO, &list, &count);

    // Counts the directories handed out so far; the difference shows whether GetParent had to ask
    // the server.
    const int before = server_->Directories();
    ASSERT_EQ(beach->GetParent(list, count), 0);
    // GetParent returns 0 once started. Its outcome arrives through the server object, numbered in
    // order of arrival: state 7 carries the parent, state 9 a failure.
    ASSERT_TRUE(server_->WaitForResults(1));
    HM_GETCONTENTS_RESULT_INFO first = server_->Result(0);
    EXPECT_EQ(first.state, 7u);
    ASSERT_NE(first.content, nullptr);
    EXPECT_EQ(typeid(*first.content), typeid(CHmPhotoAlbum));
    EXPECT_EQ(Get(*first.content, u"dc:title"), u"Album");
    EXPECT_EQ(server_->Directories(), before + 1);
    CHmContentBaseObject* inMap = nullptr;
    ASSERT_EQ(map_.FindContent(u"10", &inMap), 0);
    // The result points at the map's own object, which is why the second call can be answered with
    // the same pointer.
    EXPECT_EQ(inMap, first.content);
    EXPECT_EQ(std::u16string(beach->GetParentID().c_str()), u"10");

    ASSERT_EQ(beach->GetParent(list, count), 0);
    ASSERT_TRUE(server_->WaitForResults(2));
    EXPECT_EQ(server_->Result(1).content, first.content);
    EXPECT_EQ(server_->Directories(), before + 1); // no second request

    fake.SetFault(FakeMakerServer::Fault::UpnpFault, 701);
    beach->CancelGetParent();
    // Without this the parent would be answered from the map and the fault set on the server would
    // not be met. It also ends the life of first.content, which is not used below.
    map_.DeleteContent(u"10");
    CHmContentItem lost;
    lost.SetServer(server_.get());
    lost.SetBrowsedMap(&map_);
    lost.SetProtocolVersion(2);
    // A bare item needs a server, a map, a version and its parent's id to ask for a parent.
    lost.SetAttributeByName(u"@parentID", u"10", 0);
    ASSERT_EQ(lost.GetParent(list, count), 0);
    ASSERT_TRUE(server_->WaitForResults(3));
    EXPECT_EQ(server_->Result(2).state, 9u);
    EXPECT_EQ(server_->Result(2).errorCode, 10u); // 701 -> no such object
}

TEST_F(NestoraServerFixture, MiniDlnaObjectsAreStandardClassesAndTheirParentIsFound)
{
    TestSupport::TempDir dir;
    TervaneuppcTesting::MiniDlna dlna(dir.path() + "/dlna", 8203);
    ASSERT_TRUE(TervaneuppcTesting::MakeJpegs(dlna.MediaFolder(), 2));
    std::string reason;
    ASSERT_TRUE(dlna.Start(30, &reason)) << reason;
    Discover(dlna.Udn(), 0);
    ASSERT_EQ(Children(u"0"), HM_OK);
    ASSERT_FALSE(children_.empty());
    // The version 0 server gives "3" as the id of its picture folder, and its containers get the
    // plain class, not the maker's album class.
    CHmContentBaseObject* pictures = Child(u"3");
    ASSERT_NE(pictures, nullptr);
    EXPECT_EQ(typeid(*pictures), typeid(CHmContentContainer));
    EXPECT_EQ(Get(*pictures, u"dc:title"), u"Pictures");
    bool allowed = false;
    EXPECT_EQ(pictures->IsDownloadingAllowed(0, &allowed), 0); // version 0 allows everything
    EXPECT_TRUE(allowed);

    ASSERT_EQ(Children(u"3"), HM_OK);
    ASSERT_FALSE(children_.empty());
    CHmContentBaseObject* folder = children_.front();
    // Forces a request for the parent. The object behind pictures is deleted here, so that pointer
    // must not be used after this.
    map_.DeleteContent(u"3");
    const HmWString* list = nullptr;
    int count = 0;
    HmGetDefaultPropertyList(HM_MEDIA_VIDEO, &list, &count);
    ASSERT_EQ(folder->GetParent(list, count), 0);
    ASSERT_TRUE(server_->WaitForResults(1));
    const HM_GETCONTENTS_RESULT_INFO result = server_->Result(0);
    EXPECT_EQ(result.state, 7u);
    ASSERT_NE(result.content, nullptr);
    EXPECT_EQ(Get(*result.content, u"@id"), u"3");
    EXPECT_EQ(Get(*result.content, u"dc:title"), u"Pictures");
    CHmContentBaseObject* inMap = nullptr;
    EXPECT_EQ(map_.FindContent(u"3", &inMap), 0);
    EXPECT_EQ(inMap, result.content);
}

} // namespace
