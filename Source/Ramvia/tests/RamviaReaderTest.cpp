// The memory source: the ring's room and holdings as a reader sees them
// through IAsyncReader, the reported length, reads near it from the test
// movie, and a writer and a reader on two threads.
#include "Ramvia/IRamviaFeed.h"

#include "Base/testing/TempDir.h"
#include "FilterModule/testing/FilterTesting.h"
#include "MediaGraph/Uuids.h"
#include "Registry/Registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace FilterTesting;

namespace {

constexpr LONGLONG L = 34359738352LL;

struct Rig {
    Ptr<IBaseFilter> filter;
    Ptr<IRamviaFeed> feed;
    Ptr<IAsyncReader> reader;
    Ptr<IMemAllocator> allocator;
    Rig()
    {
        EXPECT_EQ(CreateFromModule(DISCARO_RAMVIA_MODULE, CLSID_RamviaReader, &filter), S_OK);
        feed = Query<IRamviaFeed>(filter, IID_IRamviaFeed);
        EXPECT_EQ(feed->Open(), S_OK);
        reader = Query<IAsyncReader>(PinOf(filter, u"Output"), IID_IAsyncReader);
        EXPECT_EQ(CMemAllocator::Create(&allocator), S_OK);
        ALLOCATOR_PROPERTIES props{1, 1 << 20, 1, 0}, actual{};
        allocator->SetProperties(&props, &actual);
        allocator->Commit();
    }
    ~Rig()
    {
        if (allocator) allocator->Decommit();
    }
    void Write(const std::vector<BYTE>& bytes) { EXPECT_EQ(feed->Write(bytes.data(), ULONG(bytes.size())), S_OK); }
    // A synchronous aligned read: the bytes and the actual length.
    std::vector<BYTE> Read(LONGLONG position, LONG length, LONG* actual = nullptr)
    {
        Ptr<IMediaSample> sample;
        EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        REFERENCE_TIME start = position * UNITS, stop = (position + length) * UNITS;
        sample->SetTime(&start, &stop);
        EXPECT_EQ(reader->SyncReadAligned(sample), S_OK);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const LONG got = sample->GetActualDataLength();
        if (actual) *actual = got;
        return std::vector<BYTE>(data, data + got);
    }
};

std::vector<BYTE> Pattern(std::size_t n, int seed)
{
    std::vector<BYTE> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>((i + seed) % 251);
    return v;
}

TEST(RamviaReader, ReportsItsLongLength)
{
    Rig rig;
    LONGLONG total = 0, available = 0;
    ASSERT_EQ(rig.reader->Length(&total, &available), S_OK);
    EXPECT_EQ(total, L);
    EXPECT_EQ(available, L);
}

// At most 1,048,575 bytes are held: the byte that would fill the ring is
// dropped, and a read of it finds none (zeros, after a short wait).
TEST(RamviaReader, RingHoldsOneByteLessThanItsSize)
{
    const struct {
        const char* what;
        std::vector<std::size_t> writes;
    } cases[] = {
        {"one write of the ring's size", {1048576}},
        {"writes of 300,000", {300000, 300000, 300000, 300000, 300000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        std::vector<BYTE> stream;
        for (std::size_t i = 0; i < c.writes.size(); ++i) {
            auto bytes = Pattern(c.writes[i], static_cast<int>(i * 7));
            stream.insert(stream.end(), bytes.begin(), bytes.end());
            rig.Write(bytes);
        }
        const auto held = rig.Read(0, 1048575);
        ASSERT_EQ(held.size(), 1048575u);
        EXPECT_TRUE(std::equal(held.begin(), held.end(), stream.begin()));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(rig.Read(1048575, 1), std::vector<BYTE>{0});
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    }
}

// Reads never advance the ring; room comes back as the reader's positions do.
TEST(RamviaReader, RoomFollowsTheReadersPosition)
{
    Rig rig;
    rig.Write(Pattern(1048575, 0));
    rig.Write(Pattern(10, 99)); // no room: dropped
    rig.Read(500000, 16);
    auto more = Pattern(500000, 3);
    rig.Write(more);
    const auto back = rig.Read(1048575, 500000);
    EXPECT_EQ(back, more);
}

// Each case writes the value into a machine hive of its own: CTest runs the
// cases side by side, and a shared hive would let one see the other's value.
class TestMovie : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* was = std::getenv(Discaro::Registry::MACHINE_HIVE_ENV)) m_was = was;
        ::setenv(Discaro::Registry::MACHINE_HIVE_ENV, (dir / "machine.sqlite").c_str(), 1);
    }
    void TearDown() override
    {
        if (m_was)
            ::setenv(Discaro::Registry::MACHINE_HIVE_ENV, m_was->c_str(), 1);
        else
            ::unsetenv(Discaro::Registry::MACHINE_HIVE_ENV);
    }
    static void SetText(const std::u16string& key, const std::u16string& name, const std::string& text)
    {
        std::vector<std::uint8_t> bytes;
        for (char c : text) bytes.insert(bytes.end(), {static_cast<std::uint8_t>(c), 0});
        bytes.insert(bytes.end(), {0, 0});
        ASSERT_TRUE(Discaro::Registry::Store(Discaro::Registry::Hive::LocalMachine)
                        .SetValue(key, name, Discaro::Registry::REG_SZ, bytes.data(), bytes.size()));
    }
    TestSupport::TempDir dir;

private:
    std::optional<std::string> m_was;
};

TEST_F(TestMovie, ReadsNearTheEndComeFromTheTestMovie)
{
    std::string movie(100000, '\0');
    for (std::size_t i = 0; i < movie.size(); ++i) movie[i] = static_cast<char>(i % 253);
    SetText(u"Software\\Tervane\\Discaro", u"CurrentVersion", "1.3");
    SetText(u"Software\\Tervane\\Discaro\\1.3\\General", u"TestMoviePath",
            TestSupport::WriteFile(dir / "movie.mpg", movie));
    Rig rig;
    rig.Write(Pattern(8192, 5));
    LONG actual = -1;
    const auto tail = rig.Read(L - 4096, 4096, &actual);
    EXPECT_EQ(actual, 4096);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), movie.end() - 4096,
                           [](BYTE a, char b) { return a == static_cast<BYTE>(b); }));
    // One byte earlier it is an ordinary read of the ring (index L-4097 & mask).
    const auto ordinary = rig.Read(L - 4097, 1);
    ASSERT_EQ(ordinary.size(), 1u);
    EXPECT_EQ(ordinary[0], 0) << "nothing written there";
}

TEST_F(TestMovie, WithoutTheValueNothingIsRead)
{
    Rig rig;
    LONG actual = -1;
    rig.Read(L - 100, 100, &actual);
    EXPECT_EQ(actual, 0);
    SetText(u"Software\\Tervane\\Discaro", u"CURRENTVERSION", "1.3");
    SetText(u"Software\\Tervane\\Discaro\\1.3\\General", u"TestMoviePath", dir / "missing.mpg");
    rig.Read(L - 100, 100, &actual);
    EXPECT_EQ(actual, 0);
}

TEST(RamviaReader, OnlyAPullingPinConnects)
{
    Rig rig;
    Ptr<IBaseFilter> sink;
    ASSERT_EQ(CreateCountingSink(&sink), S_OK);
    Graph graph;
    graph.graph->AddFilter(rig.filter, u"Ramvia");
    graph.graph->AddFilter(sink, u"Sink");
    EXPECT_EQ(graph.Connect(rig.filter, u"Output", sink, u"Input"), VFW_E_NO_TRANSPORT);
}

// A writer thread and a reader thread: the reader, asking positions in
// order behind the writer, reads the stream in order.
TEST(RamviaReader, WriterAndReaderOnTwoThreads)
{
    Rig rig;
    const std::size_t total = 4u << 20, chunk = 65536;
    const auto stream = Pattern(total, 1);
    std::atomic<std::size_t> readTo{0};
    std::thread writer([&] {
        for (std::size_t at = 0; at < total; at += chunk) {
            while (at + chunk - readTo.load() > 512 * 1024) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            rig.feed->Write(stream.data() + at, static_cast<ULONG>(chunk));
        }
    });
    std::vector<BYTE> got(total);
    for (std::size_t at = 0; at < total; at += chunk) {
        std::vector<BYTE> part(chunk);
        while (rig.reader->SyncRead(static_cast<LONGLONG>(at), static_cast<LONG>(chunk), part.data()) == S_OK &&
               part != std::vector<BYTE>(stream.begin() + at, stream.begin() + at + chunk) && part.back() == 0) { }
        std::copy(part.begin(), part.end(), got.begin() + at);
        readTo.store(at + chunk);
    }
    writer.join();
    EXPECT_TRUE(got == stream);
}

} // namespace
