// The DV scan: scene lists from track numbers and recording breaks, the
// stop when the recording date goes back, and the filter in a graph over
// stamped recordings.
#include "Sweepo/DvScanAnalyser.h"
#include "Sweepo/IDvScan.h"

#include "Base/testing/TempDir.h"
#include "CaptureKit/testing/DvCaptureFixtures.h"
#include "FilterModule/testing/FilterTesting.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Discaro::DvCodec;
using namespace FilterTesting;
using DvCaptureTest::Bcd;

namespace {

// Checks the scan at three levels: scenes added directly, hand-made records run through
// AnalyseFrame, and stamped DV files played through the real filter in a graph. Rec is the short
// form of a frame, Record turns it into system data, and Scenes and Text turn the result into a
// string such as [100,130) that a case table can state. The DvScan fixture lends one loaded
// brimlet to its analysers; the graph tests reach the scan through IDvScan as a host does. A scan
// has to be stopped before its scenes are read, because the last one is open until then.
struct Rec {
    std::uint32_t atn;
    bool start = false; // a recording start point
    int disp = 0;
    int year = -1, second = 0; // year -1: no date and time
};

// Builds the few packs the scan tests need. A record without a date leaves recDate and recTime as
// DvSystemData initialises them.
DvSystemData Record(const Rec& r)
{
    DvSystemData d;
    d.atn = r.atn;
    d.videoSource = MakePackField(0xFF, 0xFF, 0x00, 0xFF); // 525/60
    // The start flag is active low: a start point clears bit 7. With disp in the low bits, a start
    // point with disp 0 gives 0x78, and an ordinary frame with disp 2 gives 0xFA.
    d.videoControl =
        MakePackField(0xFF, static_cast<std::uint8_t>((r.start ? 0x00 : 0x80) | 0x78 | r.disp), 0xFF, 0xFF);
    if (r.year >= 0) {
        // The pack has room for two year digits, so 2005 and 5 would give the same record. Day,
        // month, hour and minute are fixed, which leaves the year and the second to set the order
        // of two records.
        d.recDate = MakePackField(0xC0, Bcd(1), Bcd(6), Bcd(r.year % 100));
        d.recTime = MakePackField(0xC0, Bcd(r.second), Bcd(0), Bcd(12));
    }
    return d;
}

// Offers room for 64 scenes and trims the result to the number reported; a longer list would fail
// the expectation.
std::vector<DvScene> Scenes(const DvScanAnalyser& scan)
{
    std::vector<DvScene> out(64);
    DvSceneList list{64, out.data()};
    EXPECT_EQ(scan.GetScenes(&list), S_OK);
    out.resize(list.Count);
    return out;
}

// Writes half-open ranges because EndAtn is exclusive. The track format is left out, so these
// comparisons do not cover it.
std::string Text(const std::vector<DvScene>& scenes)
{
    std::string s;
    for (const DvScene& sc : scenes) s += "[" + std::to_string(sc.StartAtn) + "," + std::to_string(sc.EndAtn) + ")";
    return s;
}

class DvScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder has to be set before Load, which gets no module address here.
        SetCodecFolder(DISCARO_DVCODEC_FOLDER);
        ASSERT_EQ(brimlet.Load(nullptr), LOAD_OK);
    }
    void TearDown() override
    {
        brimlet.Release();
        SetCodecFolder({});
    }
    // Runs the frames through a fresh scan, the earlier-date stop as given.
    std::vector<DvScene> Scan(const std::vector<Rec>& frames, int* earlier = nullptr, bool stopOnEarlier = true)
    {
        // The callback counts into this local, so the analyser must not outlive the function.
        int events = 0;
        DvScanAnalyser scan(brimlet, [&] { ++events; });
        scan.m_stopOnEarlierDate = stopOnEarlier;
        scan.Start();
        for (const Rec& r : frames)
            if (!scan.Stopped()) scan.AnalyseFrame(Record(r), 1); // as the filter does
        // Closes the open scene; without it a tape with a single recording would give an empty
        // list.
        scan.Stop();
        if (earlier) *earlier = events;
        return Scenes(scan);
    }
    Brimlet brimlet;
};

// An overlapped scene is expected to end 100 tracks before the next start, but never less than one
// track after its own start. A next start of 4000 gives 3900; 1050 would give 950, before the
// start at 1000, so the end becomes 1001. A next start of 50 would wrap below zero in unsigned
// arithmetic and must also give 1001. A start of 5000 only touches the old end and cuts nothing.
TEST_F(DvScan, AnOverlappingSceneCutsThePreviousEndWithoutWrapping)
{
    struct Case {
        std::uint32_t nextStart;
        const char* scenes;
    } cases[] = {
        {4000, "[1000,3900)[4000,9000)"},
        {1050, "[1000,1001)[1050,9000)"},
        {50, "[1000,1001)[50,9000)"},
        {5000, "[1000,5000)[5000,9000)"},
    };
    for (const Case& c : cases) {
        DvScanAnalyser scan(brimlet, nullptr);
        EXPECT_TRUE(scan.AddScene(1000, 5000, 1));
        EXPECT_TRUE(scan.AddScene(c.nextStart, 9000, 1));
        EXPECT_EQ(Text(Scenes(scan)), c.scenes) << c.nextStart;
    }
    DvScanAnalyser scan(brimlet, nullptr);
    // An empty range is refused and leaves no entry behind.
    EXPECT_FALSE(scan.AddScene(700, 700, 1));
    EXPECT_TRUE(Scenes(scan).empty());
}

// A host can learn the size it needs from a call that fails: with 12 scenes and room for 10, the
// call returns E_FAIL, sets Count to 12 and leaves the entries alone. A null entry pointer is
// refused even when Count is 0.
TEST_F(DvScan, GetScenesAsksForRoomFirst)
{
    DvScanAnalyser scan(brimlet, nullptr);
    DvSceneList empty{0, nullptr};
    EXPECT_EQ(scan.GetScenes(&empty), E_POINTER);
    EXPECT_EQ(scan.GetScenes(nullptr), E_POINTER);
    // The scenes lie 300 tracks apart, so no end is cut: the last one, k = 11, stays 11200 to
    // 11900.
    for (std::uint32_t k = 0; k < 12; ++k) scan.AddScene(1000 * k + 200, 1000 * k + 900, 1);
    // The sevens are a marker that shows whether a failed call wrote to the array.
    std::vector<DvScene> room(10, DvScene{7, 7, 7});
    DvSceneList list{10, room.data()};
    EXPECT_EQ(scan.GetScenes(&list), E_FAIL);
    EXPECT_EQ(list.Count, 12u);
    EXPECT_EQ(room[0].StartAtn, 7u); // nothing copied
    room.resize(12);
    list = {12, room.data()};
    EXPECT_EQ(scan.GetScenes(&list), S_OK);
    EXPECT_EQ(room[11].StartAtn, 11200u);
    EXPECT_EQ(room[11].EndAtn, 11900u);
}

// A scene ends at the number of its last frame, so frames 100, 110 and 120 before a break give
// [100,120). A scene of which a single frame was seen would be empty by that rule and gets one
// track instead, as in [300,301).
TEST_F(DvScan, ScenesFollowRecordingBreaks)
{
    struct Case {
        const char* name;
        std::vector<Rec> frames;
        const char* scenes;
    } cases[] = {
        {"one recording", {{100, true}, {110}, {120}, {130}}, "[100,130)"},
        {"a break", {{100, true}, {110}, {120}, {130, true}, {140}, {150}}, "[100,120)[130,150)"},
        // A new scene starts at the smaller ATN of its first two frames.
        {"rewound start", {{500, true}, {510}, {520}, {900, true}, {880}, {890}}, "[500,520)[880,890)"},
        {"break between equal ATNs", {{500, true}, {500, true}, {510}}, "[500,510)"},
        {"DISP change", {{100, true}, {110}, {120, false, 2}, {130, false, 2}}, "[100,110)[120,130)"},
        {"blank track numbers ignored", {{100, true}, {110}, {0x7F0000}, {0x7FFFFF, true}, {120}}, "[100,120)"},
        // A fast search shows one frame in several: a recording whose start
        // point went by unseen shows by its clock, which jumped past the tape.
        {"start point unseen", {{100, true, 0, 6, 0}, {200, false, 0, 6, 1}, {300, false, 0, 6, 40}, {400, false, 0, 6, 41}},
         "[100,200)[300,400)"},
        {"the clock ticks between samples", {{100, true, 0, 6, 0}, {200, false, 0, 6, 1}, {300, false, 0, 6, 2}},
         "[100,300)"},
        {"a long jump of the tape", {{100, true, 0, 6, 0}, {1000, false, 0, 6, 4}, {1100, false, 0, 6, 4}}, "[100,1100)"},
        // One frame seen of a short recording: a scene of its own.
        {"one frame seen",
         {{100, true, 0, 6, 0}, {200, false, 0, 6, 1}, {300, false, 0, 6, 40}, {400, true, 0, 6, 50}, {410, false, 0, 6, 50}},
         "[100,200)[300,301)[400,410)"},
        {"one frame seen last", {{100, true}, {110}, {120, true}}, "[100,110)[120,121)"},
    };
    // The clock cases weigh elapsed time against tape travel. At ten tracks a frame, 200 to 300 is
    // ten frames, about a third of a second, so a clock that moves from second 1 to 40 means a new
    // recording. From 100 to 1000 is 90 frames, about three seconds, and a clock that moves by
    // four still fits the same one.
    for (const Case& c : cases) EXPECT_EQ(Text(Scan(c.frames)), c.scenes) << c.name;
}

// When the stop ends a scan, the scene closes at the last record before the step back: the frame
// at 120 is dated a second earlier than the one at 110, so the list is [100,110) and the event
// count 1. With the stop switched off the same step does not even break the scene.
TEST_F(DvScan, AnEarlierDateEndsTheScanOnce)
{
    struct Case {
        const char* name;
        std::vector<Rec> frames;
        bool stopOnEarlier;
        const char* scenes;
        int events;
    } cases[] = {
        {"date goes back",
         {{100, true, 0, 5, 0}, {110, false, 0, 5, 1}, {120, false, 0, 5, 0}, {130, false, 0, 5, 1}},
         true,
         "[100,110)",
         1},
        {"stop switched off",
         {{100, true, 0, 5, 0}, {110, false, 0, 5, 1}, {120, false, 0, 5, 0}},
         false,
         "[100,120)",
         0},
        // 2094 comes after 1995: no stop, but a recording of its own.
        {"year 94 after 95",
         {{100, true, 0, 95, 0}, {110, false, 0, 94, 0}, {120, false, 0, 94, 1}},
         true,
         "[100,101)[110,120)",
         0},
        {"year 95 after 94",
         {{100, true, 0, 94, 0}, {110, false, 0, 94, 1}, {120, false, 0, 95, 1}},
         true,
         "[100,110)",
         1},
        // The first frame without a date is let through; the second ends the scan.
        {"date disappears", {{100, true, 0, 5, 0}, {110, false, 0, 5, 1}, {120}, {130}, {140}}, true, "[100,120)", 1},
        // Going back before any scene has frames starts the scene again.
        {"back at the first frame",
         {{100, true, 0, 5, 9}, {110, false, 0, 5, 1}, {120, false, 0, 5, 2}},
         true,
         "[110,120)",
         0},
    };
    for (const Case& c : cases) {
        // Starts at a value that no case expects, so a count that was never written shows up.
        int events = -1;
        EXPECT_EQ(Text(Scan(c.frames, &events, c.stopOnEarlier)), c.scenes) << c.name;
        EXPECT_EQ(events, c.events) << c.name;
    }
}

// Source -> scan -> null renderer, over a stamped recording.
struct ScanRig {
    Graph graph;
    Ptr<IBaseFilter> source, scan, sink;
    // Uses EXPECT because the ASSERT macros return from the function and cannot stand in a
    // constructor. The filters join the graph before their pins are connected.
    ScanRig(const std::string& file, bool realTime = false)
    {
        PushSourceConfig config;
        config.mediaType = DvCaptureTest::InterleavedDvType();
        config.file = file;
        config.realTime = realTime;
        EXPECT_EQ(CreatePushSource(config, &source), S_OK);
        EXPECT_EQ(CreateFromModule(DISCARO_SWEEPO_MODULE, CLSID_DvScanFilter, &scan), S_OK);
        EXPECT_EQ(CreateCountingSink(&sink), S_OK);
        graph.graph->AddFilter(source, u"Source");
        graph.graph->AddFilter(scan, u"Scan");
        graph.graph->AddFilter(sink, u"Sink");
        EXPECT_EQ(graph.Connect(source, u"Output", scan, u"Input"), S_OK);
        EXPECT_EQ(graph.Connect(scan, u"Output", sink, u"Input"), S_OK);
    }
    // Asks the filter for the interface on each call, the way a host would.
    Ptr<IDvScan> Scan() { return Query<IDvScan>(scan, IID_IDvScan); }
};

class DvScanGraph : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetCodecFolder(DISCARO_DVCODEC_FOLDER);
        media = DvCaptureTest::MediaFolder();
        // Missing media fails the test here, before a graph is built on it.
        ASSERT_FALSE(media.empty());
    }
    void TearDown() override { SetCodecFolder({}); }
    std::string media;
    TestSupport::TempDir dir;
};

TEST_F(DvScanGraph, ScenesOfAStampedTapeAndEveryFrameUntouched)
{
    // The stamping gives the numbers below: frame k carries track 1000 + 10k, so the breaks at
    // frames 20 and 45 fall on 1200 and 1450.
    const std::string tape = dir / "tape.dv";
    ASSERT_TRUE(DvCaptureTest::Stamp(DISCARO_DVSTAMP, media + "/ntsc.dv", tape,
                                     "--atn 1000 --date '2006-07-01 10:00:00' --break-at 20 45"));
    ScanRig rig(tape);
    // The sink writes what it receives to a file, so the bytes after the filter can be compared
    // with the tape.
    Query<IFileSinkFilter>(rig.sink, IID_IFileSinkFilter)
        ->SetFileName(Discaro::Text::Utf8ToUtf16(dir / "out.dv").c_str(), nullptr);
    EXPECT_EQ(rig.graph.RunToEnd(), EC_COMPLETE);
    // Stopping the stream closes the last scene, so it has to come before GetScenes.
    rig.graph.control->Stop();
    std::vector<DvScene> scenes(10);
    DvSceneList list{10, scenes.data()};
    ASSERT_EQ(rig.Scan()->GetScenes(&list), S_OK);
    scenes.resize(list.Count);
    // Ten tracks a frame; each scene ends at its last frame's number.
    const auto n = DvCaptureTest::ReadBytes(tape).size() / 120000;
    // Frame 19 is the last before the first break and carries 1190; frame 44 carries 1440. The
    // third scene runs to the last frame of the file, n - 1.
    EXPECT_EQ(Text(scenes), "[1000,1190)[1200,1440)[1450," + std::to_string(1000 + 10 * (n - 1)) + ")");
    EXPECT_EQ(DvCaptureTest::ReadBytes(dir / "out.dv"), DvCaptureTest::ReadBytes(tape));
    DWORD last = 0;
    EXPECT_EQ(rig.Scan()->GetLastFrameTime(&last), S_OK);
    // Stopping leaves the time in place; the next start sets it to 0.
    EXPECT_NE(last, 0u);
}

// The sample length must fit the system that the frame itself declares. 144000 bytes is a valid
// length, but a 525/60 frame in such a sample is not analysed, while a 525/60 frame padded to
// 125000 is.
TEST_F(DvScanGraph, OnlyFrameSizedSamplesOfTheirSystemAreAnalysed)
{
    Brimlet brimlet;
    ASSERT_EQ(brimlet.Load(nullptr), LOAD_OK);
    auto bytes = DvCaptureTest::ReadBytes(media + "/ntsc.dv");
    // Gives the frames rising track numbers, 100 for the first and 110 for the second.
    ASSERT_TRUE(DvCaptureTest::Restamp(
        bytes, 120000, [](std::size_t k, DvSystemData& d) { d.atn = static_cast<std::uint32_t>(100 + 10 * k); }));
    auto pal = DvCaptureTest::ReadBytes(media + "/pal.dv");
    struct Case {
        const char* name;
        std::vector<std::uint8_t> sample;
        bool analysed;
    } cases[] = {
        {"525/60 frame", {bytes.begin() + 120000, bytes.begin() + 240000}, true},
        {"padded to 125000", {bytes.begin() + 120000, bytes.begin() + 245000}, true},
        {"130000 bytes", {bytes.begin() + 120000, bytes.begin() + 250000}, false},
        {"119999 bytes", {bytes.begin() + 120000, bytes.begin() + 239999}, false},
        {"625/50 frame", {pal.begin(), pal.begin() + 144000}, true},
        {"525/60 frame in a 625/50 sample", {bytes.begin(), bytes.begin() + 144000}, false},
    };
    for (const Case& c : cases) {
        // A fresh scan for each case, so that no case depends on the frame before it.
        DvScanAnalyser scan(brimlet, nullptr);
        scan.Start();
        EXPECT_EQ(scan.AnalyseSample(c.sample.data(), static_cast<long>(c.sample.size())), c.analysed) << c.name;
    }
    brimlet.Release();
}

TEST_F(DvScanGraph, AfterTheEarlierDateStopFramesFlowOnUnanalysed)
{
    // Two recordings, the second dated a day before the first.
    const std::string first = dir / "first.dv", second = dir / "second.dv", tape = dir / "tape.dv";
    ASSERT_TRUE(
        DvCaptureTest::Stamp(DISCARO_DVSTAMP, media + "/ntsc.dv", first, "--atn 1000 --date '2006-07-02 10:00:00'"));
    // The later start number keeps the tracks rising across the join, so only the date goes back.
    ASSERT_TRUE(
        DvCaptureTest::Stamp(DISCARO_DVSTAMP, media + "/ntsc.dv", second, "--atn 1600 --date '2006-07-01 10:00:00'"));
    auto bytes = DvCaptureTest::ReadBytes(first);
    auto more = DvCaptureTest::ReadBytes(second);
    bytes.insert(bytes.end(), more.begin(), more.end());
    ASSERT_TRUE(DvCaptureTest::WriteBytes(tape, bytes));
    ScanRig rig(tape);
    EXPECT_EQ(rig.graph.RunToEnd(), EC_COMPLETE);
    int earlier = 0;
    LONG code;
    LONG_PTR p1, p2;
    // A timeout of 0 drains the events already queued without waiting. Parameters have to be freed
    // for each event fetched, whatever its code.
    while (rig.graph.events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        if (code == EC_DVSCAN_EARLIER_DATE) {
            ++earlier;
            EXPECT_EQ(p1, 0);
            EXPECT_EQ(p2, 0);
        }
        rig.graph.events->FreeEventParams(code, p1, p2);
    }
    EXPECT_EQ(earlier, 1);
    const auto n = static_cast<LONGLONG>(bytes.size() / 120000);
    // The sink must get the frames of both recordings, although the scan ended at the first frame
    // of the second.
    EXPECT_EQ(CountersOf(rig.sink).samples, n);
    DWORD stoppedAt = 0, later = 0;
    rig.Scan()->GetLastFrameTime(&stoppedAt);
    rig.graph.control->Stop();
    std::vector<DvScene> scenes(4);
    DvSceneList list{4, scenes.data()};
    ASSERT_EQ(rig.Scan()->GetScenes(&list), S_OK);
    scenes.resize(list.Count);
    // Half of the n frames belong to the first recording, so its last frame has index n/2 - 1.
    // Nothing of the second recording may appear in the list.
    EXPECT_EQ(Text(scenes), "[1000," + std::to_string(1000 + 10 * (n / 2 - 1)) + ")");
    // The stop holds after the run: the time no longer moves.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rig.Scan()->GetLastFrameTime(&later);
    EXPECT_EQ(later, stoppedAt);
}

// The samples have the length of a 525/60 frame, but the type is plain DV video. The filter
// accepts nothing but the interleaved major type with its dvsd subtype and DvInfo format, so the
// connection itself has to fail.
TEST_F(DvScanGraph, OnlyInterleavedDvConnects)
{
    Ptr<IBaseFilter> scan, source;
    ASSERT_EQ(CreateFromModule(DISCARO_SWEEPO_MODULE, CLSID_DvScanFilter, &scan), S_OK);
    PushSourceConfig config;
    config.mediaType = DvCaptureTest::VideoDvType(false);
    config.frameBytes = 120000;
    config.frameCount = 2;
    ASSERT_EQ(CreatePushSource(config, &source), S_OK);
    Graph graph;
    graph.graph->AddFilter(source, u"Source");
    graph.graph->AddFilter(scan, u"Scan");
    EXPECT_FALSE(SUCCEEDED(graph.Connect(source, u"Output", scan, u"Input")));
}

} // namespace
