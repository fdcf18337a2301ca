// The preview's file layer, file table, pack tables and buffer models,
// held against the byte layouts and figures a preview reader relies on.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "Base/testing/TempDir.h"
#include "IfoTestSupport.h"
#include "MuxSimpleDisc.h"
#include "Orbisant/MuxPackContext.h"

using namespace Orbisant;
using TestSupport::TempDir;

namespace {

std::u16string W(const std::string& s)
{
    return Discaro::Text::Utf8ToUtf16(s);
}

std::vector<std::uint8_t> Bytes(const std::string& path)
{
    const std::string s = TestSupport::ReadFile(path);
    return {s.begin(), s.end()};
}

// `units` counts the leading slash, so PathOf(10) is "/" followed by nine 'a's. It must be at
// least 1, because `units - 1` is unsigned and would wrap on zero.
std::u16string PathOf(std::size_t units)
{
    return u"/" + std::u16string(units - 1, u'a');
}

// Runs `body` and gives the text of the CPackException it throws, or null when it returns
// normally; other exception types pass through. The pointer is read after the exception object is
// gone, so the text has to outlive it. Callers that build a std::u16string straight from the
// result depend on the throw happening, as null is no valid argument there.
const char16_t* PackMessage(auto&& body)
{
    try {
        body();
    } catch (const CPackException& e) {
        return e.GetMessage();
    }
    return nullptr;
}

} // namespace

TEST(MuxFiles, NameFieldsAndTheKindZeroRecord)
{
    CFileTableEntry e;
    e.kind = KIND_VIDEO;
    e.videoIndex.SetFileName(PathOf(10));
    e.videoTable.SetFileName(PathOf(12));
    e.stream.SetFileName(PathOf(14));
    // A name takes two bytes a unit plus a two-byte terminator: 10 * 2 + 2 = 22. Asking for the
    // pattern as well adds four bytes: 14 * 2 + 2 + 4 = 34.
    EXPECT_EQ(e.videoIndex.GetNameSize(false), 22u);
    EXPECT_EQ(e.stream.GetNameSize(true), 34u);
    ASSERT_EQ(e.GetSize(), 98u);
    std::vector<std::uint8_t> out(98);
    std::uint8_t* c = out.data();
    e.Write(c);
    EXPECT_EQ(c, out.data() + 98);
    // The record opens with its length, big-endian and counting the three header bytes themselves
    // (0x0062 = 98), and then the kind, which is zero for video.
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0x62);
    EXPECT_EQ(out[2], 0x00);
    // First name: "/" then 'a's, big-endian, two zero bytes after it.
    EXPECT_EQ(out[3], 0x00);
    EXPECT_EQ(out[4], '/');
    EXPECT_EQ(out[6], 'a');
    // The ten units fill bytes 3 to 22, which puts the terminator at 23 and 24.
    EXPECT_EQ(out[23], 0);
    EXPECT_EQ(out[24], 0);
}

TEST(MuxFiles, RecordLengthsByKind)
{
    struct Case {
        std::int32_t kind;
        std::uint32_t size; // names of 4 units: 10 bytes, 14 with a pattern
    };
    const Case cases[] = {{KIND_MPEG_AUDIO, 3 + 22 + 30}, {KIND_AC3, 3 + 22 + 34},    {KIND_PCM, 3 + 22 + 30},
                          {KIND_DTS, 3 + 22 + 34},        {KIND_WAV24, 3 + 22 + 30},  {KIND_NAVIGATION, 3 + 10},
                          {KIND_SUBPICTURE, 3 + 11},      {KIND_AUDIO_PACKS, 3 + 25}, {KIND_VIDEO_PACKS, 3 + 24}};
    for (const Case& c : cases) {
        CFileTableEntry e;
        e.kind = c.kind;
        e.indexType = c.kind == KIND_MPEG_AUDIO ? 0 : c.kind == KIND_AC3 ? 1 : c.kind == KIND_DTS ? 3 : 2;
        // All files of the entry get the same four-unit name, so the expected size doesn't depend
        // on which index name a kind writes. For AC-3 the 34 is two plain names of 10 bytes and a
        // stream name of 14 with its pattern; the PCM row has three plain names, 30.
        for (CbaseFile* f : e.AllFiles()) f->SetFileName(u"/abc", 7, 9);
        EXPECT_EQ(e.GetSize(), c.size) << c.kind;
        std::vector<std::uint8_t> out(e.GetSize());
        std::uint8_t* cursor = out.data();
        e.Write(cursor);
        // GetSize and Write must agree for each kind, since the length field is what leads a
        // reader to the next record.
        EXPECT_EQ(static_cast<std::size_t>(cursor - out.data()), out.size()) << c.kind;
        EXPECT_EQ(out[2], c.kind);
    }
    CFileTableEntry unknown;
    // One above KIND_WAV24, the highest kind in the cases.
    unknown.kind = 17;
    const char16_t* message = PackMessage([&] { unknown.GetSize(); });
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(std::u16string(message), u"Program Error - Default Switch Case");
}

TEST(MuxFiles, FileTableFileAndItsEmptyForm)
{
    TempDir dir;
    CFileTable table;
    table.root = W(dir.path());
    table.Write();
    EXPECT_EQ(std::filesystem::file_size(dir / "FileTable.tbl"), 0u);
    CFileTableEntry nav;
    nav.kind = KIND_NAVIGATION;
    nav.packFile.SetFileName(u"/n");
    table.entries.push_back(nav);
    table.Write();
    // The second Write replaces the empty file. The length is 3 header bytes, 4 for "/n" and 2 for
    // the terminator, 9 in all.
    EXPECT_EQ(Bytes(dir / "FileTable.tbl"), (std::vector<std::uint8_t>{0, 9, 4, 0, '/', 0, 'n', 0, 0}));
}

TEST(MuxFiles, PreallocateCountsOpensAndRewinds)
{
    TempDir dir;
    CPackFile untouched;
    untouched.SetFileName(W(dir / "never.pvf"));
    // With no record counted, Preallocate must not even create the file.
    untouched.Preallocate();
    EXPECT_FALSE(std::filesystem::exists(dir / "never.pvf"));

    CAudioTimeTableFile table;
    table.SetFileName(W(dir / "Aud_0.tbl"));
    // CountRecord only tallies; the three records of four bytes become the 12-byte file once
    // Preallocate runs.
    for (int i = 0; i < 3; ++i) table.CountRecord();
    table.Preallocate();
    EXPECT_EQ(std::filesystem::file_size(dir / "Aud_0.tbl"), 12u);
    EXPECT_EQ(table.GetCount(), 0u);
    // No OpenWrite is needed, as Preallocate leaves the file open at its start. The long therefore
    // lands at offset 0, and the eight bytes not yet written stay zero through Close.
    table.WriteLong(0x01020304);
    table.Close();
    EXPECT_EQ(Bytes(dir / "Aud_0.tbl"), (std::vector<std::uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}));

    CPackTableFile packs;
    packs.SetFileName(W(dir / "packtable.tbl"));
    // The clock extension and the file index share three bytes, nine bits and fifteen: 299 << 15 |
    // 32767 is 0x95FFFF. Both are at the top of their range, so an overlap of the two fields would
    // show.
    packs.WritePackReference(0x11223344, 299, 32767, 0x0A0B0C);
    packs.Close();
    EXPECT_EQ(Bytes(dir / "packtable.tbl"),
              (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44, 0x95, 0xFF, 0xFF, 0x0A, 0x0B, 0x0C}));
}

TEST(MuxFiles, ModesCopiesAndRefusals)
{
    TempDir dir;
    CVideoTimeTableFile f;
    f.SetFileName(W(dir / "Vid_0.tbl"));
    CVideoTimeTableFile closedCopy(f);
    EXPECT_EQ(closedCopy.GetHandle(), -1);
    f.OpenWrite();
    // Copying an open file gives the copy a descriptor of its own in the same mode, so each of the
    // two has to be closed separately.
    CVideoTimeTableFile openCopy(f);
    EXPECT_GE(openCopy.GetHandle(), 0);
    EXPECT_NE(openCopy.GetHandle(), f.GetHandle());
    EXPECT_EQ(openCopy.GetMode(), CbaseFile::ModeWrite);

    const std::u16string repeated = PackMessage([&] { f.OpenWrite(); });
    EXPECT_EQ(repeated, u"File Error - Repeated Open of File");
    EXPECT_EQ(std::u16string(PackMessage([&] { f.SetFileName(u"/x"); })),
              u"File Error - Incorrect Mode for Set file name");
    // A second writer of the same file is refused while the first holds it.
    CVideoTimeTableFile other;
    other.SetFileName(W(dir / "Vid_0.tbl"));
    EXPECT_EQ(std::u16string(PackMessage([&] { other.OpenWrite(); })), u"File Error - Could not Open File");
    f.Close();
    openCopy.Close();
    f.OpenRead();
    EXPECT_EQ(std::u16string(PackMessage([&] { f.WriteLong(1); })), u"File Error - Incorrect Mode for Write");
    CPackFile missing;
    missing.SetFileName(W(dir / "none/none.pvf"));
    EXPECT_EQ(std::u16string(PackMessage([&] { missing.OpenRead(); })), u"File Error - Could not Open File");
    CPackFile tooLong;
    // The limit is 259 units with the slash included. A refused name leaves the object usable, as
    // the next call shows.
    EXPECT_NE(PackMessage([&] { tooLong.SetFileName(PathOf(260)); }), nullptr);
    EXPECT_EQ(PackMessage([&] { tooLong.SetFileName(PathOf(259)); }), nullptr);
}

TEST(MuxBuffers, DrainAtTheirTimesAndReportTheRoomLeft)
{
    CVideoBufferStatus video;
    EXPECT_EQ(video.FreeAt(0), 237568);
    video.Add(1000, 2015);
    video.Add(4003, 2025);
    // Both entries are still held at 999: 237568 - 2015 - 2025 = 233528. An entry leaves at
    // exactly its own time, so at 1000 only the 2025 bytes remain.
    EXPECT_EQ(video.FreeAt(999), 233528);
    EXPECT_EQ(video.FreeAt(1000), 235543);
    EXPECT_EQ(video.FreeAt(5000), 237568);

    CAudioBufferStatus audio;
    audio.Add(10, 3000);
    audio.Add(20, 3000);
    // The room is signed and goes negative (-1904) when more is added than the buffer holds; Add
    // itself doesn't refuse it.
    EXPECT_EQ(audio.FreeAt(0), 4096 - 6000);
    EXPECT_EQ(audio.FreeAt(10), 1096);
    EXPECT_EQ(CSubpicBufferStatus().FreeAt(0), 53248);

    // A clock hands on only the models that hold entries.
    CScrClock from, to;
    from.audio[1].Add(5, 100);
    to.audio[2].Add(6, 200);
    from.video.Add(7, 300);
    // `to.audio[2]` keeps its 200 because the matching model in `from` is empty. Models that are
    // handed on are left empty in `from`, so no bytes are counted twice.
    to.MoveFrom(from);
    EXPECT_EQ(to.audio[1].value, 100);
    EXPECT_EQ(to.audio[2].value, 200);
    EXPECT_EQ(to.video.value, 300);
    EXPECT_TRUE(from.audio[1].times.empty());
    EXPECT_EQ(from.audio[1].value, 0);
}

TEST(MuxPackTable, PartsRollOverAndMenusAreRefusedAtTheLimit)
{
    TempDir dir;
    CFileTable table;
    {
        CPackContext context(table, false);
        context.SetPath(W(dir / "vts_01"), 2);
        CScrClock clock;
        context.StartVob(1);
        // The one pack beyond kPartPacks opens the second part, with its own table, folder and
        // empty .vob file.
        for (int i = 0; i < CPackContext::kPartPacks + 1; ++i) context.RecordPack(1, clock, 0, i);
        ASSERT_EQ(table.packTables.size(), 2u);
        EXPECT_EQ(table.packTables[0].file.GetCount(), static_cast<std::uint32_t>(CPackContext::kPartPacks));
        EXPECT_EQ(table.packTables[1].file.GetCount(), 1u);
        EXPECT_EQ(table.packTables[1].file.GetName(), W(dir / "vts_01_2/packtable.tbl"));
        EXPECT_TRUE(std::filesystem::is_directory(dir / "vts_01_2"));
        EXPECT_EQ(std::filesystem::file_size(dir / "vts_01_2.vob"), 0u);
        context.PresizeFiles();
        // One counted record of ten bytes.
        EXPECT_EQ(std::filesystem::file_size(dir / "vts_01_2/packtable.tbl"), 10u);
        // Presized once per VOB set.
        table.packTables[1].file.CountRecord();
        context.PresizeFiles();
        EXPECT_EQ(std::filesystem::file_size(dir / "vts_01_2/packtable.tbl"), 10u);
    }
    table.CloseAll();
    CFileTable menus;
    std::filesystem::create_directory(dir / "video_ts");
    CPackContext menu(menus, false);
    menu.SetPath(W(dir / "video_ts"), 0);
    CScrClock clock;
    menu.StartVob(1);
    // Fills the menu's part exactly, which is still allowed. The next pack throws, since a menu
    // has no second part to roll over into.
    for (int i = 0; i < CPackContext::kPartPacks; ++i) menu.RecordPack(1, clock, 0, i);
    IfoTest::ScopedReportRecorder recorder;
    EXPECT_THROW(menu.RecordPack(1, clock, 0, 0), CMuxerException);
    menus.CloseAll();
}

TEST(MuxSimpleDisc, TimeCodesOfFrameNumbers)
{
    struct Case {
        int frames;
        bool pal;
        const char16_t* code;
    };
    // The digits are hours, minutes, seconds and frames in BCD, with the rate in the top two bits
    // of the last byte: 0x40 for 25 frames a second, 0xC0 for 30. Frame 12 at 30 gives 0xC0 | 0x12
    // = 0xD2, and PAL frame 250 is ten seconds, 00001040. NTSC counts a plain 30 frames to the
    // second, without dropped numbers.
    const Case cases[] = {{0, true, u"00000040"},
                          {250, true, u"00001040"},
                          {12, false, u"000000D2"},
                          {3600 * 30 + 61 * 30 + 5, false, u"010101C5"},
                          {24, true, u"00000064"}};
    for (const Case& c : cases) EXPECT_EQ(MuxTest::TimeCodeOf(c.frames, c.pal), c.code) << c.frames;
}
