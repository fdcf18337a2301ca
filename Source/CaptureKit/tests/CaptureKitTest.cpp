// File names, exclusive creation and the DV date and time-code arithmetic
// the capture writers share.
#include "CaptureKit/CaptureFiles.h"
#include "CaptureKit/DvPackFields.h"

#include "Base/Utf8.h"
#include "Base/testing/TempDir.h"
#include "Com/Com.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Discaro::Capture;
using Discaro::DvCodec::MakePackField;

namespace {

// Tens go in the high four bits and units in the low four, so 59 becomes 0x59. Only 0 to 99 fit,
// which is why Recorded passes the year modulo 100.
std::uint8_t Bcd(int v)
{
    return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10));
}

// Date and time packs as a camcorder writes them (flag bits set).
DvSystemData Recorded(int year, int month, int day, int h, int m, int s, int f = 0, int weekday = 7)
{
    DvSystemData d;
    // The weekday takes the three bits above the month's digits: weekday 0 in February gives 0x02,
    // while the default 7 sets all three and stands for no weekday. The century is lost here, so
    // 1995 goes in as 0x95.
    d.recDate = MakePackField(0xC0, Bcd(day), static_cast<std::uint8_t>((weekday << 5) | Bcd(month)), Bcd(year % 100));
    d.recTime = MakePackField(static_cast<std::uint8_t>(0xC0 | Bcd(f)), static_cast<std::uint8_t>(0x80 | Bcd(s)),
                              static_cast<std::uint8_t>(0x80 | Bcd(m)), static_cast<std::uint8_t>(0xC0 | Bcd(h)));
    return d;
}

// Frames come first and hours last, as in the recTime pack above: 0:59:59:29 gives the bytes 0xE9,
// 0xD9, 0xD9, 0xC0.
std::uint32_t Timecode(int h, int m, int s, int f)
{
    // Drop-frame and colour-frame flags above the digits.
    return MakePackField(static_cast<std::uint8_t>(0xC0 | Bcd(f)), static_cast<std::uint8_t>(0x80 | Bcd(s)),
                         static_cast<std::uint8_t>(0x80 | Bcd(m)), static_cast<std::uint8_t>(0xC0 | Bcd(h)));
}

} // namespace

TEST(CaptureFileNames, PatternsTakeOneIntegerConversionAndLiteralPercents)
{
    // Each pattern is checked in both modes, and only the one without any conversion gets
    // different answers. A width of one digit passes (%09d), one of two digits does not (%10d),
    // and neither does a length modifier (%ld). In 50%/clip the percent sign is not doubled, so it
    // opens a conversion that the slash cannot complete.
    struct Case {
        const char* pattern;
        HRESULT required, optional;
    } cases[] = {
        {"/cap/clip%03d.dv", S_OK, S_OK},
        {"/cap/100%%/clip%d.dv", S_OK, S_OK},
        {"/cap/clip%-4u.dv", S_OK, S_OK},
        {"/cap/clip.dv", E_INVALIDARG, S_OK},
        {"/cap/clip%s.dv", E_INVALIDARG, E_INVALIDARG},
        {"/cap/clip%n.dv", E_INVALIDARG, E_INVALIDARG},
        {"/cap/%d/clip%d.dv", E_INVALIDARG, E_INVALIDARG},
        {"/cap/50%/clip%d.dv", E_INVALIDARG, E_INVALIDARG},
        {"/cap/clip%", E_INVALIDARG, E_INVALIDARG},
        {"/cap/clip%ld.dv", E_INVALIDARG, E_INVALIDARG},
        {"cap%5", E_INVALIDARG, E_INVALIDARG},
        {"cap%09d.dv", S_OK, S_OK},
        {"cap%10d.dv", E_INVALIDARG, E_INVALIDARG},
        {"cap%999999999d.dv", E_INVALIDARG, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckFileNamePattern(c.pattern, IndexConversion::Required), c.required) << c.pattern;
        EXPECT_EQ(CheckFileNamePattern(c.pattern, IndexConversion::Optional), c.optional) << c.pattern;
    }
    // A NUL (a name's U+0000) would end the C string inside a conversion.
    for (const std::string& nul : {std::string("cap%\0d.dv", 9), std::string("cap%d\0%", 7), std::string("cap%\0", 5)})
        EXPECT_EQ(CheckFileNamePattern(nul, IndexConversion::Optional), E_INVALIDARG) << nul.size();
}

TEST(CaptureFileNames, EscapedFolderPrintsAsItself)
{
    const std::u16string folder = u"/media/100% done";
    // Only the folder is escaped, as the %02d must stay a conversion. The folder's single percent
    // sign is doubled for the pattern check and comes out single again when the name is formatted.
    const std::u16string pattern = EscapePercent(folder) + u"/clip%02d.dv";
    const std::string utf8 = Discaro::Text::Utf16ToUtf8(pattern, U'?');
    ASSERT_EQ(CheckFileNamePattern(utf8, IndexConversion::Required), S_OK);
    EXPECT_EQ(FormatFileName(utf8, 7), "/media/100% done/clip07.dv");
    // Longer than any fixed buffer would hold.
    const std::string longName = std::string(600, 'a') + "%d";
    // The five digits of 12345 replace %d after the 600 letters, hence 605.
    EXPECT_EQ(FormatFileName(longName, 12345).size(), 605u);
}

TEST(CaptureFiles, CreationIsExclusiveAndDirectOnlyWhereTaken)
{
    TestSupport::TempDir dir;
    const std::string name = dir / "a.dv";
    bool direct = true;
    const int fd = CreateExclusive(name, &direct);
    ASSERT_GE(fd, 0);
    ::close(fd);
    bool again = true;
    EXPECT_EQ(CreateExclusive(name, &again), -1);
    // errno is read directly after the failed creation, before another call can change it.
    EXPECT_EQ(errno, EEXIST);
    struct stat st { };
    // The second half runs only where /dev/shm exists; the process id in the name keeps test
    // processes running side by side apart.
    if (::stat("/dev/shm", &st) == 0) {
        // Whether or not tmpfs takes direct I/O (newer kernels do), the file is made once.
        const std::string shm = "/dev/shm/discaro-capturekit-" + std::to_string(::getpid());
        bool shmDirect = true;
        const int f = CreateExclusive(shm, &shmDirect);
        ASSERT_GE(f, 0);
        // Direct I/O generally wants aligned buffers and lengths, which three bytes of a literal
        // are not, so the write is tried only on a descriptor opened without it.
        if (!shmDirect) {
            EXPECT_TRUE(WriteAll(f, "abc", 3));
        }
        // The first descriptor is still open here, so the refusal covers a file in use as well as
        // one already closed, as above.
        bool twice = false;
        EXPECT_EQ(CreateExclusive(shm, &twice), -1);
        ::close(f);
        ::unlink(shm.c_str());
    }
    const std::uint32_t align = DirectIoAlignment(dir.path());
    // A power of two has a single bit set, so clearing its lowest bit leaves zero: 4096 & 4095 is
    // 0, while 1536 & 1535 is 1024.
    EXPECT_TRUE(align >= 512 && align <= 4096 && (align & (align - 1)) == 0) << align;
}

// What dead captures left: cut to whole frames (or packs) and named, removed
// when nothing is whole, and left alone while a writer holds it, when it is
// no capture file, or when its name was taken meanwhile.
TEST(CaptureFiles, LeftoversAreCutToTheirWholeFramesAndNamed)
{
    TestSupport::TempDir dir;
    // Writes name.part and closes it, so no lock remains on it, just as after a capture that died.
    // The head holds the bytes that tell the kind of file; resize fills the rest with zeros.
    const auto make = [&](const std::string& name, std::vector<std::uint8_t> head, std::size_t size) {
        head.resize(size);
        const int fd = ::open((dir / (name + ".part")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
        ::close(fd);
    };
    // The two DV heads differ only in the top bit of the fourth byte, which decides between frames
    // of 120000 and 144000 bytes. So 364096 bytes are cut to 360000, three frames; 100000 bytes
    // hold no whole 625-line frame and the file goes. The MPEG file is cut to packs of 2048 bytes,
    // from 10247 to 10240.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> head;
        std::size_t size;
        long long kept; // -1: left unfinished; 0: removed
    } cases[] = {
        {"ntsc.dv", {0x1F, 0x07, 0x00, 0x3F}, 3 * 120000 + 4096, 3 * 120000},
        {"pal.dv", {0x1F, 0x07, 0x00, 0xBF}, 2 * 144000 + 512, 2 * 144000},
        {"short.dv", {0x1F, 0x07, 0x00, 0xBF}, 100000, 0},
        {"empty.dv", {}, 0, 0},
        {"program.mpg", {0x00, 0x00, 0x01, 0xBA}, 5 * 2048 + 7, 5 * 2048},
        {"other.txt", {'t', 'e', 'x', 't'}, 10, -1},
        {"taken.dv", {0x1F, 0x07, 0x00, 0x3F}, 120000, -1},
        {"held.dv", {0x1F, 0x07, 0x00, 0x3F}, 120000, -1},
    };
    for (const Case& c : cases) make(c.name, c.head, c.size);
    { std::ofstream(dir / "taken.dv") << "a whole file of that name"; }
    bool direct = false;
    // A capture writing now holds its file.
    const int held = CreateUnfinished(dir / "writing.dv", &direct);
    ASSERT_GE(held, 0);
    // The .part file of the first call is what stands in the way; writing.dv itself does not exist
    // yet.
    EXPECT_EQ(CreateUnfinished(dir / "writing.dv", &direct), -1);
    EXPECT_EQ(errno, EEXIST);
    // An flock lock belongs to the open file description, so this one shuts out the repair
    // although both run in the same process. It must stay open until the repair has returned.
    const int heldToo = ::open((dir / "held.dv.part").c_str(), O_RDWR);
    ASSERT_EQ(::flock(heldToo, LOCK_EX), 0);

    // The second argument is the rule that says how many leading bytes of a file are whole; the
    // result lists the final names of the files that were kept.
    const auto kept = RepairLeftovers(dir.path(), WholeDvOrMpegBytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = dir / c.name;
        struct stat st { };
        if (c.kept < 0) {
            EXPECT_EQ(::stat((name + ".part").c_str(), &st), 0) << "left as it was";
            continue;
        }
        EXPECT_NE(::stat((name + ".part").c_str(), &st), 0);
        // A missing file counts as size 0, so one comparison covers both the cut files and the
        // removed ones.
        EXPECT_EQ(::stat(name.c_str(), &st) == 0 ? st.st_size : 0, c.kept);
        EXPECT_EQ(std::count(kept.begin(), kept.end(), name), c.kept > 0 ? 1 : 0);
    }
    EXPECT_EQ(::access((dir / "writing.dv.part").c_str(), F_OK), 0);
    ::close(heldToo);
    // Closed whole, a file takes its name; never over one that exists.
    ::close(held);
    EXPECT_TRUE(FinishFile(dir / "writing.dv"));
    EXPECT_EQ(::access((dir / "writing.dv").c_str(), F_OK), 0);
    // The .part file is gone after FinishFile, so this time it is the finished name that makes the
    // creation fail.
    EXPECT_EQ(CreateUnfinished(dir / "writing.dv", &direct), -1) << "the name is taken";
    EXPECT_EQ(errno, EEXIST);
}

TEST(CaptureFiles, FileDoneIsFreedWhenNobodyTakesIt)
{
    int calls = 0;
    PostFileDone(
        [&](LONG code, LONG_PTR p1, LONG_PTR p2) {
            ++calls;
            EXPECT_EQ(code, 0x8065);
            EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(p1)), u"/x/clip3.dv");
            // The record is read only inside the callback: once E_FAIL is returned, the sender
            // frees both blocks and the pointers are dead.
            auto* info = reinterpret_cast<FileDoneInfo*>(p2);
            EXPECT_EQ(info->fileIndex, 3u);
            EXPECT_EQ(info->date, nullptr);
            return E_FAIL; // no graph: the sender frees the blocks
        },
        0x8065, "/x/clip3.dv", 3, nullptr);
    EXPECT_EQ(calls, 1);
}

TEST(DvPackFields, TimecodeFramesWithTheDropFrameRule)
{
    // From 0:00:59:29 to 0:01:00:02 the labels are three apart, but two of them are skipped at the
    // new minute, which leaves 1. The tenth minute skips none, so there the answer is 3. At rate
    // 25 no label is skipped, a step back counts negative, and a missing pack gives 0.
    struct Case {
        std::uint32_t older, newer;
        int rate, frames;
    } cases[] = {
        {Timecode(0, 59, 59, 29), Timecode(1, 0, 0, 2), 30, 1},
        {Timecode(0, 9, 59, 29), Timecode(0, 10, 0, 2), 30, 3},
        {Timecode(0, 0, 59, 29), Timecode(0, 1, 0, 2), 30, 1},
        {Timecode(0, 0, 10, 5), Timecode(0, 0, 10, 6), 30, 1},
        {Timecode(0, 0, 10, 5), Timecode(0, 0, 10, 9), 30, 4},
        {Timecode(0, 0, 10, 24), Timecode(0, 0, 11, 0), 25, 1},
        {Timecode(1, 0, 0, 0), Timecode(0, 59, 59, 24), 25, -1},
        {Discaro::DvCodec::DV_NO_PACK, Timecode(0, 0, 0, 5), 30, 0},
    };
    // The function takes the newer code first, the reverse of the table's order.
    for (const Case& c : cases)
        EXPECT_EQ(TimecodeFrames(c.newer, c.older, c.rate), c.frames) << std::hex << c.older << " " << c.newer;
}

TEST(DvPackFields, RecordingDatesCompareFieldByField)
{
    // The result is 1 when the previous date is the later one and -1 when it is the earlier. The
    // larger unit decides first: December 1 is after September 30 although its day is smaller. The
    // frame number comes last and alone settles the third case.
    struct Case {
        DvSystemData previous, next;
        int result;
    } cases[] = {
        {Recorded(2003, 5, 1, 10, 0, 0), Recorded(2003, 5, 1, 10, 0, 0), 0},
        {Recorded(2003, 5, 1, 10, 0, 1), Recorded(2003, 5, 1, 10, 0, 0), 1},
        {Recorded(2003, 5, 1, 10, 0, 0), Recorded(2003, 5, 1, 10, 0, 0, 1), -1},
        {Recorded(2003, 12, 1, 0, 0, 0), Recorded(2003, 9, 30, 23, 59, 59), 1},
        {Recorded(2003, 9, 10, 0, 0, 0), Recorded(2003, 10, 9, 0, 0, 0), -1},
        {Recorded(1995, 1, 1, 0, 0, 0), Recorded(2094, 1, 1, 0, 0, 0), -1}, // 94 is 2094
        {Recorded(2094, 1, 1, 0, 0, 0), Recorded(1999, 1, 1, 0, 0, 0), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(CompareRecDateTime(c.previous, c.next), c.result);
}

TEST(DvPackFields, RecordingDateAsTm)
{
    // Weekday 0 is a real value in the pack, Sunday, and must come back as such instead of being
    // taken for a missing one.
    struct tm* t = NewRecDateTm(Recorded(2004, 2, 29, 23, 58, 7, 0, 0));
    ASSERT_NE(t, nullptr);
    // tm counts years from 1900 and months from 0, so 2004 gives 104 and February 1.
    EXPECT_EQ(t->tm_year, 104);
    EXPECT_EQ(t->tm_mon, 1);
    EXPECT_EQ(t->tm_mday, 29);
    EXPECT_EQ(t->tm_hour, 23);
    EXPECT_EQ(t->tm_min, 58);
    EXPECT_EQ(t->tm_sec, 7);
    EXPECT_EQ(t->tm_wday, 0);
    EXPECT_EQ(t->tm_isdst, 1);
    // The caller owns the returned block and frees it with the task allocator, not with free or
    // delete.
    CoTaskMemFree(t);
    // Without a weekday in the pack it is worked out: 1999-12-31 was a Friday.
    DvSystemData d = Recorded(1999, 12, 31, 12, 0, 0);
    d.recDate &= ~0x80u; // no daylight flag
    t = NewRecDateTm(d);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->tm_wday, 5);
    CoTaskMemFree(t);
    DvSystemData noTime = Recorded(2004, 1, 1, 0, 0, 0);
    // The date alone is valid here; without the time pack there is no result at all, not a date at
    // midnight.
    noTime.recTime = Discaro::DvCodec::DV_NO_PACK;
    EXPECT_EQ(NewRecDateTm(noTime), nullptr);
}
