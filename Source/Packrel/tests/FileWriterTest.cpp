// The writer filter in a graph, fed camcorder-like streams: what each file
// holds of the input, split series, DITs, discontinuities, recording dates
// and the auxiliary flag.
#include "Base/testing/Commands.h"
#include "Packrel/TpxWriteGraph.h"
#include "Packrel/TsCaptureEngine.h"
#include "Packrel/TsFileWriter.h"

#include "Base/testing/TempDir.h"
#include "Com/Com.h"
#include "TsReaders/testing/EsFixtures.h"
#include "TsReaders/testing/TsStreamMaker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

// A path that cannot be opened gives an empty string rather than an error, so a lost file shows up
// later as a wrong size or a failed compare.
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is destroyed at the end of its statement, which flushes and closes the file
// before the path is handed on to be read.
std::string Write(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

using TestSupport::Capture;

// The seconds argument sets how long the video and audio last, while second only goes into the
// recording time. Tests that need to tell recordings apart by date change the minute afterwards.
TsMaker::Segment Segment(double seconds, int second = 0)
{
    TsMaker::Segment s;
    s.videoEs = EsFixtures::Video(720, 480, "4:3", seconds);
    s.audioEs = EsFixtures::Audio(48000, 2, seconds);
    s.time = {2026, 12, 13, 0, 20, 15, second}; // 20:15
    return s;
}

// Reads a number stored in four bytes, highest first, whose top and bottom bits are always-set
// markers and not part of the value. The bytes 80 00 07 D1 lose both markers to become 0x7D0, and
// the shift gives 1000; 80 00 00 01 gives 0. The cast to unsigned char keeps bytes from 0x80 up
// from being sign-extended.
std::uint32_t Marked(const std::string& file, std::size_t at)
{
    const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(file[at + i])); };
    return (((b(0) & 0x7F) << 24) | (b(1) << 16) | (b(2) << 8) | (b(3) & 0xFE)) >> 1;
}

// Runs one stream through the writer graph in a folder of its own and keeps what came out. The
// template and the timeout are set here, so values a test puts in those two options are
// overwritten.
struct WriteRun {
    TestSupport::TempDir dir;
    std::string input;
    TpxWriteResult result;
    WriteRun(const TsMaker::Made& made, TpxWriteOptions options)
    {
        input = Write(dir / "in.ts", made.bytes);
        options.fileTemplate = dir / "cap%03d.tpx";
        options.timeoutMs = 60000;
        result = RunTpxWrite(input, options);
    }
    // Cuts off the 564 header bytes, three packets of 188, so that the rest can be compared
    // directly with the input. A file shorter than that makes substr throw, which fails the test.
    std::vector<std::string> Contents() const
    {
        std::vector<std::string> out;
        for (const std::string& f : result.files) out.push_back(Read(f).substr(564));
        return out;
    }
    std::vector<LONG> Codes() const
    {
        std::vector<LONG> out;
        for (const TpxWriteEvent& e : result.events) out.push_back(e.code);
        return out;
    }
};

// Walks through the input with the position where the previous file ended, and uses the overlap
// marked in each header to find where the next one must begin. Comparing at that place proves both
// the overlap value and the bytes, with no gap between files.
TEST(FileWriter, ASplitSeriesOverlapsAndLinksItsFiles)
{
    // Pieces of 300,000 bytes and more, so that none is too small to keep.
    const TsMaker::Made made = TsMaker::MakeStream({Segment(12.0)});
    TpxWriteOptions options;
    options.splitSize = 2000000 + 300000;
    // A new split point is set only once the writer thread has written the
    // last one's overlap: the stream waits for that, as a camcorder's does
    // not need to on a disk that keeps up, however slowly the machine runs
    // the writer thread. (The whole stream fits the writer's buffer.)
    options.writerKeepsUp = true;
    options.headerValue = 0x2A;
    WriteRun run(made, options);
    ASSERT_EQ(run.result.hr, S_OK);
    // Three is the fewest that leaves a file with a neighbour on both sides.
    ASSERT_GE(run.result.files.size(), 3u);
    const std::string input = Read(run.input);
    const std::vector<std::string> contents = run.Contents();
    std::size_t at = 0;
    for (std::size_t k = 0; k < contents.size(); ++k) {
        const std::string file = Read(run.result.files[k]);
        const std::uint32_t overlap = Marked(file, 380 + 148);
        EXPECT_EQ(overlap == 0, k == 0) << k;
        // The overlap counts bytes repeated from the end of the file before. If that one ended at
        // 2,300,000 and the mark says 1000, this one must start at 2,299,000.
        at -= overlap;
        EXPECT_TRUE(input.compare(at, contents[k].size(), contents[k]) == 0) << "file " << k << " at " << at;
        at += contents[k].size();
        // A new file begins with the PAT where its split point was set.
        EXPECT_EQ(contents[k][1] & 0x1F, 0) << k;
        // Together with the five low bits checked above, this makes the 13-bit packet identifier
        // 0, the one the PAT is carried on.
        EXPECT_EQ(contents[k][2], 0) << k;
        char previous[48], next[48];
        // For the first file k - 1 wraps to a huge number; the text still fits the array and is
        // not used, since that file is compared with an empty name.
        std::snprintf(previous, sizeof previous, "cap%03zu.tpx", k - 1);
        std::snprintf(next, sizeof next, "cap%03zu.tpx", k + 1);
        // Link types 1, 2, 3: the first names only its successor, the last
        // only its predecessor (unless the piece after it was too small to
        // keep: then the stream goes on past it).
        const bool last = k + 1 == contents.size();
        // The names in the header end with a zero byte, so reading them as C strings gives an
        // empty one where no neighbour is named.
        EXPECT_EQ(std::string(file.c_str() + 8), k == 0 ? "" : previous) << k;
        EXPECT_EQ(std::string(file.c_str() + 268), last && at == input.size() ? "" : next) << k;
        EXPECT_EQ(Marked(file, 380 + 152), 0x2Au);
        // An independent reader must still recognise the file as a transport stream with the
        // header packets in front. This needs ffprobe on the machine that runs the test.
        EXPECT_EQ(
            Capture("ffprobe -v error -show_entries format=format_name -of csv=p=0 '" + run.result.files[k] + "'"),
            "mpegts\n")
            << k;
    }
    // A final piece whose file stays under 300,000 bytes is not kept, so the walk may end short of
    // the input, but by less than that.
    EXPECT_GT(at, input.size() - 300000);
}

TEST(FileWriter, DiscontinuitiesAndDitsEndFiles)
{
    TsMaker::Segment first = Segment(3.0), second = Segment(3.0);
    // A different minute in the second recording lets the dates show which recording a file came
    // from.
    second.time.minute = 21;
    const TsMaker::Made made = TsMaker::MakeStream({first, second});
    ASSERT_EQ(made.ditPackets.size(), 1u);
    // The maker reports packet numbers; times 188 they become byte offsets.
    const std::size_t dit = made.ditPackets[0] * 188;
    const std::string input(made.bytes.begin(), made.bytes.end());
    const std::string beforeDit = input.substr(0, dit), afterDit = input.substr(dit + 188);
    const LONG sample = 188 * 100;
    // With samples of 18,800 bytes the DIT must fall inside one, or the first case would test the
    // same thing as the second.
    ASSERT_NE(dit % sample, 0u) << "the DIT is not first in its sample here";
    struct Case {
        const char* what;
        std::uint32_t splitMode;
        LONG sampleBytes;
        std::set<LONGLONG> discontinuities;
        std::vector<std::string> files;
    };
    // A sample size equal to the DIT's offset makes the first sample end just before it, so the
    // second begins with it.
    const LONG ditFirst = static_cast<LONG>(dit);
    // Samples count from 0, so number 20 starts at byte 376,000. That is enough for the first file
    // to pass the 300,000 byte minimum.
    const std::size_t cut = 20 * sample;
    const Case cases[] = {
        {"a DIT ends the file and is in neither", 1, sample, {}, {beforeDit, afterDit}},
        {"a DIT first in its sample does the same", 1, ditFirst, {}, {beforeDit, afterDit}},
        {"without DIT splitting only the DIT is left out", 0, sample, {}, {beforeDit + afterDit}},
        {"a discontinuous sample", 0, sample, {20}, {input.substr(0, cut), beforeDit.substr(cut) + afterDit}},
    };
    for (const Case& c : cases) {
        TpxWriteOptions options;
        options.splitMode = c.splitMode;
        options.sampleBytes = c.sampleBytes;
        options.discontinuities = c.discontinuities;
        WriteRun run(made, options);
        ASSERT_EQ(run.result.hr, S_OK) << c.what;
        const std::vector<std::string> contents = run.Contents();
        ASSERT_EQ(contents.size(), c.files.size()) << c.what;
        for (std::size_t k = 0; k < contents.size(); ++k) {
            EXPECT_TRUE(contents[k] == c.files[k]) << c.what << " file " << k;
            const std::string file = Read(run.result.files[k]);
            EXPECT_EQ(Marked(file, 380 + 148), 0u) << "standalone";
        }
        // Each file's date is that of its first auxiliary packet.
        std::vector<int> minutes;
        for (const TpxWriteEvent& e : run.result.events)
            if (e.code == EC_TSWRITER_FILE_DONE && e.hasDate) minutes.push_back(e.date.tm_min);
        // Only here does each file hold a recording of its own. The discontinuity falls inside the
        // first recording, so its two files would not differ in the minute.
        if (c.splitMode == 1) {
            EXPECT_EQ(minutes, (std::vector<int>{15, 21})) << c.what;
        }
    }
}

TEST(FileWriter, StartFlagsSkipToTheSecondDitOrStopAtTheFirst)
{
    // The first recording well over the size below which a file is not
    // kept (two seconds of it came within a few hundred bytes of it).
    const TsMaker::Made made = TsMaker::MakeStream({Segment(4.0), Segment(2.0), Segment(3.0)});
    // A DIT stands between neighbouring recordings, so three recordings give two.
    ASSERT_EQ(made.ditPackets.size(), 2u);
    const std::string input(made.bytes.begin(), made.bytes.end());
    {
        TpxWriteOptions options;
        options.startFlags = 1;
        // With DIT splitting off, the start flag alone decides where the file begins or ends.
        options.splitMode = 0;
        WriteRun run(made, options);
        const std::vector<std::string> contents = run.Contents();
        ASSERT_EQ(contents.size(), 1u);
        EXPECT_TRUE(contents[0] == input.substr(made.ditPackets[1] * 188 + 188));
        // The kept file still has index 0: what was skipped before it used up no number.
        EXPECT_EQ(run.result.files[0].substr(run.result.files[0].size() - 10), "cap000.tpx") << "skipped files vanish";
    }
    {
        TpxWriteOptions options;
        options.startFlags = 2;
        options.splitMode = 0;
        WriteRun run(made, options);
        const std::vector<std::string> contents = run.Contents();
        ASSERT_EQ(contents.size(), 1u);
        EXPECT_TRUE(contents[0] == input.substr(0, made.ditPackets[0] * 188));
        // The stop at the DIT and the later end of the stream must together raise this event once.
        std::size_t stopped = 0;
        for (LONG code : run.Codes()) stopped += code == EC_TSWRITER_STOPPED;
        EXPECT_EQ(stopped, 1u);
    }
}

TEST(FileWriter, RecordingTimeGoingBackStopsOnlyAfterStartUp)
{
    struct Case {
        int stepBackAtPes;
        bool stops;
    };
    // The same step back is tried late and early: at 100 the check must end the file, at 20 it
    // must be ignored and the whole stream written.
    for (Case c : {Case{100, true}, Case{20, false}}) {
        TsMaker::Segment s = Segment(4.0);
        s.stepBackAtPes = c.stepBackAtPes;
        const TsMaker::Made made = TsMaker::MakeStream({s});
        TpxWriteOptions options;
        options.options = 0x3F | TSWRITER_OPTION_TIME_CHECK;
        WriteRun run(made, options);
        bool backwards = false;
        for (const TpxWriteEvent& e : run.result.events)
            backwards |= e.code == EC_TSWRITER_ERROR && e.param1 == TSWRITER_E_TIME_BACKWARDS;
        EXPECT_EQ(backwards, c.stops) << c.stepBackAtPes;
        ASSERT_EQ(run.result.files.size(), 1u);
        if (c.stops) {
            EXPECT_LT(Read(run.result.files[0]).size(), made.bytes.size());
        } else {
            // One recording has no DIT to leave out, so the file is the full input plus its
            // header.
            EXPECT_EQ(Read(run.result.files[0]).size(), made.bytes.size() + 564);
        }
    }
}

TEST(FileWriter, WithoutWritingTheFlagAndTheVideoTickAreStillFollowed)
{
    TsMaker::Segment s = Segment(2.0);
    s.auxFlag = 0;
    const TsMaker::Made made = TsMaker::MakeStream({s});
    TpxWriteOptions options;
    options.write = false;
    // Read before the run so that it is a lower bound for the tick taken during it.
    const std::uint32_t before = TsCaptureEngine::TickCount();
    WriteRun run(made, options);
    EXPECT_TRUE(run.result.files.empty());
    std::vector<LONG_PTR> flags;
    for (const TpxWriteEvent& e : run.result.events)
        if (e.code == EC_TSWRITER_AUX_FLAG) flags.push_back(e.param1);
    EXPECT_EQ(flags, (std::vector<LONG_PTR>{0})) << "raised once, on the first auxiliary packet";
    const std::uint32_t after = TsCaptureEngine::TickCount();
    // Taken during the run: between the ticks read before and after it
    // (differences, so that a counter that wraps meanwhile still passes).
    EXPECT_NE(run.result.lastVideoTick, 0u);
    // In 32-bit arithmetic, a start of 0xFFFFFFF0, a video tick of 0x10 and an end of 0x20 give
    // 0x20 and 0x30, which still compare in the right order.
    EXPECT_LE(run.result.lastVideoTick - before, after - before)
        << "before " << before << ", last video " << run.result.lastVideoTick << ", after " << after;
}

TEST(FileWriter, ObjectAnswersBothControlIdsAndTheStreamType)
{
    HRESULT hr = S_OK;
    CUnknown* object = CMPEG2TSFileWriter::CreateInstance(nullptr, &hr);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(object->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    ITsFileWriterControl *a = nullptr, *b = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IID_ITsFileWriterControl, reinterpret_cast<void**>(&a)), S_OK);
    ASSERT_EQ(unknown->QueryInterface(IID_ITsFileWriterControl2, reinterpret_cast<void**>(&b)), S_OK);
    // The two interface ids must lead to the same pointer, yet each query took its own reference,
    // so both are released below.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetLastVideoTick(nullptr), E_POINTER);
    EXPECT_EQ(a->Reserved1(0), E_NOTIMPL);
    EXPECT_EQ(a->Reserved2(0, 0), E_NOTIMPL);
    IFileSinkFilter* sink = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)), S_OK);
    // A template with two number fields is refused; the valid one that follows must then be taken
    // and returned unchanged.
    EXPECT_EQ(sink->SetFileName(u"/tmp/a%d%d.tpx", nullptr), E_INVALIDARG);
    EXPECT_EQ(sink->SetFileName(u"/tmp/a%03d.tpx", nullptr), S_OK);
    LPOLESTR name = nullptr;
    AM_MEDIA_TYPE mt;
    // Filling the structure with a pattern makes a field that GetCurFile leaves unset fail the
    // checks; the null format pointer in particular must have been written.
    std::memset(&mt, 0xAB, sizeof mt);
    ASSERT_EQ(sink->GetCurFile(&name, &mt), S_OK);
    EXPECT_EQ(std::u16string(name), u"/tmp/a%03d.tpx");
    // The returned name belongs to the caller, so it is freed here, after the compare.
    CoTaskMemFree(name);
    EXPECT_EQ(mt.majortype, MEDIATYPE_Stream);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_MPEG2_TRANSPORT);
    EXPECT_EQ(mt.pbFormat, nullptr);
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    CLSID clsid{};
    filter->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_MPEG2TSFileWriter);
    IMediaSeeking* seeking = nullptr;
    // This check does not end the test when it fails, hence the null test before the release.
    EXPECT_EQ(unknown->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);
    if (seeking) seeking->Release();
    filter->Release();
    sink->Release();
    a->Release();
    b->Release();
    unknown->Release();
}

} // namespace
