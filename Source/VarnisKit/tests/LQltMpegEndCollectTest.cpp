#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "VarnisKit/LQltMpegEndCollect.h"
#include "Base/testing/TempDir.h"

using namespace Varnis;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::size_t PACK = 2048;
const Bytes END_CODE = {0x00, 0x00, 0x01, 0xB9};

// A pack of filler without start codes; optionally a sequence header inside.
Bytes pack(bool withSequenceHeader)
{
    Bytes p(PACK, 0x11);
    p[0] = 0x00; p[1] = 0x00; p[2] = 0x01; p[3] = 0xBA;
    p[13] = 0xF8;
    if (withSequenceHeader) {
        p[100] = 0x00; p[101] = 0x00; p[102] = 0x01; p[103] = 0xB3;
    }
    return p;
}

Bytes head(const Bytes& data, std::size_t count)
{
    return Bytes(data.begin(), data.begin() + static_cast<long>(count));
}

Bytes& operator+=(Bytes& a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class EndCollect : public ::testing::Test {
protected:
    std::string write(const Bytes& data, const std::string& name = "f.mpg")
    {
        const std::string path = (m_dir / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                    static_cast<std::streamsize>(data.size()));
        return path;
    }
    static Bytes read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    static int collect(const std::string& path)
    {
        LString text;
        text.SetMBCSString(path.c_str());
        return LQltMpegEndCollect::DoCollect(text);
    }
    // The closing pack that the repair writes over the pack at packStart.
    static void expectClosedAt(const Bytes& after, const Bytes& before, std::size_t packStart)
    {
        ASSERT_EQ(packStart + PACK + 4, after.size());
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + static_cast<long>(packStart + 13), after.begin()));
        const Bytes block = {0x00, 0x00, 0x00, 0x01, 0xE0, 0x00, 0x07, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01,
                             0xB7, 0x00, 0x00, 0x01, 0xBE, 0x07, 0xDF};
        EXPECT_TRUE(std::equal(block.begin(), block.end(), after.begin() + static_cast<long>(packStart + 13)));
        for (std::size_t i = packStart + 13 + block.size(); i < packStart + PACK; ++i) {
            ASSERT_EQ(0xFF, after[i]) << i;
        }
        EXPECT_TRUE(std::equal(END_CODE.begin(), END_CODE.end(), after.end() - 4));
    }

    TestSupport::TempDir m_folder;
    fs::path m_dir{m_folder.path()};
};

} // namespace

TEST_F(EndCollect, AlreadyEndedIsLeftAlone)
{
    Bytes data = pack(true);
    data += pack(false);
    data += END_CODE;
    const std::string path = write(data);
    EXPECT_EQ(1, collect(path));
    EXPECT_EQ(data, read(path));
}

TEST_F(EndCollect, CutsAfterFirstEndCodeOfWindow)
{
    Bytes data = pack(true);
    data += END_CODE;
    data += pack(false);
    data += END_CODE;
    data += Bytes(77, 0x42);
    const std::string path = write(data);
    EXPECT_EQ(0, collect(path));
    EXPECT_EQ(Bytes(data.begin(), data.begin() + PACK + 4), read(path));
}

TEST_F(EndCollect, LastPackWithSequenceHeaderBecomesClosingPack)
{
    Bytes data = pack(true);
    data += pack(false);
    data += pack(true);   // the last pack that holds a sequence header
    data += pack(false);
    data += head(pack(false), 900); // cut mid-pack
    const std::string path = write(data);
    EXPECT_EQ(0, collect(path));
    expectClosedAt(read(path), data, 2 * PACK);
}

TEST_F(EndCollect, ClosingPackMayGrowTheFile)
{
    Bytes data = pack(false);
    data += head(pack(true), 300); // header pack cut short
    const std::string path = write(data);
    EXPECT_EQ(0, collect(path));
    expectClosedAt(read(path), data, PACK);
}

TEST_F(EndCollect, NothingToRepairFromChangesNothing)
{
    Bytes noPacks(3 * PACK, 0x22);
    Bytes packsWithoutHeader = pack(false);
    packsWithoutHeader += pack(false);
    Bytes junkThenPacks(500, 0x33);
    junkThenPacks += pack(false);
    junkThenPacks += pack(false);
    const Bytes tiny(PACK - 1, 0x00);
    Bytes shortEnded(10, 0x11);
    shortEnded += END_CODE;

    for (const Bytes* data : std::vector<const Bytes*>{&noPacks, &packsWithoutHeader, &junkThenPacks, &tiny, &shortEnded}) {
        const std::string path = write(*data);
        EXPECT_EQ(-3, collect(path)) << data->size();
        EXPECT_EQ(*data, read(path)) << data->size();
    }
    const std::string empty = write({});
    EXPECT_EQ(-3, collect(empty));
}

TEST_F(EndCollect, OnlyTheLastMegabyteIsSearched)
{
    // An end code and a sequence-header pack well before the last MiB are
    // not seen; the last header pack inside it is closed.
    Bytes data = pack(true);
    data += END_CODE;
    data += Bytes(4, 0x11);
    while (data.size() < 600 * 1024) {
        data += pack(true);
    }
    const std::size_t target = data.size();
    data += pack(true);
    while (data.size() < target + 1048576) {
        data += pack(false);
    }
    const std::string path = write(data);
    EXPECT_EQ(0, collect(path));
    expectClosedAt(read(path), data, target);
}

TEST_F(EndCollect, UnopenableFiles)
{
    EXPECT_EQ(-2, LQltMpegEndCollect::DoCollect(LString()));
    EXPECT_EQ(-2, collect((m_dir / "missing.mpg").string()));
    EXPECT_EQ(-2, collect(m_dir.string()));

    Bytes data = pack(true);
    data += pack(false);
    const std::string path = write(data);
    const int holder = open(path.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(0, flock(holder, LOCK_SH));
    EXPECT_EQ(-2, collect(path));
    close(holder);
    EXPECT_EQ(data, read(path));
}

TEST_F(EndCollect, FailedWriteIsReported)
{
    Bytes data = pack(false);
    data += head(pack(true), 300);
    const std::string path = write(data);
    // The closing pack would grow the file past the size limit of the child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {data.size(), data.size()};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(collect(path) == -999 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_NE(0x01B9, (read(path).end()[-2] << 8) | read(path).end()[-1]);
}

// Program streams made by ffmpeg, cut off mid-GOP, decode cleanly once
// repaired, as judged by ffmpeg itself.
TEST_F(EndCollect, RepairedFfmpegStreamsDecodeCleanly)
{
    const std::string source = (m_dir / "source.mpg").string();
    const std::string make =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=352x240:rate=30000/1001 "
        "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 6 -target ntsc-dvd -s 352x240 "
        "-b:v 3000k -g 15 -c:a mp2 -b:a 192k '" + source + "'";
    ASSERT_EQ(0, std::system(make.c_str()));
    const Bytes full = read(source);
    ASSERT_GT(full.size(), 400000u);

    for (std::size_t cut : {full.size() / 3 + 1, full.size() / 2 + 777, full.size() - 5000}) {
        const std::string path = write(Bytes(full.begin(), full.begin() + static_cast<long>(cut)), "cut.mpg");
        ASSERT_EQ(0, collect(path)) << cut;
        const Bytes fixed = read(path);
        ASSERT_GE(fixed.size(), 4u);
        EXPECT_TRUE(std::equal(END_CODE.begin(), END_CODE.end(), fixed.end() - 4)) << cut;
        const std::string judge = "ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>'" +
                                  (m_dir / "judge.txt").string() + "'";
        EXPECT_EQ(0, std::system(judge.c_str())) << cut;
        std::ifstream errors(m_dir / "judge.txt");
        const std::string text((std::istreambuf_iterator<char>(errors)), {});
        EXPECT_EQ("", text) << cut;
        EXPECT_EQ(1, collect(path)); // a second run finds the file complete
    }
}
