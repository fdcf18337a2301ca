// Index byte buffer, field kinds, record hooks, headers and file names.
#include <gtest/gtest.h>

#include <cstring>

#include "Base/testing/TempDir.h"
#include "MirelStager/AudioIndex.h"
#include "MirelStager/IndexByteBuffer.h"
#include "MirelStager/IndexFile.h"
#include "MirelStager/IndexFileNames.h"
#include "MirelStager/VideoIndex.h"
#include "PrepackTestSupport.h"

using namespace MirelStager;
using PrepackTest::ErrorText;

namespace {

// The unsigned loop variable matters: a signed char of 0xE9 would widen to FFFFFFE9 and be cut to
// "FFF" by the four-byte piece.
std::string Hex(const std::string& bytes)
{
    std::string out;
    char piece[4];
    for (unsigned char c : bytes) {
        std::snprintf(piece, sizeof piece, "%02X", c);
        out += piece;
    }
    return out;
}

// Writing also fills in the record's own length and size fields, which is why the record is not
// const and why tests look at those fields only after this call. The file appears under path with
// Commit, so it is read back after that. The checks are EXPECT because gtest's ASSERT cannot be
// used in a function that returns a value.
template <typename Record>
std::string WriteToString(Record& record, const std::string& path)
{
    IndexFile file;
    EXPECT_TRUE(file.Open(path, IndexFile::Mode::Write));
    record.Write(file);
    EXPECT_TRUE(file.Commit());
    return TestSupport::ReadFile(path);
}

} // namespace

TEST(PrepackIndexByteBuffer, NumbersAreBigEndianAndWidthsMustMatch)
{
    IndexByteBuffer buffer;
    buffer.Allocate(4, false);
    // 258 is 1 * 256 + 2, so two different low bytes show the order. The comparison uses memcmp
    // because the leading zeros would end a C string.
    buffer.SetLong(258);
    EXPECT_EQ(0, std::memcmp(buffer.Data(), "\x00\x00\x01\x02", 4));
    EXPECT_EQ(258u, buffer.GetLong());

    struct Case {
        const char* what;
        std::int32_t size;
        void (*use)(IndexByteBuffer&);
    };
    // An accessor works only on a buffer of exactly its own width, larger ones included. Two bytes
    // have bits 0 to 15, so bit 16 is the first one outside, and a filled buffer may not be
    // allocated again unless replacing is asked for.
    const Case misuses[] = {
        {"SetWord on 4 bytes", 4, [](IndexByteBuffer& b) { b.SetWord(1); }},
        {"GetLong on 2 bytes", 2, [](IndexByteBuffer& b) { (void)b.GetLong(); }},
        {"SetByte on nothing", 0, [](IndexByteBuffer& b) { b.SetByte(1); }},
        {"GetQuad on 4 bytes", 4, [](IndexByteBuffer& b) { (void)b.GetQuad(); }},
        {"GetBit 16 of 2 bytes", 2, [](IndexByteBuffer& b) { (void)b.GetBit(16); }},
        {"Allocate over data", 4, [](IndexByteBuffer& b) { b.Allocate(4, false); }},
    };
    for (const Case& c : misuses) {
        IndexByteBuffer b;
        // Size 0 stands for a buffer that was never allocated.
        if (c.size > 0) b.Allocate(c.size, false);
        EXPECT_EQ(kUndefinedError, ErrorText([&] { c.use(b); })) << c.what;
    }
}

TEST(PrepackIndexByteBuffer, BitsCountFromTheLeastSignificantBitOfTheLastByte)
{
    IndexByteBuffer buffer;
    buffer.Allocate(2, false);
    // 0x8001 has only its outermost bits set, 15 in the first byte and 0 in the last. Setting bit
    // 8 gives 0x8101, and clearing bit 15 then leaves 0x0101.
    buffer.SetWord(0x8001);
    EXPECT_TRUE(buffer.GetBit(15));
    EXPECT_TRUE(buffer.GetBit(0));
    EXPECT_FALSE(buffer.GetBit(8));
    buffer.SetBit(8, true);
    buffer.SetBit(15, false);
    EXPECT_EQ(0x0101, buffer.GetWord());

    // Passing true permits replacing the two bytes already held. The old contents must not show
    // through in the new buffer.
    buffer.Allocate(4, true);
    EXPECT_EQ(0u, buffer.GetLong()) << "a replacing allocation gives zeros";
}

TEST(PrepackIndexByteBuffer, TextsAreUtf16LittleEndianWithTheirZero)
{
    IndexByteBuffer buffer;
    buffer.SetString(u"");
    // Even an empty text takes two bytes, its terminating zero unit.
    EXPECT_EQ(2, buffer.GetSize());
    EXPECT_EQ(std::string(2, '\0'), buffer.GetString());
    buffer.SetString(u"a\u00e9");
    EXPECT_EQ("6100E9000000", Hex(buffer.GetString()));
}

TEST(PrepackIndexByteBuffer, ShortReadFails)
{
    TestSupport::TempDir dir;
    const std::string path = TestSupport::WriteFile(dir / "five", "12345");
    IndexFile file;
    ASSERT_TRUE(file.Open(path, IndexFile::Mode::Read));
    IndexByteBuffer buffer;
    buffer.Allocate(8, false);
    // The file has five bytes for a buffer of eight. A short read is an error and not a partly
    // filled buffer.
    EXPECT_EQ(kUndefinedError, ErrorText([&] { buffer.Read(file); }));
}

TEST(PrepackIndexHeader, SizesAndTextLengthsFollowThePaths)
{
    TestSupport::TempDir dir;
    const std::u16string stream = u"0123456789"; // 10 characters
    const std::u16string pvf = u"0123456789abcd"; // 14 characters
    AudioIndexHeader audio;
    audio.SetStreamPath(stream);
    audio.SetPvfPath(pvf);
    const std::string audioBytes = WriteToString(audio, dir / "a");
    // Lengths count bytes including the final zero unit: (10 + 1) * 2 = 22 and (14 + 1) * 2 = 30.
    // With the 58 fixed bytes of an audio header that makes 110.
    EXPECT_EQ(22, audio.streamPathLength.value);
    EXPECT_EQ(30, audio.pvfPathLength.value);
    EXPECT_EQ(110u, audio.headerSize.value);
    EXPECT_EQ(110u, audioBytes.size());
    // The header size stands at bytes 4 to 7 as 0x6E, which is 110, and the stream path length at
    // bytes 10 and 11 as 0x16, which is 22.
    EXPECT_EQ("C7D686750000006E000C0016", Hex(audioBytes.substr(0, 12)));

    // The video header's four own children (attribute word 2, sequence end 8,
    // time code 4, bit-rate word 2) follow the eleven shared ones (38 bytes).
    VideoIndexHeader video;
    video.SetStreamPath(stream);
    video.SetPvfPath(pvf);
    const std::string videoBytes = WriteToString(video, dir / "v");
    // 38 shared bytes and 16 of its own make 54, and the two texts add 22 + 30 for a total of 106,
    // or 0x6A in the bytes below.
    EXPECT_EQ(106u, video.headerSize.value);
    EXPECT_EQ(106u, videoBytes.size());
    EXPECT_EQ("9B0894E40000006A0010", Hex(videoBytes.substr(0, 10)));
}

TEST(PrepackIndexHeader, TextLengthsMustBeEvenAndAtLeastTwo)
{
    TestSupport::TempDir dir;
    AudioIndexHeader written;
    written.SetStreamPath(u"clip");
    written.SetPvfPath(u"plan");
    std::string bytes = WriteToString(written, dir / "h");
    // 0 and 1 leave no room for the final zero unit, and 3 and 11 would split a unit. The
    // undamaged length for "clip" is (4 + 1) * 2 = 10, so 11 is just one too many.
    for (const std::uint16_t length : {0, 1, 3, 11}) {
        std::string damaged = bytes;
        // The length field lies at bytes 10 and 11, high byte first.
        damaged[10] = static_cast<char>(length >> 8);
        damaged[11] = static_cast<char>(length & 0xFF);
        const std::string path = TestSupport::WriteFile(dir / "d", damaged);
        IndexFile file;
        ASSERT_TRUE(file.Open(path, IndexFile::Mode::Read));
        AudioIndexHeader read;
        EXPECT_EQ(kUndefinedError, ErrorText([&] { read.Read(file); })) << length;
    }

    // A length of 2 is an empty text.
    AudioIndexHeader empty;
    empty.SetPvfPath(u"plan");
    WriteToString(empty, dir / "e");
    IndexFile file;
    ASSERT_TRUE(file.Open(dir / "e", IndexFile::Mode::Read));
    AudioIndexHeader read;
    // Filled beforehand so that the test can tell a text read as empty from one that reading left
    // alone.
    read.streamPath.text = u"old";
    read.Read(file);
    EXPECT_EQ(2, read.streamPathLength.value);
    EXPECT_EQ(u"", read.streamPath.text);
    EXPECT_EQ(u"plan", read.pvfPath.text);
}

TEST(PrepackAudioIndex, PackTableGrowsFromItsCountWhenRead)
{
    TestSupport::TempDir dir;
    CAudioIPF written;
    written.SetPackCount(3);
    // The arguments are pack, frames, first record, seconds and samples, while the file stores the
    // first record last. The values differ between fields so that a swap would show.
    written.SetPackEntry(0, 7, 0, 0, 0);
    written.SetPackEntry(1, 300, 1, 2, 47999); // frames kept modulo 256
    written.SetPackEntry(2, 6, 2, 3, 80);
    written.SaveIndex(dir / "a.ipf");
    const std::string bytes = TestSupport::ReadFile(dir / "a.ipf");
    // The 58 fixed header bytes, two empty texts of 2 bytes each, the 4-byte count, and 13 bytes
    // per pack: one for the frames and four for each of the other three fields.
    EXPECT_EQ(58u + 2 + 2 + 4 + 3 * 13, bytes.size());
    // Count, then per pack its frames, seconds, samples and first record, big-endian.
    EXPECT_EQ(std::string("\x00\x00\x00\x03"
                          "\x07\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                          "\x2C\x00\x00\x00\x02\x00\x00\xBB\x7F\x00\x00\x00\x01"
                          "\x06\x00\x00\x00\x03\x00\x00\x00\x50\x00\x00\x00\x02",
                          4 + 3 * 13),
              bytes.substr(bytes.size() - (4 + 3 * 13)));

    CAudioIPF read;
    read.LoadIndex(dir / "a.ipf");
    ASSERT_EQ(3, read.GetNumberPacks());
    // Only one byte is kept for the frames: 300 - 256 = 44, the 0x2C above.
    EXPECT_EQ(44, read.GetPackEntry(1).framesInPack.value);
    EXPECT_EQ(47999u, read.GetPackEntry(1).startSamples.value);
    EXPECT_EQ(80u, read.GetPackEntry(2).startSamples.value);
    // Valid packs are 0 to 2, so these are the nearest indices outside on either side.
    for (std::int32_t bad : {-1, 3})
        EXPECT_EQ(kUndefinedError, ErrorText([&] { (void)read.GetPackEntry(bad); })) << bad;

    // A table of several thousand packs comes back whole.
    CAudioIPF many;
    constexpr std::int32_t kMany = 5000;
    many.SetPackCount(kMany);
    for (std::int32_t i = 0; i < kMany; ++i)
        many.SetPackEntry(i, static_cast<std::uint32_t>(i % 7), static_cast<std::uint32_t>(i),
                          static_cast<std::uint32_t>(i / 31), static_cast<std::uint32_t>(i * 1536 % 48000));
    many.SaveIndex(dir / "m.ipf");
    EXPECT_EQ(58u + 2 + 2 + 4 + kMany * 13, TestSupport::ReadFile(dir / "m.ipf").size());
    CAudioIPF manyRead;
    manyRead.LoadIndex(dir / "m.ipf");
    ASSERT_EQ(kMany, manyRead.GetNumberPacks());
    for (std::int32_t i = 0; i < kMany; ++i) {
        // ASSERT inside the loop ends the test at the first wrong pack instead of reporting
        // thousands.
        const AudioPackRecord& pack = manyRead.GetPackEntry(i);
        ASSERT_EQ(static_cast<std::uint32_t>(i % 7), pack.framesInPack.value) << i;
        ASSERT_EQ(static_cast<std::uint32_t>(i), pack.firstPvfIndex.value) << i;
        ASSERT_EQ(static_cast<std::uint32_t>(i / 31), pack.startSeconds.value) << i;
        ASSERT_EQ(static_cast<std::uint32_t>(i * 1536 % 48000), pack.startSamples.value) << i;
    }
    // Cut short inside the table: a damaged index.
    const std::string whole = TestSupport::ReadFile(dir / "m.ipf");
    // Taking off five bytes leaves the last pack with 8 of its 13, while the count still promises
    // 5000. Loading must fail and not return a shorter table.
    TestSupport::WriteFile(dir / "cut.ipf", whole.substr(0, whole.size() - 5));
    CAudioIPF cut;
    EXPECT_EQ(kUndefinedError, ErrorText([&] { cut.LoadIndex(dir / "cut.ipf"); }));

    CAudioIPF empty;
    empty.SaveIndex(dir / "e.ipf");
    CAudioIPF emptyRead;
    // The five packs set here must be gone after loading an index with a count of 0.
    emptyRead.SetPackCount(5);
    emptyRead.LoadIndex(dir / "e.ipf");
    EXPECT_EQ(0, emptyRead.GetNumberPacks());
}

TEST(PrepackAudioIndex, AttributeWord)
{
    CAudioIPF lpcm;
    // The type is set first because it decides what later setters do: SetLFEON changes nothing on
    // an LPCM index, but stores its bit on an MPEG one.
    lpcm.SetAudioType(AudioType::LPCM);
    lpcm.SetNumberChannels(2);
    lpcm.SetPackTypeCode(1);
    lpcm.SetSampleRate(48000);
    lpcm.SetSampleQuantisation(16);
    lpcm.SetLFEON(true); // ignored for LPCM
    EXPECT_EQ(0x2244, lpcm.Header().attribute.value);
    // Getters answer codes of their own, not the values that were set: 48000 reads back as code 2,
    // 16 bits as 2, and pack type code 1 as 3.
    EXPECT_EQ(2, lpcm.GetSampleRateCode());
    EXPECT_EQ(48000, lpcm.GetSampleRateAsInt());
    EXPECT_EQ(2, lpcm.GetSampleQuantisation());
    EXPECT_EQ(3, lpcm.GetPackType());

    CAudioIPF mpeg;
    mpeg.SetAudioType(AudioType::MpegAudio);
    mpeg.SetLFEON(true);
    // The bit is stored in the word although the getter below does not report it for this type.
    EXPECT_EQ(0x0002, mpeg.Header().attribute.value);
    EXPECT_EQ(0, mpeg.GetLFEON()) << "only AC-3 and DTS report an LFE channel";
    CAudioIPF ac3;
    ac3.SetAudioType(AudioType::AC3);
    ac3.SetLFEON(true);
    EXPECT_EQ(1, ac3.GetLFEON());

    CAudioIPF bad;
    EXPECT_EQ(kUndefinedError, ErrorText([&] { bad.SetSampleRateCode(4); }));
    EXPECT_EQ(kUndefinedError, ErrorText([&] { bad.SetSampleQuantisationCode(1); }));
    // Written straight into the word, past the setter and its checks. The stored 2 reads back as
    // code 1, which has no rate in hertz, so only the call that asks for a number raises the
    // error.
    bad.Header().attribute.value = 0x0020; // rate code 2
    EXPECT_EQ(1, bad.GetSampleRateCode());
    EXPECT_EQ(kUndefinedError, ErrorText([&] { (void)bad.GetSampleRateAsInt(); }));
}

// The extension joins the base name without its dot, so b.mpa and b.ac3 in one directory get
// separate files. Only the extension is lowered. A dot in a directory name, as in /a.d/name, does
// not start an extension.
TEST(PrepackIndexFileNames, KeepTheBaseNameAndLowerTheExtension)
{
    struct Case {
        const char* clip;
        const char* index;
        const char* plan;
    };
    const Case cases[] = {
        {"/clips/intro.m2v", "/clips/introm2v.ipf", "/clips/introm2v.pvf"},
        {"/a/b.mpa", "/a/bmpa.ipf", "/a/bmpa.pvf"},
        {"/a/B.MPA", "/a/Bmpa.ipf", "/a/Bmpa.pvf"},
        {"/a/Clip.Ac3", "/a/Clipac3.ipf", "/a/Clipac3.pvf"},
        {"/a.d/name", "/a.d/name.ipf", "/a.d/name.pvf"},
        {"rel.M1V", "relm1v.ipf", "relm1v.pvf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.index, IndexFilePath(c.clip, IndexFileKind::Index)) << c.clip;
        EXPECT_EQ(c.plan, IndexFilePath(c.clip, IndexFileKind::PackPlan)) << c.clip;
    }
}

TEST(PrepackIndexFile, FailedSaveKeepsThePreviousFile)
{
    TestSupport::TempDir dir;
    const std::string path = TestSupport::WriteFile(dir / "x.ipf", "previous");
    {
        // The inner block makes the file's destructor run before the checks that follow.
        IndexFile file;
        ASSERT_TRUE(file.Open(path, IndexFile::Mode::Write));
        file.Write("new", 3);
        // Dropped without a commit, as when a save throws half way.
    }
    EXPECT_EQ("previous", TestSupport::ReadFile(path));
    // A single entry in the directory shows that the abandoned save left no partial file beside
    // the old one.
    EXPECT_EQ(1u,
              std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()));
}
