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
#include <algorithm>

#include "VarnisKit/LQltMpegEndCollect.h"
#include "Base/testing/TempDir.h"

using namespace Varnis;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::size_t PACK = 2048;
const Bytes END_CODE = {0x00, 0x00, 0x01, 0xB9};
const Bytes PACK_HEADER_START = {0x00, 0x00, 0x01, 0xBA};

// An MPEG-2 pack header of 14 bytes followed by one packet of the given
// stream filling the pack (size bytes in all).
Bytes packOf(std::uint8_t stream, std::uint8_t filler, std::size_t size = PACK)
{
    Bytes p(size, filler);
    const std::uint8_t header[14] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04,
                                     0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
    std::copy(std::begin(header), std::end(header), p.begin());
    const std::size_t length = size - 14 - 6;
    const std::uint8_t packet[6] = {0x00, 0x00, 0x01, stream, std::uint8_t(length >> 8), std::uint8_t(length)};
    std::copy(std::begin(packet), std::end(packet), p.begin() + 14);
    return p;
}

// A video pack, optionally holding a sequence header, or a padding pack.
Bytes pack(bool withSequenceHeader)
{
    if (!withSequenceHeader) return packOf(0xBE, 0xFF);
    Bytes p = packOf(0xE0, 0x11);
    p[100] = 0x00;
    p[101] = 0x00;
    p[102] = 0x01;
    p[103] = 0xB3;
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
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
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
        const Bytes block = {0x00, 0x00, 0x00, 0x01, 0xE0, 0x00, 0x07, 0x80, 0x00, 0x00,
                             0x00, 0x00, 0x01, 0xB7, 0x00, 0x00, 0x01, 0xBE, 0x07, 0xDF};
        EXPECT_TRUE(std::equal(block.begin(), block.end(), after.begin() + static_cast<long>(packStart + 13)));
        for (std::size_t i = packStart + 13 + block.size(); i < packStart + PACK; ++i) {
            ASSERT_EQ(0xFF, after[i]) << i;
        }
        EXPECT_TRUE(std::equal(END_CODE.begin(), END_CODE.end(), after.end() - 4));
    }

    // Cuts a stream at several places; each repair keeps every byte before
    // the closing pack, writes that pack over a real pack start, and gives
    // a stream ffmpeg decodes without a complaint.
    // judged: the streams ffmpeg decodes (audio frames cut by the closing
    // pack are incomplete by nature).
    void expectCutsRepairCleanly(const Bytes& full, const std::string& judged = "")
    {
        ASSERT_GT(full.size(), 400000u);
        for (std::size_t cut : {full.size() / 3 + 1, full.size() / 2 + 777, full.size() - 5000}) {
            const Bytes original(full.begin(), full.begin() + static_cast<long>(cut));
            const std::string path = write(original, "cut.mpg");
            ASSERT_EQ(0, collect(path)) << cut;
            const Bytes fixed = read(path);
            ASSERT_GE(fixed.size(), PACK + 4) << cut;
            const std::size_t packStart = fixed.size() - PACK - 4;
            ASSERT_LE(packStart + 14, original.size()) << cut;
            EXPECT_TRUE(std::equal(PACK_HEADER_START.begin(), PACK_HEADER_START.end(),
                                   original.begin() + static_cast<long>(packStart)))
                << cut;
            expectClosedAt(fixed, original, packStart);
            const std::string judge = "ffmpeg -nostdin -v error -i '" + path + "' " + judged + " -f null - 2>'" +
                (m_dir / "judge.txt").string() + "'";
            EXPECT_EQ(0, std::system(judge.c_str())) << cut;
            std::ifstream errors(m_dir / "judge.txt");
            const std::string text((std::istreambuf_iterator<char>(errors)), {});
            EXPECT_EQ("", text) << cut;
            EXPECT_EQ(1, collect(path)); // a second run finds the file complete
        }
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
    data += pack(true); // the last pack that holds a sequence header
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

    for (const Bytes* data : std::vector<const Bytes*>{&noPacks, &packsWithoutHeader, &junkThenPacks, &tiny}) {
        const std::string path = write(*data);
        EXPECT_EQ(-3, collect(path)) << data->size();
        EXPECT_EQ(*data, read(path)) << data->size();
    }
    for (std::size_t size = 0; size < 4; ++size) {
        const Bytes few = head(END_CODE, size);
        const std::string path = write(few);
        EXPECT_EQ(-3, collect(path)) << size;
        EXPECT_EQ(few, read(path)) << size;
    }
}

// A file shorter than one pack is repaired as a longer one is.
TEST_F(EndCollect, FilesShorterThanAPack)
{
    Bytes ended(10, 0x11);
    ended += END_CODE;
    std::string path = write(ended);
    EXPECT_EQ(1, collect(path));
    EXPECT_EQ(ended, read(path));

    Bytes junkAfterEnd = packOf(0xBE, 0xFF, 120);
    junkAfterEnd += END_CODE;
    junkAfterEnd += Bytes(30, 0x42);
    path = write(junkAfterEnd);
    EXPECT_EQ(0, collect(path));
    EXPECT_EQ(head(junkAfterEnd, 124), read(path));

    const Bytes cutHeaderPack = head(pack(true), 300);
    path = write(cutHeaderPack);
    EXPECT_EQ(0, collect(path));
    expectClosedAt(read(path), cutHeaderPack, 0);
}

// Start-code bytes inside a packet's payload are data: neither an end code
// nor a pack to close is taken from there.
TEST_F(EndCollect, StartCodesInsidePayloadAreData)
{
    Bytes audio = packOf(0xBD, 0x00);
    for (std::size_t i = 40; i + 4 < PACK; i += 64) {
        std::copy(END_CODE.begin(), END_CODE.end(), audio.begin() + static_cast<long>(i));
    }
    Bytes fakePack = packOf(0xBD, 0x00);
    const Bytes fakeHeader = head(pack(true), 14);
    std::copy(fakeHeader.begin(), fakeHeader.end(), fakePack.begin() + 200);
    fakePack[300] = 0x00;
    fakePack[301] = 0x00;
    fakePack[302] = 0x01;
    fakePack[303] = 0xB3;

    // Ended properly, then junk: cut after the real end code only.
    Bytes ended = pack(true);
    ended += audio;
    ended += END_CODE;
    Bytes data = ended;
    data += Bytes(50, 0x42);
    std::string path = write(data);
    EXPECT_EQ(0, collect(path));
    EXPECT_EQ(ended, read(path));

    // Cut off: the closing pack goes over the real pack that holds the
    // sequence header, not over the false pack header inside its payload.
    data = pack(true);
    data += audio;
    data += fakePack;
    data += head(audio, 700);
    path = write(data);
    EXPECT_EQ(0, collect(path));
    expectClosedAt(read(path), data, 2 * PACK);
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
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=352x240:rate=30000/1001 "
                             "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 6 -target ntsc-dvd -s 352x240 "
                             "-b:v 3000k -g 15 -c:a mp2 -b:a 192k '" +
        source + "'";
    ASSERT_EQ(0, std::system(make.c_str()));
    const Bytes full = read(source);
    ASSERT_GT(full.size(), 400000u);

    expectCutsRepairCleanly(full);
}

// DVD-size video with AC-3 audio, as DVD recorders write it.
TEST_F(EndCollect, RepairedDvdStreamsWithAc3DecodeCleanly)
{
    const std::string source = (m_dir / "source.mpg").string();
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 "
                             "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 4 -target ntsc-dvd "
                             "-b:v 2500k -g 15 -c:a ac3 -b:a 192k '" +
        source + "'";
    ASSERT_EQ(0, std::system(make.c_str()));
    expectCutsRepairCleanly(read(source), "-map 0:v");
}

// LPCM samples 0 and 441 (00 00 01 B9 in big-endian stereo) fill the audio
// packets with end-code bytes: none of them may end the stream.
TEST_F(EndCollect, LpcmSamplesThatSpellTheEndCodeAreNotCut)
{
    const std::string source = (m_dir / "source.mpg").string();
    const std::string make = "ffmpeg -nostdin -v fatal -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 "
                             "-f lavfi -i 'aevalsrc=0|441/32768:s=48000:c=stereo' -t 3 -target ntsc-dvd "
                             "-b:v 2500k -g 15 -c:a pcm_s16be '" +
        source + "'";
    ASSERT_EQ(0, std::system(make.c_str()));
    const Bytes full = read(source); // ffmpeg writes no end code
    const auto inPayload = std::search(full.begin(), full.end(), END_CODE.begin(), END_CODE.end());
    ASSERT_LT(inPayload - full.begin(), static_cast<long>(full.size() / 2)) << "no end-code bytes in the audio";

    // A complete stream with junk after it loses only the junk.
    Bytes ended = full;
    ended += END_CODE;
    Bytes junk = ended;
    junk += Bytes(3000, 0x5A);
    std::string path = write(junk, "junk.mpg");
    EXPECT_EQ(0, collect(path));
    EXPECT_EQ(ended, read(path));

    // The stream's last packet ends in samples that read as an end code;
    // it is still closed like any other stream without one.
    ASSERT_TRUE(std::equal(END_CODE.begin(), END_CODE.end(), full.end() - 4));
    path = write(full, "full.mpg");
    EXPECT_EQ(0, collect(path));
    const Bytes fixed = read(path);
    ASSERT_GE(fixed.size(), PACK + 4);
    expectClosedAt(fixed, full, fixed.size() - PACK - 4);

    expectCutsRepairCleanly(full);
}
