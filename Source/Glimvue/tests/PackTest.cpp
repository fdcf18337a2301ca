// The packs of every source kind, rebuilt by the preview pack reader the
// engine serves from: header layout by payload length, time-stamp prefixes,
// stream numbers, first indexes, copied packs with their tables, raw-disc
// streams and streams read through a take-and-skip pattern.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Base/testing/ScopedEnv.h"
#include "Base/testing/TempDir.h"
#include "Orbisant/PackAssembly.h"
#include "Orbisant/PreviewPacks.h"
#include "Registry/Registry.h"

using namespace Orbisant;
using TestSupport::TempDir;
using TestSupport::WriteFile;

namespace {

std::string Be(std::uint64_t v, int bytes)
{
    std::string s;
    for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// A record of a video or audio record table: flags, payload length, offset.
std::string Record(std::uint8_t flags, std::uint32_t length, std::uint64_t offset)
{
    return std::string{static_cast<char>(flags | ((length >> 8) & 7)), static_cast<char>(length & 0xFF)} +
        Be(offset, 5);
}

std::string Counting(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 13 + i / 256);
    return s;
}

std::string Built(Preview::PackRebuilder& rebuilder, std::uint32_t source, std::uint32_t record)
{
    std::uint8_t pack[2048];
    rebuilder.Build({0, 0, source, record}, pack);
    return std::string(reinterpret_cast<char*>(pack), sizeof pack);
}

std::string ErrorOf(Preview::PackRebuilder& rebuilder, std::uint32_t source, std::uint32_t record)
{
    try {
        Built(rebuilder, source, record);
    } catch (const Preview::FormatError& e) {
        return e.what();
    }
    return "built";
}

unsigned U16(const std::string& p, std::size_t at)
{
    return unsigned(std::uint8_t(p[at])) << 8 | std::uint8_t(p[at + 1]);
}

} // namespace

// A video record's header and padding follow from its payload length: a
// spare amount of 8 or more is a padding packet, less is header stuffing.
TEST(GlimvueEnginePacks, VideoHeaderByPayloadLength)
{
    TempDir dir;
    const std::string stream = Counting(5000);
    Preview::FileRecord video;
    video.kind = 0;
    video.cellIndex = 1;
    video.source = WriteFile(dir / "v.m2v", stream);
    // Records: PTS and DTS with 2000 bytes, the same with 2010, PTS alone.
    video.index = WriteFile(dir / "v.pvf", Record(0x60, 2000, 100) + Be(0, 3) + Record(0x60, 2010, 7) + Be(1, 3) +
                                               Record(0x40, 1000, 0) + Be(1, 3));
    video.table = WriteFile(dir / "Vid_0.tbl", Be(90000, 4) + Be(87000, 4) + Be(93003, 4) + Be(90000, 4));
    Preview::PackRebuilder rebuilder({video});

    const std::string padded = Built(rebuilder, 0, 0);
    EXPECT_EQ(U16(padded, 18), 2013u) << "PES packet length";
    EXPECT_EQ(std::uint8_t(padded[22]), 10) << "header data length";
    EXPECT_EQ(padded.substr(33, 2000), stream.substr(100, 2000)) << "payload at 33-2032";
    EXPECT_EQ(padded.substr(2033, 4), std::string("\x00\x00\x01\xBE", 4));
    EXPECT_EQ(U16(padded, 2037), 9u) << "padding packet of 15 bytes";
    EXPECT_EQ(std::uint8_t(padded[23]) >> 4, 3) << "PTS before a DTS";
    EXPECT_EQ(std::uint8_t(padded[28]) >> 4, 1) << "DTS";
    EXPECT_EQ(Packs::DecodeTimeStamp(reinterpret_cast<const std::uint8_t*>(padded.data()) + 23), 90000u);
    EXPECT_EQ(Packs::DecodeTimeStamp(reinterpret_cast<const std::uint8_t*>(padded.data()) + 28), 87000u);

    const std::string stuffed = Built(rebuilder, 0, 1);
    EXPECT_EQ(U16(stuffed, 18), 2028u);
    EXPECT_EQ(std::uint8_t(stuffed[22]), 15);
    EXPECT_EQ(stuffed.substr(33, 5), std::string(5, '\xFF'));
    EXPECT_EQ(stuffed.substr(38), stream.substr(7, 2010));

    const std::string alone = Built(rebuilder, 0, 2);
    EXPECT_EQ(std::uint8_t(alone[23]) >> 4, 2) << "a PTS alone";
    EXPECT_EQ(Packs::DecodeTimeStamp(reinterpret_cast<const std::uint8_t*>(alone.data()) + 23), 93003u);
}

// Stream numbers land in the stream id or the sub-stream id by type.
TEST(GlimvueEnginePacks, StreamNumbersByType)
{
    TempDir dir;
    const std::string audio = WriteFile(dir / "a.bin", Counting(4000));
    const std::string times = WriteFile(dir / "Aud_0.tbl", Be(3000, 4) + Be(6000, 4));
    Preview::FileRecord lpcm;
    lpcm.kind = 9;
    lpcm.stream = 2;
    lpcm.cellIndex = 1;
    lpcm.source = audio;
    lpcm.table = times;
    lpcm.index = WriteFile(dir / "lpcm.pvf", Record(0x40, 1000, 0) + std::string("\x01\x00\x04\x00\x01\x80", 6));
    Preview::FileRecord ac3 = lpcm;
    ac3.kind = 8;
    ac3.stream = 9;
    ac3.index = WriteFile(dir / "ac3.pvf", Record(0x00, 1000, 0) + std::string("\x02\x00\x05", 3));
    Preview::FileRecord dts = ac3;
    dts.kind = 12;
    dts.stream = 4;
    dts.index = WriteFile(dir / "dts.pvf", Record(0x00, 1000, 0) + std::string("\x01", 1));
    Preview::FileRecord mpeg = ac3;
    mpeg.kind = 1;
    mpeg.stream = 13;
    mpeg.index = WriteFile(dir / "mpa.pvf", Record(0x00, 1000, 0));
    // A copied audio pack whose stream id is 0xD5, stream 3.
    std::string copied(2048, '\xFF');
    {
        Packs::PesPacket packet;
        packet.streamId = 0xD5;
        Packs::LayOutPack(reinterpret_cast<std::uint8_t*>(copied.data()), 0, 0, packet, 2048 - 14 - 9);
    }
    Preview::FileRecord audioPacks;
    audioPacks.kind = 6;
    audioPacks.stream = 3;
    audioPacks.source = WriteFile(dir / "audio.pvf", copied);
    audioPacks.table = times;
    Preview::PackRebuilder rebuilder({lpcm, ac3, dts, mpeg, audioPacks});

    struct Case {
        const char* name;
        std::uint32_t source;
        std::uint8_t streamId;
        int substream; // -1: none
    } const cases[] = {
        {"LPCM stream 2", 0, 0xBD, 0xA2},
        {"AC-3 stream 9", 1, 0xBD, 0x81},
        {"DTS stream 4", 2, 0xBD, 0x8C},
        {"MPEG audio stream 13", 3, 0xC5, -1},
        {"copied 0xD5 as stream 3", 4, 0xD3, -1},
    };
    for (const Case& c : cases) {
        const std::string pack = Built(rebuilder, c.source, 0);
        EXPECT_EQ(std::uint8_t(pack[17]), c.streamId) << c.name;
        if (c.substream >= 0) {
            EXPECT_EQ(std::uint8_t(pack[23 + std::uint8_t(pack[22])]), c.substream) << c.name;
        }
    }
    // LPCM's private header: frame count, first access unit, then the
    // emphasis/mute/frame byte, the format byte and the range control.
    const std::string pack = Built(rebuilder, 0, 0);
    const std::size_t h = 23 + std::uint8_t(pack[22]);
    EXPECT_EQ(pack.substr(h, 7), std::string("\xA2\x01\x00\x04\x00\x01\x80", 7));
}

// A time stamp's index counts from the entry's first index: a stamped pack
// before it cannot be built, an unstamped one can.
TEST(GlimvueEnginePacks, FirstTimeStampIndex)
{
    TempDir dir;
    std::string index;
    for (int r = 0; r < 41; ++r) index += Record(r == 39 || r == 40 ? 0x40 : 0x00, 100, std::uint64_t(r) * 100);
    Preview::FileRecord stamped;
    stamped.kind = 1;
    stamped.cellIndex = 1;
    stamped.tableBase = 40;
    stamped.source = WriteFile(dir / "a.mpa", Counting(4100));
    stamped.index = WriteFile(dir / "a.pvf", index);
    stamped.table = WriteFile(dir / "Aud_0.tbl", Be(1234, 4));
    Preview::PackRebuilder rebuilder({stamped});
    EXPECT_EQ(ErrorOf(rebuilder, 0, 39), Preview::kTableIndexOutOfRange);
    EXPECT_EQ(ErrorOf(rebuilder, 0, 38), "built");
    const std::string first = Built(rebuilder, 0, 40);
    EXPECT_EQ(Packs::DecodeTimeStamp(reinterpret_cast<const std::uint8_t*>(first.data()) + 23), 1234u);
}

// A copied pack with a PTS/DTS table takes record a of the table as it
// stands, by the pack's own flags.
TEST(GlimvueEnginePacks, CopiedPackTakesItsStampsFromTheTable)
{
    TempDir dir;
    std::string packs;
    for (const bool dts : {true, false}) {
        std::string pack(2048, '\0');
        Packs::PesPacket packet;
        packet.pts = 1;
        if (dts) packet.dts = 1;
        const std::size_t at = Packs::LayOutPack(reinterpret_cast<std::uint8_t*>(pack.data()), 0, 0, packet, 1500);
        std::memset(pack.data() + at, 0x5A, 1500);
        packs += pack;
    }
    Preview::FileRecord copied;
    copied.kind = 7;
    copied.source = WriteFile(dir / "video.pvf", packs);
    copied.table = WriteFile(dir / "Vid_0.tbl", Be(9000, 4) + Be(6000, 4) + Be(12000, 4) + Be(0, 4));
    Preview::PackRebuilder rebuilder({copied});
    const std::string both = Built(rebuilder, 0, 0);
    const auto* b = reinterpret_cast<const std::uint8_t*>(both.data());
    EXPECT_EQ(b[23] >> 4, 3);
    EXPECT_EQ(Packs::DecodeTimeStamp(b + 23), 9000u);
    EXPECT_EQ(b[28] >> 4, 1);
    EXPECT_EQ(Packs::DecodeTimeStamp(b + 28), 6000u);
    const std::string alone = Built(rebuilder, 0, 1);
    EXPECT_EQ(std::uint8_t(alone[23]) >> 4, 2);
    EXPECT_EQ(Packs::DecodeTimeStamp(reinterpret_cast<const std::uint8_t*>(alone.data()) + 23), 12000u);
    EXPECT_EQ(alone.substr(28, 1500), std::string(1500, '\x5A'));
}

// Raw-disc kinds parse a drive and a start sector in place of the stream's
// name and read their payload from the device or image that the drive
// number maps to; an unmapped drive cannot be opened.
TEST(GlimvueEnginePacks, RawDiscStreams)
{
    TempDir dir;
    const auto name = [](const std::string& s) {
        std::string n;
        for (char c : s) n += std::string{'\0', c};
        return n + std::string(2, '\0');
    };
    const std::string index = WriteFile(dir / "a.pvf", Record(0x00, 600, 1000) + std::string(6, '\0'));
    const std::string times = WriteFile(dir / "Aud_0.tbl", Be(0, 4));
    // Kind 3: MPEG audio from drive 5 sector 2; kind 13 (DTS) from drive 6,
    // over the same index.
    const auto entry = [&](char kind, int drive) {
        const std::string body = std::string("\x01", 1) + name(index) + name(times) + Be(0, 4) + Be(drive, 2) +
            Be(2, 4) + Be(0, 1) + Be(0, 4) + Be(0, 2) + Be(0, 1) + Be(0, 2) + Be(0, 1) + Be(0, 4) + Be(1, 2);
        return Be(3 + body.size(), 2) + kind + body;
    };
    const std::string table = entry('\x03', 5) + entry('\x0D', 6);
    const std::vector<Preview::FileRecord> records = Preview::ParseFileTable({table.begin(), table.end()});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].kind, 3);
    EXPECT_EQ(records[0].drive, 5);
    EXPECT_EQ(records[0].startSector, 2u);
    EXPECT_EQ(records[0].index, index);
    EXPECT_EQ(records[1].drive, 6);

    const std::string image = Counting(4096);
    const std::string imagePath = WriteFile(dir / "drive5.img", image);
    Preview::PackRebuilder rebuilder(records, [&](int drive) { return drive == 5 ? imagePath : std::string(); });
    const std::string pack = Built(rebuilder, 0, 0);
    EXPECT_EQ(std::uint8_t(pack[17]), 0xC1);
    EXPECT_EQ(pack.substr(23 + std::uint8_t(pack[22]), 600), image.substr(2 * 512 + 1000, 600));
    EXPECT_EQ(ErrorOf(rebuilder, 1, 0), Preview::kCouldNotOpen);

    // The machine's settings name the drives.
    const TestSupport::ScopedEnv machine(Discaro::Registry::MACHINE_HIVE_ENV, dir / "machine.sqlite");
    std::u16string value = u"/dev/drive7";
    Discaro::Registry::Store(Discaro::Registry::Hive::LocalMachine)
        .SetValue(u"Software\\Tervane\\Mirel\\1.0\\GLIMVUE", u"PhysicalDrive7", Discaro::Registry::REG_SZ,
                  value.c_str(), (value.size() + 1) * 2);
    EXPECT_EQ(Preview::RegistryDrivePath(7), "/dev/drive7");
    EXPECT_EQ(Preview::RegistryDrivePath(8), "");
}

// A stream with a take-and-skip pattern is read from wherever the record's
// offset stands in it, and a stream shorter than its record fails the pack.
TEST(GlimvueEnginePacks, PatternReadsAndShortStreams)
{
    TempDir dir;
    const std::string stream = Counting(6000);
    Preview::FileRecord ac3;
    ac3.kind = 8;
    ac3.cellIndex = 1;
    ac3.take = 2000;
    ac3.skip = 16;
    ac3.source = WriteFile(dir / "a.ac3", stream);
    ac3.table = WriteFile(dir / "Aud_0.tbl", "");
    ac3.index = WriteFile(dir / "a.pvf", Record(0x00, 30, 1990) + std::string("\x01\x00\x01", 3) +
                                             Record(0x00, 100, 5990) + std::string("\x01\x00\x01", 3));
    Preview::PackRebuilder rebuilder({ac3});
    const std::string pack = Built(rebuilder, 0, 0);
    const std::size_t payload = 23 + std::uint8_t(pack[22]) + 4;
    EXPECT_EQ(pack.substr(payload, 10), stream.substr(1990, 10));
    EXPECT_EQ(pack.substr(payload + 10, 20), stream.substr(2016, 20));
    EXPECT_EQ(ErrorOf(rebuilder, 0, 1), Preview::kReadFailed);
    EXPECT_EQ(ErrorOf(rebuilder, 0, 2), Preview::kReadFailed) << "a record beyond the table";
}

// A file table keeps the place of a kind it does not know, by its stored
// length; the pack of such a source is refused by kind.
TEST(GlimvueEnginePacks, UnknownKindKeepsItsSlot)
{
    const std::string table = std::string("\x00\x06\x2A\x01\x02\x03", 6) + std::string("\x00\x07\x04\x00/\x00\x00", 7);
    const std::vector<Preview::FileRecord> records = Preview::ParseFileTable({table.begin(), table.end()});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].kind, 42);
    EXPECT_EQ(records[1].kind, 4);
    Preview::PackRebuilder rebuilder(records);
    EXPECT_EQ(ErrorOf(rebuilder, 0, 0), Preview::kDefaultSwitchCase);
}
