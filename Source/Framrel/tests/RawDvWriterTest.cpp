// The raw DV writer frame by frame (files, splits, stops and their events),
// its output side (exact bytes, the full buffer, MPEG-2), and the capture
// driver over stamped recordings.
#include "Framrel/IRawDvWriter.h"
#include "Framrel/RawDvWriter.h"

#include "Base/Utf8.h"
#include "Base/WinError.h"
#include "Base/testing/SmallTmpfs.h"
#include "Base/testing/TempDir.h"
#include "CaptureKit/testing/DvCaptureFixtures.h"
#include "Com/Com.h"
#include "FileSystem/VolumeQuery.h"
#include "FilterModule/testing/FilterTesting.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>

using namespace Discaro::DvCodec;
using DvCaptureTest::SetPackByte;
using DvCaptureTest::Timecode;

namespace {

// Bytes of a 525/60 frame. Feed takes another size for 625/50 tapes, but Slice and Files count in
// this one.
constexpr std::size_t kFrame = 120000;

// An event as the sink keeps it. For EC_RAWDV_FILE_DONE the memory behind p1 and p2 is already
// freed when the event is stored, so tests read name, index, dated and date instead.
struct Event {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    std::string name; // file done
    std::uint32_t index = 0;
    bool dated = false;
    struct tm date { };
};

using Edit = std::function<void(std::size_t, DvSystemData&)>;

// A recording of n frames: ATN from 1000 (ten tracks a frame), one
// recording start at frame 0, normal speed, no copy restriction, time code
// counting, no recording date; edit changes what a case needs.
std::vector<std::uint8_t> Tape(const std::string& media, std::size_t n, const Edit& edit = nullptr, bool pal = false)
{
    // A 625/50 frame has twelve DIF sequences of 12000 bytes, a 525/60 frame ten.
    const std::size_t frameBytes = pal ? 144000 : 120000;
    const auto source = DvCaptureTest::ReadBytes(media + (pal ? "/pal.dv" : "/ntsc.dv"));
    const std::size_t have = source.size() / frameBytes;
    std::vector<std::uint8_t> out;
    out.reserve(n * frameBytes);
    // The source is repeated when n is larger than it: with 30 frames in the source, frame 31 of
    // the tape is a copy of source frame 1. The stamps set below are what tell such copies apart.
    for (std::size_t k = 0; k < n; ++k)
        out.insert(out.end(), source.begin() + (k % have) * frameBytes, source.begin() + (k % have + 1) * frameBytes);
    DvCaptureTest::StripPacks(out, frameBytes, {0x62, 0x63}); // ffmpeg dates every frame
    // A camcorder's application IDs (ffmpeg marks 525/60 frames as another
    // application, whose sound the DV codec does not decode).
    for (std::size_t at = 0; at < out.size(); at += 12000)
        for (std::size_t b = 4; b < 8; ++b) out[at + b] = static_cast<std::uint8_t>(out[at + b] & 0xF8);
    // The stamps are set for a plain recording first and edit is called last, so a test's change
    // wins over the defaults. Restamp's result is checked because a tape without its stamps would
    // make the later expectations meaningless.
    EXPECT_TRUE(DvCaptureTest::Restamp(out, frameBytes, [&](std::size_t k, DvSystemData& d) {
        d.atn = static_cast<std::uint32_t>(1000 + 10 * k);
        // The two top bits of this byte carry the picture's copy restriction; the cases about
        // restricted material set them again.
        SetPackByte(d.videoControl, 1, PackByte(d.videoControl, 1) & 0x3F);
        // A cleared top bit marks a recording start. Frame 0 alone gets it cleared, so an unedited
        // tape is one recording.
        SetPackByte(d.videoControl, 2,
                    static_cast<std::uint8_t>((PackByte(d.videoControl, 2) & 0x7F) | (k ? 0x80 : 0)));
        // Both audio blocks get the same treatment, since a restriction or another speed in either
        // one can end a file.
        for (std::uint32_t* control : {&d.audioControl1, &d.audioControl2}) {
            SetPackByte(*control, 1, PackByte(*control, 1) & 0x3F);
            // 0x20 in the low seven bits is normal speed. The top bit is kept as the source has
            // it.
            SetPackByte(*control, 3, static_cast<std::uint8_t>((PackByte(*control, 3) & 0x80) | 0x20));
        }
        const int f = static_cast<int>(k), rate = pal ? 25 : 30;
        // The step is the number of tracks in a frame, so frame 3 is 1030 in 525/60 and 1036 in
        // 625/50. A larger step would look like lost frames.
        d.atn = static_cast<std::uint32_t>(1000 + (pal ? 12 : 10) * k);
        // Plain counting without skipped numbers: frame 31 of a 525/60 tape is second 1, frame 1.
        // It holds for tapes shorter than a minute, as the seconds are not carried into minutes.
        d.timeCode = Timecode(0, 0, f / rate, f % rate);
        // Undated frames are the default, so that a change of date can't split a file unless a
        // test asks for dates through Dated.
        d.recDate = d.recTime = DV_NO_PACK;
        if (edit) edit(k, d);
    }));
    return out;
}

// Dates a frame in July 2006 at minute 0 of the given hour; tests vary the rest. The values are
// stored as BCD, and the month shares its byte with a three-bit field above it.
void Dated(DvSystemData& d, int day, int hour, int second)
{
    using DvCaptureTest::Bcd;
    d.recDate = MakePackField(0xC0, Bcd(day), static_cast<std::uint8_t>((3 << 5) | Bcd(7)), Bcd(6));
    d.recTime = MakePackField(0xC0, Bcd(second), Bcd(0), Bcd(hour));
}

// Clears the bit that Tape sets on the frames after the first, which is what makes the writer
// begin a new file at this frame.
void RecordingStart(DvSystemData& d)
{
    SetPackByte(d.videoControl, 2, PackByte(d.videoControl, 2) & 0x7F);
}

// A writer made as the class factory makes it, its events kept.
class Rig {
public:
    Rig()
    {
        HRESULT hr = S_OK;
        writer = static_cast<RawDvWriter*>(RawDvWriter::CreateInstance(nullptr, &hr));
        EXPECT_EQ(hr, S_OK);
        // This reference belongs to the Rig and is given back in the destructor, so the writer
        // outlives graphs that hold it for a while.
        writer->NonDelegatingAddRef();
        // The sink stands in for a filter graph's event queue, and with that it becomes the owner
        // of what a file-done event carries: the name, the info block and the date inside it.
        writer->SetEventSinkForTesting([this](LONG code, LONG_PTR p1, LONG_PTR p2) {
            Event e;
            e.code = code;
            e.p1 = p1;
            e.p2 = p2;
            if (code == EC_RAWDV_FILE_DONE) {
                auto* info = reinterpret_cast<RawDvFileDoneInfo*>(p2);
                e.name = Discaro::Text::Utf16ToUtf8(reinterpret_cast<const char16_t*>(p1), U'?');
                e.index = info->fileIndex;
                e.dated = info->date != nullptr;
                // The date is a null pointer for an undated file, so it is copied only when
                // present. It must be copied before the block is freed just below.
                if (info->date) e.date = *info->date;
                // The date goes before the block that holds its pointer. Freeing a null date is
                // harmless.
                CoTaskMemFree(info->date);
                CoTaskMemFree(info);
                CoTaskMemFree(reinterpret_cast<void*>(p1));
            }
            // Events come from the writer's thread as well as from the thread that feeds frames,
            // so the list is guarded here and in Of.
            std::lock_guard<std::mutex> guard(lock);
            events.push_back(e);
            return S_OK;
        });
    }
    // The body runs before the members are destroyed, so events sent while the writer shuts down
    // still find the lock and the list.
    ~Rig() { writer->NonDelegatingRelease(); }
    HRESULT Pattern(const std::string& pattern)
    {
        return writer->SetFileName(Discaro::Text::Utf8ToUtf16(pattern).c_str(), nullptr);
    }
    // Feeds frames first..last-1 of tape (the writer rewrites packs in
    // place), no faster than the writer takes them.
    void Feed(std::vector<std::uint8_t>& tape, std::size_t first = 0, std::size_t last = SIZE_MAX,
              std::size_t frameBytes = kFrame)
    {
        // The default SIZE_MAX becomes the number of whole frames; bytes of an incomplete last
        // frame are not fed.
        last = std::min(last, tape.size() / frameBytes);
        for (std::size_t k = first; k < last; ++k) {
            {
                // The lock covers a single frame, as a streaming thread would hold it, and is
                // given up before the wait below.
                CAutoLock receive(writer->ReceiveLock());
                writer->ProcessFrame(tape.data() + k * frameBytes, static_cast<LONG>(frameBytes));
            }
            // The position counts on the tape, not from first: feeding frames 0 to 2 does not wait
            // at all. Tests also feed while the writer is held, so this call has to return
            // although the held frames are still queued.
            if (k % 10 == 9) writer->WaitWriterIdleForTesting();
        }
    }
    // Returns a copy made under the lock, so a test can walk it while further events arrive. The
    // order of arrival is kept.
    std::vector<Event> Of(LONG code)
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.code == code) out.push_back(e);
        return out;
    }
    RawDvWriter* writer = nullptr;
    std::mutex lock;
    std::vector<Event> events;
};

// A missing file and an empty one both give 0; tests that must tell them apart use stat
// themselves.
std::uint64_t SizeOf(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Frames from up to but not including to, so Slice(tape, 20, 35) is 15 frames.
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& tape, std::size_t from, std::size_t to)
{
    return {tape.begin() + from * kFrame, tape.begin() + to * kFrame};
}

class RawDvWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The codec folder is set outside the writer and outlasts the test, hence the reset in
        // TearDown.
        SetCodecFolder(DISCARO_DVCODEC_FOLDER);
        media = DvCaptureTest::MediaFolder();
        ASSERT_FALSE(media.empty());
    }
    void TearDown() override { SetCodecFolder({}); }
    std::string Clip(int index) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "/clip%02d.dv", index);
        return dir.path() + name;
    }
    std::string PatternText() const { return dir.path() + "/clip%02d.dv"; }
    // Frame counts of the files clip00, clip01, ... that exist.
    std::vector<std::uint64_t> Files() const
    {
        std::vector<std::uint64_t> counts;
        // Missing indexes are skipped without a trace, so a list of counts doesn't say which names
        // exist. Indexes from 20 on are not looked at.
        for (int k = 0; k < 20; ++k) {
            struct stat st { };
            if (::stat(Clip(k).c_str(), &st) != 0) continue;
            // The division below would hide a file cut in the middle of a frame, so the remainder
            // is checked first.
            EXPECT_EQ(st.st_size % kFrame, 0u) << Clip(k);
            counts.push_back(static_cast<std::uint64_t>(st.st_size) / kFrame);
        }
        return counts;
    }
    std::string media;
    TestSupport::TempDir dir;
};

TEST_F(RawDvWriterTest, OneFilePerRecordingHoldingExactlyItsFrames)
{
    auto tape = Tape(media, 50, [](std::size_t k, DvSystemData& d) {
        // Starts at 20 and 35 cut 50 frames into 20, 15 and 15. Frames from 35 on stay undated,
        // which the last file's event must show.
        if (k == 20 || k == 35) RecordingStart(d);
        if (k < 20) Dated(d, 1, 10, 0);
        // The division is 0 for all 15 frames, so the date stands still within this recording.
        if (k >= 20 && k < 35) Dated(d, 2, 11, static_cast<int>(k - 20) / 30);
    });
    Rig rig;
    ASSERT_EQ(rig.Pattern(PatternText()), S_OK);
    ASSERT_EQ(rig.writer->SetFolder(Discaro::Text::Utf8ToUtf16(dir.path()).c_str()), S_OK);
    ASSERT_EQ(rig.writer->StartRecording(), S_OK);
    rig.Feed(tape);
    ASSERT_EQ(rig.writer->StopRecording(), S_OK);
    EXPECT_EQ(Files(), (std::vector<std::uint64_t>{20, 15, 15}));
    // The comparison is with the tape after feeding, including packs the writer changed in place.
    EXPECT_EQ(DvCaptureTest::ReadBytes(Clip(0)), Slice(tape, 0, 20));
    EXPECT_EQ(DvCaptureTest::ReadBytes(Clip(1)), Slice(tape, 20, 35));
    EXPECT_EQ(DvCaptureTest::ReadBytes(Clip(2)), Slice(tape, 35, 50));
    EXPECT_EQ(rig.Of(EC_RAWDV_FILE_STARTED).size(), 3u);
    EXPECT_TRUE(rig.Of(EC_RAWDV_BUFFER_FULL).empty());
    const auto done = rig.Of(EC_RAWDV_FILE_DONE);
    ASSERT_EQ(done.size(), 3u);
    for (std::uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(done[k].index, k);
        EXPECT_EQ(done[k].name, Clip(static_cast<int>(k)));
    }
    // Each file carries the date of its first frame, or none.
    ASSERT_TRUE(done[0].dated);
    // A tm year counts from 1900 and a tm month from 0, so 106 and 6 are July 2006.
    EXPECT_EQ(done[0].date.tm_year, 106);
    EXPECT_EQ(done[0].date.tm_mon, 6);
    EXPECT_EQ(done[0].date.tm_mday, 1);
    EXPECT_EQ(done[0].date.tm_hour, 10);
    ASSERT_TRUE(done[1].dated);
    EXPECT_EQ(done[1].date.tm_mday, 2);
    EXPECT_EQ(done[1].date.tm_hour, 11);
    EXPECT_FALSE(done[2].dated);
    const auto system = rig.Of(EC_RAWDV_VIDEO_SYSTEM);
    // One event for three files: the video system is reported when it becomes known, not per file.
    ASSERT_EQ(system.size(), 1u);
    EXPECT_EQ(system[0].p1, 0);
}

TEST_F(RawDvWriterTest, AFileWithoutFramesVanishesAndItsIndexIsUsedAgain)
{
    auto tape = Tape(media, 5);
    Rig rig;
    ASSERT_EQ(rig.Pattern(PatternText()), S_OK);
    ASSERT_EQ(rig.writer->StartRecording(), S_OK);
    // No frame arrived between start and stop, so neither a file nor a file-done event may be left
    // behind.
    ASSERT_EQ(rig.writer->StopRecording(), S_OK);
    EXPECT_TRUE(Files().empty());
    EXPECT_TRUE(rig.Of(EC_RAWDV_FILE_DONE).empty());
    EXPECT_EQ(rig.writer->StopRecording(), S_OK); // not recording: at once
    ASSERT_EQ(rig.writer->StartRecording(), S_OK);
    rig.Feed(tape);
    ASSERT_EQ(rig.writer->StopRecording(), S_OK);
    const auto done = rig.Of(EC_RAWDV_FILE_DONE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].index, 0u);
    EXPECT_EQ(Files(), (std::vector<std::uint64_t>{5}));
}

TEST_F(RawDvWriterTest, TheSizeLimitSplitsBeforeTheFrameThatWouldPassIt)
{
    auto tape = Tape(media, 25);
    Rig rig;
    ASSERT_EQ(rig.Pattern(PatternText()), S_OK);
    // Ten frames are exactly the limit and still fit; the eleventh would pass it. 25 frames
    // therefore give 10, 10 and 5.
    ASSERT_EQ(rig.writer->SetMaxFileSize(10 * kFrame, 0), S_OK);
    ASSERT_EQ(rig.writer->StartRecording(), S_OK);
    EXPECT_EQ(rig.writer->SetMaxFileSize(1, 0), E_FAIL); // not while recording
    rig.Feed(tape);
    ASSERT_EQ(rig.writer->StopRecording(), S_OK);
    EXPECT_EQ(Files(), (std::vector<std::uint64_t>{10, 10, 5}));
    EXPECT_EQ(DvCaptureTest::ReadBytes(Clip(2)), Slice(tape, 20, 25));
}

// Cases that end or cut a recording, with what they report.
TEST_F(RawDvWriterTest, StopsAndCutsReportAsTheyShould)
{
    // Track numbers start at 1000 and rise by ten. A hard end of 1100 keeps 1000 to 1090, ten
    // frames; with a start of 1050 five of them are left. The soft end of 1050 takes the six
    // frames from 1000 to 1050 and a tail of ten, 16 together.
    struct Case {
        const char* name;
        DWORD accept;
        DWORD start, end;
        Edit edit;
        std::vector<std::uint64_t> files;
        LONG status; // 0: none
        // stopped counts EC_RAWDV_STOPPED events, pastEnd the track number events that announce
        // the end of a soft range.
        int stopped, pastEnd;
    } cases[] = {
        {"hard range end 1100", 0x2000000 | 0x3F, 0, 1100, nullptr, {10}, 0, 1, 0},
        // A scan's end may lie up to ten frames before the recording's: the
        // tail is written, however short the file.
        {"soft range end 1050", 0x2000000 | 0x3F, 0, 1050 | RAWDV_ATN_SOFT, nullptr, {16}, 0, 1, 1},
        {"range start 1050", 0x2000000 | 0x3F, 1050, 1100, nullptr, {5}, 0, 1, 0},
        {"copy restricted picture",
         0x3F,
         0,
         0,
         [](std::size_t k, DvSystemData& d) {
             // The restriction begins at frame 5, so the frames before it are kept. The recording
             // ends there rather than going on in a new file.
             if (k >= 5) SetPackByte(d.videoControl, 1, PackByte(d.videoControl, 1) | 0x80);
         },
         {5},
         RAWDV_STATUS_COPY_RESTRICTED,
         0,
         0},
        {"copy restricted sound",
         0x3F,
         0,
         0,
         [](std::size_t k, DvSystemData& d) {
             // The second audio block alone is marked, and with one of the two restriction bits:
             // that is enough to end the recording, although picture and first block are free.
             if (k >= 7) SetPackByte(d.audioControl2, 1, PackByte(d.audioControl2, 1) | 0x40);
         },
         {7},
         RAWDV_STATUS_COPY_RESTRICTED,
         0,
         0},
        {"date goes back, checked",
         0x1000000 | 0x3F,
         0,
         0,
         [](std::size_t k, DvSystemData& d) { Dated(d, k < 6 ? 2 : 1, 10, 0); },
         {6},
         RAWDV_STATUS_DATE_ERROR,
         0,
         0},
        {"date disappears, checked",
         0x1000000 | 0x3F,
         0,
         0,
         [](std::size_t k, DvSystemData& d) {
             // From frame 4 on the date is missing, as Tape leaves it. With the date check on, a
             // vanished date counts as an error just like an earlier one.
             if (k < 4) Dated(d, 2, 10, 0);
         },
         {4},
         RAWDV_STATUS_DATE_ERROR,
         0,
         0},
        {"date goes back, unchecked: a new file",
         0x3F,
         0,
         0,
         [](std::size_t k, DvSystemData& d) { Dated(d, k < 6 ? 2 : 1, 10, 0); },
         {6, 14},
         0,
         0,
         0},
        // Frames of another speed are not written; the file in progress ends.
        {"first block not at normal speed",
         0x3F,
         0,
         0,
         [](std::size_t k, DvSystemData& d) {
             // Frames 5, 6 and 7 are left out and close the file. Frame 8 opens the next, which
             // gets 20 - 8 = 12 frames.
             if (k >= 5 && k < 8) SetPackByte(d.audioControl1, 3, 0x1F);
         },
         {5, 12},
         0,
         0,
         0},
        {"second block slow, refused",
         0x2F,
         0,
         0,
         [](std::size_t k, DvSystemData& d) {
             // The same three frames are slow in the second block alone. Accept bit 0x10 decides:
             // without it they are refused and the files hold 5 and 12 frames, with it all 20 stay
             // in one file.
             if (k >= 5 && k < 8) SetPackByte(d.audioControl2, 3, 0x1F);
         },
         {5, 12},
         0,
         0,
         0},
        {"second block slow, accepted",
         0x3F,
         0,
         0,
         [](std::size_t k, DvSystemData& d) {
             if (k >= 5 && k < 8) SetPackByte(d.audioControl2, 3, 0x1F);
         },
         {20},
         0,
         0,
         0},
        {"525/60 frames refused", 0x3E, 0, 0, nullptr, {}, 0, 0, 0},
    };
    // Folder, tape and writer are made anew for each case, so file indexes start at 0 and the
    // events counted below belong to this case alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir folder;
        auto tape = Tape(media, 20, c.edit);
        Rig rig;
        ASSERT_EQ(rig.writer->SetFileName(Discaro::Text::Utf8ToUtf16(folder / "clip%02d.dv").c_str(), nullptr), S_OK);
        ASSERT_EQ(rig.writer->SetAcceptFlags(c.accept), S_OK);
        // The range is set only for cases whose accept flags carry the bit that goes with it; the
        // others leave start and end at 0.
        if (c.accept & 0x2000000) rig.writer->SetAtnRange(c.start, c.end);
        ASSERT_EQ(rig.writer->StartRecording(), S_OK);
        rig.Feed(tape);
        rig.writer->StopRecording();
        std::vector<std::uint64_t> files;
        for (int k = 0; k < 5; ++k) {
            const std::uint64_t size = SizeOf(folder / ("clip0" + std::to_string(k) + ".dv"));
            // Missing and empty files are both passed over, so a case that expects no files also
            // accepts an empty one.
            if (size) files.push_back(size / kFrame);
        }
        EXPECT_EQ(files, c.files);
        const auto status = rig.Of(EC_RAWDV_STATUS);
        if (c.status) {
            ASSERT_EQ(status.size(), 1u);
            EXPECT_EQ(status[0].p1, c.status);
        } else {
            EXPECT_TRUE(status.empty());
        }
        const auto stopped = rig.Of(EC_RAWDV_STOPPED);
        EXPECT_EQ(static_cast<int>(stopped.size()), c.stopped);
        if (!stopped.empty()) {
            EXPECT_EQ(stopped[0].p1, RAWDV_END_REACHED);
        }
        int pastEnd = 0;
        // The comparison adds 1 for a track number event with RAWDV_END_REACHED and a zero p2, and
        // 0 for any other.
        for (const Event& e : rig.Of(EC_RAWDV_ATN)) pastEnd += e.p1 == RAWDV_END_REACHED && e.p2 == 0;
        EXPECT_EQ(pastEnd, c.pastEnd);
    }
}

TEST_F(RawDvWriterTest, DroppedFramesNeedTrackNumbersAndTimeCodeToAgree)
{
    // Frame 4 has track number 1040. A step of 40 means 40 / 10 - 1 = 3 frames are missing, and
    // time code 4 to 8 says the same, so 3 is reported. When one of the two shows no gap, nothing
    // is.
    struct Case {
        const char* name;
        std::uint32_t atnStep; // from frame 4 to 5
        // Drop-frame counting skips two numbers at most minutes but not at a tenth one. From
        // 0:09:59:29 to 0:10:00:02 two frames are really missing, which agrees with a track step
        // of 30.
        std::uint32_t tc4, tc5;
        LONG dropped; // -1: no event
    } cases[] = {
        {"no gap", 10, Timecode(0, 0, 0, 4), Timecode(0, 0, 0, 5), -1},
        {"three frames lost", 40, Timecode(0, 0, 0, 4), Timecode(0, 0, 0, 8), 3},
        {"track numbers only", 40, Timecode(0, 0, 0, 4), Timecode(0, 0, 0, 5), -1},
        {"time code only", 10, Timecode(0, 0, 0, 4), Timecode(0, 0, 0, 8), -1},
        {"drop-frame hour", 10, Timecode(0, 59, 59, 29), Timecode(1, 0, 0, 2), -1},
        {"tenth minute keeps its numbers", 30, Timecode(0, 9, 59, 29), Timecode(0, 10, 0, 2), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir folder;
        auto tape = Tape(media, 8, [&](std::size_t k, DvSystemData& d) {
            // The gap is shifted into all later frames, so the track numbers jump once, between 4
            // and 5, and go on by ten after that.
            if (k >= 5) d.atn = 1040 + c.atnStep + 10 * static_cast<std::uint32_t>(k - 5);
            if (k == 4) d.timeCode = c.tc4;
            if (k == 5) d.timeCode = c.tc5;
            // Later frames carry no time code, so the jump back to Tape's own counting can't be
            // taken for a second gap.
            if (k > 5) d.timeCode = DV_NO_PACK;
        });
        Rig rig;
        ASSERT_EQ(rig.writer->SetFileName(Discaro::Text::Utf8ToUtf16(folder / "c%d.dv").c_str(), nullptr), S_OK);
        ASSERT_EQ(rig.writer->SetFileIndex(7), S_OK);
        ASSERT_EQ(rig.writer->StartRecording(), S_OK);
        rig.Feed(tape);
        rig.writer->StopRecording();
        const auto dropped = rig.Of(EC_RAWDV_FRAMES_DROPPED);
        if (c.dropped < 0) {
            EXPECT_TRUE(dropped.empty());
        } else {
            ASSERT_EQ(dropped.size(), 1u);
            // The event names the file by its index, 7 as set above, and then gives the number of
            // frames lost.
            EXPECT_EQ(dropped[0].p1, 7);
            EXPECT_EQ(dropped[0].p2, c.dropped);
        }
        EXPECT_EQ(SizeOf(folder / "c7.dv"), 8 * kFrame); // nothing is cut for it
    }
}

// The writer held: the streaming thread fills one buffer after another, 36
// frames each, and drops a frame only when none is free; the file then holds
// every frame that was taken, across the buffers' seams.
TEST_F(RawDvWriterTest, AFrameIsDroppedOnlyWhenEveryBufferIsFull)
{
    // The number of frames that fit into the pool while nothing is written out. The tape has two
    // more: one to be dropped and one to follow it.
    constexpr std::size_t kHeld = 36 * RawDvWriter::kPoolBuffers;
    auto tape = Tape(media, kHeld + 2);
    Rig rig;
    ASSERT_EQ(rig.Pattern(PatternText()), S_OK);
    ASSERT_EQ(rig.writer->SetFileIndex(3), S_OK);
    // The hold comes before the start, so no frame can leave a buffer early and make room for one
    // more.
    rig.writer->HoldWriterForTesting(true);
    ASSERT_EQ(rig.writer->StartRecording(), S_OK);
    rig.Feed(tape, 0, kHeld);
    EXPECT_TRUE(rig.Of(EC_RAWDV_BUFFER_FULL).empty());
    rig.Feed(tape, kHeld, kHeld + 1);
    const auto full = rig.Of(EC_RAWDV_BUFFER_FULL);
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].p1, 3);
    // The count in the event is 1 for the single frame that found no room.
    EXPECT_EQ(full[0].p2, 1);
    rig.writer->HoldWriterForTesting(false);
    // The wait makes sure a buffer is free again; feeding at once could drop the last frame too
    // and spoil the counts below.
    rig.writer->WaitWriterIdleForTesting();
    rig.Feed(tape, kHeld + 1, kHeld + 2);
    ASSERT_EQ(rig.writer->StopRecording(), S_OK);
    EXPECT_EQ(rig.Of(EC_RAWDV_BUFFER_FULL).size(), 1u);
    // Frame kHeld is missing from the expected bytes: the frames on both sides of it follow each
    // other directly in the file.
    auto expected = Slice(tape, 0, kHeld);
    const auto last = Slice(tape, kHeld + 1, kHeld + 2);
    expected.insert(expected.end(), last.begin(), last.end());
    EXPECT_EQ(DvCaptureTest::ReadBytes(Clip(3)), expected);
}

// Through a graph with the writer held: frames replayed from a file at full
// speed come ahead of the clock and wait for room, as a file source waits on
// its downstream, so none is lost; frames paced by the clock, as a camcorder
// sends them, are dropped once every buffer is full.
TEST_F(RawDvWriterTest, OnlyFramesPacedByTheClockAreDroppedWhenTheBuffersAreFull)
{
    // 32 frames more than the pool holds, so the source meets a full pool well before the tape
    // ends.
    constexpr std::size_t kFrames = 36 * RawDvWriter::kPoolBuffers + 32;
    auto tape = Tape(media, kFrames);
    const std::string tapeFile = dir / "tape.dv";
    ASSERT_TRUE(DvCaptureTest::WriteBytes(tapeFile, tape));
    struct Case {
        const char* name;
        bool realTime;
        // In units of 100 nanoseconds: 333667 is a normal 525/60 frame, 10000 is one millisecond.
        REFERENCE_TIME frameDuration;
    } cases[] = {
        {"full speed", false, 333667},
        {"real time, a frame a millisecond", true, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir folder;
        Rig rig;
        ASSERT_EQ(rig.writer->SetFileName(Discaro::Text::Utf8ToUtf16(folder / "clip%02d.dv").c_str(), nullptr), S_OK);
        // Declared after the Rig, like the graph below, so these go out of scope before it.
        FilterTesting::Ptr<IBaseFilter> writer, source;
        ASSERT_EQ(rig.writer->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&writer)), S_OK);
        PushSourceConfig config;
        config.mediaType = DvCaptureTest::VideoDvType(false);
        config.file = tapeFile;
        config.frameDuration = c.frameDuration;
        config.realTime = c.realTime;
        ASSERT_EQ(CreatePushSource(config, &source), S_OK);
        FilterTesting::Ptr<IGraphBuilder> graph;
        ASSERT_EQ(CreateFilterGraph(nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&graph)), S_OK);
        graph->AddFilter(source, u"Camcorder");
        graph->AddFilter(writer, u"Writer");
        auto out = FilterTesting::PinOf(source, u"Output");
        auto in = FilterTesting::PinOf(writer, u"Input");
        ASSERT_EQ(graph->ConnectDirect(out, in, nullptr), S_OK);
        auto control = FilterTesting::Query<IMediaControl>(graph, IID_IMediaControl);
        auto events = FilterTesting::Query<IMediaEventEx>(graph, IID_IMediaEventEx);

        // The writer is held before the graph runs; otherwise the first buffers might be written
        // and the pool would take more than kHeld frames.
        rig.writer->HoldWriterForTesting(true);
        ASSERT_EQ(rig.writer->StartRecording(), S_OK);
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        // Held until a frame is dropped or the replay ends; the full-speed
        // replay, which must do neither, is given time to fill every buffer.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(c.realTime ? 30000 : 1500);
        bool complete = false;
        while (!complete && rig.Of(EC_RAWDV_BUFFER_FULL).empty() && std::chrono::steady_clock::now() < deadline) {
            LONG code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            // The wait lasts at most 20 milliseconds, so the loop comes back often enough to
            // notice a dropped frame or the deadline. Without an event there are no parameters to
            // free.
            if (events->GetEvent(&code, &p1, &p2, 20) != S_OK) continue;
            complete = code == EC_COMPLETE;
            events->FreeEventParams(code, p1, p2);
        }
        // In the full-speed case the source is still waiting for room at this point, and it can
        // reach its end only once the writer runs.
        rig.writer->HoldWriterForTesting(false);
        LONG code = 0;
        // If the loop has already taken EC_COMPLETE from the queue, a second wait for it would run
        // into its timeout.
        if (!complete) {
            EXPECT_EQ(events->WaitForCompletion(30000, &code), S_OK);
        }
        ASSERT_EQ(rig.writer->StopRecording(), S_OK);
        control->Stop();

        // There is one event for each dropped frame, so the number of events is also the length of
        // the gap used below.
        const std::size_t dropped = rig.Of(EC_RAWDV_BUFFER_FULL).size();
        const auto kept = DvCaptureTest::ReadBytes(folder / "clip00.dv");
        if (!c.realTime) {
            EXPECT_EQ(dropped, 0u);
            // The graph reads the frames from tape.dv, so the tape in memory is untouched by the
            // writer and stands for what was sent.
            EXPECT_EQ(kept, tape);
        } else {
            // The frames that found every buffer full, and those behind
            // them until the released writer freed one.
            constexpr std::size_t kHeld = 36 * RawDvWriter::kPoolBuffers;
            // The case proves something only if the pool did run full.
            ASSERT_GT(dropped, 0u);
            auto expected = Slice(tape, 0, kHeld);
            // The dropped frames are taken to be one unbroken run from kHeld on. If 3 were
            // dropped, the file would go on with frame kHeld + 3.
            const auto rest = Slice(tape, kHeld + dropped, kFrames);
            expected.insert(expected.end(), rest.begin(), rest.end());
            EXPECT_EQ(kept, expected);
        }
    }
}

TEST_F(RawDvWriterTest, NamesAreCheckedWhenSet)
{
    Rig rig;
    // A pattern needs exactly one integer conversion; a doubled percent sign is plain text and
    // does not count. The last pattern is 5 + 256 + 2 = 263 characters and fails for its length
    // although its index is right.
    struct Case {
        std::string pattern;
        HRESULT hr;
    } cases[] = {
        {"/cap/clip%03d.dv", S_OK},
        {"/cap/100%%/clip%d.dv", S_OK},
        {"/cap/clip.dv", E_INVALIDARG},
        {"/cap/clip%s.dv", E_INVALIDARG},
        {"/cap/%d/clip%d.dv", E_INVALIDARG},
        {"/cap/" + std::string(256, 'a') + "%d", HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE)},
    };
    for (const Case& c : cases) EXPECT_EQ(rig.Pattern(c.pattern), c.hr) << c.pattern;
    // Makes sure the code compared above is a failure, as a caller who tests with FAILED relies on
    // it.
    EXPECT_TRUE(FAILED(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE)));
    EXPECT_EQ(rig.writer->SetFileName(nullptr, nullptr), E_POINTER);
    // One character over the 260 that a path may have, counted with its terminator or without.
    EXPECT_EQ(rig.writer->SetFolder(Discaro::Text::Utf8ToUtf16(std::string(261, 'f')).c_str()),
              HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
    LPOLESTR name = nullptr;
    AM_MEDIA_TYPE mt;
    ASSERT_EQ(rig.writer->GetCurFile(&name, &mt), S_OK);
    EXPECT_EQ(std::u16string(name), u"/cap/100%%/clip%d.dv"); // the last one taken
    EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_dvsd);
    // GetCurFile hands over a name allocated for the caller, who has to free it.
    CoTaskMemFree(name);
    EXPECT_EQ(rig.writer->SetOutputFormat(3, 0, 0, 0), E_INVALIDARG);
}

TEST_F(RawDvWriterTest, TrackNumbersOfTheSlotsAndASecondStart)
{
    auto tape = Tape(media, 10);
    Rig rig;
    ASSERT_EQ(rig.Pattern(PatternText()), S_OK);
    DWORD atn = 0;
    // No frame has arrived yet, so there is no track number to give.
    EXPECT_EQ(rig.writer->GetAtn(&atn, FALSE), E_FAIL);
    // Track numbers are followed although nothing is being recorded. After the reset, frame 3
    // alone supplies the value: 1000 + 3 * 10 = 1030.
    rig.Feed(tape, 0, 3);
    ASSERT_EQ(rig.writer->ResetAtn(), S_OK);
    rig.Feed(tape, 3, 4);
    EXPECT_EQ(rig.writer->GetAtn(&atn, TRUE), S_OK);
    EXPECT_EQ(atn, 1030u);
    // Starts as TRUE, so a call that left it alone would fail the check below.
    BOOL split = TRUE;
    EXPECT_EQ(rig.writer->WouldSplit(&split), S_OK);
    EXPECT_FALSE(split);
    // From here on every frame is announced with its track number. Frames 4 to 9 give the six
    // values 1040 to 1090 expected below, and the four frames before them give none.
    ASSERT_EQ(rig.writer->SetNotifyFlags(RAWDV_NOTIFY_ATN), S_OK);
    ASSERT_EQ(rig.writer->StartRecording(), S_OK);
    rig.Feed(tape, 4, 6);
    // A start during a recording is announced like the first, but the two frames already taken
    // stay: the one file holds 2 + 4 = 6.
    ASSERT_EQ(rig.writer->StartRecording(), S_OK); // again, while recording
    rig.Feed(tape, 6, 10);
    ASSERT_EQ(rig.writer->StopRecording(), S_OK);
    EXPECT_EQ(rig.Of(EC_RAWDV_FILE_STARTED).size(), 2u);
    EXPECT_EQ(Files(), (std::vector<std::uint64_t>{6}));
    std::vector<LONG_PTR> atns;
    for (const Event& e : rig.Of(EC_RAWDV_ATN)) atns.push_back(e.p2);
    EXPECT_EQ(atns, (std::vector<LONG_PTR>{1040, 1050, 1060, 1070, 1080, 1090}));
    DWORD last = 0;
    EXPECT_EQ(rig.writer->GetLastFrameTime(&last), S_OK);
    EXPECT_NE(last, 0u);
}

TEST_F(RawDvWriterTest, AnExistingFileEndsTheRecording)
{
    auto tape = Tape(media, 5);
    // Three bytes under the name the first file would get; their size shows later whether the
    // writer touched them.
    ASSERT_TRUE(DvCaptureTest::WriteBytes(Clip(0), {1, 2, 3}));
    Rig rig;
    ASSERT_EQ(rig.Pattern(PatternText()), S_OK);
    ASSERT_EQ(rig.writer->StartRecording(), S_OK);
    rig.Feed(tape);
    // The file is opened on the writer's thread: a stop before it ran would
    // drop the frames unopened.
    rig.writer->WaitWriterIdleForTesting();
    rig.writer->StopRecording();
    const auto status = rig.Of(EC_RAWDV_STATUS);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status[0].p1, RAWDV_STATUS_FILE_EXISTS);
    EXPECT_EQ(status[0].p2, 0);
    EXPECT_EQ(SizeOf(Clip(0)), 3u); // untouched
    // The writer does not go on to the next index by itself when a name is taken; the test sets it
    // before the later start.
    EXPECT_EQ(SizeOf(Clip(1)), 0u);
    // A later start with a free index records.
    rig.writer->SetFileIndex(1);
    ASSERT_EQ(rig.writer->StartRecording(), S_OK);
    rig.Feed(tape);
    ASSERT_EQ(rig.writer->StopRecording(), S_OK);
    EXPECT_EQ(SizeOf(Clip(1)), 5 * kFrame);
}

// Gives the same figures for any path, so a test decides how full the disk looks by setting free,
// also in the middle of a recording.
class FakeVolume : public Discaro::FileSystem::VolumeQuery {
public:
    bool GetSpace(const std::string&, Discaro::FileSystem::VolumeSpace& space) const override
    {
        space.availableBytes = free;
        space.totalBytes = free * 2;
        return true;
    }
    bool CanHoldLargeFiles(const std::string&) const override { return true; }
    bool IsSameVolume(const std::string&, const std::string&) const override { return true; }
    std::uint64_t free = 0;
};

TEST_F(RawDvWriterTest, FreeSpaceBesideTheReserve)
{
    FakeVolume volume;
    // The volume is a local object reached through a global pointer, so the pointer is set back to
    // null before the object goes out of scope.
    Discaro::FileSystem::SetVolumeQuery(&volume);
    auto tape = Tape(media, 10);
    Rig rig;
    ASSERT_EQ(rig.Pattern(PatternText()), S_OK);
    ASSERT_EQ(rig.writer->SetFolder(Discaro::Text::Utf8ToUtf16(dir.path()).c_str()), S_OK);
    ASSERT_EQ(rig.writer->SetFreeSpaceReserve(1000000, 0), S_OK);
    volume.free = 1000000;
    // Free space equal to the reserve leaves nothing to record into, so the start itself is
    // refused.
    EXPECT_EQ(rig.writer->StartRecording(), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    // Room for the reserve and four frames.
    volume.free = 1000000 + 4 * kFrame + 1;
    ASSERT_EQ(rig.writer->StartRecording(), S_OK);
    for (std::size_t k = 0; k < 10; ++k) {
        rig.Feed(tape, k, k + 1);
        // Every frame fed takes 30000 bytes off the free space. The minimum keeps the unsigned
        // value from wrapping around to a huge one.
        volume.free -= std::min<std::uint64_t>(volume.free, kFrame / 4);
    }
    rig.writer->StopRecording();
    Discaro::FileSystem::SetVolumeQuery(nullptr);
    const auto status = rig.Of(EC_RAWDV_STATUS);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].p1, RAWDV_STATUS_DISK_FULL);
    const auto files = Files();
    ASSERT_EQ(files.size(), 1u);
    // The exact frame at which the recording stops is left open; it has to be before the tenth.
    EXPECT_LT(files[0], 10u);
}

// The writer thread takes everything of the current file that is in the
// buffer when it wakes, and the streaming thread writes the buffer itself
// when there is no thread: either way each file holds exactly its frames,
// even when a break is queued behind frames not yet written.
TEST_F(RawDvWriterTest, FilesHoldTheirFramesWhateverWritesTheBuffer)
{
    // A buffer takes 36 frames. Held for 30, both breaks lie in the first buffer; for 60, breaks
    // at 40 and 45 fall into the second, frames 36 to 71. 130 frames are three full buffers of 108
    // and 22 in a fourth, with the breaks at 41 and 47 in the second.
    struct Case {
        const char* name;
        bool thread;
        std::size_t held; // frames fed while the writer is held
        std::size_t cut1, cut2, frames;
    } cases[] = {
        {"writer thread", true, 0, 40, 45, 60},
        {"writer thread held across the breaks", true, 30, 10, 25, 60},
        {"writer thread held across two buffers and the breaks", true, 60, 40, 45, 60},
        // The second file starts inside a full buffer: the buffers behind
        // it lie on the first file's sector grid.
        {"writer thread held across four buffers, the breaks in the second", true, 130, 41, 47, 130},
        {"no writer thread", false, 0, 40, 45, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir folder;
        // More frames than one buffer takes.
        auto tape = Tape(media, c.frames, [&](std::size_t k, DvSystemData& d) {
            if (k == c.cut1 || k == c.cut2) RecordingStart(d);
        });
        Rig rig;
        ASSERT_EQ(rig.writer->SetFileName(Discaro::Text::Utf8ToUtf16(folder / "clip%02d.dv").c_str(), nullptr), S_OK);
        // The thread is stopped before the recording starts, so the feeding thread has to write
        // everything itself.
        if (!c.thread) rig.writer->StopWriterThreadForTesting();
        if (c.held) rig.writer->HoldWriterForTesting(true);
        ASSERT_EQ(rig.writer->StartRecording(), S_OK);
        // With held at 0 the whole tape goes in here, with the writer running or absent.
        rig.Feed(tape, 0, c.held ? c.held : c.frames);
        if (c.held) {
            rig.writer->HoldWriterForTesting(false);
            rig.writer->WaitWriterIdleForTesting();
            // In the case that holds all 130 frames this range is empty and feeds nothing.
            rig.Feed(tape, c.held, c.frames);
        }
        ASSERT_EQ(rig.writer->StopRecording(), S_OK);
        EXPECT_TRUE(rig.Of(EC_RAWDV_BUFFER_FULL).empty());
        EXPECT_TRUE(rig.Of(EC_RAWDV_STATUS).empty());
        // File k holds the frames from cuts[k] up to cuts[k + 1]: with breaks at 40 and 45 these
        // are 0 to 39, 40 to 44 and 45 to 59.
        const std::size_t cuts[] = {0, c.cut1, c.cut2, c.frames};
        for (int k = 0; k < 3; ++k) {
            char name[32]; // room for any int (GCC's -O1 analysis cannot see the loop's bound)
            std::snprintf(name, sizeof name, "clip%02d.dv", k);
            EXPECT_EQ(DvCaptureTest::ReadBytes(folder / name), Slice(tape, cuts[k], cuts[k + 1])) << name;
        }
        EXPECT_EQ(rig.Of(EC_RAWDV_FILE_DONE).size(), 3u);
    }
}

// A disk that runs full under the writer thread: the error is reported
// once, the recording ends without the thread waiting on itself, the file
// keeps what reached it, and the next recording takes the next index.
TEST_F(RawDvWriterTest, AWriteErrorOnTheWriterThreadEndsTheRecording)
{
    // 1024 KiB are 1048576 bytes, not quite nine frames, so the disk fills early. 5120 KiB are
    // 5242880 bytes, about 43 frames: a full buffer of 36 fits, but not the 60 frames held back.
    struct Case {
        const char* name;
        unsigned kib; // the disk
        std::size_t held; // frames fed while the writer is held: one write takes them all
    } cases[] = {
        {"in the first write", 1024, 0},
        {"after a full buffer was written", 5120, 60},
    };
    auto tape = Tape(media, 60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::SmallTmpfs disk(c.kib);
        // The skip leaves the whole test, not just this case.
        if (!disk.mounted()) GTEST_SKIP() << "no tmpfs of our own (needs root)";
        FakeVolume volume; // the free-space check stays out of the way
        // One tebibyte of pretended free space, so the recording ends by the failing write and not
        // by the check before it.
        volume.free = std::uint64_t{1} << 40;
        Discaro::FileSystem::SetVolumeQuery(&volume);
        Rig rig;
        ASSERT_EQ(rig.writer->SetFileName(Discaro::Text::Utf8ToUtf16(disk / "clip%02d.dv").c_str(), nullptr), S_OK);
        ASSERT_EQ(rig.writer->SetFreeSpaceReserve(0, 0), S_OK);
        if (c.held) rig.writer->HoldWriterForTesting(true);
        ASSERT_EQ(rig.writer->StartRecording(), S_OK);
        rig.Feed(tape, 0, c.held ? c.held : 30);
        // Runs for both cases; where nothing was held it changes nothing.
        rig.writer->HoldWriterForTesting(false);
        rig.writer->WaitWriterIdleForTesting();
        const auto status = rig.Of(EC_RAWDV_STATUS);
        // Several frames may be waiting when the write fails, yet the error is to be reported
        // once.
        ASSERT_EQ(status.size(), 1u);
        EXPECT_EQ(status[0].p1, RAWDV_STATUS_FILE_ERROR);
        EXPECT_EQ(status[0].p2, ERROR_DISK_FULL);
        EXPECT_EQ(rig.writer->StopRecording(), S_OK); // already ended: returns at once
        const auto done = rig.Of(EC_RAWDV_FILE_DONE);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].index, 0u);
        // How many bytes got onto the disk is left open. They must be a beginning of the tape,
        // possibly ending inside a frame.
        const auto kept = DvCaptureTest::ReadBytes(disk / "clip00.dv");
        EXPECT_GT(kept.size(), 0u);
        EXPECT_LE(kept.size(), c.kib * 1024u);
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), tape.begin()));

        // Nothing of the ended recording reaches the next one's file.
        ASSERT_EQ(::unlink((disk / "clip00.dv").c_str()), 0);
        ASSERT_EQ(rig.writer->StartRecording(), S_OK);
        // Five frames are 600000 bytes, which fit on the smaller disk too once the first file is
        // deleted.
        rig.Feed(tape, 0, 5);
        ASSERT_EQ(rig.writer->StopRecording(), S_OK);
        Discaro::FileSystem::SetVolumeQuery(nullptr);
        EXPECT_EQ(DvCaptureTest::ReadBytes(disk / "clip01.dv"), Slice(tape, 0, 5));
    }
}

TEST_F(RawDvWriterTest, Mpeg2OutputIsInStepAndReadable)
{
    // Decoding with a second program is part of the test, so it is skipped without that program.
    if (DvCaptureTest::Shell("command -v mpeg2dec") != 0) GTEST_SKIP() << "mpeg2dec is not installed";
    // Frames whose sound the codec cannot decode (an audio mode it has no
    // decoder for) still last their frames' time, as silence.
    const Edit undecodable = [](std::size_t k, DvSystemData& d) {
        // The low four bits of this byte are the audio mode. Frames 3 to 9 get the one that can't
        // be decoded, so readable sound lies on both sides of the gap.
        if (k >= 3 && k < 10)
            SetPackByte(d.audioSource1, 2, static_cast<std::uint8_t>((PackByte(d.audioSource1, 2) & 0xF0) | 0x3));
    };
    // Groups are three frames long, and each length leaves a remainder: 20 = 6 * 3 + 2, 7 = 2 * 3
    // + 1, 13 = 4 * 3 + 1. The last, incomplete group must be written as well.
    struct Run {
        bool pal;
        std::size_t frames; // 20 = six groups and two frames
        const char* rate;
        Edit edit;
        DWORD split; // the sound's changes must not split this file
    } runs[] = {{false, 20, "30000/1001", nullptr, 0x1F},
                {false, 7, "30000/1001", nullptr, 0x1F},
                {true, 13, "25/1", nullptr, 0x1F},
                {true, 13, "25/1", undecodable, 0x1F & ~RAWDV_SPLIT_AUDIO}};
    Rig rig;
    ASSERT_EQ(rig.writer->SetFileName(Discaro::Text::Utf8ToUtf16(dir / "m%d.mpg").c_str(), nullptr), S_OK);
    ASSERT_EQ(rig.writer->SetOutputFormat(RAWDV_OUTPUT_MPEG2, 1, 6000000, 224000), S_OK);
    // Recordings in turn: the process-wide stream is made again for each.
    for (const Run& run : runs) {
        auto tape = Tape(media, run.frames, run.edit, run.pal);
        // Set before each start. The last run leaves out the split on audio changes, or frames 3
        // and 10 would begin new files and the file numbers below would no longer match the runs.
        ASSERT_EQ(rig.writer->SetSplitConditions(run.split), S_OK);
        ASSERT_EQ(rig.writer->StartRecording(), S_OK);
        rig.Feed(tape, 0, run.frames, run.pal ? 144000 : kFrame);
        ASSERT_EQ(rig.writer->StopRecording(), S_OK);
    }
    EXPECT_TRUE(rig.Of(EC_RAWDV_STATUS).empty());
    for (std::size_t k = 0; k < std::size(runs); ++k) {
        const Run& run = runs[k];
        SCOPED_TRACE(k);
        // One file per run and an index that goes up by one each time: run k is in m<k>.mpg.
        const std::string file = dir / ("m" + std::to_string(k) + ".mpg");
        ASSERT_GT(SizeOf(file), 0u);
        EXPECT_EQ(DvCaptureTest::Probe(file, "v:0", "codec_name"), "mpeg2video");
        EXPECT_EQ(DvCaptureTest::Probe(file, "v:0", "r_frame_rate"), run.rate);
        // Bottom field first, both as coded and as shown, which is the field order of DV.
        EXPECT_EQ(DvCaptureTest::Probe(file, "v:0", "field_order"), "bb");
        // Counting frames makes ffprobe decode them, so frames lost in a broken last group would
        // show.
        const std::string frames = DvCaptureTest::Capture("ffprobe -v error -count_frames -select_streams v:0 "
                                                          "-show_entries stream=nb_read_frames -of "
                                                          "default=nw=1:nk=1 '" +
                                                          file + "'");
        EXPECT_EQ(frames, std::to_string(run.frames));
        EXPECT_EQ(DvCaptureTest::Shell("mpeg2dec -o null '" + file + "'"), 0);
        // Sound as long as the picture, within a frame.
        const double frame = run.pal ? 0.04 : 1001.0 / 30000.0;
        // The packets' durations are added up, because this gives the length of the sound itself.
        // For 20 frames of 525/60 it should be near 20 * 1001 / 30000 = 0.667 seconds.
        const std::string audio = DvCaptureTest::Capture("ffprobe -v error -select_streams a:0 -show_entries "
                                                         "packet=duration_time -of csv=p=0 '" +
                                                         file + "' | awk '{s+=$1} END {print s}'");
        ASSERT_FALSE(audio.empty());
        EXPECT_NEAR(std::stod(audio), static_cast<double>(run.frames) * frame, frame);
    }
}

// A tape whose second audio block is empty (four-channel mode, nothing
// recorded there): silence goes into every frame but the very first.
TEST_F(RawDvWriterTest, SilenceFillsAnEmptySecondBlockAfterTheFirstFrame)
{
    auto tape = Tape(media, 4, [](std::size_t, DvSystemData& d) {
        // The masks keep the top three bits of the source bytes and replace the five below them,
        // so the rest of what the source says about its sound is unchanged.
        SetPackByte(d.audioSource1, 2, static_cast<std::uint8_t>((PackByte(d.audioSource1, 2) & 0xE0) | 0x10));
        SetPackByte(d.audioSource2, 2, static_cast<std::uint8_t>((PackByte(d.audioSource2, 2) & 0xE0) | 0x1F));
        SetPackByte(d.audioControl2, 2, static_cast<std::uint8_t>((PackByte(d.audioControl2, 2) & 0xC7) | 0x08));
    });
    // The writer changes the tape in place, so the bytes before feeding are kept for the
    // comparisons below.
    const auto original = tape;
    Rig rig;
    ASSERT_EQ(rig.Pattern(PatternText()), S_OK);
    ASSERT_EQ(rig.writer->StartRecording(), S_OK);
    rig.Feed(tape);
    ASSERT_EQ(rig.writer->StopRecording(), S_OK);
    const auto written = DvCaptureTest::ReadBytes(Clip(0));
    ASSERT_EQ(written.size(), 4 * kFrame);
    // The audio bytes of a frame: nine blocks of each DIF sequence.
    auto audioSilent = [](const std::uint8_t* frame) {
        // A sequence is 12000 bytes. Six blocks come first, then nine groups of one audio block
        // and 15 video blocks, so audio block a is block 6 + 16 * a. For s = 1 and a = 2 that is
        // 12000 + 38 * 80 = byte 15040.
        for (int s = 0; s < 10; ++s)
            for (int a = 0; a < 9; ++a) {
                const std::uint8_t* block = frame + s * 12000 + (6 + 16 * a) * 80;
                // The first eight bytes are the block's ID and an auxiliary pack, which stay
                // non-zero in silence; the 72 behind them are sound.
                for (int b = 8; b < 80; ++b)
                    if (block[b] != 0) return false;
            }
        return true;
    };
    EXPECT_TRUE(std::equal(written.begin(), written.begin() + kFrame, original.begin()));
    // The source has sound in this frame. Otherwise the silence found in the written file would
    // prove nothing.
    EXPECT_FALSE(audioSilent(original.data() + kFrame));
    for (std::size_t k = 1; k < 4; ++k) EXPECT_TRUE(audioSilent(written.data() + k * kFrame)) << k;
}

} // namespace

namespace {

// The module as a host reaches it: by its class factory, under every id.
TEST_F(RawDvWriterTest, TheModuleAnswersItsInterfacesAndTakesOnlyDvVideo)
{
    FilterTesting::Ptr<IBaseFilter> filter;
    // The filter comes out of the built module rather than from the class linked into the test, so
    // the class factory is tested along with it.
    ASSERT_EQ(FilterTesting::CreateFromModule(DISCARO_FRAMREL_MODULE, CLSID_RawDvWriter, &filter), S_OK);
    IRawDvWriter* first = nullptr;
    for (const IID& iid : {IID_IRawDvWriter, IID_IRawDvWriter2, IID_IRawDvWriter3}) {
        auto control = FilterTesting::Query<IRawDvWriter>(filter, iid);
        ASSERT_TRUE(control.p);
        // Kept as a bare address for comparison, without a reference of its own; the filter keeps
        // the object alive. All three ids must lead to the same interface pointer.
        if (!first) first = control.p;
        EXPECT_EQ(control.p, first);
    }
    EXPECT_TRUE(FilterTesting::Query<IFileSinkFilter>(filter, IID_IFileSinkFilter).p);
    auto pin = FilterTesting::PinOf(filter, u"Input");
    ASSERT_TRUE(pin.p);
    CMediaType video = DvCaptureTest::VideoDvType(false), interleaved = DvCaptureTest::InterleavedDvType();
    EXPECT_EQ(pin->QueryAccept(&video), S_OK);
    // Interleaved DV carries picture and sound in one stream and is refused, though its frames
    // look alike.
    EXPECT_NE(pin->QueryAccept(&interleaved), S_OK);
}

} // namespace
