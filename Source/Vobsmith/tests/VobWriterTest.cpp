// The VOB writer: accepted and refused output names, and the continuation
// of a title domain at the file-size limit (a small limit stands in for
// 0x3FFFF800 bytes, the same arithmetic at any size).
#include <gtest/gtest.h>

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
    // Nine files of one sector each; the tenth sector has nowhere to go.
    EXPECT_EQ(10, flushes);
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

} // namespace
