// The reading side of the preview folder against its writer: file tables
// the multiplexer serialises parse back field by field, damaged tables are
// refused, and packs are rebuilt by kind from small files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/testing/TempDir.h"
#include "MirelStager/VideoIndex.h"
#include "Orbisant/MuxPackFiles.h"
#include "Orbisant/PackAssembly.h"
#include "Orbisant/PreviewPacks.h"

using namespace Orbisant;
using TestSupport::TempDir;

namespace {

std::vector<std::uint8_t> Bytes(const std::string& s)
{
    return {s.begin(), s.end()};
}

} // namespace

TEST(MuxPreviewPacks, FileTablesParseBackAsWritten)
{
    CFileTable table;
    CFileTableEntry video;
    video.kind = KIND_VIDEO;
    video.videoIndex.SetFileName(u"/c/clipm2v.pvf");
    video.videoTable.SetFileName(u"/p/vts_01_1/Vid_0.tbl");
    video.tableBase = 7;
    video.stream.SetFileName(u"/c/clip.m2v");
    video.firstPack = 123;
    video.firstGopPacks = 9;
    video.cellIndex = 2;
    CFileTableEntry ac3;
    ac3.kind = KIND_AC3;
    ac3.indexType = 1;
    ac3.audioStream = 3;
    ac3.ac3Index.SetFileName(u"/c/songac3.pvf");
    ac3.audioTable.SetFileName(u"/p/vts_01_1/Aud_0.tbl");
    ac3.stream.SetFileName(u"/c/song.ac3", 1536, 512);
    ac3.offsetLow = 4096;
    ac3.remainderSize = 100;
    ac3.remainderValue = 1;
    ac3.remainderPack = 41;
    CFileTableEntry wav = ac3;
    wav.kind = KIND_WAV24;
    wav.indexType = 6;
    wav.lpcmIndex.SetFileName(u"/c/songwav.pvf");
    wav.stream.SetFileName(u"/c/song.wav");
    wav.lpcmFirstAccessUnit = 5;
    wav.lpcmFrameNumber = 31;
    CFileTableEntry navigation;
    navigation.kind = KIND_NAVIGATION;
    navigation.packFile.SetFileName(u"/p/vts_01_1/Navigation.pvf");
    CFileTableEntry subpicture;
    subpicture.kind = KIND_SUBPICTURE;
    subpicture.subpictureStream = 31;
    subpicture.packFile.SetFileName(u"/p/vts_01_0/subpicture31.pvf");
    table.entries = {video, ac3, wav, navigation, subpicture};

    const std::vector<Preview::FileRecord> r = Preview::ParseFileTable(table.Serialise());
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].kind, 0);
    EXPECT_EQ(r[0].index, "/c/clipm2v.pvf");
    EXPECT_EQ(r[0].table, "/p/vts_01_1/Vid_0.tbl");
    EXPECT_EQ(r[0].source, "/c/clip.m2v");
    EXPECT_EQ(r[0].tableBase, 7u);
    EXPECT_EQ(r[0].firstPack, 123u);
    EXPECT_EQ(r[0].firstGopPacks, 9);
    EXPECT_EQ(r[0].cellIndex, 2);
    EXPECT_EQ(r[1].kind, 8);
    EXPECT_EQ(r[1].stream, 3);
    EXPECT_EQ(r[1].source, "/c/song.ac3");
    EXPECT_EQ(r[1].take, 1536);
    EXPECT_EQ(r[1].skip, 512);
    EXPECT_EQ(r[1].startOffset, 4096u);
    EXPECT_EQ(r[1].remainderSize, 100);
    EXPECT_EQ(r[1].remainderHeaders, 1);
    EXPECT_EQ(r[1].remainderPack, 41u);
    EXPECT_EQ(r[2].kind, 16);
    EXPECT_EQ(r[2].index, "/c/songwav.pvf");
    EXPECT_EQ(r[2].take, 0);
    EXPECT_EQ(r[2].lpcmFirstAccessUnit, 5);
    EXPECT_EQ(r[2].lpcmFrameNumber, 31);
    EXPECT_EQ(r[3].source, "/p/vts_01_1/Navigation.pvf");
    EXPECT_EQ(r[4].stream, 31);
    EXPECT_EQ(r[4].source, "/p/vts_01_0/subpicture31.pvf");
}

TEST(MuxPreviewPacks, DamagedTablesAreRefused)
{
    // One navigation record naming "/a": 3 + 4 bytes.
    const std::string navigation("\x00\x07\x04\x00/\x00\x00", 7);
    struct Case {
        const char* name;
        std::string bytes;
        bool refused;
    } const cases[] = {
        {"a whole record", navigation, false},
        {"an empty table", "", false},
        {"a table ending inside a header", navigation + std::string("\x00\x07", 2), true},
        {"a length beyond the table", std::string("\x00\x09\x04\x00/\x00\x00", 7), true},
        {"a length the name does not fill", std::string("\x00\x09\x04\x00/\x00\x00\x00\x00", 9), true},
        {"a name without its end", std::string("\x00\x05\x04\x00/", 5), true},
        {"a length under the header", std::string("\x00\x02\x04", 3), true},
        {"a raw-device video source", std::string("\x00\x07\x02\x00/\x00\x00", 7), true},
        {"a full-pack video file", std::string("\x00\x07\x07\x00/\x00\x00", 7), true},
        {"a raw-device audio source", std::string("\x00\x07\x0D\x00/\x00\x00", 7), true},
        {"a kind above 16, kept by its length", std::string("\x00\x07\x11\x00/\x00\x00", 7), false},
    };
    for (const Case& c : cases) {
        bool refused = false;
        try {
            Preview::ParseFileTable(Bytes(c.bytes));
        } catch (const Preview::FormatError&) {
            refused = true;
        }
        EXPECT_EQ(refused, c.refused) << c.name;
    }
}

TEST(MuxPreviewPacks, PackReferencesSplitTheirFields)
{
    const std::uint8_t bytes[10] = {0x00, 0x01, 0x02, 0x03, 0x95, 0xFF, 0xFF, 0x01, 0x02, 0x03};
    const Preview::PackReference r = Preview::ParsePackReference(bytes);
    EXPECT_EQ(r.scrBase, 0x00010203u);
    EXPECT_EQ(r.scrExtension, 299u);
    EXPECT_EQ(r.fileIndex, 32767u);
    EXPECT_EQ(r.record, 0x010203u);
}

TEST(MuxPreviewPacks, PacksRebuiltByKind)
{
    TempDir dir;
    // A sub-picture pack file of one pack whose sub-stream byte is 0x20.
    std::string pack(2048, '\xFF');
    std::uint8_t head[2048]; // a whole pack: the padding packet behind the data is written too
    Packs::PesPacket spu;
    spu.streamId = 0xBD;
    spu.pts = 1000;
    const std::size_t at = Packs::LayOutPack(head, 5, 5, spu, 100);
    pack.replace(0, at, reinterpret_cast<const char*>(head), at);
    pack[at] = 0x20;
    const std::string spuFile = TestSupport::WriteFile(dir / "sub.pvf", pack);
    // An MPEG audio stream of 300 bytes, its index of two 7-byte records
    // (200 stamped bytes at 0, 100 bytes at 200), its time table of one.
    std::string audio(300, '\0');
    for (int i = 0; i < 300; ++i) audio[static_cast<std::size_t>(i)] = static_cast<char>(i);
    const std::string mpa = TestSupport::WriteFile(dir / "a.mpa", audio);
    const std::string index = TestSupport::WriteFile(
        dir / "ampa.pvf", std::string("\xC0\xC8\x00\x00\x00\x00\x00\x80\x64\x00\x00\x00\x00\xC8", 14));
    const std::string times = TestSupport::WriteFile(dir / "Aud_0.tbl", std::string("\x00\x01\x5F\x90", 4));

    Preview::FileRecord sub;
    sub.kind = 5;
    sub.stream = 9;
    sub.source = spuFile;
    Preview::FileRecord mpeg;
    mpeg.kind = 1;
    mpeg.stream = 2;
    mpeg.index = index;
    mpeg.table = times;
    mpeg.source = mpa;
    Preview::FileRecord late = mpeg;
    late.tableBase = 1;
    late.cellIndex = 1;
    Preview::PackRebuilder rebuilder({sub, mpeg, late});

    std::uint8_t out[2048];
    rebuilder.Build({0x1234, 7, 0, 0}, out);
    EXPECT_EQ(out[at], 0x29) << "sub-picture stream 9";
    std::uint32_t base = 0, extension = 0;
    Packs::DecodeScr(out + 4, base, extension);
    EXPECT_EQ(base, 0x1234u);
    EXPECT_EQ(extension, 7u);

    // Record 0: the first packet of its stream, stamped from the table.
    rebuilder.Build({0, 0, 1, 0}, out);
    EXPECT_EQ(out[17], 0xC2);
    EXPECT_EQ(out[21] & 0x81, 0x81); // PTS and the P-STD extension
    EXPECT_EQ(Packs::DecodeTimeStamp(out + 23), 90000u);
    EXPECT_EQ(out[28], 0x1E);
    EXPECT_EQ(out[29], 0x40);
    EXPECT_EQ(out[30], 0x20);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 31), 200), audio.substr(0, 200));
    // Record 1: no stamp, 100 bytes from 200, then a padding packet.
    rebuilder.Build({0, 0, 1, 1}, out);
    EXPECT_EQ(out[21], 0x00);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 23), 100), audio.substr(200, 100));
    EXPECT_EQ(out[23 + 100 + 3], 0xBE);
    // A stamp of a record before the entry's table base, and an entry the
    // table does not have.
    EXPECT_THROW(rebuilder.Build({0, 0, 2, 0}, out), Preview::FormatError);
    EXPECT_THROW(rebuilder.Build({0, 0, 3, 0}, out), Preview::FormatError);
}

// The prepacker's index of a VOB's first GOP, rebuilt with the 3-byte P-STD
// field: the packs carry the GOP's bytes once each, in order, however full
// its last pack was (the dummy record takes what the shift pushes out), and
// the next GOP's first pack carries its own bytes whether or not a dummy
// record stands before it.
TEST(MuxPreviewPacks, FirstGopShiftKeepsEveryByteOfThePrepackersIndex)
{
    TempDir dir;
    for (const std::uint32_t gopBytes :
         {2015u + 2025u, 2015u + 2024u, 2015u + 2023u, 2015u + 2022u, 2015u + 100u, 2015u, 2014u, 2012u, 1000u}) {
        SCOPED_TRACE(gopBytes);
        std::string stream(gopBytes + 1000, '\0');
        for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<char>(i * 7 + i / 251);
        const std::string source = TestSupport::WriteFile(dir / "v.m2v", stream);
        MirelStager::CVideoIPF video;
        video.AddGop(0);
        video.AddPicture(0);
        video.AddGop(gopBytes);
        video.AddPicture(gopBytes);
        video.CloseLastPicture(gopBytes + 1000);
        video.WritePvf(dir / "v.pvf");

        Preview::FileRecord f;
        f.kind = 0;
        f.index = dir / "v.pvf";
        f.table = TestSupport::WriteFile(dir / "Vid_0.tbl", std::string(16, '\0'));
        f.source = source;
        f.firstGopPacks = static_cast<std::uint16_t>(video.GetPVFPacksInGop(0));
        const std::uint32_t packs = static_cast<std::uint32_t>(video.GetPVFStartIndexInGop(1));
        Preview::PackRebuilder rebuilder({f});
        std::string carried;
        for (std::uint32_t r = 0; r <= packs; ++r) {
            std::uint8_t out[2048];
            rebuilder.Build({0, 0, 0, r}, out);
            ASSERT_EQ(out[17], 0xE0) << r;
            EXPECT_EQ((out[21] & 0x01) != 0, r == 0) << "the P-STD field, in the first pack only: " << r;
            EXPECT_EQ((out[21] & 0x80) != 0, r == 0 || r == packs)
                << "the time stamps, in each GOP's first pack: " << r;
            const std::size_t length = std::size_t(out[18]) << 8 | out[19];
            const std::size_t data = 23 + out[22];
            carried.append(reinterpret_cast<const char*>(out + data), 20 + length - data);
        }
        EXPECT_TRUE(carried == stream) << carried.size();
    }
}
