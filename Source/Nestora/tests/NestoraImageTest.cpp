// A content object's images and its changes on the server: criteria and
// escapes, and the workers against the fake maker's server in a private
// network namespace (its requests are recorded; xmllint judges XML).
#include "Nestora/HmBrowsedMap.h"
#include "Nestora/HmContentClasses.h"
#include "Nestora/HmPropertyLists.h"
#include "RecordingServer.h"

#include "Tervaneuppc/HncDeviceManager.h"
#include "testing/FakeMakerServer.h"
#include "testing/PrivateNetwork.h"

#include "Base/Utf8.h"
#include "Base/testing/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace {

using TervaneuppcTesting::FakeMakerServer;
using namespace std::chrono_literals;

std::u16string Wide(const std::string& text) { return Discaro::Text::Utf8ToUtf16(text); }
std::string Narrow(const HmWString& text) { return Discaro::Text::Utf16ToUtf8(text.c_str(), U'?'); }

// Plain TEST without the fixture: these are static helpers that need neither a server nor a
// private network, so they are checked even where the fixture skips.
TEST(NestoraImageRules, EscapesAndCriteria)
{
    // The two escapes split the work on a"b\c,d. The first guards the quotation mark and the
    // backslash and leaves the comma alone; the second guards the backslash and the comma and
    // leaves the quotation mark. Both double the backslash, because it is their own escape
    // character.
    EXPECT_EQ(Narrow(CHmContentBaseObject::EscapeQuotations(HmWString(u"a\"b\\c,d"))), "a\\\"b\\\\c,d");
    EXPECT_EQ(Narrow(CHmContentBaseObject::EscapeCSVComma(HmWString(u"a\"b\\c,d"))), "a\"b\\c\\,d");

    struct Case {
        const char16_t* id;
        const char16_t* name;
        // Same order as the parameters of _CreateTranslateCriteria. An empty value drops its
        // condition together with the "and" before it, as the third case shows with the mode
        // alone.
        const char16_t* values[5]; // protocol info, resolution, mode, colour, setting
        // The attribute prefix depends on the property. For res, protocolInfo and resolution go
        // without a prefix while the conversion mode has av:; for upnp:albumArtURI all five have
        // av:. The id in the last case shows that values pass through the quotation escape.
        const char* criteria;
    } cases[] = {
        {u"21", u"res", {u"http-get:*:image/jpeg:*", u"160x120", u"", u"", u""},
         "@id = \"21\" and res@protocolInfo = \"http-get:*:image/jpeg:*\" and res@resolution = \"160x120\""},
        {u"7", u"upnp:albumArtURI", {u"p", u"r", u"m", u"c", u"s"},
         "@id = \"7\" and upnp:albumArtURI@av:protocolInfo = \"p\" and upnp:albumArtURI@av:resolution = \"r\" and "
         "upnp:albumArtURI@av:imageConvertMode = \"m\" and upnp:albumArtURI@av:imageConvertBGColor = \"c\" and "
         "upnp:albumArtURI@av:imageConvertSetting = \"s\""},
        {u"a\"b", u"res", {u"", u"", u"fit", u"", u""}, "@id = \"a\\\"b\" and res@av:imageConvertMode = \"fit\""},
    };
    for (const Case& c : cases) {
        HmWString criteria;
        ASSERT_EQ(CHmContentBaseObject::_CreateTranslateCriteria(HmWString(c.id), c.name, HmWString(c.values[0]),
                                                                 HmWString(c.values[1]), HmWString(c.values[2]),
                                                                 HmWString(c.values[3]), HmWString(c.values[4]),
                                                                 &criteria),
                  0);
        EXPECT_EQ(Narrow(criteria), c.criteria);
    }

    HmWString type;
    // The result is a whole protocol info with the type in its third field, ready to be compared
    // with res@protocolInfo. Numbers outside the known kinds, here 6 and -1, are refused with 1.
    EXPECT_EQ(CHmContentBaseObject::_MakeContentMIMEType(3, &type), 0);
    EXPECT_EQ(Narrow(type), "http-get:*:image/png:*");
    EXPECT_EQ(CHmContentBaseObject::_MakeContentMIMEType(6, &type), 1);
    EXPECT_EQ(CHmContentBaseObject::_MakeContentMIMEType(-1, &type), 1);
}

// What the workers hand the server and the callbacks.
struct WorkerServer : RecordingServer {
    explicit WorkerServer(std::u16string udn) : RecordingServer(std::move(udn)) { }
    // A copy of what a notification carried, so the test can read it after the callback has
    // returned and its data is gone.
    struct Image {
        int state;
        std::string bytes, url;
        bool play, download;
    };
    // Comes from the image worker while the test thread waits in WaitFor, so the list is changed
    // under the lock. A result without an image block is recorded with empty bytes.
    int NotifyGetImageResult(HM_IMAGE_DATA* data) override
    {
        std::lock_guard guard(lock);
        const auto* block = static_cast<const HmImageBlock*>(data->image);
        images.push_back({data->state, block ? std::string(reinterpret_cast<const char*>(block->Data()), block->Size()) : "",
                          Narrow(data->url), data->playAllowed, data->downloadAllowed});
        changed.notify_all();
        return HM_OK;
    }
    // Records the pointer as a mark of identity and deletes nothing; the fixture's objects_ goes
    // on owning the object. It wakes no waiter, so a test waits for the change report instead.
    int RemoveContent(CHmContentBaseObject* object) override
    {
        std::lock_guard guard(lock);
        removed.push_back(object);
        return HM_OK;
    }
    // Static, so that it fits a plain callback with a context pointer; tests pass server_.get() as
    // that context. Each change becomes "state text": state 19 with text 22 is "19 22", and an
    // empty text leaves the blank at the end, as in "0 ".
    static void Changed(void* self, HM_PUT_OVERWRITE_CONTENT_RESULT result)
    {
        auto* server = static_cast<WorkerServer*>(self);
        // Runs before the lock is taken and before the change is recorded. The hook may therefore
        // start or cancel work without holding this lock, and once WaitFor sees the change,
        // whatever its hook did is complete.
        if (server->onChange) server->onChange(result);
        std::lock_guard guard(server->lock);
        server->changes.push_back(std::to_string(result.state) + " " + Narrow(result.text));
        server->changed.notify_all();
    }
    // Waits for at least n entries, not exactly n, so a test compares the whole list afterwards to
    // notice extra ones. The list must be one that is filled under this lock with a notification,
    // such as images or changes.
    template <typename List> bool WaitFor(const List& list, std::size_t n)
    {
        std::unique_lock guard(lock);
        // The condition is tested before the first sleep, so entries that came before the call
        // count as well. False after 15 seconds lets the test fail instead of hanging.
        return changed.wait_for(guard, 15s, [&] { return list.size() >= n; });
    }

    // Guards images, changes and removed, which workers fill.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Image> images;
    std::vector<std::string> changes;
    std::vector<CHmContentBaseObject*> removed;
    // Changed reads this without the lock, so set it before starting the worker that is to call
    // it, and replace it after that worker's last report has arrived.
    std::function<void(const HM_PUT_OVERWRITE_CONTENT_RESULT&)> onChange;
};

// Collects the devices the device manager reports, so that SetUp can wait for the fake one.
struct Found {
    std::mutex lock;
    std::condition_variable changed;
    std::set<std::string> udns;
    static void Callback(void* context, int message, const char16_t* udn, hncStatus)
    {
        auto* self = static_cast<Found*>(context);
        std::lock_guard guard(self->lock);
        // Other messages add nothing but still wake the waiter, which then tests its condition
        // again. A set, because the same device may be reported more than once.
        if (message == 0) self->udns.insert(Discaro::Text::Utf16ToUtf8(udn, U'?'));
        self->changed.notify_all();
    }
};

class NestoraImage : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip here leaves out the test body, but gtest still calls TearDown, which must
        // therefore cope with a server_ that was never made.
        if (!TervaneuppcTesting::InPrivateNetwork()) GTEST_SKIP() << "no private network namespace";
        FakeMakerServer::Options options;
        options.importUris = true;
        options.avContainers = true;
        fake_ = std::make_unique<FakeMakerServer>(options);
        ASSERT_TRUE(fake_->Start());
        // Discovery goes on in the background and keeps the address of found_, so found_ has to
        // live until TearDown removes the device manager.
        ASSERT_EQ(HncDeviceManager::GetInstance()->AsyncGetDeviceList(Found::Callback, &found_, 1), HNC_OK);
        // Taken after discovery has started; a device found in between is already in the set when
        // the wait first tests it.
        std::unique_lock guard(found_.lock);
        ASSERT_TRUE(found_.changed.wait_for(guard, 15s, [&] { return found_.udns.count(fake_->Udn()) > 0; }));
        // Made last, since it stands for the discovered device: the workers' requests can reach
        // the fake only once the manager knows this UDN.
        server_ = std::make_unique<WorkerServer>(Wide(fake_->Udn()));
    }
    void TearDown() override
    {
        // Objects go first: each holds a bare pointer to server_, and its destructor stops workers
        // that would still report there.
        objects_.clear();
        server_.reset();
        // Ends discovery while found_, the context of its callback, still exists.
        HncDeviceManager::RemoveInstance();
        // The cap belongs to the whole process and the image test lowers it to a few bytes. 256u
        // << 20 is 268435456 bytes, 256 MiB, for the tests that follow.
        HmSetImageByteCap(256u << 20);
    }

    // An object of the server with the given values (a value set stays).
    CHmContentBaseObject* Object(std::initializer_list<std::pair<const char16_t*, std::string>> values,
                                 int version = 2)
    {
        // The fixture keeps ownership in objects_ and hands out a bare pointer, which stays valid
        // until TearDown even when the vector grows, as the vector moves the owners and not the
        // objects.
        auto object = std::make_unique<CHmContentItem>();
        object->SetServer(server_.get());
        // Version 2 is the default because the features tested here depend on it; tests pass 0 for
        // a plain server, which changes both permissions and uploads.
        object->SetProtocolVersion(version);
        for (const auto& [name, value] : values) object->SetAttributeByName(name, Wide(value).c_str(), 0);
        objects_.push_back(std::move(object));
        return objects_.back().get();
    }
    std::string Url(const std::string& path) const { return fake_->BaseUrl() + path; }
    // Copies in the order of arrival, so back() is the latest request to that path.
    std::vector<FakeMakerServer::Request> Requests(const std::string& path)
    {
        std::vector<FakeMakerServer::Request> found;
        for (const FakeMakerServer::Request& request : fake_->Requests())
            if (request.path == path) found.push_back(request);
        return found;
    }

    std::unique_ptr<FakeMakerServer> fake_;
    Found found_;
    std::unique_ptr<WorkerServer> server_;
    std::vector<std::unique_ptr<CHmContentBaseObject>> objects_;
    TestSupport::TempDir dir_;
};

// The size attribute is no limit on what is fetched: 20 bytes arrive whole when it says 2048 or 3
// or is missing. Only a size of 0 stops the image, with state 3, as do the cap and a failed
// request.
TEST_F(NestoraImage, ImagesArriveWholeWhateverTheirSizeAttributeUpToTheCap)
{
    const std::string body = "resource /res/22.jpg"; // 20 bytes, whatever the attribute says
    const std::string file = dir_.path() + "/22.jpg";
    struct Case {
        const char* what;
        // The arrays behind these lists live as long as cases, because aggregate braces extend
        // them. Giving Case a constructor would end that and leave the lists dangling.
        std::initializer_list<std::pair<const char16_t*, std::string>> values;
        const char16_t* name;
        // The cap is inclusive: the 20 bytes pass with a cap of 20 and fail with 19.
        std::size_t cap;
        int state;
        bool written;
    } cases[] = {
        {"the size of res", {{u"res", Url("/res/22.jpg")}, {u"res@size", "2048"}}, u"res", 1000, 0, true},
        {"fewer than the bytes", {{u"res", Url("/res/22.jpg")}, {u"res@size", "3"}}, u"res", 1000, 0, true},
        {"no size: 512", {{u"res", Url("/res/22.jpg")}}, u"res", 1000, 0, true},
        {"a size of 0", {{u"res", Url("/res/22.jpg")}, {u"res@size", "0"}}, u"res", 1000, 3, false},
        {"album art by its own size",
         {{u"upnp:albumArtURI", Url("/res/22.jpg")}, {u"upnp:albumArtURI@av:size", "0"}, {u"upnp:albumArtURI@size", "9"}},
         u"upnp:albumArtURI", 1000, 3, false},
        {"exactly the cap", {{u"res", Url("/res/22.jpg")}}, u"res", 20, 0, true},
        {"past the cap", {{u"res", Url("/res/22.jpg")}}, u"res", 19, 3, false},
        {"no such resource", {{u"res", Url("/nothing")}}, u"res", 1000, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's file, so that its existence below tells of this case alone.
        std::filesystem::remove(file);
        HmSetImageByteCap(c.cap);
        CHmContentBaseObject* object = Object(c.values);
        // Results pile up over the cases, so each waits for one more than there were before its
        // start.
        const std::size_t before = server_->images.size();
        // 0 means that the work has started; how it ended comes later as the state of the
        // notification, even for a resource that does not exist.
        ASSERT_EQ(object->GetBinaryImageDataWithTranslate(c.name, nullptr, file.c_str(), true), 0);
        ASSERT_TRUE(server_->WaitFor(server_->images, before + 1));
        const WorkerServer::Image& image = server_->images.back();
        EXPECT_EQ(image.state, c.state);
        if (c.state == 0) {
            EXPECT_EQ(image.bytes, body);
        }
        // Checked right after the notification, so the file must have its final form before the
        // result is reported.
        EXPECT_EQ(std::filesystem::exists(file), c.written);
        if (c.written) {
            std::ifstream in(file, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body);
        }
        // Counts the directory entries: one after a success and none after a failure, so neither a
        // partial nor a temporary file may stay behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), c.written ? 1 : 0)
            << "nothing beside it";
    }
    // Without an address the call itself refuses with 1, unlike the missing resource above, which
    // starts and then reports state 3.
    EXPECT_EQ(Object({})->GetBinaryImageDataWithTranslate(u"res", nullptr, nullptr, true), 1) << "no value";
}

// On a version 2 server permissions come from the operations named: Play allows playing but not
// downloading, and none named allows neither. On version 0 the absence of a list allows both.
TEST_F(NestoraImage, PermissionsOfResAndTranslationsThatFindMoreThanOne)
{
    struct Case {
        int version;
        const char* operations; // "" for none
        bool play, download;
    } cases[] = {{2, "Play", true, false}, {2, "", false, false}, {0, "", true, true}};
    for (const Case& c : cases) {
        // Both lists are named variables because the choice below copies just the handle; the
        // arrays behind them have to outlive the call to Object.
        std::initializer_list<std::pair<const char16_t*, std::string>> none = {{u"res", Url("/res/1")}};
        std::initializer_list<std::pair<const char16_t*, std::string>> some = {{u"res", Url("/res/1")},
                                                                               {u"av:allowedOperation", c.operations}};
        CHmContentBaseObject* object = Object(*c.operations ? some : none, c.version);
        const std::size_t before = server_->images.size();
        ASSERT_EQ(object->GetBinaryImageDataWithTranslate(u"res", nullptr, nullptr, true), 0);
        ASSERT_TRUE(server_->WaitFor(server_->images, before + 1));
        EXPECT_EQ(server_->images.back().play, c.play) << c.version << c.operations;
        EXPECT_EQ(server_->images.back().download, c.download) << c.version << c.operations;
    }
    // The fake's search answers three objects whatever it is asked: no
    // single translated image (1 with a download, 5 without).
    HM_IMAGETRANSLATE_INFO translate;
    // With the resolution alone set, the criteria hold the id and that one condition, which the
    // search body is checked for below.
    translate.resolution = u"160x120";
    for (const auto& [download, state] : {std::pair{true, 1}, std::pair{false, 5}}) {
        CHmContentBaseObject* object = Object({{u"@id", "22"}, {u"res", Url("/res/22.jpg")}});
        const std::size_t before = server_->images.size();
        ASSERT_EQ(object->GetBinaryImageDataWithTranslate(u"res", &translate, nullptr, download), 0);
        ASSERT_TRUE(server_->WaitFor(server_->images, before + 1));
        EXPECT_EQ(server_->images.back().state, state);
    }
    const auto searches = Requests("/ctl/cds");
    ASSERT_FALSE(searches.empty());
    // The quotation marks of the criteria appear as &quot; because the criteria travel as text
    // inside the SOAP XML.
    EXPECT_NE(searches.back().body.find("@id = &quot;22&quot; and res@resolution = &quot;160x120&quot;"),
              std::string::npos)
        << searches.back().body;
}

TEST_F(NestoraImage, AnUpdateSendsWellFormedTagValues)
{
    CHmContentBaseObject* object = Object({{u"@id", "21"}});
    // Holds the characters that need care on the way: & and < for the XML, and the comma, which
    // separates values in a tag list.
    const char16_t* title = u"Tom & Jerry <live>, part 2";
    ASSERT_EQ(object->UpdateServerContentProperty(u"dc:title", nullptr, title, &WorkerServer::Changed, server_.get(),
                                                  "w-secret"),
              0);
    ASSERT_TRUE(server_->WaitFor(server_->changes, 1));
    EXPECT_EQ(server_->changes[0], "0 ");
    // This name would close the tag early and open another. The call still starts, and the refusal
    // arrives as state 1 through the callback.
    ASSERT_EQ(object->UpdateServerContentProperty(u"dc:title><x", nullptr, u"v", &WorkerServer::Changed,
                                                  server_.get(), nullptr),
              0);
    ASSERT_TRUE(server_->WaitFor(server_->changes, 2));
    EXPECT_EQ(server_->changes[1], "1 ") << "not an element name";
    EXPECT_EQ(object->CancelUpdateServerContentProperty(), 1) << "none runs";

    std::string body;
    // Keeps the last UpdateObject. Had the refused name been sent as well, its body would be the
    // one kept and the title check below would fail.
    for (const FakeMakerServer::Request& request : Requests("/ctl/cds"))
        if (request.body.find("UpdateObject") != std::string::npos) body = request.body;
    ASSERT_FALSE(body.empty());
    const std::string soap = dir_.path() + "/soap.xml";
    std::ofstream(soap) << body;
    // Runs xmllint through the shell with the path in single quotes, so the expressions may use
    // double quotes only. Error output is merged in, so XML that does not parse shows up as a
    // failed comparison with the parser's message. The newline xmllint adds is cut off.
    auto xpath = [](const std::string& file, const std::string& path) {
        std::string out;
        FILE* pipe = popen(("xmllint --xpath '" + path + "' '" + file + "' 2>&1").c_str(), "r");
        char buffer[512];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    };
    // The object was given an id and no title, and the current value goes out empty.
    EXPECT_EQ(xpath(soap, "string(//*[local-name()=\"CurrentTagValue\"])"), "");
    // string() undoes one layer of escaping, the one of the SOAP body, and yields the tag as XML
    // text of its own.
    const std::string tag = xpath(soap, "string(//*[local-name()=\"NewTagValue\"])");
    const std::string wrapped = dir_.path() + "/tag.xml";
    // The fragment needs a root that declares dc before it can be parsed alone.
    std::ofstream(wrapped) << "<r xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" << tag << "</r>";
    // One element means that the <live> in the title stayed text and did not become a tag.
    EXPECT_EQ(xpath(wrapped, "count(/r/*)"), "1") << tag;
    // Undoing the second layer gives back & and <live>, while the comma keeps its backslash, as
    // that escape belongs to the list of values and not to the XML.
    EXPECT_EQ(xpath(wrapped, "string(/r/*[local-name()=\"title\"])"), "Tom & Jerry <live>\\, part 2") << tag;
}

TEST_F(NestoraImage, AnOverwriteSendsChunksWithProgressAndCanBeCancelled)
{
    const std::string file = dir_.path() + "/eight.bin";
    std::ofstream(file, std::ios::binary) << "12345678";
    CHmContentBaseObject* photo = Object({{u"@id", "22"}});
    // A chunk size of 0 could never move the transfer forward, so the call refuses it at once with
    // 1.
    EXPECT_EQ(photo->OverWriteItemBinary(file.c_str(), 1, &WorkerServer::Changed, server_.get(), nullptr, 0, true), 1)
        << "chunks of nothing";
    ASSERT_EQ(photo->OverWriteItemBinary(file.c_str(), 1, &WorkerServer::Changed, server_.get(), nullptr, 4, true), 0);
    ASSERT_TRUE(server_->WaitFor(server_->changes, 4));
    // Eight bytes in chunks of 4 give three progress reports (19), one more than the two full
    // chunks, and then the end (0). An upload of the same file gives two.
    EXPECT_EQ(server_->changes, (std::vector<std::string>{"19 22", "19 22", "19 22", "0 22"}));
    const auto posts = Requests("/import");
    ASSERT_FALSE(posts.empty());
    EXPECT_EQ(posts.back().method, "POST");
    EXPECT_EQ(posts.back().body, "12345678");
    // Follows from the type number 1 passed to the call, not from the file, which is named .bin.
    EXPECT_EQ(posts.back().headers.at("content-type"), "image/jpeg");

    // Inside the first progress: a second start is refused, a cancel ends
    // the transfer before its next chunk.
    server_->changes.clear();
    std::vector<int> inside;
    server_->onChange = [&](const HM_PUT_OVERWRITE_CONTENT_RESULT& result) {
        // Acts on the first progress alone; later calls find inside filled and return.
        if (result.state != 19 || !inside.empty()) return;
        inside.push_back(photo->OverWriteItemBinary(file.c_str(), 1, &WorkerServer::Changed, server_.get(), nullptr,
                                                    4, true));
        // Called from within the transfer's own callback, so the cancel has to return without
        // waiting for the transfer to end.
        inside.push_back(photo->CancelOverWriteItemBinary());
    };
    ASSERT_EQ(photo->OverWriteItemBinary(file.c_str(), 1, &WorkerServer::Changed, server_.get(), nullptr, 3, true), 0);
    ASSERT_TRUE(server_->WaitFor(server_->changes, 2));
    EXPECT_EQ(inside, (std::vector<int>{1, 0}));
    // Chunks of 3 would cut eight bytes into 3, 3 and 2, but after the first one the cancel shows
    // as state 18, and no state 0 follows it.
    EXPECT_EQ(server_->changes, (std::vector<std::string>{"19 22", "18 22"}));

    // States before the transfer.
    server_->changes.clear();
    server_->onChange = nullptr;
    // A file that cannot be opened does not fail the start; it is reported as state 13. Each state
    // is awaited before the next start, because an object refuses a second overwrite while one
    // runs.
    ASSERT_EQ(photo->OverWriteItemBinary("/no/such/file", 1, &WorkerServer::Changed, server_.get(), nullptr, 4, false),
              0);
    ASSERT_TRUE(server_->WaitFor(server_->changes, 1));
    // 9 is no known type number, which gives state 14, also with an empty text.
    ASSERT_EQ(photo->OverWriteItemBinary(file.c_str(), 9, &WorkerServer::Changed, server_.get(), nullptr, 4, false), 0);
    ASSERT_TRUE(server_->WaitFor(server_->changes, 2));
    // Object 21 offers no place to import to, unlike 22 above, and the report is state 1 with the
    // object's id as text.
    CHmContentBaseObject* noImport = Object({{u"@id", "21"}});
    ASSERT_EQ(noImport->OverWriteItemBinary(file.c_str(), 0, &WorkerServer::Changed, server_.get(), nullptr, 4, false),
              0);
    ASSERT_TRUE(server_->WaitFor(server_->changes, 3));
    EXPECT_EQ(server_->changes, (std::vector<std::string>{"13 ", "14 ", "1 21"}));
}

TEST_F(NestoraImage, ADeletionLeavesTheLocalModelOrReportsTheServersRefusal)
{
    CHmContentBaseObject* recording = Object({{u"@id", "21"}});
    CHmContentBaseObject* photo = Object({{u"@id", "22"}});
    ASSERT_EQ(recording->DeleteServerContent(&WorkerServer::Changed, server_.get(), nullptr), 0);
    ASSERT_TRUE(server_->WaitFor(server_->changes, 1));
    ASSERT_EQ(photo->DeleteServerContent(&WorkerServer::Changed, server_.get(), nullptr), 0);
    ASSERT_TRUE(server_->WaitFor(server_->changes, 2));
    EXPECT_EQ(server_->changes, (std::vector<std::string>{"0 ", "4 "})); // 701: no such object
    // The local model loses an object only once the server has confirmed the deletion, so the
    // refused photo is not among the removed.
    EXPECT_EQ(server_->removed, std::vector<CHmContentBaseObject*>{recording});
    EXPECT_EQ(photo->CancelDeleteServerContent(), 1);
}

// A destroyed object stops its change workers without their callbacks.
TEST_F(NestoraImage, ADestroyedObjectStopsItsWorkersSilently)
{
    const std::string file = dir_.path() + "/big.bin";
    // 1048576 bytes sent in chunks of 1 leave the worker plenty to do when the object is destroyed
    // below.
    std::ofstream(file, std::ios::binary) << std::string(1 << 20, 'x');
    {
        // A local object instead of one from Object(), so that the end of this block destroys it
        // in the middle of the transfer.
        CHmContentItem photo;
        photo.SetServer(server_.get());
        photo.SetAttributeByName(u"@id", u"22", 0);
        ASSERT_EQ(photo.OverWriteItemBinary(file.c_str(), 1, &WorkerServer::Changed, server_.get(), nullptr, 1, false),
                  0);
    }
    std::lock_guard guard(server_->lock);
    // The list is empty if the destructor came first, or holds "0 22" if the transfer had already
    // ended. A cancel report such as "18 22" would fail here.
    for (const std::string& change : server_->changes) EXPECT_EQ(change, "0 22") << "the end, or nothing";
}

TEST_F(NestoraImage, AnUploadCreatesTheChildThenPostsTheFileChunkByChunk)
{
    const std::string file = dir_.path() + "/eight.bin";
    std::ofstream(file, std::ios::binary) << "12345678";
    const std::string empty = dir_.path() + "/empty.bin";
    // Opening the stream creates the file; nothing is written to it.
    std::ofstream(empty, std::ios::binary).flush();
    // Makes a container with id 10, kept in objects_ like the others. The cast back is valid
    // because the object just added is of that type.
    auto container = [&](int version) {
        auto made = std::make_unique<CHmContentContainer>();
        made->SetServer(server_.get());
        made->SetProtocolVersion(version);
        made->SetAttributeByName(u"@id", u"10", 0);
        objects_.push_back(std::move(made));
        return static_cast<CHmContentContainer*>(objects_.back().get());
    };
    CHmContentContainer* album = container(2);
    struct Case {
        const char* what;
        CHmContentContainer* target;
        const char* path;
        const char16_t* upnpClass;
        // 99 is the id the fake gives the created child, so reports that carry it come after the
        // creation. The last two cases fail before it and have an empty text.
        std::vector<std::string> changes;
    } cases[] = {
        {"two chunks, no empty one after them", album, file.c_str(), u"object.item.imageItem.photo",
         {"19 99", "19 99", "0 99"}},
        {"the object only", album, nullptr, u"object.item.imageItem.photo", {"0 99"}},
        {"an empty file", album, empty.c_str(), u"object.item.imageItem.photo", {"0 99"}},
        {"neither item nor container", album, file.c_str(), u"object.thing", {"2 "}},
        {"a plain server", container(0), file.c_str(), u"object.item", {"1 "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server_->changes.clear();
        ASSERT_EQ(c.target->PutContent(u"Beach", c.path, c.upnpClass, 1, &WorkerServer::Changed, server_.get(),
                                       "w-secret", 4, true),
                  0);
        ASSERT_TRUE(server_->WaitFor(server_->changes, c.changes.size()));
        // WaitFor is content with enough entries; the pause gives a surplus one time to arrive and
        // break the comparison.
        std::this_thread::sleep_for(50ms); // nothing more comes
        EXPECT_EQ(server_->changes, c.changes);
    }
    std::vector<std::string> posted;
    for (const FakeMakerServer::Request& request : Requests("/import"))
        if (request.method == "POST") posted.push_back(request.body);
    // Two posts for five cases: the file of the first and the empty body of the third. The case
    // without a path creates its object and posts nothing.
    EXPECT_EQ(posted, (std::vector<std::string>{"12345678", ""}));
    int creates = 0;
    for (const FakeMakerServer::Request& request : Requests("/ctl/cds")) {
        if (request.body.find("CreateObject") == std::string::npos) continue;
        ++creates;
        EXPECT_NE(request.body.find("<ContainerID>10</ContainerID>"), std::string::npos);
        EXPECT_NE(request.body.find("dc:title&gt;Beach"), std::string::npos) << request.body;
    }
    // The first three cases create an object; the last two end before any request to create.
    EXPECT_EQ(creates, 3) << "none for a class of neither kind nor for a plain server";

    // Inside the first progress: a second upload is refused and a cancel
    // ends this one before its next chunk; after the end, nothing to cancel.
    server_->changes.clear();
    std::vector<int> inside;
    server_->onChange = [&](const HM_PUT_OVERWRITE_CONTENT_RESULT& result) {
        if (result.state != 19 || !inside.empty()) return;
        inside.push_back(album->PutContent(u"x", file.c_str(), u"object.item", 0, &WorkerServer::Changed,
                                           server_.get(), nullptr, 4, true));
        inside.push_back(album->CancelPutContent());
    };
    ASSERT_EQ(album->PutContent(u"Beach", file.c_str(), u"object.item", 0, &WorkerServer::Changed, server_.get(),
                                nullptr, 2, true),
              0);
    ASSERT_TRUE(server_->WaitFor(server_->changes, 2));
    EXPECT_EQ(inside, (std::vector<int>{1, 0}));
    // The 99 in both reports shows that the child had been created before the cancel; chunks of 2
    // would otherwise have given four progress reports.
    EXPECT_EQ(server_->changes, (std::vector<std::string>{"19 99", "18 99"}));
    // The last report comes from the worker itself, which needs a moment to finish before a cancel
    // finds nothing running and returns 1.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(album->CancelPutContent(), 1);
    EXPECT_EQ(album->PutContent(u"Beach", file.c_str(), u"object.item", 0, &WorkerServer::Changed, server_.get(),
                                nullptr, 0, true),
              1)
        << "chunks of nothing";
}

std::string Get(const CHmContentBaseObject& object, const char16_t* name, unsigned index = 0)
{
    // Stays as it is when the property is missing, which tells a missing value from an empty one.
    HmWString value(u"<none>");
    object.GetPropertyByNameAndIndex(name, index, &value);
    return Narrow(value);
}

// The fake's search answers 11, 21 and 22 whatever it is asked.
TEST_F(NestoraImage, ChildThumbnailsOfAnAlbumAndConvertedPicturesOfAPhotoWalk)
{
    CHmContentContainer parent;
    parent.SetServer(server_.get());
    parent.SetProtocolVersion(2);
    // The album gets no server of its own; SetChildThumbnail asks through the parent's.
    auto album = [&](const char16_t* children) {
        auto made = std::make_unique<CHmPhotoAlbum>();
        made->SetAttributeByName(u"@id", u"10", 0);
        made->SetAttributeByName(u"@childCount", children, 0);
        objects_.push_back(std::move(made));
        return objects_.back().get();
    };
    CHmContentBaseObject* full = album(u"1");
    // The first argument is the kind of the walk, here 1 for photos, and the last is how many
    // children to look ahead.
    ASSERT_EQ(parent.SetChildThumbnail(1, full, u"10", 2), 0);
    // Address, id and size share one index, so index 1 is child 21 throughout. Index 2 is filled
    // despite a look-ahead of 2, because the fake answers three objects whatever count is asked.
    // The item count of 3 comes from that answer, not from the child count of 1.
    EXPECT_EQ((std::vector<std::string>{Get(*full, u"PMChildThumbnailURL", 0), Get(*full, u"PMChildThumbnailURL", 2),
                                        Get(*full, u"PMChildThumbnailURL@id", 1), Get(*full, u"PMChildThumbnailURL@size", 2),
                                        Get(*full, u"av:itemCount")}),
              (std::vector<std::string>{Url("/res/11.jpg"), Url("/res/22.jpg"), "21", "2048", "3"}));
    EXPECT_EQ(Get(*full, u"PMChildThumbnailURL@translatedURL"), "<none>") << "no conversion wanted";
    const auto searches = Requests("/ctl/cds");
    ASSERT_FALSE(searches.empty());
    EXPECT_NE(searches.back().body.find("upnp:class derivedfrom &quot;object.item.imageItem.photo.avPhoto&quot; and "
                                        "@parentID = &quot;10&quot;"),
              std::string::npos)
        << searches.back().body;
    // Either a child count of 0 or a look-ahead of 0 is enough to leave the album as it is. That
    // counts as success, with no request sent.
    for (auto [children, lookAhead] : {std::pair{u"0", 2}, std::pair{u"1", 0}}) {
        CHmContentBaseObject* none = album(children);
        const std::size_t before = fake_->Requests().size();
        EXPECT_EQ(parent.SetChildThumbnail(1, none, u"10", lookAhead), 0);
        EXPECT_EQ(Get(*none, u"PMChildThumbnailURL"), "<none>");
        EXPECT_EQ(fake_->Requests().size(), before) << "nothing asked";
    }

    // A photo walk of the root with a conversion: the album gets its
    // thumbnails, the photos already in the browsed map their converted
    // address; the override is the criteria as it stands.
    CHmBrowsedMap map;
    // Declared after the map it points to, so it is destroyed before the map.
    CHmRootContainer root;
    root.SetServer(server_.get());
    root.SetProtocolVersion(2);
    root.SetBrowsedMap(&map);
    root.SetAttributeByName(u"@id", u"0", 0);
    HM_IMAGETRANSLATE_INFO translate;
    translate.criteria = u"@id = \"22\" or @id = \"21\"";
    const HmWString* list = nullptr;
    int count = 0;
    HmGetDefaultPropertyList(HM_MEDIA_PHOTO, &list, &count);
    ASSERT_EQ(root.FindChildContents(10, 1, 3, list, count, 0, nullptr, &translate), 0);
    bool over = false;
    // Takes the results one by one until state 2 marks the end of the walk; if WaitForResults
    // gives up first, over stays false and the test fails.
    for (std::size_t n = 1; !over && server_->WaitForResults(n); ++n) over = server_->Result(n - 1).state == 2;
    ASSERT_TRUE(over);
    CHmContentBaseObject* photo = nullptr;
    CHmContentBaseObject* recording = nullptr;
    CHmContentBaseObject* walkedAlbum = nullptr;
    ASSERT_EQ(map.FindContent(u"22", &photo), 0);
    ASSERT_EQ(map.FindContent(u"21", &recording), 0);
    ASSERT_EQ(map.FindContent(u"10", &walkedAlbum), 0);
    EXPECT_EQ(Get(*photo, u"PMTranslatedResourceURL"), Url("/res/22.jpg"));
    // The two flags are joined into one string: "1" for play and "0" for download make "10".
    EXPECT_EQ(Get(*photo, u"PMTranslatedResourceURL@canPlay") + Get(*photo, u"PMTranslatedResourceURL@canDownload"),
              "10") << "no operations named";
    EXPECT_EQ(Get(*recording, u"PMTranslatedResourceURL@canPlay") +
                  Get(*recording, u"PMTranslatedResourceURL@canDownload"),
              "10")
        << "the resource's own list before the object's";
    EXPECT_EQ(Get(*walkedAlbum, u"PMChildThumbnailURL@id", 0), "11");
    bool overridden = false;
    for (const FakeMakerServer::Request& request : Requests("/ctl/cds"))
        overridden |= request.body.find("<SearchCriteria>@id = &quot;22&quot; or") != std::string::npos;
    EXPECT_TRUE(overridden);
    // The walk puts its objects into the map, so it is stopped before the map is emptied.
    root.StopFindChildContents();
    map.DeleteAllContents();
}

TEST_F(NestoraImage, ChildThumbnailsOfACabinetAndAPlaylistFolder)
{
    CHmContentContainer parent;
    parent.SetServer(server_.get());
    parent.SetProtocolVersion(2);
    // Takes ownership of any kind of container and gives it three children, so that the child
    // count does not stop the request.
    auto made = [&](std::unique_ptr<CHmContentBaseObject> object, const char16_t* id) {
        object->SetAttributeByName(u"@id", id, 0);
        object->SetAttributeByName(u"@childCount", u"3", 0);
        objects_.push_back(std::move(object));
        return objects_.back().get();
    };

    // A cabinet: the covers of its first children, those without one
    // skipped, with their ids, protection and automatic flag.
    CHmContentBaseObject* cabinet = made(std::make_unique<CHmVideoCabinet>(), u"50");
    ASSERT_EQ(parent.SetChildThumbnail(2, cabinet, u"50", 3), 0);
    EXPECT_EQ((std::vector<std::string>{Get(*cabinet, u"PMChildThumbnailURL", 0), Get(*cabinet, u"PMChildThumbnailURL@id", 0),
                                        Get(*cabinet, u"PMChildThumbnailURL@passwordProtection", 0),
                                        Get(*cabinet, u"PMChildThumbnailURL@autoGenerated", 0),
                                        Get(*cabinet, u"PMChildThumbnailURL", 1), Get(*cabinet, u"PMChildThumbnailURL@id", 1),
                                        Get(*cabinet, u"PMChildThumbnailURL@autoGenerated", 1),
                                        Get(*cabinet, u"PMChildThumbnailURL", 2)}),
              (std::vector<std::string>{Url("/res/51.jpg"), "51", "read", "1", Url("/res/53.jpg"), "53", "<none>",
                                        "<none>"}));
    const std::string browse = Requests("/ctl/cds").back().body;
    // A cabinet is listed with a browse of its own id, where the album above and the folder below
    // are searched by class.
    EXPECT_NE(browse.find("<ObjectID>50</ObjectID>"), std::string::npos) << browse;
    EXPECT_NE(browse.find("<RequestedCount>3</RequestedCount>"), std::string::npos) << browse;

    // A playlist folder: the album art of its playlists, found by a search
    // of that class below the folder.
    CHmContentBaseObject* folder = made(std::make_unique<CHmMusicPlaylistFolder>(), u"60");
    ASSERT_EQ(parent.SetChildThumbnail(3, folder, u"60", 2), 0);
    EXPECT_EQ((std::vector<std::string>{Get(*folder, u"PMChildThumbnailURL", 0), Get(*folder, u"PMChildThumbnailURL", 1),
                                        Get(*folder, u"PMChildThumbnailURL", 2)}),
              (std::vector<std::string>{Url("/res/61.jpg"), Url("/res/63.jpg"), "<none>"}));
    const std::string search = Requests("/ctl/cds").back().body;
    EXPECT_NE(search.find("upnp:class derivedfrom &quot;object.container.playlistContainer.avMusicPlaylist&quot; and "
                          "@parentID = &quot;60&quot;"),
              std::string::npos)
        << search;
    // The count requested is the look-ahead of 2 and not the child count of 3; the cabinet cannot
    // show this, as both are 3 there.
    EXPECT_NE(search.find("<RequestedCount>2</RequestedCount>"), std::string::npos) << search;

    // The walk's kind must be the container's: a cabinet in a music walk,
    // a folder in a video walk get nothing and ask nothing.
    CHmContentBaseObject* otherCabinet = made(std::make_unique<CHmVideoCabinet>(), u"50");
    CHmContentBaseObject* otherFolder = made(std::make_unique<CHmMusicPlaylistFolder>(), u"60");
    const std::size_t before = fake_->Requests().size();
    EXPECT_EQ(parent.SetChildThumbnail(3, otherCabinet, u"50", 3), 0);
    EXPECT_EQ(parent.SetChildThumbnail(2, otherFolder, u"60", 3), 0);
    // The two results are joined, so one comparison covers both containers.
    EXPECT_EQ(Get(*otherCabinet, u"PMChildThumbnailURL") + Get(*otherFolder, u"PMChildThumbnailURL"), "<none><none>");
    EXPECT_EQ(fake_->Requests().size(), before);
}

} // namespace
