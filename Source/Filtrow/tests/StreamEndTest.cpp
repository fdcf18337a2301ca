// The end check of program streams: the walk over another reader's reads
// answers as the walk over the file does, however the reads come, and
// reads from the file only what they did not cover.
#include "Filtrow/StreamEnd.h"

#include "Base/testing/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace Varnis::FiltrowStream;

namespace {

using Bytes = std::string;

Bytes Mpeg2Pack(int stuffing = 0)
{
    Bytes b = {'\0', '\0', '\1', '\xBA', '\x44', '\0',   '\4',
               '\0', '\4', '\1', '\1',   '\x89', '\xC3', static_cast<char>(0xF8 | stuffing)};
    return b + Bytes(static_cast<std::size_t>(stuffing), '\xFF');
}

Bytes Mpeg1Pack()
{
    return {'\0', '\0', '\1', '\xBA', '\x21', '\0', '\1', '\0', '\1', '\x80', '\x1B', '\x91'};
}

// A packet of `id` with `payload` bytes, their pattern holding start-code
// look-alikes a walk must not take for units.
Bytes Packet(unsigned char id, std::size_t payload)
{
    Bytes b = {
        '\0', '\0', '\1', static_cast<char>(id), static_cast<char>(payload >> 8), static_cast<char>(payload & 0xFF)};
    for (std::size_t i = 0; i < payload; ++i) b += static_cast<char>(i % 5 == 4 ? 1 : 0);
    return b;
}

const Bytes kEnd = {'\0', '\0', '\1', '\xB9'};

// A DVD-like stream: packs of 2048 bytes, each one packet, then the end code.
Bytes DvdStream(int packs)
{
    Bytes b;
    for (int i = 0; i < packs; ++i) b += Mpeg2Pack() + Packet(i % 8 == 7 ? 0xBD : 0xE0, 2048 - 14 - 6);
    return b + kEnd;
}

struct Stream {
    const char* name;
    Bytes bytes;
    EndCheck expected;
};

std::vector<Stream> Streams()
{
    const Bytes dvd = DvdStream(40);
    Bytes mpeg1 = Mpeg1Pack() + Packet(0xBB, 12);
    for (int i = 0; i < 30; ++i) mpeg1 += Mpeg1Pack() + Packet(0xC0, 700 + i) + Mpeg2Pack(i % 8);
    mpeg1 += kEnd;
    const std::uint64_t lastPack = dvd.size() - 4 - 2048, lastPacket = lastPack + 14;
    return {
        {"whole DVD stream", dvd, {}},
        {"cut in its last packet", dvd.substr(0, dvd.size() - 4 - 100), {false, lastPacket}},
        {"cut in its last pack header", dvd.substr(0, lastPack + 9), {false, lastPack}},
        {"cut in a packet's header", dvd.substr(0, lastPacket + 5), {false, lastPacket}},
        {"MPEG-1 packs, a system header, stuffing", mpeg1, {}},
        {"three stray bytes after the end", dvd + Bytes(3, '\0'), {}},
        {"not a program stream", Bytes("\0\0\1\xB3", 4) + dvd, {}},
        {"garbage after the first packs", dvd.substr(0, 4096) + Bytes(5000, '\x5A') + dvd.substr(4096), {}},
        {"empty", Bytes(), {}},
    };
}

// A reader's reads: (position, length) in the order made.
using Reads = std::vector<std::pair<std::uint64_t, std::size_t>>;

Reads InPieces(std::uint64_t from, std::uint64_t to, std::size_t piece)
{
    Reads reads;
    for (std::uint64_t at = from; at < to; at += piece) reads.emplace_back(at, std::min<std::uint64_t>(piece, to - at));
    return reads;
}

struct Reading {
    const char* name;
    std::function<Reads(std::uint64_t size)> reads;
};

const Reading kReadings[] = {
    {"all at once", [](std::uint64_t n) { return InPieces(0, n, n ? n : 1); }},
    {"a byte at a time", [](std::uint64_t n) { return InPieces(0, n, 1); }},
    {"seven bytes at a time", [](std::uint64_t n) { return InPieces(0, n, 7); }},
    {"in sectors", [](std::uint64_t n) { return InPieces(0, n, 2048); }},
    {"the end first, as a duration probe reads",
     [](std::uint64_t n) {
         Reads r = InPieces(n > 5000 ? n - 5000 : 0, n, 4096);
         for (const auto& piece : InPieces(0, n, 1000)) r.push_back(piece);
         return r;
     }},
    {"with a gap",
     [](std::uint64_t n) {
         Reads r = InPieces(0, n / 3, 512);
         for (const auto& piece : InPieces(n / 2, n, 512)) r.push_back(piece);
         return r;
     }},
    {"the first half only", [](std::uint64_t n) { return InPieces(0, n / 2, 3000); }},
    {"none", [](std::uint64_t) { return Reads(); }},
};

class StreamEnd : public ::testing::Test {
protected:
    TestSupport::TempDir dir;
};

TEST_F(StreamEnd, TheWalkOverReadsAnswersAsTheWalkOverTheFile)
{
    for (const Stream& s : Streams()) {
        const std::string path = dir / "stream.mpg";
        TestSupport::WriteFile(path, s.bytes);
        const EndCheck file = CheckProgramStreamEnd(path);
        EXPECT_EQ(file.whole, s.expected.whole) << s.name;
        EXPECT_EQ(file.cutAt, s.expected.cutAt) << s.name;
        for (const Reading& r : kReadings) {
            SCOPED_TRACE(std::string(s.name) + ", read " + r.name);
            StreamEndWalk walk(s.bytes.size());
            for (const auto& [at, n] : r.reads(s.bytes.size()))
                walk.Seen(at, reinterpret_cast<const std::uint8_t*>(s.bytes.data()) + at, n);
            const EndCheck seen = walk.Finish(path);
            EXPECT_EQ(seen.whole, s.expected.whole);
            EXPECT_EQ(seen.cutAt, s.expected.cutAt);
        }
    }
}

// Reads that covered the stream leave nothing to read: the answer is that
// of the bytes seen, even once the file is gone (which, read, would answer
// whole), however the reads cut the units' headers.
TEST_F(StreamEnd, ReadsThatCoverTheStreamAreNotReadAgain)
{
    const Bytes whole = DvdStream(20);
    const Bytes cut = whole.substr(0, whole.size() - 300);
    const std::string path = dir / "gone.mpg";
    StreamEndWalk walk(cut.size());
    for (const auto& [at, n] : InPieces(0, cut.size(), 7))
        walk.Seen(at, reinterpret_cast<const std::uint8_t*>(cut.data()) + at, n);
    const EndCheck seen = walk.Finish(path);
    EXPECT_FALSE(seen.whole);
    EXPECT_EQ(seen.cutAt, 19u * 2048 + 14); // the last pack's packet
}

} // namespace
