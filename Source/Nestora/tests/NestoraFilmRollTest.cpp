// Film rolls: the stream reader against bytes made here, and a recording's
// index and images read from the fake maker's server.
#include "Nestora/HmFilmRoll.h"
#include "RecordingServer.h"

#include "testing/FakeMakerServer.h"
#include "testing/PrivateNetwork.h"

#include "Base/Utf8.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <string>
#include <vector>

namespace {

using TervaneuppcTesting::FakeMakerServer;
using namespace std::chrono_literals;

// Lowest byte first, whatever the byte order of the machine: 0x0078ffff becomes ff ff 78 00.
std::string Le32(uint32_t v)
{
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(v >> (8 * i));
    return out;
}
// Four bytes of tag, the payload length in four, then the payload. The tag must have at least four
// characters, since exactly four are read from it.
std::string Chunk(const char* tag, const std::string& payload) { return std::string(tag, 4) + Le32(payload.size()) + payload; }
// The smallest entry the reader accepts: 4 bytes of key, 32 of fill and 12 of zeros make 48. The
// fill lets a test see whose block ended up in a record.
std::string Index(uint32_t key, char fill = 'e') { return Le32(key) + std::string(32, fill) + std::string(12, '\0'); }
const std::string kCidx = "CIDX" + Le32(1) + Le32(0);

// The stream as bytes in memory; reads what is asked, up to the end.
class Bytes : public IHmFilmRollSource {
public:
    explicit Bytes(std::string data) : data_(std::move(data)) { }
    hncStatus Read(void* buffer, unsigned length, int* received) override
    {
        // At the end nothing is left and n is 0, so the end shows as a successful read of no bytes
        // and not as an error status.
        const std::size_t n = std::min<std::size_t>(length, data_.size() - at_);
        std::memcpy(buffer, data_.data() + at_, n);
        at_ += n;
        *received = static_cast<int>(n);
        return HNC_OK;
    }
    // Counted so that a test can see whether the reader ended the reception itself.
    void StopReception() override { ++stops; }
    // Public, because how far the reader got is part of what is tested.
    std::size_t at_ = 0;
    int stops = 0;

private:
    std::string data_;
};

// "KEY=IMAGE" per record, in order.
std::vector<std::string> Keyed(const std::vector<HM_FILMROLLIMAGE_INFO>& images)
{
    // An entry that got no image has length 0 and shows as its key alone, such as "4=".
    std::vector<std::string> out;
    for (const HM_FILMROLLIMAGE_INFO& image : images)
        out.push_back(std::to_string(image.values[3]) + "=" +
                      std::string(reinterpret_cast<const char*>(image.data), image.dataLength));
    return out;
}

TEST(NestoraFilmRollStream, ChunksBecomeImagesInKeyOrder)
{
    struct Case {
        const char* name;
        std::string stream;
        // The number of images after which reading ends; 0 reads to the end of the stream.
        int wanted;
        // 0 for a complete read, 1 for a failed one, 2 for one that was stopped.
        int state;
        std::vector<std::string> images;
    };
    const std::string header = Chunk("ihdr", Le32(1) + Le32(2) + Le32(3));
    // Images go to the entries in key order, not in order of arrival: keys 20 and 10 come first,
    // then A goes to 10 and BB to 20. In the second case C has no entry but brings the count to
    // the wanted 3, so key 3 and its image D are not read. State 1 does not mean an empty list: a
    // stream cut after an entry still hands that entry over.
    const Case cases[] = {
        {"images go to entries by key", kCidx + header + Chunk("vidx", Index(20)) + Chunk("vidx", Index(10)) +
                                            Chunk("vimg", "A") + Chunk("vimg", "BB"),
         0, 0, {"10=A", "20=BB"}},
        {"a third image for two entries is dropped but counted",
         kCidx + Chunk("vidx", Index(1)) + Chunk("vidx", Index(2)) + Chunk("vimg", "A") + Chunk("vimg", "B") +
             Chunk("vimg", "C") + Chunk("vidx", Index(3)) + Chunk("vimg", "D"),
         3, 0, {"1=A", "2=B"}},
        {"a repeated key keeps its first entry and one image",
         kCidx + Chunk("vidx", Index(5, 'x')) + Chunk("vidx", Index(5, 'y')) + Chunk("vimg", "A") + Chunk("vimg", "B"),
         0, 0, {"5=A"}},
        {"other tags are skipped", kCidx + Chunk("vidx", Index(7)) + Chunk("iclt", "zz") + Chunk("idxh", "") +
                                       Chunk("vimg", "A"),
         0, 0, {"7=A"}},
        {"the end right after the header", kCidx, 0, 0, {}},
        {"no header at all", "", 0, 1, {}},
        {"a cut header", "CIDX" + Le32(1), 0, 1, {}},
        {"a chunk header of 5 bytes keeps what came before", kCidx + Chunk("vidx", Index(4)) + "vimg" + "A", 0, 1,
         {"4="}},
        {"a cut payload", kCidx + Chunk("vidx", Index(4)) + "vimg" + Le32(10) + "AB", 0, 1, {"4="}},
        {"an image header under 12 bytes", kCidx + Chunk("ihdr", Le32(1) + Le32(2)), 0, 1, {}},
        {"an index entry under 48 bytes", kCidx + Chunk("vidx", Index(4).substr(0, 47)), 0, 1, {}},
        {"a payload longer than any still", kCidx + "vimg" + Le32(0xffffffffu), 0, 1, {}},
    };
    for (const Case& c : cases) {
        // A new source for each case, since reading moves its position forward.
        Bytes source(c.stream);
        std::vector<HM_FILMROLLIMAGE_INFO> images;
        EXPECT_EQ(HmReadFilmRollStream(source, true, c.wanted, [] { return false; }, &images), c.state) << c.name;
        EXPECT_EQ(Keyed(images), c.images) << c.name;
    }
}

TEST(NestoraFilmRollStream, AWantedCountStopsAtItsImageAndTheRecordCarriesTheHeader)
{
    // The last word of the image header packs two 16-bit numbers. From 0x0078ffff the low half
    // ffff becomes -1 and the high half becomes 0x78, as checked below.
    const std::string prefix = kCidx + Chunk("ihdr", "JPEG" + Le32(160) + Le32(0x0078ffff)) + Chunk("vidx", Index(9)) +
                               Chunk("vimg", "A");
    // The chunks behind the prefix are the bait: with one image wanted, a reader that looked ahead
    // would move the position past the prefix.
    Bytes source(prefix + Chunk("vidx", Index(8)) + Chunk("vimg", "B") + Chunk("vimg", "C"));
    std::vector<HM_FILMROLLIMAGE_INFO> images;
    ASSERT_EQ(HmReadFilmRollStream(source, true, 1, [] { return false; }, &images), 0);
    EXPECT_EQ(source.at_, prefix.size()); // nothing read past the first image
    EXPECT_EQ(source.stops, 1);
    ASSERT_EQ(images.size(), 1u);
    const HM_FILMROLLIMAGE_INFO& image = images[0];
    EXPECT_EQ(std::string(image.tag, 4), "JPEG");
    EXPECT_EQ(image.reserved1, 0);
    EXPECT_EQ(image.values[0], 160u);
    EXPECT_EQ(static_cast<int>(image.values[1]), -1); // low half, widened with its sign
    EXPECT_EQ(image.values[2], 0x78u);
    EXPECT_EQ(image.values[3], 9u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.block), 32), std::string(32, 'e'));

    // From a position the stream has no header.
    Bytes positioned(Chunk("vidx", Index(3)) + Chunk("vimg", "Z"));
    // The list still holds the record of the first read, and afterwards only the new one, so the
    // reader replaces what it finds there.
    ASSERT_EQ(HmReadFilmRollStream(positioned, false, 0, [] { return false; }, &images), 0);
    EXPECT_EQ(Keyed(images), std::vector<std::string>{"3=Z"});
}

TEST(NestoraFilmRollStream, AStopWhileReadingHandsOverNothingAndWhileBuildingWhatWasBuilt)
{
    const std::string stream =
        kCidx + Chunk("vidx", Index(1)) + Chunk("vidx", Index(2)) + Chunk("vimg", "A") + Chunk("vimg", "B");
    Bytes reading(stream);
    std::vector<HM_FILMROLLIMAGE_INFO> images;
    int checks = 0;
    // The check answers true at its third call only, while chunks are still being read, and that
    // single answer has to be enough. The entry already read is not handed over.
    EXPECT_EQ(HmReadFilmRollStream(reading, true, 0, [&] { return ++checks == 3; }, &images), 2);
    EXPECT_TRUE(images.empty());

    // Five reads (the header, four chunks) and the end, then one build.
    Bytes building(stream);
    // Both sources share the counter, so it starts again for the second one.
    checks = 0;
    // The same state 2 as above, but now with a record in the list. A caller that gets 2 must look
    // at the list and not assume that it is empty.
    EXPECT_EQ(HmReadFilmRollStream(building, true, 0, [&] { return ++checks == 7; }, &images), 2);
    EXPECT_EQ(Keyed(images), std::vector<std::string>{"1=A"});
}

// ---- a recording on the fake maker's server -----------------------------------------

struct FilmRollServer : RecordingServer {
    // Each event becomes one line: the state, then number, text and values when there is an entry.
    // An event without one leaves the state alone, which is how the end of the index shows.
    int NotifyFilmRollIndexEvent(HM_GETFILMROLLINDEX_STATE state, CHmContentBaseObject* object,
                                 HM_FILMROLLINDEX_INFO* info) override
    {
        std::lock_guard guard(lock);
        std::string line = std::to_string(state);
        if (info) {
            line += " " + std::to_string(info->number) + " " + info->text;
            for (int value : info->values) line += " " + std::to_string(value);
        }
        index.push_back(line);
        objects.push_back(object);
        changed.notify_all();
        return HM_OK;
    }
    int NotifyFilmRollEvent(HM_GETFILMROLL_STATE state, CHmContentBaseObject* object, HM_FILMROLLIMAGE_INFO** images,
                            int count) override
    {
        std::lock_guard guard(lock);
        // The records are copied and their images turned into strings before this returns, so
        // nothing kept here points into the image data handed over.
        std::vector<HM_FILMROLLIMAGE_INFO> copies;
        for (int i = 0; i < count; ++i) copies.push_back(*images[i]);
        rolls.emplace_back(state, Keyed(copies));
        objects.push_back(object);
        changed.notify_all();
        return HM_OK;
    }
    template <typename List> bool WaitFor(const List& list, std::size_t n)
    {
        std::unique_lock guard(lock);
        // The condition is tested under the lock before any waiting, so events that came earlier
        // count too. After 15 seconds without enough of them the result is false and the test
        // fails instead of hanging.
        return changed.wait_for(guard, 15s, [&] { return list.size() >= n; });
    }

    // Guards the lists below, which both notifications fill while the test waits on them.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> index;
    std::vector<std::pair<int, std::vector<std::string>>> rolls;
    // Shared by both kinds of events, so its places match those of index or rolls only in a test
    // that uses one kind.
    std::vector<CHmContentBaseObject*> objects;
};

class NestoraFilmRoll : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the server below is started
        // only inside the private network.
        if (!TervaneuppcTesting::InPrivateNetwork()) GTEST_SKIP() << "no private network namespace";
        FakeMakerServer::Options options;
        options.announce = false;
        fake_ = std::make_unique<FakeMakerServer>(options);
        ASSERT_TRUE(fake_->Start());
        recording_.SetServer(&server_);
        recording_.SetAttributeByName(u"@id", u"21", 0);
    }
    // Once per object: a value set stays.
    void SetUrls(CHmOrvelle& recording, const std::string& index, const std::string& stream)
    {
        // Set here as well, because a test may pass a recording of its own that SetUp has not
        // touched.
        recording.SetServer(&server_);
        recording.SetAttributeByName(u"av:contentIndexURI", Discaro::Text::Utf8ToUtf16(fake_->BaseUrl() + index).c_str(), 0);
        recording.SetAttributeByName(u"av:filmrollURI", Discaro::Text::Utf8ToUtf16(fake_->BaseUrl() + stream).c_str(), 0);
    }
    int Gets(const std::string& path)
    {
        int n = 0;
        // The comparison adds 1 for each request with exactly this path, whatever its outcome.
        for (const FakeMakerServer::Request& request : fake_->Requests()) n += request.path == path;
        return n;
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // recording goes first and can wait for its worker while the server it reports to and the fake
    // it reads from still exist.
    std::unique_ptr<FakeMakerServer> fake_;
    FilmRollServer server_;
    CHmOrvelle recording_;
};

TEST_F(NestoraFilmRoll, TheIndexArrivesEntryByEntryThenEnds)
{
    SetUrls(recording_, "/filmroll/index.txt", "/filmroll/stream.bin");
    ASSERT_EQ(recording_.StartGetFilmRollIndex(nullptr), 0);
    EXPECT_EQ(recording_.StartGetFilmRollIndex(nullptr), 0); // already reading: nothing new
    ASSERT_TRUE(server_.WaitFor(server_.index, 3));
    // The first line is state 0, number 1, the text "Opening" and four values. In the second the
    // text is "Scène 2", with its è as two UTF-8 bytes, so the values start after that 2. The last
    // line is the closing state 2 without an entry.
    EXPECT_EQ(server_.index, (std::vector<std::string>{"0 1 Opening 0 0 10 0", "0 2 Sc\xc3\xa8ne 2 0 1 5 25", "2"}));
    EXPECT_EQ(server_.objects[0], &recording_);
    // The second start made no request of its own.
    EXPECT_EQ(Gets("/filmroll/index.txt"), 1);
    EXPECT_EQ(recording_.StopGetFilmRollIndex(), 0);
    EXPECT_EQ(recording_.StopGetFilmRollIndex(), 1); // none left
}

TEST_F(NestoraFilmRoll, ABusyIndexIsAskedFiveTimesAndLeavesNoReader)
{
    SetUrls(recording_, "/busy", "/filmroll/stream.bin");
    // All the attempts are made inside this call, so the requests can be counted right after it
    // without waiting.
    EXPECT_EQ(recording_.StartGetFilmRollIndex(nullptr), 1);
    EXPECT_EQ(Gets("/busy"), 5);
    EXPECT_EQ(recording_.StopGetFilmRollIndex(), 1);
    CHmOrvelle bare;
    EXPECT_EQ(bare.StartGetFilmRollIndex(nullptr), 1); // no index URI
}

TEST_F(NestoraFilmRoll, ImagesFromTheStartAndFromAPositionRemembered)
{
    SetUrls(recording_, "/filmroll/index.txt", "/filmroll/stream.bin");
    ASSERT_EQ(recording_.GetFilmRollImageData(nullptr, 0), 0);
    ASSERT_TRUE(server_.WaitFor(server_.rolls, 1));
    // Without a position or a wanted count, the whole stream from its start.
    EXPECT_EQ(server_.rolls[0], (std::pair<int, std::vector<std::string>>{0, {"10=AAAA", "20=BBBBBB"}}));

    HM_TIME_POSITION at(0, 1, 2, 3);
    ASSERT_EQ(recording_.GetFilmRollImageData(&at, 1), 0);
    ASSERT_TRUE(server_.WaitFor(server_.rolls, 2));
    // A null position means the start only as long as none was given. After the call above it
    // means the remembered one, as the third request's header shows.
    ASSERT_EQ(recording_.GetFilmRollImageData(nullptr, 1), 0); // the same position again
    ASSERT_TRUE(server_.WaitFor(server_.rolls, 3));
    // One image was wanted, yet there are two records: both entries had been read when the first
    // image ended the reading, so key 20 comes without its image.
    EXPECT_EQ(server_.rolls[1], (std::pair<int, std::vector<std::string>>{0, {"10=AAAA", "20="}}));
    EXPECT_EQ(server_.rolls[2], server_.rolls[1]);
    std::vector<std::string> seeks;
    for (const FakeMakerServer::Request& request : fake_->Requests())
        if (request.path == "/filmroll/stream.bin") {
            auto found = request.headers.find("x-av-seek-position");
            // The dash stands for a request without the header, as the first one must be.
            seeks.push_back(found == request.headers.end() ? "-" : found->second);
        }
    EXPECT_EQ(seeks, (std::vector<std::string>{"-", "0,1,2,3", "0,1,2,3"}));
    EXPECT_EQ(recording_.StopGetFilmRollImageData(), 0);
}

TEST_F(NestoraFilmRoll, AMissingStreamFailsAndADestroyedRecordingWaitsForItsWorker)
{
    SetUrls(recording_, "/filmroll/index.txt", "/no-such-stream");
    ASSERT_EQ(recording_.GetFilmRollImageData(nullptr, 0), 0);
    ASSERT_TRUE(server_.WaitFor(server_.rolls, 1));
    // The failure arrives as an event; the call that started the reading had already returned 0.
    EXPECT_EQ(server_.rolls[0].first, 1);

    // Destroyed while reading, a recording waits for its worker, which
    // still reports (stopped, or done when it was quicker).
    {
        CHmOrvelle other;
        SetUrls(other, "/filmroll/index.txt", "/filmroll/stream.bin");
        ASSERT_EQ(other.GetFilmRollImageData(nullptr, 0), 0);
    }
    // No wait is needed here: the destructor returned only after the worker had finished, so its
    // report is already in the list.
    std::lock_guard guard(server_.lock);
    ASSERT_EQ(server_.rolls.size(), 2u);
    EXPECT_NE(server_.rolls[1].first, 1);
}

} // namespace
