// The capture engine on its own: buffer, records, files and their headers,
// free space, and the events it raises.
#include "Packrel/TsCaptureEngine.h"

#include "Base/testing/TempDir.h"
#include "Base/WinError.h"
#include "Com/Com.h"
#include "Events/Clock.h"
#include "FileSystem/VolumeQuery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Recorded {
    LONG code;
    LONG_PTR p1, p2;
    std::string name;
    std::uint32_t index = 0;
};

// Keeps the engine's events and frees their payloads as a host does.
struct Events {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Recorded> list;
    TsCaptureEngine::EventSink Sink()
    {
        return [this](LONG code, LONG_PTR p1, LONG_PTR p2) {
            Recorded r{code, p1, p2, {}, 0};
            if (code == EC_TSWRITER_FILE_DONE) {
                auto* name = reinterpret_cast<char16_t*>(p1);
                auto* info = reinterpret_cast<TsFileDoneInfo*>(p2);
                for (const char16_t* c = name; *c; ++c) r.name.push_back(static_cast<char>(*c));
                r.index = info->fileIndex;
                CoTaskMemFree(info->date);
                CoTaskMemFree(info);
                CoTaskMemFree(name);
            }
            std::lock_guard<std::mutex> guard(lock);
            list.push_back(r);
            changed.notify_all();
            return S_OK;
        };
    }
    std::vector<Recorded> Of(LONG code)
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<Recorded> out;
        for (const Recorded& r : list)
            if (r.code == code) out.push_back(r);
        return out;
    }
    bool WaitFor(LONG code, std::size_t count)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [&] {
            std::size_t n = 0;
            for (const Recorded& r : list) n += r.code == code;
            return n >= count;
        });
    }
};

class FreeSpace final : public Discaro::FileSystem::VolumeQuery {
public:
    std::atomic<std::uint64_t> available{1ULL << 40};
    mutable std::atomic<int> asked{0};
    bool GetSpace(const std::string&, Discaro::FileSystem::VolumeSpace& space) const override
    {
        ++asked;
        space.availableBytes = available;
        space.totalBytes = available;
        return true;
    }
    bool CanHoldLargeFiles(const std::string&) const override { return true; }
    bool IsSameVolume(const std::string&, const std::string&) const override { return true; }
};

struct Rig {
    TestSupport::TempDir dir;
    Events events;
    TsCaptureEngine engine{events.Sink()};
    explicit Rig(const std::string& name = "cap%03d.tpx")
    {
        const std::u16string t = Wide(dir / name);
        EXPECT_EQ(engine.SetTemplate(t.c_str()), S_OK);
        const std::u16string folder = Wide(dir.path());
        engine.SetFreeSpaceFolder(folder.c_str());
    }
    static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
    std::string File(int index) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "cap%03d.tpx", index);
        return dir / name;
    }
    // Opened: under its unfinished name until it is closed whole.
    bool WaitForFile(int index)
    {
        for (int i = 0; i < 1000; ++i) {
            if (std::filesystem::exists(File(index) + ".part") || std::filesystem::exists(File(index))) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

std::vector<BYTE> Packets(std::size_t bytes, BYTE fill = 0x11)
{
    std::vector<BYTE> b(bytes, fill);
    for (std::size_t i = 0; i < bytes; i += 188) b[i] = 0x47;
    return b;
}

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(CaptureEngine, FilesUnder300000BytesVanishAndTheirIndexIsUsedAgain)
{
    struct Case {
        std::size_t data; // bytes after the 564-byte header
        bool kept;
    };
    for (Case c : {Case{0, false}, Case{300000 - 564 - 1, false}, Case{300000 - 564, true}}) {
        Rig rig;
        ASSERT_EQ(rig.engine.StartWriting(), S_OK);
        // Appended straight after the start, as a filter does: the writer
        // thread has most likely not made the file yet.
        const std::vector<BYTE> data = Packets(c.data);
        ASSERT_EQ(rig.engine.Append(data.data(), static_cast<std::uint32_t>(data.size())), 1);
        ASSERT_EQ(rig.engine.StopWriting(), S_OK);
        EXPECT_EQ(std::filesystem::exists(rig.File(0)), c.kept) << c.data;
        EXPECT_EQ(rig.events.Of(EC_TSWRITER_FILE_DONE).size(), c.kept ? 1u : 0u);
        EXPECT_EQ(rig.events.Of(EC_TSWRITER_FIRST_DATA).size(), c.kept ? 1u : 0u);
        EXPECT_EQ(rig.events.Of(EC_TSWRITER_STOPPED).size(), 1u);
        EXPECT_EQ(rig.engine.FileIndex(), c.kept ? 1u : 0u);
        if (c.kept) {
            const std::string file = Read(rig.File(0));
            ASSERT_EQ(file.size(), 300000u);
            EXPECT_EQ(file.substr(564), std::string(data.begin(), data.end()));
            EXPECT_EQ(rig.events.Of(EC_TSWRITER_FILE_DONE)[0].name, rig.File(0));
        }
    }
}

// Where the volume takes unbuffered writes the bytes reach the file in
// granules, partly through a staging block and partly from the buffer, by
// where each append leaves them; every byte still lands at its offset.
TEST(CaptureEngine, AFileHoldsEveryByteAppendedWhateverTheSizesOfTheAppends)
{
    const std::vector<std::vector<std::size_t>> cases = {
        {417152, 417152, 417152, 417152, 417152, 417152, 417152, 417152, 417152},
        {1500000, 1, 4095, 513, 188 * 1000, 2 * 1024 * 1024 + 7, 300000},
        {3000001, 511, 512, 4096, 1499999, 2},
    };
    for (const auto& sizes : cases) {
        Rig rig;
        ASSERT_EQ(rig.engine.StartWriting(), S_OK);
        ASSERT_TRUE(rig.WaitForFile(0));
        std::string expected;
        for (std::size_t size : sizes) {
            std::vector<BYTE> data(size);
            for (std::size_t i = 0; i < size; ++i)
                data[i] = static_cast<BYTE>((expected.size() + i) * 131 + (expected.size() + i) / 251);
            ASSERT_EQ(rig.engine.Append(data.data(), static_cast<std::uint32_t>(size)), 1);
            expected.append(data.begin(), data.end());
            // Now and then the writer catches up, so appends find the buffer in all states.
            if (expected.size() % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(rig.engine.StopWriting(), S_OK);
        const std::string file = Read(rig.File(0));
        ASSERT_EQ(file.size(), 564 + expected.size()) << sizes.size();
        EXPECT_TRUE(file.substr(564) == expected) << sizes.size();
    }
}

// An engine that goes right after a stop that did not wait (or whose wait
// ran out) still gives its file everything appended before the stop.
TEST(CaptureEngine, AnEngineEndedRightAfterAStopFinishesItsFile)
{
    for (int round = 0; round < 20; ++round) {
        TestSupport::TempDir dir;
        const std::string name = dir / "cap%03d.tpx";
        std::string expected;
        {
            Events events;
            TsCaptureEngine engine{events.Sink()};
            const std::u16string t(name.begin(), name.end());
            ASSERT_EQ(engine.SetTemplate(t.c_str()), S_OK);
            ASSERT_EQ(engine.StartWriting(), S_OK);
            for (std::size_t size : {188u * 2000, 4096u + 188, 188u * 3}) {
                const std::vector<BYTE> data = Packets(size, static_cast<BYTE>(round + size));
                ASSERT_EQ(engine.Append(data.data(), static_cast<std::uint32_t>(size)), 1);
                expected.append(data.begin(), data.end());
            }
            ASSERT_EQ(engine.StopWriting(false), S_OK);
        }
        const std::string file = Read(dir / "cap000.tpx");
        ASSERT_EQ(file.size(), 564 + expected.size()) << "round " << round;
        EXPECT_TRUE(file.substr(564) == expected) << "round " << round;
    }
}

TEST(CaptureEngine, HeaderBlockOfASplitSeries)
{
    BYTE header[564];
    TsCaptureEngine::BuildHeader(header, "cap%03d.tpx", 7, 2, 1000, 0x12345);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(header[k * 188], 0x47);
        EXPECT_EQ(header[k * 188 + 1], 0x3F);
        EXPECT_EQ(header[k * 188 + 2], 0xFF);
        EXPECT_EQ(header[k * 188 + 3], 0x10 + k);
    }
    // The block: 184 bytes behind the first header, 184 behind the second, 156 behind the third.
    std::vector<BYTE> block(header + 4, header + 188);
    block.insert(block.end(), header + 192, header + 376);
    block.insert(block.end(), header + 380, header + 536);
    ASSERT_EQ(block.size(), 524u);
    EXPECT_EQ(std::vector<BYTE>(block.begin(), block.begin() + 4), (std::vector<BYTE>{0x84, 0x09, 0x82, 0x08}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block[4])), "cap006.tpx");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block[260])), "cap008.tpx");
    EXPECT_EQ(std::vector<BYTE>(block.begin() + 516, block.begin() + 520), (std::vector<BYTE>{0x80, 0x00, 0x07, 0xD1}));
    EXPECT_EQ(std::vector<BYTE>(block.begin() + 520, block.end()), (std::vector<BYTE>{0x80, 0x02, 0x46, 0x8B}));
    for (int i = 536; i < 564; ++i) EXPECT_EQ(header[i], 0xFF);

    struct Link {
        int type;
        bool previous, next;
    };
    for (Link l : {Link{0, false, false}, Link{1, false, true}, Link{3, true, false}}) {
        TsCaptureEngine::BuildHeader(header, "cap%03d.tpx", 7, l.type, 1000, 0);
        EXPECT_EQ(header[8] != 0, l.previous) << l.type;
        EXPECT_EQ(header[268] != 0, l.next) << l.type; // block offset 260 lies behind the second header
        if (l.type < 2) {
            EXPECT_EQ(std::vector<BYTE>(header + 380 + 148, header + 380 + 152), (std::vector<BYTE>{0x80, 0, 0, 1}));
        }
    }
}

TEST(CaptureEngine, AFullBufferDropsAndCounts)
{
    Rig rig;
    // Nothing is being written, so the writer thread drops what a full
    // record queues: it may empty the buffer between two appends. Fill it
    // again until the small append finds it full.
    const std::vector<BYTE> big = Packets(6000000);
    const std::vector<BYTE> more = Packets(1880);
    bool refused = false;
    for (int attempt = 0; attempt < 50 && !refused; ++attempt) {
        rig.engine.Append(big.data(), 6000000);
        refused = rig.engine.Append(more.data(), 1880) == 0;
    }
    ASSERT_TRUE(refused);
    const auto overflow = rig.events.Of(EC_TSWRITER_OVERFLOW);
    ASSERT_FALSE(overflow.empty());
    EXPECT_EQ(overflow.back().p2, 10);
    Rig other;
    const std::vector<BYTE> tooBig = Packets(6000001);
    EXPECT_EQ(other.engine.Append(tooBig.data(), 6000001), 0);
    EXPECT_EQ(other.events.Of(EC_TSWRITER_OVERFLOW).at(0).p2, 6000001 / 188);
}

// On a virtual clock a tape's periods come as fast as they are taken, and
// the writer thread keeps real time: a period that finds the buffer full
// waits for the writer to make room rather than being lost.
TEST(CaptureEngine, OnAVirtualClockAFullBufferWaitsForTheWriter)
{
    struct Real {
        ~Real() { Discaro::Events::Clock::UseReal(); }
    } restore;
    Discaro::Events::Clock::UseVirtual(50000);
    Rig rig;
    ASSERT_EQ(rig.engine.StartWriting(), S_OK);
    const std::vector<BYTE> full = Packets(6000000);
    const std::vector<BYTE> more = Packets(1880, 0x22);
    ASSERT_EQ(rig.engine.Append(full.data(), 6000000), 1);
    EXPECT_EQ(rig.engine.Append(more.data(), 1880), 1);
    ASSERT_EQ(rig.engine.StopWriting(), S_OK);
    // The stop's own wait does not hold a virtual clock: the file is done
    // when it is reported.
    ASSERT_TRUE(rig.events.WaitFor(EC_TSWRITER_FILE_DONE, 1));
    EXPECT_TRUE(rig.events.Of(EC_TSWRITER_OVERFLOW).empty());
    const std::string file = Read(rig.File(0));
    ASSERT_EQ(file.size(), 564u + 6000000 + 1880);
    EXPECT_EQ(file.substr(564, 6000000), std::string(full.begin(), full.end()));
    EXPECT_EQ(file.substr(564 + 6000000), std::string(more.begin(), more.end()));
}

// A capture that died left its file unfinished: the next start cuts it to
// whole packets and names it, or removes one that holds only its header.
TEST(CaptureEngine, AStartRepairsTheFilesOfCapturesThatDied)
{
    Rig rig;
    const auto leave = [&](const std::string& name, std::size_t size) {
        std::string bytes(size, '\xFF');
        for (std::size_t at = 0; at < size; at += 188) bytes[at] = 0x47;
        std::ofstream(rig.dir / (name + ".part"), std::ios::binary) << bytes;
    };
    leave("died001.tpx", 564 + 1000 * 188 + 100);
    leave("died002.tpx", 564 + 50);
    ASSERT_EQ(rig.engine.StartWriting(), S_OK);
    EXPECT_EQ(std::filesystem::file_size(rig.dir / "died001.tpx"), 564u + 1000u * 188u);
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "died001.tpx.part"));
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "died002.tpx"));
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "died002.tpx.part"));
    rig.engine.StopWriting(true);
}

TEST(CaptureEngine, FreeSpaceAndTheReserve)
{
    FreeSpace space;
    Discaro::FileSystem::SetVolumeQuery(&space);
    {
        Rig rig;
        space.available = 40ULL << 20;
        EXPECT_EQ(rig.engine.StartWriting(), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
        EXPECT_FALSE(rig.engine.Writing());
        space.available = (50ULL << 20) + 1;
        EXPECT_EQ(rig.engine.StartWriting(), S_OK);
        EXPECT_TRUE(rig.engine.CheckFreeSpace(0));
        EXPECT_FALSE(rig.engine.CheckFreeSpace(188)) << "the sample would eat into the reserve";
        EXPECT_FALSE(rig.engine.Writing());
        const auto errors = rig.events.Of(EC_TSWRITER_ERROR);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].p1, TSWRITER_E_DISK_FULL);
        EXPECT_EQ(rig.engine.SetReserve(1), S_OK);
        EXPECT_EQ(rig.engine.StartWriting(), S_OK);
        EXPECT_EQ(rig.engine.SetReserve(2), E_FAIL) << "refused while writing";
        EXPECT_EQ(rig.engine.SetSplitSize(2), E_FAIL);
        rig.engine.StopWriting();
    }
    Discaro::FileSystem::SetVolumeQuery(nullptr);
}

// The check asks the volume again before the capture's own bytes could
// have brought it to the reserve, and within a second when others fill it;
// no sample it lets through eats into the reserve.
TEST(CaptureEngine, FreeSpaceAskedAgainAsTheVolumeFills)
{
    FreeSpace space;
    Discaro::FileSystem::SetVolumeQuery(&space);
    {
        Rig rig;
        constexpr std::uint64_t kReserve = 1 << 20;
        constexpr std::uint32_t kSample = 188 * 250;
        const std::vector<BYTE> sample = Packets(kSample);
        ASSERT_EQ(rig.engine.SetReserve(kReserve), S_OK);
        space.available = kReserve + TsCaptureEngine::kSpaceSlack + 40 * kSample;
        ASSERT_EQ(rig.engine.StartWriting(), S_OK);
        int checks = 0, askedEarly = 0;
        while (rig.engine.CheckFreeSpace(kSample)) {
            ASSERT_GE(space.available, kReserve + kSample) << "after " << checks << " samples";
            ASSERT_EQ(rig.engine.Append(sample.data(), kSample), 1);
            space.available -= kSample; // the volume takes what the engine was given
            if (++checks == 10) askedEarly = space.asked;
            ASSERT_LT(checks, 200);
        }
        EXPECT_GT(checks, 10);
        EXPECT_LE(askedEarly, 3) << "asked before every sample while far from full";
        EXPECT_FALSE(rig.engine.Writing());
        ASSERT_EQ(rig.events.Of(EC_TSWRITER_ERROR).size(), 1u);
        EXPECT_EQ(rig.events.Of(EC_TSWRITER_ERROR)[0].p1, TSWRITER_E_DISK_FULL);

        Rig other;
        space.available = 1ULL << 40;
        ASSERT_EQ(other.engine.StartWriting(), S_OK);
        EXPECT_TRUE(other.engine.CheckFreeSpace(kSample));
        space.available = kReserve; // someone else filled the volume
        bool stopped = false;
        for (int i = 0; i < 500 && !stopped; ++i) {
            stopped = !other.engine.CheckFreeSpace(kSample);
            if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(stopped);
        EXPECT_FALSE(other.engine.Writing());
        ASSERT_EQ(other.events.Of(EC_TSWRITER_ERROR).size(), 1u);
        EXPECT_EQ(other.events.Of(EC_TSWRITER_ERROR)[0].p1, TSWRITER_E_DISK_FULL);
    }
    Discaro::FileSystem::SetVolumeQuery(nullptr);
}

TEST(CaptureEngine, TemplatesAndNames)
{
    struct Case {
        const char* name;
        HRESULT hr;
    };
    for (Case c : {Case{"cap%03d.tpx", S_OK}, Case{"cap%d.tpx", S_OK}, Case{"cap%x-%%.tpx", S_OK},
                   Case{"cap.tpx", S_OK}, Case{"cap%d%d.tpx", E_INVALIDARG}, Case{"cap%s.tpx", E_INVALIDARG},
                   Case{"cap%n.tpx", E_INVALIDARG}, Case{"cap%.tpx", E_INVALIDARG}, Case{"cap%", E_INVALIDARG}})
        EXPECT_EQ(TsCaptureEngine::CheckTemplate(c.name), c.hr) << c.name;
    Events events;
    TsCaptureEngine engine(events.Sink());
    const std::u16string longName(261, u'a');
    EXPECT_EQ(engine.SetTemplate(longName.c_str()), HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_LT(engine.SetTemplate(longName.c_str()), 0) << "a failure, not a success code";
    EXPECT_EQ(engine.SetFreeSpaceFolder(longName.c_str()), HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(engine.SetTemplate(nullptr), E_POINTER);
    EXPECT_EQ(engine.SetTemplate(longName.substr(1).c_str()), S_OK);
}

TEST(CaptureEngine, ATemplateWithoutAFieldMakesOneFileThenFindsItThere)
{
    Rig rig("fixed.tpx");
    ASSERT_EQ(rig.engine.StartWriting(), S_OK);
    const std::vector<BYTE> data = Packets(188 * 2000);
    rig.engine.Append(data.data(), static_cast<std::uint32_t>(data.size()));
    rig.engine.EndFile(false);
    // The filter appends only while writing; the writer thread may already
    // have met the existing file and stopped, and bytes appended after that
    // belong to no file.
    if (rig.engine.Writing()) rig.engine.Append(data.data(), static_cast<std::uint32_t>(data.size()));
    ASSERT_TRUE(rig.events.WaitFor(EC_TSWRITER_ERROR, 1));
    const auto errors = rig.events.Of(EC_TSWRITER_ERROR);
    EXPECT_EQ(errors[0].p1, TSWRITER_E_EXISTS);
    EXPECT_FALSE(rig.engine.Writing());
    ASSERT_TRUE(rig.events.WaitFor(EC_TSWRITER_STOPPED, 1));
    EXPECT_EQ(Read(rig.dir / "fixed.tpx").size(), 564u + data.size());
    // The failed file's records went with it: the buffer is free again.
    const std::vector<BYTE> big = Packets(5999000);
    EXPECT_EQ(rig.engine.Append(big.data(), static_cast<std::uint32_t>(big.size())), 1);
}

TEST(CaptureEngine, AFolderThatCannotTakeFilesStopsWriting)
{
    Events events;
    TsCaptureEngine engine(events.Sink());
    const std::u16string t = u"/nonexistent-folder-of-the-test/cap%03d.tpx";
    ASSERT_EQ(engine.SetTemplate(t.c_str()), S_OK);
    ASSERT_EQ(engine.StartWriting(), S_OK);
    ASSERT_TRUE(events.WaitFor(EC_TSWRITER_ERROR, 1));
    const auto errors = events.Of(EC_TSWRITER_ERROR);
    EXPECT_EQ(errors[0].p1, TSWRITER_E_FILE);
    EXPECT_EQ(errors[0].p2, static_cast<LONG_PTR>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(engine.Writing());
}

} // namespace
