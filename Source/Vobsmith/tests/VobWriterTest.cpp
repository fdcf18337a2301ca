// The VOB writer: accepted and refused output names, the continuation of a
// title domain at the file-size limit (a small limit stands in for
// 0x3FFFF800 bytes, the same arithmetic at any size), and its writing
// thread: the bytes of many flushes, around the ring of buffers and across
// files, in order; a write failing after its flush returned fails what
// comes after and names its file.
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "TestFiles.h"
#include "Vobsmith/VobWriter.h"

using namespace Vobsmith;
using namespace VobsmithTest;

namespace {

TEST(VobsmithVobWriter, OutputNames)
{
    struct Case {
        const char* requested;
        int accepted;
        const char* written;
        int split;
    };
    const Case cases[] = {
        {"/o/video_ts.vob", 1, "/o/VIDEO_TS.VOB", 1},
        {"/o/VIDEO_TS", 1, "/o/VIDEO_TS.VOB", 1},
        {"/o/vts_03_1", 1, "/o/VTS_03_1.VOB", 2},
        {"/o/VTS_99_0.VOB", 1, "/o/VTS_99_0.VOB", 1},
        {"/o/VTS_01_1.vob", 1, "/o/VTS_01_1.VOB", 2},
        {"/o/VTS_00_1.VOB", 0, "", 0},
        {"/o/VTS_01_2.VOB", 0, "", 0},
        {"/o/VTS_A1_1.VOB", 0, "", 0},
        {"/o/VTS_01_1.VOBX", 0, "", 0},
        {"/o/VTS_01_1.BUP", 0, "", 0},
        {"/o/MENU.VOB", 0, "", 0},
        {"VTS_01_1.VOB", 0, "", 0},
    };
    for (const Case& c : cases) {
        VobWriter w;
        EXPECT_EQ(c.accepted, w.SetOutputName(c.requested)) << c.requested;
        if (c.accepted) {
            EXPECT_EQ(c.written, w.OutputPath()) << c.requested;
            EXPECT_EQ(c.split, w.SplitMode()) << c.requested;
        }
    }
}

std::uintmax_t SizeOf(const std::string& path)
{
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? static_cast<std::uintmax_t>(-1) : n;
}

TEST(VobsmithVobWriter, TitleDomainContinuesAtTheLimit)
{
    struct Case {
        const char* name;
        const char* file;
        std::vector<std::size_t> flushes;
        std::vector<std::pair<const char*, std::uintmax_t>> sizes;
        int lastFlush;
    };
    const Case cases[] = {
        {"exactly the limit", "VTS_01_1.VOB", {2048, 2048}, {{"VTS_01_1.VOB", 4096}, {"VTS_01_2.VOB", -1ull}}, 1},
        {"one byte more", "VTS_01_1.VOB", {2048, 2049}, {{"VTS_01_1.VOB", 4096}, {"VTS_01_2.VOB", 1}}, 1},
        {"a flush across the limit", "VTS_01_1.VOB", {3000, 3000}, {{"VTS_01_1.VOB", 4096}, {"VTS_01_2.VOB", 1904}}, 1},
        {"menus never continue", "VTS_01_0.VOB", {3000, 3000}, {{"VTS_01_0.VOB", 4096}, {"VTS_01_1.VOB", -1ull}}, 0},
        {"video manager never continues", "VIDEO_TS.VOB", {4096, 1}, {{"VIDEO_TS.VOB", 4096}}, 0},
    };
    for (const Case& c : cases) {
        TestSupport::TempDir dir;
        VobWriter w;
        w.SetFileLimitForTest(4096);
        ASSERT_EQ(1, w.SetOutputName(dir / c.file));
        ASSERT_EQ(1, w.Open());
        int last = 0;
        for (std::size_t n : c.flushes) {
            std::memset(w.Cursor(), 0x5A, n);
            w.Skip(static_cast<std::ptrdiff_t>(n));
            last = w.Flush();
        }
        w.Close();
        EXPECT_EQ(c.lastFlush, last) << c.name;
        for (const auto& [file, size] : c.sizes) EXPECT_EQ(size, SizeOf(dir / file)) << c.name << " " << file;
    }
}

TEST(VobsmithVobWriter, NinthFileIsTheLast)
{
    TestSupport::TempDir dir;
    VobWriter w;
    w.SetFileLimitForTest(2048);
    ASSERT_EQ(1, w.SetOutputName(dir / "VTS_07_1.VOB"));
    ASSERT_EQ(1, w.Open());
    int ok = 1;
    int flushes = 0;
    while (ok && flushes < 20) {
        std::memset(w.Cursor(), 1, 2048);
        w.Skip(2048);
        ok = w.Flush();
        ++flushes;
    }
    // Nine files of one sector each; the tenth sector has nowhere to go,
    // which its own flush says. What was handed on is all written.
    EXPECT_EQ(10, flushes);
    EXPECT_EQ(1, w.Finish());
    EXPECT_EQ(2048u, SizeOf(dir / "VTS_07_9.VOB"));
    EXPECT_FALSE(std::filesystem::exists(dir / "VTS_07_10.VOB"));
    EXPECT_EQ(0, w.PackBytes());
}

TEST(VobsmithVobWriter, PutOperationsAreBigEndian)
{
    TestSupport::TempDir dir;
    VobWriter w;
    ASSERT_EQ(1, w.SetOutputName(dir / "VIDEO_TS"));
    ASSERT_EQ(1, w.Open());
    w.PutUInt32BE(0x01020304);
    w.PutUInt16BE(0x10506);
    w.PutByte(0x107);
    w.CountPackBytes(65535);
    w.CountPackBytes(2);
    EXPECT_EQ(1, w.PackBytes());
    EXPECT_EQ(1, w.Flush());
    w.Close();
    EXPECT_EQ(std::string("\x01\x02\x03\x04\x05\x06\x07", 7), TestSupport::ReadFile(dir / "VIDEO_TS.VOB"));
}

// w opened on path, continuing its files at limit.
void OpenWriter(VobWriter& w, const std::string& path, std::uint64_t limit)
{
    w.SetFileLimitForTest(limit);
    ASSERT_EQ(1, w.SetOutputName(path));
    ASSERT_EQ(1, w.Open());
}

// The byte at offset i of the whole written stream: no period of a flush,
// a buffer or a file repeats it.
unsigned char StreamByte(std::size_t i)
{
    return static_cast<unsigned char>(i * 7 + i / 251);
}

TEST(VobsmithVobWriter, FlushesAroundTheRingAndAcrossFilesKeepTheirOrder)
{
    struct Case {
        const char* name;
        std::uint64_t fileLimit;
        int flushes;
    };
    // Sizes of 700 to 1999 bytes, so that files end inside flushes.
    const Case cases[] = {
        {"one file", VOB_FILE_LIMIT, 10 * VOB_BUFFER_RING},
        {"files ending inside flushes", 5000, 30},
    };
    for (const Case& c : cases) {
        TestSupport::TempDir dir;
        VobWriter w;
        ASSERT_NO_FATAL_FAILURE(OpenWriter(w, dir / "VTS_02_1.VOB", c.fileLimit));
        std::size_t total = 0;
        for (int f = 0; f < c.flushes; ++f) {
            const std::size_t n = 700 + (static_cast<std::size_t>(f) * 389) % 1300;
            for (std::size_t i = 0; i < n; ++i) w.PutByte(StreamByte(total + i));
            total += n;
            ASSERT_EQ(1, w.Flush()) << c.name << " flush " << f;
        }
        EXPECT_EQ(1, w.Finish()) << c.name;
        w.Close();
        std::string written;
        for (char d = '1'; d <= '9'; ++d) {
            const std::string file = dir / (std::string("VTS_02_") + d + ".VOB");
            if (!std::filesystem::exists(file)) break;
            const std::string bytes = TestSupport::ReadFile(file);
            if (written.size() + bytes.size() < total) {
                EXPECT_EQ(c.fileLimit, bytes.size()) << c.name << " " << file;
            }
            written += bytes;
        }
        ASSERT_EQ(total, written.size()) << c.name;
        std::size_t first = total;
        for (std::size_t i = 0; i < total && first == total; ++i)
            if (static_cast<unsigned char>(written[i]) != StreamByte(i)) first = i;
        EXPECT_EQ(total, first) << c.name << ": the first byte out of place";
    }
}

TEST(VobsmithVobWriter, AWriteFailingAfterItsFlushFailsWhatFollowsAndNamesItsFile)
{
    struct Case {
        const char* name;
        std::uint64_t fileLimit;
        rlim_t diskRoom; // a file size limit, its signal ignored, fails writes past it as a full disk does
        std::vector<std::pair<const char*, std::uintmax_t>> sizes;
    };
    const Case cases[] = {
        {"the first write", VOB_FILE_LIMIT, 0, {{"VTS_03_1.VOB", 0}}},
        {"a later write", VOB_FILE_LIMIT, 3 * 2048, {{"VTS_03_1.VOB", 3 * 2048}}},
        // Flushes go on into the next file while the first one's write fails.
        {"a write of a file already continued", 4096, 2048, {{"VTS_03_1.VOB", 2048}}},
    };
    for (const Case& c : cases) {
        TestSupport::TempDir dir;
        VobWriter w;
        ASSERT_NO_FATAL_FAILURE(OpenWriter(w, dir / "VTS_03_1.VOB", c.fileLimit));
        rlimit before{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        const rlimit full{c.diskRoom, before.rlim_max};
        void (*const previous)(int) = ::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
        int failedAt = -1;
        for (int f = 0; f < 6 && failedAt < 0; ++f) {
            std::memset(w.Cursor(), 0x33, 2048);
            w.Skip(2048);
            if (!w.Flush()) failedAt = f;
        }
        const int finished = w.Finish();
        ::setrlimit(RLIMIT_FSIZE, &before);
        ::signal(SIGXFSZ, previous);
        EXPECT_EQ(0, finished) << c.name;
        EXPECT_EQ(EFBIG, w.WriteError()) << c.name;
        EXPECT_EQ(dir / "VTS_03_1.VOB", w.FailedPath()) << c.name;
        // Every flush after the failure fails too, and writes nothing.
        std::memset(w.Cursor(), 0x44, 2048);
        w.Skip(2048);
        EXPECT_EQ(0, w.Flush()) << c.name;
        EXPECT_EQ(0, w.Finish()) << c.name;
        w.Close();
        for (const auto& [file, size] : c.sizes) EXPECT_EQ(size, SizeOf(dir / file)) << c.name << " " << file;
        const std::uintmax_t next = SizeOf(dir / "VTS_03_2.VOB");
        EXPECT_TRUE(next == 0 || next == static_cast<std::uintmax_t>(-1)) << c.name << ": " << next;
    }
}

} // namespace
